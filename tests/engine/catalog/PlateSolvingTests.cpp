/*
 * Checks plate solving against a sky whose answer is known beforehand. A seeded generator scatters
 * stars around one centre; they are built into two database files that differ in epoch, and
 * measured frames or noisy pictures are projected from the same stars, so a solved position can be
 * compared with the one that was put in. PlateSolving holds the open database as state shared by
 * its static calls, which is why the fixture reopens the first file before each test and a test
 * may close or swap it freely. A solve stamps the frame with a version derived from that database,
 * and much of the suite follows how the stamp decides whether a frame is solved again. The closing
 * tests cover target name checks and pixel binning, which need no solve.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <random>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "catalog/PlateSolving.h"
#include "solve/SolverDatabaseStore.h"
#include "solve/PlateSolver.h"
#include "solve/SolverExtractor.h"
#include "solve/StarDatabaseBuilder.h"
#include "solve/V3.h"
#include "solve/Wcs.h"

using namespace halvora::engine;
using namespace halvora::engine::solve;

namespace {

// Radians per degree: multiply to enter the trigonometry, divide to return to catalogue degrees.
constexpr double kDeg = std::numbers::pi / 180;
// Centre of the synthetic field in degrees. Frames and pictures are aimed here too, so moving it
// moves stars and expected answers together.
constexpr double kSkyRa = 100, kSkyDec = 30;

// Returns 6000 stars spread evenly over a cap of 2.5° radius. The seed is fixed, so every call in
// a run gives the same list and the databases and frames agree.
std::vector<CatalogueStar> SmallSky() {
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<CatalogueStar> stars;
    const V3 c = V3::FromRaDec(kSkyRa * kDeg, kSkyDec * kDeg);
    // e1 and e2 complete a right-angled frame around the centre direction c. The cross product
    // with the pole has length cos 30°, about 0.87, hence the normalising; it would vanish for a
    // centre at a pole. e2 needs none, being the product of two perpendicular unit vectors.
    const V3 e1 = V3::Cross(V3{0, 0, 1}, c).Normalized();
    const V3 e2 = V3::Cross(c, e1);
    const double cosMax = std::cos(2.5 * kDeg);
    for (int i = 0; i < 6000; ++i) {
        // Drawing z evenly between cos 2.5° and 1 gives equal areas equal chances; drawing the
        // angle evenly instead would crowd the stars at the centre.
        const double z = 1 - u(rng) * (1 - cosMax), phi = 2 * std::numbers::pi * u(rng), s = std::sqrt(1 - z * z);
        const V3 v{c.X * z + (e1.X * std::cos(phi) + e2.X * std::sin(phi)) * s,
                   c.Y * z + (e1.Y * std::cos(phi) + e2.Y * std::sin(phi)) * s,
                   c.Z * z + (e1.Z * std::cos(phi) + e2.Z * std::sin(phi)) * s};
        const auto [ra, dec] = v.ToRaDec();
        // Faint stars outnumber bright ones tenfold for each 2.5 magnitudes: u = 1 gives 14, u =
        // 0.1 gives 11.5, u = 0.01 gives 9. The floor of 1e-9 keeps a draw of zero from becoming
        // an infinite magnitude.
        stars.push_back({ra / kDeg, dec / kDeg, 14 + std::log10(std::max(u(rng), 1e-9)) / 0.4});
    }
    return stars;
}

// A measured light frame of `width` × `height` analysis pixels looking at the synthetic sky.
std::shared_ptr<FrameResult> Frame(const std::vector<CatalogueStar>& sky, double raOffset, int bin, int count) {
    // Stars are projected on the full 1200 × 800 grid and only then scaled to the binned one, so
    // bin 2 yields a 600 × 400 frame of the same piece of sky.
    const int width = 1200 / bin, height = 800 / bin;
    const double scale = 1.0 / 1200 * kDeg;  // a 1° × 0.67° field at full size
    // The negative x term makes right ascension grow towards the left. The reference pixel 599.5,
    // 399.5 is the middle of pixel centres numbered 0 to 1199 and 0 to 799.
    const Wcs truth({{{-scale, 0}, {0, scale}}}, (kSkyRa + raOffset) * kDeg, kSkyDec * kDeg, 599.5, 399.5);
    auto f = std::make_shared<FrameResult>();
    f->Width = width;
    f->Height = height;
    f->AnalysisBin = bin;
    f->ImageType = "Light Frame";
    std::vector<Star> stars;
    for (const auto& s : sky) {
        const auto p = truth.SkyToPixel(s.RaDeg * kDeg, s.DecDeg * kDeg);
        if (!p.Ok || p.X < 0 || p.Y < 0 || p.X > 1199 || p.Y > 799) continue;
        Star star;
        // Pixel centres lie on whole numbers, so the half pixel is added before dividing and taken
        // off afterwards. With bin 2, full-size pixels 0 and 1 meet at 0.5, which maps to (0.5 +
        // 0.5) / 2 - 0.5 = 0, the centre of the first binned pixel.
        star.X = (p.X + 0.5) / bin - 0.5;
        star.Y = (p.Y + 0.5) / bin - 0.5;
        star.Flux = std::pow(10.0, -0.4 * s.Magnitude);
        stars.push_back(star);
    }
    // Brightest first, so that the cut below keeps the brightest `count` stars, not an arbitrary
    // part of the field.
    std::sort(stars.begin(), stars.end(), [](const Star& a, const Star& b) { return a.Flux > b.Flux; });
    if (static_cast<int>(stars.size()) > count) stars.resize(static_cast<size_t>(count));
    f->Stars = stars;
    return f;
}

}  // namespace

// Shares one sky and its two database files across the suite. Tests must leave the files in place,
// since later tests load them again.
class PlateSolvingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sky_ = new std::vector<CatalogueStar>(SmallSky());
        // The process id keeps test processes running side by side from writing to each other's
        // files.
        const auto base = std::filesystem::temp_directory_path() / ("orvella-service-" + std::to_string(::getpid()));
        pathA_ = new std::filesystem::path(base.string() + "-a.ovdb");
        pathB_ = new std::filesystem::path(base.string() + "-b.ovdb");
        StarDatabaseBuildOptions options;
        // 1.2° is about the diagonal of the 1° × 0.67° field that the frames cover.
        options.BandFovDeg = {1.2};
        WriteStarDatabase(*pathA_, BuildStarDatabase(*sky_, options));
        // The second file holds the same stars under another epoch. Its version text therefore
        // differs while the correct solutions stay the same.
        options.Epoch = 2016.0;
        WriteStarDatabase(*pathB_, BuildStarDatabase(*sky_, options));
    }
    static void TearDownTestSuite() {
        // The last test may have left a database open; it is closed before the files are deleted.
        PlateSolving::Close();
        std::filesystem::remove(*pathA_);
        std::filesystem::remove(*pathB_);
        delete pathA_;
        delete pathB_;
        delete sky_;
    }
    // Undoes whatever the previous test did to the shared database. A failed assertion here keeps
    // the test body from running.
    void SetUp() override { ASSERT_TRUE(PlateSolving::LoadFile(*pathA_)); }

    // Owned by the suite: allocated in SetUpTestSuite, deleted in TearDownTestSuite, and valid
    // only between the two.
    static std::vector<CatalogueStar>* sky_;
    static std::filesystem::path* pathA_;
    static std::filesystem::path* pathB_;
};

std::vector<CatalogueStar>* PlateSolvingTest::sky_ = nullptr;
std::filesystem::path* PlateSolvingTest::pathA_ = nullptr;
std::filesystem::path* PlateSolvingTest::pathB_ = nullptr;

TEST_F(PlateSolvingTest, VersionTextOfADatabaseFile) {
    EXPECT_TRUE(PlateSolving::IsAvailable());
    EXPECT_EQ(PlateSolving::DatabaseVersion(), "file epoch 2000 stars " +
                                                   std::to_string(PlateSolving::Database()->StarCount()));
    // A load that fails does not fall back to the database that was open before.
    EXPECT_FALSE(PlateSolving::LoadFile("/nonexistent/starsolve.ovdb"));
    EXPECT_FALSE(PlateSolving::IsAvailable());  // the previous database was closed first
    // The stream that writes the junk is a temporary, so it is flushed and closed before LoadFile
    // reads the file.
    const auto junk = std::filesystem::temp_directory_path() / ("orvella-junk-" + std::to_string(::getpid()) + ".ovdb");
    { std::ofstream(junk) << "not a star database"; }
    EXPECT_FALSE(PlateSolving::LoadFile(junk));
    std::filesystem::remove(junk);
    const SolverDatabaseStore empty(std::filesystem::temp_directory_path() / "orvella-no-store");
    EXPECT_FALSE(PlateSolving::Load(empty));
}

// The epoch in the version text is written as the user writes numbers.
TEST_F(PlateSolvingTest, TheFileEpochIsWrittenInTheUsersCulture) {
    const auto path = std::filesystem::temp_directory_path() / ("orvella-epoch-" + std::to_string(::getpid()) + ".ovdb");
    StarDatabaseBuildOptions options;
    options.BandFovDeg = {1.2};
    options.Epoch = 2015.25;
    WriteStarDatabase(path, BuildStarDatabase(*sky_, options));
    {
        // Both the load and the reading of the version text stay inside the culture's scope, which
        // ends with the block.
        const core::ScopedCulture german(core::FormatCulture::German());
        ASSERT_TRUE(PlateSolving::LoadFile(path));
        EXPECT_EQ(PlateSolving::DatabaseVersion(), "file epoch 2015,25 stars " +
                                                       std::to_string(PlateSolving::Database()->StarCount()));
    }
    {
        const core::ScopedCulture english(core::FormatCulture::English());
        ASSERT_TRUE(PlateSolving::LoadFile(path));
        // rfind with position 0 can match only at the start, so this is a prefix test that leaves
        // the star count open.
        EXPECT_EQ(PlateSolving::DatabaseVersion().rfind("file epoch 2015.25 stars ", 0), 0u);
    }
    PlateSolving::Close();
    std::filesystem::remove(path);
}

TEST_F(PlateSolvingTest, SolvesOnceWithADatabaseAndAgainAfterItChanges) {
    // Aimed 0.1° off the centre, so a solver that merely returned the middle of the database would
    // fail.
    auto frame = Frame(*sky_, 0.1, 2, 150);
    PlateSolving::Solve(*frame, nullptr);
    ASSERT_TRUE(frame->Plate);
    EXPECT_EQ(frame->PlateVersion, "r2 " + PlateSolving::DatabaseVersion());
    EXPECT_EQ(frame->Plate->SensorWidth, 1200);  // twice the analysed width
    EXPECT_EQ(frame->Plate->SensorHeight, 800);
    // 2e-3° is 7.2 arcseconds, or about 2.4 full-size pixels at 3 arcseconds each.
    EXPECT_NEAR(frame->Plate->RaDeg, kSkyRa + 0.1, 2e-3);
    EXPECT_NEAR(frame->Plate->DecDeg, kSkyDec, 2e-3);
    // Solved with this database: a second solve leaves the record alone.
    frame->Plate->Matched = -7;
    PlateSolving::Solve(*frame, nullptr);
    // No solve can produce a negative match count, so -7 survives only if the record was not
    // touched.
    EXPECT_EQ(frame->Plate->Matched, -7);
    // A plate without WCS under the same version is solved again.
    frame->Plate->CdXX = frame->Plate->CdXY = frame->Plate->CdYX = frame->Plate->CdYY = 0;
    // With all four matrix terms at zero the plate no longer counts as having a WCS, and the
    // matching version does not hold the solve back.
    PlateSolving::Solve(*frame, nullptr);
    EXPECT_TRUE(frame->Plate->HasWcs());
    // Another database version makes the frame eligible again.
    frame->Plate->Matched = -7;
    ASSERT_TRUE(PlateSolving::LoadFile(*pathB_));
    EXPECT_EQ(PlateSolving::DatabaseVersion().rfind("file epoch 2016 stars ", 0), 0u);
    PlateSolving::Solve(*frame, nullptr);
    // The marker is gone, so the plate was replaced, not just given a new version.
    EXPECT_NE(frame->Plate->Matched, -7);
    EXPECT_EQ(frame->PlateVersion, "r2 " + PlateSolving::DatabaseVersion());
}

TEST_F(PlateSolvingTest, FailuresAreRecordedAndFewStarsAreLeftAlone) {
    auto few = Frame(*sky_, 0, 1, 5);
    PlateSolving::Solve(*few, nullptr);
    // With five stars no attempt is recorded: plate and version both stay empty, unlike the failed
    // attempt below, which leaves a version without a plate.
    EXPECT_FALSE(few->Plate);
    EXPECT_FALSE(few->PlateVersion);
    auto elsewhere = Frame(*sky_, 0, 1, 40);
    // Stretching and wrapping keeps the stars inside the frame with their fluxes but destroys
    // their pattern: x = 200 becomes 1462, which wraps to 263. The comma makes both assignments
    // the body of the loop.
    for (auto& s : elsewhere->Stars) s.X = std::fmod(s.X * 7.31, 1199.0), s.Y = std::fmod(s.Y * 3.77, 799.0);
    PlateSolving::Solve(*elsewhere, nullptr);
    EXPECT_FALSE(elsewhere->Plate);
    EXPECT_EQ(elsewhere->PlateVersion, "r2 " + PlateSolving::DatabaseVersion());
    // Pixels without stars: the measured stars were tried, the pixels had too few.
    FitsImage blank;
    blank.Width = 1200;
    blank.Height = 800;
    blank.Pixels.assign(1200 * 800, 1000.0f);
    auto pictured = Frame(*sky_, 0, 1, 4);
    PlateSolving::Solve(*pictured, &blank);
    EXPECT_FALSE(pictured->Plate);
    // The same 40 stars as a light frame would carry, so only the image type can be what stops the
    // solve.
    auto dark = Frame(*sky_, 0, 1, 40);
    dark->ImageType = "Dark Frame";
    PlateSolving::Solve(*dark, nullptr);
    EXPECT_FALSE(dark->PlateVersion);
}

TEST_F(PlateSolvingTest, APictureWithoutPlaceSaysWhy) {
    // A flat picture has no stars; without a database nothing can be said beyond that.
    const std::vector<std::vector<float>> flat{std::vector<float>(640 * 480, 0.25f)};
    // The report starts out with other values, so the failure read back must have been written by
    // the call.
    SolveReport report{SolveFailure::None, 5, 5};
    EXPECT_FALSE(PlateSolving::SolvePicture(flat, 640, 480, &report));
    EXPECT_EQ(report.Failure, SolveFailure::TooFewStars);
    PlateSolving::Close();
    // Cleared so that the earlier TooFewStars cannot linger. The same flat picture now gives
    // Unusable: a missing database is reported ahead of missing stars.
    report = {};
    EXPECT_FALSE(PlateSolving::SolvePicture(flat, 640, 480, &report));
    EXPECT_EQ(report.Failure, SolveFailure::Unusable);
}

// A picture under 800 pixels on its short side is tried at full size only: its stars as the
// extractor finds them, by flux and then by peak, and nothing more.
TEST_F(PlateSolvingTest, ASmallPictureIsTriedAtFullSizeOnly) {
    // Solves the picture through PlateSolving, then repeats the expected attempts by hand and
    // compares the number of patterns tried. An extra level or pass inside SolveFromPixels would
    // show up as a higher count.
    const int width = 640, height = 480;
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> noise(0, 8);
    std::vector<double> sky(size_t(width) * height, 1000);
    for (int k = 0; k < 120; ++k) {  // stars of no catalogued sky, so every attempt fails
        // The margin of 10 pixels keeps the 13 × 13 stamp below inside the picture: x = 10 reaches
        // down to column 4, and x just under 630 up to column 635.
        const double x = 10 + u(rng) * (width - 20), y = 10 + u(rng) * (height - 20), peak = 300 + 20000 * u(rng);
        for (int j = int(y) - 6; j <= int(y) + 6; ++j)
            for (int i = int(x) - 6; i <= int(x) + 6; ++i)
                sky[size_t(j) * width + size_t(i)] += peak * std::exp(-((i - x) * (i - x) + (j - y) * (j - y)) / 2.0);
    }
    std::vector<uint16_t> pixels(sky.size());
    // Clamped before the cast, because converting a double outside the range of uint16_t is
    // undefined.
    for (size_t i = 0; i < sky.size(); ++i) pixels[i] = uint16_t(std::clamp(sky[i] + noise(rng), 0.0, 65535.0));

    SolveReport report;
    EXPECT_FALSE(PlateSolving::SolveFromPixels(PlateSolving::Database(), pixels, width, height, &report));

    // These arguments and the time budget below must follow the ones SolveFromPixels uses, or the
    // two pattern counts could drift apart.
    const auto stars = SolverExtractor::Extract(pixels, width, height, 200, 64, 5.0f);
    ASSERT_TRUE(stars.has_value());
    SolveOptions options;
    options.TimeBudgetMs = 1500;
    const PlateSolver solver(PlateSolving::Database(), options);
    SolveReport byFlux, byPeak;
    EXPECT_FALSE(solver.Solve(stars->ByFlux, width, height, &byFlux));
    int patterns = byFlux.PatternsTried;
    // If both orders list identical stars, a second pass would only repeat the first, so its
    // patterns are added only when the lists differ.
    if (stars->ByPeak.size() != stars->ByFlux.size() ||
        !std::equal(stars->ByPeak.begin(), stars->ByPeak.end(), stars->ByFlux.begin(), [](const auto& a, const auto& b) {
            return a.X == b.X && a.Y == b.Y && a.Flux == b.Flux;
        })) {
        EXPECT_FALSE(solver.Solve(stars->ByPeak, width, height, &byPeak));
        patterns += byPeak.PatternsTried;
    }
    // Keeps the comparison below from passing as 0 equal to 0.
    EXPECT_GT(patterns, 0);
    EXPECT_EQ(report.PatternsTried, patterns);
    EXPECT_NE(report.Failure, SolveFailure::None);
}

// The synthetic sky as a camera at full size would record it: stars of 1.5 px sigma on a noisy
// sky of 1000, the brightest near 40000 above it.
std::vector<float> SkyPicture(const std::vector<CatalogueStar>& sky, int width, int height) {
    const double scale = 1.0 / 1200 * kDeg;
    // The reference pixel is the picture's middle, 599.5 for a width of 1200, which matches the
    // geometry of Frame.
    const Wcs truth({{{-scale, 0}, {0, scale}}}, kSkyRa * kDeg, kSkyDec * kDeg, (width - 1) / 2.0, (height - 1) / 2.0);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 10);
    std::vector<double> picture(size_t(width) * size_t(height), 1000);
    // Starts fainter than any star of the sky, whose magnitudes end at 14. The search covers the
    // whole sky, including stars that fall outside the picture.
    double brightest = 99;
    for (const auto& s : sky) brightest = std::min(brightest, s.Magnitude);
    for (const auto& s : sky) {
        const auto p = truth.SkyToPixel(s.RaDeg * kDeg, s.DecDeg * kDeg);
        // Leaves room for the stamp of 7 pixels either side, so the writes below need no bounds
        // check.
        if (!p.Ok || p.X < 8 || p.Y < 8 || p.X > width - 9 || p.Y > height - 9) continue;
        // Stars within 2 magnitudes of the brightest are capped at 40000. One that is 4.5
        // magnitudes fainter peaks at 40000 × 10^-1 = 4000.
        const double peak = std::min(40000.0, 40000 * std::pow(10.0, -0.4 * (s.Magnitude - brightest - 2)));
        for (int j = int(p.Y) - 7; j <= int(p.Y) + 7; ++j)
            for (int i = int(p.X) - 7; i <= int(p.X) + 7; ++i)
                picture[size_t(j) * size_t(width) + size_t(i)] +=
                    peak * std::exp(-((i - p.X) * (i - p.X) + (j - p.Y) * (j - p.Y)) / (2 * 1.5 * 1.5));
    }
    std::vector<float> out(picture.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = float(picture[i] + noise(rng));
    return out;
}

// A frame measured with too few stars is solved from its pixels when they are given, and a
// picture is solved from its planes, both at the synthetic sky's place and scale.
TEST_F(PlateSolvingTest, FramesAndPicturesAreSolvedFromTheirPixels) {
    const int width = 1200, height = 800;
    FitsImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels = SkyPicture(*sky_, width, height);

    auto frame = Frame(*sky_, 0, 1, 3);  // too few measured stars to solve from
    PlateSolving::Solve(*frame, nullptr);
    EXPECT_FALSE(frame->PlateVersion);  // without pixels it is left alone
    // The same frame can be passed again because the first call left no version on it.
    PlateSolving::Solve(*frame, &image);
    ASSERT_TRUE(frame->Plate);
    EXPECT_EQ(frame->PlateVersion, "r2 " + PlateSolving::DatabaseVersion());
    EXPECT_NEAR(frame->Plate->RaDeg, kSkyRa, 0.01);
    EXPECT_NEAR(frame->Plate->DecDeg, kSkyDec, 0.01);
    EXPECT_EQ(frame->Plate->SensorWidth, width);
    // One pixel is 1/1200 of a degree, and 3600 / 1200 = 3 arcseconds.
    EXPECT_NEAR(frame->Plate->PixelScaleArcsec, 3.0, 0.01);

    // A colour picture: three planes of the same sky at other levels, one with a blank pixel.
    std::vector<std::vector<float>> planes(3, image.Pixels);
    // The planes differ in gain and offset: a background of 1000 becomes 520 here and 2000 in the
    // third.
    for (float& v : planes[1]) v = v * 0.5f + 20;
    for (float& v : planes[2]) v = v * 2.0f;
    // Index 12345 is column 345 of row 10. A single NaN must not spoil the combination of the
    // planes.
    planes[0][12345] = std::numeric_limits<float>::quiet_NaN();
    const auto picture = PlateSolving::SolvePicture(planes, width, height);
    ASSERT_TRUE(picture);
    EXPECT_NEAR(picture->RaDeg, kSkyRa, 0.01);
    EXPECT_NEAR(picture->DecDeg, kSkyDec, 0.01);
    EXPECT_EQ(picture->SensorWidth, width);
    EXPECT_EQ(picture->SensorHeight, height);
}

TEST_F(PlateSolvingTest, SolveMissingIsIdempotentAndFollowsTheVersion) {
    std::vector<std::shared_ptr<FrameResult>> frames;
    // Offsets run from -0.4° to 0.3° while full-size and binned frames alternate, so one batch
    // mixes both sizes.
    for (int i = 0; i < 8; ++i) frames.push_back(Frame(*sky_, -0.4 + 0.1 * i, 1 + i % 2, 120));
    frames.push_back(Frame(*sky_, 0, 1, 5));  // too few stars: never picked
    // Atomic, so the count holds whichever thread the callback runs on.
    std::atomic<int> reports{0};
    const int solved = PlateSolving::SolveMissing(frames, {}, [&](int) { ++reports; });
    EXPECT_EQ(solved, 8);
    EXPECT_EQ(reports.load(), 8);
    // The frames now carry the current version, so none is picked.
    EXPECT_EQ(PlateSolving::SolveMissing(frames), 0);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(frames[i]->Plate) << i;
    ASSERT_TRUE(PlateSolving::LoadFile(*pathB_));
    EXPECT_EQ(PlateSolving::SolveMissing(frames), 8);
    EXPECT_EQ(PlateSolving::SolveMissing(frames), 0);
    std::stop_source stop;
    stop.request_stop();
    // Going back to the first database makes the frames eligible again, so there is work to
    // cancel. A stop requested beforehand ends in an exception, not in a count of zero.
    ASSERT_TRUE(PlateSolving::LoadFile(*pathA_));
    EXPECT_THROW(PlateSolving::SolveMissing(frames, stop.get_token()), CancelledError);
}

// Closing or replacing the database while solves run must not pull it from under them.
TEST_F(PlateSolvingTest, ReplacingTheDatabaseDuringSolvesIsSafe) {
    std::vector<std::shared_ptr<FrameResult>> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(Frame(*sky_, 0.05 * i, 1, 100));
    // The thread works on `frames` by reference; this thread does not look at them until after the
    // join.
    std::thread solver([&] { PlateSolving::SolveMissing(frames); });
    for (int i = 0; i < 4; ++i) {
        PlateSolving::LoadFile(i % 2 ? *pathA_ : *pathB_);
        PlateSolving::Close();
    }
    solver.join();
    // A solve may find the database closed, so a frame without a plate is accepted. A plate that
    // does exist must be complete.
    for (const auto& f : frames)
        if (f->Plate) {
            EXPECT_TRUE(f->Plate->HasWcs());
        }
}

// The program's install order (close, replace the store's file, open it again) while solves run
// on another thread: each solve ends on the database it started with and places its frame where
// it looks (run under the thread sanitizer too).
TEST_F(PlateSolvingTest, InstallingIntoTheStoreDuringSolvesIsSafe) {
    const auto folder = std::filesystem::temp_directory_path() / ("orvella-store-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    std::filesystem::remove_all(folder);
    const SolverDatabaseStore store(folder);
    store.InstallFromFileAsync(*pathA_, "a");
    ASSERT_TRUE(PlateSolving::Load(store));
    const double offsets[] = {0.0, 0.1, -0.1};
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0}, placed{0}, misplaced{0};
    std::thread solver([&] {
        while (!stop) {
            std::vector<std::shared_ptr<FrameResult>> frames;
            // New frames each round carry no version, so they are eligible whichever database is
            // open.
            for (const double offset : offsets) frames.push_back(Frame(*sky_, offset, 1, 100));
            PlateSolving::SolveMissing(frames);
            for (size_t i = 0; i < frames.size(); ++i) {
                const auto& plate = frames[i]->Plate;
                if (!plate || !plate->HasWcs()) continue;
                // The offsets lie 0.1° apart and the tolerance is 0.01°, so a plate that landed on
                // the wrong frame counts as misplaced.
                const bool near = std::abs(plate->RaDeg - (kSkyRa + offsets[i])) < 0.01 &&
                                  std::abs(plate->DecDeg - kSkyDec) < 0.01;
                ++(near ? placed : misplaced);
            }
            ++rounds;
        }
    });
    for (int i = 0; i < 4; ++i) {
        PlateSolving::Close();
        store.InstallFromFileAsync(i % 2 ? *pathA_ : *pathB_, "v" + std::to_string(i));
        ASSERT_TRUE(PlateSolving::Load(store));
    }
    // Waits until one more round has been counted after the last install. Without it, `stop` could
    // be set before the worker had begun its first round.
    const int after = rounds.load();
    while (rounds.load() < after + 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    solver.join();
    EXPECT_TRUE(PlateSolving::IsAvailable());
    // Without at least one placed frame, the check for misplaced ones would prove nothing.
    EXPECT_GT(placed.load(), 0);
    EXPECT_EQ(misplaced.load(), 0);
    PlateSolving::Close();
    std::filesystem::remove_all(folder);
}

TEST_F(PlateSolvingTest, TargetChecksWarnAsSpecified) {
    // Builds a frame that already has a plate, so the target checks run on chosen coordinates
    // without any solving. The field is 1.5° × 1°.
    auto frame = [&](std::optional<std::string> object, double ra, double dec) {
        auto f = std::make_shared<FrameResult>();
        f->ImageType = "Light Frame";
        f->Object = std::move(object);
        f->Plate = std::make_shared<PlateSolution>();
        f->Plate->RaDeg = ra;
        f->Plate->DecDeg = dec;
        f->Plate->FovWidthDeg = 1.5;
        f->Plate->FovHeightDeg = 1.0;
        // A warning from before lets the test see that new ones are appended and old ones kept.
        f->Warnings = {"earlier warning"};
        return f;
    };
    std::vector<std::shared_ptr<FrameResult>> frames = {
        frame("M31", 10.6848, 41.2691),               // named and in the field
        frame("M31", 83.82, -5.39),                   // named, but pointing at M42
        frame(std::nullopt, 10.6848, 41.2691),        // no name on a known object
        frame(std::nullopt, 180.0, -70.0),            // no name on an empty patch
        frame("M31", 10.6848 + 13.2, 41.2691),        // named, empty patch
        frame("Flat", 83.82, -5.39),                  // unrecognised name
    };
    // Same name and place as the second frame, which does get a warning, so only the image type
    // can silence it.
    auto darkFrame = frame("M31", 83.82, -5.39);
    darkFrame->ImageType = "Dark Frame";
    frames.push_back(darkFrame);
    auto unsolved = frame("M31", 83.82, -5.39);
    unsolved->Plate = nullptr;
    frames.push_back(unsolved);
    PlateSolving::ApplyTargetChecks(frames);
    for (const auto& f : frames) EXPECT_EQ(f->Warnings.front(), "earlier warning");
    // A size of 1 means that only the earlier warning is there, so the check added nothing.
    EXPECT_EQ(frames[0]->Warnings.size(), 1u);
    ASSERT_EQ(frames[1]->Warnings.size(), 2u);
    EXPECT_EQ(frames[1]->Warnings[1],
              "target M31 is not in this frame - it shows M42 (Great Orion Nebula); check the OBJECT name or the pointing");
    ASSERT_EQ(frames[2]->Warnings.size(), 2u);
    EXPECT_EQ(frames[2]->Warnings[1], "no target name - this frame looks like M31 (Andromeda Galaxy)");
    EXPECT_EQ(frames[3]->Warnings.size(), 1u);
    ASSERT_EQ(frames[4]->Warnings.size(), 2u);
    // Only the opening is compared; which object the message goes on to name is left open.
    EXPECT_EQ(frames[4]->Warnings[1].find("target M31 is not in this frame - it shows "), 0u);
    EXPECT_EQ(frames[5]->Warnings.size(), 1u);
    EXPECT_EQ(frames[6]->Warnings.size(), 1u);
    EXPECT_EQ(frames[7]->Warnings.size(), 1u);
}

TEST(PlateSolvingPixels, BinningAndLevels) {
    const std::vector<uint16_t> p = {1, 2, 3, 4, 9, 5, 6, 7, 8, 9, 9, 9};  // 4 × 3
    // The odd third row has no partner and is dropped, which leaves 2 × 1 pixels.
    const auto b = PlateSolving::Bin2(p, 4, 3);
    ASSERT_EQ(b.size(), 2u);
    // Adding 2 before the shift rounds to the nearest value: 17 + 2 gives 19 >> 2 = 4, and the
    // next block's 20 + 2 gives 22 >> 2 = 5.
    EXPECT_EQ(b[0], (1 + 2 + 9 + 5 + 2) >> 2);
    EXPECT_EQ(b[1], (3 + 4 + 6 + 7 + 2) >> 2);
    using L = std::vector<std::pair<int, int>>;
    // Halving stops once the short side is below 800: 700 is not halved at all, 1000 once to 500,
    // and 2400 twice, by way of 1200 to 600.
    EXPECT_EQ(PlateSolving::PixelLevels(1000, 700), (L{{1000, 700}}));
    EXPECT_EQ(PlateSolving::PixelLevels(2000, 1000), (L{{2000, 1000}, {1000, 500}}));
    EXPECT_EQ(PlateSolving::PixelLevels(3200, 2400), (L{{3200, 2400}, {1600, 1200}, {800, 600}}));
    const std::vector<std::vector<float>> zeros{std::vector<float>(64 * 64, 0.0f)};
    EXPECT_TRUE(PlateSolving::ExtractIsolatedStars(zeros, 64, 64, 50).empty());
    // An empty list of planes yields no stars, just as blank planes do.
    EXPECT_TRUE(PlateSolving::ExtractIsolatedStars({}, 64, 64, 50).empty());
}
