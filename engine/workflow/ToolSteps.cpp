/*
 * Builds ready-made workflow steps for gradient removal, sharpening, noise reduction, star removal
 * and colour calibration. Each recipe function fills a node with its input edge, starting options
 * and a run function, and all but star removal also attach a review. When a node runs, its body
 * takes the "in" picture, reads the options the step holds or falls back to the same starting
 * values, hands the planes to the gradient, calibration or outside-tool code, and returns a new
 * picture on "main". Bodies report through the run's note and pass its cancellation token down.
 * Gradient removal and calibration can also hand the input on unchanged.
 */
#include "workflow/ToolSteps.h"

#include <algorithm>
#include <cctype>

#include "engine/edit/Gradients.h"
#include "engine/edit/ToolOptions.h"
#include "engine/edit/colour/SpccOptions.h"
#include "engine/edit/colour/StarColorCalibration.h"
#include "engine/edit/tools/RcAstro.h"
#include "workflow/StepReviews.h"
#include "workflow/StepSupport.h"

namespace halvora::engine::workflow {

using namespace steps;

namespace {

// The steps' starting values, which differ from the editor's.
edit::BlurOptions BlurDefaults() {
    // Blur takes these values for the step's options and as the fallback in both its review and
    // its run, so a change here moves all three together.
    edit::BlurOptions options;
    options.SharpenStars = 0.5;
    options.SharpenNonstellar = 0.5;
    options.StarHalos = 0;
    options.AutoPsf = true;
    options.PsfDiameter = 0;
    options.CorrectOnly = false;
    return options;
}

// As with sharpening, the node, its review and its run all start from this one set, so the review
// shows what the run would do.
edit::DenoiseOptions DenoiseDefaults() {
    edit::DenoiseOptions options;
    options.Strength = 0.4;
    options.Iterations = 1;
    options.SeparateColor = true;
    options.SeparateFrequency = true;
    options.HfIntensity = 0.35;
    options.HfColor = 0.55;
    options.LfIntensity = 0.15;
    options.LfColor = 0.5;
    options.Scale = 30;
    return options;
}

// Only the filter profile depends on the camera: true gives the Bayer curves, false the broadband
// LRGB set. Sensor and white reference are the same either way.
edit::SpccOptions SpccDefaults(bool colourCamera) {
    edit::SpccOptions options;
    options.Mode = edit::ColorCalibrationMode::Spcc;
    options.Sensor = edit::SpccSensorProfile::SonyImx571Bsi;
    options.Filters = colourCamera ? edit::SpccFilterProfile::SonyBayerOsc : edit::SpccFilterProfile::BroadbandLrgb;
    options.WhiteReference = edit::SpccWhiteReference::G2vSun;
    options.NeutralizeBackground = true;
    return options;
}

// Changes only ASCII a to z, byte by byte and whatever the locale, so "gpu" becomes "GPU" and
// UTF-8 bytes stay intact.
std::string UpperInvariant(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return text;
}

// Keeps the reference as well as the picture, because a skipped step returns that same reference
// on "main".
PictureMap GradientBody(NodeRun& run, const WorkOptions& stepOptions) {
    const PictureRef& inRef = Required(run.Inputs, "in");
    const WorkPicture& in = *inRef;
    const auto options = OptionsOr(stepOptions, GradientStepDefaults());
    const auto planes = in.GetPlanes();
    // The assessment comes before any fitting, so a picture that should be skipped costs no
    // removal. With the option off, the gradient is removed whatever the picture holds.
    if (options.AutoSkipNebula) {
        const auto advice = edit::GradientFit::Assess(*planes, in.Width, in.Height, run.Cancellation);
        if (advice.ShouldSkip) {
            run.Note = "auto-skipped: " + advice.Reason;
            return {{"main", inRef}};
        }
    }
    auto result = edit::Gradients::Remove(*planes, in.Width, in.Height, options, run.TextProgress, run.Cancellation);
    run.Note = options.Describe();
    // Size, star flag and keys carry over from the input; only the planes and the name change, so
    // "M31" becomes "M31 · flattened".
    return {{"main", WorkPicture::Of(in.Name + " · flattened", std::move(result.Planes), in.Width, in.Height,
                                     in.IsStars, &in.Keys)}};
}

// Sharpening, noise reduction and star removal: the outside-tool runner picks the program.
PictureMap OutsideToolBody(const std::string& tool, const std::vector<std::string>& arguments, bool keepStars,
                           const std::string& suffix, NodeRun& run) {
    const WorkPicture& in = *Required(run.Inputs, "in");
    const auto planes = in.GetPlanes();
    // Despite its name the call returns the finished result, so the step's thread waits here until
    // the tool is done.
    edit::RcResult result = edit::RcAstro::RunAsync(tool, *planes, in.Width, in.Height, arguments, keepStars,
                                                    run.FractionProgress, run.TextProgress, run.Cancellation, 0);
    run.Note = "on the " + UpperInvariant(result.Device);
    // Star removal clears the star flag on "main" even if the input carried it; the other tools
    // pass the input's flag on.
    const bool starless = tool == "sxt";
    PictureMap outputs{{"main", WorkPicture::Of(in.Name + suffix, std::move(result.Planes), in.Width, in.Height,
                                                starless ? false : in.IsStars, &in.Keys)}};
    // "stars" is set only when it was asked for and the tool delivered it. Otherwise the port is
    // absent, and a later step that fetches it through Required throws.
    if (starless && keepStars && result.Stars)
        outputs.Set("stars", WorkPicture::Of(in.Name + " · stars", std::move(*result.Stars), in.Width, in.Height, true,
                                             &in.Keys));
    return outputs;
}

PictureMap ColorCalibrateBody(bool colourCamera, NodeRun& run, const WorkOptions& stepOptions) {
    const PictureRef& inRef = Required(run.Inputs, "in");
    const WorkPicture& in = *inRef;
    const auto options = OptionsOr(stepOptions, SpccDefaults(colourCamera));
    constexpr int32_t kPreviewWidth = 1600;
    // ToLayerPlanes copies the planes here, since a layer may change its planes in place and the
    // input picture must stay as it was.
    auto layer = std::make_shared<edit::EditLayer>(ToLayerPlanes(*in.GetPlanes()), in.Width, in.Height,
                                                   kPreviewWidth, false);
    const auto result = edit::StarColorCalibration::Calibrate(layer, nullptr, kPreviewWidth, nullptr, &options,
                                                             run.TextProgress, run.Cancellation);
    // No result is not an error: the note gives the reason and the uncalibrated picture goes on,
    // so later steps still find a "main".
    if (!result) {
        run.Note = "Skipped: too few unsaturated stars in the picture to calibrate.";
        return {{"main", inRef}};
    }
    run.Note = result->FormatReport(&options);
    return {{"main", WorkPicture::Of(in.Name + " · color-calibrated", ToPlaneList(result->Sky->Planes()), in.Width,
                                     in.Height, in.IsStars, &in.Keys)}};
}

// Turns a set of defaults into the argument builder a tool review needs. T must have Arguments(),
// and be the type the step's options hold, or the defaults are used instead.
template <class T>
std::function<std::vector<std::string>(const WorkOptions&)> ArgumentsOf(T defaults) {
    // Captured by value, because the function lives on in the review maker long after this call
    // has returned.
    return [defaults](const WorkOptions& options) { return OptionsOr(options, defaults).Arguments(); };
}

}  // namespace

namespace WorkflowRecipes {

const char* const GradientDescription =
    "Takes out the smooth gradient of light pollution or vignetting: Orvella fits a smooth surface to the sky "
    "between the objects, or GraXpert does it. It works on linear data, so it comes first, before any sharpening or "
    "stretch.";
const char* const GradientSuffix =
    " Off until you switch it on: not every sky has a gradient, and it can eat into the nebulosity. When on, it "
    "pauses here with a before and after: go on to accept it, or switch the step off.";

// The suffix is added to a caller's own description too. value_or yields a std::string, which is
// what allows adding the raw suffix pointer to it.
WorkNode Gradient(std::string id, std::string title, Edge in, std::optional<std::string> description) {
    WorkNode node = NewStep(std::move(id), std::move(title), NodeKind::Process,
                            description.value_or(GradientDescription) + GradientSuffix);
    node.Tool = "gradient";
    node.Inputs.Set("in", std::move(in));
    node.Options = GradientStepDefaults();
    node.Optional = true;
    node.Enabled = false;
    node.Pause = true;
    node.Review = Reviews::MakerOf(Reviews::GradientReviewAsync);
    node.Run = GradientBody;
    return node;
}

WorkNode Blur(std::string id, std::string title, std::string description, Edge in) {
    WorkNode node = NewStep(std::move(id), std::move(title), NodeKind::Tool, std::move(description));
    node.Tool = "bxt";
    node.Inputs.Set("in", std::move(in));
    node.Options = BlurDefaults();
    node.Optional = true;
    node.Review = Reviews::MakerOf(Reviews::ToolReviewOf("bxt", ArgumentsOf(BlurDefaults())));
    node.Run = [](NodeRun& run, const WorkOptions& options) {
        // Builds the arguments just as ArgumentsOf does for the review; keep the two alike, or the
        // review would show another result than the run.
        return OutsideToolBody("bxt", OptionsOr(options, BlurDefaults()).Arguments(), false, " · sharpened", run);
    };
    return node;
}

WorkNode Denoise(std::string id, std::string description, Edge in) {
    WorkNode node = NewStep(std::move(id), "Reduce the noise", NodeKind::Tool, std::move(description));
    node.Tool = "nxt";
    node.Inputs.Set("in", std::move(in));
    node.Options = DenoiseDefaults();
    node.Optional = true;
    node.Enabled = false;
    node.Review = Reviews::MakerOf(Reviews::ToolReviewOf("nxt", ArgumentsOf(DenoiseDefaults())));
    node.Run = [](NodeRun& run, const WorkOptions& options) {
        return OutsideToolBody("nxt", OptionsOr(options, DenoiseDefaults()).Arguments(), false, " · denoised", run);
    };
    return node;
}

// Sets no review, and passes the stars on only when keepStars is true.
WorkNode RemoveStars(std::string id, std::string title, Edge in, bool keepStars, std::string description,
                     bool switchable) {
    WorkNode node = NewStep(std::move(id), std::move(title), NodeKind::Tool, std::move(description));
    node.Tool = "sxt";
    node.Inputs.Set("in", std::move(in));
    const edit::StarRemovalOptions defaults{keepStars, false};
    node.Options = defaults;
    // The runner's skip for a tool that no program can run covers optional steps only, so a step
    // made with switchable false does not get it.
    node.Optional = switchable;
    // The stars output follows the keepStars captured here, whatever options the step holds later;
    // those only shape the tool's arguments.
    node.Run = [keepStars, defaults](NodeRun& run, const WorkOptions& options) {
        return OutsideToolBody("sxt", OptionsOr(options, defaults).Arguments(), keepStars, " · starless", run);
    };
    return node;
}

WorkNode ColorCalibrate(std::string id, std::string title, Edge in, bool colourCamera) {
    WorkNode node = NewStep(std::move(id), std::move(title), NodeKind::Process,
                            "Calibrates linear red and blue star and nebula colors against Gaia DR3 "
                            "spectrophotometry (SPCC) using your camera's QE curve and filter passbands (or the "
                            "Planckian stellar locus when offline) right before the stars are extracted.");
    node.Inputs.Set("in", std::move(in));
    node.Options = SpccDefaults(colourCamera);
    node.Optional = true;
    node.Review = Reviews::MakerOf(Reviews::ColorCalibrationReviewAsync);
    // The camera choice is captured for the fallback alone: SPCC options held by the step win,
    // including their filter profile.
    node.Run = [colourCamera](NodeRun& run, const WorkOptions& options) {
        return ColorCalibrateBody(colourCamera, run, options);
    };
    return node;
}

}  // namespace WorkflowRecipes

}  // namespace halvora::engine::workflow
