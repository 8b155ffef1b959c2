#pragma once

#include <gtest/gtest.h>
#include <QFont>
#include <QGuiApplication>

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

}  // namespace halvora::app
