// Whole recipes run from input to result on synthetic stacks written as FITS files: with no outside
// program the tool steps are skipped with the routing's sentences, with the stand-in programs they
// run, and the dual-band recipe turns one colour stack into its narrowband picture.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../edit/tools/StandIns.h"
#include "core/InvalidOperationError.h"
#include "engine/edit/ToolOptions.h"
#include "engine/edit/tools/ToolRouting.h"
#include "frames/FitsReader.h"
#include "engine/stacking/FitsWriter.h"
#include "engine/stacking/StackFiles.h"
#include "engine/stacking/colour/DualBandExtract.h"
#include "workflow/WorkflowFile.h"
#include "workflow/WorkflowRecipes.h"
#include "WorkflowTestSupport.h"

namespace orvella::test::workflow {
namespace {

using stacking::ColourPalette;
namespace Recipes = WorkflowRecipes;

// Every position and size below follows from these two: 288 × 208 gives 59,904 samples per plane,
// the nebula sits at (144, 104), and the checks compare the cropped sky against them.
constexpr int32_t kWidth = 288, kHeight = 208;

// X and Y are pixel positions and may be fractional. Flux is the height of the star's peak before
// the filter's gain, not its summed light.
struct FieldStar {
    double X, Y, Flux;
};

// The same stars for every filter, away from the edges.
std::vector<FieldStar> FieldStars() {
    // The seed is fixed, so each call returns the same 90 stars. Plane calls this once per filter,
    // and a seed that varied would put the stars of red, green and blue in different places.
    std::mt19937 random(11);
    // The margin of 14 keeps whole stars clear of the zero border: a star is drawn out to 8
    // pixels, so the leftmost one reaches x = 6, while the border ends at x = 3.
    std::uniform_real_distribution<double> x(14, kWidth - 14), y(14, kHeight - 14), flux(0.05, 0.6);
    std::vector<FieldStar> stars(90);
    // Values in braces are evaluated left to right, so the draws come in the order x, y, flux for
    // each star. Reordering them would give another field.
    for (auto& star : stars) star = {x(random), y(random), flux(random)};
    return stars;
}

// One filter's stack: sky, Gaussian stars scaled by the filter's gain, an optional nebula blob,
// noise, and a zero border as stacking leaves it.
std::vector<float> Plane(double starGain, double sky, double nebula, unsigned seed) {
    // This seed drives the noise alone. Callers pass a different one per plane, so the noise
    // differs between filters while the stars stay put.
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.0015f);
    std::vector<float> plane(static_cast<size_t>(kWidth) * kHeight);
    const std::vector<FieldStar> stars = FieldStars();
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            double v = sky;
            // The nebula is a Gaussian with widths of 40 pixels across and 30 down. At (184, 104)
            // nx is 1 and ny is 0, so exp(-0.5) leaves about 61 % of the peak.
            const double nx = (x - kWidth * 0.5) / 40.0, ny = (y - kHeight * 0.5) / 30.0;
            v += nebula * std::exp(-(nx * nx + ny * ny) / 2);
            for (const FieldStar& star : stars) {
                const double d2 = (x - star.X) * (x - star.X) + (y - star.Y) * (y - star.Y);
                // Stars have a sigma of 1.5 pixels and are cut off at a radius of 8. There the
                // Gaussian has fallen to exp(-64 / 4.5), under a millionth of the peak and far
                // below the noise of 0.0015, so the cut leaves no visible edge.
                if (d2 < 64) v += starGain * star.Flux * std::exp(-d2 / (2 * 1.5 * 1.5));
            }
            // Four columns on each side and three rows at top and bottom are blanked, which leaves
            // 280 × 202 samples with data.
            const bool border = x < 4 || y < 3 || x >= kWidth - 4 || y >= kHeight - 3;
            // Border samples are exactly zero: the noise is added, and drawn, only inside the
            // border.
            plane[static_cast<size_t>(y) * kWidth + x] = border ? 0.0f : static_cast<float>(v) + noise(random);
        }
    return plane;
}

// Returns the path it was given so that a call can stand inside an initialiser list. One plane
// makes a mono stack, three a colour stack; all of them must be kWidth × kHeight.
fs::path WriteStack(const fs::path& path, std::vector<std::vector<float>> planes, const std::string& filter) {
    const std::vector<stacking::FitsWriter::CardValue> cards{{"OBJECT", "Synthetic field"}, {"FILTER", filter}};
    stacking::FitsWriter::WritePlanes(path, planes, kWidth, kHeight, cards);
    return path;
}

// Fixture for runs of whole recipes. A test builds inputs whose members are callbacks, hands them
// to a recipe with the Workflows folder, runs the workflow to its result step and then reads step
// states, notes and output pictures. The callbacks stand for the target's data, so counting their
// calls shows which sources a run really asked.
class RecipeRuns : public standins::World {
protected:
    void SetUp() override {
        World::SetUp();
        edit::ToolRouting::SetTools(nullptr);
        Workflows = Root / "target" / "workflow";
    }

    // A target with one mono stack per broadband filter; its colour picture is made from them.
    InputsRef MonoTarget() {
        // The stacks are written when this is called, not when the picture is asked for. The gains
        // make the stars reddish: a star of flux 0.5 peaks at 0.5 above the sky in red, 0.4 in
        // green and 0.3 in blue.
        std::map<char, fs::path> files{
            {'R', WriteStack(Root / "R.fits", {Plane(1.0, 0.040, 0.02, 1)}, "Red")},
            {'G', WriteStack(Root / "G.fits", {Plane(0.8, 0.050, 0.01, 2)}, "Green")},
            {'B', WriteStack(Root / "B.fits", {Plane(0.6, 0.045, 0.005, 3)}, "Blue")},
        };
        auto inputs = std::make_shared<WorkflowInputs>();
        // The file map is captured by value because the callback outlives this method. The fixture
        // is captured by pointer for the counter, so the inputs must not be used after the test
        // has ended.
        inputs->ColourPicture = [files, this](const ColourInputOptions& options, const TextProgress& progress,
                                              std::stop_token stop) -> PictureRef {
            const std::string name(stacking::ColourCombine::Name(options.Palette));
            // Any palette but RGB is refused before progress is reported or a picture counted.
            if (options.Palette != ColourPalette::Rgb)
                throw InvalidOperationError("The target has not the filters for " + name + ".");
            progress("Making the " + name + " picture\u2026");
            const stacking::StackFilesResult made =
                stacking::StackFiles::Combine(options.Palette, files, progress, stop);
            // Counted only once the combination has succeeded, so the counter stands for pictures
            // really made and not for requests.
            ++ColourPicturesMade;
            PlaneList planes(made.Combined.Linear.begin(), made.Combined.Linear.end());
            return WorkPicture::Of(name + " picture", std::move(planes), made.Width, made.Height, false);
        };
        // Refuses every role. With 'H' the sentence reads "The target has no H frames.", which the
        // failing-source test expects to find in the run's error.
        inputs->FilterStack = [](char role, const TextProgress&, std::stop_token) -> PictureRef {
            throw InvalidOperationError(std::string("The target has no ") + role + " frames.");
        };
        return inputs;
    }

    // Installs the rc-astro stand-in where the program search finds it.
    void InstallTools() { Install(Bin / "rc-astro"); }

    // Runs the workflow up to its result step and returns that step's outputs. The checks here do
    // not stop the test; if the step has no outputs an empty map comes back, so the caller's own
    // ASSERT on "sky" fails before anything is dereferenced.
    PictureMap RunToResult(Workflow& workflow) {
        std::vector<NodeEvent> events;
        workflow.Run(workflow.ResultId, [&events](const NodeEvent& event) { events.push_back(event); });
        const WorkNode& result = workflow.Node(workflow.ResultId);
        EXPECT_EQ(result.State.Load(), NodeState::Done);
        EXPECT_FALSE(events.empty());
        return result.Outputs.value_or(PictureMap{});
    }

    fs::path Workflows;
    int ColourPicturesMade = 0;
};

TEST_F(RecipeRuns, PlainRgbWithoutOutsideProgramsSkipsTheirStepsAndKeepsTheStarsInTheSky) {
    std::vector<Workflow> offered = Recipes::Suggest("RGB", MonoTarget(), Workflows);
    ASSERT_EQ(offered.size(), 1u);
    Workflow& workflow = offered.front();
    ASSERT_EQ(workflow.Id, "plain-rgb");
    const PictureMap result = RunToResult(workflow);

    EXPECT_EQ(ColourPicturesMade, 1);
    EXPECT_EQ(workflow.Node("pic").State.Load(), NodeState::Done);
    EXPECT_EQ(workflow.Node("crop").State.Load(), NodeState::Done);
    for (const char* id : {"blur", "stars"}) {
        const WorkNode& step = workflow.Node(id);
        EXPECT_EQ(step.State.Load(), NodeState::Skipped) << id;
        // The expected note is built from the routing's own sentence, so the wording can change in
        // one place. The size check after it keeps the comparison from passing on an empty
        // sentence.
        EXPECT_EQ(step.Note, "skipped: " + edit::ToolRouting::Missing(*step.Tool)) << id;
        EXPECT_GT(step.Note.size(), std::string("skipped: ").size()) << id;
    }
    // Steps that are off at start are passed over without a word.
    for (const char* id : {"grad", "denoise"}) {
        EXPECT_EQ(workflow.Node(id).State.Load(), NodeState::Skipped) << id;
        EXPECT_EQ(workflow.Node(id).Note, "") << id;
    }
    EXPECT_EQ(workflow.Node("color_cal").State.Load(), NodeState::Done);
    EXPECT_FALSE(workflow.Node("color_cal").Note.empty());

    ASSERT_TRUE(result.Contains("sky"));
    EXPECT_FALSE(result.Contains("stars"));
    const WorkPicture& sky = **result.Find("sky");
    // at() throws when the key is absent, so a missing key fails the test just as a wrong value
    // does.
    EXPECT_EQ(sky.Keys.at(WorkPicture::WithStars), 1);
    EXPECT_EQ(sky.Channels, 3);
    EXPECT_FALSE(sky.IsStars);
    // The crop took the stacks' dark border off.
    EXPECT_LT(sky.Width, kWidth);
    EXPECT_LT(sky.Height, kHeight);
    const auto planes = sky.GetPlanes();
    // Checked with ASSERT because the loop below would pass without looking at anything if there
    // were no planes.
    ASSERT_EQ(planes->size(), 3u);
    for (const auto& plane : *planes) {
        ASSERT_EQ(plane.size(), static_cast<size_t>(sky.Width) * sky.Height);
        EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](float v) { return std::isfinite(v); }));
    }
    // A second run finds everything fresh and asks the source for nothing.
    int events = 0;
    // Fresh steps send no event at all, not even the skipped ones, so a count of zero means that
    // no step was touched.
    workflow.Run("result", [&events](const NodeEvent&) { ++events; });
    EXPECT_EQ(events, 0);
    EXPECT_EQ(ColourPicturesMade, 1);
}

// The counterpart of the run without programs: the stars now leave the sky and come out as a
// second picture of the same size, stretched by a step of its own.
TEST_F(RecipeRuns, PlainRgbWithTheStandInProgramsYieldsSkyAndStars) {
    InstallTools();
    Workflow workflow = Recipes::Plain(ColourPalette::Rgb, MonoTarget(), Workflows);
    ASSERT_TRUE(edit::ToolRouting::CanRun("sxt"));
    const PictureMap result = RunToResult(workflow);
    for (const char* id : {"blur", "stars", "stretch_stars"})
        EXPECT_EQ(workflow.Node(id).State.Load(), NodeState::Done) << id;
    // Noise reduction is off at start, so it adds no third call.
    EXPECT_EQ(Log("rc-astro").size(), 2u);  // sharpening, then star removal
    ASSERT_TRUE(result.Contains("sky"));
    ASSERT_TRUE(result.Contains("stars"));
    const WorkPicture& sky = **result.Find("sky");
    const WorkPicture& stars = **result.Find("stars");
    // The key is gone altogether once the stars are out; it is not set to 0.
    EXPECT_FALSE(sky.Keys.count(WorkPicture::WithStars));
    EXPECT_TRUE(stars.IsStars);
    EXPECT_FALSE(sky.IsStars);
    EXPECT_EQ(stars.Width, sky.Width);
    EXPECT_EQ(stars.Height, sky.Height);
    EXPECT_EQ(stars.Channels, 3);
}

// Follows one three-plane file through reading, splitting into Ha and OIII, combining and tuning.
// The nebula is 0.08 high in red but 0.03 in green and blue, so the Ha plane should carry more of
// it than the OIII plane.
TEST_F(RecipeRuns, DualBandHooFromOneColourStackYieldsItsResult) {
    // A colour stack through an Ha + OIII filter: red sees Ha, green and blue the OIII.
    const fs::path file =
        WriteStack(Root / "dual.fits",
                   {Plane(0.5, 0.03, 0.08, 4), Plane(0.6, 0.04, 0.03, 5), Plane(0.6, 0.04, 0.03, 6)}, "L-eXtreme");
    auto inputs = std::make_shared<WorkflowInputs>();
    int splits = 0;
    // The counter is captured by reference and lives in this test, so the workflow must not run
    // once the test has returned.
    inputs->DualBandStack = [file, &splits](const TextProgress& progress, std::stop_token) {
        progress("Reading the dual-band stack\u2026");
        FitsImage image = FitsReader::Read(file, false);
        if (!image.Planes) throw InvalidDataError("The dual-band stack came out in black and white.");
        const auto& rgb = *image.Planes;
        // The spans only view the planes held by the image, which therefore has to stay alive
        // until Split has returned.
        const std::vector<std::span<const float>> planes{rgb[0], rgb[1], rgb[2]};
        stacking::DualBandPlanes split = stacking::DualBandExtract::Split(planes, image.Width, image.Height, "Ha");
        ++splits;
        return std::make_pair(WorkPicture::Of("Ha", {std::move(split.Line)}, image.Width, image.Height, false),
                              WorkPicture::Of("OIII", {std::move(split.Oiii)}, image.Width, image.Height, false));
    };
    // No filter letters are given, so the single offer rests on the dual-band callback in the
    // inputs.
    std::vector<Workflow> offered = Recipes::Suggest("", inputs, Workflows);
    ASSERT_EQ(offered.size(), 1u);
    Workflow& workflow = offered.front();
    ASSERT_EQ(workflow.Id, "osc-hoo");
    const PictureMap result = RunToResult(workflow);
    EXPECT_EQ(splits, 1);
    // The source step notes the size as read, before any crop: "288×208 px".
    EXPECT_EQ(workflow.Node("dual").Note, std::to_string(kWidth) + "\u00D7" + std::to_string(kHeight) + " px");
    EXPECT_EQ(workflow.Node("combine").State.Load(), NodeState::Done);
    EXPECT_EQ(workflow.Node("tune").State.Load(), NodeState::Done);
    ASSERT_TRUE(result.Contains("sky"));
    const WorkPicture& sky = **result.Find("sky");
    EXPECT_EQ(sky.Channels, 3);
    EXPECT_EQ(sky.Keys.at(WorkPicture::WithStars), 1);
    EXPECT_NE(sky.Name.find("HOO (Ha + OIII) picture"), std::string::npos) << sky.Name;
    // Ha leads red, OIII green and blue: the nebula's middle is redder than the Ha-poor sky beside it.
    const auto planes = sky.GetPlanes();
    const size_t middle = static_cast<size_t>(sky.Height / 2) * sky.Width + sky.Width / 2;
    // Both samples come from the red plane. The first lies at the nebula's centre; the second, ten
    // rows and columns in from the corner, is more than three nebula widths away on both axes and
    // holds next to none of it.
    EXPECT_GT((*planes)[0][middle], (*planes)[0][static_cast<size_t>(sky.Width) * 10 + 10]);
}

// Two workflows are built from the same recipe, so their step ids match. One is run, the other
// gets a changed sharpening amount and is saved as JSON, and the text is applied to the first. The
// amount must survive the round trip for "blur" to become stale.
TEST_F(RecipeRuns, ALoadedFileMakesOnlyTheStepsItChangedAndTheirFollowersRunAgain) {
    Workflow workflow = Recipes::Plain(ColourPalette::Rgb, MonoTarget(), Workflows);
    RunToResult(workflow);
    Workflow edited = Recipes::Plain(ColourPalette::Rgb, MonoTarget(), Workflows);
    edited.Node("blur").Options = edit::BlurOptions{.SharpenStars = 0.3};
    const std::string file = WorkflowFile::ToJson(edited, "Synthetic field");
    // Every step but the result has something to save.
    EXPECT_EQ(WorkflowFile::Apply(workflow, WorkflowFile::Parse(file)),
              static_cast<int32_t>(workflow.Nodes.size() - 1));
    // The file carried options for these steps too, but equal ones, so they stay fresh. Staleness
    // starts at "blur" and spreads only to the steps behind it.
    for (const char* id : {"pic", "crop", "grad"}) EXPECT_TRUE(workflow.IsFresh(workflow.Node(id))) << id;
    for (const char* id : {"blur", "color_cal", "stars", "result"})
        EXPECT_FALSE(workflow.IsFresh(workflow.Node(id))) << id;
    std::vector<std::string> ran;
    workflow.Run("result", [&ran](const NodeEvent& event) {
        // A step may report Running more than once, for instance with progress, so repeats in a
        // row are folded into one entry.
        if (event.State == NodeState::Running && (ran.empty() || ran.back() != event.NodeId))
            ran.push_back(event.NodeId);
    });
    // The list also holds steps that end up skipped, such as "denoise", which is off. "pic",
    // "crop" and "grad" are missing because they were still fresh.
    EXPECT_EQ(ran, (std::vector<std::string>{"blur", "color_cal", "stars", "denoise", "stretch_stars", "result"}));
    EXPECT_EQ(ColourPicturesMade, 1);
}

TEST_F(RecipeRuns, MosaicRgbStitchesEachFilterAndCombinesThem) {
    auto inputs = std::make_shared<WorkflowInputs>();
    inputs->PanelCount = 2;
    std::string stitched;
    // Each call appends its role letter, so the string records both how often and in which order
    // the filters were stitched.
    inputs->MosaicStack = [&stitched](char role, const stacking::MosaicOptions& options,
                                      const FractionProgress& fraction, const TextProgress&, std::stop_token) {
        EXPECT_EQ(options, Recipes::DefaultMosaicOptions());
        stitched += role;
        fraction(1);
        const double gain = role == 'R' ? 1.0 : role == 'G' ? 0.8 : 0.6;
        // The role's character code goes into the noise seed, 89 for 'R', 78 for 'G' and 73 for
        // 'B', so the three mosaics share their stars but not their noise.
        return WorkPicture::Of(std::string(1, role) + " mosaic", {Plane(gain, 0.04, 0.01, 7 + role)}, kWidth, kHeight,
                               false);
    };
    std::vector<Workflow> offered = Recipes::Suggest("RGB", inputs, Workflows);
    // Two recipes fit these inputs; the test relies on the mosaic one coming first.
    ASSERT_EQ(offered.size(), 2u);
    Workflow& workflow = offered.front();
    ASSERT_EQ(workflow.Id, "mosaic-rgb");
    const PictureMap result = RunToResult(workflow);
    // One stitch per filter, in the order red, green, blue.
    EXPECT_EQ(stitched, "RGB");
    EXPECT_EQ(workflow.Node("stitch_g").Note, "2 panels \u00B7 " + std::to_string(kWidth) + "\u00D7" +
                                                  std::to_string(kHeight));
    EXPECT_EQ(workflow.Node("combine").State.Load(), NodeState::Done);
    ASSERT_TRUE(result.Contains("sky"));
    EXPECT_EQ((*result.Find("sky"))->Channels, 3);
}

// The Ha source throws inside its step. The run is expected to stop there and to throw an error
// that puts the step's title before the source's sentence.
TEST_F(RecipeRuns, ASourceThatCannotMakeThePictureFailsItsStepWithTheSentence) {
    Workflow workflow = Recipes::HaRgb(ColourPalette::Rgb, MonoTarget(), Workflows);
    try {
        workflow.Run("result");
        FAIL() << "the Ha stack is missing";
    } catch (const WorkflowException& error) {
        EXPECT_STREQ(error.what(), "Ha stack: The target has no H frames.");
    }
    EXPECT_EQ(workflow.Node("ha").State.Load(), NodeState::Failed);
    // The steps behind the failure are never started, so the result stays NotRun and is neither
    // failed nor skipped.
    EXPECT_EQ(workflow.Node("result").State.Load(), NodeState::NotRun);
}

}  // namespace
}  // namespace orvella::test::workflow
