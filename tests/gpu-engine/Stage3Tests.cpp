// Registration records, the warp kernels (PoCL against their C++ twins and against known shifts)
// and the star registrar (against the processor registration and the known truth).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>

#include "GpuTestSupport.h"
#include "gpu-engine/GpuRegistration.h"
#include "gpu-engine/Stage3GpuWarper.h"
#include "gpu-engine/Stage3Kernels.h"
#include "gpu-engine/Stage3StarRegistrar.h"
#include "engine/stacking/StarRegistration.h"

namespace halvora::engine::gpu {
namespace {

using testing::Pocl;
using testing::Processor;

// SourceOf turns a frame-to-reference transform into the map from a reference pixel to its frame
// position. The offset arguments are taken off that position: 0.5 in x lowers Br by 0.5 and leaves
// Bi as it was.
TEST(GpuRegistrationRecords, SourceOfInvertsAndShifts) {
    const SimilarityTransform t = SimilarityTransform::FromMatrix(0.99, -0.02, 0.02, 0.99, 5.5, -3.25);
    const SimilarityTransform s0 = SourceOf(t, 0, 0);
    // Compared exactly: with zero offsets the result has to be the plain inverse.
    EXPECT_EQ(s0, t.Inverse());
    const SimilarityTransform s1 = SourceOf(t, 0.5, 0);
    EXPECT_DOUBLE_EQ(s1.Br, s0.Br - 0.5);
    EXPECT_DOUBLE_EQ(s1.Bi, s0.Bi);
    // A reference pixel maps back to the frame position that the transform carries onto it.
    const auto [fx, fy] = s0.Apply(100, 50);
    const auto [rx, ry] = t.Apply(fx, fy);
    EXPECT_NEAR(rx, 100, 1e-9);
    EXPECT_NEAR(ry, 50, 1e-9);
    const SimilarityTransform shift = SimilarityTransform::FromMatrix(1, 0, 0, 1, 5, -3);
    // Sx and Sy carry what a rotation with one scale cannot express, so a pure shift must give
    // exact zeros here.
    EXPECT_EQ(shift.Sx, 0);
    EXPECT_EQ(shift.Sy, 0);
}

// The points are scattered at random over 0 to 500 on both axes, not laid on a lattice. The fixed
// seed makes each call repeat the same sequence, so Grid(15) is the first 15 points of Grid(40).
std::vector<Point2> Grid(int n) {
    std::vector<Point2> p;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(0, 500);
    for (int i = 0; i < n; ++i) p.push_back({d(rng), d(rng)});
    return p;
}

// Covers the three outcomes of FitAffineIrls: the plain similarity fit below 16 points, an affine
// fit from 16 on, and a return to the similarity when the affine map strays too far from it. The
// point pairs carry no noise, which allows the tight tolerances.
TEST(GpuRegistrationRecords, FitAffineIrlsTable) {
    const SimilarityTransform truth = SimilarityTransform::FromMatrix(std::cos(0.1) * 1.01, -std::sin(0.1) * 1.01,
                                                                      std::sin(0.1) * 1.01, std::cos(0.1) * 1.01, 3, 4);
    // 15 and 16 sit on either side of the point count at which the affine step starts.
    for (int n : {15, 16, 40}) {
        SCOPED_TRACE(::testing::Message() << n);
        const auto from = Grid(n);
        std::vector<Point2> to;
        for (const auto& p : from) {
            const auto [x, y] = truth.Apply(p[0], p[1]);
            to.push_back({x, y});
        }
        const auto fit = FitAffineIrls(from, to);
        ASSERT_TRUE(fit);
        if (n < 16) {
            // Exact equality: with 15 points the similarity fit must come back untouched.
            EXPECT_EQ(*fit, *SimilarityTransform::Fit(from, to));
        }
        EXPECT_NEAR(fit->Sx, 0, 1e-9);
        EXPECT_NEAR(fit->Sy, 0, 1e-9);
        EXPECT_NEAR(fit->Ar, truth.Ar, 1e-9);
        // Looser than the bound on Ar, because a tiny error in rotation or scale is multiplied by
        // coordinates of up to 500 before it reaches the offset.
        EXPECT_NEAR(fit->Br, truth.Br, 1e-7);
    }
    // A 3 % stretch along one axis is too far from a similarity: the seed comes back.
    const auto from = Grid(30);
    std::vector<Point2> to;
    for (const auto& p : from) to.push_back({p[0] * 1.03, p[1]});
    // A similarity has one scale for both axes, so its best fit here is about 1.015, which leaves
    // each axis about 1.5 % off.
    EXPECT_EQ(*FitAffineIrls(from, to), *SimilarityTransform::Fit(from, to));
    // A 0.5 % stretch is kept as an affine map.
    to.clear();
    for (const auto& p : from) to.push_back({p[0] * 1.005, p[1]});
    const auto small = FitAffineIrls(from, to);
    // A similarity would put both axes near 1.0025; finding 1.005 on one and 1.0 on the other
    // shows that the affine terms were kept.
    EXPECT_NEAR(small->M00(), 1.005, 1e-9);
    EXPECT_NEAR(small->M11(), 1.0, 1e-9);
}

TEST(GpuRegistrationRecords, QuadPatternEdges) {
    const auto square = QuadPattern::FromPoints({Point2{0, 0}, Point2{1, 0}, Point2{0, 1}, Point2{1, 1}});
    ASSERT_TRUE(square.Ok);
    // A unit square has four sides of 1 and two diagonals of sqrt(2). Divided by the longest
    // distance, the sides give four ratios of 0.7071 and the other diagonal gives 1.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(square.Ratios[size_t(k)], std::sqrt(0.5), 1e-12);
    EXPECT_DOUBLE_EQ(square.Ratios[4], 1.0);
    // Four points on one line are refused although no two of them coincide.
    EXPECT_FALSE(QuadPattern::FromPoints({Point2{0, 0}, Point2{1, 0}, Point2{2, 0}, Point2{3, 0}}).Ok);
    // Bins are 0.01 wide and numbered 0 to 99. A ratio of 1.0 would land in bin 100 and is held at
    // 99; NaN goes to bin 0, so the index stays in range.
    EXPECT_EQ(QuadPattern::BinOf(1.0), 99);
    EXPECT_EQ(QuadPattern::BinOf(0.0449), 4);
    EXPECT_EQ(QuadPattern::BinOf(std::nan("")), 0);
    // Each ratio sits mid-bin: 0.105 give or take 0.004 spans 0.101 to 0.109 and stays in bin 10,
    // so one combination is enough.
    EXPECT_EQ(QuadPattern::ProbeBins({0.105, 0.205, 0.305, 0.405, 0.505}, 0.004).size(), 1u);
    // Two ratios now reach into a neighbour: 0.101 - 0.004 = 0.097 falls in bin 9 and 0.509 +
    // 0.004 = 0.513 in bin 51. Two choices for each of them make 2 x 2 = 4 combinations.
    EXPECT_EQ(QuadPattern::ProbeBins({0.101, 0.205, 0.305, 0.405, 0.509}, 0.004).size(), 4u);
}

TEST(Stage3Warp, TableRowsSumToOneAndPhaseZeroIsTheCentreTap) {
    const std::vector<float> table = Stage3GpuWarper::BuildNormalizedLanczos3Table();
    // Phases 0 to 1024 inclusive, six weights each: row p serves a sample p / 1024 of a pixel past
    // its base pixel.
    ASSERT_EQ(table.size(), 1025u * 6);
    for (int p = 0; p <= 1024; ++p) {
        double sum = 0;
        for (int k = 0; k < 6; ++k) sum += table[size_t(6 * p + k)];
        // With any other sum a flat sky would change its level with the sampling phase.
        EXPECT_NEAR(sum, 1.0, 1e-6) << p;
    }
    // Tap 2 is the base pixel, so the taps reach from two pixels before it to three after it, the
    // same reach the warp test below expects.
    EXPECT_NEAR(table[2], 1.0f, 1e-6);
    for (int k : {0, 1, 3, 4, 5}) EXPECT_NEAR(table[size_t(k)], 0.0f, 1e-6);
    // Half a pixel: taps 2 and 3 weigh equally.
    EXPECT_NEAR(table[6 * 512 + 2], table[6 * 512 + 3], 1e-7);
}

// Warps one plane with both contexts; PoCL must agree with the twin and the twin with the truth.
struct WarpCase {
    const char* name;
    // Maps an output pixel to the source position it is sampled at, so an x offset of 2.25 reads
    // 2.25 pixels further right.
    SimilarityTransform t;
    // Picks WarpBicubic instead of WarpLanczos3, and with it the narrower footprint in the checks.
    bool bicubic;
};

TEST(Stage3Warp, PoclMatchesTheTwinAndKnownShifts) {
    REQUIRE_POCL();
    const int W = 96, H = 64;
    // A smooth plane (a low-order polynomial is reproduced exactly by neither kernel, but closely).
    std::vector<float> plane(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            plane[size_t(y) * W + x] = float(1000 + 50 * std::sin(x * 0.11) + 40 * std::cos(y * 0.13));
    // One missing pixel well inside the plane, to see how a gap spreads through the kernel.
    plane[size_t(30) * W + 40] = std::numeric_limits<float>::quiet_NaN();
    const WarpCase cases[] = {
        {"identity", SimilarityTransform::Identity(), false},
        {"shift", SimilarityTransform::FromMatrix(1, 0, 0, 1, 2.25, -1.5), false},
        {"half", SimilarityTransform::FromMatrix(1, 0, 0, 1, 0.5, 0), false},
        {"rotate", SimilarityTransform::FromMatrix(std::cos(0.05), -std::sin(0.05), std::sin(0.05), std::cos(0.05), 3, -2), false},
        {"bicubic identity", SimilarityTransform::Identity(), true},
        {"bicubic shift", SimilarityTransform::FromMatrix(1, 0, 0, 1, 1.75, 0.4), true},
    };
    GpuDeviceContext& pocl = *Pocl();
    Stage3GpuWarper gpuWarper(pocl);
    Stage3GpuWarper cpuWarper(Processor());
    for (const WarpCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFloats src = testing::ToDevice(pocl, plane), out(pocl, plane.size());
        DeviceFloats csrc = testing::ToDevice(Processor(), plane), cout(Processor(), plane.size());
        if (c.bicubic) {
            gpuWarper.WarpBicubic(pocl.Stream(0), src, out, W, H, c.t);
            cpuWarper.WarpBicubic(Processor().Stream(0), csrc, cout, W, H, c.t);
        } else {
            // The last argument is the undershoot limit, which UndershootGuardAndGapSharing tests
            // by itself.
            gpuWarper.WarpLanczos3(pocl.Stream(0), src, out, W, H, c.t, 30.0f);
            cpuWarper.WarpLanczos3(Processor().Stream(0), csrc, cout, W, H, c.t, 30.0f);
        }
        const std::vector<float> g = testing::FromDevice(pocl, out);
        const std::vector<float> p = testing::FromDevice(Processor(), cout);
        // PoCL is held to the twin only; the checks below then compare the twin with the formula
        // of the plane, so they vouch for both within these 4 ULP.
        EXPECT_LE(testing::MaxUlp(g, p), 4);
        // The reach before and after the base pixel on each axis: -1 to +2 for bicubic, -2 to +3
        // for Lanczos.
        const int lo = c.bicubic ? 1 : 2, hi = c.bicubic ? 2 : 3;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const auto [sx, sy] = c.t.Apply(x, y);
                const float v = p[size_t(y) * W + x];
                // The floor matters for negative positions: the shift case samples row -1.5 at y =
                // 0, whose base row is -2, while a bare cast would give -1.
                const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
                // The whole footprint must lie in the plane; nothing is clamped at the edges. In
                // the shift case x = 90 samples 92.25 and reads up to column 95, the last one, but
                // x = 91 would need column 96 and has to be NaN.
                const bool inside = ix - lo >= 0 && iy - lo >= 0 && ix + hi < W && iy + hi < H;
                if (!inside) {
                    EXPECT_TRUE(std::isnan(v)) << x << "," << y;
                    continue;
                }
                // This box is slightly wider than the real footprint: for Lanczos it skips base
                // columns 37 to 43, though only 37 to 42 read column 40.
                const bool nearNaN = std::abs(ix - 40) <= hi && std::abs(iy - 30) <= hi;
                if (nearNaN) continue;
                const double truth = 1000 + 50 * std::sin(sx * 0.11) + 40 * std::cos(sy * 0.13);
                EXPECT_NEAR(v, truth, 1.0) << x << "," << y;
            }
        // The identity pins the border widths: row 1 would need row -1 while row 2 starts at row
        // 0, and row 61 would need row 64 while row 60 ends at 63.
        if (c.t == SimilarityTransform::Identity() && !c.bicubic) {
            EXPECT_TRUE(std::isnan(p[size_t(1) * W + 10]));    // top rows
            EXPECT_FALSE(std::isnan(p[size_t(2) * W + 10]));
            EXPECT_TRUE(std::isnan(p[size_t(H - 3) * W + 10]));  // bottom: 3 rows
            EXPECT_FALSE(std::isnan(p[size_t(H - 4) * W + 10]));
            EXPECT_TRUE(std::isnan(p[size_t(30) * W + 40]));   // the NaN spreads
            // This pixel reads columns 40 to 45 and rows 30 to 35, so the gap is the first corner
            // of its footprint. The weight there is nearly zero, but NaN times any weight is still
            // NaN.
            EXPECT_TRUE(std::isnan(p[size_t(32) * W + 42]));
            EXPECT_NEAR(p[size_t(10) * W + 10], plane[size_t(10) * W + 10], 1e-2);
        }
    }
}

TEST(Stage3Warp, UndershootGuardAndGapSharing) {
    // A bright star on a dark sky: Lanczos rings below the four nearest pixels; with a small limit
    // the bilinear value is taken instead.
    const int W = 32, H = 32;
    std::vector<float> plane(size_t(W) * H, 100.0f);
    for (int y = 14; y <= 17; ++y)
        for (int x = 14; x <= 17; ++x) plane[size_t(y) * W + x] = 20000.0f;
    DeviceFloats src = testing::ToDevice(Processor(), plane), out(Processor(), plane.size());
    Stage3GpuWarper warper(Processor());
    const SimilarityTransform t = SimilarityTransform::FromMatrix(1, 0, 0, 1, 0.5, 0.5);
    // A limit this large leaves the plain Lanczos result in place, ringing included.
    warper.WarpLanczos3(Processor().Stream(0), src, out, W, H, t, 1e9f);
    // Downloaded before the second warp, which writes into the same buffer.
    const std::vector<float> free = out.Download(Processor().Stream(0));
    warper.WarpLanczos3(Processor().Stream(0), src, out, W, H, t, 1.0f);
    const std::vector<float> guarded = out.Download(Processor().Stream(0));
    int replaced = 0;
    for (size_t i = 0; i < free.size(); ++i) {
        // NaN differs from itself, so border pixels would otherwise count as replaced.
        if (std::isnan(free[i])) continue;
        if (free[i] != guarded[i]) {
            ++replaced;
            // Only pixels that rang too low are exchanged, so every change has to go upwards.
            EXPECT_GT(guarded[i], free[i]);
        }
    }
    // Without this the loop would also pass if the limit had no effect at all.
    EXPECT_GT(replaced, 0);

    std::vector<float> a(8, 1.0f), b(8, 2.0f), c(8, 3.0f);
    // Each plane gets its gap at a different index; afterwards all three must be NaN at 1, 4 and 7
    // and nowhere else.
    a[1] = b[4] = c[7] = std::numeric_limits<float>::quiet_NaN();
    DeviceFloats da = testing::ToDevice(Processor(), a), db = testing::ToDevice(Processor(), b),
                 dc = testing::ToDevice(Processor(), c);
    warper.ShareGaps3Planes(Processor().Stream(0), da, db, dc, 8);
    for (size_t i = 0; i < 8; ++i) {
        const bool gap = i == 1 || i == 4 || i == 7;
        EXPECT_EQ(std::isnan(da.Host()[i]), gap);
        EXPECT_EQ(std::isnan(db.Host()[i]), gap);
        EXPECT_EQ(std::isnan(dc.Host()[i]), gap);
    }
}

// A random star field and a frame of it moved by a known similarity.
struct Field {
    // Entry i of the frame is the same star as entry i of the reference; the flux ratio test
    // relies on this pairing.
    std::vector<GpuStar> reference, frame;
    // The same stars in the type the processor registration takes. MakeField copies them, so later
    // edits to the lists above do not reach them.
    std::vector<Star> referenceCpu, frameCpu;
};

// The transform is the answer a registrar should find, so the frame's stars are placed with its
// inverse. Each coordinate gets Gaussian noise of 0.02 pixels. Frame fluxes are 0.8 of the
// reference, which makes the expected reference-to-frame ratio 1 / 0.8 = 1.25.
Field MakeField(int n, const SimilarityTransform& frameToReference, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(20, 480), flux(1000, 50000);
    std::normal_distribution<double> jitter(0, 0.02);
    const SimilarityTransform inverse = frameToReference.Inverse();
    Field f;
    for (int i = 0; i < n; ++i) {
        GpuStar s;
        s.X = pos(rng);
        s.Y = pos(rng);
        s.Flux = flux(rng);
        s.ApertureFlux = s.Flux;
        f.reference.push_back(s);
        GpuStar m = s;
        const auto [fx, fy] = inverse.Apply(s.X, s.Y);
        m.X = fx + jitter(rng);
        m.Y = fy + jitter(rng);
        m.Flux = s.Flux * 0.8;
        m.ApertureFlux = s.ApertureFlux * 0.8;
        f.frame.push_back(m);
    }
    for (const auto* list : {&f.reference, &f.frame})
        for (const GpuStar& s : *list) {
            Star c;
            c.X = s.X;
            c.Y = s.Y;
            c.Flux = s.Flux;
            (list == &f.reference ? f.referenceCpu : f.frameCpu).push_back(c);
        }
    return f;
}

TEST(Stage3Registrar, AgreesWithTheProcessorRegistrationAndTheTruth) {
    // The third case turns by 3.1 radians, almost half a turn about the origin; its offsets near
    // 500 bring the turned field back over roughly the same area.
    const SimilarityTransform cases[] = {
        SimilarityTransform::FromMatrix(1, 0, 0, 1, 4.3, -2.7),
        SimilarityTransform::FromMatrix(std::cos(0.02), -std::sin(0.02), std::sin(0.02), std::cos(0.02), -6, 3.5),
        SimilarityTransform::FromMatrix(std::cos(3.1), -std::sin(3.1), std::sin(3.1), std::cos(3.1), 505, 498),
    };
    GpuDeviceContext* contexts[] = {Pocl(), &Processor()};
    for (GpuDeviceContext* context : contexts) {
        // Without a PoCL device the pointer is null, and the processor run still takes place.
        if (!context) continue;
        // Restarted for each context, so both register the same three fields.
        uint32_t seed = 11;
        for (const SimilarityTransform& truth : cases) {
            SCOPED_TRACE(seed);
            const Field f = MakeField(120, truth, seed++);
            Stage3StarRegistrar registrar(*context, f.reference, 60, 1000);
            const auto gpu = registrar.Register(context->Stream(0), f.frame, 12, 0.95, 1.05, 3.0);
            ASSERT_TRUE(gpu);
            stacking::StarRegistration cpu(f.referenceCpu, 60, 1000);
            const auto processor = cpu.Register(f.frameCpu, 12, 0.95, 1.05, 3.0);
            ASSERT_TRUE(processor);
            EXPECT_GE(gpu->Inliers, 100);
            EXPECT_NEAR(gpu->FluxRatio, 1.25, 1e-9);
            // The maps are compared by where they carry three points spread over the field, which
            // turns errors of angle, scale and offset alike into pixels.
            for (auto [x, y] : {std::pair{30.0, 30.0}, std::pair{470.0, 40.0}, std::pair{250.0, 460.0}}) {
                const auto [gx, gy] = gpu->Transform.Apply(x, y);
                const auto [px, py] = processor->Transform.Apply(x, y);
                const auto [tx, ty] = truth.Apply(x, y);
                EXPECT_LT(std::hypot(gx - px, gy - py), 0.02);
                EXPECT_LT(std::hypot(gx - tx, gy - ty), 0.02);
            }
        }
    }
}

TEST(Stage3Registrar, TooFewStarsAndAttemptCounts) {
    const Field f = MakeField(7, SimilarityTransform::Identity(), 5);
    Stage3StarRegistrar few(Processor(), f.reference, 60, 1000);
    // Seven stars are too few even with the 12 of the other calls lowered to 3.
    EXPECT_FALSE(few.Register(Processor().Stream(0), f.frame, 3, 0.95, 1.05, 3.0));
    const Field hundred = MakeField(100, SimilarityTransform::Identity(), 6);
    // The steps are 60, 150 and 300, each capped at the number of reference stars: with 100 stars
    // the last two become 100, with 400 none is cut.
    EXPECT_EQ(Stage3StarRegistrar(Processor(), hundred.reference, 60, 1000).AttemptCounts(),
              (std::vector<int32_t>{60, 100, 100}));
    const Field many = MakeField(400, SimilarityTransform::Identity(), 7);
    EXPECT_EQ(Stage3StarRegistrar(Processor(), many.reference, 60, 1000).AttemptCounts(),
              (std::vector<int32_t>{60, 150, 300}));
    // Refinement from a start close to the truth.
    const SimilarityTransform truth = SimilarityTransform::FromMatrix(1, 0, 0, 1, 2, 1);
    const Field moved = MakeField(60, truth, 8);
    Stage3StarRegistrar registrar(Processor(), moved.reference, 60, 1000);
    // The start is one pixel off on each axis, about 1.41 in all and inside the 3.0 passed here;
    // refinement has to pull it back to (2, 1).
    const auto r = registrar.RegisterFrom(moved.frame, SimilarityTransform::FromMatrix(1, 0, 0, 1, 3, 0), 12, 3.0);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->Transform.Br, 2, 0.02);
    EXPECT_NEAR(r->Transform.Bi, 1, 0.02);
}

TEST(Stage3Registrar, FluxRatioTakesTheApertureFluxWhenPositiveAndSaturatedStarsAreLeftOut) {
    // The frame's stars are a fifth as bright by their detection flux; their aperture flux says 0.8
    // of the reference when it is positive, and is otherwise passed over for the detection flux.
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float apertureFactor;  // of the reference star's flux; NaN as it is
        double ratio;
    };
    // The reference's aperture flux equals its flux, so the frame's value alone decides: 1 / 0.8 =
    // 1.25 by aperture, 1 / 0.2 = 5 by detection. Zero, negative and NaN must each fall back to
    // the latter.
    for (const Case c : {Case{0.8f, 1.25}, Case{0.0f, 5.0}, Case{-1.0f, 5.0}, Case{kNaN, 5.0}}) {
        Field f = MakeField(60, SimilarityTransform::FromMatrix(1, 0, 0, 1, 1.5, -2), 21);
        for (size_t i = 0; i < f.frame.size(); ++i) {
            f.frame[i].Flux = f.reference[i].Flux * 0.2f;
            f.frame[i].ApertureFlux = std::isnan(c.apertureFactor) ? kNaN : f.reference[i].Flux * c.apertureFactor;
        }
        Stage3StarRegistrar registrar(Processor(), f.reference, 60, 1000);
        const auto r = registrar.Register(Processor().Stream(0), f.frame, 12, 0.95, 1.05, 3.0);
        ASSERT_TRUE(r) << c.apertureFactor;
        // Wider than the 1e-9 used above, since 0.2f and 0.8f are rounded floats.
        EXPECT_NEAR(r->FluxRatio, c.ratio, 1e-5) << c.apertureFactor;
    }
    // Only 7 of the reference's 40 stars are unsaturated: no registration.
    Field f = MakeField(40, SimilarityTransform::Identity(), 22);
    // The frame's stars were made earlier and stay unsaturated, so the refusal below comes from
    // the reference side alone.
    for (size_t i = 7; i < f.reference.size(); ++i) f.reference[i].Saturated = 1;
    Stage3StarRegistrar registrar(Processor(), f.reference, 60, 1000);
    EXPECT_EQ(registrar.ReferenceStarCount(), 7);
    EXPECT_FALSE(registrar.Register(Processor().Stream(0), f.frame, 3, 0.95, 1.05, 3.0));
    // One more unsaturated star makes eight, enough to go on.
    f.reference[7].Saturated = 0;
    Stage3StarRegistrar eight(Processor(), f.reference, 60, 1000);
    // Only the count is checked; no registration is tried with these eight.
    EXPECT_EQ(eight.ReferenceStarCount(), 8);
}

TEST(Stage3Registrar, TheFirstHighestScoreWinsAndAZeroScoreNever) {
    const SimilarityTransform truth = SimilarityTransform::FromMatrix(1, 0, 0, 1, 3, 3);
    // Only 0.01 pixels from the truth, far less than the 3.0 passed to the scoring, so both reach
    // the same score and the order in the list has to decide.
    const SimilarityTransform nearTruth = SimilarityTransform::FromMatrix(1, 0, 0, 1, 3.01, 3);
    const SimilarityTransform far = SimilarityTransform::FromMatrix(1, 0, 0, 1, 300, 300);
    const Field f = MakeField(80, truth, 9);
    std::vector<Point2> positions;
    for (const GpuStar& s : f.frame) positions.push_back({s.X, s.Y});
    GpuDeviceContext* contexts[] = {&Processor(), Pocl()};
    for (GpuDeviceContext* context : contexts) {
        if (!context) continue;
        Stage3StarRegistrar registrar(*context, f.reference, 60, 1000);
        GpuStream& stream = context->Stream(0);
        struct Case {
            std::vector<SimilarityTransform> hypotheses;
            int32_t minMatches;
            std::optional<SimilarityTransform> expected;
        };
        const Case cases[] = {
            {{far, truth, nearTruth}, 12, truth},    // equal scores: the first
            {{far, nearTruth, truth}, 12, nearTruth},
            {{far}, 0, std::nullopt},                // a score of 0 is no score
        };
        for (const Case& c : cases) {
            const auto found = registrar.EvaluateHypothesesOnGpu(stream, c.hypotheses, positions, 80, c.minMatches, 3.0);
            ASSERT_EQ(found.has_value(), c.expected.has_value());
            if (found) {
                // The winner comes back exactly as it was passed in, without refinement.
                EXPECT_EQ(*found, *c.expected);
            }
        }
    }
}

TEST(Stage3Registrar, GpuScoringMatchesTheTwin) {
    REQUIRE_POCL();
    const Field f = MakeField(80, SimilarityTransform::FromMatrix(1, 0, 0, 1, 3, 3), 9);
    std::vector<SimilarityTransform> hypotheses;
    // The x offsets run from 2.94 to 3.06 and the y offsets from 3 down to -2 in steps of 0.5. The
    // pattern repeats after 7 x 3 x 11 = 231 entries, so the list holds duplicates and therefore
    // ties.
    for (int k = 0; k < 300; ++k) hypotheses.push_back(SimilarityTransform::FromMatrix(1, 0, 0, 1, 3 + 0.01 * (k % 7) - 0.03 * (k % 3), 3 - 0.5 * (k % 11)));
    std::vector<Point2> positions;
    for (const GpuStar& s : f.frame) positions.push_back({s.X, s.Y});
    Stage3StarRegistrar gpu(*Pocl(), f.reference, 60, 1000);
    Stage3StarRegistrar cpu(Processor(), f.reference, 60, 1000);
    const auto a = gpu.EvaluateHypothesesOnGpu(Pocl()->Stream(0), hypotheses, positions, 80, 12, 3.0);
    const auto b = cpu.EvaluateHypothesesOnGpu(Processor().Stream(0), hypotheses, positions, 80, 12, 3.0);
    ASSERT_TRUE(a && b);
    // Exact equality requires the kernel and the twin to settle ties the same way, not merely to
    // find equally good maps.
    EXPECT_EQ(*a, *b);
    // Of the y offsets on offer, 0.6 admits 3 and 2.5 only.
    EXPECT_NEAR(a->Bi, 3, 0.6);
}

}  // namespace
}  // namespace halvora::engine::gpu
