// The screening page through the real main window: choose the night's folder, press Scan, rows
// stream in with verdicts and tags; no QML warning on the way; the window is grabbed to a PNG.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "app/shell/WarningCounter.h"
#include "base/AppSettings.h"
#include "screening/FrameRowsModel.h"
#include "shell/App.h"
#include "shell/Theme.h"
#include "support/GeneratedFixtures.h"
#include "support/OwnUserFolders.h"
#include "ScreeningPageApp.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

using orvella::testsupport::FindByName;

using orvella::testsupport::Click;
using page_app::Part;
using page_app::Read;

// The page starts over per-user folders of its own: no folder scanned yet, nothing stored.
class ScreeningPageTest : public testing::Test {
protected:
    // The folders are made before the test body and removed after it. Both tests keep their App in
    // an inner block, so it is gone before its folders are.
    void SetUp() override { userFolders_.emplace(); }
    void TearDown() override { userFolders_.reset(); }

private:
    std::optional<orvella::testsupport::OwnUserFolders> userFolders_;
};

TEST_F(ScreeningPageTest, ScanThroughTheMainWindow) {
    const fs::path night = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "page-night";
    // A generator that fails ends the test here, not later as a puzzling scan of an empty folder.
    ASSERT_NO_THROW(orvella::test::CopyGeneratedFixtures("screening_night.py", "--out {out} --size 256 > /dev/null", night));
    // Set before the App exists, so the window is laid out with this font and size and not with
    // the desktop's default.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QGuiApplication::setFont(font);

    // Made before the App, so warnings from loading the page are counted as well.
    WarningCounter warnings;
    page_app::UseScreeningPage();
    {
        App app;
        ASSERT_TRUE(app.Start());
        QObject* vm = app.Model();
        ASSERT_TRUE(vm);
        // Reads the property anew on each call, so the waits below see the current value.
        const auto running = [vm] { return Read<bool>(vm, "IsRunning"); };
        const auto statusText = [vm] { return Read<QString>(vm, "Status"); };
        QQuickWindow* window = app.Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->resize(1280, 720);
        ASSERT_TRUE(FindByName(window, QStringLiteral("screeningPage")));
        EXPECT_FALSE(FindByName(window, QStringLiteral("mainView"))->property("visible").toBool());

        QObject* field = FindByName(window, QStringLiteral("folderField"));
        ASSERT_TRUE(field);
        field->setProperty("text", QString::fromStdString((night / "night1").string()));
        QObject* metrics = FindByName(window, QStringLiteral("metricsBox"));
        ASSERT_TRUE(metrics);
        // The box may already be ticked from the settings, and a click would then untick it.
        if (!Read<bool>(vm, "CalculateMetrics")) Click(window, metrics);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Read<bool>(vm, "CalculateMetrics"); }, 2000));
        Click(window, FindByName(window, QStringLiteral("scanButton")));
        // Wait for the start before waiting for the end: a scan that has not begun also reads as
        // not running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return running(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !running() && Read<bool>(vm, "HasResults"); }, 60000)) << statusText().toStdString();
        EXPECT_EQ(Part<FrameRowsModel>(vm, "Rows")->Count(), 10);
        EXPECT_TRUE(statusText().startsWith(QStringLiteral("Analysed 10 light frames"))) << statusText().toStdString();
        QObject* status = FindByName(window, QStringLiteral("statusLine"));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->property("text").toString(), statusText());
        // Gives the scene time to draw the last rows before the window is grabbed.
        QTest::qWait(200);

        const QImage grab = window->grabWindow();
        ASSERT_FALSE(grab.isNull());
        EXPECT_TRUE(grab.save(QString::fromStdString((night.parent_path() / "screening-page.png").string())));
        std::set<QRgb> colours;
        int bright = 0;
        // Lightness runs from 0 to 255 and the limit is relative to the theme: with a background
        // of 20, a pixel counts as bright from 101 up.
        const QColor background = Theme::Named("AppBgBrush");
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x) {
                const QColor c = grab.pixelColor(x, y);
                colours.insert(c.rgb());
                if (c.lightness() > background.lightness() + 80) ++bright;
            }
        // An empty window would show little more than its background colour, so this catches a
        // page that loaded but drew nothing.
        EXPECT_GT(colours.size(), 16u);
        EXPECT_GT(bright, 2000);  // ten rows of text and the controls

        // The scanned folder is offered in the recent-folders menu, and choosing it scans it again.
        Click(window, FindByName(window, QStringLiteral("recentButton")));
        QObject* menu = FindByName(window, QStringLiteral("recentMenu"));
        ASSERT_TRUE(menu);
        // A popup reports "opened" only once its opening transition is over, so its entries can be
        // clicked from here on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 5000));
        EXPECT_EQ(menu->property("count").toInt(), 3);  // the empty-list line, the folder, Forget
        QQuickItem* entry = nullptr;
        // The menu is a QML object, so itemAt is called by name. Index 0 is the empty-list line,
        // which makes 1 the first folder. If the call fails, the pointer stays null and the check
        // below stops the test.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 1));
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->property("text").toString().startsWith(QStringLiteral("page-night / night1  \u00B7  ")))
            << entry->property("text").toString().toStdString();
        QTest::qWait(100);
        EXPECT_TRUE(window->grabWindow().save(QString::fromStdString((night.parent_path() / "screening-recent.png").string())));
        Click(window, entry);
        // HasResults is still true from the first scan and cannot mark the end of this one.
        // Without seeing the run start, the next wait would pass at once with the old status.
        ASSERT_TRUE(QTest::qWaitFor([&] { return running(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !running(); }, 60000));
        // Only the unreadable file is read again.
        EXPECT_TRUE(statusText().startsWith(QStringLiteral("Added 1 frame - now 10 light frames · 1 read, 2 stored")))
            << statusText().toStdString();
        // Called while the window still exists; the App itself is destroyed at the closing brace
        // below.
        app.OnClosing();
    }
    page_app::UseNoPage();
    // Read after the App is gone, so warnings raised while the page is torn down count too.
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Opening the recent-folders menu lists the remembered folders anew; the entries the page showed
// before go without a warning.
TEST_F(ScreeningPageTest, TheRecentMenuOpensOverTheFoldersRememberedBefore) {
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "page-recent";
    for (const char* name : {"M31", "M42"}) {
        fs::create_directories(root / name);
        auto entry = std::make_shared<RecentFolder>();
        entry->Path = (root / name).string();
        entry->Frames = 4;
        // Added before the App starts, so the page already has entries to replace when the menu
        // opens. The order matters: M31 goes in first and is expected at index 1 below.
        AppSettings::Current().RecentFolders.push_back(entry);
    }
    WarningCounter warnings;
    page_app::UseScreeningPage();
    {
        App app;
        ASSERT_TRUE(app.Start());
        QQuickWindow* window = app.Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->resize(1280, 720);
        QObject* menu = FindByName(window, QStringLiteral("recentMenu"));
        ASSERT_TRUE(menu);
        Click(window, FindByName(window, QStringLiteral("recentButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 5000));
        // Leaves time for the replaced entries to be removed, and for a warning from that to be
        // counted.
        QTest::qWait(100);
        // Four holds only because the fixture's own user folders start without remembered ones; a
        // folder left by the scan test would make it five.
        EXPECT_EQ(menu->property("count").toInt(), 4);  // the empty-list line, two folders, Forget
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 1));
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->property("text").toString().startsWith(QStringLiteral("page-recent / M31  \u00B7  ")))
            << entry->property("text").toString().toStdString();
        app.OnClosing();
    }
    page_app::UseNoPage();
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
