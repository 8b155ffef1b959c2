// The screening page's picture columns: after a scan every row shown gets its thumbnail and star
// profile, the grab shows them as real pictures, and no QML warning is raised on the way.
#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include "screening/FrameImages.h"
#include "support/QtTestMain.h"
#include "app/shell/WarningCounter.h"
#include "shell/App.h"
#include "shell/NightVision.h"
#include "screening/FrameRowsModel.h"
#include "support/GeneratedFixtures.h"
#include "viewmodels/RecentFolders.h"
#include "ScreeningPageApp.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;
using page_app::Part;
using page_app::Read;

// Scans a generated night through the plain page and checks the first row's thumbnail cell in a
// grab of the window; at night every pixel of the window is red only.
void ScanAndLookAtThePictures(bool nightVision) {
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT"));
    const fs::path night = root / (nightVision ? "inspector-night-red" : "inspector-night");
    ASSERT_NO_THROW(orvella::test::CopyGeneratedFixtures("screening_night.py", "--out {out} --size 384 > /dev/null", night));

    WarningCounter warnings;
    NightVision::SetEnabled(nightVision);
    page_app::UseScreeningPage();
    {
        App app;
        ASSERT_TRUE(app.Start());
        QObject* vm = app.Model();
        ASSERT_TRUE(vm);
        const auto running = [vm] { return Read<bool>(vm, "IsRunning"); };
        QQuickWindow* window = app.Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->resize(1280, 720);
        ASSERT_TRUE(FrameRow::Images);

        vm->setProperty("CalculateMetrics", true);
        vm->setProperty("FolderPath", QString::fromStdString((night / "night1").string()));
        page_app::Execute(vm, "AnalyseCommand");
        ASSERT_TRUE(QTest::qWaitFor([&] { return running(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !running() && Read<bool>(vm, "HasResults"); }, 60000));

        // The rows on screen ask for their pictures; readable frames get a thumbnail, measured
        // ones with stars a profile too.
        FrameRowsModel* rows = Part<FrameRowsModel>(vm, "Rows");
        ASSERT_TRUE(rows);
        ASSERT_GT(rows->Count(), 3);
        auto settled = [&] {
            for (const auto& row : rows->Items())
                if (!row->HasError() && !row->ImagesLoaded()) return false;
            return true;
        };
        ASSERT_TRUE(QTest::qWaitFor(settled, 30000));
        int thumbnails = 0, profiles = 0;
        for (const auto& row : rows->Items()) {
            thumbnails += !row->Thumbnail().isNull();
            profiles += !row->Profile().isNull();
        }
        EXPECT_GE(thumbnails, rows->Count() - 1);  // the night holds one unreadable file
        EXPECT_GE(profiles, 3);
        QTest::qWait(200);

        const QImage grab = window->grabWindow();
        ASSERT_FALSE(grab.isNull());
        EXPECT_TRUE(grab.save(QString::fromStdString(
            (root / (nightVision ? "screening-thumbnails-night.png" : "screening-thumbnails.png")).string())));
        // The first row's thumbnail cell, in window pixels: many levels, not one flat tile.
        auto* table = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("frameTable")));
        ASSERT_TRUE(table);
        const double rowHeight = table->property("rowHeight").toDouble();
        const QPointF topLeft = table->mapToScene(QPointF(0, 0));
        const double scale = grab.width() / double(window->width());
        std::set<QRgb> levels;
        const double headerHeight = table->implicitHeight() - rowHeight * rows->Count();
        const int top = int((topLeft.y() + headerHeight) * scale);
        for (int y = top + 6; y < top + int(rowHeight * scale) - 6 && y < grab.height(); ++y)
            for (int x = int((topLeft.x() + 8) * scale); x < int((topLeft.x() + 70) * scale); ++x)
                levels.insert(grab.pixel(x, y));
        EXPECT_GT(levels.size(), 20u);
        if (nightVision) {
            int coloured = 0;
            for (int y = 0; y < grab.height(); ++y)
                for (int x = 0; x < grab.width(); ++x) {
                    const QRgb c = grab.pixel(x, y);
                    coloured += qGreen(c) != 0 || qBlue(c) != 0;
                }
            EXPECT_EQ(coloured, 0);
        }
        // Leave no recent folder behind for the other page tests.
        EXPECT_TRUE(QMetaObject::invokeMethod(vm, "RefreshRecentFolders"));
        RecentFoldersModel* recent = Part<RecentFoldersModel>(vm, "RecentFolders");
        while (recent && recent->Count() > 0)
            if (!QMetaObject::invokeMethod(vm, "ForgetRecent", Q_ARG(halvora::app::RecentFolderItem*, recent->At(0)))) {
                ADD_FAILURE() << "ForgetRecent was not called";
                break;
            }
        app.OnClosing();
    }
    page_app::UseNoPage();
    NightVision::SetEnabled(false);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(InspectorPageTest, RowsShowTheirThumbnailsAndStarProfiles) { ScanAndLookAtThePictures(false); }

TEST(InspectorPageTest, AtNightThePicturesAreRedOnly) { ScanAndLookAtThePictures(true); }

}  // namespace
}  // namespace halvora::app
