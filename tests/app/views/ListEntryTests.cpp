// The small list entries of the overlays and panels, with stand-in items: a colour choice is
// written back and shown, header lines leave out what they lack, a folder tick writes through,
// long texts are cut, the four feature columns are equal and as high as the tallest card, and a
// long drop-down scrolls inside 300. No QML warning on the way.
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QTest>

#include "DialogTestSupport.h"
#include "app/shell/WarningCounter.h"
#include "support/TextPixels.h"

namespace halvora::app {
namespace {

using views::testing::ClickAt;
using views::testing::ListOf;
using views::testing::Scene;
using views::testing::StandIn;

TEST(ListEntries, ColourSettingWritesTheChosenColourBackAndShowsOneSetFromOutside) {
    WarningCounter warnings;
    StandIn red{{"Brush", QColor("#ff0000")}, {"Name", "Red"}};
    StandIn green{{"Brush", QColor("#00ff00")}, {"Name", "Green"}};
    StandIn blue{{"Brush", QColor("#0000ff")}, {"Name", "Blue"}};
    StandIn setting{{"Label", "Constellation lines and their very long description"},
                    {"Choices", ListOf({&red, &green, &blue})},
                    {"SelectedIndex", 0}};
    StandIn other{{"Label", "Grid"}, {"Choices", ListOf({&red, &green})}, {"SelectedIndex", 1}};
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import Orvella.Views
Item {
    property var settings
    ColourSettingsPanel { width: 300; settings: parent.settings }
}
)", {{"settings", ListOf({&setting, &other, &other})}}));
    auto* box = scene.Item("ColourSettingBox");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->width(), 112);
    EXPECT_EQ(box->property("currentIndex").toInt(), 0);
    // The label is cut inside its column, not wrapped; two settings share a line, half each.
    EXPECT_TRUE(scene.Item("ColourSettingLabel")->property("truncated").toBool());
    EXPECT_DOUBLE_EQ(box->parentItem()->width(), 150);

    // The user picks "Blue" from the open list: the setting's selection becomes that choice.
    box->forceActiveFocus();
    auto* popup = box->property("popup").value<QObject*>();
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
    QTest::keyClick(scene.Window(), Qt::Key_Down);
    QTest::keyClick(scene.Window(), Qt::Key_Down);
    QTest::keyClick(scene.Window(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }));
    EXPECT_EQ(setting.Get("SelectedIndex").toInt(), 2);

    // A choice set by the view model shows in the closed box.
    setting.Set("SelectedIndex", 1);
    EXPECT_EQ(box->property("currentIndex").toInt(), 1);
    EXPECT_EQ(box->property("displayText").toString(), "Green");
    EXPECT_EQ(warnings.Count(), 0);
}

TEST(ListEntries, HeaderLineShowsOnlyTheLinesItHas) {
    WarningCounter warnings;
    const auto line = [](const char* keyword, const char* value, const char* comment) {
        return std::make_unique<StandIn>(std::initializer_list<std::pair<const char*, QVariant>>{
            {"Keyword", keyword}, {"Value", value}, {"Comment", comment},
            {"HasValue", *value != 0}, {"HasComment", *comment != 0}});
    };
    auto both = line("EXPTIME", "300", "seconds"), noComment = line("OBJECT", "M 31", ""),
         noValue = line("HISTORY", "", "calibrated"), bare = line("VERYLONGKEYWORDNAME", "", "");
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import QtQuick.Layouts
import Orvella.Views
Item {
    property var lines
    ColumnLayout {
        width: 300
        HeaderLineEntry { objectName: "both"; Layout.fillWidth: true; modelData: lines[0] }
        HeaderLineEntry { objectName: "noComment"; Layout.fillWidth: true; modelData: lines[1] }
        HeaderLineEntry { objectName: "noValue"; Layout.fillWidth: true; modelData: lines[2] }
        HeaderLineEntry { objectName: "bare"; Layout.fillWidth: true; modelData: lines[3] }
    }
}
)", {{"lines", ListOf({both.get(), noComment.get(), noValue.get(), bare.get()})}}));
    const auto shown = [&](const char* name) {
        int lines = 0;
        for (QQuickItem* item : scene.Item(name)->childItems().at(1)->childItems()) lines += item->isVisible();
        return lines;
    };
    EXPECT_EQ(shown("both"), 2);
    EXPECT_EQ(shown("noComment"), 1);
    EXPECT_EQ(shown("noValue"), 1);
    EXPECT_EQ(shown("bare"), 0);
    // A card without a comment is no taller than one line; the keyword column is 92 wide and cuts.
    EXPECT_LT(scene.Item("noComment")->height(), scene.Item("both")->height());
    auto* keyword = scene.Item("bare")->childItems().at(0);
    EXPECT_EQ(keyword->width(), 92);
    EXPECT_TRUE(keyword->property("truncated").toBool());
    EXPECT_EQ(warnings.Count(), 0);
}

TEST(ListEntries, FolderTickWritesThroughAndLongPathIsCut) {
    WarningCounter warnings;
    StandIn folder{{"IsChecked", false},
                   {"RelativePath", "M31/2026-09-14/very/deep/folder/of/lights/with/a/long/name/indeed"},
                   {"FullPath", "/data/astro/M31/2026-09-14/very/deep/folder/of/lights/with/a/long/name/indeed"},
                   {"FrameLabel", "12 frames"}};
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import Orvella.Views
Item {
    property var folder
    FolderEntry { width: 260; modelData: parent.folder }
}
)", {{"folder", folder.Value()}}));
    ClickAt(scene.Window(), scene.Item("FolderTick"));
    EXPECT_TRUE(folder.Get("IsChecked").toBool());
    ClickAt(scene.Window(), scene.Item("FolderTick"));
    EXPECT_FALSE(folder.Get("IsChecked").toBool());
    // Ticked from outside: the box follows.
    folder.Set("IsChecked", true);
    EXPECT_TRUE(scene.Item("FolderTick")->property("checked").toBool());
    EXPECT_TRUE(scene.Item("FolderPath")->property("truncated").toBool());
    EXPECT_EQ(warnings.Count(), 0);
}

TEST(ListEntries, FeatureCardsShareFourEqualColumnsAsHighAsTheTallest) {
    WarningCounter warnings;
    std::vector<std::unique_ptr<StandIn>> features;
    const char* titles[] = {"Screen", "Stack", "Process", "Publish", "Annotate"};
    for (const char* title : titles)
        features.push_back(std::make_unique<StandIn>(std::initializer_list<std::pair<const char*, QVariant>>{
            {"Title", title},
            {"Brief", std::string(title) == "Stack"
                          ? "A much longer brief that runs over several lines of the card, so that this card is taller "
                            "than the others in its row and every other cell takes its height."
                          : "Short."},
            {"Icon", "M4 12h16M12 4v16"},
            {"Tint", QColor("#7c5cbf")}}));
    std::vector<StandIn*> items;
    for (auto& f : features) items.push_back(f.get());
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import Orvella.Views
Item {
    id: scene
    property var features
    property var asked: null
    FeatureCardsPanel {
        objectName: "panel"
        width: 800
        features: scene.features
        onShowFeature: feature => scene.asked = feature
    }
}
)", {{"features", ListOf(items)}}));
    auto* panel = scene.Item("panel");
    QList<QQuickItem*> cells;
    for (QQuickItem* child : panel->childItems())
        if (child->childItems().size() == 1) cells << child;
    ASSERT_EQ(cells.size(), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cells[0]->height() == cells[1]->height(); }));
    for (QQuickItem* cell : cells) {
        EXPECT_DOUBLE_EQ(cell->width(), 200);
        EXPECT_DOUBLE_EQ(cell->height(), cells[1]->height());
    }
    EXPECT_GT(cells[1]->height(), 180);
    // Row by row: the fifth card starts the second row.
    EXPECT_DOUBLE_EQ(cells[4]->x(), 0);
    EXPECT_GT(cells[4]->y(), 0);
    // A press asks for that card's feature.
    ClickAt(scene.Window(), cells[2]->childItems().at(0));
    EXPECT_EQ(scene.Root()->property("asked").value<QObject*>(), features[2]->Object());
    EXPECT_EQ(warnings.Count(), 0);
}

TEST(ListEntries, MasterEntryIsCutAndALongDropDownScrollsInsideItsLimit) {
    WarningCounter warnings;
    StandIn master{{"Display", "MasterDark_300s_gain100_-10C_2026-09-14.xisf"}};
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import Orvella.Views
Item {
    property var master
    MasterEntry { objectName: "entry"; width: 120; modelData: parent.master }
    DropDown {
        objectName: "box"
        y: 40
        width: 200
        model: 40
        entry: MasterEntry {}
    }
}
)", {{"master", master.Value()}}));
    EXPECT_TRUE(scene.Item("entry")->property("truncated").toBool());
    auto* box = scene.Item("box");
    auto* popup = box->property("popup").value<QObject*>();
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
    EXPECT_LE(popup->property("height").toDouble(), 300);
    EXPECT_GT(popup->property("height").toDouble(), 200);
    EXPECT_EQ(warnings.Count(), 0);
}

// The stack's measures: the name takes the free width, the value fits its text and the change
// has a 64 wide column of its own, so an empty change leaves the value where the others are.
TEST(ListEntries, StackStatLinesKeepTheirColumnsAndRegionTilesShowSquarePixels) {
    WarningCounter warnings;
    StandIn changed{{"Name", "FWHM (px)"}, {"Value", "4.05"}, {"Change", "-0.31"}, {"ChangeBrush", QColor("#3fb950")}, {"Tip", "Star size"}};
    StandIn unchanged{{"Name", "stars found and measured across the whole field of the stack"}, {"Value", "1.05"},
                      {"Change", ""}, {"ChangeBrush", QColor("#8b949e")}, {"Tip", ""}};
    // A 3 × 3 checker of black and white pixels, enlarged into a tile.
    QImage star(3, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) star.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    QVariantList tiles;
    for (int i = 0; i < 5; ++i) tiles.append(QVariantMap{{"image", star}, {"label", QStringLiteral("%1").arg(i)}});
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import QtQuick.Layouts
import Orvella.Stacking
import Orvella.Views
Item {
    property var lines
    property var tiles
    ColumnLayout {
        width: 300
        spacing: 0
        StackStatLine { objectName: "changed"; Layout.fillWidth: true; modelData: lines[0] }
        StackStatLine { objectName: "unchanged"; Layout.fillWidth: true; modelData: lines[1] }
    }
    Grid {
        objectName: "tiles"
        y: 100
        width: 270
        columns: 3
        Repeater {
            model: tiles
            RegionTileCell { width: 90 }
        }
    }
}
)", {{"lines", ListOf({&changed, &unchanged})}, {"tiles", tiles}}));
    const auto children = [&](const char* name) { return scene.Item(name)->childItems(); };
    const auto right = [](QQuickItem* item) { return item->x() + item->width(); };
    // Name, value, change: the change column is 64 wide at the right edge on both lines, and the
    // value ends 8 before it whether or not there is a change.
    for (const char* line : {"changed", "unchanged"}) {
        const auto parts = children(line);
        ASSERT_GE(parts.size(), 3) << line;
        EXPECT_EQ(parts[2]->width(), 64) << line;
        EXPECT_DOUBLE_EQ(right(parts[2]), 300) << line;
        EXPECT_DOUBLE_EQ(right(parts[1]), 300 - 64 - 8) << line;
        EXPECT_EQ(parts[0]->property("wrapMode").toInt(), 0) << line;  // Text.NoWrap
        EXPECT_EQ(parts[0]->property("elide").toInt(), 3) << line;     // Text.ElideNone
    }
    // Five tiles fill the grid row by row: three in the first row, two in the second.
    const auto cells = children("tiles");
    ASSERT_EQ(cells.size(), 6);  // five tiles and the repeater
    EXPECT_EQ(cells[2]->y(), cells[0]->y());
    EXPECT_GT(cells[3]->y(), cells[0]->y());
    EXPECT_EQ(cells[3]->x(), cells[0]->x());
    // The enlarged picture keeps sharp squares: every pixel of the picture is black or white.
    QQuickItem* picture = nullptr;
    QQuickItem* label = nullptr;
    for (QQuickItem* item : cells[0]->findChildren<QQuickItem*>()) {
        if (item->objectName() == QStringLiteral("RegionPicture")) picture = item;
        if (item->objectName() == QStringLiteral("RegionLabel")) label = item;
    }
    ASSERT_TRUE(picture);
    // Its label at 10.5 px.
    ASSERT_TRUE(label);
    EXPECT_DOUBLE_EQ(orvella::testsupport::TextPixels(label), 10.5);
    const QImage grab = scene.Window()->grabWindow();
    const QRectF box = picture->mapRectToScene(QRectF(0, 0, picture->width(), picture->height()));
    int grey = 0, seen = 0;
    for (int y = int(box.top()) + 2; y < int(box.bottom()) - 2; y += 3)
        for (int x = int(box.left()) + 2; x < int(box.right()) - 2; x += 3) {
            const int v = qGray(grab.pixel(x, y));
            ++seen;
            grey += v > 40 && v < 215;
        }
    EXPECT_GT(seen, 100);
    // Only the seams between squares may fall between black and white.
    EXPECT_LT(grey, seen / 8) << grey << " of " << seen;
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
