// What every window does with the keyboard and the pointer whatever its controls, on a window of
// the styled controls as the program builds them: a text box keeps every key typed into it and
// takes none that its own tool buttons pass on, Enter presses the focused button (a toggle
// toggles, a tick box keeps its Enter for the dialog), and a press puts the tooltip away so that
// it never lies over the menu the button opens.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "shell/InputConventions.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"

namespace halvora::app {
namespace {

using orvella::testsupport::FindByName;

constexpr const char* kWindow = R"qml(
import QtQuick
import QtQuick.Controls
import Orvella.Shell
Window {
    id: root
    width: 600; height: 400; visible: true
    property int pushes: 0
    property int menus: 0
    Column {
        spacing: 8
        // A box with a tool button drawn inside it, as the top bar's folder box has.
        StyledTextBox {
            objectName: "Box"
            width: 300
            rightPadding: 40
            StyledButton {
                objectName: "InBox"
                anchors.right: parent.right
                classes: ["tool"]
                text: "…"
            }
        }
        StyledButton {
            objectName: "Push"
            text: "Push"
            onClicked: root.pushes += 1
        }
        StyledButton {
            objectName: "Toggle"
            text: "Toggle"
            checkable: true
        }
        StyledCheckBox {
            objectName: "Tick"
            text: "Tick"
        }
        StyledButton {
            id: menuButton
            objectName: "MenuButton"
            text: "Save ▾"
            ToolTip.text: "Save the picture, copy it, or save the stack"
            ToolTip.visible: hovered
            ToolTip.delay: 300
            onClicked: { root.menus += 1; menu.popup(menuButton, 0, menuButton.height) }
            StyledMenu {
                id: menu
                objectName: "Menu"
                StyledMenuItem { text: "Save picture…" }
                StyledMenuItem { text: "Save stack…" }
            }
        }
    }
})qml";

class InputConventionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl());
        made.reset(component.create());
        window = qobject_cast<QQuickWindow*>(made.get());
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    QQuickItem* Item(const char* name) const { return qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name))); }

    InputConventions conventions;  // as the program's application object has them
    QQmlEngine engine;
    std::unique_ptr<QObject> made;
    QQuickWindow* window = nullptr;
};

TEST_F(InputConventionsTest, ATextBoxTakesOnlyTheKeysTypedIntoIt) {
    QQuickItem* box = Item("Box");
    ASSERT_TRUE(box && Item("InBox"));
    box->forceActiveFocus(Qt::TabFocusReason);
    for (const char c : std::string("tmp/pawsdq")) QTest::keyClick(window, c);
    EXPECT_EQ(box->property("text").toString().toStdString(), "tmp/pawsdq");
    // The focus on the tool button inside the box: the box takes none of the letters.
    Item("InBox")->forceActiveFocus(Qt::TabFocusReason);
    for (const char c : std::string("bcefg")) QTest::keyClick(window, c);
    EXPECT_EQ(box->property("text").toString().toStdString(), "tmp/pawsdq");
    EXPECT_TRUE(Item("InBox")->hasActiveFocus());
}

TEST_F(InputConventionsTest, EnterPressesTheFocusedButtonButNotATickBox) {
    Item("Push")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(window->property("pushes").toInt(), 2);
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(window->property("pushes").toInt(), 2) << "Ctrl+Enter is the window's";
    Item("Toggle")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(Item("Toggle")->property("checked").toBool());
    Item("Tick")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_FALSE(Item("Tick")->property("checked").toBool());
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(Item("Tick")->property("checked").toBool());
}

TEST_F(InputConventionsTest, TheTooltipGoesAwayWhenTheButtonOpensItsMenu) {
    QQuickItem* button = Item("MenuButton");
    ASSERT_TRUE(button);
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseMove(window, centre - QPoint(2, 0));
    QTest::mouseMove(window, centre);
    // The tooltip is the toolkit's shared one, drawn in the window's overlay.
    const auto tipShown = [&] {
        return orvella::testsupport::FindItem(window->contentItem(), [](QQuickItem* item) {
                   return item->inherits("QQuickPopupItem") && item->parent() && item->parent()->inherits("QQuickToolTip") &&
                          item->isVisible();
               }) != nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor(tipShown, 3000)) << "the tooltip never showed";
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(window->property("menus").toInt(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FindByName(window, QStringLiteral("Menu"))->property("opened").toBool(); }, 3000));
    QTest::qWait(200);
    EXPECT_FALSE(tipShown()) << "the tooltip lies over the menu";
    // A click before the tooltip's delay is out: it never comes up over the menu.
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::mouseMove(window, QPoint(590, 390));
    QTest::qWait(100);
    QTest::mouseMove(window, centre);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(window->property("menus").toInt(), 2);
    QTest::qWait(600);
    EXPECT_FALSE(tipShown()) << "the tooltip came up over the menu after its delay";
}

}  // namespace
}  // namespace halvora::app
