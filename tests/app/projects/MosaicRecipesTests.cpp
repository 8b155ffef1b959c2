// Mosaic recipe files: reading with defaults, enumerations by name or number, pruning to 200 with
// their previews, forgetting, and a byte-identical rewrite.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>

#include "core/Error.h"
#include "projects/MosaicRecipes.h"
#include "projects/ProjectStore.h"
#include "StoreFixture.h"

namespace fs = std::filesystem;
using halvora::app::DateTime;
using halvora::app::MosaicRecipe;
using halvora::app::MosaicRecipes;
using halvora::engine::stacking::GradientMethod;
using halvora::engine::stacking::MosaicOptions;
using halvora::engine::stacking::MosaicPanelTrim;
using halvora::engine::stacking::MosaicProjection;

namespace {

// Exercises MosaicRecipes against real files in a test folder. Most tests write raw JSON or call
// Save, then check what Load or List returns and what is left on disk. File, Read and OptionsOf
// lead from JSON text to a loaded recipe, while Recipe builds a complete one in memory for the
// saving tests. The StoreFolders base supplies the text helpers, the Python runner and base_.
class RecipesTest : public orvella::testsupport::StoreFolders {
protected:
    // The id becomes the file's stem, and Load takes the recipe's Id from that stem, not from the
    // JSON.
    fs::path File(const std::string& id, const std::string& json) {
        const fs::path file = MosaicRecipes::Folder() / (id + ".json");
        WriteText(file, json);
        return file;
    }
    MosaicRecipe Read(const std::string& json) { return MosaicRecipes::Load(File("r", json)); }
    // The argument must be a whole JSON object, since it is pasted in unquoted. The wrapper adds
    // the format word, without which Load throws.
    MosaicOptions OptionsOf(const std::string& options) {
        return Read(R"({"format":"orvella-mosaic","options":)" + options + "}").Options;
    }
    // The count named minute lands in the minute and second places of FromParts, so it is really
    // seconds after 10:00:00. For example, 200 gives 200 / 60 = 3 and 200 % 60 = 20, a save time
    // of 10:03:20. A larger count therefore means a later recipe, which the pruning test relies
    // on.
    static MosaicRecipe Recipe(const std::string& id, int minute) {
        MosaicRecipe r;
        r.Id = id;
        r.Title = "Veil " + id;
        r.Saved = *DateTime::FromParts(2024, 5, 1, 10, minute / 60, minute % 60, 0, DateTime::Kind::Local, 0);
        r.Panels = {"/data/a.fits", "/data/b.fits"};
        r.Summary = "2 panels";
        r.Width = 4000;
        r.Height = 3000;
        return r;
    }
};

TEST_F(RecipesTest, OnlyTheFormatWordReadsAsDefaults) {
    const fs::path file = File("20240101-000000-abcdef", R"({"format":"orvella-mosaic"})");
    const auto when = std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} + std::chrono::hours{3} +
                      std::chrono::minutes{4} + std::chrono::seconds{5};
    // With no "saved" in the JSON, the file's write time stands in for it, so the test sets that
    // time to a known instant. It comes back with a zero offset, as the text expected below shows.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
    const MosaicRecipe r = MosaicRecipes::Load(file);
    EXPECT_EQ(r.Id, "20240101-000000-abcdef");
    EXPECT_EQ(r.Title, "Mosaic");
    EXPECT_EQ(halvora::app::documents::RoundTrip(r.Saved), "2024-01-02T03:04:05.0000000+00:00");
    EXPECT_EQ(r.Summary, "");
    EXPECT_EQ(r.Width, 0);
    EXPECT_EQ(r.Height, 0);
    EXPECT_TRUE(r.Panels.empty());
    EXPECT_EQ(r.Options, MosaicOptions{});
    // No trims at all is an unset optional, which is not the same as an empty list.
    EXPECT_FALSE(r.Options.PanelTrims);
}

TEST_F(RecipesTest, NotARecipeAndWrongTextTypes) {
    // The root must be an object before the format word is looked at, so "[]" gets its own
    // message. A missing format word and a different one give the same message.
    const std::pair<std::string, std::string> table[] = {
        {"[]", "Not a mosaic recipe."},
        {R"({"format":"orvella-project"})", "Not a Orvella mosaic recipe."},
        {R"({"title":"x"})", "Not a Orvella mosaic recipe."}};
    for (const auto& [json, message] : table) {
        try {
            Read(json);
            ADD_FAILURE() << json;
        } catch (const halvora::engine::InvalidDataError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // Text of the wrong JSON type is refused with an exception. Numbers and flags are treated more
    // leniently: NumbersFlagsAndTrims shows them falling back to a default.
    for (const char* json : {R"({"format":"orvella-mosaic","title":5})", R"({"format":"orvella-mosaic","panels":[3]})",
                             R"({"format":"orvella-mosaic","options":{"projection":true}})",
                             R"({"format":"orvella-mosaic","options":{"trims":[{"key":1}]}})", R"({"format":7})"})
        EXPECT_THROW(Read(json), halvora::engine::InvalidDataError) << json;
}

TEST_F(RecipesTest, EnumerationsByNameOrNumber) {
    // Names match with their case, so "samplefree" ends as BuiltIn just like an unknown name. A
    // number works bare or quoted, but it must belong to the enumeration: "1" gives Ai, while "9"
    // falls back to BuiltIn.
    const std::pair<std::string, GradientMethod> methods[] = {
        {"\"SampleFree\"", GradientMethod::SampleFree}, {"\"samplefree\"", GradientMethod::BuiltIn},
        {"\"Wavelets\"", GradientMethod::BuiltIn},      {"\"1\"", GradientMethod::Ai},
        {"2", GradientMethod::SampleFree},              {"\"9\"", GradientMethod::BuiltIn},
        {"null", GradientMethod::BuiltIn}};
    for (const auto& [json, method] : methods)
        EXPECT_EQ(OptionsOf(R"({"gradientMethod":)" + json + "}").PanelGradientMethod, method) << json;
    EXPECT_EQ(OptionsOf(R"({"projection":"Stereographic"})").Projection, MosaicProjection::Stereographic);
    EXPECT_EQ(OptionsOf(R"({"projection":"1"})").Projection, MosaicProjection::Stereographic);
}

TEST_F(RecipesTest, NumbersFlagsAndTrims) {
    // Fractions are cut off, not rounded: 8000.7 reads as 8000, and a degree of 3.9 reads as 3.
    EXPECT_EQ(OptionsOf(R"({"maxOutputDimension":8000.7})").MaxOutputDimension, 8000);
    // A quoted number is not accepted for a numeric option, unlike for an enumeration, so the
    // default of 12000 stays.
    EXPECT_EQ(OptionsOf(R"({"maxOutputDimension":"8000"})").MaxOutputDimension, 12000);
    EXPECT_EQ(OptionsOf(R"({"gradientDegree":3.9,"feather":"x","equalizeBackground":0})").PanelGradientDegree, 3);
    // Each option falls back on its own. The text for feather leaves 0.18 and the number 0 is not
    // taken as false, yet the valid scale beside them is still read.
    const MosaicOptions o = OptionsOf(R"({"feather":"x","equalizeBackground":0,"scale":0.5})");
    EXPECT_EQ(o.FeatherFraction, 0.18);
    EXPECT_TRUE(o.EqualizeBackground);
    EXPECT_EQ(o.ScaleFactor, 0.5);
    // Entries that are not objects are skipped, and when none remain the optional stays unset.
    EXPECT_FALSE(OptionsOf(R"({"trims":[1,"a",null]})").PanelTrims);
    const MosaicOptions t = OptionsOf(R"({"trims":[{"key":"#0:M31"},{"key":null,"tiltX":0.25}]})");
    ASSERT_TRUE(t.PanelTrims);
    ASSERT_EQ(t.PanelTrims->size(), 2u);
    // Numbers missing from a trim read as 0, except the last one, which reads as 1.
    EXPECT_EQ((*t.PanelTrims)[0], (MosaicPanelTrim{"#0:M31", 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ((*t.PanelTrims)[1].TiltX, 0.25);
    // A null key keeps the trim with an empty key, whereas a numeric key makes the whole load
    // throw.
    EXPECT_EQ((*t.PanelTrims)[1].Key, "");
    // Exponent form is an ordinary number, so 1e3 gives 1000, while the quoted height falls back
    // to 0. A null panel is dropped and the order of the others is kept.
    const MosaicRecipe r = Read(R"({"format":"orvella-mosaic","width":1e3,"height":"9","panels":["a",null,"b"]})");
    EXPECT_EQ(r.Width, 1000);
    EXPECT_EQ(r.Height, 0);
    EXPECT_EQ(r.Panels, (std::vector<std::string>{"a", "b"}));
}

TEST_F(RecipesTest, SaveLoadSaveIsByteIdenticalAndPythonReadsIt) {
    MosaicRecipe r = Recipe("20240501-101500-0a1b2c", 15);
    r.Options.PanelGradientMethod = GradientMethod::SampleFree;
    // The key holds a character outside ASCII, and 0.1, -0.02 and 1.2 have no exact binary form.
    // Both must survive a read and a second write for the bytes to match.
    r.Options.PanelTrims = std::vector<MosaicPanelTrim>{{"#1:NGC 6992 · Ha", 0.1, 0, -0.02, 0, 0, 0, 0, 1.2}};
    MosaicRecipes::Save(r, std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
    const fs::path file = MosaicRecipes::Folder() / (r.Id + ".json");
    const std::string first = ReadText(file);
    const MosaicRecipe back = MosaicRecipes::Load(file);
    EXPECT_EQ(back, r);
    // Passing nullopt means there is no new preview, and the one on disk must stay.
    MosaicRecipes::Save(back, std::nullopt);
    EXPECT_EQ(ReadText(file), first);
    EXPECT_EQ(ReadText(MosaicRecipes::PreviewOf(r.Id)), std::string("\x89PNG"));  // kept without new bytes
    // Preview bytes go to a ".part" name first, and nothing may remain under that name after a
    // successful save.
    EXPECT_FALSE(fs::exists(MosaicRecipes::PreviewOf(r.Id).string() + ".part"));
    // A preview that cannot be written whole leaves the earlier one as it was.
    fs::create_directories(MosaicRecipes::PreviewOf(r.Id).string() + ".part");
    // The directory now holds the ".part" name, so the new bytes cannot be written there and Save
    // has to throw before it touches the finished preview.
    EXPECT_THROW(MosaicRecipes::Save(back, std::vector<uint8_t>(5000, 7)), halvora::engine::Error);
    EXPECT_EQ(ReadText(MosaicRecipes::PreviewOf(r.Id)), std::string("\x89PNG"));
    fs::remove(MosaicRecipes::PreviewOf(r.Id).string() + ".part");
    // The path is pasted between single quotes in the script, so it must hold no quote or
    // backslash. Python keeps the keys in file order, which lets the output below pin that order.
    const std::string out = Python("import json\nd = json.load(open('" + file.string() +
                                   "', encoding='utf-8'))\n"
                                   "print(','.join(d.keys()))\nprint(','.join(d['options'].keys()))\n"
                                   "print(d['options']['gradientMethod'], d['options']['trims'][0]['key'])\n");
    EXPECT_EQ(out,
              "format,version,title,saved,summary,width,height,panels,options\n"
              "projection,scale,feather,equalizeBackground,multiBandBlend,maxOutputDimension,flattenPanelsFirst,"
              "equalizePanelFrameCounts,gradientMethod,gradientDegree,gradientDivide,gradientLocal,"
              "gradientSmoothing,edgeCrop,trims\n"
              "SampleFree #1:NGC 6992 \xC2\xB7 Ha\n");
}

TEST_F(RecipesTest, TheTwoHundredAndFirstSavePrunesTheOldest) {
    // Valid JSON in the recipe folder but with another format word, so it must not count towards
    // the 200.
    WriteText(MosaicRecipes::Folder() / "notes.json", R"({"format":"something else"})");
    // The first 199 are laid down directly (quicker than 199 synced saves); the store saves the rest.
    for (int i = 0; i < 201; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "r%03d", i);
        if (i < 199) {
            // Here i also sets the save time, so r000 is the oldest. Writing the text directly
            // goes past Save, so no pruning can run during these steps.
            WriteText(MosaicRecipes::Folder() / (std::string(id) + ".json"), MosaicRecipes::ToJson(Recipe(id, i)));
            WriteText(MosaicRecipes::PreviewOf(id), "png");
            continue;
        }
        MosaicRecipes::Save(Recipe(id, i), std::vector<uint8_t>{uint8_t(i)});
        // Save number 200 just fills the limit and must remove nothing. The next one, r200, makes
        // 201 and pushes out r000.
        if (i == 199) {
            EXPECT_EQ(MosaicRecipes::List().size(), 200u);
            EXPECT_TRUE(fs::exists(MosaicRecipes::PreviewOf("r000")));
        }
    }
    const auto list = MosaicRecipes::List();
    ASSERT_EQ(list.size(), 200u);
    // The list runs from newest to oldest.
    EXPECT_EQ(list.front().Id, "r200");
    EXPECT_EQ(list.back().Id, "r001");
    EXPECT_FALSE(fs::exists(MosaicRecipes::Folder() / "r000.json"));
    EXPECT_FALSE(fs::exists(MosaicRecipes::PreviewOf("r000")));
    EXPECT_TRUE(fs::exists(MosaicRecipes::Folder() / "notes.json"));  // not a recipe: neither listed nor pruned
}

TEST_F(RecipesTest, ListSkipsUnreadableFilesAndForgetRemovesBoth) {
    EXPECT_TRUE(MosaicRecipes::List().empty());
    MosaicRecipes::Save(Recipe("a", 1), std::vector<uint8_t>{1});
    // Three files that List must pass over: valid JSON with a title of the wrong type, JSON that
    // is cut off, and a good recipe in a subfolder, which List does not enter.
    File("bad-title", R"({"format":"orvella-mosaic","title":12})");
    File("broken", R"({"format":)");
    WriteText(MosaicRecipes::Folder() / "sub" / "c.json", R"({"format":"orvella-mosaic"})");
    const auto list = MosaicRecipes::List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Id, "a");
    // The panel paths must not exist on the machine running the test, as MissingPanels is expected
    // to return both.
    EXPECT_EQ(list[0].MissingPanels(), (std::vector<std::string>{"/data/a.fits", "/data/b.fits"}));
    MosaicRecipes::Forget("a");
    EXPECT_FALSE(fs::exists(MosaicRecipes::Folder() / "a.json"));
    EXPECT_FALSE(fs::exists(MosaicRecipes::PreviewOf("a")));
    // Forgetting an unknown id must do nothing, as an exception here would fail the test.
    MosaicRecipes::Forget("never-there");
    // An id is a file name in the recipe folder, never a path.
    WriteText(base_ / "data" / "Halvora" / "keep.json", "{}");
    // Joined to the recipe folder, this id would reach keep.json one level up. Forget ignores such
    // an id quietly, while Save refuses one with ArgumentError.
    MosaicRecipes::Forget("../keep");
    EXPECT_TRUE(fs::exists(base_ / "data" / "Halvora" / "keep.json"));
    EXPECT_THROW(MosaicRecipes::Save(Recipe("../escape", 1), std::nullopt), halvora::engine::ArgumentError);
    EXPECT_FALSE(fs::exists(base_ / "data" / "Halvora" / "escape.json"));
    const std::string id = MosaicRecipes::NewId();
    // The parts are 8, 6 and 6 characters with two dashes, 22 in all, as in
    // 20240501-101500-0a1b2c.
    EXPECT_EQ(id.size(), 22u);
    EXPECT_EQ(id[8], '-');
    EXPECT_EQ(id[15], '-');
}

// A recipe that cannot be read is left out of the list but named, with its file, and its loader
// says which file it was rather than only that some settings text was not JSON.
TEST_F(RecipesTest, DamagedRecipesAreNamedWithTheirFile) {
    MosaicRecipes::Save(Recipe("a", 1), std::nullopt);
    // The text stops inside the title string, so it fails as JSON. The next file parses but has
    // the wrong format word, which gives the second kind of message.
    const fs::path broken = File("broken", R"({"format":"orvella-mosaic","title":"Veil)");
    const fs::path other = File("other", R"({"format":"something else"})");
    std::vector<std::string> damaged;
    const auto list = MosaicRecipes::List(&damaged);
    ASSERT_EQ(list.size(), 1u);
    // Directory order is not fixed, so the messages are sorted. They share the same start and
    // folder, which puts "broken" before "other".
    std::sort(damaged.begin(), damaged.end());
    ASSERT_EQ(damaged.size(), 2u);
    // A result of 0 from rfind with position 0 means "starts with". The parser's own reason
    // follows this prefix and is left unchecked.
    EXPECT_EQ(damaged[0].rfind("The file " + broken.string() + " is damaged (not valid JSON: ", 0), 0u) << damaged[0];
    EXPECT_EQ(damaged[1], "The file " + other.string() + " could not be read: Not a Orvella mosaic recipe.");
    try {
        MosaicRecipes::Load(broken);
        ADD_FAILURE();
    } catch (const halvora::engine::InvalidDataError& e) {
        EXPECT_EQ(std::string(e.what()), damaged[0]);
        EXPECT_EQ(std::string(e.what()).find("settings text"), std::string::npos);
    }
}

TEST_F(RecipesTest, EqualSavedTimesKeepTheListedOrder) {
    MosaicRecipes::Save(Recipe("x", 5), std::nullopt);
    MosaicRecipes::Save(Recipe("y", 5), std::nullopt);
    std::vector<std::string> listed;
    // With equal save times, the expected order is the one the directory walk gives, so sorting by
    // time must be stable. Neither save has a preview, so the folder holds just two files and both
    // lists line up by index.
    for (fs::directory_iterator it(MosaicRecipes::Folder()), end; it != end; ++it) listed.push_back(it->path().stem());
    const auto list = MosaicRecipes::List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Id, listed[0]);
    EXPECT_EQ(list[1].Id, listed[1]);
}

}  // namespace
