// The rail's menus as MenuPlan trees from the cases that decide their shape: sessions with few or
// many frames, nights joined, sixteen groups, colour lines, a mosaic panel, a single target, and
// the joined targets menu.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/views/MenuWords.h"

#include "views/RailMenus.h"

namespace halvora::app::views {
namespace {

using testing::Words;

// The three counts are independent inputs, and nothing checks that they add up: one case below has
// 3 lights with 1 good and 0 bad, which is how frames that are neither good nor rejected are set
// up. The defaults give a measured session with no stored stacks.
RailSession Session(const char* target, const char* filter, const char* night, int lights, int good, int bad,
                    bool measured = true, int stacks = 0) {
    RailSession s;
    s.Target = QString::fromUtf8(target);
    s.Filter = QString::fromUtf8(filter);
    s.Night = QString::fromUtf8(night);
    // The label joins the raw parts with single spaces, giving "M 31 Ha 2024-10-01". Expected menu
    // texts repeat this string wherever a line is named by its session, so changing the format
    // breaks those cases.
    s.Label = s.Target + QLatin1Char(' ') + s.Filter + QLatin1Char(' ') + s.Night;
    s.Lights = lights;
    s.Good = good;
    s.Bad = bad;
    s.Measured = measured;
    s.StoredStacks = stacks;
    return s;
}

// Builds the plainest input: one scanned target, no other targets to join and no plan. A test then
// overrides just the members its case is about, so a new default here can add lines to many
// expected menus at once.
RailMenuInput Input(std::vector<RailSession> sessions) {
    RailMenuInput in;
    in.NodeLabel = QStringLiteral("Node");
    in.Sessions = std::move(sessions);
    in.ScanTargets = 1;
    // Stands in for the real joining of nights. It reads group[0], so the group must not be empty,
    // and the filter keeps the first session's spelling. For the three-night case it sums 9 + 10 +
    // 8 = 27 good and 1 + 0 + 2 = 3 bad, which yields "27 good" and the "All frames" button.
    in.AllNights = [](const std::vector<RailSession>& group) {
        JoinedNights j;
        j.Filter = group[0].Filter;
        j.NightCount = int(group.size());
        for (const RailSession& s : group) {
            j.Good += s.Good;
            j.Bad += s.Bad;
        }
        return j;
    };
    // The part before the first underscore is the mosaic's name: "Veil_P1" and "Veil_P2" both give
    // "Veil", while a name without an underscore, such as "M 31", comes back whole.
    in.BaseMosaicTargetName = [](const QString& t) { return t.section(QLatin1Char('_'), 0, 0); };
    // An underscore alone makes a target a panel here, so test targets that are not meant as
    // mosaics must not contain one.
    in.MosaicSiblingPanels = [](const QString& t) { return t.contains(QLatin1Char('_')) ? 4 : 0; };
    in.TargetsToJoin = [](const QString&) { return QStringList(); };
    in.HasPlan = [](const QString&) { return false; };
    return in;
}

// Callbacks that do nothing, for tests that look only at the menu's text. They are matched to the
// members of RailMenuActions by position, so reordering or adding a member there means changing
// this list too.
const RailMenuActions kNone{[](const RailSession&, std::optional<int>) {},
                            [](const RailSession&) {},
                            [](const RailSession&) {},
                            [](const std::vector<RailSession>&, int) {},
                            [](const std::vector<RailSession>&) {},
                            [](int, bool, bool) {},
                            [](const QString&, const QStringList&) {},
                            [](const QString&) {},
                            [] {}};
// The note expected in place of the "When to shoot it again" entry when HasPlan answers false for
// a single target. The leading "~ " is how the expected texts write a line that is a note or
// heading, and "--" is how they write a separator.
const std::string kNoPlan =
    "~ When to shoot it again needs the site and the target's position in the headers (SITELAT, SITELONG, RA, DEC).";

// Menu holds the whole expected menu, one string per line from top to bottom, in the form "label |
// detail [side buttons]". An extra or missing line therefore fails the case just as a wrong text
// does.
struct RailCase {
    const char* Name;
    std::vector<RailSession> Sessions;
    std::vector<std::string> Menu;
};

TEST(RailMenuTest, TheSessionsPartFollowsTheCountsAndNights) {
    // A set of frames is offered from two frames up: 1 good of 2 leaves only "Stack all 2 frames",
    // and "rejected ones too" appears only when something was rejected. With 8 good and 4 rejected
    // of 12, all three sets and the comparison "8 + 12" are offered. Nights join although one
    // session is spelled "m 31 " and "ha", so case and outer spaces do not split a group. Two
    // filters over three nights give one joined line per filter and no lines for single nights.
    // The same night twice is not joined.
    const RailCase cases[] = {
        {"nothing stackable", {Session("M 31", "Ha", "2024-10-01", 1, 1, 0)},
         {"~ Node", "~ Nothing to stack here: it needs a session with at least two light frames.", "--", kNoPlan}},
        {"10 good, 0 rejected", {Session("M 31", "Ha", "2024-10-01", 10, 10, 0)},
         {"~ Node", "Stack 10 good frames…", "--", kNoPlan}},
        {"10 good, 0 rejected, two stacks stored", {Session("M 31", "Ha", "2024-10-01", 10, 10, 0, true, 2)},
         {"~ Node", "Stack 10 good frames…", "--", "Compare this session's stacks", "--", kNoPlan}},
        {"1 good, 1 rejected", {Session("M 31", "Ha", "2024-10-01", 2, 1, 1)},
         {"~ Node", "Stack all 2 frames, rejected ones too…", "--", kNoPlan}},
        {"1 good, 0 rejected", {Session("M 31", "Ha", "2024-10-01", 3, 1, 0)},
         {"~ Node", "Stack all 3 frames…", "--", kNoPlan}},
        {"not measured", {Session("M 31", "Ha", "2024-10-01", 7, 0, 0, false)},
         {"~ Node", "Stack all 7 frames…", "--", kNoPlan}},
        {"good, bad and rejected", {Session("M 31", "Ha", "2024-10-01", 12, 8, 4)},
         {"~ Node", "Stack 8 good frames…", "Stack all 12 frames, rejected ones too…", "Stack 4 rejected frames…", "--",
          "Stack good and all frames, and compare… | 8 + 12", "--", kNoPlan}},
        {"three nights of one filter",
         {Session("M 31", "Ha", "2024-10-01", 10, 9, 1), Session("m 31 ", "ha", "2024-10-02", 10, 10, 0),
          Session("M 31", "Ha", "2024-10-03", 10, 8, 2)},
         {"~ Node", "Stack Ha, all 3 nights… | 27 good [All frames]", "--", "Stack 2024-10-01… | 9 good [Good + all]",
          "Stack 2024-10-02… | 10 good", "Stack 2024-10-03… | 8 good [Good + all]", "--", kNoPlan}},
        {"two filters, three nights each",
         {Session("M 31", "Ha", "2024-10-01", 5, 5, 0), Session("M 31", "OIII", "2024-10-01", 5, 5, 0),
          Session("M 31", "Ha", "2024-10-02", 5, 5, 0), Session("M 31", "OIII", "2024-10-02", 5, 5, 0),
          Session("M 31", "Ha", "2024-10-03", 5, 5, 0), Session("M 31", "OIII", "2024-10-03", 5, 5, 0)},
         {"~ Node", "Stack Ha, all 3 nights… | 15 good", "Stack OIII, all 3 nights… | 15 good", "--", kNoPlan}},
        {"repeated nights are named by label",
         {Session("M 31", "Ha", "2024-10-01", 5, 1, 0), Session("M 31", "Ha", "2024-10-01", 5, 0, 0, false)},
         {"~ Node", "Stack M 31 Ha 2024-10-01… | 1 good", "Stack M 31 Ha 2024-10-01… | 5 frames", "--", kNoPlan}},
    };
    for (const RailCase& c : cases) {
        // Puts the case's name into the failure message. EXPECT_EQ does not stop the loop, so one
        // run reports every case that differs.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Words(BuildRailMenu(Input(c.Sessions), kNone).Items), c.Menu);
    }
}

TEST(RailMenuTest, SixteenGroupsShowFourteenLinesAndCountTheRest) {
    std::vector<RailSession> sessions;
    // Each session gets its own target, NGC 100 to NGC 115, so no two can be joined and there are
    // exactly sixteen groups.
    for (int i = 0; i < 16; ++i) {
        const std::string target = "NGC " + std::to_string(100 + i);
        sessions.push_back(Session(target.c_str(), "L", "2024-10-01", 5, 5, 1));
    }
    RailMenuInput in = Input(sessions);
    in.ScanTargets = 16;
    const std::vector<std::string> words = Words(BuildRailMenu(in, kNone).Items);
    // One heading, 14 stack lines, one line for the remaining 16 - 14 = 2, then a separator and
    // the stitcher make 18. This is an ASSERT because the checks below index up to words[17] and
    // would read past the end of a shorter menu.
    ASSERT_EQ(words.size(), 1u + 14 + 1 + 2);
    EXPECT_EQ(words[1], "Stack NGC 100 L 2024-10-01… | 5 good [All frames, Good + all]");
    // With the heading at index 0, the line at index n belongs to NGC 99 + n, so the last one
    // shown is NGC 113.
    EXPECT_EQ(words[14], "Stack NGC 113 L 2024-10-01… | 5 good [All frames, Good + all]");
    EXPECT_EQ(words[15], "~ …and 2 more: pick one in the list to stack it.");
    EXPECT_EQ(words[16], "--");
    EXPECT_EQ(words[17], "Mosaic Stitcher… | stitch targets");
}

TEST(RailMenuTest, ColourWorkflowPlanAndStitcherEntries) {
    RailMenuInput in = Input({Session("M 31", "Ha", "2024-10-01", 10, 10, 0)});
    // The first option has its flag and its optional text set and is expected with two side
    // buttons; the second has neither and gets none. Both belong to the one target of the menu, so
    // their lines do not repeat "M 31".
    in.ColourOptions = {{"M 31", "HOO (Ha + OIII)", "Ha 10 · OIII 8", true, "Ha 12 · OIII 9", QStringLiteral("OIII 6 of 8")},
                        {"M 31", "RGB", "R 5 · G 5 · B 5", false, "", std::nullopt}};
    in.TargetsToJoin = [](const QString&) { return QStringList{"Andromeda Galaxy", "NGC 224"}; };
    in.HasPlan = [](const QString&) { return true; };
    in.ScanTargets = 1;
    EXPECT_EQ(Words(BuildRailMenu(in, kNone).Items),
              (std::vector<std::string>{"~ Node", "Stack 10 good frames…", "--", "~ Color picture",
                                        "HOO (Ha + OIII)… | Ha 10 · OIII 8 [All frames, Match SNR]",
                                        "RGB… | R 5 · G 5 · B 5", "--", "Workflows… | process step by step",
                                        "Workflows with Andromeda Galaxy… | frames of both targets together",
                                        "Workflows with NGC 224… | frames of both targets together", "--",
                                        "When to shoot it again… | next night, season"}));
    // Options of two targets carry their target, one without a target does not.
    std::vector<MenuNode> panel;
    // Calls the helper directly on an empty list, so only colour lines come back. The empty detail
    // texts also show that the " | " part is left out when there is nothing to put after it.
    AddColourItems(panel, {{"M 31", "RGB", "", false, "", std::nullopt}, {"m 33", "RGB", "", false, "", std::nullopt},
                           {"", "LRGB", "", false, "", std::nullopt}},
                   [](int, bool, bool) {});
    EXPECT_EQ(Words(panel), (std::vector<std::string>{"M 31: RGB…", "m 33: RGB…", "LRGB…"}));
}

// Frames without a target text are one target, the empty one: alone they get the plan's note,
// beside a named target they make two targets and neither workflows nor a plan are offered.
TEST(RailMenuTest, FramesWithoutATargetCountAsATargetOfTheirOwn) {
    RailMenuInput alone = Input({Session("", "L", "2024-10-01", 10, 10, 0)});
    EXPECT_EQ(Words(BuildRailMenu(alone, kNone).Items),
              (std::vector<std::string>{"~ Node", "Stack 10 good frames…", "--", kNoPlan}));
    // The second session has a single light frame and so adds no stack line, yet its empty target
    // still counts as a second one. That is why the stack line stays unnamed while the entries for
    // a single target disappear.
    RailMenuInput mixed = Input({Session("M 31", "L", "2024-10-01", 10, 10, 0), Session("", "L", "2024-10-02", 1, 1, 0)});
    // Camera frames and a plan are both switched on so that the missing entries can only come from
    // there being two targets, not from these inputs being absent.
    mixed.HasCameraFrames = true;
    mixed.HasPlan = [](const QString&) { return true; };
    EXPECT_EQ(Words(BuildRailMenu(mixed, kNone).Items), (std::vector<std::string>{"~ Node", "Stack 10 good frames…"}));
}

TEST(RailMenuTest, AMosaicPanelOffersMosaicWorkflowsAndOneTargetNoStitcher) {
    // The two panel names differ but share the base name "Veil", and ScanTargets stays at 1 from
    // Input.
    RailMenuInput in = Input({Session("Veil_P1", "Ha", "2024-10-01", 10, 10, 0), Session("Veil_P2", "Ha", "2024-10-01", 10, 10, 0)});
    // Supplies a target to join on purpose: without it, the check for "Workflows with" below would
    // pass even if mosaics did offer joining.
    in.TargetsToJoin = [](const QString&) { return QStringList{"never offered"}; };
    const std::vector<std::string> words = Words(BuildRailMenu(in, kNone).Items);
    EXPECT_NE(std::find(words.begin(), words.end(), "Workflows… | stack, stitch & combine mosaic"), words.end());
    for (const std::string& w : words) {
        EXPECT_EQ(w.find("Workflows with"), std::string::npos);
        EXPECT_EQ(w.find("Mosaic Stitcher"), std::string::npos);
    }
}

TEST(RailMenuTest, ActionsCarryTheirSessionAndSet) {
    std::vector<std::string> calls;
    // Copies the callbacks that do nothing and replaces three of them with recorders, so the rest
    // stay callable. The recorders hold a reference to calls, which must outlive the menu built
    // from them.
    RailMenuActions a = kNone;
    // An empty set is recorded as "chosen", which keeps an action that passes no set apart from
    // one that passes set 0.
    a.OpenStack = [&](const RailSession& s, std::optional<int> set) {
        calls.push_back(s.Night.toStdString() + (set ? " set " + std::to_string(*set) : " chosen"));
    };
    a.StackNights = [&](const std::vector<RailSession>& g, int set) {
        calls.push_back(std::to_string(g.size()) + " nights set " + std::to_string(set));
    };
    a.OpenWorkflows = [&](const QString& t, const QStringList& join) {
        calls.push_back("workflows " + t.toStdString() + " joining " + std::to_string(join.size()));
    };
    RailMenuInput in = Input({Session("M 31", "Ha", "2024-10-01", 10, 9, 1), Session("M 31", "Ha", "2024-10-02", 10, 8, 2)});
    in.HasCameraFrames = true;
    const MenuPlan menu = BuildRailMenu(in, a);
    // The indices follow the menu's layout: 0 is the heading, 1 the joined nights, 2 a separator
    // and 3 the first single night. The joined line passes set 0 and its "All frames" button set
    // 1. A new line near the top shifts these indices.
    menu.Items[1].Action();
    menu.Items[1].Extras[0].Action();
    menu.Items[3].Action();
    // Found by label rather than by index, so entries added between the nights and the workflows
    // do not matter here.
    for (const MenuNode& n : menu.Items)
        if (n.Label == QStringLiteral("Workflows…")) n.Action();
    EXPECT_EQ(calls, (std::vector<std::string>{"2 nights set 0", "2 nights set 1", "2024-10-01 chosen", "workflows M 31 joining 0"}));
}

TEST(NightsLineTest, SideButtonsOnlyForRejectedFramesAndAStackMadeBefore) {
    EXPECT_EQ(Words({NightsLine({"Ha", 3, 40, 0, false}, {[](int) {}, [] {}})}),
              std::vector<std::string>{"Stack Ha, all 3 nights… | 40 good"});
    // The spaces around the filter are trimmed from the label. The 5 rejected frames and the final
    // true each bring a side button, "All frames" and "Show"; the line above has neither and shows
    // no brackets.
    const MenuNode full = NightsLine({" OIII ", 3, 40, 5, true}, {[](int) {}, [] {}});
    EXPECT_EQ(Words({full}), std::vector<std::string>{"Stack OIII, all 3 nights… | 40 good [All frames, Show]"});
    // The total in the tip is good plus rejected, 40 + 5 = 45.
    EXPECT_EQ(full.Extras[0].Tip, QStringLiteral("Stack all 45 frames of the 3 nights, rejected ones too"));
    EXPECT_EQ(Words({NightsLine({"", 2, 4, 0, false}, {[](int) {}, [] {}})}),
              std::vector<std::string>{"Stack , all 2 nights… | 4 good"});
}

TEST(JoinedTargetsMenuTest, OneTargetCaseAsideOrSeveralSorted) {
    const auto open = [](const QString&, const QStringList&) {};
    const std::string one =
        "~ The picked lines are of one target. Pick lines of two or more targets (Ctrl or Shift click) to process them as one.";
    // Three spellings that differ only in case and outer spaces are one target, so the note
    // replaces the workflow entry. The heading uses the number passed in, not the length of the
    // list.
    EXPECT_EQ(Words(BuildJoinedTargetsMenu(3, {"M 31", "m 31", " M 31 "}, open).Items),
              (std::vector<std::string>{"~ 3 lines picked", one}));
    // Empty and blank names also fall together into one target.
    EXPECT_EQ(Words(BuildJoinedTargetsMenu(2, {"", " "}, open).Items), (std::vector<std::string>{"~ 2 lines picked", one}));
    QString first;
    QStringList joined;
    // "ngc 7000" is dropped as a repeat and the first spelling is kept; the two names left are
    // then sorted, which puts IC 5070 first although it was picked second.
    const MenuPlan menu = BuildJoinedTargetsMenu(2, {"NGC 7000", "IC 5070", "ngc 7000"}, [&](const QString& f, const QStringList& j) {
        first = f;
        joined = j;
    });
    EXPECT_EQ(Words(menu.Items), (std::vector<std::string>{"~ 2 lines picked",
                                                           "Workflows with 2 targets together… | frames of all picked targets together",
                                                           "~ IC 5070 · NGC 7000"}));
    EXPECT_EQ(menu.Items[1].Tip,
              QStringLiteral("Process IC 5070, NGC 7000 as one target: the frames of all of them are stacked together"));
    menu.Items[1].Action();
    // The action passes the first name in sorted order as the main target, and the joined list
    // holds all the names, including that one.
    EXPECT_EQ(first, QStringLiteral("IC 5070"));
    EXPECT_EQ(joined, (QStringList{"IC 5070", "NGC 7000"}));
}

}  // namespace
}  // namespace halvora::app::views
