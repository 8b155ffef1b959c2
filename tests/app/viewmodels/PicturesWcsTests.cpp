// Pictures opened as frames (read, measured, solved when a star database is there, the first one
// selected and reported), and the stacking switches that app.json keeps.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "base/AppSettings.h"
#include "catalog/PlateSolving.h"
#include "solve/PlateSolver.h"
#include "pictures/PictureFiles.h"
#include "viewmodels/MainViewModel.h"
#include "support/ElsewhereSky.h"
#include "app/stacking/StackDialogViewModel.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// The counter is shared by all calls, so a name used twice still gives two folders, such as
// pictures-two-1 and pictures-two-2.
fs::path Folder(const std::string& name) {
    static int n = 0;
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("pictures-" + name + "-" + std::to_string(++n));
    fs::create_directories(dir);
    return dir;
}

// A dark sky with a few soft stars, as a camera's JPEG would show it.
void WriteStarPicture(const fs::path& file) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(12, 12, 16));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int stars[][2] = {{40, 50}, {200, 30}, {120, 160}, {280, 200}, {70, 210}, {250, 110}, {160, 80}};
    for (const auto& s : stars) {
        // Each star fades from white to the sky's own colour at a radius of 4 pixels, so it has a
        // soft profile and no hard rim.
        QRadialGradient glow(QPointF(s[0], s[1]), 4);
        glow.setColorAt(0, Qt::white);
        glow.setColorAt(1, QColor(12, 12, 16));
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(s[0], s[1]), 4, 4);
    }
    // Painting has to end before the image is saved, while the painter is still in scope.
    painter.end();
    // A failed ASSERT leaves only this helper; the calling test carries on without the picture.
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPEG", 95));
}

class PicturesTest : public testing::Test {
protected:
    void SetUp() override {
        PictureFiles::Install();
        // The open database is shared by the whole process, so it is closed before each test and
        // not just once.
        engine::solve::PlateSolving::Close();  // no star database: the sky cannot be found
    }
    void WaitForReading() {
        // This works only because the status already starts with "Reading " when the open call
        // returns; otherwise the wait would end before the work began.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_.Status().startsWith(QStringLiteral("Reading ")); }, 30000));
    }
    // Without a selection this gives an empty string, so a comparison fails cleanly instead of
    // following a null pointer.
    std::string Selected() const { return vm_.SelectedRow() ? vm_.SelectedRow()->Result().Path : std::string(); }

    // A member of the fixture, so it is built before SetUp runs.
    MainViewModel vm_;
};

TEST_F(PicturesTest, PicturesOpenAsFramesWithTheFirstSelectedAndReported) {
    const fs::path dir = Folder("two");
    WriteStarPicture(dir / "m51.jpg");
    WriteStarPicture(dir / "m101.jpg");
    vm_.SetViewMode(2);
    // Neither file name contains this text. If opening did not clear the filter, both pictures
    // would be read but the row count below would be 0.
    vm_.SetNameFilter(QStringLiteral("nothing"));
    vm_.OpenFilesAsync({QString::fromStdString((dir / "m51.jpg").string()),
                        QString::fromStdString((dir / "m101.jpg").string())});
    // Checked before the event loop runs again, so the status must be set within the call itself.
    EXPECT_EQ(vm_.Status(), QStringLiteral("Reading m51.jpg\u2026"));
    WaitForReading();
    EXPECT_EQ(vm_.AllRows().size(), 2u);
    EXPECT_EQ(vm_.Rows()->rowCount(), 2);
    EXPECT_EQ(vm_.FrameCount(), 2);
    EXPECT_EQ(vm_.ResultSummary(), QStringLiteral("2 pictures"));
    EXPECT_EQ(vm_.ViewMode(), 0);
    EXPECT_EQ(vm_.NameFilter(), QString());
    EXPECT_TRUE(vm_.ViewerMode());
    EXPECT_FALSE(vm_.ScanSubfolders());
    EXPECT_EQ(vm_.FolderPath(), QString::fromStdString(dir.string()));
    EXPECT_EQ(Selected(), (dir / "m51.jpg").string());
    EXPECT_TRUE(vm_.SelectedRow()->Result().Measured);
    EXPECT_EQ(vm_.Status(), QStringLiteral("m51.jpg - the star database is not installed, so the sky cannot be found."));
    EXPECT_FALSE(vm_.IsError());
}

// With a star database open, a picture it cannot place is reported with its star count and what a
// solve needs.
TEST_F(PicturesTest, APictureTheDatabaseCannotPlaceSaysWhy) {
    const fs::path dir = Folder("elsewhere");
    ASSERT_TRUE(OpenElsewhereSky(dir / "sky.ovdb"));
    WriteStarPicture(dir / "m51.jpg");
    QFuture<void> opening = vm_.OpenPicturesAsync({QString::fromStdString((dir / "m51.jpg").string())}).Future;
    ASSERT_TRUE(QTest::qWaitFor([&] { return opening.isFinished(); }, 60000));
    // Closed before the checks that follow, so one that ends the test early cannot leave the
    // database open.
    engine::solve::PlateSolving::Close();
    ASSERT_NE(vm_.SelectedRow(), nullptr);
    const engine::FrameResult& result = vm_.SelectedRow()->Result();
    ASSERT_FALSE(result.Plate);
    // With no stars found, the status would not be testing a picture that was measured but could
    // not be placed.
    ASSERT_GT(result.NStars, 0) << "the picture's stars were not found";
    // The count is taken from the result, so the sentence is checked without fixing how many stars
    // the detection finds.
    EXPECT_EQ(vm_.Status(), QStringLiteral("m51.jpg - no place in the sky was found for it (") +
                                QString::number(result.NStars) +
                                QStringLiteral(" stars; it needs at least a dozen sharp ones and a field between "
                                               "about 1 and 100 degrees)."));
    EXPECT_FALSE(vm_.IsError());
}

TEST_F(PicturesTest, AnUnreadablePictureIsReportedAndOneIsNoPlural) {
    const fs::path dir = Folder("broken");
    std::ofstream(dir / "junk.jpg") << "not a picture";
    QFuture<void> opening = vm_.OpenPicturesAsync({QString::fromStdString((dir / "junk.jpg").string())}).Future;
    ASSERT_TRUE(QTest::qWaitFor([&] { return opening.isFinished(); }, 30000));
    // A picture that cannot be read still gets a row and is counted.
    EXPECT_EQ(vm_.ResultSummary(), QStringLiteral("1 picture"));
    // The decoder's sentence, without the kind of failure the scan store keeps beside it.
    EXPECT_EQ(vm_.Status().toStdString(), "Could not read junk.jpg: This is not a picture Orvella can decode.");
    EXPECT_TRUE(vm_.IsError());
}

TEST_F(PicturesTest, AtMostSixtyPicturesAreRead) {
    const fs::path dir = Folder("many");
    WriteStarPicture(dir / "p.jpg");
    QStringList paths;
    // One more than the limit: the copies run from p100.jpg to p160.jpg, the first 60 are read and
    // p160.jpg is left out. The original p.jpg is not in the list.
    for (int i = 0; i < 61; ++i) {
        const fs::path copy = dir / ("p" + std::to_string(100 + i) + ".jpg");
        fs::copy_file(dir / "p.jpg", copy);
        paths << QString::fromStdString(copy.string());
    }
    QFuture<void> opening = vm_.OpenPicturesAsync(paths).Future;
    ASSERT_TRUE(QTest::qWaitFor([&] { return opening.isFinished(); }, 60000));
    EXPECT_EQ(vm_.FrameCount(), 60);
    EXPECT_EQ(vm_.RowOf(paths.back().toStdString()), nullptr);
}

// Each stacking switch of the settings window writes its app.json key at once.
TEST(StackingSwitches, AChangeIsSavedToAppJsonAndReadAtStart) {
    const fs::path file = AppSettings::FilePath();
    MainViewModel vm;
    StackDialogViewModel* dialog = vm.StackDialog();
    // Pointers to members let one loop body drive every switch; the name only labels a failure.
    struct Case {
        const char* Name;
        bool (StackDialogViewModel::*Get)() const;
        void (StackDialogViewModel::*Set)(bool);
        bool AppSettings::*Key;
    };
    const Case cases[] = {
        {"StackRejectOutliers", &StackDialogViewModel::StackRejectOutliers, &StackDialogViewModel::SetStackRejectOutliers,
         &AppSettings::RejectOutliers},
        {"StackFullResolution", &StackDialogViewModel::StackFullResolution, &StackDialogViewModel::SetStackFullResolution,
         &AppSettings::FullResolutionColour},
        // Shown in the settings window before any stack dialog has opened.
        {"StackKeep", &StackDialogViewModel::StackKeep, &StackDialogViewModel::SetStackKeep, &AppSettings::KeepStacks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The loop works from whatever value it finds, so it does not depend on the defaults.
        const bool start = (dialog->*c.Get)();
        // With the file gone, its mere existence shows whether a setter saved something.
        fs::remove(file);
        (dialog->*c.Set)(start);  // no change: nothing saved
        EXPECT_FALSE(fs::exists(file));
        (dialog->*c.Set)(!start);
        ASSERT_TRUE(fs::exists(file));
        // Loaded from the file and not from the current settings, which could hold the value
        // without it having been written.
        EXPECT_EQ(AppSettings::LoadFrom(file).*c.Key, !start);
        // A new view model starts from the saved value.
        MainViewModel next;
        EXPECT_EQ((next.StackDialog()->*c.Get)(), !start);
        (dialog->*c.Set)(start);
        // Puts the first value back for the next tests, and shows that the change is saved in the
        // other direction too.
        EXPECT_EQ(AppSettings::LoadFrom(file).*c.Key, start);
    }
}

}  // namespace
}  // namespace halvora::app
