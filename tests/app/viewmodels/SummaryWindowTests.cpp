// The summary through the main window: a pick focuses the contact sheet past the rail's line and
// the verdict filter, and the next-steps offer after a scan opens views and ends with them.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>

#include "SummaryRows.h"
#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "shell/Command.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/StorageSummary.h"
#include "viewmodels/SummaryViewModel.h"

namespace halvora::app::summary_window_tests {
using namespace summary_rows;
namespace {

// Drives a real main view model through two flows and checks state where its parts meet. Load
// feeds frames in through the scan queue, drains them into rows, then hands over verdicts and
// filters, so the tests start from the state a finished scan leaves. From there a test acts on the
// summary model and reads the effect on the rail, the filter, the view mode and the shown rows.
// Both tests share the process-wide AppSettings, which SetUp puts back to known values before each
// one.
class SummaryWindowTest : public testing::Test {
protected:
    void SetUp() override {
        AppSettings::Current().SummaryMove = std::string("unusable");
        AppSettings::Current().ShowNextSteps = true;
    }
    // Rows as a scan's drain puts them, then the verdicts as a pass hands them over.
    static void Load(MainViewModel& vm, const std::vector<Spec>& specs) {
        // Kept so that the verdicts below go onto the very frames that were queued; results[i]
        // belongs to specs[i].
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
            // Judged::Of reads the frame, so Verdict and Unusable have to be set on it before this
            // call.
            outcome.emplace_back(results[i], FrameRow::Judged::Of(*results[i]));
        }
        vm.ShowVerdicts(outcome);
        vm.ApplyFilter();
    }
};

TEST_F(SummaryWindowTest, APickFocusesTheContactSheet) {
    MainViewModel vm;
    QAbstractItemModelTester tester(vm.Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Load(vm, {{"a1.fits", "Alpha", "L", "600", MB, "bad", true},
              {"a2.fits", "Alpha", "L", "600", MB, "good"},
              {"b1.fits", "Beta", "L", "600", MB, "good"}});
    vm.RebuildSessions();
    // This filter would hide a1.fits, which is bad, so the two rows expected after the pick prove
    // that the filter was dropped.
    vm.SetFilter(QStringLiteral("good"));
    // A rail line of the other target is chosen: the pick still shows all of its own frames.
    std::shared_ptr<FrameRow> b1;
    for (const auto& row : vm.AllRows())
        if (row->Result().Path == "/night/b1.fits") b1 = row;
    ASSERT_NE(b1, nullptr);
    RailNode* beta = nullptr;
    // A parent line can contain b1 as well, so lines spanning several sessions are passed over; of
    // those left, the last one visited wins.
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
    // The command receives its argument as a QVariant holding a QObject pointer, hence the
    // explicit template type instead of the pick's own class.
    vm.SummaryModel()->OpenSummaryPickCommand()->execute(QVariant::fromValue<QObject*>(alpha->All()));
    EXPECT_TRUE(vm.SummaryModel()->HasFocus());
    EXPECT_EQ(vm.SummaryModel()->FocusTitle(), QStringLiteral("Alpha \u00B7 L - 2 frames"));
    EXPECT_EQ(vm.VerdictFilter(), 0);
    EXPECT_EQ(vm.RailModel()->SelectedSession(), nullptr);
    EXPECT_EQ(vm.ViewMode(), 1);
    // a1 and a2 share target and filter, so the bad frame and the good one both show, while b1
    // stays out.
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
    // Three rows mean that going back restores neither the old filter, which would leave a2 and
    // b1, nor the Beta line, which would leave b1 alone.
    EXPECT_EQ(vm.Rows()->Count(), 3);
}

TEST_F(SummaryWindowTest, NextStepsAfterAScan) {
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
    // With the setting off, a later offer still pulses the views but no longer shows the panel.
    vm.SummaryModel()->OfferNextSteps();
    EXPECT_FALSE(vm.SummaryModel()->NextStepsVisible());
    EXPECT_TRUE(vm.SummaryModel()->ViewsPulse());
    // The settings outlive this test, so the switch turned off above is put back for whatever runs
    // next in the process.
    AppSettings::Current().ShowNextSteps = true;
}

}  // namespace
}  // namespace halvora::app::summary_window_tests
