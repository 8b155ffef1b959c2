#pragma once

#include <cstdlib>
#include <set>

#include <gtest/gtest.h>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include "base/AppSettings.h"
#include "shell/App.h"
#include "shell/Theme.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

// Tests that start the whole main window: the real view model under MainView.qml, in the
// interface font the grabs are compared in.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QGuiApplication::setFont(font);
        // The welcome card covers the window; a test that wants it turns it on.
        AppSettings::Current().ShowWelcome = false;
        App::SetMainModel([](QObject* parent) { return new MainViewModel(parent); },
                          QStringLiteral("qrc:/Orvella/Views/MainView.qml"));
    }
    void TearDown() override { App::SetMainModel({}, QString()); }
};

// Starts the program's main window at 1440 × 900 and hands out its view model and window; call
// through ASSERT_NO_FATAL_FAILURE.
inline void StartMainWindow(App& app, MainViewModel*& vm, QQuickWindow*& window) {
    ASSERT_TRUE(app.Start());
    vm = qobject_cast<MainViewModel*>(app.Model());
    ASSERT_TRUE(vm);
    window = app.Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(1440, 900);
}

// Distinct colours and bright pixels: a grab that shows text and controls, not a blank window.
inline void ExpectNotBlank(const QImage& grab) {
    ASSERT_FALSE(grab.isNull());
    std::set<QRgb> colours;
    int bright = 0;
    const QColor background = Theme::Named(QStringLiteral("AppBgBrush"));
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            const QColor c = grab.pixelColor(x, y);
            colours.insert(c.rgb());
            if (c.lightness() > background.lightness() + 80) ++bright;
        }
    EXPECT_GT(colours.size(), 16u);
    EXPECT_GT(bright, 1500);
}

// Keeps a grab under the run's own folder (never the working folder), or where
// ORVELLA_SCREEN_DIR names when the grabs are wanted after the run.
inline void SaveScreen(const QImage& grab, const char* name) {
    const char* root = std::getenv("ORVELLA_SCREEN_DIR");
    if (!root || !*root) root = std::getenv("ORVELLA_TEST_ROOT");
    ASSERT_TRUE(root);
    EXPECT_TRUE(grab.save(QDir(QString::fromLocal8Bit(root)).filePath(QString::fromLatin1(name)))) << name;
}

}  // namespace halvora::app
