// The star database file: reading in place, look-ups, and rejection of damaged or hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

#include "core/Error.h"
#include "solve/Pattern.h"
#include "solve/StarDatabase.h"
#include "solve/StarDatabaseBuilder.h"
#include "solve/StarDatabaseHandle.h"

namespace halvora::engine::solve {
namespace {

namespace fs = std::filesystem;

// The folder is made on the first call, because a function-local static is initialised once, even
// with several threads; later calls return the same path.
fs::path TempFolder() {
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("stardb-tests-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

// Removes the folder after the last test.
class TempFolderCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw when deletion fails, so the cleanup
        // cannot turn a passed run into a failure.
        fs::remove_all(TempFolder(), ignored);
    }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here. The initialiser
// registers it before the tests run.
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new TempFolderCleanup);

fs::path WriteBytes(const std::string& name, const std::string& bytes) {
    const fs::path path = TempFolder() / name;
    // The stream closes when the function returns, so callers can open the complete file at once.
    // Truncation lets a name be reused.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

template <typename T>
void Poke(std::string& bytes, size_t at, T value) {
    // Copying bytes works at unaligned offsets, where a cast pointer would not be valid. The
    // caller must keep at + sizeof(T) within the string.
    std::memcpy(bytes.data() + at, &value, sizeof(T));  // the test host is little-endian like the file
}
template <typename T>
T Peek(const std::string& bytes, size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

// Uniform random stars over the whole sky with magnitudes 5 … 12.
std::vector<CatalogueStar> RandomSky(int count, uint32_t seed) {
    // A given seed repeats the same sky, so RandomSky(20000, 7) in the builder test has the same
    // stars as SmallSky().
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<CatalogueStar> stars;
    for (int i = 0; i < count; ++i) {
        const double ra = 360.0 * unit(random);
        // The arcsine spreads stars evenly by area: a draw of 0.5 gives 0° and 0.75 gives 30°. A
        // uniform declination would crowd the poles.
        const double dec = std::asin(2 * unit(random) - 1) * 180 / std::numbers::pi;
        stars.push_back({ra, dec, 5 + 7 * unit(random)});
    }
    return stars;
}

// A band of 3° (HEALPix order 7, so every order-5 coarse cell spans 16 fine cells) and one of 20°
// (order 4, below the coarse order).
StarDatabaseBuildOptions SmallOptions() {
    StarDatabaseBuildOptions options;
    options.BandFovDeg = {3.0, 20.0};
    options.ListStarsPerField = 60;
    options.PatternStarsPerField = 12;
    return options;
}

const StarDatabaseContent& SmallSky() {
    // Built once on first use and shared, since the 20000-star build need not be repeated. Tests
    // that change something work on a copy.
    static const StarDatabaseContent content = BuildStarDatabase(RandomSky(20000, 7), SmallOptions());
    return content;
}

const std::string& SmallSkyBytes() {
    static const std::string bytes = SerializeStarDatabase(SmallSky());
    return bytes;
}

// A tiny hand-made database: 4 stars, one band of depth 0, 1 pattern, 4 slots.
StarDatabaseContent TinyContent(int version) {
    StarDatabaseContent c;
    // The version selects the record layout on writing: 2 is the compact form, 1 the wide one.
    c.Version = version;
    c.Epoch = 2016.0;
    for (int i = 0; i < 4; ++i) {
        const V3 v = V3::FromRaDec(0.1 * i, 0.05 * i);
        // Brightness is 1000 times the index, so a star read back shows which record it came from.
        c.Stars.push_back({static_cast<float>(v.X), static_cast<float>(v.Y), static_cast<float>(v.Z),
                           static_cast<int16_t>(1000 * i)});
    }
    // In order: field 10°, longest edge 0.2 rad, depth 0, four stars, and both offsets 0.
    StarDatabase::Band band{10.0, 0.2, 0, 4, 0, 0};
    c.Bands.push_back(band);
    c.BandLists = {0, 1, 2, 3};
    // All four stars lie in base cell 4 (the equatorial cell around ra 0).
    c.CellOffsets = {0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4};
    StarDatabase::PatternRecord p;
    p.Stars = {0, 1, 2, 3};
    p.Fines = {10, 20, 30, 40, 50};
    p.BandIndex = 0;
    // The size is a fraction of the band's longest edge in steps of 1/65535, so 40000 means about
    // 0.61 * 0.2 = 0.122 rad.
    p.Size = 40000;
    c.Patterns.push_back(p);
    // A default slot counts as empty. Only slot 1 is filled, pointing to pattern 0 with the tag
    // 0xABCD.
    c.Slots.assign(4, StarDatabase::Slot{});
    c.Slots[1] = {0, 0xABCD};
    return c;
}

TEST(StarDatabase, ReadsBackEveryRecordOfBothVersions) {
    for (int version : {1, 2}) {
        // A copy, because the version is changed and SmallSky() is shared with the other tests.
        StarDatabaseContent content = SmallSky();
        content.Version = version;
        const fs::path path = WriteBytes("roundtrip" + std::to_string(version) + ".ovdb", SerializeStarDatabase(content));
        auto db = StarDatabase::Open(path);
        EXPECT_EQ(db->Compact(), version == 2);
        EXPECT_EQ(db->Bands(), content.Bands);
        EXPECT_EQ(db->StarCount(), static_cast<int32_t>(content.Stars.size()));
        EXPECT_EQ(db->PatternCount(), static_cast<int32_t>(content.Patterns.size()));
        EXPECT_EQ(db->SlotCount(), content.Slots.size());
        EXPECT_EQ(db->Epoch(), 2000.0);
        EXPECT_TRUE(db->VerifyChecksum());
        // The fatal form stops at the first wrong record instead of reporting thousands.
        for (uint32_t i = 0; i < content.Stars.size(); ++i) ASSERT_EQ(db->Star(i), content.Stars[i]) << i;
        for (uint32_t i = 0; i < content.Patterns.size(); ++i) ASSERT_EQ(db->Pattern(i), content.Patterns[i]) << i;
        for (uint64_t i = 0; i < content.Slots.size(); ++i) ASSERT_EQ(db->SlotAt(i), content.Slots[i]) << i;
    }
}

TEST(StarDatabase, ChecksumIsFnv1aOfTheBodyAndCatchesOneFlippedByte) {
    // FNV-1a 64 of the three bytes "abc" is a published test vector.
    std::string probe(448, '\0');
    // 448 bytes are the whole header: 368 bytes, then five section entries of 16 bytes. The hash
    // starts behind it, so these three letters are the entire body.
    probe += "abc";
    EXPECT_EQ(StarDatabaseChecksum(probe), 0xe71fa2190541574bULL);

    std::string bytes = SmallSkyBytes();
    // The middle of this file lies far behind the header, so the header checks still pass. Opening
    // does not compare the checksum; only VerifyChecksum reports the change.
    bytes[bytes.size() / 2] ^= 0x01;
    auto db = StarDatabase::Open(WriteBytes("flipped.ovdb", bytes));
    EXPECT_FALSE(db->VerifyChecksum());
}

TEST(StarDatabase, StarsInConeEqualsABruteForceSearchOfTheBand) {
    const StarDatabaseContent& content = SmallSky();
    auto db = StarDatabase::Open(WriteBytes("cone.ovdb", SmallSkyBytes()));
    // The two bands must lie on either side of coarse order 5, or the searches below would
    // exercise only one of the two cases.
    ASSERT_EQ(db->Bands()[0].Depth, 7);
    ASSERT_LT(db->Bands()[1].Depth, 5);
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The radii run from a single point through π/4 to 3.2, which is more than π and so covers the
    // whole sky. With 40 trials each of the eight radii is used five times per band.
    const double radii[] = {0.0, 0.005, 0.03, 0.1, 0.4, 0.7853981633974483, 1.5, 3.2};
    for (int band = 0; band < 2; ++band) {
        const auto& b = content.Bands[static_cast<size_t>(band)];
        for (int trial = 0; trial < 40; ++trial) {
            const V3 centre = V3::FromRaDec(2 * std::numbers::pi * unit(random), std::asin(2 * unit(random) - 1));
            const double radius = radii[trial % std::size(radii)];
            std::vector<int> found;
            db->StarsInCone(band, found, centre.X, centre.Y, centre.Z, radius);
            std::vector<int> expected;
            for (int64_t j = 0; j < b.NumStars; ++j) {
                const int star = content.BandLists[static_cast<size_t>(b.ListOffset + j)];
                const auto& s = content.Stars[static_cast<size_t>(star)];
                // The angle is taken from the stored float components, not from the original
                // coordinates, so the expected list uses the same rounded stars as the file.
                const V3 v{s.X, s.Y, s.Z};
                // A star exactly on the rim belongs to the cone.
                if (V3::Angle(centre, v) <= radius) expected.push_back(star);
            }
            std::vector<int> sorted = found;
            // The order of the results is left open, but sorting keeps repeats, so a star reported
            // twice still fails the comparison.
            std::sort(sorted.begin(), sorted.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(sorted, expected) << "band " << band << " radius " << radius;
        }
    }
}

TEST(StarDatabase, StarsInConeAppendsAndRejectsBadArguments) {
    auto db = StarDatabase::Open(WriteBytes("conebad.ovdb", SmallSkyBytes()));
    const double nan = std::nan("");
    struct Case {
        int band;
        double x, y, z, radius;
    };
    // Only bands 0 and 1 exist. NaN needs its own refusal, because it compares false with
    // everything and would pass a check such as radius < 0.
    const Case cases[] = {{-1, 1, 0, 0, 0.5}, {2, 1, 0, 0, 0.5}, {0, 1, 0, 0, -0.1},
                          {0, 1, 0, 0, nan},  {0, nan, 0, 0, 0.5}, {0, 1, 0, nan, 0.5}};
    for (const Case& c : cases) {
        // The value already present shows that a refused call neither clears the list nor adds to
        // it.
        std::vector<int> out{42};
        db->StarsInCone(c.band, out, c.x, c.y, c.z, c.radius);
        EXPECT_EQ(out, std::vector<int>{42});
    }
    std::vector<int> out{-5};
    db->StarsInCone(1, out, 0, 0, 1, 0.5);
    ASSERT_GT(out.size(), 1u);
    EXPECT_EQ(out.front(), -5);  // appended, not cleared
}

TEST(StarDatabase, EveryPatternIsFoundByTheKeyOfItsOwnShape) {
    const StarDatabaseContent& content = SmallSky();
    // Guards against a nearly empty database, for which the loop below would prove little.
    ASSERT_GT(content.Patterns.size(), 100u);
    auto db = StarDatabase::Open(WriteBytes("keys.ovdb", SmallSkyBytes()));
    for (uint32_t i = 0; i < content.Patterns.size(); i += 7) {
        const auto record = db->Pattern(i);
        // The shape is computed afresh from the stars the record names, so wrong star indices show
        // up as wrong ratios.
        const PatternShape shape = Pattern::FromVectors({db->StarVector(record.Star(0)), db->StarVector(record.Star(1)),
                                                         db->StarVector(record.Star(2)), db->StarVector(record.Star(3))});
        ASSERT_TRUE(shape.Ok);
        for (int k = 0; k < 5; ++k) {
            // A ratio is kept in one byte as the nearest of 255 steps, so it may be off by half a
            // step, about 0.00196. The extra 1e-12 absorbs floating-point rounding.
            EXPECT_LE(std::fabs(record.Fine(k) / 255.0 - shape.Ratios[static_cast<size_t>(k)]), 0.5 / 255 + 1e-12);
        }
        const double maxEdge = db->Bands()[record.BandIndex].MaxEdgeRad;
        // The size is relative to the longest edge of the pattern's own band, so the band index
        // must be right too. One full step of 1/65535 is allowed.
        EXPECT_NEAR(record.Size / 65535.0 * maxEdge, shape.LongestEdge, maxEdge / 65535.0);
        // The key is made from the unrounded ratios, since the one-byte values could fall into a
        // neighbouring bin.
        const uint64_t key = Pattern::HashBins(Pattern::BinsOf(shape.Ratios));
        std::vector<int> candidates;
        db->Candidates(key, candidates);
        // Other patterns may share the key, so the test asks only that this one is among the
        // candidates.
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), static_cast<int>(i)), candidates.end()) << i;
    }
}

TEST(StarDatabase, CandidatesStopAtTheFirstEmptySlotOrAfterOneRound) {
    StarDatabaseContent c = TinyContent(1);
    // The top 16 bits are the tag compared in each slot; the low bits choose where probing starts.
    const uint64_t key = (uint64_t{0x1234} << 48) | 1;  // home slot 1 of 4, tag 0x1234
    // Three patterns make the slot indices 0 to 2 valid; an index beyond the patterns would be
    // dropped and hide what is tested here.
    c.Patterns.resize(3, c.Patterns[0]);
    // Slot 1 matches, slot 2 is empty, slot 3 would match again but is beyond the empty slot.
    c.Slots = {StarDatabase::Slot{}, {0, 0x1234}, StarDatabase::Slot{}, {2, 0x1234}};
    auto db = StarDatabase::Open(WriteBytes("probe-empty.ovdb", SerializeStarDatabase(c)));
    std::vector<int> out{9};
    db->Candidates(key, out);
    EXPECT_EQ(out, (std::vector<int>{9, 0}));

    // A full table: every slot is probed once, starting at the home slot.
    c.Slots = {{0, 0x1234}, {1, 0x1234}, {2, 0x9999}, {2, 0x1234}};
    db = StarDatabase::Open(WriteBytes("probe-full.ovdb", SerializeStarDatabase(c)));
    out.clear();
    db->Candidates(key, out);
    // Probing visits slots 1, 2, 3 and then wraps to 0. Slot 2 has another tag, so it is passed
    // over without ending the search, which leaves patterns 1, 2 and 0 in that order.
    EXPECT_EQ(out, (std::vector<int>{1, 2, 0}));
}

TEST(StarDatabase, CompactRecordsHold24BitStarIndices) {
    std::string bytes = SerializeStarDatabase(TinyContent(2));
    // The section table starts at 368 with 16 bytes per entry, the offset first and the length
    // after it. Entry 3, at 416, describes the patterns.
    const int64_t patterns = Peek<int64_t>(bytes, 368 + 16 * 3);
    bytes[static_cast<size_t>(patterns)] = 0x01;
    bytes[static_cast<size_t>(patterns) + 1] = 0x02;
    bytes[static_cast<size_t>(patterns) + 2] = 0x03;
    auto db = StarDatabase::Open(WriteBytes("compact.ovdb", bytes));
    const auto record = db->Pattern(0);
    // The low byte comes first, so 01 02 03 reads as 0x030201. That is far beyond the four stars,
    // yet the record is returned as stored; the index is checked only when a star is fetched.
    EXPECT_EQ(record.Star(0), 0x030201u);
    // These out-of-range positions land on the last element, Star(7) on the fourth star and
    // Fine(9) on the fifth ratio, so nothing beyond the record is read.
    EXPECT_EQ(record.Star(7), record.Stars[3]);
    EXPECT_EQ(record.Fine(9), 50);
    EXPECT_EQ(record.BandIndex, 0);
    EXPECT_EQ(record.Size, 40000);
}

TEST(StarDatabase, UnreadBytesMayHoldAnything) {
    std::string bytes = SerializeStarDatabase(TinyContent(1));
    // These eight bytes lie between the band count at 8 and the star count at 20.
    for (size_t i = 12; i < 20; ++i) bytes[i] = static_cast<char>(0xEE);
    // Band records take 40 bytes each from offset 48, so eight of them end at 48 + 320 = 368,
    // where the section table begins. With one band in use, the other seven are ignored.
    for (size_t i = 48 + 40; i < 368; ++i) bytes[i] = static_cast<char>(0xEE);  // band records 1 … 7
    const int64_t stars = Peek<int64_t>(bytes, 368);
    // A wide star record has 16 bytes: three floats, then a two-byte brightness at 12. Bytes 14
    // and 15 are padding.
    bytes[static_cast<size_t>(stars) + 14] = static_cast<char>(0xEE);
    bytes[static_cast<size_t>(stars) + 15] = static_cast<char>(0xEE);
    auto db = StarDatabase::Open(WriteBytes("anything.ovdb", bytes));
    EXPECT_EQ(db->Bands().size(), 1u);
    EXPECT_EQ(db->Star(0).Brightness, 0);
    EXPECT_EQ(db->Epoch(), 2016.0);
}

// One way to spoil a valid file, with the exact sentence that opening it must give; the name only
// labels failures.
struct HostileCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* message;
};

TEST(StarDatabase, RejectsDamagedHeadersWithTheirSentence) {
    const std::string good = SerializeStarDatabase(TinyContent(1));
    // Gives the position of a section's offset; its length follows 8 bytes later. Section 1, for
    // example, starts at 384.
    auto section = [](int s) { return static_cast<size_t>(368 + 16 * s); };
    // Each case breaks one thing in a valid file, so the sentence shows which check caught it.
    // Within a band record the depth is at 16, the star count at 20, the list offset at 24 and the
    // cell offset at 32. Depth 29 is an allowed depth, but its 12 * 4^29 cells cannot fit the
    // file, while 30 is refused outright. Offsets near INT64_MAX would overflow if a length were
    // simply added to them.
    const std::vector<HostileCase> cases = {
        {"447 bytes", [](std::string& b) { b.resize(447); }, "Not a star database."},
        {"other magic", [](std::string& b) { b[3] = 'X'; }, "Not a star database."},
        {"version 3", [](std::string& b) { Poke<int32_t>(b, 4, 3); }, "Unsupported star database version."},
        {"version 0", [](std::string& b) { Poke<int32_t>(b, 4, 0); }, "Unsupported star database version."},
        {"0 bands", [](std::string& b) { Poke<int32_t>(b, 8, 0); }, "Bad band count."},
        {"9 bands", [](std::string& b) { Poke<int32_t>(b, 8, 9); }, "Bad band count."},
        {"0 slots", [](std::string& b) { Poke<uint32_t>(b, 28, 0); }, "Bad slot count."},
        {"3000 slots", [](std::string& b) { Poke<uint32_t>(b, 28, 3000); }, "Bad slot count."},
        {"depth 30", [](std::string& b) { Poke<int32_t>(b, 48 + 16, 30); }, "Bad band depth."},
        {"depth -1", [](std::string& b) { Poke<int32_t>(b, 48 + 16, -1); }, "Bad band depth."},
        {"section at 400", [&](std::string& b) { Poke<int64_t>(b, section(1), 400); }, "Bad section range."},
        {"stars one short", [&](std::string& b) { Poke<int64_t>(b, section(0) + 8, 3 * 16); }, "Bad section range."},
        {"negative length", [&](std::string& b) { Poke<int64_t>(b, section(2) + 8, -4); }, "Bad section range."},
        {"past the end",
         [&](std::string& b) { Poke<int64_t>(b, section(4), static_cast<int64_t>(b.size()) - 16); },
         "Bad section range."},
        {"offset overflow", [&](std::string& b) { Poke<int64_t>(b, section(1), INT64_MAX - 2); },
         "Bad section range."},
        {"negative star count", [&](std::string& b) { Poke<int32_t>(b, 20, -1); }, "Bad section range."},
        {"list one past", [](std::string& b) { Poke<int32_t>(b, 48 + 20, 5); }, "Band range outside the file."},
        {"negative list offset", [](std::string& b) { Poke<int64_t>(b, 48 + 24, -1); },
         "Band range outside the file."},
        {"cells one past", [](std::string& b) { Poke<int64_t>(b, 48 + 32, 1); }, "Band range outside the file."},
        {"huge cell offset", [](std::string& b) { Poke<int64_t>(b, 48 + 32, INT64_MAX - 5); },
         "Band range outside the file."},
        {"deep band", [](std::string& b) { Poke<int32_t>(b, 48 + 16, 29); }, "Band range outside the file."},
        {"star count as unsigned", [](std::string& b) { Poke<int32_t>(b, 48 + 20, -1); },
         "Band range outside the file."},
    };
    int n = 0;
    for (const HostileCase& c : cases) {
        // A fresh copy for each case keeps one case's damage out of the next.
        std::string bytes = good;
        c.damage(bytes);
        const fs::path path = WriteBytes("hostile" + std::to_string(n++) + ".ovdb", bytes);
        try {
            StarDatabase::Open(path);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const InvalidDataError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

TEST(StarDatabase, MissingFileIsAnInputOutputError) {
    // A file that cannot be opened is an I/O error, while one that exists but is empty counts as
    // invalid data.
    EXPECT_THROW(StarDatabase::Open(TempFolder() / "absent.ovdb"), IoError);
    try {
        StarDatabase::Open(WriteBytes("empty.ovdb", ""));
        ADD_FAILURE();
    } catch (const InvalidDataError& error) {
        EXPECT_STREQ(error.what(), "Not a star database.");
    }
}

TEST(StarDatabase, BrokenCrossReferencesNeverLeadOutsideTheFile) {
    StarDatabaseContent c = TinyContent(1);
    c.BandLists = {0, 7, -3, 2};                      // star indices beyond the stars section
    c.CellOffsets = {0, 0, 0, 0, 0, 3, 1, 99, 4, 4, 4, 4, 4};  // decreasing and past NumStars
    c.Patterns[0].Stars = {0, 1, 2, 0xFFFFFF};
    c.Slots = {{5, 0x1234}, {0, 0x1234}, {0xFFFFFFF0u, 0x1234}, {0, 0x1234}};
    // Opening succeeds because it checks the header and section ranges, not the indices stored
    // inside the sections. Each look-up below has to deal with those itself.
    auto db = StarDatabase::Open(WriteBytes("crossref.ovdb", SerializeStarDatabase(c)));

    // An index past the four stars gives a NaN vector instead of an exception. The second index
    // would be -1 if treated as signed.
    EXPECT_TRUE(std::isnan(db->StarVector(7).X));
    EXPECT_TRUE(std::isnan(db->StarVector(0xFFFFFFFFu).Z));
    // 255 can never be a real band, as a file holds at most eight.
    EXPECT_EQ(db->Pattern(1).BandIndex, 255);
    EXPECT_EQ(db->SlotAt(4).PatternIndex, StarDatabase::kEmptySlot);

    std::vector<int> out;
    // The low bits are 0, so probing starts at slot 0, and all four slots carry this tag.
    db->Candidates((uint64_t{0x1234} << 48), out);
    EXPECT_EQ(out, (std::vector<int>{0, 0}));  // indices 5 and 0xFFFFFFF0 are dropped

    for (double radius : {0.01, 0.5, 1.0}) {
        out.clear();
        db->StarsInCone(0, out, 1, 0, 0, radius);
        // The list entries 7 and -3 name no star and must be left out. Stars 0 and 2 are allowed
        // but not required, since the broken cell offsets may hide them.
        for (int star : out) EXPECT_TRUE(star == 0 || star == 2) << star;
    }
    const PatternShape shape = Pattern::FromVectors({db->StarVector(db->Pattern(0).Star(0)), db->StarVector(1),
                                                     db->StarVector(2), db->StarVector(db->Pattern(0).Star(3))});
    // The star index 0xFFFFFF yields a NaN corner, which makes the shape invalid, so a broken
    // pattern is recognised by its geometry.
    EXPECT_FALSE(shape.Ok);
}

TEST(StarDatabase, ConcurrentFirstUseOfACoarseGridGivesIdenticalResults) {
    const fs::path path = WriteBytes("threads.ovdb", SmallSkyBytes());
    std::vector<int> reference;
    // The reference comes from a separate database object that is gone after this statement. The
    // one opened below has therefore answered no query when the threads start. Band 0 is used
    // because its depth 7 is finer than the coarse order.
    StarDatabase::Open(path)->StarsInCone(0, reference, 0, 0.6, 0.8, 0.2);
    ASSERT_FALSE(reference.empty());
    auto db = StarDatabase::Open(path);
    std::vector<std::vector<int>> results(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        // The index is captured by value because the loop goes on changing it. The result vector
        // already has its full size, so each thread writes only to its own element and nothing is
        // moved.
        threads.emplace_back([&, t] { db->StarsInCone(0, results[t], 0, 0.6, 0.8, 0.2); });
    }
    // All threads must finish before the results are read.
    for (auto& thread : threads) thread.join();
    for (const auto& r : results) EXPECT_EQ(r, reference);
}

TEST(StarDatabase, BandTextListsItsSixMembers) {
    const StarDatabase::Band band{1.5, 0.25, 7, 12, 3, 4};
    EXPECT_EQ(band.Describe(),
              "Band { FovDeg = 1.5, MaxEdgeRad = 0.25, Depth = 7, NumStars = 12, ListOffset = 3, CellOffsetsOffset = 4 }");
    EXPECT_EQ(band, (StarDatabase::Band{1.5, 0.25, 7, 12, 3, 4}));
    // Only the last member differs, so equality has to reach the end of the record.
    EXPECT_NE(band, (StarDatabase::Band{1.5, 0.25, 7, 12, 3, 5}));
}

TEST(StarDatabaseHandle, ASnapshotOutlivesCloseAndReplace) {
    StarDatabaseHandle handle;
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_EQ(handle.Snapshot(), nullptr);
    const fs::path first = WriteBytes("handle1.ovdb", SerializeStarDatabase(TinyContent(1)));
    const fs::path second = WriteBytes("handle2.ovdb", SerializeStarDatabase(TinyContent(2)));
    handle.Replace(StarDatabase::Open(first), "v1");
    auto solving = handle.Snapshot();  // a solve in progress
    // A weak pointer observes the database without keeping it alive, so it can show when the last
    // owner is gone.
    std::weak_ptr<const StarDatabase> watch = solving->Database;

    handle.Replace(StarDatabase::Open(second), "v2");
    // New snapshots see the replacement at once, while the one taken earlier stays as it was.
    EXPECT_EQ(handle.Snapshot()->Version, "v2");
    EXPECT_TRUE(handle.Snapshot()->Database->Compact());
    handle.Close();
    EXPECT_FALSE(handle.IsOpen());

    // The running solve still reads its own database and version, pairwise consistent.
    EXPECT_EQ(solving->Version, "v1");
    EXPECT_FALSE(solving->Database->Compact());
    EXPECT_EQ(solving->Database->Star(3).Brightness, 3000);
    EXPECT_FALSE(watch.expired());
    // The handle gave up this database when it was replaced, so the snapshot is its last owner.
    solving.reset();
    EXPECT_TRUE(watch.expired());  // unmapped once the last solve let go
}


TEST(StarDatabaseBuilder, PerBandPatternSettingsShapeOnlyTheirBand) {
    const auto sky = RandomSky(20000, 7);
    // Counts the patterns of each band through the band index stored in every record.
    auto patternsPerBand = [](const StarDatabaseContent& content) {
        std::vector<int> counts(content.Bands.size(), 0);
        for (const auto& p : content.Patterns) ++counts[p.BandIndex];
        return counts;
    };
    const auto base = patternsPerBand(SmallSky());
    StarDatabaseBuildOptions options = SmallOptions();
    // There is one entry per band. The second repeats the general setting, as do both pattern star
    // counts, so the neighbour count of band 0 is the only real change.
    options.BandNeighbours = {3, options.Neighbours};
    options.BandPatternStars = {options.PatternStarsPerField, options.PatternStarsPerField};
    const auto lean = patternsPerBand(BuildStarDatabase(sky, options));
    // Three neighbours make one pattern per star instead of up to C(6, 3) = 20 (shared ones
    // counted once).
    EXPECT_LT(lean[0] * 3, base[0]);
    // Band 1 kept its settings and the sky is the same, so its count must match exactly.
    EXPECT_EQ(lean[1], base[1]);

    // With two bands, a list of one entry or of three is refused; it is neither padded nor cut.
    for (auto wrong : {std::vector<int>{3}, std::vector<int>{3, 5, 6}}) {
        StarDatabaseBuildOptions bad = SmallOptions();
        bad.BandNeighbours = wrong;
        EXPECT_THROW(BuildStarDatabase(sky, bad), ArgumentError);
    }
    StarDatabaseBuildOptions low = SmallOptions();
    // A pattern needs four stars, so three per field could never form one.
    low.BandPatternStars = {3, 12};
    EXPECT_THROW(BuildStarDatabase(sky, low), ArgumentError);
}

}  // namespace
}  // namespace halvora::engine::solve
