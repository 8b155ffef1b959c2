// The night report built from tables of synthetic rows.
#include <gtest/gtest.h>

#include "ReportTestRows.h"
#include "measure/SessionRules.h"
#include "shell/NightVision.h"

using namespace halvora::app::report;
using halvora::app::Palette;
using reports_test::MakeRow;
using reports_test::RowSpec;
using reports_test::TimeOf;
using halvora::engine::IssueClass;

namespace {

// Groups the rows by evening: Build gets this as its key function and keeps for the report the
// rows whose key equals the asked night. It reads through Result, so a row needs one.
std::string NightOf(const ReportRow& row) { return halvora::engine::SessionRules::Night(row.Result->DateObs); }

// Builds a report for target M31 from specs. All rows are handed over, including those of other
// nights, because the report also sums up every night. The result can be null, so the tests assert
// it before reading fields.
std::shared_ptr<const SessionReport> BuildOf(const std::vector<RowSpec>& specs, const std::string& night = "2024-03-14") {
    std::vector<RowPtr> rows;
    for (const auto& s : specs) rows.push_back(MakeRow(s));
    return SessionReport::Build("M31", night, rows, NightOf);
}

TEST(SessionReport, Durations) {
    // Seconds are rounded to whole minutes first, a half going to the even minute: 90 s is 1.5 and
    // 150 s is 2.5, and both give 2. The split into hours comes after the rounding, so 3570 s
    // (59.5 min) becomes "1 h 00 min" and not "60 min".
    const std::pair<double, const char*> cases[] = {
        {89, "1 min"}, {90, "2 min"}, {150, "2 min"}, {3570, "1 h 00 min"}, {7260, "2 h 01 min"}, {0, "0 min"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(SessionReport::Duration(seconds), text) << seconds;
}

TEST(SessionReport, NightLabels) {
    // A night is named by its evening and the following morning. The month is written once when
    // both days share it and twice when the night crosses a month end.
    EXPECT_EQ(SessionReport::NightLabel("2024-03-14"), "14/15 Mar");
    EXPECT_EQ(SessionReport::NightLabel("2024-03-31"), "31 Mar/1 Apr");
    // Text that is no date comes back unchanged, and so does a well-formed date that does not
    // exist, such as 30 February.
    EXPECT_EQ(SessionReport::NightLabel("last night"), "last night");
    EXPECT_EQ(SessionReport::NightLabel("2024-02-30"), "2024-02-30");
    // A frame taken at 02:00 belongs to the evening before. The year in the title is that of the
    // morning, so the evening of 31 Dec 2023 is labelled 2024.
    auto report = BuildOf({{.DateObs = "2024-01-01T02:00:00"}}, "2023-12-31");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->NightWithYear, "Night of 31 Dec/1 Jan 2024");
}

// The report sorts the filters itself, whatever order the frames were taken in. A frame without a
// filter is shown as "-", which comes before a name outside the usual list such as "UV".
TEST(SessionReport, FilterOrder) {
    std::vector<RowSpec> specs;
    const char* filters[] = {"SII", "Ha", "", "L", "UV"};
    for (int i = 0; i < 5; ++i) specs.push_back({.DateObs = TimeOf(i), .Filter = std::string(filters[i])});
    // Makes the third filter absent. The loop above could only store an empty string, which is a
    // value that is present.
    specs[2].Filter.reset();
    auto report = BuildOf(specs);
    ASSERT_TRUE(report);
    std::vector<std::string> order;
    for (const auto& f : report->Filters) order.push_back(f.Filter);
    EXPECT_EQ(order, (std::vector<std::string>{"L", "Ha", "SII", "-", "UV"}));
    // Each filter has a single frame of the default 300 s, so the scale is 300 for all of them.
    for (const auto& f : report->Filters) EXPECT_DOUBLE_EQ(f.Scale, 300);
}

TEST(SessionReport, MainCauseOfLoss) {
    // 40 min cloud, 20 min trailing: mostly cloud.
    std::vector<RowSpec> specs;
    // Runs on through both loops, so that each frame gets its own index for TimeOf.
    int i = 0;
    for (int k = 0; k < 4; ++k)
        specs.push_back({.DateObs = TimeOf(i++), .ExpTime = "600", .Verdict = "bad", .RejectedFor = IssueClass::Clouds});
    for (int k = 0; k < 2; ++k)
        specs.push_back({.DateObs = TimeOf(i++), .ExpTime = "600", .Verdict = "bad", .RejectedFor = IssueClass::Roundness});
    auto report = BuildOf(specs);
    ASSERT_TRUE(report);
    // Cloud takes 40 of the 60 lost minutes, about 67%, which is enough for "mostly". In the
    // second half of this test it takes 30 of 60, and exactly 50% is worded "the most" instead.
    EXPECT_EQ(report->LostCauseText, "mostly cloud or haze");
    EXPECT_EQ(report->LostTimeText, "1 h 00 min");
    // The brush of the lost time is a field of its own and not the brush of the main cause:
    // Loss::Brush gives Palette::Bad() for cloud.
    EXPECT_EQ(report->LostBrush, Palette::Warn());

    // 30 cloud, 25 trailing, 5 soft: cloud the most.
    specs.clear();
    i = 0;
    specs.push_back({.DateObs = TimeOf(i++), .ExpTime = "1800", .Verdict = "bad", .RejectedFor = IssueClass::Clouds});
    specs.push_back({.DateObs = TimeOf(i++), .ExpTime = "1500", .Verdict = "bad", .RejectedFor = IssueClass::Roundness});
    specs.push_back({.DateObs = TimeOf(i++), .ExpTime = "300", .Verdict = "bad", .RejectedFor = IssueClass::Soft});
    report = BuildOf(specs);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->LostCauseText, "cloud or haze the most");
    // Stops the test here if the count is wrong, since the lines below index into the vector.
    ASSERT_EQ(report->Losses.size(), 3u);
    EXPECT_EQ(report->Losses[0].Text, "Cloud or haze, 30 min");
    EXPECT_EQ(report->Losses[1].Text, "Trailing, 25 min");
    EXPECT_EQ(report->Losses[2].Text, "Soft stars, 5 min");
    // RejectKinds uses a lower-case wording without the time, unlike the label in Losses for the
    // same cause.
    EXPECT_EQ(report->RejectKinds[1].Text, "trailing");
}

TEST(SessionReport, CausesOfRows) {
    // RejectedFor is a set of flags. A single known class maps to its own kind, while two classes
    // together, All or None give Other, because no one cause can be named. A manual rejection wins
    // over the flags: the row with Clouds and Manual counts as Manual.
    const std::pair<RowSpec, LossKind> cases[] = {
        {{.Verdict = "bad", .RejectedFor = IssueClass::Roundness}, LossKind::Trailing},
        {{.Verdict = "bad", .RejectedFor = IssueClass::Soft}, LossKind::Soft},
        {{.Verdict = "bad", .RejectedFor = IssueClass::Clouds}, LossKind::Cloud},
        {{.Verdict = "bad", .RejectedFor = IssueClass::BrightSky}, LossKind::BrightSky},
        {{.Verdict = "bad", .RejectedFor = IssueClass::LowAltitude}, LossKind::LowAltitude},
        {{.Verdict = "bad", .RejectedFor = IssueClass::Clouds, .Manual = true}, LossKind::Manual},
        {{.Verdict = "bad", .RejectedFor = IssueClass::Clouds | IssueClass::Soft}, LossKind::Other},
        {{.Verdict = "bad", .RejectedFor = IssueClass::All}, LossKind::Other},
        {{.Verdict = "bad", .RejectedFor = IssueClass::None}, LossKind::Other},
    };
    // The row made here lives until the end of the full expression, so dereferencing the temporary
    // pointer is fine for the length of the call.
    for (const auto& [spec, kind] : cases) EXPECT_EQ(Loss::Of(*MakeRow(spec)), kind);
    EXPECT_EQ(Loss::Label(LossKind::Manual), "Rejected by you");
    // A number cast to the enum still gets a label, here "Other".
    EXPECT_EQ(Loss::Label(static_cast<LossKind>(9)), "Other");
    // Manual and Other differ in their label but share one brush, so colour alone does not tell
    // them apart.
    EXPECT_EQ(Loss::Brush(LossKind::Manual), Loss::Brush(LossKind::Other));
    EXPECT_EQ(Loss::Brush(LossKind::Cloud), Palette::Bad());
}

TEST(SessionReport, UnknownVerdictsKeptErrorsNowhere) {
    // Six rows that differ in what counts. The first two have no real verdict and are treated as
    // kept. Rows with an Error drop out everywhere, even with a good verdict. The undated row
    // belongs to no asked night but still counts in the sum over all nights.
    std::vector<RowSpec> specs = {
        {.Name = "a_0001.fits", .DateObs = TimeOf(0), .Verdict = "unknown", .FwhmPx = 3.0, .PixelScale = 1.0},
        {.Name = "a_0002.fits", .DateObs = TimeOf(1), .Verdict = "", .FwhmPx = 3.2, .PixelScale = 1.0},
        {.Name = "a_0003.fits", .DateObs = TimeOf(2), .Verdict = "good", .Error = "IoError: gone"},
        {.Name = "a_0004.fits", .DateObs = "not a date", .Verdict = "good"},
        {.Name = "a_0005.fits", .DateObs = TimeOf(3, "2024-03-15"), .Verdict = "bad", .Error = "IoError: gone"},
        {.Name = "a_0006.fits", .DateObs = TimeOf(3, "2024-03-16"), .Verdict = "bad"},
    };
    auto report = BuildOf(specs);
    ASSERT_TRUE(report);
    // Just a_0001 and a_0002 remain for 14 March: a_0003 has an error, and the others fall on
    // other nights or have no date.
    ASSERT_EQ(report->Frames.size(), 2u);
    EXPECT_EQ(report->KeptFramesText, "2 of 2");
    EXPECT_EQ(report->KeptShareText, "100% of frames");
    EXPECT_EQ(report->LostCauseText, "every frame was kept");
    EXPECT_EQ(report->Frames[0].Brush, Palette::Good());
    // The median of an even count is the mean of the middle two: (3.0 + 3.2) / 2 = 3.1 px, times
    // 1.0″ per pixel.
    EXPECT_EQ(report->MedianFwhmText, "3.10″");
    EXPECT_EQ(report->SamplingText, "Stars span 3.0-3.2 px: well sampled - don't bin.");
    // Three nights: 14 Mar (2 frames), the undated frame's own night, 16 Mar; errors left out.
    EXPECT_EQ(report->AllNights, "All 3 nights: 15 min kept of 20 min.");
    // A night with only an errored frame gives no report.
    EXPECT_FALSE(BuildOf(specs, "2024-03-15"));
}

// A rejected frame without an exposure time still counts as a frame and as a cause, but adds 0 s
// to the lost time. That is why Losses has an entry of "0 min" while the total reads "none".
TEST(SessionReport, RejectedWithoutExposure) {
    auto report = BuildOf({{.DateObs = TimeOf(0)},
                           {.DateObs = TimeOf(1), .ExpTime = std::nullopt, .Verdict = "bad", .RejectedFor = IssueClass::Soft}});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->KeptFramesText, "1 of 2");
    ASSERT_EQ(report->Losses.size(), 1u);
    EXPECT_EQ(report->Losses[0].Text, "Soft stars, 0 min");
    EXPECT_EQ(report->LostTimeText, "none");
    EXPECT_EQ(report->LostCauseText, "every frame was kept");
}

TEST(SessionReport, UtcOffsetFromLocalDate) {
    // The offset is DATE-LOC minus DateObs, rounded to the nearest quarter of an hour. From 21:00,
    // 05:07 is 487 min later and gives 480, while 05:08 is 488 min and gives 495. A local time one
    // minute earlier gives 0, so small differences between the two stamps vanish.
    const std::pair<const char*, int> cases[] = {
        {"2024-03-15T05:07:00", 480}, {"2024-03-15T05:08:00", 495}, {"2024-03-14T20:59:00", 0}};
    for (const auto& [local, minutes] : cases) {
        auto report = BuildOf({{.DateObs = "2024-03-14T21:00:00", .Header = {{"DATE-LOC", local}}}});
        ASSERT_TRUE(report);
        EXPECT_EQ(report->UtcOffset.count(), minutes) << local;
    }
}

TEST(SessionReport, FrameNumbersTitlesAndReasons) {
    // The number is what follows the underscore, with its leading zeros kept. If that part is not
    // made of digits, the whole name without extension is used; if it is empty, so is the result.
    EXPECT_EQ(ReportFrame::NumberOf("M31_0042.fits"), "0042");
    EXPECT_EQ(ReportFrame::NumberOf("M31_light.fits"), "M31_light");
    EXPECT_EQ(ReportFrame::NumberOf("M31_.fits"), "");
    // Sentence capitalises the first letter, says "the night's" for the session and adds a full
    // stop, unless the text already ends in a mark such as "?".
    EXPECT_EQ(ReportFrame::Sentence("stars are softer than this session's median"),
              "Stars are softer than the night's median.");
    EXPECT_EQ(ReportFrame::Sentence("why?"), "Why?");
    // One frame that fills each part of the title and both sources of reasons. The exposure keeps
    // its fraction, and "pierEast" is turned into words.
    auto report = BuildOf({{.Name = "M31_0042.fits", .DateObs = TimeOf(0), .ExpTime = "120.5", .Filter = "Ha",
                            .Verdict = "bad", .RejectedFor = IssueClass::Soft, .PierSide = "pierEast",
                            .Reasons = {"softer than the session's stars"},
                            .Warnings = {"cloud check - not checked", "thin haze"}}});
    ASSERT_TRUE(report);
    const ReportFrame& f = report->Frames[0];
    EXPECT_EQ(f.Title, "Frame 0042, Ha, 120.5 s, pier east");
    EXPECT_EQ(f.VerdictText, "Rejected");
    // Three texts go in and two come out: the warning that a check was not made is no reason and
    // is dropped.
    ASSERT_EQ(f.Reasons.size(), 2u);
    // Reasons for the rejection come first, in the brush of the frame's loss kind. Warnings follow
    // in the warning brush.
    EXPECT_EQ(f.Reasons[0], (ReportReason{"Softer than the night's stars.", Loss::Brush(LossKind::Soft)}));
    EXPECT_EQ(f.Reasons[1], (ReportReason{"Thin haze.", Palette::Warn()}));
}

TEST(SessionReport, SamplingThresholds) {
    // The limits are 2 and 4 px, and each belongs to the class above it: 1.9 is undersampled, 2.0
    // is well sampled and 4.0 is oversampled. The size quoted after binning is half the measured
    // one, 4.0 / 2 = 2.0 px.
    const std::pair<double, const char*> cases[] = {
        // One star size (every frame alike) is said once, not as a span from it to itself.
        {1.9, "Stars are 1.9 px: undersampled, stars look blocky - drizzle when stacking."},
        {2.0, "Stars are 2.0 px: well sampled - don't bin."},
        {4.0, "Stars are 4.0 px: oversampled. Binning 2×2 keeps the detail (2.0 px), doubles the "
              "signal-to-noise per pixel and quarters the files."},
    };
    for (const auto& [px, text] : cases) {
        // The pixel scale is the same in each case, so the verdict changes with the size in pixels
        // alone.
        auto report = BuildOf({{.FwhmPx = px, .PixelScale = 1.5}});
        ASSERT_TRUE(report);
        EXPECT_EQ(report->SamplingText, text);
        EXPECT_TRUE(report->HasSampling);
    }
}

TEST(SessionReport, PierSidesAndFlips) {
    auto report = BuildOf({{.DateObs = "2024-03-14T21:00:00", .ExpTime = "100.5", .PierSide = "East"},
                           {.DateObs = "2024-03-14T21:10:00", .PierSide = "West"},
                           {.DateObs = "2024-03-14T21:20:00", .PierSide = "East"},
                           {.DateObs = "2024-03-14T21:30:00"},
                           {.DateObs = "2024-03-14T21:40:00", .PierSide = "West"}});
    ASSERT_TRUE(report);
    // Two flips come out of five frames, one of which names no pier side. The first is checked in
    // detail below.
    ASSERT_EQ(report->MeridianFlips.size(), 2u);
    EXPECT_EQ(report->MeridianFlips[0].From, "East");
    EXPECT_EQ(report->MeridianFlips[0].To, "West");
    // End 21:01:40.5, next 21:10:00: the middle is 21:05:50.25.
    const auto at = report->MeridianFlips[0].At;
    // The expected time has a quarter of a second, so this also needs ParseTime to keep fractions.
    // A flip placed at whole seconds would not compare equal.
    const auto expected = *SessionReport::ParseTime("2024-03-14T21:05:50.25");
    EXPECT_EQ(at, expected);
    EXPECT_TRUE(report->HasPierSides);
}

TEST(SessionReport, SiteTargetAndRig) {
    // The first row has a quoted latitude, as FITS strings are written, and the quotes must be
    // stripped before the number is read. The second row's latitude in degrees, minutes and
    // seconds must not replace or upset the 51.5 of the first.
    auto report = BuildOf({{.PixelScale = 1.23,
                            .Header = {{"SITELAT", "'51.5'"}, {"SITELONG", "-0.1"}, {"OBJCTRA", "05 35 17"},
                                       {"OBJCTDEC", "-05 23 28"}, {"TELESCOP", "EQMOD ASCOM HEQ5/6"},
                                       {"FOCALLEN", "400"}, {"APTDIA", "80"}, {"INSTRUME", "ZWO ASI2600MM"},
                                       {"OBSERVAT", "Garden"}}},
                           {.DateObs = TimeOf(1), .Header = {{"SITELAT", "51 30 00"}}}});
    ASSERT_TRUE(report);
    EXPECT_DOUBLE_EQ(*report->SiteLatitude, 51.5);
    // Right ascension is in hours, and one hour is 15 degrees: 05 35 17 is about 5.588 h, or
    // 83.82°.
    EXPECT_NEAR(*report->TargetRa, (5 + 35 / 60.0 + 17 / 3600.0) * 15, 1e-9);
    // The minus sign covers the whole value, not just the degrees: -05 23 28 is about -5.391°, not
    // -4.609°.
    EXPECT_NEAR(*report->TargetDec, -(5 + 23 / 60.0 + 28 / 3600.0), 1e-9);
    // The focal ratio is worked out as 400 / 80 = 5. This TELESCOP value names a mount, so it goes
    // after "on" further back, whereas a telescope's name opens the line, as in the case below.
    EXPECT_EQ(report->Rig, "400 mm f/5 · ZWO ASI2600MM · 1.23″ per pixel · on EQMOD ASCOM HEQ5/6 · Garden");
    auto sexagesimal = BuildOf({{.Header = {{"SITELAT", "51 30 00"}, {"TELESCOP", "Redcat 51"}}}});
    // SITELAT is read as a decimal number only; three groups of digits leave the latitude empty
    // instead of giving 51.
    EXPECT_FALSE(sexagesimal->SiteLatitude.has_value());
    EXPECT_EQ(sexagesimal->Rig, "Redcat 51");
}

TEST(SessionReport, TwoNightText) {
    std::vector<RowSpec> specs;
    // Four kept L frames at 1.5″ per pixel. Their sizes have a median of (2.2 + 2.6) / 2 = 2.4 px,
    // or 3.60″, and the best is 2.0 px, or 3.00″. The focal ratio is given directly here, so no
    // aperture is needed.
    for (int i = 0; i < 4; ++i)
        specs.push_back({.Name = "M31_000" + std::to_string(i) + ".fits", .DateObs = TimeOf(i), .FwhmPx = std::vector<double>{2.0, 2.2, 2.6, 2.8}[size_t(i)],
                         .PixelScale = 1.5, .Header = {{"TELESCOP", "Redcat 51"}, {"FOCALLEN", "250"}, {"FOCRATIO", "4.9"}}});
    // The rejected Ha frame raises the totals to 5 frames and 25 min and gives its filter a line
    // with 0 min kept.
    specs.push_back({.DateObs = TimeOf(4), .Filter = "Ha", .Verdict = "bad", .RejectedFor = IssueClass::Clouds});
    // A frame of the next night. It changes nothing but the line over all nights, 25 of 30 min.
    specs.push_back({.DateObs = TimeOf(0, "2024-03-15"), .Verdict = "good"});
    auto report = BuildOf(specs);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->ToText(),
              "M31 - Night of 14/15 Mar 2024\n"
              "Redcat 51, 250 mm f/4.9 · 1.50″ per pixel\n"
              "Kept 4 of 5 frames: 20 min of 25 min. Median FWHM of the kept frames 3.60″ (best 3.00″).\n"
              "  L: 20 min of 20 min\n"
              "  Ha: 0 min of 5 min\n"
              "Lost: Cloud or haze, 5 min\n"
              "Stars span 2.0-2.8 px: well sampled - don't bin.\n"
              "All 2 nights: 25 min kept of 30 min.\n"
              "Graded with Orvella\n");
    // The summary rounds the median to one decimal, where the full text has two.
    EXPECT_EQ(report->Summary, "14/15 Mar · 4 of 5 frames kept · 20 min of 25 min · median FWHM 3.6″");
}

}  // namespace
