/*
 * Checks that application settings survive the trip to app.json and back, and that broken files,
 * failed writes and a killed process lose as little as possible. One table of members drives much
 * of it: each row sets a non-default value and later checks it, so the same rows fill an object,
 * verify a loaded one and are themselves verified against the field description. The fixture tests
 * write, load and compare inside a temporary folder of their own. The locale, the environment and
 * the shared settings object belong to the whole process, so the tests that change the first two
 * put them back, and the shared object has to be loaded for the first time under the test's own
 * home folder.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "base/AppSettings.h"
#include "base/SyncPaths.h"

using namespace halvora::app;
using halvora::app::testing::EnvGuard;
using halvora::app::testing::ReadFile;
using halvora::app::testing::TempDir;
using halvora::app::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

// Returns the raw text of an expected file from the folder the build passes in as a macro, so
// comparisons with it are byte for byte.
std::string Golden(const char* name) {
    return ReadFile(fs::path(ORVELLA_SETTINGS_GOLDEN_DIR) / name);
}

// Makes a real std::string out of a literal, so that it can stand next to std::nullopt in a list
// of nullable strings or be joined with +.
std::string S(const char* text) { return text; }

// One row per member of app.json: a value different from the default, and the check that it
// came back. The table is written from the member list, independently of the code under test.
struct Member {
    // Must be spelled exactly as in the file, since the first test compares it with the name in
    // the field description.
    const char* name;
    std::function<void(AppSettings&)> set;
    // Compares exactly, without tolerance, and has to be false for a default object; otherwise a
    // member that was never written would pass the round trip.
    std::function<bool(const AppSettings&)> check;
};

// Builds a row from the member's name, which is also turned into the row's text. The value
// expression is pasted into both lambdas and evaluated again on every call, so it must give an
// equal result each time. Braces do not shield commas from the preprocessor, which is why the
// CalibrationFolders vector is wrapped in an extra pair of parentheses.
#define SCALAR(member, value) \
    Member { #member, [](AppSettings& s) { s.member = value; }, [](const AppSettings& s) { return s.member == value; } }

// Called once to fill the settings and again for each check, so it has to return the same values
// every time.
SavedFrame RichFrame() {
    SavedFrame f;
    f.Style = S("Gallery");
    f.TitleFont = S("DejaVu Serif");
    // A null between set strings shows that null is kept inside a nested object and does not turn
    // into an empty string.
    f.SubtitleFont = std::nullopt;
    f.FrameHex = S("101820");
    f.LineHex = S("F3EEE2");
    f.TextHex = S("C0FFEE");
    f.TextSize = 1.75;
    f.BorderWidth = 0;
    f.Align = 2;
    f.SpacedTitle = false;
    f.NotesObjects = false;
    f.NotesStars = false;
    f.NotesConstellations = true;
    f.NotesGrid = true;
    f.NotesCompass = false;
    f.NotesScaleBar = false;
    f.NotesDensity = 0.1;
    f.NotesFont = S("Noto Sans");
    f.NotesTextSize = 0.5;
    f.NotesMarkHex = S("FF0000");
    f.NotesTextHex = S("00FF00");
    f.NotesByKind = true;
    f.NotesSpaced = false;
    f.LogoOn = true;
    f.LogoPath = S("/home/\xC3\xA9t\xC3\xA9/logo+1.png");
    f.LogoPlace = S("BottomRight");
    f.LogoSize = 29.5;
    f.LogoOpacity = 0.123456789;
    return f;
}

// The numbers are picked to strain number formatting: negative values, very small and very large
// ones, and decimals with no exact binary form.
SavedTools RichTools() {
    SavedTools t;
    t.BlurStars = 0.9;
    t.BlurNonstellar = 0.05;
    t.BlurHalos = -0.5;
    t.BlurAutoPsf = false;
    t.BlurPsf = 2.75;
    t.BlurCorrectOnly = true;
    t.StarUnscreen = true;
    t.DenoiseStrength = 1e-05;
    t.DenoiseIterations = 5;
    t.DenoiseSeparateColor = false;
    t.DenoiseSeparateFrequency = false;
    t.DenoiseHfIntensity = 0.1;
    t.DenoiseHfColor = 0.2;
    t.DenoiseLfIntensity = 0.3;
    t.DenoiseLfColor = 0.4;
    // Large enough to be written with an exponent; the round-trip test pins the text as 1.5E+20.
    t.DenoiseScale = 1.5e20;
    t.GradientMethod = 2;
    t.GradientDivide = true;
    t.GradientLocal = true;
    // This double lies just above 0.3 and needs 17 significant digits. Written with 16 it would
    // read back as 0.3 and the exact comparison would fail.
    t.GradientSmoothing = 0.30000000000000004;
    t.GradientDegree = 6;
    t.GradientSmoothness = -0.0001;
    return t;
}

// Compares field by field with ==, so a double has to come back bit-true in value. A field added
// to SavedFrame needs a term here and a value in RichFrame, or its loss on the round trip goes
// unnoticed.
bool SameFrame(const SavedFrame& a, const SavedFrame& b) {
    return a.Style == b.Style && a.TitleFont == b.TitleFont && a.SubtitleFont == b.SubtitleFont &&
           a.FrameHex == b.FrameHex && a.LineHex == b.LineHex && a.TextHex == b.TextHex && a.TextSize == b.TextSize &&
           a.BorderWidth == b.BorderWidth && a.Align == b.Align && a.SpacedTitle == b.SpacedTitle &&
           a.NotesObjects == b.NotesObjects && a.NotesStars == b.NotesStars &&
           a.NotesConstellations == b.NotesConstellations && a.NotesGrid == b.NotesGrid &&
           a.NotesCompass == b.NotesCompass && a.NotesScaleBar == b.NotesScaleBar &&
           a.NotesDensity == b.NotesDensity && a.NotesFont == b.NotesFont && a.NotesTextSize == b.NotesTextSize &&
           a.NotesMarkHex == b.NotesMarkHex && a.NotesTextHex == b.NotesTextHex && a.NotesByKind == b.NotesByKind &&
           a.NotesSpaced == b.NotesSpaced && a.LogoOn == b.LogoOn && a.LogoPath == b.LogoPath &&
           a.LogoPlace == b.LogoPlace && a.LogoSize == b.LogoSize && a.LogoOpacity == b.LogoOpacity;
}

// The same exact comparison for the tool settings; a new field has to be added here and in
// RichTools together.
bool SameTools(const SavedTools& a, const SavedTools& b) {
    return a.BlurStars == b.BlurStars && a.BlurNonstellar == b.BlurNonstellar && a.BlurHalos == b.BlurHalos &&
           a.BlurAutoPsf == b.BlurAutoPsf && a.BlurPsf == b.BlurPsf && a.BlurCorrectOnly == b.BlurCorrectOnly &&
           a.StarUnscreen == b.StarUnscreen && a.DenoiseStrength == b.DenoiseStrength &&
           a.DenoiseIterations == b.DenoiseIterations && a.DenoiseSeparateColor == b.DenoiseSeparateColor &&
           a.DenoiseSeparateFrequency == b.DenoiseSeparateFrequency && a.DenoiseHfIntensity == b.DenoiseHfIntensity &&
           a.DenoiseHfColor == b.DenoiseHfColor && a.DenoiseLfIntensity == b.DenoiseLfIntensity &&
           a.DenoiseLfColor == b.DenoiseLfColor && a.DenoiseScale == b.DenoiseScale &&
           a.GradientMethod == b.GradientMethod && a.GradientDivide == b.GradientDivide &&
           a.GradientLocal == b.GradientLocal && a.GradientSmoothing == b.GradientSmoothing &&
           a.GradientDegree == b.GradientDegree && a.GradientSmoothness == b.GradientSmoothness;
}

// Returns a shared pointer because the list of recent folders holds pointers and may contain null
// entries.
std::shared_ptr<RecentFolder> Folder(const char* path, bool sub, DateTime when, int32_t frames) {
    auto f = std::make_shared<RecentFolder>();
    f->Path = S(path);
    f->Subfolders = sub;
    f->Scanned = when;
    f->Frames = frames;
    return f;
}

// Only the parameters differ between the profiles of the table; the other fields get fixed values.
// Two calls with equal arguments give separate objects with equal contents, which lets the check
// rebuild what it expects.
std::shared_ptr<ScreeningProfile> Profile(const char* name, double trail, double halo, double maxFwhm, bool pixels) {
    auto p = std::make_shared<ScreeningProfile>();
    p->Name = S(name);
    p->Trail = trail;
    p->GlowWarning = 0.33;
    p->MinAltitude = 0;
    p->DimmerStarsPercent = 12.5;
    p->RigSoftRatio = 0;
    p->SessionFwhmRatio = 1.45;
    p->HaloRatio = halo;
    p->MaxFwhm = maxFwhm;
    p->MaxFwhmInPixels = pixels;
    return p;
}

// The order of arguments matters: a is the expected profile and b the loaded one. The last line
// looks at b alone and requires its built-in and custom marks to be unset, as these are not stored
// in the file.
bool SameProfile(const ScreeningProfile& a, const ScreeningProfile& b) {
    return a.Name == b.Name && a.Trail == b.Trail && a.GlowWarning == b.GlowWarning &&
           a.MinAltitude == b.MinAltitude && a.DimmerStarsPercent == b.DimmerStarsPercent &&
           a.RigSoftRatio == b.RigSoftRatio && a.SessionFwhmRatio == b.SessionFwhmRatio &&
           a.HaloRatio == b.HaloRatio && a.MaxFwhm == b.MaxFwhm && a.MaxFwhmInPixels == b.MaxFwhmInPixels &&
           !b.IsBuiltIn && !b.IsCustom && !b.BuiltInLabel && !b.BuiltInDescription;
}

// Sets the entries in the order given. That order is part of what is tested: the Python check
// expects nebula before galaxy in SkyColours.
OrderedMap<NullableString> StringMap(std::initializer_list<std::pair<const char*, NullableString>> entries) {
    OrderedMap<NullableString> m;
    for (const auto& [k, v] : entries) m.Set(k, v);
    return m;
}

// Built once, on the first call, and shared by all tests. The rows must stand in the order of the
// file, because the first test matches them by position. The two dates are static so that the
// lambdas can use them without a capture.
const std::vector<Member>& EveryMember() {
    // The fraction counts units of 100 nanoseconds and the offset counts minutes: 2,500,000 is a
    // quarter of a second and 120 is two hours, so the file shows 22:13:05.25+02:00.
    static const DateTime when1 = *DateTime::FromParts(2024, 5, 1, 22, 13, 5, 2'500'000, DateTime::Kind::Local, 120);
    // The opposite case: no fraction and a negative offset, -300 minutes, written as
    // 23:59:59-05:00.
    static const DateTime when2 = *DateTime::FromParts(2023, 12, 31, 23, 59, 59, 0, DateTime::Kind::Local, -300);
    // Each value has to differ from the default, so rows such as GraXpertPath store null because
    // their default is a string. Others carry awkward text: quotes, a tab, backslashes, angle
    // brackets, an ampersand, non-ASCII letters, and an empty string that must not become null.
    static const std::vector<Member> members = {
        SCALAR(Width, 1600.5),
        SCALAR(Height, 1e-05),
        SCALAR(X, std::optional<double>(-1920)),
        SCALAR(Y, std::optional<double>(0.1)),
        SCALAR(Maximized, true),
        SCALAR(UiScale, 1.25),
        SCALAR(UiScalePicked, true),
        SCALAR(ShowWelcome, false),
        SCALAR(LoadStoredScansAtStart, true),
        SCALAR(StartShowsRecentStacks, true),
        SCALAR(RejectOutliers, false),
        SCALAR(FullResolutionColour, true),
        SCALAR(UseGpu, std::optional<bool>(false)),
        SCALAR(CropCentred, false),
        SCALAR(EditorFolded, NullableString("Tone=Curves,Stars=Removal")),
        SCALAR(CalibrationFolders,
               (std::vector<NullableString>{S("/data/darks"), std::nullopt, S("/data/fl\xC3\xA4ts \"new\"")})),
        Member{"WorkflowFrameSets",
               [](AppSettings& s) {
                   s.WorkflowFrameSets.Set("M31|L", 2);
                   // Added after M31|L although it sorts before it, so a map that sorted its keys
                   // would fail the check by position. The number is the lowest a 32-bit integer
                   // can hold.
                   s.WorkflowFrameSets.Set("A", std::numeric_limits<int32_t>::min());
               },
               [](const AppSettings& s) {
                   return s.WorkflowFrameSets.Size() == 2 && s.WorkflowFrameSets.Entries()[0].first == "M31|L" &&
                          s.WorkflowFrameSets.Entries()[0].second == 2 &&
                          s.WorkflowFrameSets.Entries()[1].second == std::numeric_limits<int32_t>::min();
               }},
        SCALAR(RcAstroPath, NullableString("/opt/rc-astro")),
        SCALAR(GraXpertPath, NullableString()),
        SCALAR(StarNetPath, NullableString("C:\\tools\\starnet2")),
        SCALAR(DeepSnrPath, NullableString("/usr/local/bin/deepsnr\t2")),
        SCALAR(AcceptedLicences, StringMap({{"starnet2", S("0123456789ABCDEF")}, {"deepsnr", std::nullopt}})),
        SCALAR(StarRemoval, NullableString("starnetastro")),
        SCALAR(NoiseReduction, NullableString()),
        Member{"Frame", [](AppSettings& s) { s.Frame = std::make_shared<SavedFrame>(RichFrame()); },
               [](const AppSettings& s) { return s.Frame && SameFrame(*s.Frame, RichFrame()); }},
        Member{"Tools", [](AppSettings& s) { s.Tools = std::make_shared<SavedTools>(RichTools()); },
               [](const AppSettings& s) { return s.Tools && SameTools(*s.Tools, RichTools()); }},
        SCALAR(TemporaryFolder, NullableString("/mnt/scratch")),
        SCALAR(DismissedScales, NullableString("1.2\"/px, 2.4\"/px")),
        SCALAR(KeepStacks, true),
        SCALAR(KeptRecentStacks, 51),
        SCALAR(ShowBuildUp, false),
        SCALAR(NightVision, true),
        SCALAR(ShowStackStats, false),
        SCALAR(FitsHandlerBefore, StringMap({{".fits", S("org.siril")}, {".fit", S("")}})),
        SCALAR(ShowNextSteps, false),
        SCALAR(SummaryMove, NullableString("all")),
        SCALAR(RejectFor, 3),
        SCALAR(CalculateMetrics, true),
        SCALAR(UseCnn, true),
        SCALAR(CnnModel, NullableString("/models/score.onnx")),
        SCALAR(SessionsAsTree, false),
        SCALAR(RailFolded, true),
        SCALAR(InspectorFolded, true),
        SCALAR(RailByTarget, true),
        SCALAR(SessionStretch, true),
        SCALAR(SheetDetail, true),
        SCALAR(SkyConstellations, false),
        SCALAR(SkyObjects, false),
        SCALAR(SkyGrid, false),
        SCALAR(SkyNamedStars, false),
        SCALAR(SkyDetected, true),
        SCALAR(SkyCompass, false),
        SCALAR(SkyVisibleOnly, false),
        SCALAR(SkyDensity, 0.3333333333333333),
        SCALAR(SkyFont, NullableString("DejaVu Sans")),
        SCALAR(SkyTextScale, 2.5),
        SCALAR(SkyLabelBackground, 0.0),
        SCALAR(SkyColours, StringMap({{"nebula", S("FF8800")}, {"galaxy", S("88AAFF")}})),
        Member{"RecentFolders",
               [](AppSettings& s) {
                   // The null in the middle must keep its place, so that the third entry is still
                   // the third after loading.
                   s.RecentFolders = {Folder("/nights/2024-05-01", true, when1, 412), nullptr,
                                      Folder("/nights/old", false, when2, 0)};
               },
               [](const AppSettings& s) {
                   // The size and the pointers are tested first; && stops at the first failure, so
                   // a short list or a lost entry gives a failed check and not a crash.
                   return s.RecentFolders.size() == 3 && s.RecentFolders[0] && !s.RecentFolders[1] &&
                          s.RecentFolders[2] && s.RecentFolders[0]->Path == S("/nights/2024-05-01") &&
                          s.RecentFolders[0]->Subfolders && s.RecentFolders[0]->Scanned == when1 &&
                          s.RecentFolders[0]->Frames == 412 && s.RecentFolders[2]->Scanned == when2 &&
                          !s.RecentFolders[2]->Subfolders;
               }},
        Member{"Profiles",
               [](AppSettings& s) {
                   s.Profiles = {Profile("Mine", 0.1, 1.25, 2.5, false), Profile("Wide field", 0.3, 2, 4, true)};
               },
               [](const AppSettings& s) {
                   // Expected profile first, loaded one second, as SameProfile requires. The size
                   // test before it guards the two index accesses.
                   return s.Profiles.size() == 2 && SameProfile(*Profile("Mine", 0.1, 1.25, 2.5, false), *s.Profiles[0]) &&
                          SameProfile(*Profile("Wide field", 0.3, 2, 4, true), *s.Profiles[1]);
               }},
        SCALAR(ProfileName, NullableString("Mine")),
        SCALAR(MultiFolderRoot, NullableString("/nights")),
        SCALAR(MoveMode, NullableString("tree")),
        SCALAR(RejectedSubfolder, NullableString("bad <ones>")),
        SCALAR(GoodSubfolder, NullableString("keep & use")),
        SCALAR(MoveRoot, NullableString("/sorted")),
        SCALAR(TargetOverrides, StringMap({{"ngc 7000", S("North America")}})),
        Member{"GearEquipment",
               [](AppSettings& s) {
                   // A double cannot hold 2^63 - 1 and would round it to 2^63, so this passes only
                   // if the number stays an integer all the way through.
                   s.GearEquipment.Set("scope", std::numeric_limits<int64_t>::max());
                   s.GearEquipment.Set("camera", -1);
               },
               [](const AppSettings& s) {
                   return s.GearEquipment.Size() == 2 &&
                          *s.GearEquipment.Find("scope") == std::numeric_limits<int64_t>::max() &&
                          *s.GearEquipment.Find("camera") == -1;
               }},
    };
    return members;
}

// Starts from the defaults and applies every row. Each row touches only its own member, so the
// result does not depend on their order.
AppSettings RichSettings() {
    AppSettings s;
    for (const auto& m : EveryMember()) m.set(s);
    return s;
}

// GoogleTest creates a new fixture object for each test, so no app.json or kept copy carries over
// from one to the next.
class AppSettingsFile : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are initialised from it, and members are
    // initialised in the order of declaration.
    TempDir dir;
    // The fixture only names this path. Tests that write the file by hand create the folder first,
    // while those that start with a save leave that to SaveTo.
    fs::path file = dir.Path() / "Halvora" / "app.json";
    fs::path bad = dir.Path() / "Halvora" / "app.json.bad";
};

// Guards the table itself. The other tests loop over the rows, so a member without a row would be
// skipped there in silence.
TEST(AppSettingsMembers, TableCoversEveryMemberInFileOrder) {
    // The member names of the table, in order, are exactly the members the file holds.
    std::vector<std::string> names;
    for (const auto& f : AppSettings::JsonDescription().Fields()) names.push_back(f.Name);
    // The fixed count makes a new member fail here until it has a row. The Python script repeats
    // the 68, and the broken-file notices depend on it too. These are asserts because the loop
    // below indexes both lists together.
    ASSERT_EQ(names.size(), 68u);
    ASSERT_EQ(EveryMember().size(), 68u);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], EveryMember()[i].name);
    // Every row's value differs from the default, so the round trip below proves something.
    const AppSettings defaults;
    for (const auto& m : EveryMember()) EXPECT_FALSE(m.check(defaults)) << m.name;
}

TEST(AppSettingsDefaults, ConstructorValues) {
    const AppSettings s;
    EXPECT_EQ(s.Width, 1280);
    EXPECT_EQ(s.Height, 800);
    // Tests that the optional is empty, which is not the same as a stored position of 0.
    EXPECT_FALSE(s.X);
    EXPECT_FALSE(s.Y);
    EXPECT_FALSE(s.UseGpu);
    EXPECT_FALSE(s.Frame);
    EXPECT_FALSE(s.Tools);
    EXPECT_EQ(s.RejectFor, 15);
    EXPECT_EQ(s.KeptRecentStacks, 12);
    EXPECT_EQ(s.MoveMode, S("subfolder"));
    EXPECT_FALSE(s.ProfileName);
}

TEST_F(AppSettingsFile, FreshStartWritesTheGoldenFile) {
    SettingsLoadReport load;
    // A missing file is the normal first start: it gives the defaults and FileFound is false.
    const AppSettings s = AppSettings::LoadFrom(file, &load);
    EXPECT_FALSE(load.FileFound);
    EXPECT_FALSE(fs::exists(file));  // nothing written until the first save
    const SettingsSaveReport saved = s.SaveTo(file);
    ASSERT_TRUE(saved.Written) << saved.Problem;
    EXPECT_TRUE(saved.Repaired.empty());
    // Any change to a default, to the member order or to the formatting shows up here and calls
    // for a new expected file.
    EXPECT_EQ(ReadFile(file), Golden("default-app.json"));
    // The folder may later hold the sign-in token: owner only.
    struct stat st{};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions; 0700 means that only the owner
    // may list, enter or change the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No temporary left behind.
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(e.path().filename(), "app.json") << e.path();
}

TEST_F(AppSettingsFile, EveryMemberRoundTripsWithIdenticalFilesInEveryLocale) {
    const AppSettings original = RichSettings();
    std::vector<std::string> texts;
    // Switching to German and back gives six texts, two per round, which must all be equal.
    for (const char* locale : {"C", "de_DE.UTF-8", "C"}) {
        // setlocale returns null when a locale is not installed. Stopping here keeps the test from
        // passing without ever having run under a decimal comma.
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        ASSERT_TRUE(original.SaveTo(file).Written);
        texts.push_back(ReadFile(file));
        SettingsLoadReport report;
        const AppSettings loaded = AppSettings::LoadFrom(file, &report);
        EXPECT_FALSE(report.UsedDefaults) << report.Problem;
        for (const auto& m : EveryMember()) EXPECT_TRUE(m.check(loaded)) << m.name << " in " << locale;
        // Saving what was just loaded shows that reading loses nothing that writing would reveal,
        // even where a row's check does not look.
        ASSERT_TRUE(loaded.SaveTo(file).Written);
        texts.push_back(ReadFile(file));
    }
    // The locale holds for the whole process, so it is put back for later tests: an empty name
    // takes the one from the environment, "C" is the state a program starts in.
    std::setlocale(LC_ALL, std::getenv("ORVELLA_SET_LOCALE") ? "" : "C");
    for (const auto& t : texts) EXPECT_EQ(t, texts[0]);
    // The German locale must not leak a decimal comma into the file.
    EXPECT_NE(texts[0].find("\"Width\": 1600.5,"), std::string::npos);
    EXPECT_NE(texts[0].find("\"DenoiseScale\": 1.5E+20,"), std::string::npos);
    EXPECT_NE(texts[0].find("\"Scanned\": \"2024-05-01T22:13:05.25+02:00\""), std::string::npos);
    EXPECT_NE(texts[0].find("\"Scanned\": \"2023-12-31T23:59:59-05:00\""), std::string::npos);
}

TEST_F(AppSettingsFile, IndependentReaderSeesTheSameValues) {
    // Python's json module reads the file written with every member set and compares a selection
    // of values, including escaped text, with what was stored.
    const std::string python = ORVELLA_PYTHON_PATH;
    // Checked separately so that a missing interpreter is reported by its path and not as a failed
    // comparison.
    ASSERT_TRUE(fs::exists(python)) << python;
    ASSERT_TRUE(RichSettings().SaveTo(file).Written);
    const fs::path script = dir.Path() / "check.py";
    WriteFile(script,
              "import json, sys\n"
              "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
              "assert len(d) == 68, len(d)\n"
              "assert d['Width'] == 1600.5 and d['Height'] == 1e-05 and d['X'] == -1920\n"
              "assert d['CalibrationFolders'] == ['/data/darks', None, '/data/fl\\u00e4ts \"new\"']\n"
              "assert d['Frame']['LogoPath'] == '/home/\\u00e9t\\u00e9/logo+1.png'\n"
              "assert d['Frame']['SubtitleFont'] is None\n"
              "assert d['Tools']['GradientSmoothing'] == 0.30000000000000004\n"
              "assert d['Tools']['DenoiseIterations'] == 5 and isinstance(d['Tools']['DenoiseIterations'], int)\n"
              "assert d['SkyDensity'] == 1/3\n"
              "assert list(d['SkyColours']) == ['nebula', 'galaxy']\n"
              "assert d['GearEquipment']['scope'] == 2**63 - 1\n"
              "assert d['RecentFolders'][1] is None\n"
              "assert list(d['Profiles'][0]) == ['Name','Trail','GlowWarning','MinAltitude','DimmerStarsPercent',"
              "'RigSoftRatio','SessionFwhmRatio','HaloRatio','MaxFwhm','MaxFwhmInPixels']\n"
              "assert d['RejectedSubfolder'] == 'bad <ones>' and d['GoodSubfolder'] == 'keep & use'\n"
              "assert d['DeepSnrPath'] == '/usr/local/bin/deepsnr\\t2'\n"
              "raw = open(sys.argv[1], 'rb').read()\n"
              "assert all(b < 0x80 for b in raw), 'non-ASCII byte in the file'\n"
              "assert b'\\\\u00E9' in raw and b'\\\\u0026' in raw and b'\\\\u003C' in raw and b'\\\\u0022' in raw\n");
    const std::string command = "PYENV_VERSION=system " + python + " " + script.string() + " " + file.string();
    // A failed assert ends Python with a non-zero status, so 0 means that every line of the script
    // held.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// Unusual but acceptable files: each must load without a reported problem and without leaving a
// bad copy.
TEST_F(AppSettingsFile, AcceptedFilesOfTheEdgeCases) {
    struct Case {
        const char* name;
        std::string text;
        std::function<void(const AppSettings&)> check;
    };
    // Two rules are easy to miss. A scale other than 1 counts as picked even if the file says
    // false, while a scale of 1 leaves the stored flag alone. The nesting case has one object, 62
    // arrays and an innermost empty array, 64 levels in all, which must still be accepted although
    // the member is unknown.
    const Case cases[] = {
        {"only Width", "{\"Width\": 1600}",
         [](const AppSettings& s) {
             EXPECT_EQ(s.Width, 1600);
             EXPECT_EQ(s.Height, 800);
             EXPECT_FALSE(s.UiScalePicked);
         }},
        {"scale not 1 is picked", "{\"UiScale\": 1.25, \"UiScalePicked\": false}",
         [](const AppSettings& s) { EXPECT_TRUE(s.UiScalePicked); }},
        {"scale 1 keeps picked", "{\"UiScale\": 1.0, \"UiScalePicked\": true}",
         [](const AppSettings& s) { EXPECT_TRUE(s.UiScalePicked); }},
        {"byte-order mark", "\xEF\xBB\xBF{\"Height\": 900}", [](const AppSettings& s) { EXPECT_EQ(s.Height, 900); }},
        {"null document", "null", [](const AppSettings& s) { EXPECT_EQ(s.Width, 1280); }},
        {"wrong case skipped", "{\"width\": 10}", [](const AppSettings& s) { EXPECT_EQ(s.Width, 1280); }},
        {"last duplicate wins", "{\"Width\": 10, \"Width\": 20}", [](const AppSettings& s) { EXPECT_EQ(s.Width, 20); }},
        {"unknown members skipped", "{\"Gone\": {\"a\": [1, 2, {}]}, \"Old\": [null], \"Height\": 5}",
         [](const AppSettings& s) { EXPECT_EQ(s.Height, 5); }},
        {"null optional", "{\"UseGpu\": null, \"X\": null}", [](const AppSettings& s) { EXPECT_FALSE(s.UseGpu); }},
        {"null collections read as empty", "{\"RecentFolders\": null, \"SkyColours\": null, \"Frame\": null}",
         [](const AppSettings& s) {
             // Null is accepted for collections and read as empty. For a plain number such as
             // Width, null counts as an unreadable value, as the broken-file test shows.
             EXPECT_TRUE(s.RecentFolders.empty());
             EXPECT_TRUE(s.SkyColours.Empty());
         }},
        {"null strings stay null", "{\"StarRemoval\": null}", [](const AppSettings& s) { EXPECT_FALSE(s.StarRemoval); }},
        {"RejectFor as flags", "{\"RejectFor\": 3}", [](const AppSettings& s) { EXPECT_EQ(s.RejectFor, 3); }},
        {"profile computed members ignored",
         "{\"Profiles\": [{\"Name\": \"P\", \"IsBuiltIn\": true, \"BuiltInLabel\": \"X\", \"Label\": 5}]}",
         [](const AppSettings& s) {
             ASSERT_EQ(s.Profiles.size(), 1u);
             // The stored true is ignored, and so is the Label of 5, whose type would not even
             // fit; Label() takes its text from the name.
             EXPECT_FALSE(s.Profiles[0]->IsBuiltIn);
             EXPECT_FALSE(s.Profiles[0]->BuiltInLabel);
             EXPECT_EQ(s.Profiles[0]->HaloRatio, 1.3);
             EXPECT_EQ(s.Profiles[0]->Label(), "P");
         }},
        {"nested tools keep their defaults", "{\"Tools\": {\"BlurPsf\": 5}}",
         [](const AppSettings& s) {
             ASSERT_TRUE(s.Tools);
             EXPECT_EQ(s.Tools->BlurPsf, 5);
             // Only BlurPsf is in the text, so the rest of the nested object must come from its
             // own defaults and not from zeros.
             EXPECT_EQ(s.Tools->DenoiseScale, 30);
         }},
        {"nesting of 64 levels", "{\"Deep\": " + std::string(62, '[') + "[]" + std::string(62, ']') + "}",
         [](const AppSettings& s) { EXPECT_EQ(s.Width, 1280); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(file.parent_path());
        WriteFile(file, c.text);
        SettingsLoadReport report;
        const AppSettings s = AppSettings::LoadFrom(file, &report);
        EXPECT_TRUE(report.Problem.empty()) << report.Problem;
        // The copy is not removed between cases, so none of the files so far may have produced
        // one.
        EXPECT_FALSE(fs::exists(bad));
        c.check(s);
    }
}

// A bad value costs that value only; a damaged file keeps what stands before the damage. The file
// as it was survives byte for byte as app.json.bad, and the report says in one sentence what went.
TEST_F(AppSettingsFile, BrokenFilesKeepEveryValueThatReadsAndAreKept) {
    // One object and 65 arrays make 66 levels, past the 64 accepted above. Width stands before the
    // deep part and must survive it.
    const std::string deep = "{\"Width\": 1600, \"Deep\": " + std::string(65, '[') + std::string(65, ']') + "}";
    // A million opening brackets would exhaust the stack of a reader that recursed without a
    // limit; here it must simply end in defaults.
    const std::string bomb = std::string(1'000'000, '[');
    std::string binary(4096, '\0');
    // Gives the same bytes on every run. As 7919 is odd, each stretch of 256 bytes contains every
    // byte value once, zero included.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) & 0xFF);
    const std::vector<std::string> all = [] {
        std::vector<std::string> names;
        for (const auto& f : AppSettings::JsonDescription().Fields()) names.push_back(f.Name);
        return names;
    }();
    // Relies on Width being the first member. These are the names reported when reading stops
    // somewhere after it.
    const std::vector<std::string> afterWidth(all.begin() + 1, all.end());
    const std::string kept = "; the file as it was is kept as app.json.bad.";
    const std::string everything = "app.json could not be read, so every setting is back at its default" + kept;
    // Leaving out Width gives 67 names: four are spelled out and 63 are counted. With up to three
    // names, the cases below expect the full list.
    const std::string pastWidth =
        "The settings Height, X, Y, Maximized and 63 more in app.json could not be read and are back at their defaults" +
        kept;
    struct Case {
        std::string text;
        double width;           // Width after the load: 1600 where the file's value survives
        int32_t keptStacks;     // KeptRecentStacks likewise (20 in the file)
        // Names come in the order in which the text is read: RejectFor stands before Maximized in
        // one case, although Maximized comes first in the member order. Nested values carry a path
        // such as Tools.DenoiseIterations or RecentFolders[0].Scanned. The list is empty where the
        // text held no settings object to begin with, and for mere trailing text.
        std::vector<std::string> reset;
        std::string notice;
    };
    // Some expectations need a reason. In the cut-off file Height ends in 9, which might be the
    // start of 900, so it is not trusted. 1e400 exceeds the range of a double, and 2147483648 is
    // one more than a 32-bit integer holds. A bad field in a nested object costs only that field,
    // but a bad map entry, or a list element of the wrong type, resets the whole collection.
    const Case cases[] = {
        {"{\"Width\": \"1280\", \"KeptRecentStacks\": 20}", 1280, 20, {"Width"},
         "The setting Width in app.json could not be read and is back at its default" + kept},
        {"{\"Width\": 1600, \"Height\": 9", 1600, 12, afterWidth, pastWidth},  // cut off
        {"", 1280, 12, {}, everything},
        {"{\"Width\": null, \"KeptRecentStacks\": 20}", 1280, 20, {"Width"},
         "The setting Width in app.json could not be read and is back at its default" + kept},
        {"{\"Width\": 1e400, \"KeptRecentStacks\": 20}", 1280, 20, {"Width"},
         "The setting Width in app.json could not be read and is back at its default" + kept},
        {"{\"Width\": NaN}", 1280, 12, all, everything},
        {"{\"Width\": 1600, \"KeptRecentStacks\": 99999999999}", 1600, 12, {"KeptRecentStacks"},
         "The setting KeptRecentStacks in app.json could not be read and is back at its default" + kept},
        {"{\"Width\": 1600, \"KeptRecentStacks\": 12.5}", 1600, 12, {"KeptRecentStacks"},
         "The setting KeptRecentStacks in app.json could not be read and is back at its default" + kept},
        {"{\"Width\": 1600, \"KeptRecentStacks\": 12.5, \"RejectFor\": \"Roundness\", \"Maximized\": null}", 1600,
         12, {"KeptRecentStacks", "RejectFor", "Maximized"},
         "The settings KeptRecentStacks, RejectFor and Maximized in app.json could not be read and are back at their "
         "defaults" + kept},
        {"{\"GearEquipment\": {\"a\": 1e30}, \"Width\": 1600}", 1600, 12, {"GearEquipment"},
         "The setting GearEquipment in app.json could not be read and is back at its default" + kept},
        {"{\"WorkflowFrameSets\": {\"a\": 2147483648}, \"Width\": 1600}", 1600, 12, {"WorkflowFrameSets"},
         "The setting WorkflowFrameSets in app.json could not be read and is back at its default" + kept},
        {"{\"Tools\": {\"DenoiseIterations\": 2.5, \"BlurPsf\": 5}, \"Width\": 1600}", 1600, 12,
         {"Tools.DenoiseIterations"},
         "The setting Tools.DenoiseIterations in app.json could not be read and is back at its default" + kept},
        {"{\"RecentFolders\": [{\"Scanned\": \"yesterday\"}], \"Width\": 1600}", 1600, 12, {"RecentFolders[0].Scanned"},
         "The setting RecentFolders[0].Scanned in app.json could not be read and is back at its default" + kept},
        {"{\"Profiles\": [5], \"Width\": 1600}", 1600, 12, {"Profiles"},
         "The setting Profiles in app.json could not be read and is back at its default" + kept},
        {"{\"Frame\": [], \"Width\": 1600}", 1600, 12, {"Frame"},
         "The setting Frame in app.json could not be read and is back at its default" + kept},
        {"{\"Width\": 1600} trailing", 1600, 12, {},
         "app.json holds text past its end that could not be read and was left out" + kept},
        {"{\"Width\": 1600,}", 1600, 12, afterWidth, pastWidth},
        {"[]", 1280, 12, {}, everything},
        {deep, 1600, 12, afterWidth, pastWidth},
        {bomb, 1280, 12, {}, everything},
        {binary, 1280, 12, {}, everything},
    };
    for (const auto& c : cases) {
        // Shortened because one of the texts is a million characters long.
        SCOPED_TRACE(c.text.substr(0, 60));
        // Without this the previous case's copy would still be there, and the checks below could
        // not tell whose it is. Removing a file that does not exist is not an error.
        fs::remove(bad);
        fs::create_directories(file.parent_path());
        WriteFile(file, c.text);
        SettingsLoadReport report;
        const AppSettings s = AppSettings::LoadFrom(file, &report);
        EXPECT_FALSE(report.Problem.empty());
        EXPECT_EQ(report.KeptBadCopy, bad);
        // Shows that values before the damage, and in a sound file after a single bad value, are
        // kept and not reset along with it.
        EXPECT_EQ(s.Width, c.width);
        EXPECT_EQ(s.KeptRecentStacks, c.keptStacks);
        EXPECT_EQ(report.Reset, c.reset);
        EXPECT_EQ(report.Notice, c.notice);
        ASSERT_TRUE(fs::exists(bad));
        EXPECT_EQ(ReadFile(bad), c.text);  // the broken file survives byte for byte
        // The next save writes a sound file with what was kept, without touching the copy.
        ASSERT_TRUE(s.SaveTo(file).Written);
        SettingsLoadReport again;
        const AppSettings reread = AppSettings::LoadFrom(file, &again);
        // The saved file must load without any notice, so the user is told about the damage once
        // and not at every start.
        EXPECT_TRUE(again.Notice.empty()) << again.Notice;
        EXPECT_EQ(reread.Width, c.width);
        EXPECT_EQ(reread.KeptRecentStacks, c.keptStacks);
        EXPECT_EQ(ReadFile(bad), c.text);
    }
}

// Each bad load keeps its own copy: the newest as app.json.bad, earlier ones numbered on, a few.
TEST_F(AppSettingsFile, EarlierBadCopiesAreKeptNumbered) {
    fs::create_directories(file.parent_path());
    std::vector<std::string> texts;
    // Two rounds more than the number of copies kept, so the two oldest must have been dropped by
    // the end. Each round loads its file twice; if the repeat were kept as well, the numbered
    // copies would no longer line up with the texts.
    for (int i = 0; i < AppSettings::kBadCopies + 2; ++i) {
        // A fraction does not fit this whole-number setting, so every file is broken, and the
        // counter makes each one different.
        texts.push_back("{\"KeptRecentStacks\": " + std::to_string(i) + ".5}");
        WriteFile(file, texts.back());
        SettingsLoadReport report;
        AppSettings::LoadFrom(file, &report);
        EXPECT_EQ(report.KeptBadCopy, bad);
        // The same broken file loaded again is not kept twice.
        AppSettings::LoadFrom(file, &report);
    }
    EXPECT_EQ(ReadFile(bad), texts.back());
    for (int n = 2; n <= AppSettings::kBadCopies; ++n) {
        fs::path numbered = bad;
        numbered += "." + std::to_string(n);
        ASSERT_TRUE(fs::exists(numbered)) << numbered;
        // The copy without a number is the newest text, number 2 the one before it, and number n
        // lies n places from the end. With two texts too many, the highest number holds texts[2],
        // and the first two are gone.
        EXPECT_EQ(ReadFile(numbered), texts[texts.size() - size_t(n)]);
    }
    fs::path past = bad;
    past += "." + std::to_string(AppSettings::kBadCopies + 1);
    // The limit is exact: one number further there must be nothing.
    EXPECT_FALSE(fs::exists(past));
}

TEST_F(AppSettingsFile, OversizedFileIsNotReadIntoMemory) {
    fs::create_directories(file.parent_path());
    {
        // The inner block closes the stream, so the text is on disk before the file is resized.
        std::ofstream out(file, std::ios::binary);
        out << "{\"Width\": 1600";
    }
    // One byte over the limit is the smallest size that has to be refused.
    fs::resize_file(file, kMaxSettingsFileBytes + 1);  // sparse: no real disk use
    SettingsLoadReport report;
    const AppSettings s = AppSettings::LoadFrom(file, &report);
    EXPECT_TRUE(report.UsedDefaults);
    // The text starts with a valid Width of 1600, which a parser would have kept as in the cut-off
    // case. Getting 1280 shows that the size was enough to refuse the file.
    EXPECT_EQ(s.Width, 1280);
    EXPECT_TRUE(fs::exists(bad));
}

// JSON has no way to write NaN or infinity, so a single such value must not make the whole save
// fail or the file unreadable.
TEST_F(AppSettingsFile, NonFiniteValuesAreWrittenAsDefaultsAndReported) {
    AppSettings s;
    s.Width = std::nan("");
    s.X = std::numeric_limits<double>::infinity();
    s.Tools = std::make_shared<SavedTools>();
    s.Tools->BlurPsf = -std::numeric_limits<double>::infinity();
    s.Profiles = {std::make_shared<ScreeningProfile>()};
    s.Profiles[0]->HaloRatio = std::nan("");
    s.Height = 900;
    const SettingsSaveReport report = s.SaveTo(file);
    ASSERT_TRUE(report.Written) << report.Problem;
    // The names follow the file order and use the same path form as the load report.
    EXPECT_EQ(report.Repaired,
              (std::vector<std::string>{"Width", "X", "Tools.BlurPsf", "Profiles[0].HaloRatio"}));
    EXPECT_TRUE(std::isnan(s.Width));  // the object in memory is left as it is
    SettingsLoadReport load;
    const AppSettings back = AppSettings::LoadFrom(file, &load);
    EXPECT_FALSE(load.UsedDefaults) << load.Problem;
    EXPECT_EQ(back.Width, 1280);
    // X is optional and its default is empty, so the infinite position comes back as no position
    // at all.
    EXPECT_FALSE(back.X);
    EXPECT_EQ(back.Tools->BlurPsf, 3.0);
    EXPECT_EQ(back.Profiles[0]->HaloRatio, 1.3);
    EXPECT_EQ(back.Height, 900);  // the change next to the bad value is not lost
}

TEST_F(AppSettingsFile, SaveIntoAnUnusableFolderReportsAndKeepsMemory) {
    // A regular file where the path needs a folder makes creating the folder fail whatever rights
    // the process has.
    WriteFile(dir.Path() / "blocker", "x");
    AppSettings s;
    s.Width = 1000;
    const SettingsSaveReport report = s.SaveTo(dir.Path() / "blocker" / "sub" / "app.json");
    // The failure arrives in the report and not as an exception, and the object keeps the user's
    // change for another try.
    EXPECT_FALSE(report.Written);
    EXPECT_FALSE(report.Problem.empty());
    EXPECT_EQ(s.Width, 1000);
}

TEST_F(AppSettingsFile, FailedWriteLeavesThePreviousFileIntact) {
    AppSettings first;
    first.Width = 1111;
    ASSERT_TRUE(first.SaveTo(file).Written);
    const std::string before = ReadFile(file);
    // A folder where this process's temporary would go makes the write fail (also for root).
    const fs::path blocked = file.string() + "." + std::to_string(::getpid()) + ".tmp";
    // The inner folder keeps the blocking one from being empty, so it cannot be cleared away by a
    // simple remove or replaced by a rename.
    fs::create_directories(blocked / "x");
    AppSettings second;
    second.Width = 2222;
    const SettingsSaveReport report = second.SaveTo(file);
    EXPECT_FALSE(report.Written);
    EXPECT_NE(report.Problem.find("Could not write"), std::string::npos) << report.Problem;
    fs::remove_all(blocked);
    // The old file must be untouched even though the save of the new values had begun.
    EXPECT_EQ(ReadFile(file), before);
}

TEST_F(AppSettingsFile, KillingTheProcessMidSaveKeepsAWholeFile) {
    // A child saves two large, different settings in turn, without end; it is killed at varied
    // moments. Each time app.json must be one of the two complete files, never a mix or a cut.
    AppSettings a = RichSettings();
    AppSettings b;
    for (int i = 0; i < 4000; ++i) {
        // Thousands of entries make each save long enough for the kill to fall in the middle of
        // one. The differing folder names make the two files easy to tell apart.
        a.CalibrationFolders.push_back(S("/data/calibration/a/folder-") + std::to_string(i));
        b.CalibrationFolders.push_back(S("/data/calibration/b/other-folder-") + std::to_string(i));
    }
    // Done before the first child starts, so that a complete file exists from the beginning.
    ASSERT_TRUE(b.SaveTo(file).Written);
    // Taken from the serializer and not from a saved file, so the comparison below also requires
    // SaveTo to write exactly this text.
    const std::string textA = SettingsJsonContext::Serialize(a);
    const std::string textB = ReadFile(file);
    // The wait before the kill changes with the round, in microseconds: 300 in round 0, 1031 in
    // round 1, and 417 in round 7, where 5117 wraps round to 117.
    for (int round = 0; round < 12; ++round) {
        // The child uses this pipe to say that its first save is done; the parent's wait is then
        // counted from a process that is busy saving.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child works on its own copies of both settings. Its loop has no exit, so it never
        // returns into the test runner and ends only by being killed.
        if (child == 0) {
            ::close(ready[0]);
            bool signalled = false;
            for (int i = 0;; ++i) {
                (i % 2 ? b : a).SaveTo(file);
                if (!signalled) {
                    (void)!::write(ready[1], "r", 1);
                    signalled = true;
                }
            }
        }
        ::close(ready[1]);
        char c = 0;
        // The parent has closed its own writing end, so if the child dies before its first save
        // this read returns 0 and the test fails instead of waiting for ever.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(300 + round * 731 % 5000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Confirms that a signal ended the child; one that had left by itself would not have been
        // interrupted while saving.
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string now = ReadFile(file);
        EXPECT_TRUE(now == textA || now == textB) << "round " << round << ", " << now.size() << " bytes";
        SettingsLoadReport report;
        AppSettings::LoadFrom(file, &report);
        EXPECT_FALSE(report.UsedDefaults) << report.Problem;
        // What a killed save can leave is its own temporary, never a damaged target.
        for (const auto& e : fs::directory_iterator(file.parent_path())) {
            const std::string name = e.path().filename().string();
            // The temporary carries the process number of the child that wrote it, so a leftover
            // must belong to this round.
            EXPECT_TRUE(name == "app.json" || name == "app.json." + std::to_string(child) + ".tmp") << name;
            // Cleared so that the next round finds only what its own child leaves.
            if (name != "app.json") fs::remove(e.path());
        }
    }
}

TEST(AppSettingsShared, CurrentReadsTheRoamingFolderOnce) {
    TempDir home;
    EnvGuard h("HOME", home.Path().string());
    // With this variable unset the configuration folder falls back to .config under the home
    // folder, which the guard above has redirected.
    EnvGuard c("XDG_CONFIG_HOME", std::nullopt);
    const fs::path folder = home.Path() / ".config" / "Halvora";
    fs::create_directories(folder);
    WriteFile(folder / "app.json", "{\"Width\": 1700, \"NightVision\": true}");
    EXPECT_EQ(AppSettings::FilePath(), folder / "app.json");
    // The first call reads the file and later calls return the same object, so the environment and
    // the file must be ready before it. An earlier call in this process would have fixed other
    // values.
    AppSettings& current = AppSettings::Current();
    EXPECT_EQ(&current, &AppSettings::Current());
    EXPECT_EQ(current.Width, 1700);
    EXPECT_TRUE(current.NightVision);
    current.Height = 640;
    ASSERT_TRUE(current.Save().Written);
    // Load reads the file into a separate object, so the 640 seen here comes from the disk and not
    // from the shared settings.
    EXPECT_EQ(AppSettings::Load().Height, 640);
    WriteFile(folder / "app.json", "{\"Width\": 1}");
    EXPECT_EQ(AppSettings::Current().Width, 1700);  // never reloaded during the run
}

// Anything below 1 gives the default of 12, and anything above 50 gives 50. The limit applies when
// the value is used, not when it is stored: the member table saves 51 and gets 51 back.
TEST(AppSettingsRanges, KeptRecentStacks) {
    const std::pair<int32_t, int32_t> cases[] = {{-5, 12}, {0, 12}, {1, 1}, {12, 12}, {50, 50}, {51, 50}};
    for (const auto& [stored, used] : cases) {
        AppSettings s;
        s.KeptRecentStacks = stored;
        EXPECT_EQ(s.KeptRecentStacksInRange(), used) << stored;
    }
}

}  // namespace
