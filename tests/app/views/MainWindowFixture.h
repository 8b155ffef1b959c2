#pragma once

#include <gtest/gtest.h>
#include <QFont>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include "base/AppSettings.h"
#include "shell/App.h"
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

}  // namespace halvora::app
