// The input steps: what each asks its source for, what it hands on, its note, and its failures.
#include <gtest/gtest.h>

#include "core/InvalidOperationError.h"
#include "workflow/InputSteps.h"
#include "WorkflowTestSupport.h"

namespace orvella::test::workflow {
namespace {

using stacking::ColourPalette;
namespace Recipes = WorkflowRecipes;

// Builds a small picture in memory from ramp planes. The tests look at names, sizes and plane
// counts, so the pixel values don't matter.
PictureRef Picture(const std::string& name, int32_t width, int32_t height, size_t planes = 1) {
    return WorkPicture::Of(name, RampPlanes(width, height, planes, 0.01f), width, height, false);
}

// A one-step workflow around an input step, with stand-in thumbnails, in a private folder.
class InputStepTest : public ::testing::Test {
protected:
    // Takes the step by value and moves it into a new workflow. A test that needs a second step
    // appends it to `Nodes` before running.
    Workflow Around(WorkNode node) {
        Workflow workflow;
        workflow.Id = "inputs";
        workflow.Folder = folder.Path();
        workflow.Services.Thumbnail = StandInThumbnailer(std::make_shared<ThumbnailLog>());
        workflow.Nodes.push_back(std::move(node));
        return workflow;
    }

    // Belongs to the fixture, so it outlives the workflow, which is a local of the test body and
    // keeps its files here.
    TempFolder folder;
};

TEST(InputSteps, RoleDisplayNames) {
    // H, O and S are shown under names of their own; the other letters stand for themselves. X is
    // no known role and checks that an unknown letter is shown as it is and is not an error.
    const std::vector<std::pair<char, std::string>> cases{{'B', "B"},  {'G', "G"},    {'H', "Ha"}, {'L', "L"},
                                                          {'O', "OIII"}, {'R', "R"}, {'S', "SII"}, {'X', "X"}};
    for (const auto& [role, text] : cases) EXPECT_EQ(Recipes::RoleDisplayName(role), text) << role;
}

TEST(InputSteps, OneHoldsThePictureUnderMain) {
    const PictureRef picture = Picture("p", 4, 3);
    const PictureMap outputs = Recipes::One(picture);
    ASSERT_EQ(outputs.Size(), 1u);
    // Compares the reference, so the map must hold the very picture that was passed in.
    EXPECT_EQ(*outputs.Find("main"), picture);
}

TEST(InputSteps, ColourInputOptionsPrintAndCompare) {
    // The added parentheses are needed: the preprocessor would split the braced initialiser at its
    // comma and hand the macro too many arguments. The printed form also has HasRgb, which isn't
    // stored but follows from the palette.
    EXPECT_EQ((ColourInputOptions{ColourPalette::Rgb, false}).ToString(),
              "ColourInputOptions { Palette = Rgb, MatchRgbSnr = False, HasRgb = True }");
    EXPECT_EQ((ColourInputOptions{ColourPalette::Sho, true}).ToString(),
              "ColourInputOptions { Palette = Sho, MatchRgbSnr = True, HasRgb = False }");
    const std::vector<std::pair<ColourPalette, bool>> hasRgb{{ColourPalette::Rgb, true},
                                                             {ColourPalette::Lrgb, true},
                                                             {ColourPalette::Hoo, false},
                                                             {ColourPalette::Sho, false}};
    for (const auto& [palette, expected] : hasRgb) EXPECT_EQ((ColourInputOptions{palette, false}).HasRgb(), expected);
    // Equality covers both fields: the same palette with a different MatchRgbSnr is a different
    // choice.
    EXPECT_EQ((ColourInputOptions{ColourPalette::Hoo, true}), (ColourInputOptions{ColourPalette::Hoo, true}));
    EXPECT_NE((ColourInputOptions{ColourPalette::Hoo, true}), (ColourInputOptions{ColourPalette::Hoo, false}));
    // The printed form enters the step's stamp, so a changed choice makes the step stale.
    EXPECT_NE(WorkOptions(ColourInputOptions{ColourPalette::Rgb, true}).Text(),
              WorkOptions(ColourInputOptions{ColourPalette::Rgb, false}).Text());
}

TEST(InputSteps, MosaicNoteCountsFineTunedPanels) {
    stacking::MosaicOptions options = Recipes::DefaultMosaicOptions();
    EXPECT_EQ(Recipes::MosaicNote(3, 1200, 800, options), "3 panels \u00B7 1200\u00D7800");
    // A trim counts by being in the list: this one has a key and no changed setting, and still
    // gives "1 panel fine-tuned". One is written in the singular, more in the plural.
    options.PanelTrims = std::vector<stacking::MosaicPanelTrim>{{.Key = "a"}};
    EXPECT_EQ(Recipes::MosaicNote(3, 1200, 800, options), "3 panels \u00B7 1200\u00D7800 \u00B7 1 panel fine-tuned");
    options.PanelTrims = std::vector<stacking::MosaicPanelTrim>{{.Key = "a"}, {.Key = "b"}, {.Key = "c"}};
    // The two counts are independent: three trims are reported for two panels, so the note gives
    // the length of the list and does not check it against the panels.
    EXPECT_EQ(Recipes::MosaicNote(2, 10, 20, options), "2 panels \u00B7 10\u00D720 \u00B7 3 panels fine-tuned");
    // An empty list reads the same as no list at all; the note leaves the part out and does not
    // say "0 panels fine-tuned".
    options.PanelTrims = std::vector<stacking::MosaicPanelTrim>{};
    EXPECT_EQ(Recipes::MosaicNote(2, 10, 20, options), "2 panels \u00B7 10\u00D720");
}

TEST(InputSteps, DefaultMosaicOptions) {
    // The mosaic step starts from these values and also falls back to them when its options are of
    // another kind, so a change here reaches both. The fractions can be compared exactly because
    // they are plain constants, not results of arithmetic.
    const stacking::MosaicOptions options = Recipes::DefaultMosaicOptions();
    EXPECT_EQ(options.Projection, stacking::MosaicProjection::GnomonicTan);
    EXPECT_EQ(options.ScaleFactor, 1.0);
    EXPECT_EQ(options.FeatherFraction, 0.18);
    EXPECT_TRUE(options.EqualizeBackground);
    EXPECT_TRUE(options.MultiBandBlend);
    EXPECT_EQ(options.MaxOutputDimension, 12000);
    EXPECT_TRUE(options.FlattenPanelsFirst);
    EXPECT_FALSE(options.EqualizePanelFrameCounts);
    EXPECT_EQ(options.PanelGradientMethod, stacking::GradientMethod::BuiltIn);
    EXPECT_EQ(options.PanelGradientDegree, 2);
    EXPECT_FALSE(options.PanelGradientDivide);
    EXPECT_FALSE(options.PanelGradientLocal);
    EXPECT_EQ(options.PanelGradientSmoothing, 0.3);
    EXPECT_EQ(options.EdgeCropFraction, 0.025);
    // No list, as opposed to an empty one. The options compare as a whole in other tests, so the
    // default has to stay unset.
    EXPECT_FALSE(options.PanelTrims.has_value());
}

TEST(InputSteps, EveryInputStepSharesTheFixedSettings) {
    // Left without sources on purpose, and the dual step even gets a null one: building a step
    // must not call or demand its source. A missing source shows up when the step runs.
    auto inputs = std::make_shared<WorkflowInputs>();
    // The checks after the loop pick steps by position: 0 camera, 1 dual, 2 colour, 3 stack, 4
    // mosaic. A new step belongs at the end, or those indices must change with it.
    const std::vector<WorkNode> nodes{
        Recipes::CameraInput("pic", "Color camera stack", inputs),
        Recipes::DualInput("dual", "Ha + OIII stack", "Ha", nullptr),
        Recipes::ColourInput("rgb", "RGB picture", ColourPalette::Rgb, inputs),
        Recipes::StackInput("ha", 'H', "Ha stack", inputs),
        Recipes::MosaicFilterInput("stitch_r", 'R', "Stitch R mosaic", 3, inputs),
    };
    for (const WorkNode& node : nodes) {
        SCOPED_TRACE(node.Id);
        EXPECT_EQ(node.Kind, NodeKind::Input);
        EXPECT_FALSE(node.Optional);
        EXPECT_TRUE(node.Enabled);
        EXPECT_FALSE(node.Pause);
        EXPECT_FALSE(node.PauseAfter);
        EXPECT_EQ(node.Review, nullptr);
        EXPECT_FALSE(node.Tool.has_value());
        EXPECT_TRUE(node.Inputs.Empty());
        EXPECT_EQ(node.State.Load(), NodeState::NotRun);
        // Set even for the dual step with its null source, so the workflow can call the body and
        // report the lack as a failed step.
        EXPECT_TRUE(static_cast<bool>(node.Run));
    }
    EXPECT_FALSE(nodes[0].CanPauseAfter);
    // The mosaic step may pause after its run, yet PauseAfter was false in the loop: the pause is
    // offered but not switched on.
    EXPECT_TRUE(nodes[4].CanPauseAfter);
    EXPECT_EQ(nodes[1].Description,
              "The color camera's stack through the dual-band filter, made when it does not exist yet. Its red pixels "
              "see the Ha and its green and blue pixels the OIII, so the stack is split into a Ha picture and an OIII "
              "picture (green and blue joined by their noise, which is better than either).");
    EXPECT_EQ(nodes[2].Description,
              "The target's RGB color picture, made from its stacks (stacked first when a filter has none), lined up "
              "and balanced.");
    EXPECT_EQ(nodes[4].Description,
              "Automatically stacks every panel's R frames (when not stacked yet) and stitches all 3 panels onto the "
              "shared celestial mosaic canvas with background equalization and feather blending. Any per-panel "
              "fine-tuning you apply is remembered here.");
    // The option is the role letter itself, not its display name, so the text is "H" and not "Ha".
    EXPECT_EQ(nodes[3].Options.Text(), "H");
    EXPECT_EQ(nodes[2].Options, WorkOptions(ColourInputOptions{ColourPalette::Rgb, false}));
    EXPECT_EQ(nodes[4].Options, WorkOptions(Recipes::DefaultMosaicOptions()));
    // The camera step has no choice to store, so its options are empty.
    EXPECT_FALSE(nodes[0].Options.HasValue());
}

TEST_F(InputStepTest, ColourInputAsksForTheStoredOptionsOrItsOwnPalette) {
    auto inputs = std::make_shared<WorkflowInputs>();
    // The source adds to this list by reference, so it has to be declared before the workflow and
    // outlive its runs.
    std::vector<ColourInputOptions> asked;
    inputs->ColourPicture = [&asked](const ColourInputOptions& options, const TextProgress& progress,
                                     std::stop_token) {
        asked.push_back(options);
        // Called in all three runs, although the last two have no listener. The step must
        // therefore pass a progress that can be called even when nobody listens.
        progress("Making the picture\u2026");
        return Picture("HOO (Ha + OIII) picture", 6, 5, 3);
    };
    Workflow workflow = Around(Recipes::ColourInput("nb", "HOO picture", ColourPalette::Hoo, inputs));
    std::vector<NodeEvent> events;
    workflow.Run("nb", [&events](const NodeEvent& event) { events.push_back(event); });
    workflow.Node("nb").Options = ColourInputOptions{ColourPalette::Sho, true};
    workflow.Run("nb");
    // Options of the wrong type are not an error. The step returns to the palette it was built
    // with, Hoo without matching, and not to the Sho of the run before.
    workflow.Node("nb").Options = std::string("of another kind");
    workflow.Run("nb");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], (ColourInputOptions{ColourPalette::Hoo, false}));
    EXPECT_EQ(asked[1], (ColourInputOptions{ColourPalette::Sho, true}));
    EXPECT_EQ(asked[2], (ColourInputOptions{ColourPalette::Hoo, false}));
    const WorkNode& step = workflow.Node("nb");
    EXPECT_EQ(step.Note, "");
    ASSERT_TRUE(step.Outputs);
    EXPECT_EQ((*step.Outputs->Find("main"))->Name, "HOO (Ha + OIII) picture");
    // The source's text progress reaches the window as the step's event.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const NodeEvent& e) {
        // A report that is text alone carries -1 as its fraction, a value outside 0 to 1, so a
        // listener can tell it from real progress.
        return e.Text == "Making the picture\u2026" && e.Fraction == -1;
    }));
}

TEST_F(InputStepTest, StackAndCameraInputsHandTheirPictureOn) {
    auto inputs = std::make_shared<WorkflowInputs>();
    std::string roles;
    // The picture is named after the letter received. The result "H stack" thus differs from the
    // step's title "Ha stack", which shows that the name comes from the source and the step
    // doesn't rename it.
    inputs->FilterStack = [&roles](char role, const TextProgress&, std::stop_token) {
        roles += role;
        return Picture(std::string(1, role) + " stack", 5, 4);
    };
    inputs->ColourCameraStack = [](const TextProgress&, std::stop_token) {
        return Picture("Color camera stack", 5, 4, 3);
    };
    Workflow workflow = Around(Recipes::StackInput("ha", 'H', "Ha stack", inputs));
    workflow.Nodes.push_back(Recipes::CameraInput("pic", "Color camera stack", inputs));
    workflow.Run("ha");
    workflow.Run("pic");
    // One letter means one request: the camera step uses its own source and does not ask for a
    // filter stack.
    EXPECT_EQ(roles, "H");
    EXPECT_EQ((*workflow.Node("ha").Outputs->Find("main"))->Name, "H stack");
    EXPECT_EQ((*workflow.Node("pic").Outputs->Find("main"))->Channels, 3);
    EXPECT_EQ(workflow.Node("pic").Note, "");
}

TEST_F(InputStepTest, DualInputNotesTheLinePictureSize) {
    // The pair's order decides the ports: the first picture becomes "main", the second "oiii".
    // Unlike the other input steps, this one takes its source directly and not through
    // WorkflowInputs.
    WorkflowInputs::DualBandSource source = [](const TextProgress&, std::stop_token) {
        return std::make_pair(Picture("Ha", 40, 30), Picture("OIII", 20, 15));
    };
    Workflow workflow = Around(Recipes::DualInput("dual", "Ha + OIII stack", "Ha", source));
    workflow.Run("dual");
    const WorkNode& step = workflow.Node("dual");
    // The two pictures differ in size so that the note shows which one it measures: 40×30 is the
    // first, where the second would give 20×15.
    EXPECT_EQ(step.Note, "40\u00D730 px");
    ASSERT_TRUE(step.Outputs);
    EXPECT_EQ((*step.Outputs->Find("main"))->Name, "Ha");
    EXPECT_EQ((*step.Outputs->Find("oiii"))->Name, "OIII");
}

TEST_F(InputStepTest, MosaicInputPassesItsOptionsAndNotesTheStitch) {
    auto inputs = std::make_shared<WorkflowInputs>();
    inputs->PanelCount = 3;
    std::vector<stacking::MosaicOptions> asked;
    inputs->MosaicStack = [&asked](char role, const stacking::MosaicOptions& options, const FractionProgress& fraction,
                                   const TextProgress&, std::stop_token) {
        EXPECT_EQ(role, 'O');
        asked.push_back(options);
        // Reported from inside the source; the step has to pass it to the run's listener as an
        // event with the same fraction.
        fraction(0.5);
        return Picture("OIII mosaic", 12, 8);
    };
    Workflow workflow = Around(Recipes::MosaicFilterInput("stitch_o", 'O', "Stitch OIII mosaic", 3, inputs));
    std::vector<double> fractions;
    workflow.Run("stitch_o", [&fractions](const NodeEvent& event) { fractions.push_back(event.Fraction); });
    EXPECT_EQ(workflow.Node("stitch_o").Note, "3 panels \u00B7 12\u00D78");
    // The run sends other events too, so the value is searched for and not expected at a fixed
    // place. 0.5 is exact in binary, so `==` is reliable.
    EXPECT_NE(std::find(fractions.begin(), fractions.end(), 0.5), fractions.end());

    stacking::MosaicOptions tuned = Recipes::DefaultMosaicOptions();
    tuned.PanelTrims = std::vector<stacking::MosaicPanelTrim>{{.Key = "p1", .Brightness = 0.2}};
    // The tuned options must reach the source unchanged and also shape the note, which gains "1
    // panel fine-tuned".
    workflow.Node("stitch_o").Options = tuned;
    workflow.Run("stitch_o");
    EXPECT_EQ(workflow.Node("stitch_o").Note, "3 panels \u00B7 12\u00D78 \u00B7 1 panel fine-tuned");

    workflow.Node("stitch_o").Options = 'O';  // not mosaic options: the defaults stand in
    workflow.Run("stitch_o");
    // ASSERT, because the lines below index three entries and a missing request would read past
    // the end.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], Recipes::DefaultMosaicOptions());
    EXPECT_EQ(asked[1], tuned);
    EXPECT_EQ(asked[2], Recipes::DefaultMosaicOptions());
}

TEST_F(InputStepTest, ASourceFailureEndsTheStepFailedWithItsSentence) {
    auto inputs = std::make_shared<WorkflowInputs>();
    inputs->FilterStack = [](char role, const TextProgress&, std::stop_token) -> PictureRef {
        // The step passes this sentence on as it is; the workflow puts the step's title and a
        // colon in front of it.
        throw InvalidOperationError(std::string("The target has no ") + role + " frames.");
    };
    Workflow workflow = Around(Recipes::StackInput("lum", 'L', "L stack", inputs));
    try {
        workflow.Run("lum");
        // Reached only if the run returns normally. An exception of another type is not caught
        // below and fails the test as well.
        FAIL() << "the run should fail";
    } catch (const WorkflowException& error) {
        EXPECT_STREQ(error.what(), "L stack: The target has no L frames.");
        // The id travels apart from the message, so a caller can find the failed step without
        // reading it out of the text.
        EXPECT_EQ(error.NodeId, "lum");
    }
    EXPECT_EQ(workflow.Node("lum").State.Load(), NodeState::Failed);
}

TEST_F(InputStepTest, AnAbsentSourceIsAStepFailureNotACrash) {
    // Two ways to lack a source: here the inputs exist but hold no camera source, while the next
    // step gets no inputs object at all. They give different sentences.
    Workflow workflow = Around(Recipes::CameraInput("pic", "Color camera stack", std::make_shared<WorkflowInputs>()));
    workflow.Nodes.push_back(Recipes::StackInput("ha", 'H', "Ha stack", nullptr));
    EXPECT_THROW(workflow.Run("pic"), WorkflowException);
    // The first step has already failed, which does not keep an unconnected one from running and
    // failing for its own reason.
    EXPECT_THROW(workflow.Run("ha"), WorkflowException);
    // The stored error is the bare sentence; the title in front belongs to the exception's
    // message.
    EXPECT_EQ(*workflow.Node("pic").Error, "The target has no color camera stack.");
    EXPECT_EQ(*workflow.Node("ha").Error, "The workflow has no picture sources.");
}

TEST_F(InputStepTest, CancellingWhileTheSourceWorksLeavesTheStepNotRun) {
    auto inputs = std::make_shared<WorkflowInputs>();
    std::stop_source stop;
    inputs->ColourCameraStack = [&stop](const TextProgress&, std::stop_token token) -> PictureRef {
        // Stops the run from within its own source, so the cancel is sure to arrive while the step
        // is working, with no second thread or timing involved.
        stop.request_stop();
        // Throws only if the request has reached the token the step handed over, which ties that
        // token to the one given to Run.
        if (token.stop_requested()) throw CancelledError();
        return nullptr;
    };
    Workflow workflow = Around(Recipes::CameraInput("pic", "Color camera stack", inputs));
    // The cancel comes out as CancelledError and is not wrapped in a WorkflowException, so a
    // caller can tell a stopped run from a failed one.
    EXPECT_THROW(workflow.Run("pic", {}, stop.get_token()), CancelledError);
    // A cancelled step goes back to NotRun and not to Failed: nothing went wrong.
    EXPECT_EQ(workflow.Node("pic").State.Load(), NodeState::NotRun);
}

}  // namespace
}  // namespace orvella::test::workflow
