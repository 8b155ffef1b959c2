// The "What you kept" card of the night report page: one line per filter, the filter's name in a
// fixed first column so that every bar starts at the same x, whatever the names' widths and
// whether a filter is drawn as a coloured chip or as plain text; the divider box only with other
// nights. No QML warning on the way.
#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QFont>
#include <QTextDocument>
#include <QQuickItem>

#include "DialogTestSupport.h"
#include "app/reports/ReportTestRows.h"
#include "app/shell/WarningCounter.h"
#include "measure/SessionRules.h"
#include "reports/ReportItems.h"

namespace halvora::app {
namespace {

using reports_test::MakeRow;
using reports_test::RowPtr;
using reports_test::RowSpec;
using reports_test::TimeOf;
using views::testing::Scene;

std::unique_ptr<report::NightReport> ReportOf(const std::vector<const char*>& filters) {
    std::vector<RowPtr> rows;
    int i = 0;
    for (const char* filter : filters)
        for (int k = 0; k < 3; ++k, ++i) {
            RowSpec spec;
            spec.DateObs = TimeOf(i);
            spec.Filter = filter;
            spec.Verdict = k == 2 ? "bad" : "good";
            spec.RejectedFor = k == 2 ? engine::IssueClass::Clouds : engine::IssueClass::None;
            rows.push_back(MakeRow(spec));
        }
    auto built = report::SessionReport::Build("M31", "2024-03-14", rows, [](const report::ReportRow& row) {
        return engine::SessionRules::Night(row.Result->DateObs);
    });
    return built ? std::make_unique<report::NightReport>(built) : nullptr;
}

// The shown items of that name under `root`, through the item tree (delegates included).
void Named(QQuickItem* root, const QString& name, std::vector<QQuickItem*>& found) {
    for (QQuickItem* item : root->childItems()) {
        if (item->objectName() == name && item->isVisible()) found.push_back(item);
        Named(item, name, found);
    }
}

// The colour of a text without a style class of its own.
QColor PlainTextColour() {
    Scene probe;
    if (!probe.Load(R"(
import QtQuick
import Orvella.Shell
Item { StyledText { objectName: "Plain"; text: "x" } }
)", {}))
        return {};
    return probe.Item("Plain")->property("color").value<QColor>();
}

TEST(ReportKeptCard, FilterBarsStartAtOneX) {
    WarningCounter warnings;
    // Short and long names, a filter with a colour (a chip) and ones without (plain text).
    auto report = ReportOf({"L", "Ha", "OIII", "Dustband"});
    ASSERT_TRUE(report);
    ASSERT_EQ(report->Filters().size(), 4);
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import Orvella.Views
Item {
    required property var report
    ReportKeptCard { objectName: "Card"; width: 520; report: parent.report }
}
)", {{"report", QVariant::fromValue(report.get())}}));
    QQuickItem* card = scene.Item("Card");
    ASSERT_TRUE(card);
    std::vector<QQuickItem*> bars;
    Named(card, QStringLiteral("FilterBar"), bars);
    ASSERT_EQ(bars.size(), 4u);
    std::set<double> starts, tops;
    for (QQuickItem* bar : bars) {
        const QPointF at = bar->mapToItem(card, QPointF(0, 0));
        starts.insert(at.x());
        tops.insert(at.y());
        EXPECT_GT(bar->width(), 100);
    }
    EXPECT_EQ(starts.size(), 1u) << "every bar starts at one x";
    EXPECT_EQ(tops.size(), 4u) << "one line per filter";
    // The first column is 44 wide whatever the name: the bar starts past it.
    EXPECT_GE(*starts.begin(), 16 + 44);
    // Each line keeps 3 above and 3 below it.
    std::sort(bars.begin(), bars.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() + a->parentItem()->y() < b->y() + b->parentItem()->y(); });
    for (size_t i = 1; i < bars.size(); ++i) {
        const QQuickItem* above = bars[i - 1]->parentItem();
        EXPECT_DOUBLE_EQ(bars[i]->parentItem()->y() - (above->y() + above->height()), 6) << i;
    }
    // A filter without a colour of its own, and the shot time beside each kept time, are plain text.
    std::vector<QQuickItem*> names, shots;
    Named(card, QStringLiteral("FilterName"), names);
    Named(card, QStringLiteral("FilterShot"), shots);
    ASSERT_FALSE(names.empty());
    ASSERT_EQ(shots.size(), 4u);
    for (QQuickItem* text : names) EXPECT_EQ(text->property("color").value<QColor>(), PlainTextColour());
    for (QQuickItem* text : shots) EXPECT_EQ(text->property("color").value<QColor>(), PlainTextColour());
    // No other nights: the divider box stays hidden.
    QQuickItem* box = scene.Item("AllNightsBox");
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The frame card's measure labels in a narrow card (the report beside the inspector at 1440 px):
// a label wraps between its words only, never inside one, and stays within its cell; all six
// labels share one size.
TEST(ReportFrameCard, MeasureLabelsWrapBetweenWords) {
    WarningCounter warnings;
    int muted = 0;
    {
        Scene probe;
        ASSERT_TRUE(probe.Load(R"(
import QtQuick
import Orvella.Shell
Item { StyledText { objectName: "Muted"; classes: ["muted"]; text: "x" } }
)", {}));
        muted = probe.Item("Muted")->property("font").value<QFont>().pixelSize();
    }
    ASSERT_GT(muted, 0);
    const QVariantMap frame{{"title", "Frame 0001, OIII, 300 s"}, {"bigValue", "2.4"}, {"verdictText", "Kept"},
                            {"verdictBrush", QColor(Qt::green)}, {"starSize", "2.4″"}, {"starsFound", "812"},
                            {"altitude", "41°"}, {"brightness", "98%"}, {"elongation", "1.08"}, {"halo", "6.1″"},
                            {"hasReasons", false}, {"reasons", QVariantList()}};
    for (const int width : {620, 700, 900}) {
        Scene scene;
        ASSERT_TRUE(scene.Load(QStringLiteral(R"(
import QtQuick
import Orvella.Views
Item {
    required property var frame
    ReportFrameCard { objectName: "Card"; width: %1; frame: parent.frame }
}
)").arg(width).toUtf8(), {{"frame", frame}}));
        QQuickItem* measures = scene.Item("FrameMeasures");
        ASSERT_TRUE(measures);
        // The unit follows the big value at the row's spacing of 8.
        QQuickItem* value = scene.Item("FrameBigValue");
        QQuickItem* unit = scene.Item("FrameUnit");
        ASSERT_TRUE(value && unit);
        EXPECT_DOUBLE_EQ(unit->x() - (value->x() + value->width()), 8) << width;
        int labels = 0;
        for (QQuickItem* cell : measures->childItems()) {
            const QString text = cell->property("text").toString();
            if (!text.contains(QLatin1Char(' ')) && text != QStringLiteral("Altitude") && text != QStringLiteral("Elongation"))
                continue;
            ++labels;
            const int words = int(text.split(QLatin1Char(' ')).size());
            EXPECT_LE(cell->property("lineCount").toInt(), words) << text.toStdString() << " at " << width;
            EXPECT_LE(cell->property("contentWidth").toDouble(), cell->width() + 0.5) << text.toStdString() << " at " << width;
        }
        EXPECT_EQ(labels, 6) << width;
        // The six labels keep one size, the muted text's own wherever their words fit.
        std::set<int> sizes;
        for (QQuickItem* cell : measures->childItems())
            if (cell->objectName() == QLatin1String("FrameMeasureLabel"))
                sizes.insert(cell->property("font").value<QFont>().pixelSize());
        ASSERT_EQ(sizes.size(), 1u) << width;
        if (width == 900) {
            EXPECT_EQ(*sizes.begin(), muted) << width;
        }
        EXPECT_GE(*sizes.begin(), 9) << width;
        EXPECT_LE(*sizes.begin(), muted) << width;
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The six measures share the card's right column in equal cells without gaps, so the values of
// a usual frame show whole at the width the report has beside the inspector at 1366 px.
TEST(ReportFrameCard, MeasureValuesShowWholeBesideTheInspector) {
    WarningCounter warnings;
    const QVariantMap frame{{"title", "Frame 0007, Ha, 300 s"}, {"bigValue", "2.41"}, {"verdictText", "Rejected"},
                            {"verdictBrush", QColor(Qt::red)}, {"starSize", "3.6 px"}, {"starsFound", "1,234"},
                            {"altitude", "41°"}, {"brightness", "100%"}, {"elongation", "94% longer"}, {"halo", "1.23×"},
                            {"hasReasons", false}, {"reasons", QVariantList()}};
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import Orvella.Views
Item {
    required property var frame
    ReportFrameCard { objectName: "Card"; width: 726; frame: parent.frame }
}
)", {{"frame", frame}}));
    QQuickItem* measures = scene.Item("FrameMeasures");
    ASSERT_TRUE(measures);
    const double cell = (726 - 16 - 16 - 190 - 20) / 6.0;
    int values = 0;
    for (QQuickItem* item : measures->childItems()) {
        if (item->objectName() == QLatin1String("FrameMeasureLabel") || item->property("truncated").isNull()) continue;
        ++values;
        EXPECT_NEAR(item->width(), cell, 0.5);
        EXPECT_FALSE(item->property("truncated").toBool()) << item->property("text").toString().toStdString();
    }
    EXPECT_EQ(values, 6);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// An optics note: its title in semibold, two spaces, then its text, as one paragraph.
TEST(ReportOpticsNote, TitleAndTextTwoSpacesApart) {
    WarningCounter warnings;
    const QVariantMap note{{"title", "Tilt"}, {"text", "Left side <larger> & softer"}, {"brush", QColor("#e3b341")}};
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import Orvella.Views
Item {
    required property var note
    OpticsNoteLine { width: 400; modelData: parent.note }
}
)", {{"note", note}}));
    QQuickItem* text = scene.Item("OpticsNoteText");
    ASSERT_TRUE(text);
    // The paragraph as a reader sees it: markup gone, entities read.
    QTextDocument document;
    document.setHtml(text->property("text").toString());
    EXPECT_EQ(document.toPlainText().replace(QChar(0xA0), QLatin1Char(' ')), QStringLiteral("Tilt  Left side <larger> & softer"));
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
