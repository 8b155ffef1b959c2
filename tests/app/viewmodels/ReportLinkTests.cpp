// The view model's side of the night report: which rows and which reference frame it hands to the
// report maker, which entry it shows, and how that entry and the selected row follow each other.
#include <gtest/gtest.h>

#include "base/AppSettings.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/NightReportViewModel.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/NightReportMaker.h"
#include "viewmodels/RailNode.h"

namespace halvora::app {
namespace {

using engine::FramePtr;
using engine::FrameResult;

// Reports every row it is given as one entry, in order; remembers what it was asked.
class StandInReports : public NightReportMaker {
public:
    mutable int Builds = 0;
    mutable std::string Target, Night;
    mutable std::vector<std::string> Paths;
    mutable std::vector<OpticsEntry> Optics;

    Report Build(const std::string& target, const std::string& night,
                 std::span<const std::shared_ptr<FrameRow>> rows) const override {
        ++Builds;
        Target = target;
        Night = night;
        Paths.clear();
        Report report;
        report.Object = std::make_unique<QObject>();
        report.Object->setObjectName(QString::fromStdString(target));
        for (const auto& row : rows) {
            Paths.push_back(row->Result().Path);
            report.Frames.push_back({row->Shared(), row->Verdicts().Verdict != "bad"});
        }
        return report;
    }
    std::unique_ptr<QObject> BuildOptics(const FrameResult&, const std::string&,
                                         std::span<const OpticsEntry> entries) const override {
        Optics.assign(entries.begin(), entries.end());
        return std::make_unique<QObject>();
    }
    QVariant FrameValue(const QObject&, int index) const override { return index; }
};

FramePtr Light(const std::string& path, const std::string& target, const std::string& verdict,
               const std::string& date = "2024-10-05T22:00:00") {
    auto r = std::make_shared<FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    r->Object = target;
    r->Filter = "L";
    r->ExpTime = "60";
    r->DateObs = date;
    r->Verdict = verdict;
    return r;
}

class ReportLinkTest : public testing::Test {
protected:
    void SetUp() override {
        AppSettings::Current().SessionsAsTree = false;
        AppSettings::Current().RailByTarget = false;
        maker_ = std::make_shared<StandInReports>();
        NightReportViewModel::UseNightReports(maker_);
        vm_ = std::make_unique<MainViewModel>();
    }
    void TearDown() override {
        vm_.reset();
        NightReportViewModel::UseNightReports(nullptr);
    }
    void Load(const std::vector<FramePtr>& results) {
        MainViewModel::PassOutcome outcome;
        for (const FramePtr& r : results) {
            vm_->Enqueue(r, vm_->ScanGeneration());
            outcome.emplace_back(r, FrameRow::Judged::Of(*r));
        }
        vm_->DrainPending();
        vm_->RebuildTargets();
        vm_->ShowVerdicts(outcome);
        vm_->RebuildSessions();
        vm_->ApplyFilter();
    }
    std::shared_ptr<FrameRow> Row(const std::string& path) const {
        for (const auto& row : vm_->AllRows())
            if (row->Result().Path == path) return row;
        return nullptr;
    }
    std::string SelectedPath() const { return vm_->SelectedRow() ? vm_->SelectedRow()->Result().Path : ""; }
    std::string ShownPath() const {
        const auto row = vm_->ReportModel()->ReportFrameRow();
        return row ? row->Result().Path : "";
    }

    std::shared_ptr<StandInReports> maker_;
    std::unique_ptr<MainViewModel> vm_;
};

TEST_F(ReportLinkTest, WithoutLightRowsThereIsNoReport) {
    vm_->ReportModel()->RefreshReport();
    EXPECT_EQ(vm_->ReportModel()->NightReport(), nullptr);
    EXPECT_EQ(vm_->ReportModel()->NightOptics(), nullptr);
    EXPECT_EQ(vm_->ReportModel()->ReportFrameIndex(), -1);
    EXPECT_FALSE(vm_->ReportModel()->ReportFrameValue().isValid());
    EXPECT_EQ(maker_->Builds, 0);

    // An unreadable frame is no reference either.
    auto broken = Light("/n/M31_9.fits", "M31", "unknown");
    broken->Error = "IoError: unreadable";
    Load({broken});
    vm_->ReportModel()->RefreshReport();
    EXPECT_EQ(vm_->ReportModel()->NightReport(), nullptr);
}

TEST_F(ReportLinkTest, TheFirstRowsTargetAndNightWithTheFirstLostFrameShown) {
    auto other = Light("/n/M42_1.fits", "M42", "good");
    auto earlier = Light("/old/M31_0.fits", "M31", "good", "2024-09-01T22:00:00");
    Load({Light("/n/M31_1.fits", "M31", "good"), Light("/n/M31_2.fits", "M31", "bad"), other,
          Light("/n/M31_3.fits", "M31", "good"), earlier});
    vm_->ReportModel()->RefreshReport();
    ASSERT_NE(vm_->ReportModel()->NightReport(), nullptr);
    EXPECT_EQ(maker_->Target, "M31");
    EXPECT_EQ(maker_->Night, "2024-10-05");
    // Every frame of the target goes in (the report keeps its night's); other targets do not.
    EXPECT_EQ(maker_->Paths, (std::vector<std::string>{"/n/M31_1.fits", "/n/M31_2.fits", "/n/M31_3.fits",
                                                       "/old/M31_0.fits"}));
    // The optics read every light row of the scan, kept unless rejected.
    ASSERT_EQ(maker_->Optics.size(), 5u);
    const std::vector<bool> kept = {true, false, true, true, true};
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_TRUE(maker_->Optics[i].IsCurrent) << i;
        EXPECT_EQ(maker_->Optics[i].Kept, kept[i]) << i;
    }
    EXPECT_EQ(maker_->Optics[4].Night, "2024-09-01");
    // The first lost frame is shown, and the selection follows it.
    EXPECT_EQ(ShownPath(), "/n/M31_2.fits");
    EXPECT_EQ(SelectedPath(), "/n/M31_2.fits");
    EXPECT_EQ(vm_->ReportModel()->ReportFrameValue().toInt(), 1);
}

TEST_F(ReportLinkTest, TheSelectedFrameChoosesTheTargetAndStaysShown) {
    Load({Light("/n/M31_1.fits", "M31", "bad"), Light("/n/M42_1.fits", "M42", "good"),
          Light("/n/M42_2.fits", "M42", "good")});
    vm_->SetSelectedRow(Row("/n/M42_2.fits"));
    vm_->ReportModel()->RefreshReport();
    EXPECT_EQ(maker_->Target, "M42");
    EXPECT_EQ(ShownPath(), "/n/M42_2.fits");

    // The shown entry survives a rebuild even when the selection went elsewhere meanwhile.
    vm_->ReportModel()->SetReportFrameIndex(0);
    EXPECT_EQ(SelectedPath(), "/n/M42_1.fits");
    vm_->ReportModel()->RefreshReport();
    EXPECT_EQ(ShownPath(), "/n/M42_1.fits");
}

TEST_F(ReportLinkTest, SelectionAndShownEntryFollowEachOther) {
    Load({Light("/n/M31_1.fits", "M31", "good"), Light("/n/M31_2.fits", "M31", "good"),
          Light("/n/M31_3.fits", "M31", "good")});
    vm_->ReportModel()->RefreshReport();
    // Nothing lost and nothing selected: the first entry.
    EXPECT_EQ(vm_->ReportModel()->ReportFrameIndex(), 0);
    EXPECT_EQ(SelectedPath(), "/n/M31_1.fits");

    // Selecting a row in the table moves the shown entry.
    int changes = 0;
    QObject::connect(vm_->ReportModel(), &NightReportViewModel::ReportFrameChanged, [&] { ++changes; });
    vm_->SetSelectedRow(Row("/n/M31_3.fits"));
    EXPECT_EQ(vm_->ReportModel()->ReportFrameIndex(), 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(SelectedPath(), "/n/M31_3.fits");

    // Stepping stops at the ends and carries the selection.
    vm_->ReportModel()->StepReportFrame(+1);
    EXPECT_EQ(vm_->ReportModel()->ReportFrameIndex(), 2);
    vm_->ReportModel()->StepReportFrame(-1);
    EXPECT_EQ(vm_->ReportModel()->ReportFrameIndex(), 1);
    EXPECT_EQ(SelectedPath(), "/n/M31_2.fits");
    vm_->ReportModel()->StepReportFrame(-5);
    EXPECT_EQ(vm_->ReportModel()->ReportFrameIndex(), 0);
    EXPECT_EQ(SelectedPath(), "/n/M31_1.fits");

    // Positions outside the report are refused.
    vm_->ReportModel()->SetReportFrameIndex(7);
    EXPECT_EQ(vm_->ReportModel()->ReportFrameIndex(), 0);
}

TEST_F(ReportLinkTest, OpeningAnEntryLeavesTheReportForItsFrame) {
    Load({Light("/n/M31_1.fits", "M31", "good"), Light("/n/M31_2.fits", "M31", "bad")});
    vm_->SetViewMode(3);
    EXPECT_EQ(maker_->Builds, 1);  // coming into view builds the report
    ASSERT_FALSE(vm_->RailModel()->RailItems().isEmpty());
    vm_->RailModel()->SetSelectedSession(vm_->RailModel()->RailItems().front());
    EXPECT_EQ(maker_->Builds, 2);  // so does another session while in view
    vm_->ReportModel()->OpenReportFrame(0);
    EXPECT_EQ(vm_->ViewMode(), 0);
    EXPECT_EQ(vm_->RailModel()->SelectedSession(), nullptr);
    EXPECT_EQ(SelectedPath(), "/n/M31_1.fits");
    // An entry that does not exist opens nothing.
    vm_->SetViewMode(3);
    vm_->ReportModel()->OpenReportFrame(5);
    EXPECT_EQ(vm_->ViewMode(), 3);
}

TEST_F(ReportLinkTest, ASelectedSessionGivesTheReferenceAndListsTheEntries) {
    // Two sessions of one target and night (two filters): the rail's second one is selected.
    auto red = Light("/n/M31_R1.fits", "M31", "bad");
    red->Filter = "R";
    auto red2 = Light("/n/M31_R2.fits", "M31", "good");
    red2->Filter = "R";
    Load({Light("/n/M31_L1.fits", "M31", "bad"), Light("/n/M31_L2.fits", "M31", "good"), red, red2});
    RailNode* redNode = nullptr;
    for (RailNode* root : vm_->RailModel()->RailItems())
        for (RailNode* node : root->SelfAndDescendants())
            if (node->Kind() == RailNode::Session && node->Contains(*Row("/n/M31_R2.fits"))) redNode = node;
    ASSERT_NE(redNode, nullptr);
    vm_->RailModel()->SetSelectedSession(redNode);
    vm_->SetSelectedRow(nullptr);
    vm_->ReportModel()->RefreshReport();
    // Both filters are in the report, but the shown entry is the lost frame of the listed session.
    EXPECT_EQ(maker_->Paths.size(), 4u);
    EXPECT_EQ(ShownPath(), "/n/M31_R1.fits");
    EXPECT_EQ(vm_->RailModel()->SelectedSession(), redNode);

    // Showing a frame outside the selected session lets go of the session.
    vm_->ReportModel()->SetReportFrameIndex(0);
    EXPECT_EQ(vm_->RailModel()->SelectedSession(), nullptr);
    EXPECT_EQ(SelectedPath(), "/n/M31_L1.fits");
}

}  // namespace
}  // namespace halvora::app
