// The application object and its QML: the window shows with its menu and real glyphs, the menu
// commands work, files reach the view model, and every QML file loads without a single warning.
#include <filesystem>
#include <memory>
#include <set>

#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QIcon>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "support/QtTestMain.h"
#include "base/AppSettings.h"
#include "shell/App.h"
#include "shell/FileOpenRouter.h"
#include "shell/NightVision.h"
#include "shell/Theme.h"
#include "WarningCounter.h"

namespace halvora::app {
namespace {

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        warnings_ = std::make_unique<WarningCounter>();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QGuiApplication::setFont(font);
        FileOpenRouter::ResetForTests();
        // A window an earlier test left maximised would open maximised on the small headless
        // screen, narrower than the window's minimum.
        AppSettings::Current().Maximized = false;
    }
    void TearDown() override {
        warnings_.reset();
        FileOpenRouter::ResetForTests();
    }
    std::unique_ptr<WarningCounter> warnings_;
};

using orvella::testsupport::FindByName;

TEST_F(WindowTest, MainWindowShowsWithMenuAndGlyphs) {
    ASSERT_TRUE(QFontMetrics(QGuiApplication::font()).inFont(QLatin1Char('A')))
        << "no font with glyphs: install fonts-dejavu-core";
    App app;
    ASSERT_TRUE(app.Start());
    QQuickWindow* window = app.Window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->title(), QStringLiteral("Orvella"));
    EXPECT_GE(window->width(), 900);

    QObject* about = FindByName(window, QStringLiteral("aboutItem"));
    QObject* night = FindByName(window, QStringLiteral("nightVisionItem"));
    ASSERT_TRUE(about);
    ASSERT_TRUE(night);
    EXPECT_EQ(about->property("text").toString(), QStringLiteral("About Orvella"));
    EXPECT_EQ(night->property("text").toString(), QStringLiteral("Night Vision (red)"));
    EXPECT_TRUE(night->property("checkable").toBool());
    ASSERT_TRUE(FindByName(window, QStringLiteral("menuBar")));
    ASSERT_TRUE(FindByName(window, QStringLiteral("Scaler")));

    const QImage grab = window->grabWindow();
    ASSERT_FALSE(grab.isNull());
    grab.save(QStringLiteral("shell-main-window.png"));
    // Not blank: the background dominates, but text in the theme's text colours is drawn too.
    const QColor background = Theme::Named("AppBgBrush");
    std::set<QRgb> colours;
    int textPixels = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            const QColor c = grab.pixelColor(x, y);
            colours.insert(c.rgb());
            if (c.lightness() > background.lightness() + 80) ++textPixels;
        }
    EXPECT_GT(colours.size(), 8u);
    EXPECT_GT(textPixels, 50);
    // The application icon is built in and draws.
    const QIcon icon(QStringLiteral(":/assets/orvella.svg"));
    EXPECT_FALSE(icon.pixmap(32, 32).isNull());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The menu exists before the main window: its handlers then do nothing, and the night item keeps
// showing the saved setting.
TEST_F(WindowTest, MenuHandlersDoNothingBeforeTheMainWindow) {
    App app;
    ASSERT_EQ(app.Model(), nullptr);
    const bool before = AppSettings::Current().NightVision;
    for (const bool saved : {false, true}) {
        AppSettings::Current().NightVision = saved;
        app.OnAbout();
        EXPECT_EQ(app.OnNightVision(), saved);
        EXPECT_EQ(AppSettings::Current().NightVision, saved);
        EXPECT_EQ(app.Model(), nullptr);
        EXPECT_EQ(app.Window(), nullptr);
    }
    AppSettings::Current().NightVision = before;
}

TEST_F(WindowTest, MenuCommandsAndFiles) {
    App app;
    ASSERT_TRUE(app.Start());
    QQuickWindow* window = app.Window();
    ShellViewModel* vm = app.Model();
    ASSERT_TRUE(vm);

    QObject* about = FindByName(window, QStringLiteral("aboutItem"));
    ASSERT_TRUE(about);
    EXPECT_FALSE(vm->AboutVisible());
    QMetaObject::invokeMethod(about, "triggered");
    EXPECT_TRUE(vm->AboutVisible());

    const bool savedBefore = AppSettings::Current().NightVision;
    const bool nightBefore = NightVision::Enabled();
    QObject* night = FindByName(window, QStringLiteral("nightVisionItem"));
    ASSERT_TRUE(night);
    EXPECT_EQ(night->property("checked").toBool(), savedBefore);
    QMetaObject::invokeMethod(night, "triggered");
    EXPECT_EQ(AppSettings::Current().NightVision, !savedBefore);
    EXPECT_EQ(night->property("checked").toBool(), !savedBefore);
    EXPECT_EQ(NightVision::Enabled(), nightBefore);  // colours change only at the next start
    EXPECT_EQ(vm->Status(), savedBefore
                                ? QStringLiteral("Night vision is off from the next start: restart Orvella for the normal colors.")
                                : QStringLiteral("Night vision is saved: restart Orvella and the whole app will be red."));
    QMetaObject::invokeMethod(night, "triggered");
    EXPECT_EQ(AppSettings::Current().NightVision, savedBefore);

    // Files handed to the router reach the view model on the UI thread, after the window restores.
    window->showMinimized();
    FileOpenRouter::Dispatch({"/frames/a.fits", "/frames/b.fits"});
    EXPECT_TRUE(vm->OpenedFiles().isEmpty());  // posted, not run inside the dispatch
    QCoreApplication::processEvents();
    EXPECT_EQ(vm->OpenedFiles(), (QStringList{"/frames/a.fits", "/frames/b.fits"}));
    EXPECT_NE(window->visibility(), QWindow::Minimized);

    // Each activation of the window reaches the view model: back from another window.
    QWindow other;
    other.resize(200, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    const int activations = vm->Activations();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_GT(vm->Activations(), activations);

    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(AppSettings::Current().Width, window->width());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(WindowTest, EveryQmlFileLoadsWithoutWarnings) {
    QQmlEngine engine;
    ShellViewModel vm;
    const char* files[] = {"MainView.qml", "AboutPanel.qml", "StyledText.qml", "StyledButton.qml", "Icon.qml",
                           "LogoBrush.qml"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Shell/") + QLatin1String(file)));
        ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        QVariantMap initial;
        if (QString::fromLatin1(file) == "MainView.qml" || QString::fromLatin1(file) == "AboutPanel.qml")
            initial.insert(QStringLiteral("vm"), QVariant::fromValue(&vm));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(initial));
        ASSERT_TRUE(object) << component.errorString().toStdString();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
