// The welcome card over stand-in welcome members: at most 1000 wide and kept off the window's
// edges, eight tiles in four equal columns, a tile press asking for its feature, the detail view
// with its bullet lines, a press beside the card dismissing while one on it does not, and nothing
// under the card (or the kit's modal card) hovered. No QML warning on the way.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QQuickItem>
#include <QTest>

#include "DialogTestSupport.h"
#include "app/shell/WarningCounter.h"

namespace halvora::app {
namespace {

using views::testing::ClickAt;
using views::testing::ListOf;
using views::testing::Scene;
using views::testing::StandIn;

struct Welcome {
    Welcome() {
        std::vector<StandIn*> items;
        for (int i = 0; i < 8; ++i) {
            features.push_back(std::make_unique<StandIn>(std::initializer_list<std::pair<const char*, QVariant>>{
                {"Title", QString("Feature %1").arg(i + 1)},
                {"Brief", i == 5 ? "A longer brief that wraps over a few lines of its tile, so its row grows." : "Short brief."},
                {"Icon", "M4 12h16M12 4v16"},
                {"Tint", QColor("#5e8bd6")},
                {"Details", QStringList{"First line of the details.", "Second line, long enough to wrap inside the detail view of the card."}},
                {"Where", "Top bar, Scan"}}));
            items.push_back(features.back().get());
        }
        vm.Set("WelcomeVisible", true);
        vm.Set("WelcomeFeatures", ListOf(items));
        vm.Set("WelcomeFeature", QVariant::fromValue<QObject*>(nullptr));
        vm.Set("HasWelcomeFeature", false);
        vm.Set("ShowWelcomeOnStartup", true);
        vm.AddCommand("DismissWelcomeCommand");
        vm.AddCommand("ShowWelcomeFeatureCommand");
        vm.AddCommand("CloseWelcomeFeatureCommand");
        vm.AddCommand("OpenAboutCommand");
        vm.AddCommand("OpenGuideCommand");
    }
    std::vector<std::unique_ptr<StandIn>> features;
    StandIn vm;
};

constexpr const char* kScene = R"(
import QtQuick
import Orvella.Views
Item {
    property var fake
    WelcomeOverlay { anchors.fill: parent; vm: parent.fake; shell: parent.fake }
}
)";

TEST(WelcomeOverlay, CardKeepsItsBoundsTilesShareFourColumnsAndPressesGoWhereTheyShould) {
    WarningCounter warnings;
    Welcome w;
    Scene scene;
    ASSERT_TRUE(scene.Load(kScene, {{"fake", w.vm.Value()}}, {1400, 900}));
    auto* card = scene.Item("WelcomeCard");
    ASSERT_TRUE(card);
    EXPECT_DOUBLE_EQ(card->width(), 1000);
    EXPECT_GE(card->y(), 20);
    EXPECT_LE(card->y() + card->height(), 900 - 72);
    scene.Resize({900, 700});
    EXPECT_DOUBLE_EQ(card->width(), 900 - 48);
    EXPECT_DOUBLE_EQ(card->x(), 24);
    EXPECT_LE(card->y() + card->height(), 700 - 72 + 0.5);

    // Four equal columns: the first four tiles share a line, the fifth starts the next.
    auto* panel = scene.Item("FeatureTiles");
    QList<QQuickItem*> cells;
    for (QQuickItem* child : panel->childItems())
        if (child->childItems().size() == 1) cells << child;
    ASSERT_EQ(cells.size(), 8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cells[0]->height() == cells[5]->height(); }));
    EXPECT_DOUBLE_EQ(cells[0]->width(), cells[3]->width());
    EXPECT_DOUBLE_EQ(cells[3]->y(), cells[0]->y());
    EXPECT_GT(cells[4]->y(), cells[0]->y());

    // A tile asks for its own feature.
    ClickAt(scene.Window(), cells[2]->childItems().at(0));
    EXPECT_EQ(w.vm.Runs("ShowWelcomeFeatureCommand"), 1);
    EXPECT_EQ(w.vm.LastParameter("ShowWelcomeFeatureCommand").value<QObject*>(), w.features[2]->Object());

    // The view model opens it: the detail shows its title and one line per detail.
    w.vm.Set("WelcomeFeature", w.features[2]->Value());
    w.vm.Set("HasWelcomeFeature", true);
    EXPECT_TRUE(scene.Visible("FeatureDetail"));
    EXPECT_EQ(scene.Item("FeatureTitle")->property("text").toString(), "Feature 3");
    EXPECT_EQ(scene.Item("FeatureDetails")->property("count").toInt(), 2);
    ClickAt(scene.Window(), scene.Item("AllFeaturesButton"));
    EXPECT_EQ(w.vm.Runs("CloseWelcomeFeatureCommand"), 1);

    // "Show on startup" writes through; a press on the card stays there, one beside it dismisses.
    ClickAt(scene.Window(), scene.Item("ShowOnStartup"));
    EXPECT_FALSE(w.vm.Get("ShowWelcomeOnStartup").toBool());
    QTest::mouseClick(scene.Window(), Qt::LeftButton, Qt::NoModifier, card->mapToScene(QPointF(10, 10)).toPoint());
    EXPECT_EQ(w.vm.Runs("DismissWelcomeCommand"), 0);
    QTest::mouseClick(scene.Window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(w.vm.Runs("DismissWelcomeCommand"), 1);
    ClickAt(scene.Window(), scene.Item("StartScanningButton"));
    EXPECT_EQ(w.vm.Runs("DismissWelcomeCommand"), 2);
    EXPECT_EQ(warnings.Count(), 0);
}

// In a low window the tiles run past the card: their scroll bar shows from the start and takes
// the last row into view; where they fit, it stays hidden.
TEST(WelcomeOverlay, TilesThatRunPastTheCardShowTheirScrollBar) {
    WarningCounter warnings;
    Welcome w;
    Scene scene;
    ASSERT_TRUE(scene.Load(kScene, {{"fake", w.vm.Value()}}, {1400, 900}));
    auto* tiles = scene.Item("FeatureTilesScroller");
    auto* bar = scene.Item("FeatureTilesScrollBar");
    ASSERT_TRUE(tiles && bar);
    const struct {
        QSize size;
        bool overflows;
    } cases[] = {{{1400, 900}, false}, {{900, 430}, true}, {{1400, 900}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        scene.Resize(c.size);
        QTest::qWait(0);
        const double content = tiles->property("contentHeight").toDouble();
        ASSERT_EQ(content > tiles->height() + 0.5, c.overflows) << content << " in " << tiles->height();
        EXPECT_EQ(bar->property("policy").toInt(), c.overflows ? 2 : 0);  // ScrollBar.AlwaysOn, AsNeeded
        // The handle shows (it fades in and out), or stays transparent where nothing scrolls.
        auto* handle = bar->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(handle);
        EXPECT_TRUE(QTest::qWaitFor([&] { return (handle->opacity() > 0.5) == c.overflows; }, 5000)) << handle->opacity();
        if (c.overflows) {
            bar->setProperty("position", 1.0 - bar->property("size").toDouble());
            QTest::qWait(0);
            EXPECT_NEAR(tiles->property("contentY").toDouble(), content - tiles->height(), 1.0);
        }
    }
    EXPECT_EQ(warnings.Count(), 0);
}

// Under the card: a hover-enabled area standing in for the start page's buttons and their
// tooltips; over it the welcome card or the kit's modal card, shown while WelcomeVisible.
struct HoverCase {
    const char* what;
    const char* overlay;
    const char* card;
};
const HoverCase kHoverCases[] = {
    {"welcome card", "WelcomeOverlay { anchors.fill: parent; vm: parent.fake; shell: parent.fake }", "WelcomeCard"},
    {"modal card", "ModalOverlay { anchors.fill: parent; visible: parent.fake.WelcomeVisible; cardWidth: 400; cardHeight: 300 }",
     "OverlayCard"},
};

TEST(WelcomeOverlay, NothingUnderTheCardIsHovered) {
    for (const HoverCase& c : kHoverCases) {
        SCOPED_TRACE(c.what);
        WarningCounter warnings;
        Welcome w;
        Scene scene;
        const QByteArray qml = QByteArray(R"(
import QtQuick
import Orvella.Views
Item {
    property var fake
    MouseArea { objectName: "Underneath"; anchors.fill: parent; hoverEnabled: true }
    )") + c.overlay + "\n}\n";
        ASSERT_TRUE(scene.Load(qml, {{"fake", w.vm.Value()}}, {1400, 900}));
        auto* card = scene.Item(c.card);
        auto* underneath = scene.Item("Underneath");
        ASSERT_TRUE(card && underneath);
        // Beside the card, on the card's edge and on its middle.
        const QPoint points[] = {QPoint(5, 5), card->mapToScene(QPointF(4, 4)).toPoint(),
                                 card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint()};
        for (const QPoint& at : points) {
            QTest::mouseMove(scene.Window(), at);
            QTest::qWait(20);
            EXPECT_FALSE(underneath->property("containsMouse").toBool()) << at.x() << "," << at.y();
        }
        // Once the card is gone the area beneath is hovered again.
        w.vm.Set("WelcomeVisible", false);
        QTest::mouseMove(scene.Window(), QPoint(300, 300));
        QTest::mouseMove(scene.Window(), QPoint(310, 305));
        EXPECT_TRUE(QTest::qWaitFor([&] { return underneath->property("containsMouse").toBool(); }, 1000));
        EXPECT_EQ(warnings.Count(), 0);
    }
}

// The card casts its shadow downwards: the backdrop just under the card is darker than at the
// same height far to its side, and darker than just over the card.
TEST(WelcomeOverlay, TheCardCastsItsShadowDownwards) {
    WarningCounter warnings;
    Welcome w;
    Scene scene;
    ASSERT_TRUE(scene.Load(kScene, {{"fake", w.vm.Value()}}, {1600, 1200}));
    auto* card = scene.Item("WelcomeCard");
    ASSERT_TRUE(card);
    QTest::qWait(30);
    const QImage shot = scene.Window()->grabWindow();
    ASSERT_FALSE(shot.isNull());
    const QRectF box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    ASSERT_GT(box.top(), 40);
    ASSERT_LT(box.bottom(), 1200 - 40);
    const auto grey = [&](double x, double y) { return qGray(shot.pixel(int(x), int(y))); };
    const double middle = box.center().x();
    const int under = grey(middle, box.bottom() + 24);
    const int aside = grey(6, box.bottom() + 24);
    const int over = grey(middle, box.top() - 8);
    EXPECT_LT(under + 4, aside) << under << " under, " << aside << " aside";
    EXPECT_LT(under + 4, over) << under << " under, " << over << " over";
    // The name lies over its own soft shadow, reach in from the shadow's corner.
    QQuickItem* name = scene.Item("WelcomeName");
    QQuickItem* nameShadow = scene.Item("WelcomeNameShadow");
    ASSERT_TRUE(name && nameShadow);
    const double reach = nameShadow->property("reach").toDouble();
    EXPECT_GT(reach, 14);
    const QPointF at = nameShadow->mapToItem(name, QPointF(reach, reach));
    EXPECT_NEAR(at.x(), 0, 0.5);
    EXPECT_NEAR(at.y(), 0, 0.5);
    EXPECT_NEAR(nameShadow->opacity(), 0.9, 1e-6);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
