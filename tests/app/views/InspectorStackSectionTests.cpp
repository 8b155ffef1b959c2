// The inspector's stack section with stand-ins for the stacking and stack-dialog view models: it
// names the stack on screen as the viewer's header does, and each optional line (detail, the
// comparison heading, the busy line, the note, all stacks) shows only when it has something to
// say. No QML warning on the way.
#include <gtest/gtest.h>
#include <QColor>
#include <QQuickItem>
#include <QTest>

#include "DialogTestSupport.h"
#include "app/shell/WarningCounter.h"

namespace halvora::app {
namespace {

using views::testing::ListOf;
using views::testing::Scene;
using views::testing::StandIn;

// The first text in an item or under it.
QString TextOf(QQuickItem* item) {
    if (const QString text = item->property("text").toString(); !text.isEmpty()) return text;
    for (QQuickItem* child : item->childItems())
        if (const QString text = TextOf(child); !text.isEmpty()) return text;
    return {};
}

struct StackSectionCase {
    const char* what;
    const char* detail;
    const char* note;
    bool busy, diff, bars;
};

const StackSectionCase kStackSection[] = {
    {"bare", "", "", false, false, false},
    {"detail and note", "40 frames · 3 h 20 min", "Measured on the well-covered part.", false, false, false},
    {"measuring", "", "", true, false, false},
    {"difference of two stacks", "", "", false, true, false},
    {"with the bars of all stacks", "", "", false, false, true},
};

TEST(InspectorStackSection, NamesTheStackOnScreenAndHidesEmptyLines) {
    WarningCounter warnings;
    for (const StackSectionCase& c : kStackSection) {
        SCOPED_TRACE(c.what);
        // The dialog's own title is the run's session; the one on screen may be a colour picture.
        StandIn dialog{{"StackTitle", "M31 · Ha"},
                       {"ShownStackDetail", c.detail},
                       {"StackStatsTitle", "Against the Ha stack"},
                       {"StackStatsBusy", c.busy},
                       {"StackStatsNote", c.note}};
        StandIn stat{{"Name", "Median FWHM"}, {"Value", "2.31″"}, {"Change", "-4%"}, {"ChangeBrush", QColor("#3fb950")},
                     {"Tip", "Star size"}};
        dialog.Set("StackStats", c.busy ? ListOf({}) : ListOf({&stat, &stat}));
        QVariantList groups;
        if (c.bars) {
            const QVariantMap bar{{"Label", "Ha"}, {"Value", 2.3}, {"Text", "2.3″"}, {"Brush", QColor("#e06c75")}};
            groups << QVariantMap{{"Name", "FWHM"}, {"LowerIsBetter", true}, {"Bars", QVariantList{bar, bar}}};
        }
        dialog.Set("StackBarGroups", groups);
        StandIn stacking{{"ShownStackTitle", "M31 · HOO · all frames"},
                         {"ShownStackBadge", "HOO"},
                         {"ShownStackAccent", QColor("#7c5cbf")},
                         {"ShownStackSoft", QColor("#2a1f44")},
                         {"StackDiffShown", c.diff}};
        Scene scene;
        ASSERT_TRUE(scene.Load(R"(
import QtQuick
import Orvella.Stacking
Item {
    property var dialog
    property var stacking
    InspectorStackSection { objectName: "Section"; width: 264; stack: parent.dialog; vm: parent.stacking }
}
)", {{"dialog", dialog.Value()}, {"stacking", stacking.Value()}}));
        EXPECT_EQ(scene.Item("InspectorStackTitle")->property("text").toString(), QStringLiteral("M31 · HOO · all frames"));
        QQuickItem* badge = scene.Item("InspectorStackBadge");
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->property("color").value<QColor>(), QColor("#2a1f44"));
        EXPECT_EQ(TextOf(badge), QStringLiteral("HOO"));

        EXPECT_EQ(scene.Visible("InspectorStackDetail"), *c.detail != 0);
        EXPECT_EQ(scene.Visible("InspectorStackNote"), *c.note != 0);
        EXPECT_EQ(scene.Visible("InspectorStackBusy"), c.busy);
        EXPECT_EQ(scene.Visible("InspectorStackCompare"), c.diff);
        EXPECT_EQ(scene.Visible("InspectorAllStacks"), c.bars);
        if (c.busy) {
            EXPECT_EQ(scene.Item("InspectorStackBusy")->property("text").toString(), QStringLiteral("Measuring the stack…"));
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
