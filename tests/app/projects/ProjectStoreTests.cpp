// Project folders and "project.json": naming, listing, reading with every fallback and the two
// older-file rules, writing (python3's json as the outside reader).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/Error.h"
#include "projects/ProjectStore.h"
#include "StoreFixture.h"

namespace fs = std::filesystem;
using halvora::app::DateTime;
using halvora::app::ProjectData;
using halvora::app::ProjectStore;
using halvora::engine::edit::LayerKind;
using halvora::engine::edit::LayerLook;
using halvora::engine::edit::ToneCurve;

namespace {

// Fixture that puts JSON text on disk as a project folder and reads it back through ProjectStore,
// so a test covers the whole way from file bytes to ProjectData.
class ProjectStoreTest : public orvella::testsupport::StoreFolders {
protected:
    // Only project.json is written, and the folder name matters because it is the fallback for a
    // missing project name. Using a name again replaces the JSON, which the table loops below
    // depend on.
    fs::path Project(const std::string& name, const std::string& json) {
        const fs::path folder = ProjectStore::Root() / name;
        WriteText(folder / "project.json", json);
        return folder;
    }
    // Each call reuses the folder "P", so a later read overwrites the file of the earlier one.
    // Compare the returned values, not the folder.
    ProjectData Read(const std::string& json) { return ProjectStore::Load(Project("P", json)); }
    // The look text is pasted in unquoted, so it must be a complete JSON value. Apart from the
    // format word nothing else is in the file, so the rest reads as defaults.
    LayerLook SkyOf(const std::string& lookJson) {
        return Read(R"({"format":"orvella-project","skyLook":)" + lookJson + "}").SkyLook;
    }
    // Catches InvalidDataError only; another kind of error escapes and fails the test instead of
    // being compared as a message.
    static std::string MessageOf(const fs::path& folder) {
        try {
            ProjectStore::Load(folder);
        } catch (const halvora::engine::InvalidDataError& e) {
            return e.what();
        }
        // Reached when the load succeeds, so a mismatch prints "(read)" rather than an empty text.
        return "(read)";
    }
};

// A project with many fields filled in, so a field lost in writing or reading shows when two
// projects are compared. Tests that need other values change their own copy.
ProjectData Sample() {
    ProjectData d;
    // The Greek letter makes the writer escape a non-ASCII character, and the quotes in the title
    // below make it escape those too.
    d.Name = "M31 Ω";
    d.Kind = "picture";
    d.Title = "Andromeda \"Galaxy\"";
    d.Detail = "12 × 300 s";
    d.FileStem = "M31_final";
    // The seconds carry seven decimals, .1234567. A date kept only to microseconds would lose the
    // last digit and fail the round trip.
    d.Created = *DateTime::FromParts(2024, 3, 1, 20, 15, 7, 1234567, DateTime::Kind::Local, 0);
    d.Saved = *DateTime::FromParts(2024, 3, 2, 1, 2, 3, 0, DateTime::Kind::Local, 0);
    d.SkyNoise = 0.004;
    d.HasStars = true;
    d.StarsFrom = "StarNet2";
    d.SkyLook.Brightness = 0.2;
    d.SkyLook.Mode = halvora::engine::edit::StretchMode::Mtf;
    d.SkyLook.Master = ToneCurve::Create({{0, 0}, {0.25, 0.4}, {1, 1}});
    d.StarsLook.StarReduceMode = halvora::engine::edit::StarReduceMethod::Star;
    d.BaseSkyLook.ScnrMode = halvora::engine::edit::ScnrMethod::MaximumNeutral;
    d.Steps = {"Opened", "Crop"};
    d.FrameOn = true;
    d.FrameStyle = 3;
    d.FrameTitle = "M31";
    d.Inputs = {"inputs/a.fits"};
    return d;
}

TEST_F(ProjectStoreTest, RootIsTheDocumentsFolderOrHomeDocuments) {
    // The second check points the variable at base_ itself, with a trailing slash. Root then
    // answers with Documents below base_, not with base_/Orvella.
    EXPECT_EQ(ProjectStore::Root(), base_ / "docs" / "Orvella");
    ::setenv("XDG_DOCUMENTS_DIR", (base_.string() + "/").c_str(), 1);
    EXPECT_EQ(ProjectStore::Root(), base_ / "Documents" / "Orvella");
    // Asking for the root must not create it.
    EXPECT_FALSE(fs::exists(ProjectStore::Root()));
}

TEST_F(ProjectStoreTest, SafeNames) {
    // Outer spaces are trimmed before outer dots, with no second pass: ". x ." loses its dots and
    // keeps the spaces inside them. Slash, colon, backslash and the zero byte each become an
    // underscore, and a name with nothing left becomes "Project". The zero-byte entry gives its
    // length, since a plain literal would end at "a".
    const std::pair<std::string, std::string> table[] = {
        {"   ", "Project"}, {"...", "Project"}, {"", "Project"},       {" a/b:c\\d ", "a_b_c_d"},
        {". x .", " x "},   {"M31", "M31"},      {std::string("a\0b", 3), "a_b"}};
    for (const auto& [in, out] : table) EXPECT_EQ(ProjectStore::SafeName(in), out) << in;
}

TEST_F(ProjectStoreTest, NewFolderSkipsTakenFoldersAndFiles) {
    const fs::path root = ProjectStore::Root();
    EXPECT_EQ(ProjectStore::NewFolder("M31"), root / "M31");
    fs::create_directories(root / "M31");
    fs::create_directories(root / "M31 (2)");
    // The name is cleaned before the search, so " M31 " looks for "M31". That and "M31 (2)" are
    // taken, which leaves "(3)".
    EXPECT_EQ(ProjectStore::NewFolder(" M31 "), root / "M31 (3)");
    // A plain file blocks a name just as a folder does, because a folder of that name could not be
    // created beside it.
    WriteText(root / "NGC 7000", "a plain file");
    EXPECT_EQ(ProjectStore::NewFolder("NGC 7000"), root / "NGC 7000 (2)");
    EXPECT_TRUE(ProjectStore::Exists("M31"));
    EXPECT_FALSE(ProjectStore::Exists("NGC 7000"));  // a file is no project folder
    // NewFolder only proposes a path. Until the caller creates the folder, the name stays free.
    EXPECT_FALSE(fs::exists(root / "M31 (3)"));
}

TEST_F(ProjectStoreTest, NotAProjectMessages) {
    // A root that is not an object gets the first message; an object whose format word is absent,
    // not a text or in other letter case gets the second. The comparison is therefore
    // case-sensitive.
    const std::pair<std::string, std::string> table[] = {
        {"[1,2]", "project.json is not a project."},
        {"\"orvella-project\"", "project.json is not a project."},
        {R"({"format":5})", "project.json is not a Orvella project."},
        {R"({"format":"ORVELLA-PROJECT"})", "project.json is not a Orvella project."},
        {R"({"name":"x"})", "project.json is not a Orvella project."}};
    for (const auto& [json, message] : table) EXPECT_EQ(MessageOf(Project("P", json)), message) << json;
    // Malformed JSON and a missing file are errors of their own, not "not a project".
    EXPECT_THROW(ProjectStore::Load(Project("Q", "{\"format\":")), halvora::engine::Error);
    EXPECT_THROW(ProjectStore::Load(ProjectStore::Root() / "none"), halvora::engine::Error);
}

// A damaged project.json is not a card, but the listing names it with its file.
TEST_F(ProjectStoreTest, DamagedProjectFilesAreNamedInTheListing) {
    Project("Good", R"({"format":"orvella-project","name":"Good"})");
    // The text stops inside a string, so the parser fails. The "List" file below is valid JSON
    // with the wrong root, which takes the other message path.
    const fs::path cut = Project("Cut", R"({"format":"orvella-project","name":"C)") / "project.json";
    const fs::path list = Project("List", "[1]") / "project.json";
    fs::create_directories(ProjectStore::Root() / "Not yet");  // no project.json: not a project, not damaged
    std::vector<std::string> damaged;
    const auto projects = ProjectStore::List(&damaged);
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].Data.Name, "Good");
    // Folders are listed in no fixed order, so the messages are sorted. The paths differ first at
    // "Cut" and "List", which puts the cut file first.
    std::sort(damaged.begin(), damaged.end());
    ASSERT_EQ(damaged.size(), 2u);
    // Searching backwards from position 0 can match only at the start. The parser's own
    // explanation after the colon is left unchecked, so its wording may change.
    EXPECT_EQ(damaged[0].rfind("The file " + cut.string() + " is damaged (not valid JSON: ", 0), 0u) << damaged[0];
    EXPECT_EQ(damaged[1], "The file " + list.string() + " could not be read: project.json is not a project.");
    try {
        ProjectStore::Load(cut.parent_path());
        // Runs only if the load did not throw. Opening the cut project must fail with the very
        // text the listing gave.
        ADD_FAILURE();
    } catch (const halvora::engine::InvalidDataError& e) {
        EXPECT_EQ(std::string(e.what()), damaged[0]);
    }
}

TEST_F(ProjectStoreTest, OnlyTheFormatWordReadsAsDefaults) {
    // The file starts with a UTF-8 byte order mark, which the reader must skip. With no name in
    // the JSON, name and title both come from the folder.
    const ProjectData d = ProjectStore::Load(Project("M42 deep", "\xEF\xBB\xBF{\"format\":\"orvella-project\"}"));
    EXPECT_EQ(d.Name, "M42 deep");
    EXPECT_EQ(d.Title, "M42 deep");
    EXPECT_EQ(d.Kind, "picture");
    EXPECT_EQ(d.FileStem, "picture");
    EXPECT_EQ(d.Detail, "");
    EXPECT_EQ(d.Created, DateTime{});
    EXPECT_EQ(d.Saved, DateTime{});
    // NaN means that no noise value is known. It never equals itself, so isnan is needed here
    // instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(d.SkyNoise));
    EXPECT_TRUE(std::isnan(d.SkyNoisePeak));
    EXPECT_EQ(d.SkyLook, LayerLook::Default(LayerKind::Sky));
    EXPECT_EQ(d.BaseSkyLook, LayerLook::Default(LayerKind::Sky));
    EXPECT_EQ(d.StarsLook, LayerLook::Default(LayerKind::Stars));
    EXPECT_EQ(d.BaseStarsLook, LayerLook::Default(LayerKind::Stars));
    EXPECT_TRUE(d.Steps.empty());
    EXPECT_TRUE(d.Inputs.empty());
    EXPECT_FALSE(d.FrameOn);
    EXPECT_EQ(d.FrameStyle, 0);
    EXPECT_FALSE(d.HasStars);
}

TEST_F(ProjectStoreTest, SkyNoiseFrameStyleStepsAndDates) {
    // Only a finite JSON number counts. 1e400 is beyond the range of a double and reads as NaN,
    // not infinity, while -0.5 is kept because the sign is not checked.
    const std::pair<std::string, double> noise[] = {
        {"null", NAN}, {"\"0.004\"", NAN}, {"0.004", 0.004}, {"1e400", NAN}, {"-0.5", -0.5}};
    for (const auto& [json, expected] : noise) {
        const double v = Read(R"({"format":"orvella-project","skyNoise":)" + json + "}").SkyNoise;
        if (std::isnan(expected)) EXPECT_TRUE(std::isnan(v)) << json;
        else EXPECT_EQ(v, expected) << json;
    }
    // Fractions are cut toward zero: 2.9 gives 2 and -2.7 gives -2, where rounding down would give
    // -3. A boolean or a text gives 0.
    const std::pair<std::string, int> styles[] = {{"2.9", 2}, {"-1", -1}, {"true", 0}, {"\"3\"", 0}, {"-2.7", -2}};
    for (const auto& [json, expected] : styles)
        EXPECT_EQ(Read(R"({"format":"orvella-project","frame":{"style":)" + json + "}}").FrameStyle, expected) << json;
    // Entries that are not texts are dropped one by one and the others keep their order, but a
    // value that is no array at all gives an empty list.
    const ProjectData s = Read(R"({"format":"orvella-project","steps":["a",null,3,"b"],"inputs":"x"})");
    EXPECT_EQ(s.Steps, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(s.Inputs.empty());
    // An offset date becomes the machine's local time (UTC here); a non-date is the zero date.
    const ProjectData t = Read(
        R"({"format":"orvella-project","created":"2024-03-01T22:15:07.1234567+02:00","saved":"yesterday"})");
    // 22:15:07 at +02:00 is 20:15:07 in UTC, and all seven decimals survive the conversion.
    EXPECT_EQ(halvora::app::documents::RoundTrip(t.Created), "2024-03-01T20:15:07.1234567+00:00");
    EXPECT_EQ(t.Saved, DateTime{});
    // The zero date prints without an offset, unlike the local date above.
    EXPECT_EQ(halvora::app::documents::RoundTrip(DateTime{}), "0001-01-01T00:00:00.0000000");
}

// The sky's stretch anchor: written whole and read back as written, left out of older files
// and of files where a member is missing or no finite number.
TEST_F(ProjectStoreTest, TheSkyAnchorIsReadWholeOrNotAtAll) {
    ProjectData d = Sample();
    halvora::app::ProjectSkyAnchor a;
    a.Floor = 0.0231;
    a.Noise = 0.00117785;
    a.ChannelScale = 1.45;
    a.NoiseRatio = 1.82265;
    a.Sample = {0.643149, 0.0359, 0.0021, 0.0287, 0.0331, 0.0348};
    a.Neutralized = true;
    d.SkyAnchor = a;
    const ProjectData back = ProjectStore::FromJson(ProjectStore::ToJson(d), "P");
    ASSERT_TRUE(back.SkyAnchor);
    EXPECT_EQ(*back.SkyAnchor, a);
    // Comparing the whole project as well shows that the added anchor disturbs no other field.
    EXPECT_EQ(back, d);
    EXPECT_FALSE(Read(R"({"format":"orvella-project"})").SkyAnchor);
    // Holds the ten required members but not the neutralized flag, which may be missing and then
    // reads as false. "p20" must stay last, because the checks below remove it by cutting at the
    // last comma.
    const std::string whole = R"("floor":0.02,"noise":0.001,"channelScale":1,"noiseRatio":1,"sampleMax":0.6,)"
                              R"("median":0.03,"sampleNoise":0.002,"low":0.02,"p5":0.025,"p20":0.028)";
    const auto anchorOf = [&](const std::string& members) {
        return Read(R"({"format":"orvella-project","skyAnchor":{)" + members + "}}").SkyAnchor;
    };
    ASSERT_TRUE(anchorOf(whole));
    EXPECT_FALSE(anchorOf(whole)->Neutralized);
    EXPECT_DOUBLE_EQ(anchorOf(whole)->Sample.P20, 0.028);
    EXPECT_FALSE(anchorOf(whole.substr(0, whole.rfind(','))));            // no "p20"
    // The real "p20" is cut off the end and a quoted one put in front, so the member is present
    // and only its type is wrong.
    EXPECT_FALSE(anchorOf(R"("p20":"0.028",)" + whole.substr(0, whole.rfind(','))));  // a text
    EXPECT_FALSE(Read(R"({"format":"orvella-project","skyAnchor":[1,2]})").SkyAnchor);
    // A project without one writes no such key.
    d.SkyAnchor.reset();
    EXPECT_EQ(ProjectStore::ToJson(d).find("skyAnchor"), std::string::npos);
}

TEST_F(ProjectStoreTest, OlderFileRules) {
    // Without "fineDetail", the three contrast values are taken as the older form of that setting:
    // they are folded into FineDetail and then cleared. The result is capped, so 1.4 among them
    // gives 1.0.
    const LayerLook a = SkyOf(R"({"contrastShadows":0.2,"contrastMidtones":0.7,"contrastHighlights":1.4})");
    EXPECT_EQ(a.FineDetail, 1.0);
    EXPECT_EQ(a.ContrastShadows, 0.0);
    EXPECT_EQ(a.ContrastMidtones, 0.0);
    EXPECT_EQ(a.ContrastHighlights, 0.0);
    // A text and a negative number add nothing and take nothing away, so the 0.2 alone decides the
    // result.
    const LayerLook a2 = SkyOf(R"({"contrastShadows":0.2,"contrastMidtones":"x","contrastHighlights":-3})");
    EXPECT_EQ(a2.FineDetail, 0.2);
    // A "fineDetail" key turns the conversion off. All four values are then read as they stand,
    // even 1.4, which is not capped here.
    const LayerLook kept =
        SkyOf(R"({"fineDetail":0.1,"contrastShadows":0.2,"contrastMidtones":0.7,"contrastHighlights":1.4})");
    EXPECT_EQ(kept.FineDetail, 0.1);
    EXPECT_EQ(kept.ContrastShadows, 0.2);
    EXPECT_EQ(kept.ContrastMidtones, 0.7);
    EXPECT_EQ(kept.ContrastHighlights, 1.4);

    // The older key "highlights" has the opposite sign, so 0.3 becomes -0.3. When "highlightsTone"
    // is there it wins and is not negated.
    EXPECT_EQ(SkyOf(R"({"highlights":0.3})").Highlights, -0.3);
    EXPECT_EQ(SkyOf(R"({"highlights":0.3,"highlightsTone":0.1})").Highlights, 0.1);
    EXPECT_EQ(SkyOf(R"({"highlights":"x"})").Highlights, 0.0);
    // The stored value is ignored and the field reads as true, which is why the full round trip at
    // the end expects true after writing false.
    EXPECT_TRUE(SkyOf(R"({"keepBrightness":false})").KeepBrightness);
}

TEST_F(ProjectStoreTest, LookFallbacksAndEnumerations) {
    const LayerLook def = LayerLook::Default(LayerKind::Stars);
    // Each odd value must fall back alone without spoiling its neighbours. Mode words are
    // case-sensitive, so "MTF" is unknown and gives Hypermetric. The number 1 is not accepted as
    // true for scnrMaximum, while a real true switches starReduceStar on.
    const LayerLook l = Read(R"({"format":"orvella-project","starsLook":{"mode":"MTF","brightness":"0.5",
        "hueRed":null,"lumBlue":true,"starReduceStar":true,"scnrMaximum":1,"opacity":0.5,"fineDetail":0,
        "highlightsTone":0}})").StarsLook;
    EXPECT_EQ(l.Mode, halvora::engine::edit::StretchMode::Hypermetric);
    EXPECT_EQ(l.Brightness, def.Brightness);
    EXPECT_EQ(l.HueRed, 0.0);
    EXPECT_EQ(l.LumBlue, 1.0);
    EXPECT_EQ(l.StarReduceMode, halvora::engine::edit::StarReduceMethod::Star);
    EXPECT_EQ(l.ScnrMode, halvora::engine::edit::ScnrMethod::AverageNeutral);
    EXPECT_EQ(l.Opacity, 0.5);
    EXPECT_EQ(SkyOf(R"({"mode":"mtf"})").Mode, halvora::engine::edit::StretchMode::Mtf);
}

TEST_F(ProjectStoreTest, Curves) {
    // The number is the count of points expected, with 0 standing for the identity curve. A text
    // among the points is skipped and the other three remain. The last entry is a well-formed
    // curve, but a straight line from corner to corner is the identity anyway.
    const std::pair<std::string, size_t> table[] = {
        {"[[0,0]]", 0}, {"[[0,0],[0.5]]", 0}, {"\"curve\"", 0}, {"[[0,0],[0.5,0.6],\"t\",[1,1]]", 3},
        {"[[0,0],[1,1]]", 0}};
    for (const auto& [json, points] : table) {
        const auto red = SkyOf(R"({"curveRed":)" + json + "}").Red;
        if (points == 0) {
            EXPECT_TRUE(red->IsIdentity()) << json;
        } else {
            // Must stop the test on a mismatch, since the next lines index the second point.
            ASSERT_EQ(red->Points().size(), points) << json;
            EXPECT_EQ(red->Points()[1].X, 0.5);
            EXPECT_EQ(red->Points()[1].Y, 0.6);
        }
    }
}

TEST_F(ProjectStoreTest, BaseLooksFallBackToTheirLook) {
    const ProjectData missing = Read(R"({"format":"orvella-project","skyLook":{"brightness":0.3}})");
    EXPECT_EQ(missing.BaseSkyLook, missing.SkyLook);
    EXPECT_EQ(missing.BaseSkyLook.Brightness, 0.3);
    // A base look of the wrong type, here 5, gives the layer's defaults and not the saved look
    // with brightness 0.3. A null is treated like a missing key and follows the layer's look.
    const ProjectData number =
        Read(R"({"format":"orvella-project","skyLook":{"brightness":0.3},"baseSkyLook":5,"baseStarsLook":null})");
    EXPECT_EQ(number.BaseSkyLook, LayerLook::Default(LayerKind::Sky));
    EXPECT_EQ(number.BaseStarsLook, number.StarsLook);
}

TEST_F(ProjectStoreTest, WriteReadWriteIsByteIdenticalAndPythonReadsIt) {
    const fs::path folder = ProjectStore::Root() / "M31";
    fs::create_directories(folder);
    ProjectData d = Sample();
    // JSON has no NaN, so it is written as null and read back as NaN. The comparison below holds
    // only because ProjectData's equality counts two NaNs as equal.
    d.SkyNoisePeak = NAN;
    ProjectStore::SaveJson(folder, d);
    const std::string first = ReadText(folder / "project.json");
    // The temporary file used for writing must be gone after a successful save.
    EXPECT_FALSE(fs::exists(folder / "project.json.part"));
    const ProjectData back = ProjectStore::Load(folder);
    ProjectData expected = d;
    EXPECT_EQ(back, expected);
    // Writing what was just read must give the same bytes. A rounded number, a shifted date or a
    // changed key order would show here even if both reads looked alike.
    ProjectStore::SaveJson(folder, back);
    EXPECT_EQ(ReadText(folder / "project.json"), first);
    EXPECT_NE(first.find("\"skyNoisePeak\": null"), std::string::npos);
    EXPECT_NE(first.find("\\u03A9"), std::string::npos);  // non-ASCII is escaped
    EXPECT_NE(first.back(), '\n');
    EXPECT_NE(first.find("\n  \"format\": \"orvella-project\",\n  \"version\": 1,"), std::string::npos);

    // A second parser catches mistakes that the writer and reader share and so hide from a round
    // trip. The path is pasted between single quotes in the script, so it must contain no quote.
    const std::string out = Python(
        "import json\n"
        "d = json.load(open('" + (folder / "project.json").string() + "', encoding='utf-8'))\n"
        "print(','.join(d.keys()))\n"
        "print(len(d['skyLook']), list(d['skyLook'])[0], list(d['skyLook'])[-1], d['skyLook']['mode'])\n"
        "print(','.join(d['baseStarsLook'].keys()))\n"
        "print(d['name'], d['skyNoise'], d['frame']['style'], d['created'], d['skyLook']['curveMaster'])\n");
    // Key order is part of the check, so a new or moved key must be entered here too. The 54 look
    // keys are 44 numbers, the mode word, 5 switches and 4 curves.
    EXPECT_EQ(out,
              "format,version,name,kind,title,detail,fileStem,created,saved,fitFullResolution,skyNoise,skyNoisePeak,"
              "hasStars,starsFromThis,starsFrom,skyLook,starsLook,baseSkyLook,baseStarsLook,steps,frame,inputs\n"
              "54 mode curveBlue mtf\n"
              "mode,preStretched,brightness,blackClip,white,highlightCompress,colorKeep,contrast,channelStretch,"
              "shadows,shadowRange,highlightsTone,toneRadius,skyProtect,contrastShadows,contrastMidtones,"
              "contrastHighlights,detailSize,darkStructures,fineDetail,temperature,tint,hueRed,hueYellow,hueGreen,"
              "hueCyan,hueBlue,hueMagenta,haloMagenta,starReduce,starReduceStar,saturation,satRed,satYellow,"
              "satGreen,satCyan,satBlue,satMagenta,lumRed,lumYellow,lumGreen,lumCyan,lumBlue,lumMagenta,opacity,"
              "coreSoftness,scnrAmount,scnrMaximum,scnrMagenta,keepBrightness,curveMaster,curveRed,curveGreen,"
              "curveBlue\n"
              "M31 \xCE\xA9 0.004 3 2024-03-01T20:15:07.1234567+00:00 [[0, 0], [0.25, 0.4], [1, 1]]\n");
}

TEST_F(ProjectStoreTest, ListReadsGoodProjectsNewestFirstWithTheirSizes) {
    const fs::path root = ProjectStore::Root();
    EXPECT_TRUE(ProjectStore::List().empty());  // no root at all
    ProjectData a = Sample(), b = Sample(), c = Sample();
    a.Name = "A";
    b.Name = "B";
    c.Name = "C";
    // Only B gets a later date. A and C keep the same saved time, which sets up the tie checked
    // below.
    b.Saved = *DateTime::FromParts(2025, 1, 1, 0, 0, 0, 0, DateTime::Kind::Local, 0);
    for (auto* d : {&a, &b, &c}) {
        fs::create_directories(root / d->Name);
        ProjectStore::SaveJson(root / d->Name, *d);
    }
    WriteText(root / "A" / "preview.jpg", std::string(1000, 'j'));
    WriteText(root / "A" / "inputs" / "s.fits", std::string(2880, 'f'));
    // A file that does not parse, a folder without project.json and a loose file in the root must
    // all be passed over without an error, leaving three projects.
    WriteText(root / "Broken" / "project.json", "{\"format\":");
    fs::create_directories(root / "Empty");
    WriteText(root / "Loose.json", "{}");

    const auto list = ProjectStore::List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Data.Name, "B");
    // A and C were saved at the same time: they keep the order the folders were listed in.
    std::vector<std::string> listed;
    // The order in which a directory is read is unspecified, so it is taken from the disk here
    // instead of being assumed. Sorting by date must be stable for this to match.
    for (fs::directory_iterator it(root), end; it != end; ++it)
        if (it->path().filename() == "A" || it->path().filename() == "C") listed.push_back(it->path().filename());
    EXPECT_EQ(list[1].Data.Name, listed[0]);
    EXPECT_EQ(list[2].Data.Name, listed[1]);
    for (const auto& info : list) {
        if (info.Data.Name != "A") continue;
        EXPECT_EQ(info.Preview, root / "A" / "preview.jpg");
        // The size includes files in subfolders: the description, 1000 bytes of preview and 2880
        // bytes under inputs.
        EXPECT_EQ(info.Bytes, int64_t(fs::file_size(root / "A" / "project.json")) + 1000 + 2880);
    }
}

TEST_F(ProjectStoreTest, InputPathsKeepExistingFilesInsideTheFolderOnly) {
    const fs::path folder = ProjectStore::Root() / "P";
    WriteText(folder / "inputs" / "a.fits", "a");
    WriteText(base_ / "elsewhere.fits", "b");
    // The link itself lies inside the project but its target does not, so a check of the path text
    // alone would let it through.
    fs::create_symlink(base_ / "elsewhere.fits", folder / "inputs" / "link.fits");
    ProjectData d;
    // The second file does not exist and is dropped. The third is a detour that ends inside the
    // folder, so it is kept.
    d.Inputs = {"inputs/a.fits", "inputs/gone.fits", "inputs/../inputs/a.fits"};
    // Every spelling of a file outside the project is left out.
    const std::vector<std::string> outside = {
        (base_ / "elsewhere.fits").string(), "../../../elsewhere.fits", "inputs/../../../../elsewhere.fits",
        "/etc/hostname", "../../../../../../../../etc/passwd", "inputs/link.fits", "", ".", "inputs",
    };
    for (const std::string& entry : outside) d.Inputs.push_back(entry);
    const auto paths = ProjectStore::InputPaths(folder, d);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], folder / "inputs" / "a.fits");
    // The path comes back with the ".." resolved, and a file named twice is returned twice.
    EXPECT_EQ(paths[1], folder / "inputs" / "a.fits");
}

TEST_F(ProjectStoreTest, StaleLayersGoOnlyAfterTheNewDescriptionIsWritten) {
    // A project without stars is saved again with stars, and the description cannot be written.
    const fs::path folder = ProjectStore::Root() / "P";
    fs::create_directories(folder);
    ProjectData before;
    ProjectStore::SaveJson(folder, before);
    WriteText(folder / "picture.fits", "old picture");
    WriteText(folder / "starless.fits", "sky");
    WriteText(folder / "stars.fits", "stars");
    ProjectData after = before;
    after.HasStars = true;
    // A folder occupies the name of the temporary file, so that file cannot be opened for writing.
    fs::create_directories(folder / "project.json.part");  // the write will fail
    EXPECT_THROW(ProjectStore::SaveJson(folder, after), halvora::engine::Error);
    // The earlier description still names a file that is there.
    const ProjectData reread = ProjectStore::Load(folder);
    // The description on disk still says there are no stars, so PictureFile names picture.fits,
    // which the failed save has not touched.
    EXPECT_TRUE(fs::exists(folder / reread.PictureFile()));

    fs::remove(folder / "project.json.part");
    // The order matters: with the layers removed first, a failed write would leave a description
    // that names a deleted file.
    ProjectStore::SaveJson(folder, after);
    ProjectStore::RemoveStaleLayers(folder, after);
    EXPECT_FALSE(fs::exists(folder / "picture.fits"));
    EXPECT_TRUE(fs::exists(folder / "starless.fits"));
    EXPECT_TRUE(fs::exists(folder / "stars.fits"));
    // What goes is decided by the data passed in, not by project.json, which still describes the
    // version with stars at this point.
    ProjectStore::RemoveStaleLayers(folder, before);
    EXPECT_FALSE(fs::exists(folder / "starless.fits"));
    EXPECT_FALSE(fs::exists(folder / "stars.fits"));
    ProjectStore::RemoveStaleLayers(folder, before);  // nothing left to delete: no error
}

TEST_F(ProjectStoreTest, EveryLookValueSurvivesWritingAndReading) {
    using L = LayerLook;
    // Pointers to members let one loop fill all the numbers. A new numeric setting must be added
    // to this list, or its round trip goes unchecked.
    double L::*const numbers[] = {
        &L::Brightness, &L::BlackClip, &L::White, &L::HighlightCompress, &L::ColorKeep, &L::ChannelStretch,
        &L::Shadows, &L::ShadowRange, &L::Highlights, &L::ToneRadius, &L::SkyProtect, &L::DarkStructures,
        &L::FineDetail, &L::ContrastShadows, &L::ContrastMidtones, &L::ContrastHighlights, &L::DetailSize,
        &L::HaloMagenta, &L::StarReduce, &L::Contrast, &L::Temperature, &L::Tint, &L::Saturation, &L::SatRed,
        &L::SatYellow, &L::SatGreen, &L::SatCyan, &L::SatBlue, &L::SatMagenta, &L::LumRed, &L::LumYellow,
        &L::LumGreen, &L::LumCyan, &L::LumBlue, &L::LumMagenta, &L::HueRed, &L::HueYellow, &L::HueGreen,
        &L::HueCyan, &L::HueBlue, &L::HueMagenta, &L::Opacity, &L::CoreSoftness, &L::ScnrAmount};
    LayerLook look = LayerLook::Default(LayerKind::Stars);
    double v = 0.013;
    // Every member gets its own value, from 0.0841 for Brightness up to about 3.1414 for
    // ScnrAmount, so two swapped keys would show. The high values also show that reading does not
    // limit them to 1.
    for (auto member : numbers) look.*member = (v += 0.0711);
    look.Mode = halvora::engine::edit::StretchMode::Mtf;
    look.IsPreStretched = true;
    look.StarReduceMode = halvora::engine::edit::StarReduceMethod::Star;
    look.ScnrMode = halvora::engine::edit::ScnrMethod::MaximumNeutral;
    look.ScnrMagenta = true;
    look.KeepBrightness = false;
    // The end points lie off the corners, at 0.1 and 0.9, so a reader that forced them to 0 and 1
    // would be noticed.
    look.Red = ToneCurve::Create({{0, 0.1}, {0.4, 0.5}, {1, 0.9}});
    look.Blue = ToneCurve::Create({{0, 0}, {0.7, 0.2}, {1, 1}});
    ProjectData d;
    d.StarsLook = look;
    // The sky look itself stays at its defaults, so this base look can come back right only from
    // its own key and not from the fallback.
    d.BaseSkyLook = look;
    const fs::path folder = ProjectStore::Root() / "Look";
    fs::create_directories(folder);
    ProjectStore::SaveJson(folder, d);
    const ProjectData back = ProjectStore::Load(folder);
    LayerLook expected = look;
    expected.KeepBrightness = true;  // never read back
    EXPECT_EQ(back.StarsLook, expected);
    EXPECT_EQ(back.BaseSkyLook, expected);
}

}  // namespace
