// The settings window from the main window: the rail's Settings button and Ctrl+, open one
// window; asking again raises that window, and once closed the next request makes a new one.
#include <algorithm>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>
#include <QScreen>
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

QList<QQuickWindow*> SettingsWindows() {
    QList<QQuickWindow*> found;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(w); quick && quick->isVisible() &&
                                                         quick->title() == QStringLiteral("Orvella · Settings"))
            found.push_back(quick);
    return found;
}

TEST(SettingsOpening, RailAndShortcutOpenOneWindowAndAClosedOneIsMadeAgain) {
    AppSettings::Current().ShowWelcome = false;  // the welcome card would cover the rail
    App::SetMainModel(NewMainViewModel,
                      QStringLiteral("qrc:/Orvella/Views/MainView.qml"));
    // The headless platform cannot raise a window and says so; any other message is a fault.
    static int raiseNotes = 0;
    raiseNotes = 0;
    static QtMessageHandler previous = nullptr;
    WarningCounter warnings;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QStringLiteral("does not support raise()"))) ++raiseNotes;
        else previous(type, context, text);
    });
    {
        App app;
        ASSERT_TRUE(app.Start());
        QQuickWindow* window = app.Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->resize(1440, 900);
        auto* button = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("railSettings")));
        ASSERT_TRUE(button);
        EXPECT_TRUE(SettingsWindows().isEmpty());

        orvella::testsupport::Click(window, button);
        ASSERT_TRUE(QTest::qWaitFor([] { return SettingsWindows().size() == 1; }, 3000));
        QQuickWindow* first = SettingsWindows().front();
        EXPECT_EQ(first->transientParent(), window);

        window->requestActivate();
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        orvella::testsupport::Click(window, button);
        QTest::qWait(100);
        ASSERT_EQ(SettingsWindows().size(), 1);
        EXPECT_EQ(SettingsWindows().front(), first);

        first->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return SettingsWindows().isEmpty(); }, 3000));
        orvella::testsupport::Click(window, button);
        ASSERT_TRUE(QTest::qWaitFor([] { return SettingsWindows().size() == 1; }, 3000));
        SettingsWindows().front()->close();
        QTest::qWait(50);
        app.OnClosing();
    }
    App::SetMainModel({}, QString());
    qInstallMessageHandler(previous);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Changed, closed and opened again: the new window shows what the first one stored, and what it
// stored is in app.json; changed back, the third window shows the first values again.
TEST(SettingsOpening, AWindowOpenedAgainShowsWhatTheLastOneChanged) {
    AppSettings::Current().ShowWelcome = false;
    App::SetMainModel(NewMainViewModel, QStringLiteral("qrc:/Orvella/Views/MainView.qml"));
    static QtMessageHandler previous = nullptr;
    WarningCounter warnings;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.contains(QStringLiteral("does not support raise()"))) previous(type, context, text);
    });
    struct Box {
        const char* name;
        bool AppSettings::*stored;
    };
    const Box boxes[] = {
        {"nextStepsBox", &AppSettings::ShowNextSteps},       {"loadStoredBox", &AppSettings::LoadStoredScansAtStart},
        {"metricsBox", &AppSettings::CalculateMetrics},      {"rejectOutliersBox", &AppSettings::RejectOutliers},
        {"keepStacksBox", &AppSettings::KeepStacks},         {"fullResolutionBox", &AppSettings::FullResolutionColour},
        {"buildUpBox", &AppSettings::ShowBuildUp},
    };
    {
        App app;
        ASSERT_TRUE(app.Start());
        QQuickWindow* window = app.Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto open = [&]() -> QQuickWindow* {
            window->requestActivate();
            QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
            if (!QTest::qWaitFor([] { return SettingsWindows().size() == 1; }, 3000)) return nullptr;
            return SettingsWindows().front();
        };
        auto checked = [](QQuickWindow* settings, const Box& box) {
            QObject* found = FindByName(settings->contentItem(), QString::fromLatin1(box.name));
            EXPECT_TRUE(found) << box.name;
            return found && found->property("checked").toBool();
        };
        QQuickWindow* first = open();
        ASSERT_TRUE(first);
        std::vector<bool> before;
        for (const Box& box : boxes) before.push_back(checked(first, box));

        // Each round flips every box, closes the window and opens a new one.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            QQuickWindow* settings = SettingsWindows().front();
            for (const Box& box : boxes) {
                QObject* found = FindByName(settings->contentItem(), QString::fromLatin1(box.name));
                ASSERT_TRUE(found) << box.name;
                QMetaObject::invokeMethod(found, "toggle");
                QMetaObject::invokeMethod(found, "toggled");
            }
            settings->close();
            ASSERT_TRUE(QTest::qWaitFor([] { return SettingsWindows().isEmpty(); }, 3000));
            QQuickWindow* again = open();
            ASSERT_TRUE(again);
            const AppSettings stored = AppSettings::LoadFrom(AppSettings::FilePath());
            for (size_t i = 0; i < std::size(boxes); ++i) {
                SCOPED_TRACE(boxes[i].name);
                const bool expected = round == 1 ? !before[i] : bool(before[i]);
                EXPECT_EQ(checked(again, boxes[i]), expected);
                EXPECT_EQ(stored.*boxes[i].stored, expected);
            }
        }
        SettingsWindows().front()->close();
        QTest::qWait(50);
        app.OnClosing();
    }
    App::SetMainModel({}, QString());
    qInstallMessageHandler(previous);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// At twice the interface size the window opens twice as large as at 100 % (660 × 780), as far as
// its screen allows, so its scaled texts are not cut by the window's edge; at 100 % it keeps that
// size.
TEST(SettingsOpening, TheWindowGrowsWithTheInterfaceSizeUpToItsScreen) {
    AppSettings::Current().ShowWelcome = false;
    App::SetMainModel(NewMainViewModel, QStringLiteral("qrc:/Orvella/Views/MainView.qml"));
    static QtMessageHandler previous = nullptr;
    WarningCounter warnings;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.contains(QStringLiteral("does not support raise()"))) previous(type, context, text);
    });
    const double kept = AppSettings::Current().UiScale;
    const bool picked = AppSettings::Current().UiScalePicked;
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // Chosen by the user: a size picked for the screen would replace it at start.
        AppSettings::Current().UiScale = scale;
        AppSettings::Current().UiScalePicked = true;
        App app;
        ASSERT_TRUE(app.Start());
        QQuickWindow* window = app.Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->requestActivate();
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([] { return SettingsWindows().size() == 1; }, 3000));
        QQuickWindow* settings = SettingsWindows().front();
        const QRect area = settings->screen()->availableGeometry();
        // As large as the scaled content, unless the screen (less the window manager's frame, or
        // the allowance kept for it) has less room.
        const int roomWide = area.width() - 8, roomHigh = area.height() - 36;
        EXPECT_GE(settings->width(), std::min(int(660 * scale), roomWide)) << area.width() << "x" << area.height();
        EXPECT_LE(settings->width(), int(660 * scale));
        EXPECT_GE(settings->height(), std::min(int(780 * scale), roomHigh));
        EXPECT_LE(settings->height(), int(780 * scale));
        EXPECT_LE(settings->minimumWidth(), settings->width());
        settings->close();
        QTest::qWait(50);
        app.OnClosing();
    }
    AppSettings::Current().UiScale = kept;
    AppSettings::Current().UiScalePicked = picked;
    App::SetMainModel({}, QString());
    qInstallMessageHandler(previous);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
