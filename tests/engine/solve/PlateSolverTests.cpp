/*
 * Checks the plate solver end to end against a made-up sky whose answer is known, and its static
 * helpers on hand-worked numbers. The fixture draws one random catalogue, writes it to a database
 * file and opens that once for the suite. Tests then view the same catalogue through a random
 * known projection, or make pure noise, solve the star list and compare the solution or the
 * failure report with what went in. Generators have constant seeds and their draws follow one
 * another, so adding or moving a draw changes the data after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <thread>
#include <unistd.h>

#include "solve/PlateSolver.h"
#include "solve/SolverExtractor.h"
#include "solve/StarDatabaseBuilder.h"
#include "solve/V3.h"
#include "solve/Wcs.h"

using namespace halvora::engine::solve;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;
constexpr double kSkyRa = 100 * kDeg, kSkyDec = 30 * kDeg;

// A small synthetic sky around (100°, +30°): a sparse wide cap for large fields and a dense core for
// small ones, magnitudes drawn so that faint stars outnumber bright ones as on the real sky.
std::vector<CatalogueStar> SyntheticSky() {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<CatalogueStar> stars;
    auto addCap = [&](double radiusDeg, int count) {
        const double cosMax = std::cos(radiusDeg * kDeg);
        const V3 c = V3::FromRaDec(kSkyRa, kSkyDec);
        // Orthonormal frame around the centre.
        V3 e1 = V3::Cross(V3{0, 0, 1}, c).Normalized();
        // c and e1 are perpendicular unit vectors, so this product already has length 1. The cross
        // product behind e1 would vanish for a centre at the celestial pole, which 30° is well
        // clear of.
        V3 e2 = V3::Cross(c, e1);
        for (int i = 0; i < count; ++i) {
            // z is the cosine of the distance from the centre. Drawing it evenly between cosMax
            // and 1 puts equal numbers of stars on equal areas of sky, where an evenly drawn angle
            // would crowd them at the centre. s is the matching sine, which keeps v a unit vector.
            double z = 1 - u(rng) * (1 - cosMax), phi = 2 * kPi * u(rng), s = std::sqrt(1 - z * z);
            V3 v{c.X * z + (e1.X * std::cos(phi) + e2.X * std::sin(phi)) * s,
                 c.Y * z + (e1.Y * std::cos(phi) + e2.Y * std::sin(phi)) * s,
                 c.Z * z + (e1.Z * std::cos(phi) + e2.Z * std::sin(phi)) * s};
            auto [ra, dec] = v.ToRaDec();
            // The count of stars brighter than m grows as 10^(0.4 (m - 14)): a draw of 1 gives
            // magnitude 14 and a draw of 0.1 gives 11.5. The floor of 1e-9 keeps a draw of 0 from
            // reaching log10 and ending at minus infinity.
            double magnitude = 14 + std::log10(std::max(u(rng), 1e-9)) / 0.4;
            stars.push_back({ra / kDeg, dec / kDeg, magnitude});
        }
    };
    // The core lies inside the wide cap and adds to it: about 40 stars per square degree outside
    // 2.2° and about 500 inside. A field half a degree wide has enough stars only in the core.
    addCap(12, 18000);
    addCap(2.2, 7000);
    return stars;
}

// A rendered star list with the projection that made it. Truth works in radians and in pixels
// counted from 0, over the same Width by Height frame that is passed to the solver.
struct Field {
    std::vector<SolveStar> Stars;
    Wcs Truth;
    int Width = 0;
    int Height = 0;
};

// Builds the matrix from pixel offsets to sky offsets in radians. The unflipped form has
// determinant -scale² and the flipped one +scale²; only the sign of the first column's upper entry
// and of the second's differs, which mirrors the image. The unflipped form is the one Describe
// reports as parity 1, with thetaDeg as its rotation.
Matrix2 RotatedCd(double scaleRad, double thetaDeg, bool flipped) {
    double t = thetaDeg * kDeg, c = std::cos(t), s = std::sin(t);
    if (flipped) return {{{scaleRad * c, -scaleRad * s}, {scaleRad * s, scaleRad * c}}};
    return {{{-scaleRad * c, scaleRad * s}, {scaleRad * s, scaleRad * c}}};
}

}  // namespace

// Shares one catalogue and one opened database between the tests that need a sky. The tests only
// read them, so they can run in any order.
class PlateSolverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        catalogue_ = new std::vector<CatalogueStar>(SyntheticSky());
        // The process id in the name keeps test processes running side by side from overwriting
        // each other's database.
        path_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                          ("orvella-solver-" + std::to_string(::getpid()) + ".ovdb"));
        StarDatabaseBuildOptions options;
        WriteStarDatabase(*path_, BuildStarDatabase(*catalogue_, options));
        database_ = new std::shared_ptr<const StarDatabase>(StarDatabase::Open(*path_));
    }
    static void TearDownTestSuite() {
        // The fixture gives up its database reference before the file goes, and path_ must outlive
        // the removal that reads it.
        delete database_;
        std::filesystem::remove(*path_);
        delete path_;
        delete catalogue_;
    }

    // The catalogue seen through a known WCS: jittered positions and fluxes, some stars lost, and
    // 20 % spurious detections.
    static Field Render(std::mt19937_64& rng, double fovWidthDeg, int width, int height, double offsetDeg) {
        std::uniform_real_distribution<double> u(0, 1);
        std::normal_distribution<double> gauss(0, 1);
        const double scale = fovWidthDeg * kDeg / width;
        // The square root spreads frame centres evenly over the disc of radius offsetDeg; without
        // it they would bunch in the middle.
        const double r = offsetDeg * std::sqrt(u(rng)), a = 2 * kPi * u(rng);
        // A step in right ascension shrinks by cos(dec) on the sky, so it is divided by that to
        // keep the real offset at r degrees. This is a flat approximation, good enough to choose a
        // centre, because the truth is taken from the resulting ra0 and dec0.
        const double ra0 = kSkyRa + r * std::cos(a) * kDeg / std::cos(kSkyDec), dec0 = kSkyDec + r * std::sin(a) * kDeg;
        Field f;
        f.Width = width;
        f.Height = height;
        // Pixel centres sit on whole numbers from 0 to width - 1, so the middle is (width - 1) /
        // 2: 599.5 for a width of 1200. Rotation and mirroring are drawn per frame.
        f.Truth = Wcs(RotatedCd(scale, 360 * u(rng), u(rng) < 0.5), ra0, dec0, (width - 1) / 2.0, (height - 1) / 2.0);
        for (const CatalogueStar& s : *catalogue_) {
            auto p = f.Truth.SkyToPixel(s.RaDeg * kDeg, s.DecDeg * kDeg);
            if (!p.Ok || p.X < 0 || p.Y < 0 || p.X > width - 1 || p.Y > height - 1) continue;
            if (u(rng) < 0.08) continue;  // lost in a defect or a neighbour
            // Magnitude becomes linear flux, with a scatter of about 15 %, so the brightness order
            // differs somewhat from the catalogue's.
            double flux = std::pow(10.0, -0.4 * s.Magnitude) * std::exp(0.15 * gauss(rng));
            f.Stars.push_back({p.X + 0.3 * gauss(rng), p.Y + 0.3 * gauss(rng), flux});
        }
        // Sorting comes before the cut so that the 300 brightest stars survive, as in a detection
        // list limited by brightness.
        std::sort(f.Stars.begin(), f.Stars.end(), [](auto& a, auto& b) { return a.Flux > b.Flux; });
        if (f.Stars.size() > 300) f.Stars.resize(300);
        // The count and the fluxes are taken before spurious stars join the list. The false ones
        // borrow fluxes from real ones, so brightness does not give them away.
        const size_t real = f.Stars.size();
        std::vector<double> fluxes;
        for (const auto& s : f.Stars) fluxes.push_back(s.Flux);
        // A quarter of the real count is a fifth of the total: 300 real stars get 75 false ones,
        // 75 of 375. With fewer than four real stars the loop does not run, so the modulo never
        // meets an empty list.
        for (size_t i = 0; i < real / 4; ++i)  // 20 % of the final list
            f.Stars.push_back({u(rng) * (width - 1), u(rng) * (height - 1), fluxes[rng() % fluxes.size()]});
        // Mixing the list hides both the brightness order and the false stars at its end, so the
        // solver has to do its own ordering.
        std::shuffle(f.Stars.begin(), f.Stars.end(), rng);
        return f;
    }

    static SolveOptions Generous() {
        SolveOptions o;
        o.TimeBudgetMs = 1e9;  // results must not depend on machine load
        return o;
    }

    // Static, since GoogleTest makes a new fixture object for each test while these live as long
    // as the suite. They are raw pointers so that creation and destruction happen in the suite
    // hooks and not at program start and exit.
    static std::vector<CatalogueStar>* catalogue_;
    static std::filesystem::path* path_;
    static std::shared_ptr<const StarDatabase>* database_;
};

std::vector<CatalogueStar>* PlateSolverTest::catalogue_ = nullptr;
std::filesystem::path* PlateSolverTest::path_ = nullptr;
std::shared_ptr<const StarDatabase>* PlateSolverTest::database_ = nullptr;

TEST_F(PlateSolverTest, SolvesSyntheticFieldsFromHalfToTenDegrees) {
    std::mt19937_64 rng(77);
    PlateSolver solver(*database_, Generous());
    struct Case {
        double fov;
        int width, height;
        double offset;
    };
    // Offsets keep each frame on populated sky. Fields up to 1.5° must stay in the 2.2° core: the
    // 1.5° by 1° frame reaches 0.9° from its centre, and 1.2° of offset makes 2.1°. The 10° frame
    // reaches about 6° plus 3°, inside the 12° cap.
    const Case cases[] = {{0.5, 1200, 800, 1.0}, {0.7, 1600, 1100, 1.0}, {1.0, 2000, 1333, 1.2},
                          {1.5, 3000, 2000, 1.2}, {2.5, 1500, 1000, 4.0}, {4.0, 3000, 2000, 4.0},
                          {6.0, 2400, 1600, 4.0}, {8.0, 1500, 1500, 3.0}, {10.0, 3000, 2000, 3.0}};
    int solved = 0, total = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            Field f = Render(rng, c.fov, c.width, c.height, c.offset);
            ++total;
            auto s = solver.Solve(f.Stars, f.Width, f.Height);
            if (!s) {
                ADD_FAILURE() << "unsolved: " << c.fov << "° field, " << f.Stars.size() << " stars";
                continue;
            }
            ++solved;
            auto [ra, dec] = f.Truth.PixelToSky((f.Width - 1) / 2.0, (f.Height - 1) / 2.0);
            // Arcseconds per pixel: 0.5° over 1200 pixels is 1.5. Dividing by it below turns the
            // centre error into pixels, so one limit fits all field sizes.
            const double truthScale = c.fov * 3600 / c.width;
            const double centreError = V3::Angle(V3::FromRaDec(ra, dec), V3::FromRaDec(s->RaDeg * kDeg, s->DecDeg * kDeg)) /
                                       kDeg * 3600 / truthScale;
            EXPECT_LT(centreError, 1.0) << c.fov;
            EXPECT_NEAR(s->PixelScaleArcsec, truthScale, truthScale * 1e-3) << c.fov;
            EXPECT_EQ(s->Parity, f.Truth.Parity()) << c.fov;
            // Wraps the difference into -180 to 180 before taking its size, so that angles on both
            // sides of north compare as close. For 359.99 against 0.01 the sum is 899.98, the
            // remainder 179.98, and the result 0.02.
            double dRot = std::fabs(std::fmod(s->RotationDeg - f.Truth.RotationDegrees() + 540, 360) - 180);
            EXPECT_LT(dRot, 0.05) << c.fov;
            EXPECT_GE(s->Matched, 10);
            EXPECT_LT(s->RmsPx, 1.0);
            EXPECT_LT(s->FalseAlarmProbability, 1e-9);
            EXPECT_NEAR(s->FovWidthDeg, c.fov, c.fov * 1e-3);
        }
    }
    // Two rounds of nine cases make 18 frames. 17 solved would give 1700 against 1710, so at this
    // count every frame has to solve.
    EXPECT_GE(solved * 100, total * 95) << solved << " of " << total;
}

TEST_F(PlateSolverTest, SolvesFramesRenderedToPixelsThroughTheExtractor) {
    std::mt19937_64 rng(31);
    std::normal_distribution<double> gauss(0, 1);
    PlateSolver solver(*database_, Generous());
    for (double fov : {0.7, 2.0, 6.0}) {
        const int w = 1000, h = 700;
        // The 0.7° frame stays within 1° of the centre to remain in the dense core; the wider ones
        // can use the sparse cap.
        Field f = Render(rng, fov, w, h, fov < 1 ? 1.0 : 3.0);
        // Pixels: sky 1000 ADU, read noise 10, Gaussian stars of σ 1.4 px; fluxes scaled so that
        // the brightest stars saturate. The rendered list already holds 20 % spurious stars.
        std::vector<double> img(static_cast<size_t>(w) * h, 1000.0);
        double brightest = 0;
        for (const SolveStar& s : f.Stars) brightest = std::max(brightest, s.Flux);
        for (const SolveStar& s : f.Stars) {
            // The brightest star gets a total of 2e6, whose peak of about 162,000 is well past the
            // 16-bit limit. A total of 300 peaks near 24, little more than twice the noise, and
            // fainter stars are left out.
            const double flux = s.Flux / brightest * 2e6;
            if (flux < 300) continue;
            const double norm = flux / (2 * kPi * 1.4 * 1.4);
            // Seven pixels are five σ, beyond which even the brightest star adds less than one
            // count. The bounds are clipped to the frame because jitter can put a star near or
            // slightly past an edge.
            for (int y = std::max(0, int(s.Y) - 7); y <= std::min(h - 1, int(s.Y) + 7); ++y)
                for (int x = std::max(0, int(s.X) - 7); x <= std::min(w - 1, int(s.X) + 7); ++x)
                    img[static_cast<size_t>(y) * w + x] +=
                        norm * std::exp(-((x - s.X) * (x - s.X) + (y - s.Y) * (y - s.Y)) / (2 * 1.4 * 1.4));
        }
        std::vector<uint16_t> px(img.size());
        // Noise goes on once per pixel after all stars are summed. The clamp must precede the
        // cast, since converting a double outside the 16-bit range is undefined.
        for (size_t i = 0; i < img.size(); ++i)
            px[i] = static_cast<uint16_t>(std::clamp(img[i] + 10 * gauss(rng), 0.0, 65535.0));
        auto extracted = SolverExtractor::Extract(px, w, h, 200, 64, 5);
        ASSERT_TRUE(extracted);
        auto s = solver.Solve(extracted->ByFlux, w, h);
        ASSERT_TRUE(s) << fov << "° field, " << extracted->ByFlux.size() << " stars extracted";
        auto [ra, dec] = f.Truth.PixelToSky((w - 1) / 2.0, (h - 1) / 2.0);
        const double scale = fov * 3600 / w;
        EXPECT_LT(V3::Angle(V3::FromRaDec(ra, dec), V3::FromRaDec(s->RaDeg * kDeg, s->DecDeg * kDeg)) / kDeg * 3600 /
                      scale,
                  1.0);
        EXPECT_NEAR(s->PixelScaleArcsec, scale, scale * 1e-3);
    }
}

// Random positions match some catalogue pattern by chance sooner or later, so this holds the
// solver to rejecting such matches even with practically unlimited time.
TEST_F(PlateSolverTest, PureNoiseNeverSolves) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(0, 1);
    PlateSolver solver(*database_, Generous());
    for (int frame = 0; frame < 4; ++frame) {
        std::vector<SolveStar> stars;
        for (int i = 0; i < 150; ++i) stars.push_back({u(rng) * 2999, u(rng) * 1999, std::exp(3 * u(rng))});
        EXPECT_FALSE(solver.Solve(stars, 3000, 2000)) << frame;
    }
}

// The budget counts the solver's own work, so a solve cut short by it tries the same patterns
// whether the machine is idle or every processor is busy.
TEST_F(PlateSolverTest, TheBudgetEndsASolveAtTheSamePatternUnderAnyLoad) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<SolveStar> stars;
    for (int i = 0; i < 150; ++i) stars.push_back({u(rng) * 2999, u(rng) * 1999, std::exp(3 * u(rng))});
    SolveOptions options;
    options.TimeBudgetMs = 40;
    PlateSolver solver(*database_, options);
    SolveReport idle;
    // The unloaded run comes first and serves as the reference for the loaded one. Its work ends
    // above the limit of 40, as the budget is found spent only once it has been passed.
    EXPECT_FALSE(solver.Solve(stars, 3000, 2000, &idle));
    EXPECT_EQ(idle.Failure, SolveFailure::BudgetSpent);
    EXPECT_GT(idle.WorkMs, 40.0);

    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    // Two threads per processor leave no core idle. The count may be reported as 0, and the
    // maximum with 1 still gives two spinners.
    for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i)
        spinners.emplace_back([&stop] {
            // volatile keeps the arithmetic from being optimised away, so the thread really
            // occupies a core.
            volatile double x = 1;
            while (!stop.load(std::memory_order_relaxed)) x = x * 1.0000001 + 1e-9;
        });
    SolveReport busy;
    const bool solved = solver.Solve(stars, 3000, 2000, &busy).has_value();
    // The spinners are stopped and joined before the checks, because destroying a thread that is
    // still joinable ends the program.
    stop = true;
    for (auto& t : spinners) t.join();
    EXPECT_FALSE(solved);
    EXPECT_EQ(busy.PatternsTried, idle.PatternsTried);
    // Exact equality of a floating-point figure is intended: work is counted, not measured by a
    // clock, so the same patterns add up to the same value.
    EXPECT_EQ(busy.WorkMs, idle.WorkMs);
    EXPECT_EQ(busy.Failure, SolveFailure::BudgetSpent);
}

TEST_F(PlateSolverTest, AnUnsolvedFrameSaysWhy) {
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<SolveStar> noise;
    for (int i = 0; i < 60; ++i) noise.push_back({u(rng) * 999, u(rng) * 999, std::exp(3 * u(rng))});
    // Five stars are one short of the six with which the solver starts trying patterns.
    const std::vector<SolveStar> five{{1, 1, 1}, {50, 9, 2}, {90, 70, 3}, {20, 80, 4}, {60, 40, 5}};
    SolveOptions tight;
    tight.TimeBudgetMs = 1;
    struct Case {
        std::vector<SolveStar> stars;
        int width;
        SolveOptions options;
        SolveFailure failure;
        const char* text;
    };
    const Case cases[] = {{five, 100, Generous(), SolveFailure::TooFewStars, "too few stars"},
                          {noise, 1000, Generous(), SolveFailure::PatternsExhausted, "patterns exhausted"},
                          {noise, 1000, tight, SolveFailure::BudgetSpent, "budget spent"},
                          {noise, 0, Generous(), SolveFailure::Unusable, "no star database or no frame size"}};
    for (const Case& c : cases) {
        SolveReport report;
        EXPECT_FALSE(PlateSolver(*database_, c.options).Solve(c.stars, c.width, 1000, &report));
        EXPECT_EQ(report.Failure, c.failure) << c.text;
        EXPECT_STREQ(SolveFailureText(report.Failure), c.text);
        // The status lines add a sentence for each failure the user can do something about.
        EXPECT_EQ(UnsolvedSentence(c.text).empty(), c.failure == SolveFailure::Unusable) << c.text;
    }
    // A solved frame reports no failure and the patterns its solution names.
    Field f = Render(rng, 2.0, 1500, 1000, 3.0);
    SolveReport report;
    auto s = PlateSolver(*database_, Generous()).Solve(f.Stars, f.Width, f.Height, &report);
    ASSERT_TRUE(s);
    EXPECT_EQ(report.Failure, SolveFailure::None);
    EXPECT_EQ(report.PatternsTried, s->PatternsTried);
    EXPECT_GT(report.WorkMs, 0.0);
}

TEST_F(PlateSolverTest, RefusesTooFewUsableStars) {
    PlateSolver solver(*database_, Generous());
    std::vector<SolveStar> five{{1, 1, 1}, {50, 9, 2}, {90, 70, 3}, {20, 80, 4}, {60, 40, 5}};
    EXPECT_FALSE(solver.Solve(five, 100, 100));
    // Copied while the list still has five stars. The three added entries bring the count to
    // eight, but each has a coordinate or flux that is not finite, so only five are usable.
    auto withBad = five;
    withBad.push_back({NAN, 3, 9});
    withBad.push_back({3, INFINITY, 9});
    withBad.push_back({30, 3, NAN});
    EXPECT_FALSE(solver.Solve(withBad, 100, 100));
    // With a sixth star the count no longer explains a refusal, which leaves the zero width and
    // then the missing database as the causes.
    five.push_back({10, 60, 6});
    EXPECT_FALSE(solver.Solve(five, 0, 100));
    PlateSolver none(nullptr, Generous());
    EXPECT_FALSE(none.Solve(five, 100, 100));
}

// The function gives the natural logarithm of the chance of at least k hits in n trials. Certainty
// is 0 and impossibility minus infinity. A NaN probability yields 0, the value that counts as no
// evidence at all, so a broken input cannot make a match look significant.
TEST(PlateSolver, LogBinomialTail) {
    EXPECT_EQ(PlateSolver::LogBinomialTail(10, 0, 0.1), 0.0);
    EXPECT_EQ(PlateSolver::LogBinomialTail(3, 4, 0.5), -INFINITY);
    EXPECT_NEAR(PlateSolver::LogBinomialTail(10, 10, 0.5), 10 * std::log(0.5), 1e-12);
    EXPECT_EQ(PlateSolver::LogBinomialTail(10, 3, 1.0), 0.0);
    EXPECT_EQ(PlateSolver::LogBinomialTail(10, 3, NAN), 0.0);
    EXPECT_EQ(PlateSolver::LogBinomialTail(10, 3, 0.0), -INFINITY);
    // Against a direct sum of the binomial terms.
    for (auto [n, k, p] : {std::tuple{40, 5, 0.01}, {80, 12, 0.003}, {20, 7, 0.2}, {200, 3, 1e-5}}) {
        double sum = 0;
        for (int j = k; j <= n; ++j)
            sum += std::exp(std::lgamma(n + 1.0) - std::lgamma(j + 1.0) - std::lgamma(n - j + 1.0) + j * std::log(p) +
                            (n - j) * std::log1p(-p));
        EXPECT_NEAR(PlateSolver::LogBinomialTail(n, k, p), std::log(sum), 1e-9) << n << " " << k << " " << p;
    }
}

TEST(PlateSolver, SkyArea) {
    // With 19 stars the spread is not trusted and the whole frame is returned, though all of them
    // sit on one point.
    std::vector<SolveStar> few(19, SolveStar{10, 10, 1});
    EXPECT_EQ(PlateSolver::SkyArea(few, 6000, 4000), (PlateSolver::Area{0, 0, 6000, 4000}));
    // Stars over the left half only: the area is about that half. Three stars are trimmed at
    // each end (x 184 … 2788, y 214 … 3748), and the span padded by 5 %.
    std::vector<SolveStar> left;
    for (int i = 0; i < 100; ++i) left.push_back({100.0 + 28 * i, 100.0 + 38 * i, 1});
    PlateSolver::Area a = PlateSolver::SkyArea(left, 6000, 4000);
    // Worked for x: the span 2788 - 184 is 2604 and 5 % of it 130.2, giving 53.8 and 2918.2.
    EXPECT_NEAR(a.X0, 53.8, 1e-9);
    EXPECT_NEAR(a.X1, 2918.2, 1e-9);
    EXPECT_NEAR(a.Y0, 37.3, 1e-9);
    EXPECT_NEAR(a.Y1, 3924.7, 1e-9);
    // A span reaching the edges is clamped: low to 0, high to the limit.
    std::vector<SolveStar> edges;
    for (int i = 0; i < 100; ++i) edges.push_back({2.0 + 20 * i, 1000.0 + 10 * i, 1});
    PlateSolver::Area b = PlateSolver::SkyArea(edges, 2000, 4000);
    // Trimmed x runs from 62 to 1922, and padding by 93 gives -31 and 2015, both outside the
    // frame. The y range, 1030 to 1960 padded by 46.5, stays inside and is not clamped.
    EXPECT_EQ(b.X0, 0);
    EXPECT_EQ(b.X1, 2000);
    EXPECT_NEAR(b.Y0, 983.5, 1e-9);
    EXPECT_NEAR(b.Y1, 2006.5, 1e-9);
    // Spread over the whole frame: the whole frame.
    std::vector<SolveStar> spread;
    for (int i = 0; i < 100; ++i) spread.push_back({60.0 * i, 40.0 * i, 1});
    EXPECT_EQ(PlateSolver::SkyArea(spread, 6000, 4000), (PlateSolver::Area{0, 0, 6000, 4000}));
}

TEST(PlateSolver, DescribeReportsTheFrameCentre) {
    const double scale = 2.0 / 3600 * kDeg;
    Wcs w(RotatedCd(scale, 30, false), 1e-13, 0.2, 100, 100);  // reference pixel off centre
    Solution s = PlateSolver::Describe(w, 12, 3, 2001, 1001, 0.4, std::log(1e-12));
    // The centre of 2001 by 1001 pixels is (1000, 500), well away from the reference pixel (100,
    // 100), so reporting the reference position would fail here.
    auto [ra, dec] = w.PixelToSky(1000, 500);
    EXPECT_NEAR(s.RaDeg, ra / kDeg, 1e-9);
    EXPECT_NEAR(s.DecDeg, dec / kDeg, 1e-9);
    EXPECT_NEAR(s.PixelScaleArcsec, 2.0, 1e-9);
    EXPECT_NEAR(s.RotationDeg, 30, 1e-9);
    EXPECT_EQ(s.Parity, 1);
    EXPECT_NEAR(s.FovWidthDeg, 2001 * 2.0 / 3600, 1e-9);
    EXPECT_NEAR(s.FalseAlarmProbability, 1e-12, 1e-24);
    EXPECT_EQ(s.Matched, 12);
    EXPECT_EQ(s.PatternsTried, 3);
    // A centre at right ascension 2π (rounding) reports 0.
    Wcs atZero({{{-scale, 0}, {0, scale}}}, 2 * kPi - 1e-17, 0, 5, 5);
    // Near 2π doubles are about 9e-16 apart, so subtracting 1e-17 leaves 2π itself. The result
    // must be exactly 0, not 360.
    EXPECT_EQ(PlateSolver::Describe(atZero, 6, 1, 11, 11, 0, 0).RaDeg, 0.0);
}

TEST_F(PlateSolverTest, SixStarsGiveFifteenGlobalAndSixtyLocalPatterns) {
    // C(n, 4) global patterns, then n x C(min(6, n - 1), 3) local ones: every one is tried on noise.
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> u(0, 1);
    const struct {
        int stars, patterns;
    } cases[] = {{6, 15 + 6 * 10}, {7, 35 + 7 * 20}, {8, 70 + 8 * 20}};
    // Eight stars are the first count where the limit of six neighbours bites: C(6, 3) = 20 local
    // patterns per star, where all seven neighbours would give 35. Local patterns repeat star sets
    // already tried globally and are counted again.
    for (const auto& c : cases) {
        std::vector<SolveStar> stars;
        for (int i = 0; i < c.stars; ++i) stars.push_back({u(rng) * 999, u(rng) * 999, 1.0 + i});
        SolveReport report;
        EXPECT_FALSE(PlateSolver(*database_, Generous()).Solve(stars, 1000, 1000, &report));
        EXPECT_EQ(report.Failure, SolveFailure::PatternsExhausted) << c.stars;
        EXPECT_EQ(report.PatternsTried, c.patterns) << c.stars;
    }
}

TEST_F(PlateSolverTest, TheMatchRadiusGrowsWithTheFrameDiagonal) {
    // The radius is max(MatchRadiusPx, diagonal x 6e-4): 4.327 px for 6000 x 4000, where any smaller
    // setting gives the very solution of the default 4 px, and 4 px for 2000 x 1500 (1.5 px by the
    // diagonal), where each setting counts. The radius enters the false-alarm probability.
    auto solveWith = [&](const Field& f, double radius) {
        SolveOptions o = Generous();
        o.MatchRadiusPx = radius;
        return PlateSolver(*database_, o).Solve(f.Stars, f.Width, f.Height);
    };
    const struct {
        int width, height;
        double radius;
        bool sameAsDefault;
    } cases[] = {{6000, 4000, 4.1, true}, {6000, 4000, 4.3, true}, {6000, 4000, 4.4, false},
                 {2000, 1500, 4.0, true}, {2000, 1500, 4.1, false}, {2000, 1500, 1.6, false}};
    for (const auto& c : cases) {
        // Seeding anew for each case gives the same field for the same frame size, so cases of one
        // size differ only in the radius.
        std::mt19937_64 rng(21);
        const Field f = Render(rng, 2.0, c.width, c.height, 1.0);
        const auto standard = solveWith(f, SolveOptions{}.MatchRadiusPx);
        const auto other = solveWith(f, c.radius);
        ASSERT_TRUE(standard && other) << c.width << " px, radius " << c.radius;
        // Compares whole solutions exactly. The settings 4.3 and 4.4 close in on 4.327 from both
        // sides, and 1.6 lies just above the 1.5 px floor of the smaller frame, so it still takes
        // effect.
        EXPECT_EQ(*other == *standard, c.sameAsDefault) << c.width << " px, radius " << c.radius;
    }
}
