// The revisit plan: its altitude floor, texts of days and durations, the memo and a plan made at
// breakfast time.
#include <gtest/gtest.h>

#include "ReportTestRows.h"
#include "reports/TargetPlan.h"

using namespace halvora::app::report;
using reports_test::MakeRow;
using reports_test::RowSpec;
using std::chrono::year_month_day;

namespace {

year_month_day Ymd(int y, unsigned m, unsigned d) {
    return year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

// One row per altitude, all with the same verdict. Result points to a const object, so the cast is
// needed to set the altitude after the row has been made.
std::vector<RowPtr> AltitudeRows(std::vector<double> altitudes, const std::string& verdict = "good") {
    std::vector<RowPtr> rows;
    for (double a : altitudes) {
        auto row = MakeRow({.Verdict = verdict});
        std::const_pointer_cast<halvora::engine::FrameResult>(row->Result)->Altitude = a;
        rows.push_back(row);
    }
    return rows;
}

TEST(TargetPlan, LowestAltitude) {
    // The lowest of ten values, 25, is passed over as a stray and the next one, 31, is taken. One
    // frame shot unusually low thus does not pull the floor down.
    EXPECT_EQ(TargetPlan::LowestAltitude(AltitudeRows({25, 31, 40, 41, 42, 43, 44, 45, 46, 47})), 31);
    // The floor is held between 10° and 60°, so 8.6 is raised and 75 is lowered.
    EXPECT_EQ(TargetPlan::LowestAltitude(AltitudeRows({8.6})), 10);
    EXPECT_EQ(TargetPlan::LowestAltitude(AltitudeRows({75})), 60);
    // Rejected frames do not count. With no good frame left, or no rows at all, the floor is 30°.
    EXPECT_EQ(TargetPlan::LowestAltitude(AltitudeRows({20, 25}, "bad")), 30);
    EXPECT_EQ(TargetPlan::LowestAltitude({}), 30);
}

TEST(TargetPlan, DaysDatesAndHours) {
    const auto today = Ymd(2026, 3, 4);  // a Wednesday
    EXPECT_EQ(TargetPlan::Day(Ymd(2026, 3, 4), today), "tonight");
    // An evening already past also reads "tonight".
    EXPECT_EQ(TargetPlan::Day(Ymd(2026, 3, 3), today), "tonight");
    EXPECT_EQ(TargetPlan::Day(Ymd(2026, 3, 5), today), "tomorrow night");
    // A night a few days ahead needs just its weekday. Ten days ahead the weekday alone would be
    // unclear, so the date is added, and in another year the year as well.
    EXPECT_EQ(TargetPlan::Day(Ymd(2026, 3, 6), today), "Friday");
    EXPECT_EQ(TargetPlan::Day(Ymd(2026, 3, 14), today), "Sat 14 Mar");
    EXPECT_EQ(TargetPlan::Day(Ymd(2027, 1, 2), today), "Sat 2 Jan 2027");
    // Less than an hour is given in minutes, 0.75 × 60 = 45. From one hour on there is one
    // decimal, left out when the number is whole.
    EXPECT_EQ(TargetPlan::Hours(0.75), "45 min");
    EXPECT_EQ(TargetPlan::Hours(1), "1 h");
    EXPECT_EQ(TargetPlan::Hours(2.34), "2.3 h");
    EXPECT_EQ(TargetPlan::Hours(7), "7 h");
}

TEST(TargetPlan, LinesAndSeasonFromNights) {
    std::vector<halvora::engine::PlanNight> nights(20);
    const auto today = Ymd(2026, 3, 4);
    for (size_t i = 0; i < nights.size(); ++i) {
        nights[i].Evening = year_month_day{std::chrono::sys_days(today) + std::chrono::days(int(i))};
        // The hours above the floor rise from 2.0 on the first night to 2.0 + 19 × 0.1 = 3.9 on
        // the last. The season text below quotes these two numbers.
        nights[i].UpHours = 2.0 + 0.1 * double(i);
    }
    // Night 3 is Saturday 7 March. Its window of 90 minutes from 20:00 matches the 1.5 usable
    // hours.
    nights[3].UsableHours = 1.5;
    nights[3].StartUtc = halvora::engine::SkyTime(std::chrono::sys_days(Ymd(2026, 3, 7)) + std::chrono::hours(20));
    nights[3].EndUtc = *nights[3].StartUtc + std::chrono::minutes(90);
    nights[3].MoonUp = true;
    nights[3].MoonLit = 0.52;
    nights[5].UsableHours = 1.2;  // good, but without a window: only counted
    // Stands in for the time zone conversion by leaving UTC as it is, so the expected clock times
    // equal the ones set above.
    const TargetPlan::ToLocal utc = [](halvora::engine::SkyTime t) { return std::chrono::floor<std::chrono::seconds>(t); };
    // The last argument is the number of usable hours that makes a night good. At 1.0, nights 3
    // and 5 qualify, which gives the "2 good nights". The filters are passed out of order to show
    // that the label sorts them.
    const PlanLine line = TargetPlan::Line("Narrowband", {"SII", "Ha", "OIII"}, nights, today, utc, 1.0);
    EXPECT_EQ(line.Label, "Narrowband (Ha, OIII, SII)");
    EXPECT_EQ(line.Next, "Saturday, 20:00–21:30");
    EXPECT_EQ(line.Detail, "1.5 h · Moon 52% lit · 2 good nights in the next two weeks");
    // A Moon that is up but just 4% lit is treated as no Moon.
    nights[3].MoonLit = 0.04;
    // Finding the text at position 0 tests that the detail starts with it, so the count of nights
    // after it does not matter.
    EXPECT_EQ(TargetPlan::Line("Broadband", {"L"}, nights, today, utc, 1.0).Detail.rfind("1.5 h · no Moon · ", 0), 0u);
    // The Moon is now below the horizon, and this is said whatever part of it is lit.
    nights[3].MoonUp = false;
    EXPECT_EQ(TargetPlan::Line("Broadband", {"L"}, nights, today, utc, 1.0).Detail.rfind("1.5 h · Moon down · ", 0), 0u);
    // No night reaches 5 usable hours, so there is no date to offer.
    EXPECT_EQ(TargetPlan::Line("Broadband", {"L"}, nights, today, utc, 5.0).Next, "No good night in the coming year");
    // Every night has at least the 1 hour asked for, so the season has no start or end to name.
    EXPECT_EQ(TargetPlan::SeasonText(nights, today, 1.0, 30), "In season all year: 2 h a night now, at most 3.9 h.");
    // At 9 hours even the best night, with 3.9, falls short. The 31 passed in is the altitude
    // quoted in the text.
    EXPECT_EQ(TargetPlan::SeasonText(nights, today, 9.0, 31), "It never stands above 31° in full darkness from this site.");
}

std::vector<RowPtr> SiteRows() {
    return {MakeRow({.DateObs = "2024-03-14T22:00:00", .Filter = "L",
                     .Header = {{"SITELAT", "51.5"}, {"SITELONG", "0"}, {"RA", "148.9"}, {"DEC", "69.07"}}}),
            MakeRow({.DateObs = "2024-03-14T23:00:00", .Filter = "Ha",
                     .Header = {{"SITELAT", "51.5"}, {"SITELONG", "0"}, {"OBJCTRA", "09 55 33"}, {"OBJCTDEC", "+69 03 55"}}})};
}

// Build takes this to tell narrowband rows from broadband ones. A row without a filter counts as
// broadband.
bool IsHa(const ReportRow& row) { return row.Result->Filter.value_or("") == "Ha"; }

TEST(TargetPlan, MorningPlanStartsTonightAndIsKeptWithinTheHour) {
    const auto rows = SiteRows();
    // Eight in the morning UTC on the 15th, when the night that began on the 14th is over.
    const auto at8 = halvora::engine::SkyTime(std::chrono::sys_days(Ymd(2024, 3, 15)) + std::chrono::hours(8));
    auto plan = TargetPlan::Build("M81", rows, IsHa, at8);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->Nights.size(), 365u);
    EXPECT_EQ(plan->Nights.front().Evening, Ymd(2024, 3, 15));  // the past night has no darkness left
    ASSERT_EQ(plan->Lines.size(), 2u);
    EXPECT_EQ(plan->Lines[0].Label, "Broadband (L)");
    EXPECT_EQ(plan->Lines[1].Label, "Narrowband (Ha)");
    EXPECT_EQ(plan->Lines[1].Next.rfind("tonight, ", 0), 0u) << plan->Lines[1].Next;
    EXPECT_EQ(plan->Basis.rfind("Above 30° (about as low as you have shot it) in full darkness, from 51.5° N 0.0° E. ", 0), 0u)
        << plan->Basis;
    // Compares pointers: within the hour Build hands back the very same plan, and after 61 minutes
    // a new one. The old plan is still held here, so the new one cannot happen to get its address.
    EXPECT_EQ(TargetPlan::Build("M81", rows, IsHa, at8 + std::chrono::minutes(40)), plan);
    EXPECT_NE(TargetPlan::Build("M81", rows, IsHa, at8 + std::chrono::minutes(61)), plan);
}

TEST(TargetPlan, NoSiteGivesNone) {
    // The target's position is known but the site is not. Without a latitude and longitude there
    // is no altitude to work out, so the result is null.
    const std::vector<RowPtr> rows = {MakeRow({.Header = {{"RA", "10"}, {"DEC", "41"}}})};
    EXPECT_FALSE(TargetPlan::Build("M31", rows, IsHa, halvora::engine::SkyTime(std::chrono::sys_days(Ymd(2024, 3, 15)))));
}

}  // namespace

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include "../shell/WarningCounter.h"
#include "reports/ReportItems.h"
#include "reports/ReportPaint.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"

using halvora::app::WarningCounter;

namespace {

// A year of equal nights starting on the given day of March 2026. Flat bars make the expected
// pixel heights easy to work out. The plan is not const, so that a test can change it before
// drawing.
std::shared_ptr<TargetPlan> ChartPlan(double upHours, unsigned firstDay) {
    auto plan = std::make_shared<TargetPlan>();
    plan->Target = "M81";
    plan->GoodNightHours = 0.25;
    for (int i = 0; i < 365; ++i) {
        halvora::engine::PlanNight night;
        night.Evening = year_month_day{std::chrono::sys_days(Ymd(2026, 3, firstDay)) + std::chrono::days(i)};
        night.UpHours = upHours;
        plan->Nights.push_back(night);
    }
    return plan;
}

// Counts the pixels in the area that are not fully transparent. QRect's bottom and right are the
// last row and column inside it, hence the <= in both loops. The area must lie within the image.
int Painted(const QImage& image, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

QImage Chart(const TargetPlan& plan, int width) {
    QImage image(width, 96, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing it to transparent is what lets the tests take
    // any alpha above 0 as painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SeasonChart::Paint(painter, QSizeF(width, 96), &plan);
    return image;
}

TEST(SeasonChart, ScaleAtLeastOneHourAndNarrowDrawsNothing) {
    const auto plan = ChartPlan(0.5, 4);
    const QImage image = Chart(*plan, 600);
    // Base line at 80, a full bar 66 high: half an hour of a 1 h scale reaches y 47.
    EXPECT_GT(qAlpha(image.pixel(300, 60)), 0);
    // If the scale shrank to the longest night, half an hour would fill the full height up to y
    // 14, and this pixel would be painted.
    EXPECT_EQ(qAlpha(image.pixel(300, 40)), 0);
    // At a width of 49 the chart draws nothing at all.
    EXPECT_EQ(Painted(Chart(*plan, 49), QRect(0, 0, 49, 96)), 0);
}

TEST(SeasonChart, FirstMonthLabelOnlyUpToTheFifteenth) {
    // Night 0 on the 4th gets a label under its tick; on the 20th none until the 1st of next month.
    const QImage early = Chart(*ChartPlan(2, 4), 600), late = Chart(*ChartPlan(2, 20), 600);
    EXPECT_GT(Painted(early, QRect(2, 86, 14, 8)), 0);
    // From 20 March, 1 April is night 12, at about x 19.7. Its label is thus to the right of this
    // area, which ends at x 15.
    EXPECT_EQ(Painted(late, QRect(2, 86, 14, 8)), 0);
}

// The dashes of the good-night line along one row: 3 drawn, then 4 left out, from x 0.
TEST(SeasonChart, UsableBarsOverTheUpBarsAndTheDashedGoodNightLine) {
    auto plan = ChartPlan(2, 4);
    for (auto& night : plan->Nights) night.UsableHours = 1;
    const QImage image = Chart(*plan, 600);
    // Base line at 80, a full bar 66 high on a 2 h scale: up to y 14, usable to y 47.
    const QColor up = image.pixelColor(300, 30), usable = image.pixelColor(300, 60);
    // Alpha is stored in 8 bits, so 0.3 cannot be met exactly.
    EXPECT_NEAR(up.alphaF(), 0.3, 0.01);
    EXPECT_EQ(usable, QColor(0x8E, 0x6F, 0xD0));
    EXPECT_EQ(qAlpha(image.pixel(300, 10)), 0);

    // No bars: the line alone, a quarter hour of a 1 h scale, at y 63.5.
    auto empty = ChartPlan(0, 4);
    const QImage line = Chart(*empty, 600);
    std::vector<int> drawn;
    // Looks at a strip four rows high around y 63.5, so the test does not depend on how the line
    // is spread over neighbouring rows.
    for (int x = 0; x < 600; ++x) drawn.push_back(Painted(line, QRect(x, 62, 1, 4)) > 0);
    EXPECT_EQ(Painted(line, QRect(0, 20, 600, 40)), 0);
    int dashes = 0;
    for (int x = 0; x < 590; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(drawn[size_t(x)], x % 7 < 3);
        // Counts the dashes by their first column. The multiples of 7 from 0 to 588 make 85, which
        // also guards against a line that is missing.
        dashes += x % 7 == 0 && drawn[size_t(x)];
    }
    EXPECT_EQ(dashes, 85);
}

TEST(SeasonChart, AMonthNameTooNearTheRightEdgeIsLeftOut) {
    // 600 wide, 365 nights: 1 March 2027 is night 351 (x 577, too near) from 15 March 2026, and
    // night 349 (x 574) from 17 March. Its tick is drawn either way.
    const struct {
        unsigned FirstDay;
        int Night;
        bool Named;
    } cases[] = {{15, 351, false}, {17, 349, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FirstDay);
        const QImage image = Chart(*ChartPlan(2, c.FirstDay), 600);
        // The cast cuts 576.99 down to 576. The check for the tick covers two columns, so it holds
        // whether the tick is drawn at the cut or the rounded position.
        const int x = int(c.Night * 600.0 / 365);
        EXPECT_GT(Painted(image, QRect(x, 81, 2, 3)), 0);
        // Searches from just right of the tick to the edge of the image, in the rows of the
        // labels.
        EXPECT_EQ(Painted(image, QRect(x + 2, 86, 600 - x - 2, 8)) > 0, c.Named);
    }
}

TEST(TargetPlanWindow, ScaleHiddenDetailAndEscape) {
    // Made before anything is loaded, so that warnings from the QML are counted as well; the last
    // line expects none.
    WarningCounter warnings;
    auto plan = ChartPlan(2, 4);
    plan->Lines = {{"Broadband (L)", "No good night in the coming year", ""},
                   {"Narrowband (Ha)", "tonight, 20:55–00:45", "3.8 h · Moon down"}};
    plan->Season = "In season all year: 2 h a night now, at most 2 h.";
    plan->Basis = "Above 30°.";
    // The window gets a bare pointer to this view. The view is declared before the engine and the
    // window object, so it is destroyed after both.
    TargetPlanView view(plan);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Reports/TargetPlanWindow.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{"plan", QVariant::fromValue(&view)}, {"uiScale", 1.5}}));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_TRUE(window);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->title(), "When to shoot M81 again");
    auto* scaler = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(window->contentItem(), "Scaler"));
    ASSERT_TRUE(scaler);
    EXPECT_DOUBLE_EQ(scaler->scale(), 1.5);
    EXPECT_EQ(window->width(), 930);
    // The detail line takes no room when the line has none.
    std::vector<QQuickItem*> details;
    // Returning false for each item keeps the search going, so it collects every detail line
    // instead of stopping at the first.
    orvella::testsupport::FindItem(window->contentItem(), [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("planDetail")) details.push_back(item);
        return false;
    });
    ASSERT_EQ(details.size(), 2u);
    EXPECT_FALSE(details[0]->isVisible());
    EXPECT_TRUE(details[1]->isVisible());
    EXPECT_EQ(details[1]->property("text").toString(), QStringLiteral("3.8 h · Moon down"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The event goes straight to the window, so the test does not depend on the window having the
    // keyboard focus. sendEvent does not take ownership, which allows an event on the stack.
    QCoreApplication::sendEvent(window, &escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
