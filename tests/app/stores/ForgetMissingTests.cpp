// Forgetting rows of missing frame files everywhere: a file or a whole folder removed from a disk
// that is mounted is forgotten; rows of a disk that is not mounted stay and are counted.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "stores/ScanCache.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;
using test::WriteBytes;

// Rows are written straight into the table: a row whose file is already gone cannot be queued.
void InsertRows(const std::string& db, const std::vector<std::string>& paths) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    // Only path and name vary. The size 11 is the length of "frame bytes", which the test writes
    // into its files, while the mtime of 0 is not taken from them.
    ASSERT_EQ(sqlite3_prepare_v2(handle,
                                 "INSERT INTO frames (path, name, size, mtime, version, complete, cnn, result, header, "
                                 "scanned) VALUES (?1, ?2, 11, 0, 14, 1, 0, '{}', '{}', 0)",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    for (const std::string& p : paths) {
        sqlite3_bind_text(insert, 1, p.c_str(), -1, SQLITE_TRANSIENT);
        // SQLITE_TRANSIENT makes SQLite copy the text at once: the path built here is a temporary
        // and is gone before sqlite3_step runs.
        sqlite3_bind_text(insert, 2, fs::path(p).filename().c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(handle);
}

// Reads the table through a connection of its own, so the result does not rest on what ScanCache
// says about its rows. A database that does not open gives an empty list, the same as an empty
// table.
std::vector<std::string> StoredPaths(const std::string& db) {
    std::vector<std::string> out;
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) return out;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(handle, "SELECT path FROM frames ORDER BY path", -1, &q, nullptr);
    while (sqlite3_step(q) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
    sqlite3_finalize(q);
    sqlite3_close(handle);
    return out;
}

// A folder directly under "/" that holds a mount point (/proc, /sys, /dev...), or none.
bool RootHoldsAMountPoint() {
    struct stat root {};
    if (::stat("/", &root) != 0) return false;
    std::error_code ec;
    // With an error code the iterator does not throw on a folder it cannot open; the loop is then
    // empty and the answer is false.
    for (const auto& entry : fs::directory_iterator("/", ec)) {
        struct stat child {};
        // A directory whose device number differs from that of "/" is on another file system.
        // lstat keeps a symbolic link from counting through its target.
        if (::lstat(entry.path().c_str(), &child) == 0 && S_ISDIR(child.st_mode) && child.st_dev != root.st_dev)
            return true;
    }
    return false;
}

TEST(ForgetMissing, FolderGoneFromAMountedDiskIsForgottenRowsOfAnUnmountedDiskStay) {
    ScratchFolder dir;
    const std::string db = dir / "scans.db";
    {
        // Opening the cache sets up the frames table that InsertRows needs, and the inner scope
        // closes it before rows are written past it.
        auto cache = ScanCache::TryOpen(db);
        ASSERT_TRUE(cache);
    }
    struct Case {
        const char* What;
        std::string Path;
        bool Forgotten;
        bool Unreachable;
    };
    std::vector<Case> cases = {
        {"file still there", dir / "disk/night1/a.fits", false, false},
        {"file removed, its folder there", dir / "disk/night1/b.fits", true, false},
        {"folder removed while its disk is mounted", dir / "disk/night2/c.fits", true, false},
        {"folder and parent removed, disk mounted", dir / "disk/old/night3/d.fits", true, false},
        {"disk not mounted, its mount point gone", dir / "media/Disk/night/e.fits", false, true},
        {"disk not mounted, its mount point left empty", dir / "mnt/Disk/night/f.fits", false, true},
    };
    const bool rootMounts = RootHoldsAMountPoint();
    // The path of this case is never created, so its nearest existing folder is "/" itself. The
    // expected counts are summed from the table and follow the extra case: 3 forgotten and 2
    // unreachable without it, 3 and 3 with it.
    if (rootMounts)
        cases.push_back({"disk not mounted where disks are mounted", "/orvella-no-such-disk-7f3a/night/g.fits", false,
                         true});

    for (const char* name : {"disk/night1/a.fits", "disk/night1/b.fits", "disk/night2/c.fits",
                             "disk/old/night3/d.fits", "media/Disk/night/e.fits", "mnt/Disk/night/f.fits"})
        WriteBytes(dir / name, "frame bytes");
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(c.Path);
    InsertRows(db, paths);
    // The removals come after every file was written, and a.fits is left in place so that "disk"
    // keeps an entry. That sets night2 and old/night3 apart from media/Disk/night and
    // mnt/Disk/night, whose nearest remaining folder is empty.
    fs::remove(dir / "disk/night1/b.fits");
    fs::remove_all(dir / "disk/night2");
    fs::remove_all(dir / "disk/old");
    fs::remove_all(dir / "media/Disk");  // "media" is left empty
    fs::remove_all(dir / "mnt/Disk/night");  // "mnt/Disk" is left empty

    auto cache = ScanCache::TryOpen(db);
    ASSERT_TRUE(cache);
    const auto [removed, unreachable] = cache->ForgetMissing();
    int forgotten = 0, away = 0;
    const std::vector<std::string> stored = StoredPaths(db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const bool kept = std::find(stored.begin(), stored.end(), c.Path) != stored.end();
        EXPECT_EQ(kept, !c.Forgotten);
        forgotten += c.Forgotten;
        away += c.Unreachable;
    }
    EXPECT_EQ(removed, forgotten);
    EXPECT_EQ(unreachable, away);
}

// A missing folder is expected to be judged by the nearest one above it that exists:
// full/gone/deeper goes up to "full", which has an entry, and empty/gone to "empty", which has
// none.
TEST(ForgetMissing, ReachableFolderTable) {
    ScratchFolder dir;
    fs::create_directories(dir / "full/sub");
    fs::create_directories(dir / "empty");
    struct Case {
        const char* What;
        std::string Folder;
        bool Reachable;
    };
    const Case cases[] = {
        {"folder with entries", dir / "full", true},
        {"same with a trailing separator", dir / "full/", true},
        {"empty folder", dir / "empty", false},
        {"gone, above it a folder with entries", dir / "full/gone/deeper", true},
        {"gone, above it an empty folder", dir / "empty/gone", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(ScanCache::IsReachableFolder(c.Folder), c.Reachable);
    }
}

}  // namespace
}  // namespace halvora::app
