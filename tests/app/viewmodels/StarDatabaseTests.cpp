// The star database's view model: the prompt at start, a download from a loopback server serving
// a listing and a ".zst" made by orvella-stardb, installing from a file, cancelling, and the
// failures that must leave the previous database open and solving. It stands on a host that
// keeps the prompt's state and the status line as the window would.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QTest>
#include <QThreadPool>

#include "base/SyncPaths.h"
#include "catalog/PlateSolving.h"
#include "core/AtomicFile.h"
#include "shell/Command.h"
#include "solve/SolverDatabaseStore.h"
#include "support/LoopbackServer.h"
#include "support/OwnMounts.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/NoticesViewModel.h"
#include "viewmodels/StarDatabaseViewModel.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::solve::PlateSolving;
using orvella::testsupport::LoopbackServer;

// The counter is shared by every call in the process, so a name used twice still gets two folders:
// "stardb-X-1", then "stardb-X-2". ORVELLA_TEST_ROOT has to be set in the environment before this
// is called.
fs::path Folder(const std::string& name) {
    static int n = 0;
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("stardb-" + name + "-" + std::to_string(++n));
    fs::create_directories(dir);
    return dir;
}

std::string ReadAll(const fs::path& path) { return engine::core::ReadWholeFile(path); }

// A tiny database of a random sky, made by the database tool: the listing, the database and its
// compressed download in `out`.
void MakeDatabase(const fs::path& out, uint32_t seed, const std::string& version) {
    fs::create_directories(out);
    // The generator is seeded by the caller, so one seed gives the same sequence again while seeds
    // 1 and 2 give different skies. The tests rely on that to tell the "old" database from the
    // "new" one.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    {
        // The stream lives in its own block, so the file is flushed and closed before the tool
        // below reads it.
        std::ofstream csv(out / "stars.csv");
        // Taking the arcsine of a uniform value spreads the points evenly over the sphere instead
        // of crowding them at the poles: a draw of 0.5 gives 0 degrees, 0.75 gives asin(0.5),
        // which is 30 degrees. The third column runs from 4 to 12.
        for (int i = 0; i < 1500; ++i)
            csv << 360 * unit(random) << ',' << std::asin(2 * unit(random) - 1) * 57.29577951308232 << ','
                << 4 + 8 * unit(random) << '\n';
    }
    // The single quotes let the folder's path contain spaces. The tool's own output is thrown
    // away, so a failure shows just this command line, ready to be run by hand.
    const std::string command = std::string(ORVELLA_STARDB_TOOL) + " --out '" + out.string() + "' --csv '" +
                                (out / "stars.csv").string() +
                                "' --bands 30 --list-stars 40 --pattern-stars 8 --level 3 --version '" + version +
                                "' >/dev/null 2>&1";
    // ASSERT_ macros need a function that returns void, and they leave that function, not the test
    // that called it.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(fs::exists(out / "starsolve.ovdb.zst"));
    ASSERT_TRUE(fs::exists(out / "starsolve.json"));
}

// The prompt as the window keeps it, and the status line.
struct StarDbPromptState {
    bool Missing = false, Busy = false;
    QString Text, Status;
    bool Error = false;
    double Progress = 0;
    std::function<void(double)> OnProgress;  // called when the progress changes
};

// The view model owns this host, and the test cannot reach it there. Everything it is told goes
// into the shared state, which the test holds through a pointer of its own.
class FakeStarDatabaseHost final : public StarDatabaseHost {
public:
    explicit FakeStarDatabaseHost(std::shared_ptr<StarDbPromptState> state) : state_(std::move(state)) {}
    void SetStatus(const QString& text, bool isError) override {
        state_->Status = text;
        state_->Error = isError;
    }
    void SetMissing(bool missing) override { state_->Missing = missing; }
    void SetPromptText(const QString& text) override { state_->Text = text; }
    bool IsBusy() const override { return state_->Busy; }
    void SetBusy(bool busy) override { state_->Busy = busy; }
    // Repeats are dropped and the new value is stored before the callback runs. Starting from 0,
    // the reports 0, 0.5, 0.5, 1.0 call OnProgress twice, with 0.5 and 1.0.
    void SetProgress(double fraction) override {
        if (fraction == state_->Progress) return;
        state_->Progress = fraction;
        if (state_->OnProgress) state_->OnProgress(fraction);
    }
    // The future is already finished, so an install that goes on to solve the scanned frames ends
    // at once here, without any solving.
    QFuture<void> SolveScannedFrames() override { return QtFuture::makeReadyFuture(); }

private:
    std::shared_ptr<StarDbPromptState> state_;
};

// The view model as the window makes it: the database opened at start.
struct StarDatabaseWindow {
    // Prompt must stay declared before Model: members are initialised in the order they are
    // declared, and Model's initialiser hands Prompt to the host.
    std::shared_ptr<StarDbPromptState> Prompt = std::make_shared<StarDbPromptState>();
    StarDatabaseViewModel Model{std::make_unique<FakeStarDatabaseHost>(Prompt), nullptr};

    // The start happens in the constructor, so a test has to set the environment variables that
    // the start reads before it makes the window.
    StarDatabaseWindow() { Model.LoadStarDatabase(); }
    QString Status() const { return Prompt->Status; }
    bool IsError() const { return Prompt->Error; }
};

class StarDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("HALVORA_STARDB_URL");
        ::unsetenv("HALVORA_STARDB_FILE");
        // The open database belongs to the process, not to a window, so one left by an earlier
        // test would still answer here. It is closed before its folder is deleted.
        PlateSolving::Close();
        // Every test starts with no database installed.
        fs::remove_all(SyncPaths::LocalDirectory() / "stardb");
        root_ = Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // HALVORA_STARDB_FILE is not cleared here, because the tests that set it unset it themselves
    // as soon as their window is made.
    void TearDown() override {
        ::unsetenv("HALVORA_STARDB_URL");
        PlateSolving::Close();
    }

    // The wait keeps the event loop running, so results queued for this thread arrive; a plain
    // sleep would hold them back. It returns true at once if Busy is false, so it relies on an
    // install setting Busy before the call that starts it returns. After 30 seconds it gives up
    // and returns false.
    static bool Idle(StarDatabaseWindow& model) {
        return QTest::qWaitFor([&] { return !model.Prompt->Busy; }, 30000);
    }
    // The model with the "old" database installed from a file.
    void InstallOld(StarDatabaseWindow& model) {
        MakeDatabase(root_ / "old", 1, "old");
        // This takes the unpacked ".ovdb", while the start file and the install during solving use
        // the ".zst", so both forms are covered.
        model.Model.InstallStarDatabaseFromFileAsync(QString::fromStdString((root_ / "old" / "starsolve.ovdb").string()));
        ASSERT_TRUE(Idle(model));
        ASSERT_EQ(model.Status(), QStringLiteral("Star database installed.")) << model.Status().toStdString();
        ASSERT_TRUE(PlateSolving::IsAvailable());
        oldVersion_ = PlateSolving::DatabaseVersion();
        // Searching backwards from position 0 can match at the very start alone, so this is a
        // "starts with" test. A database installed from a file reports a version of this form and
        // not the "old" given to the tool, which is why later checks compare with oldVersion_.
        ASSERT_EQ(oldVersion_.rfind("file ", 0), 0u) << oldVersion_;
    }
    // The bytes are read now, so the server goes on serving them whatever happens to the folder
    // later. Tests call this after the window is made, so the address must be looked up when a
    // download starts and not just at the start of the window.
    void Serve(const fs::path& folder) {
        server_.Set("/db/starsolve.json", {200, ReadAll(folder / "starsolve.json")});
        server_.Set("/db/starsolve.ovdb.zst", {200, ReadAll(folder / "starsolve.ovdb.zst")});
        ::setenv("HALVORA_STARDB_URL", server_.Url("/db/starsolve.json").c_str(), 1);
    }

    fs::path root_;
    std::string oldVersion_;
    LoopbackServer server_;
};

TEST_F(StarDatabaseTest, WithoutAnAddressThePromptOffersAFileAndDownloadDoesNothing) {
    ::setenv("HALVORA_STARDB_URL", "", 1);
    StarDatabaseWindow model;
    EXPECT_TRUE(model.Prompt->Missing);
    EXPECT_TRUE(model.Prompt->Missing);
    EXPECT_EQ(model.Prompt->Text,
              QStringLiteral("This build has no star database, so the sky overlay and target checks are off - choose "
                             "a file to install one."));
    // The command can be executed even with no address; that it did nothing shows in the prompt
    // not being busy and in the server having heard no request.
    EXPECT_TRUE(model.Model.DownloadStarDatabaseCommand()->execute());
    EXPECT_FALSE(model.Prompt->Busy);
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(StarDatabaseTest, WithAnAddressThePromptOffersTheDownload) {
    ::setenv("HALVORA_STARDB_URL", server_.Url("/db/starsolve.json").c_str(), 1);
    // Nothing has been put on the server at this point, so the size in the prompt is fixed text
    // and does not come from a listing.
    StarDatabaseWindow model;
    EXPECT_EQ(model.Prompt->Text,
              QStringLiteral("The sky overlay and target checks need the star database (about 63 MB) - not installed."));
}

TEST_F(StarDatabaseTest, DownloadsInstallsAndCarriesTheClientIdentity) {
    StarDatabaseWindow model;
    InstallOld(model);
    MakeDatabase(root_ / "new", 2, "2026.12");
    Serve(root_ / "new");
    std::vector<double> progress;
    // The callback is set after the old database is in, so the list holds the progress of the
    // download alone.
    model.Prompt->OnProgress = [&](double fraction) { progress.push_back(fraction); };
    // A second press while the first runs starts nothing.
    EXPECT_TRUE(model.Model.DownloadStarDatabaseCommand()->execute());
    model.Model.DownloadStarDatabaseAsync();
    ASSERT_TRUE(Idle(model));
    EXPECT_EQ(model.Status(), QStringLiteral("Star database installed."));
    EXPECT_FALSE(model.IsError());
    EXPECT_FALSE(model.Prompt->Missing);
    EXPECT_TRUE(PlateSolving::IsAvailable());
    EXPECT_EQ(PlateSolving::DatabaseVersion(), "2026.12");
    // The server sent the compressed file, so equality with the unpacked one shows that it was
    // decompressed whole on its way into the store.
    EXPECT_EQ(ReadAll(model.Model.StarDatabaseStore().DatabasePath()),
              ReadAll(root_ / "new" / "starsolve.ovdb"));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    const auto requests = server_.Requests();
    // One request for the listing proves that the second call above was turned away and did not
    // merely wait its turn.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/db/starsolve.json"), 1);
    const auto requestHeaders = server_.RequestHeaders();
    ASSERT_FALSE(requestHeaders.empty());
    const std::vector<std::string> headers = requestHeaders.front();
    // Matches by the start of a header, so the version may be any text after "x-client-version: ".
    // The names are compared in lower case.
    auto has = [&](const std::string& prefix) {
        return std::any_of(headers.begin(), headers.end(), [&](const std::string& h) { return h.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("x-client-id: halvora"));
    EXPECT_TRUE(has("x-client-version: "));
    EXPECT_TRUE(has("user-agent: halvora/"));
}

TEST_F(StarDatabaseTest, EveryFailedDownloadLeavesTheOldDatabaseOpen) {
    StarDatabaseWindow model;
    InstallOld(model);
    MakeDatabase(root_ / "new", 2, "2026.12");
    const std::string listing = ReadAll(root_ / "new" / "starsolve.json");
    const std::string packed = ReadAll(root_ / "new" / "starsolve.ovdb.zst");
    // Returns a copy of the listing with one value replaced, by editing the text. The 3 skips the
    // key's two quotes and the colon: in {"sha256":"ab","x":1} the key is found at 1, the value
    // starts at 1 + 6 + 3 = 10 and ends at the comma at 14. The key must be present with the colon
    // right after it, its value must hold no comma or brace, and a string value has to bring its
    // own quotes.
    auto with = [&](const std::string& key, const std::string& value) {
        std::string text = listing;
        const size_t at = text.find("\"" + key + "\":");
        const size_t start = at + key.size() + 3;
        const size_t end = text.find_first_of(",}", start);
        return text.replace(start, end - start, value);
    };
    struct Case {
        const char* Name;
        std::string Listing;
        int ListingStatus;
        std::string Message;
    };
    // The second case announces half the real size, so a file of 1000 bytes is listed as 500 and
    // the server sends more than that. The digest in the first case has the usual length of 64
    // digits, so it fails by not matching the file and not by its form.
    const std::vector<Case> cases = {
        {"bad digest", with("sha256", "\"" + std::string(64, '0') + "\""), 200,
         "The star database download is damaged."},
        {"more than announced", with("compressedBytes", std::to_string(packed.size() / 2)), 200,
         "The star database download is larger than announced."},
        {"no listing", "", 404, "Could not read the star database listing."},
    };
    // All the cases run in one window with the same old database open, so they also show that a
    // failed attempt does not block the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        server_.Set("/db/starsolve.json", {c.ListingStatus, c.Listing});
        // The file itself is served intact in every case, so the listing alone causes the failure.
        server_.Set("/db/starsolve.ovdb.zst", {200, packed});
        ::setenv("HALVORA_STARDB_URL", server_.Url("/db/starsolve.json").c_str(), 1);
        model.Model.DownloadStarDatabaseAsync();
        ASSERT_TRUE(Idle(model));
        EXPECT_EQ(model.Status(), QStringLiteral("The star database could not be installed: ") +
                                      QString::fromStdString(c.Message));
        EXPECT_TRUE(model.IsError());
        EXPECT_TRUE(PlateSolving::IsAvailable());
        EXPECT_EQ(PlateSolving::DatabaseVersion(), oldVersion_);
    }
}

// A new attempt starts with a clean status line: the last one's failure is not shown beside the
// progress of the next, and the status says "installed" once the check against the sky is done.
// A download that lands whole and passes its checks, but whose installed file is damaged before it
// is opened (the last progress report comes after the file is in place), says it could not be
// opened, as an error, and the prompt stays up.
TEST_F(StarDatabaseTest, AnInstalledFileThatDoesNotOpenIsReportedAsAFailure) {
    StarDatabaseWindow model;
    ASSERT_TRUE(model.Prompt->Missing);
    MakeDatabase(root_ / "new", 2, "2026.12");
    Serve(root_ / "new");
    // The store can name the path before anything is installed there, which lets the callback
    // below watch for the file.
    const fs::path installed = model.Model.StarDatabaseStore().DatabasePath();
    bool damaged = false;
    // The callback runs inside SetProgress, so the view model cannot go on to open the file until
    // it returns. A report of 1.0 made before the file is in place is passed over.
    model.Prompt->OnProgress = [&](double fraction) {
        if (fraction != 1.0 || !fs::exists(installed)) return;
        // The stream is a temporary, so it is closed at the end of this statement and the damage
        // is in the file before the install continues.
        std::ofstream(installed, std::ios::trunc) << "damaged after its checks";
        damaged = true;
    };
    model.Model.DownloadStarDatabaseAsync();
    ASSERT_TRUE(Idle(model));
    // Makes sure the damage was really done; without this a callback that never fired would look
    // like some other fault in the install.
    ASSERT_TRUE(damaged);
    EXPECT_EQ(model.Status(),
              QStringLiteral("The star database could not be installed: The installed star database could not be opened."));
    EXPECT_TRUE(model.IsError());
    EXPECT_TRUE(model.Prompt->Missing);
}

TEST_F(StarDatabaseTest, ANewDownloadClearsTheLastFailureAndEndsInstalled) {
    StarDatabaseWindow model;
    MakeDatabase(root_ / "new", 2, "2026.12");
    server_.Set("/db/starsolve.json", {404, ""});
    ::setenv("HALVORA_STARDB_URL", server_.Url("/db/starsolve.json").c_str(), 1);
    model.Model.DownloadStarDatabaseAsync();
    ASSERT_TRUE(Idle(model));
    ASSERT_TRUE(model.IsError()) << model.Status().toStdString();

    Serve(root_ / "new");
    std::vector<std::pair<QString, bool>> whileBusy;
    // Takes a snapshot of the status line at each change of progress, to catch an old failure that
    // shows up during the download and is gone by its end.
    model.Prompt->OnProgress = [&](double) { whileBusy.emplace_back(model.Status(), model.IsError()); };
    model.Model.DownloadStarDatabaseAsync();
    ASSERT_TRUE(model.Prompt->Busy);
    // No events have been processed since the call, so the old failure must have been cleared by
    // the call itself and not by a later step.
    EXPECT_FALSE(model.IsError()) << model.Status().toStdString();
    EXPECT_TRUE(model.Status().isEmpty()) << model.Status().toStdString();
    ASSERT_TRUE(Idle(model));
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(whileBusy.empty());
    for (const auto& [status, error] : whileBusy) EXPECT_FALSE(error) << status.toStdString();
    EXPECT_EQ(model.Status(), QStringLiteral("Star database installed."));
    EXPECT_EQ(PlateSolving::DatabaseVersion(), "2026.12");
}

TEST_F(StarDatabaseTest, CancellingADownloadKeepsTheOldDatabase) {
    StarDatabaseWindow model;
    InstallOld(model);
    MakeDatabase(root_ / "new", 2, "2026.12");
    Serve(root_ / "new");
    server_.SetDelay(1500ms);  // time to press cancel
    model.Model.DownloadStarDatabaseAsync();
    ASSERT_TRUE(model.Prompt->Busy);
    // The wait runs the event loop so that the download gets under way. At 200 ms the answer, held
    // back for 1500 ms, is still to come, so the cancel meets a download in progress.
    QTest::qWait(200);
    EXPECT_TRUE(model.Model.CancelStarDatabaseCommand()->execute());
    ASSERT_TRUE(Idle(model));
    EXPECT_EQ(model.Status(), QStringLiteral("Star database download cancelled."));
    // A cancel is the user's own choice, so it is reported as plain status and not as an error.
    EXPECT_FALSE(model.IsError());
    EXPECT_TRUE(PlateSolving::IsAvailable());
    EXPECT_EQ(PlateSolving::DatabaseVersion(), oldVersion_);
}

// The database's folder on a full disk: the download says there is no room, the old database
// stays open and whole, nothing half-written is left; with room the same download installs.
TEST_F(StarDatabaseTest, AFullDiskKeepsTheOldDatabaseAndTheDownloadWorksOnceThereIsRoom) {
    // The body needs a small disk of its own, 8 * 1024 * 1024 = 8388608 bytes. It runs where the
    // mounts are in place; the process that started the rerun returns, and a system that cannot
    // make the mounts skips the test.
    switch (orvella::testsupport::RerunWithMounts({{"data", orvella::testsupport::MountKind::SmallDisk, 8 * 1024 * 1024}})) {
        case orvella::testsupport::OwnMounts::Unavailable: GTEST_SKIP() << orvella::testsupport::kNoMountNamespace;
        case orvella::testsupport::OwnMounts::RanInChild: return;
        case orvella::testsupport::OwnMounts::Here: break;
    }
    const fs::path data = orvella::testsupport::MountedFolder("data");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // The window is made after XDG_DATA_HOME points at the small disk, so that its store lies on
    // the disk that is filled below.
    StarDatabaseWindow model;
    // The old database and the new one's files are made before the disk is filled, since the
    // install needs room in the store as well.
    InstallOld(model);
    const std::string oldBytes = ReadAll(model.Model.StarDatabaseStore().DatabasePath());
    MakeDatabase(root_ / "new", 2, "2026.12");
    Serve(root_ / "new");
    {
        std::ofstream filler(data / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Flushing after each block makes the full disk show up in the loop's condition; otherwise
        // the last bytes could wait in the stream's buffer and the loop would end later than the
        // disk filled.
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    model.Model.DownloadStarDatabaseAsync();
    ASSERT_TRUE(Idle(model));
    EXPECT_EQ(model.Status().toStdString(),
              "The star database could not be installed: There is not enough disk space for the star database.");
    EXPECT_TRUE(model.IsError());
    EXPECT_TRUE(PlateSolving::IsAvailable());
    EXPECT_EQ(PlateSolving::DatabaseVersion(), oldVersion_);
    // Compared inside EXPECT_TRUE so that a difference prints the short message and not the bytes
    // of two databases.
    EXPECT_TRUE(ReadAll(model.Model.StarDatabaseStore().DatabasePath()) == oldBytes) << "the old database changed";
    std::vector<std::string> left;
    const fs::path store = fs::path(model.Model.StarDatabaseStore().DatabasePath()).parent_path();
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(store)) files.push_back(entry.path().filename().string());
    // A directory is listed in no particular order; sorting keeps a failure's message the same
    // from run to run.
    std::sort(files.begin(), files.end());
    for (const std::string& name : files)
        if (name != "starsolve.ovdb" && name != "starsolve.version.json") left.push_back(name);
    // Comparing with an empty list, and not just its size, makes a failure name the files left
    // behind.
    EXPECT_EQ(left, std::vector<std::string>{});
    // Again, with room.
    fs::remove(data / "filler");
    model.Model.DownloadStarDatabaseAsync();
    ASSERT_TRUE(Idle(model));
    EXPECT_EQ(model.Status(), QStringLiteral("Star database installed."));
    EXPECT_EQ(PlateSolving::DatabaseVersion(), "2026.12");
}

TEST_F(StarDatabaseTest, AFileThatIsNoDatabaseIsRefusedAndTheOldOneStays) {
    StarDatabaseWindow model;
    InstallOld(model);
    const fs::path junk = root_ / "junk.ovdb";
    std::ofstream(junk) << "not a star database";
    model.Model.InstallStarDatabaseFromFileAsync(QString::fromStdString(junk.string()));
    ASSERT_TRUE(Idle(model));
    // Just the opening words are checked, so the reason that follows them is free to change.
    EXPECT_TRUE(model.Status().startsWith(QStringLiteral("The star database could not be installed: ")))
        << model.Status().toStdString();
    EXPECT_TRUE(model.IsError());
    EXPECT_TRUE(PlateSolving::IsAvailable());
    EXPECT_EQ(PlateSolving::DatabaseVersion(), oldVersion_);
}

TEST_F(StarDatabaseTest, AnInstalledDatabaseOpensAtStartAndAStartFileIsThenIgnored) {
    {
        StarDatabaseWindow first;
        InstallOld(first);
    }
    // Without this the first window's database would still be open in the process, and the second
    // window would prove nothing about opening it from disk.
    PlateSolving::Close();
    ::setenv("HALVORA_STARDB_FILE", (root_ / "old" / "starsolve.ovdb.zst").c_str(), 1);
    StarDatabaseWindow model;
    ::unsetenv("HALVORA_STARDB_FILE");
    EXPECT_FALSE(model.Prompt->Missing);
    EXPECT_TRUE(model.Prompt->Text.isEmpty());
    // Checked straight after the window is made, with no wait: had the start file been taken, the
    // install would still be marked as running.
    EXPECT_FALSE(model.Prompt->Busy);
    EXPECT_TRUE(PlateSolving::IsAvailable());
}

TEST_F(StarDatabaseTest, AStartFileIsInstalledWhenNoneIsThere) {
    MakeDatabase(root_ / "old", 1, "old");
    ::setenv("HALVORA_STARDB_FILE", (root_ / "old" / "starsolve.ovdb.zst").c_str(), 1);
    StarDatabaseWindow model;
    ::unsetenv("HALVORA_STARDB_FILE");
    // The start only begins the install, so the prompt is still up here and goes away once the
    // install has finished.
    EXPECT_TRUE(model.Prompt->Missing);
    ASSERT_TRUE(Idle(model));
    EXPECT_EQ(model.Status(), QStringLiteral("Star database installed."));
    EXPECT_FALSE(model.Prompt->Missing);
}

TEST_F(StarDatabaseTest, AStartFileThatIsNotThereInstallsNothing) {
    ::setenv("HALVORA_STARDB_FILE", (root_ / "gone" / "starsolve.ovdb.zst").c_str(), 1);
    StarDatabaseWindow model;
    ::unsetenv("HALVORA_STARDB_FILE");
    EXPECT_TRUE(model.Prompt->Missing);
    EXPECT_FALSE(model.Prompt->Busy);  // no install was started
    // A start file that does not exist is passed over quietly, with the ordinary prompt and no
    // error on the status line.
    EXPECT_TRUE(model.Status().isEmpty()) << model.Status().toStdString();
    EXPECT_FALSE(PlateSolving::IsAvailable());
    EXPECT_FALSE(fs::exists(SyncPaths::LocalDirectory() / "stardb" / "starsolve.ovdb"));
}

// The main window opens the database as it starts: the prompt when none is there, the start file
// installed when one is given.
TEST_F(StarDatabaseTest, TheMainWindowOpensTheDatabaseAsItStarts) {
    MakeDatabase(root_ / "old", 1, "old");
    struct Case {
        const char* What;
        const char* StartFile;  // nullptr: none
        bool Missing;
        bool Available;
        QString Status;  // "" skips the check
        std::vector<bool> NoticesHeard;  // the notice strip's state at each announcement after start
    };
    const std::vector<Case> cases = {
        {"nothing installed", nullptr, true, false, "", {}},
        {"a start file", "old/starsolve.ovdb.zst", false, true, QStringLiteral("Star database installed."), {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case gets the same clean beginning that SetUp gives a test, or the second would
        // find what the first one left.
        PlateSolving::Close();
        fs::remove_all(SyncPaths::LocalDirectory() / "stardb");
        if (c.StartFile) ::setenv("HALVORA_STARDB_FILE", (root_ / c.StartFile).c_str(), 1);
        MainViewModel vm;
        ::unsetenv("HALVORA_STARDB_FILE");
        // The connection is made after the constructor, so announcements from the start itself are
        // not heard. Just the last one counts below: {true, false} is compared as {false}, and a
        // case with no announcement as an empty list.
        std::vector<bool> heard;
        QObject::connect(vm.NoticesModel(), &NoticesViewModel::NoticesChanged,
                         [&] { heard.push_back(vm.NoticesModel()->HasNotices()); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Viewer()->IsStarDbBusy(); }, 30000));
        EXPECT_EQ(vm.Viewer()->StarDbMissing(), c.Missing);
        EXPECT_EQ(vm.Viewer()->HasStarDbPrompt(), c.Missing);
        EXPECT_EQ(PlateSolving::IsAvailable(), c.Available);
        if (!c.Status.isEmpty()) {
            EXPECT_EQ(vm.Status(), c.Status);
        }
        // NoticesChanged carries every Has* of the strip: only the last of a burst matters.
        EXPECT_EQ(heard.empty() ? std::vector<bool>{} : std::vector<bool>{heard.back()}, c.NoticesHeard);
        // The solve of the scanned frames that follows an install ends before the window goes.
        ASSERT_TRUE(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000));
    }
}

// A copy shipped in the program's folder is opened as a file when nothing is installed, and an
// installed database is preferred to it.
TEST_F(StarDatabaseTest, ACopyBesideTheProgramOpensWhenNoneIsInstalled) {
    MakeDatabase(root_ / "program", 2, "shipped");
    const engine::solve::SolverDatabaseStore store(SyncPaths::LocalDirectory() / "stardb");
    // This folder is never created, and nothing is installed, so there is no database to find in
    // either place.
    EXPECT_FALSE(StarDatabaseViewModel::LoadAvailableStarDatabase(store, root_ / "elsewhere"));
    EXPECT_FALSE(PlateSolving::IsAvailable());
    ASSERT_TRUE(StarDatabaseViewModel::LoadAvailableStarDatabase(store, root_ / "program"));
    // The copy is opened as a plain file, so its version has the form of one and is not the
    // "shipped" given to the tool.
    EXPECT_EQ(PlateSolving::DatabaseVersion().rfind("file epoch ", 0), 0u) << PlateSolving::DatabaseVersion();

    StarDatabaseWindow model;
    InstallOld(model);
    // Closes the installed database so that the next call has to choose again, now with both an
    // installed one and the shipped copy to pick from.
    PlateSolving::Close();
    ASSERT_TRUE(StarDatabaseViewModel::LoadAvailableStarDatabase(store, root_ / "program"));
    EXPECT_EQ(PlateSolving::DatabaseVersion(), oldVersion_);
}

// Solves running on workers while an install closes and replaces the database keep the one they
// started with (run under the thread sanitizer too).
TEST_F(StarDatabaseTest, SolvesDuringAnInstallRunToTheirEnd) {
    StarDatabaseWindow model;
    InstallOld(model);
    MakeDatabase(root_ / "new", 2, "2026.12");
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(10, 500);
    std::vector<std::shared_ptr<engine::FrameResult>> frames;
    for (int f = 0; f < 4; ++f) {
        auto frame = std::make_shared<engine::FrameResult>();
        // The path leads to no file, so a solve has nothing but the star list below to work from.
        frame->Path = "/nowhere/frame" + std::to_string(f) + ".fits";
        frame->Measured = true;
        frame->Width = 512;
        frame->Height = 512;
        for (int i = 0; i < 30; ++i) {
            engine::Star star;
            star.X = at(random);
            star.Y = at(random);
            star.Flux = 1000 + i;
            star.Fwhm = 2.5;
            frame->Stars.push_back(star);
        }
        frame->NStars = 30;
        frames.push_back(frame);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread solver([&] {
        while (!stop) {
            std::vector<std::shared_ptr<engine::FrameResult>> copies;
            // The solver gets fresh copies in every round, so whatever it writes into them is
            // dropped and each round starts from the same unsolved frames.
            for (const auto& f : frames) copies.push_back(std::make_shared<engine::FrameResult>(*f));
            PlateSolving::SolveMissing(copies);
            ++rounds;
        }
    });
    model.Model.InstallStarDatabaseFromFileAsync(QString::fromStdString((root_ / "new" / "starsolve.ovdb.zst").string()));
    // The result is kept and asserted after the join. An ASSERT here would leave the test with the
    // thread still joinable, and destroying such a std::thread ends the whole program.
    const bool idle = Idle(model);
    // Waits for a second finished round, so that the thread is not stopped after a single solve
    // when the install is quick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rounds.load() >= 2; }, 10000));
    stop = true;
    solver.join();
    ASSERT_TRUE(idle);
    EXPECT_EQ(model.Status(), QStringLiteral("Star database installed."));
    EXPECT_GE(rounds.load(), 1);
    EXPECT_TRUE(PlateSolving::IsAvailable());
}

}  // namespace
}  // namespace halvora::app
