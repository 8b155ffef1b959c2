/*
 * Runs ScanCache against real SQLite files in scratch folders: storing and looking up results,
 * forgetting rows, following moved files, replacing a damaged database and surviving a killed
 * writer. Put queues a result for a writer that commits in batches, so the tests call Flush before
 * they count rows or inspect the database. Lookups depend on the name, size and modification time
 * of the frame file, which is why the tests create real files. Some tests open a second connection
 * or run the sqlite3 tool to change or check the database behind the cache's back. The kill test
 * starts this binary again, and a global test environment plays the child's part.
 */
#include "stores/ScanCache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <spawn.h>

#include <atomic>
#include <cstdlib>
#include <cmath>
#include <thread>
#include <regex>
#include <fstream>
#include <iterator>
#include <cstdio>

#include "StoreTestSupport.h"
#include "core/Error.h"
#include "solve/PlateSolution.h"
#include "stores/ScanCacheJson.h"

namespace halvora::app {
namespace {

using engine::FrameResult;
using engine::Star;
using test::ScratchFolder;
using test::WriteBytes;

// Fills the parts of a result that are stored in different ways: the JSON record with its plate,
// the header, the stars and the background map. The texts and numbers include markup, non-ASCII
// letters, exponents and an infinity, so a round trip meets the awkward forms as well. The path is
// only copied in; a test that wants the row stored must create the file itself.
FrameResult Sample(const std::string& path) {
    FrameResult r;
    r.Path = path;
    r.Measured = true;
    r.NStars = 3;
    r.MedianFwhm = 2.75;
    r.PsfFwhm = 2.5;
    r.PixelScale = 1.25;
    r.Width = 100;
    r.Height = 80;
    r.Instrument = "ZWO ASI2600MM Pro";
    r.Object = "M 31 <core> & 'halo'";
    r.Filter = "Hα";
    r.ImageType = "Light Frame";
    r.DateObs = "2024-03-01T22:10:05";
    r.ShapeSignature = std::vector<double>{0.5, 1e-5, 1.5e20};
    r.Header.Set("OBJECT", "M 31");
    r.Header.Set("EXPTIME", "300");
    auto plate = std::make_shared<engine::solve::PlateSolution>();
    plate->RaDeg = 10.6847;
    plate->DecDeg = 41.269;
    plate->SensorWidth = 6248;
    plate->SensorHeight = 4176;
    plate->CdXX = 1e-5;
    // JSON has no number for infinity, so this value has to survive as a quoted name inside the
    // plate.
    plate->RotationDeg = std::numeric_limits<double>::infinity();
    r.Plate = plate;
    for (int i = 0; i < 3; ++i) {
        Star s;
        // 10.1 has no exact float, which lets the round trip show that star values are stored in
        // single precision.
        s.X = 10.1 * (i + 1);
        s.Y = 5.3 * (i + 1);
        s.Flux = 1000.0 / (i + 1);
        s.Fwhm = 2.5;
        // Only the middle star is flagged, so a flag lost or shifted to a neighbour would show.
        s.Saturated = i == 1;
        r.Stars.push_back(s);
    }
    // Two rows of three columns: with unequal sides, swapped dimensions cannot go unnoticed.
    r.BackgroundMap = engine::Grid::FromArray({1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f}, 2, 3);
    return r;
}

// Gives each test its own empty folder and a database path inside it; the database does not exist
// until the test opens it. dir must be declared before db, whose initializer uses it.
class ScanCacheTest : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string db = dir / "scans.db";

    // Creates a frame file and returns its full path. The default content is 11 bytes long, a size
    // that the round-trip test expects back. Files made with it have equal sizes, so name and time
    // are what tell them apart.
    std::string Frame(const std::string& name, const std::string& content = "frame bytes") {
        const std::string path = dir / name;
        WriteBytes(path, content);
        return path;
    }
};

TEST_F(ScanCacheTest, StoredResultReadsBackAfterReopeningWithByteIdenticalText) {
    const std::string path = Frame("night/L_001.fits");
    const FrameResult original = Sample(path);
    const std::string text = ScanCacheJsonContext::WriteResult(original);
    {
        auto cache = ScanCache::TryOpen(db);
        ASSERT_TRUE(cache);
        // The inner scope closes this cache before the database is opened again, so the result
        // below can come only from the file and not from memory.
        cache->Put(original, false);
        ASSERT_TRUE(cache->Flush(std::chrono::seconds(10)));
    }
    auto cache = ScanCache::TryOpen(db);
    ASSERT_TRUE(cache);
    // The arguments after the path ask whether the result must be measured, whether it must be
    // scored, and by which model.
    auto back = cache->TryGet(path, true, false, std::nullopt);
    ASSERT_TRUE(back);
    EXPECT_EQ(ScanCacheJsonContext::WriteResult(*back), text);
    ASSERT_TRUE(back->Plate);
    EXPECT_EQ(back->Plate->SensorWidth, 6248);
    EXPECT_TRUE(std::isinf(back->Plate->RotationDeg));
    // The size is not part of the JSON record and Sample leaves it unset; 11 is the length of
    // "frame bytes".
    EXPECT_EQ(back->FileSize, 11);
    ASSERT_EQ(back->Stars.size(), 3u);
    // The value comes back as the float nearest to 10.1, widened to double, and so differs
    // slightly from the 10.1 put in.
    EXPECT_EQ(back->Stars[0].X, static_cast<double>(static_cast<float>(10.1)));
    EXPECT_TRUE(back->Stars[1].Saturated);
    // Sample does not set this value; it has to come back as NaN and not as a measured-looking 0.
    EXPECT_TRUE(std::isnan(back->Stars[0].WeightedEllip));
    ASSERT_TRUE(back->BackgroundMap);
    EXPECT_EQ(back->BackgroundMap->Rows, 2);
    EXPECT_EQ(back->BackgroundMap->Values[5], 6.5f);
    // The header map compares keys without regard to case once handed on.
    ASSERT_TRUE(back->Header.Find("exptime"));
    EXPECT_EQ(*back->Header.Find("exptime"), "300");
}

TEST_F(ScanCacheTest, DatabaseIsInWalModeWithTheFramesSchemaForTheSqliteTool) {
    { auto cache = ScanCache::TryOpen(db); ASSERT_TRUE(cache); }
    const std::string cli = ORVELLA_SQLITE3_PATH;
    // The build may have found no sqlite3 tool, which leaves the path empty or with NOTFOUND in
    // it.
    if (cli.empty() || cli.find("NOTFOUND") != std::string::npos) GTEST_SKIP() << "sqlite3 tool not installed";
    auto [rc, mode] = test::RunProgram({cli, db, "PRAGMA journal_mode;"});
    EXPECT_EQ(rc, 0);
    // WAL mode is recorded in the database file itself, so a separate program sees it after the
    // cache has closed.
    EXPECT_EQ(mode, "wal\n");
    auto [rc2, schema] = test::RunProgram({cli, db, ".schema frames"});
    EXPECT_EQ(rc2, 0);
    // SQLite keeps the statements without their "IF NOT EXISTS".
    std::string expected = std::string(ScanCache::TableSql()) + "\n";
    // Erases each occurrence of the 14 characters of " IF NOT EXISTS", leading space included,
    // until none is left.
    for (size_t at; (at = expected.find(" IF NOT EXISTS")) != std::string::npos;) expected.erase(at, 14);
    EXPECT_EQ(schema, expected);
}

TEST_F(ScanCacheTest, CopyWithSameNameSizeAndTimeIsFoundAndStoredForItsOwnPath) {
    const std::string a = Frame("a/L_001.fits");
    const std::string b = Frame("b/L_001.fits");
    // Same modification time for both.
    std::filesystem::last_write_time(b, std::filesystem::last_write_time(a));
    auto cache = ScanCache::TryOpen(db);
    cache->Put(Sample(a), false);
    cache->Flush();
    // No row exists for b yet. The row of a answers because name, size and time agree, and the
    // result carries the path that was asked for.
    auto found = cache->TryGet(b, false, false, std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Path, b);
    // The lookup itself queued a row for b, so the queue has to be written before the rows are
    // counted.
    cache->Flush();
    EXPECT_EQ(cache->Stats().first, 2);  // the old row stays, the new path gets its own
}

TEST_F(ScanCacheTest, ChangedTimeOrSizeIsNotFound) {
    const std::string a = Frame("L_001.fits");
    auto cache = ScanCache::TryOpen(db);
    cache->Put(Sample(a), false);
    cache->Flush();
    ASSERT_TRUE(cache->TryGet(a, false, false, std::nullopt));
    // One microsecond is enough to make the row stale, so times must be stored and compared at
    // least that finely.
    std::filesystem::last_write_time(a, std::filesystem::last_write_time(a) + std::chrono::microseconds(1));
    EXPECT_FALSE(cache->TryGet(a, false, false, std::nullopt));
    // The rewrite takes the size from 11 to 19 bytes and also changes the time.
    WriteBytes(a, "frame bytes, longer");
    EXPECT_FALSE(cache->TryGet(a, false, false, std::nullopt));
}

TEST_F(ScanCacheTest, MeasuredAndScoredRules) {
    struct Case {
        const char* name;
        const char* imageType;
        bool measured;      // stored result measured
        bool storedScored;  // stored with the scorer
        std::optional<std::string> storedModel;
        int stretch;
        bool askMeasured;
        bool askScored;
        std::optional<std::string> askModel;
        bool found;
    };
    // An unmeasured light frame answers a plain lookup but not a measuring one, while an
    // unmeasured dark is good enough for measuring and still not for scoring. A scored row must
    // come from the model asked for, where a row without a model counts as v4, and a row with
    // stretch 0 does not count as scored.
    const Case cases[] = {
        {"described light, measuring", "Light", false, false, {}, 0, true, false, {}, false},
        {"described light, not measuring", "Light", false, false, {}, 0, false, false, {}, true},
        {"dark while measuring", "Dark", false, false, {}, 0, true, false, {}, true},
        {"dark while scoring", "Dark", false, false, {}, 0, false, true, {}, false},
        {"scored with another model", "Light", true, true, "v5", 2, true, true, "v4", false},
        {"scored without model counts as v4", "Light", true, true, {}, 2, true, true, "v4", true},
        {"scored with stretch 0", "Light", true, true, "v4", 0, true, true, "v4", false},
        {"not scored", "Light", true, false, {}, 0, true, true, {}, false},
    };
    auto cache = ScanCache::TryOpen(db);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file name of its own for each case keeps rows apart: with equal names, a row of an
        // earlier case with the same size and time could answer instead.
        const std::string path = Frame("case" + std::to_string(i++) + ".fits");
        FrameResult r = Sample(path);
        r.ImageType = c.imageType;
        r.Measured = c.measured;
        r.CnnModel = c.storedModel;
        r.CnnStretch = c.stretch;
        cache->Put(r, c.storedScored);
        cache->Flush();
        EXPECT_EQ(cache->TryGet(path, c.askMeasured, c.askScored, c.askModel).has_value(), c.found);
    }
}

TEST_F(ScanCacheTest, OtherVersionsAreNeverReturnedAndCanBeForgotten) {
    const std::string a = Frame("L_001.fits");
    auto cache = ScanCache::TryOpen(db);
    cache->Put(Sample(a), false);
    cache->Flush();
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        // Waits up to five seconds for a lock held by the cache's own connection, where SQLite
        // would otherwise report busy at once.
        sqlite3_busy_timeout(raw, 5000);
        // Changes the row behind the cache's back so that it looks written under another version;
        // path, size and time still match, which leaves the version as the sole reason for the
        // miss.
        ASSERT_EQ(sqlite3_exec(raw, "UPDATE frames SET version = 13", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    EXPECT_FALSE(cache->TryGet(a, false, false, std::nullopt));
    EXPECT_EQ(cache->ForgetOtherVersions(), 1);
    EXPECT_EQ(cache->Stats().first, 0);
}

TEST_F(ScanCacheTest, StarBlobKeepsTheThousandBrightestAsFloats) {
    std::vector<Star> stars(1500);
    for (size_t i = 0; i < stars.size(); ++i) {
        // 7919 shares no factor with 1500, so the remainders run through 0 to 1499 once each in
        // scattered order. The fluxes are therefore unsorted and free of ties, and the thousand
        // brightest are those from 500.1 to 1499.1.
        stars[i].Flux = static_cast<double>((i * 7919) % 1500) + 0.1;
        stars[i].X = 0.1 * static_cast<double>(i);
    }
    const auto blob = ScanCache::WriteStars(stars);
    // A four-byte count followed by 49 bytes for each star; the 500 faintest are dropped.
    EXPECT_EQ(blob.size(), 4u + 49u * 1000u);
    const auto back = ScanCache::ReadStars(blob);
    ASSERT_EQ(back.size(), 1000u);
    for (size_t i = 1; i < back.size(); ++i) EXPECT_GE(back[i - 1].Flux, back[i].Flux);
    EXPECT_EQ(back[0].Flux, static_cast<double>(1499.1f));
    // A double that survives the cast to float unchanged was already narrowed; most multiples of
    // 0.1 would not pass before storing.
    for (const Star& s : back) EXPECT_EQ(s.X, static_cast<double>(static_cast<float>(s.X)));
}

TEST_F(ScanCacheTest, DamagedBlobsDoNotRead) {
    std::vector<uint8_t> stars = ScanCache::WriteStars(std::vector<Star>(2));
    // Two stars take 4 + 2 * 49 = 102 bytes; with one byte gone, the length no longer fits the
    // count.
    stars.pop_back();
    EXPECT_THROW(ScanCache::ReadStars(stars), engine::InvalidDataError);
    // The count is a signed little-endian number, so four FF bytes claim -1 stars.
    const std::vector<uint8_t> negative = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_THROW(ScanCache::ReadStars(negative), engine::InvalidDataError);
    // A huge count claimed by four bytes allocates nothing.
    const std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0x7F};
    // The count here is 2147483647, so the length has to be checked against it before memory is
    // reserved.
    EXPECT_THROW(ScanCache::ReadStars(huge), engine::InvalidDataError);
    // Claims 65535 by 65535 cells with no cell data behind it. The product, 4294836225, does not
    // fit in 32 bits and would wrap to -131071 as a signed number, so the size check needs wider
    // arithmetic.
    const std::vector<uint8_t> grid = {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_THROW(ScanCache::ReadGrid(grid), engine::InvalidDataError);
}

TEST_F(ScanCacheTest, NoStarsAndNoMapStoreNullAndReadBackEmpty) {
    const std::string a = Frame("L_001.fits");
    FrameResult r = Sample(a);
    r.Stars.clear();
    r.BackgroundMap.reset();
    auto cache = ScanCache::TryOpen(db);
    cache->Put(r, false);
    cache->Flush();
    auto back = cache->TryGet(a, false, false, std::nullopt);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Stars.empty());
    EXPECT_FALSE(back->BackgroundMap);
    const std::string cli = ORVELLA_SQLITE3_PATH;
    if (!cli.empty() && cli.find("NOTFOUND") == std::string::npos) {
        // Asks the database itself, because an empty blob and a NULL could look alike once read
        // back.
        auto [rc, out] = test::RunProgram({cli, db, "SELECT stars IS NULL, bgmap IS NULL FROM frames;"});
        EXPECT_EQ(out, "1|1\n");
    }
}

TEST_F(ScanCacheTest, FileDeletedOrChangedBeforeTheWriterRanIsNotStored) {
    const std::string gone = Frame("gone.fits");
    const std::string growing = Frame("growing.fits");
    auto cache = ScanCache::TryOpen(db);
    // This stamp describes the 11-byte file. By the time of Put the file has grown, so stamp and
    // file disagree and the result may belong to a half-written frame.
    const auto stamp = FileStamp::Of(growing);  // taken before the frame was read
    WriteBytes(growing, "frame bytes and more being written");
    std::filesystem::remove(gone);
    cache->Put(Sample(gone), false);
    cache->Put(Sample(growing), false, stamp);
    cache->Flush();
    EXPECT_EQ(cache->Stats().first, 0);
    // Skipping a vanished or changed file is normal and must not be reported as a failed write.
    EXPECT_TRUE(cache->WriteFailures().empty());
}

TEST_F(ScanCacheTest, FailedBatchIsRetriedRowByRowAndTheBadRowReported) {
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) paths.push_back(Frame("L_" + std::to_string(i) + ".fits"));
    std::vector<ScanCache::WriteFailure> reported;
    std::mutex lock;
    ScanCache::Options options;
    // The callback may run on the cache's writer thread, hence the lock. It refers to reported and
    // lock, which are declared before the cache and so outlive it; the list is read once Flush has
    // returned.
    options.OnWriteFailed = [&](const ScanCache::WriteFailure& f) {
        std::lock_guard guard(lock);
        reported.push_back(f);
    };
    auto cache = ScanCache::TryOpen(db, options);
    {
        // The database refuses one row: the rest of its batch must still be stored.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        sqlite3_busy_timeout(raw, 5000);
        // RAISE(ABORT) makes the insert of L_7.fits fail, and with it the batch that contains it.
        // The trigger is created after the cache has opened because the frames table must exist
        // first.
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TRIGGER refuse BEFORE INSERT ON frames WHEN NEW.name = 'L_7.fits' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    for (const auto& p : paths) cache->Put(Sample(p), false);
    ASSERT_TRUE(cache->Flush(std::chrono::seconds(10)));
    // Twenty rows less the refused one. A batch that was simply rolled back would lose its good
    // rows too.
    EXPECT_EQ(cache->Stats().first, 19);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].Path, paths[7]);
    EXPECT_NE(reported[0].Message.find("refused"), std::string::npos);
    EXPECT_EQ(cache->WriteFailures(), reported);
    // A refused row leaves the queue as well; if it stayed pending, Flush could not finish.
    EXPECT_EQ(cache->PendingCount(), 0);
}

TEST_F(ScanCacheTest, FlushCompletesWhenEveryRowFails) {
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) paths.push_back(Frame("L_" + std::to_string(i) + ".fits"));
    auto cache = ScanCache::TryOpen(db);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        sqlite3_busy_timeout(raw, 5000);
        ASSERT_EQ(sqlite3_exec(raw, "CREATE TRIGGER refuse BEFORE INSERT ON frames BEGIN SELECT RAISE(ABORT, 'no'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    for (const auto& p : paths) cache->Put(Sample(p), false);
    auto done = cache->FlushAsync();
    // Waiting with a limit turns a flush that does not complete into a failed assertion instead of
    // a hanging test run.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(cache->PendingCount(), 0);
    EXPECT_EQ(cache->WriteFailures().size(), 5u);
    EXPECT_EQ(cache->Stats().first, 0);
}

TEST_F(ScanCacheTest, PutAfterDisposeStoresNothing) {
    const std::string a = Frame("L_001.fits");
    auto cache = ScanCache::TryOpen(db);
    cache->Dispose();
    cache->Put(Sample(a), false);
    // Put after Dispose must be harmless and queue nothing, and the lookup below must miss instead
    // of failing on a closed database.
    EXPECT_EQ(cache->PendingCount(), 0);
    EXPECT_FALSE(cache->TryGet(a, false, false, std::nullopt));
}

TEST_F(ScanCacheTest, ResultWithErrorIsNeverStored) {
    const std::string a = Frame("L_001.fits");
    auto cache = ScanCache::TryOpen(db);
    FrameResult r = Sample(a);
    r.Error = "IOException: Truncated FITS data";
    cache->Put(r, false);
    // Checked without a Flush: a result with an error must not be left waiting in the queue.
    EXPECT_EQ(cache->PendingCount(), 0);
}

TEST_F(ScanCacheTest, LoadAllStoredMatchesFoldersExactlyOrBeneath) {
    auto cache = ScanCache::TryOpen(db);
    // "ab" begins with the same letter as folder "a"; a plain prefix comparison without the
    // separator would wrongly take in 3.fits.
    const std::string inA = Frame("a/1.fits"), inAB = Frame("a/b/2.fits"), inAb = Frame("ab/3.fits");
    for (const auto& p : {inA, inAB, inAb}) cache->Put(Sample(p), false);
    FrameResult dark = Sample(Frame("a/dark.fits"));
    dark.ImageType = "Dark";
    cache->Put(dark, false);
    cache->Flush();
    auto paths = [](const std::vector<FrameResult>& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.Path);
        return out;
    };
    // The trailing slash must make no difference. The flag includes subfolders, and the dark in
    // the same folder is left out.
    EXPECT_EQ(paths(cache->LoadAllStored(std::vector<std::string>{dir / "a/"}, true)),
              (std::vector<std::string>{inA, inAB}));
    EXPECT_EQ(paths(cache->LoadAllStored(std::vector<std::string>{dir / "a"}, false)),
              (std::vector<std::string>{inA}));
    // Without a folder list the whole store is read: three light frames, again without the dark.
    EXPECT_EQ(cache->LoadAllStored(std::nullopt, true).size(), 3u);
    EXPECT_EQ(cache->LoadMeasured().size(), 3u);
}

TEST_F(ScanCacheTest, ForgetMissingUnderKeepsSubfoldersAndKeptPaths) {
    auto cache = ScanCache::TryOpen(db);
    const std::string a1 = Frame("a/1.fits"), a2 = Frame("a/2.fits"), sub = Frame("a/b/3.fits"),
                      a4 = Frame("a/4.fits");
    for (const auto& p : {a1, a2, sub, a4}) cache->Put(Sample(p), false);
    cache->Flush();
    for (const auto& p : {a1, a2, sub}) std::filesystem::remove(p);
    // The flag leaves out subfolders and the last argument lists paths to keep. Of the three
    // deleted files, 3.fits lies in a subfolder and a2 is on the list, so one row goes.
    EXPECT_EQ(cache->ForgetMissingUnder({dir / "a"}, false, {a2}), 1);  // a1 only
    EXPECT_EQ(cache->Stats().first, 3);
    // With subfolders included and nothing kept, a2 and 3.fits go as well; 4.fits still exists, so
    // its row is the one that remains.
    EXPECT_EQ(cache->ForgetMissingUnder({dir / "a/"}, true, {}), 2);  // a2 and the subfolder's file
    EXPECT_EQ(cache->Stats().first, 1);
}

TEST_F(ScanCacheTest, ForgetMissingRemovesOnlyFilesOfFoldersThatAreThere) {
    auto cache = ScanCache::TryOpen(db);
    const std::string kept = Frame("disk/night/1.fits");
    const std::string deleted = Frame("disk/night/2.fits");
    const std::string unmounted = Frame("media/Disk/night/3.fits");
    for (const auto& p : {kept, deleted, unmounted}) cache->Put(Sample(p), false);
    cache->Flush();
    std::filesystem::remove(deleted);
    // A disk that is not mounted: its folder is gone, though its parent folder is still there.
    std::filesystem::remove_all(dir / "media/Disk");
    std::vector<double> fractions;
    // The folder of 2.fits still exists, so that file was really deleted and its row goes. The
    // folder of 3.fits is gone too, so the file counts as unreachable and its row stays for when
    // the disk returns. The callback receives the progress as a fraction.
    auto [removed, unreachable] = cache->ForgetMissing([&](double f) { fractions.push_back(f); });
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(unreachable, 1);
    EXPECT_EQ(fractions, std::vector<double>{0.0});
    EXPECT_EQ(cache->Stats().first, 2);
    // The anchor is the first folder of an absolute path, the root for a file directly in it, and
    // the first part of a relative path.
    EXPECT_EQ(ScanCache::Anchor("/Volumes/Disk/Night/a.fits"), "/Volumes");
    EXPECT_EQ(ScanCache::Anchor("/a.fits"), "/");
    EXPECT_EQ(ScanCache::Anchor("Night/a.fits"), "Night");
}

TEST_F(ScanCacheTest, MovedRowFollowsTheFile) {
    const std::string a = Frame("a/L_001.fits");
    auto cache = ScanCache::TryOpen(db);
    cache->Put(Sample(a), false);
    cache->Flush();
    const std::string b = dir / "b/L_renamed.fits";
    std::filesystem::create_directories(dir / "b");
    std::filesystem::rename(a, b);
    // Called after the rename on disk. A rename keeps size and modification time, but the new name
    // differs, so the search for a copy by name would not find the row without this call.
    cache->Moved(a, b);
    // Looked up before the Flush: the move must be visible at once.
    EXPECT_TRUE(cache->TryGet(b, false, false, std::nullopt));
    cache->Flush();
    // One row, so the old one was carried over and not left behind beside a new one.
    EXPECT_EQ(cache->Stats().first, 1);
}

TEST_F(ScanCacheTest, StatsCountRowsAndFileBytesAndClearEmpties) {
    auto cache = ScanCache::TryOpen(db);
    cache->Put(Sample(Frame("L_001.fits")), false);
    cache->Flush();
    auto [rows, bytes] = cache->Stats();
    EXPECT_EQ(rows, 1);
    std::error_code ec;
    const auto walSize = std::filesystem::file_size(db + "-wal", ec);
    // The size includes the write-ahead log, where fresh rows can sit before they reach the main
    // file. The log may be absent, and then it counts as 0.
    EXPECT_EQ(bytes, static_cast<int64_t>(std::filesystem::file_size(db) + (ec ? 0 : walSize)));
    cache->Clear();
    EXPECT_EQ(cache->Stats().first, 0);
}

TEST_F(ScanCacheTest, UnopenableDatabaseGivesNoneAndADamagedOneIsReplaced) {
    WriteBytes(dir / "not-a-db", std::string(4096, 'x'));
    // A path under a file can hold no database at all.
    EXPECT_FALSE(ScanCache::TryOpen(dir / "not-a-db/child.db"));
    // A file that is not a database is moved aside and a new store started in its place.
    EXPECT_TRUE(ScanCache::TryOpen(dir / "not-a-db"));
    // LastOpen describes the latest TryOpen, here the one that replaced the damaged file and not
    // the failed one before it.
    EXPECT_FALSE(ScanCache::LastOpen().MovedAside.empty());
}

TEST_F(ScanCacheTest, TwentyThousandRowsWhileReadersLookUp) {
    constexpr int kRows = 20000;
    std::vector<std::string> paths;
    paths.reserve(kRows);
    for (int i = 0; i < kRows; ++i) paths.push_back(Frame("many/L_" + std::to_string(i) + ".fits", "x"));
    auto cache = ScanCache::TryOpen(db);
    ASSERT_TRUE(cache);
    FrameResult base = Sample("");
    // One star instead of three keeps the twenty thousand rows small.
    base.Stars.resize(1);
    std::atomic<bool> writing{true};
    std::atomic<int> hits{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            size_t i = static_cast<size_t>(t);
            while (writing.load()) {
                if (auto r = cache->TryGet(paths[i % paths.size()], true, false, std::nullopt)) {
                    if (r->Path == paths[i % paths.size()]) hits.fetch_add(1);
                }
                // 997 shares no factor with 20000, so a reader that runs long enough visits every
                // path, in an order unlike the writers'. Lookups thus fall on rows that are
                // stored, queued or not yet put.
                i += 997;
            }
        });
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&, t] {
            FrameResult r = base;
            // One writer takes the even rows and the other the odd ones, so each path is put once.
            // Both change the path in a copy of their own, not in the shared base.
            for (int i = t; i < kRows; i += 2) {
                r.Path = paths[static_cast<size_t>(i)];
                cache->Put(r, false);
            }
        });
    }
    for (auto& w : writers) w.join();
    // The readers are stopped after this Flush and not before, so lookups go on while the queue is
    // being written out.
    ASSERT_TRUE(cache->Flush(std::chrono::seconds(120)));
    writing = false;
    for (auto& r : readers) r.join();
    EXPECT_EQ(cache->Stats().first, kRows);
    EXPECT_TRUE(cache->WriteFailures().empty());
    EXPECT_TRUE(cache->TryGet(paths.back(), true, false, std::nullopt));
}

// The child of the kill test runs in a fresh process (the test binary started again), so it never
// starts threads after a fork of a multi-threaded parent.
constexpr const char* kChildFolder = "ORVELLA_STORES_KILL_CHILD_FOLDER";
// Holds the number of the pipe's write end as text. The child's part is played only when both
// variables are set.
constexpr const char* kChildPipe = "ORVELLA_STORES_KILL_CHILD_PIPE";

// Parent and child build the same lists from the folder alone, so no paths need to be passed
// between them. The part name ends up as a folder in the path, and the child's hook looks for
// "/second/" there.
std::vector<std::string> KillTestFrames(const std::string& folder, const char* part) {
    std::vector<std::string> paths;
    for (int i = 0; i < 50; ++i) paths.push_back(folder + "/" + part + "/L_" + std::to_string(i) + ".fits");
    return paths;
}

// Set up before any test runs (every static of the program is ready by then); in the child it
// never returns.
class KillChildRole : public ::testing::Environment {
public:
    // In an ordinary run the variables are missing and this returns at once.
    void SetUp() override {
        const char* folder = std::getenv(kChildFolder);
        const char* pipeText = std::getenv(kChildPipe);
        if (!folder || !pipeText) return;
        const int fd = std::atoi(pipeText);
        ScanCache::Options options;
        options.AfterRowInBatch = [fd](const std::string& path) {
            static bool signalled = false;
            if (path.find("/second/") == std::string::npos || signalled) return;
            signalled = true;
            // Inside the second batch's open transaction: tell the parent, then wait to be killed.
            const char byte = 1;
            ssize_t ignored = write(fd, &byte, 1);
            (void)ignored;
            // Holds the writer inside its transaction, so the second batch cannot be committed
            // before the kill arrives.
            for (;;) pause();
        };
        auto cache = ScanCache::TryOpen(std::string(folder) + "/scans.db", options);
        // Ends the child without a signal byte. The pipe then closes, and the parent sees the end
        // of the stream instead of waiting out its time limit.
        if (!cache) _exit(2);
        for (const auto& p : KillTestFrames(folder, "first")) cache->Put(Sample(p), false);
        // Commits the first fifty rows before a path of the second part is queued; the parent
        // later counts on exactly these.
        cache->Flush();
        for (const auto& p : KillTestFrames(folder, "second")) cache->Put(Sample(p), false);
        // Keeps the child's main thread here, so that it does not go on to run tests; the kill
        // ends it.
        for (;;) pause();
    }
};
// Registration happens while statics are initialized, before tests run. GoogleTest takes ownership
// of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kKillChildRole =
    ::testing::AddGlobalTestEnvironment(new KillChildRole);

TEST_F(ScanCacheTest, KilledInsideAWriterTransactionKeepsEveryCommittedRow) {
    const std::string folder = dir.Path().string();
    const auto first = KillTestFrames(folder, "first");
    const auto second = KillTestFrames(folder, "second");
    for (const auto& p : first) WriteBytes(p, "frame bytes");
    for (const auto& p : second) WriteBytes(p, "frame bytes");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildFolder) + "=" + folder);
    env.push_back(std::string(kChildPipe) + "=" + std::to_string(ready[1]));
    // Filled only after env is complete: adding to env could move its strings and leave these
    // pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Linux's name for the program now running, which needs no knowledge of where the test binary
    // lies.
    std::string self = "/proc/self/exe";
    // Environments are set up only when a test is to run: name one cheap test.
    std::string filter = "--gtest_filter=FrameFiles.SplitAndCompareFolderLists";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    // The child inherits the pipe under the same descriptor number, which is why passing that
    // number as text is enough.
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The parent must give up its own write end; while it stayed open, the death of the child
    // would not end the stream.
    close(ready[1]);
    char byte = 0;
    pollfd wait{ready[0], POLLIN, 0};
    // Waits at most 60 seconds. A time-out gives 0 without reading, and so does a closed pipe, so
    // 1 means that the writer really was inside the second batch.
    const ssize_t got = poll(&wait, 1, 60'000) == 1 ? read(ready[0], &byte, 1) : 0;
    close(ready[0]);
    // SIGKILL cannot be caught, so the child gets no chance to commit, roll back or close the
    // database.
    kill(child, SIGKILL);
    int status = 0;
    // Besides collecting the status, this makes sure the child is gone and its database locks are
    // released before the file is opened again.
    waitpid(child, &status, 0);
    ASSERT_EQ(got, 1) << "the child ended before its writer opened a transaction";
    ASSERT_TRUE(WIFSIGNALED(status));

    auto cache = ScanCache::TryOpen(db);
    ASSERT_TRUE(cache);
    // The fifty rows of the first batch were committed; what the open transaction had written must
    // not appear.
    EXPECT_EQ(cache->Stats().first, 50);
    for (const auto& p : first) EXPECT_TRUE(cache->TryGet(p, true, false, std::nullopt)) << p;
    for (const auto& p : second) EXPECT_FALSE(cache->TryGet(p, true, false, std::nullopt)) << p;
    const std::string cli = ORVELLA_SQLITE3_PATH;
    if (!cli.empty() && cli.find("NOTFOUND") == std::string::npos) {
        auto [rc, out] = test::RunProgram({cli, db, "PRAGMA integrity_check;"});
        EXPECT_EQ(out, "ok\n");
    }
}

// A damaged scans.db is a rebuildable cache: it is moved aside under a dated name, a new one is
// started, and the sentence names the file and the reason. sqlite3 is the outside reader.
std::string ReadBytes(const std::string& path) {
    // Reads in binary mode so that the bytes stay as they are. A missing file gives an empty
    // string, which then fails the comparison with the bytes written.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ScanCacheTest, ADamagedDatabaseIsMovedAsideAndANewOneStarted) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;  // SQLite's own words
    };
    std::string header = "SQLite format 3";
    // SQLite's file signature is 16 bytes long and ends in a zero byte, which building a string
    // from the literal does not include.
    header.push_back('\0');
    const Case cases[] = {
        {"not a database", std::string(4096, 'z'), "file is not a database"},
        {"a database cut short", header + std::string(100, '\x01'), "file is not a database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, so that the dated names of two databases set aside within the
        // same second cannot collide.
        const ScratchFolder folder;
        const std::string file = folder / "scans.db";
        WriteBytes(file, c.bytes);
        auto cache = ScanCache::TryOpen(file);
        ASSERT_TRUE(cache) << ScanCache::LastOpen().Problem;
        // Copied right away, because another TryOpen would replace the report.
        const ScanCache::OpenReport report = ScanCache::LastOpen();
        EXPECT_TRUE(report.Problem.empty()) << report.Problem;
        const std::string aside = report.MovedAside.string();
        EXPECT_TRUE(std::regex_match(report.MovedAside.filename().string(),
                                     std::regex(R"(scans\.db\.bad-\d{8}-\d{6})")))
            << aside;
        EXPECT_EQ(ReadBytes(aside), c.bytes);
        EXPECT_EQ(report.Notice, "The scan store " + file + " was damaged (" + c.reason + "); it is kept as " +
                                     report.MovedAside.filename().string() + " and a new one was started.");
        // The new store works and is a database an outside reader opens.
        const std::string frame = Frame(std::string(c.what) + ".fits");
        cache->Put(Sample(frame), false);
        ASSERT_TRUE(cache->Flush(std::chrono::seconds(10)));
        EXPECT_TRUE(cache->TryGet(frame, true, false, std::nullopt));
        // Closes the cache first, so the outside reader meets the database as the cache leaves it.
        cache.reset();
        // The tool's error output is joined to its answer: an error text gives 0 from atoi, fails
        // the check below and is shown as the reason.
        FILE* p = ::popen(("sqlite3 '" + file + "' 'select count(*) from sqlite_master;' 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, p) != nullptr;
        ::pclose(p);
        ASSERT_TRUE(read);
        EXPECT_GT(std::atoi(line), 0) << line;
    }
}

TEST_F(ScanCacheTest, AStoreThatCannotBeOpenedSaysWhichFileAndWhy) {
    const ScratchFolder folder;
    const std::string file = folder / "scans.db";
    std::filesystem::create_directories(file);  // a folder where the database should be
    EXPECT_FALSE(ScanCache::TryOpen(file));
    const ScanCache::OpenReport report = ScanCache::LastOpen();
    EXPECT_TRUE(report.MovedAside.empty());
    // Searching backwards from position 0 tests whether the text starts with this sentence; the
    // reason in brackets is left open.
    EXPECT_EQ(report.Problem.rfind("The scan store " + file + " could not be opened (", 0), 0u) << report.Problem;
    EXPECT_EQ(ScanCache::UnavailableText(), "The scan store is not available. " + report.Problem);
    EXPECT_TRUE(std::filesystem::is_directory(file));  // nothing moved: it is not a damaged database
}

}  // namespace
}  // namespace halvora::app
