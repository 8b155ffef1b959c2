// Installing the star database from a loopback HTTP server and from local files: every failure
// keeps the installed database and its version untouched and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Error.h"
#include "solve/SolverDatabaseStore.h"
#include "solve/StarDatabase.h"
#include "solve/StarDatabaseBuilder.h"
#include "support/LoopbackServer.h"

namespace halvora::engine::solve {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvella::testsupport::LoopbackServer;

// Runs a command and returns its standard output.
std::string Capture(const std::string& command) {
    std::string output;
    // The exit status is dropped and the command's standard error goes to the test's own. A pipe
    // that can't be opened gives an empty string, the same result as a command that prints
    // nothing.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

// A file that can't be opened reads as an empty string instead of throwing, so a missing file
// shows up in the tests as a failed comparison.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    // Truncation lets a helper reuse one file name for different contents. The stream closes when
    // the function returns, so the bytes are already in the file when a shell command reads it
    // next.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A small database made from a random sky; `seed` makes different databases.
std::string DatabaseBytes(uint32_t seed) {
    // The generator starts from the given seed alone, so within one build a seed gives the same
    // sky each time. Seed 1 is kept for the installed "old" database and the tests use 2 to 7 for
    // the new ones.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<CatalogueStar> stars;
    // The arc sine spreads the stars evenly over the sphere instead of crowding them at the poles:
    // a draw of 0.75 gives asin(0.5), which is 30 degrees. The third value runs from 4 to 12.
    // Braces evaluate from left to right, so the three draws of a star keep a fixed order.
    for (int i = 0; i < 1500; ++i) stars.push_back({360 * unit(random), std::asin(2 * unit(random) - 1) * 57.29577951308232, 4 + 8 * unit(random)});
    StarDatabaseBuildOptions options;
    options.BandFovDeg = {30.0};
    options.ListStarsPerField = 40;
    options.PatternStarsPerField = 8;
    return SerializeStarDatabase(BuildStarDatabase(stars, options));
}

// Gives each test its own directory tree, loopback server and HTTP client. Inputs are prepared
// under root_/src and the store works in folder_, so a listing of folder_ shows what the store
// left there and nothing from the helpers.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side apart.
        // Anything left under the same name by an earlier run is removed before the tree is made.
        root_ = fs::temp_directory_path() / ("stardb-store-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "src");
        // The path is set but the folder is not created, so the first install in a test has to
        // work without it.
        folder_ = root_ / "stardb";
        client_.ConnectTimeoutSeconds = 5;
        client_.LowSpeedTimeSeconds = 1;  // the stalled-server case gives up after about a second
    }
    void TearDown() override { fs::remove_all(root_); }

    // Compresses with the zstd command-line tool and digests with sha256sum: independent of the
    // code under test.
    std::string Compress(const std::string& bytes, const std::string& name) {
        // The raw file and its .zst neighbour both stay in src after the call, and the local
        // install test uses the packed one from there. The -f option lets zstd replace an earlier
        // output of the same name.
        const fs::path raw = root_ / "src" / name;
        WriteAll(raw, bytes);
        Capture("zstd -q -f -o '" + raw.string() + ".zst' '" + raw.string() + "'");
        return ReadAll(raw.string() + ".zst");
    }
    std::string Sha256Of(const std::string& bytes) {
        const fs::path file = root_ / "src" / "digest.bin";
        WriteAll(file, bytes);
        // sha256sum prints 64 hexadecimal digits followed by the file name, and the cut keeps the
        // digits alone.
        return Capture("sha256sum '" + file.string() + "'").substr(0, 64);
    }
    // The folder holds an installed database "old".
    void InstallOld() {
        // Goes through the store's own install from a file, so the starting state is one the store
        // made itself. oldBytes_ is the reference for later comparisons and stays empty in tests
        // that don't call this.
        oldBytes_ = DatabaseBytes(1);
        WriteAll(root_ / "src" / "old.ovdb", oldBytes_);
        SolverDatabaseStore(folder_).InstallFromFileAsync(root_ / "src" / "old.ovdb", "old");
    }
    void ExpectOldInstalledAndNoTemporaries() {
        // A fresh store object has to find the version in the folder, so the answer can't come
        // from something the installing object remembers.
        SolverDatabaseStore store(folder_);
        EXPECT_EQ(ReadAll(folder_ / "starsolve.ovdb"), oldBytes_);
        EXPECT_EQ(ReadAll(folder_ / "starsolve.version.json"), "{\"version\":\"old\"}");
        EXPECT_EQ(store.InstalledVersion(), "old");
        // Comparing the complete list of names catches a leftover under any name, not just the
        // known temporary ones. Directory order is unspecified, hence the sort.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"starsolve.ovdb", "starsolve.version.json"}));
    }

    fs::path root_;
    fs::path folder_;
    std::string oldBytes_;
    SolverDatabaseHttpClient client_;
    LoopbackServer server_;
};

// Runs the action and checks both the kind and the exact sentence of the failure. An action that
// returns normally is recorded as a failure and the test goes on, which lets table tests finish
// their remaining cases. Exceptions of other types are not caught here and reach the test
// framework.
template <typename F>
void ExpectFailure(F&& action, SolverDatabaseFailure kind, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const SolverDatabaseException& error) {
        // The expected text is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(error.what(), message);
        EXPECT_EQ(error.Kind(), kind) << message;
    }
}

TEST_F(StoreTest, InstallsFromTheWebAndReportsProgressUpToOne) {
    InstallOld();
    const std::string database = DatabaseBytes(2);
    const std::string packed = Compress(database, "new.ovdb");
    // Upper-case digest in the listing with a trailing new line: still a match.
    std::string digest = Sha256Of(packed);
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    server_.Set("/sub/db.ovdb.zst", {200, packed});
    SolverDatabaseManifest listing{"2026.1", "db.ovdb.zst", static_cast<int64_t>(packed.size()), digest + "\n",
                                   static_cast<int64_t>(database.size())};
    server_.Set("/sub/listing.json", {200, listing.ToJson()});

    const SolverDatabaseManifest manifest = SolverDatabaseStore::FetchManifestAsync(client_, server_.Url("/sub/listing.json"));
    // The fetched digest still has its upper-case letters and its new line. Reading the listing
    // passes it on unchanged, and the tolerance belongs to the comparison made during the install.
    EXPECT_EQ(manifest, listing);
    std::vector<double> fractions;
    SolverDatabaseStore store(folder_);
    store.InstallAsync(client_, server_.Url("/sub/listing.json"), manifest, [&](double f) { fractions.push_back(f); });

    EXPECT_EQ(ReadAll(folder_ / "starsolve.ovdb"), database);
    EXPECT_EQ(ReadAll(folder_ / "starsolve.version.json"), "{\"version\":\"2026.1\"}");
    EXPECT_EQ(store.InstalledVersion(), "2026.1");
    EXPECT_EQ(server_.Requests().back(), "/sub/db.ovdb.zst");  // relative to the listing's folder
    // This has to stop the test when it fails, because the checks below read the last two
    // elements. Sorted values with the last but one at 0.97 or less mean that nothing between 0.97
    // and 1.0 is reported before the final 1.0.
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_LE(fractions[fractions.size() - 2], 0.97 + 1e-12);
    EXPECT_FALSE(fs::exists(folder_ / "starsolve.ovdb.download"));
    EXPECT_FALSE(fs::exists(folder_ / "starsolve.ovdb.part"));
}

TEST_F(StoreTest, EveryFailedInstallKeepsTheInstalledDatabase) {
    InstallOld();
    const std::string database = DatabaseBytes(3);
    const std::string packed = Compress(database, "new.ovdb");
    const std::string digest = Sha256Of(packed);
    const int64_t packedSize = static_cast<int64_t>(packed.size());
    const int64_t size = static_cast<int64_t>(database.size());

    // The two altered databases keep their length. Changing the first byte must fail the format
    // check, while flipping one bit of the last byte leaves the start intact, so that file must
    // get as far as the integrity check.
    std::string notDatabase = database;
    notDatabase[0] = 'X';
    const std::string packedNotDatabase = Compress(notDatabase, "bad-magic");
    std::string badChecksum = database;
    badChecksum[database.size() - 1] ^= 0x40;
    const std::string packedBadChecksum = Compress(badChecksum, "bad-sum");
    const std::string notZstd = "this is not a zstd stream at all";

    struct Case {
        const char* name;
        LoopbackServer::Reply reply;
        SolverDatabaseManifest manifest;
        SolverDatabaseFailure kind;
        const char* message;
    };
    // This manifest matches the served download exactly. Its address starts with a slash, so it
    // resolves against the root of the server. The listing address passed to the install serves
    // just for that, and no reply is set up for it.
    const SolverDatabaseManifest good{"new", "/db", packedSize, digest, size};
    // Copies the matching manifest and changes the copy, so a case states only what differs from a
    // good install and the cases can't affect one another.
    auto with = [&](auto change) {
        SolverDatabaseManifest m = good;
        change(m);
        return m;
    };
    // The two half-body cases differ in the third reply value: with the full size there the
    // failure is a transfer, without it the content is damaged. Sizes off by one are told apart
    // too. One compressed byte too few is "damaged" and one too many is "larger than announced",
    // both as Content, whereas an unpacked file that is too long is a Size failure and one that is
    // too short is Content. The sha256 case swaps the first digit for '0', or for '1' if it was
    // '0', so the digest always differs.
    const std::vector<Case> cases = {
        {"404", {404, "gone"}, good, SolverDatabaseFailure::Transfer, "The star database download failed."},
        {"stalled server", {200, packed, -1, true}, good, SolverDatabaseFailure::Transfer,
         "The star database download failed."},
        {"connection cut", {200, packed.substr(0, packed.size() / 2), packedSize}, good,
         SolverDatabaseFailure::Transfer, "The star database download failed."},
        {"truncated stream", {200, packed.substr(0, packed.size() / 2)}, good, SolverDatabaseFailure::Content,
         "The star database download is damaged."},
        {"one byte short of announced", {200, packed}, with([](auto& m) { m.CompressedBytes += 1; }),
         SolverDatabaseFailure::Content, "The star database download is damaged."},
        {"one byte more than announced", {200, packed}, with([](auto& m) { m.CompressedBytes -= 1; }),
         SolverDatabaseFailure::Content, "The star database download is larger than announced."},
        {"wrong sha256", {200, packed},
         with([](auto& m) { m.Sha256[0] = m.Sha256[0] == '0' ? '1' : '0'; }), SolverDatabaseFailure::Content,
         "The star database download is damaged."},
        {"unpacks one byte longer", {200, packed}, with([](auto& m) { m.Bytes -= 1; }), SolverDatabaseFailure::Size,
         "The star database is larger than announced."},
        {"unpacks one byte shorter", {200, packed}, with([](auto& m) { m.Bytes += 1; }),
         SolverDatabaseFailure::Content, "The star database unpacked to an unexpected size."},
        {"not a database", {200, packedNotDatabase},
         with([&](auto& m) {
             // Size and digest are recomputed for the altered body so that the download itself
             // passes its checks and the failure comes from what it unpacks to. The unpacked size
             // stays as it was, because the alteration keeps the length.
             m.CompressedBytes = static_cast<int64_t>(packedNotDatabase.size());
             m.Sha256 = Sha256Of(packedNotDatabase);
         }),
         SolverDatabaseFailure::Content, "The star database is not in a supported format."},
        {"bad checksum", {200, packedBadChecksum},
         with([&](auto& m) {
             m.CompressedBytes = static_cast<int64_t>(packedBadChecksum.size());
             m.Sha256 = Sha256Of(packedBadChecksum);
         }),
         SolverDatabaseFailure::Content, "The star database failed its integrity check."},
        {"no digest in the listing", {200, packed}, with([](auto& m) { m.Sha256.clear(); }),
         SolverDatabaseFailure::Content, "The star database download is damaged."},
        {"implausible size", {200, packed}, with([](auto& m) { m.Bytes = 0; }), SolverDatabaseFailure::Size,
         "The star database listing has an implausible size."},
    };
    // One store object serves all the cases, so a failed install must also leave the object fit
    // for the next attempt.
    SolverDatabaseStore store(folder_);
    for (const Case& c : cases) {
        // Names the case in messages from the helpers below, which would otherwise give only the
        // helper's own position.
        SCOPED_TRACE(c.name);
        server_.Set("/db", c.reply);
        ExpectFailure([&] { store.InstallAsync(client_, server_.Url("/listing.json"), c.manifest); }, c.kind, c.message);
        ExpectOldInstalledAndNoTemporaries();
    }

    // A valid digest over bytes that are no zstd stream: a plain data error, still nothing changed.
    server_.Set("/db", {200, notZstd});
    const SolverDatabaseManifest garbage{"new", "/db", static_cast<int64_t>(notZstd.size()), Sha256Of(notZstd), size};
    // ExpectFailure doesn't fit here, since it catches SolverDatabaseException and this failure
    // arrives as InvalidDataError. The announced unpacked size is a plausible one, so the size
    // check doesn't answer first.
    EXPECT_THROW(store.InstallAsync(client_, server_.Url("/listing.json"), garbage), InvalidDataError);
    ExpectOldInstalledAndNoTemporaries();
}

TEST_F(StoreTest, CancellingAnInstallChangesNothing) {
    InstallOld();
    const std::string database = DatabaseBytes(4);
    const std::string packed = Compress(database, "new.ovdb");
    server_.Set("/db", {200, packed});
    // The download address is absolute, so the listing address given to the install is never
    // contacted and may name a host that doesn't exist.
    const SolverDatabaseManifest manifest{"new", server_.Url("/db"), static_cast<int64_t>(packed.size()),
                                          Sha256Of(packed), static_cast<int64_t>(database.size())};
    std::stop_source stop;
    SolverDatabaseStore store(folder_);
    EXPECT_THROW(store.InstallAsync(client_, "http://unused.invalid/listing.json", manifest,
                                    [&](double f) {
                                        // Requesting the stop from inside the progress callback
                                        // places it at a known point of the install, without
                                        // sleeps or a second thread. The install has to notice it
                                        // afterwards and throw.
                                        if (f > 0.7) stop.request_stop();  // during unpacking
                                    },
                                    stop.get_token()),
                 CancelledError);
    ExpectOldInstalledAndNoTemporaries();
}

TEST_F(StoreTest, AFullDiskIsReportedAsSuch) {
    InstallOld();
    const std::string packed = Compress(DatabaseBytes(5), "new.ovdb");
    server_.Set("/db", {200, packed});
    // Any plausible unpacked size would do, so 1000 stands here instead of the real one: the full
    // disk has to be reported before an unpacked size can be compared with it.
    const SolverDatabaseManifest manifest{"new", "/db", static_cast<int64_t>(packed.size()), Sha256Of(packed), 1000};
    // Read before the fork, because the tmpfs mounted over the folder hides the real files from
    // the child.
    const std::string oldVersion = ReadAll(folder_ / "starsolve.version.json");
    // The store's folder on a file system with no room left: a small tmpfs in a private mount
    // namespace of a child process, filled up before the install. The child reports by exit code.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child can't pass test assertions back to the parent, so it prints to standard error and
    // ends with _exit. That also skips the fixture's TearDown, which would delete the directory
    // the parent still needs.
    if (child == 0) {
        // The mounts are made private before the tmpfs is mounted, since a shared mount would pass
        // it on to the rest of the system. Both calls need privileges, and where these are lacking
        // exit code 77 makes the parent skip the test.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        // Room for copies of the two installed files and a little more, which the filler then uses
        // up.
        const std::string options = "size=" + std::to_string(oldBytes_.size() + 64 * 1024);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) ::_exit(77);
        WriteAll(folder_ / "starsolve.ovdb", oldBytes_);
        WriteAll(folder_ / "starsolve.version.json", oldVersion);
        {
            std::ofstream filler(folder_ / "filler", std::ios::binary);
            // Flushing after each block makes a full disk show at that very write. Without it the
            // stream could hold data in its buffer and the loop would not stop at the right place.
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
            }
        }
        // Stays 1 if the install returns normally, and the handler below replaces it with 0 or 2.
        int code = 1;
        try {
            SolverDatabaseStore(folder_).InstallAsync(client_, server_.Url("/l"), manifest);
            std::fprintf(stderr, "no failure\n");
        } catch (const SolverDatabaseException& error) {
            code = error.Kind() == SolverDatabaseFailure::DiskSpace &&
                           std::string(error.what()) == "There is not enough disk space for the star database."
                       ? 0
                       : 2;
            if (code) std::fprintf(stderr, "failure: %s\n", error.what());
        }
        // The filler has to go before the folder is listed, as the list must hold the two
        // installed files and nothing else.
        fs::remove(folder_ / "filler");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        // Looked at only when the failure was the right one, so code 3 never hides code 1 or 2.
        if (code == 0 && (ReadAll(folder_ / "starsolve.ovdb") != oldBytes_ ||
                          names != std::vector<std::string>{"starsolve.ovdb", "starsolve.version.json"})) {
            std::fprintf(stderr, "the old database was not kept as it was, or temporaries are left\n");
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to judge, so that ends the test here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace for a small file system here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure, 2: another failure, 3: the old database changed";
    // The tmpfs existed only in the child's mount namespace, so this looks at the real folder,
    // which must still hold the old files.
    ExpectOldInstalledAndNoTemporaries();
}

// The disk fills up just after the new database has been moved in, while its version file is
// written: the failure is still a full disk, the new database stays with the old version file,
// and no temporary file is left.
TEST_F(StoreTest, AFullDiskWhileWritingTheVersionIsReportedAsSuch) {
    InstallOld();
    const std::string database = DatabaseBytes(5);
    const std::string packed = Compress(database, "new.ovdb");
    server_.Set("/db", {200, packed});
    const SolverDatabaseManifest manifest{"new", "/db", static_cast<int64_t>(packed.size()), Sha256Of(packed),
                                          static_cast<int64_t>(database.size())};
    const std::string oldVersion = ReadAll(folder_ / "starsolve.version.json");
    const long page = ::sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages, the unit in which tmpfs hands out space. With pages of 4096 bytes,
    // 4096 bytes take one page and 4097 take two.
    const auto pages = [page](size_t bytes) { return static_cast<off_t>((bytes + size_t(page) - 1) / size_t(page)); };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        // Beyond the old files there is room for the download, the unpacked database and another 1
        // MiB. The filler takes all of that, so it is larger than the piece cut off it below.
        const std::string options = "size=" + std::to_string(oldBytes_.size() + packed.size() + database.size() + (1 << 20));
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) ::_exit(77);
        WriteAll(folder_ / "starsolve.ovdb", oldBytes_);
        WriteAll(folder_ / "starsolve.version.json", oldVersion);
        // Fill the file system, then free exactly the pages the download and the unpacked file take.
        const fs::path filler = folder_ / "filler";
        {
            std::ofstream out(filler, std::ios::binary);
            const std::string block(size_t(page), 'x');
            while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
            }
        }
        // The old database stays open, as a running solve keeps it mapped, so moving the new one
        // over it frees no room.
        const int oldDatabase = ::open((folder_ / "starsolve.ovdb").c_str(), O_RDONLY);
        // Code 4 marks a preparation step that failed inside the child, before any install was
        // tried.
        if (oldDatabase < 0) ::_exit(4);
        const off_t size = static_cast<off_t>(fs::file_size(filler));
        // With pages of 4096 bytes, a download of 5000 and a database of 9000 bytes take 2 + 3
        // pages, so the filler shrinks by 20480 bytes. Once both files are written no page is left
        // for the version file. The count relies on the download still being on disk at that
        // moment, as removing it earlier would free its pages.
        if (::truncate(filler.c_str(), size - (pages(packed.size()) + pages(database.size())) * page) != 0) ::_exit(4);
        int code = 1;
        try {
            SolverDatabaseStore(folder_).InstallAsync(client_, server_.Url("/l"), manifest);
            std::fprintf(stderr, "no failure\n");
        } catch (const SolverDatabaseException& error) {
            code = error.Kind() == SolverDatabaseFailure::DiskSpace &&
                           std::string(error.what()) == "There is not enough disk space for the star database."
                       ? 0
                       : 2;
            if (code) std::fprintf(stderr, "failure: %s\n", error.what());
        } catch (const std::exception& error) {
            // A full disk has to arrive as the store's own exception type, so any other standard
            // exception counts as another failure.
            std::fprintf(stderr, "failure: %s\n", error.what());
            code = 2;
        }
        ::close(oldDatabase);
        // Removed only after the install has ended, since its pages are what keeps the file system
        // full.
        fs::remove(filler);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        if (code == 0 && (ReadAll(folder_ / "starsolve.ovdb") != database ||
                          ReadAll(folder_ / "starsolve.version.json") != oldVersion ||
                          names != std::vector<std::string>{"starsolve.ovdb", "starsolve.version.json"})) {
            std::fprintf(stderr, "the new database, the old version file or no temporaries: not so\n");
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace for a small file system here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure, 2: another failure, 3: the files are not as expected";
}

TEST_F(StoreTest, ALinkPlantedAtTheDownloadNameIsNotFollowed) {
    InstallOld();
    const std::string bytes = DatabaseBytes(5);
    const std::string packed = Compress(bytes, "new.ovdb");
    server_.Set("/db", {200, packed});
    const fs::path victim = root_ / "victim.txt";
    WriteAll(victim, "keep me");
    // Opening this name for writing in the ordinary way would follow the link and overwrite the
    // victim, which lies outside the store's folder. The install must leave that file alone and
    // still succeed, so the link may not turn into an error either.
    fs::create_symlink(victim, folder_ / "starsolve.ovdb.download");
    const SolverDatabaseManifest manifest{"new", "/db", static_cast<int64_t>(packed.size()), Sha256Of(packed),
                                          static_cast<int64_t>(bytes.size())};
    SolverDatabaseStore store(folder_);
    store.InstallAsync(client_, server_.Url("/l"), manifest);
    EXPECT_EQ(ReadAll(victim), "keep me");
    EXPECT_EQ(store.InstalledVersion(), "new");
    EXPECT_EQ(ReadAll(folder_ / "starsolve.ovdb"), bytes);
}

TEST_F(StoreTest, ListingFailures) {
    struct Case {
        const char* name;
        LoopbackServer::Reply reply;
        SolverDatabaseFailure kind;
        const char* message;
    };
    // Has neither an opening brace nor a version. The case that uses it puts "Version" in front,
    // so the lower-case name is all that is missing and property names prove to be case-sensitive.
    const std::string rest = R"("url":"db.zst","compressedBytes":10,"sha256":"ab","bytes":20})";
    // The kinds follow the stage that refuses the listing. A bad status, a stall, broken JSON or a
    // value of the wrong type is a Transfer failure, a readable listing without a usable field is
    // Content, and sizes out of range are Size. The limit is 400 x 1048576 = 419430400 bytes, so
    // 419430401 is the first size refused.
    const std::vector<Case> cases = {
        {"404", {404, "{}"}, SolverDatabaseFailure::Transfer, "Could not read the star database listing."},
        {"stalled", {200, "{}", -1, true}, SolverDatabaseFailure::Transfer, "Could not read the star database listing."},
        {"lone brace", {200, "{"}, SolverDatabaseFailure::Transfer, "Could not read the star database listing."},
        {"array", {200, "[1]"}, SolverDatabaseFailure::Transfer, "Could not read the star database listing."},
        {"size as text", {200, R"({"version":"1","url":"u","compressedBytes":"10","sha256":"ab","bytes":20})"},
         SolverDatabaseFailure::Transfer, "Could not read the star database listing."},
        {"fractional size", {200, R"({"version":"1","url":"u","compressedBytes":10.5,"sha256":"ab","bytes":20})"},
         SolverDatabaseFailure::Transfer, "Could not read the star database listing."},
        {"null", {200, "null"}, SolverDatabaseFailure::Content, "The star database listing is incomplete."},
        {"capital Version", {200, "{\"Version\":\"1\"," + rest}, SolverDatabaseFailure::Content,
         "The star database listing is incomplete."},
        {"blank url", {200, R"({"version":"1","url":"  ","compressedBytes":10,"sha256":"ab","bytes":20})"},
         SolverDatabaseFailure::Content, "The star database listing is incomplete."},
        {"zero compressed size", {200, R"({"version":"1","url":"u","compressedBytes":0,"sha256":"ab","bytes":20})"},
         SolverDatabaseFailure::Size, "The star database listing has an implausible size."},
        {"one over 400 MiB", {200, R"({"version":"1","url":"u","compressedBytes":10,"sha256":"ab","bytes":419430401})"},
         SolverDatabaseFailure::Size, "The star database listing has an implausible size."},
        {"negative", {200, R"({"version":"1","url":"u","compressedBytes":-5,"sha256":"ab","bytes":20})"},
         SolverDatabaseFailure::Size, "The star database listing has an implausible size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.Set("/listing.json", c.reply);
        ExpectFailure([&] { SolverDatabaseStore::FetchManifestAsync(client_, server_.Url("/listing.json")); }, c.kind,
                      c.message);
    }
    // 400 MiB itself is accepted, and unknown properties are ignored.
    server_.Set("/listing.json", {200, R"({"version":"1","url":"u","extra":[1],"compressedBytes":419430400,"sha256":"ab","bytes":419430400})"});
    const auto manifest = SolverDatabaseStore::FetchManifestAsync(client_, server_.Url("/listing.json"));
    EXPECT_EQ(manifest, (SolverDatabaseManifest{"1", "u", 419430400, "ab", 419430400}));
    // A listing without a digest is read as it stands; its download then fails the digest check.
    server_.Set("/listing.json", {200, R"({"version":"1","url":"u","compressedBytes":10,"bytes":20})"});
    // The absent digest comes back as an empty string, whereas an absent version or a blank url
    // makes the listing incomplete.
    EXPECT_EQ(SolverDatabaseStore::FetchManifestAsync(client_, server_.Url("/listing.json")),
              (SolverDatabaseManifest{"1", "u", 10, "", 20}));
    // Only web addresses: a listing address of another scheme is a transfer failure.
    ExpectFailure([&] { SolverDatabaseStore::FetchManifestAsync(client_, "file:///etc/hostname"); },
                  SolverDatabaseFailure::Transfer, "Could not read the star database listing.");
}

TEST(SolverDatabaseStore, ResolvesRelativeAndAbsoluteAddresses) {
    // A relative address replaces the last segment, so it starts from /data/v1/, and "../" climbs
    // from there to /data/. An address with its own scheme is returned unchanged.
    const std::string listing = "http://example.org/data/v1/listing.json";
    EXPECT_EQ(SolverDatabaseStore::ResolveUrl(listing, "starsolve.ovdb.zst"), "http://example.org/data/v1/starsolve.ovdb.zst");
    EXPECT_EQ(SolverDatabaseStore::ResolveUrl(listing, "../db.zst"), "http://example.org/data/db.zst");
    EXPECT_EQ(SolverDatabaseStore::ResolveUrl(listing, "https://cdn.example.net/x.zst"), "https://cdn.example.net/x.zst");
}

TEST(SolverDatabaseStore, DiskFullCodes) {
    EXPECT_TRUE(SolverDatabaseStore::IsDiskFull(28));
    EXPECT_TRUE(SolverDatabaseStore::IsDiskFull(112));
    // The low 16 bits are 0x70, which is 7 x 16 = 112, the code accepted on the line above.
    EXPECT_TRUE(SolverDatabaseStore::IsDiskFull(0x80070070));  // a Windows HRESULT wrapping 112
    EXPECT_FALSE(SolverDatabaseStore::IsDiskFull(5));
}

TEST_F(StoreTest, InstallsFromLocalFilesAndReadsTheVersion) {
    SolverDatabaseStore store(folder_);
    EXPECT_EQ(store.InstalledVersion(), std::nullopt);  // no folder, no file

    const std::string first = DatabaseBytes(6);
    const std::string second = DatabaseBytes(7);
    // Called for the packed file it leaves in src, not for the bytes it returns.
    Compress(first, "first.ovdb");
    // The upper-case ending shows that a compressed file is recognised whatever the case of its
    // extension.
    fs::rename(root_ / "src" / "first.ovdb.zst", root_ / "src" / "first.ovdb.ZST");
    store.InstallFromFileAsync(root_ / "src" / "first.ovdb.ZST", "file 2026-01-02");
    EXPECT_EQ(ReadAll(folder_ / "starsolve.ovdb"), first);
    EXPECT_EQ(store.InstalledVersion(), "file 2026-01-02");

    // This one is installed uncompressed and over an existing database, so both kinds of local
    // file and the replacement of an earlier install are covered.
    WriteAll(root_ / "src" / "second.ovdb", second);
    store.InstallFromFileAsync(root_ / "src" / "second.ovdb", "file 2026-01-03");
    EXPECT_EQ(ReadAll(folder_ / "starsolve.ovdb"), second);
    EXPECT_EQ(store.InstalledVersion(), "file 2026-01-03");
    EXPECT_FALSE(fs::exists(folder_ / "starsolve.ovdb.part"));

    // A bad local file: the Part's sentence and nothing changed.
    WriteAll(root_ / "src" / "bad.ovdb", "OVDB but nothing else");
    // The text begins with the letters OVDB, so a familiar start is not enough to be accepted.
    ExpectFailure([&] { store.InstallFromFileAsync(root_ / "src" / "bad.ovdb", "bad"); },
                  SolverDatabaseFailure::Content, "The star database is not in a supported format.");
    EXPECT_EQ(ReadAll(folder_ / "starsolve.ovdb"), second);
    EXPECT_FALSE(fs::exists(folder_ / "starsolve.ovdb.part"));

    // A version file that is broken, of the wrong shape or without a text version reads as no
    // version and must not throw. A UTF-8 byte order mark in front is skipped, and "Version" does
    // not stand in for "version".
    const struct {
        const char* text;
        std::optional<std::string> version;
    } versionFiles[] = {{"{", std::nullopt},
                        {"null", std::nullopt},
                        {"[\"v\"]", std::nullopt},
                        {"{\"version\":null}", std::nullopt},
                        {"{\"version\":3}", std::nullopt},
                        {"\xEF\xBB\xBF{\"version\":\"bom\"}", std::string("bom")},
                        {"{\"Version\":\"x\",\"version\":\"y\"}", std::string("y")}};
    for (const auto& file : versionFiles) {
        // Written behind the back of the same store object, so InstalledVersion has to read the
        // file anew on each call and can't keep an earlier answer.
        WriteAll(folder_ / "starsolve.version.json", file.text);
        EXPECT_EQ(store.InstalledVersion(), file.version) << file.text;
    }
}

}  // namespace
}  // namespace halvora::engine::solve
