// The built-in gradient fit on synthetic skies with planted gradients, vignettes and nebulae, and
// its building blocks: cell grid, robust levels, solver, spline correction, assessment rules.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "core/NumberFormat.h"
#include "engine/stacking/mosaic/GradientFit.h"

using namespace halvora::engine;
using stacking::GradientAdvice;
using stacking::GradientFit;
using stacking::PlaneSet;
namespace fs = std::filesystem;

namespace {

// One parsed set of generated pictures, shared by the tests through Fixture(). Each plane, and the
// star mask, holds W × H values row by row, so pixel (x, y) sits at y * W + x in all of them.
// Sigma is the noise that most fixture tolerances are scaled by, and Truth keeps the planted
// numbers by name. Tests get it as const and copy a plane before they change it.
struct Sky {
    int W = 0, H = 0;
    double Sigma = 0;
    std::map<std::string, std::vector<float>> Planes;
    std::vector<uint8_t> StarMask;
    std::map<std::string, double> Truth;
};

// The lambda runs on the first call and its result is kept for the life of the process, so the
// Python script runs once however many tests ask. If it throws, the static stays uninitialised and
// the next caller tries again. The process id in the directory name keeps test processes running
// side by side out of each other's files.
const Sky& Fixture() {
    static const Sky sky = [] {
        const fs::path dir = fs::temp_directory_path() / ("orvella-gradient-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The variable assignment in front applies to this one command only, and the single quotes
        // keep paths with spaces in one piece.
        const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" +
                                    ORVELLA_FIXTURES + "/gradient_sky.py' --out '" + dir.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("gradient_sky.py failed");
        Sky s;
        std::ifstream truth(dir / "truth.txt");
        std::string key;
        double value;
        while (truth >> key >> value) s.Truth[key] = value;
        // at() throws when the script left a key out, so a missing size stops here instead of
        // becoming a 0 × 0 picture.
        s.W = int(s.Truth.at("width"));
        s.H = int(s.Truth.at("height"));
        s.Sigma = s.Truth.at("sigma");
        const size_t n = size_t(s.W) * s.H;
        for (const char* name : {"sub_r", "sub_g", "sub_b", "vig", "even", "nebula"}) {
            std::vector<float> plane(n);
            std::ifstream in(dir / (std::string(name) + ".f32"), std::ios::binary);
            // The files are bare floats in the machine's own byte order, with no header. A file
            // that is too short sets the stream's fail bit, which the next line turns into an
            // error.
            in.read(reinterpret_cast<char*>(plane.data()), std::streamsize(n * sizeof(float)));
            if (!in) throw std::runtime_error("short fixture plane");
            s.Planes[name] = std::move(plane);
        }
        s.StarMask.resize(n);
        // One byte per pixel in the same order as the planes; a nonzero byte marks a star pixel,
        // which the sky statistics below leave out.
        std::ifstream in(dir / "starmask.u8", std::ios::binary);
        in.read(reinterpret_cast<char*>(s.StarMask.data()), std::streamsize(n));
        // Everything has been read into memory by now, so the files can go.
        fs::remove_all(dir);
        return s;
    }();
    return sky;
}

// Takes a copy because it sorts. For an even count it returns the upper of the two middle values:
// {1, 2, 3, 4} gives 3. The input must not be empty.
double MedianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sky medians of 40 × 40 pixel blocks, away from stars and the border.
std::vector<double> BlockMedians(const Sky& s, const std::vector<float>& plane) {
    // Blocks that would stick out at the right or bottom are not visited, and a block needs more
    // than 400 of its 1600 pixels free of stars to count. The result can therefore be shorter than
    // the number of blocks, and it carries no positions.
    std::vector<double> medians;
    for (int by = 0; by + 40 <= s.H; by += 40)
        for (int bx = 0; bx + 40 <= s.W; bx += 40) {
            std::vector<double> values;
            for (int y = by; y < by + 40; ++y)
                for (int x = bx; x < bx + 40; ++x)
                    if (!s.StarMask[size_t(y) * s.W + x]) values.push_back(plane[size_t(y) * s.W + x]);
            if (values.size() > 400) medians.push_back(MedianOf(values));
        }
    return medians;
}

// Zero pixels are counted along with the sky; the median bears them as long as they are few.
double SkyMedian(const Sky& s, const std::vector<float>& plane) {
    std::vector<double> values;
    for (size_t i = 0; i < plane.size(); ++i)
        if (!s.StarMask[i]) values.push_back(plane[i]);
    return MedianOf(values);
}

// Largest departure of a block's sky from the whole sky.
double Unevenness(const Sky& s, const std::vector<float>& plane) {
    // Taking the worst block and not an average means one corner left uneven is enough to fail a
    // test. Block medians keep pixel noise out of the figure.
    const double all = SkyMedian(s, plane);
    double worst = 0;
    for (double m : BlockMedians(s, plane)) worst = std::max(worst, std::fabs(m - all));
    return worst;
}

// Checks that pixels at exactly zero are still exactly zero afterwards, so neither the subtraction
// nor the common level may be applied to them. The final count makes sure the plane had such
// pixels, as the loop would otherwise pass without checking anything. A failed ASSERT leaves only
// this helper, not the calling test.
void ExpectZerosKept(const std::vector<float>& before, const std::vector<float>& after) {
    size_t zeros = 0;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] == 0.0f) {
            ++zeros;
            ASSERT_EQ(after[i], 0.0f) << "pixel " << i;
        }
    EXPECT_GT(zeros, 0u);
}

}  // namespace

TEST(GradientFit, SubtractsPlantedGradientsToCommonSkyLevel) {
    const Sky& s = Fixture();
    const PlaneSet planes{s.Planes.at("sub_r"), s.Planes.at("sub_g"), s.Planes.at("sub_b")};
    for (const auto& p : planes) ASSERT_GT(Unevenness(s, p), 10 * s.Sigma);  // the gradient is there
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local" : "polynomial");
        // The arguments after the size are the degree, whether to add the local spline correction,
        // and whether to divide instead of subtract.
        const auto result = GradientFit::Remove(planes, s.W, s.H, 2, local, false);
        ASSERT_EQ(result.Planes.size(), 3u);
        ASSERT_EQ(result.Model.size(), 3u);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LT(Unevenness(s, result.Planes[c]), 0.5 * s.Sigma) << "plane " << c;
            ExpectZerosKept(planes[c], result.Planes[c]);
        }
        // The middle of the three sky levels (red's) is the common one.
        const double r = SkyMedian(s, result.Planes[0]), g = SkyMedian(s, result.Planes[1]),
                     b = SkyMedian(s, result.Planes[2]);
        // Red and blue are each compared with green, so all three planes must end on one level and
        // not merely be flat.
        EXPECT_LT(std::fabs(r - g), 0.2 * s.Sigma);
        EXPECT_LT(std::fabs(b - g), 0.2 * s.Sigma);
        // Green's result must lie more than 5 above blue's planted level and more than 5 below
        // green's own, which rules out both outer levels as the common one.
        EXPECT_GT(g, s.Truth.at("level_b") + 5);
        EXPECT_LT(g, s.Truth.at("level_g") - 5);
    }
}

// A vignette scales the sky instead of adding to it, so this run sets the divide flag. The limits
// match those of the subtraction test: over 10 sigma uneven before, under half a sigma after.
TEST(GradientFit, DividesOutVignette) {
    const Sky& s = Fixture();
    const PlaneSet planes{s.Planes.at("vig")};
    ASSERT_GT(Unevenness(s, planes[0]), 10 * s.Sigma);
    const auto result = GradientFit::Remove(planes, s.W, s.H, 2, false, true);
    EXPECT_LT(Unevenness(s, result.Planes[0]), 0.5 * s.Sigma);
    ExpectZerosKept(planes[0], result.Planes[0]);
}

// Compares with exact equality, not a tolerance: each of three identical planes must give bit for
// bit the result of the plane on its own. That also means bringing the planes to a common level
// may not shift them when they already agree.
TEST(GradientFit, OnePlaneThreeTimesIsFittedOnce) {
    const Sky& s = Fixture();
    const auto& even = s.Planes.at("even");
    const auto result = GradientFit::Remove({even, even, even}, s.W, s.H, 2, false, false);
    const auto alone = GradientFit::Remove({even}, s.W, s.H, 2, false, false);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(result.Planes[c], alone.Planes[0]);
        EXPECT_EQ(result.Model[c], alone.Model[0]);
    }
}

TEST(GradientFit, DegreeFallsWithFewerCells) {
    // A 128 × 128 picture of 4 × 4-pixel cells, zero except for n flat cells spread over the grid.
    struct Case {
        int cells, degree;
    };
    // The limits are three cells for each coefficient. Degree 4 has 15 terms and needs 45 cells,
    // degree 3 has 10 and needs 30, degree 2 has 6 and needs 18. The cases sit on both sides of
    // each limit: 45 cells keep degree 4, while 44 fall to 3.
    for (const Case k : {Case{45, 4}, Case{44, 3}, Case{30, 3}, Case{29, 2}, Case{18, 2}, Case{17, 1}}) {
        std::vector<float> plane(128 * 128, 0.0f);
        for (int i = 0; i < k.cells; ++i) {
            // 97 shares no factor with 1024, so different i give different cells and the count is
            // exact. For example i = 11 gives 1067 % 1024 = 43, which is row 1, column 11.
            // Spreading them out keeps the cells from lying on one line, where a surface could not
            // be determined.
            const int cell = (i * 97) % 1024, r = cell / 32, c = cell % 32;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) plane[size_t(r * 4 + y) * 128 + c * 4 + x] = 50.0f;
        }
        const auto surface = GradientFit::FitSurface(plane, 128, 128, 4, false, {}, std::nullopt, false);
        EXPECT_EQ(surface.Degree, k.degree) << k.cells << " cells";
    }
    const Sky& s = Fixture();
    const auto& even = s.Planes.at("even");
    // A requested degree outside 1 to 4 is brought into that range: 0 becomes 1, and 5 becomes 4
    // with its 15 coefficients.
    EXPECT_EQ(GradientFit::FitSurface(even, s.W, s.H, 0, false, {}, std::nullopt, false).Degree, 1);
    const auto four = GradientFit::FitSurface(even, s.W, s.H, 5, false, {}, std::nullopt, false);
    EXPECT_EQ(four.Degree, 4);
    EXPECT_EQ(four.Coefficients.size(), 15u);
}

TEST(GradientFit, NebulaGuardLowersDegreeWhenJointSkyIsScarce) {
    // Each colour has bright clouds over a different quarter, so a quarter of the cells are sky in all three.
    constexpr int W = 192, H = 128;
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 1);
    PlaneSet planes(3, std::vector<float>(W * H));
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double u = GradientFit::Normal(W, x), v = GradientFit::Normal(H, y);
                float value = float(100 + 20 * c + 40 * u * u + 30 * v * v) + noise(rng);
                // Quarters are 48 pixels wide. Plane 0 is bright in x 0–47, plane 1 in 48–95 and
                // plane 2 in 96–143, which leaves x from 144 on as the part where no plane has a
                // cloud.
                if (x / (W / 4) == c) value += 300;
                planes[c][size_t(y) * W + x] = value;
            }
    const auto joint = GradientFit::JointSkyMask(planes, W, H, {});
    const auto [rows, cols] = GradientFit::GridShape(W, H);
    ASSERT_TRUE(joint.has_value());
    // Checks the setup before the result: unless the shared sky is this scarce, the guard would
    // have no reason to act and the test would say nothing about it.
    ASSERT_LT(GradientFit::Count(*joint), 0.45 * rows * cols);
    // Curvature of a model row: zero for a plane.
    auto curvature = [&](const std::vector<float>& model) {
        const size_t row = size_t(H / 2) * W;
        // Adds the two ends of the middle row and takes away its two centre pixels. Any slope
        // cancels because both pairs have the same mean position: with W = 192, 0 + 191 = 95 + 96.
        // What remains comes from the terms above first degree.
        return std::fabs(double(model[row]) + model[row + W - 1] - model[row + W / 2 - 1] - model[row + W / 2]);
    };
    // Both runs ask for degree 4 and differ only in the last argument, the guard. The unguarded
    // run shows that the bend really would be fitted, so the flat model of the first run is the
    // guard's doing.
    const auto guarded = GradientFit::Remove(planes, W, H, 4, false, false, {}, true);
    const auto free = GradientFit::Remove(planes, W, H, 4, false, false, {}, false);
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(curvature(guarded.Model[c]), 0.05) << c;
        EXPECT_GT(curvature(free.Model[c]), 10) << c;
    }
}

TEST(GradientFit, DividingNegativeSkyFails) {
    constexpr int W = 128, H = 96;
    std::vector<float> plane(W * H);
    // The values run from -50 to about -37.1 (-50 + 12.7 + 0.2), so the whole plane is below zero
    // and no divisor could be positive.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) plane[size_t(y) * W + x] = -50.0f + 0.1f * x + 0.05f * float((x * 7 + y * 13) % 5);
    // A try block is used because the message is checked as well as the type. An exception of
    // another type is not caught here and fails the test by itself.
    try {
        GradientFit::Remove({plane}, W, H, 2, false, true);
        FAIL() << "division went through";
    } catch (const InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "The sky is at or below zero, so the gradient cannot be divided out: subtract it instead.");
    }
    // The same plane must go through when the gradient is subtracted, so a negative sky alone is
    // no error.
    EXPECT_NO_THROW(GradientFit::Remove({plane}, W, H, 2, false, false));
}

TEST(GradientFit, TooLittleSkyFails) {
    std::vector<float> plane(64 * 64, 0.0f);
    // Only 40 of the 4096 pixels, all in the top row, differ from zero, and zeros do not count as
    // usable sky.
    for (int i = 0; i < 40; ++i) plane[i] = 5;
    try {
        GradientFit::Remove({plane}, 64, 64, 2, false, false);
        FAIL() << "no failure";
    } catch (const InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "Too little of the picture is sky to find its gradient.");
    }
}

TEST(GradientFit, CancelledBeforeStart) {
    std::stop_source source;
    // The stop is requested before either call, so both Remove and TileSamples have to look at the
    // token themselves and throw instead of returning a partial result.
    source.request_stop();
    const Sky& s = Fixture();
    EXPECT_THROW(GradientFit::Remove({s.Planes.at("even")}, s.W, s.H, 2, false, false, source.get_token()),
                 CancelledError);
    EXPECT_THROW(GradientFit::TileSamples(s.Planes.at("even"), s.W, s.H, 32, 21, source.get_token()), CancelledError);
}

TEST(GradientFit, SubtractionRollsOffSoftlyBelowTheFloor) {
    constexpr int W = 64, H = 64;
    std::vector<float> plane(W * H), model(W * H, 100.0f);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0, 2);
    for (auto& v : plane) v = 100 + noise(rng);
    plane[5] = 1.0f;  // far below the sky: a dark defect
    // Model and level are both 100, so plain subtraction would hand back the input. Any change in
    // the output comes from the roll-off.
    const auto out = GradientFit::Apply(plane, model, false, false, 0, 100);
    std::vector<float> sorted(plane);
    std::sort(sorted.begin(), sorted.end());
    // Works out the expected floor from the plane's own low end. With noise 2 the spread between
    // the 5 % and 25 % ranks is about 1.9, the noise guess about 1.4, the floor about 94.3 and
    // soft about 2.9. The defect at 1.0 must therefore come out between roughly 91.4 and 94.3,
    // below the floor but not far below.
    const double p1 = sorted[size_t(0.01 * sorted.size())];
    const double noiseGuess = (sorted[size_t(0.25 * sorted.size())] - sorted[size_t(0.05 * sorted.size())]) / 1.35;
    const double floor = std::min(p1, 100 - 4 * noiseGuess), soft = (100 - floor) / 2;
    EXPECT_LT(out[5], floor);
    EXPECT_GT(out[5], floor - soft);
    EXPECT_FLOAT_EQ(out[6], plane[6]);  // the model is the level: sky passes through
}

TEST(GradientFitCells, EdgesAndGridRoundHalfToEven) {
    EXPECT_EQ(GradientFit::Edges(10, 4), (std::vector<int>{0, 2, 5, 8, 10}));
    EXPECT_EQ(GradientFit::Edges(6, 4), (std::vector<int>{0, 2, 3, 4, 6}));
    struct Case {
        int w, h, rows, cols;
    };
    // The longer side gets 32 cells and the shorter its share, rounded half to even and never
    // under 4. Height 9 gives 32 × 9 / 64 = 4.5 and so 4, height 11 gives 5.5 and so 6, height 13
    // gives 6.5 and so 6, and height 4 gives 2, which is raised to 4. GridShape returns rows
    // first.
    for (const Case k : {Case{480, 320, 21, 32}, Case{64, 9, 4, 32}, Case{64, 11, 6, 32}, Case{64, 13, 6, 32},
                         Case{64, 4, 4, 32}, Case{13, 64, 32, 6}, Case{100, 100, 32, 32}}) {
        const auto [rows, cols] = GradientFit::GridShape(k.w, k.h);
        EXPECT_EQ(rows, k.rows) << k.w << "×" << k.h;
        EXPECT_EQ(cols, k.cols) << k.w << "×" << k.h;
    }
}

TEST(GradientFitCells, CellsNeedMostlyUsablePixels) {
    // 8 × 8 pixel cells: one with 51 usable pixels (under 80 %), one with 52, one of 12 pixels only.
    std::vector<float> plane(64 * 16, 7.0f);
    // 80 % of 64 pixels is 51.2, so 51 usable pixels are one too few and 52 are enough. One cell
    // uses zeros and the other NaN because both have to count as unusable.
    for (int i = 0; i < 13; ++i) plane[size_t(i / 8) * 64 + i % 8] = 0.0f;       // cell 0: 51 usable
    for (int i = 0; i < 12; ++i) plane[size_t(i / 8) * 64 + 8 + i % 8] = NAN;    // cell 1: 52 usable
    // The grid is passed as columns, then rows: 8 across and 2 down. GridShape and EnvelopeMask
    // put rows first, and swapping two ints does not show at compile time.
    const auto s = GradientFit::TileSamples(plane, 64, 16, 8, 2, {});
    EXPECT_FALSE(s.Valid[0]);
    // A rejected cell holds 0 as its sample, which could pass for a real level, so Valid has to be
    // read before Sample.
    EXPECT_EQ(s.Sample[0], 0.0);
    EXPECT_TRUE(s.Valid[1]);
    EXPECT_EQ(s.Sample[1], 7.0);
    // Centres are in pixel indices: columns 0 to 7 have their middle at 3.5, not 4.
    EXPECT_EQ(s.ColumnCentres[0], 3.5);
    // Each pixel here is usable, so the cells are turned down for their size alone.
    const auto tiny = GradientFit::TileSamples(std::vector<float>(12 * 4, 1.0f), 12, 4, 4, 1, {});
    EXPECT_EQ(GradientFit::Count(tiny.Valid), 0);  // 3 × 4 = 12 pixels per cell
}

TEST(GradientFitCells, RobustLevelClipsOutliersButKeepsEnough) {
    // Identical values have no spread at all; the level must come back exactly instead of being
    // lost in a clip of zero width.
    EXPECT_EQ(GradientFit::RobustLevel(std::vector<float>(40, 3.25f)), 3.25);
    std::vector<float> sky;
    for (int i = 0; i < 100; ++i) sky.push_back(100.0f + float(i % 10) - 4.5f);
    auto withStar = sky;
    // Five stars among 105 values would pull a plain mean to about 333, far outside the tolerance
    // of 0.5.
    for (int i = 0; i < 5; ++i) withStar.push_back(5000.0f);
    EXPECT_NEAR(GradientFit::RobustLevel(withStar), 100.0, 0.5);
    // 11 close values and 9 far off: clipping would leave 11 < 16, so the window stays whole.
    std::vector<float> few;
    double sum = 0;
    for (int i = 0; i < 11; ++i) few.push_back(1.0f + 0.01f * float(i));
    few.insert(few.end(), 9, 100.0f);
    for (float v : few) sum += v;
    const double mean = sum / double(few.size());
    // The mean of all twenty is 911.55 / 20, about 45.58. A level near 1.05 would mean the nine
    // far values had been clipped after all.
    EXPECT_NEAR(GradientFit::RobustLevel(few), mean, 1e-4);
}

// The cell level written plainly with sorts, as an oracle for the quicker one.
double PlainRobustLevel(std::vector<float> v) {
    std::sort(v.begin(), v.end());
    auto median = [](std::vector<double> d) {
        std::sort(d.begin(), d.end());
        const size_t n = d.size();
        return n % 2 ? d[n / 2] : (d[n / 2 - 1] + d[n / 2]) / 2;
    };
    std::vector<double> window(v.begin(), v.end());
    // The minimum is taken from the full count and does not shrink with the window: 16 values up
    // to a size of 320, then 5 %, so 250 of 5000.
    const double keep = std::max(16.0, 0.05 * double(v.size()));
    double m = median(window);
    for (int it = 0; it < 6; ++it) {
        std::vector<double> dev;
        for (double x : window) dev.push_back(std::fabs(x - m));
        // The factor 1.4826 turns the median absolute deviation into the standard deviation for
        // normally distributed noise.
        const double s = 1.4826 * median(dev);
        // The spread is zero when more than half of the values are the same. Written as a
        // negation, the test also stops on NaN.
        if (!(s > 0)) break;
        std::vector<double> next;
        for (double x : window)
            if (x >= m - 2.5 * s && x <= m + 2.5 * s) next.push_back(x);
        // This comes before the window is replaced, so a round that would leave too few values is
        // thrown away and the previous window is averaged. An unchanged size means the clipping
        // has settled.
        if (next.size() == window.size() || double(next.size()) < keep) break;
        window = next;
        m = median(window);
    }
    double sum = 0;
    for (double x : window) sum += x;
    return sum / double(window.size());
}

TEST(GradientFitCells, RobustLevelMatchesPlainOracle) {
    std::mt19937 rng(21);
    std::normal_distribution<float> sky(50, 3);
    std::uniform_real_distribution<float> star(60, 4000);
    // With 16 values no clip can be accepted, since 16 is also the minimum; with 17 one value may
    // go. The sizes include odd and even counts, which take different paths through the median.
    for (int size : {16, 17, 100, 255, 256, 1001, 5000}) {
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<float> values;
            // A star value comes every 7th to 11th place, depending on the trial. The last trial
            // moves only the sky values down by 60, to around -10, so levels below zero are
            // covered too.
            for (int i = 0; i < size; ++i) values.push_back(i % (7 + trial) == 0 ? star(rng) : sky(rng) - 60 * (trial == 4));
            EXPECT_NEAR(GradientFit::RobustLevel(values), PlainRobustLevel(values), 1e-9 * 4000) << size << " " << trial;
        }
    }
}

TEST(GradientFitCells, EnvelopeMaskBand) {
    // Flat 32 × 32 sky with small noise; one cell at +1.5 t kept, one clearly above dropped.
    constexpr int R = 32, C = 32;
    std::vector<double> samples(R * C);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 1);
    for (auto& v : samples) v = 100 + noise(rng);
    // With noise 1 these two cells lie 30 above and 30 below the sky. Both must go: the band has a
    // lower limit as well as an upper one.
    samples[10 * C + 10] = 130;
    samples[20 * C + 20] = 70;
    const GradientFit::Mask valid(R * C, 1);
    const auto mask = GradientFit::EnvelopeMask(samples, valid, R, C);
    EXPECT_FALSE(mask[10 * C + 10]);
    EXPECT_FALSE(mask[20 * C + 20]);
    EXPECT_GT(GradientFit::Count(mask), 0.8 * R * C);
    // 32 × 4: the window is wider than the grid and still works.
    std::vector<double> narrow(4 * 32, 50.0);
    const auto thin = GradientFit::EnvelopeMask(narrow, GradientFit::Mask(4 * 32, 1), 4, 32);
    EXPECT_EQ(GradientFit::Count(thin), 128);
}

TEST(GradientFitSolve, AgreesWithEigen) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uni(-1, 1);
    for (int n : {1, 3, 15, 64, 200, 1027}) {
        Eigen::MatrixXd a(n, n);
        Eigen::VectorXd b(n);
        for (int i = 0; i < n; ++i) {
            b(i) = uni(rng);
            for (int j = 0; j < n; ++j) a(i, j) = uni(rng);
            // The diagonal ends up at n - 1 or more, while the other entries of a row add up to at
            // most n - 1 in size. This keeps the system far from singular, so a tolerance of 1e-9
            // is fair.
            a(i, i) += n;  // well conditioned
        }
        std::vector<double> flat(size_t(n) * n), rhs(n);
        for (int i = 0; i < n; ++i) {
            rhs[i] = b(i);
            // Copied entry by entry because Solve takes rows one after another, while Eigen stores
            // a matrix by columns unless told otherwise.
            for (int j = 0; j < n; ++j) flat[size_t(i) * n + j] = a(i, j);
        }
        // The expected side adds a tiny ridge to the diagonal, 1e-9 of its largest entry and at
        // least 1e-9; for n = 200 that is about 2e-7.
        const double lambda = 1e-9 * std::max(1.0, a.diagonal().cwiseAbs().maxCoeff());
        const Eigen::VectorXd expected =
            (a + lambda * Eigen::MatrixXd::Identity(n, n)).partialPivLu().solve(b);
        const auto x = GradientFit::Solve(flat, rhs);
        ASSERT_EQ(x.size(), size_t(n));
        for (int i = 0; i < n; ++i) ASSERT_NEAR(x[i], expected(i), 1e-9) << "n " << n << " i " << i;
    }
    // A matrix of zeros has no unique solution. The answer must be zeros, neither an error nor the
    // huge values that dividing by a tiny ridge would give.
    EXPECT_EQ(GradientFit::Solve(std::vector<double>(16, 0.0), {1, 2, 3, 4}), (std::vector<double>{0, 0, 0, 0}));
}

TEST(GradientFitSolve, PolynomialFitRecoversPlantedSurfaceDespiteOutliers) {
    GradientFit::Samples s;
    s.Rows = 16;
    s.Cols = 24;
    for (int c = 0; c < s.Cols; ++c) s.ColumnCentres.push_back(10 + 20.0 * c);
    for (int r = 0; r < s.Rows; ++r) s.RowCentres.push_back(10 + 20.0 * r);
    // Exact samples of a degree 2 surface, so the fit can reach 1e-6, but only if the two spoiled
    // cells below are left out completely and not just given less weight.
    const std::vector<double> truth{50, 3, -2, 4, 1.5, -1};  // 1, x, x², y, xy, y²
    s.Sample.resize(size_t(s.Rows) * s.Cols);
    for (int r = 0; r < s.Rows; ++r)
        for (int c = 0; c < s.Cols; ++c)
            s.Sample[size_t(r) * s.Cols + c] = GradientFit::Evaluate(
                truth, 2, GradientFit::Normal(480, s.ColumnCentres[c]), GradientFit::Normal(320, s.RowCentres[r]));
    // With 24 columns, index 5 is row 0, column 5, and index 77 is row 3, column 5.
    s.Sample[5] += 40;
    s.Sample[77] += 60;
    s.Valid.assign(s.Sample.size(), 1);
    const auto p = GradientFit::FitPolynomial(s, s.Valid, 480, 320, 2);
    for (size_t k = 0; k < truth.size(); ++k) EXPECT_NEAR(p.Coefficients[k], truth[k], 1e-6) << k;
    EXPECT_FALSE(p.Inliers[5]);
    EXPECT_FALSE(p.Inliers[77]);
    // Each pair is the power of y, then the power of x, with x running fastest. Stored
    // coefficients follow this order, so changing it would change the meaning of every coefficient
    // vector.
    EXPECT_EQ(GradientFit::Terms(2), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}}));
}

TEST(GradientFitSolve, LocalCorrectionNeedsEightPoints) {
    GradientFit::Samples s;
    s.Rows = 4;
    s.Cols = 4;
    s.ColumnCentres = {10, 30, 50, 70};
    s.RowCentres = {10, 30, 50, 70};
    s.Sample.assign(16, 0.0);
    for (int i = 0; i < 16; ++i) s.Sample[i] = 5 * std::sin(i * 1.3);
    GradientFit::Mask inliers(16, 0);
    // Marks cells 0, 2, … 12, seven in all and one short of the minimum, so the correction must be
    // zero everywhere.
    for (int i = 0; i < 7; ++i) inliers[i * 2] = 1;
    // With a zero polynomial the residuals are the samples themselves, so the grid can be compared
    // with them directly.
    const std::vector<double> zeroPoly{0.0, 0.0, 0.0};
    EXPECT_EQ(GradientFit::LocalCorrection(s, inliers, zeroPoly, 1, 80, 80), std::vector<double>(16, 0.0));
    inliers.assign(16, 1);
    const auto grid = GradientFit::LocalCorrection(s, inliers, zeroPoly, 1, 80, 80);
    double err = 0, size = 0;
    for (int i = 0; i < 16; ++i) {
        err += std::fabs(grid[i] - s.Sample[i]);
        size += std::fabs(s.Sample[i]);
    }
    EXPECT_LT(err, 0.8 * size);  // near the residuals …
    EXPECT_GT(err, 1e-6);        // … but smoothed, not through them
}

TEST(GradientFitRender, LocalGridInterpolatesAndHoldsFlatOutside) {
    GradientFit::Surface surface;
    surface.Degree = 1;
    surface.Coefficients = {10, 0, 0};
    surface.Rows = 2;
    surface.Cols = 2;
    surface.ColumnCentres = {2, 6};
    surface.RowCentres = {1, 3};
    // While Local is empty, Render gives the polynomial alone, here the constant 10.
    const auto plain = surface.Render(9, 5);
    for (float v : plain) EXPECT_FLOAT_EQ(v, 10.0f);
    surface.Local = {0, 4, 8, 12};  // row 0: 0, 4; row 1: 8, 12
    const auto out = surface.Render(9, 5);
    // Pixel (0, 0) lies before both first centres and takes the nearest node's 0. The far corner
    // takes 12 in the same way, giving 22: the grid is held, not extrapolated.
    EXPECT_FLOAT_EQ(out[0 * 9 + 0], 10.0f);               // before both first centres
    EXPECT_FLOAT_EQ(out[1 * 9 + 4], 12.0f);               // half way along row centre 0
    // Column 4 is midway between centres 2 and 6, and row 2 midway between 1 and 3. The rows
    // average to 4 at the left node, and half the column step of 4 adds 2, for 16 in all.
    EXPECT_FLOAT_EQ(out[2 * 9 + 4], 10.0f + 4 + 2);       // half way both ways
    EXPECT_FLOAT_EQ(out[4 * 9 + 8], 22.0f);               // beyond the last centres
    // A single centre has no neighbour to blend with, so both indices point to it and the fraction
    // is 0 instead of a division by a zero gap.
    const auto b = GradientFit::Surface::Bracket({5.0}, 9);
    EXPECT_EQ(b.Lower, 0);
    EXPECT_EQ(b.Upper, 0);
    EXPECT_EQ(b.Fraction, 0);
}

TEST(GradientAssess, NebulaFilledFieldIsSkippedWithReason) {
    const Sky& s = Fixture();
    const auto advice = GradientFit::Assess({s.Planes.at("nebula")}, s.W, s.H);
    ASSERT_TRUE(advice.ShouldSkip);
    EXPECT_GE(advice.StructureContrastSigma, 4.5);
    // The percentage comes from the measured fraction, so the test fixes the wording and rounding
    // of the reason without fixing the fraction itself.
    const long percent = std::lround(advice.CleanSkyFraction * 100);
    const std::string head = "Filled with extended nebulosity / Milky Way clouds and dark dust (";
    const std::string tail =
        " plain sky) - gradient removal is not recommended as it would subtract faint clouds and darken dust lanes.";
    {
        // The culture holds until the end of its block, so each block has to call Assess again to
        // get text in its own format. German puts a space before the percent sign, English does
        // not.
        core::ScopedCulture english(core::FormatCulture::English());
        EXPECT_EQ(GradientFit::Assess({s.Planes.at("nebula")}, s.W, s.H).Reason,
                  head + std::to_string(percent) + "%" + tail);
    }
    {
        core::ScopedCulture german(core::FormatCulture::German());
        EXPECT_EQ(GradientFit::Assess({s.Planes.at("nebula")}, s.W, s.H).Reason,
                  head + std::to_string(percent) + " %" + tail);
        EXPECT_EQ(GradientFit::Judge(0.2, 0.3, 5, 0, 0).Reason, head + "20 %" + tail);
    }
    core::ScopedCulture english(core::FormatCulture::English());
    EXPECT_EQ(GradientFit::Judge(0.2, 0.3, 5, 0, 0).Reason, head + "20%" + tail);
}

TEST(GradientAssess, EvenSkyIsNotSkipped) {
    const Sky& s = Fixture();
    const auto& even = s.Planes.at("even");
    const auto advice = GradientFit::Assess({even}, s.W, s.H);
    EXPECT_FALSE(advice.ShouldSkip);
    EXPECT_GT(advice.CleanSkyFraction, 0.7);
    EXPECT_TRUE(advice.Reason.empty());
    std::vector<float> red(even), blue(even);
    // Scaling the planes gives the sky a colour cast without adding structure. Planes at different
    // levels must not be taken for nebulosity.
    for (auto& v : red) v *= 1.2f;
    for (auto& v : blue) v *= 0.8f;
    const auto colour = GradientFit::Assess({red, even, blue}, s.W, s.H);
    EXPECT_FALSE(colour.ShouldSkip);
    EXPECT_GT(colour.CleanSkyFraction, 0.7);
    // Fewer than 16 valid cells: never skipped, fully clean.
    const auto few = GradientFit::Assess({std::vector<float>(20 * 20, 100.0f)}, 20, 20);
    EXPECT_EQ(few, (GradientAdvice{false, 1, 0, 0, ""}));
    // Ten values cannot fill a 20 × 20 picture; the mismatch must be reported before any pixel is
    // read past the end.
    EXPECT_THROW(GradientFit::Assess({std::vector<float>(10)}, 20, 20), ArgumentError);
}

TEST(GradientAssess, VerdictAndQuadrantRules) {
    struct Case {
        double clean, edge, contrast, depth;
        int empty;
        bool skip;
        int reportedEmpty;
    };
    // Rows are in the order of Judge's arguments, followed by the expected verdict. Several differ
    // in one value only, to fix a limit from both sides: contrast 5.0 against 4.4, clean sky 0.34
    // against 0.36 with one empty quadrant, and contrast 6.5 against 6.4 for a deep structure.
    const Case cases[] = {
        {0.20, 0.30, 5.0, 0, 0, true, 0},    // nebula-filled
        {0.20, 0.30, 4.4, 0, 0, false, 0},   // structure too weak
        {0.20, 0.42, 9.0, 0, 0, false, 0},   // clean edges hold
        {0.30, 0.42, 9.0, 9, 0, false, 0},   // clean edges and enough sky, however strong
        {0.50, 0.42, 9.0, 9, 1, false, 1},   // an empty quadrant spoils rule 1; edges too clean for 2
        {0.50, 0.39, 5.0, 0, 2, true, 2},    // two empty quadrants
        {0.34, 0.39, 5.0, 0, 1, true, 1},    // one empty quadrant and little sky
        {0.36, 0.39, 5.0, 0, 1, false, 1},   // one empty quadrant, enough sky
        {0.60, 0.30, 6.5, 2.8, 0, true, 0},  // deep and contrasty
        {0.60, 0.30, 6.4, 2.8, 0, false, 0},
        {0.25, 0.40, 5.0, 0, 0, false, 0},   // edge fraction 0.4 is not below 0.4
    };
    for (const Case& k : cases) {
        const auto a = GradientFit::Judge(k.clean, k.edge, k.contrast, k.depth, k.empty);
        EXPECT_EQ(a.ShouldSkip, k.skip) << k.clean << " " << k.edge << " " << k.contrast;
        EXPECT_EQ(a.EmptyQuadrants, k.reportedEmpty);
        EXPECT_EQ(a.Reason.empty(), !k.skip);
        // The measured figures are handed through unchanged whatever the verdict, which is why
        // exact equality holds.
        EXPECT_EQ(a.CleanSkyFraction, k.clean);
        EXPECT_EQ(a.StructureContrastSigma, k.contrast);
    }
    struct Quadrant {
        int valid, clean;
        bool empty;
    };
    // With fewer than 4 valid cells a quadrant is never called empty. Otherwise it needs at least
    // 2 clean cells and at least 8 % of the valid ones: of 50 that is 4, so 3 is empty and 4 is
    // not; of 100 it is 8.
    for (const Quadrant q : {Quadrant{3, 0, false}, Quadrant{4, 1, true}, Quadrant{4, 2, false},
                             Quadrant{50, 3, true}, Quadrant{50, 4, false}, Quadrant{100, 7, true},
                             Quadrant{100, 8, false}})
        EXPECT_EQ(GradientFit::EmptyQuadrant(q.valid, q.clean), q.empty) << q.valid << " " << q.clean;
}

namespace {

// A 480 × 320 sky at level 100 with noise 2, a planted gradient, and a faint round nebula of
// peak 6 (three times the noise) and the given width in the middle.
struct NebulaSky {
    static constexpr int W = 480, H = 320;
    std::vector<float> Picture, Nebula;
};

NebulaSky FaintNebulaOnGradient(bool quadratic, double nebulaSigma) {
    NebulaSky s;
    s.Picture.resize(size_t(s.W) * s.H);
    s.Nebula.resize(s.Picture.size());
    // The fixed seed gives each case the same noise, so cases differ only in the sky and nebula
    // that were asked for.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 2);
    for (int y = 0; y < s.H; ++y)
        for (int x = 0; x < s.W; ++x) {
            const double u = GradientFit::Normal(s.W, x), v = GradientFit::Normal(s.H, y);
            const double sky = 100 + 8 * u + 5 * v + (quadratic ? 6 * u * u + 3 * u * v : 0);
            const double dx = x - s.W / 2, dy = y - s.H / 2;
            const size_t i = size_t(y) * s.W + x;
            // The nebula is also stored without sky or noise, so the test can subtract its exact
            // share from any box.
            s.Nebula[i] = float(6 * std::exp(-(dx * dx + dy * dy) / (2 * nebulaSigma * nebulaSigma)));
            s.Picture[i] = float(sky + s.Nebula[i] + noise(rng));
        }
    return s;
}

// Averages the 20 × 20 pixels from 10 before the centre to 9 after it, which brings noise of 2
// down to about 0.1. There is no bounds check: the centre must be at least 10 pixels from each
// edge, and the callers use 15.
double BoxMean(const std::vector<float>& plane, int width, int cx, int cy) {
    double sum = 0;
    for (int y = cy - 10; y < cy + 10; ++y)
        for (int x = cx - 10; x < cx + 10; ++x) sum += plane[size_t(y) * width + x];
    return sum / 400;
}

}  // namespace

// A faint nebula in the middle of a sky with a gradient leaves the edges plain sky, so the
// assessment advises going on; the removal fits the plain-sky cells (the envelope mask and the
// robust fit's clipping leave the nebula's cells out), so the gradient goes and the core stays.
TEST(GradientAssess, FaintNebulaOnGradientIsFlattenedAroundIt) {
    struct Case {
        bool quadratic;
        double nebulaSigma;
        int degree;
        bool local;
    };
    const Case cases[] = {
        {false, 40, 1, false}, {false, 40, 2, false}, {true, 40, 2, false},
        {true, 40, 2, true},   {true, 60, 2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "quadratic " << k.quadratic << ", nebula " << k.nebulaSigma << " px, degree "
                                        << k.degree << ", local " << k.local);
        const NebulaSky s = FaintNebulaOnGradient(k.quadratic, k.nebulaSigma);
        const GradientAdvice advice = GradientFit::Assess({s.Picture}, s.W, s.H);
        EXPECT_FALSE(advice.ShouldSkip);
        EXPECT_EQ(advice.EmptyQuadrants, 0);
        EXPECT_EQ(advice.Reason, "");
        EXPECT_GT(advice.CleanSkyFraction, 0.5);
        EXPECT_LT(advice.StructureContrastSigma, 4.5);

        // The guard is on, as its last argument shows, but with a single plane there are no other
        // colours to share the sky with.
        const auto removed = GradientFit::Remove({s.Picture}, s.W, s.H, k.degree, k.local, false, {}, true);
        const auto& out = removed.Planes[0];
        // The sky along the border ends level: boxes at the corners and edge middles agree.
        std::vector<double> border;
        for (int cx : {15, s.W / 2, s.W - 15})
            for (int cy : {15, s.H / 2, s.H - 15})
                if (cx != s.W / 2 || cy != s.H / 2) border.push_back(BoxMean(out, s.W, cx, cy) - BoxMean(s.Nebula, s.W, cx, cy));
        const auto [low, high] = std::minmax_element(border.begin(), border.end());
        EXPECT_LT(*high - *low, 1.5);
        // The nebula's core keeps most of its height over the flattened sky.
        const double sky = MedianOf(border);
        const double kept = BoxMean(out, s.W, s.W / 2, s.H / 2) - sky;
        const double planted = BoxMean(s.Nebula, s.W, s.W / 2, s.H / 2);
        // At width 40 the planted box mean is about 5.9, so at least 4.1 must remain. A fit that
        // followed the nebula would flatten the border just as well and fail only here.
        EXPECT_GT(kept, 0.7 * planted) << "kept " << kept << " of " << planted;
    }
}
