// The pure parts of the outside runs: medians, row flips, sky levels, tool options, routing and
// licence fingerprints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "StandIns.h"
#include "core/NumberFormat.h"
#include "engine/edit/tools/SkyLevels.h"
#include "engine/edit/ToolOptions.h"

using namespace halvora::engine;
using namespace halvora::engine::edit;
using ::testing::ElementsAre;

namespace {

namespace fs = std::filesystem;

// DataMedian drops zeros, NaN and infinities and answers 0 when nothing is left. GraXpert::Median
// counts zeros, so the same five numbers give 3 in one and 2 in the other.
TEST(SampledMedian, ValidSamplesOnlyAndTheUpperMiddle) {
    EXPECT_EQ(RcAstro::DataMedian({0, NAN, INFINITY, 0}), 0.0);
    EXPECT_EQ(RcAstro::DataMedian({3, 1, 0, 2, 4}), 3.0);  // 1 2 3 4 → index 2
    EXPECT_EQ(GraXpert::Median({3, 1, 0, 2, 4}), 2.0);     // zeros count: 0 1 2 3 4
    // Two valid samples remain, 5 and 7; index 2 / 2 = 1 picks the upper one and does not average
    // them.
    EXPECT_EQ(StarNetAstro::Median({5, NAN, 7}), 7.0);
    // Above 100,000 samples every n / 100000-th one is visited.
    std::vector<float> big(300000, 1.0f);
    // The step is 300000 / 100000 = 3, so a walk from index 0 visits 0, 3, 6 and so on and misses
    // the 100s at 1, 4, 7. A walk that began at index 1 would meet nothing but 100.
    for (size_t i = 1; i < big.size(); i += 3) big[i] = 100.0f;
    EXPECT_EQ(RcAstro::DataMedian(big), 1.0);
}

// FilterLine has two outputs: a status through the callback, and the last error, which it
// overwrites in place or leaves alone. Each row pins both, so a line that should be ignored must
// leave "before" standing.
TEST(GraXpertLog, LineFilterTable) {
    struct Case {
        const char* Line;
        const char* Status;     // "" when none is reported
        const char* LastError;  // what the last error line becomes, starting from "before"
    };
    // The match on ERROR is for the whole word in capitals. From a matching line the first four
    // fields (date, time, thread, level) are cut; "ERROR: short" has fewer fields and stays whole.
    // Lines that mention onnxruntime, Null Bytes or _py_warnings are passed over even though they
    // carry ERROR.
    const Case cases[] = {
        {"2024-05-01 21:00:00,1 MainThread ERROR  Model file broken", "", "Model file broken"},
        {"ERROR: short", "", "ERROR: short"},
        {"2024-05-01 21:00:00,1 MainThread error lower case", "", "before"},
        {"2024-05-01 21:00:00,1 MainThread ERRORS plural", "", "before"},
        {"2024-05-01 21:00:00,1 MainThread ERROR onnxruntime cuda missing", "", "before"},
        {"2024-05-01 21:00:00,1 x ERROR embedded Null Bytes", "", "before"},
        {"2024-05-01 21:00:00,1 x ERROR _py_warnings here", "", "before"},
        {"Traceback (most recent call last):", "", "last):"},  // four fields go, as for any line
        {"INFO Downloading the AI model", "Downloading GraXpert's model (first use)…", "before"},
        {"INFO executing BACKGROUND extraction now", "Finding the gradient (GraXpert)…", "before"},
        {"   ", "", "before"},
    };
    for (const Case& c : cases) {
        // Both outputs start afresh for each row, so a message from one line cannot satisfy the
        // next.
        std::string status;
        std::string last = "before";
        GraXpert::FilterLine(c.Line, [&](const std::string& s) { status = s; }, last);
        EXPECT_EQ(status, c.Status) << c.Line;
        EXPECT_EQ(last, c.LastError) << c.Line;
    }
}

// The arguments are width, then height. With 2 × 3 the outer rows change places and row 3 4 stays.
// The second call reads the same six numbers as two rows of three, 5 6 3 and 4 1 2, and swaps
// those.
TEST(FlipRows, OddHeightKeepsTheMiddleRow) {
    std::vector<float> plane{1, 2, 3, 4, 5, 6};
    RcAstro::FlipRows(plane, 2, 3);
    EXPECT_THAT(plane, ElementsAre(5, 6, 3, 4, 1, 2));
    RcAstro::FlipRows(plane, 3, 2);
    EXPECT_THAT(plane, ElementsAre(4, 1, 2, 5, 6, 3));
}

std::vector<float> Level(int w, int h, float value) { return std::vector<float>(size_t(w) * size_t(h), value); }

TEST(SkyLevels, FallsBackToTheMedianAndSkipsBlankPlanes) {
    // 10 × 10: margins of 2 leave 6 × 6 inside; no 8 × 8 cell holds 24 samples.
    auto small = Level(10, 10, 0.3f);
    // A single bright sample in the margin must not move the level, whichever samples the fallback
    // takes.
    small[0] = 0.9f;
    EXPECT_FLOAT_EQ(SkyLevels::DarkSkyMedian(small, 10, 10), 0.3f);
    EXPECT_EQ(SkyLevels::DarkSkyMedian(Level(200, 200, 0), 200, 200), 0.0);
    // The variant with a spread has no such fallback: the same small plane gives 0 for both
    // numbers, so callers must take a pair of zeros as "not measured".
    EXPECT_EQ(SkyLevels::DarkSkyMedianAndSigma(Level(10, 10, 0.3f), 10, 10), std::make_pair(0.0, 0.0));
    // A plane of zeros has no sky to measure, and the pedestal step must hand it back unchanged.
    std::vector<std::vector<float>> zeros{Level(200, 200, 0)};
    SkyLevels::ZeroStarsBackgroundPedestal(zeros, 200, 200);
    EXPECT_EQ(zeros[0], Level(200, 200, 0));
}

// Exactly half the samples are 0.1, so an upper-middle median over the whole plane would land on
// 0.5. Getting 0.1 shows that the cells were used and not the fallback.
TEST(SkyLevels, DarkestCellsSetTheLevel) {
    // Left half at 0.1, right half at 0.5: the darkest cells (skipping the very darkest) are 0.1.
    const int w = 400, h = 300;
    std::vector<float> plane(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane[size_t(y) * w + x] = x < w / 2 ? 0.1f : 0.5f;
    EXPECT_FLOAT_EQ(SkyLevels::DarkSkyMedian(plane, w, h), 0.1f);
    // The same plane stands in for all three colours, so the joint measurement has to agree with
    // the single one.
    const auto joint = SkyLevels::JointDarkSkyMedians(plane, plane, plane, w, h);
    EXPECT_FLOAT_EQ(joint[0], 0.1f);
    const auto [level, spread] = SkyLevels::DarkSkyMedianAndSigma(plane, w, h);
    EXPECT_FLOAT_EQ(level, 0.1f);
    // Cells inside the flat left half do not vary, hence a spread of exactly zero.
    EXPECT_EQ(spread, 0.0);
}

// Plane 0 is lifted by 0.02 and must come back; plane 1 is lifted by 5e-8, which is too small to
// be worth a correction and must stay. Zero marks a blank sample, so neither the lift nor the
// restoring may touch it.
TEST(SkyLevels, RestoringMovesOnlyValidSamplesAndNotTinyShifts) {
    const int w = 200, h = 150;
    auto planes = standins::Sky(w, h, 3);
    // The levels are taken before the lift, because RestoreSkyMedians moves each plane towards
    // these numbers.
    const auto before = SkyLevels::JointDarkSkyMedians(planes[0], planes[1], planes[2], w, h);
    auto shifted = planes;
    for (float& v : shifted[0])
        if (v != 0) v += 0.02f;
    for (float& v : shifted[1])
        if (v != 0) v += 5e-8f;
    SkyLevels::RestoreSkyMedians(shifted, before, w, h);
    for (size_t k = 0; k < planes[0].size(); ++k) {
        if (planes[0][k] == 0) ASSERT_EQ(shifted[0][k], 0.0f);
        else ASSERT_NEAR(shifted[0][k], planes[0][k], 1e-6);
        // This compares exactly: plane 1 must not have been rewritten at all, not even by a
        // rounding step.
        ASSERT_EQ(shifted[1][k], planes[1][k] == 0 ? 0.0f : planes[1][k] + 5e-8f);
    }
}

// More than nine tenths of the samples must be exactly zero, over 27000 of the 30000 here, while
// the brightest stays above 0.4. The second check catches a pedestal step that wipes out the stars
// as well.
TEST(SkyLevels, StarsPedestalGoesToBlack) {
    const int w = 200, h = 150;
    auto stars = standins::Sky(w, h, 1, 0);
    SkyLevels::ZeroStarsBackgroundPedestal(stars, w, h);
    size_t zeros = 0;
    for (float v : stars[0]) zeros += v == 0;
    EXPECT_GT(zeros, stars[0].size() * 9 / 10);
    EXPECT_GT(*std::max_element(stars[0].begin(), stars[0].end()), 0.4f);
}

// Values that need no argument are left out, so default options give an empty list. Here 0.5 adds
// nothing, and 0.12345 is rounded to three decimals.
TEST(ToolOptions, ArgumentLists) {
    EXPECT_TRUE(BlurOptions{}.Arguments().empty());
    EXPECT_TRUE(DenoiseOptions{}.Arguments().empty());
    BlurOptions blur{0.12345, 0.5, -0.2, false, 2, false};
    EXPECT_THAT(blur.Arguments(), ElementsAre("--ss", "0.123", "--ash", "-0.2", "--no-ansp", "--nsd", "2"));
    // CorrectOnly replaces the whole list: the other fields keep their values but none of them is
    // passed on.
    blur.CorrectOnly = true;
    EXPECT_THAT(blur.Arguments(), ElementsAre("--correct-only"));

    struct Case {
        DenoiseOptions Options;
        std::vector<std::string> Expected;
    };
    // The two flags pick the argument family: plain strength, split by colour, split by frequency,
    // or both. Strength is passed in the plain case alone; the split cases ignore its 0.9. Two
    // iterations and a scale of 5 add no argument, while 3 and 8 do.
    const std::vector<Case> cases{
        {{0.5, 2, false, false, 0.9, 0.9, 0.9, 0.9, 5}, {"--dn", "0.5"}},
        {{0.9, 3, true, false, 0.7, 0.6, 0.5, 0.4, 5}, {"--di", "0.7", "--dc", "0.6", "--it", "3"}},
        {{0.9, 2, false, true, 0.7, 0.6, 0.5, 0.4, 8}, {"--dhf", "0.7", "--dlf", "0.5", "--fs", "8"}},
        {{0.9, 2, true, true, 0.7, 0.6, 0.5, 0.4, 5}, {"--dihf", "0.7", "--dchf", "0.6", "--dilf", "0.5", "--dclf", "0.4"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.Options.Arguments(), c.Expected) << c.Options.ToString();

    // The first field alone decides about --unscreen; the second is true in both lines and adds
    // nothing.
    EXPECT_TRUE((StarRemovalOptions{false, true}).Arguments().empty());
    EXPECT_THAT((StarRemovalOptions{true, true}).Arguments(), ElementsAre("--unscreen"));
}

// The child programs need a decimal point whatever the user's culture, while texts shown to the
// user follow it. A comma in an argument, "0,123", would break the command line under a German
// setting.
TEST(ToolOptions, NumbersAreInvariantInArgumentsAndCulturalInTexts) {
    core::ScopedCulture german(core::FormatCulture::German());
    EXPECT_EQ(BlurOptions::F(0.12345), "0.123");
    EXPECT_EQ(BlurOptions::F(2), "2");
    const DenoiseOptions d{0.5, 1, false, true, 0.7, 0.6, 0.25, 0.4, 8};
    // Describe writes two decimals and, with the frequencies split, leaves out the colour fields
    // and the iterations. ToString lists every value without padding, so 0.7 is "0,7" there and
    // "0,70" here.
    EXPECT_EQ(d.Describe(), "HF 0,70, LF 0,25, scale 8 px");
    EXPECT_EQ(d.ToString(),
              "DenoiseOptions { Strength = 0,5, Iterations = 1, SeparateColor = False, SeparateFrequency = True, "
              "HfIntensity = 0,7, HfColor = 0,6, LfIntensity = 0,25, LfColor = 0,4, Scale = 8, Separated = True }");
    EXPECT_EQ(DenoiseOptions{}.Describe(), "strength 0,90, 2 iterations");
    // Option records that hold NaN in the same field count as equal, which a plain comparison of
    // doubles would deny.
    EXPECT_EQ((BlurOptions{NAN, 0.5, 0, true, 0, false}), (BlurOptions{NAN, 0.5, 0, true, 0, false}));
}

// The first strength argument with a readable number wins, and 0.9 is the answer when there is
// none. "abc" is passed over in favour of --di; a flag at the end without a value is harmless;
// blanks, a plus sign and an exponent are accepted; the colour argument --dc does not count as a
// strength.
TEST(ToolRouting, StrengthOf) {
    struct Case {
        std::vector<std::string> Arguments;
        double Expected;
    };
    for (const Case& c : std::vector<Case>{{{"--dn", "abc", "--di", "0.4"}, 0.4},
                                           {{}, 0.9},
                                           {{"--dn"}, 0.9},
                                           {{"--it", "3", "--dhf", " +2.5e-1 "}, 0.25},
                                           {{"--dc", "0.3"}, 0.9}})
        EXPECT_EQ(ToolRouting::StrengthOf(c.Arguments), c.Expected);
}

class Routing : public standins::World {};

TEST_F(Routing, DecisionsAsATable) {
    const fs::path rc = Install(Bin / "rc-astro");
    const fs::path starnet = Install(Home / "bin" / "starnet2");
    // One licensed tool and two that are not, one of them with a reason and one without, so that
    // the table can tell a listed tool from a usable one.
    const auto listed = std::make_shared<const std::vector<RcTool>>(
        std::vector<RcTool>{{"bxt", "BlurXTerminator", true, ""}, {"sxt", "StarXTerminator", false, "expired"},
                            {"nxt", "NoiseXTerminator", false, ""}});
    struct Case {
        bool RcFound;
        bool Listed;
        int Choice;
        bool StarNetReady;
        const char* Key;
        const char* Routed;  // null: RC-Astro
        bool CanRun;
        const char* Name;
    };
    // Choice 0 is automatic, 1 insists on RC-Astro and 2 on the alternative. Automatic leaves
    // RC-Astro for StarNet2 when the listed tool is unusable and StarNet2 is ready. An explicit
    // choice is kept even if it cannot run. Sharpening has no alternative, so choice 2 does not
    // affect "bxt". An unknown key is its own name.
    const Case cases[] = {
        {true, false, 0, true, "sxt", nullptr, true, "StarXTerminator"},  // before the first refresh
        {true, true, 0, true, "sxt", "StarNet2", true, "StarNet2"},
        {true, true, 0, false, "sxt", nullptr, false, "StarXTerminator"},
        {true, true, 2, false, "sxt", "StarNet2", false, "StarNet2"},
        {true, true, 1, true, "sxt", nullptr, false, "StarXTerminator"},
        {true, true, 1, true, "nxt", nullptr, false, "NoiseXTerminator"},
        {true, true, 0, true, "nxt", nullptr, false, "NoiseXTerminator"},  // DeepSNR is not installed
        {true, true, 2, true, "bxt", nullptr, true, "BlurXTerminator"},
        {false, false, 0, true, "sxt", "StarNet2", true, "StarNet2"},
        {false, false, 0, true, "bxt", nullptr, false, "BlurXTerminator"},
        {true, true, 0, true, "abc", nullptr, false, "abc"},
    };
    // Paths, tool list, choices and acceptance are shared state that outlives a row, so every one
    // of them is set again each time round.
    for (const Case& c : cases) {
        RcAstro::SetChosenPath("");
        // Taking away the execute permission hides the program from the search without deleting
        // the file, so a later row can bring it back.
        if (c.RcFound) fs::permissions(rc, fs::perms::owner_all);
        else fs::permissions(rc, fs::perms::owner_read);
        ToolRouting::SetTools(c.Listed ? listed : nullptr);
        ToolRouting::SetStarRemovalChoice(c.Choice);
        ToolRouting::SetNoiseReductionChoice(c.Choice);
        // Acceptance is stored as the licence's fingerprint; clearing it makes an installed
        // StarNet2 not ready.
        StarNetAstro::StarNet.SetAcceptedFingerprint(c.StarNetReady ? std::optional(StarNetAstro::StarNet.Fingerprint(starnet))
                                                                    : std::nullopt);
        const StarNetAstro* routed = ToolRouting::Route(c.Key);
        const std::string label = std::string(c.Key) + " rc=" + std::to_string(c.RcFound) + " choice=" +
                                  std::to_string(c.Choice) + " ready=" + std::to_string(c.StarNetReady);
        // The name is compared when both sides have one; a null on just one side is caught by the
        // next check, without a crash here.
        if (routed && c.Routed) {
            EXPECT_EQ(routed->Name, c.Routed) << label;
        }
        EXPECT_EQ(bool(routed), c.Routed != nullptr) << label;
        EXPECT_EQ(ToolRouting::CanRun(c.Key), c.CanRun) << label;
        EXPECT_EQ(ToolRouting::NameOf(c.Key), c.Name) << label;
    }
    // The stored words are matched in lower case; any other spelling falls back to 0, the
    // automatic choice.
    EXPECT_EQ(ToolRouting::ChoiceOf("rcastro"), 1);
    EXPECT_EQ(ToolRouting::ChoiceOf("starnetastro"), 2);
    EXPECT_EQ(ToolRouting::ChoiceOf("StarNetAstro"), 0);
    EXPECT_EQ(ToolRouting::Missing("bxt"), "Sharpening needs RC-Astro's BlurXTerminator.");
    EXPECT_EQ(ToolRouting::Missing("xyz"), "");
}

// Normalising turns line ends into a bare newline and drops blanks around the text and at line
// ends, but keeps the empty line between paragraphs. The expected form is written out by hand and
// hashed by another program.
TEST_F(Routing, FingerprintIsTheShaOfTheNormalisedText) {
    const fs::path program = Install(Root / "opt dir" / "bin" / "deepsnr");
    const fs::path licence = Root / "opt dir" / "share" / "licenses" / "deepsnr" / "LICENSE.txt";
    fs::create_directories(licence.parent_path());
    std::ofstream(licence, std::ios::binary) << "\r\n\n  DeepSNR licence \r\n\r\nYou may use it.\t\n\n";
    const fs::path normalised = Root / "normalised.txt";
    std::ofstream(normalised, std::ios::binary) << "DeepSNR licence\n\nYou may use it.";
    std::string hash(64, ' ');
    {
        // The folder name has a space in it, so the shell needs the quotes.
        const std::string command = "sha256sum '" + normalised.string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");  // the independent oracle, a fixed command line
        ASSERT_NE(pipe, nullptr);
        ASSERT_EQ(std::fread(hash.data(), 1, 64, pipe), 64u);
        ::pclose(pipe);
    }
    // A fingerprint is the first 16 of the 64 hex digits, in capitals: a hash starting "ab12"
    // gives one starting "AB12".
    std::string expected = hash.substr(0, 16);
    for (char& ch : expected) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(StarNetAstro::DeepSnr.LicenceFile(program), licence.lexically_normal());
    EXPECT_EQ(StarNetAstro::DeepSnr.Fingerprint(program), expected);

    // The chosen path is the folder, not the program, so this also covers looking for the program
    // inside it.
    StarNetAstro::DeepSnr.SetChosenPath(program.parent_path().string());
    StarNetAstro::DeepSnr.SetAcceptedFingerprint(expected);
    EXPECT_TRUE(StarNetAstro::DeepSnr.Ready());
    // One added word changes the hash, and the stored acceptance no longer fits, so the user has
    // to be asked again.
    std::ofstream(licence, std::ios::binary) << "DeepSNR licence\n\nYou may not use it.";
    EXPECT_FALSE(StarNetAstro::DeepSnr.Ready());
    // Without the file there is no text to show, yet a fingerprint of the usual length is still
    // given.
    fs::remove(licence);
    EXPECT_EQ(StarNetAstro::DeepSnr.LicenceText(program), std::nullopt);
    EXPECT_EQ(StarNetAstro::DeepSnr.Fingerprint(program).size(), 16u);
}

}  // namespace
