/*
 * Renders the before and after pictures by which a step's settings are judged. A maker checks for
 * cancellation and builds a session from the step's inputs; the constructor does the shared work
 * once, such as shrinking or cutting planes and drawing the before picture, so that later renders
 * can start from it. Sessions work on the whole picture at reduced size, on its middle at full
 * size, or on layers in an edit pipeline that also serves zoomed windows. Pipeline sessions hold a
 * lock while rendering, because those renders share one pipeline.
 */
#include "workflow/StepReviews.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/edit/CropOptions.h"
#include "engine/edit/Gradients.h"
#include "engine/edit/LayerLook.h"
#include "engine/edit/RowLoop.h"
#include "engine/edit/tools/RcAstro.h"
#include "workflow/FinishingSteps.h"
#include "workflow/StepSupport.h"

namespace halvora::engine::workflow {

using namespace steps;

std::string ReviewPictures::ToString() const {
    const auto print = [](const std::shared_ptr<const PreviewImage>& image) {
        // A missing image prints as nothing, so a result without a before picture ends in "Before
        // =  }".
        if (!image) return std::string();
        return "PreviewImage { Width = " + std::to_string(image->Width) +
               ", Height = " + std::to_string(image->Height) + " }";
    };
    return "ReviewPictures { After = " + print(After) + ", Before = " + print(Before) + " }";
}

std::optional<PreviewImage> ReviewSession::RenderWindowAsync(const WorkOptions&, bool, int32_t, int32_t, int32_t,
                                                             int32_t, std::stop_token) {
    // The base answer means the session has no full-size windows to offer; sessions that keep a
    // pipeline override it.
    return std::nullopt;
}

namespace Reviews {

namespace {

// The first is the widest a reduced picture can be, the second the preview width given to the
// pipeline layers, and the third the longest side of the piece a tool is tried on.
constexpr int32_t kReducedWidth = 1200;
constexpr int32_t kFullPreviewWidth = 2200;
constexpr int32_t kToolCrop = 768;

// Adapts a plain function to the ReviewMaker interface, so each review can be supplied as a
// function or a lambda. It keeps no state besides the function, and every Make call runs it anew.
class FunctionReviewMaker final : public ReviewMaker {
public:
    explicit FunctionReviewMaker(Maker make) : make_(std::move(make)) {}
    std::shared_ptr<ReviewSession> Make(const PictureMap& inputs, std::stop_token cancellation) const override {
        return make_(inputs, cancellation);
    }

private:
    Maker make_;
};

// A port the review cannot do without.
const WorkPicture& Port(const PictureMap& inputs, std::string_view port) {
    const PictureRef* picture = inputs.Find(port);
    // An absent port and a port holding a null picture are treated alike, so callers may use the
    // returned reference without a further test. It refers to the picture owned by the map.
    if (!picture || !*picture) throw MissingKeyError("The given key '" + std::string(port) + "' was not present.");
    return **picture;
}

void StopReviewIfRequested(std::stop_token cancellation) {
    // Leaves by exception, so a cancelled review never returns a half-made session or picture. It
    // is called between the costly stages, which sets how soon a stop takes effect.
    if (cancellation.stop_requested()) throw CancelledError();
}

std::shared_ptr<const PreviewImage> Shared(PreviewImage image) {
    return std::make_shared<const PreviewImage>(std::move(image));
}

std::string ReducedText(int32_t width, int32_t height) {
    return "The whole picture at reduced size (" + std::to_string(width) + " × " + std::to_string(height) + ").";
}

template <class Array>
PlaneList ToList(Array&& planes) {
    PlaneList list;
    // Moves the planes out even when the argument is a named variable, so the caller's array is
    // spent afterwards. The render methods pass a local result they no longer need.
    for (auto& plane : planes) list.push_back(std::move(plane));
    return list;
}

}  // namespace

std::shared_ptr<const ReviewMaker> MakerOf(Maker make) {
    return std::make_shared<const FunctionReviewMaker>(std::move(make));
}

// Rounds the division up so the reduced width never exceeds the limit: 3000 gives 4199 / 1200 = 3
// and a width of 1000, while 1201 gives 2 and a width of 600. Widths up to 1200 give 1, so small
// pictures are not enlarged.
int32_t ReductionFactor(int32_t width) { return std::max(1, (width + kReducedWidth - 1) / kReducedWidth); }

// Averages each square block of factor by factor pixels into one. The divisions round down, so
// columns and rows left over at the right and bottom edges are not read: a width of 1201 at factor
// 2 leaves out the last column. The reduced size is returned through the two reference parameters.
std::vector<float> Reduce(std::span<const float> plane, int32_t width, int32_t height, int32_t factor,
                          int32_t& reducedWidth, int32_t& reducedHeight) {
    factor = std::max(1, factor);
    reducedWidth = width / factor;
    reducedHeight = height / factor;
    const int32_t rw = reducedWidth;
    std::vector<float> out(static_cast<size_t>(reducedWidth) * reducedHeight);
    // Each y writes only its own row of out and reads the source without changing it, so the rows
    // do not depend on one another.
    edit::ForRows(reducedHeight, [&](int32_t y) {
        for (int32_t x = 0; x < rw; ++x) {
            double sum = 0;
            int32_t count = 0;
            for (int32_t dy = 0; dy < factor; ++dy) {
                // The row number is widened to size_t before it is multiplied by the width, so the
                // offset into a large plane does not overflow 32 bits.
                const float* row = plane.data() + static_cast<size_t>(y * factor + dy) * width + x * factor;
                for (int32_t dx = 0; dx < factor; ++dx) {
                    const float v = row[dx];
                    // Zero and non-finite values count as no data and are left out of the mean, so
                    // borders do not darken the pixels beside them. A block of 0.2, 0.4, 0 and NaN
                    // gives 0.3, and a block without data stays 0.
                    if (std::isfinite(v) && v != 0) {
                        sum += v;
                        ++count;
                    }
                }
            }
            out[static_cast<size_t>(y) * rw + x] = count ? static_cast<float>(sum / count) : 0.0f;
        }
    });
    return out;
}

// Takes over the planes and renders them through a throwaway layer. A given fit fixes the display
// stretch; with none, the curve that was used can be collected through outFit and passed to later
// calls.
PreviewImage Picture(PlaneList&& planes, int32_t width, int32_t height, const std::optional<Stretch::Curve>& fit,
                     Stretch::Curve* outFit) {
    // The pipeline may neutralise the layer's planes in place: they must be the layer's own.
    auto layer = std::make_shared<edit::EditLayer>(ToLayerPlanes(std::move(planes)), width, height,
                                                   std::max(64, width), false);
    return edit::EditPipeline::Thumbnail(layer, false, fit, outFit);
}

PreviewImage Picture(const PlaneList& planes, int32_t width, int32_t height, const std::optional<Stretch::Curve>& fit,
                     Stretch::Curve* outFit) {
    // The copy protects the caller's planes from changes made during rendering, and as a temporary
    // it selects the overload above. Sessions rely on this to render from the same reduced planes
    // again and again.
    return Picture(PlaneList(planes), width, height, fit, outFit);
}

// Renders a thumbnail only for the stretch curve it yields and drops the image. Using that one
// curve for before and after makes a visible difference come from the step and not from a newly
// fitted stretch.
Stretch::Curve SharedFit(const PlaneList& planes, int32_t width, int32_t height) {
    auto layer = std::make_shared<edit::EditLayer>(ToLayerPlanes(planes), width, height, kThumbnailWidth, false);
    Stretch::Curve fit;
    edit::EditPipeline::Thumbnail(layer, false, std::nullopt, &fit);
    return fit;
}

// ---- Whole pictures at reduced size ----

ReducedReview::ReducedReview(const PlaneList& planes, int32_t width, int32_t height)
    : factor_(ReductionFactor(width)) {
    // Every plane is reduced by the same factor, so each pass writes the same values into width_
    // and height_. They must be set before the before picture is drawn below.
    for (const auto& plane : planes) reduced_.push_back(Reduce(plane, width, height, factor_, width_, height_));
    // The curve is fitted on the full planes and not on the reduced ones, whose averaging has
    // already lowered the noise.
    fit_ = SharedFit(planes, width, height);
    before_ = Shared(Picture(reduced_, width_, height_, fit_, nullptr));
}

std::string ReducedReview::Description() const { return ReducedText(width_, height_); }

// The planes of a port, held (not copied) until the constructor that reads them has finished.
static const PlaneList& PlanesOf(const PictureMap& inputs, const char* port, WorkPicture::Planes&& held = {}) {
    // The default argument is a temporary that lives to the end of the full expression, here the
    // whole base constructor call. Use the result only directly as an argument; a reference stored
    // from it would outlive the planes.
    held = Port(inputs, port).GetPlanes();
    return *held;
}

BlendReview::BlendReview(const PictureMap& inputs, std::stop_token cancellation)
    : ReducedReview(PlanesOf(inputs, "rgb"), Port(inputs, "rgb").Width, Port(inputs, "rgb").Height) {
    // The base constructor has already reduced the colour planes and drawn the before picture by
    // now, so the size checks and the first stop test inside this constructor come after that
    // work.
    const WorkPicture& rgb = Port(inputs, "rgb");
    const WorkPicture& ha = Port(inputs, "ha");
    const PictureRef* oiii = inputs.Find("oiii");
    // The plan reads the line planes on the colour picture's grid.
    RequireSameSize(ha, rgb);
    if (oiii && *oiii) RequireSameSize(**oiii, rgb);
    StopReviewIfRequested(cancellation);
    // These only receive the reduced size, which equals width_ and height_ because the sizes were
    // checked above and the factor is the same.
    int32_t w = 0, h = 0;
    lines_.push_back(Reduce(ha.GetPlanes()->front(), ha.Width, ha.Height, factor_, w, h));
    if (oiii && *oiii) lines_.push_back(Reduce((*oiii)->GetPlanes()->front(), ha.Width, ha.Height, factor_, w, h));
    const auto ratioOf = [](const WorkPicture& picture) {
        // The ratio travels with the picture under the key "k". When the key is absent, NaN is
        // handed to the plan in place of a number, which keeps "unknown" apart from a real 0.
        const auto found = picture.Keys.find("k");
        return found == picture.Keys.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
    };
    const double kHa = ratioOf(ha);
    const double kOiii = oiii && *oiii ? ratioOf(**oiii) : std::numeric_limits<double>::quiet_NaN();
    std::optional<std::span<const float>> oiiiPlane;
    // A second line plane exists only when an OIII picture came in; otherwise the optional stays
    // empty and the plan is prepared from Ha alone.
    if (lines_.size() > 1) oiiiPlane = lines_[1];
    plan_ = stacking::NarrowbandBlend::Prepare(Spans(reduced_), lines_[0], width_, height_, factor_, oiiiPlane, kHa,
                                               kOiii);
}

ReviewPictures BlendReview::RenderAsync(const WorkOptions& options, const Progress&, std::stop_token cancellation) {
    StopReviewIfRequested(cancellation);
    // The plan was prepared once in the constructor, so a change of settings costs only this step
    // and one rendering. The stop tests on both sides skip whichever of the two has not begun.
    auto blended = plan_.Apply(OptionsOr(options, stacking::HaBlendOptions{}));
    StopReviewIfRequested(cancellation);
    return {Shared(Picture(ToList(blended), width_, height_, fit_, nullptr)), before_};
}

NarrowbandSmoothReview::NarrowbandSmoothReview(const PictureMap& inputs, stacking::ColourPalette palette)
    : ReducedReview(PlanesOf(inputs, "in"), Port(inputs, "in").Width, Port(inputs, "in").Height) {
    // The plan is made from the reduced planes and gets the reduction factor along with their
    // size, since one reduced pixel covers factor_ pixels of the real picture in each direction.
    plan_ = stacking::NarrowbandBlend::PrepareNarrowbandSmooth(Spans(reduced_), palette, width_, height_, factor_);
}

ReviewPictures NarrowbandSmoothReview::RenderAsync(const WorkOptions& options, const Progress&,
                                                   std::stop_token cancellation) {
    StopReviewIfRequested(cancellation);
    auto tuned = plan_.Apply(OptionsOr(options, stacking::NarrowbandCombineOptions{}));
    StopReviewIfRequested(cancellation);
    return {Shared(Picture(ToList(tuned), width_, height_, fit_, nullptr)), before_};
}

GradientReview::GradientReview(const PictureMap& inputs)
    : ReducedReview(PlanesOf(inputs, "in"), Port(inputs, "in").Width, Port(inputs, "in").Height) {}

std::string GradientReview::Description() const {
    return "The whole picture at reduced size (" + std::to_string(width_) + " × " + std::to_string(height_) +
           "), flattened with the settings when you ask. Compare the nebulosity before and after: if the gradient "
           "removal has eaten into it, switch the step off or soften it.";
}

ReviewPictures GradientReview::RenderAsync(const WorkOptions& options, const Progress&,
                                           std::stop_token cancellation) {
    StopReviewIfRequested(cancellation);
    const auto settings = OptionsOr(options, GradientStepDefaults());
    // When the assessment advises against flattening, the before picture is returned on both
    // sides, so the review shows no change. This runs on the reduced planes, like the removal
    // below.
    if (settings.AutoSkipNebula && edit::GradientFit::Assess(reduced_, width_, height_, cancellation).ShouldSkip)
        return {before_, before_};
    auto result = edit::Gradients::Remove(reduced_, width_, height_, settings, {}, cancellation);
    return {Shared(Picture(std::move(result.Planes), width_, height_, fit_, nullptr)), before_};
}

// ---- The middle of the picture at full size ----

ToolReview::ToolReview(const PictureMap& inputs, std::string toolKey,
                       std::function<std::vector<std::string>(const WorkOptions&)> arguments)
    : toolKey_(std::move(toolKey)), arguments_(std::move(arguments)) {
    const WorkPicture& in = Port(inputs, "in");
    const auto planes = in.GetPlanes();
    // The maximum is taken over all planes of the whole picture, not just the piece cut out below,
    // and is handed to the tool with each run. A bright star outside the middle therefore still
    // counts. NaN and infinity are passed over.
    for (const auto& plane : *planes)
        for (float v : plane)
            if (std::isfinite(v) && v > largest_) largest_ = v;
    width_ = std::min(in.Width, kToolCrop);
    height_ = std::min(in.Height, kToolCrop);
    // Centres the piece: a picture 4000 wide gives left = (4000 - 768) / 2 = 1616. A side shorter
    // than 768 is taken whole, and its offset becomes 0.
    const int32_t left = (in.Width - width_) / 2, top = (in.Height - height_) / 2;
    for (const auto& plane : *planes) {
        std::vector<float> cut(static_cast<size_t>(width_) * height_);
        for (int32_t y = 0; y < height_; ++y)
            std::copy_n(plane.data() + static_cast<size_t>(top + y) * in.Width + left, width_,
                        cut.data() + static_cast<size_t>(y) * width_);
        crop_.push_back(std::move(cut));
    }
    // Unlike the reduced reviews, the stretch is fitted on the cut piece itself: no curve goes in
    // and the one found is kept in fit_ for the after picture.
    before_ = Shared(Picture(crop_, width_, height_, std::nullopt, &fit_));
}

std::string ToolReview::Description() const {
    return "The middle of the picture at full size (" + std::to_string(width_) + " × " + std::to_string(height_) +
           "), run when you ask.";
}

ReviewPictures ToolReview::RenderAsync(const WorkOptions& options, const Progress& progress,
                                       std::stop_token cancellation) {
    StopReviewIfRequested(cancellation);
    // The tool gets the cut piece, not the whole picture, which keeps a trial run short. The
    // arguments are built from the current options at each call, so the session can be rendered
    // again after a change.
    edit::RcResult result = edit::RcAstro::RunAsync(toolKey_, crop_, width_, height_, arguments_(options), false,
                                                    progress, {}, cancellation, largest_);
    return {Shared(Picture(std::move(result.Planes), width_, height_, fit_, nullptr)), before_};
}

// ---- Full-size reviews ----

int32_t FullSizeReview::FullWidth() const { return pipeline_->SkyLayer()->Width(); }
int32_t FullSizeReview::FullHeight() const { return pipeline_->SkyLayer()->Height(); }

StarStretchReview::StarStretchReview(const PictureMap& inputs) {
    const WorkPicture& stars = Port(inputs, "in");
    auto starsLayer = std::make_shared<edit::EditLayer>(ToLayerPlanes(*stars.GetPlanes()), stars.Width,
                                                        stars.Height, kFullPreviewWidth, true);
    const PictureRef* skyPicture = inputs.Find("sky");
    // NaN marks a noise reference that is not known. It stays in place when there is no sky
    // picture or when the picture lacks the key, and is passed on to the pipeline as it is.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double skySig = nan, skyPeak = nan;
    edit::LayerPtr sky;
    if (skyPicture && *skyPicture) {
        const WorkPicture& picture = **skyPicture;
        sky = std::make_shared<edit::EditLayer>(ToLayerPlanes(*picture.GetPlanes()), picture.Width, picture.Height,
                                                kFullPreviewWidth, false);
        const auto sig = picture.Keys.find(WorkPicture::SkyRefSig);
        const auto peak = picture.Keys.find(WorkPicture::SkyRefPeak);
        if (sig != picture.Keys.end()) skySig = sig->second;
        if (peak != picture.Keys.end()) skyPeak = peak->second;
    } else {
        // No finished sky: the stars over black (zeros are no data).
        PlaneList zeros(stars.Channels,
                        std::vector<float>(static_cast<size_t>(stars.Width) * stars.Height, 0.0f));
        sky = std::make_shared<edit::EditLayer>(ToLayerPlanes(std::move(zeros)), stars.Width, stars.Height,
                                                kFullPreviewWidth, false);
    }
    pipeline_ = std::make_unique<edit::EditPipeline>(sky);
    pipeline_->SetFitFullResolution(true);
    pipeline_->SetSkyLayerLook(edit::LayerLook::Default(edit::LayerKind::Sky));
    pipeline_->SetSkyNoiseReference(skySig);
    pipeline_->SetSkyNoiseReferencePeak(skyPeak);
    pipeline_->SetStars(starsLayer);
    before_ = Shared(pipeline_->RenderLayerOnly(false));
}

std::string StarStretchReview::Description() const {
    return "Full size where you zoom in. Show before: without the stars.";
}

// Sets all the state a render depends on, so no call relies on what the last one left behind.
// Showing before hides the stars; otherwise they appear over the sky when ShowBackground is on and
// alone when it is off. The caller must hold lock_.
void StarStretchReview::Set(const WorkOptions& options, bool showingBefore) {
    const auto stretch = OptionsOr(options, edit::StarStretchOptions{});
    pipeline_->SetStarsLayerLook(stretch.ToLayerLook());
    pipeline_->SetStarsOnly(!ShowBackground && !showingBefore);
    pipeline_->SetHideStars(showingBefore);
}

ReviewPictures StarStretchReview::RenderAsync(const WorkOptions& options, const Progress&,
                                              std::stop_token cancellation) {
    StopReviewIfRequested(cancellation);
    // The lock spans both setting the look and rendering. Without it, a window request on another
    // thread could switch the stars off between the two.
    std::lock_guard lock(lock_);
    Set(options, false);
    return {Shared(pipeline_->RenderPreview()), before_};
}


std::optional<PreviewImage> StarStretchReview::RenderWindowAsync(const WorkOptions& options, bool showingBefore,
                                                                 int32_t x, int32_t y, int32_t width, int32_t height,
                                                                 std::stop_token cancellation) {
    StopReviewIfRequested(cancellation);
    std::lock_guard lock(lock_);
    Set(options, showingBefore);
    PreviewImage window = pipeline_->RenderCrop(x, y, width, height);
    // Brings the stars back after a before window, so the pipeline is not left in that state
    // between calls.
    pipeline_->SetHideStars(false);
    return window;
}

CropReviewSession::CropReviewSession(const PictureMap& inputs) {
    const WorkPicture& in = Port(inputs, "in");
    auto layer = std::make_shared<edit::EditLayer>(ToLayerPlanes(*in.GetPlanes()), in.Width, in.Height,
                                                   kFullPreviewWidth, false);
    // Starts from the main picture's own trim rectangle; the loop can then narrow it by the
    // pictures that travel along, because one crop is applied to all of them.
    AutoCropBounds = WorkflowRecipes::TrimBounds(in, *in.GetPlanes());
    for (const auto& [port, picture] : inputs) {
        // The rectangles are in pixels of the main picture, so one taken from a picture of another
        // size could not be compared with it. Such pictures, and empty ports, have no say in the
        // suggested crop.
        if (port == "in" || !picture || picture->Width != in.Width || picture->Height != in.Height) continue;
        const auto own = WorkflowRecipes::TrimBounds(*picture, *picture->GetPlanes());
        AutoCropBounds = edit::CropOptions::IntersectBounds(AutoCropBounds, own, in.Width, in.Height);
    }
    pipeline_ = std::make_unique<edit::EditPipeline>(layer);
    pipeline_->SetFitFullResolution(true);
    pipeline_->SetSkyLayerLook(edit::LayerLook::Default(edit::LayerKind::Sky));
    std::lock_guard lock(lock_);
    preview_ = Shared(pipeline_->RenderPreview());
}

std::string CropReviewSession::Description() const {
    return "Drag the handles, inside the box, or the top rotation handle to frame the stack. Scroll to zoom, "
           "double-click for 1:1.";
}

// Returns the preview drawn by the constructor on both sides and ignores the options: changing the
// framing needs no new rendering of the picture, and no lock is taken because the pipeline is not
// touched.
ReviewPictures CropReviewSession::RenderAsync(const WorkOptions&, const Progress&, std::stop_token) {
    return {preview_, preview_};
}


std::optional<PreviewImage> CropReviewSession::RenderWindowAsync(const WorkOptions&, bool, int32_t x, int32_t y,
                                                                 int32_t width, int32_t height,
                                                                 std::stop_token cancellation) {
    StopReviewIfRequested(cancellation);
    std::lock_guard lock(lock_);
    // Cuts the window from the uncropped picture whatever the options say, so parts outside the
    // current frame stay visible while it is being adjusted.
    return pipeline_->RenderCrop(x, y, width, height);
}

// ---- Makers ----

std::shared_ptr<ReviewSession> BlendReviewAsync(const PictureMap& inputs, std::stop_token cancellation) {
    StopReviewIfRequested(cancellation);
    return std::make_shared<BlendReview>(inputs, cancellation);
}

Maker NarrowbandSmoothReviewOf(stacking::ColourPalette palette) {
    // The palette is captured by value, so the maker can be kept and called long after this
    // function has returned.
    return [palette](const PictureMap& inputs, std::stop_token cancellation) -> std::shared_ptr<ReviewSession> {
        StopReviewIfRequested(cancellation);
        return std::make_shared<NarrowbandSmoothReview>(inputs, palette);
    };
}

std::shared_ptr<ReviewSession> GradientReviewAsync(const PictureMap& inputs, std::stop_token cancellation) {
    StopReviewIfRequested(cancellation);
    return std::make_shared<GradientReview>(inputs);
}

Maker ToolReviewOf(std::string toolKey, std::function<std::vector<std::string>(const WorkOptions&)> arguments) {
    return [toolKey = std::move(toolKey), arguments = std::move(arguments)](
               const PictureMap& inputs, std::stop_token cancellation) -> std::shared_ptr<ReviewSession> {
        StopReviewIfRequested(cancellation);
        // The key and the argument builder are copied into each session and not moved, so the same
        // maker can open the review again.
        return std::make_shared<ToolReview>(inputs, toolKey, arguments);
    };
}

std::shared_ptr<ReviewSession> StarStretchReviewAsync(const PictureMap& inputs, std::stop_token cancellation) {
    StopReviewIfRequested(cancellation);
    return std::make_shared<StarStretchReview>(inputs);
}

std::shared_ptr<ReviewSession> CropReviewAsync(const PictureMap& inputs, std::stop_token cancellation) {
    // The only stop test on this path: once the constructor has begun, it finishes the trim search
    // and the first preview before it returns.
    StopReviewIfRequested(cancellation);
    return std::make_shared<CropReviewSession>(inputs);
}

}  // namespace Reviews

}  // namespace halvora::engine::workflow
