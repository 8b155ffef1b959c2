// Files handed to the program: a TIFF goes to the editor, pictures to their own view, frames to the
// viewer with their folder listed from headers and the first of them selected.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "base/AppSettings.h"
#include "pictures/PictureFiles.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PanelsViewModel.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// Runs the fixture script once per process: the static keeps whatever the lambda returned. A
// failure is kept too, as an empty path, so every test of the fixture stops in SetUp with the same
// message and the script isn't started again.
const fs::path& SourceNight() {
    static const fs::path folder = [] {
        const fs::path out = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "open-source";
        try {
            // The frames go one level down, into night2, while the parent is returned. Copying
            // that parent to night_ therefore gives each test night_/night2, the prefix its
            // relative paths use.
            orvella::test::CopyGeneratedFixtures("small_night.py", "{out} > /dev/null", out / "night2");
        } catch (const std::exception&) {
            return fs::path();
        }
        return out;
    }();
    return folder;
}

class OpenFilesTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(SourceNight().empty()) << "the fixture script failed";
        PictureFiles::Install();
        // Tests write files and folders of their own into the night, so each works on a fresh
        // copy: open-night-1 for the first test of the process, open-night-2 for the next.
        static int n = 0;
        night_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("open-night-" + std::to_string(++n));
        fs::copy(SourceNight(), night_, fs::copy_options::recursive);
        // Both openers only record the paths they get. Nothing decodes the files, which is why
        // tests can write a single "x" as a TIFF or a picture.
        vm_.SetFileOpeners([this](const QString& tiff) { edited_ << tiff; },
                           [this](const QStringList& pictures) { pictures_ << pictures; });
    }
    QString Path(const std::string& relative) const { return QString::fromStdString((night_ / relative).string()); }
    // Returns void because a fatal assertion needs it. A timeout ends Open only; the calling test
    // goes on to its own checks.
    void Open(const QStringList& paths) {
        vm_.OpenFilesAsync(paths);
        // The road ends with a status; a header-only listing of a small folder takes well under this.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_.IsRunning() && !vm_.IsBusy(); }, 30000));
        // When the flags are already clear, qWaitFor returns without running the event loop. This
        // short wait still lets queued calls and signals arrive before a test looks at the
        // results.
        QTest::qWait(20);
    }
    // Empty when no row is selected, so a comparison with a path fails instead of dereferencing
    // null.
    std::string Selected() const { return vm_.SelectedRow() ? vm_.SelectedRow()->Result().Path : std::string(); }

    fs::path night_;
    MainViewModel vm_;
    QStringList edited_, pictures_;
};

TEST_F(OpenFilesTest, FirstTiffGoesToTheEditorAndTheFrameToTheViewer) {
    std::ofstream(night_ / "a.tif") << "x";
    std::ofstream(night_ / "b.tiff") << "x";
    const QString frame = Path("night2/M31_OIII_0002.fits");
    // Connected before Open, as a spy counts only the signals sent after it exists.
    QSignalSpy picked(&vm_, &MainViewModel::FilesPicked);
    Open({Path("a.tif"), frame, Path("b.tiff")});
    EXPECT_EQ(edited_, QStringList{Path("a.tif")});
    EXPECT_TRUE(pictures_.isEmpty());
    EXPECT_TRUE(vm_.ViewerMode());
    EXPECT_FALSE(vm_.ScanSubfolders());
    EXPECT_EQ(vm_.FolderPath(), Path("night2"));
    EXPECT_EQ(Selected(), frame.toStdString());
    ASSERT_EQ(picked.count(), 1);
    // The count comes from the rows listed, and the status must quote the same number. With 5 rows
    // it has to read "5 frames in the folder".
    const int n = int(vm_.AllRows().size());
    EXPECT_GE(n, 5);
    EXPECT_EQ(vm_.Status(), QStringLiteral("M31_OIII_0002.fits - %1 frames in the folder: ←/→ step through them, "
                                           "Ctrl- or Shift-click to select several, then right-click one to stack them.")
                                .arg(n));
    EXPECT_FALSE(vm_.IsError());
}

TEST_F(OpenFilesTest, PicturesAloneOpenAsPicturesAndBesideAFrameAreDropped) {
    std::ofstream(night_ / "m31.jpg") << "x";
    std::ofstream(night_ / "m31.png") << "x";
    // A mode other than 0 tells the two cases apart: pictures handed to their opener leave it at
    // 2, while the frame opened below brings it back to 0.
    vm_.SetViewMode(2);
    Open({Path("m31.jpg"), Path("m31.png")});
    EXPECT_EQ(pictures_, (QStringList{Path("m31.jpg"), Path("m31.png")}));
    EXPECT_EQ(vm_.ViewMode(), 2);
    EXPECT_FALSE(vm_.HasResults());

    // The recorder adds up over calls; without clearing it, the two pictures from the first Open
    // would still be there.
    pictures_.clear();
    const QString frame = Path("night2/M31_OIII_0001.fits");
    Open({Path("m31.jpg"), frame});
    EXPECT_TRUE(pictures_.isEmpty());
    EXPECT_EQ(Selected(), frame.toStdString());
    EXPECT_EQ(vm_.ViewMode(), 0);
}

TEST_F(OpenFilesTest, AListedFrameIsSelectedWithoutARescanEvenWhenFilteredOut) {
    Open({Path("night2/M31_OIII_0001.fits")});
    // Taken after the first listing, so an equal number later means that no second scan was
    // started.
    const int generation = vm_.ScanGeneration();
    // This filter keeps 0001 and hides 0004, the frame opened next. Selecting that one must clear
    // both filters.
    vm_.SetNameFilter(QStringLiteral("0001"));
    vm_.SetVerdictFilter(2);
    const QString other = Path("night2/M31_OIII_0004.fits");
    // A marker text: a listing would end with its own status and overwrite it.
    vm_.SetStatus(QStringLiteral("before"), false);
    Open({other});
    EXPECT_EQ(vm_.ScanGeneration(), generation);
    EXPECT_EQ(Selected(), other.toStdString());
    EXPECT_EQ(vm_.NameFilter(), QString());
    EXPECT_EQ(vm_.VerdictFilter(), 0);
    EXPECT_EQ(vm_.Status(), QStringLiteral("before"));
}

TEST_F(OpenFilesTest, OneFrameInItsFolderAndFilesThatAreNoFrames) {
    fs::create_directories(night_ / "alone");
    fs::copy_file(night_ / "night2" / "M31_OIII_0003.fits", night_ / "alone" / "only.fits");
    Open({Path("alone/only.fits")});
    EXPECT_TRUE(vm_.Status().startsWith(QStringLiteral("only.fits - 1 frame in the folder: ")));

    fs::create_directories(night_ / "broken");
    // These 18 bytes begin like a header but fall far short of one 2880-byte FITS block.
    std::ofstream(night_ / "broken" / "junk.fits") << "SIMPLE  = nonsense";
    Open({Path("broken/junk.fits")});
    // Said as what the file is: a FITS header that stops after a few bytes.
    EXPECT_EQ(vm_.Status(), QStringLiteral("Could not open junk.fits: The file is cut short: it ends inside its FITS header."));
    EXPECT_TRUE(vm_.IsError());

    // Several frames at once.
    Open({Path("night2/M31_OIII_0001.fits"), Path("night2/M31_OIII_0005.fits")});
    EXPECT_TRUE(vm_.Status().startsWith(QStringLiteral("2 frames selected in ") + Path("night2") + QStringLiteral(" (")));
}

TEST_F(OpenFilesTest, FilesTheFolderListingLeavesOutAreSaidToBeNoFrames) {
    // Files of kinds the listing never takes up: no row arrives, so the file is named as no frame.
    struct Case {
        const char* Name;
        const char* Content;
    };
    // guide.log starts with a valid-looking FITS card, yet is expected to be refused like the
    // plain text and the file without an extension.
    const Case cases[] = {
        {"notes.txt", "Seeing 2.1 arcsec, clouds after midnight.\n"},
        {"guide.log", "SIMPLE  =                    T\n"},
        {"darks", "no extension at all"},
    };
    fs::create_directories(night_ / "others");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(night_ / "others" / c.Name) << c.Content;
        Open({Path(std::string("others/") + c.Name)});
        EXPECT_EQ(vm_.Status(), QStringLiteral("Could not open ") + QString::fromUtf8(c.Name) +
                                    QStringLiteral(": it is not a frame Orvella can read."));
        EXPECT_TRUE(vm_.IsError());
        EXPECT_EQ(vm_.SelectedRow(), nullptr);
    }
}

TEST_F(OpenFilesTest, AScanInProgressRefusesWithoutChangingAnything) {
    vm_.SetFolderPath(QString::fromStdString(night_.string()));
    vm_.SetScanSubfolders(true);
    vm_.AnalyseCommand()->execute();
    ASSERT_TRUE(vm_.IsRunning());
    // Called directly, since Open would first wait for the scan to end. The refusal must be in
    // place as soon as the call returns, because no events run before the checks.
    vm_.OpenFilesAsync({Path("night2/M31_OIII_0001.fits")});
    EXPECT_EQ(vm_.Status(), QStringLiteral("Busy. Open the file again when this finishes."));
    EXPECT_TRUE(vm_.IsError());
    EXPECT_FALSE(vm_.ViewerMode());
    vm_.Cancel();
    // The cancelled scan has to wind down before the fixture is torn down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_.IsBusy(); }, 30000));
}

TEST_F(OpenFilesTest, AFrameOpenedAtStartUpDismissesTheWelcomeAndIsSelectedAsItsRowArrives) {
    AppSettings::Current().ShowWelcome = true;
    // A model of its own, built after the setting is changed; the fixture's vm_ already existed by
    // then.
    MainViewModel vm;
    ASSERT_TRUE(vm.PanelsModel()->WelcomeVisible());
    const QString frame = Path("night2/M31_OIII_0003.fits");
    bool selectedWhileScanning = false;
    // Whether the selection came during the scan can only be seen at the moment of the signal:
    // once the wait below ends, IsRunning is false.
    QObject::connect(&vm, &MainViewModel::SelectedRowChanged, &vm, [&] {
        if (vm.SelectedRow() && vm.SelectedRow()->Result().Path == frame.toStdString() && vm.IsRunning())
            selectedWhileScanning = true;
    });
    vm.OpenFilesAsync({frame});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.IsRunning() && !vm.IsBusy(); }, 30000));
    EXPECT_FALSE(vm.PanelsModel()->WelcomeVisible());
    EXPECT_TRUE(selectedWhileScanning);
    ASSERT_TRUE(vm.SelectedRow());
    EXPECT_EQ(vm.SelectedRow()->Result().Path, frame.toStdString());
}

// Opened from outside while the welcome card shows: a TIFF goes to the editor's own window and the
// card stays; pictures open in the viewer, which the card would cover, so it is dismissed first.
TEST_F(OpenFilesTest, APictureOpenedAtStartUpDismissesTheWelcomeAndATiffLeavesIt) {
    AppSettings::Current().ShowWelcome = true;
    MainViewModel vm;
    QStringList edited;
    // No opener for pictures is given here, so the PNG below has to be shown by this model itself.
    vm.SetFileOpeners([&](const QString& tiff) { edited << tiff; }, {});
    ASSERT_TRUE(vm.PanelsModel()->WelcomeVisible());
    std::ofstream(night_ / "m42.tif") << "x";
    vm.OpenFilesAsync({Path("m42.tif")});
    QTest::qWait(20);
    EXPECT_EQ(edited, QStringList{Path("m42.tif")});
    EXPECT_TRUE(vm.PanelsModel()->WelcomeVisible());

    // A real image this time, because the file is no longer just passed to a recorder.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    ASSERT_TRUE(picture.save(Path("m42.png")));
    vm.OpenFilesAsync({Path("m42.png")});
    // The model may be idle before the listing has begun, so the wait asks for results as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.HasResults() && !vm.IsBusy(); }, 30000));
    EXPECT_FALSE(vm.PanelsModel()->WelcomeVisible());
    ASSERT_TRUE(vm.SelectedRow());
    EXPECT_EQ(vm.SelectedRow()->Result().Path, Path("m42.png").toStdString());
}

}  // namespace
}  // namespace halvora::app
