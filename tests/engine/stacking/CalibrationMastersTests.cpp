/*
 * Runs the loading and applying of calibration masters on small synthetic frames. Planes are
 * written as FITS files, read back through CalibrationMasters::Load and, in some tests, applied to
 * a light in memory. Load settles how the masters combine and records its choices as text in
 * Notes, so the tests check both pixels and wording. Its arguments are, in order, the dark, the
 * bias, the flat, the exposure of the lights and the dark flat, and an empty path stands for a
 * master not given. Apply changes the light in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/Error.h"
#include "engine/stacking/CalibrationMasters.h"
#include "engine/stacking/FitsWriter.h"

namespace fs = std::filesystem;
using halvora::engine::HeaderMap;
using halvora::engine::stacking::CalibrationMasters;
using halvora::engine::stacking::FitsWriter;

namespace {

// Both sizes are even, so a 2 × 2 colour mosaic fits a whole number of times.
constexpr int W = 64, H = 48;

// The process id in the name keeps test runs going on at the same time from overwriting each
// other's files. Creating a directory that already exists is no error, so each call may repeat it.
fs::path Dir() {
    const fs::path dir = fs::temp_directory_path() / ("orvella-masters-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// The engine is seeded on each call, so the same arguments give the same plane again.
std::vector<float> Noisy(float level, float sigma, unsigned seed, int w = W, int h = H) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(level, sigma);
    std::vector<float> plane(size_t(w) * h);
    for (float& v : plane) v = n(rng);
    return plane;
}

// Tests may reuse a name, as the exposure table does with "dx" and "bx" in each round. The writer
// has to replace the old file then, or later rounds would read the first round's cards.
fs::path Master(const std::string& name, const std::vector<float>& plane, std::vector<FitsWriter::CardValue> cards = {},
                int w = W, int h = H) {
    const fs::path path = Dir() / (name + ".fits");
    FitsWriter::WritePlanes(path, std::vector<std::vector<float>>{plane}, w, h, cards);
    return path;
}

bool HasNote(const CalibrationMasters& m, const std::string& note) {
    return std::find(m.Notes.begin(), m.Notes.end(), note) != m.Notes.end();
}

// Searching backwards from position 0 can match only at the very start. This suits notes that go
// on with measured values, such as a median or a threshold.
bool HasNoteStarting(const CalibrationMasters& m, const std::string& start) {
    return std::any_of(m.Notes.begin(), m.Notes.end(), [&](const std::string& n) { return n.rfind(start, 0) == 0; });
}

// Gives the message of the exception, or an empty text if nothing was thrown, so a missing failure
// shows up as a mismatch with the expected message.
template <typename F>
std::string FailureOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(CalibrationMasters, DarkScaledOnTheBias) {
    const auto dark = Noisy(1000, 5, 1), bias = Noisy(300, 5, 2);
    const auto m = CalibrationMasters::Load(Master("d300", dark, {{"EXPTIME", "300"}}), Master("bias", bias), {},
                                            120.0, {});
    ASSERT_TRUE(m.Dark);
    EXPECT_TRUE(m.BiasUsed);
    EXPECT_TRUE(m.HasDark && m.HasBias);
    EXPECT_TRUE(HasNote(m, "dark: 300 s scaled to the lights' 120 s (x0.4) on the bias"));
    // Only the part above the bias grows with exposure, so only that part is scaled by 120 / 300 =
    // 0.4. At the mean levels this gives 300 + 0.4 × 700 = 580.
    for (size_t i : {0u, 100u, 3000u}) EXPECT_NEAR((*m.Dark)[i], bias[i] + 0.4 * (dark[i] - bias[i]), 1e-3);
    EXPECT_FALSE(HasNoteStarting(m, "bias: not subtracted"));
}

TEST(CalibrationMasters, ExposureRulesTable) {
    const auto dark = Noisy(1000, 5, 3), bias = Noisy(300, 5, 4);
    struct Case {
        std::vector<FitsWriter::CardValue> darkCards;
        double lights;
        bool scaled;
    };
    // A 0.4 s difference counts as the same exposure. An EXPTIME that is present but not a number
    // does not fall through to EXPOSURE; the exposure is then unknown and the dark stays unscaled.
    const Case cases[] = {
        {{{"EXPTIME", "300"}}, 300.4, false},                      // within half a second
        {{{"EXPOSURE", "300"}}, 120, true},                        // EXPOSURE stands in
        {{{"EXPTIME", "long"}, {"EXPOSURE", "300"}}, 120, false},  // a text exposure is unknown
        {{{"LIVETIME", "300"}}, 120, true},
        {{}, 120, false},
    };
    for (const Case& c : cases) {
        const auto m = CalibrationMasters::Load(Master("dx", dark, c.darkCards), Master("bx", bias), {}, c.lights, {});
        EXPECT_EQ(m.BiasUsed, c.scaled);
        EXPECT_EQ(HasNoteStarting(m, "dark: 300 s scaled"), c.scaled);
        // An unscaled dark still holds the bias level, so subtracting the bias as well would take
        // it off twice.
        EXPECT_EQ(HasNote(m, "bias: not subtracted (the dark already contains it)"), !c.scaled);
        // The comparison is exact: a dark that is not scaled must come through the file and Load
        // bit for bit.
        EXPECT_EQ((*m.Dark)[7] == dark[7], !c.scaled);
    }
}

TEST(CalibrationMasters, DarkScaledOnTheDarkFlat) {
    const auto dark = Noisy(1000, 5, 5), darkFlat = Noisy(310, 5, 6);
    const auto m = CalibrationMasters::Load(Master("d", dark, {{"EXPTIME", "300"}}), {}, {}, 120.0,
                                            Master("df", darkFlat, {{"EXPTIME", "2"}}));
    EXPECT_TRUE(m.DarkFlatUsed);
    // The dark flat holds 2 s of dark signal of its own, so 2 s come off both exposures: 118 / 298
    // is about 0.396. Dividing 120 by 300 would count that signal twice.
    const double ratio = (120.0 - 2) / (300.0 - 2);
    EXPECT_NEAR((*m.Dark)[10], darkFlat[10] + (dark[10] - darkFlat[10]) * ratio, 1e-3);
    EXPECT_TRUE(HasNote(m, "dark: 300 s scaled to the lights' 120 s (x0.396) on the dark flat"));
}

TEST(CalibrationMasters, UnscaledDarkWithoutBiasSaysSo) {
    const auto m = CalibrationMasters::Load(Master("d2", Noisy(1000, 5, 7), {{"EXPTIME", "300"}}), {}, {}, 120.5, {});
    EXPECT_TRUE(HasNote(m, "dark: 300 s against lights of 120.5 s and no bias to scale it with - used as it is"));
}

// A level of 0.002 becomes about 131 ADU, while a float master at 800 is plainly not in 0-1 and is
// left alone.
TEST(CalibrationMasters, FloatDarksInZeroToOneAreBroughtToAdu) {
    auto small = Noisy(0.002f, 0.0001f, 8);
    const auto m = CalibrationMasters::Load(Master("fd", small), {}, {}, std::nullopt, {});
    EXPECT_TRUE(HasNote(m, "dark: float master in 0-1 scaled to ADU (x65535)"));
    EXPECT_FLOAT_EQ((*m.Dark)[5], small[5] * 65535.0f);
    const auto big = CalibrationMasters::Load(Master("fd800", Noisy(800, 3, 9)), {}, {}, std::nullopt, {});
    EXPECT_FALSE(HasNoteStarting(big, "dark: float master"));
    // Small values alone are not enough: with an integer BITPIX, or none at all, the scale stays
    // 1.
    HeaderMap integer;
    integer.Set("BITPIX", "16");
    EXPECT_EQ(CalibrationMasters::ToAduScale(integer, small, W, H), 1.0);
    EXPECT_EQ(CalibrationMasters::ToAduScale(HeaderMap{}, small, W, H), 1.0);
}

TEST(CalibrationMasters, ZeroToOneLightsMeetTheMastersOnOneScale) {
    // Dark and light both stored as 0–1 floats: the dark is brought to ADU, so the light must be too.
    const auto dark = Noisy(0.002f, 0.00005f, 10);
    const auto m = CalibrationMasters::Load(Master("fd2", dark), {}, {}, std::nullopt, {});
    auto light = Noisy(0.01f, 0.0005f, 11);
    const auto original = light;
    HeaderMap header;
    header.Set("BITPIX", "-32");
    const double scale = CalibrationMasters::ToAduScale(header, light, W, H);
    EXPECT_EQ(scale, 65535.0);
    // The scale lets Apply subtract a dark held in ADU, yet the light comes back in its own 0-1
    // units: 0.01 less 0.002 leaves about 0.008.
    m.Apply(light, W, H, scale);
    // The tolerance of 2e-6 is about 0.13 ADU.
    for (size_t i : {0u, 77u, 1500u}) EXPECT_NEAR(light[i], original[i] - dark[i], 2e-6);
}

TEST(CalibrationMasters, FlatNormalisedAndFloored) {
    auto flat = Noisy(20000, 20, 12);
    // Seven of 3072 pixels hardly move the median, so these come out near 0.1 after normalising
    // and are raised to 0.25. As a flat is divided into the light, the floor limits the gain to 4
    // instead of 10.
    for (int i = 0; i < 7; ++i) flat[size_t(i) * 3] = 2000;  // 10 % of the median
    const auto m = CalibrationMasters::Load({}, {}, Master("flat", flat), std::nullopt, {});
    ASSERT_TRUE(m.Flat);
    EXPECT_EQ((*m.Flat)[0], 0.25f);
    EXPECT_TRUE(HasNote(m, "flat: 7 pixels under 0.25 left at 0.25"));
    EXPECT_TRUE(HasNoteStarting(m, "flat: normalised by its median ("));
    EXPECT_NEAR((*m.Flat)[1], 1.0, 0.01);
}

TEST(CalibrationMasters, FlatWithoutSignalFails) {
    const std::vector<FitsWriter::CardValue> bayer{{"BAYERPAT", "RGGB"}};
    auto flat = Noisy(20000, 20, 13);
    auto darkFlat = Noisy(300, 2, 14);
    // Position 3 (odd row, odd column) holds nothing but the dark flat.
    for (int y = 1; y < H; y += 2)
        for (int x = 1; x < W; x += 2) flat[size_t(y) * W + x] = darkFlat[size_t(y) * W + x];
    // The other three mosaic positions keep a signal of about 19700, so a median over the whole
    // plane would look healthy. The failure shows that a single empty position is enough to refuse
    // the flat.
    EXPECT_EQ(FailureOf([&] {
                  CalibrationMasters::Load({}, {}, Master("flatm", flat, bayer), std::nullopt,
                                           Master("dfm", darkFlat, bayer));
              }),
              "The master flat has no signal left after subtracting the dark flat.");
    // With no dark flat given, the message must not speak of a subtraction.
    EXPECT_EQ(FailureOf([&] {
                  CalibrationMasters::Load({}, {}, Master("flat0", std::vector<float>(size_t(W) * H, 0.0f)),
                                           std::nullopt, {});
              }),
              "The master flat has no signal.");
}

TEST(CalibrationMasters, IncompatibleMastersFail) {
    // The message names the size of the later master first, then the size it was expected to
    // match.
    EXPECT_EQ(FailureOf([&] {
                  CalibrationMasters::Load(Master("a", Noisy(1, 0, 1)), Master("b", Noisy(1, 0, 1, 32, 20), {}, 32, 20),
                                           {}, std::nullopt, {});
              }),
              "The masters differ in size (32x20 against 64x48).");
    // A master without BAYERPAT counts as mono, so the plain dark cannot go with the mosaic flat
    // although their sizes agree.
    EXPECT_EQ(FailureOf([&] {
                  CalibrationMasters::Load(Master("a2", Noisy(1, 0, 1)), {},
                                           Master("c", Noisy(1, 0, 1), {{"BAYERPAT", "RGGB"}}), std::nullopt, {});
              }),
              "The masters mix a color mosaic with a mono frame.");
    const auto m = CalibrationMasters::Load(Master("a3", Noisy(100, 1, 1)), {}, {}, std::nullopt, {});
    std::vector<float> light(size_t(W) * (H - 2), 0);
    EXPECT_EQ(FailureOf([&] { m.Apply(light, W, H - 2); }), "The frame is 64x46 but the masters are 64x48.");
}

TEST(CalibrationMasters, NoMastersDoNothing) {
    // An exposure for the lights is given, yet without masters it must add no note of its own.
    const auto m = CalibrationMasters::Load({}, {}, {}, 60.0, {});
    EXPECT_EQ(m.Notes, std::vector<std::string>{"no masters"});
    auto light = Noisy(500, 5, 2);
    const auto copy = light;
    m.Apply(light, W, H);
    EXPECT_EQ(light, copy);
}

TEST(CalibrationMasters, BiasAndDarkFlatFallbacks) {
    const auto bias = Noisy(300, 2, 20), darkFlat = Noisy(310, 2, 21), flat = Noisy(20000, 10, 22);
    const auto onlyBias = CalibrationMasters::Load({}, Master("ob", bias), {}, std::nullopt, {});
    EXPECT_TRUE(HasNote(onlyBias, "bias: subtracted (no dark given)"));
    EXPECT_TRUE(onlyBias.BiasUsed);
    const auto onlyDarkFlat = CalibrationMasters::Load({}, {}, {}, std::nullopt, Master("odf", darkFlat));
    EXPECT_TRUE(HasNote(onlyDarkFlat, "dark flat: subtracted from lights (no dark or bias given)"));
    const auto unused = CalibrationMasters::Load({}, Master("ob2", bias), {}, std::nullopt, Master("odf2", darkFlat));
    EXPECT_TRUE(HasNote(unused, "dark flat: not subtracted (no flat given, and the dark or bias already covers the lights)"));
    EXPECT_FALSE(unused.DarkFlatUsed);
    const auto withFlat = CalibrationMasters::Load({}, {}, Master("wf", flat), std::nullopt, Master("odf3", darkFlat));
    EXPECT_TRUE(HasNote(withFlat, "dark flat: subtracted from the flat before normalising"));
}

TEST(CalibrationMasters, PlantedHotPixelsAreRemovedWhileAStarSurvives) {
    const int w = 200, h = 160;
    auto dark = Noisy(100, 3, 30, w, h);
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> ux(2, w - 3), uy(2, h - 3);
    // The set drops positions drawn twice, so exactly 500 different pixels are hot, as the note
    // checked below requires.
    std::set<size_t> hot;
    // 500 hot pixels, none touching the star at (100, 80).
    while (hot.size() < 500) {
        const int x = ux(rng), y = uy(rng);
        // This keeps hot pixels out of the 7 × 7 square around the star's centre, so that none
        // lies next to the star's three pixels.
        if (std::abs(x - 100) < 4 && std::abs(y - 80) < 4) continue;
        hot.insert(size_t(y) * w + x);
    }
    for (size_t i : hot) dark[i] = 5000;
    const auto m = CalibrationMasters::Load(Master("hotdark", dark, {}, w, h), {}, {}, std::nullopt, {});
    ASSERT_TRUE(m.Defects);
    EXPECT_TRUE(HasNoteStarting(m, "dark: 500 hot pixels (above "));
    // The light: sky 1000 plus the dark's signal (hot pixels included) plus a 3-pixel star.
    auto light = Noisy(1000, 3, 32, w, h);
    for (size_t i = 0; i < light.size(); ++i) light[i] += dark[i];
    for (int dx = -1; dx <= 1; ++dx) light[size_t(80) * w + 100 + dx] += 8000;
    m.Apply(light, w, h);
    // A hot pixel starts near 1000 + 5000 and must end at the sky level like its neighbours.
    for (size_t i : hot) EXPECT_NEAR(light[i], 1000, 20) << i;
    // The star is as sharp as a defect but absent from the dark, so it must keep its full height,
    // about 1000 + 8000 = 9000. The limit of 8500 leaves room for noise only.
    EXPECT_GT(light[size_t(80) * w + 100], 8500);
    EXPECT_GT(light[size_t(80) * w + 99], 8500);
    EXPECT_GT(light[size_t(80) * w + 101], 8500);
}

TEST(CalibrationMasters, MosaicHotPixelRefilledFromItsOwnColour) {
    const std::vector<FitsWriter::CardValue> bayer{{"BAYERPAT", "RGGB"}};
    auto dark = Noisy(100, 2, 40);
    // Row 20, column 20 is a red site, as RGGB puts red where both are even.
    dark[size_t(20) * W + 20] = 9000;
    const auto m = CalibrationMasters::Load(Master("mdark", dark, bayer), {}, {}, std::nullopt, {});
    ASSERT_TRUE(m.Mosaic);
    // A light whose colours differ wildly: red sites 5000, the rest 100.
    std::vector<float> light(size_t(W) * H, 100.0f);
    for (int y = 0; y < H; y += 2)
        for (int x = 0; x < W; x += 2) light[size_t(y) * W + x] = 5000.0f + float(dark[size_t(y) * W + x]);
    // Subtracting the dark would still leave 51000, so only a refill can reach the expected level.
    light[size_t(20) * W + 20] = 60000;
    m.Apply(light, W, H);
    // The nearest red sites, two pixels away, hold 5000 after the dark is taken off, while the
    // directly adjacent sites are green and end near 0. Any share of those would pull the value
    // far outside the tolerance of 10.
    EXPECT_NEAR(light[size_t(20) * W + 20], 5000, 10);
}
