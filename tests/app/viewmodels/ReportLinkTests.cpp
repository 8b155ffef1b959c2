// The night report view model on a fake window: which rows and which reference frame it hands to
// the report maker, which entry it shows, and how that entry and the selected row follow each
// other. Opening an entry and a session chosen on the rail are checked through the main window in
// MainViewModelContractTests.cpp.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NightReportFakes.h"
#include "screening/FrameRow.h"
#include "viewmodels/NightReportViewModel.h"

namespace halvora::app {
namespace {

using engine::FramePtr;
using report_fakes::Light;
using report_fakes::StandInReports;

class ReportLinkTest : public testing::Test {
protected:
    void SetUp() override {
        maker_ = std::make_shared<StandInReports>();
        NightReportViewModel::UseNightReports(maker_);
        fake_ = std::make_unique<report_fakes::FakeReport>();
    }
    void TearDown() override {
        fake_.reset();
        NightReportViewModel::UseNightReports(nullptr);
    }
    // The rows as a scan leaves them: judged, light rows named after their target.
    void Load(const std::vector<FramePtr>& results) {
        for (const FramePtr& r : results) {
            auto row = std::make_shared<FrameRow>(r);
            row->SetVerdicts(FrameRow::Judged::Of(*r));
            if (row->IsLight()) row->SetTargetName(QString::fromStdString(r->Object.value_or("")));
            fake_->Screening.Rows.push_back(row);
        }
        emit fake_->Screening.Events().RowsChanged();
    }
    std::shared_ptr<FrameRow> Row(const std::string& path) const {
        for (const auto& row : fake_->Screening.Rows)
            if (row->Result().Path == path) return row;
        return nullptr;
    }
    NightReportViewModel* Report() const { return &fake_->Model; }
    void Select(const std::shared_ptr<FrameRow>& row) { fake_->Screening.Select(row); }
    std::string SelectedPath() const {
        const auto& selected = fake_->Screening.Selected;
        return selected ? selected->Result().Path : "";
    }
    std::string ShownPath() const {
        const auto row = Report()->ReportFrameRow();
        return row ? row->Result().Path : "";
    }

    std::shared_ptr<StandInReports> maker_;
    std::unique_ptr<report_fakes::FakeReport> fake_;
};

TEST_F(ReportLinkTest, WithoutLightRowsThereIsNoReport) {
    Report()->RefreshReport();
    EXPECT_EQ(Report()->NightReport(), nullptr);
    EXPECT_EQ(Report()->NightOptics(), nullptr);
    EXPECT_EQ(Report()->ReportFrameIndex(), -1);
    EXPECT_FALSE(Report()->ReportFrameValue().isValid());
    EXPECT_EQ(maker_->Builds, 0);

    // An unreadable frame is no reference either.
    auto broken = Light("/n/M31_9.fits", "M31", "unknown");
    broken->Error = "IoError: unreadable";
    Load({broken});
    Report()->RefreshReport();
    EXPECT_EQ(Report()->NightReport(), nullptr);
}

TEST_F(ReportLinkTest, TheFirstRowsTargetAndNightWithTheFirstLostFrameShown) {
    auto other = Light("/n/M42_1.fits", "M42", "good");
    auto earlier = Light("/old/M31_0.fits", "M31", "good", "2024-09-01T22:00:00");
    Load({Light("/n/M31_1.fits", "M31", "good"), Light("/n/M31_2.fits", "M31", "bad"), other,
          Light("/n/M31_3.fits", "M31", "good"), earlier});
    Report()->RefreshReport();
    ASSERT_NE(Report()->NightReport(), nullptr);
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
    EXPECT_EQ(Report()->ReportFrameValue().toInt(), 1);
}

TEST_F(ReportLinkTest, TheSelectedFrameChoosesTheTargetAndStaysShown) {
    Load({Light("/n/M31_1.fits", "M31", "bad"), Light("/n/M42_1.fits", "M42", "good"),
          Light("/n/M42_2.fits", "M42", "good")});
    Select(Row("/n/M42_2.fits"));
    Report()->RefreshReport();
    EXPECT_EQ(maker_->Target, "M42");
    EXPECT_EQ(ShownPath(), "/n/M42_2.fits");

    // The shown entry survives a rebuild even when the selection went elsewhere meanwhile.
    Report()->SetReportFrameIndex(0);
    EXPECT_EQ(SelectedPath(), "/n/M42_1.fits");
    Report()->RefreshReport();
    EXPECT_EQ(ShownPath(), "/n/M42_1.fits");
}

TEST_F(ReportLinkTest, SelectionAndShownEntryFollowEachOther) {
    Load({Light("/n/M31_1.fits", "M31", "good"), Light("/n/M31_2.fits", "M31", "good"),
          Light("/n/M31_3.fits", "M31", "good")});
    Report()->RefreshReport();
    // Nothing lost and nothing selected: the first entry.
    EXPECT_EQ(Report()->ReportFrameIndex(), 0);
    EXPECT_EQ(SelectedPath(), "/n/M31_1.fits");

    // Selecting a row in the table moves the shown entry.
    int changes = 0;
    QObject::connect(Report(), &NightReportViewModel::ReportFrameChanged, [&] { ++changes; });
    Select(Row("/n/M31_3.fits"));
    EXPECT_EQ(Report()->ReportFrameIndex(), 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(SelectedPath(), "/n/M31_3.fits");

    // Stepping stops at the ends and carries the selection.
    Report()->StepReportFrame(+1);
    EXPECT_EQ(Report()->ReportFrameIndex(), 2);
    Report()->StepReportFrame(-1);
    EXPECT_EQ(Report()->ReportFrameIndex(), 1);
    EXPECT_EQ(SelectedPath(), "/n/M31_2.fits");
    Report()->StepReportFrame(-5);
    EXPECT_EQ(Report()->ReportFrameIndex(), 0);
    EXPECT_EQ(SelectedPath(), "/n/M31_1.fits");

    // Positions outside the report are refused.
    Report()->SetReportFrameIndex(7);
    EXPECT_EQ(Report()->ReportFrameIndex(), 0);
}

}  // namespace
}  // namespace halvora::app
