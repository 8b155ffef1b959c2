// The step graph: stamps, freshness, inputs, the reference stretch, in-place updates and clearing.
#include "WorkflowTestSupport.h"
#include "core/InvalidOperationError.h"
#include "engine/edit/CropOptions.h"
#include "engine/edit/tools/ToolRouting.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "engine/stacking/mosaic/MosaicPanel.h"

namespace orvella::test::workflow {
namespace {

// The id doubles as the last word of the title, so "pic" gets the title "Step pic". Options,
// revision, state, outputs and stamp keep their defaults, which is why a fresh step stamps as on,
// with empty options and rev=0.
WorkNode Step(std::string id, NodeKind kind, OrderedMap<Edge> inputs = {}) {
    WorkNode node;
    node.Id = id;
    node.Title = "Step " + id;
    node.Kind = kind;
    node.Inputs = std::move(inputs);
    return node;
}

// Marks a step as run with the given stamp and one main picture.
void MarkRun(WorkNode& step, std::string stamp, PictureRef main = nullptr) {
    // Nothing is executed here: the fields a finished run leaves behind are set by hand. The stamp
    // is taken as given, so a test can pass a short marker such as "D" or, to make the step fresh,
    // the result of StampOf.
    step.State = NodeState::Done;
    step.Stamp = std::move(stamp);
    if (!main) main = WorkPicture::Of(step.Id, RampPlanes(4, 4, 1, 1.0f), 4, 4, false);
    // The whole map is replaced, so outputs set earlier are lost and "main" is the one port that
    // can be read afterwards.
    step.Outputs = PictureMap{{"main", main}};
}

class WorkflowGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The working folder lies inside the temporary folder, so spilled pictures stay out of
        // real data.
        workflow.Folder = temp.Path() / "osc";
        workflow.Services.Thumbnail = StandInThumbnailer(log);
        workflow.Services.Routing = StandInRouting(routing);
    }
    // Declared before the workflow on purpose: members are destroyed in reverse order, so the
    // folder outlives the workflow that points into it.
    TempFolder temp;
    std::shared_ptr<ThumbnailLog> log = std::make_shared<ThumbnailLog>();
    std::shared_ptr<RoutingTable> routing = std::make_shared<RoutingTable>();
    Workflow workflow;
};

TEST_F(WorkflowGraphTest, BareStepHasAFourPartStamp) {
    struct Case {
        WorkOptions options;
        int32_t revision;
        bool enabled;
        std::string stamp;
    };
    // The parts are id, on or off, the options' text, and the revision. Default options give an
    // empty text, which leaves two bars side by side; the part is not dropped.
    const Case cases[] = {
        {{}, 0, true, "pic|on||rev=0"},
        {WorkOptions('R'), 0, true, "pic|on|R|rev=0"},
        {WorkOptions(std::string("Ha")), 12, true, "pic|on|Ha|rev=12"},
        {{}, 3, false, "pic|off||rev=3"},
    };
    workflow.Nodes.push_back(Step("pic", NodeKind::Input));
    for (const Case& c : cases) {
        // One step serves every case. Each case sets all three fields, so nothing carries over,
        // and StampOf has to work from the current values on each call.
        WorkNode& pic = workflow.Node("pic");
        pic.Options = c.options;
        pic.Revision = c.revision;
        pic.Enabled = c.enabled;
        EXPECT_EQ(workflow.StampOf(pic), c.stamp);
    }
}

TEST_F(WorkflowGraphTest, ToolStepStampNamesTheRoutedProgram) {
    WorkNode stars = Step("stars", NodeKind::Tool);
    stars.Tool = "sxt";
    WorkNode grad = Step("grad", NodeKind::Tool);
    grad.Tool = "gradient";  // shown only, never routed
    workflow.Nodes = {stars, grad};
    const WorkNode& s = workflow.Node("stars");

    // A routed tool gets a fifth part. With no program in the table it reads "none", so installing
    // one later changes the stamp and a result stored before no longer matches.
    EXPECT_EQ(workflow.StampOf(s), "stars|on||rev=0|none");
    routing->Programs["sxt"] = "StarXTerminator";
    EXPECT_EQ(workflow.StampOf(s), "stars|on||rev=0|StarXTerminator");
    routing->Programs["sxt"] = "StarNet2";
    EXPECT_EQ(workflow.StampOf(s), "stars|on||rev=0|StarNet2");
    // The kind alone does not add the fifth part: this step is a Tool as well, but its key is not
    // routed.
    EXPECT_EQ(workflow.StampOf(workflow.Node("grad")), "grad|on||rev=0");
}

TEST_F(WorkflowGraphTest, InputsAreStampedInPortNameOrder) {
    workflow.Nodes.push_back(Step("denoise", NodeKind::Tool));
    workflow.Nodes.push_back(Step("stretch_stars", NodeKind::Process));
    // The inputs are listed with "stars" first, while the stamp expected below starts with "sky",
    // so the order of wiring has no influence.
    workflow.Nodes.push_back(
        Step("result", NodeKind::Result, {{"stars", {"stretch_stars", "main"}}, {"sky", {"denoise", "main"}}}));
    // The markers show that an input contributes the stamp its step has stored. Were it computed
    // anew, the text would start with "denoise|on" instead of "D".
    MarkRun(workflow.Node("denoise"), "D");
    MarkRun(workflow.Node("stretch_stars"), "S");
    EXPECT_EQ(workflow.StampOf(workflow.Node("result")), "result|on||rev=0|sky=D:main|stars=S:main");

    // Ordinal comparison: upper case sorts before lower case.
    workflow.Node("result").Inputs.Set("Ha", {"denoise", "ha"});
    EXPECT_EQ(workflow.StampOf(workflow.Node("result")), "result|on||rev=0|Ha=D:ha|sky=D:main|stars=S:main");

    // A cleared upstream step has no stamp.
    workflow.Clear();
    // Only the stamp's place goes empty; the port names and the colon remain.
    EXPECT_EQ(workflow.StampOf(workflow.Node("result")), "result|on||rev=0|Ha=:ha|sky=:main|stars=:main");
}

TEST_F(WorkflowGraphTest, IsFreshIsFalseBelowAStaleStep) {
    workflow.Nodes.push_back(Step("pic", NodeKind::Input));
    workflow.Nodes.push_back(Step("grad", NodeKind::Process, {{"in", {"pic", "main"}}}));
    workflow.Nodes.push_back(Step("result", NodeKind::Result, {{"sky", {"grad", "main"}}}));
    // The loop relies on the steps standing in the list with inputs first. The stamp of "grad"
    // contains the stored stamp of "pic", so marking "grad" earlier would bake in an empty one and
    // leave it stale.
    for (auto& step : workflow.Nodes) MarkRun(step, workflow.StampOf(step));
    for (auto& step : workflow.Nodes) EXPECT_TRUE(workflow.IsFresh(step)) << step.Id;

    // The input step's settings change: its stamp no longer matches, and nothing below it is
    // fresh, although their own stamps still match what they stored.
    workflow.Node("pic").Options = WorkOptions('G');
    // The stored stamp is "pic|on||rev=0", the current one "pic|on|G|rev=0".
    EXPECT_FALSE(workflow.IsFresh(workflow.Node("pic")));
    EXPECT_FALSE(workflow.IsFresh(workflow.Node("grad")));
    // This is why comparing a step's own stamp is not enough: "result" is built from what "grad"
    // stored, which has not changed, so IsFresh must also follow the inputs upwards.
    EXPECT_EQ(*workflow.Node("result").Stamp, workflow.StampOf(workflow.Node("result")));
    EXPECT_FALSE(workflow.IsFresh(workflow.Node("result")));

    // Switching a step off makes it and every step below it stale.
    workflow.Node("pic").Options = {};
    // Going back to the old options makes everything fresh again without a run, because freshness
    // is worked out from the current settings and not remembered.
    EXPECT_TRUE(workflow.IsFresh(workflow.Node("result")));
    workflow.Node("grad").Enabled = false;
    EXPECT_FALSE(workflow.IsFresh(workflow.Node("result")));
    workflow.Node("grad").Enabled = true;

    // Neither a step without outputs nor one that failed is fresh.
    workflow.Node("result").Outputs.reset();
    EXPECT_FALSE(workflow.IsFresh(workflow.Node("result")));
    // "grad" is switched on again, its stamp matches and it has its output; the failed state is
    // the only thing against it.
    workflow.Node("grad").State = NodeState::Failed;
    EXPECT_FALSE(workflow.IsFresh(workflow.Node("grad")));
}

TEST_F(WorkflowGraphTest, UpstreamAndNode) {
    workflow.Nodes.push_back(Step("pic", NodeKind::Input));
    workflow.Nodes.push_back(Step("ref", NodeKind::Input));
    workflow.Nodes.push_back(Step("align", NodeKind::Process, {{"in", {"pic", "main"}}, {"ref", {"ref", "main"}}}));
    // "side" reads "ref" but feeds nothing, so it must not turn up in the list for "result".
    workflow.Nodes.push_back(Step("side", NodeKind::Process, {{"in", {"ref", "main"}}}));
    workflow.Nodes.push_back(Step("result", NodeKind::Result, {{"sky", {"align", "main"}}}));
    const auto ids = [](const std::vector<WorkNode*>& steps) {
        std::vector<std::string> out;
        for (const auto* step : steps) out.push_back(step->Id);
        return out;
    };
    EXPECT_EQ(ids(workflow.Upstream("pic")), std::vector<std::string>{"pic"});
    // Each step comes after the ones it reads, and the step asked for is last. The extra
    // parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(ids(workflow.Upstream("result")), (std::vector<std::string>{"pic", "ref", "align", "result"}));
    EXPECT_THROW(workflow.Node("nope"), InvalidOperationError);
    // An edge to an unknown step can be added without complaint; the error comes once something
    // follows the edge.
    workflow.Nodes.push_back(Step("broken", NodeKind::Process, {{"in", {"nope", "main"}}}));
    EXPECT_THROW(workflow.Upstream("broken"), InvalidOperationError);
    EXPECT_THROW(workflow.StampOf(workflow.Node("broken")), InvalidOperationError);
}

TEST_F(WorkflowGraphTest, InputsOfLeavesOutOnlyWhatMayBeMissing) {
    workflow.Nodes.push_back(Step("pic", NodeKind::Input));
    workflow.Nodes.push_back(Step("grad", NodeKind::Process, {{"in", {"pic", "main"}}, {"bg", {"pic", "background"}}}));
    // Turns the outcome into text so that both results can be compared the same way. Other
    // exception types are not caught and fail the test.
    const auto message = [&](const WorkNode& step) {
        try {
            workflow.InputsOf(step);
        } catch (const InvalidOperationError& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    // Differs from the id, to show that the message names the step by its title.
    workflow.Node("pic").Title = "Stack";
    EXPECT_EQ(message(workflow.Node("grad")), "'Stack' has not run.");

    auto picture = WorkPicture::Of("p", RampPlanes(4, 4, 1, 1.0f), 4, 4, false);
    // From here "pic" has run, but without the "background" picture that the "bg" input asks for.
    workflow.Node("pic").Outputs = PictureMap{{"main", picture}};
    const PictureMap inputs = workflow.InputsOf(workflow.Node("grad"));
    ASSERT_EQ(inputs.Size(), 1u) << "a missing side output is left out";
    // The result is keyed by the reading step's port "in", not by the "main" port the picture came
    // from.
    EXPECT_EQ(*inputs.Find("in"), picture);

    // Outputs exist but lack "main". That is a different failure from not having run, and unlike a
    // side output it is not passed over.
    workflow.Node("pic").Outputs = PictureMap{{"other", picture}};
    EXPECT_EQ(message(workflow.Node("grad")), "'Stack' gave no picture.");
    workflow.Node("grad").Optional = true;
    EXPECT_TRUE(workflow.InputsOf(workflow.Node("grad")).Empty());
    workflow.Node("grad").Optional = false;
    // A Result step tolerates the gap by its kind alone, with Optional switched off again.
    workflow.Node("grad").Kind = NodeKind::Result;
    EXPECT_TRUE(workflow.InputsOf(workflow.Node("grad")).Empty());
}

TEST_F(WorkflowGraphTest, CannotRunOnlyForOptionalOutsideToolsWithoutAProgram) {
    WorkNode stars = Step("stars", NodeKind::Tool);
    stars.Tool = "sxt";
    stars.Optional = true;
    // The step is never added to the workflow: the answer comes from the step itself and the
    // routing table, which is still empty.
    EXPECT_TRUE(workflow.CannotRun(stars));
    routing->Programs["sxt"] = "StarNet2";
    EXPECT_FALSE(workflow.CannotRun(stars));
    routing->Programs.clear();
    stars.Optional = false;
    // False does not mean that the step can run. A required tool without a program is simply not
    // covered by this check.
    EXPECT_FALSE(workflow.CannotRun(stars));
    stars.Optional = true;
    stars.Tool = "gradient";
    EXPECT_FALSE(workflow.CannotRun(stars));
}

TEST_F(WorkflowGraphTest, ReferenceCurveTakesTheFirstSkyInputWithACurve) {
    // The three curves differ only in DataMax, which is enough for the comparisons below to tell
    // which one was picked.
    Stretch::Curve rgb, sky, stars;
    rgb.DataMax = 1;
    sky.DataMax = 2;
    stars.DataMax = 3;
    const auto picture = [](bool isStars, std::optional<Stretch::Curve> curve) {
        auto p = WorkPicture::Of("p", RampPlanes(2, 2, 1, 1.0f), 2, 2, isStars);
        p->Curve = curve;
        return p;
    };
    WorkNode step = Step("blend", NodeKind::Process);
    // "rgb" wins although "sky" is listed first, so the order in which the inputs are given does
    // not decide.
    EXPECT_EQ(Workflow::ReferenceCurve(step, {{"sky", picture(false, sky)}, {"rgb", picture(false, rgb)}}), rgb);
    // A picture of stars is passed over even though it has a curve; the next line does the same
    // for a sky picture without one.
    EXPECT_EQ(Workflow::ReferenceCurve(step, {{"in", picture(true, stars)}, {"sky", picture(false, sky)}}), sky);
    EXPECT_EQ(Workflow::ReferenceCurve(step, {{"in", picture(false, std::nullopt)}, {"sky", picture(false, sky)}}), sky);
    // The picture would qualify, but "ha" is not a port that is searched.
    EXPECT_FALSE(Workflow::ReferenceCurve(step, {{"ha", picture(false, sky)}}));
    // With crop options there is no reference curve, even for an "in" picture that would otherwise
    // supply one.
    step.Options = edit::CropOptions{};
    EXPECT_FALSE(Workflow::ReferenceCurve(step, {{"in", picture(false, rgb)}}));
}

TEST_F(WorkflowGraphTest, OptionsCompareByExactTypeAndValue) {
    stacking::MosaicOptions mosaic;
    EXPECT_EQ(WorkOptions(mosaic).Text(), mosaic.ToString());
    EXPECT_EQ(WorkOptions(edit::CropOptions{}).Text(), edit::CropOptions{}.ToString());
    EXPECT_EQ(WorkOptions(2.5).Text(), "2.5");
    EXPECT_EQ(WorkOptions(true).Text(), "True");
    EXPECT_EQ(WorkOptions(), WorkOptions());
    EXPECT_EQ(WorkOptions('R'), WorkOptions('R'));
    std::string built = "Ha";
    // The two texts lie at different addresses, so comparing pointers would call them unequal.
    EXPECT_EQ(WorkOptions("Ha"), WorkOptions(built.c_str())) << "texts compare by their characters";
    EXPECT_TRUE(WorkOptions("Ha").Is<std::string>());
    // A character and a one-letter text stay different values, because the type counts as well as
    // the content.
    EXPECT_NE(WorkOptions('R'), WorkOptions(std::string("R")));
    EXPECT_NE(WorkOptions('R'), WorkOptions());
    edit::CropOptions cropped;
    cropped.Width = 0.5;
    EXPECT_NE(WorkOptions(cropped), WorkOptions(edit::CropOptions{}));
    // The text matters as much as equality: it is what goes into the stamp, so two crops with the
    // same text could not make a step stale.
    EXPECT_NE(WorkOptions(cropped).Text(), WorkOptions(edit::CropOptions{}).Text());
    ASSERT_NE(WorkOptions(cropped).As<edit::CropOptions>(), nullptr);
    EXPECT_EQ(WorkOptions(cropped).As<edit::CropOptions>()->Width, 0.5);
    // Asking for a type other than the stored one gives null, so callers have to test the pointer
    // before using it.
    EXPECT_EQ(WorkOptions(cropped).As<stacking::MosaicOptions>(), nullptr);
}

TEST_F(WorkflowGraphTest, UpdateOutputInPlaceRewritesTheMainPictureAndRestamps) {
    workflow.Nodes.push_back(Step("pic", NodeKind::Input));
    workflow.Nodes.push_back(Step("grad", NodeKind::Process, {{"in", {"pic", "main"}}}));

    // Without a main output the step only becomes stale.
    MarkRun(workflow.Node("pic"), workflow.StampOf(workflow.Node("pic")));
    // An empty map, not an absent one: the step counts as having outputs, but there is no main
    // picture to rewrite.
    workflow.Node("pic").Outputs = PictureMap{};
    workflow.UpdateOutputInPlace("pic", RampPlanes(4, 4, 1, 1.0f));
    // The stored stamp was made with rev=0, the current one now ends in rev=1.
    EXPECT_EQ(workflow.Node("pic").Revision, 1);
    EXPECT_FALSE(workflow.IsFresh(workflow.Node("pic")));

    auto mosaicPicture = WorkPicture::Of("Mosaic", RampPlanes(4, 4, 3, 1.0f), 4, 4, false);
    // Planes stays empty here, so the end of the test can tell whether this object was written to.
    auto mosaic = std::make_shared<stacking::MosaicResult>();
    mosaic->Width = mosaic->Height = 4;
    mosaic->Summary = "2 panels";
    mosaicPicture->Mosaic = mosaic;
    // Writes the picture into the workflow's folder and sets its CachePath, which the next line
    // reads.
    mosaicPicture->Spill(workflow.Folder, std::nullopt, workflow.Services.Thumbnail);
    // Copied before the update, so that the check below can prove the same file is used again.
    const fs::path path = *mosaicPicture->CachePath;
    MarkRun(workflow.Node("pic"), "old", mosaicPicture);
    // Stores "in=old:main" as the input part, taken from the marker just given to "pic".
    MarkRun(workflow.Node("grad"), workflow.StampOf(workflow.Node("grad")));
    ASSERT_TRUE(workflow.IsFresh(workflow.Node("grad")) == false);  // pic's stored stamp is stale
    workflow.Node("grad").Stamp = workflow.StampOf(workflow.Node("grad"));

    const PlaneList retuned = RampPlanes(4, 4, 3, 9.0f);
    // Options and note can be left out, as in the first call. Given here, they replace those of
    // the step.
    workflow.UpdateOutputInPlace("pic", retuned, WorkOptions('L'), std::string("retuned"));
    const WorkNode& pic = workflow.Node("pic");
    EXPECT_EQ(pic.Revision, 2);
    EXPECT_EQ(pic.Note, "retuned");
    // The new stamp has to be taken after the options and the revision have changed; one taken
    // earlier would lack L and rev=2, and the step would be stale at once.
    EXPECT_EQ(*pic.Stamp, "pic|on|L|rev=2");
    EXPECT_TRUE(workflow.IsFresh(pic));
    EXPECT_FALSE(workflow.IsFresh(workflow.Node("grad"))) << "its stamp holds the old stamp of pic";
    EXPECT_EQ(*mosaicPicture->CachePath, path);
    // Read back from disk, so the file itself must have been rewritten and not just the picture in
    // memory.
    EXPECT_EQ(ReadWithAstropy(path).Data.front(), retuned[0].front());
    ASSERT_NE(mosaicPicture->Mosaic, nullptr);
    // The picture now refers to a new mosaic result that has the new planes and keeps the summary.
    EXPECT_EQ(mosaicPicture->Mosaic->Planes, retuned);
    EXPECT_EQ(mosaicPicture->Mosaic->Summary, "2 panels");
    EXPECT_TRUE(mosaic->Planes.empty()) << "the stitcher's own result is copied, not changed";
}

TEST_F(WorkflowGraphTest, ClearDeletesASharedPictureOnceAndKeepsSettings) {
    workflow.Nodes.push_back(Step("pic", NodeKind::Input));
    workflow.Nodes.push_back(Step("stars", NodeKind::Tool, {{"in", {"pic", "main"}}}));
    // The test holds its own reference, so the picture can still be examined after both steps have
    // dropped it.
    auto shared = WorkPicture::Of("p", RampPlanes(4, 4, 1, 1.0f), 4, 4, false);
    shared->Spill(workflow.Folder, std::nullopt, workflow.Services.Thumbnail);
    MarkRun(workflow.Node("pic"), "a", shared);
    MarkRun(workflow.Node("stars"), "b", shared);  // a skipped step passed it on
    workflow.Node("stars").Note = "skipped: why";
    workflow.Node("stars").Seconds = 2;

    workflow.Clear();
    // Clear meets this picture through two steps and must cope with its file being deleted only
    // once.
    EXPECT_FALSE(shared->CachePath);
    EXPECT_TRUE(TempFolder::FilesEndingWith(workflow.Folder, ".fits").empty());
    for (const auto& step : workflow.Nodes) {
        EXPECT_EQ(step.State, NodeState::NotRun);
        EXPECT_FALSE(step.Outputs);
        EXPECT_FALSE(step.Stamp);
    }
    // Note and seconds outlast clearing; state, outputs and stamp do not.
    EXPECT_EQ(workflow.Node("stars").Note, "skipped: why");
    EXPECT_EQ(workflow.Node("stars").Seconds, 2);
}

TEST(WorkflowRecords, PrintedFormsAndEventEquality) {
    EXPECT_EQ((Edge{"grad", "main"}).Describe(), "Edge { From = grad, Port = main }");
    const NodeEvent event{"grad", NodeState::Running, 0.5, "Fitting"};
    EXPECT_EQ(event.Describe(), "NodeEvent { NodeId = grad, State = Running, Fraction = 0.5, Text = Fitting }");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Plain comparison makes NaN unequal to itself, so events need their own rule under which two
    // NaN fractions match. A NaN against a number, as in the last check, still differs.
    EXPECT_EQ((NodeEvent{"a", NodeState::Done, nan, ""}), (NodeEvent{"a", NodeState::Done, nan, ""}));
    EXPECT_NE((NodeEvent{"a", NodeState::Done, 1, ""}), (NodeEvent{"a", NodeState::Skipped, 1, ""}));
    EXPECT_NE((NodeEvent{"a", NodeState::Done, 1, ""}), (NodeEvent{"a", NodeState::Done, nan, ""}));
}

// The default services answer exactly as the tool routing does.
TEST(WorkflowServicesTest, DefaultRoutingIsTheToolRouting) {
    const WorkflowServices services = WorkflowServices::Default();
    // An assertion that ends the test, because the loop below calls all three functions.
    ASSERT_TRUE(services.Routing.CanRun && services.Routing.NameOf && services.Routing.Missing);
    for (const std::string key : {"bxt", "nxt", "sxt", "gradient"}) {
        // Both sides are asked at run time, so the check holds whichever programs the routing
        // finds.
        EXPECT_EQ(services.Routing.CanRun(key), edit::ToolRouting::CanRun(key)) << key;
        EXPECT_EQ(services.Routing.NameOf(key), edit::ToolRouting::NameOf(key)) << key;
        EXPECT_EQ(services.Routing.Missing(key), edit::ToolRouting::Missing(key)) << key;
    }
    // The wording is also fixed literally: comparing the two sides alone would not notice a
    // changed text, since both would change together.
    EXPECT_EQ(services.Routing.Missing("bxt"), "Sharpening needs RC-Astro's BlurXTerminator.");
}

}  // namespace
}  // namespace orvella::test::workflow
