// The channel and alignment steps: builders, bodies on pictures read back from their cache files,
// and the size checks before pictures are combined.
#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "StepTestSupport.h"
#include "engine/stacking/colour/NarrowbandOptions.h"
#include "engine/edit/PictureAlign.h"
#include "workflow/ChannelSteps.h"
#include "workflow/StepSupport.h"

using namespace orvella::test::workflow;
using halvora::engine::stacking::ColourPalette;
namespace recipes = halvora::engine::workflow::WorkflowRecipes;

namespace {

// Fixture for the tests that run step bodies. GoogleTest builds a new object for each test, so
// pictures written by one test are not shared with another through this class.
class ChannelSteps : public ::testing::Test {
protected:
    // Holds the files of the pictures that the helpers below write, so it has to outlive each read
    // of those pictures within a test.
    TempFolder Folder;

    // The name is more than a label: the steps build output names, notes and error sentences from
    // it, and the tests compare those word for word.
    PictureRef Colour(const std::string& name = "RGB picture") {
        return Written(Folder.Path(), name, {FieldPlane("red"), FieldPlane("green"), FieldPlane("blue")},
                       kFieldWidth, kFieldHeight);
    }
    // One plane of the same field and size as Colour, so the two can be lined up and blended
    // without tripping a size check.
    PictureRef Ha(const std::string& name = "Ha stack") {
        return Written(Folder.Path(), name, {FieldPlane("ha")}, kFieldWidth, kFieldHeight);
    }
    // Constant planes of a free size, for tests where only the size or the lack of stars matters.
    // The width is cast before the multiplication so that the product is formed in size_t, not in
    // 32 bits.
    PictureRef Flat(const std::string& name, int32_t width, int32_t height, size_t planes = 1, float value = 1) {
        return Written(Folder.Path(), name,
                       PlaneList(planes, std::vector<float>(static_cast<size_t>(width) * height, value)), width,
                       height);
    }
};

// Text without a colon names a node and gets the port "main". With a colon, what follows the first
// one is the port as it stands: "dual:oiii:x" keeps its second colon, and "align:" gives an empty
// port, not "main".
TEST(ChannelStepBuilders, EdgeOfSplitsAtTheFirstColon) {
    struct Case {
        const char* Text;
        Edge Expected;
    };
    const Case cases[] = {{"crop", {"crop", "main"}},
                          {"stars:stars", {"stars", "stars"}},
                          {"dual:oiii:x", {"dual", "oiii:x"}},
                          {"align:", {"align", ""}}};
    for (const Case& c : cases) EXPECT_EQ(recipes::EdgeOf(c.Text), c.Expected) << c.Text;
}

// Checks only what the builders put into a node; no step body runs here, so the edges may name
// nodes that do not exist.
TEST(ChannelStepBuilders, TitlesSwitchesAndPauses) {
    const WorkNode sho = recipes::TuneNarrowband("tune", ColourPalette::Sho, {"combine", "main"});
    const WorkNode hoo = recipes::TuneNarrowband("tune", ColourPalette::Hoo, {"combine", "main"});
    EXPECT_EQ(sho.Title, "Tune Ha, OIII and SII");
    EXPECT_EQ(hoo.Title, "Tune Ha and OIII");
    EXPECT_TRUE(hoo.Optional && hoo.Pause && hoo.Enabled && hoo.Review);
    EXPECT_EQ(hoo.Kind, NodeKind::Process);
    // The node has to carry default-constructed options: a changed default follows through here
    // without an edit, while a builder that sets its own values fails.
    EXPECT_EQ(*hoo.Options.As<halvora::engine::stacking::NarrowbandCombineOptions>(),
              halvora::engine::stacking::NarrowbandCombineOptions{});

    // The OIII edge is an optional last argument. Leaving it out must leave the "oiii" port out of
    // the inputs altogether, and the title follows the same choice.
    const WorkNode blend = recipes::BlendHa("blend", {"rgb", "main"}, {"ha", "main"});
    const WorkNode blendO = recipes::BlendHa("blend", {"rgb", "main"}, {"ha", "main"}, Edge{"o", "main"});
    EXPECT_EQ(blend.Title, "Blend Ha into the picture");
    EXPECT_EQ(blendO.Title, "Blend Ha and OIII into the picture");
    EXPECT_TRUE(blend.Pause && !blend.Optional && blend.Review);
    EXPECT_FALSE(blend.Inputs.Contains("oiii"));
    EXPECT_TRUE(blendO.Inputs.Contains("oiii"));

    const WorkNode green = recipes::Green("green", {"pic", "main"});
    EXPECT_EQ(green.Title, "Remove the green cast");
    EXPECT_TRUE(green.Optional && !green.Pause && !green.Review);

    // The moving picture and the reference come in as text and are split as EdgeOf does:
    // "stars:stars" keeps its port, "pic" becomes pic's "main". The last argument alone decides
    // whether the step is optional.
    const WorkNode align = recipes::AlignToPicture("align", "Line up", "stars:stars", "pic", "d", true);
    EXPECT_EQ(*align.Inputs.Find("in"), (Edge{"stars", "stars"}));
    EXPECT_EQ(*align.Inputs.Find("ref"), (Edge{"pic", "main"}));
    EXPECT_TRUE(align.Optional);
    EXPECT_FALSE(recipes::AlignToPicture("a", "t", "x", "pic", "d", false).Optional);

    const WorkNode fold = recipes::FoldLuminance("fold", {"rgb", "main"}, {"lum", "main"});
    EXPECT_EQ(fold.Title, "Fold L into RGB");
    EXPECT_FALSE(fold.Optional || fold.Pause);

    // Each channel pairs an edge with a role letter, and that letter becomes the name of the input
    // port. Bodies run later in these tests therefore receive their pictures under "H", "O", "R"
    // and so on.
    const WorkNode mosaic = recipes::CombineMosaicChannels(
        "mix", "Combine", ColourPalette::Hoo, {{{"h", "main"}, 'H'}, {{"o", "main"}, 'O'}});
    std::vector<std::string> ports;
    for (const auto& [port, edge] : mosaic.Inputs) ports.push_back(port);
    EXPECT_EQ(ports, (std::vector<std::string>{"H", "O"}));
    EXPECT_EQ(mosaic.Options.Text(), "HOO (Ha + OIII)");
    EXPECT_EQ(mosaic.Description,
              "Combines the stitched Ha, OIII filter mosaics (already registered on the same celestial canvas) into a "
              "linear, sky-balanced HOO (Ha + OIII) mosaic.");
}

// Green is only ever lowered. Its cap is the mean of red and blue, raised to blue itself where
// blue stands clearly above the sky and above that mean. Red and blue must come out unchanged.
TEST_F(ChannelSteps, GreenIsCappedAtTheMeanOfRedAndBlueOrAtBrightBlue) {
    // A blue sky of 0.1 with a little noise; a few marked pixels test each rule.
    const int32_t w = 200, h = 100;
    // With 200 by 100 this is 20,000 pixels, the base of the percentages in the notes below.
    const size_t n = static_cast<size_t>(w) * h;
    PlaneList planes(3, std::vector<float>(n));
    // The fixed seed repeats the same generator sequence in each run, so a failure can be
    // reproduced. The spread of 0.001 is tiny beside the 0.05 between the plain green and the mean
    // of about 0.1, so noise cannot push an unmarked pixel over its cap.
    std::mt19937 random(4);
    std::normal_distribution<float> noise(0, 0.001f);
    for (size_t i = 0; i < n; ++i) {
        planes[0][i] = 0.1f + noise(random);
        planes[1][i] = 0.05f;  // at or below the mean of red and blue: kept
        planes[2][i] = 0.1f + noise(random);
    }
    // Index counts along the flat plane; the values used all lie in the first row. Expected is
    // green after the step.
    struct Marked {
        size_t Index;
        float R, G, B, Expected;
    };
    const std::vector<Marked> marked = {
        {10, 0.2f, 0.9f, 0.4f, 0.4f},     // blue far above the sky and above the mean: capped at blue
        {20, 0.6f, 0.9f, 0.4f, 0.5f},     // blue above the sky but below the mean: capped at the mean
        {30, 0.3f, 0.2f, 0.1f, 0.2f},     // green exactly at the mean: kept, not counted
        {40, 0.3f, 0.25f, 0.1f, 0.2f},    // blue at the sky: capped at the mean
        {50, 0.04f, 0.1f, 0.02f, 0.03f},  // faint: capped at the mean
    };
    // Done after the noise fill, so the marked values are exact. They are too few to shift the sky
    // level of the 20,000 pixels noticeably.
    for (const Marked& m : marked) {
        planes[0][m.Index] = m.R;
        planes[1][m.Index] = m.G;
        planes[2][m.Index] = m.B;
    }
    // The key is there to be carried: the step has to hand the input's keys on unchanged.
    const WorkPicture::KeyMap keys{{"sky_ref_sig", 2}};
    const PictureRef in = Written(Folder.Path(), "Color camera stack", planes, w, h, false, &keys);
    // The edge given to the builder is wiring for a whole workflow. RunBody gets its pictures by
    // port name, here "in", so the node name "pic" plays no part.
    const auto outcome = RunBody(recipes::Green("green", {"pic", "main"}), {{"in", in}});
    const WorkPicture& out = **outcome.Outputs.Find("main");
    EXPECT_EQ(out.Name, "Color camera stack · green out");
    EXPECT_EQ(out.Keys, in->Keys);
    const PlaneList result = PlaneOf(out);
    for (const Marked& m : marked) EXPECT_FLOAT_EQ(result[1][m.Index], m.Expected) << m.Index;
    // Exact comparison on purpose: red and blue have to survive the step and the trip through the
    // cache file without any rounding.
    EXPECT_EQ(result[0], planes[0]);
    EXPECT_EQ(result[2], planes[2]);
    size_t lowered = 0;
    for (size_t i = 0; i < n; ++i) {
        // This bound takes the larger of the two caps at each pixel, so it holds whichever rule
        // applied and needs no knowledge of where the step sets its sky threshold. The marked
        // pixels above pin down the exact choice.
        EXPECT_LE(result[1][i], std::max((planes[0][i] + planes[2][i]) * 0.5f, planes[2][i]));
        lowered += result[1][i] != planes[1][i];
    }
    // Five pixels are marked but the one at index 30 has green equal to its mean, (0.3 + 0.1) / 2
    // = 0.2, and must not count as lowered.
    EXPECT_EQ(lowered, 4u);
    // 4 of 20,000 pixels: 0.02 %, which rounds to 0.
    EXPECT_EQ(outcome.Note, "green lowered in 0% of the picture");

    // Half the picture green: 50 %.
    for (size_t i = 0; i < n / 2; ++i) planes[1][i] = 0.5f;
    // The marked pixels lie in this half too, and their green is now 0.5. At index 20 the mean is
    // (0.6 + 0.4) / 2 = 0.5, so green is already at its cap: 9,999 of 20,000 pixels are lowered,
    // 49.995 %, which the note rounds to 50.
    const auto half = RunBody(recipes::Green("green", {"pic", "main"}),
                              {{"in", Written(Folder.Path(), "half", planes, w, h)}});
    EXPECT_EQ(half.Note, "green lowered in 50% of the picture");
}

// With one plane there is no green to cap. The step hands back the very reference it was given,
// not a copy under a new name, and leaves the note empty.
TEST_F(ChannelSteps, GreenPassesAOnePlanePictureAsItIs) {
    const PictureRef mono = Flat("L stack", 40, 30);
    const auto outcome = RunBody(recipes::Green("green", {"pic", "main"}), {{"in", mono}});
    EXPECT_EQ(*outcome.Outputs.Find("main"), mono);
    EXPECT_EQ(outcome.Note, "");
}

// The ratio under "k" compares the stars of a line picture with those in the red of a colour
// picture, so it has a meaning only when one plane is lined up on three. The other pairings must
// leave the key out, not store a neutral value.
TEST_F(ChannelSteps, AlignToPictureStoresTheContinuumRatioOnlyForOnePlaneOnThree) {
    const WorkNode align = recipes::AlignToPicture("align", "Line up Ha", "ha", "pic", "d", false);
    const PictureRef colour = Colour();
    const auto ha = RunBody(align, {{"in", Ha()}, {"ref", colour}});
    const WorkPicture& moved = **ha.Outputs.Find("main");
    EXPECT_EQ(moved.Name, "Ha stack · lined up");
    ASSERT_TRUE(moved.Keys.count("k")) << ha.Note;
    // The fixture's Ha stars are 0.3 of their red brightness; the apertures' ring background, a low
    // quantile, leaves the measure a little high.
    EXPECT_NEAR(moved.Keys.at("k"), kFieldRatio, 0.06);
    // The sentence starts with a space because it is appended to the aligner's own text in the
    // same note.
    EXPECT_NE(ha.Note.find(" Stars are "), std::string::npos);
    EXPECT_NE(ha.Note.find("× as bright in Ha stack as in the red."), std::string::npos) << ha.Note;
    // The progress texts are compared as a whole list, so their order counts and an extra text
    // fails the test as well.
    EXPECT_EQ(ha.Texts, (std::vector<std::string>{"Finding the stars…", "Lining up…"}));

    // Three planes on three, and one on one: no ratio.
    const auto three = RunBody(align, {{"in", Colour("Other RGB")}, {"ref", colour}});
    EXPECT_FALSE((*three.Outputs.Find("main"))->Keys.count("k"));
    const auto mono = RunBody(align, {{"in", Ha()}, {"ref", Ha("Ha reference")}});
    EXPECT_FALSE((*mono.Outputs.Find("main"))->Keys.count("k"));
    EXPECT_EQ(mono.Note.find("Stars are"), std::string::npos);
}

// The step is optional and its "in" port is left empty, as when the step before it produced no
// stars. It must end without outputs and without throwing.
TEST_F(ChannelSteps, AlignToPictureWithoutAPictureGivesNothing) {
    const WorkNode align = recipes::AlignToPicture("align", "Line up stars", "stars:stars", "pic", "d", true);
    EXPECT_TRUE(RunBody(align, {{"ref", Colour()}}).Outputs.Empty());
}

// Each combining step has to refuse unequal sizes with a sentence that names the pictures and
// their sizes. Several cases differ by a single row or column, so no tolerance is allowed.
TEST_F(ChannelSteps, PicturesOfAnotherSizeAreNotCombined) {
    const PictureRef colour = Colour("RGB picture");
    const PictureRef small = Flat("Ha stack", 300, 200);
    const std::string sentence =
        "Ha stack is 300×200, RGB picture 480×360: pictures of another size cannot be combined.";
    // Turns the outcome into text. A step that wrongly runs through gives "no failure", which then
    // shows up in the comparison in place of the expected sentence.
    const auto message = [](const WorkNode& step, const PictureMap& inputs) {
        try {
            RunBody(step, inputs);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(message(recipes::BlendHa("blend", {"rgb", "main"}, {"ha", "main"}), {{"rgb", colour}, {"ha", small}}),
              sentence);
    // The Ha picture has the right size here, so the check has to go on to the OIII picture and
    // name that one.
    EXPECT_EQ(message(recipes::BlendHa("blend", {"rgb", "main"}, {"ha", "main"}, Edge{"o", "main"}),
                      {{"rgb", colour}, {"ha", Ha()}, {"oiii", Flat("OIII stack", 480, 300)}}),
              "OIII stack is 480×300, RGB picture 480×360: pictures of another size cannot be combined.");
    EXPECT_EQ(message(recipes::AlignToPicture("align", "t", "ha", "pic", "d", false), {{"in", small}, {"ref", colour}}),
              sentence);
    // The two planes of a dual-band picture must first match each other: OIII is measured against
    // the line picture, not against the reference.
    EXPECT_EQ(message(recipes::AlignDualBand("dual", "t", {"d", "main"}, {"d", "oiii"}, {"pic", "main"}, "d"),
                      {{"line", Ha("Line")}, {"oiii", Flat("OIII", 480, 359)}, {"ref", colour}}),
              "OIII is 480×359, Line 480×360: pictures of another size cannot be combined.");
    // Here the two planes agree with each other, 300×200 each, and the mismatch shows only against
    // the 480×360 reference. Both ports hold the same picture, so the sentence names it either
    // way.
    EXPECT_EQ(message(recipes::AlignDualBand("dual", "t", {"d", "main"}, {"d", "oiii"}, {"pic", "main"}, "d"),
                      {{"line", small}, {"oiii", small}, {"ref", colour}}),
              sentence);
    EXPECT_EQ(message(recipes::FoldLuminance("fold", {"rgb", "main"}, {"lum", "main"}),
                      {{"rgb", colour}, {"lum", Flat("L stack", 480, 361)}}),
              "L stack is 480×361, RGB picture 480×360: pictures of another size cannot be combined.");
    // Neither OIII picture is the main one, so this sentence puts both on an equal footing and
    // differs from the one above.
    EXPECT_EQ(message(recipes::CombineOiii("oiii", "t", {"a", "main"}, {"b", "main"}),
                      {{"a", Flat("OIII A", 40, 30)}, {"b", Flat("OIII B", 41, 30)}}),
              "OIII A (40×30) and OIII B (41×30) are not of one size.");
    // The Ha mosaic's 40×30 stands as the canvas, and the OIII mosaic is reported against it.
    EXPECT_EQ(message(recipes::CombineMosaicChannels("mix", "t", ColourPalette::Hoo,
                                                     {{{"h", "main"}, 'H'}, {{"o", "main"}, 'O'}}),
                      {{"H", Flat("Ha mosaic", 40, 30)}, {"O", Flat("OIII mosaic", 40, 31)}}),
              "OIII mosaic (40×31) does not match the mosaic canvas (40×30).");
}

// The same mismatch as above, but through the workflow's own run. The body's exception must come
// out as a WorkflowException with the step's title in front, and the node must be left in the
// failed state.
TEST_F(ChannelSteps, ASizeMismatchFailsTheBlendStepInARun) {
    Workflow workflow;
    workflow.Folder = Folder.Path();
    workflow.Services = {};
    // The two sources are entered as already done, with their outputs filled in, so the blend
    // finds its inputs through its edges and is the only node that has to run.
    for (const auto& [id, picture] : {std::pair{"rgb", Colour()}, std::pair{"ha", Flat("Ha stack", 300, 200)}}) {
        WorkNode source;
        source.Id = id;
        source.Title = id;
        source.Outputs = PictureMap{{"main", picture}};
        source.State = NodeState::Done;
        workflow.Nodes.push_back(source);
    }
    workflow.Nodes.push_back(recipes::BlendHa("blend", {"rgb", "main"}, {"ha", "main"}));
    try {
        workflow.RunNode(workflow.Node("blend"));
        // FAIL returns from the test at once, so the state check at the end is reached only after
        // the expected exception.
        FAIL() << "the blend ran";
    } catch (const WorkflowException& error) {
        EXPECT_STREQ(error.what(),
                     "Blend Ha into the picture: Ha stack is 300×200, RGB picture 480×360: pictures of another size "
                     "cannot be combined.");
    }
    EXPECT_EQ(workflow.Node("blend").State.Load(), NodeState::Failed);
}

TEST_F(ChannelSteps, BlendHaAddsTheLineToRed) {
    PictureRef ha = Ha();
    // Alignment would normally store this ratio; setting it by hand lets the blend be tested
    // without running the alignment first.
    ha->Keys["k"] = kFieldRatio;
    const auto outcome = RunBody(recipes::BlendHa("blend", {"rgb", "main"}, {"ha", "main"}),
                                 {{"rgb", Colour()}, {"ha", ha}});
    const WorkPicture& out = **outcome.Outputs.Find("main");
    EXPECT_EQ(out.Name, "RGB picture + Ha");
    // The ratio described the Ha picture against the old red. The blended picture must not inherit
    // it or any other key.
    EXPECT_TRUE(out.Keys.empty());
    EXPECT_FALSE(out.IsStars);
    ASSERT_EQ(out.Channels, 3);
    const PlaneList planes = PlaneOf(out);
    // The nebula of pure line emission sits at the centre; red gains far more there than in a corner.
    const size_t centre = static_cast<size_t>(kFieldHeight / 2) * kFieldWidth + kFieldWidth / 2;
    // The corner stands for plain sky. Subtracting its change from the change at the centre
    // cancels a shift of the whole red plane, so only the added line emission is left to pass the
    // limit of 250.
    const size_t corner = static_cast<size_t>(10) * kFieldWidth + 10;
    const auto red = FieldPlane("red");
    // Everything moves onto the middle sky level; the nebula (peak 400) adds most of itself on top.
    EXPECT_GT((planes[0][centre] - red[centre]) - (planes[0][corner] - red[corner]), 250);
    EXPECT_FALSE(outcome.Note.empty());
}

// Each palette has one anchor channel whose stars are measured: G for RGB and Ha for HOO. The
// progress text reveals which one was taken.
TEST_F(ChannelSteps, MosaicChannelsMeasureStarsOnTheAnchor) {
    const auto texts = [&](ColourPalette palette, std::vector<std::pair<Edge, char>> channels, PictureMap inputs) {
        return RunBody(recipes::CombineMosaicChannels("mix", "t", palette, std::move(channels)), inputs).Texts;
    };
    const PictureRef r = Written(Folder.Path(), "R", {FieldPlane("red")}, kFieldWidth, kFieldHeight);
    const PictureRef g = Written(Folder.Path(), "G", {FieldPlane("green")}, kFieldWidth, kFieldHeight);
    const PictureRef b = Written(Folder.Path(), "B", {FieldPlane("blue")}, kFieldWidth, kFieldHeight);
    const PictureRef h = Ha();
    EXPECT_EQ(texts(ColourPalette::Rgb, {{{"r", "main"}, 'R'}, {{"g", "main"}, 'G'}, {{"b", "main"}, 'B'}},
                    {{"R", r}, {"G", g}, {"B", b}}),
              (std::vector<std::string>{"Measuring stars on the stitched G mosaic…",
                                        "Combining stitched filter mosaics into RGB…"}));
    // OIII is listed first here, yet Ha has to be measured: the anchor goes by role and not by
    // position in the list.
    EXPECT_EQ(texts(ColourPalette::Hoo, {{{"o", "main"}, 'O'}, {{"h", "main"}, 'H'}}, {{"H", h}, {"O", g}}).front(),
              "Measuring stars on the stitched Ha mosaic…");
    const auto outcome = RunBody(recipes::CombineMosaicChannels("mix", "t", ColourPalette::Hoo,
                                                                {{{"h", "main"}, 'H'}, {{"o", "main"}, 'O'}}),
                                 {{"H", h}, {"O", g}});
    const WorkPicture& out = **outcome.Outputs.Find("main");
    EXPECT_EQ(out.Name, "HOO (Ha + OIII) mosaic");
    EXPECT_EQ(out.Channels, 3);
    // HOO gives no balance note: the size stands in.
    EXPECT_EQ(outcome.Note, "480×360 px");
}

// The line plane is compared with the reference's red, and the OIII plane with its green and blue
// together. Each moved plane leaves through its own port with its own "k".
TEST_F(ChannelSteps, AlignDualBandMovesBothPlanesAndMeasuresBothRatios) {
    // Both inputs come from one node, "d", through two of its ports.
    const WorkNode dual = recipes::AlignDualBand("dual", "Line up", {"d", "main"}, {"d", "oiii"}, {"pic", "main"}, "d");
    const PictureRef line = Ha("Ha/SII");
    const PictureRef oiii = Written(Folder.Path(), "OIII", {FieldPlane("green")}, kFieldWidth, kFieldHeight);
    const auto colour = RunBody(dual, {{"line", line}, {"oiii", oiii}, {"ref", Colour()}});
    const WorkPicture& movedLine = **colour.Outputs.Find("main");
    const WorkPicture& movedOiii = **colour.Outputs.Find("oiii");
    EXPECT_EQ(movedLine.Name, "Ha/SII · lined up");
    EXPECT_EQ(movedOiii.Name, "OIII · lined up");
    EXPECT_NEAR(movedLine.Keys.at("k"), kFieldRatio, 0.06);
    // The green stars are 0.9 of red's, green and blue together 0.8.
    EXPECT_NEAR(movedOiii.Keys.at("k"), 0.9 / 0.8, 0.2);
    // The comma at the end matters: the sentence on the line picture goes on with the OIII part,
    // so both ratios share one note.
    EXPECT_NE(colour.Note.find("× as bright in the Ha/SII as in the red, "), std::string::npos) << colour.Note;

    // A one-plane reference: both move, no ratios, nothing added to the note.
    const auto mono = RunBody(dual, {{"line", line}, {"oiii", oiii}, {"ref", Ha("L")}});
    EXPECT_FALSE((*mono.Outputs.Find("main"))->Keys.count("k"));
    EXPECT_FALSE((*mono.Outputs.Find("oiii"))->Keys.count("k"));
    EXPECT_EQ(mono.Note.find("Stars are"), std::string::npos);
}

TEST_F(ChannelSteps, MosaicChannelsWithoutTheAnchorRoleMeasureOnTheFirstChannel) {
    // LRGB anchors on L; without an L channel the first channel's stars are measured.
    const WorkNode step = recipes::CombineMosaicChannels(
        "mix", "t", ColourPalette::Lrgb, {{{"b", "main"}, 'B'}, {{"g", "main"}, 'G'}, {{"r", "main"}, 'R'}});
    // The step is run by hand here and not through RunBody, because the combination may throw and
    // a thrown body returns no texts. The list lives outside the run and keeps what was reported
    // before the exception.
    NodeRun run;
    std::vector<std::string> texts;
    run.TextProgress = [&texts](const std::string& text) { texts.push_back(text); };
    // The inputs are filled in the order R, G, B while the channel list starts with B. Expecting B
    // below shows that "first" means first in the channel list.
    run.Inputs = {{"R", Written(Folder.Path(), "R", {FieldPlane("red")}, kFieldWidth, kFieldHeight)},
                  {"G", Written(Folder.Path(), "G", {FieldPlane("green")}, kFieldWidth, kFieldHeight)},
                  {"B", Written(Folder.Path(), "B", {FieldPlane("blue")}, kFieldWidth, kFieldHeight)}};
    try {
        step.Run(run, step.Options);
    } catch (const std::exception&) {
        // The combination itself may refuse LRGB without luminance; the stars were measured first.
    }
    // Stops the test if nothing was reported, since front() on an empty vector is undefined.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Measuring stars on the stitched B mosaic…");
}

// Tuning and folding keep the keys of the colour picture they start from, while joining two OIII
// pictures makes a new one with no keys.
TEST_F(ChannelSteps, TuningJoiningAndFolding) {
    const PictureRef colour = Colour("HOO picture");
    // Any key would do; it only has to turn up again after tuning and after folding.
    colour->Keys["k"] = 0.5;
    const WorkNode tune = recipes::TuneNarrowband("tune", ColourPalette::Hoo, {"combine", "main"});
    const auto tuned = RunBody(tune, {{"in", colour}});
    const WorkPicture& tunedPicture = **tuned.Outputs.Find("main");
    EXPECT_EQ(tunedPicture.Name, "HOO picture · tuned");
    EXPECT_EQ(tunedPicture.Keys, colour->Keys);
    // The note has to be the options' own description for this palette, so the expected text is
    // asked of the same method and not spelled out.
    EXPECT_EQ(tuned.Note, halvora::engine::stacking::NarrowbandCombineOptions{}.Describe(ColourPalette::Hoo));

    const auto joined = RunBody(recipes::CombineOiii("oiii", "Join the OIII", {"a", "main"}, {"b", "main"}),
                                {{"a", Written(Folder.Path(), "OIII A", {FieldPlane("green")}, kFieldWidth,
                                               kFieldHeight)},
                                 {"b", Written(Folder.Path(), "OIII B", {FieldPlane("blue")}, kFieldWidth,
                                               kFieldHeight)}});
    const WorkPicture& oiii = **joined.Outputs.Find("main");
    EXPECT_EQ(oiii.Name, "OIII of both filters");
    EXPECT_EQ(oiii.Channels, 1);
    EXPECT_TRUE(oiii.Keys.empty());
    // The pattern must match the whole note, with one decimal. It takes a point or a comma as the
    // decimal sign, as both occur depending on the locale.
    EXPECT_TRUE(std::regex_match(joined.Note, std::regex("noise [0-9]+[.,][0-9] after joining"))) << joined.Note;

    const auto folded = RunBody(recipes::FoldLuminance("fold", {"rgb", "main"}, {"lum", "main"}),
                                {{"rgb", colour}, {"lum", Written(Folder.Path(), "L", {FieldPlane("red")},
                                                                  kFieldWidth, kFieldHeight)}});
    const WorkPicture& lrgb = **folded.Outputs.Find("main");
    EXPECT_EQ(lrgb.Name, "LRGB picture");
    EXPECT_EQ(lrgb.Keys, colour->Keys);
    EXPECT_TRUE(std::regex_match(folded.Note, std::regex("Luminance folded into RGB \\(scale ×[0-9][.,][0-9]{2}\\)\\.")))
        << folded.Note;
}

}  // namespace

namespace {

// A picture with no stars to line up fails both alignment steps with the aligner's own message.
TEST_F(ChannelSteps, NoTransformFoundFailsTheAlignmentWithTheAlignersMessage) {
    // The blank has the full field size, so the size check lets it through and the failure can
    // only come from the search for a transform.
    const PictureRef blank = Flat("Blank", kFieldWidth, kFieldHeight, 1, 0.1f);
    const PictureRef colour = Colour();
    const auto colourPlanes = colour->GetPlanes();
    using halvora::engine::edit::PictureAlign;
    // The expected message is taken from the aligner itself, called on the same planes, so the
    // test checks that the steps pass it on and does not depend on its wording.
    const auto refStars = PictureAlign::FindStars(halvora::engine::workflow::steps::ToLayerPlanes(*colourPlanes),
                                                  kFieldWidth, kFieldHeight);
    const halvora::engine::edit::LayerPlanes moving{std::make_shared<halvora::engine::edit::Plane>(
        blank->GetPlanes()->front())};
    const auto expected = PictureAlign::Align(moving, PictureAlign::FindStars(moving, kFieldWidth, kFieldHeight),
                                              refStars, kFieldWidth, kFieldHeight);
    // These two guard the comparison below: had the aligner succeeded or stayed silent, there
    // would be no message worth comparing.
    ASSERT_FALSE(expected.Planes);
    ASSERT_FALSE(expected.Message.empty());

    const WorkNode align = recipes::AlignToPicture("align", "Line up", "blank", "pic", "d", false);
    const WorkNode dual = recipes::AlignDualBand("dual", "Line up", {"d", "main"}, {"d", "oiii"}, {"pic", "main"}, "d");
    // In the dual-band case only the OIII plane is blank. One plane that cannot be lined up has to
    // fail the whole step, although the line picture has stars.
    const std::pair<const WorkNode*, PictureMap> runs[] = {
        {&align, {{"in", blank}, {"ref", colour}}},
        {&dual, {{"line", Ha()}, {"oiii", blank}, {"ref", colour}}},
    };
    for (const auto& [step, inputs] : runs) {
        try {
            RunBody(*step, inputs);
            // ADD_FAILURE records the failure and lets the loop go on, so the second step is still
            // tried when the first one wrongly succeeds.
            ADD_FAILURE() << step->Id << " lined up a picture without stars";
        } catch (const halvora::engine::InvalidOperationError& e) {
            EXPECT_EQ(std::string(e.what()), expected.Message) << step->Id;
        }
    }
}

}  // namespace
