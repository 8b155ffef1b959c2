/*
 * Turns a colour picture's stars into a red and a blue gain, with green as the fixed reference.
 * ColorCalibrationReviewAsync does the slow work up front: the star list, then the plate solution,
 * then the catalogue stars around the solved position. The session it returns keeps a reduced
 * copy, that copy's sky levels and one display curve, so a render only refits the gains and
 * recolours the copy. A catalogue fit is tried first and the stellar locus is the fallback.
 * Renders replace the description text, which therefore has its own lock.
 */
#include "workflow/ColorCalibrationReview.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "catalog/PlateSolving.h"
#include "core/NumberFormat.h"
#include "engine/edit/colour/StarColorCalibration.h"
#include "workflow/StepSupport.h"

namespace halvora::engine::workflow::Reviews {

using namespace steps;

namespace {

constexpr const char* kTooFew = "Too few unsaturated stars in the picture to calibrate star colors.";
// The three limits are inclusive: 20 measured stars are enough to go on, while 19 end the render
// with the message above.
constexpr size_t kLeastStars = 20;
constexpr size_t kLeastCatalogue = 8;
constexpr size_t kLeastMatches = 12;

std::string Invariant(double value, const char* pattern) {
    return core::NumberFormat::Format(value, pattern, core::FormatCulture::Invariant());
}

// (v − sky) × gain + target for every sample, except the pixels no frame covered.
std::vector<float> Recolour(const edit::Plane& plane, const edit::Plane& other1, const edit::Plane& other2,
                            double sky, double gain, double target) {
    // Sized up front so that parallel ranges write to separate elements without a lock. The other
    // two planes must be as long as this one, since they are read at the same index.
    std::vector<float> out(plane.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, plane.size(), 16384), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i < r.end(); ++i)
            out[i] = plane[i] == 0 && other1[i] == 0 && other2[i] == 0
                         ? 0.0f
                         : static_cast<float>((plane[i] - sky) * gain + target);
    });
    return out;
}

}  // namespace

// The display curve comes from the full-size planes and is kept for every later render, so a
// change between the two pictures comes from the gains and not from a new stretch. The before
// picture has to be made ahead of the layer, because the reduced planes are moved into it.
ColorCalibrationReview::ColorCalibrationReview(const PlaneList& planes, int32_t width, int32_t height,
                                               Gathered gathered)
    : gathered_(std::move(gathered)), fullWidth_(width), fullHeight_(height) {
    const int32_t factor = ReductionFactor(width);
    PlaneList reduced;
    int32_t rw = 0, rh = 0;
    for (const auto& plane : planes) reduced.push_back(Reduce(plane, width, height, factor, rw, rh));
    fit_ = SharedFit(planes, width, height);
    before_ = std::make_shared<const PreviewImage>(Picture(reduced, rw, rh, fit_, nullptr));
    reduced_ = std::make_shared<edit::EditLayer>(ToLayerPlanes(std::move(reduced)), rw, rh, std::max(64, rw), false);
    // For a picture without colour the levels stay 0; RenderAsync returns before it would read
    // them.
    if (reduced_->IsColour())
        for (size_t c = 0; c < 3; ++c) skies_[c] = SimpleSky(*reduced_->Planes()[c]);
    description_ = "The whole picture at reduced size (" + std::to_string(rw) + " × " + std::to_string(rh) + ").";
}

std::string ColorCalibrationReview::Description() const {
    // The text is copied while the lock is held, so a render that replaces it meanwhile cannot
    // disturb the caller's string.
    std::lock_guard lock(descriptionLock_);
    return description_;
}

double ColorCalibrationReview::SimpleSky(std::span<const float> plane) {
    // Takes every step-th value: 1,000,000 samples give a step of 20 and 50,000 reads, while a
    // plane under 100,000 is read whole.
    const size_t step = std::max<size_t>(1, plane.size() / 50000);
    std::vector<float> kept;
    kept.reserve(plane.size() / step + 1);
    for (size_t i = 0; i < plane.size(); i += step)
        if (std::isfinite(plane[i]) && plane[i] > 0) kept.push_back(plane[i]);
    // Without this return the quartile iterator below would point at the end of an empty list and
    // be dereferenced.
    if (kept.empty()) return 0;
    // The element a full sort would put at index count / 4.
    const auto quartile = kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 4);
    // Only the element at the quartile needs its sorted place, which is cheaper than a full sort.
    // With 8 kept values that is index 2, the third smallest.
    std::nth_element(kept.begin(), quartile, kept.end());
    return *quartile;
}

PlaneList ColorCalibrationReview::Recoloured(const edit::LayerPlanes& planes, double redGain, double blueGain,
                                             bool neutralize) {
    const std::array<double, 3> skies{SimpleSky(*planes[0]), SimpleSky(*planes[1]), SimpleSky(*planes[2])};
    return Recoloured(planes, skies, redGain, blueGain, neutralize);
}

PlaneList ColorCalibrationReview::Recoloured(const edit::LayerPlanes& planes, const std::array<double, 3>& skies,
                                             double redGain, double blueGain, bool neutralize) {
    const edit::Plane& r = *planes[0];
    const edit::Plane& g = *planes[1];
    const edit::Plane& b = *planes[2];
    PlaneList after;
    // Example: red sky 0.10, green sky 0.12, gain 1.5. A red sample of 0.30 becomes 0.20 × 1.5 +
    // 0.12 = 0.42 when neutralizing and 0.40 otherwise; the sky itself lands on 0.12 or stays at
    // 0.10.
    after.push_back(Recolour(r, g, b, skies[0], redGain, neutralize ? skies[1] : skies[0]));
    after.push_back(g);
    after.push_back(Recolour(b, r, g, skies[2], blueGain, neutralize ? skies[1] : skies[2]));
    return after;
}

ReviewPictures ColorCalibrationReview::RenderAsync(const WorkOptions& options, const Progress&,
                                                   std::stop_token cancellation) {
    if (cancellation.stop_requested()) throw CancelledError();
    const auto settings = OptionsOr(options, edit::SpccOptions{});
    const auto setDescription = [this](std::string text) {
        std::lock_guard lock(descriptionLock_);
        description_ = std::move(text);
    };
    const auto& samples = gathered_.Samples;
    // The colour test also protects the code below, which reads planes 0, 1 and 2.
    if (!samples || samples->size() < kLeastStars || !reduced_->IsColour()) {
        setDescription(kTooFew);
        return {before_, before_};
    }

    double red = 1, blue = 1;
    std::string text;
    const auto& solution = gathered_.Solution;
    bool catalogued = false;
    const bool wantsCatalogue = settings.Mode != edit::ColorCalibrationMode::StellarLocus;
    // The solution is tested before it is dereferenced. Any condition that fails leaves catalogued
    // false and leads to the stellar locus fit.
    if (wantsCatalogue && solution && solution->HasWcs() && gathered_.Catalogue.size() >= kLeastCatalogue) {
        // The solution was made on the full-size picture, so the full size is passed here and not
        // that of the reduced copy.
        const auto fit = edit::SpccCalibration::FitCatalogGains(*samples, *solution, gathered_.Catalogue, fullWidth_,
                                                               fullHeight_, settings);
        // The gains are taken over only from a fit with at least 12 matches; after a weaker one
        // red and blue are still 1 when the fallback sets them.
        if (fit.Success && fit.Matches && fit.Matches->size() >= kLeastMatches) {
            catalogued = true;
            red = fit.RedGain;
            blue = fit.BlueGain;
            text = edit::SpccCalibration::ModeName(settings.Mode) + ": " + std::to_string(fit.Matches->size()) +
                   " Gaia DR3 stars (scatter " + Invariant(fit.ScatterPercent, "0.0") + "%) · Red ×" +
                   Invariant(red, "0.000") + ", Blue ×" + Invariant(blue, "0.000");
        }
    }
    if (!catalogued) {
        std::tie(red, blue) = edit::SpccCalibration::FitStellarLocusGains(*samples, settings);
        text = "Stellar Locus: " + std::to_string(samples->size()) + " stars · Red ×" + Invariant(red, "0.000") +
               ", Blue ×" + Invariant(blue, "0.000");
    }
    setDescription(std::move(text));
    if (cancellation.stop_requested()) throw CancelledError();

    PlaneList after = Recoloured(reduced_->Planes(), skies_, red, blue, settings.NeutralizeBackground);
    auto picture = std::make_shared<const PreviewImage>(
        Picture(std::move(after), reduced_->Width(), reduced_->Height(), fit_, nullptr));
    // The recoloured picture comes first and the unchanged one second.
    return {std::move(picture), before_};
}

std::shared_ptr<ReviewSession> ColorCalibrationReviewAsync(const PictureMap& inputs, std::stop_token cancellation) {
    if (cancellation.stop_requested()) throw CancelledError();
    const PictureRef* found = inputs.Find("in");
    // Both an absent port and a port holding no picture end here, so the dereference below is
    // valid.
    if (!found || !*found) throw MissingKeyError("The given key 'in' was not present.");
    const WorkPicture& in = **found;
    const auto planes = in.GetPlanes();
    ColorCalibrationReview::Gathered gathered;
    {
        constexpr int32_t kPreviewWidth = 1600;
        const edit::EditLayer layer(ToLayerPlanes(*planes), in.Width, in.Height, kPreviewWidth, false);
        gathered.Samples = edit::StarColorCalibration::MeasureStarList(layer, cancellation, 0, 0);
    }
    gathered.DatabaseLoaded = solve::PlateSolving::IsAvailable();
    // Without the database there is no solution, hence no catalogue, and every render uses the
    // stellar locus.
    if (gathered.DatabaseLoaded)
        gathered.Solution = solve::PlateSolving::SolvePicture(*planes, in.Width, in.Height);
    // The solver call takes no stop token, so a stop requested during it is noticed here, before
    // the catalogue is fetched.
    if (cancellation.stop_requested()) throw CancelledError();
    if (gathered.Solution && gathered.Solution->HasWcs())
        gathered.Catalogue = edit::SpccCalibration::FetchGaiaCone(
            gathered.Solution->RaDeg, gathered.Solution->DecDeg,
            edit::SpccCalibration::ConeRadius(*gathered.Solution), cancellation);
    return std::make_shared<ColorCalibrationReview>(*planes, in.Width, in.Height, std::move(gathered));
}

}  // namespace halvora::engine::workflow::Reviews
