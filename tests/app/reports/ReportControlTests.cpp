// The drawn report controls painted into pictures and probed, their keys, and the QML layouts
// loaded offscreen: the tile, the legend item and the share card.
#include <cmath>
#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "../shell/WarningCounter.h"
#include "ReportTestRows.h"
#include "measure/SessionRules.h"
#include "reports/ReportItems.h"
#include "reports/ReportPaint.h"
#include "support/QtTestMain.h"

using namespace halvora::app::report;
using halvora::app::WarningCounter;
using reports_test::MakeRow;
using reports_test::RowSpec;
using reports_test::TimeOf;

namespace {

// Passed to SessionReport::Build to sort rows into nights by their observation date.
std::string NightOf(const ReportRow& row) { return halvora::engine::SessionRules::Night(row.Result->DateObs); }

// Turns specs into a report for the one night used throughout, so their dates have to fall in the
// night of 2024-03-14. The tests check the result before relying on it, as a report may be absent.
std::shared_ptr<const SessionReport> BuildOf(const std::vector<RowSpec>& specs) {
    std::vector<RowPtr> rows;
    for (const auto& s : specs) rows.push_back(MakeRow(s));
    return SessionReport::Build("M31", "2024-03-14", rows, NightOf);
}

// The fill is needed because a new QImage holds undefined pixels, and many checks take alpha 0 to
// mean that nothing was drawn there.
QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// Frames (start second, exposure) starting at 21:00 of the test night.
std::vector<ReportFrame> Frames(std::initializer_list<std::pair<int, double>> frames) {
    // Only the start and the exposure are filled in, which is enough for the lane cases.
    const UtcTime base = *SessionReport::ParseTime("2024-03-14T21:00:00");
    std::vector<ReportFrame> out;
    for (const auto& [start, exposure] : frames) {
        ReportFrame f;
        f.Start = base + std::chrono::seconds(start);
        f.Exposure = exposure;
        out.push_back(f);
    }
    return out;
}

using Lane = NightRibbon::Lane;

TEST(NightRibbon, LanesTable) {
    // An expected pair is the lane of a frame and the number of lanes its group shares, so {0, 1}
    // is a bar of full height.
    struct Case {
        std::vector<ReportFrame> Frames;
        std::vector<Lane> Expected;
    };
    // A lane is free again at the frame's end less a tolerance of 10% of the exposure, kept
    // between 1 s and 30 s. In the three-frame case the first frame ends at 300 s less 30 s, so
    // the frame at 280 s goes back to lane 0. For 5 s the tolerance is 1 s: a start at 4 s fits,
    // one at 3 s does not. For 600 s it is 30 s, so 570 s fits and 569 s does not.
    const Case cases[] = {
        {Frames({{0, 300}, {300, 300}}), {{0, 1}, {0, 1}}},
        // An overlap of up to 10 % of the exposure (30 s here) keeps full bars.
        {Frames({{0, 300}, {280, 300}}), {{0, 1}, {0, 1}}},
        {Frames({{0, 300}, {100, 300}}), {{0, 2}, {1, 2}}},
        {Frames({{0, 300}, {100, 300}, {280, 100}}), {{0, 2}, {1, 2}, {0, 2}}},
        // Short frames end at least 1 s early, long ones at most 30 s.
        {Frames({{0, 5}, {4, 5}}), {{0, 1}, {0, 1}}},
        {Frames({{0, 5}, {3, 5}}), {{0, 2}, {1, 2}}},
        {Frames({{0, 600}, {570, 60}}), {{0, 1}, {0, 1}}},
        {Frames({{0, 600}, {569, 60}}), {{0, 2}, {1, 2}}},
        // Order is by start, answers come in the order given.
        {Frames({{100, 300}, {0, 300}}), {{1, 2}, {0, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(NightRibbon::Lanes(c.Frames), c.Expected);
}

// The step is rounded up to the next 1, 2 or 5 times a power of ten: 1.5 gives 2, 3 gives 5 and
// 0.031 gives 0.05. A value that already is such a step stays, and zero or less falls back to 1,
// which keeps the axis from getting a step of no size.
TEST(NightRibbon, NiceStepTable) {
    const std::pair<double, double> cases[] = {{0, 1},   {-2, 1}, {0.25, 0.5}, {0.1, 0.1}, {1, 1},
                                               {1.5, 2}, {3, 5},  {7, 10},     {20, 20},   {0.031, 0.05}};
    for (const auto& [x, step] : cases) EXPECT_DOUBLE_EQ(NightRibbon::NiceStep(x), step) << x;
}

// The argument is the Sun's altitude in degrees. The blend at -15 runs from 07 0A 10 to 10 1C 32:
// red is 7 + 9 / 2 = 11, green 10 + 9 = 19, blue 16 + 17 = 33.
TEST(NightRibbon, SkyColourStops) {
    EXPECT_EQ(NightRibbon::SkyColour(-30), QColor(0x07, 0x0A, 0x10));
    EXPECT_EQ(NightRibbon::SkyColour(5), QColor(0x3A, 0x56, 0x80));
    EXPECT_EQ(NightRibbon::SkyColour(-12), QColor(0x10, 0x1C, 0x32));
    // Half way from -18 to -12: truncated channels.
    EXPECT_EQ(NightRibbon::SkyColour(-15), QColor(0x0B, 0x13, 0x21));
}

// The axis covers 40 + 5 + 40 min = 5100 s, so the bar starts at 400 × 2400 / 5100 = 188.2 and is
// 23.5 px wide, which puts its middle at 200.
TEST(NightRibbon, SingleFrameIsCentred) {
    auto report = BuildOf({{.DateObs = "2024-03-14T21:00:00", .ExpTime = "300"}});
    ASSERT_TRUE(report);
    QImage image = Canvas(400, 300);
    std::vector<NightRibbon::HitBox> hits;
    {
        QPainter painter(&image);
        NightRibbon::Paint(painter, QSizeF(400, 300), report.get(), nullptr, &hits);
    }
    ASSERT_EQ(hits.size(), 1u);
    // 40 min either side of a 5 min frame: the bar spans the middle.
    EXPECT_NEAR(hits[0].Box.left(), 400.0 * 2400 / 5100, 0.01);
    EXPECT_NEAR(hits[0].Box.center().x(), 200, 1.0);
    // The bar of a kept frame is green. Bounds are used in place of an exact colour, so a change
    // of shade or blending does not break the test.
    const QColor bar = image.pixelColor(200, 220);
    EXPECT_GT(bar.green(), 130);
    EXPECT_LT(bar.red(), 80);
    EXPECT_EQ(image.pixelColor(20, 150), QColor(0x07, 0x0A, 0x10));
    // Nothing but the background without a report.
    QImage empty = Canvas(400, 300);
    {
        QPainter painter(&empty);
        NightRibbon::Paint(painter, QSizeF(400, 300), nullptr, nullptr, &hits);
    }
    // The vector still held the box of the first painting, so this shows that Paint empties it
    // even without a report. Otherwise clicks could land on bars no longer drawn.
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(empty.pixelColor(200, 220), QColor(0x07, 0x0A, 0x10));
}

// The keys walk through the frames in order and stop at both ends without wrapping. A key the
// ribbon has no use for must come back unaccepted, so that a parent or shortcut can have it.
TEST(NightRibbon, ArrowAndEnterRules) {
    auto report = std::make_unique<NightReport>(
        BuildOf({{.DateObs = TimeOf(0)}, {.DateObs = TimeOf(1)}, {.DateObs = TimeOf(2)}}));
    NightRibbonItem ribbon;
    ribbon.SetReport(report.get());
    QSignalSpy opened(&ribbon, &NightRibbonItem::frameOpened);
    // Events are created as accepted, so a false result means that the ribbon ignored the key
    // itself.
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&ribbon, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(press(Qt::Key_Return));  // nothing selected: left to others
    EXPECT_EQ(opened.count(), 0);
    // With nothing selected, Right picks the first frame. Left at the first frame keeps it and is
    // still accepted, so the key does not leak to another control.
    EXPECT_TRUE(press(Qt::Key_Right));
    EXPECT_EQ(ribbon.SelectedFrame(), 0);
    EXPECT_TRUE(press(Qt::Key_Left));
    EXPECT_EQ(ribbon.SelectedFrame(), 0);
    // Three presses from frame 0 would reach 3, but the last index is 2.
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    EXPECT_EQ(ribbon.SelectedFrame(), 2);
    EXPECT_TRUE(press(Qt::Key_Return));
    ASSERT_EQ(opened.count(), 1);
    // The signal carries the index of the frame within the report.
    EXPECT_EQ(opened.at(0).at(0).toInt(), 2);
    EXPECT_FALSE(press(Qt::Key_A));
}

// A frame without a filter shows a dash in its place, so the text keeps its layout. Only the start
// is compared; what follows the exposure is left open.
TEST(NightRibbon, HoverDescription) {
    auto report = BuildOf({{.DateObs = TimeOf(0), .Filter = std::nullopt}, {.DateObs = TimeOf(1), .Filter = "Ha"}});
    ASSERT_TRUE(report);
    const std::string none = NightRibbon::Describe(report->Frames[0]);
    EXPECT_EQ(none.rfind("- · 300 s exposure · ", 0), 0u) << none;
    EXPECT_EQ(NightRibbon::Describe(report->Frames[1]).rfind("Ha · 300 s exposure · ", 0), 0u);
}

QImage PaintedRibbon(const std::shared_ptr<const SessionReport>& report, int w = 1000, int h = 300) {
    QImage image = Canvas(w, h);
    QPainter painter(&image);
    NightRibbon::Paint(painter, QSizeF(w, h), report.get(), nullptr, nullptr);
    return image;
}

// x of a UTC time "HH:MM" on the test night, on a ribbon `w` wide.
double XOf(const SessionReport& report, const std::string& clock, int w = 1000) {
    // Repeats the ribbon's time axis: 40 min before the first start to 40 min after the last
    // exposure ends. For frames from 19:40 to 20:12 of 300 s the axis is 19:00 to 20:57, 117 min,
    // so a minute takes about 8.5 px and 19:21 lies near x 179. The margins here must change
    // together with those of the ribbon. Frames must be in order of start and at least one is
    // needed.
    const UtcTime t = *SessionReport::ParseTime("2024-03-14T" + clock + ":00");
    const auto start = report.Frames.front().Start - std::chrono::minutes(40);
    const auto end = report.Frames.back().Start + std::chrono::seconds(int(report.Frames.back().Exposure)) +
                     std::chrono::minutes(40);
    return std::chrono::duration<double>(t - start).count() / std::chrono::duration<double>(end - start).count() * w;
}

// Columns holding a thin vertical line: a pixel in `rows` that stands out from the pixels four
// columns either side by `margin` in the given channel test, in at least `least` rows.
std::vector<int> LineColumns(const QImage& image, int fromRow, int toRow, const std::function<bool(QColor)>& lit,
                             int least) {
    std::vector<int> columns;
    // The loop keeps four columns away from both edges so that the compared neighbours exist.
    for (int x = 4; x < image.width() - 4; ++x) {
        int count = 0;
        // Both neighbours must be unlit, so a lit area eight or more columns wide, such as a
        // stretch of twilight sky, gives no column. A thin line may still give two adjacent ones,
        // which is why the tests compare the first and the last.
        for (int y = fromRow; y < toRow; ++y)
            if (lit(image.pixelColor(x, y)) && !lit(image.pixelColor(x - 4, y)) && !lit(image.pixelColor(x + 4, y))) ++count;
        if (count >= least) columns.push_back(x);
    }
    return columns;
}

std::vector<RowSpec> NightAt(const std::string& firstClock, std::vector<std::pair<std::string, std::string>> header,
                             std::vector<std::optional<std::string>> pierSides = {}) {
    std::vector<RowSpec> rows;
    // The clock has to be "HH:MM" with two digits for the hour, as the parts are cut out by
    // position. Five frames follow, 8 min apart.
    const int h = std::stoi(firstClock.substr(0, 2)), m = std::stoi(firstClock.substr(3, 2));
    for (int i = 0; i < 5; ++i) {
        const int minutes = h * 60 + m + i * 8;
        char when[32];
        std::snprintf(when, sizeof when, "2024-03-14T%02d:%02d:00", minutes / 60, minutes % 60);
        RowSpec row{.Name = "M31_000" + std::to_string(i) + ".fits", .DateObs = when, .Header = header};
        // Frames beyond the end of the list keep the pier side unset, so an empty list makes a
        // night without pier sides.
        if (size_t(i) < pierSides.size()) row.PierSide = pierSides[size_t(i)];
        rows.push_back(row);
    }
    return rows;
}

// The twilight line sits where the Sun crosses -18° at the site (astropy: 19:21 UTC at latitude
// and longitude 0 on 2024-03-14), with the dusk label left of it; a night wholly dark has an even
// sky and no line.
TEST(NightRibbon, TwilightLineAtTheSunsCrossingAndNoneInDarkness) {
    // The darkest sky has a blue of 16 and fails this test. Lighter twilight sky can pass it, but
    // it is broad, and LineColumns drops it.
    const auto blueLine = [](QColor c) { return c.blue() > 35 && c.blue() - c.red() > 20; };
    const std::vector<std::pair<std::string, std::string>> equator = {{"SITELAT", "0"}, {"SITELONG", "0"}};
    const auto dusk = BuildOf(NightAt("19:40", equator));
    // The Sun's altitude needs the site, so the test stops here if the latitude was not read from
    // the headers.
    ASSERT_TRUE(dusk && dusk->SiteLatitude);
    const QImage image = PaintedRibbon(dusk);
    const auto lines = LineColumns(image, 0, 48, blueLine, 4);
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.back() - lines.front(), 1) << "one line";
    // The width of one minute in pixels makes the tolerance a time: two minutes around the
    // crossing, whatever the scale of the ribbon.
    const double minute = XOf(*dusk, "19:22") - XOf(*dusk, "19:21");
    EXPECT_NEAR(lines.front(), XOf(*dusk, "19:21"), 2 * minute);
    // The sky is lighter before the line than after it, which is the darkest colour.
    EXPECT_GT(image.pixelColor(5, 20).blue(), 0x10 + 10);
    // 40 px are a little under five minutes after the crossing, where the sky must have reached
    // its end colour.
    EXPECT_EQ(image.pixelColor(lines.front() + 40, 20), QColor(0x07, 0x0A, 0x10));
    // The dusk label ends left of the line, at the bottom of the plot.
    const int bottom = 300 - 42, x = lines.front();
    // Counts bright pixels in the 18 rows where the label stands. The range is clipped to the
    // picture, because x - 200 may be negative.
    const auto labelPixels = [&](int from, int to) {
        int n = 0;
        for (int px = std::max(0, from); px < std::min(image.width(), to); ++px)
            for (int y = bottom - 22; y < bottom - 4; ++y) n += image.pixelColor(px, y).blue() > 120;
        return n;
    };
    EXPECT_GT(labelPixels(x - 200, x - 5), 20);
    EXPECT_EQ(labelPixels(x + 3, x + 200), 0);

    const auto dark = BuildOf(NightAt("23:30", equator));
    const QImage night = PaintedRibbon(dark);
    EXPECT_TRUE(LineColumns(night, 0, 48, blueLine, 4).empty());
    // The sky is probed every 7 px across the width, so a gradient in any part would show up.
    for (int px = 0; px < night.width(); px += 7) ASSERT_EQ(night.pixelColor(px, 20), QColor(0x07, 0x0A, 0x10)) << px;
}

// A change of pier side draws a solid flip line from y 34 down; without pier sides the target's
// meridian crossing is drawn dashed, once (RA 131.6024° crosses at longitude 0 at 21:14:30 UTC by
// the mean sidereal time's formula); pier sides that never change draw neither.
TEST(NightRibbon, FlipLineOrEstimatedMeridian) {
    // Picks out the yellow of the flip and meridian lines; the upper bound on blue keeps white
    // text out.
    const auto yellow = [](QColor c) { return c.red() > 180 && c.green() > 140 && c.blue() < 150; };
    const int bottom = 300 - 42;
    // The share of lit rows between y 80 and y 228 tells a solid line, close to 1, from a dashed
    // one, which is lit for only part of the way.
    const auto litShare = [&](const QImage& image, int x) {
        int lit = 0;
        for (int y = 80; y < bottom - 30; ++y) lit += yellow(image.pixelColor(x, y));
        return double(lit) / (bottom - 30 - 80);
    };
    const std::vector<std::pair<std::string, std::string>> placed = {
        {"SITELAT", "45"}, {"SITELONG", "0"}, {"RA", "131.6024"}, {"DEC", "20"}};

    // The side changes between the second and the third frame, so exactly one flip is expected.
    const auto flipped = BuildOf(NightAt("21:00", placed, {"East", "East", "West", "West", "West"}));
    ASSERT_EQ(flipped->MeridianFlips.size(), 1u);
    const QImage a = PaintedRibbon(flipped);
    const auto flipLines = LineColumns(a, 80, bottom - 30, yellow, 20);
    ASSERT_FALSE(flipLines.empty());
    // The second frame runs from 21:08 to 21:13 and the third starts at 21:16, so the middle is
    // 21:14:30, half a minute's width past the position of 21:14.
    const double minute = XOf(*flipped, "21:14") - XOf(*flipped, "21:13");
    // Half way between the second frame's end (21:13) and the third's start (21:16).
    EXPECT_NEAR(flipLines.front(), XOf(*flipped, "21:14") + 0.5 * minute, 2);
    EXPECT_GT(litShare(a, flipLines.front()), 0.9) << "solid";
    EXPECT_FALSE(yellow(a.pixelColor(flipLines.front(), 20))) << "the line starts at y 34";

    const auto estimated = BuildOf(NightAt("21:00", placed));
    // The estimate stands in for pier sides the headers do not give, so the night must have none.
    ASSERT_FALSE(estimated->HasPierSides);
    const QImage b = PaintedRibbon(estimated);
    const auto meridian = LineColumns(b, 80, bottom - 30, yellow, 20);
    ASSERT_FALSE(meridian.empty());
    EXPECT_LE(meridian.back() - meridian.front(), 2) << "drawn once";
    // The crossing at 21:14:30 is half a minute from the compared time, within the tolerance of
    // one.
    EXPECT_NEAR(meridian.front(), XOf(*estimated, "21:14"), minute);
    const double share = litShare(b, meridian.front());
    EXPECT_GT(share, 0.3);
    EXPECT_LT(share, 0.8) << "dashed";

    // Known pier sides rule out the estimate even when they show no flip. The target is the same
    // as above, so only the sides can make the line go away.
    const auto steady = BuildOf(NightAt("21:00", placed, {"East", "East", "East", "East", "East"}));
    EXPECT_TRUE(LineColumns(PaintedRibbon(steady), 80, bottom - 30, yellow, 20).empty());
}

// A click on a bar selects it and a double click opens it; a click beside every bar does nothing.
TEST(NightRibbon, ClicksSelectAndDoubleClicksOpen) {
    // The report is declared before the ribbon that points to it, so it is destroyed after it.
    auto report = std::make_unique<NightReport>(
        BuildOf({{.DateObs = TimeOf(0)}, {.DateObs = TimeOf(1)}, {.DateObs = TimeOf(2)}}));
    NightRibbonItem ribbon;
    ribbon.setSize(QSizeF(600, 300));
    ribbon.SetReport(report.get());
    // The ribbon is in no window that would paint it, so it is painted once by hand before the
    // mouse events are sent.
    QImage image = Canvas(600, 300);
    {
        QPainter painter(&image);
        ribbon.paint(&painter);
    }
    // A second painting at the same size yields the boxes to aim at. Both sizes must stay equal,
    // or the centres would miss the bars of the item.
    std::vector<NightRibbon::HitBox> hits;
    {
        QImage probe = Canvas(600, 300);
        QPainter painter(&probe);
        NightRibbon::Paint(painter, QSizeF(600, 300), report->Report().get(), nullptr, &hits);
    }
    ASSERT_EQ(hits.size(), 3u);
    QSignalSpy opened(&ribbon, &NightRibbonItem::frameOpened);
    const auto send = [&](QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ribbon, &event);
        return event.isAccepted();
    };
    // x 5 lies in the empty margin before the first frame. The press is left unaccepted and the
    // selection stays at -1, which stands for none.
    EXPECT_FALSE(send(QEvent::MouseButtonPress, QPointF(5, 150)));
    EXPECT_EQ(ribbon.SelectedFrame(), -1);
    EXPECT_TRUE(send(QEvent::MouseButtonPress, hits[1].Box.center()));
    EXPECT_EQ(ribbon.SelectedFrame(), 1);
    EXPECT_EQ(opened.count(), 0);
    // The double click comes without a press before it, so it has to move the selection from 1 to
    // 2 itself as well as open the frame.
    EXPECT_TRUE(send(QEvent::MouseButtonDblClick, hits[2].Box.center()));
    EXPECT_EQ(ribbon.SelectedFrame(), 2);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toInt(), 2);
}

// Bins are 0.25 px wide and returned as index and count: 2.6 / 0.25 is 10.4, bin 10, and half the
// size, 1.3, gives 5.2, bin 5. On a width of 750 the scale runs 100 px per pixel of star size from
// 1 on, so 0.5 and 12 lie outside it and are held at the ends.
TEST(SamplingGauge, BinsForTwoPointSix) {
    const double values[] = {2.6};
    EXPECT_EQ(SamplingGauge::Histogram(values), (std::vector<std::pair<int, int>>{{10, 1}}));
    const double binned[] = {1.3};
    EXPECT_EQ(SamplingGauge::Histogram(binned), (std::vector<std::pair<int, int>>{{5, 1}}));
    EXPECT_DOUBLE_EQ(SamplingGauge::X(0.5, 750), 0);
    EXPECT_DOUBLE_EQ(SamplingGauge::X(12, 750), 750);

    auto report = BuildOf({{.FwhmPx = 2.6, .PixelScale = 1.2}});
    ASSERT_TRUE(report);
    QImage image = Canvas(500, 150);
    {
        QPainter painter(&image);
        SamplingGauge::Paint(painter, QSizeF(500, 150), report.get());
    }
    // As shot: a filled column over 2.5-2.75 px (x 100 to 116.7), 44 high, standing on y 74.
    EXPECT_GT(image.pixelColor(108, 50).alpha(), 150);
    EXPECT_EQ(image.pixelColor(108, 20).alpha(), 0);
    // Binned: only a dashed outline over 1.25-1.5 px (x 16.7 to 33.3); its inside stays clear.
    EXPECT_EQ(image.pixelColor(25, 50).alpha(), 0);
    // The colour bar runs the whole width.
    EXPECT_GT(image.pixelColor(250, 87).alpha(), 200);
}

// A single point gives neither a span of time nor a range of values. It must still show, as a
// short mark in the middle near the bottom, and not vanish or divide by zero.
TEST(Sparkline, OnePointLineIsCentredAboveTheBottom) {
    const SparkPoint point{5.0, QColor(Qt::red)};
    QImage image = Canvas(100, 30);
    {
        QPainter painter(&image);
        Sparkline::Paint(painter, QSizeF(100, 30), std::span(&point, 1), SparkMode::Line, std::nullopt);
    }
    // The red is only bounded from below because smoothing may thin the line, while green at 0
    // shows that the point's own colour was used.
    EXPECT_GT(image.pixelColor(50, 27).red(), 150);
    EXPECT_EQ(image.pixelColor(50, 27).green(), 0);
    EXPECT_EQ(image.pixelColor(50, 15).alpha(), 0);
    EXPECT_EQ(image.pixelColor(50, 22).alpha(), 0);
}

// Three points on 30 px get 10 px each. The point without a colour keeps its place, so the third
// bar still stands at 20 and does not move up.
TEST(Sparkline, BarsSkipPointsWithoutBrush) {
    const SparkPoint points[] = {{1.0, QColor(Qt::green)}, {1.0, std::nullopt}, {1.0, QColor(Qt::green)}};
    QImage image = Canvas(30, 10);
    {
        QPainter painter(&image);
        Sparkline::Paint(painter, QSizeF(30, 10), points, SparkMode::Bars, std::nullopt);
    }
    EXPECT_EQ(image.pixelColor(4, 5), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(14, 5).alpha(), 0);
    EXPECT_EQ(image.pixelColor(9, 5).alpha(), 0);  // the gap between bars
    EXPECT_EQ(image.pixelColor(24, 5), QColor(Qt::green));
}

// Lengths are measured against Scale, not against the sum of the segments: 300 of 600 takes 100 of
// 200 px. With one segment left out the right half shows the bar's dark background.
TEST(SegmentBar, FullFilterFillsTheBar) {
    FilterKept full;
    full.Scale = 600;
    full.Segments = {{QColor(Qt::green), 300}, {QColor(Qt::red), 300}};
    FilterKept half = full;
    half.Segments = {{QColor(Qt::green), 300}};
    QImage a = Canvas(200, 16), b = Canvas(200, 16);
    {
        QPainter pa(&a), pb(&b);
        SegmentBar::Paint(pa, QSizeF(200, 16), &full);
        SegmentBar::Paint(pb, QSizeF(200, 16), &half);
    }
    EXPECT_EQ(a.pixelColor(50, 8), QColor(Qt::green));
    EXPECT_EQ(a.pixelColor(150, 8), QColor(Qt::red));
    EXPECT_EQ(b.pixelColor(150, 8), QColor(0x1A, 0x20, 0x2B));
}

// Builds a component from a line of QML and puts it into the window's scene. The caller owns the
// result, and the engine and the window must outlive it. A failure is recorded with the QML error
// and null is returned, so callers have to check before use.
QObject* Load(QQmlEngine& engine, const QString& type, const QVariantMap& properties, QQuickWindow& window) {
    engine.addImportPath(QStringLiteral("qrc:/"));  // where the module's qmldir is built in
    QQmlComponent component(&engine);
    component.setData(("import QtQuick\nimport Orvella.Reports\n" + type + " {}").toUtf8(), QUrl("inline.qml"));
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    // The properties are set while the object is created, so required ones are met and bindings do
    // not first run without a report.
    QObject* object = component.createWithInitialProperties(properties);
    if (!object) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    // This sets the visual parent only and does not hand over ownership, so the unique_ptr of the
    // caller still deletes the object.
    if (auto* item = qobject_cast<QQuickItem*>(object)) item->setParentItem(window.contentItem());
    return object;
}

// Frames 0 to 7 are L and 8 to 11 Ha. Frames 4 and 9 are bad, so both filters have one loss.
// Without sizes the pixel scale is still set, which leaves the star size as the only thing
// missing.
std::vector<RowSpec> NightOfTwoFilters(bool sizes) {
    std::vector<RowSpec> specs;
    for (int i = 0; i < 12; ++i)
        specs.push_back({.DateObs = TimeOf(i), .Filter = i < 8 ? "L" : "Ha",
                         .Verdict = i % 5 == 4 ? "bad" : "good", .RejectedFor = halvora::engine::IssueClass::Clouds,
                         .FwhmPx = sizes ? std::optional<double>(2.5 + 0.1 * i) : std::nullopt, .PixelScale = 1.4,
                         .Header = {{"SITELAT", "51.5"}, {"SITELONG", "-0.1"}, {"RA", "10.68"}, {"DEC", "41.27"},
                                    {"TELESCOP", "Redcat 51"}, {"FOCALLEN", "250"}}});
    return specs;
}

TEST(ReportQml, EveryFileLoadsWithoutWarnings) {
    // Made before the engine, so that warnings from loading and from the first bindings are
    // counted too.
    WarningCounter warnings;
    QQmlEngine engine;
    QQuickWindow window;
    // The report comes before the objects that refer to it, so it is still there while they are
    // destroyed.
    auto report = std::make_unique<NightReport>(BuildOf(NightOfTwoFilters(true)));
    std::unique_ptr<QObject> tile(Load(engine, "StatTile", {{"label", "Frames kept"}, {"value", "3 of 4"}}, window));
    std::unique_ptr<QObject> legend(Load(engine, "LegendItem", {{"text", "Kept"}}, window));
    std::unique_ptr<QObject> card(Load(engine, "ShareCard", {{"report", QVariant::fromValue(report.get())}}, window));
    ASSERT_TRUE(tile && legend && card);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(ReportQml, ShareCardRendersAtTwiceItsWidth) {
    WarningCounter warnings;
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(1200, 1400);
    auto report = std::make_unique<NightReport>(BuildOf(NightOfTwoFilters(true)));
    std::unique_ptr<QObject> object(Load(engine, "ShareCard", {{"report", QVariant::fromValue(report.get())}}, window));
    auto* card = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(card);
    // The window has to be shown for the scene to be rendered, without which the grab would not
    // deliver a picture.
    window.show();
    EXPECT_EQ(card->width(), 1200);
    const QSize target(int(card->width() * 2), int(card->height() * 2));
    // The grab finishes later, in the event loop, so the picture may be read only after the ready
    // signal. Asking for twice the size renders the scene anew at 2400 px.
    auto result = card->grabToImage(target);
    ASSERT_TRUE(result);
    QSignalSpy ready(result.data(), &QQuickItemGrabResult::ready);
    ASSERT_TRUE(ready.wait(5000));
    const QImage image = result->image();
    EXPECT_EQ(image.width(), 2400);
    // More than 20 different colours among every seventh pixel both ways show that real content
    // was drawn and not an empty card.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
    auto* tiles = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(card, "tileFwhm"));
    ASSERT_TRUE(tiles);
    EXPECT_TRUE(tiles->isVisible());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Every cause of loss in one night, so both legends run over more than one line.
std::vector<RowSpec> NightOfEveryLoss() {
    using halvora::engine::IssueClass;
    // None is in the list as well: a frame rejected without a cause must still show up among the
    // losses.
    const IssueClass causes[] = {IssueClass::Clouds, IssueClass::BrightSky, IssueClass::Roundness, IssueClass::Soft,
                                 IssueClass::LowAltitude, IssueClass::None};
    std::vector<RowSpec> specs = {{.DateObs = TimeOf(0), .FwhmPx = 2.5, .PixelScale = 1.4}};
    for (int i = 0; i < 6; ++i)
        specs.push_back({.DateObs = TimeOf(i + 1), .Verdict = "bad", .RejectedFor = causes[i], .FwhmPx = 2.6});
    // The frame rejected by hand is the seventh kind of loss, beside the six causes above. The
    // first frame is the only one kept.
    specs.push_back({.DateObs = TimeOf(7), .Verdict = "bad", .Manual = true, .FwhmPx = 2.7});
    return specs;
}

// The visible gaps between a flow's entries (their right padding is not seen) and between its lines.
struct FlowGaps {
    // Equal gaps fall together in a set, so comparing with a set of one value checks that the
    // spacing is the same throughout.
    std::set<int> Items, Lines;
};
// Walks through the entries in their order and compares neighbours. The same y means the same line
// and gives a gap between entries; a different y means a new line, measured from the bottom of the
// entry before. That only gives the line spacing when the entries of a line are equally high.
FlowGaps GapsOf(QQuickItem* flow) {
    FlowGaps gaps;
    const QQuickItem* previous = nullptr;
    for (QQuickItem* child : flow->childItems()) {
        // Hidden and empty entries take no place in a flow, so counting them would give false
        // gaps.
        if (!child->isVisible() || child->width() <= 0) continue;
        if (previous) {
            // The half pixel allows for positions that are not whole numbers.
            if (std::abs(child->y() - previous->y()) < 0.5)
                gaps.Items.insert(int(std::lround(child->x() - (previous->x() + previous->width() -
                                                                  previous->property("rightPadding").toDouble()))));
            else
                gaps.Lines.insert(int(std::lround(child->y() - (previous->y() + previous->height()))));
        }
        previous = child;
    }
    return gaps;
}

// The timeline's legend keeps its entries 16 apart and its lines 2 apart; the losses 18 and 4.
TEST(ReportQml, ShareCardLegendsSpaceEntriesAndLinesApart) {
    WarningCounter warnings;
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(1200, 1400);
    auto report = std::make_unique<NightReport>(BuildOf(NightOfEveryLoss()));
    // Guards the setup: with fewer losses the legend might not fill more than one line.
    ASSERT_EQ(report->Report()->Losses.size(), 7u);
    std::unique_ptr<QObject> object(Load(engine, "ShareCard", {{"report", QVariant::fromValue(report.get())}}, window));
    auto* card = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(card);
    window.show();
    // Lets the layout settle before the flows are looked up and narrowed.
    QCoreApplication::processEvents();
    struct Case {
        const char* Flow;
        int ItemGap, LineGap;
    } cases[] = {{"cardLegend", 16, 2}, {"cardLosses", 18, 4}};
    for (const Case& c : cases) {
        auto* flow = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(card, c.Flow));
        ASSERT_TRUE(flow) << c.Flow;
        // Narrowed so that the entries take more than one line.
        QQmlProperty(flow, QStringLiteral("Layout.maximumWidth"), qmlContext(flow)).write(260);
        (void)QTest::qWaitFor([&] { return !GapsOf(flow).Lines.empty(); }, 2000);
        // The flow moves its entries only when the event loop runs, hence the wait above. Its
        // result is dropped, because an empty set of lines is reported below with the name of the
        // flow.
        const FlowGaps gaps = GapsOf(flow);
        EXPECT_EQ(gaps.Items, std::set<int>{c.ItemGap}) << c.Flow;
        ASSERT_FALSE(gaps.Lines.empty()) << c.Flow << " fits on one line";
        EXPECT_EQ(gaps.Lines, std::set<int>{c.LineGap}) << c.Flow;
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// A night without losses and without a pixel scale: no "Rejected for", "Nothing lost this night.",
// the time lost "none" in green, and the hint about the pixel scale instead of the gauge.
TEST(ReportQml, ShareCardWithoutLossesOrPixelScale) {
    WarningCounter warnings;
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(1200, 1400);
    std::vector<RowSpec> specs;
    // Star sizes are given but no pixel scale, so the gauge lacks just one of its two inputs.
    for (int i = 0; i < 3; ++i) specs.push_back({.DateObs = TimeOf(i), .FwhmPx = 2.5});
    auto report = std::make_unique<NightReport>(BuildOf(specs));
    std::unique_ptr<QObject> object(Load(engine, "ShareCard", {{"report", QVariant::fromValue(report.get())}}, window));
    auto* card = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(card);
    window.show();
    QCoreApplication::processEvents();
    // Gives null for a missing name as well as for an object that is not an item, so the names are
    // checked once before they are used.
    const auto item = [&](const char* name) { return qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(card, name)); };
    ASSERT_TRUE(item("cardRejectedFor") && item("cardNothingLost") && item("cardGauge"));
    EXPECT_FALSE(item("cardRejectedFor")->isVisible());
    EXPECT_TRUE(item("cardNothingLost")->isVisible());
    EXPECT_EQ(item("cardNothingLost")->property("text").toString(), QStringLiteral("Nothing lost this night."));
    EXPECT_FALSE(item("cardGauge")->isVisible());
    // Both start as false, so a text that is not found at all fails the test just like one that is
    // hidden or has the wrong colour.
    bool hint = false, none = false;
    // The tile and the hint are found by what they show, not by an object name. Asking an item for
    // a property it lacks gives an empty string, so the walk can query any item. A std::function
    // is used because the lambda calls itself.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        const QString text = at->property("text").toString();
        if (text == QStringLiteral("Needs star sizes and the pixel scale (focal length and pixel size in the headers).")) hint = at->isVisible();
        if (at->property("value").toString() == QStringLiteral("none") &&
            at->property("caption").toString() == QStringLiteral("every frame was kept"))
            none = at->property("valueBrush").value<QColor>() == QColor(0x3F, 0xB9, 0x50);
        for (QQuickItem* child : at->childItems()) walk(child);
    };
    walk(card);
    EXPECT_TRUE(hint);
    EXPECT_TRUE(none);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The footer's framed mark is the application's square icon.
TEST(ReportQml, ShareCardFooterShowsTheApplicationIcon) {
    QQmlEngine engine;
    QQuickWindow window;
    auto report = std::make_unique<NightReport>(BuildOf(NightOfTwoFilters(true)));
    std::unique_ptr<QObject> object(Load(engine, "ShareCard", {{"report", QVariant::fromValue(report.get())}}, window));
    auto* card = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(card);
    auto* icon = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(card, "cardIcon"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->property("source").toUrl(), QUrl(QStringLiteral("qrc:/assets/orvella.svg")));
    // The icon is 1.5 wider than its 28 wide frame, so its edge reaches beyond the frame on
    // purpose.
    EXPECT_DOUBLE_EQ(icon->width(), 29.5);
    EXPECT_DOUBLE_EQ(icon->parentItem()->width(), 28);
}

// When the star size tile is hidden, the other tiles must take over its space and leave no hole.
TEST(ReportQml, WithoutStarSizesThreeTilesShareTheRow) {
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(1200, 1400);
    auto report = std::make_unique<NightReport>(BuildOf(NightOfTwoFilters(false)));
    std::unique_ptr<QObject> object(Load(engine, "ShareCard", {{"report", QVariant::fromValue(report.get())}}, window));
    auto* card = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(card);
    window.show();
    QCoreApplication::processEvents();
    auto* fwhm = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(card, "tileFwhm"));
    auto* kept = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(card, "tileKept"));
    ASSERT_TRUE(fwhm && kept);
    EXPECT_FALSE(fwhm->isVisible());
    // Three tiles and two gaps of 12 fill a row of 1120, which gives (1120 - 24) / 3 = 365.3 each.
    // The tolerance of 1 allows for rounding to whole pixels.
    EXPECT_NEAR(kept->width(), (1120 - 2 * 12) / 3.0, 1.0);
    auto* nothing = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(card, "cardNothingLost"));
    ASSERT_TRUE(nothing);
    // Two of the twelve frames are bad, so the text for a night without losses must stay hidden.
    EXPECT_FALSE(nothing->isVisible());
}

}  // namespace
