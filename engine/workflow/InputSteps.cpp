/*
 * Builds the nodes that begin a workflow by fetching a stack or colour picture from the caller.
 * Building a node only fills its fields and stores a closure; the source is looked up and called
 * when the runner invokes Run, so an absent source surfaces as an exception then and not while the
 * graph is put together. The fetched picture leaves under "main", and the dual-band step adds
 * "oiii" beside it. Steps with settings read them from the options given to Run and fall back to
 * the values they were built with.
 */
#include "workflow/InputSteps.h"

#include "core/InvalidOperationError.h"

namespace halvora::engine::workflow {

using stacking::ColourPalette;

// True for Rgb and Lrgb, false for Hoo and Sho. It is worked out from Palette at each call, so it
// follows a changed palette by itself.
bool ColourInputOptions::HasRgb() const {
    return Palette == ColourPalette::Rgb || Palette == ColourPalette::Lrgb;
}

std::string ToString(ColourPalette palette) {
    switch (palette) {
    case ColourPalette::Rgb: return "Rgb";
    case ColourPalette::Lrgb: return "Lrgb";
    case ColourPalette::Hoo: return "Hoo";
    case ColourPalette::Sho: return "Sho";
    }
    // Reached by a value outside the named palettes, such as one cast from a number: 7 comes out
    // as "7".
    return std::to_string(static_cast<int>(palette));
}

std::string ColourInputOptions::ToString() const {
    const auto flag = [](bool value) { return value ? "True" : "False"; };
    // The namespace has to be spelled out: inside the struct, plain ToString finds the member,
    // which takes no palette.
    return std::string("ColourInputOptions { Palette = ") + workflow::ToString(Palette) +
           ", MatchRgbSnr = " + flag(MatchRgbSnr) + ", HasRgb = " + flag(HasRgb()) + " }";
}

namespace WorkflowRecipes {

namespace {

// The fixed settings every input step shares.
WorkNode InputNode(std::string id, std::string title, std::string description) {
    WorkNode node;
    node.Id = std::move(id);
    node.Title = std::move(title);
    node.Description = std::move(description);
    node.Kind = NodeKind::Input;
    node.Optional = false;
    node.Enabled = true;
    return node;
}

// A source the caller left out is a fault of the graph's caller, reported as a step failure.
template <class Source>
const Source& Require(const Source& source, const char* what) {
    // An empty std::function tests false. Calling it would throw std::bad_function_call, which
    // carries no sentence for the user, so the test comes first.
    if (!source) throw InvalidOperationError(std::string("The target has no ") + what + ".");
    return source;
}

// The caller's sources; a graph built without any cannot fetch pictures.
const WorkflowInputs& Sources(const InputsRef& inputs) {
    // Checked when the step runs, so a graph can be built with null inputs. The returned reference
    // stays valid because the calling closure holds the shared pointer.
    if (!inputs) throw InvalidOperationError("The workflow has no picture sources.");
    return *inputs;
}

std::string Size(int32_t width, int32_t height) {
    // The escaped bytes are the UTF-8 multiplication sign, so the text does not depend on the
    // encoding assumed for the source: 6000 and 4000 give "6000×4000".
    return std::to_string(width) + "\xC3\x97" + std::to_string(height);
}

}  // namespace

std::string RoleDisplayName(char role) {
    switch (role) {
    case 'H': return "Ha";
    case 'O': return "OIII";
    case 'S': return "SII";
    default: return std::string(1, role);
    }
}

PictureMap One(PictureRef picture) {
    PictureMap outputs;
    // A null picture is stored too: the "main" entry then exists but holds nothing, so finding the
    // key does not prove there is a picture.
    outputs.Set("main", std::move(picture));
    return outputs;
}

stacking::MosaicOptions DefaultMosaicOptions() {
    // The values are written out here so that the step keeps them even if the struct's own
    // defaults change. Both the node's initial options and the fallback in its body come from this
    // function and therefore agree.
    stacking::MosaicOptions options;
    options.Projection = stacking::MosaicProjection::GnomonicTan;
    options.ScaleFactor = 1.0;
    options.FeatherFraction = 0.18;
    options.EqualizeBackground = true;
    options.MultiBandBlend = true;
    options.MaxOutputDimension = 12000;
    options.FlattenPanelsFirst = true;
    options.EqualizePanelFrameCounts = false;
    options.PanelGradientMethod = stacking::GradientMethod::BuiltIn;
    options.PanelGradientDegree = 2;
    options.PanelGradientDivide = false;
    options.PanelGradientLocal = false;
    options.PanelGradientSmoothing = 0.3;
    options.EdgeCropFraction = 0.025;
    options.PanelTrims.reset();
    return options;
}

std::string MosaicNote(int32_t panelCount, int32_t width, int32_t height, const stacking::MosaicOptions& options) {
    // Four panels of 9000 by 6000 with one trim read "4 panels · 9000×6000 · 1 panel fine-tuned";
    // with absent or empty trims the last part is left out.
    std::string note = std::to_string(panelCount) + " panels \xC2\xB7 " + Size(width, height);
    const size_t trims = options.PanelTrims ? options.PanelTrims->size() : 0;
    if (trims > 0)
        note += " \xC2\xB7 " + std::to_string(trims) + " panel" + (trims == 1 ? "" : "s") + " fine-tuned";
    return note;
}

WorkNode CameraInput(std::string id, std::string title, InputsRef inputs) {
    WorkNode node = InputNode(std::move(id), std::move(title),
                              "The stack of the target's color camera frames, all nights together, debayered and "
                              "balanced: stacked first when it does not exist yet.");
    node.Run = [inputs = std::move(inputs)](NodeRun& run, const WorkOptions&) {
        const auto& source = Require(Sources(inputs).ColourCameraStack, "color camera stack");
        return One(source(run.TextProgress, run.Cancellation));
    };
    return node;
}

WorkNode DualInput(std::string id, std::string title, const std::string& lineText,
                   WorkflowInputs::DualBandSource source) {
    // Takes the source itself instead of the whole inputs, so one builder serves either dual-band
    // filter; lineText only shapes the description.
    WorkNode node = InputNode(
        std::move(id), std::move(title),
        "The color camera's stack through the dual-band filter, made when it does not exist yet. Its red pixels see "
        "the " + lineText + " and its green and blue pixels the OIII, so the stack is split into a " + lineText +
            " picture and an OIII picture (green and blue joined by their noise, which is better than either).");
    node.Run = [source = std::move(source)](NodeRun& run, const WorkOptions&) {
        auto [line, oiii] = Require(source, "dual-band stack")(run.TextProgress, run.Cancellation);
        // The size must be read before the move below gives the line picture away. A null line
        // picture gets no note but is still passed on under "main".
        if (line) run.Note = Size(line->Width, line->Height) + " px";
        PictureMap outputs;
        outputs.Set("main", std::move(line));
        outputs.Set("oiii", std::move(oiii));
        return outputs;
    };
    return node;
}

WorkNode ColourInput(std::string id, std::string title, ColourPalette palette, InputsRef inputs) {
    WorkNode node = InputNode(std::move(id), std::move(title),
                              "The target's " + std::string(stacking::ColourCombine::Name(palette)) +
                                  " color picture, made from its stacks (stacked first when a filter has none), "
                                  "lined up and balanced.");
    node.Options = ColourInputOptions{palette, false};
    node.Run = [palette, inputs = std::move(inputs)](NodeRun& run, const WorkOptions& options) {
        const auto* stored = options.As<ColourInputOptions>();
        // Options stored on the step win over the captured palette: a node built for Rgb whose
        // options now say Lrgb asks for Lrgb, although its description still names the first
        // palette.
        const ColourInputOptions chosen = stored ? *stored : ColourInputOptions{palette, false};
        const auto& source = Require(Sources(inputs).ColourPicture, "color picture source");
        return One(source(chosen, run.TextProgress, run.Cancellation));
    };
    return node;
}

WorkNode StackInput(std::string id, char role, std::string title, InputsRef inputs) {
    WorkNode node = InputNode(std::move(id), std::move(title),
                              "The filter's stack, made from its good frames when it does not exist yet.");
    // The body below uses its own captured role and ignores the options handed to it, so changing
    // this value does not change which stack is fetched.
    node.Options = role;
    node.Run = [role, inputs = std::move(inputs)](NodeRun& run, const WorkOptions&) {
        const auto& source = Require(Sources(inputs).FilterStack, "filter stack source");
        return One(source(role, run.TextProgress, run.Cancellation));
    };
    return node;
}

WorkNode MosaicFilterInput(std::string id, char role, std::string title, int32_t panelCount, InputsRef inputs) {
    WorkNode node = InputNode(
        std::move(id), std::move(title),
        "Automatically stacks every panel's " + RoleDisplayName(role) + " frames (when not stacked yet) and stitches "
            "all " + std::to_string(panelCount) +
            " panels onto the shared celestial mosaic canvas with background equalization and feather blending. Any "
            "per-panel fine-tuning you apply is remembered here.");
    node.Options = DefaultMosaicOptions();
    node.CanPauseAfter = true;
    node.PauseAfter = false;
    node.Run = [role, panelCount, inputs = std::move(inputs)](NodeRun& run, const WorkOptions& options) {
        const auto* stored = options.As<stacking::MosaicOptions>();
        // One copy serves both the request and the note, so the note describes the trims that were
        // really asked for. The panel count is fixed when the node is built and is used only in
        // texts.
        const stacking::MosaicOptions chosen = stored ? *stored : DefaultMosaicOptions();
        const auto& source = Require(Sources(inputs).MosaicStack, "mosaic panels");
        PictureRef picture = source(role, chosen, run.FractionProgress, run.TextProgress, run.Cancellation);
        if (picture) run.Note = MosaicNote(panelCount, picture->Width, picture->Height, chosen);
        return One(std::move(picture));
    };
    return node;
}

}  // namespace WorkflowRecipes

}  // namespace halvora::engine::workflow
