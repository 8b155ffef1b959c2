#pragma once
// Tests that start the whole main window. The window's model is handed out as the window sees it
// (the shell's view model); a feature is reached through the property QML binds to, and the few
// whole-window steps the tests repeat go through MainWindowDriver.h. Neither needs the main view
// model's header: MainWindowFixture.cpp is the one place that builds it.
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include "MainWindowDriver.h"
#include "base/AppSettings.h"
#include "shell/App.h"
#include "shell/ShellViewModel.h"
#include "shell/Theme.h"
#include "support/OwnUserFolders.h"

namespace halvora::app {

// Tests that start the whole main window: the real view model under MainView.qml, in the
// interface font the grabs are compared in, over per-user folders of the test's own.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::optional<orvella::testsupport::OwnUserFolders> userFolders_;
};

// Starts the program's main window at 1440 × 900 and hands out its model and window; call
// through ASSERT_NO_FATAL_FAILURE.
void StartMainWindow(App& app, ShellViewModel*& model, QQuickWindow*& window);

// The main view model without a window, as the window's factory makes it, for tests of what the
// window's pages bind to; and its type's members, as QML reads them.
std::unique_ptr<ShellViewModel> MakeMainModel();
const QMetaObject& MainModelMeta();

// The feature view model the window's model shows QML under `name` (vm.Rail, vm.Panels...), read
// through that same property. Fails the test when there is none; call it in the test body.
template <class Feature>
Feature* FeatureModel(QObject* model, const char* name) {
    Feature* feature = model ? qobject_cast<Feature*>(model->property(name).template value<QObject*>()) : nullptr;
    if (!feature) {
        ADD_FAILURE() << "the main window's model shows no " << name << " of the expected type";
        throw std::logic_error(std::string("no feature view model ") + name);
    }
    return feature;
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
