// The bar groups of a session's stacks and the note under the statistics table.
#include <gtest/gtest.h>

#include "app/stacking/StackStatsRules.h"

namespace {

using halvora::app::StackBarGroupData;
using halvora::app::StackBarGroupsOf;
using halvora::app::StackStatsNote;
using halvora::engine::stacking::StackMeasurement;

// Builds a measurement from the values the cases vary. Noise and SNR stay fixed and non-zero, so
// those two groups appear in each case with two stacks, and their texts can be checked for
// rounding.
StackMeasurement Measured(int stars, double fwhm, std::optional<double> arcsec, std::optional<double> ecc) {
    StackMeasurement m;
    m.Stars = stars;
    m.Fwhm = fwhm;
    m.FwhmArcsec = arcsec;
    m.Eccentricity = ecc;
    m.Noise = 12.25;
    m.StarSnr = 40.04;
    return m;
}

// Keeps the order of the groups, so comparing the result checks their sequence as well as which
// ones exist.
std::vector<std::string> Names(const std::vector<StackBarGroupData>& groups) {
    std::vector<std::string> names;
    for (const auto& g : groups) names.push_back(g.Name);
    return names;
}

TEST(StackBarGroupsTest, GroupsFollowWhatEveryStackHas) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, StackMeasurement>> stacks;
        std::vector<std::string> groups;
    };
    // A group needs a usable value in both stacks. One missing arcsec value turns FWHM to pixels
    // for both, so a chart never mixes units. Zero counts as missing too: in the last case arcsec
    // 0.0 forces pixels and eccentricity 0.0 removes its group.
    const std::vector<Case> cases = {
        {"one stack: no bars", {{0, Measured(1200, 2.5, 3.1, 0.3)}}, {}},
        {"arcsec and eccentricity everywhere",
         {{0, Measured(1200, 2.5, 3.1, 0.3)}, {1, Measured(1500, 2.8, 3.4, 0.35)}},
         {"Stars found", "Star FWHM (arcsec)", "Star eccentricity", "Background noise", "Star SNR"}},
        {"one stack not solved: pixels for all",
         {{0, Measured(1200, 2.5, 3.1, 0.3)}, {2, Measured(900, 3.5, std::nullopt, 0.4)}},
         {"Stars found", "Star FWHM (px)", "Star eccentricity", "Background noise", "Star SNR"}},
        {"an eccentricity of 0 drops the group",
         {{0, Measured(1200, 2.5, 0.0, 0.0)}, {3, Measured(900, 3.5, 4.0, 0.4)}},
         {"Stars found", "Star FWHM (px)", "Background noise", "Star SNR"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Names(StackBarGroupsOf(c.stacks)), c.groups) << c.name;
}

TEST(StackBarGroupsTest, OneBarPerStackInSetOrderWithFormattedTexts) {
    // The sets are 0 and 4, so a bar that carried its position instead of its set number would
    // show 1 and fail.
    const auto groups = StackBarGroupsOf({{0, Measured(1200, 2.5, 3.1, 0.3)}, {4, Measured(15300, 2.8, 3.456, 0.35)}});
    // Stops the test here on a wrong count, since the lines below index up to groups[4].
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_FALSE(groups[0].LowerIsBetter);
    EXPECT_TRUE(groups[1].LowerIsBetter);
    EXPECT_TRUE(groups[2].LowerIsBetter);
    EXPECT_TRUE(groups[3].LowerIsBetter);
    EXPECT_FALSE(groups[4].LowerIsBetter);
    ASSERT_EQ(groups[0].Bars.size(), 2u);
    EXPECT_EQ(groups[0].Bars[0].Set, 0);
    EXPECT_EQ(groups[0].Bars[1].Set, 4);
    EXPECT_EQ(groups[0].Bars[1].Text, "15,300");
    EXPECT_DOUBLE_EQ(groups[0].Bars[1].Value, 15300);
    EXPECT_EQ(groups[1].Bars[1].Text, "3.46");
    EXPECT_EQ(groups[2].Bars[0].Text, "0.300");
    // 12.25 is an exact tie in binary and must round up; half-to-even formatting would give 12.2.
    EXPECT_EQ(groups[3].Bars[0].Text, "12.3");
    EXPECT_EQ(groups[4].Bars[0].Text, "40.0");
}

TEST(StackStatsNoteTest, AlignNoteThenVerdictOrWhatToDo) {
    const StackMeasurement shown = Measured(1200, 2.5, 3.1, 0.3);
    // With no reference, set 1 gets the hint and set 0 is called the reference itself; passing
    // true as the last argument drops either sentence.
    EXPECT_EQ(StackStatsNote("", std::nullopt, shown, 1, false),
              "No stack of the good frames to compare with: stack them too.");
    EXPECT_EQ(StackStatsNote("", std::nullopt, shown, 0, false),
              "The good stack is the reference the others are compared with.");
    EXPECT_EQ(StackStatsNote("", std::nullopt, shown, 1, true), "");
    // The line break follows the align note even when no text comes after it.
    EXPECT_EQ(StackStatsNote("Lined up on the good stack.", std::nullopt, shown, 0, true),
              "Lined up on the good stack.\n");
    const StackMeasurement reference = Measured(1000, 2.4, 3.0, 0.3);
    // The expected text comes from Verdict itself, so this checks that the reference is passed
    // first, not the wording.
    EXPECT_EQ(StackStatsNote("", reference, shown, 1, false),
              halvora::engine::stacking::StackMeasure::Verdict(reference, shown));
}

}  // namespace
