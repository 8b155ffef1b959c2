/*
 * Builds each processing recipe as a Workflow: a flat list of nodes joined by Edges, each Edge
 * naming a source step's id and one of its output ports. Builders from the step headers make the
 * nodes; the code here picks them, orders them and writes their texts. Suggest looks at which
 * filters and stacks are on hand, calls the recipe functions that fit and marks the first as
 * default. Each recipe starts with NewWorkflow, adds its input and middle steps, and ends in
 * Finish. Steps are appended after the steps they draw from, and ids are plain text, so renaming
 * one means changing each Edge that names it.
 */
#include "workflow/WorkflowRecipes.h"

#include <algorithm>
#include <cctype>

#include "workflow/ChannelSteps.h"
#include "workflow/FinishingSteps.h"
#include "workflow/ToolSteps.h"

namespace halvora::engine::workflow::WorkflowRecipes {

namespace fs = std::filesystem;
using stacking::ColourCombine;
using stacking::ColourPalette;

namespace {

// Step descriptions the recipes hand to the builders.
const std::string kB1 =
    "Sharpens the stars and the nebulosity. It works on linear data, so it comes before the stars are taken out and "
    "before any stretch.";
// These texts build on one another while the program starts, in the order they are written here,
// so kB1 has to stay above kB2, kB3 and kB4, as kD1 above kD2 and kS6 above kS7. For the same
// reason a recipe should not be built from another source file's static initialiser, which may run
// before these strings exist.
const std::string kB2 = kB1 + " The luminance carries the finest detail.";
const std::string kB3 = kB1 + " The stars come out tighter.";
const std::string kB4 = kB1 + " The stitched luminance mosaic carries the finest detail.";
const std::string kD1 =
    "Smooths the noise. It works best on the linear starless picture, where there are no stars to soften.";
const std::string kD2 = kD1 + " A color camera's noise is mostly color blotches, which this smooths too.";
// The one gradient text passed from here, for the color camera recipe; the other Gradient calls
// give no text of their own.
const std::string kG2 =
    "Takes out the smooth gradient of light pollution or vignetting: Orvella fits a smooth surface to the sky "
    "between the objects, or GraXpert does it. It works on linear data, so it comes first, before any sharpening or "
    "stretch. A color camera's gradient is colored too (light pollution is orange or green), so this also evens out "
    "the sky's color.";
const std::string kS1 =
    "Separates the stars from the stitched mosaic so the nebulosity can be denoised and stretched hard without "
    "bloating the stars.";
const std::string kS2 =
    "Separates the stars so the nebulosity can be denoised and stretched hard without bloating the stars.";
// The star texts have to agree with the fourth argument of RemoveStars. kS3, kS6, kS7 and kS8 go
// with calls that pass false, where no later step reads the "stars" port; the other star texts go
// with calls that pass true, whose "stars" port feeds the end of the recipe.
const std::string kS3 =
    "The narrowband nebulosity on its own. Its stars are not wanted: narrowband stars have false colors.";
const std::string kS4 = "Only the RGB picture's stars are kept: they have the true colors.";
const std::string kS5 = "Only the color camera's stars are kept: they have the true colors.";
const std::string kS6 = "The Ha's stars are not wanted: the color picture's stars have the true colors.";
const std::string kS7 =
    kS6 + " Without a star remover the blend still works, as the Ha's stars are mostly taken away with the red's "
          "light.";
const std::string kS8 = "The OIII's stars are not wanted: the color picture's stars have the true colors.";
const std::string kS9 =
    "The nebulosity of the color camera's picture on its own; its stars are kept, to go over the finished picture.";
// A function rather than a constant because the picture's name differs by recipe: LayHaIntoRgb
// passes the palette's name followed by "picture" or "mosaic".
std::string S10(const std::string& what) {
    return "The nebulosity of the " + what + " on its own; its stars are kept, to go over the finished picture.";
}
const std::string kA1 =
    "Moves the Ha stack onto the pixels of the RGB picture, and measures how bright the stars are in the Ha against "
    "the red.";
const std::string kA2 = "Moves the RGB stars onto the pixels of the narrowband picture, found from the stars of both.";
const std::string kA3 = "Moves the luminance stack onto the pixels of the RGB picture.";
const std::string kAD1 = "Moves the Ha and OIII onto the pixels of the color camera's stack.";
const std::string kAD2 =
    "Moves the Ha and the OIII onto the pixels of the color camera's stack in one move, and measures how bright the "
    "stars are in each against the red, and against green and blue.";
const std::string kAD3 =
    "Moves the SII and the second OIII onto the pixels of the Ha + OIII stack, found from the stars of the two OIII.";

// Short form for naming a source in the recipes: E("crop") is the crop's main output, E("crop",
// "ha") its "ha" output. Nothing is checked here, so a misspelt id or port still compiles.
Edge E(std::string from, std::string port = "main") { return Edge{std::move(from), std::move(port)}; }

// Gives a std::string so the recipes can join the name to other text with +.
std::string Name(ColourPalette palette) { return std::string(ColourCombine::Name(palette)); }

// "RGB", "LRGB", "HOO", "SHO"
std::string Short(ColourPalette palette) {
    std::string text = ToString(palette);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which a plain char can hold for bytes above 127. The workflow and stitch ids are lowered
// here, so "LRGB" becomes the "lrgb" of "plain-lrgb".
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Decides whether a recipe gets a separate L branch. Where it is true the color input is built as
// plain RGB and L is folded in later, after both have been flattened and sharpened.
bool HasLuminance(ColourPalette palette) { return palette == ColourPalette::Lrgb; }

// The panel count the mosaic texts show: never below two.
int32_t PanelsShown(const InputsRef& inputs) { return std::max<int32_t>(inputs ? inputs->PanelCount : 0, 2); }

// Sets up the head of a recipe with no nodes yet. The texts come in by value and are moved into
// place, so after its move a parameter must not be read again.
Workflow NewWorkflow(std::string id, std::string title, std::string description, std::string needs,
                     const fs::path& folder) {
    Workflow workflow;
    workflow.Id = std::move(id);
    workflow.Title = std::move(title);
    workflow.Description = std::move(description);
    workflow.Needs = std::move(needs);
    // Must be the id of the last node Finish adds; the two are matched by text alone.
    workflow.ResultId = "result";
    // Each recipe gets a subfolder named after its id, such as "plain-rgb" under the given folder.
    // It reads workflow.Id because the parameter id has already been moved from. Two workflows
    // with the same id under one folder would share that subfolder.
    workflow.Folder = folder / workflow.Id;
    return workflow;
}

// The end every recipe shares: noise reduction of the starless picture, the stars' own stretch, and
// the result with the stars as a layer of their own.
void Finish(Workflow& workflow, Edge starless, const std::string& denoiseText, Edge stars,
            const std::string& starsText) {
    // Call this once and last: it adds the fixed ids "denoise", "stretch_stars" and "result", and
    // a second call would repeat them. The two Edges must name steps the recipe has already added.
    auto& nodes = workflow.Nodes;
    nodes.push_back(Denoise("denoise", denoiseText, std::move(starless)));
    // The stars' stretch also takes the denoised starless picture as an input, so "denoise" has to
    // be there first.
    nodes.push_back(StretchStars("stretch_stars", std::move(stars), E("denoise"), starsText));
    nodes.push_back(Result("result", E("denoise"), E("stretch_stars")));
}

// "L, R, G, B" or "R, G, B"
std::string BroadbandRoles(ColourPalette palette) { return HasLuminance(palette) ? "L, R, G, B" : "R, G, B"; }

// What differs between Ha laid into stacked and into stitched RGB pictures.
struct HaRgbUse {
    std::string CropTitle;
    // The color picture to crop: the "rgb" input for stacked pictures, "combine_rgb" for stitched
    // ones.
    Edge CropIn;
    std::vector<std::pair<std::string, Edge>> CropExtra;  // "ha", and "lum" with luminance
    // Read only when the recipe has luminance; the callers fill it in either way.
    std::string LuminanceSharpening;
    std::string What;  // "picture" or "mosaic"
    // Differs because only the stacked recipe measures the stars of the Ha against the red, in its
    // line-up step; the stitched one has no such step and passes kS6, without the sentence about
    // working with no star remover.
    std::string HaStarsText;
};

// From the crop on, the Ha + RGB (or LRGB) recipes go alike: each channel flattened and sharpened,
// luminance folded in, colours calibrated, stars taken out, Ha blended into the starless colour.
void LayHaIntoRgb(Workflow& workflow, HaRgbUse use, bool lum, const std::string& name) {
    // The path is crop, gradient and sharpening for each channel, then color calibration, star
    // removal and the Ha blend. CropExtra must hold "ha", and "lum" too when lum is true, since
    // the steps below read the crop's outputs by those names. Title, Edge and extras are spent on
    // the crop; only the remaining fields of use are read after it.
    auto& nodes = workflow.Nodes;
    nodes.push_back(Crop("crop", use.CropTitle, std::move(use.CropIn), std::move(use.CropExtra)));
    nodes.push_back(Gradient("grad_rgb", "Remove the gradient of RGB", E("crop")));
    nodes.push_back(Gradient("grad_ha", "Remove the gradient of Ha", E("crop", "ha")));
    nodes.push_back(Blur("blur_rgb", "Sharpen RGB", kB1, E("grad_rgb")));
    nodes.push_back(Blur("blur_ha", "Sharpen Ha", kB1, E("grad_ha")));
    if (lum) {
        nodes.push_back(Gradient("grad_lum", "Remove the gradient of L", E("crop", "lum")));
        nodes.push_back(Blur("blur_lum", "Sharpen L", use.LuminanceSharpening, E("grad_lum")));
        nodes.push_back(FoldLuminance("fold_lum", E("blur_rgb"), E("blur_lum")));
    }
    // Calibration takes the picture with L already folded in when there is one, otherwise the
    // sharpened RGB. Both branches lead to "color_cal", so the steps after it need not know about
    // lum.
    nodes.push_back(ColorCalibrate("color_cal", "Calibrate colors", E(lum ? "fold_lum" : "blur_rgb"), false));
    nodes.push_back(RemoveStars("stars_rgb", "Remove the stars of " + name, E("color_cal"), true,
                                S10(name + " " + use.What), true));
    // The Ha's stars are dropped, unlike those of the color picture above: only the starless Ha
    // goes into the blend.
    nodes.push_back(RemoveStars("stars_ha", "Remove the stars of Ha", E("blur_ha"), false, use.HaStarsText, true));
    nodes.push_back(BlendHa("blend", E("stars_rgb"), E("stars_ha")));
    // The stars come straight from "stars_rgb" and pass around the blend, so the Ha is laid into
    // the nebulosity only and the stars keep the calibrated colors.
    Finish(workflow, E("blend"), kD1, E("stars_rgb", "stars"), "The " + name + " " + use.What + "'s own stars");
}

}  // namespace

// Has two shapes. With luminance, RGB and L run side by side until the fold and then share one
// path. Without it there is one path: Rgb goes pic, crop, grad, blur, color_cal, stars, while Hoo
// and Sho go pic, tune, crop, grad, blur, stars.
Workflow Plain(ColourPalette palette, const InputsRef& inputs, const fs::path& folder) {
    const std::string name = Name(palette);
    Workflow workflow = NewWorkflow(
        "plain-" + Lower(ToString(palette)), name,
        "The " + name +
            " picture, its gradient removed, sharpened, denoised and ready to stretch with its stars apart.",
        std::string(ColourCombine::Describe(palette)), folder);
    auto& nodes = workflow.Nodes;
    if (HasLuminance(palette)) {
        // Asks for Rgb and not the palette itself, because L comes in as its own stack and is
        // folded in further down.
        nodes.push_back(ColourInput("pic", "RGB picture", ColourPalette::Rgb, inputs));
        nodes.push_back(StackInput("lum", 'L', "L stack", inputs));
        nodes.push_back(AlignToPicture("align_lum", "Line up L", "lum", "pic", kA3, false));
        // L is lined up before the crop and cropped in the same step as the RGB, so the two still
        // match pixel for pixel when they are folded together. The name "lum" given here is the
        // port the L gradient step reads.
        nodes.push_back(Crop("crop", "Crop the stack", E("pic"), {{"lum", E("align_lum")}}));
        nodes.push_back(Gradient("grad", "Remove the gradient of RGB", E("crop")));
        nodes.push_back(Gradient("grad_lum", "Remove the gradient of L", E("crop", "lum")));
        nodes.push_back(Blur("blur", "Sharpen RGB", kB1, E("grad")));
        nodes.push_back(Blur("blur_lum", "Sharpen L", kB2, E("grad_lum")));
        nodes.push_back(FoldLuminance("fold_lum", E("blur"), E("blur_lum")));
        nodes.push_back(ColorCalibrate("color_cal", "Calibrate colors", E("fold_lum"), false));
        nodes.push_back(RemoveStars("stars_rgb", "Remove the stars of LRGB", E("color_cal"), true, kS2, true));
        Finish(workflow, E("stars_rgb"), kD1, E("stars_rgb", "stars"), "The LRGB picture's own stars");
        return workflow;
    }
    // Narrowband palettes get a tuning step before the crop and no color calibration; Rgb gets the
    // calibration and no tuning. The two conditional Edges below must follow the same flag, or
    // they would name a step that was not added.
    const bool narrowband = palette == ColourPalette::Hoo || palette == ColourPalette::Sho;
    nodes.push_back(ColourInput("pic", name + " picture", palette, inputs));
    if (narrowband) nodes.push_back(TuneNarrowband("tune", palette, E("pic")));
    nodes.push_back(Crop("crop", "Crop the stack", E(narrowband ? "tune" : "pic")));
    nodes.push_back(Gradient("grad", "Remove the gradient of " + name, E("crop")));
    nodes.push_back(Blur("blur", "Sharpen " + name, kB1, E("grad")));
    if (!narrowband) nodes.push_back(ColorCalibrate("color_cal", "Calibrate colors", E("blur"), false));
    nodes.push_back(
        RemoveStars("stars", "Remove the stars of " + name, E(narrowband ? "blur" : "color_cal"), true, kS2, true));
    Finish(workflow, E("stars"), kD1, E("stars", "stars"), "The " + name + " picture's own stars");
    return workflow;
}

// A single path with no line-up, since there is one stack. The green cast is taken out after the
// gradient, whose own color would otherwise still be in the picture, and before sharpening.
// Calibration gets true as its last argument, as it does for color camera pictures in the other
// recipes; pictures made from filter stacks get false.
Workflow ColourCamera(const InputsRef& inputs, const fs::path& folder) {
    Workflow workflow = NewWorkflow(
        "osc", "Color camera",
        "The color camera's stack: gradient and green cast out, sharpened, denoised, and ready to stretch with its "
        "stars apart.",
        "A color camera's frames (no filter, or a broadband one)", folder);
    auto& nodes = workflow.Nodes;
    nodes.push_back(CameraInput("pic", "Color camera stack", inputs));
    nodes.push_back(Crop("crop", "Crop the stack", E("pic")));
    nodes.push_back(Gradient("grad", "Remove the gradient", E("crop"), kG2));
    nodes.push_back(Green("green", E("grad")));
    nodes.push_back(Blur("blur", "Sharpen", kB1, E("green")));
    nodes.push_back(ColorCalibrate("color_cal", "Calibrate colors", E("blur"), true));
    nodes.push_back(RemoveStars("stars", "Remove the stars", E("color_cal"), true, kS2, true));
    Finish(workflow, E("stars"), kD2, E("stars", "stars"), "The picture's own stars");
    return workflow;
}

// Lines up the Ha, and the L when there is one, with the RGB picture, then hands over to
// LayHaIntoRgb for everything from the crop on. The id is the same with and without luminance, so
// both variants use the same subfolder.
Workflow HaRgb(ColourPalette palette, const InputsRef& inputs, const fs::path& folder) {
    const bool lum = HasLuminance(palette);
    const std::string name = Name(palette);
    Workflow workflow = NewWorkflow("harbg", name + " + Ha",
                                    "Ha laid into the red of the " + name + " picture, the " + name +
                                        " stars kept as a separate layer for the editor.",
                                    BroadbandRoles(palette) + " and Ha stacks", folder);
    auto& nodes = workflow.Nodes;
    nodes.push_back(ColourInput("rgb", "RGB picture", ColourPalette::Rgb, inputs));
    nodes.push_back(StackInput("ha", 'H', "Ha stack", inputs));
    nodes.push_back(AlignToPicture("align", "Line up Ha", "ha", "rgb", kA1, false));
    // These names become output ports of the crop. With luminance the list ends up as "ha" and
    // "lum", the two names LayHaIntoRgb reads.
    std::vector<std::pair<std::string, Edge>> extra{{"ha", E("align")}};
    if (lum) {
        nodes.push_back(StackInput("lum", 'L', "L stack", inputs));
        nodes.push_back(AlignToPicture("align_lum", "Line up L", "lum", "rgb", kA3, false));
        extra.emplace_back("lum", E("align_lum"));
    }
    LayHaIntoRgb(workflow, {"Crop the stack", E("rgb"), std::move(extra), kB2, "picture", kS7}, lum, name);
    return workflow;
}

// Runs two pictures through one recipe: the narrowband gives the nebulosity, the RGB only its
// stars. The starless output of "stars_rgb" is read by no step, nor are the stars of "stars_nb".
// The id does not depend on the palette, so Hoo and Sho share a subfolder.
Workflow NarrowbandWithRgbStars(ColourPalette palette, const InputsRef& inputs, const fs::path& folder) {
    const std::string name = Name(palette);
    Workflow workflow = NewWorkflow(
        "nbrgb", name + " + RGB stars", "The " + name + " nebulosity with the stars of the RGB picture over it.",
        std::string(palette == ColourPalette::Sho ? "S, " : "") + "H, O and R, G, B stacks", folder);
    auto& nodes = workflow.Nodes;
    nodes.push_back(ColourInput("nb", name + " picture", palette, inputs));
    nodes.push_back(ColourInput("rgb", "RGB picture", ColourPalette::Rgb, inputs));
    nodes.push_back(TuneNarrowband("tune", palette, E("nb")));
    nodes.push_back(Crop("crop", "Crop the stack", E("tune"), {{"rgb", E("rgb")}}));
    nodes.push_back(Gradient("grad_nb", "Remove the gradient of " + name, E("crop")));
    nodes.push_back(Gradient("grad_rgb", "Remove the gradient of RGB", E("crop", "rgb")));
    nodes.push_back(Blur("blur_nb", "Sharpen " + name, kB1, E("grad_nb")));
    nodes.push_back(Blur("blur_rgb", "Sharpen RGB", kB3, E("grad_rgb")));
    nodes.push_back(ColorCalibrate("color_cal", "Calibrate RGB star colors", E("blur_rgb"), false));
    nodes.push_back(RemoveStars("stars_nb", "Remove the stars of " + name, E("blur_nb"), false, kS3, true));
    nodes.push_back(RemoveStars("stars_rgb", "Take the stars from RGB", E("color_cal"), true, kS4, true));
    // The stars are moved onto the pixels of the crop's main output, from which the starless
    // narrowband picture is made; without this the star layer would not sit on the nebulosity.
    // This builder takes its source as text, so the step and its port are written as one,
    // "stars_rgb:stars".
    nodes.push_back(AlignToPicture("align", "Line up the stars", "stars_rgb:stars", "crop", kA2, true));
    Finish(workflow, E("stars_nb"), kD1, E("align"), "The RGB picture's stars");
    return workflow;
}

// One function for four recipes, by palette and by whether a broadband stack supplies the stars.
// The smallest, Hoo without RGB stars, has 10 steps: dual, combine, tune, crop, grad_nb, blur_nb,
// stars_nb and the three of Finish. Sho with RGB stars has 20, as it adds the second stack, the
// line-ups, the OIII join and the broadband branch.
Workflow DualBandNarrowband(ColourPalette palette, bool withRgbStars, const InputsRef& inputs,
                            const fs::path& folder) {
    const bool sho = palette == ColourPalette::Sho;
    const std::string name = Name(palette);
    const std::string shortName = Short(palette);
    std::string title = sho ? "Dual-band SHO (Ha+OIII & SII+OIII)" : "Dual-band HOO";
    std::string description = sho ? "The Hubble palette from a color camera: Ha and OIII from the Ha + OIII filter, "
                                    "SII and more OIII from the SII + OIII filter"
                                  : "Ha on red and OIII on green and blue from the dual-band filter";
    std::string needs = sho ? "A color camera's Ha + OIII and SII + OIII dual-band stacks"
                            : "A color camera's Ha + OIII dual-band stack";
    if (withRgbStars) {
        title += " + RGB stars";
        description += ", with the color camera's stars over it";
        needs += " and a broadband stack";
    }
    // Gives four distinct ids, such as "osc-hoo" and "osc-sho-rgbstars", and so a subfolder for
    // each variant.
    Workflow workflow = NewWorkflow("osc-" + Lower(shortName) + (withRgbStars ? "-rgbstars" : ""), title,
                                    description + ".", needs, folder);
    auto& nodes = workflow.Nodes;
    // Stands in when inputs is null, so the steps can be laid out without a null check at each
    // field. It has to outlive sources, which is a reference to it in that case, so keep it a
    // named local.
    const WorkflowInputs empty;
    const WorkflowInputs& sources = inputs ? *inputs : empty;
    nodes.push_back(DualInput("dual", "Ha + OIII stack", "Ha", sources.DualBandStack));
    if (sho) nodes.push_back(DualInput("dual_e", "SII + OIII stack", "SII", sources.SecondDualBandStack));
    if (withRgbStars) {
        nodes.push_back(CameraInput("rgb", "Color camera stack", inputs));
        // Here the narrowband is moved onto the broadband picture, before anything is combined.
        // Both then share one pixel grid through the crop, and the stars need no line-up at the
        // end as they do in NarrowbandWithRgbStars.
        nodes.push_back(
            AlignDualBand("align", "Line up Ha + OIII", E("dual"), E("dual", "oiii"), E("rgb"), kAD1));
    }
    // From here on the Ha and OIII are read through these two Edges, which point at the lined-up
    // outputs if there are any and at the input's own otherwise. A new step that read "dual"
    // directly would skip the line-up when RGB stars are used.
    const Edge hs = withRgbStars ? E("align") : E("dual");
    const Edge os = withRgbStars ? E("align", "oiii") : E("dual", "oiii");
    std::vector<std::pair<Edge, char>> channels;
    if (sho) {
        // The second stack is lined up on the first one's OIII, since OIII is the channel both
        // filters record. The target is the already moved OIII when there is a broadband stack, so
        // the SII lands on that same grid too.
        nodes.push_back(AlignDualBand("align_e", "Line up SII + OIII", E("dual_e"), E("dual_e", "oiii"), os, kAD3));
        // Joins the OIII of both stacks into one, which is the only O channel handed to the
        // combine.
        nodes.push_back(CombineOiii("oiii", "Join the OIII of both filters", os, E("align_e", "oiii")));
        channels = {{E("align_e"), 'S'}, {hs, 'H'}, {E("oiii"), 'O'}};
    } else {
        channels = {{hs, 'H'}, {os, 'O'}};
    }
    nodes.push_back(CombineMosaicChannels(
        "combine", "Combine " + shortName, palette, std::move(channels),
        "Combines the Ha, " + std::string(sho ? "SII and the OIII of both filters" : "and the OIII") +
            " into a linear, sky-balanced " + name + " picture.",
        name + " picture"));
    nodes.push_back(TuneNarrowband("tune", palette, E("combine")));
    std::vector<std::pair<std::string, Edge>> extra;
    // Without RGB stars the list stays empty and the crop has no "rgb" output; the broadband steps
    // below are added under the same flag.
    if (withRgbStars) extra.emplace_back("rgb", E("rgb"));
    nodes.push_back(Crop("crop", "Crop the stack", E("tune"), std::move(extra)));
    nodes.push_back(Gradient("grad_nb", "Remove the gradient of " + shortName, E("crop")));
    nodes.push_back(Blur("blur_nb", "Sharpen " + shortName, kB1, E("grad_nb")));
    if (withRgbStars) {
        nodes.push_back(Gradient("grad_rgb", "Remove the gradient of RGB", E("crop", "rgb")));
        nodes.push_back(Green("green", E("grad_rgb")));
        nodes.push_back(Blur("blur_rgb", "Sharpen RGB", kB3, E("green")));
        nodes.push_back(ColorCalibrate("color_cal", "Calibrate RGB star colors", E("blur_rgb"), true));
    }
    // Narrowband stars are kept only when no broadband stack replaces them. The flag, the text and
    // the source of the stars given to Finish all turn on withRgbStars and have to change
    // together.
    nodes.push_back(RemoveStars("stars_nb", "Remove the stars of " + shortName, E("blur_nb"), !withRgbStars,
                                withRgbStars ? kS3 : kS2, true));
    if (withRgbStars) {
        nodes.push_back(RemoveStars("stars_rgb", "Take the stars from RGB", E("color_cal"), true, kS5, true));
        Finish(workflow, E("stars_nb"), kD1, E("stars_rgb", "stars"), "The color camera's stars");
    } else {
        Finish(workflow, E("stars_nb"), kD1, E("stars_nb", "stars"), "The " + shortName + " picture's own stars");
    }
    return workflow;
}

// Like HaRgb, but for a color camera: two emission channels from one dual-band stack are laid into
// the broadband picture. Three branches run from the crop to star removal, and the blend takes the
// starless output of each.
Workflow OscRgbWithDualBand(const InputsRef& inputs, const fs::path& folder) {
    Workflow workflow = NewWorkflow(
        "osc-rgb-dual", "Color camera + Dual-band (Ha + OIII)",
        "The color camera's broadband picture with the Ha and OIII emission of the dual-band filter laid into its "
        "nebulosity, its own stars kept as a separate layer.",
        "A color camera's broadband stack and its Ha + OIII dual-band stack", folder);
    auto& nodes = workflow.Nodes;
    nodes.push_back(CameraInput("rgb", "Color camera stack", inputs));
    nodes.push_back(DualInput("dual", "Ha + OIII stack", "Ha", inputs ? inputs->DualBandStack : nullptr));
    // Ha and OIII go through one line-up step, so they get the same move and stay matched to each
    // other.
    nodes.push_back(
        AlignDualBand("align_dual", "Line up Ha + OIII", E("dual"), E("dual", "oiii"), E("rgb"), kAD2));
    nodes.push_back(
        Crop("crop", "Crop the stack", E("rgb"), {{"ha", E("align_dual")}, {"oiii", E("align_dual", "oiii")}}));
    nodes.push_back(Gradient("grad_rgb", "Remove the gradient of RGB", E("crop")));
    // Only the broadband picture goes through the green step; the Ha and OIII branches go from
    // gradient straight to sharpening.
    nodes.push_back(Green("green", E("grad_rgb")));
    nodes.push_back(Gradient("grad_ha", "Remove the gradient of Ha", E("crop", "ha")));
    nodes.push_back(Gradient("grad_oiii", "Remove the gradient of OIII", E("crop", "oiii")));
    nodes.push_back(Blur("blur_rgb", "Sharpen RGB", kB1, E("green")));
    nodes.push_back(Blur("blur_ha", "Sharpen Ha", kB1, E("grad_ha")));
    nodes.push_back(Blur("blur_oiii", "Sharpen OIII", kB1, E("grad_oiii")));
    nodes.push_back(ColorCalibrate("color_cal", "Calibrate colors", E("blur_rgb"), true));
    nodes.push_back(RemoveStars("stars_rgb", "Remove the stars of RGB", E("color_cal"), true, kS9, true));
    nodes.push_back(RemoveStars("stars_ha", "Remove the stars of Ha", E("blur_ha"), false, kS6, true));
    nodes.push_back(RemoveStars("stars_oiii", "Remove the stars of OIII", E("blur_oiii"), false, kS8, true));
    nodes.push_back(BlendHa("blend", E("stars_rgb"), E("stars_ha"), E("stars_oiii")));
    Finish(workflow, E("blend"), kD1, E("stars_rgb", "stars"), "The color camera's own stars");
    return workflow;
}

namespace {

// Makes "stitch_h" from 'H'. The mosaic recipes also write "stitch_l" and "stitch_h" out by hand
// in their crop inputs, so a change of this pattern has to be made there too.
std::string StitchId(char role) { return "stitch_" + Lower(std::string(1, role)); }

WorkNode Stitch(char role, int32_t panels, const InputsRef& inputs) {
    return MosaicFilterInput(StitchId(role), role, "Stitch " + RoleDisplayName(role) + " mosaic", panels, inputs);
}

// Pairs each role with its stitch step: "RGB" gives stitch_r with 'R', stitch_g with 'G' and
// stitch_b with 'B'. It only names the steps; the recipe must have added a Stitch node for each of
// these roles.
std::vector<std::pair<Edge, char>> StitchedChannels(std::string_view roles) {
    std::vector<std::pair<Edge, char>> channels;
    for (const char role : roles) channels.emplace_back(E(StitchId(role)), role);
    return channels;
}

}  // namespace

// Stitches one mosaic per role of the palette, combines them and goes on as one picture. There are
// no line-up steps: the stitched mosaics go into the combine and the crop as they are.
Workflow MosaicPalette(ColourPalette palette, const InputsRef& inputs, const fs::path& folder) {
    // Used for the texts and for the stitch steps alike. Null inputs or a count of 0 or 1 give 2,
    // so the title then reads "(2 panels)".
    const int32_t n = PanelsShown(inputs);
    const std::string panels = std::to_string(n);
    const std::string name = Name(palette);
    const std::string shortName = Short(palette);
    const std::string_view roles = ColourCombine::Roles(palette);
    std::string roleTexts;
    for (const char role : roles) roleTexts += (roleTexts.empty() ? "" : ", ") + RoleDisplayName(role);
    Workflow workflow =
        NewWorkflow("mosaic-" + Lower(ToString(palette)), "Mosaic " + shortName + " (" + panels + " panels)",
                    "Stacks each filter across all " + panels +
                        " panels, stitches each filter into a seamless mono mosaic, combines into " + name +
                        ", and processes with stars apart.",
                    roleTexts + " across " + panels + " mosaic panels", folder);
    auto& nodes = workflow.Nodes;
    for (const char role : roles) nodes.push_back(Stitch(role, n, inputs));
    // Holds the id of the last color step, whichever branch added it, for the star removal to
    // read: "color_cal" for Lrgb and Rgb, "blur" for the narrowband palettes.
    std::string calibrated;
    if (HasLuminance(palette)) {
        // Combines only R, G and B even though the palette is Lrgb; the stitched L enters at the
        // crop as "lum" and is folded in after its own gradient and sharpening steps.
        nodes.push_back(CombineMosaicChannels("combine_rgb", "Combine RGB mosaic", ColourPalette::Rgb,
                                              StitchedChannels("RGB")));
        nodes.push_back(Crop("crop", "Crop the mosaic", E("combine_rgb"), {{"lum", E("stitch_l")}}));
        nodes.push_back(Gradient("grad_rgb", "Remove the gradient of RGB", E("crop")));
        nodes.push_back(Gradient("grad_lum", "Remove the gradient of L", E("crop", "lum")));
        nodes.push_back(Blur("blur_rgb", "Sharpen RGB", kB1, E("grad_rgb")));
        nodes.push_back(Blur("blur_lum", "Sharpen L", kB4, E("grad_lum")));
        nodes.push_back(FoldLuminance("fold_lum", E("blur_rgb"), E("blur_lum")));
        nodes.push_back(ColorCalibrate("color_cal", "Calibrate colors", E("fold_lum"), false));
        calibrated = "color_cal";
    } else {
        nodes.push_back(CombineMosaicChannels("combine", "Combine " + shortName + " mosaic", palette,
                                              StitchedChannels(roles)));
        nodes.push_back(Crop("crop", "Crop " + shortName + " mosaic", E("combine")));
        nodes.push_back(Gradient("grad", "Remove the gradient of " + shortName, E("crop")));
        nodes.push_back(Blur("blur", "Sharpen " + shortName, kB1, E("grad")));
        calibrated = "blur";
        if (palette == ColourPalette::Rgb) {
            nodes.push_back(ColorCalibrate("color_cal", "Calibrate colors", E("blur"), false));
            calibrated = "color_cal";
        }
    }
    nodes.push_back(RemoveStars("stars", "Remove the stars of " + shortName, E(calibrated), true, kS1, true));
    Finish(workflow, E("stars"), kD1, E("stars", "stars"), "The " + shortName + " mosaic's own stars");
    return workflow;
}

// The stitched counterpart of HaRgb. It combines R, G and B, passes the Ha and any L to the crop
// as extras and leaves the rest to LayHaIntoRgb.
Workflow MosaicHaRgb(ColourPalette palette, const InputsRef& inputs, const fs::path& folder) {
    const bool lum = HasLuminance(palette);
    const int32_t n = PanelsShown(inputs);
    const std::string panels = std::to_string(n);
    const std::string name = Name(palette);
    const std::string roles = BroadbandRoles(palette);
    Workflow workflow = NewWorkflow("mosaic-harbg", "Mosaic " + name + " + Ha (" + panels + " panels)",
                                    "Stitches " + roles + " and Ha across all " + panels +
                                        " panels, blends Ha emission into the " + name + " mosaic, and keeps the " +
                                        name + " stars as a separate layer.",
                                    roles + " and Ha across " + panels + " mosaic panels", folder);
    auto& nodes = workflow.Nodes;
    for (const char role : std::string_view("RGBH")) nodes.push_back(Stitch(role, n, inputs));
    // Added under the same flag as the "lum" extra below, which names this step.
    if (lum) nodes.push_back(Stitch('L', n, inputs));
    nodes.push_back(
        CombineMosaicChannels("combine_rgb", "Combine RGB mosaic", ColourPalette::Rgb, StitchedChannels("RGB")));
    std::vector<std::pair<std::string, Edge>> extra{{"ha", E("stitch_h")}};
    if (lum) extra.emplace_back("lum", E("stitch_l"));
    LayHaIntoRgb(workflow, {"Crop the mosaic", E("combine_rgb"), std::move(extra), kB4, "mosaic", kS6}, lum, name);
    return workflow;
}

// Returns the recipes that fit, in order of preference. Roles are matched as capital letters. For
// "LRGBH" with no other stacks the result is HaRgb and then Plain, both as Lrgb, with HaRgb the
// default. The ids within one list differ, so no two of its workflows share a subfolder.
std::vector<Workflow> Suggest(std::string_view roles, const InputsRef& inputs, const fs::path& folder) {
    const auto has = [roles](char role) { return roles.find(role) != std::string_view::npos; };
    const bool hasRgb = has('R') && has('G') && has('B');
    const bool hasL = has('L');
    const bool hasHa = has('H');
    // The sets build on each other: S counts only beside both H and O, so "SO" alone suggests
    // nothing, and "SHO" picks Sho over Hoo below.
    const bool hasHO = hasHa && has('O');
    const bool hasSHO = hasHO && has('S');
    const WorkflowInputs empty;
    const WorkflowInputs& sources = inputs ? *inputs : empty;
    const bool camera = static_cast<bool>(sources.ColourCameraStack);
    const bool dual = static_cast<bool>(sources.DualBandStack);
    const bool secondDual = static_cast<bool>(sources.SecondDualBandStack);
    // One broadband and one narrowband palette are chosen for the whole list, so with L on hand
    // the Lrgb variants are offered and the Rgb ones are not.
    const ColourPalette broadband = hasL ? ColourPalette::Lrgb : ColourPalette::Rgb;
    const ColourPalette narrowband = hasSHO ? ColourPalette::Sho : ColourPalette::Hoo;

    std::vector<Workflow> list;
    // Mosaics come first and so take the default. A mosaic stack with a single panel is passed
    // over, and the ordinary recipes below are still offered.
    if (sources.MosaicStack && sources.PanelCount >= 2) {
        if (hasHO) list.push_back(MosaicPalette(narrowband, inputs, folder));
        if (hasRgb && hasHa) list.push_back(MosaicHaRgb(broadband, inputs, folder));
        if (hasRgb) list.push_back(MosaicPalette(broadband, inputs, folder));
    }
    if (hasRgb && hasHa) list.push_back(HaRgb(broadband, inputs, folder));
    if (hasHO && hasRgb) list.push_back(NarrowbandWithRgbStars(narrowband, inputs, folder));
    if (hasRgb) list.push_back(Plain(broadband, inputs, folder));
    if (hasHO) list.push_back(Plain(narrowband, inputs, folder));
    // The second dual-band stack counts only together with the first. With both and a camera
    // stack, but no filter roles, the list is osc-sho-rgbstars, osc-sho, osc-rgb-dual,
    // osc-hoo-rgbstars, osc-hoo and osc.
    if (dual && secondDual) {
        if (camera) list.push_back(DualBandNarrowband(ColourPalette::Sho, true, inputs, folder));
        list.push_back(DualBandNarrowband(ColourPalette::Sho, false, inputs, folder));
    }
    if (dual && camera) {
        list.push_back(OscRgbWithDualBand(inputs, folder));
        list.push_back(DualBandNarrowband(ColourPalette::Hoo, true, inputs, folder));
    }
    if (dual) list.push_back(DualBandNarrowband(ColourPalette::Hoo, false, inputs, folder));
    if (camera) list.push_back(ColourCamera(inputs, folder));
    // The order of the blocks above decides the default, so moving one can change it. The check is
    // needed because front() on an empty vector is undefined; with nothing to suggest the caller
    // gets an empty list and no default.
    if (!list.empty()) list.front().IsDefault = true;
    return list;
}

}  // namespace halvora::engine::workflow::WorkflowRecipes
