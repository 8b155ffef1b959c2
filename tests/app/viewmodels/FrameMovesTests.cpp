// Moving screened frames on a real night with a real scan cache: where they land, what the cache
// and the results learn, refused destinations, a failed file among others, and moves refused
// while a scan runs.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <QTest>

#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// The night is written once; each test moves frames in a copy of its own.
const fs::path& SourceNight() {
    // A function-local static runs this lambda on the first call only. A failure is kept too: the
    // empty path stays for the rest of the run, so SetUp fails for each test without starting the
    // script again.
    static const fs::path folder = [] {
        const fs::path out = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "move-source";
        try {
            orvella::test::CopyGeneratedFixtures("screening_night.py", "--out {out} --size 256 > /dev/null", out);
        } catch (const std::exception&) {
            return fs::path();
        }
        return out;
    }();
    return folder;
}

// Gives each test its own copy of the night, its own cache database and a fresh view model. A move
// changes files on disk, so sharing any of these would let one test's moves show up in the next.
class FrameMovesTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here ends SetUp before vm_ is made and skips the test body, which is why
        // TearDown checks vm_ for null.
        ASSERT_FALSE(SourceNight().empty()) << "the fixture script failed";
        // Static because gtest builds a new fixture object for each test. The count keeps the
        // names apart: the first test gets move-night-1 and move-1.db, the second move-night-2 and
        // move-2.db.
        static int n = 0;
        ++n;
        night_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("move-night-" + std::to_string(n));
        fs::copy(SourceNight(), night_, fs::copy_options::recursive);
        // These settings are shared by the whole process, and the flat move below leaves "flat"
        // and a root folder in them. They are put back before the view model is made.
        AppSettings& settings = AppSettings::Current();
        settings.MoveMode = std::string("subfolder");
        settings.RejectedSubfolder = std::string("rejected");
        settings.GoodSubfolder = std::string("good");
        settings.MoveRoot.reset();
        vm_ = std::make_unique<MainViewModel>();
        vm_->SetCache(ScanCache::TryOpen(fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("move-" + std::to_string(n) + ".db")));
        ASSERT_TRUE(vm_->Cache());
        vm_->SetCalculateMetrics(true);
        vm_->SetScanSubfolders(false);
    }
    // Waits for both a scan and a move to end before the view model is destroyed. EXPECT rather
    // than ASSERT, so the reset still happens after a timeout.
    void TearDown() override {
        if (vm_) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !vm_->IsBusy() && !vm_->Moves()->IsMoving(); }, 30000));
        }
        vm_.reset();
    }
    // Both nights go into one folder path, parted by "; ". The wait keeps the event loop turning
    // and relies on IsRunning being true as soon as AnalyseAsync returns. True means the scan
    // ended within 60 s, not that it found anything.
    bool Scan() {
        vm_->SetFolderPath(QString::fromStdString((night_ / "night1").string() + "; " + (night_ / "night2").string()));
        vm_->AnalyseAsync();
        return QTest::qWaitFor([&] { return !vm_->IsRunning(); }, 60000);
    }
    // True means only that no move is under way any more. A refused move gives true as well, so
    // callers look at the error text, the status and the files.
    bool Move() {
        vm_->Moves()->ConfirmMove();
        return QTest::qWaitFor([&] { return !vm_->Moves()->IsMoving(); }, 30000);
    }
    // Copies the paths out of the rows, since a move takes the rows out of the results and the
    // tests still need the old paths afterwards.
    std::vector<std::string> BadPaths() const {
        std::vector<std::string> out;
        for (const auto& row : vm_->Moves()->FramesFor("bad")) out.push_back(row->Result().Path);
        return out;
    }
    fs::path night_;
    std::unique_ptr<MainViewModel> vm_;
};

TEST_F(FrameMovesTest, RejectedFramesLandInTheirSubfolderAndLeaveTheResults) {
    ASSERT_TRUE(Scan());
    // The results have to be in the cache before the move, because the test then looks for them
    // under the new paths.
    ASSERT_TRUE(vm_->Cache()->Flush(std::chrono::seconds(20)));
    const auto bad = BadPaths();
    // Two or more, as the label, title and status below are compared with the plural "frames".
    ASSERT_GE(bad.size(), 2u);
    const int before = vm_->FrameCount();
    FrameMoves* moves = vm_->Moves();
    EXPECT_EQ(moves->MoveRejectedLabel(), QStringLiteral("Move %1 rejected frames\u2026").arg(bad.size()));
    moves->OpenMoveRejected();
    ASSERT_TRUE(moves->IsMoveVisible());
    EXPECT_EQ(moves->MoveTitle(), QStringLiteral("Move %1 rejected frames").arg(bad.size()));
    EXPECT_EQ(moves->MoveSubfolder(), QStringLiteral("rejected"));
    EXPECT_TRUE(moves->MoveToSubfolder());
    const fs::path first(bad.front());
    // For night1/x.fits the preview names that path and, on the next line, night1/rejected/x.fits.
    // Only the start is compared, so more text may follow.
    EXPECT_TRUE(moves->MovePreview().startsWith(QStringLiteral("e.g. ") + QString::fromStdString(first.string()) +
                                                QStringLiteral("\n   \u2192 ") +
                                                QString::fromStdString((first.parent_path() / "rejected" / first.filename()).string())))
        << moves->MovePreview().toStdString();

    ASSERT_TRUE(Move());
    EXPECT_FALSE(moves->IsMoveVisible());
    EXPECT_FALSE(vm_->IsError()) << vm_->Status().toStdString();
    EXPECT_EQ(vm_->Status(), QStringLiteral("Moved %1 rejected frames to a \"rejected\" subfolder beside each.").arg(bad.size()));
    for (const auto& path : bad) {
        const fs::path p(path);
        const fs::path landed = p.parent_path() / "rejected" / p.filename();
        EXPECT_FALSE(fs::exists(p)) << path;
        EXPECT_TRUE(fs::exists(landed)) << landed;
        // Found under the new path without another scan, so the move carried the cache entry along
        // with the file.
        EXPECT_TRUE(vm_->Cache()->TryGet(landed.string(), false, false, std::nullopt).has_value()) << landed;
    }
    EXPECT_EQ(vm_->FrameCount(), before - int(bad.size()));
    EXPECT_EQ(vm_->BadCount(), 0);
    EXPECT_TRUE(moves->FramesFor("bad").empty());

    // A later scan skips the rejected subfolder but lists one spelled differently.
    const fs::path other = night_ / "night1" / "Rejected";
    // Differs from "rejected" in case only, so the test needs a file system that tells the two
    // apart; elsewhere both names would be one folder.
    fs::create_directories(other);
    fs::copy_file(first.parent_path() / "rejected" / first.filename(), other / first.filename());
    // Scanned from the folder above the nights: the nights' own rejected subfolders lie deeper.
    vm_->SetScanSubfolders(true);
    vm_->SetFolderPath(QString::fromStdString(night_.string()));
    vm_->AnalyseAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsRunning(); }, 60000));
    int inRejected = 0, inOther = 0;
    for (const auto& row : vm_->AllRows()) {
        // Only the name of the direct parent folder is compared, case included; each comparison
        // adds 0 or 1 to its count.
        const std::string folder = fs::path(row->Result().Path).parent_path().filename().string();
        inRejected += folder == "rejected";
        inOther += folder == "Rejected";
    }
    EXPECT_EQ(inRejected, 0);
    EXPECT_EQ(inOther, 1);
}

TEST_F(FrameMovesTest, RefusedDestinationsMoveNothing) {
    ASSERT_TRUE(Scan());
    const auto bad = BadPaths();
    ASSERT_FALSE(bad.empty());
    FrameMoves* moves = vm_->Moves();
    moves->OpenMoveRejected();
    struct Case {
        const char* subfolder;
        const char* root;
        bool flat;
        const char* error;
    };
    // The first two names would lead out of the frame's folder or more than one level down, the
    // third is blank. The last has a good subfolder name but a relative root, which a flat move
    // refuses.
    for (const Case& c : {Case{"..", "", false, "Give the subfolder a plain name, e.g. rejected."},
                          Case{"a/b", "", false, "Give the subfolder a plain name, e.g. rejected."},
                          Case{"   ", "", false, "Give the subfolder a plain name, e.g. rejected."},
                          Case{"rejected", "photos/rejected", true, "Choose the destination folder."}}) {
        SCOPED_TRACE(c.subfolder);
        // Both fields and the mode are set anew for each case, since the panel stays open after a
        // refusal and would keep the values of the case before.
        moves->SetMoveSubfolder(QString::fromLatin1(c.subfolder));
        moves->SetMoveRoot(QString::fromLatin1(c.root));
        if (c.flat) moves->SetMoveToFlat(true);
        else moves->SetMoveToSubfolder(true);
        EXPECT_EQ(moves->MoveToFlat(), c.flat);
        EXPECT_EQ(moves->MoveToSubfolder(), !c.flat);
        ASSERT_TRUE(Move());
        EXPECT_EQ(moves->MoveError(), QString::fromLatin1(c.error));
        EXPECT_TRUE(moves->IsMoveVisible());
        for (const auto& path : bad) EXPECT_TRUE(fs::exists(path)) << path;
    }
    // The refused choices were never remembered.
    EXPECT_EQ(AppSettings::Current().MoveMode.value_or(""), "subfolder");
    EXPECT_EQ(AppSettings::Current().RejectedSubfolder.value_or(""), "rejected");
    moves->CancelMove();
    EXPECT_FALSE(moves->IsMoveVisible());
}

TEST_F(FrameMovesTest, FlatMoveKeepsBothSameNamesAndReportsAFailedFile) {
    ASSERT_TRUE(Scan());
    auto bad = vm_->Moves()->FramesFor("bad");
    ASSERT_GE(bad.size(), 2u);
    // A second frame with the first one's name from the other night, and one file gone before the move.
    const fs::path dest = night_ / "dest";
    fs::create_directories(dest);
    const fs::path firstName = fs::path(bad[0]->Result().Path).filename();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // move. Its text shows later that it was not overwritten.
    std::ofstream(dest / firstName) << "already here";
    const fs::path gone(bad[1]->Result().Path);
    fs::remove(gone);
    FrameMoves* moves = vm_->Moves();
    moves->OpenMove(bad, QStringLiteral("unusable"));
    EXPECT_EQ(moves->MoveSubfolder(), QStringLiteral("rejected"));
    moves->SetMoveToFlat(true);
    // The blanks around the path are there to be trimmed: the root remembered at the end is
    // compared with the bare path.
    moves->SetMoveRoot(QString::fromStdString(" " + dest.string() + " "));
    ASSERT_TRUE(Move());
    EXPECT_TRUE(vm_->IsError());
    // The moved count and the destination, then the failed count with the first failure: its file
    // name and the system's reason.
    const QString status = vm_->Status();
    // With three bad frames this reads "Moved 2 unusable frames to", with two "Moved 1 unusable
    // frame to". The text after "moving" is left open here; the next check only wants the closing
    // bracket.
    const QString lead = QStringLiteral("Moved %1 unusable frame%2 to ")
                             .arg(bad.size() - 1)
                             .arg(bad.size() - 1 == 1 ? "" : "s") +
                         QString::fromStdString(dest.string()) + QStringLiteral(" - 1 failed (") +
                         QString::fromStdString(gone.filename().string()) +
                         QStringLiteral(": No such file or directory, moving ");
    EXPECT_TRUE(status.startsWith(lead)) << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral(")"))) << status.toStdString();
    EXPECT_EQ(status.count(QStringLiteral(" failed (")), 1) << status.toStdString();
    std::ifstream kept(dest / firstName);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "already here");
    // The name was taken, so the moved frame gets a suffix before its extension: x.fits lands as
    // x_2.fits.
    EXPECT_TRUE(fs::exists(dest / (firstName.stem().string() + "_2" + firstName.extension().string())));
    // The failed frame's row stays with its old path.
    bool stays = false;
    for (const auto& row : vm_->AllRows()) stays = stays || row->Result().Path == gone.string();
    EXPECT_TRUE(stays);
    // One failed file does not keep the choice from being remembered.
    EXPECT_EQ(AppSettings::Current().MoveMode.value_or(""), "flat");
    EXPECT_EQ(AppSettings::Current().MoveRoot.value_or(""), dest.string());
}

TEST_F(FrameMovesTest, NoMoveWhileAScanRuns) {
    ASSERT_TRUE(Scan());
    const auto bad = BadPaths();
    ASSERT_FALSE(bad.empty());
    vm_->Moves()->OpenMoveRejected();
    ASSERT_TRUE(vm_->Moves()->IsMoveVisible());
    vm_->RescanAsync();
    ASSERT_TRUE(vm_->IsRunning());
    // Called directly after the check above, with no wait between them, so the confirm falls into
    // the running scan. The panel was opened before the scan started, so the refusal has to come
    // from the confirm itself.
    vm_->Moves()->ConfirmMove();
    EXPECT_TRUE(vm_->IsError());
    EXPECT_EQ(vm_->Status(), QStringLiteral("Frames cannot be moved while a scan is running."));
    for (const auto& path : bad) EXPECT_TRUE(fs::exists(path)) << path;
    vm_->Cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !vm_->IsRunning(); }, 30000));
}

}  // namespace
}  // namespace halvora::app
