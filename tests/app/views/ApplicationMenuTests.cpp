// The application menu of the real program window holds "About Orvella" and "Night Vision (red)"
// alone; the start page's "All projects…" opens the one Projects window, and a card's "Open" there
// opens the project in the editor.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "MainWindowFixture.h"
#include "shell/Theme.h"
#include "support/ProjectFixtures.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"

namespace halvora::app {
namespace {

using orvella::testsupport::FindByName;

QQuickWindow* ShownWindow(const QString& title) {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(w); quick && quick->isVisible() && quick->title() == title)
            return quick;
    return nullptr;
}

QQuickItem* VisibleItem(QObject* root, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(FindByName(root, QString::fromLatin1(name)));
    return item && item->isVisible() ? item : nullptr;
}

class ApplicationMenuTest : public MainWindowTest {};

TEST_F(ApplicationMenuTest, TheMenuHoldsAboutAndNightVisionAlone) {
    App app;
    ShellViewModel* vm = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));

    // Orvella, as a user clicks it: the entries the opened menu shows, top to bottom.
    QQuickItem* menuBar = VisibleItem(window, "menuBar");
    ASSERT_TRUE(menuBar);
    QQuickItem* title = nullptr;
    for (QQuickItem* item : menuBar->findChildren<QQuickItem*>())
        if (item->isVisible() && item->property("text").toString() == QStringLiteral("Orvella")) title = item;
    ASSERT_TRUE(title);
    orvella::testsupport::Click(window, title);
    QQuickItem* about = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (about = VisibleItem(window, "aboutItem")) != nullptr; }, 3000));
    QTest::qWait(300);  // the menu's opening transition
    QObject* menu = FindByName(window, QStringLiteral("appMenu"));
    ASSERT_TRUE(menu);
    QStringList shown;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        if (entry && entry->isVisible() && entry->height() > 0) shown << entry->property("text").toString();
    }
    QStringList expected{QStringLiteral("About Orvella"), QStringLiteral("Night Vision (red)")};
    // The control gallery is a developer's entry of debug builds only.
    if (Theme::DebugBuild()) expected << QStringLiteral("Control Gallery");
    EXPECT_EQ(shown, expected);
    QMetaObject::invokeMethod(menu, "close");
    QTest::qWait(50);
    app.OnClosing();
}

TEST_F(ApplicationMenuTest, AllProjectsOnTheStartPageOpensACardsProjectInTheEditor) {
    orvella::testsupport::WriteFixtureProject({.Name = "M 42 menu"});
    {
        App app;
        ShellViewModel* vm = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));

        QQuickItem* entry = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = VisibleItem(window, "StartAllProjects")) != nullptr; }, 3000));
        // The start page lies in the centre beside the list and the inspector, and its gallery
        // fills once the projects are listed: the link is clicked where it comes to rest.
        QRectF was;
        int still = 0;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QRectF at = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
            const bool inside = !at.isEmpty() && QRectF(0, 0, window->width(), window->height()).contains(at);
            still = at == was && inside ? still + 1 : 0;
            was = at;
            return still >= 5;
        }, 3000));
        orvella::testsupport::Click(window, entry);

        QQuickWindow* projects = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (projects = ShownWindow(QStringLiteral("Orvella · Projects"))) != nullptr; }, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(projects));
        QQuickItem* open = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (open = VisibleItem(projects->contentItem(), "openButton")) != nullptr; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return open->isEnabled(); }, 5000));
        orvella::testsupport::Click(projects, open);

        ASSERT_TRUE(QTest::qWaitFor([] { return ShownWindow(QStringLiteral("Orvella · Edit")) != nullptr; }, 10000))
            << "status: " << vm->Status().toStdString();
        const QString said = FindByName(projects->contentItem(), QStringLiteral("StatusText"))->property("text").toString();
        EXPECT_FALSE(said.contains(QStringLiteral("not ready"))) << said.toStdString();
        // The start page's road and the window's own meet in one window.
        QMetaObject::invokeMethod(window, "openProjects");
        int shown = 0;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            shown += w->isVisible() && w->title() == QStringLiteral("Orvella · Projects");
        EXPECT_EQ(shown, 1);
        if (QQuickWindow* editor = ShownWindow(QStringLiteral("Orvella · Edit"))) editor->close();
        projects->close();
        QTest::qWait(50);
        app.OnClosing();
    }
}

}  // namespace
}  // namespace halvora::app
