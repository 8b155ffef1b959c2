/*
 * Builds the crop, star tuning and final result steps and holds the bodies they run. CropBody
 * settles one crop on the main picture and applies it to every port, so pictures that share a grid
 * still match afterwards; TrimBounds supplies the automatic borders and CropOne does the cutting.
 * StretchStarsBody leaves the star data as they are and shows the chosen look only in the
 * thumbnail. ResultBody decides whether the stars go on beside the sky. Optional pictures may be
 * missing, and the bodies then leave out the matching output.
 */
#include "workflow/FinishingSteps.h"

#include <cmath>

#include "core/NumberFormat.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/StarStretchOptions.h"
#include "workflow/ChannelSteps.h"
#include "workflow/StepReviews.h"
#include "workflow/StepSupport.h"

namespace halvora::engine::workflow {

using namespace steps;

namespace {

// Serves both as the options a new Crop node starts with and as the fallback in CropBody, so a run
// without stored options behaves like an untouched step.
edit::CropOptions CropDefaults() {
    edit::CropOptions options;
    options.X = 0;
    options.Y = 0;
    options.Width = 1;
    options.Height = 1;
    options.RotationDegrees = 0;
    options.AspectIndex = 1;  // the picture's own aspect
    options.AutoTrim = true;
    options.Transposed90 = false;
    return options;
}

// Changes only the ASCII letters A to Z, whatever the locale, and leaves the bytes of other UTF-8
// characters alone: "RGB Stars" becomes "rgb stars".
std::string LowerInvariant(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

PictureMap CropBody(NodeRun& run, const WorkOptions& stepOptions) {
    const PictureRef& inRef = Required(run.Inputs, "in");
    const WorkPicture& in = *inRef;
    const auto options = OptionsOr(stepOptions, CropDefaults());
    const auto planes = in.GetPlanes();
    const int32_t w = in.Width, h = in.Height;

    // Stays empty when auto-trim is off, and Resolve then gets no bounds.
    std::optional<edit::PixelRect> bounds;
    if (options.AutoTrim) {
        bounds = WorkflowRecipes::TrimBounds(in, *planes);
        // Only pictures on the main picture's grid narrow the trim; the others are cut alike anyway.
        for (const auto& [port, picture] : run.Inputs) {
            if (port == "in" || !picture || picture->Width != w || picture->Height != h) continue;
            const auto own = WorkflowRecipes::TrimBounds(*picture, *picture->GetPlanes());
            // Each picture can only shrink the area, so what remains is covered in all of them.
            // Bounds always holds a value here, because it was set just before the loop.
            bounds = edit::CropOptions::IntersectBounds(*bounds, own, w, h);
        }
    }
    const edit::ResolvedCrop crop = options.Resolve(w, h, bounds);
    const bool turned = crop.IsTurned();

    PictureMap outputs;
    // A crop that would change nothing hands on the very same pictures, without copying pixels,
    // renaming them or dropping their covered rectangle.
    if (!turned && crop.Left == 0 && crop.Top == 0 && crop.Width == w && crop.Height == h) {
        run.Note = "full frame (" + SizeText(w, h) + (options.AutoTrim ? ", no border to trim)" : ")");
        outputs.Set("main", inRef);
        for (const auto& [port, picture] : run.Inputs)
            if (port != "in") outputs.Set(port, picture);
        return outputs;
    }
    // The planes are already at hand from the trim, so they are passed along; the other ports pass
    // null and CropOne fetches theirs.
    PictureRef main = WorkflowRecipes::CropOne(in, planes.get(), crop);
    const std::string from = " (from " + SizeText(w, h) + ")";
    // The note reads the size from the cut picture, so it has to be written before main is moved
    // into the outputs.
    run.Note = turned ? SizeText(main->Width, main->Height) + " px · " +
                            core::NumberFormat::Format(crop.AngleDegrees, "+0.0;-0.0;0.0") + "°" + from
                      : SizeText(main->Width, main->Height) + " px" + from;
    outputs.Set("main", std::move(main));
    for (const auto& [port, picture] : run.Inputs) {
        if (port == "in" || !picture) continue;
        // Checked before each further picture, so a stop waits for one cut at most.
        if (run.Cancellation.stop_requested()) throw CancelledError();
        outputs.Set(port, WorkflowRecipes::CropOne(*picture, nullptr, crop));
    }
    return outputs;
}

PictureMap StretchStarsBody(NodeRun& run, const WorkOptions& stepOptions) {
    const WorkPicture* stars = Optional(run.Inputs, "in");
    // A missing star picture is no error: the step then gives no output at all.
    if (!stars) return {};
    const auto options = OptionsOr(stepOptions, edit::StarStretchOptions{});
    run.Note = options.Describe();
    const auto planes = stars->GetPlanes();
    // The same planes go out under a new name, marked as stars and with their keys kept. The
    // options reach only the note and the thumbnail, so the data stay linear for the steps that
    // follow.
    auto out = WorkPicture::Of(stars->Name + " · tuned", *planes, stars->Width, stars->Height, true, &stars->Keys);
    auto layer = std::make_shared<edit::EditLayer>(ToLayerPlanes(*planes), stars->Width, stars->Height,
                                                   kThumbnailWidth, true);
    out->Thumbnail = edit::EditPipeline::Thumbnail(layer, options.ToLayerLook());
    return {{"main", std::move(out)}};
}

PictureMap ResultBody(NodeRun& run) {
    const PictureRef& sky = Required(run.Inputs, "sky");
    PictureMap outputs{{"sky", sky}};
    // Stars travel to the editor only when they were really taken out of the sky.
    const PictureRef* stars = run.Inputs.Find("stars");
    // The key's presence decides, not its value. A sky that still holds its stars goes on alone,
    // since adding the star layer would count them twice.
    if (stars && *stars && (*stars)->IsStars && !sky->Keys.count(WorkPicture::WithStars)) outputs.Set("stars", *stars);
    return outputs;
}

}  // namespace

namespace WorkflowRecipes {

edit::PixelRect TrimBounds(const WorkPicture& picture, const PlaneList& planes) {
    const int32_t w = picture.Width, h = picture.Height;
    const edit::PixelRect trim = edit::EditLayer::FindAutoCropBounds(ToLayerPlanes(planes), w, h);
    // A missing key and a NaN or infinite value are treated alike, so the conversions to whole
    // pixels below never meet a value that is not finite.
    const auto key = [&](const char* name) -> std::optional<double> {
        const auto found = picture.Keys.find(name);
        if (found == picture.Keys.end() || !std::isfinite(found->second)) return std::nullopt;
        return found->second;
    };
    if (w < 80 || h < 80) return trim;  // too small for two rectangles to be intersected
    const auto x = key(CoveredLeftKey), y = key(CoveredTopKey), cw = key(CoveredWidthKey), ch = key(CoveredHeightKey);
    // The rectangle counts only when all four keys are usable; with one missing, the trim found in
    // the planes stands.
    if (!x || !y || !cw || !ch) return trim;
    // The conversion drops fractions: a left edge of 12.9 becomes 12.
    const edit::PixelRect covered{static_cast<int32_t>(*x), static_cast<int32_t>(*y), static_cast<int32_t>(*cw),
                                  static_cast<int32_t>(*ch)};
    // A rectangle that does not fit the picture is from another grid: the planes alone decide.
    if (covered.X < 0 || covered.Y < 0 || covered.X + 64 > w || covered.Y + 64 > h) return trim;
    return edit::CropOptions::IntersectBounds(trim, covered, w, h);
}

PictureRef CropOne(const WorkPicture& picture, const PlaneList* planes, const edit::ResolvedCrop& crop) {
    // Declared outside the branch because it keeps fetched planes alive until the cut is done;
    // planes is only a plain pointer to them.
    WorkPicture::Planes own;
    if (!planes) {
        own = picture.GetPlanes();
        planes = own.get();
    }
    const edit::LayerPlanes layerPlanes = ToLayerPlanes(*planes);
    // A turned crop is described by its centre and angle, a straight one by its left and top
    // corner, so each needs its own form of the call.
    const edit::SizedPlanes cut =
        crop.IsTurned()
            ? edit::EditLayer::CropPlanes(layerPlanes, picture.Width, picture.Height, crop.Width, crop.Height,
                                          picture.IsStars, crop.CentreX, crop.CentreY, crop.AngleDegrees)
            : edit::EditLayer::CropPlanes(layerPlanes, picture.Width, picture.Height, crop.Left, crop.Top, crop.Width,
                                          crop.Height);
    // The covered rectangle was in the uncut picture's pixels.
    WorkPicture::KeyMap keys = picture.Keys;
    // If they stayed, a later trim would apply them to the new pixels: after cutting 40 columns on
    // the left, an old left edge of 40 would take off another 40. The other keys travel on.
    for (const char* key : {CoveredLeftKey, CoveredTopKey, CoveredWidthKey, CoveredHeightKey}) keys.erase(key);
    return WorkPicture::Of(picture.Name + " · cropped", ToPlaneList(cut.Planes), cut.Width, cut.Height,
                           picture.IsStars, &keys);
}

WorkNode Crop(std::string id, std::string title, Edge in, std::vector<std::pair<std::string, Edge>> extraPorts) {
    WorkNode node = NewStep(std::move(id), std::move(title), NodeKind::Process,
                            "Trims dark or uncovered stacking borders and lets you frame or rotate the stack once, so "
                            "gradient removal, sharpening, star separation and noise reduction all work on clean "
                            "pixels.");
    node.Inputs.Set("in", std::move(in));
    // Each extra port comes out again under its own name, so none may be called "in" or "main",
    // which the step uses itself.
    for (auto& [port, edge] : extraPorts) node.Inputs.Set(port, std::move(edge));
    node.Options = CropDefaults();
    node.Optional = true;
    node.Pause = true;
    node.Review = Reviews::MakerOf(Reviews::CropReviewAsync);
    node.Run = CropBody;
    return node;
}

WorkNode StretchStars(std::string id, Edge in, Edge sky, const std::string& starsText) {
    WorkNode node =
        NewStep(std::move(id), "Stretch and saturate stars", NodeKind::Process,
                "Stretches and saturates " + LowerInvariant(starsText) +
                    " separately from the background nebulosity, and softens saturated star cores so they do not show "
                    "orange, yellow or reddish rings, and can take the magenta out of star halos. Pause here to tune "
                    "the stars against a live preview over the background.");
    node.Inputs.Set("in", std::move(in));
    // StretchStarsBody does not read this port, so a missing sky does not stop the step from
    // running its body.
    node.Inputs.Set("sky", std::move(sky));
    node.Options = edit::StarStretchOptions{};
    node.Optional = true;
    node.Pause = true;
    node.Review = Reviews::MakerOf(Reviews::StarStretchReviewAsync);
    node.Run = StretchStarsBody;
    return node;
}

WorkNode Result(std::string id, Edge sky, std::optional<Edge> stars) {
    WorkNode node = NewStep(std::move(id), "Stretch and edit", NodeKind::Result,
                            "The editor opens with the finished picture: stretch it, set the curves and the color. "
                            "When the stars were taken out they come as a layer of their own, as you set them, to edit "
                            "apart from the picture; saving puts them back.");
    node.Inputs.Set("sky", std::move(sky));
    // Without stars the port is not created at all; ResultBody then finds nothing under that name
    // and passes on the sky alone.
    if (stars) node.Inputs.Set("stars", std::move(*stars));
    node.Run = [](NodeRun& run, const WorkOptions&) { return ResultBody(run); };
    return node;
}

}  // namespace WorkflowRecipes

}  // namespace halvora::engine::workflow
