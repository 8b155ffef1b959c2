// A floating panel dragged by its handle with real pointer events: it stays inside its host and
// keeps at least 120 px above the limit's bottom, remembers the clamped place, caps its height to
// the room below, and ignores presses of other buttons.
#include <memory>

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/shell/WarningCounter.h"
#include "support/QtTestMain.h"
#include "views/PanelMover.h"

namespace halvora::app::views {
namespace {

using orvella::testsupport::FindByName;

const char* const kHost = R"(
import QtQuick
import Orvella.Views

Item {
    id: host
    width: 1000; height: 800
    property int pressesBelow: 0
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: host.pressesBelow++
    }
    Item { id: limit; width: parent.width; height: 700 }
    Rectangle {
        id: panel
        objectName: "panel"
        width: 200; height: 300
        color: "grey"
        MouseArea {
            objectName: "handle"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 24
            acceptedButtons: Qt.AllButtons
            onPressed: mouse => mouse.accepted = mover.dragStart(this, mapToItem(null, mouse.x, mouse.y), mouse.button)
            onPositionChanged: mouse => mover.dragMove(mapToItem(null, mouse.x, mouse.y))
            onReleased: mover.dragEnd()
            onCanceled: mover.captureLost()
        }
    }
    PanelMover { id: mover; objectName: "mover"; panel: panel; limit: limit; capHeight: true }
}
)";

class PanelMoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine_);
        component.setData(kHost, QUrl(QStringLiteral("qrc:/tests/MoverHost.qml")));
        ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root_);
        window_.resize(1000, 800);
        root_->setParentItem(window_.contentItem());
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        panel_ = qobject_cast<QQuickItem*>(FindByName(root_.get(), "panel"));
        mover_ = qobject_cast<PanelMover*>(FindByName(root_.get(), "mover"));
        ASSERT_TRUE(panel_ && mover_);
    }

    // Drags the handle from its middle by (dx, dy) in window pixels and lets go.
    void Drag(double dx, double dy, Qt::MouseButton button = Qt::LeftButton) {
        const QPoint from = panel_->mapToScene(QPointF(100, 12)).toPoint();
        const QPoint to = from + QPoint(int(dx), int(dy));
        QTest::mousePress(&window_, button, Qt::NoModifier, from);
        QTest::mouseMove(&window_, from + QPoint(int(dx / 2), int(dy / 2)));
        QTest::mouseMove(&window_, to);
        QTest::mouseRelease(&window_, button, Qt::NoModifier, to);
    }

    WarningCounter warnings_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickItem> root_;
    QQuickWindow window_;
    QQuickItem* panel_ = nullptr;
    PanelMover* mover_ = nullptr;
};

TEST_F(PanelMoverTest, StartsAtItsDefaultSpotOrEightEight) {
    EXPECT_EQ(panel_->position(), QPointF(8, 8));
    mover_->SetDefaultSpot(QPointF(300, 40));
    EXPECT_EQ(panel_->position(), QPointF(300, 40));
    EXPECT_EQ(warnings_.Count(), 0);
}

TEST_F(PanelMoverTest, KeepsAHundredAndTwentyPixelsAboveTheLimit) {
    mover_->SetDefaultSpot(QPointF(0, 900));
    EXPECT_DOUBLE_EQ(panel_->y(), 580);
    panel_->setHeight(80);  // a size change places the panel again
    EXPECT_DOUBLE_EQ(panel_->y(), 620);
}

TEST_F(PanelMoverTest, CapsTheHeightToTheRoomBelowButNotUnderOneSixty) {
    panel_->setHeight(100);
    Drag(0, 592);  // from y 8 to 600
    EXPECT_DOUBLE_EQ(panel_->y(), 600);
    EXPECT_DOUBLE_EQ(mover_->MaxHeight(), 160);
    Drag(0, -400);
    EXPECT_DOUBLE_EQ(panel_->y(), 200);
    EXPECT_DOUBLE_EQ(mover_->MaxHeight(), 500);
}

TEST_F(PanelMoverTest, NarrowHostPutsThePanelAtTheLeftEdge) {
    mover_->SetDefaultSpot(QPointF(500, 10));
    root_->setWidth(150);
    mover_->place();
    EXPECT_DOUBLE_EQ(panel_->x(), 0);
}

TEST_F(PanelMoverTest, ReleaseBeyondTheHostKeepsTheClampedPlace) {
    Drag(3000, 3000);
    EXPECT_FALSE(mover_->Dragging());
    EXPECT_EQ(panel_->position(), QPointF(800, 580));
    ASSERT_TRUE(mover_->Chosen());
    EXPECT_EQ(*mover_->Chosen(), QPointF(800, 580));
    // A wider host later shows the panel where it was left, not where the pointer went.
    root_->setWidth(2000);
    mover_->place();
    EXPECT_EQ(panel_->position(), QPointF(800, 580));
    // A narrower one pushes it in; widening again brings it only as far as it was left.
    root_->setWidth(600);
    mover_->place();
    EXPECT_DOUBLE_EQ(panel_->x(), 400);
}

TEST_F(PanelMoverTest, RightPressStartsNoDragAndIsNotHandled) {
    Drag(200, 200, Qt::RightButton);
    EXPECT_EQ(panel_->position(), QPointF(8, 8));
    EXPECT_EQ(root_->property("pressesBelow").toInt(), 1);
    Drag(200, 200);
    EXPECT_EQ(panel_->position(), QPointF(208, 208));
    EXPECT_EQ(root_->property("pressesBelow").toInt(), 1);
}

TEST_F(PanelMoverTest, ShownPanelIsPlacedOnceTheLayoutSettled) {
    panel_->setVisible(false);
    mover_->SetDefaultSpot(QPointF(0, 5000));
    panel_->setVisible(true);
    mover_->SetCapHeight(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel_->y() == 580; }, 1000));
}

}  // namespace
}  // namespace halvora::app::views
