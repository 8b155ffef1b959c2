// The four stores beside the scan cache in scans.db, each written through its own writer and read
// back by a new store on the same file, with nothing kept in memory from the write: every field a
// master's row holds, every night's choice of each kind and its note, every filter type, and every
// member of a stack's entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "stores/FilterTypeStore.h"
#include "stores/MasterLibrary.h"
#include "stores/NightMastersStore.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"

namespace halvora::app {
namespace {

using test::ScratchFolder;
using test::WriteBytes;
using test::WriteFits;
namespace fs = std::filesystem;

// Runs each store through the same cycle: a writer in an inner block fills its table and goes out
// of scope, then a second store opened on the same path answers the queries, and the answers are
// compared with values the test kept. The fixture gives each test its own folder and database path
// and keeps a scan cache open on that file while the stores come and go. Files that rows point at
// are made in the scratch folder where a test needs them, so sizes and times can be taken from
// disk.
class StoreTables : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the folder exists before the path
    // is formed from it, and the cache is closed before the folder is deleted.
    ScratchFolder dir;
    std::string db = dir / "scans.db";
    std::unique_ptr<ScanCache> cache = ScanCache::TryOpen(db);
};

// The file's length and last-write time in 100-nanosecond ticks since 0001-01-01 UTC, from stat.
std::pair<int64_t, int64_t> SizeAndTicks(const std::string& path) {
    // The struct keyword is needed because the function stat hides the type of the same name.
    // Zeroing it gives defined values even when the call fails, since EXPECT lets the function go
    // on.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // st_mtim counts from 1970, which lies 719162 days after 0001-01-01; times 864000000000 ticks
    // a day that is the constant added here. A nanosecond part of 123456789 adds 1234567 ticks,
    // the last 89 ns being dropped.
    return {int64_t(st.st_size), 621355968000000000LL + int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100};
}

TEST_F(StoreTables, AMastersRowBringsBackEveryFieldOfItsFile) {
    // One master of each kind, every header value present, each different.
    struct Case {
        MasterKind Kind;
        const char* Name;
        std::vector<std::string> Cards;
        MasterInfo Expected;
    };
    // The cards vary in which keyword supplies a value. Exposure comes from EXPTIME, EXPOSURE and
    // LIVETIME in turn; temperature comes from CCD-TEMP even with SET-TEMP beside it, and from
    // SET-TEMP when it stands alone. In the dark, blanks around quoted text go, a binning of 2.7
    // reads as 2, and the .25 s of the date become 2500000 ticks.
    std::vector<Case> cases = {
        {MasterKind::Dark, "calib/darks/master_dark_300s.fits",
         {"INSTRUME= '  ZWO ASI2600MM Pro  '", "XBINNING=                  2.7", "GAIN    =                  100",
          "OFFSET  =                 50.5", "CCD-TEMP=                -10.2", "SET-TEMP=                -15.0",
          "EXPTIME =                300.0", "FILTER  = ' Dark '", "DATE-OBS= '2024-03-01T22:10:05.25'"},
         {}},
        {MasterKind::Flat, "calib/flats/master_flat_Ha.fits",
         {"INSTRUME= 'QHY268M'", "XBINNING=                    1", "GAIN    =                   26",
          "OFFSET  =                   30", "SET-TEMP=                 -5.0", "EXPOSURE=                  1.5",
          "FILTER  = 'Ha 7nm'", "DATE    = '2024-02-11T03:04:05+02:00'"},
         {}},
        {MasterKind::DarkFlat, "calib/master_darkflat.fits",
         {"INSTRUME= 'QHY268M'", "GAIN    =                    0", "OFFSET  =                    0",
          "CCD-TEMP=                  0.0", "LIVETIME=                0.125", "DATE-OBS= '2023-12-31T23:59:59'"},
         {}},
        {MasterKind::Bias, "master_bias.fits", {}, {}},
    };
    // What a reader of the header sees, written out by hand.
    cases[0].Expected = {dir / cases[0].Name, MasterKind::Dark, "ZWO ASI2600MM Pro", 8, 6, 2, 100.0, 50.5, -10.2, 300.0,
                         "Dark", DateTime::FromParts(2024, 3, 1, 22, 10, 5, 2500000, DateTime::Kind::Utc), 0, 0};
    // The date 03:04:05 at +02:00 is 01:04:05 in UTC, the form in which the store must hand it
    // back.
    cases[1].Expected = {dir / cases[1].Name, MasterKind::Flat, "QHY268M", 8, 6, 1, 26.0, 30.0, -5.0, 1.5, "Ha 7nm",
                         DateTime::FromParts(2024, 2, 11, 1, 4, 5, 0, DateTime::Kind::Utc), 0, 0};
    // Zeros in the header must come back as 0.0, while the binning and filter that have no card
    // stay empty; a store that mixed up zero and missing would fail here.
    cases[2].Expected = {dir / cases[2].Name, MasterKind::DarkFlat, "QHY268M", 8, 6, std::nullopt, 0.0, 0.0, 0.0, 0.125,
                         std::nullopt, DateTime::FromParts(2023, 12, 31, 23, 59, 59, 0, DateTime::Kind::Utc), 0, 0};
    // With no extra cards, just the 8 by 6 size is known from the header, so the remaining header
    // fields must survive as empty.
    cases[3].Expected = {dir / cases[3].Name, MasterKind::Bias, std::nullopt, 8, 6, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0};
    {
        MasterLibrary writer(db);
        for (Case& c : cases) {
            WriteFits(dir / c.Name, 8, 6, c.Cards);
            // Size and time exist once the file is written, so they replace the zeros in Expected
            // here, before the comparison. Header and pixels each fill one 2880-byte block, giving
            // 5760 bytes.
            std::tie(c.Expected.Size, c.Expected.ModifiedTicks) = SizeAndTicks(dir / c.Name);
            EXPECT_EQ(writer.Remember(dir / c.Name, c.Kind), c.Expected) << c.Name;
        }
    }
    MasterLibrary reader(db);
    // Frame size is the one property set; the rest of the profile keeps its defaults, and the same
    // profile must find all four kinds.
    LightProfile lights;
    lights.Width = 8;
    lights.Height = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(reader.Knows(dir / c.Name));
        const std::vector<MasterMatch> candidates = reader.Candidates(c.Kind, lights);
        // One master of each kind was stored, so a second candidate would mean that kinds were
        // mixed. The check has to stop the test, because the next line indexes the list.
        ASSERT_EQ(candidates.size(), 1u);
        const MasterInfo& back = candidates[0].Master;
        // Comparing field by field makes a failure name the column that was lost, which one
        // comparison of the whole record would not.
        EXPECT_EQ(back.Path, c.Expected.Path);
        EXPECT_EQ(back.Kind, c.Expected.Kind);
        EXPECT_EQ(back.Camera, c.Expected.Camera);
        EXPECT_EQ(back.Width, c.Expected.Width);
        EXPECT_EQ(back.Height, c.Expected.Height);
        EXPECT_EQ(back.Binning, c.Expected.Binning);
        EXPECT_EQ(back.Gain, c.Expected.Gain);
        EXPECT_EQ(back.Offset, c.Expected.Offset);
        EXPECT_EQ(back.Temperature, c.Expected.Temperature);
        EXPECT_EQ(back.Exposure, c.Expected.Exposure);
        EXPECT_EQ(back.Filter, c.Expected.Filter);
        EXPECT_EQ(back.Date, c.Expected.Date);
        EXPECT_EQ(back.Size, c.Expected.Size);
        EXPECT_EQ(back.ModifiedTicks, c.Expected.ModifiedTicks);
        EXPECT_TRUE(back.Exists());
    }
}

TEST_F(StoreTables, EveryNightsChoiceOfEachKindAndItsNoteComeBack) {
    // The literals are split after \x1F because a hex escape takes in all hex digits that follow,
    // so "\x1F300" would be one escape. The first two keys differ in letter case alone and must
    // stay two nights.
    const std::string nights[] = {"ASI2600MM\x1FM 31\x1FHa\x1F" "300\x1F" "2024-03-01",
                                  "asi2600mm\x1Fm 31\x1Fha\x1F" "300\x1F" "2024-03-01",
                                  "QHY268M\x1F" "NGC 7000 \"Nord\xC3\xA9\"\x1FOIII\x1F" "120\x1F" "2023-12-31"};
    const MasterKind kinds[] = {MasterKind::Dark, MasterKind::Flat, MasterKind::DarkFlat, MasterKind::Bias};
    // Night 1, kind 2 gives "/calib/n1/k2 é.fits": a different path for each pair, with a blank
    // and a non-ASCII letter. The test creates none of these files.
    auto path = [](int night, int kind) { return "/calib/n" + std::to_string(night) + "/k" + std::to_string(kind) + " é.fits"; };
    {
        NightMastersStore writer(db);
        for (int n = 0; n < 3; ++n) {
            for (int k = 0; k < 4; ++k) writer.Set(nights[n], kinds[k], path(n, k));
            writer.SetNote(nights[n], "done, night " + std::to_string(n));
        }
        writer.Set(nights[2], MasterKind::Bias, std::nullopt);  // taken back: not stored
    }
    NightMastersStore reader(db);
    for (int n = 0; n < 3; ++n) {
        for (int k = 0; k < 4; ++k) {
            // This choice was set and then cleared, so it must read as absent, while the same
            // night's other three choices and its note remain.
            if (n == 2 && k == 3) {
                EXPECT_FALSE(reader.Get(nights[n], kinds[k]));
            } else {
                EXPECT_EQ(reader.Get(nights[n], kinds[k]), path(n, k)) << n << " " << k;
            }
        }
        EXPECT_EQ(reader.Note(nights[n]), "done, night " + std::to_string(n));
    }
}

TEST_F(StoreTables, EveryFilterTypeComesBack) {
    // The last row has an empty filter name, which must work as part of a key like any other text.
    const struct {
        const char* Target;
        const char* Filter;
        CameraFilterType Type;
    } rows[] = {{"M 31", "L-eXtreme", CameraFilterType::HaOiii},
                {"NGC 7000", "Duo SII/OIII", CameraFilterType::SiiOiii},
                {"M 42", "UV/IR cut", CameraFilterType::Broadband},
                {"IC 1396", "", CameraFilterType::HaOiii}};
    {
        FilterTypeStore writer(db);
        for (const auto& r : rows) writer.Set(r.Target, r.Filter, r.Type);
    }
    FilterTypeStore reader(db);
    for (const auto& r : rows) EXPECT_EQ(reader.Get(r.Target, r.Filter), r.Type) << r.Target;
}

TEST_F(StoreTables, EveryMemberOfAStacksEntryComesBack) {
    const std::string folder = dir / "stacks";
    fs::create_directories(folder);
    // The creation time as the store keeps it: whole seconds of the machine's local clock.
    DateTime created = DateTime::LocalNow();
    // Drops the fraction of the second, which the store does not keep; 12:00:07.25 becomes
    // 12:00:07. Without this the tick comparison below would fail on most runs.
    created.Ticks -= created.Ticks % DateTime::kTicksPerSecond;
    created.Ticks -= 3600 * DateTime::kTicksPerSecond;
    // One entry is kept and lies outside the store's folder, the other is not kept and lies inside
    // it, so both values of the flag make the trip. The captions carry quotes, an ampersand and
    // multi-byte characters.
    const std::vector<StackEntry> entries = {
        {"M 31\x1FHa\x1F" "all", dir / "kept/M 31 Ha.fits", true, 120, "M 31 · Ha · 120 × 300 s", created},
        {"NGC 7000\x1FL", folder + "/" + "0123456789ABCDEF.fits", false, 7, "NGC 7000 «L» & 'more'", created},
    };
    {
        StackStore writer(db, folder);
        for (const StackEntry& e : entries) {
            WriteBytes(e.Path, "SIMPLE");
            writer.Put(e);
        }
    }
    StackStore reader(db, folder);
    for (const StackEntry& e : entries) {
        SCOPED_TRACE(e.Key);
        const std::optional<StackEntry> back = reader.Find(e.Key);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Key, e.Key);
        EXPECT_EQ(back->Path, e.Path);
        EXPECT_EQ(back->Kept, e.Kept);
        EXPECT_EQ(back->Frames, e.Frames);
        EXPECT_EQ(back->Caption, e.Caption);
        EXPECT_EQ(back->Created.Ticks, e.Created.Ticks);
        EXPECT_EQ(back->Created.TimeKind, DateTime::Kind::Local);
        EXPECT_EQ(back->Created.OffsetMinutes, e.Created.OffsetMinutes);
    }
    const std::vector<StackEntry> recent = reader.Recent(10);
    ASSERT_EQ(recent.size(), 2u);
    // Both entries share one creation time, so time cannot order them; the expected order is that
    // in which they were put.
    EXPECT_EQ(recent[0], entries[0]);
    EXPECT_EQ(recent[1], entries[1]);
}

}  // namespace
}  // namespace halvora::app
