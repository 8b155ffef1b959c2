/*
 * Tests the steps that pick calibration masters for a set of light frames. LightProfile::From
 * reduces a measured frame to the fields used for matching, and MasterLibrary::Score weighs one
 * MasterInfo against that profile, giving points and the reason shown to the user. MasterLibrary
 * keeps remembered masters in a database, from which Candidates scores and orders those that fit.
 * MasterScanner walks a folder and decides from header and file name which files are masters.
 * Tests that compare Score's reason text set the number format first, because that text follows
 * the current culture.
 */
#include "stores/MasterLibrary.h"
#include "stores/MasterScanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "StoreTestSupport.h"
#include "core/Error.h"
#include "core/NumberFormat.h"
#include "stores/ScanCache.h"

namespace halvora::app {
namespace {

using test::ScratchFolder;
using test::WriteFits;

// The result is dereferenced unchecked, so the parts must form a real date and time.
DateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return *DateTime::FromParts(y, mo, d, h, mi, s, 0, DateTime::Kind::Utc);
}

// ---------------------------------------------------------------------------------------------
// Light profile and records

TEST(LightProfile, FromAMeasuredFrame) {
    // Each odd value here drives one parsing rule: a blank instrument counts as no camera, a
    // binning of 1.9 is cut to 1 rather than rounded, and an unreadable EXPTIME falls through to
    // EXPOSURE. SET-TEMP supplies the temperature because no other temperature card is present.
    engine::FrameResult f;
    f.AnalysisBin = 2;
    f.Width = 2072;
    f.Height = 1411;
    f.Instrument = "   ";
    f.Filter = " Ha ";
    f.Header.Set("XBINNING", "1.9");
    f.Header.Set("EXPTIME", "abc");
    f.Header.Set("EXPOSURE", "300");
    f.Header.Set("SET-TEMP", "-10");
    f.Header.Set("GAIN", " +1.2E2 ");
    f.DateObs = "2024-03-01T23:10:05+01:00";
    // The frame was measured at bin 2, so From scales its size back up: 2072 × 2 = 4144 and 1411 ×
    // 2 = 2822. The time 23:10:05 at +01:00 becomes 22:10:05 UTC.
    const LightProfile p = LightProfile::From(f);
    EXPECT_EQ(p.Width, 4144);
    EXPECT_EQ(p.Height, 2822);
    EXPECT_FALSE(p.Camera);
    EXPECT_EQ(p.Binning, 1);
    EXPECT_EQ(p.Exposure, 300.0);
    EXPECT_EQ(p.Temperature, -10.0);
    EXPECT_EQ(p.Gain, 120.0);
    EXPECT_EQ(p.Filter, "Ha");
    EXPECT_EQ(p.Date, Utc(2024, 3, 1, 22, 10, 5));

    // Here the frame's own ExpTime field supplies the exposure, with no header card for it. A
    // DateObs without an offset is read as UTC, so this frame gets the same instant as the one
    // above.
    engine::FrameResult g;
    g.ExpTime = "120.5";
    g.DateObs = "2024-03-01T22:10:05";
    g.Header.Set("XBINNING", "2.0");
    const LightProfile q = LightProfile::From(g);
    EXPECT_EQ(q.Exposure, 120.5);
    EXPECT_EQ(q.Binning, 2);
    EXPECT_EQ(q.Date, Utc(2024, 3, 1, 22, 10, 5));
    // Text that is not a date leaves Date empty instead of failing the whole profile.
    g.DateObs = "yesterday";
    EXPECT_FALSE(LightProfile::From(g).Date);
}

TEST(MasterRecords, FolderDisplayAndEquality) {
    // At most the last two folders are kept, which tells apart masters of the same name without
    // showing the full path. A file directly in the root, or a bare name, gives an empty string.
    EXPECT_EQ(MasterLibrary::ShortFolder("/astro/calib/darks/master_dark.fits"), "calib/darks");
    EXPECT_EQ(MasterLibrary::ShortFolder("/darks/master_dark.fits"), "darks");
    EXPECT_EQ(MasterLibrary::ShortFolder("/m.fits"), "");
    EXPECT_EQ(MasterLibrary::ShortFolder("m.fits"), "");
    MasterMatch m;
    m.Master.Path = "/astro/calib/darks/master_dark.fits";
    // An empty Why is replaced by a fixed phrase, so the text between file name and folder is
    // never blank.
    EXPECT_EQ(m.Display(), "master_dark.fits  -  no matching details in the header  \u00B7  calib/darks");
    m.Why = "same camera";
    EXPECT_EQ(m.Display(), "master_dark.fits  -  same camera  \u00B7  calib/darks");
    MasterInfo a, b;
    // Equality goes by the stored values, as no file needs to exist at this path. The modification
    // time is part of it, so a master rewritten in place no longer equals its earlier record.
    a.Path = b.Path = "/nowhere/x.fits";
    EXPECT_EQ(a, b);
    b.ModifiedTicks = 1;
    EXPECT_NE(a, b);
    // Kinds are read either by exact name, with case, or by number. The night masters table relies
    // on both forms.
    EXPECT_EQ(ParseMasterKind("DarkFlat"), MasterKind::DarkFlat);
    EXPECT_EQ(ParseMasterKind("3"), MasterKind::Bias);
    EXPECT_FALSE(ParseMasterKind("dark"));
}

// ---------------------------------------------------------------------------------------------
// Scoring

MasterInfo Perfect(MasterKind kind) {
    // Fills in the fields Score can compare, so that a test changing one rule shows up in the
    // total. Only flats and dark flats carry a filter, and a dark flat gets the short exposure of
    // the flats it belongs to.
    MasterInfo m;
    m.Path = "/calib/master.fits";
    m.Kind = kind;
    m.Camera = "ASI2600MM";
    m.Binning = 1;
    m.Gain = 100;
    m.Temperature = -10;
    m.Offset = 50;
    m.Exposure = kind == MasterKind::DarkFlat ? 2.5 : 300;
    if (kind == MasterKind::Flat || kind == MasterKind::DarkFlat) m.Filter = "Ha";
    m.Date = Utc(2024, 3, 1);
    return m;
}

// The counterpart to Perfect, close to it but deliberately not identical: camera in lower case,
// gain 100.4 against 100, temperature -8 against -10, offset 50.2 against 50. The date is 31 days
// later, inside the span that counts as recent.
LightProfile Lights() {
    LightProfile l;
    l.Camera = "asi2600mm";
    l.Binning = 1;
    l.Gain = 100.4;
    l.Temperature = -8;
    l.Offset = 50.2;
    l.Exposure = 300;
    l.Filter = "Ha";
    l.Date = Utc(2024, 4, 1);
    return l;
}

TEST(MasterScore, PerfectMatchesPerKind) {
    engine::core::ScopedCulture english(engine::core::FormatCulture::English());
    EXPECT_EQ(MasterLibrary::Score(Perfect(MasterKind::Dark), Lights()).Score, 125);
    // The reason quotes the lights' temperature, -8, and not the master's -10. Offset earns no
    // words of its own.
    EXPECT_EQ(MasterLibrary::Score(Perfect(MasterKind::Dark), Lights()).Why,
              "same camera, bin 1, gain 100, -8 \u00B0C, 300 s, recent");
    EXPECT_EQ(MasterLibrary::Score(Perfect(MasterKind::Flat), Lights()).Score, 150);
    // A dark flat is matched to the exposure of the flats, passed as the third argument, and not
    // to the 300 s of the lights.
    EXPECT_EQ(MasterLibrary::Score(Perfect(MasterKind::DarkFlat), Lights(), 2.5).Score, 140);
    EXPECT_EQ(MasterLibrary::Score(Perfect(MasterKind::Bias), Lights()).Score, 100);
}

// Each row leaves nearly everything unset, so the expected score is the weight of a single rule.
// Unknown values on either side are neutral, and a row's two flags tell a definite mismatch from
// something merely unknown.
TEST(MasterScore, RuleTable) {
    engine::core::ScopedCulture english(engine::core::FormatCulture::English());
    struct Case {
        const char* name;
        MasterInfo master;
        LightProfile lights;
        // Exposure of the flats that a dark flat has to serve; empty when it is not known.
        std::optional<double> flats;
        int score;
        std::string why;
        // False only where both exposures are known and differ too much. A master without an
        // exposure, or with one of 0 s, still counts as matching.
        bool exposureMatches;
        // Stays true for a flat whose filter cannot be recognised, even though that costs the same
        // 100 points as a wrong filter. Only a recognised, different filter makes it false.
        bool filterMatches;
    };
    auto bare = [](MasterKind kind, const char* path) {
        MasterInfo m;
        m.Kind = kind;
        m.Path = path;
        return m;
    };
    auto dark = [&](double exposure) {
        MasterInfo m = bare(MasterKind::Dark, "/d/dark.fits");
        m.Exposure = exposure;
        return m;
    };
    auto lights = [](std::optional<double> exposure, std::optional<std::string> filter = std::nullopt) {
        LightProfile l;
        l.Exposure = exposure;
        l.Filter = filter;
        return l;
    };
    auto dated = [](MasterInfo m) {
        m.Date = Utc(2024, 1, 1);
        return m;
    };
    // Three ages around the limits of the date rule. Up to 60 days gives 10 points and the word
    // "recent", 60.5 days gives 5 points without a word, and 181 days gives nothing.
    LightProfile after60 = lights(std::nullopt), after60half = lights(std::nullopt), after181 = lights(std::nullopt);
    after60.Date = Utc(2024, 3, 1);  // 60 days after 1 January 2024
    // Half a day is added in ticks to show that age is compared with its fraction; counted in
    // whole days, this would still be 60 and score 10.
    after60half.Date = DateTime{Utc(2024, 3, 1).Ticks + 12 * 3600 * DateTime::kTicksPerSecond, DateTime::Kind::Utc, 0};
    after181.Date = Utc(2024, 6, 30);
    MasterInfo darkFlat = bare(MasterKind::DarkFlat, "/d/df.fits");
    darkFlat.Exposure = 2.5;
    // Exposure rows show the tolerance from both sides: 310 s lights accept a 300 s dark, 340 s
    // lights do not. A match quotes the lights' exposure for darks but the master's for dark
    // flats, hence "310 s" and "2.5 s".
    const std::vector<Case> cases = {
        {"dark 300 s for 310 s lights", dark(300), lights(310), {}, 25, "310 s", true, true},
        {"dark 300 s for 340 s lights", dark(300), lights(340), {}, -20, "300 s dark for 340 s lights", false, true},
        {"dark without exposure", bare(MasterKind::Dark, "/d/x.fits"), lights(300), {}, 0, "", true, true},
        {"dark of 0 s", dark(0), lights(300), {}, 0, "", true, true},
        {"lights without exposure", dark(300), lights(std::nullopt), {}, 0, "", true, true},
        {"flat named for Ha", bare(MasterKind::Flat, "/f/MasterFlat_Ha_2024.fits"), lights({}, "Ha"), {}, 50,
         "filter Ha", true, true},
        {"flat OIII for Oiii 3nm lights", bare(MasterKind::Flat, "/f/flat-OIII.fits"), lights({}, "Oiii 3nm"), {},
         -100, "filter OIII, not Oiii 3nm", true, false},
        {"flat without a filter word", bare(MasterKind::Flat, "/f/flat_001.fits"), lights({}, "Ha"), {}, -100,
         "filter not recognised", true, true},
        {"dual-band flat", bare(MasterKind::Flat, "/f/dualband_Ha_OIII_flat.fits"), lights({}, "Ha/OIII"), {}, 50,
         "filter Ha/OIII", true, true},
        {"flat for lights without filter", bare(MasterKind::Flat, "/f/flat-OIII.fits"), lights({}), {}, 0, "", true,
         true},
        {"dark flat matching flats", darkFlat, lights({}), 2.6, 25, "2.5 s", true, true},
        {"dark flat for other flats", darkFlat, lights({}), 5, -20, "2.5 s dark flat for 5 s flat", false, true},
        {"dark flat without flats' exposure", darkFlat, lights({}), {}, 0, "2.5 s", true, true},
        {"master 60 days old", dated(bare(MasterKind::Bias, "/b.fits")), after60, {}, 10, "recent", true, true},
        {"master 60.5 days old", dated(bare(MasterKind::Bias, "/b.fits")), after60half, {}, 5, "", true, true},
        {"master 181 days old", dated(bare(MasterKind::Bias, "/b.fits")), after181, {}, 0, "", true, true},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the checks below sit on the same lines for
        // each case.
        SCOPED_TRACE(c.name);
        const MasterMatch m = MasterLibrary::Score(c.master, c.lights, c.flats);
        EXPECT_EQ(m.Score, c.score);
        EXPECT_EQ(m.Why, c.why);
        EXPECT_EQ(m.ExposureMatches, c.exposureMatches);
        EXPECT_EQ(m.FilterMatches, c.filterMatches);
    }
}

TEST(MasterScore, ReasonsUseTheUsersNumberFormat) {
    // The culture holds until the end of the scope. With German set, 120.5 comes out as "120,5",
    // which is why the tests with English text set their own culture.
    engine::core::ScopedCulture german(engine::core::FormatCulture::German());
    MasterInfo m;
    m.Kind = MasterKind::Dark;
    m.Exposure = 120.5;
    LightProfile l;
    l.Exposure = 120.5;
    EXPECT_EQ(MasterLibrary::Score(m, l).Why, "120,5 s");
}

TEST(MasterScore, FilterWords) {
    // A filter word is found even when glued to the word before it, and it is returned as the name
    // spells it, so "lum" stays in lower case.
    EXPECT_EQ(MasterLibrary::FilterInName("FilterSII_flat.fits"), "SII");
    EXPECT_EQ(MasterLibrary::FilterInName("flat-OIII.fits"), "OIII");
    EXPECT_EQ(MasterLibrary::FilterInName("flat_001.fits"), std::nullopt);
    EXPECT_EQ(MasterLibrary::FilterInName("flat_lum.fits"), "lum");
    EXPECT_TRUE(MasterLibrary::NameHasToken("MasterFlat_Ha_2024.fits", "ha"));
    EXPECT_TRUE(MasterLibrary::NameHasToken("flat_HaOIII.fits", "Ha-OIII"));  // letters and digits, 6 ≥ 4
    // A token must match a whole word: "Ha" is not found inside "Hab". One without letters or
    // digits, such as " - ", is reduced to nothing and matches no name.
    EXPECT_FALSE(MasterLibrary::NameHasToken("flat_Hab.fits", "Ha"));
    EXPECT_FALSE(MasterLibrary::NameHasToken("flat_Ha.fits", " - "));
}

// ---------------------------------------------------------------------------------------------
// Library on a database

class MasterLibraryTest : public ::testing::Test {
protected:
    // The order of these members matters: db is built from dir, and cache opens the file named by
    // db. They are destroyed in reverse, so the cache is gone before the folder object.
    ScratchFolder dir;
    std::string db = dir / "scans.db";
    std::unique_ptr<ScanCache> cache = ScanCache::TryOpen(db);
};

TEST_F(MasterLibraryTest, RememberReadsTheHeaderAndRanksCandidates) {
    engine::core::ScopedCulture english(engine::core::FormatCulture::English());
    // dark_a carries the full set of cards, dark_b only camera and exposure, and dark_wide differs
    // in width. The padded camera name and the binning written as 1.0 check that header values are
    // trimmed and converted.
    WriteFits(dir / "calib/darks/dark_a.fits", 8, 6,
              {"INSTRUME= 'ASI2600MM '", "XBINNING=                  1.0", "GAIN    =                  100",
               "CCD-TEMP=                -10.2", "EXPTIME =                300.0", "DATE-OBS= '2024-03-01T22:10:05'"});
    WriteFits(dir / "calib/darks/dark_b.fits", 8, 6, {"INSTRUME= 'ASI2600MM'", "EXPTIME =                 60.0"});
    WriteFits(dir / "calib/darks/dark_wide.fits", 9, 6, {"INSTRUME= 'ASI2600MM'"});
    MasterLibrary library(db);
    const MasterInfo a = library.Remember(dir / "calib/darks/dark_a.fits", MasterKind::Dark);
    EXPECT_EQ(a.Camera, "ASI2600MM");
    EXPECT_EQ(a.Width, 8);
    EXPECT_EQ(a.Binning, 1);
    EXPECT_EQ(a.Temperature, -10.2);
    EXPECT_EQ(a.Date, Utc(2024, 3, 1, 22, 10, 5));
    EXPECT_GT(a.Size, 0);
    library.Remember(dir / "calib/darks/dark_b.fits", MasterKind::Dark);
    library.Remember(dir / "calib/darks/dark_wide.fits", MasterKind::Dark);
    EXPECT_TRUE(library.Knows(a.Path));
    EXPECT_FALSE(library.Knows(dir / "calib/darks/other.fits"));

    // No binning, gain, temperature or date is set, so the reasons below can mention only camera
    // and exposure, although dark_a's header has more.
    LightProfile lights;
    lights.Width = 8;
    lights.Height = 6;
    lights.Camera = "asi2600mm";
    lights.Exposure = 300;
    auto list = library.Candidates(MasterKind::Dark, lights);
    ASSERT_EQ(list.size(), 2u);  // the one a pixel wider is no candidate
    EXPECT_EQ(list[0].Master, a);
    EXPECT_EQ(list[0].Why, "same camera, 300 s");
    // A poor exposure match lowers the rank but does not remove a candidate; only kind and frame
    // size have excluded masters so far.
    EXPECT_EQ(list[1].Why, "same camera, 60 s dark for 300 s lights");
    EXPECT_TRUE(library.Candidates(MasterKind::Flat, lights).empty());

    // The round-trip date form as the sqlite3 tool sees it.
    const std::string cli = ORVELLA_SQLITE3_PATH;
    // CMake's find_program leaves a value ending in NOTFOUND when the tool is absent, and this
    // check is then skipped. Only dark_a has a date, so exactly one row is expected, with seven
    // decimals for the 100 ns ticks.
    if (!cli.empty() && cli.find("NOTFOUND") == std::string::npos) {
        auto [rc, out] = test::RunProgram({cli, db, "SELECT date_obs FROM masters WHERE date_obs IS NOT NULL;"});
        EXPECT_EQ(out, "2024-03-01T22:10:05.0000000Z\n");
    }

    // A file that is gone stays in the table but is no candidate.
    std::filesystem::remove(dir / "calib/darks/dark_b.fits");
    EXPECT_EQ(library.Candidates(MasterKind::Dark, lights).size(), 1u);
    library.Forget(a.Path);
    EXPECT_FALSE(library.Knows(a.Path));
    // A file that cannot be read raises an error instead of being stored as an empty record.
    EXPECT_THROW(library.Remember(dir / "missing.fits", MasterKind::Dark), engine::IoError);
}

TEST_F(MasterLibraryTest, EqualScoresComeOutMostRecentlyUsedFirstAndKindChangesKeepAdded) {
    // Without cards the two files score the same, which leaves the time of last use to decide. b2
    // is remembered last, so b1 can come first only through Touch.
    WriteFits(dir / "b1.fits", 4, 4, {});
    WriteFits(dir / "b2.fits", 4, 4, {});
    MasterLibrary library(db);
    library.Remember(dir / "b1.fits", MasterKind::Bias);
    library.Remember(dir / "b2.fits", MasterKind::Bias);
    LightProfile lights;
    lights.Width = lights.Height = 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // Unix seconds must differ
    library.Touch(dir / "b1.fits");
    auto list = library.Candidates(MasterKind::Bias, lights);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Master.FileName(), "b1.fits");
    // Remembering a known path under another kind moves its record: b1 leaves the bias list and
    // joins the darks, and is not listed twice.
    library.Remember(dir / "b1.fits", MasterKind::Dark);
    EXPECT_EQ(library.Candidates(MasterKind::Bias, lights).size(), 1u);
    EXPECT_EQ(library.Candidates(MasterKind::Dark, lights).size(), 1u);
}

// Two nights' masters of one camera both score as recent for either night: each night's lights
// get the masters taken nearest them, whichever was used last; undated ones keep the last-used order.
TEST_F(MasterLibraryTest, EqualScoresGoToTheMasterNearestTheLightsBeforeTheOneUsedLast) {
    const std::vector<std::string> common = {"INSTRUME= 'ASI294MC'", "GAIN    =                  120",
                                             "CCD-TEMP=                -10.0", "EXPTIME =                120.0"};
    const auto withDate = [&](const char* date) {
        auto cards = common;
        cards.push_back(std::string("DATE-OBS= '") + date + "'");
        return cards;
    };
    WriteFits(dir / "night1/masters/dark_n1.fits", 4, 4, withDate("2025-03-10T12:00:00"));
    WriteFits(dir / "night2/masters/dark_n2.fits", 4, 4, withDate("2025-03-14T12:00:00"));
    MasterLibrary library(db);
    // night1 is both remembered last and touched last, so by last use alone it would win each
    // time. Any case where dark_n2 comes first must therefore be decided by date.
    library.Remember(dir / "night2/masters/dark_n2.fits", MasterKind::Dark);
    library.Remember(dir / "night1/masters/dark_n1.fits", MasterKind::Dark);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // Unix seconds must differ
    library.Touch(dir / "night1/masters/dark_n1.fits");

    LightProfile lights;
    lights.Width = lights.Height = 4;
    lights.Camera = "ASI294MC";
    lights.Gain = 120;
    lights.Temperature = -10;
    lights.Exposure = 120;
    struct Case {
        std::optional<DateTime> night;
        const char* first;
    };
    // Distance counts in both directions. Lights of 13 March, 0:00 lie 2.5 days after the first
    // master and 1.5 days before the second, so the later one wins.
    const std::vector<Case> cases = {
        {Utc(2025, 3, 14, 21, 30), "dark_n2.fits"},
        {Utc(2025, 3, 10, 21, 30), "dark_n1.fits"},
        {Utc(2025, 3, 13, 0, 0), "dark_n2.fits"},
        {std::nullopt, "dark_n1.fits"},  // no date to go by: the one used last
    };
    for (const Case& c : cases) {
        lights.Date = c.night;
        const auto list = library.Candidates(MasterKind::Dark, lights);
        ASSERT_EQ(list.size(), 2u);
        // Guards the premise: if the scores differed, the order below would say nothing about how
        // ties are broken.
        EXPECT_EQ(list[0].Score, list[1].Score);
        EXPECT_EQ(list[0].Master.FileName(), c.first) << (c.night ? "dated lights" : "undated lights");
    }
}

// ---------------------------------------------------------------------------------------------
// Scanner

TEST(MasterScanner, ClassificationTable) {
    // Classify needs both a kind and a sign that the file is a combined master, drawn from the
    // header, the file name or both.
    ScratchFolder dir;
    struct Case {
        const char* file;
        std::vector<std::string> cards;
        std::optional<MasterKind> kind;
        const char* reason;
    };
    // A plain dark frame is refused until a combine count of 2 or more, or a word such as "master"
    // or "stacked", marks it as a master. A header that says light frame overrules the name, but a
    // name that says dark flat refines a header that says only dark. The reason reads "IMAGETYP"
    // even when FRAMETYP supplied the kind.
    const std::vector<Case> cases = {
        {"MasterDark_300s_Bin1.fits", {}, MasterKind::Dark, "dark from file name"},
        {"dark_001.fits", {"IMAGETYP= 'Dark Frame'"}, std::nullopt, ""},
        {"dark_002.fits", {"IMAGETYP= 'Dark Frame'", "NCOMBINE=                   25"}, MasterKind::Dark,
         "dark from IMAGETYP"},
        {"MasterDark_light.fits", {"IMAGETYP= 'Light Frame'"}, std::nullopt, ""},
        {"x1.fits", {"IMAGETYP= 'Master Flat Dark'"}, MasterKind::DarkFlat, "dark flat from IMAGETYP"},
        {"MasterFlatDark.fits", {}, MasterKind::DarkFlat, "dark flat from file name"},
        {"darkflat_master.fits", {"IMAGETYP= 'Dark'"}, MasterKind::DarkFlat, "dark flat from file name"},
        {"mdf_120s.fits", {}, MasterKind::DarkFlat, "dark flat from file name"},
        {"bias_stacked.fits", {}, MasterKind::Bias, "bias from file name"},
        {"offset_master.fits", {}, MasterKind::Bias, "bias from file name"},
        {"x2.fits", {"FRAMETYP= 'Flat'", "STACKCNT=                    2"}, MasterKind::Flat, "flat from IMAGETYP"},
        {"notes_master.fits", {}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / c.file;
        WriteFits(path, 4, 4, c.cards);
        const auto found = MasterScanner::Classify(path);
        // Must be fatal, because the code below dereferences both optionals once the row is known
        // to expect a master.
        ASSERT_EQ(found.has_value(), c.kind.has_value());
        if (!found) continue;
        EXPECT_EQ(found->Kind, *c.kind);
        EXPECT_EQ(found->Reason, c.reason);
    }
    // The name alone would pass as a master dark, but a file that cannot be read as FITS gives no
    // result.
    test::WriteBytes(dir / "broken_master_dark.fits", "not a FITS file");
    EXPECT_FALSE(MasterScanner::Classify(dir / "broken_master_dark.fits"));
    // Words break at capitals as well as at separators and come back in lower case, while digits
    // and the letter after them stay together.
    EXPECT_EQ(MasterScanner::Words("MasterDark_300s"), (std::vector<std::string>{"master", "dark", "300s"}));
}

TEST(MasterScanner, ScanOrderDepthExtensionsAndLimit) {
    ScratchFolder dir;
    WriteFits(dir / "B_dark.fits", 4, 4, {"IMAGETYP= 'Master Dark'"});
    WriteFits(dir / "a_flat.FITS", 4, 4, {"IMAGETYP= 'Master Flat'"});
    WriteFits(dir / "sub/c_bias.fits", 4, 4, {"IMAGETYP= 'Master Bias'"});
    // Four folders down is the last level searched, so four.fits is found and five.fits, one level
    // deeper, is not.
    WriteFits(dir / "1/2/3/4/four.fits", 4, 4, {"IMAGETYP= 'Master Bias'"});
    WriteFits(dir / "1/2/3/4/5/five.fits", 4, 4, {"IMAGETYP= 'Master Bias'"});
    test::WriteBytes(dir / "master_dark.fz", "x");
    test::WriteBytes(dir / "master_dark.tif", "x");
    const MasterScan scan = MasterScanner::Scan(dir.Path().string());
    std::vector<std::string> names;
    for (const auto& m : scan.Masters) names.push_back(std::filesystem::path(m.Path).filename().string());
    // A folder's own files come before its subfolders, and names sort without regard to case:
    // a_flat before B_dark, then folder "1" before "sub".
    EXPECT_EQ(names, (std::vector<std::string>{"a_flat.FITS", "B_dark.fits", "four.fits", "c_bias.fits"}));
    // Files with other extensions are neither looked at nor counted as skipped, so the .fz and
    // .tif files leave both numbers alone.
    EXPECT_EQ(scan.FilesLooked, 4);
    EXPECT_EQ(scan.Skipped, 0);

    ScratchFolder many;
    for (int i = 0; i < 700; ++i) test::WriteBytes(many / ("L_" + std::to_string(i) + ".fits"), "x");
    const MasterScan limited = MasterScanner::Scan(many.Path().string());
    // The limit stops the scan after 600 files. Those are unreadable and so count as skipped too,
    // while the remaining 100 appear in neither number.
    EXPECT_EQ(limited.FilesLooked, 600);
    EXPECT_EQ(limited.Skipped, 600);

    // A linked subfolder is looked into like any other; a link back up ends at the depth limit.
    ScratchFolder linked;
    WriteFits(linked / "calib/d_dark.fits", 4, 4, {"IMAGETYP= 'Master Dark'"});
    ScratchFolder top;
    std::filesystem::create_directory_symlink(linked / "calib", top / "calib");
    // This makes a loop: top/calib/up leads back to top. The file is met at depths 1 and 3, and
    // the next pass would need depth 5, past the limit of 4.
    std::filesystem::create_directory_symlink(top.Path(), linked / "calib/up");
    const MasterScan throughLink = MasterScanner::Scan(top.Path().string());
    ASSERT_FALSE(throughLink.Masters.empty());
    EXPECT_EQ(std::filesystem::path(throughLink.Masters.front().Path).filename(), "d_dark.fits");
    EXPECT_EQ(throughLink.FilesLooked, 2);  // calib/d_dark.fits and calib/up/calib/d_dark.fits

    // With the stop already requested, Scan throws instead of returning a partial list that could
    // pass for a complete one.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(MasterScanner::Scan(dir.Path().string(), stop.get_token()), engine::CancelledError);
}

}  // namespace
}  // namespace halvora::app
