// The Mosaic Stitcher from the main window: the program menu's entry, the start page's Mosaic card
// and the viewer's Mosaic… all reach one stitcher window, which comes to the front when asked for
// again; once closed, the next request makes a new one.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/shell/WarningCounter.h"
#include "base/AppSettings.h"
#include "shell/App.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/MainModelFactory.h"

namespace halvora::app {
namespace {

using orvella::testsupport::FindByName;

QList<QQuickWindow*> StitcherWindows() {
    QList<QQuickWindow*> found;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(w); quick && quick->isVisible() &&
                                                         quick->title() == QStringLiteral("Orvella · Mosaic Stitcher"))
            found.push_back(quick);
    return found;
}

TEST(StitcherOpening, EveryEntryReachesTheOneStitcher) {
    AppSettings::Current().ShowWelcome = false;  // the welcome card would cover the start page
    App::SetMainModel(NewMainViewModel,
                      QStringLiteral("qrc:/Orvella/Views/MainView.qml"));
    // The headless platform cannot raise a window and says so; any other message is a fault.
    static QtMessageHandler previous = nullptr;
    WarningCounter warnings;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.contains(QStringLiteral("does not support raise()"))) previous(type, context, text);
    });
    {
        App app;
        ASSERT_TRUE(app.Start());
        QQuickWindow* window = app.Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->resize(1440, 900);
        EXPECT_TRUE(StitcherWindows().isEmpty());

        // The program menu's "Mosaic Stitcher…".
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "openMosaic"));
        ASSERT_TRUE(QTest::qWaitFor([] { return StitcherWindows().size() == 1; }, 5000));
        QQuickWindow* first = StitcherWindows().front();
        EXPECT_EQ(first->transientParent(), window);

        // The start page's card and the viewer's button find it open.
        auto* card = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("StartMosaicButton")));
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->isEnabled());
        ASSERT_TRUE(QMetaObject::invokeMethod(card, "clicked"));
        auto* windows = FindByName(window, QStringLiteral("OtherWindows"));
        ASSERT_TRUE(windows);
        ASSERT_TRUE(QMetaObject::invokeMethod(windows, "openMosaic", Q_ARG(QStringList, {}), Q_ARG(bool, false)));
        QTest::qWait(100);
        ASSERT_EQ(StitcherWindows().size(), 1);
        EXPECT_EQ(StitcherWindows().front(), first);

        first->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return StitcherWindows().isEmpty(); }, 3000));
        ASSERT_TRUE(QMetaObject::invokeMethod(card, "clicked"));
        ASSERT_TRUE(QTest::qWaitFor([] { return StitcherWindows().size() == 1; }, 5000));
        StitcherWindows().front()->close();
        QTest::qWait(50);
        app.OnClosing();
    }
    App::SetMainModel({}, QString());
    qInstallMessageHandler(previous);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
