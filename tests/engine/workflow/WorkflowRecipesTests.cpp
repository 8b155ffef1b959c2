// The built-in recipes: which recipes a target's stacks are offered, their texts, and every
// graph step by step (ids, titles, input ports and the settings each use passes).
#include <gtest/gtest.h>

#include <set>

#include "core/InvalidOperationError.h"
#include "engine/edit/ToolOptions.h"
#include "engine/edit/colour/SpccOptions.h"
#include "workflow/WorkflowRecipes.h"
#include "WorkflowTestSupport.h"

namespace orvella::test::workflow {
namespace {

using stacking::ColourPalette;
namespace Recipes = WorkflowRecipes;

// Gives a source callback that does no work and hands back a null picture. That is enough for
// these tests: they look at how the graphs are put together and don't run any step.
PictureRef Dummy(const TextProgress&, std::stop_token) { return nullptr; }
// The two-picture form, for the dual-band sources, which deliver a pair. The empty braces make
// both pictures null.
std::pair<PictureRef, PictureRef> DummyPair(const TextProgress&, std::stop_token) { return {}; }

// Says which optional sources a target has. The defaults describe a target with no color camera,
// no dual-band filter and no mosaic, so a test names just what it needs, as in {.Camera = true,
// .Dual = true}.
struct Sources {
    bool Camera = false;
    bool Dual = false;
    bool SecondDual = false;
    int32_t Panels = 0;  // a mosaic source when above 0
};

// Builds the inputs for the given sources. A source that is not asked for keeps its callback
// unset, and it is this difference that the Suggest cases below exercise. The callbacks that are
// set return null pictures.
InputsRef InputsWith(const Sources& sources) {
    auto inputs = std::make_shared<WorkflowInputs>();
    // These two callbacks are set for every target, even one without filter stacks. They therefore
    // don't decide what Suggest offers: the cases with roles "L" and "" come back empty although
    // both are set.
    inputs->ColourPicture = [](const ColourInputOptions&, const TextProgress&, std::stop_token) -> PictureRef {
        return nullptr;
    };
    inputs->FilterStack = [](char, const TextProgress&, std::stop_token) -> PictureRef { return nullptr; };
    // Dual and SecondDual are independent here, so a test can describe a target that has the SII +
    // OIII stack without the Ha + OIII one.
    if (sources.Camera) inputs->ColourCameraStack = Dummy;
    if (sources.Dual) inputs->DualBandStack = DummyPair;
    if (sources.SecondDual) inputs->SecondDualBandStack = DummyPair;
    // The callback and the count go together. With Panels at 0 neither is touched; with Panels at
    // 1 the mosaic callback exists, yet Suggest still offers no mosaic recipe, as the RGBH case
    // with one panel shows.
    if (sources.Panels > 0) {
        inputs->MosaicStack = [](char, const stacking::MosaicOptions&, const FractionProgress&, const TextProgress&,
                                 std::stop_token) -> PictureRef { return nullptr; };
        inputs->PanelCount = sources.Panels;
    }
    return inputs;
}

// Reduces a list of workflows to its ids, keeping the order, so that one comparison checks both
// which recipes are offered and how they rank.
std::vector<std::string> IdsOf(const std::vector<Workflow>& list) {
    std::vector<std::string> ids;
    for (const auto& workflow : list) ids.push_back(workflow.Id);
    return ids;
}

// Runs Suggest over a table of filter roles and sources. The expected ids are compared in order,
// so moving a recipe up or down the ranking fails the test just as adding or dropping one does.
TEST(WorkflowRecipes, SuggestOffersEveryRecipeThatFitsBestFirst) {
    // One target and what it should be offered. FirstTitle is null where nothing fits, since there
    // is then no first recipe to look at.
    struct Case {
        const char* Roles;
        Sources With;
        std::vector<std::string> Ids;
        const char* FirstTitle;
    };
    // Some rules the rows pin down: S without H gives no narrowband recipe (RGBS, RGBSO); SHO
    // offers plain-sho but not plain-hoo; L replaces plain-rgb with plain-lrgb; two or more panels
    // put the mosaic recipes ahead of the others; a second dual-band stack without the first adds
    // nothing; and filter stacks rank before the color camera, as in RGB with a camera.
    const std::vector<Case> cases{
        {"RGBLHO", {}, {"harbg", "nbrgb", "plain-lrgb", "plain-hoo"}, "LRGB + Ha"},
        {"HO", {}, {"plain-hoo"}, "HOO (Ha + OIII)"},
        {"SHO", {}, {"plain-sho"}, "SHO (SII + Ha + OIII)"},
        {"RGBS", {}, {"plain-rgb"}, "RGB"},
        {"RGBSO", {}, {"plain-rgb"}, "RGB"},
        {"RGBH", {.Panels = 1}, {"harbg", "plain-rgb"}, "RGB + Ha"},
        {"RGBH", {.Panels = 2}, {"mosaic-harbg", "mosaic-rgb", "harbg", "plain-rgb"}, "Mosaic RGB + Ha (2 panels)"},
        {"SHO", {.Panels = 3}, {"mosaic-sho", "plain-sho"}, "Mosaic SHO (3 panels)"},
        {"LRGBHO", {.Panels = 4}, {"mosaic-hoo", "mosaic-harbg", "mosaic-lrgb", "harbg", "nbrgb", "plain-lrgb",
                                   "plain-hoo"}, "Mosaic HOO (4 panels)"},
        {"", {.Camera = true}, {"osc"}, "Color camera"},
        {"", {.Camera = true, .Dual = true}, {"osc-rgb-dual", "osc-hoo-rgbstars", "osc-hoo", "osc"},
         "Color camera + Dual-band (Ha + OIII)"},
        {"", {.Camera = true, .Dual = true, .SecondDual = true},
         {"osc-sho-rgbstars", "osc-sho", "osc-rgb-dual", "osc-hoo-rgbstars", "osc-hoo", "osc"},
         "Dual-band SHO (Ha+OIII & SII+OIII) + RGB stars"},
        {"", {.Dual = true, .SecondDual = true}, {"osc-sho", "osc-hoo"}, "Dual-band SHO (Ha+OIII & SII+OIII)"},
        {"", {.Dual = true}, {"osc-hoo"}, "Dual-band HOO"},
        {"", {.Camera = true, .SecondDual = true}, {"osc"}, "Color camera"},
        {"RGB", {.Camera = true}, {"plain-rgb", "osc"}, "RGB"},
        {"L", {}, {}, nullptr},
        {"", {.Panels = 2}, {}, nullptr},
    };
    // The parent folder. Suggest is expected to give each recipe a subfolder named after its id,
    // for example /work/target/workflow/plain-hoo.
    const fs::path folder = "/work/target/workflow";
    for (const Case& c : cases) {
        // Adds the roles to any failure message in this pass of the loop. Several cases have empty
        // roles, so for those the list of ids in the message tells them apart.
        SCOPED_TRACE(std::string("roles ") + c.Roles);
        const std::vector<Workflow> list = Recipes::Suggest(c.Roles, InputsWith(c.With), folder);
        EXPECT_EQ(IdsOf(list), c.Ids);
        for (size_t i = 0; i < list.size(); ++i) {
            // Exactly the first recipe may be the default. For RGBLHO that is harbg at index 0,
            // while nbrgb, plain-lrgb and plain-hoo must have the flag off.
            EXPECT_EQ(list[i].IsDefault, i == 0) << list[i].Id;
            EXPECT_EQ(list[i].Folder, folder / list[i].Id);
            EXPECT_EQ(list[i].ResultId, "result");
        }
        // The list must be known to hold something before front() is used, as front() on an empty
        // vector is undefined. ASSERT leaves the whole test at that point, so the cases after it
        // would not run.
        if (c.FirstTitle) {
            ASSERT_FALSE(list.empty());
            EXPECT_EQ(list.front().Title, c.FirstTitle);
        }
    }
}

// Every graph of every recipe, built as Suggest and the callers build them.
std::vector<Workflow> EveryGraph(int32_t panels = 3) {
    // All optional sources are switched on so that one set of inputs serves every recipe. The
    // panel count ends up in the mosaic titles, so the default of 3 must agree with the "(3
    // panels)" names looked up in SettingsEachUsePasses.
    const InputsRef inputs = InputsWith({.Camera = true, .Dual = true, .SecondDual = true, .Panels = panels});
    const fs::path folder = "/tmp/workflows";
    std::vector<Workflow> all;
    for (const auto palette : {ColourPalette::Rgb, ColourPalette::Lrgb, ColourPalette::Hoo, ColourPalette::Sho}) {
        all.push_back(Recipes::Plain(palette, inputs, folder));
        all.push_back(Recipes::MosaicPalette(palette, inputs, folder));
    }
    for (const auto palette : {ColourPalette::Rgb, ColourPalette::Lrgb}) {
        all.push_back(Recipes::HaRgb(palette, inputs, folder));
        all.push_back(Recipes::MosaicHaRgb(palette, inputs, folder));
    }
    // The flag of DualBandNarrowband chooses whether the stars come from the color camera's
    // broadband stack, so each palette gives two graphs with different ids, such as osc-hoo and
    // osc-hoo-rgbstars.
    for (const auto palette : {ColourPalette::Hoo, ColourPalette::Sho}) {
        all.push_back(Recipes::NarrowbandWithRgbStars(palette, inputs, folder));
        all.push_back(Recipes::DualBandNarrowband(palette, false, inputs, folder));
        all.push_back(Recipes::DualBandNarrowband(palette, true, inputs, folder));
    }
    all.push_back(Recipes::OscRgbWithDualBand(inputs, folder));
    all.push_back(Recipes::ColourCamera(inputs, folder));
    return all;
}

// Checks the rules that hold for all graphs: unique step ids, inputs that come from earlier steps,
// a fresh state, an input step at the start and the result step at the end.
TEST(WorkflowRecipes, EveryGraphIsWellFormed) {
    for (const Workflow& workflow : EveryGraph()) {
        // The title is part of the trace because the id alone does not tell the RGB graph of harbg
        // from the LRGB one.
        SCOPED_TRACE(workflow.Id + " " + workflow.Title);
        // Collects the ids met so far. It is emptied for each workflow, so ids need to be unique
        // within a graph and not across graphs.
        std::set<std::string> earlier;
        for (const WorkNode& step : workflow.Nodes) {
            // insert() reports false in second when the id is already there, which makes this one
            // call both the duplicate check and the record for the steps that follow.
            EXPECT_TRUE(earlier.insert(step.Id).second) << "two steps " << step.Id;
            // The step's own id is already in the set by now, so membership alone would accept a
            // step that feeds itself; the second condition rules that out. Together they mean that
            // the node order is a valid run order and the graph has no cycle.
            for (const auto& [port, edge] : step.Inputs)
                EXPECT_TRUE(earlier.count(edge.From) && edge.From != step.Id)
                    << step.Id << ":" << port << " takes from " << edge.From << ", which is not an earlier step";
            // A freshly built graph must carry no trace of a run: no state, no outputs and no
            // stamp. The work itself must already be attached to each step, which is tested by its
            // presence and not by calling it.
            EXPECT_EQ(step.State.Load(), NodeState::NotRun);
            EXPECT_FALSE(step.Outputs.has_value());
            EXPECT_FALSE(step.Stamp.has_value());
            EXPECT_TRUE(static_cast<bool>(step.Run)) << step.Id;
        }
        // The loop above passes without checking anything when there are no steps, and back() and
        // front() need at least one, so an empty graph has to stop the test here.
        ASSERT_FALSE(workflow.Nodes.empty());
        EXPECT_EQ(workflow.Nodes.back().Id, "result");
        EXPECT_EQ(workflow.Nodes.back().Kind, NodeKind::Result);
        EXPECT_EQ(workflow.Nodes.front().Kind, NodeKind::Input);
        EXPECT_FALSE(workflow.Description.empty());
        EXPECT_FALSE(workflow.Needs.empty());
        // The path repeats the folder that EveryGraph passes in; the two have to be changed
        // together.
        EXPECT_EQ(workflow.Folder, fs::path("/tmp/workflows") / workflow.Id);
    }
}

// Two workflows built from the same inputs must be independent, so that a setting changed in one
// does not show up in the other. The test edits the first and then reads the second.
TEST(WorkflowRecipes, GraphsShareNoOptionsOrSteps) {
    const InputsRef inputs = InputsWith({});
    Workflow a = Recipes::Plain(ColourPalette::Rgb, inputs, "/tmp");
    const Workflow b = Recipes::Plain(ColourPalette::Rgb, inputs, "/tmp");
    // The value must differ from the default SharpenStars, or the comparison with default
    // BlurOptions below would hold even if the two graphs shared their options.
    a.Node("blur").Options = edit::BlurOptions{.SharpenStars = 0.1};
    a.Node("grad").Enabled = true;
    EXPECT_EQ(b.Node("blur").Options, WorkOptions(edit::BlurOptions{}));
    // This also fixes that the gradient step of a plain recipe starts switched off; the assignment
    // above turns it on in the first graph alone.
    EXPECT_FALSE(b.Node("grad").Enabled);
}

// One step as the tables give it: id, title, then each input port as "port=step:port" in order.
std::string Row(const WorkNode& step) {
    std::string row = step.Id + "|" + step.Title + "|";
    bool first = true;
    // The ports are written in the order in which Inputs yields them. The tables expect orders
    // such as "S= H= O=" and "R= G= B=", which are not alphabetical, so a container that sorts by
    // port name would fail them.
    for (const auto& [port, edge] : step.Inputs) {
        row += (first ? "" : " ") + port + "=" + edge.From + ":" + edge.Port;
        first = false;
    }
    return row;
}

// One row for each step in node order. Comparing the whole vector therefore checks the order, the
// number and the wiring of the steps at once.
std::vector<std::string> Rows(const Workflow& workflow) {
    std::vector<std::string> rows;
    for (const WorkNode& step : workflow.Nodes) rows.push_back(Row(step));
    return rows;
}

// The end every recipe shares.
std::vector<std::string> Tail(std::vector<std::string> rows, const std::string& starless, const std::string& stars) {
    rows.push_back("denoise|Reduce the noise|in=" + starless + ":main");
    // The star stretch also reads the denoised sky, so it has to stand after denoise in the list.
    rows.push_back("stretch_stars|Stretch and saturate stars|in=" + stars + " sky=denoise:main");
    rows.push_back("result|Stretch and edit|sky=denoise:main stars=stretch_stars:main");
    return rows;
}

// The four palettes without a mosaic or extra stars. One star removal step feeds both layers here:
// its main port goes to denoise and its stars port to stretch_stars.
TEST(WorkflowRecipes, PlainGraphs) {
    const InputsRef inputs = InputsWith({});
    // RGB has a color calibration between sharpening and star removal. The narrowband palettes
    // below have none; they get a tune step straight after the picture instead.
    EXPECT_EQ(Rows(Recipes::Plain(ColourPalette::Rgb, inputs, "/w")),
              Tail({"pic|RGB picture|", "crop|Crop the stack|in=pic:main",
                    "grad|Remove the gradient of RGB|in=crop:main", "blur|Sharpen RGB|in=grad:main",
                    "color_cal|Calibrate colors|in=blur:main", "stars|Remove the stars of RGB|in=color_cal:main"},
                   "stars", "stars:stars"));
    // The palette's long name goes into the step titles of the plain recipe. The dual-band and
    // mosaic recipes use the short "HOO" in the same places.
    const std::string hoo = "HOO (Ha + OIII)";
    EXPECT_EQ(Rows(Recipes::Plain(ColourPalette::Hoo, inputs, "/w")),
              Tail({"pic|" + hoo + " picture|", "tune|Tune Ha and OIII|in=pic:main", "crop|Crop the stack|in=tune:main",
                    "grad|Remove the gradient of " + hoo + "|in=crop:main", "blur|Sharpen " + hoo + "|in=grad:main",
                    "stars|Remove the stars of " + hoo + "|in=blur:main"},
                   "stars", "stars:stars"));
    const std::string sho = "SHO (SII + Ha + OIII)";
    EXPECT_EQ(Rows(Recipes::Plain(ColourPalette::Sho, inputs, "/w")),
              Tail({"pic|" + sho + " picture|", "tune|Tune Ha, OIII and SII|in=pic:main",
                    "crop|Crop the stack|in=tune:main", "grad|Remove the gradient of " + sho + "|in=crop:main",
                    "blur|Sharpen " + sho + "|in=grad:main", "stars|Remove the stars of " + sho + "|in=blur:main"},
                   "stars", "stars:stars"));
    // L travels as a second layer: it is lined up on the RGB picture first, then cropped in the
    // same step as RGB, so one crop step hands out both layers as crop:main and crop:lum. The
    // gradient and sharpening steps run on each layer separately, and fold_lum joins them before
    // the color calibration. The star step is called stars_rgb here, hence the other arguments to
    // Tail.
    EXPECT_EQ(Rows(Recipes::Plain(ColourPalette::Lrgb, inputs, "/w")),
              Tail({"pic|RGB picture|", "lum|L stack|", "align_lum|Line up L|in=lum:main ref=pic:main",
                    "crop|Crop the stack|in=pic:main lum=align_lum:main",
                    "grad|Remove the gradient of RGB|in=crop:main", "grad_lum|Remove the gradient of L|in=crop:lum",
                    "blur|Sharpen RGB|in=grad:main", "blur_lum|Sharpen L|in=grad_lum:main",
                    "fold_lum|Fold L into RGB|rgb=blur:main lum=blur_lum:main",
                    "color_cal|Calibrate colors|in=fold_lum:main",
                    "stars_rgb|Remove the stars of LRGB|in=color_cal:main"},
                   "stars_rgb", "stars_rgb:stars"));
}

// The color camera's single-layer graph, and the Ha blend for RGB and for LRGB, where the starless
// picture and the stars come from different steps.
TEST(WorkflowRecipes, ColourCameraAndHaRgbGraphs) {
    const InputsRef inputs = InputsWith({.Camera = true});
    // Compared with plain RGB, this graph has a step that removes the green cast, placed after the
    // gradient step and before sharpening.
    EXPECT_EQ(Rows(Recipes::ColourCamera(inputs, "/w")),
              Tail({"pic|Color camera stack|", "crop|Crop the stack|in=pic:main",
                    "grad|Remove the gradient|in=crop:main", "green|Remove the green cast|in=grad:main",
                    "blur|Sharpen|in=green:main", "color_cal|Calibrate colors|in=blur:main",
                    "stars|Remove the stars|in=color_cal:main"},
                   "stars", "stars:stars"));
    // Ha and RGB lose their stars separately and the blend works on the two starless pictures. Its
    // output becomes the sky, while the stars skip the blend and come from stars_rgb:stars. Ha
    // goes from blur_ha straight to its star removal, without color calibration.
    EXPECT_EQ(
        Rows(Recipes::HaRgb(ColourPalette::Rgb, inputs, "/w")),
        Tail({"rgb|RGB picture|", "ha|Ha stack|", "align|Line up Ha|in=ha:main ref=rgb:main",
              "crop|Crop the stack|in=rgb:main ha=align:main", "grad_rgb|Remove the gradient of RGB|in=crop:main",
              "grad_ha|Remove the gradient of Ha|in=crop:ha", "blur_rgb|Sharpen RGB|in=grad_rgb:main",
              "blur_ha|Sharpen Ha|in=grad_ha:main", "color_cal|Calibrate colors|in=blur_rgb:main",
              "stars_rgb|Remove the stars of RGB|in=color_cal:main", "stars_ha|Remove the stars of Ha|in=blur_ha:main",
              "blend|Blend Ha into the picture|rgb=stars_rgb:main ha=stars_ha:main"},
             "blend", "stars_rgb:stars"));
    // With L added, crop has three inputs and all of them are on the pixels of the RGB picture by
    // then, since align and align_lum both use rgb:main as the reference. L is folded in before
    // calibration, so stars_rgb now works on LRGB, while the Ha branch is the same as for RGB.
    EXPECT_EQ(Rows(Recipes::HaRgb(ColourPalette::Lrgb, inputs, "/w")),
              Tail({"rgb|RGB picture|", "ha|Ha stack|", "align|Line up Ha|in=ha:main ref=rgb:main", "lum|L stack|",
                    "align_lum|Line up L|in=lum:main ref=rgb:main",
                    "crop|Crop the stack|in=rgb:main ha=align:main lum=align_lum:main",
                    "grad_rgb|Remove the gradient of RGB|in=crop:main", "grad_ha|Remove the gradient of Ha|in=crop:ha",
                    "blur_rgb|Sharpen RGB|in=grad_rgb:main", "blur_ha|Sharpen Ha|in=grad_ha:main",
                    "grad_lum|Remove the gradient of L|in=crop:lum", "blur_lum|Sharpen L|in=grad_lum:main",
                    "fold_lum|Fold L into RGB|rgb=blur_rgb:main lum=blur_lum:main",
                    "color_cal|Calibrate colors|in=fold_lum:main",
                    "stars_rgb|Remove the stars of LRGB|in=color_cal:main",
                    "stars_ha|Remove the stars of Ha|in=blur_ha:main",
                    "blend|Blend Ha into the picture|rgb=stars_rgb:main ha=stars_ha:main"},
                   "blend", "stars_rgb:stars"));
}

// The nebulosity comes from the narrowband picture and the stars from RGB. Both palettes share one
// table, in which just the palette name and the title of the tune step change.
TEST(WorkflowRecipes, NarrowbandWithRgbStarsGraphs) {
    const InputsRef inputs = InputsWith({});
    for (const auto palette : {ColourPalette::Hoo, ColourPalette::Sho}) {
        // The expected titles use the name the program itself gives the palette. This table
        // therefore checks where the name appears, while PlainGraphs and RecipeTexts spell the
        // names out.
        const std::string name(stacking::ColourCombine::Name(palette));
        const std::string tune = palette == ColourPalette::Sho ? "Tune Ha, OIII and SII" : "Tune Ha and OIII";
        // The two pictures are not lined up before the crop. It is the separated stars that are
        // moved, at the end, onto crop:main, the cropped narrowband picture; this is why Tail
        // takes the stars from align:main and not from stars_rgb:stars.
        EXPECT_EQ(Rows(Recipes::NarrowbandWithRgbStars(palette, inputs, "/w")),
                  Tail({"nb|" + name + " picture|", "rgb|RGB picture|", "tune|" + tune + "|in=nb:main",
                        "crop|Crop the stack|in=tune:main rgb=rgb:main",
                        "grad_nb|Remove the gradient of " + name + "|in=crop:main",
                        "grad_rgb|Remove the gradient of RGB|in=crop:rgb",
                        "blur_nb|Sharpen " + name + "|in=grad_nb:main", "blur_rgb|Sharpen RGB|in=grad_rgb:main",
                        "color_cal|Calibrate RGB star colors|in=blur_rgb:main",
                        "stars_nb|Remove the stars of " + name + "|in=blur_nb:main",
                        "stars_rgb|Take the stars from RGB|in=color_cal:main",
                        "align|Line up the stars|in=stars_rgb:stars ref=crop:main"},
                       "stars_nb", "align:main"));
    }
}

// The dual-band stack delivers two layers from one step: main holds the line (Ha, or SII for the
// second filter) and oiii holds the OIII. The tables follow both ports to the steps that use them.
TEST(WorkflowRecipes, DualBandGraphs) {
    const InputsRef inputs = InputsWith({.Camera = true, .Dual = true, .SecondDual = true});
    // With one filter and its own stars there is nothing to line up: both layers go from the stack
    // directly into combine.
    EXPECT_EQ(Rows(Recipes::DualBandNarrowband(ColourPalette::Hoo, false, inputs, "/w")),
              Tail({"dual|Ha + OIII stack|", "combine|Combine HOO|H=dual:main O=dual:oiii",
                    "tune|Tune Ha and OIII|in=combine:main", "crop|Crop the stack|in=tune:main",
                    "grad_nb|Remove the gradient of HOO|in=crop:main", "blur_nb|Sharpen HOO|in=grad_nb:main",
                    "stars_nb|Remove the stars of HOO|in=blur_nb:main"},
                   "stars_nb", "stars_nb:stars"));
    // The alignments form a chain. The first filter is moved onto the color camera's stack, and
    // the second filter is then moved onto the already moved OIII of the first, so all layers end
    // on the same pixels. For that reason the stars can go from stars_rgb:stars directly to the
    // end, without the late align step that the RGB star recipe needs.
    EXPECT_EQ(Rows(Recipes::DualBandNarrowband(ColourPalette::Sho, true, inputs, "/w")),
              Tail({"dual|Ha + OIII stack|", "dual_e|SII + OIII stack|", "rgb|Color camera stack|",
                    "align|Line up Ha + OIII|line=dual:main oiii=dual:oiii ref=rgb:main",
                    "align_e|Line up SII + OIII|line=dual_e:main oiii=dual_e:oiii ref=align:oiii",
                    "oiii|Join the OIII of both filters|a=align:oiii b=align_e:oiii",
                    "combine|Combine SHO|S=align_e:main H=align:main O=oiii:main",
                    "tune|Tune Ha, OIII and SII|in=combine:main", "crop|Crop the stack|in=tune:main rgb=rgb:main",
                    "grad_nb|Remove the gradient of SHO|in=crop:main", "blur_nb|Sharpen SHO|in=grad_nb:main",
                    "grad_rgb|Remove the gradient of RGB|in=crop:rgb", "green|Remove the green cast|in=grad_rgb:main",
                    "blur_rgb|Sharpen RGB|in=green:main", "color_cal|Calibrate RGB star colors|in=blur_rgb:main",
                    "stars_nb|Remove the stars of SHO|in=blur_nb:main",
                    "stars_rgb|Take the stars from RGB|in=color_cal:main"},
                   "stars_nb", "stars_rgb:stars"));
    // Without the colour camera's stars the SII pair lines up on the first filter's own OIII.
    const Workflow sho = Recipes::DualBandNarrowband(ColourPalette::Sho, false, inputs, "/w");
    EXPECT_EQ(Row(sho.Node("align_e")), "align_e|Line up SII + OIII|line=dual_e:main oiii=dual_e:oiii ref=dual:oiii");
    // H comes unmoved from the dual stack, which is itself the reference here, while S comes from
    // the alignment. O is the joined OIII of both filters.
    EXPECT_EQ(Row(sho.Node("combine")), "combine|Combine SHO|S=align_e:main H=dual:main O=oiii:main");
    // Without the broadband stack the stars are the narrowband picture's own.
    EXPECT_EQ(Row(sho.Node("stretch_stars")),
              "stretch_stars|Stretch and saturate stars|in=stars_nb:stars sky=denoise:main");
    // The text names the layers that go in, so SHO mentions the SII and both OIII, while HOO below
    // speaks of one OIII.
    EXPECT_EQ(sho.Node("combine").Description,
              "Combines the Ha, SII and the OIII of both filters into a linear, sky-balanced SHO (SII + Ha + OIII) "
              "picture.");
    EXPECT_EQ(Recipes::DualBandNarrowband(ColourPalette::Hoo, true, inputs, "/w").Node("combine").Description,
              "Combines the Ha, and the OIII into a linear, sky-balanced HOO (Ha + OIII) picture.");

    // Three layers run side by side after a shared crop: RGB, Ha and OIII. The green cast and the
    // color calibration apply to RGB alone. All three lose their stars before the blend, and just
    // the RGB stars are carried to the end.
    EXPECT_EQ(
        Rows(Recipes::OscRgbWithDualBand(inputs, "/w")),
        Tail({"rgb|Color camera stack|", "dual|Ha + OIII stack|",
              "align_dual|Line up Ha + OIII|line=dual:main oiii=dual:oiii ref=rgb:main",
              "crop|Crop the stack|in=rgb:main ha=align_dual:main oiii=align_dual:oiii",
              "grad_rgb|Remove the gradient of RGB|in=crop:main", "green|Remove the green cast|in=grad_rgb:main",
              "grad_ha|Remove the gradient of Ha|in=crop:ha", "grad_oiii|Remove the gradient of OIII|in=crop:oiii",
              "blur_rgb|Sharpen RGB|in=green:main", "blur_ha|Sharpen Ha|in=grad_ha:main",
              "blur_oiii|Sharpen OIII|in=grad_oiii:main", "color_cal|Calibrate colors|in=blur_rgb:main",
              "stars_rgb|Remove the stars of RGB|in=color_cal:main", "stars_ha|Remove the stars of Ha|in=blur_ha:main",
              "stars_oiii|Remove the stars of OIII|in=blur_oiii:main",
              "blend|Blend Ha and OIII into the picture|rgb=stars_rgb:main ha=stars_ha:main oiii=stars_oiii:main"},
             "blend", "stars_rgb:stars"));
}

// In the mosaic recipes each filter is stitched by its own step and the results are combined or
// cropped directly. No alignment step stands between them, and the narrowband mosaics have no tune
// step.
TEST(WorkflowRecipes, MosaicGraphs) {
    // One panel is below what Suggest needs to offer a mosaic, but the recipes can still be built
    // directly, which lets this test reach the lower bound of the count.
    const InputsRef inputs = InputsWith({.Panels = 1});  // titles still count two panels
    // L is stitched first here but is not part of the color combination: it joins at the crop as
    // its own layer and meets RGB again in fold_lum.
    EXPECT_EQ(Rows(Recipes::MosaicPalette(ColourPalette::Lrgb, inputs, "/w")),
              Tail({"stitch_l|Stitch L mosaic|", "stitch_r|Stitch R mosaic|", "stitch_g|Stitch G mosaic|",
                    "stitch_b|Stitch B mosaic|",
                    "combine_rgb|Combine RGB mosaic|R=stitch_r:main G=stitch_g:main B=stitch_b:main",
                    "crop|Crop the mosaic|in=combine_rgb:main lum=stitch_l:main",
                    "grad_rgb|Remove the gradient of RGB|in=crop:main", "grad_lum|Remove the gradient of L|in=crop:lum",
                    "blur_rgb|Sharpen RGB|in=grad_rgb:main", "blur_lum|Sharpen L|in=grad_lum:main",
                    "fold_lum|Fold L into RGB|rgb=blur_rgb:main lum=blur_lum:main",
                    "color_cal|Calibrate colors|in=fold_lum:main", "stars|Remove the stars of LRGB|in=color_cal:main"},
                   "stars", "stars:stars"));
    // With a single layer the steps have the plain ids combine, grad and blur, and the crop is
    // named after the palette. Graphs with several layers use combine_rgb, grad_rgb and "Crop the
    // mosaic" instead.
    EXPECT_EQ(Rows(Recipes::MosaicPalette(ColourPalette::Rgb, inputs, "/w")),
              Tail({"stitch_r|Stitch R mosaic|", "stitch_g|Stitch G mosaic|", "stitch_b|Stitch B mosaic|",
                    "combine|Combine RGB mosaic|R=stitch_r:main G=stitch_g:main B=stitch_b:main",
                    "crop|Crop RGB mosaic|in=combine:main", "grad|Remove the gradient of RGB|in=crop:main",
                    "blur|Sharpen RGB|in=grad:main", "color_cal|Calibrate colors|in=blur:main",
                    "stars|Remove the stars of RGB|in=color_cal:main"},
                   "stars", "stars:stars"));
    // The stitch steps follow the letters of the palette: S, H, O. The ids use the letter and the
    // titles the full line name, so stitch_s is "Stitch SII mosaic".
    EXPECT_EQ(Rows(Recipes::MosaicPalette(ColourPalette::Sho, inputs, "/w")),
              Tail({"stitch_s|Stitch SII mosaic|", "stitch_h|Stitch Ha mosaic|", "stitch_o|Stitch OIII mosaic|",
                    "combine|Combine SHO mosaic|S=stitch_s:main H=stitch_h:main O=stitch_o:main",
                    "crop|Crop SHO mosaic|in=combine:main", "grad|Remove the gradient of SHO|in=crop:main",
                    "blur|Sharpen SHO|in=grad:main", "stars|Remove the stars of SHO|in=blur:main"},
                   "stars", "stars:stars"));
    EXPECT_EQ(Rows(Recipes::MosaicPalette(ColourPalette::Hoo, inputs, "/w")),
              Tail({"stitch_h|Stitch Ha mosaic|", "stitch_o|Stitch OIII mosaic|",
                    "combine|Combine HOO mosaic|H=stitch_h:main O=stitch_o:main",
                    "crop|Crop HOO mosaic|in=combine:main", "grad|Remove the gradient of HOO|in=crop:main",
                    "blur|Sharpen HOO|in=grad:main", "stars|Remove the stars of HOO|in=blur:main"},
                   "stars", "stars:stars"));
    // The stitch order differs from the LRGB mosaic: here Ha and then L come after R, G and B.
    // From the crop onwards the steps match those of HaRgb for LRGB, since by then each layer is a
    // single picture.
    EXPECT_EQ(Rows(Recipes::MosaicHaRgb(ColourPalette::Lrgb, inputs, "/w")),
              Tail({"stitch_r|Stitch R mosaic|", "stitch_g|Stitch G mosaic|", "stitch_b|Stitch B mosaic|",
                    "stitch_h|Stitch Ha mosaic|", "stitch_l|Stitch L mosaic|",
                    "combine_rgb|Combine RGB mosaic|R=stitch_r:main G=stitch_g:main B=stitch_b:main",
                    "crop|Crop the mosaic|in=combine_rgb:main ha=stitch_h:main lum=stitch_l:main",
                    "grad_rgb|Remove the gradient of RGB|in=crop:main", "grad_ha|Remove the gradient of Ha|in=crop:ha",
                    "blur_rgb|Sharpen RGB|in=grad_rgb:main", "blur_ha|Sharpen Ha|in=grad_ha:main",
                    "grad_lum|Remove the gradient of L|in=crop:lum", "blur_lum|Sharpen L|in=grad_lum:main",
                    "fold_lum|Fold L into RGB|rgb=blur_rgb:main lum=blur_lum:main",
                    "color_cal|Calibrate colors|in=fold_lum:main",
                    "stars_rgb|Remove the stars of LRGB|in=color_cal:main",
                    "stars_ha|Remove the stars of Ha|in=blur_ha:main",
                    "blend|Blend Ha into the picture|rgb=stars_rgb:main ha=stars_ha:main"},
                   "blend", "stars_rgb:stars"));
    // PanelCount is 1 in these inputs, yet the title says 2: the count shown does not drop below
    // two.
    EXPECT_EQ(Recipes::MosaicPalette(ColourPalette::Rgb, inputs, "/w").Title, "Mosaic RGB (2 panels)");
    const Workflow rgbHa = Recipes::MosaicHaRgb(ColourPalette::Rgb, inputs, "/w");
    EXPECT_EQ(rgbHa.Title, "Mosaic RGB + Ha (2 panels)");
    // Without L the crop has no lum port, and the calibration below reads the sharpened RGB
    // directly because there is no fold_lum step.
    EXPECT_EQ(Row(rgbHa.Node("crop")), "crop|Crop the mosaic|in=combine_rgb:main ha=stitch_h:main");
    EXPECT_EQ(Row(rgbHa.Node("color_cal")), "color_cal|Calibrate colors|in=blur_rgb:main");
    // Calling rfind with position 0 can match only at the start of the string, so this picks the
    // steps whose id begins with "stitch_". They must allow a pause after them, and their text
    // must show the same panel count as the title.
    for (const WorkNode& step : rgbHa.Nodes)
        if (step.Id.rfind("stitch_", 0) == 0) {
            EXPECT_TRUE(step.CanPauseAfter);
            EXPECT_NE(step.Description.find("stitches all 2 panels"), std::string::npos);
        }
}

// What each use passes to the star removal, alignment and colour steps.
struct StepUse {
    std::string Recipe;
    std::string Step;
    bool KeepsOrSwitchable;  // star removal: keeps stars; alignment: switchable; colour: colour camera
};

// Checks settings that the row tables don't show: whether a star removal keeps its stars, whether
// a step is optional, and which filter profile the color calibration starts with.
TEST(WorkflowRecipes, SettingsEachUsePasses) {
    const std::vector<Workflow> all = EveryGraph();
    // The return type is written out so that the lambda gives a reference into the list. With a
    // deduced type it would return a copy, and a step reference taken from that temporary would
    // dangle at the end of the statement.
    const auto find = [&all](const std::string& idAndTitle) -> const Workflow& {
        for (const auto& workflow : all)
            if (workflow.Id + " " + workflow.Title == idAndTitle) return workflow;
        // A name that matches no graph must end the test loudly, since there is no workflow to
        // refer to. A changed title or panel count in a recipe leads here too.
        throw std::runtime_error("no recipe " + idAndTitle);
    };
    // The step has to be one that holds star removal options, as the pointer is used without a
    // check. The lambda below makes the same demand for color calibration steps.
    const auto keeps = [](const WorkNode& step) { return step.Options.As<edit::StarRemovalOptions>()->KeepStars; };
    const auto colourCamera = [](const WorkNode& step) {
        return step.Options.As<edit::SpccOptions>()->Filters == edit::SpccFilterProfile::SonyBayerOsc;
    };
    // The flag follows the wiring: it is true where the step's stars port feeds stretch_stars and
    // false where the stars are dropped. In osc-hoo the narrowband stars are the final ones, so
    // stars_nb keeps them; in osc-hoo-rgbstars the same step drops them, because stars_rgb
    // supplies them.
    const std::vector<StepUse> removals{
        {"plain-rgb RGB", "stars", true},
        {"nbrgb HOO (Ha + OIII) + RGB stars", "stars_nb", false},
        {"nbrgb HOO (Ha + OIII) + RGB stars", "stars_rgb", true},
        {"harbg LRGB + Ha", "stars_ha", false},
        {"osc-hoo Dual-band HOO", "stars_nb", true},
        {"osc-hoo-rgbstars Dual-band HOO + RGB stars", "stars_nb", false},
        {"osc-hoo-rgbstars Dual-band HOO + RGB stars", "stars_rgb", true},
        {"osc-rgb-dual Color camera + Dual-band (Ha + OIII)", "stars_oiii", false},
        {"mosaic-harbg Mosaic RGB + Ha (3 panels)", "stars_ha", false},
        {"mosaic-hoo Mosaic HOO (3 panels)", "stars", true},
    };
    for (const auto& use : removals) {
        const WorkNode& step = find(use.Recipe).Node(use.Step);
        EXPECT_EQ(keeps(step), use.KeepsOrSwitchable) << use.Recipe << " " << use.Step;
        // Star removal must be optional in all the listed recipes, whether or not it keeps the
        // stars.
        EXPECT_TRUE(step.Optional) << use.Recipe << " " << use.Step;
    }
    // Lining up the finished stars may be left out, but lining up Ha or L may not: those layers
    // are blended or folded into the RGB picture pixel by pixel.
    EXPECT_TRUE(find("nbrgb SHO (SII + Ha + OIII) + RGB stars").Node("align").Optional);
    EXPECT_FALSE(find("harbg LRGB + Ha").Node("align").Optional);
    EXPECT_FALSE(find("harbg LRGB + Ha").Node("align_lum").Optional);
    // The profile depends on where the calibrated RGB comes from: recipes that calibrate the color
    // camera's stack expect the camera profile, and those built from separate filters must not
    // have it.
    const std::vector<StepUse> colour{
        {"osc Color camera", "color_cal", true},
        {"osc-sho-rgbstars Dual-band SHO (Ha+OIII & SII+OIII) + RGB stars", "color_cal", true},
        {"osc-rgb-dual Color camera + Dual-band (Ha + OIII)", "color_cal", true},
        {"plain-rgb RGB", "color_cal", false},
        {"nbrgb HOO (Ha + OIII) + RGB stars", "color_cal", false},
        {"mosaic-lrgb Mosaic LRGB (3 panels)", "color_cal", false},
    };
    for (const auto& use : colour)
        EXPECT_EQ(colourCamera(find(use.Recipe).Node(use.Step)), use.KeepsOrSwitchable) << use.Recipe;
    // Narrowband mosaics have no colour calibration.
    EXPECT_THROW(find("mosaic-sho Mosaic SHO (3 panels)").Node("color_cal"), InvalidOperationError);
    EXPECT_THROW(find("mosaic-hoo Mosaic HOO (3 panels)").Node("color_cal"), InvalidOperationError);
}

// The same kind of step gets different texts depending on its place in a recipe. Most are compared
// in full, so a changed word or space in a shared text fails here.
TEST(WorkflowRecipes, DescriptionsEachUsePasses) {
    const InputsRef inputs = InputsWith({.Camera = true, .Dual = true, .SecondDual = true, .Panels = 2});
    // The shared sharpening text. Some recipes add a sentence to it, and the added part has to
    // bring its own leading space, as in the L step below.
    const std::string b1 =
        "Sharpens the stars and the nebulosity. It works on linear data, so it comes before the stars are taken out "
        "and before any stretch.";
    // The shared noise text, used unchanged for LRGB + Ha and with one more sentence for the color
    // camera.
    const std::string d1 =
        "Smooths the noise. It works best on the linear starless picture, where there are no stars to soften.";
    const Workflow lrgb = Recipes::HaRgb(ColourPalette::Lrgb, inputs, "/w");
    EXPECT_EQ(lrgb.Node("blur_rgb").Description, b1);
    EXPECT_EQ(lrgb.Node("blur_lum").Description, b1 + " The luminance carries the finest detail.");
    EXPECT_EQ(lrgb.Node("denoise").Description, d1);
    EXPECT_EQ(lrgb.Node("stars_rgb").Description,
              "The nebulosity of the LRGB picture on its own; its stars are kept, to go over the finished picture.");
    // The Ha text mentions the case without a star remover, while the OIII text checked further
    // down has just the first sentence. The two are separate texts and not one template.
    EXPECT_EQ(lrgb.Node("stars_ha").Description,
              "The Ha's stars are not wanted: the color picture's stars have the true colors. Without a star remover "
              "the blend still works, as the Ha's stars are mostly taken away with the red's light.");
    EXPECT_EQ(lrgb.Node("align").Description,
              "Moves the Ha stack onto the pixels of the RGB picture, and measures how bright the stars are in the Ha "
              "against the red.");
    const Workflow osc = Recipes::ColourCamera(inputs, "/w");
    EXPECT_EQ(osc.Node("denoise").Description,
              d1 + " A color camera's noise is mostly color blotches, which this smooths too.");
    // Comparing the rfind result with 0 makes this a check of the beginning alone: the description
    // must start with this passage and may go on after it.
    EXPECT_EQ(
        osc.Node("grad").Description.rfind(
            "Takes out the smooth gradient of light pollution or vignetting: Orvella fits a smooth surface to the "
            "sky between the objects, or GraXpert does it. It works on linear data, so it comes first, before any "
            "sharpening or stretch. A color camera's gradient is colored too (light pollution is orange or "
            "green), so this also evens out the sky's color.",
            0),
        0u);
    // Just the phrase that varies between recipes is looked for; the LRGB mosaic further down
    // names its source as "the lrgb mosaic's own stars", with the palette in lower case.
    EXPECT_NE(osc.Node("stretch_stars").Description.find("the picture's own stars"), std::string::npos);
    const Workflow mosaic = Recipes::MosaicPalette(ColourPalette::Lrgb, inputs, "/w");
    EXPECT_EQ(mosaic.Node("blur_lum").Description, b1 + " The stitched luminance mosaic carries the finest detail.");
    EXPECT_EQ(mosaic.Node("stars").Description,
              "Separates the stars from the stitched mosaic so the nebulosity can be denoised and stretched hard "
              "without bloating the stars.");
    EXPECT_NE(mosaic.Node("stretch_stars").Description.find("the lrgb mosaic's own stars"), std::string::npos);
    const Workflow dual = Recipes::DualBandNarrowband(ColourPalette::Sho, true, inputs, "/w");
    EXPECT_EQ(dual.Node("align").Description, "Moves the Ha and OIII onto the pixels of the color camera's stack.");
    // The text agrees with the wiring in DualBandGraphs, where align_e takes align:oiii as its
    // reference and so compares the two OIII layers.
    EXPECT_EQ(dual.Node("align_e").Description,
              "Moves the SII and the second OIII onto the pixels of the Ha + OIII stack, found from the stars of the "
              "two OIII.");
    EXPECT_EQ(dual.Node("stars_rgb").Description, "Only the color camera's stars are kept: they have the true colors.");
    EXPECT_EQ(dual.Node("stars_nb").Description,
              "The narrowband nebulosity on its own. Its stars are not wanted: narrowband stars have false colors.");
    // In this recipe the RGB branch is there for its stars, so its sharpening text speaks of them.
    // In the LRGB + Ha recipe the step with the same id has the shared text alone.
    EXPECT_EQ(dual.Node("blur_rgb").Description, b1 + " The stars come out tighter.");
    const Workflow blend = Recipes::OscRgbWithDualBand(inputs, "/w");
    EXPECT_EQ(blend.Node("align_dual").Description,
              "Moves the Ha and the OIII onto the pixels of the color camera's stack in one move, and measures how "
              "bright the stars are in each against the red, and against green and blue.");
    EXPECT_EQ(blend.Node("stars_rgb").Description,
              "The nebulosity of the color camera's picture on its own; its stars are kept, to go over the finished "
              "picture.");
    EXPECT_EQ(blend.Node("stars_oiii").Description,
              "The OIII's stars are not wanted: the color picture's stars have the true colors.");
    // The same two step ids as in the dual-band recipe, with other texts: here the stars come from
    // the RGB picture, and the align step moves those stars and not the nebulosity.
    const Workflow nb = Recipes::NarrowbandWithRgbStars(ColourPalette::Hoo, inputs, "/w");
    EXPECT_EQ(nb.Node("stars_rgb").Description, "Only the RGB picture's stars are kept: they have the true colors.");
    EXPECT_EQ(nb.Node("align").Description,
              "Moves the RGB stars onto the pixels of the narrowband picture, found from the stars of both.");
    EXPECT_EQ(Recipes::Plain(ColourPalette::Lrgb, inputs, "/w").Node("align_lum").Description,
              "Moves the luminance stack onto the pixels of the RGB picture.");
    EXPECT_EQ(Recipes::Plain(ColourPalette::Rgb, inputs, "/w").Node("stars").Description,
              "Separates the stars so the nebulosity can be denoised and stretched hard without bloating the stars.");
}

// Pins the id, title, description and needs of the recipes word for word. The graph tables don't
// cover these, apart from a few mosaic titles.
TEST(WorkflowRecipes, RecipeTexts) {
    // Holds the four texts of a workflow, so that what was built and what is expected have the
    // same shape and can stand next to each other in the table.
    struct Texts {
        std::string Id, Title, Description, Needs;
    };
    // Three panels, so the number is expected in three places of a mosaic recipe: "(3 panels)" in
    // the title, "all 3 panels" in the description and "3 mosaic panels" in the needs.
    const InputsRef inputs = InputsWith({.Camera = true, .Dual = true, .SecondDual = true, .Panels = 3});
    const auto texts = [](const Workflow& w) { return Texts{w.Id, w.Title, w.Description, w.Needs}; };
    // The first of each pair is read from a built recipe and the second is written out by hand.
    // The palette name is not spelled alike everywhere: the HOO mosaic has the short "HOO" in its
    // title and "HOO (Ha + OIII)" in its description, while the plain and RGB star recipes use the
    // long form in both.
    const std::vector<std::pair<Texts, Texts>> cases{
        {texts(Recipes::Plain(ColourPalette::Sho, inputs, "/w")),
         {"plain-sho", "SHO (SII + Ha + OIII)",
          "The SHO (SII + Ha + OIII) picture, its gradient removed, sharpened, denoised and ready to stretch with its "
          "stars apart.",
          "SII as red, Ha as green, OIII as blue"}},
        {texts(Recipes::Plain(ColourPalette::Lrgb, inputs, "/w")),
         {"plain-lrgb", "LRGB",
          "The LRGB picture, its gradient removed, sharpened, denoised and ready to stretch with its stars apart.",
          "luminance for the detail, RGB for the color"}},
        {texts(Recipes::ColourCamera(inputs, "/w")),
         {"osc", "Color camera",
          "The color camera's stack: gradient and green cast out, sharpened, denoised, and ready to stretch with its "
          "stars apart.",
          "A color camera's frames (no filter, or a broadband one)"}},
        {texts(Recipes::HaRgb(ColourPalette::Rgb, inputs, "/w")),
         {"harbg", "RGB + Ha",
          "Ha laid into the red of the RGB picture, the RGB stars kept as a separate layer for the editor.",
          "R, G, B and Ha stacks"}},
        {texts(Recipes::HaRgb(ColourPalette::Lrgb, inputs, "/w")),
         {"harbg", "LRGB + Ha",
          "Ha laid into the red of the LRGB picture, the LRGB stars kept as a separate layer for the editor.",
          "L, R, G, B and Ha stacks"}},
        {texts(Recipes::NarrowbandWithRgbStars(ColourPalette::Sho, inputs, "/w")),
         {"nbrgb", "SHO (SII + Ha + OIII) + RGB stars",
          "The SHO (SII + Ha + OIII) nebulosity with the stars of the RGB picture over it.",
          "S, H, O and R, G, B stacks"}},
        {texts(Recipes::NarrowbandWithRgbStars(ColourPalette::Hoo, inputs, "/w")),
         {"nbrgb", "HOO (Ha + OIII) + RGB stars",
          "The HOO (Ha + OIII) nebulosity with the stars of the RGB picture over it.", "H, O and R, G, B stacks"}},
        {texts(Recipes::DualBandNarrowband(ColourPalette::Hoo, false, inputs, "/w")),
         {"osc-hoo", "Dual-band HOO", "Ha on red and OIII on green and blue from the dual-band filter.",
          "A color camera's Ha + OIII dual-band stack"}},
        {texts(Recipes::DualBandNarrowband(ColourPalette::Sho, true, inputs, "/w")),
         {"osc-sho-rgbstars", "Dual-band SHO (Ha+OIII & SII+OIII) + RGB stars",
          "The Hubble palette from a color camera: Ha and OIII from the Ha + OIII filter, SII and more OIII from the "
          "SII + OIII filter, with the color camera's stars over it.",
          "A color camera's Ha + OIII and SII + OIII dual-band stacks and a broadband stack"}},
        {texts(Recipes::OscRgbWithDualBand(inputs, "/w")),
         {"osc-rgb-dual", "Color camera + Dual-band (Ha + OIII)",
          "The color camera's broadband picture with the Ha and OIII emission of the dual-band filter laid into its "
          "nebulosity, its own stars kept as a separate layer.",
          "A color camera's broadband stack and its Ha + OIII dual-band stack"}},
        {texts(Recipes::MosaicPalette(ColourPalette::Hoo, inputs, "/w")),
         {"mosaic-hoo", "Mosaic HOO (3 panels)",
          "Stacks each filter across all 3 panels, stitches each filter into a seamless mono mosaic, combines into "
          "HOO (Ha + OIII), and processes with stars apart.",
          "Ha, OIII across 3 mosaic panels"}},
        {texts(Recipes::MosaicPalette(ColourPalette::Lrgb, inputs, "/w")),
         {"mosaic-lrgb", "Mosaic LRGB (3 panels)",
          "Stacks each filter across all 3 panels, stitches each filter into a seamless mono mosaic, combines into "
          "LRGB, and processes with stars apart.",
          "L, R, G, B across 3 mosaic panels"}},
        {texts(Recipes::MosaicHaRgb(ColourPalette::Lrgb, inputs, "/w")),
         {"mosaic-harbg", "Mosaic LRGB + Ha (3 panels)",
          "Stitches L, R, G, B and Ha across all 3 panels, blends Ha emission into the LRGB mosaic, and keeps the "
          "LRGB stars as a separate layer.",
          "L, R, G, B and Ha across 3 mosaic panels"}},
    };
    // The expected id labels the failures of the other texts. As harbg and nbrgb occur twice in
    // the table, the printed title or text is what tells their two rows apart.
    for (const auto& [got, want] : cases) {
        EXPECT_EQ(got.Id, want.Id);
        EXPECT_EQ(got.Title, want.Title) << want.Id;
        EXPECT_EQ(got.Description, want.Description) << want.Id;
        EXPECT_EQ(got.Needs, want.Needs) << want.Id;
    }
}

}  // namespace
}  // namespace orvella::test::workflow
