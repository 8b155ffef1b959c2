// The summary view: frame classes, groups and their order, hours and sizes, the page texts under
// both move policies, and the summary view model on a small window: built only while shown, the
// group sort, the policy, and moving a group. The focus and the next steps through the main window
// are in MainViewModelContractTests.cpp.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QSignalSpy>

#include "FrameMovesFakes.h"
#include "SummaryRows.h"
#include "base/AppSettings.h"
#include "shell/Command.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/StorageSummary.h"
#include "viewmodels/SummaryViewModel.h"
#include "viewmodels/SummaryWindow.h"

namespace halvora::app::summary_tests {
using namespace summary_rows;
namespace {

using engine::FramePtr;
using engine::FrameResult;

// The rows form near pairs that differ in one flag: manual.fits and weaker.fits differ in Manual,
// flagged.fits and weaker.fits in Unusable, unknown.fits and plain.fits in Unusable under an
// undecided verdict. A change to how verdict, flag and hand mark are weighed therefore moves a
// name from one list below to another.
TEST(StorageSummaryTest, EveryCountedFrameIsInExactlyOneClass) {
    RowList rows = Rows({
        {"manual.fits", "M31", "L", "300", MB, "bad", false, true},     // rejected by hand: unusable
        {"goodflag.fits", "M31", "L", "300", MB, "good", true, false},  // good is never unusable
        {"flagged.fits", "M31", "L", "300", MB, "bad", true, false},    // unusable by the checks
        {"weaker.fits", "M31", "L", "300", MB, "bad", false, false},
        {"unknown.fits", "M31", "L", "300", MB, "unknown", true, false},  // flag decides: unusable
        {"plain.fits", "M31", "L", "300", MB, "unknown", false, false},
    });
    // This frame gets the same target, filter, exposure and size as the counted rows, so its image
    // type alone has to keep it out. If it were counted it would join the same group, make the
    // kept list one longer and raise the scanned size to 7 MB.
    auto dark = ResultOf({"dark.fits", "M31", "L", "300", MB});
    dark->ImageType = "Dark Frame";
    rows.push_back(std::make_shared<FrameRow>(dark));
    // ResultOf marks the result as measured and good, so the error text set next is what must
    // exclude it, from the classes and from the scanned bytes alike.
    auto broken = ResultOf({"broken.fits", "M31", "L", "300", MB});
    broken->Error = "IOException: bad header";
    rows.push_back(std::make_shared<FrameRow>(broken));

    const auto summary = StorageSummary::Build(rows, MovePolicy::UnusableOnly);
    ASSERT_EQ(summary->Groups().size(), 1);
    const SummaryGroup* g = summary->Groups()[0];
    // Within a class the names keep the order of the input rows. The three lists hold 3 + 1 + 2
    // names, which accounts for the six counted rows with no name repeated.
    EXPECT_EQ(Names(g->UnusableRows()), (std::vector<std::string>{"manual.fits", "flagged.fits", "unknown.fits"}));
    EXPECT_EQ(Names(g->WeakerRows()), (std::vector<std::string>{"weaker.fits"}));
    EXPECT_EQ(Names(g->KeptRows()), (std::vector<std::string>{"goodflag.fits", "plain.fits"}));
    EXPECT_EQ(summary->ScannedBytes(), 6 * MB);
    // Six frames of 300 s make 1800 s, or 0.5 h: the total takes in the rejected frames as well as
    // the kept ones.
    EXPECT_DOUBLE_EQ(g->TotalHours(), 0.5);
    EXPECT_EQ(g->UnusableBytes(), 3 * MB);
    EXPECT_EQ(g->WeakerBytes(), MB);
}

// Input order is shuffled on purpose relative to the expected order, so a sort that does nothing
// fails. Several filters share a rank: HA, Ha and h are all 4, while Hb and the unknown Zz are
// both 7, which brings the last tie-break, the filter text, into play.
TEST(StorageSummaryTest, GroupsByTargetThenFilterOrderThenFilterName) {
    const RowList rows = Rows({
        {"1.fits", "m42", "Hb"}, {"2.fits", "M42", "SII"}, {"3.fits", "m42", "Ha"}, {"4.fits", "m42", "h"},
        {"5.fits", "m42", "HA"}, {"6.fits", "m42", "Zz"},  {"7.fits", "m42", "L"},  {"8.fits", "Andromeda", "oiii"},
        {"9.fits", "m42", "Ha"},
    });
    const auto summary = StorageSummary::Build(rows, MovePolicy::UnusableOnly);
    std::vector<std::string> labels;
    // Labels are compared as one whole list, so a missing, merged or extra group fails here along
    // with a wrong order. The M42 group with SII (rank 6) lands between m42 groups of rank 4 and
    // rank 7, which could not happen if the two spellings were sorted apart.
    for (const SummaryGroup* g : summary->Groups()) labels.push_back(g->Label().toStdString());
    // "M42" and "m42" are two groups whose targets compare equal ignoring case: the filter order
    // decides between them, then the filter text (ordinal).
    EXPECT_EQ(labels, (std::vector<std::string>{"Andromeda \u00B7 oiii", "m42 \u00B7 L", "m42 \u00B7 HA", "m42 \u00B7 Ha",
                                                "m42 \u00B7 h", "M42 \u00B7 SII", "m42 \u00B7 Hb", "m42 \u00B7 Zz"}));
    // Index 3 is the "m42 · Ha" group, holding 3.fits and 9.fits. 5.fits has the filter HA and
    // stays in a group of its own, so grouping respects case even where the rank does not.
    EXPECT_EQ(summary->Groups()[3]->Frames(), 2);
    // Without a target name or an object the group is "(no target)"; without a filter the label is
    // the target alone.
    const auto bare = StorageSummary::Build(Rows({{"x.fits", "", std::nullopt}}), MovePolicy::UnusableOnly);
    // An empty target makes ResultOf leave Object unset, and the folder it uses names no target
    // either, so nothing is left to take a name from.
    EXPECT_EQ(bare->Groups()[0]->Label(), QStringLiteral("(no target)"));
}

// Matching ignores case but needs the whole text: "L" is 0, while "Lum" falls to 7 with the empty
// and unknown filters. "Hb" shares that last rank, so it must not be caught by the hydrogen names
// "h" and "Ha" at 4.
TEST(StorageSummaryTest, FilterOrder) {
    const std::pair<const char*, int> cases[] = {{"L", 0}, {"r", 1},    {"G", 2},    {"b", 3},  {"Ha", 4},
                                                 {"HA", 4}, {"h", 4},   {"O", 5},    {"OIII", 5}, {"s", 6},
                                                 {"SII", 6}, {"Hb", 7}, {"", 7},     {"Lum", 7}};
    for (const auto& [filter, order] : cases) EXPECT_EQ(StorageSummary::FilterOrder(QString::fromUtf8(filter)), order) << filter;
}

// Both formatters choose the unit first and round afterwards, and the cases sit at those edges.
TEST(StorageSummaryTest, HoursAndSizes) {
    // 0.01 h is 0.6 min and rounds up to "1 min"; a negative time is shown as zero instead of with
    // a minus sign.
    const std::pair<double, const char*> hours[] = {{0.5, "30 min"}, {1, "1.0 h"}, {0, "0 min"}, {-2, "0 min"},
                                                    {2.26, "2.3 h"}, {0.01, "1 min"}};
    for (const auto& [h, text] : hours) EXPECT_EQ(StorageSummary::Hours(h), QString::fromUtf8(text)) << h;
    // One byte under 1 GB is still printed in MB and rounds up to "1024 MB", because the unit
    // depends on the exact byte count. Units are powers of two: 3 << 29 bytes is one and a half
    // times 1 << 30. One byte under half a MB rounds down to 0.
    const std::pair<int64_t, const char*> sizes[] = {{0, "0 MB"},
                                                     {(int64_t(1) << 30) - 1, "1024 MB"},
                                                     {int64_t(1) << 30, "1.0 GB"},
                                                     {int64_t(3) << 29, "1.5 GB"},
                                                     {int64_t(1) << 40, "1.00 TB"},
                                                     {MB / 2 - 1, "0 MB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(StorageSummary::Size(bytes), QString::fromUtf8(text)) << bytes;
}

// The exposure is header text, so it may be padded, in exponent form, missing or nonsense. Turning
// NaN into 0 matters most: a single NaN added to a group's hours would make the whole sum NaN, and
// comparisons such as "more than half" would then come out false.
TEST(StorageSummaryTest, SecondsOfUnreadableExposuresAreZero) {
    const std::pair<std::optional<std::string>, double> cases[] = {
        {std::string(" 300 "), 300}, {std::string("1.5e2"), 150}, {std::string("abc"), 0}, {std::string("-30"), 0},
        {std::string("0"), 0},       {std::nullopt, 0},           {std::string("NaN"), 0}};
    for (const auto& [text, seconds] : cases) {
        const auto row = RowOf({"x.fits", "T", "L", text});
        EXPECT_DOUBLE_EQ(StorageSummary::Seconds(*row), seconds) << text.value_or("none");
    }
}

// The two builds differ by one short frame, which pins the threshold from both sides: strictly
// more than half of the exposure time has to go before a group is marked for a look.
TEST(StorageSummaryTest, ExactlyHalfIsNotMostButMoreIs) {
    // Two 1-hour frames; one unusable: half.
    const auto half = StorageSummary::Build(Rows({{"a.fits", "T", "L", "3600", MB, "good"},
                                                  {"b.fits", "T", "L", "3600", MB, "bad", true}}),
                                            MovePolicy::UnusableOnly);
    // One hour of two goes, exactly 50 %, so the label stays plain and no target is counted for a
    // look.
    const SummaryGroup* g = half->Groups()[0];
    EXPECT_FALSE(g->MovesMost());
    EXPECT_FALSE(g->NeedsLook());
    EXPECT_EQ(g->MoveLabel(), QStringLiteral("Move 1\u2026"));
    EXPECT_EQ(half->TargetsToLookAt(), 0);
    EXPECT_EQ(g->AdviceTip(), QStringLiteral("Moves these frames only. 1.0 h of good frames stay."));

    const auto most = StorageSummary::Build(Rows({{"a.fits", "T", "L", "3600", MB, "good"},
                                                  {"b.fits", "T", "L", "3600", MB, "bad", true},
                                                  {"c.fits", "T", "L", "60", MB, "bad", true}}),
                                            MovePolicy::UnusableOnly);
    // The extra 60 s frame brings the unusable time to 3660 s of 7260 s, about 50.4 %. The tip
    // must therefore start with 50; a share taken by frame count or by size would be two of three,
    // about 67 %.
    const SummaryGroup* m = most->Groups()[0];
    EXPECT_TRUE(m->MovesMost());
    EXPECT_EQ(m->MoveLabel(), QStringLiteral("Move 2 \u00B7 look first\u2026"));
    EXPECT_EQ(most->TargetsToLookAt(), 1);
    EXPECT_TRUE(m->AdviceTip().startsWith(QStringLiteral("That is 50")));
    EXPECT_TRUE(m->AdviceTip().endsWith(QStringLiteral("a setting or an unusual target can be the cause, not the sky.")));
    // The total is 7260 s, about 2.02 h, which is shown as 2.0 h.
    EXPECT_EQ(m->Integration(), QStringLiteral("1.0 h kept of 2.0 h"));
}

// The sizes are all different, so each figure in a text can be traced to its frames: 30 MB is
// c.fits alone, 20 MB is b.fits alone, 50 MB is the two together and 100 MB is the whole set.
TEST(StorageSummaryTest, PageTextsUnderBothPolicies) {
    const std::vector<Spec> specs = {
        {"a.fits", "T", "L", "600", 10 * MB, "good"},
        {"b.fits", "T", "L", "600", 20 * MB, "bad"},        // weaker
        {"c.fits", "T", "L", "600", 30 * MB, "bad", true},  // unusable
        {"d.fits", "U", "R", "600", 40 * MB, "good"},
    };
    // The same rows serve both builds, so the differences between the two summaries come from the
    // policy argument alone.
    const RowList rows = Rows(specs);
    const auto only = StorageSummary::Build(rows, MovePolicy::UnusableOnly);
    EXPECT_EQ(only->FramesToMove(), 1);
    EXPECT_EQ(only->Headline(), QStringLiteral("Move out 1 frame to free 30 MB"));
    EXPECT_EQ(only->MoveButtonText(), QStringLiteral("Move 1 unusable frame\u2026"));
    // The good count spans both targets (a.fits and d.fits). One of T's three equal exposures
    // goes, which is under half, so the text has no part about targets to look at.
    EXPECT_EQ(only->Detail(), QStringLiteral("2 good \u00B7 1 weaker stay (20 MB) \u00B7 100 MB scanned"));
    EXPECT_EQ(Names(only->ToMove()), (std::vector<std::string>{"c.fits"}));
    EXPECT_EQ(only->Groups()[0]->AdviceTip(), QStringLiteral("The unusable frames only hurt a stack. The 1 weaker stay, as chosen above."));

    // With the weaker frames going too, none stay behind, and the "weaker stay" part drops out of
    // the detail line in favour of the target warning.
    const auto all = StorageSummary::Build(rows, MovePolicy::WeakerAndUnusable);
    EXPECT_EQ(all->FramesToMove(), 2);
    EXPECT_EQ(all->WeakerStayFrames(), 0);
    EXPECT_EQ(all->Headline(), QStringLiteral("Move out 2 frames to free 50 MB"));
    EXPECT_EQ(all->MoveButtonText(), QStringLiteral("Move 2 rejected frames\u2026"));
    // Two of three 10-minute frames of T go: most of its time.
    EXPECT_EQ(all->Detail(), QStringLiteral("2 good \u00B7 1 target to look at first \u00B7 100 MB scanned"));
    // Unusable frames come before weaker ones, although b.fits stands before c.fits in the rows.
    EXPECT_EQ(Names(all->ToMove()), (std::vector<std::string>{"c.fits", "b.fits"}));
    // Group 1 is target U, whose single good frame stays under this policy: with nothing to move,
    // its freed size and its tip are empty and the group counts as quiet.
    EXPECT_EQ(all->Groups()[1]->Freed(), QString());
    EXPECT_TRUE(all->Groups()[1]->IsQuiet());
    EXPECT_EQ(all->Groups()[1]->AdviceTip(), QString());
}

// Rows that exist but cannot be used still give a summary object, one with no groups and with
// texts fit to show. The broken frame's 1 MB is left out of the scanned size. Having no rows at
// all is a different case in the view model, where Storage() is null.
TEST(StorageSummaryTest, OnlyUnreadableFramesGiveAnEmptySummary) {
    auto broken = ResultOf({"broken.fits", "T", "L", "300", MB});
    broken->Error = "IOException: bad header";
    const auto summary = StorageSummary::Build({std::make_shared<FrameRow>(broken)}, MovePolicy::UnusableOnly);
    EXPECT_TRUE(summary->Groups().isEmpty());
    EXPECT_EQ(summary->Headline(), QStringLiteral("Nothing to move"));
    EXPECT_EQ(summary->MoveButtonText(), QStringLiteral("Nothing to move"));
    EXPECT_EQ(summary->Detail(), QStringLiteral("0 good \u00B7 0 MB scanned"));
}

// A pick is a slice of a group (all, kept, weaker or unusable frames) with its own button text and
// title. The titles switch between "frame" and "frames" by count.
TEST(StorageSummaryTest, PicksAreEqualByValue) {
    const auto summary = StorageSummary::Build(Rows({{"a.fits", "T", "L", "60", MB, "good"},
                                                     {"b.fits", "T", "L", "60", MB, "bad"},
                                                     {"c.fits", "T", "L", "60", MB, "bad", true}}),
                                               MovePolicy::UnusableOnly);
    SummaryGroup* g = summary->Groups()[0];
    EXPECT_EQ(g->Kept()->Text(), QStringLiteral("1 kept"));
    EXPECT_EQ(g->All()->Text(), QStringLiteral("3 "));
    EXPECT_EQ(g->All()->Title(), QStringLiteral("T \u00B7 L - 3 frames"));
    EXPECT_EQ(g->Weaker()->Title(), QStringLiteral("T \u00B7 L - 1 weaker frame"));
    EXPECT_EQ(Names(g->All()->Frames()), (std::vector<std::string>{"a.fits", "b.fits", "c.fits"}));
    // This is a separate object with the same group, kind and rows as the group's own pick, so
    // comparing addresses would fail here. The next one changes just the kind and keeps the rows,
    // which shows that equal frames are not enough.
    SummaryPick again(g, QStringLiteral("unusable"), g->UnusableRows());
    EXPECT_TRUE(g->Unusable()->SameAs(again));
    SummaryPick other(g, QStringLiteral("weaker"), g->UnusableRows());
    EXPECT_FALSE(g->Unusable()->SameAs(other));
}

// The summary view model on a small screening source and window: what the window reports, and
// the move dialog its moves open (itself on fakes).
struct SummaryWindowState {
    // Both flags start false, so a test begins with the page hidden and no scan running and has to
    // switch on what it needs.
    bool Shown = false;
    bool Scanning = false;
};

// The view model takes ownership of this window, so a test cannot easily reach it afterwards. The
// flags live in a shared state object instead: the fixture keeps a second pointer to it and flips
// them, and the window reads them afresh on each call.
class FakeSummaryWindow final : public SummaryWindow {
public:
    FakeSummaryWindow(std::shared_ptr<SummaryWindowState> state, FrameMoves& moves)
        : state_(std::move(state)), moves_(moves) {}

    bool SummaryShown() const override { return state_->Shown; }
    bool IsScanRunning() const override { return state_->Scanning; }
    // The counts are fixed at zero whatever rows are loaded; the next-steps text at the end of the
    // file is expected to show these zeros.
    int GoodCount() const override { return 0; }
    int BadCount() const override { return 0; }
    FrameMoves& Moves() override { return moves_; }
    void ShowEverySession() override {}
    void RefilterRows() override {}
    void ShowFocusedSheet() override {}
    void SetView(const QString&) override {}

private:
    std::shared_ptr<SummaryWindowState> state_;
    // Held by reference, so the moves object has to outlive the window.
    FrameMoves& moves_;
};

class SummaryViewTest : public testing::Test {
protected:
    // The settings object is shared beyond a single test, so both values are written before each
    // one; otherwise a policy of "all" or a switched-off panel left by an earlier test would
    // change the results.
    void SetUp() override {
        AppSettings::Current().SummaryMove = std::string("unusable");
        AppSettings::Current().ShowNextSteps = true;
    }
    // Rows judged as a verdict pass leaves them.
    void Load(const std::vector<Spec>& specs) { moves_.Screening.Rows = Rows(specs); }
    // The page comes on screen: the window rebuilds the summary as it opens.
    void ShowPage() {
        // The flag has to be set before the refresh, since a refresh while the page is hidden
        // builds nothing.
        window_->Shown = true;
        summary_.RefreshStorage();
    }
    // Reads the groups from the view model, in the order the page shows them after the column
    // sort, and not in the summary's own target and filter order.
    std::vector<std::string> Labels() const {
        std::vector<std::string> out;
        for (const SummaryGroup* g : summary_.SummaryGroups()) out.push_back(g->Label().toStdString());
        return out;
    }

    // Declaration order matters here: summary_ is initialised from moves_ and window_, so both
    // must be declared above it. Members are destroyed in reverse, so the view model and its
    // window go before the moves object they refer to.
    moves_fakes::FakeMoves moves_;
    std::shared_ptr<SummaryWindowState> window_ = std::make_shared<SummaryWindowState>();
    SummaryViewModel summary_{moves_.Screening, std::make_unique<FakeSummaryWindow>(window_, moves_.Moves), nullptr};
};

// The stored move setting picks the "MOVE OUT" toggle: only the word "all" moves every rejected
// frame; any other word, an empty one or none moves the unusable frames only.
TEST_F(SummaryViewTest, OnlyTheWordAllMovesEveryRejectedFrame) {
    struct Case {
        std::optional<std::string> setting;
        bool unusableOnly;
    } cases[] = {{std::nullopt, true}, {"", true}, {"unusable", true}, {"ALL", true}, {"all ", true}, {"all", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(none)"));
        // The setting is changed directly and nothing is refreshed, so the policy getters must
        // read the stored value when asked and not a copy taken at construction.
        AppSettings::Current().SummaryMove = c.setting;
        EXPECT_EQ(summary_.SummaryPolicy(), c.unusableOnly ? 0 : 1);
        EXPECT_EQ(summary_.MovesUnusableOnly(), c.unusableOnly);
        EXPECT_EQ(summary_.MovesWeakerAndUnusable(), !c.unusableOnly);
    }
    // The last case leaves "all" behind in the shared settings, so the default of this fixture is
    // put back.
    AppSettings::Current().SummaryMove = std::string("unusable");
}

// The page is shown here, so it is the empty row list, not a hidden page, that leaves the summary
// null and the command disabled.
TEST_F(SummaryViewTest, NoFramesNoSummary) {
    ShowPage();
    EXPECT_EQ(summary_.Storage(), nullptr);
    EXPECT_TRUE(summary_.SummaryGroups().isEmpty());
    EXPECT_FALSE(summary_.MoveOutCommand()->CanExecute());
}

TEST_F(SummaryViewTest, BuiltOnlyWhileShownAndSortedByColumn) {
    // The three groups rank differently by each column. Freed size: beta 9 MB, Alpha 5 MB, Gamma
    // 0. Frames: Gamma 3, beta 2, Alpha 1. Frames to move: Alpha 1, beta 1, Gamma 0. The
    // lower-case "beta" would come after "Gamma" in a case-sensitive sort.
    Load({{"a1.fits", "Alpha", "L", "600", 5 * MB, "bad", true},
          {"b1.fits", "beta", "L", "1200", 1 * MB, "good"},
          {"b2.fits", "beta", "L", "600", 9 * MB, "bad", true},
          {"c1.fits", "Gamma", "L", "60", 1 * MB, "good"},
          {"c2.fits", "Gamma", "L", "60", 1 * MB, "good"},
          {"c3.fits", "Gamma", "L", "60", 1 * MB, "good"}});
    summary_.RefreshStorage();
    EXPECT_EQ(summary_.Storage(), nullptr);  // the summary page is not shown
    ShowPage();
    ASSERT_NE(summary_.Storage(), nullptr);
    EXPECT_TRUE(summary_.MoveOutCommand()->CanExecute());
    // Not while a scan runs; the command hears when the scan starts and ends.
    QSignalSpy moveOutChanges(summary_.MoveOutCommand(), &Command::CanExecuteChanged);
    // The flag changes first and the notice follows, because listeners ask CanExecute again when
    // they hear the signal. Each of the two notices emits once, giving the count of 2 below.
    window_->Scanning = true;
    summary_.ScanRunningChanged();
    EXPECT_FALSE(summary_.MoveOutCommand()->CanExecute());
    window_->Scanning = false;
    summary_.ScanRunningChanged();
    EXPECT_TRUE(summary_.MoveOutCommand()->CanExecute());
    EXPECT_EQ(moveOutChanges.count(), 2);
    // "frees", descending.
    EXPECT_EQ(Labels(), (std::vector<std::string>{"beta \u00B7 L", "Alpha \u00B7 L", "Gamma \u00B7 L"}));
    EXPECT_EQ(summary_.SummaryFreesHeader(), QStringLiteral("FREES \u25BC"));
    // A newly picked text column starts ascending. The direct call further down is the second pick
    // of the same column and so reverses it; command and method work on the same sort state.
    summary_.SortSummaryCommand()->execute(QStringLiteral("target"));
    EXPECT_EQ(summary_.SummaryTargetHeader(), QStringLiteral("TARGET \u00B7 FILTER \u25B2"));
    EXPECT_EQ(summary_.SummaryFreesHeader(), QStringLiteral("FREES"));
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Alpha \u00B7 L", "beta \u00B7 L", "Gamma \u00B7 L"}));
    summary_.SortSummary(QStringLiteral("target"));
    EXPECT_EQ(summary_.SummaryTargetHeader(), QStringLiteral("TARGET \u00B7 FILTER \u25BC"));
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Gamma \u00B7 L", "beta \u00B7 L", "Alpha \u00B7 L"}));
    // A number column starts descending, so the largest group comes first.
    summary_.SortSummary(QStringLiteral("frames"));
    EXPECT_TRUE(summary_.SummaryDescending());
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Gamma \u00B7 L", "beta \u00B7 L", "Alpha \u00B7 L"}));
    // Equal move counts keep the label order, also descending.
    summary_.SortSummary(QStringLiteral("action"));
    // Alpha and beta each move one frame. Reversing an ascending list would put beta first; the
    // tie must be settled by label in ascending order whichever way the column runs.
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Alpha \u00B7 L", "beta \u00B7 L", "Gamma \u00B7 L"}));

    // A new policy is saved and rebuilds the summary.
    summary_.SetSummaryMoveCommand()->execute(QStringLiteral("all"));
    EXPECT_TRUE(summary_.MovesWeakerAndUnusable());
    EXPECT_EQ(AppSettings::Current().SummaryMove.value_or(""), "all");
    // No refresh is called after the command, so the new policy here proves that setting it
    // rebuilt the summary.
    EXPECT_EQ(summary_.Storage()->Policy(), MovePolicy::WeakerAndUnusable);
}

// One frame of the group is unusable, so there is something to move and the scan is the sole
// reason for the first attempt to open nothing.
TEST_F(SummaryViewTest, MovingAGroupNamesItInTheTitle) {
    Load({{"a1.fits", "Alpha", "Ha", "600", MB, "bad", true}, {"a2.fits", "Alpha", "Ha", "600", MB, "good"}});
    ShowPage();
    ASSERT_EQ(summary_.SummaryGroups().size(), 1);
    FrameMoves& moves = moves_.Moves;
    // Not while a scan runs.
    window_->Scanning = true;
    // The group travels as a QObject pointer in a QVariant. ScanRunningChanged is not called in
    // this test, so the refusal has to come from asking the window at the moment of the move.
    summary_.MoveGroupCommand()->execute(QVariant::fromValue<QObject*>(summary_.SummaryGroups()[0]));
    EXPECT_FALSE(moves.IsMoveVisible());
    window_->Scanning = false;
    summary_.MoveGroupCommand()->execute(QVariant::fromValue<QObject*>(summary_.SummaryGroups()[0]));
    ASSERT_TRUE(moves.IsMoveVisible());
    EXPECT_TRUE(moves.MoveTitle().endsWith(QStringLiteral(" of Alpha \u00B7 Ha"))) << moves.MoveTitle().toStdString();
    moves.CancelMove();
}

// The panel after a scan: offered only when light frames were measured and the setting allows it;
// the view buttons pulse whenever light frames were measured. A scan without metrics and one of
// calibration frames only have nothing to offer.
TEST_F(SummaryViewTest, NextStepsOnlyAfterMeasuredLightFramesAndWhileTheSettingAllows) {
    struct Case {
        const char* name;
        bool measured;
        const char* imageType;
        bool setting;
        bool pulse, shown;
    } cases[] = {
        {"measured lights", true, "Light Frame", true, true, true},
        {"measured lights, switched off", true, "Light Frame", false, true, false},
        {"lights without metrics", false, "Light Frame", true, false, false},
        {"lights without metrics, switched off", false, "Light Frame", false, false, false},
        {"measured darks only", true, "Dark Frame", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::Current().ShowNextSteps = c.setting;
        // Closes the panel a previous case may have opened; without this the switched-off case,
        // which follows one that shows the panel, could see it still open.
        summary_.CloseNextSteps();
        RowList rows;
        for (const char* name : {"a.fits", "b.fits"}) {
            FramePtr result = ResultOf({name, "Alpha", "L", "60", MB});
            // ResultOf sets Measured to true and no image type, so both are overwritten for the
            // case, before the row is built from the result.
            result->Measured = c.measured;
            result->ImageType = c.imageType;
            rows.push_back(std::make_shared<FrameRow>(result));
        }
        moves_.Screening.Rows = rows;
        // ShowPage is not called: the offer depends on the loaded rows and the setting, not on the
        // summary page being open.
        summary_.OfferNextSteps();
        // The second case expects a pulse and the third none, so the pulse must also be taken back
        // and cannot just stay on once started.
        EXPECT_EQ(summary_.ViewsPulse(), c.pulse);
        EXPECT_EQ(summary_.NextStepsVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(summary_.NextStepsText(), QStringLiteral("Scan finished: 0 good, 0 rejected."));
        }
    }
}

}  // namespace
}  // namespace halvora::app::summary_tests
