// The summary view: frame classes, groups and their order, hours and sizes, the page texts under
// both move policies, the group sort, the focus on a pick, and the next-steps panel.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>

#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/StorageSummary.h"
#include "viewmodels/SummaryViewModel.h"

namespace halvora::app {
namespace {

using engine::FramePtr;
using engine::FrameResult;

struct Spec {
    std::string Name;
    std::string Target;
    std::optional<std::string> Filter = std::nullopt;
    std::optional<std::string> Exp = std::nullopt;  // seconds, as in the header
    int64_t Bytes = 0;
    std::string Verdict = "good";
    bool Unusable = false;
    bool Manual = false;
};

FramePtr ResultOf(const Spec& s) {
    auto r = std::make_shared<FrameResult>();
    r->Path = "/night/" + s.Name;
    r->Measured = true;
    r->NStars = 100;
    if (!s.Target.empty()) r->Object = s.Target;
    r->Filter = s.Filter;
    r->ExpTime = s.Exp;
    r->FileSize = s.Bytes;
    r->Unusable = s.Unusable;
    r->Verdict = s.Verdict;
    return r;
}

std::shared_ptr<FrameRow> RowOf(const Spec& s) {
    auto row = std::make_shared<FrameRow>(ResultOf(s));
    FrameRow::Judged judged = row->Verdicts();
    judged.Verdict = s.Verdict;
    judged.Manual = s.Manual;
    row->SetVerdicts(judged);
    return row;
}

RowList Rows(const std::vector<Spec>& specs) {
    RowList rows;
    for (const Spec& s : specs) rows.push_back(RowOf(s));
    return rows;
}

std::vector<std::string> Names(const RowList& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r->Name().toStdString());
    return out;
}

constexpr int64_t MB = int64_t(1) << 20;

TEST(StorageSummaryTest, EveryCountedFrameIsInExactlyOneClass) {
    RowList rows = Rows({
        {"manual.fits", "M31", "L", "300", MB, "bad", false, true},     // rejected by hand: unusable
        {"goodflag.fits", "M31", "L", "300", MB, "good", true, false},  // good is never unusable
        {"flagged.fits", "M31", "L", "300", MB, "bad", true, false},    // unusable by the checks
        {"weaker.fits", "M31", "L", "300", MB, "bad", false, false},
        {"unknown.fits", "M31", "L", "300", MB, "unknown", true, false},  // flag decides: unusable
        {"plain.fits", "M31", "L", "300", MB, "unknown", false, false},
    });
    auto dark = ResultOf({"dark.fits", "M31", "L", "300", MB});
    dark->ImageType = "Dark Frame";
    rows.push_back(std::make_shared<FrameRow>(dark));
    auto broken = ResultOf({"broken.fits", "M31", "L", "300", MB});
    broken->Error = "IOException: bad header";
    rows.push_back(std::make_shared<FrameRow>(broken));

    const auto summary = StorageSummary::Build(rows, MovePolicy::UnusableOnly);
    ASSERT_EQ(summary->Groups().size(), 1);
    const SummaryGroup* g = summary->Groups()[0];
    EXPECT_EQ(Names(g->UnusableRows()), (std::vector<std::string>{"manual.fits", "flagged.fits", "unknown.fits"}));
    EXPECT_EQ(Names(g->WeakerRows()), (std::vector<std::string>{"weaker.fits"}));
    EXPECT_EQ(Names(g->KeptRows()), (std::vector<std::string>{"goodflag.fits", "plain.fits"}));
    EXPECT_EQ(summary->ScannedBytes(), 6 * MB);
    EXPECT_DOUBLE_EQ(g->TotalHours(), 0.5);
    EXPECT_EQ(g->UnusableBytes(), 3 * MB);
    EXPECT_EQ(g->WeakerBytes(), MB);
}

TEST(StorageSummaryTest, GroupsByTargetThenFilterOrderThenFilterName) {
    const RowList rows = Rows({
        {"1.fits", "m42", "Hb"}, {"2.fits", "M42", "SII"}, {"3.fits", "m42", "Ha"}, {"4.fits", "m42", "h"},
        {"5.fits", "m42", "HA"}, {"6.fits", "m42", "Zz"},  {"7.fits", "m42", "L"},  {"8.fits", "Andromeda", "oiii"},
        {"9.fits", "m42", "Ha"},
    });
    const auto summary = StorageSummary::Build(rows, MovePolicy::UnusableOnly);
    std::vector<std::string> labels;
    for (const SummaryGroup* g : summary->Groups()) labels.push_back(g->Label().toStdString());
    // "M42" and "m42" are two groups whose targets compare equal ignoring case: the filter order
    // decides between them, then the filter text (ordinal).
    EXPECT_EQ(labels, (std::vector<std::string>{"Andromeda \u00B7 oiii", "m42 \u00B7 L", "m42 \u00B7 HA", "m42 \u00B7 Ha",
                                                "m42 \u00B7 h", "M42 \u00B7 SII", "m42 \u00B7 Hb", "m42 \u00B7 Zz"}));
    EXPECT_EQ(summary->Groups()[3]->Frames(), 2);
    // Without a target name or an object the group is "(no target)"; without a filter the label is
    // the target alone.
    const auto bare = StorageSummary::Build(Rows({{"x.fits", "", std::nullopt}}), MovePolicy::UnusableOnly);
    EXPECT_EQ(bare->Groups()[0]->Label(), QStringLiteral("(no target)"));
}

TEST(StorageSummaryTest, FilterOrder) {
    const std::pair<const char*, int> cases[] = {{"L", 0}, {"r", 1},    {"G", 2},    {"b", 3},  {"Ha", 4},
                                                 {"HA", 4}, {"h", 4},   {"O", 5},    {"OIII", 5}, {"s", 6},
                                                 {"SII", 6}, {"Hb", 7}, {"", 7},     {"Lum", 7}};
    for (const auto& [filter, order] : cases) EXPECT_EQ(StorageSummary::FilterOrder(QString::fromUtf8(filter)), order) << filter;
}

TEST(StorageSummaryTest, HoursAndSizes) {
    const std::pair<double, const char*> hours[] = {{0.5, "30 min"}, {1, "1.0 h"}, {0, "0 min"}, {-2, "0 min"},
                                                    {2.26, "2.3 h"}, {0.01, "1 min"}};
    for (const auto& [h, text] : hours) EXPECT_EQ(StorageSummary::Hours(h), QString::fromUtf8(text)) << h;
    const std::pair<int64_t, const char*> sizes[] = {{0, "0 MB"},
                                                     {(int64_t(1) << 30) - 1, "1024 MB"},
                                                     {int64_t(1) << 30, "1.0 GB"},
                                                     {int64_t(3) << 29, "1.5 GB"},
                                                     {int64_t(1) << 40, "1.00 TB"},
                                                     {MB / 2 - 1, "0 MB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(StorageSummary::Size(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(StorageSummaryTest, SecondsOfUnreadableExposuresAreZero) {
    const std::pair<std::optional<std::string>, double> cases[] = {
        {std::string(" 300 "), 300}, {std::string("1.5e2"), 150}, {std::string("abc"), 0}, {std::string("-30"), 0},
        {std::string("0"), 0},       {std::nullopt, 0},           {std::string("NaN"), 0}};
    for (const auto& [text, seconds] : cases) {
        const auto row = RowOf({"x.fits", "T", "L", text});
        EXPECT_DOUBLE_EQ(StorageSummary::Seconds(*row), seconds) << text.value_or("none");
    }
}

TEST(StorageSummaryTest, ExactlyHalfIsNotMostButMoreIs) {
    // Two 1-hour frames; one unusable: half.
    const auto half = StorageSummary::Build(Rows({{"a.fits", "T", "L", "3600", MB, "good"},
                                                  {"b.fits", "T", "L", "3600", MB, "bad", true}}),
                                            MovePolicy::UnusableOnly);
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
    const SummaryGroup* m = most->Groups()[0];
    EXPECT_TRUE(m->MovesMost());
    EXPECT_EQ(m->MoveLabel(), QStringLiteral("Move 2 \u00B7 look first\u2026"));
    EXPECT_EQ(most->TargetsToLookAt(), 1);
    EXPECT_TRUE(m->AdviceTip().startsWith(QStringLiteral("That is 50")));
    EXPECT_TRUE(m->AdviceTip().endsWith(QStringLiteral("a setting or an unusual target can be the cause, not the sky.")));
    EXPECT_EQ(m->Integration(), QStringLiteral("1.0 h kept of 2.0 h"));
}

TEST(StorageSummaryTest, PageTextsUnderBothPolicies) {
    const std::vector<Spec> specs = {
        {"a.fits", "T", "L", "600", 10 * MB, "good"},
        {"b.fits", "T", "L", "600", 20 * MB, "bad"},        // weaker
        {"c.fits", "T", "L", "600", 30 * MB, "bad", true},  // unusable
        {"d.fits", "U", "R", "600", 40 * MB, "good"},
    };
    const RowList rows = Rows(specs);
    const auto only = StorageSummary::Build(rows, MovePolicy::UnusableOnly);
    EXPECT_EQ(only->FramesToMove(), 1);
    EXPECT_EQ(only->Headline(), QStringLiteral("Move out 1 frame to free 30 MB"));
    EXPECT_EQ(only->MoveButtonText(), QStringLiteral("Move 1 unusable frame\u2026"));
    EXPECT_EQ(only->Detail(), QStringLiteral("2 good \u00B7 1 weaker stay (20 MB) \u00B7 100 MB scanned"));
    EXPECT_EQ(Names(only->ToMove()), (std::vector<std::string>{"c.fits"}));
    EXPECT_EQ(only->Groups()[0]->AdviceTip(), QStringLiteral("The unusable frames only hurt a stack. The 1 weaker stay, as chosen above."));

    const auto all = StorageSummary::Build(rows, MovePolicy::WeakerAndUnusable);
    EXPECT_EQ(all->FramesToMove(), 2);
    EXPECT_EQ(all->WeakerStayFrames(), 0);
    EXPECT_EQ(all->Headline(), QStringLiteral("Move out 2 frames to free 50 MB"));
    EXPECT_EQ(all->MoveButtonText(), QStringLiteral("Move 2 rejected frames\u2026"));
    // Two of three 10-minute frames of T go: most of its time.
    EXPECT_EQ(all->Detail(), QStringLiteral("2 good \u00B7 1 target to look at first \u00B7 100 MB scanned"));
    EXPECT_EQ(Names(all->ToMove()), (std::vector<std::string>{"c.fits", "b.fits"}));
    EXPECT_EQ(all->Groups()[1]->Freed(), QString());
    EXPECT_TRUE(all->Groups()[1]->IsQuiet());
    EXPECT_EQ(all->Groups()[1]->AdviceTip(), QString());
}

TEST(StorageSummaryTest, OnlyUnreadableFramesGiveAnEmptySummary) {
    auto broken = ResultOf({"broken.fits", "T", "L", "300", MB});
    broken->Error = "IOException: bad header";
    const auto summary = StorageSummary::Build({std::make_shared<FrameRow>(broken)}, MovePolicy::UnusableOnly);
    EXPECT_TRUE(summary->Groups().isEmpty());
    EXPECT_EQ(summary->Headline(), QStringLiteral("Nothing to move"));
    EXPECT_EQ(summary->MoveButtonText(), QStringLiteral("Nothing to move"));
    EXPECT_EQ(summary->Detail(), QStringLiteral("0 good \u00B7 0 MB scanned"));
}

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
    SummaryPick again(g, QStringLiteral("unusable"), g->UnusableRows());
    EXPECT_TRUE(g->Unusable()->SameAs(again));
    SummaryPick other(g, QStringLiteral("weaker"), g->UnusableRows());
    EXPECT_FALSE(g->Unusable()->SameAs(other));
}

class SummaryViewTest : public testing::Test {
protected:
    void SetUp() override {
        AppSettings::Current().SummaryMove = std::string("unusable");
        AppSettings::Current().ShowNextSteps = true;
    }
    // Rows as a scan's drain puts them, then the verdicts as a pass hands them over.
    static void Load(MainViewModel& vm, const std::vector<Spec>& specs) {
        std::vector<FramePtr> results;
        for (const Spec& s : specs) {
            results.push_back(ResultOf(s));
            vm.Enqueue(results.back(), vm.ScanGeneration());
        }
        vm.DrainPending();
        MainViewModel::PassOutcome outcome;
        for (size_t i = 0; i < specs.size(); ++i) {
            results[i]->Verdict = specs[i].Verdict;
            results[i]->Unusable = specs[i].Unusable;
            outcome.emplace_back(results[i], FrameRow::Judged::Of(*results[i]));
        }
        vm.ShowVerdicts(outcome);
        vm.ApplyFilter();
    }
    static std::vector<std::string> Labels(const MainViewModel& vm) {
        std::vector<std::string> out;
        for (const SummaryGroup* g : vm.SummaryModel()->SummaryGroups()) out.push_back(g->Label().toStdString());
        return out;
    }
};

TEST_F(SummaryViewTest, NoFramesNoSummary) {
    MainViewModel vm;
    vm.SetView(QStringLiteral("summary"));
    EXPECT_EQ(vm.SummaryModel()->Storage(), nullptr);
    EXPECT_TRUE(vm.SummaryModel()->SummaryGroups().isEmpty());
    EXPECT_FALSE(vm.SummaryModel()->MoveOutCommand()->CanExecute());
}

TEST_F(SummaryViewTest, BuiltOnlyWhileShownAndSortedByColumn) {
    MainViewModel vm;
    Load(vm, {{"a1.fits", "Alpha", "L", "600", 5 * MB, "bad", true},
              {"b1.fits", "beta", "L", "1200", 1 * MB, "good"},
              {"b2.fits", "beta", "L", "600", 9 * MB, "bad", true},
              {"c1.fits", "Gamma", "L", "60", 1 * MB, "good"},
              {"c2.fits", "Gamma", "L", "60", 1 * MB, "good"},
              {"c3.fits", "Gamma", "L", "60", 1 * MB, "good"}});
    EXPECT_EQ(vm.SummaryModel()->Storage(), nullptr);  // the summary page is not shown
    vm.SetView(QStringLiteral("summary"));
    ASSERT_NE(vm.SummaryModel()->Storage(), nullptr);
    EXPECT_TRUE(vm.SummaryModel()->MoveOutCommand()->CanExecute());
    // "frees", descending.
    EXPECT_EQ(Labels(vm), (std::vector<std::string>{"beta \u00B7 L", "Alpha \u00B7 L", "Gamma \u00B7 L"}));
    EXPECT_EQ(vm.SummaryModel()->SummaryFreesHeader(), QStringLiteral("FREES \u25BC"));
    vm.SummaryModel()->SortSummaryCommand()->execute(QStringLiteral("target"));
    EXPECT_EQ(vm.SummaryModel()->SummaryTargetHeader(), QStringLiteral("TARGET \u00B7 FILTER \u25B2"));
    EXPECT_EQ(vm.SummaryModel()->SummaryFreesHeader(), QStringLiteral("FREES"));
    EXPECT_EQ(Labels(vm), (std::vector<std::string>{"Alpha \u00B7 L", "beta \u00B7 L", "Gamma \u00B7 L"}));
    vm.SummaryModel()->SortSummary(QStringLiteral("target"));
    EXPECT_EQ(vm.SummaryModel()->SummaryTargetHeader(), QStringLiteral("TARGET \u00B7 FILTER \u25BC"));
    EXPECT_EQ(Labels(vm), (std::vector<std::string>{"Gamma \u00B7 L", "beta \u00B7 L", "Alpha \u00B7 L"}));
    vm.SummaryModel()->SortSummary(QStringLiteral("frames"));
    EXPECT_TRUE(vm.SummaryModel()->SummaryDescending());
    EXPECT_EQ(Labels(vm), (std::vector<std::string>{"Gamma \u00B7 L", "beta \u00B7 L", "Alpha \u00B7 L"}));
    // Equal move counts keep the label order, also descending.
    vm.SummaryModel()->SortSummary(QStringLiteral("action"));
    EXPECT_EQ(Labels(vm), (std::vector<std::string>{"Alpha \u00B7 L", "beta \u00B7 L", "Gamma \u00B7 L"}));

    // A new policy is saved and rebuilds the summary.
    vm.SummaryModel()->SetSummaryMoveCommand()->execute(QStringLiteral("all"));
    EXPECT_TRUE(vm.SummaryModel()->MovesWeakerAndUnusable());
    EXPECT_EQ(AppSettings::Current().SummaryMove.value_or(""), "all");
    EXPECT_EQ(vm.SummaryModel()->Storage()->Policy(), MovePolicy::WeakerAndUnusable);
}

TEST_F(SummaryViewTest, APickFocusesTheContactSheet) {
    MainViewModel vm;
    QAbstractItemModelTester tester(vm.Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Load(vm, {{"a1.fits", "Alpha", "L", "600", MB, "bad", true},
              {"a2.fits", "Alpha", "L", "600", MB, "good"},
              {"b1.fits", "Beta", "L", "600", MB, "good"}});
    vm.RebuildSessions();
    vm.SetFilter(QStringLiteral("good"));
    // A rail line of the other target is chosen: the pick still shows all of its own frames.
    std::shared_ptr<FrameRow> b1;
    for (const auto& row : vm.AllRows())
        if (row->Result().Path == "/night/b1.fits") b1 = row;
    ASSERT_NE(b1, nullptr);
    RailNode* beta = nullptr;
    for (RailNode* root : vm.RailModel()->RailItems())
        for (RailNode* node : root->SelfAndDescendants())
            if (node->Contains(*b1) && node->Sessions().size() == 1) beta = node;
    ASSERT_NE(beta, nullptr);
    vm.RailModel()->SetSelectedSession(beta);
    vm.SetView(QStringLiteral("summary"));
    SummaryGroup* alpha = nullptr;
    for (SummaryGroup* g : vm.SummaryModel()->SummaryGroups())
        if (g->GroupTarget() == QLatin1String("Alpha")) alpha = g;
    ASSERT_NE(alpha, nullptr);
    vm.SummaryModel()->OpenSummaryPickCommand()->execute(QVariant::fromValue<QObject*>(alpha->All()));
    EXPECT_TRUE(vm.SummaryModel()->HasFocus());
    EXPECT_EQ(vm.SummaryModel()->FocusTitle(), QStringLiteral("Alpha \u00B7 L - 2 frames"));
    EXPECT_EQ(vm.VerdictFilter(), 0);
    EXPECT_EQ(vm.RailModel()->SelectedSession(), nullptr);
    EXPECT_EQ(vm.ViewMode(), 1);
    EXPECT_EQ(vm.Rows()->Count(), 2);
    EXPECT_EQ(vm.ResultSummary(), QStringLiteral("2 frames"));
    ASSERT_NE(vm.SelectedRow(), nullptr);
    // An empty pick changes nothing.
    vm.SummaryModel()->OpenSummaryPick(alpha->Weaker());
    EXPECT_EQ(vm.Rows()->Count(), 2);
    vm.SummaryModel()->BackToSummaryCommand()->execute();
    EXPECT_FALSE(vm.SummaryModel()->HasFocus());
    EXPECT_EQ(vm.SummaryModel()->FocusTitle(), QString());
    EXPECT_EQ(vm.ViewMode(), 4);
    EXPECT_EQ(vm.Rows()->Count(), 3);
}

TEST_F(SummaryViewTest, MovingAGroupNamesItInTheTitle) {
    MainViewModel vm;
    Load(vm, {{"a1.fits", "Alpha", "Ha", "600", MB, "bad", true}, {"a2.fits", "Alpha", "Ha", "600", MB, "good"}});
    vm.SetView(QStringLiteral("summary"));
    ASSERT_EQ(vm.SummaryModel()->SummaryGroups().size(), 1);
    vm.SummaryModel()->MoveGroupCommand()->execute(QVariant::fromValue<QObject*>(vm.SummaryModel()->SummaryGroups()[0]));
    ASSERT_TRUE(vm.Moves()->IsMoveVisible());
    EXPECT_TRUE(vm.Moves()->MoveTitle().endsWith(QStringLiteral(" of Alpha \u00B7 Ha"))) << vm.Moves()->MoveTitle().toStdString();
    vm.Moves()->CancelMove();
}

TEST_F(SummaryViewTest, NextStepsAfterAScan) {
    MainViewModel vm;
    Load(vm, {{"a1.fits", "Alpha", "L", "600", MB, "bad"}, {"a2.fits", "Alpha", "L", "600", MB, "good"}});
    vm.SummaryModel()->OfferNextSteps();
    EXPECT_TRUE(vm.SummaryModel()->ViewsPulse());
    EXPECT_TRUE(vm.SummaryModel()->NextStepsVisible());
    EXPECT_EQ(vm.SummaryModel()->NextStepsText(), QStringLiteral("Scan finished: 1 good, 1 rejected."));
    vm.SummaryModel()->OpenNextStepCommand()->execute(QStringLiteral("table"));
    EXPECT_FALSE(vm.SummaryModel()->NextStepsVisible());
    EXPECT_FALSE(vm.SummaryModel()->ViewsPulse());
    EXPECT_EQ(vm.ViewMode(), 2);
    vm.SummaryModel()->OfferNextSteps();
    vm.SummaryModel()->HideNextStepsForGoodCommand()->execute();
    EXPECT_FALSE(vm.SummaryModel()->NextStepsVisible());
    EXPECT_FALSE(AppSettings::Current().ShowNextSteps);
    vm.SummaryModel()->OfferNextSteps();
    EXPECT_FALSE(vm.SummaryModel()->NextStepsVisible());
    EXPECT_TRUE(vm.SummaryModel()->ViewsPulse());
    AppSettings::Current().ShowNextSteps = true;
}

}  // namespace
}  // namespace halvora::app
