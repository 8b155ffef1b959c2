// Stacking a screened session: stack files' header cards (read back with astropy), their names and
// copies, stored-stack keys and facts, the frames each set takes, masters per night from a real
// master library, the stack tabs and the build-up focus on the stacking view model.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "screening/FrameRow.h"
#include "screening/Sessions.h"
#include "support/GeneratedFixtures.h"
#include "app/stacking/StackJob.h"
#include "core/Identifier.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/FitsWriter.h"
#include "engine/stacking/StackedFile.h"
#include "engine/stacking/FrameStacker.h"
#include "stores/FrameFiles.h"
#include "stores/MasterLibrary.h"
#include "stores/NightMastersStore.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "base/AppSettings.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/MasterChoices.h"
#include "app/stacking/StackViews.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackHeader.h"
#include "app/stacking/StoredStacks.h"
#include "StackingFakes.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;
using engine::FrameResult;
using engine::stacking::BuildUpStep;
using engine::stacking::FitsWriter;
using engine::stacking::StackResult;
using engine::stacking::StackedFile;

// Fills every plane with the constant 100, so a test using this can only tell files apart by
// cards, plane count and size. The default 8 x 6 matches the size that MastersTest::Lights() asks
// for. It creates no folder, so the caller has to make the parent of `path` first.
void WriteStack(const fs::path& path, const StackCards& cards, int planes = 1, int width = 8, int height = 6) {
    std::vector<std::vector<float>> data(size_t(planes), std::vector<float>(size_t(width * height), 100.0f));
    FitsWriter::WritePlanes(path, data, width, height, cards);
}

// ---------------------------------------------------------------------------------------------
// Header cards

struct HeaderFixture {
    StackResult Result;
    // ColourStackOfThree fills this as a copy of Frames[0] with extra header facts. A later change
    // to Frames[0] does not reach it, and the mono test relies on that.
    FrameResult Reference;
    std::vector<FrameResult> Frames;
};

// Builds a 40 x 30 three-plane result from four frames, of which the first `used` are marked as
// stacked. Every pixel's coverage count is also set to `used`, so the whole picture counts as
// fully covered until a test lowers some of the counts.
HeaderFixture ColourStackOfThree(int used) {
    HeaderFixture f;
    f.Result.Width = 40;
    f.Result.Height = 30;
    f.Result.Planes.assign(3, std::vector<float>(40 * 30, 1.0f));
    // The red gain has more decimals than its card keeps: 1.23456 is expected back as 1.2346.
    f.Result.ChannelGains = {1.23456, 1.0, 0.8};
    f.Result.CoverageCounts.assign(40 * 30, uint32_t(used));
    // One text for each case of the exposure sum: a plain number, one that does not parse, one
    // padded with spaces, and a fourth that belongs to an unused frame when `used` is 3.
    const char* times[] = {"120", "abc", " 60.5 ", "300"};
    for (int i = 0; i < 4; ++i) {
        FrameResult frame;
        frame.Path = "/data/m31/light_" + std::to_string(i) + ".fits";
        frame.ExpTime = times[i];
        f.Frames.push_back(frame);
        engine::stacking::StackFrameInfo info;
        info.Path = frame.Path;
        // Use goes by index, so ColourStackOfThree(3) leaves out only the last frame and
        // ColourStackOfThree(1) uses only the first.
        info.Used = i < used;
        f.Result.Frames.push_back(info);
    }
    f.Reference = f.Frames[0];
    // The padding has to be gone from the written card, which is expected to read "M 31".
    f.Reference.Object = " M 31 ";
    f.Reference.Filter = "L";
    f.Reference.Instrument = "ZWO ASI2600MC";
    f.Reference.DateObs = "2024-01-05T21:00:00";
    // The tests expect 7.52 from this value for the three-plane stack with a plate of twice its
    // size, and an unchanged 3.76 once the planes are cut to one and the plate is removed.
    f.Reference.Header.Set("XPIXSZ", "3.76");
    f.Reference.Header.Set("YPIXSZ", "3.76");
    f.Reference.Header.Set("XBINNING", "1");
    f.Reference.Header.Set("YBINNING", "1");
    f.Reference.Header.Set("FOCALLEN", " 400 ");
    // Consists of spaces only, so that the test can see the card being dropped instead of written
    // empty.
    f.Reference.Header.Set("TELESCOP", "   ");
    auto plate = std::make_shared<engine::solve::PlateSolution>();
    plate->RaDeg = 10.68;
    plate->DecDeg = 41.27;
    // The solved sensor is 80 x 60, twice the stack's 40 x 30 on each side. The reference pixel is
    // therefore expected at the middle of the smaller grid, which in FITS counting from 1 is (40 +
    // 1) / 2 = 20.5.
    plate->SensorWidth = 80;
    plate->SensorHeight = 60;
    plate->CdXX = -1e-5;
    plate->CdYY = 1e-5;
    f.Reference.Plate = plate;
    return f;
}

TEST(StackHeaderTest, BinnedColourStackReadsBackInOrderWithDoubledPixelsAndSummedExposure) {
    Scratch dir;
    HeaderFixture f = ColourStackOfThree(3);
    // StackFileDetails gathers the facts from the result, the reference and the frames, and
    // StackedFile::Cards turns them into cards. The test then writes them and reads the file back
    // through astropy, so it checks what another FITS reader sees and not just the list in memory.
    const StackCards cards = StackedFile::Cards(f.Result, StackFileDetails(f.Result, f.Reference, f.Frames));
    WriteStack(dir / "stack.fits", cards, 3, 40, 30);
    const AstropyCards read = ReadWithAstropy(dir / "stack.fits");

    // The order is compared only up to CTYPE1; the coordinate cards after it may follow in any
    // order. NAXIS3 is in the list because the stack has three planes.
    const std::vector<std::string> expected = {
        "SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "NAXIS3", "IMAGETYP", "NCOMBINE", "SOFTWARE", "OBJECT",
        "FILTER", "INSTRUME", "DATE-OBS", "XPIXSZ", "YPIXSZ", "FOCALLEN", "XBINNING", "YBINNING", "HVGAINR", "HVGAING",
        "HVGAINB", "EXPTIME", "HVCOVX0", "HVCOVY0", "HVCOVX1", "HVCOVY1", "CTYPE1"};
    // Must stop the test when too few cards come back, because the next line builds a range of
    // expected.size() entries and would run past the end of read.Order.
    ASSERT_GE(read.Order.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(read.Order.begin(), read.Order.begin() + long(expected.size())), expected);
    EXPECT_EQ(read.Cards.at("IMAGETYP").second, "Master Light");
    // Three of the four frames are marked used, and only those count.
    EXPECT_EQ(read.Cards.at("NCOMBINE").second, "3");
    EXPECT_EQ(read.Cards.at("OBJECT").second, "M 31");
    EXPECT_EQ(read.Cards.at("XPIXSZ").second, "7.52");
    EXPECT_EQ(read.Cards.at("YPIXSZ").second, "7.52");
    EXPECT_EQ(read.Cards.at("XBINNING").second, "2");
    EXPECT_EQ(read.Cards.at("FOCALLEN").second, "400");
    EXPECT_EQ(read.Cards.count("TELESCOP"), 0u);  // blank values are left out
    EXPECT_EQ(read.Cards.at("HVGAINR").second, "1.2346");
    EXPECT_EQ(read.Cards.at("EXPTIME").second, "180.5");  // 120 + "abc" (0) + 60.5; the unused 300 skipped
    EXPECT_EQ(read.Cards.at("HVCOVX0").second, "0");
    // The box's far corner is inclusive: with all 40 columns and 30 rows covered it runs from 0 to
    // 39 and from 0 to 29.
    EXPECT_EQ(read.Cards.at("HVCOVX1").second, "39");
    EXPECT_EQ(read.Cards.at("HVCOVY1").second, "29");
    // Only the presence of these cards is checked here, once each.
    for (const char* wcs : {"CRPIX1", "CRVAL1", "CD1_1", "CD2_2"}) EXPECT_EQ(read.Cards.count(wcs), 1u) << wcs;
    // The solution was of the 80-pixel sensor: the 2×2-binned stack's reference pixel is halved.
    EXPECT_EQ(read.Cards.at("CRPIX1").second, "20.5");
}

// Takes the colour fixture and removes one condition after another (planes, a readable exposure,
// the plate), so that each missing card below can be traced to a change made here.
TEST(StackHeaderTest, MonoOneFrameKeepsOpticsHasNoCoverageAndNoExposureWhenNoneParses) {
    Scratch dir;
    HeaderFixture f = ColourStackOfThree(1);
    // Leaves ChannelGains with its three values, so the missing HVGAINR card has to follow from
    // there being a single plane.
    f.Result.Planes.resize(1);
    // Only the frame's exposure becomes unreadable; the reference still says "120". EXPTIME must
    // be absent all the same, which shows that the sum comes from the used frames and does not
    // fall back on the reference.
    f.Frames[0].ExpTime = "n/a";
    f.Reference.Plate.reset();
    const StackCards cards = StackedFile::Cards(f.Result, StackFileDetails(f.Result, f.Reference, f.Frames));
    WriteStack(dir / "mono.fits", cards, 1, 40, 30);
    const AstropyCards read = ReadWithAstropy(dir / "mono.fits");
    EXPECT_EQ(read.Cards.at("XPIXSZ").second, "3.76");
    EXPECT_EQ(read.Cards.at("XBINNING").second, "1");
    // Cards.count is used because Cards.at would throw for a missing keyword. HVCOVX0 is expected
    // to be absent although CoverageCounts is filled, here with 1 at every pixel.
    for (const char* absent : {"HVCOVX0", "EXPTIME", "HVGAINR", "CTYPE1"}) EXPECT_EQ(read.Cards.count(absent), 0u) << absent;
}

// Columns 0 to 14 keep the count 3 and columns 15 to 39 drop to 1, so the fully covered box is 15
// of 40 columns wide, too narrow to be worth recording.
TEST(StackHeaderTest, NarrowWellCoveredBoxGivesNoCoverageCards) {
    HeaderFixture f = ColourStackOfThree(3);
    // Only a 15-column strip is covered by all three frames.
    for (int y = 0; y < 30; ++y)
        for (int x = 15; x < 40; ++x) f.Result.CoverageCounts[size_t(y * 40 + x)] = 1;
    const StackCards cards = StackedFile::Cards(f.Result, StackFileDetails(f.Result, f.Reference, f.Frames));
    // Looks at the card list directly, without writing a file, and takes HVCOVX0 as the sign for
    // the whole group of coverage cards.
    for (const auto& [k, v] : cards) EXPECT_NE(k, "HVCOVX0");
}

// ---------------------------------------------------------------------------------------------
// Names, kept files and copies

TEST(StackNamesTest, FriendlyNames) {
    // Spaces inside a part become underscores, and the set's name stands before "stack". The good
    // set adds no name of its own, as the next case shows.
    EXPECT_EQ(FriendlyStackName(*Session("k", "M 31", "Ha", "2024-01-05"), StackSets::kAll),
              "M_31_Ha_2024-01-05_all_stack.fits");
    // A blank target with no filter and no night still has to give a usable file name, so "stack"
    // takes the place of the missing parts.
    EXPECT_EQ(FriendlyStackName(*Session("k", " ", "", ""), StackSets::kGood), "stack_stack.fits");
    // The slash has to be replaced, otherwise the name would point into a subfolder "a".
    EXPECT_EQ(FriendlyStackName(*Session("k", "a/b", "O III", "n"), StackSets::kMatched), "a_b_O_III_n_matched_stack.fits");
}

// The friendly name is made of target, filter and night, so both sessions ask for the same file.
// The second one has to move aside, or it would overwrite the first session's stack.
TEST(StackNamesTest, TwoSessionsDifferingOnlyInExposureKeepTwoFiles) {
    Scratch dir;
    StackStore store((dir / "scans.db").string(), (dir / "temp").string());
    // The literal is split before "300" because a \x escape takes in every hex digit that follows
    // it; written in one piece, the digits would become part of the separator. The same split
    // appears wherever a digit or a letter from a to f follows \x1F or \x1E.
    auto a = Session("cam\x1FM 31\x1FHa\x1F" "300\x1F" "2024-01-05", "M 31", "Ha", "2024-01-05");
    auto b = Session("cam\x1FM 31\x1FHa\x1F" "600\x1F" "2024-01-05", "M 31", "Ha", "2024-01-05");
    const fs::path kept = dir / "Stacks";
    fs::create_directories(kept);

    // Keeps a stack in the order the naming depends on: choose a path that avoids those of other
    // stacks, write the file, then record it. Without the Put, the next session would not see this
    // path as taken. The session's own key is passed to PathsOfOtherStacks, so making its stack
    // again gives the same path and not a new number.
    const auto keepOne = [&](const SessionGroup& s) {
        const std::string key = StackKeyOf(s, 0);
        const fs::path path = KeptStackPath(kept, FriendlyStackName(s, 0), PathsOfOtherStacks(store, key));
        WriteStack(path, {{"OBJECT", "M 31"}});
        store.Put({key, path.string(), true, 10, "caption", DateTime::LocalNow()});
        return path;
    };
    const fs::path pa = keepOne(*a);
    // Has to come after a's stack is recorded: whichever is kept first gets the plain name, and
    // the next one gets "_2".
    const fs::path pb = keepOne(*b);
    EXPECT_EQ(pa.filename(), "M_31_Ha_2024-01-05_stack.fits");
    EXPECT_EQ(pb.filename(), "M_31_Ha_2024-01-05_stack_2.fits");
    // A rescan of the night passes over the kept stacks instead of reading them as frames.
    for (const fs::path& path : {pa, pb}) EXPECT_FALSE(FrameFiles::IsScannableFrame(path.string())) << path;
    // Making a's stack again keeps its own file.
    EXPECT_EQ(keepOne(*a), pa);
    // Removing b's stack leaves a's file.
    store.Remove(StackKeyOf(*b, 0));
    // The test deletes the file itself after taking b's entry out of the store, then checks that
    // neither a's file nor a's entry was touched.
    fs::remove(pb);
    EXPECT_TRUE(fs::exists(pa));
    EXPECT_TRUE(store.Find(StackKeyOf(*a, 0)).has_value());
}

// SaveStackCopy reports by its return value: empty text means the copy was made, and anything else
// is the message to show.
TEST(StackNamesTest, SavingCopiesOnlyToFitsNamesAndNeverOverTheStackItself) {
    Scratch dir;
    const fs::path stack = dir / "stack.fits";
    WriteStack(stack, {{"OBJECT", "M 31"}});
    // Read before any attempt, so that it can serve both as the proof that the source is unchanged
    // and as the expected content of the copies.
    const std::string bytes = ReadBytes(stack);

    // The name is judged by its extension, and a name without one is refused too. A refusal must
    // leave nothing at the destination.
    for (const char* refused : {"copy.png", "copy.tif", "copy"}) {
        EXPECT_FALSE(SaveStackCopy(stack, dir / refused).empty()) << refused;
        EXPECT_FALSE(fs::exists(dir / refused)) << refused;
    }
    const std::string inPlace = SaveStackCopy(stack, stack);
    EXPECT_NE(inPlace.find("stack's own file"), std::string::npos) << inPlace;
    EXPECT_EQ(ReadBytes(stack), bytes);

    // An existing file with an upper-case extension: the copy has to accept the name and replace
    // the old content. The temporary stream closes at the end of the statement, so "old" is on
    // disk before the copy starts.
    std::ofstream(dir / "old.FIT") << "old";
    for (const char* name : {"copy.fits", "old.FIT", "x.fts"}) {
        EXPECT_EQ(SaveStackCopy(stack, dir / name), "") << name;
        EXPECT_EQ(ReadBytes(dir / name), bytes) << name;
        // The name with ".part" added must not be left behind after a successful copy.
        EXPECT_FALSE(fs::exists(fs::path(dir / name).concat(".part"))) << name;
    }
    // With no source file there must be a message and no half-made destination.
    EXPECT_FALSE(SaveStackCopy(dir / "missing.fits", dir / "y.fits").empty());
    EXPECT_FALSE(fs::exists(dir / "y.fits"));
}

// ---------------------------------------------------------------------------------------------
// Stored stacks

TEST(StoredStacksTest, KeysAndSets) {
    // The session needs a frame with a path, because StackKey ends with the folder of the frames;
    // here that is /data/m31.
    auto s = Session("cam\x1FM31\x1FHa\x1F" "300\x1Fn", "M31", "Ha", "n");
    auto frame = std::make_shared<FrameResult>();
    frame->Path = "/data/m31/a.fits";
    s->Frames.push_back(std::make_shared<FrameRow>(frame));
    const std::string key = StackKey(*s);
    EXPECT_TRUE(key.ends_with("\x1F/data/m31"));
    // A key without a set suffix belongs to set 0, the good frames, so that set needs no suffix of
    // its own.
    EXPECT_EQ(SetOfKey(key), 0);
    EXPECT_EQ(SetOfKey(key + "\x1E" "bad"), 2);
    EXPECT_EQ(WithoutSetSuffix(key + "\x1E" "bad"), key);
    // Round trip over every set number: the suffix StackKeyOf adds has to be the one SetOfKey
    // understands. A new set must be known to both.
    for (int set = 0; set < StackSets::kCount; ++set) EXPECT_EQ(SetOfKey(StackKeyOf(*s, set)), set);
    // Zero and negative settings fall back to 12, and large ones are capped, so 80 becomes 50.
    // Values between, such as 20, pass unchanged.
    EXPECT_EQ(KeptRecentStacks(0), 12);
    EXPECT_EQ(KeptRecentStacks(-3), 12);
    EXPECT_EQ(KeptRecentStacks(80), 50);
    EXPECT_EQ(KeptRecentStacks(20), 20);
    // More entries are asked for than will be shown, 36 for 12 and 24 for 4, which leaves room for
    // stored entries that have to be passed over, such as those whose file is gone.
    EXPECT_EQ(RecentEntriesToAsk(KeptRecentStacks(12)), 36);
    EXPECT_EQ(RecentEntriesToAsk(4), 24);
}

TEST(StoredStacksTest, ParseStackEntryFromHeaderThenFromTheKeysParts) {
    Scratch dir;
    // Target, filter and date here differ from those in the key used with this file, so the result
    // tells which source was read. The header wins, the target is trimmed, and only the day of
    // DATE-OBS is kept.
    WriteStack(dir / "head.fits", {{"OBJECT", " M 31 "}, {"FILTER", "Ha"}, {"DATE-OBS", "2024-01-05T21:00:00"}});
    WriteStack(dir / "bare.fits", {});
    // Has no cards at all: its three planes alone mark it as a colour picture.
    WriteStack(dir / "colour.fits", {}, 3);
    std::ofstream(dir / "broken.fits") << "not a fits file";

    struct Case {
        std::string Key, File;
        StackEntryFacts Expected;
    };
    // The key's parts in order: camera, target, filter, exposure and night. They are used when the
    // file gives no cards or cannot be read.
    const std::string session = "ZWO\x1FNGC 7000\x1FOIII\x1F" "300\x1F" "2024-02-01";
    // The expected facts are target, filter, date, set and colour. The suffix "all" gives set 1
    // and "bad" gives set 2. A joined key starting with "all" takes its facts from the first
    // session in it, and a "color" key has only a target and a palette, so its date stays empty.
    const Case cases[] = {
        {session + "\x1F/data\x1E" "all", "head.fits", {"M 31", "Ha", "2024-01-05", 1, false}},
        {session + "\x1F/data\x1E" "bad", "bare.fits", {"NGC 7000", "OIII", "2024-02-01", 2, false}},
        {"all\x1F" + session + "\x1F" + session, "broken.fits", {"NGC 7000", "OIII", "2024-02-01", 0, false}},
        {"color\x1FM 42\x1FHOO", "colour.fits", {"M 42", "HOO", "", 0, true}},
        // A key holding '|' is no session key: the file's name stands for the target.
        {"M 31|Ha|2024", "bare.fits", {"bare", "", "", 0, false}},
    };
    for (const Case& c : cases) {
        StackEntry entry{c.Key, (dir / c.File).string(), false, 5, "", DateTime::LocalNow()};
        EXPECT_EQ(ParseStackEntry(entry), c.Expected) << c.File;
    }
}

// Checks two ways of choosing among a session's stored stacks: EntryOf goes by time and AnchorOf
// by set number. The times below are set so that the two disagree.
TEST(StoredStacksTest, RemadeStackGetsANewFileVersionAndAnchorIsTheFirstStoredSet) {
    Scratch dir;
    StackStore store((dir / "scans.db").string(), (dir / "temp").string());
    auto s = Session("k", "M31", "Ha", "n");
    WriteStack(dir / "a.fits", {});
    // Fixed times are used instead of the clock, because two entries made in the same instant
    // could not be told apart by time.
    const auto first = *DateTime::FromParts(2024, 1, 1, 12, 0, 0);
    const auto later = *DateTime::FromParts(2024, 1, 1, 12, 5, 0);
    store.Put({StackKeyOf(*s, 2), (dir / "a.fits").string(), false, 10, "", first});
    // Set 4 has no stack, so its anchor is the one stored so far, that of set 2.
    EXPECT_EQ(AnchorOf(&store, *s, 4)->Key, StackKeyOf(*s, 2));
    // A set is never its own anchor: with only set 2 stored, asking for set 2 finds nothing.
    EXPECT_FALSE(AnchorOf(&store, *s, 2).has_value());
    // A null store is allowed and gives no anchor.
    EXPECT_FALSE(AnchorOf(nullptr, *s, 4).has_value());
    const std::string v1 = FileVersion(*store.Find(StackKeyOf(*s, 2)));
    // Key, path and frame count are the same as before; only the time differs. That alone has to
    // change the file version, or pictures and figures cached under the old version would be shown
    // for the remade stack.
    store.Put({StackKeyOf(*s, 2), (dir / "a.fits").string(), false, 10, "", later});
    EXPECT_NE(FileVersion(*store.Find(StackKeyOf(*s, 2))), v1);
    // Stored last but dated 12:00, before set 2's 12:05. EntryOf therefore still picks set 2,
    // while AnchorOf now picks set 0 as the first in set order.
    store.Put({StackKeyOf(*s, 0), (dir / "a.fits").string(), false, 10, "", first});
    EXPECT_EQ(EntryOf(&store, *s)->Key, StackKeyOf(*s, 2));  // the newest
    EXPECT_EQ(AnchorOf(&store, *s, 4)->Key, StackKeyOf(*s, 0));
}

// ---------------------------------------------------------------------------------------------
// Frame choice

std::shared_ptr<FrameRow> Row(const std::string& path, const char* verdict, double fwhm, bool measured = true,
                              const char* filter = "Ha", int width = 100) {
    // Nothing is written at `path`: choosing frames works on these in-memory results alone. Set
    // `measured` to false for a frame that cannot be ranked by sharpness yet.
    auto r = std::make_shared<FrameResult>();
    r->Path = path;
    r->Measured = measured;
    r->MedianFwhm = fwhm;
    r->Filter = filter;
    r->Width = width;
    r->Height = 80;
    auto row = std::make_shared<FrameRow>(r);
    FrameRow::Judged judged;
    judged.Verdict = verdict;
    row->SetVerdicts(judged);
    row->SetTargetName("M 31");
    return row;
}

// `good` good frames with FWHM 1, 2, … (path order reversed so sharpness and path disagree),
// then `bad` rejected ones with FWHM 10, 11, …
std::shared_ptr<SessionGroup> SessionOf(int good, int bad, const std::string& night = "2024-01-05") {
    // The night is part of the key, so sessions made for different nights can be joined without
    // their keys colliding. The rows get no session here; a test that opens the dialog has to call
    // SetSession on them itself.
    auto s = Session("k" + night, "M 31", "Ha", night);
    for (int i = 0; i < good; ++i) {
        char name[64];
        // With i = 0 the sharpest frame is g999 and the next g998, so sorting by path gives the
        // reverse of sorting by FWHM. A test can thus tell which order was applied.
        std::snprintf(name, sizeof name, "/d/%s/g%03d.fits", night.c_str(), 999 - i);
        s->Frames.push_back(Row(name, "good", 1 + i));
    }
    for (int i = 0; i < bad; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/d/%s/b%03d.fits", night.c_str(), i);
        // These start at FWHM 10, so the first of them are sharper than many good frames in a long
        // session. Only the verdict keeps them out of the good set.
        s->Frames.push_back(Row(name, "bad", 10 + i));
    }
    return s;
}

// Gives 0 for an empty list. With the FWHM values of SessionOf it shows how far down the sharpness
// order a choice went.
double MaxFwhm(const Rows& rows) {
    double m = 0;
    for (const auto& r : rows) m = std::max(m, r->Result().StarFwhm());
    return m;
}

// The good frames have FWHM 1 to 70, so the 60 sharpest end at exactly 60. The five rejected ones,
// at 10 to 14, would rank among them if verdicts were ignored.
TEST(FrameChoiceTest, SeventyGoodGiveTheSixtySharpestWithTheNote) {
    auto s = SessionOf(70, 5);
    const VerdictChoice c = FramesByVerdict(*s, 0);
    ASSERT_EQ(c.Frames.size(), 60u);
    EXPECT_EQ(MaxFwhm(c.Frames), 60);
    // The frames are picked by sharpness but handed on in path order, and the reversed names of
    // SessionOf make this fail if the order of picking is left as it is.
    EXPECT_TRUE(std::is_sorted(c.Frames.begin(), c.Frames.end(),
                               [](const auto& a, const auto& b) { return a->Result().Path < b->Result().Path; }));
    EXPECT_EQ(c.Note, " (the 60 sharpest of 70)");
    const QString summary = VerdictSummary(0, c, s->Label());
    EXPECT_EQ(summary, QStringLiteral("60 good frames of M 31 \u00B7 Ha \u00B7 2024-01-05 (the 60 sharpest of 70)."));
}

// The cap is 60 and rejected frames may fill half of it. All 10 good ones and the 30 sharpest of
// 40 rejected ones give 40; the places the good frames leave free are not filled with more
// rejected ones.
TEST(FrameChoiceTest, AllFramesTakeHalfTheCapOfRejectedOnes) {
    auto s = SessionOf(10, 40);
    const VerdictChoice c = FramesByVerdict(*s, 1);
    EXPECT_EQ(c.KeptGood, 10);
    EXPECT_EQ(c.KeptRejected, 30);
    EXPECT_EQ(c.Frames.size(), 40u);
    EXPECT_EQ(c.Note, " (10 of the 10 good ones and 30 of the 40 rejected, the sharpest)");
    EXPECT_TRUE(VerdictSummary(1, c, "S").endsWith("  Stacks of different sets are kept apart so they can be compared."));
    // In the rejected set the half limit does not apply: all 40 fit under the cap of 60.
    EXPECT_EQ(FramesByVerdict(*s, 2).Frames.size(), 40u);
    EXPECT_EQ(VerdictSummary(2, FramesByVerdict(*SessionOf(3, 0), 2), "S"),
              QStringLiteral("This session has no rejected frames to stack."));
    // A single frame is not enough to stack, so the summary says so instead of counting it.
    EXPECT_EQ(VerdictSummary(0, FramesByVerdict(*SessionOf(1, 0), 0), "S"),
              QStringLiteral("This session has only one of the good frames."));
}

TEST(FrameChoiceTest, ThreeJoinedNightsTakeTheHundredFiftySharpest) {
    // Given out of order on purpose: the joined key has to list the nights by date, so that the
    // same nights lead to the same stored stack however they were gathered.
    auto group = AllNights({SessionOf(70, 0, "2024-01-07"), SessionOf(60, 0, "2024-01-05"), SessionOf(70, 0, "2024-01-06")});
    ASSERT_TRUE(group->IsAllNights);
    EXPECT_EQ(group->Night, "3 nights");
    EXPECT_TRUE(group->Key.starts_with("all\x1Fk2024-01-05\x1Fk2024-01-06"));
    const VerdictChoice c = FramesByVerdict(*group, 0);
    // Joined nights have a higher cap than the 60 of a single session: of 70 + 60 + 70 = 200 good
    // frames, 150 are taken.
    EXPECT_EQ(c.Frames.size(), 150u);
    EXPECT_EQ(c.Note, " (the 150 sharpest of 200)");
    auto single = SessionOf(2, 0);
    // A single night is not wrapped: the very same session object comes back, and with it its own
    // key.
    EXPECT_EQ(AllNights({single}), single);
}

TEST(FrameChoiceTest, FramesWithoutFwhmComeLastWhenCapping) {
    auto s = SessionOf(60, 0);
    // FWHM 0 stands for "no value". Sorted as a plain number it would be the sharpest of the 61
    // and push out a real frame; it must rank last and be the one dropped.
    s->Frames.push_back(Row("/d/a-none.fits", "good", 0));
    const VerdictChoice c = FramesByVerdict(*s, 0);
    for (const auto& r : c.Frames) EXPECT_NE(r->Result().Path, "/d/a-none.fits");
}

TEST(FrameChoiceTest, ChosenAndMatchedFrames) {
    // Set 3: two sizes; the other size drops out and is counted, two filters are named.
    Rows chosen = {Row("/d/f/1.fits", "good", 2), Row("/d/f/2.fits", "good", 2, true, "Ha", 200),
                   Row("/d/f/3.fits", "good", 2, true, "OIII")};
    // The first argument is the row on show, and its size is the measure for the others. The
    // 200-pixel-wide frame is dropped, while the OIII frame stays and is only mentioned in the
    // note.
    ChosenChoice c = SelectChosenFrames(*chosen[0], 3, chosen);
    EXPECT_EQ(c.Frames.size(), 2u);
    EXPECT_EQ(c.Note, " (1 left out for another size; of different filters - they would be blended)");
    EXPECT_EQ(ChosenSummary(3, c, *chosen[0]),
              QStringLiteral("The 2 frames selected in the list (1 left out for another size; of different filters - they "
                             "would be blended)."));

    // 80 chosen, some unmeasured: all stay until measured.
    Rows eighty;
    // The first five are not measured. As they cannot be ranked, cutting to 60 now could drop a
    // sharp one, so the choice keeps all 80 and only announces the cap.
    for (int i = 0; i < 80; ++i) eighty.push_back(Row("/d/f/" + std::to_string(100 + i) + ".fits", "good", i + 1, i >= 5));
    c = SelectChosenFrames(*eighty[10], 3, eighty);
    EXPECT_EQ(c.Frames.size(), 80u);
    EXPECT_EQ(c.Note, " (the 60 sharpest of 80, once measured; 5 not measured yet: that is done first)");
    // All measured: the 60 sharpest.
    for (int i = 0; i < 5; ++i) eighty[size_t(i)] = Row("/d/f/" + std::to_string(100 + i) + ".fits", "good", i + 1);
    // The same 80 paths, now all measured, are cut to 60, and the note no longer speaks of
    // measuring.
    c = SelectChosenFrames(*eighty[10], 3, eighty);
    EXPECT_EQ(c.Frames.size(), 60u);
    EXPECT_EQ(c.Note, " (the 60 sharpest of 80)");

    // Set 4 without a filter: "(none)"; only frames of the row's folder, filter and target.
    Rows scan = {Row("/d/g/1.fits", "good", 2, true, ""), Row("/d/g/2.fits", "bad", 2, true, " "),
                 Row("/d/h/3.fits", "good", 2, true, ""), Row("/d/g/4.fits", "good", 2, true, "Ha")};
    // An empty filter and one of spaces count as the same "(none)". The third frame falls out for
    // its folder and the fourth for its filter. The second is taken although it was rejected: this
    // set does not look at verdicts.
    c = SelectChosenFrames(*scan[0], 4, scan);
    EXPECT_EQ(c.Frames.size(), 2u);
    EXPECT_EQ(ChosenSummary(4, c, *scan[0]), QStringLiteral("All 2 frames of filter (none) of M 31 in g."));
}

// Counts in the summaries have their digits grouped in the user's culture.
TEST(FrameChoiceTest, LargeCountsAreGroupedInTheSummary) {
    // QLocale's default constructor copies the current default, which is put back at the end. The
    // default holds for the whole process, so later tests would otherwise see US grouping. Only
    // EXPECT checks stand between, and those do not leave the test early.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Rows scan;
    // None is measured, so all 1,200 stay in the choice and both counts in the note have four
    // digits to group.
    for (int i = 0; i < 1200; ++i) scan.push_back(Row("/d/f/" + std::to_string(10000 + i) + ".fits", "good", 2, false));
    const ChosenChoice matched = SelectChosenFrames(*scan[0], StackSets::kMatched, scan);
    EXPECT_EQ(matched.Note, " (the 60 sharpest of 1,200, once measured; 1,200 not measured yet: that is done first)");
    EXPECT_EQ(ChosenSummary(StackSets::kMatched, matched, *scan[0]),
              QStringLiteral("All 1,200 frames of filter Ha of M 31 in f (the 60 sharpest of 1,200, once measured; 1,200 "
                             "not measured yet: that is done first)."));
    EXPECT_TRUE(ChosenSummary(StackSets::kChosen, matched, *scan[0]).startsWith(QStringLiteral("The 1,200 frames selected")));

    const auto joined = AllNights({SessionOf(600, 0, "2024-01-05"), SessionOf(600, 0, "2024-01-06")});
    const VerdictChoice good = FramesByVerdict(*joined, StackSets::kGood);
    // Two joined nights have the same cap of 150 as the three nights above.
    EXPECT_EQ(good.Note, " (the 150 sharpest of 1,200)");
    QLocale::setDefault(before);
}

// ---------------------------------------------------------------------------------------------
// Masters per night, on a real master library

class MastersTest : public ::testing::Test {
protected:
    // Declared first because the members below build their paths from it, and members are created
    // in this order. They are destroyed in reverse, so the stores are gone before the folder is
    // removed.
    Scratch dir;
    std::string db = (dir / "scans.db").string();
    std::unique_ptr<ScanCache> cache = ScanCache::TryOpen(db);
    // The library and the night choices use the same database file as the cache above, whose
    // member comes before theirs.
    MasterLibrary library{db};
    NightMastersStore nights{db};

    std::string Master(const std::string& name, const std::string& type, const std::string& date,
                       const std::string& exposure = "", int width = 8) {
        const fs::path path = dir / name;
        // WriteStack makes no folders, and `name` may hold one, such as "flats/a/flat_near.fits".
        fs::create_directories(path.parent_path());
        StackCards cards = {{"IMAGETYP", type}, {"INSTRUME", "ASI"}, {"FILTER", "Ha"}};
        // An empty date or exposure leaves its card out altogether, so the library reads a master
        // with no such value instead of an empty one.
        if (!date.empty()) cards.emplace_back("DATE-OBS", date);
        if (!exposure.empty()) cards.emplace_back("EXPTIME", exposure);
        WriteStack(path, cards, 1, width, 6);
        return path.string();
    }
    LightProfile Lights() {
        // Agrees with what Master() writes by default: camera "ASI", filter "Ha", 8 x 6. A master
        // made there fits these lights unless a test changes its width, exposure or date.
        LightProfile l;
        l.Camera = "ASI";
        l.Width = 8;
        l.Height = 6;
        l.Filter = "Ha";
        l.Exposure = 300;
        l.Date = *DateTime::FromParts(2024, 3, 10, 22, 0, 0, 0, DateTime::Kind::Utc);
        return l;
    }
};

// Follows one night through every state of its flat choice, on the same stores from start to end,
// so the order matters: automatic, picked by hand, "none", automatic again, and then the darks.
// Each step relies on what the earlier ones stored.
TEST_F(MastersTest, NearestFlatWarningsNoneAndAutomaticChoices) {
    const std::string near = Master("flats/a/flat_near.fits", "Master Flat", "2024-03-09T20:00:00");
    const std::string far = Master("flats/b/flat_far.fits", "Master Flat", "2024-03-05T20:00:00");
    library.Remember(near, MasterKind::Flat);
    library.Remember(far, MasterKind::Flat);
    const LightProfile lights = Lights();

    // Taken on 9 March against lights of 10 March, while the other flat is five days away.
    EXPECT_EQ(NearestFlat(library.Candidates(MasterKind::Flat, lights), lights)->Master.Path, near);
    MasterSet set = NightSet(&library, &nights, "night1", lights, std::nullopt);
    EXPECT_EQ(set.Flat, near);
    EXPECT_FALSE(set.Dark.has_value());
    // No exposure was passed in, so it comes from the lights. Near the end, 120.0 is passed and
    // the result is still 300: the lights' own value goes first.
    EXPECT_EQ(set.Exposure, 300);
    // The near flat but neither dark nor bias.
    EXPECT_EQ(NightWarning(&library, set, lights),
              std::make_pair(std::string("no dark or bias: hot pixels and amp glow stay"), std::string("\u26A0 no dark")));

    // The user picks the flat five days before: both warnings.
    nights.Set("night1", MasterKind::Flat, far);
    set = NightSet(&library, &nights, "night1", lights, std::nullopt);
    EXPECT_EQ(set.Flat, far);
    // The pair is the full sentence and a brief text for the same findings. With several findings
    // the sentence joins them with "; " and the brief one with a comma.
    const auto [warning, brief] = NightWarning(&library, set, lights);
    EXPECT_EQ(warning, "the flat is from 5 Mar 2024, 5 days before the night: dust and the camera's position may have "
                       "changed since; no dark or bias: hot pixels and amp glow stay");
    EXPECT_EQ(brief, "\u26A0 flat 5 d before, no dark");

    // "None" stores the empty text: no flat although an automatic one exists.
    nights.Set("night1", MasterKind::Flat, std::string());
    // An empty stored text and no stored value are different things: the first means the user
    // wants no flat, the second leaves the choice automatic. Treating them alike would bring back
    // a flat the user had turned off.
    set = NightSet(&library, &nights, "night1", lights, std::nullopt);
    EXPECT_FALSE(set.Flat.has_value());
    EXPECT_EQ(NightWarning(&library, set, lights).second, "\u26A0 no flat, no dark");
    // Automatic again.
    nights.Set("night1", MasterKind::Flat, std::nullopt);
    // Storing std::nullopt took the user's choice away, so the nearest flat is found again.
    EXPECT_EQ(NightSet(&library, &nights, "night1", lights, std::nullopt).Flat, near);

    // A dark of the lights' exposure and a bias: no warning at all; a dark of another exposure is
    // not chosen.
    library.Remember(Master("darks/dark60.fits", "Master Dark", "", "60"), MasterKind::Dark);
    // The 60 s dark does not match 300 s lights, and without a bias it is not taken.
    EXPECT_FALSE(NightSet(&library, &nights, "night1", lights, std::nullopt).Dark.has_value());
    const std::string dark = Master("darks/dark300.fits", "Master Dark", "", "300");
    library.Remember(dark, MasterKind::Dark);
    set = NightSet(&library, &nights, "night1", lights, std::nullopt);
    EXPECT_EQ(set.Dark, dark);
    // A flat one day away and a dark of the right exposure are enough for both texts to be empty.
    EXPECT_EQ(NightWarning(&library, set, lights), std::make_pair(std::string(), std::string()));
    // The first number is how many nights have a warning and the second how many there are; with
    // none to look at, the hint is empty.
    EXPECT_EQ(NightsHint(1, 3), "1 of 3 nights need a look (\u26A0): point at a night for why.");
    EXPECT_EQ(NightsHint(0, 3), "");

    // Without a library nothing is automatic; without the stores choices are automatic.
    EXPECT_EQ(NightSet(nullptr, &nights, "night1", lights, 120.0), (MasterSet{{}, {}, {}, {}, 300.0}));
    // A null store of night choices is allowed: the night is then treated as if the user had
    // chosen nothing.
    EXPECT_EQ(NightSet(&library, nullptr, "night1", lights, std::nullopt).Flat, near);
}

TEST(NightTextsTest, LabelsKindsAndShortTexts) {
    LightProfile lights;
    // The lights have no date yet, so the given text is used unchanged. Once they have one, the
    // label comes from the date and the text is ignored.
    EXPECT_EQ(NightLabel("2024-03-02", lights), "2024-03-02");
    // Half past one on 3 March still belongs to the night that began on the evening of 2 March,
    // and that is the date the label shows.
    lights.Date = *DateTime::FromParts(2024, 3, 3, 1, 30, 0, 0, DateTime::Kind::Utc);
    EXPECT_EQ(NightLabel("x", lights), "2 Mar 2024");
    EXPECT_EQ(KindName(MasterKind::DarkFlat), "dark flat");
    EXPECT_EQ(KindName(MasterKind::Bias), "bias");
    MasterInfo m;
    m.Gain = 100.4;
    m.Exposure = 2.5;
    m.Date = DateTime::FromParts(2024, 3, 9, 20, 0, 0, 0, DateTime::Kind::Utc);
    // The gain is rounded for the short text: 100.4 becomes 100.
    EXPECT_EQ(ShortOf(MasterKind::Bias, &m, "/m/bias.fits"), "gain 100");
    // A fraction of a second is kept, while 300 below is shown without decimals.
    EXPECT_EQ(ShortOf(MasterKind::Dark, &m, "/m/d.fits"), "2.5 s");
    m.Exposure = 300;
    EXPECT_EQ(ShortOf(MasterKind::DarkFlat, &m, "/m/d.fits"), "300 s");
    EXPECT_EQ(ShortOf(MasterKind::Flat, &m, "/m/f.fits"), "9 Mar 24");
    // Without any master information the file name without its extension is shown. The same
    // happens below for a bias whose gain is unknown.
    EXPECT_EQ(ShortOf(MasterKind::Flat, nullptr, "/m/flat_ha.fits"), "flat_ha");
    m.Gain.reset();
    EXPECT_EQ(ShortOf(MasterKind::Bias, &m, "/m/bias_1.fits"), "bias_1");
}

TEST(NearestFlatTest, TiesGoToTheHigherScoreThenKeepOrder) {
    LightProfile lights;
    // Midnight, so that the two flats below are exactly 24 hours away on either side and the dates
    // alone cannot decide.
    lights.Date = *DateTime::FromParts(2024, 3, 10, 0, 0, 0, 0, DateTime::Kind::Utc);
    const auto flat = [](const char* path, int score, std::optional<DateTime> date) {
        MasterMatch m;
        m.Master.Path = path;
        m.Master.Kind = MasterKind::Flat;
        m.Master.Date = date;
        m.Score = score;
        return m;
    };
    const auto dayBefore = DateTime::FromParts(2024, 3, 9, 0, 0, 0, 0, DateTime::Kind::Utc);
    const auto dayAfter = DateTime::FromParts(2024, 3, 11, 0, 0, 0, 0, DateTime::Kind::Utc);
    // Equally near, so the higher score wins: 70 over 60.
    EXPECT_EQ(NearestFlat({flat("a", 60, dayBefore), flat("b", 70, dayAfter)}, lights)->Master.Path, "b");
    // Equal in distance and in score: the one listed first stays, which keeps the result the same
    // from call to call.
    EXPECT_EQ(NearestFlat({flat("a", 60, dayBefore), flat("b", 60, dayAfter)}, lights)->Master.Path, "a");
    // A score below 50 rules a flat out, however near it is: 49 loses to 50 although the latter
    // has no date. A flat without a date is still allowed when nothing better is left.
    EXPECT_EQ(NearestFlat({flat("a", 49, dayBefore), flat("b", 50, std::nullopt)}, lights)->Master.Path, "b");
    EXPECT_FALSE(NearestFlat({flat("a", 49, dayBefore)}, lights).has_value());
}

TEST_F(MastersTest, AddingAMasterOfAnotherSizeIsRefusedAndForgotten) {
    const LightProfile lights = Lights();
    // One pixel wider than the lights, while camera and filter match, so only the size can be the
    // reason for refusing it.
    const std::string wide = Master("flats/wide_flat.fits", "Master Flat", "", "", 9);
    EXPECT_EQ(AddMaster(&library, MasterKind::Flat, wide, lights),
              "wide_flat.fits is 9x6, the frames are 8x6 - it cannot be used on them.");
    // A refused master must not stay in the library, or it would be offered again for these
    // lights.
    EXPECT_FALSE(library.Knows(wide));
    std::ofstream(dir / "junk.fits") << "junk";
    // rfind with position 0 returns 0 only when the text starts with the given words; what follows
    // the colon is the reader's own message and is not fixed here.
    EXPECT_EQ(AddMaster(&library, MasterKind::Flat, (dir / "junk.fits").string(), lights).rfind("Could not read junk.fits: ", 0), 0u);
    const std::string fits = Master("flats/flat_ok.fits", "Master Flat", "2024-03-09T20:00:00");
    EXPECT_EQ(AddMaster(&library, MasterKind::Flat, fits, lights), "");
    EXPECT_TRUE(library.Knows(fits));
    // With no library there is nowhere to add the master, and the call returns without a message.
    EXPECT_EQ(AddMaster(nullptr, MasterKind::Flat, fits, lights), "");
}

// A master the library reads but does not offer for these lights (a flat of another filter) is
// said to be not added, rather than left unmentioned.
TEST_F(MastersTest, AMasterNotOfferedForTheLightsIsNotAdded) {
    const LightProfile lights = Lights();
    fs::create_directories(dir / "f");
    const std::string oiii = (dir / "f/flat_oiii.fits").string();
    // Size and camera match the lights, so the filter is what keeps this flat from being offered.
    WriteStack(oiii, {{"IMAGETYP", "Master Flat"}, {"INSTRUME", "ASI"}, {"FILTER", "OIII"}}, 1, 8, 6);
    EXPECT_EQ(AddMaster(&library, MasterKind::Flat, oiii, lights), "flat_oiii.fits was not added.");
    // The one remaining choice is "none", which stands first in every list of choices.
    EXPECT_EQ(ChoicesOf(MasterKind::Flat, library.Candidates(MasterKind::Flat, lights)).size(), 1u);
}

TEST_F(MastersTest, HintLines) {
    LightProfile lights = Lights();
    // Binning and gain are given so that the 60 s dark written below agrees with the lights in
    // everything but exposure, the case in which scaling it is considered.
    lights.Binning = 1;
    lights.Gain = 100;
    MasterSelection none;
    // Empty lists of candidates mean nothing is known for this camera. That is worded differently
    // from having masters that do not fit, as the next case shows.
    EXPECT_EQ(MasterHint(none, {}, {}, lights),
              "No master dark for this camera yet - add one, or use Find masters.\n"
              "No master flat for this camera yet - add one, or use Find masters.");

    // Same camera, binning and gain: good enough to be scaled although its exposure differs.
    fs::create_directories(dir / "d");
    WriteStack(dir / "d/dark60.fits",
               {{"IMAGETYP", "Master Dark"}, {"INSTRUME", "ASI"}, {"EXPTIME", "60"}, {"XBINNING", "1"}, {"GAIN", "100"}},
               1, 8, 6);
    library.Remember((dir / "d/dark60.fits").string(), MasterKind::Dark);
    library.Remember(Master("d/bias.fits", "Master Bias", ""), MasterKind::Bias);
    const std::string oiii = (dir / "f/flat_oiii.fits").string();
    fs::create_directories(dir / "f");
    WriteStack(oiii, {{"IMAGETYP", "Master Flat"}, {"INSTRUME", "ASI"}, {"FILTER", "OIII"}}, 1, 8, 6);
    library.Remember(oiii, MasterKind::Flat);
    const auto darks = library.Candidates(MasterKind::Dark, lights);
    const auto flats = library.Candidates(MasterKind::Flat, lights);
    // The flat of another filter is not offered at all.
    EXPECT_EQ(ChoicesOf(MasterKind::Flat, flats).size(), 1u);
    // MasterHint may change the selection it is given, as the scaled dark below shows, so every
    // case starts from a selection of its own.
    MasterSelection withoutBias;
    // The same two candidates lead to different advice depending on the bias: without one, the 60
    // s dark cannot be scaled and is only mentioned.
    EXPECT_EQ(MasterHint(withoutBias, darks, flats, lights),
              "No dark for 300 s lights (you have 60 s). Add one, or stack without.\n"
              "No flat for filter Ha: the flats you have are for other filters.");

    const auto biases = ChoicesOf(MasterKind::Bias, library.Candidates(MasterKind::Bias, lights));
    // "None" at index 0 and the bias at index 1. The check has to stop the test before biases[1]
    // is read.
    ASSERT_EQ(biases.size(), 2u);
    EXPECT_TRUE(biases[1].Recommended);
    MasterSelection withBias;
    withBias.Bias = biases[1];
    // The first 64 characters are the dark's line with its line break; the other five show that
    // the flat's line follows.
    EXPECT_EQ(MasterHint(withBias, darks, flats, lights).substr(0, 69),
              "No 300 s dark: the 60 s dark is scaled to 300 s using the bias.\nNo fl");
    ASSERT_TRUE(withBias.Dark.Master.has_value());  // the 60 s dark was selected to be scaled

    const std::string dark300 = Master("d/dark300.fits", "Master Dark", "", "300");
    library.Remember(dark300, MasterKind::Dark);
    const auto darkChoices = ChoicesOf(MasterKind::Dark, library.Candidates(MasterKind::Dark, lights));
    MasterSelection matching;
    // Index 1 is the first real master after "none". The 300 s dark has to stand there, ahead of
    // the 60 s one, which the check of its path confirms.
    matching.Dark = darkChoices[1];
    matching.Bias = biases[1];
    EXPECT_EQ(matching.Dark.Master->Path, dark300);
    // Asks the library again because `darks` was fetched before the 300 s dark was added and does
    // not contain it.
    const std::string hint = MasterHint(matching, library.Candidates(MasterKind::Dark, lights), flats, lights);
    EXPECT_EQ(hint.substr(0, hint.find('\n')), "Dark: dark300.fits (300 s) matches the 300 s lights.");
    EXPECT_TRUE(hint.ends_with("\nBias: not needed with a matching dark.")) << hint;
    // Value equality: an equal but distinct choice is the same.
    EXPECT_EQ(MasterChoice(darkChoices[1]), darkChoices[1]);
    EXPECT_NE(darkChoices[0], darkChoices[1]);
}

// Copying a night does not copy paths blindly: the flat is looked up again for the target night
// within the source flat's folder, while "none" is carried over as it is.
TEST_F(MastersTest, CopyFromThePreviousNightTakesTheSameFolder) {
    LightProfile first = Lights();
    LightProfile second = Lights();
    second.Date = *DateTime::FromParts(2024, 3, 20, 22, 0, 0, 0, DateTime::Kind::Utc);
    // Two flats in folder a and one in folder b. For the second night, 20 March, b's flat is the
    // nearest of all, so picking a2 shows that the folder counts before the date.
    const std::string a1 = Master("flats/a/flat_0309.fits", "Master Flat", "2024-03-09T20:00:00");
    const std::string a2 = Master("flats/a/flat_0319.fits", "Master Flat", "2024-03-19T20:00:00");
    const std::string b = Master("flats/b/flat_0320.fits", "Master Flat", "2024-03-20T20:00:00");
    const std::string dark = Master("darks/dark300.fits", "Master Dark", "", "300");
    for (const auto& f : {a1, a2, b}) library.Remember(f, MasterKind::Flat);
    library.Remember(dark, MasterKind::Dark);

    nights.Set("n1", MasterKind::Flat, a1);
    nights.Set("n1", MasterKind::Bias, std::string());  // "None" for the bias
    CopyNightFrom(&library, &nights, "n1", first, "n2", second);
    EXPECT_EQ(nights.Get("n2", MasterKind::Flat), a2);  // nearest in folder a, not b
    // The first night had no dark stored; its automatic one is written down for the second night
    // as an explicit choice.
    EXPECT_EQ(nights.Get("n2", MasterKind::Dark), dark);
    // The value is present but empty: "none" has been copied and does not turn into an automatic
    // choice.
    EXPECT_EQ(nights.Get("n2", MasterKind::Bias), std::string());
    const MasterSet copied = NightSet(&library, &nights, "n2", second, std::nullopt);
    EXPECT_EQ(copied.Flat, a2);
    EXPECT_FALSE(copied.Bias.has_value());

    // A source flat in a folder with no flat for the target: the target's flat is automatic.
    LightProfile oiii = second;
    oiii.Filter = "OIII";
    const std::string o = (dir / "flats/c/flat_oiii.fits").string();
    fs::create_directories(dir / "flats/c");
    WriteStack(o, {{"IMAGETYP", "Master Flat"}, {"INSTRUME", "ASI"}, {"FILTER", "OIII"}}, 1, 8, 6);
    library.Remember(o, MasterKind::Flat);
    nights.Set("n3", MasterKind::Flat, a1);
    // A choice stored beforehand, so that the check below can tell a cleared entry from one that
    // was never written.
    nights.Set("n4", MasterKind::Flat, b);
    CopyNightFrom(&library, &nights, "n3", first, "n4", oiii);
    // Folder a holds no OIII flat. The old choice is removed, so the night falls back to the
    // automatic one instead of keeping a flat for Ha.
    EXPECT_FALSE(nights.Get("n4", MasterKind::Flat).has_value());
}

TEST_F(MastersTest, EachDistinctMasterSetLoadsOnce) {
    const LightProfile lights = Lights();
    library.Remember(Master("flats/flat.fits", "Master Flat", "2024-03-09T20:00:00"), MasterKind::Flat);
    const std::string other = Master("flats/other/flat2.fits", "Master Flat", "2024-03-01T20:00:00");
    library.Remember(other, MasterKind::Flat);
    nights.Set("n3", MasterKind::Flat, other);
    // Five frames of three nights, mixed, because results have to line up with the frames and not
    // with the nights.
    const std::vector<NightFrame> frames = {{"n1", lights}, {"n2", lights}, {"n1", lights}, {"n3", lights}, {"n2", lights}};
    const auto sets = MastersPerNight(&library, &nights, frames, std::nullopt);
    ASSERT_EQ(sets.size(), 5u);
    // Sets are compared by their content, so two nights with the same automatic masters count as
    // one set.
    EXPECT_EQ(sets[0], sets[1]);  // two nights, the same automatic masters
    EXPECT_NE(sets[0], sets[3]);
    int loads = 0;
    const auto loaded = LoadMasterSets(sets, [&](const MasterSet& set) {
        ++loads;
        // Dereferencing Flat relies on each set having one, which holds here: the nights without a
        // choice find the automatic flat, and n3 has its own.
        return engine::stacking::CalibrationMasters::Load("", "", *set.Flat, set.Exposure, "");
    });
    // Five frames but only two distinct sets: the loader runs once for each set, and frames with
    // equal sets get the same loaded masters.
    EXPECT_EQ(loads, 2);
    ASSERT_EQ(loaded.size(), 5u);
    EXPECT_EQ(loaded[0], loaded[4]);
    EXPECT_NE(loaded[0], loaded[3]);
}

// ---------------------------------------------------------------------------------------------
// Stack views

TEST(StackViewsTest, RecentCardsColourFirstThenNewest) {
    Scratch dir;
    StackStore store((dir / "scans.db").string(), (dir / "temp").string());
    // One stack a day from 1 to 30 January, so a higher number is newer. The two colour ones sit
    // at different ages, k3 being among the oldest.
    for (int i = 0; i < 30; ++i) {
        const bool colour = i == 3 || i == 20;
        const fs::path path = dir / ("s" + std::to_string(i) + ".fits");
        WriteStack(path, {{"OBJECT", "M" + std::to_string(i)}}, colour ? 3 : 1);
        store.Put({"k" + std::to_string(i), path.string(), false, 5, "", *DateTime::FromParts(2024, 1, 1 + i, 12, 0, 0)});
    }
    // The newest entry of all, but its file was never written. It must be passed over and must not
    // use up one of the 12 places.
    store.Put({"gone", (dir / "gone.fits").string(), false, 5, "", *DateTime::FromParts(2024, 2, 15, 12, 0, 0)});
    const auto recent = RecentStacks(store, 12);
    ASSERT_EQ(recent.size(), 12u);
    EXPECT_EQ(recent[0].Entry.Key, "k20");
    EXPECT_EQ(recent[1].Entry.Key, "k3");  // older than the rest, but a colour picture
    EXPECT_EQ(recent[2].Entry.Key, "k29");
    // After the two colour stacks, ten places remain for the newest others: k29 down to k21 take
    // nine, k20 is already shown, so the last is k19.
    EXPECT_EQ(recent[11].Entry.Key, "k19");
    for (const auto& r : recent) EXPECT_NE(r.Entry.Key, "gone");
}

TEST(StackViewsTest, CachesKeepTheFirstValueAndARemadeStackIsMeasuredAgain) {
    FirstValueCache<int> cache;
    // Each run of the maker gives a different number, 100, 101 and so on. Equal results in the
    // four threads therefore prove that one value was kept and handed to all, even if more than
    // one thread had started making it.
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    std::vector<int> got(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { got[size_t(t)] = *cache.Get("v1", [&] { return made.fetch_add(1) + 100; }); });
    // All threads have to end before `got` is read; until then each one may still write its own
    // slot.
    for (auto& t : threads) t.join();
    for (int v : got) EXPECT_EQ(v, got[0]);
    // The value is already there, so this maker's -1 must not appear.
    EXPECT_EQ(*cache.Get("v1", [] { return -1; }), got[0]);

    StackEntry entry{"k", "/s.fits", false, 10, "", *DateTime::FromParts(2024, 1, 1, 12, 0, 0)};
    const std::string v1 = FileVersion(entry);
    // One second later is enough for a new version, and under it the cache calls the maker again.
    entry.Created = *DateTime::FromParts(2024, 1, 1, 12, 0, 1);
    EXPECT_NE(FileVersion(entry), v1);
    EXPECT_EQ(*cache.Get(FileVersion(entry), [] { return 7; }), 7);
    EXPECT_EQ(StatHint("frames"), "How many frames went into the stack.");
    // The explanation belongs to the figure, not to its unit.
    EXPECT_EQ(StatHint("FWHM (arcsec)"), StatHint("FWHM (px)"));
    EXPECT_EQ(StatHint("other"), "");
}

TEST(StackViewsTest, PictureCacheMedianAndKeepText) {
    StackPictureCache<int> cache;
    // Five pictures at normal resolution, of which the cache keeps four; the oldest, k0, is
    // dropped.
    for (int i = 0; i < 5; ++i) cache.Put("k" + std::to_string(i), i, false);
    EXPECT_EQ(cache.Order(), (std::vector<std::string>{"k1", "k2", "k3", "k4"}));
    cache.Put("k2", 22, false);  // shown again: the most recent
    // After k2 was shown again the order is k1, k3, k4, k2. Adding k5 at full resolution lowers
    // the limit to two, so the three oldest go at once.
    cache.Put("k5", 5, true);    // full resolution keeps two
    EXPECT_EQ(cache.Order(), (std::vector<std::string>{"k2", "k5"}));
    EXPECT_EQ(*cache.Find("k2"), 22);
    EXPECT_EQ(cache.Find("k1"), nullptr);

    // The median is taken from every 997th value only. The test's own numbers lie at those places
    // and the 1000s fill the rest, so reading any other place would change the result.
    std::vector<float> plane(997 * 5, 1000.0f);
    // Falls on a sampled place but is not a number, so it is left out and four samples remain.
    plane[0] = std::nanf("");
    plane[997] = 3;
    plane[997 * 2] = 1;
    plane[997 * 3] = 2;
    plane[997 * 4] = 9;
    EXPECT_EQ(MedianOf(plane), 3.0f);  // of 3, 1, 2, 9: index 2 of 1 2 3 9
    EXPECT_EQ(MedianOf({}), 0.0f);
    // With nothing but NaN there is no sample to take, and the result is 0, as for an empty plane.
    EXPECT_EQ(MedianOf({std::nanf("")}), 0.0f);

    auto s = Session("k", "M 31", "Ha", "n");
    auto frame = std::make_shared<FrameResult>();
    frame->Path = "/data/m31/a.fits";
    s->Frames.push_back(std::make_shared<FrameRow>(frame));
    // The folder shown comes from the session's first frame; without a session the text stays
    // general.
    EXPECT_EQ(StackKeepText(true, s.get()), "Saved as FITS in /data/m31/Stacks.");
    EXPECT_EQ(StackKeepText(true, nullptr), "Saved as FITS in a Stacks folder next to the frames.");
    EXPECT_EQ(StackKeepText(false, s.get()), "Off: kept temporarily (newest few, up to a month).");
}

// ---------------------------------------------------------------------------------------------
// Build-up

BuildUpStep Step(int added, int total) {
    // A 400 x 300 crop out of a 6000 x 4000 sensor. The crop's position is left at its default,
    // and only the counts differ from step to step.
    BuildUpStep s;
    s.Added = added;
    s.Total = total;
    s.SensorWidth = 6000;
    s.SensorHeight = 4000;
    s.CropWidth = 400;
    s.CropHeight = 300;
    return s;
}

// ---------------------------------------------------------------------------------------------
// On the stacking view model

class StackingViewModelTest : public ::testing::Test {
protected:
    Scratch dir;
    std::unique_ptr<ScanCache> cache = ScanCache::TryOpen((dir / "scans.db").string());
    // Has to stand before `vm`, which refers to the model inside it.
    stacking_fakes::FakeStacking fake;
    StackingViewModel& vm = fake.Model;
    int saves = 0;
    void SetUp() override {
        ASSERT_TRUE(cache);
        // The fake window reads this text whenever it is asked, so it has to be set before a test
        // first uses the stores.
        fake.Window->Database = cache->DatabasePath();
        // Saving is replaced by a counter, so a test can tell whether a change would have been
        // saved.
        vm.Session().SaveSettings = [this] { ++saves; };
    }
};

TEST_F(StackingViewModelTest, OpeningTheDialogNeverSavesTheBuildUpChoice) {
    AppSettings::Current().ShowBuildUp = false;
    // Loading sets the check box from the settings, which must not be taken for a click by the
    // user: the count stays 0, and the guard has to be off again afterwards or real clicks would
    // be ignored.
    vm.LoadStackDialogOptions();
    EXPECT_FALSE(vm.StackBuildUp());
    EXPECT_EQ(saves, 0);
    EXPECT_FALSE(vm.Session().BuildUpGuard);
    vm.SetStackBuildUp(true);  // the user's check box
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(AppSettings::Current().ShowBuildUp);
    vm.SetStackBuildUp(true);  // no change, nothing saved
    EXPECT_EQ(saves, 1);
}

TEST_F(StackingViewModelTest, GpuChoiceStartsFromTheSavedValueAndTheHardware) {
    const bool hardware = engine::stacking::FrameStacker::HasHardwareGpu();
    // With nothing saved the GPU is wanted, but the choice is on only if the hardware is there
    // too.
    EXPECT_EQ(vm.StackUseGpu(), AppSettings::Current().UseGpu.value_or(true) && hardware);
    AppSettings::Current().UseGpu = false;
    // The saved value is read when a view model is created, so each setting needs a new one; `vm`
    // keeps what it started with.
    stacking_fakes::FakeStacking off;
    EXPECT_FALSE(off.Model.StackUseGpu());
    AppSettings::Current().UseGpu = true;
    stacking_fakes::FakeStacking on;
    EXPECT_EQ(on.Model.StackUseGpu(), hardware);
    AppSettings::Current().UseGpu.reset();
    vm.SetStackUseGpu(!vm.StackUseGpu());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(AppSettings::Current().UseGpu, vm.StackUseGpu());
    // The settings are shared by the whole process, so the choice is taken out again for the tests
    // that follow.
    AppSettings::Current().UseGpu.reset();
}

TEST_F(StackingViewModelTest, StoresOpenOnTheScanDatabase) {
    ASSERT_NE(vm.Stacks(), nullptr);
    ASSERT_NE(vm.Library(), nullptr);
    ASSERT_NE(vm.NightMasters(), nullptr);
    // Temporary stacks go into a "stacks" folder beside the scan database.
    EXPECT_EQ(fs::path(vm.Stacks()->TemporaryDirectory()), dir / "stacks");
    stacking_fakes::FakeStacking without;  // a window without a scan store
    EXPECT_EQ(without.Model.Stacks(), nullptr);
    // Must get by with no store at all: the tabs are refreshed without one, and there is nothing
    // to blink.
    without.Model.RefreshStackTabs();
    EXPECT_FALSE(without.Model.CanBlinkStacks());
}

TEST_F(StackingViewModelTest, TabsBlinkPairAndRemovingTheShownStack) {
    auto session = Session("cam\x1FM 31\x1FHa\x1F" "300\x1Fn", "M 31", "Ha", "n");
    auto frame = std::make_shared<FrameResult>();
    frame->Path = (dir / "m31/a.fits").string();
    auto row = std::make_shared<FrameRow>(frame);
    row->SetSession(session);
    session->Frames.push_back(row);
    fake.Screening.Selected = row;

    WriteStack(dir / "good.fits", {});
    // The frame count stored here, 12, is what the tab shows after the set's name.
    vm.Stacks()->Put({StackKeyOf(*session, 0), (dir / "good.fits").string(), false, 12, "c", DateTime::LocalNow()});
    vm.RefreshStackTabs();
    // Blinking switches between two stacks, and so far only one exists.
    EXPECT_FALSE(vm.CanBlinkStacks());
    EXPECT_EQ(vm.StackTabs()[0].Text, QStringLiteral("Good \u00B7 12"));
    EXPECT_EQ(vm.StackTabs()[1].Text, QStringLiteral("All \u00B7 none"));
    EXPECT_EQ(vm.StackTabs()[3].Text, QStringLiteral("Chosen \u00B7 none"));

    WriteStack(dir / "bad.fits", {});
    vm.Stacks()->Put({StackKeyOf(*session, 2), (dir / "bad.fits").string(), false, 3, "c", DateTime::LocalNow()});
    // Both sides on the same set is no pair. The refresh has to choose one itself and takes the
    // two stored sets, 0 and 2.
    vm.Session().BlinkA = vm.Session().BlinkB = 0;
    vm.RefreshStackTabs();
    EXPECT_TRUE(vm.CanBlinkStacks());
    EXPECT_EQ(vm.StackBlinkA(), 0);
    EXPECT_EQ(vm.StackBlinkB(), 2);

    // The text after \x1F lists the frames not used, one to a line; the empty line between them
    // must not become an entry.
    vm.DisplayStack(QStringLiteral("Rejected frames\x1F" "a.fits\n\nb.fits"), 2, nullptr, StackKeyOf(*session, 2));
    EXPECT_TRUE(vm.Session().Shown);
    EXPECT_EQ(vm.StackNotUsed(), (QStringList{QStringLiteral("a.fits"), QStringLiteral("b.fits")}));
    EXPECT_TRUE(vm.StackTabs()[2].IsShown);
    EXPECT_TRUE(vm.IsShownStack(*session, 2));

    // Removing the stack on show does three things together: it takes the picture off the screen,
    // deletes the file and drops the stored entry.
    vm.RemoveStack(session, 2);
    EXPECT_FALSE(vm.Session().Shown);  // the frame is shown again
    EXPECT_FALSE(fs::exists(dir / "bad.fits"));
    EXPECT_TRUE(fs::exists(dir / "good.fits"));
    EXPECT_FALSE(vm.Stacks()->Find(StackKeyOf(*session, 2)).has_value());
    EXPECT_EQ(fake.Window->Status, QStringLiteral("Removed the stack M 31 \u00B7 Ha \u00B7 n (rejected frames)."));
    EXPECT_FALSE(vm.CanBlinkStacks());

    // A stack not on screen: removing it leaves the screen as it was.
    vm.DisplayStack(QStringLiteral("Good frames"), 0, nullptr, StackKeyOf(*session, 0));
    EXPECT_TRUE(vm.StackNotUsed().isEmpty());
    // Set 1 was never stored and is not what is shown, so the picture of set 0 has to stay.
    vm.RemoveStack(session, 1);
    EXPECT_TRUE(vm.Session().Shown);
}

// The dialog opens only on a selected frame of a session; it starts without the comparison of an
// earlier dialog, and a frame set the user picks clears the problem and chooses that set's frames.
TEST_F(StackingViewModelTest, TheDialogOpensOnASessionsFrameAndAFrameSetChoiceChoosesAgain) {
    StackDialogViewModel& d = *vm.StackDialog();
    // With no set and no session given, the dialog works from the selected frame, and here there
    // is none.
    vm.OpenStackDialog(std::nullopt, nullptr);
    EXPECT_FALSE(d.StackVisible()) << "no frame selected";

    auto loose = Row("/d/loose/a.fits", "good", 2);
    fake.Screening.Selected = loose;
    vm.OpenStackDialog(std::nullopt, nullptr);
    EXPECT_FALSE(d.StackVisible()) << "a frame of no session";

    auto session = SessionOf(3, 2);
    // SessionOf does not link its rows to the session; without this they would be frames of no
    // session, like the one above.
    for (const auto& row : session->Frames) row->SetSession(session);
    fake.Screening.Rows = session->Frames;
    fake.Screening.Selected = session->Frames.front();
    // With no stored stacks the command only leaves a message. The test needs that text to be
    // there first, or its clearing by the dialog would prove nothing.
    vm.CompareStacksCommand()->execute();
    ASSERT_EQ(vm.StackComparison(), QStringLiteral("Make a second stack from another set of frames to compare."));

    vm.OpenStackDialog(std::nullopt, nullptr);
    ASSERT_TRUE(d.StackVisible());
    EXPECT_EQ(d.StackFrameSet(), StackSets::kGood);
    EXPECT_EQ(vm.StackComparison(), QString());
    EXPECT_EQ(d.Frames().size(), 3u);

    d.SetStackProblem(QStringLiteral("Wait for the scan to finish first."));
    // A change of set runs the choice again: the three good frames are replaced by the two
    // rejected ones, and the old problem text goes away.
    d.SetStackFrameSet(StackSets::kRejected);
    EXPECT_EQ(d.StackProblem(), QString());
    EXPECT_EQ(d.Frames().size(), 2u);
    EXPECT_EQ(d.StackSummary(), QStringLiteral("2 rejected frames of M 31 \u00B7 Ha \u00B7 2024-01-05.  Stacks of "
                                               "different sets are kept apart so they can be compared."));

    // No frame on show any more: the choice is kept and nothing is chosen again.
    fake.Screening.Selected = nullptr;
    d.SetStackProblem(QStringLiteral("kept"));
    d.SetStackFrameSet(StackSets::kAll);
    EXPECT_EQ(d.StackFrameSet(), StackSets::kAll);
    EXPECT_EQ(d.StackProblem(), QStringLiteral("kept"));
    // Still the two rejected frames. Had the choice been made again for the set of all frames,
    // there would be five.
    EXPECT_EQ(d.Frames().size(), 2u);
}

// Without a scan store the dialog still opens: it says masters cannot be remembered and offers
// only "none".
TEST_F(StackingViewModelTest, WithoutAScanStoreTheDialogOpensWithoutMasters) {
    // Its window has an empty database path, so no stores open.
    stacking_fakes::FakeStacking bare;
    auto session = SessionOf(3, 0);
    for (const auto& row : session->Frames) row->SetSession(session);
    bare.Screening.Rows = session->Frames;
    bare.Screening.Selected = session->Frames.front();
    bare.Model.OpenStackDialog(std::nullopt, nullptr);
    StackDialogViewModel& d = *bare.Model.StackDialog();
    ASSERT_TRUE(d.StackVisible());
    EXPECT_EQ(d.StackProblem(), QStringLiteral("Masters cannot be remembered: the scan store is not available."));
    for (const MasterKind kind : {MasterKind::Dark, MasterKind::Flat, MasterKind::DarkFlat, MasterKind::Bias}) {
        // The one entry is "none", without a master, so the list is never empty and index 0 can be
        // read.
        ASSERT_EQ(d.Choices(kind).size(), 1u);
        EXPECT_FALSE(d.Choices(kind)[0].Master.has_value());
    }
    EXPECT_EQ(d.Frames().size(), 3u);
}

// A step from the stacking worker arrives shared: the build-up keeps that very step, and the
// drift point and count follow it as for a step handed over by value.
TEST_F(StackingViewModelTest, AStepArrivingSharedIsKeptWithoutACopy) {
    auto step = std::make_shared<const BuildUpStep>(Step(1, 10));
    vm.OnBuildUpStep(step);
    vm.OnBuildUpStep(Step(2, 10));
    ASSERT_EQ(vm.Session().Display.Steps().size(), 2u);
    // Compares addresses: the kept step has to be the object that was handed over, not an equal
    // one.
    EXPECT_EQ(&vm.Session().Display.Steps()[0], step.get());
    EXPECT_EQ(vm.StackDialog()->BuildUpCount(), 2);
    // An empty pointer is allowed and changes nothing, so the count stays at 2.
    vm.OnBuildUpStep(std::shared_ptr<const BuildUpStep>());  // nothing to add
    EXPECT_EQ(vm.StackDialog()->BuildUpCount(), 2);
}

TEST_F(StackingViewModelTest, FocusClickMovesTheMarker) {
    // Without a step the sensor's size is unknown, so there is nothing to place the click on.
    vm.SetBuildUpFocus(0.5, 0.5);  // before any step: nothing
    EXPECT_FALSE(vm.CropMarker().has_value());
    vm.OnBuildUpStep(Step(1, 10));
    vm.SetBuildUpFocus(1.0, 1.0);
    ASSERT_TRUE(vm.CropMarker().has_value());
    EXPECT_EQ(vm.CropMarker()->U1, 1.0);
    // The far edge, 1.0, has to land on the last of the 6000 columns, 5999, and not one beyond it.
    EXPECT_EQ(vm.Session().Display.Focus()->X(), 5999);
    vm.CropToMiddle();
    // -1 stands for no chosen point: the crop is back in the middle.
    EXPECT_EQ(vm.Session().Display.Focus()->X(), -1);
}

}  // namespace
}  // namespace halvora::app
