// The workflow file: what it writes (read back by jq as an independent reader), how it reads a
// file back onto a workflow (ranges, defaults, ignored parts), and that a broken file changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "core/InvalidOperationError.h"
#include "engine/edit/CropOptions.h"
#include "engine/edit/StarStretchOptions.h"
#include "engine/edit/ToolOptions.h"
#include "engine/edit/colour/SpccOptions.h"
#include "engine/stacking/colour/NarrowbandOptions.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "workflow/InputSteps.h"
#include "workflow/FinishingSteps.h"
#include "workflow/ToolSteps.h"
#include "workflow/WorkflowFile.h"
#include "workflow/WorkflowRecipes.h"
#include "WorkflowTestSupport.h"

namespace orvella::test::workflow {
namespace {

using stacking::ColourPalette;
using stacking::GradientMethod;
namespace Recipes = WorkflowRecipes;
namespace File = WorkflowFile;
using Json = File::Json;

// Sources for building recipe graphs, not for running them: each callback gives null pictures, and
// the tests here only write, read and compare settings. The second dual-band source is a copy of
// the first, so it has to be assigned after it. The panel count of 3 gives the mosaic recipes more
// than one panel to work with.
InputsRef AllSources() {
    auto inputs = std::make_shared<WorkflowInputs>();
    inputs->ColourCameraStack = [](const TextProgress&, std::stop_token) -> PictureRef { return nullptr; };
    inputs->DualBandStack = [](const TextProgress&, std::stop_token) { return std::pair<PictureRef, PictureRef>{}; };
    inputs->SecondDualBandStack = inputs->DualBandStack;
    inputs->MosaicStack = [](char, const stacking::MosaicOptions&, const FractionProgress&, const TextProgress&,
                             std::stop_token) -> PictureRef { return nullptr; };
    inputs->PanelCount = 3;
    return inputs;
}

// Every recipe's graph in every variant: what Suggest offers a target that has everything, and the
// variants it then leaves out.
std::vector<Workflow> EveryRecipe() {
    // Each call builds its graphs anew and in the same order. A later test relies on this when it
    // pairs two lists by index, so keep the order fixed and free of outside state.
    std::vector<Workflow> all = Recipes::Suggest("LRGBHOS", AllSources(), "/tmp/workflows");
    for (auto palette : {ColourPalette::Rgb, ColourPalette::Hoo})
        all.push_back(Recipes::MosaicPalette(palette, AllSources(), "/tmp/workflows"));
    for (auto palette : {ColourPalette::Rgb, ColourPalette::Hoo})
        all.push_back(Recipes::Plain(palette, AllSources(), "/tmp/workflows"));
    all.push_back(Recipes::HaRgb(ColourPalette::Rgb, AllSources(), "/tmp/workflows"));
    all.push_back(Recipes::MosaicHaRgb(ColourPalette::Rgb, AllSources(), "/tmp/workflows"));
    all.push_back(Recipes::NarrowbandWithRgbStars(ColourPalette::Hoo, AllSources(), "/tmp/workflows"));
    return all;
}

std::string RunJq(const fs::path& file, const std::string& program) {
    // The program sits between single quotes for the shell, so neither it nor the path may contain
    // one. The -r option prints strings without JSON quotes, and 2>&1 puts jq's complaints into
    // the captured output so that the exception below can show them.
    const std::string command = "jq -r '" + program + "' '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("could not start jq");
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // The status from pclose is not zero when jq stops on an error, such as text that is not JSON.
    // Throwing here keeps an error message from being compared as if it were data.
    if (::pclose(pipe) != 0) throw std::runtime_error("jq failed: " + output);
    return output;
}

// A final newline does not produce an extra empty line: "a\nb\n" gives two entries, and empty text
// gives none. Empty lines in between are kept, so an empty title still takes up its place.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Key order of each options type as the file writes it.
const std::map<std::string, std::string> kOptionKeys{
    {"blur", "type,sharpenStars,sharpenNonstellar,starHalos,autoPsf,psfDiameter,correctOnly"},
    {"starRemoval", "type,unscreen"},
    {"denoise",
     "type,strength,iterations,separateColor,separateFrequency,hfIntensity,hfColor,lfIntensity,lfColor,scale"},
    {"gradient", "type,method,divide,local,smoothing,degree,smoothness,autoSkip"},
    {"haBlend", "type,redAmount,luminanceAmount,threshold,continuumScale,balmerBlue,smoothing,oiiiAmount"},
    {"nbSmooth", "type,smoothOiii,smoothHa,smoothSii,gainOiii,gainHa,gainSii,chromaSmooth"},
    {"starStretch", "type,brightness,saturation,tightness,colorKeep,coreSoftness,strength,haloMagenta"},
    {"crop", "type,x,y,width,height,rotation,aspect,autoTrim,transposed90"},
    {"colour", "type,matchRgbSnr"},
    {"spcc", "type,mode,sensor,filters,whiteRef,neutralizeBg"},
    {"mosaic",
     "type,projection,scaleFactor,featherFraction,equalizeBackground,multiBandBlend,flattenPanelsFirst,"
     "equalizePanelFrameCounts,panelGradMethod,panelGradDegree,panelGradDivide,panelGradLocal,panelGradSmoothing,"
     "edgeCropFraction"},
};

TEST(WorkflowFile, EveryRecipeWritesItsKeysInTheirOrder) {
    TempFolder folder;
    // Collects the option types met in the recipes, for the comparison with the key table at the
    // end.
    std::set<std::string> typesSeen;
    for (const Workflow& workflow : EveryRecipe()) {
        SCOPED_TRACE(workflow.Id);
        const fs::path file = folder.Path() / (workflow.Id + ".ovflow");
        const std::string text = File::ToJson(workflow, "M 31");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before jq opens the file.
        std::ofstream(file) << text;
        // The program prints seven header lines, then one line per step in the form id|keys|option
        // keys|option type. It uses keys_unsorted because plain keys would sort the names and hide
        // the order in the file. A step without options leaves the last two parts empty.
        const std::vector<std::string> lines =
            Lines(RunJq(file,
                        "(keys_unsorted|join(\",\")), .format, (.version|tostring), .workflow, .title, .target, "
                        "(.saved|test(\"^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}$\")|tostring), "
                        "(.steps[] | .id + \"|\" + (keys_unsorted|join(\",\")) + \"|\" + "
                        "(if .options then (.options|keys_unsorted|join(\",\")) else \"\" end) + \"|\" + "
                        "(.options.type // \"\"))"));
        // Guards the fixed indexes 0 to 6 below.
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[0], "format,version,workflow,title,target,saved,steps");
        EXPECT_EQ(lines[1], "orvella-workflow");
        EXPECT_EQ(lines[2], "1");
        EXPECT_EQ(lines[3], workflow.Id);
        EXPECT_EQ(lines[4], workflow.Title);
        EXPECT_EQ(lines[5], "M 31");
        // The saved time differs from run to run, so jq checks only its form and prints true.
        EXPECT_EQ(lines[6], "true");
        // One step object per step worth saving, in step order.
        size_t next = 7;
        for (const WorkNode& step : workflow.Nodes) {
            // Rebuilds the key list a step should have: enabled for steps that can be switched
            // off, pause for those with a review or a possible pause, options when their type is
            // one the file keeps. A step left with nothing but its id is not written, so it is
            // skipped without taking a line.
            std::string keys = "id";
            if (step.Optional) keys += ",enabled";
            if (step.Review || step.CanPauseAfter) keys += ",pause";
            const std::optional<Json> options = File::OptionsToJson(step.Options);
            if (options) keys += ",options";
            if (keys == "id") continue;
            ASSERT_LT(next, lines.size()) << step.Id;
            std::vector<std::string> parts;
            // The index moves on only for steps that are expected in the file. One step too many
            // or too few shifts the later ids and shows up at once, or in the final count.
            std::istringstream split(lines[next++]);
            for (std::string part; std::getline(split, part, '|');) parts.push_back(part);
            // A line that ends in an empty part, such as "crop|id,pause||", splits into three
            // parts, because getline reports nothing after the last bar. The resize adds the
            // missing empty type.
            parts.resize(4);
            EXPECT_EQ(parts[0], step.Id);
            EXPECT_EQ(parts[1], keys) << step.Id;
            if (options) {
                typesSeen.insert(parts[3]);
                // The lookup throws for a type that is not in the table, so a new options type
                // needs a row there before this test can pass.
                std::string expected = kOptionKeys.at(parts[3]);
                // Panel trims are written only when the options hold some, and then as the last
                // key, which is why the table leaves them out.
                if (options->contains("panelTrims")) expected += ",panelTrims";
                EXPECT_EQ(parts[2], expected) << step.Id;
            }
        }
        // Each printed step line has been matched, so the file holds no step beyond the expected
        // ones.
        EXPECT_EQ(next, lines.size());
        // Integer fields are written without a fraction.
        EXPECT_EQ(text.find("\"degree\": 2.0"), std::string::npos);
        // Recipes without a denoise step have no iterations key. The comma in the search text
        // matters: it shows that the number ends after the 1, ruling out 1.0 as well as 10.
        if (text.find("\"iterations\"") != std::string::npos) {
            EXPECT_NE(text.find("\"iterations\": 1,"), std::string::npos);
        }
    }
    // Equality works both ways: a table row whose type no recipe uses fails just like a type that
    // was never met.
    std::set<std::string> allTypes;
    for (const auto& [type, keys] : kOptionKeys) allTypes.insert(type);
    EXPECT_EQ(typesSeen, allTypes);
}

// The settings the file carries, step by step.
struct Snapshot {
    // Step id, Enabled, Pause, PauseAfter and the options as text, in step order. The options are
    // compared through Text(), so a field that text does not show would go unnoticed here; the
    // test of each stored field compares the fields directly.
    std::vector<std::tuple<std::string, bool, bool, bool, std::string>> Steps;
    bool operator==(const Snapshot&) const = default;
};
Snapshot SettingsOf(const Workflow& workflow) {
    Snapshot snapshot;
    for (const WorkNode& step : workflow.Nodes)
        snapshot.Steps.emplace_back(step.Id, step.Enabled, step.Pause, step.PauseAfter, step.Options.Text());
    return snapshot;
}

TEST(WorkflowFile, WritingThenLoadingChangesNothing) {
    for (Workflow& workflow : EveryRecipe()) {
        SCOPED_TRACE(workflow.Id);
        const Snapshot before = SettingsOf(workflow);
        const File::Loaded loaded = File::Parse(File::ToJson(workflow, "NGC 7000"));
        EXPECT_EQ(loaded.WorkflowId, workflow.Id);
        EXPECT_EQ(loaded.Title, workflow.Title);
        EXPECT_EQ(loaded.Target, "NGC 7000");
        // The file was written from this very graph, so each of its step objects finds its step,
        // and the count returned by Apply equals the length of the array.
        EXPECT_EQ(File::Apply(workflow, loaded), static_cast<int32_t>(loaded.Steps->size()));
        EXPECT_EQ(SettingsOf(workflow), before);
    }
}

TEST(WorkflowFile, ChangedSettingsTravelToAnotherGraphOfTheRecipe) {
    // The two graphs come from one recipe but are built for different folders, /tmp/a and /tmp/b,
    // so their steps match by id while the graphs are separate objects.
    Workflow saved = Recipes::MosaicHaRgb(ColourPalette::Lrgb, AllSources(), "/tmp/a");
    saved.Node("grad_rgb").Enabled = true;
    saved.Node("grad_rgb").Pause = false;
    // Degree 6 is accepted because the method is SampleFree; with Ai or BuiltIn the reader would
    // bring it down to 4.
    saved.Node("grad_rgb").Options = stacking::GradientOptions{.Method = GradientMethod::SampleFree, .Degree = 6};
    saved.Node("blur_ha").Options = edit::BlurOptions{.SharpenStars = 0.25, .PsfDiameter = 3.5, .CorrectOnly = true};
    saved.Node("denoise").Enabled = true;
    saved.Node("denoise").Options = edit::DenoiseOptions{.Strength = 0.7, .Iterations = 4, .Scale = 12};
    saved.Node("stars_ha").Enabled = false;
    // The file stores only unscreen for this type. KeepStars is not carried, so another value here
    // would not reach the fresh graph.
    saved.Node("stars_rgb").Options = edit::StarRemovalOptions{.KeepStars = true, .Unscreen = true};
    saved.Node("blend").Pause = false;
    saved.Node("blend").Options = stacking::HaBlendOptions{.RedAmount = 1.2, .OiiiAmount = 0};
    saved.Node("stitch_h").PauseAfter = true;
    stacking::MosaicOptions mosaic = Recipes::DefaultMosaicOptions();
    mosaic.Projection = stacking::MosaicProjection::Stereographic;
    mosaic.PanelGradientMethod = GradientMethod::Ai;
    // The key contains a comma, a space and brackets, which also have a meaning in JSON outside
    // strings. It has to come back as one unbroken key.
    mosaic.PanelTrims = std::vector<stacking::MosaicPanelTrim>{
        {.Key = "#0:Panel, [a]", .Brightness = 0.5, .TiltX = -1.25, .RedCyan = 0.3, .Saturation = 1.75}};
    saved.Node("stitch_h").Options = mosaic;
    saved.Node("crop").Options = edit::CropOptions{.X = 0.1, .Width = 0.8, .RotationDegrees = -1.24, .AspectIndex = 3};
    saved.Node("color_cal").Options = edit::SpccOptions{.Mode = edit::ColorCalibrationMode::StellarLocus,
                                                        .Sensor = edit::SpccSensorProfile::KodakKaf8300Ccd,
                                                        .NeutralizeBackground = false};
    saved.Node("stretch_stars").Options = edit::StarStretchOptions{.Brightness = 0.3, .HaloMagenta = 0.4};

    Workflow fresh = Recipes::MosaicHaRgb(ColourPalette::Lrgb, AllSources(), "/tmp/b");
    // Without this check the equality below could hold simply because nothing had been changed.
    ASSERT_NE(SettingsOf(fresh), SettingsOf(saved));
    File::Apply(fresh, File::Parse(File::ToJson(saved, "")));
    EXPECT_EQ(SettingsOf(fresh), SettingsOf(saved));
    // Compares the mosaic options themselves and not their text, so the panel trim is covered in
    // full.
    EXPECT_EQ(fresh.Node("stitch_h").Options, WorkOptions(mosaic));
    // The file has a single pause key. For a step without a review it sets PauseAfter and leaves
    // Pause alone, as this step shows.
    EXPECT_TRUE(fresh.Node("stitch_h").PauseAfter);
    EXPECT_FALSE(fresh.Node("stitch_h").Pause);
}

// One step of a workflow and a file that speaks to it.
Workflow OneStep(WorkNode step) {
    Workflow workflow;
    workflow.Id = "test";
    workflow.Nodes.push_back(std::move(step));
    return workflow;
}

// Wraps the steps in the smallest text Parse accepts: the format name and a workflow id. Title and
// target are missing and read as empty. The result is the number of step objects that Apply
// matched to a step; exceptions from Parse and Apply pass through to the test.
int32_t Load(Workflow& workflow, const std::string& stepsJson) {
    return File::Apply(workflow, File::Parse(R"({"format": "orvella-workflow", "workflow": "test", "steps": )" +
                                             stepsJson + "}"));
}

TEST(WorkflowFile, NumbersAreClampedToTheirFieldsRanges) {
    Workflow blur = OneStep(Recipes::Blur("blur", "Sharpen", "", Edge{"a", "main"}));
    blur.Node("blur").Options = edit::BlurOptions{.PsfDiameter = 2.5};
    // Both given values are out of range and move to the nearest limit: 2 becomes 0.7 and -3
    // becomes -0.5. The diameter is not mentioned, so the 2.5 set above must survive.
    Load(blur, R"([{"id": "blur", "options": {"type": "blur", "sharpenStars": 2, "starHalos": -3}}])");
    const auto* read = blur.Node("blur").Options.As<edit::BlurOptions>();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->SharpenStars, 0.7);
    EXPECT_EQ(read->StarHalos, -0.5);
    EXPECT_EQ(read->PsfDiameter, 2.5);  // missing: the step's own value

    Workflow denoise = OneStep(Recipes::Denoise("denoise", "", Edge{"a", "main"}));
    // Fractions are cut off and the result is held between 1 and 5: 3.9 gives 3, -7 gives 1, 17
    // gives 5. The order of the last two pairs matters, as the step is not reset between rounds:
    // null counts as missing, so it keeps the 4 that the pair before it stored.
    const std::vector<std::pair<std::string, int32_t>> iterations{{"3.9", 3}, {"0", 1}, {"-7", 1}, {"17", 5},
                                                                   {"4", 4},   {"null", 4}};
    for (const auto& [text, expected] : iterations) {
        Load(denoise, R"([{"id": "denoise", "options": {"type": "denoise", "iterations": )" + text + "}}]");
        EXPECT_EQ(denoise.Node("denoise").Options.As<edit::DenoiseOptions>()->Iterations, expected) << text;
    }

    struct GradientCase {
        std::string Json;
        GradientMethod Method;
        int32_t Degree;
    };
    // The highest degree depends on the method: 6 passes with "fit", but is cut to 4 with "ai",
    // and 5 is cut to 4 with the built-in method. A missing, null or unknown method gives BuiltIn,
    // while a missing degree keeps the step's 3.
    const std::vector<GradientCase> gradients{
        {R"("method": "fit", "degree": 6)", GradientMethod::SampleFree, 6},
        {R"("method": "ai", "degree": 6)", GradientMethod::Ai, 4},
        {R"("method": "builtin", "degree": 0.5)", GradientMethod::BuiltIn, 1},
        {R"("degree": 3)", GradientMethod::BuiltIn, 3},
        {R"("method": "something else", "degree": 5)", GradientMethod::BuiltIn, 4},
        {R"("method": null)", GradientMethod::BuiltIn, 3},
    };
    Workflow gradient = OneStep(Recipes::Gradient("grad", "Remove", Edge{"a", "main"}));
    for (const GradientCase& c : gradients) {
        // Set again for each case so that none builds on the one before. Starting from Ai shows
        // that a missing method is not taken from the step: the result is BuiltIn.
        gradient.Node("grad").Options = stacking::GradientOptions{.Method = GradientMethod::Ai, .Degree = 3};
        Load(gradient, R"([{"id": "grad", "options": {"type": "gradient", )" + c.Json + "}}]");
        const auto* options = gradient.Node("grad").Options.As<stacking::GradientOptions>();
        EXPECT_EQ(options->Method, c.Method) << c.Json;
        EXPECT_EQ(options->Degree, c.Degree) << c.Json;
    }
}

TEST(WorkflowFile, MosaicOptionsReadTheirMethodAndTrims) {
    Workflow stitch = OneStep(Recipes::MosaicFilterInput("stitch_r", 'R', "Stitch R", 2, AllSources()));
    stacking::MosaicOptions current = Recipes::DefaultMosaicOptions();
    // Method and degree differ from what a fallback to BuiltIn would give, so the first load can
    // show that the mosaic reader keeps the step's method when the file names none. The gradient
    // reader does not do this.
    current.PanelGradientMethod = GradientMethod::SampleFree;
    current.PanelGradientDegree = 6;
    current.MaxOutputDimension = 8000;
    current.PanelTrims = std::vector<stacking::MosaicPanelTrim>{{.Key = "old"}};
    // Puts the starting options back before each load and returns a copy, so the loads below are
    // independent of each other.
    const auto load = [&](const std::string& json) {
        stitch.Node("stitch_r").Options = current;
        Load(stitch, R"([{"id": "stitch_r", "options": {"type": "mosaic", )" + json + "}}]");
        return *stitch.Node("stitch_r").Options.As<stacking::MosaicOptions>();
    };
    stacking::MosaicOptions read = load(R"("scaleFactor": 9)");
    EXPECT_EQ(read.PanelGradientMethod, GradientMethod::SampleFree);  // kept without a word
    EXPECT_EQ(read.PanelGradientDegree, 6);
    // The given 9 is cut to the upper limit of 2.
    EXPECT_EQ(read.ScaleFactor, 2);
    EXPECT_EQ(read.MaxOutputDimension, 8000);  // never stored
    EXPECT_FALSE(read.PanelTrims.has_value());  // trims never fall back on the step's
    EXPECT_EQ(read.Projection, stacking::MosaicProjection::GnomonicTan);

    read = load(R"("panelGradMethod": "ai", "projection": "stg", "panelTrims": [{"key": ""}, 5, {"brightness": 1}])");
    EXPECT_EQ(read.PanelGradientMethod, GradientMethod::Ai);
    // The file gives no degree, so the step's 6 is the starting point, and it is then cut to 4,
    // the limit for the method just read.
    EXPECT_EQ(read.PanelGradientDegree, 4);
    EXPECT_EQ(read.Projection, stacking::MosaicProjection::Stereographic);
    // None of the three entries can be used: an empty key, a number in place of an object, and an
    // object without a key. The result is then no list at all, not an empty one.
    EXPECT_FALSE(read.PanelTrims.has_value());

    read = load(R"("panelTrims": [{"key": "p1"}, {"key": null}, {"key": "p2", "contrast": -9, "redCyan": 2,
                                  "saturation": 0, "tiltY": 0.25}])");
    ASSERT_TRUE(read.PanelTrims.has_value());
    // The entry with a null key is dropped without an error, which leaves p1 and p2 in their
    // order.
    ASSERT_EQ(read.PanelTrims->size(), 2u);
    EXPECT_EQ((*read.PanelTrims)[0], (stacking::MosaicPanelTrim{.Key = "p1"}));
    // A trim that does not mention saturation gets 1, not 0.
    EXPECT_EQ((*read.PanelTrims)[0].Saturation, 1);
    // Three values are brought into range: contrast -9 becomes -1.5, red-cyan 2 becomes 0.8 and
    // saturation 0 becomes 0.1. The tilt of 0.25 is within range and stays.
    EXPECT_EQ((*read.PanelTrims)[1],
              (stacking::MosaicPanelTrim{.Key = "p2", .Contrast = -1.5, .TiltY = 0.25, .RedCyan = 0.8,
                                         .Saturation = 0.1}));
    // A single object in place of the array is passed over like missing trims; it is not read as a
    // list of one.
    read = load(R"("panelTrims": {"key": "p1"})");
    EXPECT_FALSE(read.PanelTrims.has_value());
}

TEST(WorkflowFile, StepsSwitchesAndOptionTypesAreMatchedStrictly) {
    Workflow workflow = Recipes::Plain(ColourPalette::Rgb, AllSources(), "/tmp/w");
    const Snapshot before = SettingsOf(workflow);
    // A crop step given blur options keeps its own but counts; unknown ids and non-objects do not
    // count; "enabled" of a step that cannot be switched changes nothing.
    const int32_t count = Load(workflow, R"([
        {"id": "crop", "options": {"type": "blur", "sharpenStars": 0.1}},
        {"id": "no-such-step", "enabled": false},
        "crop", 7, null,
        {"enabled": false},
        {"id": "pic", "enabled": false, "pause": true, "options": {"matchRgbSnr": true}},
        {"id": "result", "enabled": false}
    ])");
    // The three that count are crop, pic and result: an object counts as soon as its id matches a
    // step, even if nothing in it can be used. The options for pic have no type, so their
    // matchRgbSnr is ignored.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(SettingsOf(workflow), before);

    // Two objects speak to the same step, and both count. The second brings only options, so the
    // switches set by the first must remain.
    EXPECT_EQ(Load(workflow, R"([{"id": "pic", "options": {"type": "colour", "matchRgbSnr": true}},
                                  {"id": "grad", "enabled": true, "pause": false},
                                  {"id": "grad", "options": {"type": "gradient", "degree": 3}}])"),
              3);
    // The palette is not in the file. It stays Rgb from the step, and only the matching flag
    // changes.
    EXPECT_EQ(workflow.Node("pic").Options, WorkOptions(ColourInputOptions{ColourPalette::Rgb, true}));
    EXPECT_TRUE(workflow.Node("grad").Enabled);
    EXPECT_FALSE(workflow.Node("grad").Pause);
    EXPECT_EQ(workflow.Node("grad").Options.As<stacking::GradientOptions>()->Degree, 3);
}

TEST(WorkflowFile, AWrongKindAnywhereLeavesEveryStepAsItWas) {
    // Each entry has one value of the wrong JSON kind: text for a number, text or a number for a
    // switch, and a number for the id, the options type or the method. Unlike a missing or unknown
    // value, these stop the whole load.
    const std::vector<std::string> broken{
        R"({"id": "blur", "options": {"type": "blur", "sharpenStars": "high"}})",
        R"({"id": "stars", "enabled": "yes"})",
        R"({"id": "crop", "pause": 1})",
        R"({"id": 12})",
        R"({"id": "blur", "options": {"type": 3}})",
        R"({"id": "grad", "options": {"type": "gradient", "method": 2}})",
    };
    for (const std::string& bad : broken) {
        SCOPED_TRACE(bad);
        Workflow workflow = Recipes::Plain(ColourPalette::Rgb, AllSources(), "/tmp/w");
        const Snapshot before = SettingsOf(workflow);
        // Good step objects come before the bad one: none of them may be applied.
        const std::string steps = R"([{"id": "grad", "enabled": true, "options": {"type": "gradient", "degree": 4}},
                                      {"id": "denoise", "enabled": true}, )" +
                                  bad + "]";
        try {
            Load(workflow, steps);
            FAIL() << "a wrong kind should fail";
        } catch (const InvalidOperationError& error) {
            // Calling rfind with position 0 looks only at the start of the text, so this asks
            // whether the message begins with the given words.
            EXPECT_EQ(std::string(error.what()).rfind("The value of \"", 0), 0u) << error.what();
        }
        // The grad and denoise objects before the bad one were valid, so this holds only if Apply
        // reads all steps before it changes the first one.
        EXPECT_EQ(SettingsOf(workflow), before);
    }
    // The same rule one level deeper, inside the trims. A null key was skipped in the mosaic test
    // above, but a number as key is an error.
    Workflow stitch = OneStep(Recipes::MosaicFilterInput("stitch_r", 'R', "Stitch R", 2, AllSources()));
    const Snapshot before = SettingsOf(stitch);
    EXPECT_THROW(Load(stitch, R"([{"id": "stitch_r", "options": {"type": "mosaic", "panelTrims": [{"key": 4}]}}])"),
                 InvalidOperationError);
    EXPECT_THROW(Load(stitch, R"([{"id": "stitch_r", "options": {"type": "mosaic", "panelTrims":
                                  [{"key": "a", "tiltX": "left"}]}}])"),
                 InvalidOperationError);
    EXPECT_EQ(SettingsOf(stitch), before);
}

TEST(WorkflowFile, ParseRefusesWhatIsNotAWorkflowFile) {
    struct Case {
        std::string Text;
        std::string Message;  // a prefix for parser errors
    };
    // Two kinds of refusal. Text that parses but lacks the right format name or a workflow id gets
    // the fixed sentence, and null counts as missing. Text the JSON library cannot take gets the
    // other prefix, followed by a reason.
    const std::vector<Case> invalid{
        {R"({"format": "orvella-workflow", "workflow": null})", "Not a Orvella workflow file."},
        {R"({"format": "orvella-workflow"})", "Not a Orvella workflow file."},
        {R"({"format": "other", "workflow": "osc"})", "Not a Orvella workflow file."},
        {R"({"workflow": "osc"})", "Not a Orvella workflow file."},
        {R"(["orvella-workflow"])", "Not a Orvella workflow file."},
        {"not json", "Not a workflow file: "},
        {"{\"format\": ", "Not a workflow file: "},
        {"", "Not a workflow file: "},
        // Errors of the JSON library other than syntax: still the file's fault, said as such.
        {R"({"format": "orvella-workflow", "workflow": "osc", "n": 1e400})", "Not a workflow file: "},
        {"{\"format\": \"orvella-workflow\", \"workflow\": \"o\xFF\"}", "Not a workflow file: "},
    };
    for (const Case& c : invalid) {
        try {
            File::Parse(c.Text);
            ADD_FAILURE() << c.Text;
        } catch (const InvalidDataError& error) {
            // Only the beginning is compared, because the rest of a parser message depends on the
            // library. The next check makes sure the library's own exception tag has been removed
            // from it.
            EXPECT_EQ(std::string(error.what()).rfind(c.Message, 0), 0u) << c.Text << " gave " << error.what();
            EXPECT_EQ(std::string(error.what()).find("[json.exception"), std::string::npos);
        }
    }
    // An id or title of the wrong kind is reported differently from a file that is no workflow
    // file: InvalidOperationError, the same type Apply throws for wrong values in the steps.
    EXPECT_THROW(File::Parse(R"({"format": "orvella-workflow", "workflow": 5})"), InvalidOperationError);
    EXPECT_THROW(File::Parse(R"({"format": "orvella-workflow", "workflow": "osc", "title": false})"),
                 InvalidOperationError);

    // Parse is lenient about the rest: version 99 is accepted, an unknown key is ignored, and
    // steps given as an object count as an empty list.
    const File::Loaded loaded = File::Parse(R"({"format": "orvella-workflow", "version": 99, "workflow": "osc",
                                                "steps": {"id": "pic"}, "extra": [1, 2]})");
    EXPECT_EQ(loaded.WorkflowId, "osc");
    EXPECT_EQ(loaded.Title, "");
    EXPECT_EQ(loaded.Target, "");
    ASSERT_TRUE(loaded.Steps);
    EXPECT_TRUE(loaded.Steps->is_array());
    EXPECT_TRUE(loaded.Steps->empty());
    // Equal only with the very same steps array.
    File::Loaded copy = loaded;
    // A plain copy shares the pointer to the steps, so it is equal. The next line gives it an
    // array with the same contents at another address, and that is enough to make the two differ.
    EXPECT_EQ(copy, loaded);
    copy.Steps = std::make_shared<const Json>(*loaded.Steps);
    EXPECT_NE(copy, loaded);
    EXPECT_EQ(loaded.ToString(), "Loaded { WorkflowId = osc, Title = , Target = , Steps = [] }");
}

TEST(WorkflowFile, HostileTextsNeitherCrashNorLeakTheParsersOwnErrors) {
    // Deep nesting, as a crafted file might hold.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Taken alone, this text has an array at its root, not an object, so it cannot pass as a
    // workflow file however deep it goes.
    EXPECT_THROW(File::Parse(deep), InvalidDataError);
    const File::Loaded loaded =
        File::Parse(R"({"format": "orvella-workflow", "workflow": "plain-rgb", "steps": )" + deep + "}");
    Workflow workflow = Recipes::Plain(ColourPalette::Rgb, AllSources(), "/tmp/w");
    // As the value of steps the nested text is a proper array. Its single element is another array
    // and not a step object, so nothing counts.
    EXPECT_EQ(File::Apply(workflow, loaded), 0);
    // A target or title that is not UTF-8 is written with replacement characters, and reads back.
    workflow.Title = "RGB \xff\xfe";
    // The byte C3 opens a two-byte character, but a space follows. Only that byte is replaced, by
    // U+FFFD (EF BF BD), and the space is kept. In the title, FF and FE are replaced one by one,
    // giving two replacement characters.
    const File::Loaded back = File::Parse(File::ToJson(workflow, "M\xC3 31"));
    EXPECT_EQ(back.Target, "M\xEF\xBF\xBD 31");
    EXPECT_EQ(back.Title, "RGB \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WorkflowFile, AWorkflowWithNothingToSaveWritesNoSteps) {
    Workflow workflow;
    workflow.Id = "bare";
    workflow.Title = "Bare";
    // Neither step has a switch, a pause or options the file keeps, so both would consist of an id
    // alone and are left out. The steps key itself is still written, with an empty array.
    workflow.Nodes.push_back(Recipes::StackInput("ha", 'H', "Ha stack", AllSources()));
    workflow.Nodes.push_back(Recipes::Result("result", Edge{"ha", "main"}));
    const Json root = Json::parse(File::ToJson(workflow, "IC 1805"));
    EXPECT_EQ(root["steps"], Json::array());
    EXPECT_EQ(root["title"], "Bare");
    // Option types the file does not keep give none.
    EXPECT_FALSE(File::OptionsToJson(WorkOptions('H')).has_value());
    EXPECT_FALSE(File::OptionsToJson(WorkOptions()).has_value());
    // The type named in the file has to fit the options the step already holds. This step holds a
    // single character, so colour options are refused and the result has no value.
    EXPECT_FALSE(File::OptionsFromJson(Json::parse(R"({"type": "colour"})"), WorkOptions('H')).HasValue());
}


// Every stored field of every step of every recipe, changed, written to a file and read onto a new
// graph of the same recipe: each comes back exactly, and the fields the file does not keep stay as
// the new graph has them.
namespace every_field {

// Steps to the following enum value and wraps round at the end: with a count of 4, value 3 becomes
// 0. It relies on values that run from 0 to count - 1 without gaps, and for a count of 2 or more
// the result differs from the input.
template <class E>
E Next(E value, int count) {
    return static_cast<E>((static_cast<int>(value) + 1) % count);
}

// The options with every field changed to another value inside the range the reader keeps.
WorkOptions Changed(const WorkOptions& options) {
    // Where a fixed value could already be the step's own, a second one stands ready: 0.625
    // becomes 0.125. The numbers must stay within the reader's limits (sharpenStars, for example,
    // ends at 0.7), or clamping would make the loaded value differ from the saved one. Most are
    // sums of powers of two, which a double holds exactly.
    if (const auto* o = options.As<edit::BlurOptions>())
        return edit::BlurOptions{.SharpenStars = o->SharpenStars == 0.625 ? 0.125 : 0.625,
                                 .SharpenNonstellar = o->SharpenNonstellar == 0.375 ? 0.875 : 0.375,
                                 .StarHalos = o->StarHalos == -0.25 ? 0.25 : -0.25,
                                 .AutoPsf = !o->AutoPsf,
                                 .PsfDiameter = o->PsfDiameter == 4.5 ? 6.5 : 4.5,
                                 .CorrectOnly = !o->CorrectOnly};
    // KeepStars is flipped as well, although the file does not keep it, so that ExpectLoaded can
    // tell the saved value from the new graph's.
    if (const auto* o = options.As<edit::StarRemovalOptions>())
        return edit::StarRemovalOptions{.KeepStars = !o->KeepStars, .Unscreen = !o->Unscreen};
    if (const auto* o = options.As<edit::DenoiseOptions>())
        return edit::DenoiseOptions{.Strength = o->Strength == 0.625 ? 0.375 : 0.625,
                                    .Iterations = o->Iterations == 4 ? 3 : 4,
                                    .SeparateColor = !o->SeparateColor,
                                    .SeparateFrequency = !o->SeparateFrequency,
                                    .HfIntensity = 0.125,
                                    .HfColor = 0.25,
                                    .LfIntensity = 0.375,
                                    .LfColor = 0.0625,
                                    .Scale = 42.5};
    if (const auto* o = options.As<stacking::GradientOptions>()) {
        // Method and degree change together because the allowed degree depends on the method.
        // BuiltIn and Ai turn into SampleFree with degree 5. SampleFree turns into Ai, which
        // allows at most 4, so a degree of 3 becomes 4 and any other becomes 3.
        const GradientMethod method = o->Method == GradientMethod::SampleFree ? GradientMethod::Ai : GradientMethod::SampleFree;
        return stacking::GradientOptions{.Method = method,
                                         .Divide = !o->Divide,
                                         .Smoothing = 0.625,
                                         .Degree = method == GradientMethod::SampleFree ? 5 : (o->Degree == 3 ? 4 : 3),
                                         .Smoothness = 2.5,
                                         .Local = !o->Local,
                                         .AutoSkipNebula = !o->AutoSkipNebula};
    }
    if (options.As<stacking::HaBlendOptions>())
        return stacking::HaBlendOptions{.RedAmount = 1.25, .LuminanceAmount = 0.5, .Threshold = 3.5,
                                        .ContinuumScale = 1.75, .BalmerBlue = 0.25, .Smoothing = 0.75,
                                        .OiiiAmount = 1.125};
    if (options.As<stacking::NarrowbandCombineOptions>())
        return stacking::NarrowbandCombineOptions{.SmoothOiii = 0.25, .SmoothHa = 0.5, .SmoothSii = 0.75,
                                                  .GainOiii = 2.5, .GainHa = 3.5, .GainSii = 4.5, .ChromaSmooth = 0.875};
    if (options.As<edit::StarStretchOptions>())
        return edit::StarStretchOptions{.Brightness = 0.375, .Saturation = 2.25, .Tightness = 0.5, .ColorKeep = 0.25,
                                        .CoreSoftness = 0.125, .Strength = 1.25, .HaloMagenta = 0.5};
    if (const auto* o = options.As<edit::CropOptions>())
        return edit::CropOptions{.X = 0.125, .Y = -0.25, .Width = 0.75, .Height = 0.625, .RotationDegrees = -12.5,
                                 .AspectIndex = 5, .AutoTrim = !o->AutoTrim, .Transposed90 = !o->Transposed90};
    // The palette moves on too, though the file leaves it out: after loading, the new graph must
    // still have its own.
    if (const auto* o = options.As<ColourInputOptions>())
        return ColourInputOptions{.Palette = Next(o->Palette, 4), .MatchRgbSnr = !o->MatchRgbSnr};
    // The second argument of each Next call is the number of values it cycles through, so it has
    // to be kept in step with the enum it belongs to.
    if (const auto* o = options.As<edit::SpccOptions>())
        return edit::SpccOptions{.Mode = Next(o->Mode, 3), .Sensor = Next(o->Sensor, 6), .Filters = Next(o->Filters, 4),
                                 .WhiteReference = Next(o->WhiteReference, 4),
                                 .NeutralizeBackground = !o->NeutralizeBackground};
    if (const auto* o = options.As<stacking::MosaicOptions>()) {
        // Starts from a copy, so a field not named below keeps the step's value. A newly stored
        // field needs its own line here, or the test would not notice if it got lost.
        stacking::MosaicOptions m = *o;
        m.Projection = o->Projection == stacking::MosaicProjection::Stereographic ? stacking::MosaicProjection::GnomonicTan
                                                                                  : stacking::MosaicProjection::Stereographic;
        m.ScaleFactor = 1.5;
        m.FeatherFraction = 0.25;
        m.EqualizeBackground = !o->EqualizeBackground;
        m.MultiBandBlend = !o->MultiBandBlend;
        m.MaxOutputDimension = o->MaxOutputDimension + 1000;  // not kept by the file
        m.FlattenPanelsFirst = !o->FlattenPanelsFirst;
        m.EqualizePanelFrameCounts = !o->EqualizePanelFrameCounts;
        m.PanelGradientMethod =
            o->PanelGradientMethod == GradientMethod::SampleFree ? GradientMethod::Ai : GradientMethod::SampleFree;
        // Follows the method chosen just above: 5 is within range for SampleFree only, so Ai gets
        // 3.
        m.PanelGradientDegree = m.PanelGradientMethod == GradientMethod::SampleFree ? 5 : 3;
        m.PanelGradientDivide = !o->PanelGradientDivide;
        m.PanelGradientLocal = !o->PanelGradientLocal;
        m.PanelGradientSmoothing = 0.625;
        m.EdgeCropFraction = 0.125;
        // The trim values are given by position and so follow the order in which MosaicPanelTrim
        // declares its members. Two trims with different keys also show that their order is kept.
        m.PanelTrims = std::vector<stacking::MosaicPanelTrim>{{"#0:east", 0.5, -0.25, 1.25, -1.5, 1.5, 0.75, -0.5, 2.25},
                                                              {"#1:west", -0.125, 0.25, 0, 0.5, -0.75, -0.8, 0.8, 0.5}};
        return m;
    }
    return options;
}

// The options the file gave a new graph, against what was saved: every kept field exactly, and the
// fields the file does not keep as the new graph had them.
void ExpectLoaded(const WorkOptions& loaded, const WorkOptions& saved, const WorkOptions& fresh, const std::string& id) {
    // The type of the saved options picks the branch, and the loaded options must then be of the
    // same type. A failed ASSERT leaves only this function, so the caller goes on to the next
    // step; the trace adds the step id to each message. Numbers are compared exactly, without
    // tolerance.
    SCOPED_TRACE(id);
    if (const auto* s = saved.As<edit::BlurOptions>()) {
        const auto* l = loaded.As<edit::BlurOptions>();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->SharpenStars, s->SharpenStars);
        EXPECT_EQ(l->SharpenNonstellar, s->SharpenNonstellar);
        EXPECT_EQ(l->StarHalos, s->StarHalos);
        EXPECT_EQ(l->AutoPsf, s->AutoPsf);
        EXPECT_EQ(l->PsfDiameter, s->PsfDiameter);
        EXPECT_EQ(l->CorrectOnly, s->CorrectOnly);
    } else if (const auto* s = saved.As<edit::StarRemovalOptions>()) {
        const auto* l = loaded.As<edit::StarRemovalOptions>();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->Unscreen, s->Unscreen);
        // KeepStars is compared with the new graph and not with the saved options, since the file
        // does not carry it.
        EXPECT_EQ(l->KeepStars, fresh.As<edit::StarRemovalOptions>()->KeepStars);
    } else if (const auto* s = saved.As<edit::DenoiseOptions>()) {
        const auto* l = loaded.As<edit::DenoiseOptions>();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->Strength, s->Strength);
        EXPECT_EQ(l->Iterations, s->Iterations);
        EXPECT_EQ(l->SeparateColor, s->SeparateColor);
        EXPECT_EQ(l->SeparateFrequency, s->SeparateFrequency);
        EXPECT_EQ(l->HfIntensity, s->HfIntensity);
        EXPECT_EQ(l->HfColor, s->HfColor);
        EXPECT_EQ(l->LfIntensity, s->LfIntensity);
        EXPECT_EQ(l->LfColor, s->LfColor);
        EXPECT_EQ(l->Scale, s->Scale);
    } else if (const auto* s = saved.As<stacking::GradientOptions>()) {
        const auto* l = loaded.As<stacking::GradientOptions>();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->Method, s->Method);
        EXPECT_EQ(l->Divide, s->Divide);
        EXPECT_EQ(l->Smoothing, s->Smoothing);
        EXPECT_EQ(l->Degree, s->Degree);
        EXPECT_EQ(l->Smoothness, s->Smoothness);
        EXPECT_EQ(l->Local, s->Local);
        EXPECT_EQ(l->AutoSkipNebula, s->AutoSkipNebula);
    } else if (const auto* s = saved.As<stacking::HaBlendOptions>()) {
        const auto* l = loaded.As<stacking::HaBlendOptions>();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->RedAmount, s->RedAmount);
        EXPECT_EQ(l->LuminanceAmount, s->LuminanceAmount);
        EXPECT_EQ(l->Threshold, s->Threshold);
        EXPECT_EQ(l->ContinuumScale, s->ContinuumScale);
        EXPECT_EQ(l->BalmerBlue, s->BalmerBlue);
        EXPECT_EQ(l->Smoothing, s->Smoothing);
        EXPECT_EQ(l->OiiiAmount, s->OiiiAmount);
    } else if (const auto* s = saved.As<stacking::NarrowbandCombineOptions>()) {
        const auto* l = loaded.As<stacking::NarrowbandCombineOptions>();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->SmoothOiii, s->SmoothOiii);
        EXPECT_EQ(l->SmoothHa, s->SmoothHa);
        EXPECT_EQ(l->SmoothSii, s->SmoothSii);
        EXPECT_EQ(l->GainOiii, s->GainOiii);
        EXPECT_EQ(l->GainHa, s->GainHa);
        EXPECT_EQ(l->GainSii, s->GainSii);
        EXPECT_EQ(l->ChromaSmooth, s->ChromaSmooth);
    } else if (const auto* s = saved.As<edit::StarStretchOptions>()) {
        const auto* l = loaded.As<edit::StarStretchOptions>();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->Brightness, s->Brightness);
        EXPECT_EQ(l->Saturation, s->Saturation);
        EXPECT_EQ(l->Tightness, s->Tightness);
        EXPECT_EQ(l->ColorKeep, s->ColorKeep);
        EXPECT_EQ(l->CoreSoftness, s->CoreSoftness);
        EXPECT_EQ(l->Strength, s->Strength);
        EXPECT_EQ(l->HaloMagenta, s->HaloMagenta);
    } else if (const auto* s = saved.As<edit::CropOptions>()) {
        const auto* l = loaded.As<edit::CropOptions>();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->X, s->X);
        EXPECT_EQ(l->Y, s->Y);
        EXPECT_EQ(l->Width, s->Width);
        EXPECT_EQ(l->Height, s->Height);
        EXPECT_EQ(l->RotationDegrees, s->RotationDegrees);
        EXPECT_EQ(l->AspectIndex, s->AspectIndex);
        EXPECT_EQ(l->AutoTrim, s->AutoTrim);
        EXPECT_EQ(l->Transposed90, s->Transposed90);
    } else if (const auto* s = saved.As<ColourInputOptions>()) {
        const auto* l = loaded.As<ColourInputOptions>();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->MatchRgbSnr, s->MatchRgbSnr);
        // The saved palette was changed, so this would fail if the file had carried it over.
        EXPECT_EQ(l->Palette, fresh.As<ColourInputOptions>()->Palette);
    } else if (const auto* s = saved.As<edit::SpccOptions>()) {
        const auto* l = loaded.As<edit::SpccOptions>();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->Mode, s->Mode);
        EXPECT_EQ(l->Sensor, s->Sensor);
        EXPECT_EQ(l->Filters, s->Filters);
        EXPECT_EQ(l->WhiteReference, s->WhiteReference);
        EXPECT_EQ(l->NeutralizeBackground, s->NeutralizeBackground);
    } else if (const auto* s = saved.As<stacking::MosaicOptions>()) {
        const auto* l = loaded.As<stacking::MosaicOptions>();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->Projection, s->Projection);
        EXPECT_EQ(l->ScaleFactor, s->ScaleFactor);
        EXPECT_EQ(l->FeatherFraction, s->FeatherFraction);
        EXPECT_EQ(l->EqualizeBackground, s->EqualizeBackground);
        EXPECT_EQ(l->MultiBandBlend, s->MultiBandBlend);
        // The saved limit was raised by 1000; the new graph must still have the one it was built
        // with.
        EXPECT_EQ(l->MaxOutputDimension, fresh.As<stacking::MosaicOptions>()->MaxOutputDimension);
        EXPECT_EQ(l->FlattenPanelsFirst, s->FlattenPanelsFirst);
        EXPECT_EQ(l->EqualizePanelFrameCounts, s->EqualizePanelFrameCounts);
        EXPECT_EQ(l->PanelGradientMethod, s->PanelGradientMethod);
        EXPECT_EQ(l->PanelGradientDegree, s->PanelGradientDegree);
        EXPECT_EQ(l->PanelGradientDivide, s->PanelGradientDivide);
        EXPECT_EQ(l->PanelGradientLocal, s->PanelGradientLocal);
        EXPECT_EQ(l->PanelGradientSmoothing, s->PanelGradientSmoothing);
        EXPECT_EQ(l->EdgeCropFraction, s->EdgeCropFraction);
        // Checked before the optional is read. The saved side needs no such check, because Changed
        // gives mosaic options two trims.
        ASSERT_TRUE(l->PanelTrims);
        EXPECT_EQ(*l->PanelTrims, *s->PanelTrims);
    } else {
        // Options the file does not know stay as the new graph has them.
        EXPECT_EQ(loaded, fresh);
    }
}

}  // namespace every_field

TEST(WorkflowFile, EveryStoredFieldOfEveryRecipeComesBackOntoANewGraph) {
    // Two separate sets of graphs: this one supplies the settings to change and save, the other
    // receives them.
    const std::vector<Workflow> recipes = EveryRecipe();
    std::vector<Workflow> fresh = EveryRecipe();
    ASSERT_EQ(recipes.size(), fresh.size());
    std::set<std::string> typesChanged;
    for (size_t r = 0; r < recipes.size(); ++r) {
        Workflow saved = recipes[r];
        SCOPED_TRACE(saved.Id);
        for (WorkNode& step : saved.Nodes) {
            // Flips just what the file can carry for a step. A step with a review uses Pause even
            // if it could also pause afterwards, since the one pause key has room for a single
            // value.
            if (step.Optional) step.Enabled = !step.Enabled;
            if (step.Review) step.Pause = !step.Pause;
            else if (step.CanPauseAfter) step.PauseAfter = !step.PauseAfter;
            const WorkOptions changed = every_field::Changed(step.Options);
            // Options that give no JSON are outside the file's reach and may come back from
            // Changed as they were. For the others a real difference is required, or the
            // comparison after loading would prove nothing.
            if (File::OptionsToJson(step.Options)) {
                EXPECT_FALSE(changed == step.Options) << step.Id;
                typesChanged.insert(File::OptionsToJson(step.Options)->at("type").get<std::string>());
            }
            step.Options = changed;
        }
        const fs::path file = fs::temp_directory_path() / ("every-field-" + saved.Id + ".ovflow");
        // The text goes through a real file, so the check covers the bytes on disk too. The
        // temporary stream closes at the end of this line, before the file is opened for reading.
        std::ofstream(file) << File::ToJson(saved, "NGC 7000");
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(file);
        Workflow& loaded = fresh[r];
        // A copy made before Apply, because loaded is a reference and is about to change. It
        // supplies the expected value wherever the file has nothing to say.
        const Workflow before = loaded;
        File::Apply(loaded, File::Parse(text));
        ASSERT_EQ(loaded.Nodes.size(), saved.Nodes.size());
        for (size_t i = 0; i < saved.Nodes.size(); ++i) {
            const WorkNode& s = saved.Nodes[i];
            const WorkNode& l = loaded.Nodes[i];
            ASSERT_EQ(l.Id, s.Id);
            // A saved switch is expected only where the step has one to save; otherwise the new
            // graph's value must be untouched. The two pause checks below follow the same pattern
            // and split the single pause key by whether the step has a review.
            EXPECT_EQ(l.Enabled, s.Optional ? s.Enabled : before.Nodes[i].Enabled) << s.Id;
            EXPECT_EQ(l.Pause, s.Review ? s.Pause : before.Nodes[i].Pause) << s.Id;
            EXPECT_EQ(l.PauseAfter, !s.Review && s.CanPauseAfter ? s.PauseAfter : before.Nodes[i].PauseAfter) << s.Id;
            every_field::ExpectLoaded(l.Options, s.Options, before.Nodes[i].Options, s.Id);
        }
    }
    // As many types were changed as the key table has rows, so no stored options type was left out
    // because no recipe uses it.
    EXPECT_EQ(typesChanged.size(), kOptionKeys.size());
}

}  // namespace
}  // namespace orvella::test::workflow
