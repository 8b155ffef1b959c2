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
    const std::string command = "jq -r '" + program + "' '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("could not start jq");
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    if (::pclose(pipe) != 0) throw std::runtime_error("jq failed: " + output);
    return output;
}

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
    std::set<std::string> typesSeen;
    for (const Workflow& workflow : EveryRecipe()) {
        SCOPED_TRACE(workflow.Id);
        const fs::path file = folder.Path() / (workflow.Id + ".ovflow");
        const std::string text = File::ToJson(workflow, "M 31");
        std::ofstream(file) << text;
        const std::vector<std::string> lines =
            Lines(RunJq(file,
                        "(keys_unsorted|join(\",\")), .format, (.version|tostring), .workflow, .title, .target, "
                        "(.saved|test(\"^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}$\")|tostring), "
                        "(.steps[] | .id + \"|\" + (keys_unsorted|join(\",\")) + \"|\" + "
                        "(if .options then (.options|keys_unsorted|join(\",\")) else \"\" end) + \"|\" + "
                        "(.options.type // \"\"))"));
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[0], "format,version,workflow,title,target,saved,steps");
        EXPECT_EQ(lines[1], "orvella-workflow");
        EXPECT_EQ(lines[2], "1");
        EXPECT_EQ(lines[3], workflow.Id);
        EXPECT_EQ(lines[4], workflow.Title);
        EXPECT_EQ(lines[5], "M 31");
        EXPECT_EQ(lines[6], "true");
        // One step object per step worth saving, in step order.
        size_t next = 7;
        for (const WorkNode& step : workflow.Nodes) {
            std::string keys = "id";
            if (step.Optional) keys += ",enabled";
            if (step.Review || step.CanPauseAfter) keys += ",pause";
            const std::optional<Json> options = File::OptionsToJson(step.Options);
            if (options) keys += ",options";
            if (keys == "id") continue;
            ASSERT_LT(next, lines.size()) << step.Id;
            std::vector<std::string> parts;
            std::istringstream split(lines[next++]);
            for (std::string part; std::getline(split, part, '|');) parts.push_back(part);
            parts.resize(4);
            EXPECT_EQ(parts[0], step.Id);
            EXPECT_EQ(parts[1], keys) << step.Id;
            if (options) {
                typesSeen.insert(parts[3]);
                std::string expected = kOptionKeys.at(parts[3]);
                if (options->contains("panelTrims")) expected += ",panelTrims";
                EXPECT_EQ(parts[2], expected) << step.Id;
            }
        }
        EXPECT_EQ(next, lines.size());
        // Integer fields are written without a fraction.
        EXPECT_EQ(text.find("\"degree\": 2.0"), std::string::npos);
        if (text.find("\"iterations\"") != std::string::npos) {
            EXPECT_NE(text.find("\"iterations\": 1,"), std::string::npos);
        }
    }
    std::set<std::string> allTypes;
    for (const auto& [type, keys] : kOptionKeys) allTypes.insert(type);
    EXPECT_EQ(typesSeen, allTypes);
}

// The settings the file carries, step by step.
struct Snapshot {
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
        EXPECT_EQ(File::Apply(workflow, loaded), static_cast<int32_t>(loaded.Steps->size()));
        EXPECT_EQ(SettingsOf(workflow), before);
    }
}

TEST(WorkflowFile, ChangedSettingsTravelToAnotherGraphOfTheRecipe) {
    Workflow saved = Recipes::MosaicHaRgb(ColourPalette::Lrgb, AllSources(), "/tmp/a");
    saved.Node("grad_rgb").Enabled = true;
    saved.Node("grad_rgb").Pause = false;
    saved.Node("grad_rgb").Options = stacking::GradientOptions{.Method = GradientMethod::SampleFree, .Degree = 6};
    saved.Node("blur_ha").Options = edit::BlurOptions{.SharpenStars = 0.25, .PsfDiameter = 3.5, .CorrectOnly = true};
    saved.Node("denoise").Enabled = true;
    saved.Node("denoise").Options = edit::DenoiseOptions{.Strength = 0.7, .Iterations = 4, .Scale = 12};
    saved.Node("stars_ha").Enabled = false;
    saved.Node("stars_rgb").Options = edit::StarRemovalOptions{.KeepStars = true, .Unscreen = true};
    saved.Node("blend").Pause = false;
    saved.Node("blend").Options = stacking::HaBlendOptions{.RedAmount = 1.2, .OiiiAmount = 0};
    saved.Node("stitch_h").PauseAfter = true;
    stacking::MosaicOptions mosaic = Recipes::DefaultMosaicOptions();
    mosaic.Projection = stacking::MosaicProjection::Stereographic;
    mosaic.PanelGradientMethod = GradientMethod::Ai;
    mosaic.PanelTrims = std::vector<stacking::MosaicPanelTrim>{
        {.Key = "#0:Panel, [a]", .Brightness = 0.5, .TiltX = -1.25, .RedCyan = 0.3, .Saturation = 1.75}};
    saved.Node("stitch_h").Options = mosaic;
    saved.Node("crop").Options = edit::CropOptions{.X = 0.1, .Width = 0.8, .RotationDegrees = -1.24, .AspectIndex = 3};
    saved.Node("color_cal").Options = edit::SpccOptions{.Mode = edit::ColorCalibrationMode::StellarLocus,
                                                        .Sensor = edit::SpccSensorProfile::KodakKaf8300Ccd,
                                                        .NeutralizeBackground = false};
    saved.Node("stretch_stars").Options = edit::StarStretchOptions{.Brightness = 0.3, .HaloMagenta = 0.4};

    Workflow fresh = Recipes::MosaicHaRgb(ColourPalette::Lrgb, AllSources(), "/tmp/b");
    ASSERT_NE(SettingsOf(fresh), SettingsOf(saved));
    File::Apply(fresh, File::Parse(File::ToJson(saved, "")));
    EXPECT_EQ(SettingsOf(fresh), SettingsOf(saved));
    EXPECT_EQ(fresh.Node("stitch_h").Options, WorkOptions(mosaic));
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

int32_t Load(Workflow& workflow, const std::string& stepsJson) {
    return File::Apply(workflow, File::Parse(R"({"format": "orvella-workflow", "workflow": "test", "steps": )" +
                                             stepsJson + "}"));
}

TEST(WorkflowFile, NumbersAreClampedToTheirFieldsRanges) {
    Workflow blur = OneStep(Recipes::Blur("blur", "Sharpen", "", Edge{"a", "main"}));
    blur.Node("blur").Options = edit::BlurOptions{.PsfDiameter = 2.5};
    Load(blur, R"([{"id": "blur", "options": {"type": "blur", "sharpenStars": 2, "starHalos": -3}}])");
    const auto* read = blur.Node("blur").Options.As<edit::BlurOptions>();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->SharpenStars, 0.7);
    EXPECT_EQ(read->StarHalos, -0.5);
    EXPECT_EQ(read->PsfDiameter, 2.5);  // missing: the step's own value

    Workflow denoise = OneStep(Recipes::Denoise("denoise", "", Edge{"a", "main"}));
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
    current.PanelGradientMethod = GradientMethod::SampleFree;
    current.PanelGradientDegree = 6;
    current.MaxOutputDimension = 8000;
    current.PanelTrims = std::vector<stacking::MosaicPanelTrim>{{.Key = "old"}};
    const auto load = [&](const std::string& json) {
        stitch.Node("stitch_r").Options = current;
        Load(stitch, R"([{"id": "stitch_r", "options": {"type": "mosaic", )" + json + "}}]");
        return *stitch.Node("stitch_r").Options.As<stacking::MosaicOptions>();
    };
    stacking::MosaicOptions read = load(R"("scaleFactor": 9)");
    EXPECT_EQ(read.PanelGradientMethod, GradientMethod::SampleFree);  // kept without a word
    EXPECT_EQ(read.PanelGradientDegree, 6);
    EXPECT_EQ(read.ScaleFactor, 2);
    EXPECT_EQ(read.MaxOutputDimension, 8000);  // never stored
    EXPECT_FALSE(read.PanelTrims.has_value());  // trims never fall back on the step's
    EXPECT_EQ(read.Projection, stacking::MosaicProjection::GnomonicTan);

    read = load(R"("panelGradMethod": "ai", "projection": "stg", "panelTrims": [{"key": ""}, 5, {"brightness": 1}])");
    EXPECT_EQ(read.PanelGradientMethod, GradientMethod::Ai);
    EXPECT_EQ(read.PanelGradientDegree, 4);
    EXPECT_EQ(read.Projection, stacking::MosaicProjection::Stereographic);
    EXPECT_FALSE(read.PanelTrims.has_value());

    read = load(R"("panelTrims": [{"key": "p1"}, {"key": null}, {"key": "p2", "contrast": -9, "redCyan": 2,
                                  "saturation": 0, "tiltY": 0.25}])");
    ASSERT_TRUE(read.PanelTrims.has_value());
    ASSERT_EQ(read.PanelTrims->size(), 2u);
    EXPECT_EQ((*read.PanelTrims)[0], (stacking::MosaicPanelTrim{.Key = "p1"}));
    EXPECT_EQ((*read.PanelTrims)[0].Saturation, 1);
    EXPECT_EQ((*read.PanelTrims)[1],
              (stacking::MosaicPanelTrim{.Key = "p2", .Contrast = -1.5, .TiltY = 0.25, .RedCyan = 0.8,
                                         .Saturation = 0.1}));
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
    EXPECT_EQ(count, 3);
    EXPECT_EQ(SettingsOf(workflow), before);

    EXPECT_EQ(Load(workflow, R"([{"id": "pic", "options": {"type": "colour", "matchRgbSnr": true}},
                                  {"id": "grad", "enabled": true, "pause": false},
                                  {"id": "grad", "options": {"type": "gradient", "degree": 3}}])"),
              3);
    EXPECT_EQ(workflow.Node("pic").Options, WorkOptions(ColourInputOptions{ColourPalette::Rgb, true}));
    EXPECT_TRUE(workflow.Node("grad").Enabled);
    EXPECT_FALSE(workflow.Node("grad").Pause);
    EXPECT_EQ(workflow.Node("grad").Options.As<stacking::GradientOptions>()->Degree, 3);
}

TEST(WorkflowFile, AWrongKindAnywhereLeavesEveryStepAsItWas) {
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
            EXPECT_EQ(std::string(error.what()).rfind("The value of \"", 0), 0u) << error.what();
        }
        EXPECT_EQ(SettingsOf(workflow), before);
    }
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
            EXPECT_EQ(std::string(error.what()).rfind(c.Message, 0), 0u) << c.Text << " gave " << error.what();
            EXPECT_EQ(std::string(error.what()).find("[json.exception"), std::string::npos);
        }
    }
    EXPECT_THROW(File::Parse(R"({"format": "orvella-workflow", "workflow": 5})"), InvalidOperationError);
    EXPECT_THROW(File::Parse(R"({"format": "orvella-workflow", "workflow": "osc", "title": false})"),
                 InvalidOperationError);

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
    EXPECT_EQ(copy, loaded);
    copy.Steps = std::make_shared<const Json>(*loaded.Steps);
    EXPECT_NE(copy, loaded);
    EXPECT_EQ(loaded.ToString(), "Loaded { WorkflowId = osc, Title = , Target = , Steps = [] }");
}

TEST(WorkflowFile, HostileTextsNeitherCrashNorLeakTheParsersOwnErrors) {
    // Deep nesting, as a crafted file might hold.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(File::Parse(deep), InvalidDataError);
    const File::Loaded loaded =
        File::Parse(R"({"format": "orvella-workflow", "workflow": "plain-rgb", "steps": )" + deep + "}");
    Workflow workflow = Recipes::Plain(ColourPalette::Rgb, AllSources(), "/tmp/w");
    EXPECT_EQ(File::Apply(workflow, loaded), 0);
    // A target or title that is not UTF-8 is written with replacement characters, and reads back.
    workflow.Title = "RGB \xff\xfe";
    const File::Loaded back = File::Parse(File::ToJson(workflow, "M\xC3 31"));
    EXPECT_EQ(back.Target, "M\xEF\xBF\xBD 31");
    EXPECT_EQ(back.Title, "RGB \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WorkflowFile, AWorkflowWithNothingToSaveWritesNoSteps) {
    Workflow workflow;
    workflow.Id = "bare";
    workflow.Title = "Bare";
    workflow.Nodes.push_back(Recipes::StackInput("ha", 'H', "Ha stack", AllSources()));
    workflow.Nodes.push_back(Recipes::Result("result", Edge{"ha", "main"}));
    const Json root = Json::parse(File::ToJson(workflow, "IC 1805"));
    EXPECT_EQ(root["steps"], Json::array());
    EXPECT_EQ(root["title"], "Bare");
    // Option types the file does not keep give none.
    EXPECT_FALSE(File::OptionsToJson(WorkOptions('H')).has_value());
    EXPECT_FALSE(File::OptionsToJson(WorkOptions()).has_value());
    EXPECT_FALSE(File::OptionsFromJson(Json::parse(R"({"type": "colour"})"), WorkOptions('H')).HasValue());
}

}  // namespace
}  // namespace orvella::test::workflow
