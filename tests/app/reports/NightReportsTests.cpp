// The report maker the report view model is handed: entries in the report's order with their kept
// flags, the frame card's values, the optics over the given entries, and the view model's report
// built through it.
#include <gtest/gtest.h>

#include "../viewmodels/NightReportFakes.h"
#include "ReportTestRows.h"
#include "reports/NightReports.h"
#include "reports/ReportItems.h"
#include "screening/FrameRow.h"

namespace halvora::app::report {
namespace {

// Builds a row the way screening leaves it. The result is copied, so that marking it as a light
// frame does not alter the one MakeRow made, and the verdicts are taken from that same result.
std::shared_ptr<FrameRow> Row(const reports_test::RowSpec& spec) {
    auto result = std::make_shared<engine::FrameResult>(*reports_test::MakeRow(spec)->Result);
    result->ImageType = "LIGHT";
    auto row = std::make_shared<FrameRow>(result);
    FrameRow::Judged judged = FrameRow::Judged::Of(*result);
    row->SetVerdicts(judged);
    return row;
}

// The rows are given as frames 3, 1, 2, so the entries must be rows[1], rows[2], rows[0].
TEST(NightReports, EntriesFollowTheReportsOrderWithTheirKeptFlags) {
    // Given out of time order: the report sorts by start.
    std::vector<std::shared_ptr<FrameRow>> rows = {
        Row({.Name = "M31_0003.fits", .DateObs = reports_test::TimeOf(2), .FwhmPx = 2.4}),
        Row({.Name = "M31_0001.fits", .DateObs = reports_test::TimeOf(0), .FwhmPx = 2.2}),
        Row({.Name = "M31_0002.fits", .DateObs = reports_test::TimeOf(1), .Verdict = "bad",
             .RejectedFor = engine::IssueClass::Roundness, .FwhmPx = 3.1, .Reasons = {"trailed stars"}}),
    };
    NightReports maker;
    auto built = maker.Build("M31", "2024-03-14", rows);
    ASSERT_TRUE(built.Object);
    const auto* report = qobject_cast<NightReport*>(built.Object.get());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Target(), QStringLiteral("M31"));
    EXPECT_EQ(report->Night(), QStringLiteral("2024-03-14"));
    ASSERT_EQ(built.Frames.size(), 3u);
    // Compares pointers: an entry shares the row's result and does not hold a copy.
    EXPECT_EQ(built.Frames[0].Result, rows[1]->Shared());
    EXPECT_EQ(built.Frames[1].Result, rows[2]->Shared());
    EXPECT_EQ(built.Frames[2].Result, rows[0]->Shared());
    EXPECT_TRUE(built.Frames[0].Kept);
    // The flag follows the verdict: only the frame judged bad is not kept.
    EXPECT_FALSE(built.Frames[1].Kept);
    EXPECT_TRUE(built.Frames[2].Kept);

    // The index counts in the report's order, so 1 is M31_0002 although that row was given last.
    const QVariantMap card = maker.FrameValue(*report, 1).toMap();
    EXPECT_TRUE(card.value(QStringLiteral("title")).toString().startsWith(QStringLiteral("Frame 0002")))
        << card.value(QStringLiteral("title")).toString().toStdString();
    // With three frames the valid indices are 0 to 2; one past either end gives an invalid value
    // and no card.
    EXPECT_FALSE(maker.FrameValue(*report, 3).isValid());
    EXPECT_FALSE(maker.FrameValue(*report, -1).isValid());
    // An object that is not a report is turned down as well, even with an index that would fit.
    QObject stranger;
    EXPECT_FALSE(maker.FrameValue(stranger, 0).isValid());
}

TEST(NightReports, NothingIsBuiltWithoutADatedFrame) {
    NightReports maker;
    // The only row has no start time, so there is nothing to place in the night; the result is a
    // null object without entries.
    const std::vector<std::shared_ptr<FrameRow>> rows = {Row({.DateObs = std::nullopt})};
    const auto built = maker.Build("", "2024-03-14", rows);
    EXPECT_FALSE(built.Object);
    EXPECT_TRUE(built.Frames.empty());
}

TEST(NightReports, TheViewModelsReportIsBuiltThroughTheInstalledMaker) {
    // Installs the maker for all view models, so it has to be taken out again at the end for the
    // sake of other tests.
    NightReports::Install();
    {
        // Lives in a block of its own, so that the view model is destroyed while the maker is
        // still installed.
        report_fakes::FakeReport fake;
        for (int i = 0; i < 3; ++i) {
            auto result = std::make_shared<engine::FrameResult>();
            result->Path = "/night/M31_000" + std::to_string(i + 1) + ".fits";
            result->ImageType = "LIGHT";
            result->Object = "M31";
            result->DateObs = reports_test::TimeOf(i);
            result->ExpTime = "300";
            result->Measured = true;
            result->MedianFwhm = 2.5;
            result->NStars = 200;
            // The middle frame is the lost one, so an index of 1 below cannot be mistaken for a
            // default of 0.
            result->Verdict = i == 1 ? "bad" : "good";
            auto row = std::make_shared<FrameRow>(result);
            // Judged only after the result is filled in, since the verdicts are derived from it.
            row->SetVerdicts(FrameRow::Judged::Of(*result));
            fake.Screening.Rows.push_back(row);
        }
        NightReportViewModel& vm = fake.Model;
        vm.RefreshReport();
        const auto* report = qobject_cast<NightReport*>(vm.NightReport());
        ASSERT_TRUE(report);
        EXPECT_EQ(report->FrameCount(), 3);
        EXPECT_EQ(vm.ReportFrameIndex(), 1);  // the lost frame
        EXPECT_TRUE(vm.ReportFrameValue().toMap().value(QStringLiteral("title")).toString().startsWith(
            QStringLiteral("Frame 0002")));
        // The selection in the screening follows the frame the report shows.
        EXPECT_EQ(fake.Screening.SelectedRow()->Result().Path, "/night/M31_0002.fits");
    }
    NightReportViewModel::UseNightReports(nullptr);
}

}  // namespace
}  // namespace halvora::app::report
