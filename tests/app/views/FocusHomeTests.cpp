// Where the keyboard focus goes in the main window: a press beside the folder box gives it back to
// the view, so the review letters approve again instead of typing; a press in another text box or
// in an open menu keeps it where the toolkit puts it; a control reached with Tab shows a ring, one
// pressed with the pointer does not.
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "app/views/MainWindowFixture.h"
#include "shell/App.h"
#include "shell/Command.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/PanelsViewModel.h"
#include "views/FocusHome.h"

namespace halvora::app::views {
namespace {

using orvella::testsupport::Click;
using orvella::testsupport::FindByName;
using orvella::testsupport::FindItem;

QQuickItem* Item(QQuickWindow* window, const char* name) {
    return qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
}

// Whether the window's focus lies in the item (a text field's inner input counts).
bool FocusIn(QQuickWindow* window, const QQuickItem* item) {
    for (const QQuickItem* at = window->activeFocusItem(); at; at = at->parentItem())
        if (at == item) return true;
    return false;
}

void Press(QQuickWindow* window, QPointF at) {
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QTest::qWait(20);  // the focus moves once the press has been delivered
}

class FocusHomeTest : public MainWindowTest {};

TEST_F(FocusHomeTest, APressBesideTheFolderBoxGivesTheKeysBack) {
    App app;
    ShellViewModel* vm = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));
    const MainWindowDriver win(vm);
    auto* panels = FeatureModel<PanelsViewModel>(vm, "Panels");
    if (panels->WelcomeVisible()) panels->property("DismissWelcomeCommand").value<Command*>()->execute();
    window->requestActivate();
    QQuickItem* box = Item(window, "FolderBox");
    QQuickItem* startPage = Item(window, "StartPage");
    QQuickItem* statusBar = Item(window, "StatusBar");
    QQuickItem* view = Item(window, "MainView");
    ASSERT_TRUE(box && startPage && statusBar && view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->width() > 300; }, 3000)) << box->width();

    struct Case {
        const char* what;
        std::function<QPointF()> where;
        bool backToView;
    };
    const std::vector<Case> cases = {
        {"the start page's empty foot", [&] { return startPage->mapToScene(QPointF(30, startPage->height() - 30)); }, true},
        {"the status bar's text", [&] { return statusBar->mapToScene(QPointF(20, statusBar->height() / 2)); }, true},
        {"the folder box itself", [&] { return box->mapToScene(QPointF(box->width() / 3, box->height() / 2)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Click(window, box);
        ASSERT_TRUE(FocusIn(window, box));
        QTest::keyClick(window, Qt::Key_X);
        const QString typed = win.FolderPath();
        EXPECT_TRUE(typed.endsWith(QLatin1Char('x')));
        Press(window, c.where());
        EXPECT_EQ(FocusIn(window, box), !c.backToView);
        if (c.backToView) {
            EXPECT_EQ(window->activeFocusItem(), view);
        }
        // A letter now is the window's shortcut (nothing to approve here), not typing.
        QTest::keyClick(window, Qt::Key_W);
        EXPECT_EQ(win.FolderPath(), c.backToView ? typed : typed + QLatin1Char('w'));
        win.SetFolderPath(QString());
    }

    app.OnClosing();
}

TEST_F(FocusHomeTest, TabShowsWhereTheFocusIsAndAPointerPressDoesNot) {
    App app;
    ShellViewModel* vm = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));
    auto* panels = FeatureModel<PanelsViewModel>(vm, "Panels");
    if (panels->WelcomeVisible()) panels->property("DismissWelcomeCommand").value<Command*>()->execute();
    window->requestActivate();
    QQuickItem* box = Item(window, "FolderBox");
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->width() > 300; }, 3000));
    auto ringOf = [](QQuickItem* control) {
        QQuickItem* background = control ? control->property("background").value<QQuickItem*>() : nullptr;
        return FindItem(background, [](QQuickItem* i) { return i->objectName() == QLatin1String("FocusRing"); });
    };

    Click(window, box);
    QTest::keyClick(window, Qt::Key_Tab);
    QQuickItem* tabbed = window->activeFocusItem();
    ASSERT_TRUE(tabbed && tabbed->inherits("QQuickAbstractButton")) << (tabbed ? tabbed->metaObject()->className() : "none");
    QQuickItem* ring = ringOf(tabbed);
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());

    // The Subfolders toggle pressed with the pointer takes the focus without a ring.
    QQuickItem* toggle = Item(window, "SubfoldersToggle");
    ASSERT_TRUE(toggle);
    Click(window, toggle);
    Click(window, toggle);  // and back as it was
    QQuickItem* toggleRing = ringOf(toggle);
    ASSERT_TRUE(toggleRing);
    EXPECT_FALSE(toggleRing->isVisible());
    EXPECT_FALSE(ring->isVisible() && window->activeFocusItem() != tabbed);
    app.OnClosing();
}


// The toolkit's folder chooser drawn in the window keeps its keys: Ctrl+Enter there starts no scan
// of the folder named in the box behind it, and Escape closes the chooser, not a scan.
TEST_F(FocusHomeTest, KeysInAnOpenChooserAreTheChoosers) {
    App app;
    ShellViewModel* vm = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));
    const MainWindowDriver win(vm);
    auto* panels = FeatureModel<PanelsViewModel>(vm, "Panels");
    if (panels->WelcomeVisible()) panels->property("DismissWelcomeCommand").value<Command*>()->execute();
    window->requestActivate();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    win.SetFolderPath(folder.path());
    const QString status = win.Status();
    QObject* pickers = FindByName(window, QStringLiteral("MainPickers"));
    ASSERT_TRUE(pickers);
    QMetaObject::invokeMethod(pickers, "browse");
    QQuickItem* chooser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        chooser = FindItem(window->contentItem(), [](QQuickItem* i) {
            return i->inherits("QQuickPopupItem") && i->isVisible() && i->parent() &&
                   i->parent()->inherits("QQuickFolderDialogImpl");
        });
        return chooser && window->activeFocusItem();
    }, 3000));
    // The chooser highlights no subfolder of the folder it shows ("Open" takes that folder).
    QTest::qWait(500);
    QQuickItem* rows = FindItem(chooser, [](QQuickItem* i) {
        return i->inherits("QQuickListView") && (i->objectName() == QLatin1String("fileDialogListView") ||
                                                 i->objectName() == QLatin1String("folderDialogListView"));
    });
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->property("currentIndex").toInt(), -1) << rows->property("count").toInt() << " rows";
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Return, Qt::ControlModifier}, std::pair{Qt::Key_F5, Qt::NoModifier},
                                         std::pair{Qt::Key_W, Qt::NoModifier}}) {
        QTest::keyClick(window, key, modifiers);
        QTest::qWait(20);
        EXPECT_FALSE(win.IsRunning()) << key;
        EXPECT_EQ(win.Status().toStdString(), status.toStdString()) << key;
    }
    app.OnClosing();
}

// Which presses leave a focused text box, on a small scene: a box, a plain area and an open popup
// that does not take the focus (as a flyout over the box).
TEST(FocusHome, OnlyAPressOutsideTheBoxAndOutsideOpenPopupsLeavesIt) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        Window {
            width: 400; height: 300; visible: true
            TextField { objectName: "box"; x: 10; y: 10; width: 200; height: 30 }
            TextField { objectName: "inner"; x: 10; y: 200; width: 100; height: 30 }
            Popup { objectName: "flyout"; x: 220; y: 10; width: 150; height: 100; focus: false; visible: true }
            Popup {
                objectName: "dialog"; x: 220; y: 150; width: 150; height: 100; visible: true
                TextField { objectName: "inPopup"; width: 100; height: 30 }
            }
        })", QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto input = [&](const char* name) {
        auto* field = window->findChild<QQuickItem*>(QString::fromLatin1(name));
        return field ? FindItem(field, [](QQuickItem* i) { return i->inherits("QQuickTextInput"); }) : nullptr;
    };
    auto* box = window->findChild<QQuickItem*>(QStringLiteral("box"));
    ASSERT_TRUE(box && input("inPopup"));
    struct Case {
        const char* what;
        QQuickItem* focused;
        QPointF at;
        bool leaves;
    };
    const std::vector<Case> cases = {
        {"a press on the plain window", box, {100, 120}, true},
        {"a press on the box", box, {50, 25}, false},
        {"a press on the box's own input", input("box"), {50, 25}, false},
        {"a press in the open flyout", box, {300, 50}, false},
        {"a press on the window beside the flyout", box, {300, 130}, true},
        {"a box inside a popup keeps its popup's focus", input("inPopup"), {100, 120}, false},
        {"a focused button is no text box", nullptr, {100, 120}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FocusHome::LeavesTextBox(c.focused, c.at, window), c.leaves);
    }
    // The input focused in the box itself counts as the box.
    EXPECT_TRUE(FocusHome::LeavesTextBox(input("box"), {100, 120}, window));
}

}  // namespace
}  // namespace halvora::app::views
