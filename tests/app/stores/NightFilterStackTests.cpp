/*
 * Tests three stores that share one SQLite file: the masters chosen per night, the filter type per
 * target and filter, and the finished stacks with their temporary files. The fixture opens the
 * database through ScanCache before a test creates its stores. Several tests write rows or
 * triggers over a second connection, or open a second store, to tell what reached the database
 * from what a store merely holds in memory. The stack tests also set file times, because pruning
 * looks at the files on disk as well as at the records.
 */
#include "stores/FilterTypeStore.h"
#include "stores/NightMastersStore.h"
#include "stores/StackStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "StoreTestSupport.h"
#include "stores/ScanCache.h"

namespace halvora::app {
namespace {

using test::ScratchFolder;
using test::WriteBytes;
namespace fs = std::filesystem;

// Runs SQL on a connection of its own, waiting up to 5 seconds if a store holds a lock. It has to
// return void because ASSERT_EQ returns from the function on failure; the calling test then
// carries on.
void Exec(const std::string& db, const char* sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    sqlite3_busy_timeout(raw, 5000);
    EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
}

class StoresTest : public ::testing::Test {
protected:
    // Declaration order is construction order: the path needs the folder, and the cache needs the
    // path.
    ScratchFolder dir;
    std::string db = dir / "scans.db";
    std::unique_ptr<ScanCache> cache = ScanCache::TryOpen(db);
};

TEST_F(StoresTest, NightMastersRoundTripAndClear) {
    // The literal is split after some separators because a hex escape takes in as many hex digits
    // as follow: "\x1F300" would be read as one escape.
    const std::string night = "ASI2600MM\x1FM 31\x1FHa\x1F" "300\x1F" "2024-03-01";
    {
        NightMastersStore store(db);
        EXPECT_FALSE(store.Get(night, MasterKind::Flat));
        EXPECT_FALSE(store.Note(night));
        // Clearing a choice for an unknown night must be accepted quietly.
        store.Set("never seen", MasterKind::Dark, std::nullopt);
        store.Set(night, MasterKind::Flat, "/calib/flat_ha.fits");
        store.Set(night, MasterKind::Dark, "/calib/dark.fits");
        store.SetNote(night, "done");
    }
    // These rows are written before the second store opens, so it has to cope with them: '3' is
    // read as a kind by number, and the unknown 'dark' is passed over without an error.
    Exec(db, "INSERT INTO night_masters VALUES ('other', 'dark', '/x.fits'), ('other', '3', '/b.fits');");
    NightMastersStore store(db);
    EXPECT_EQ(store.Get(night, MasterKind::Flat), "/calib/flat_ha.fits");
    EXPECT_EQ(store.Note(night), "done");
    EXPECT_FALSE(store.Get("other", MasterKind::Dark));  // "dark" is not a kind's name
    EXPECT_EQ(store.Get("other", MasterKind::Bias), "/b.fits");
    std::string upper = night;
    upper[0] = 'a';
    EXPECT_FALSE(store.Get(upper, MasterKind::Flat));  // keys compare with case
    store.Clear(night);
    for (MasterKind k : {MasterKind::Dark, MasterKind::Flat, MasterKind::DarkFlat, MasterKind::Bias})
        EXPECT_FALSE(store.Get(night, k));
    EXPECT_FALSE(store.Note(night));
    // A fresh store confirms that Clear emptied the database too, not just the first store's
    // memory.
    EXPECT_FALSE(NightMastersStore(db).Get(night, MasterKind::Dark));
}

TEST_F(StoresTest, MemoryChangesOnlyWhenTheDatabaseAccepts) {
    NightMastersStore nights(db);
    FilterTypeStore filters(db);
    // The triggers make SQLite refuse inserts, so Set fails at the write. Get must then still find
    // nothing, which holds only if memory is updated after the database has accepted the row.
    Exec(db,
         "CREATE TRIGGER no_masters BEFORE INSERT ON night_masters BEGIN SELECT RAISE(ABORT, 'refused'); END;"
         "CREATE TRIGGER no_types BEFORE INSERT ON filter_types BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(nights.Set("n", MasterKind::Dark, "/d.fits"), SqliteError);
    EXPECT_FALSE(nights.Get("n", MasterKind::Dark));
    EXPECT_THROW(filters.Set("M 31", "Duo", CameraFilterType::HaOiii), SqliteError);
    EXPECT_FALSE(filters.Get("M 31", "Duo"));
}

TEST_F(StoresTest, FilterTypesTrimAndFoldAndPersist) {
    {
        FilterTypeStore store(db);
        store.Set("M 31", "Ha-OIII Duo", CameraFilterType::HaOiii);
        EXPECT_EQ(store.Get("  m 31 ", " ha-oiii duo "), CameraFilterType::HaOiii);
        // The same key in other letter case replaces the earlier value instead of adding a second
        // one.
        store.Set("m 31", "HA-OIII DUO", CameraFilterType::SiiOiii);
        EXPECT_EQ(store.Get("M 31", "Ha-OIII Duo"), CameraFilterType::SiiOiii);
        EXPECT_FALSE(store.Get("M 31", ""));
    }
    // Keys are inserted in lower case, the form in which the store looks them up. The type is
    // accepted by number, '2' giving SiiOiii, but 'haoiii' in the wrong case is ignored. An empty
    // filter name is a valid key of its own.
    Exec(db, "INSERT INTO filter_types VALUES ('ngc 7000', 'duo', 'haoiii'), ('ic 1396', '', '2');");
    FilterTypeStore store(db);
    EXPECT_EQ(store.Get("M 31", "Ha-OIII Duo"), CameraFilterType::SiiOiii);
    EXPECT_FALSE(store.Get("NGC 7000", "Duo"));
    EXPECT_EQ(store.Get("IC 1396", ""), CameraFilterType::SiiOiii);
    // The literal is split because "b" is a hex digit and would otherwise become part of the
    // escape.
    EXPECT_EQ(FilterTypeStore::Key(" A ", "B"), std::string("a\x1F") + "b");
}

StackEntry Entry(const std::string& key, const std::string& path, bool kept, int64_t unixSeconds) {
    return StackEntry{key, path, kept, 10, "caption " + key, StackStore::FromUnixSeconds(unixSeconds)};
}

// Whole seconds, the precision in which stack times are converted, so that an entry read back
// compares equal to the one put in.
int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Moves only the file's modification time; the time stored in a StackEntry is separate.
void Age(const std::string& path, int64_t seconds) {
    const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(seconds);
    fs::last_write_time(path, when);
}

TEST_F(StoresTest, StackFindRecentAndRemove) {
    const std::string temp = dir / "stacks";
    fs::create_directories(temp);
    StackStore store(db, temp);
    EXPECT_EQ(store.TemporaryDirectory(), temp);
    WriteBytes(dir / "a.fits", "x");
    WriteBytes(dir / "b.fits", "x");
    const int64_t now = Now();
    store.Put(Entry("a", dir / "a.fits", true, now - 100));
    store.Put(Entry("b", dir / "b.fits", false, now - 50));
    // The newest entry, but its file is never written, so Recent, Existing and Find must leave it
    // out.
    store.Put(Entry("gone", dir / "gone.fits", false, now));
    EXPECT_TRUE(store.Recent(0).empty());
    auto recent = store.Recent(5);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].Key, "b");
    EXPECT_EQ(recent[1], Entry("a", dir / "a.fits", true, now - 100));
    EXPECT_EQ(store.Existing(), (std::unordered_map<std::string, bool>{{"a", true}, {"b", false}}));
    EXPECT_FALSE(store.Find("gone"));
    EXPECT_EQ(store.Recent(5).size(), 2u);
    // Putting a known key again replaces its entry, which is how a temporary stack becomes a kept
    // one.
    store.Put(Entry("b", dir / "b.fits", true, now - 50));  // kept now
    EXPECT_TRUE(store.Find("b")->Kept);
    store.Remove("b");
    EXPECT_FALSE(store.Find("b"));
    // Remove drops the record only; the file stays on disk.
    EXPECT_TRUE(fs::exists(dir / "b.fits"));
}

TEST_F(StoresTest, TemporaryPathIsSixteenUpperHexDigits) {
    StackStore store(db, dir / "stacks");
    // The name depends on the key alone, so the same stack finds its file again. It is the first
    // eight bytes of the key's SHA-256 digest.
    const std::string p = store.TemporaryPathFor("M 31\x1F" "Ha");
    EXPECT_EQ(p, store.TemporaryPathFor("M 31\x1F" "Ha"));
    EXPECT_TRUE(std::regex_match(fs::path(p).filename().string(), std::regex("[0-9A-F]{16}\\.fits")));
    EXPECT_EQ(fs::path(p).parent_path(), fs::path(dir / "stacks"));
    // The digest of "abc" is BA7816BF8F01CFEA…
    EXPECT_EQ(fs::path(store.TemporaryPathFor("abc")).filename(), "BA7816BF8F01CFEA.fits");
}

TEST_F(StoresTest, PruningKeepsTheNewestRecentAndSparesFilesBeingWritten) {
    const std::string temp = dir / "stacks";
    fs::create_directories(temp);
    StackStore store(db, temp);
    const int64_t now = Now();
    std::vector<std::string> files;
    for (int i = 0; i < 15; ++i) {
        const std::string key = "t" + std::to_string(i);
        const std::string path = store.TemporaryPathFor(key);
        WriteBytes(path, "x");
        // An hour old, so that the protection for freshly written files does not spare them.
        Age(path, 3600);
        files.push_back(path);
        store.Put(Entry(key, path, false, now - 86400 * 5 - i * 60));  // t0 newest
    }
    // Newest of all, but its file is missing: it takes a place and is deleted.
    store.Put(Entry("missing", temp + "/missing.fits", false, now));
    // Among the newest but 31 days old.
    const std::string old = temp + "/old.fits";
    WriteBytes(old, "x");
    Age(old, 3600);
    store.Put(Entry("old", old, false, now - 86400 * 31 + 1000000));
    store.Put(Entry("old", old, false, now - 86400 * 31));
    // Kept stacks stay, whatever their age and place.
    const std::string kept = temp + "/kept.fits";
    WriteBytes(kept, "x");
    Age(kept, 3600);
    store.Put(Entry("kept", kept, true, now - 86400 * 400));
    // Stray files: an old one goes; a part file, a young one and one in use stay.
    WriteBytes(temp + "/stray.fits", "x");
    Age(temp + "/stray.fits", 3600);
    WriteBytes(temp + "/writing.fits.part", "x");
    Age(temp + "/writing.fits.part", 3600);
    // Part files a killed stack left, the writer's own ".part.part" among them, go once stale.
    WriteBytes(temp + "/killed.fits.part", "x");
    Age(temp + "/killed.fits.part", StackStore::kStalePartSeconds + 60);
    WriteBytes(temp + "/killed.fits.part.part", "x");
    Age(temp + "/killed.fits.part.part", StackStore::kStalePartSeconds + 60);
    WriteBytes(temp + "/young.fits", "x");
    WriteBytes(temp + "/open.fits", "x");
    Age(temp + "/open.fits", 3600);

    // Keeps at most 12 temporary entries, none older than 30 days. The list names files in use,
    // which spares open.fits although it has no record and is an hour old.
    store.PruneTemporary(12, 30, {temp + "/open.fits"});

    // "missing" took place 1, so t0..t10 stay and t11..t14 go.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(fs::exists(files[static_cast<size_t>(i)]), i <= 10) << i;
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(temp + "/stray.fits"));
    // An hour-old part file may still be growing, so it is spared until kStalePartSeconds have
    // passed; the killed ones are 60 seconds beyond that.
    EXPECT_TRUE(fs::exists(temp + "/writing.fits.part"));
    EXPECT_FALSE(fs::exists(temp + "/killed.fits.part"));
    EXPECT_FALSE(fs::exists(temp + "/killed.fits.part.part"));
    EXPECT_TRUE(fs::exists(temp + "/young.fits"));
    EXPECT_TRUE(fs::exists(temp + "/open.fits"));
    EXPECT_FALSE(store.Find("t11"));
    EXPECT_FALSE(store.Find("missing"));
    EXPECT_TRUE(store.Find("t10"));
    EXPECT_TRUE(store.Find("kept"));
    EXPECT_EQ(store.Recent(100).size(), 12u);  // t0..t10 and the kept one
}

TEST(StackTimes, LocalTimeOneHourAheadOfUtc) {
    const char* previous = std::getenv("TZ");
    // Copied at once, because the setenv call below may invalidate the pointer from getenv.
    // Afterwards the pointer is used only to tell whether TZ was set.
    const std::string saved = previous ? previous : "";
    setenv("TZ", "UTC-1", 1);  // POSIX: one hour ahead of UTC
    tzset();
    const DateTime local = *DateTime::FromParts(2024, 3, 1, 22, 0, 0);  // unspecified counts as local
    const int64_t seconds = StackStore::ToUnixSeconds(local);
    // 22:00 local time is 21:00 UTC, hence 21 hours past midnight.
    EXPECT_EQ(seconds, 1709251200 + 21 * 3600);  // 2024-03-01T00:00:00Z is 1709251200
    const DateTime back = StackStore::FromUnixSeconds(seconds);
    EXPECT_EQ(back.Ticks, local.Ticks);
    EXPECT_EQ(back.OffsetMinutes, 60);
    EXPECT_EQ(StackStore::ToUnixSeconds(back), seconds);
    // TZ belongs to the whole process, so it is put back for later tests. An unset variable is
    // removed again, since an empty TZ is not the same as none.
    if (previous) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace halvora::app
