// The tool steps with the stand-in outside programs (real child processes) and the built-in
// gradient fit and colour calibration.
#include <string>
#include <vector>

#include "../edit/tools/StandIns.h"
#include "StepTestSupport.h"
#include "engine/edit/Gradients.h"
#include "engine/edit/ToolOptions.h"
#include "engine/edit/colour/SpccOptions.h"
#include "workflow/FinishingSteps.h"
#include "workflow/StepReviews.h"
#include "workflow/ToolSteps.h"

using namespace orvella::test::workflow;
namespace recipes = halvora::engine::workflow::WorkflowRecipes;
namespace edit = halvora::engine::edit;

namespace {

class ToolSteps : public standins::World {
protected:
    TempFolder Folder;

    void SetUp() override {
        World::SetUp();
        Install(Bin / "rc-astro");
    }

    // The key is there so that a step can be seen to carry its input's keys over; with no key, two
    // empty maps would compare equal.
    PictureRef Sky(const std::string& name, int32_t width, int32_t height, int planes) {
        const WorkPicture::KeyMap keys{{"sky_ref_sig", 0.5}};
        return Written(Folder.Path(), name, standins::Sky(width, height, planes), width, height, false, &keys);
    }
};

// Only the steps' descriptions are built here and none is run, so no fixture or program is needed.
TEST(ToolStepBuilders, SwitchesPausesAndDefaults) {
    // Off at start, but with a pause and a review: once switched on, the step is meant to stop for
    // a look at its result.
    const WorkNode gradient = recipes::Gradient("grad", "Remove the gradient", {"crop", "main"});
    EXPECT_TRUE(gradient.Optional && !gradient.Enabled && gradient.Pause && gradient.Review);
    EXPECT_EQ(gradient.Tool, "gradient");
    EXPECT_EQ(gradient.Description, std::string(recipes::GradientDescription) + recipes::GradientSuffix);
    // A caller's own description replaces the default words, while the suffix is still added after
    // them.
    EXPECT_EQ(recipes::Gradient("grad", "t", {"crop", "main"}, "Own words.").Description,
              std::string("Own words.") + recipes::GradientSuffix);
    const auto* gradientOptions = gradient.Options.As<edit::GradientOptions>();
    ASSERT_TRUE(gradientOptions);
    EXPECT_TRUE(gradientOptions->Local && gradientOptions->AutoSkipNebula && !gradientOptions->Divide);
    EXPECT_EQ(gradientOptions->Degree, 2);

    const WorkNode blur = recipes::Blur("blur", "Sharpen", "d", {"grad", "main"});
    // Sharpening differs from the gradient step in two switches: it is on at start and does not
    // pause.
    EXPECT_TRUE(blur.Optional && blur.Enabled && !blur.Pause && blur.Review);
    EXPECT_EQ(blur.Kind, NodeKind::Tool);
    EXPECT_EQ(blur.Tool, "bxt");

    const WorkNode denoise = recipes::Denoise("denoise", "d", {"stars", "main"});
    EXPECT_EQ(denoise.Title, "Reduce the noise");
    EXPECT_TRUE(denoise.Optional && !denoise.Enabled && !denoise.Pause && denoise.Review);
    const auto* denoiseOptions = denoise.Options.As<edit::DenoiseOptions>();
    ASSERT_TRUE(denoiseOptions);
    EXPECT_EQ(denoiseOptions->Strength, 0.4);
    EXPECT_EQ(denoiseOptions->Iterations, 1);
    EXPECT_EQ(denoiseOptions->Scale, 30);

    // The fourth argument becomes KeepStars and the last one Optional, so here the stars are kept
    // and the step cannot be switched off.
    const WorkNode stars = recipes::RemoveStars("stars", "Take the stars out", {"blur", "main"}, true, "d", false);
    EXPECT_FALSE(stars.Optional);
    EXPECT_FALSE(stars.Review);
    EXPECT_TRUE(stars.Options.As<edit::StarRemovalOptions>()->KeepStars);
    EXPECT_TRUE(recipes::RemoveStars("stars", "t", {"blur", "main"}, false, "d", true).Optional);

    // The last argument chooses the filter profile: true gives the one for a colour sensor, false
    // the one for separate broadband filters.
    const WorkNode colour = recipes::ColorCalibrate("color_cal", "Calibrate colour", {"stars", "main"}, true);
    EXPECT_EQ(colour.Kind, NodeKind::Process);
    // Calibration is computed inside the application, so the step names no tool that a search
    // would have to find.
    EXPECT_FALSE(colour.Tool);
    EXPECT_TRUE(colour.Optional && colour.Enabled && colour.Review);
    EXPECT_EQ(colour.Options.As<edit::SpccOptions>()->Filters, edit::SpccFilterProfile::SonyBayerOsc);
    EXPECT_EQ(recipes::ColorCalibrate("c", "t", {"s", "main"}, false).Options.As<edit::SpccOptions>()->Filters,
              edit::SpccFilterProfile::BroadbandLrgb);
}

TEST_F(ToolSteps, TheDeviceIsShownInUpperCase) {
    Mode("rc-astro", "gpu");
    const PictureRef in = Sky("RGB picture", 60, 40, 3);
    const auto outcome = RunBody(recipes::Blur("blur", "Sharpen", "d", {"grad", "main"}), {{"in", in}});
    EXPECT_EQ(outcome.Note, "on the GPU");
    const WorkPicture& out = **outcome.Outputs.Find("main");
    EXPECT_EQ(out.Name, "RGB picture · sharpened");
    EXPECT_EQ(out.Keys, in->Keys);
    EXPECT_EQ(out.Width, 60);
    const auto log = Log("rc-astro");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["argv"][0], "bxt");
    // The step's own sharpening amounts went to the program.
    const std::vector<std::string> arguments = log[0]["argv"];
    // Each default argument must occur somewhere in the call; its position is not checked, nor are
    // further arguments ruled out.
    for (const std::string& argument : edit::BlurOptions{}.Arguments())
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), argument), arguments.end()) << argument;
}

// Two steps run on the same input and differ only in whether the stars are kept. The starless
// picture is there both times, and the second run has it as its only output.
TEST_F(ToolSteps, StarRemovalGivesTheStarsOnlyWhenAskedToKeepThem) {
    const PictureRef in = Sky("RGB picture", 60, 40, 3);
    const auto kept = RunBody(recipes::RemoveStars("stars", "t", {"blur", "main"}, true, "d", false), {{"in", in}});
    ASSERT_TRUE(kept.Outputs.Contains("stars"));
    EXPECT_FALSE((*kept.Outputs.Find("main"))->IsStars);
    EXPECT_EQ((*kept.Outputs.Find("main"))->Name, "RGB picture · starless");
    EXPECT_TRUE((*kept.Outputs.Find("stars"))->IsStars);
    EXPECT_EQ((*kept.Outputs.Find("stars"))->Name, "RGB picture · stars");
    const auto only = RunBody(recipes::RemoveStars("stars", "t", {"blur", "main"}, false, "d", false), {{"in", in}});
    EXPECT_EQ(only.Outputs.Size(), 1u);
}

// The program's own exception type reaches the test because the body is called directly. In a
// workflow run a step's error arrives as a WorkflowException with the step's title in front.
TEST_F(ToolSteps, AFailingProgramFailsTheStep) {
    Mode("rc-astro", "fail");
    EXPECT_THROW(RunBody(recipes::Blur("blur", "Sharpen", "d", {"grad", "main"}), {{"in", Sky("p", 60, 40, 1)}}),
                 edit::RcAstroException);
}

TEST_F(ToolSteps, ANebulaFilledPictureIsPassedThroughByItsOwnAdvice) {
    const std::vector<float> nebula = SkyPlane("nebula");
    const auto advice = edit::GradientFit::Assess({nebula}, kSkyWidth, kSkyHeight);
    // The rest of the test only makes sense if the fit itself advises skipping, so this is settled
    // first. The same advice then supplies the text expected in the note.
    ASSERT_TRUE(advice.ShouldSkip);
    const PictureRef in = Written(Folder.Path(), "Ha stack", {nebula}, kSkyWidth, kSkyHeight);
    const auto outcome = RunBody(recipes::Gradient("grad", "t", {"crop", "main"}), {{"in", in}});
    EXPECT_EQ(outcome.Note, "auto-skipped: " + advice.Reason);
    // The output is the input picture itself, compared by reference, and not a copy with equal
    // pixels.
    EXPECT_EQ(*outcome.Outputs.Find("main"), in);
}

TEST_F(ToolSteps, TheBuiltInFitFlattensAGradient) {
    const PictureRef in =
        Written(Folder.Path(), "RGB stack", {SkyPlane("sub_r"), SkyPlane("sub_g"), SkyPlane("sub_b")}, kSkyWidth,
                kSkyHeight);
    const WorkNode step = recipes::Gradient("grad", "t", {"crop", "main"});
    // The fixture's stars and border leave too little plain sky for the nebula guard: switched off.
    edit::GradientOptions settings = *step.Options.As<edit::GradientOptions>();
    // Changed on a copy, so the step keeps its defaults; RunBody uses the copy because it is
    // passed in explicitly.
    settings.AutoSkipNebula = false;
    const WorkOptions options = settings;
    const auto outcome = RunBody(step, {{"in", in}}, &options);
    EXPECT_EQ(outcome.Note, settings.Describe());
    const WorkPicture& out = **outcome.Outputs.Find("main");
    EXPECT_EQ(out.Name, "RGB stack · flattened");
    EXPECT_EQ(out.Channels, 3);
    // Compares the samples read back from both pictures. Together with the new name this shows
    // that the fit ran and was not passed over.
    EXPECT_NE(PlaneOf(out), PlaneOf(*in));
}

// One plane has no colours to balance. The body still ends normally, hands its input on and gives
// the reason in the note, rather than throwing.
TEST_F(ToolSteps, ColourCalibrationOfOnePlaneIsSkippedButRun) {
    const PictureRef in = Sky("L stack", 64, 48, 1);
    const auto outcome = RunBody(recipes::ColorCalibrate("color_cal", "t", {"stars", "main"}, false), {{"in", in}});
    EXPECT_EQ(outcome.Note, "Skipped: too few unsaturated stars in the picture to calibrate.");
    EXPECT_EQ(*outcome.Outputs.Find("main"), in);
}

// A small workflow of source, gradient and result is put together by hand and run twice, first
// with the gradient step off and then with it on. Only the second run may call the pause.
TEST_F(ToolSteps, ASwitchedOnGradientPausesForItsReviewInARun) {
    Workflow workflow;
    workflow.Folder = Folder.Path() / "flow";
    WorkNode source;
    source.Id = "pic";
    source.Title = "Stack";
    // The source gets its output and its Done state directly, since it has no body that could make
    // the picture.
    source.Outputs = PictureMap{{"main", Written(Folder.Path(), "RGB stack",
                                                 {SkyPlane("sub_r"), SkyPlane("sub_g"), SkyPlane("sub_b")}, kSkyWidth,
                                                 kSkyHeight)}};
    source.State = NodeState::Done;
    workflow.Nodes.push_back(source);
    workflow.Nodes.push_back(recipes::Gradient("grad", "Remove the gradient", {"pic", "main"}));
    workflow.Nodes.push_back(recipes::Result("result", {"grad", "main"}));
    // Done only after all the steps are in the list, because the stamp is worked out from the node
    // inside the workflow. It marks the ready-made output as fresh, so the run does not try to
    // make it.
    workflow.Node("pic").Stamp = workflow.StampOf(workflow.Node("pic"));

    std::vector<std::string> paused;
    std::string description;
    // Called with the step that is about to be reviewed. It builds the review from the inputs the
    // workflow has ready at that moment, and returning true lets the run go on.
    const auto pause = [&](WorkNode& step) {
        paused.push_back(step.Id);
        description = step.Review->Make(workflow.InputsOf(step), {})->Description();
        return true;
    };
    // Off at start: passed through without a stop.
    workflow.Run("result", {}, {}, pause);
    EXPECT_TRUE(paused.empty());
    EXPECT_EQ(workflow.Node("grad").State.Load(), NodeState::Skipped);

    // Switching the step on makes it and the result stale, so the same call to Run now has work to
    // do; the source stays as it was.
    workflow.Node("grad").Enabled = true;
    workflow.Run("result", {}, {}, pause);
    // Comparing the whole list also proves that the run stopped just once, and not for the result
    // step.
    EXPECT_EQ(paused, (std::vector<std::string>{"grad"}));
    EXPECT_EQ(description.rfind("The whole picture at reduced size (480 × 320), flattened", 0), 0u) << description;
    // The fixture's sky has too little plain sky for the nebula guard: the step counts as run, with
    // its advice as the note, and hands its input on.
    EXPECT_EQ(workflow.Node("grad").State.Load(), NodeState::Done);
    EXPECT_EQ(workflow.Node("grad").Note.rfind("auto-skipped: ", 0), 0u) << workflow.Node("grad").Note;
    // The picture passes through both steps untouched: the result's sky is the very object the
    // source put in.
    EXPECT_EQ(*workflow.Node("result").Outputs->Find("sky"), *source.Outputs->Find("main"));
    workflow.Clear();
}

}  // namespace
