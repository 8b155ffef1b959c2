// Optics notes and field drawings, and the HTML report document read back by an independent parser.
#include <cmath>
#include <filesystem>

#include <QDateTime>

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QSvgRenderer>

#include "ReportTestRows.h"
#include "measure/SessionRules.h"
#include "reports/NightReportDocument.h"
#include "reports/OpticsReport.h"
#include "reports/ReportPaint.h"
#include "shell/NightVision.h"

using namespace halvora::app::report;
using halvora::app::Palette;
using halvora::engine::FieldOptics;
using halvora::engine::IssueClass;
using reports_test::MakeRow;
using reports_test::RowSpec;

namespace {

// The grouping callback handed to SessionReport::Build. It maps a row to its night through the
// engine's own session rule, so frames after midnight fall where the program puts them. The row
// must carry a Result.
std::string NightOf(const ReportRow& row) { return halvora::engine::SessionRules::Night(row.Result->DateObs); }

double Ellipticity(double percent) { return halvora::engine::Elongation::Ellipticity(percent); }

// One FieldOptics is changed step by step and described again after each change, so a later block
// depends on the values set before it.
TEST(OpticsReport, NoteOrder) {
    FieldOptics tilted;
    tilted.Tilt = 0.12;
    tilted.TiltAngle = 135;
    tilted.TiltConfirmed = true;
    // A centre stretch of 3% adds no note beside the tilt, while the 6% set further down does, so
    // the limit lies between the two.
    tilted.CenterEllip = Ellipticity(3);
    auto notes = OpticsReport::Describe(tilted);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Title, "Tilt");
    EXPECT_EQ(notes[0].Brush, Palette::Warn());
    // The direction words come from FieldMapper::Side, so rewording them there does not break this
    // test. rfind(start, 0) can only match at position 0, which makes it a prefix check that
    // leaves the rest of the sentence open.
    const std::string start = "Stars towards the " + halvora::engine::FieldMapper::Side(135) + " are 12% larger than on the opposite side, ";
    EXPECT_EQ(notes[0].Text.rfind(start, 0), 0u) << notes[0].Text;

    tilted.CenterEllip = Ellipticity(6);
    notes = OpticsReport::Describe(tilted);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].Title, "Same stretch everywhere");
    EXPECT_EQ(notes[1].Brush, OpticsReport::NeutralBrush());

    // The copy keeps the 6% centre stretch, yet "Same stretch everywhere" must vanish once
    // stretched corners are confirmed. Edges of -0.14, corners smaller than the centre, give the
    // title "Soft centre".
    FieldOptics all = tilted;
    all.Edges = -0.14;
    all.EdgesConfirmed = true;
    all.Radial = 0.08;
    all.RadialConfirmed = true;
    notes = OpticsReport::Describe(all);
    std::vector<std::string> titles;
    for (const auto& n : notes) titles.push_back(n.Title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Tilt", "Soft centre", "Stretched corners"}));

    // No confirmed flag is set here. A tilt of -0.02 must read as 0%, not as a negative or 2%,
    // while edges of -0.04 lose only their sign and read as 4%.
    FieldOptics even;
    even.Tilt = -0.02;
    even.Edges = -0.04;
    even.CenterEllip = Ellipticity(3);
    notes = OpticsReport::Describe(even);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Title, "Even field");
    EXPECT_EQ(notes[0].Brush, Palette::Good());
    EXPECT_EQ(notes[0].Text.rfind("No tilt (opposite sides within 0%), the corners within 4% of the centre, ", 0), 0u);
}

// A tilt of 2% is shown without a direction and one of 12% with it. The minus in the edges text is
// the typographic sign, not the ASCII hyphen, so the strings must match byte for byte. The night
// is named after both of its dates, 14/15.
TEST(OpticsReport, NightRowTexts) {
    OpticsNight night{"2024-03-14", {}, 12, true};
    night.Optics.Tilt = 0.02;
    night.Optics.Radial = 0.005;
    night.Optics.Edges = -0.11;
    EXPECT_EQ(night.TiltText(), "2%");
    EXPECT_EQ(night.CornersText(), "round");
    EXPECT_EQ(night.EdgesText(), "−11%");
    EXPECT_EQ(night.NightText(), "14/15 Mar 2024");
    EXPECT_EQ(night.Weight(), 600);
    night.Optics.Tilt = 0.12;
    night.Optics.TiltAngle = 135;
    EXPECT_EQ(night.TiltText(), "12% " + halvora::engine::FieldMapper::Side(135));
}

// The single item is passed as a span over one local object, so it has to live until Build
// returns.
TEST(OpticsReport, NothingUsableGivesNone) {
    auto row = MakeRow({.FwhmPx = 3.0});
    const OpticsItem item{row->Result, "2024-03-14", true, true};
    EXPECT_FALSE(OpticsReport::Build(*row->Result, "2024-03-14", std::span(&item, 1)));
    EXPECT_FALSE(OpticsReport::Usable(*row->Result));  // no field shape map
}

// Red shows the truncation: 0xE3 - 0x26 is 189, half of it 94, so 38 + 94 = 132. From 1.3 upwards
// the colour stays at the bad end. The height follows the cells: 240 × 4 / 6 = 160, and without a
// map 240 × 0.66 = 158.4 becomes 158.
TEST(FwhmMapView, ColourHalfWayAndEnds) {
    // 1.075 is half way from #26313F to #E3B341, channel by channel, truncated.
    EXPECT_EQ(FwhmMapView::Colour(1.075), QColor(0x26 + (0xE3 - 0x26) / 2, 0x31 + (0xB3 - 0x31) / 2, 0x3F + 1, 255));
    EXPECT_EQ(FwhmMapView::Colour(0.5), QColor(0x3A, 0x8F, 0xD6));
    EXPECT_EQ(FwhmMapView::Colour(1.3), Palette::Bad());
    EXPECT_EQ(FwhmMapView::Colour(2.0), Palette::Bad());
    halvora::engine::FwhmMap map;
    map.Cols = 6;
    map.Rows = 4;
    EXPECT_EQ(FwhmMapView::HeightFor(240, &map), 160);
    EXPECT_EQ(FwhmMapView::HeightFor(240, nullptr), 158);
}

// E1 and E2 hold nine values for a 3 × 3 grid, row by row: index 0 is the top-left ninth and index
// 4 the centre one. On 300 px a ninth is 100 px wide.
TEST(FieldSticks, DotBelowTwoPercentStickAbove) {
    FieldOptics optics;
    optics.E1.assign(9, 0.0);
    optics.E2.assign(9, 0.0);
    optics.E1[0] = Ellipticity(1.9);  // a dot
    optics.E1[4] = Ellipticity(17);   // a full-length horizontal stick
    QImage image(300, 300, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are probed.
        QPainter painter(&image);
        FieldSticks::Paint(painter, QSizeF(300, 300), &optics);
    }
    // Centre ninth: half-length 0.42 × 100 = 42 px either side of x 150.
    EXPECT_GT(image.pixelColor(150 + 40, 150).alpha(), 200);
    // 48 px lies past the 42 px end with room for the pen's width and smoothing.
    EXPECT_EQ(image.pixelColor(150 + 48, 150).alpha(), 0);
    // Top-left ninth: a dot of diameter 6.4 only.
    EXPECT_GT(image.pixelColor(50, 50).alpha(), 200);
    EXPECT_EQ(image.pixelColor(50 + 8, 50).alpha(), 0);
}

// 200 frames of one night, 144 s apart from 20:00, and 40 of the next night.
std::shared_ptr<const SessionReport> TwoNights200() {
    std::vector<RowPtr> rows;
    const UtcTime first = *SessionReport::ParseTime("2024-03-14T20:00:00");
    // Index 199 starts 28656 s after 20:00, at 03:57:36, so the first night runs across midnight.
    // Index 200 restarts k at 0 exactly one day later.
    for (int i = 0; i < 240; ++i) {
        const bool second = i >= 200;
        const int k = second ? i - 200 : i;
        const auto at = std::chrono::floor<std::chrono::seconds>(first + std::chrono::seconds(second ? 86400 + k * 144 : k * 144));
        // Formatting in UTC keeps the machine's time zone out of the header dates.
        const std::string date = QDateTime::fromSecsSinceEpoch(at.time_since_epoch().count(), Qt::UTC)
                                     .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                                     .toStdString();
        // RejectedFor is filled in for good frames too; only those with k % 7 == 3 are bad. Frame
        // 3 is odd and lost to clouds, frame 10 is even and lost to roundness. The telescope name
        // holds markup characters on purpose, for the escaping checks.
        RowSpec spec{.Name = "M31_" + std::to_string(1000 + i) + ".fits", .DateObs = date,
                     .ExpTime = "180", .Filter = k % 3 == 0 ? "Ha" : "L", .Verdict = k % 7 == 3 ? "bad" : "good",
                     .RejectedFor = k % 2 ? IssueClass::Clouds : IssueClass::Roundness, .FwhmPx = 2.2 + 0.01 * (k % 40),
                     .PixelScale = 1.6, .PierSide = k < 40 ? "East" : "West",
                     .Header = {{"SITELAT", "51.5"}, {"SITELONG", "-0.1"}, {"RA", "10.68"}, {"DEC", "41.27"},
                                {"TELESCOP", "Redcat <51> & co"}, {"FOCALLEN", "250"}}};
        if (k % 7 == 3) spec.Reasons = {"stars are dimmer than the session's clear frames"};
        auto row = MakeRow(spec);
        // Result points to a const frame, so the cast is needed to add the transparency after
        // MakeRow has built it.
        std::const_pointer_cast<halvora::engine::FrameResult>(row->Result)->Transparency = 0.8 + 0.002 * (k % 100);
        rows.push_back(row);
    }
    // Rows of both nights go in. The report's frames are those of the asked night, while the other
    // night still counts in AllNights.
    return SessionReport::Build("M31", "2024-03-14", rows, NightOf);
}

TEST(NightReportDocument, TwoHundredFramesReadBack) {
    auto report = TwoNights200();
    ASSERT_TRUE(report);
    ASSERT_EQ(report->Frames.size(), 200u);
    EXPECT_EQ(report->AllNights.rfind("All 2 nights: ", 0), 0u);
    OpticsReport optics;
    optics.RigText = "This camera";
    optics.Optics.Map.Cols = 6;
    optics.Optics.Map.Rows = 4;
    optics.Optics.Map.Median = 3;
    optics.Optics.Map.PixelScale = 1.6;
    // The 24 cells match 6 × 4. One is NaN, so the map's drawing is also tried with a cell that
    // has no value.
    for (int i = 0; i < 24; ++i) optics.Optics.Map.Cells.push_back(i == 5 ? std::nan("") : 2.6 + 0.05 * i);
    optics.Optics.E1.assign(9, 0.05);
    optics.Optics.E2.assign(9, 0.0);
    // Describe reads the optics, so it comes after they are filled.
    optics.Notes = OpticsReport::Describe(optics.Optics);

    const std::filesystem::path dir = std::filesystem::path(std::getenv("ORVELLA_TEST_ROOT")) / "document";
    std::filesystem::create_directories(dir);
    const auto file = dir / "M31 report.html";
    NightReportDocument::Write(*report, &optics, file);
    ASSERT_TRUE(std::filesystem::exists(file));
    // A .part file left beside the report would mean that the write did not finish cleanly.
    EXPECT_FALSE(std::filesystem::exists(dir / "M31 report.html.part"));

    QProcess python;
    // The arguments go as a list without a shell, so the space in the file name needs no quoting.
    // The script prints a JSON object, and the svg folder holds the pictures read further down.
    python.start("python3", {QString(ORVELLA_FIXTURES) + "/html_report_check.py", QString::fromStdString(file.string()),
                             QString::fromStdString((dir / "svg").string())});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(result["frame_rows"].toInt(), 200);
    EXPECT_TRUE(result["external"].toArray().isEmpty())
        << QJsonDocument(result["external"].toArray()).toJson().toStdString();
    EXPECT_FALSE(result["scripts"].toBool());
    EXPECT_EQ(result["file_words"].toInt(), 0);
    const int svgs = result["svgs"].toInt();
    // Two sparklines, the timeline, two filter bars, the gauge and the field map.
    EXPECT_EQ(svgs, 7);
    for (int i = 0; i < svgs; ++i) {
        const QString path = QString::fromStdString((dir / "svg" / ("picture" + std::to_string(i) + ".svg")).string());
        QSvgRenderer renderer(path);
        ASSERT_TRUE(renderer.isValid()) << path.toStdString();
        QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            renderer.render(&painter);
        }
        // The image starts transparent, so a pixel with any alpha was painted. More than one in
        // fifty must be, which a valid but blank picture would fail.
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(painted, image.width() * image.height() / 50) << path.toStdString();
    }
    // Texts from the headers are escaped, not markup.
    const std::string html = NightReportDocument::Html(*report, &optics);
    EXPECT_NE(html.find("Redcat &lt;51&gt; &amp; co"), std::string::npos);
    // Looking for the raw form as well catches a second place that prints the name unescaped.
    EXPECT_EQ(html.find("Redcat <51>"), std::string::npos);
}

TEST(NightReportDocument, UnwritablePlaceFails) {
    auto report = TwoNights200();
    ASSERT_TRUE(report);
    // /proc accepts no new folders, even from root, so the write fails under any user.
    EXPECT_ANY_THROW(NightReportDocument::Write(*report, nullptr, "/proc/no-such-folder/report.html"));
}

}  // namespace

#include "reports/ReportItems.h"

namespace {

// The width is set once before the optics and once after, so both orders must lead to a new
// height: 300 × 4 / 6 = 200, then 301 × 4 / 6 = 200.67. The view is declared before the item and
// so outlives it.
TEST(FwhmMapView, HeightFollowsTheMap) {
    auto optics = std::make_shared<OpticsReport>();
    optics->Optics.Map.Cols = 6;
    optics->Optics.Map.Rows = 4;
    OpticsView view(optics);
    FwhmMapViewItem item;
    EXPECT_NEAR(item.implicitHeight(), 158, 0.01);  // no map: 0.66 of 240
    item.setWidth(300);
    item.SetOptics(&view);
    EXPECT_NEAR(item.implicitHeight(), 200, 0.01);
    item.setWidth(301);
    EXPECT_NEAR(item.implicitHeight(), 201, 0.01);  // 200.67 rounded
}

}  // namespace
