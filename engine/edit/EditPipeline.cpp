/*
 * Turns a sky layer and an optional stars layer into previews, crops, full-size images and merged
 * planes. A render holds renderLock_ throughout, copies the settings once, fits a curve to each
 * layer it draws, builds plans and ratio masks from those curves, and then fills its output in
 * parallel bands. Layer pointers and settings have a second, short lock that is taken inside the
 * first. Fits, masks and preview values are cached against layer ids and the numbers that made
 * them, so a new layer or changed pixels must drop them explicitly. The sky's floor, noise and
 * sample outlive those caches, which keeps the stretch anchored across edits.
 */
#include "engine/edit/EditPipeline.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "engine/edit/RatioMasks.h"
#include "engine/edit/RowLoop.h"
#include "engine/edit/SkyStatistics.h"
#include "frames/FreshArray.h"
#include "frames/ScratchBuffers.h"

namespace halvora::engine::edit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN gives lo, so a missing number turns into the lower limit instead of spreading through a
// curve.
double Clamp(double v, double lo, double hi) { return std::isnan(v) ? lo : std::min(std::max(v, lo), hi); }

// Flattens a curve for use in cache keys. The numbers are compared exactly, so the smallest change
// of a fit makes a new key, and a NaN never matches, not even itself.
std::vector<double> FitNumbers(const Stretch::Curve& c) {
    return {c.DataMax, c.Black, c.Midtone, c.White, c.Median, c.Noise, c.Beta, c.Toe};
}

// FitStars returns this for a layer whose peak is not above zero, where the pixels offer no scale
// to divide by.
Stretch::Curve NeutralCurve() { return Stretch::Curve{1, 0, 0.5, 1, 0, 0, 0, 0}; }

// The view holds raw pointers, so the layer has to outlive it. During a render it does, because
// Set and SetStars swap layers under renderLock_. Full planes are stored bottom row first and
// binned ones top row first, hence BottomFirst follows the resolution.
LayerView ViewOf(const EditLayer& layer, bool fullResolution) {
    LayerView view;
    const LayerPlanes& planes = fullResolution ? layer.Planes() : layer.BinnedPlanes();
    for (const auto& p : planes) view.Planes.push_back(p->data());
    view.Width = fullResolution ? layer.Width() : layer.BinnedWidth();
    view.Height = fullResolution ? layer.Height() : layer.BinnedHeight();
    view.BottomFirst = fullResolution;
    return view;
}

// Runs body(band, firstRow, rows) over bands of bandRows rows in parallel; stops starting bands
// once stop is requested and then throws CancelledError. Progress gets finished ÷ bands.
template <typename Body>
void RunBands(int32_t height, int32_t bandRows, const Body& body, const EditPipeline::Progress* progress = nullptr,
              std::stop_token stop = {}) {
    // Rounds up: 100 rows in bands of 32 give 4 bands, the last starting at row 96 with 4 rows. A
    // height of 0 gives no bands, and body never runs.
    const int32_t bands = (height + bandRows - 1) / bandRows;
    std::atomic<int32_t> finished{0};
    tbb::parallel_for(0, bands, [&](int32_t band) {
        if (stop.stop_requested()) return;
        const int32_t first = band * bandRows;
        body(first, std::min(bandRows, height - first));
        RowBandsDone.fetch_add(1, std::memory_order_relaxed);
        // Each band gets a count of its own, so exactly one reports 1.0. The calls come from
        // several threads and may arrive out of order.
        const int32_t done = ++finished;
        if (progress && *progress) (*progress)(static_cast<double>(done) / bands);
    });
    // Asked again after the loop, so a stop that comes while the last bands finish still throws,
    // and the caller never returns an image with gaps.
    if (stop.stop_requested()) throw CancelledError();
}

// One band's display values, 3 floats a pixel: every worker keeps its own between bands and
// renders, and the bands write every value before reading any. Slot 0 holds a band's output,
// 1 and 2 the sky and stars values that a composed band blends.
float* BandBuffer(size_t values, int slot = 0) {
    thread_local std::vector<float> buffers[3];
    std::vector<float>& buffer = buffers[slot];
    // Growing may move the values, so a pointer from an earlier call for the same slot on this
    // thread must not be used afterwards. Band relies on separate slots: it asks for 1 and 2 while
    // its caller still holds slot 0.
    if (buffer.size() < values) buffer.resize(values);
    return buffer.data();
}

}  // namespace

// Everything one render reads: views, plans and masks, built under the lock before the bands.
struct EditPipeline::Frame {
    LayerView Sky;
    std::optional<LayerView> Stars;
    Plan SkyPlan;
    std::optional<Plan> StarsPlan;
    std::shared_ptr<const std::vector<float>> SkyMask;
    std::shared_ptr<const std::vector<float>> StarsMask;
    Composition Compose;

    // x0 and y0 count in the view, while ratioOffset counts in the mask, which starts at the
    // rendered region's own corner. For a crop 300 wide whose top is at row 200, the band that
    // starts 16 rows down has y0 216 and ratioOffset 16 × 300 = 4800.
    void Band(int32_t x0, int32_t y0, int32_t width, int32_t rows, size_t ratioOffset, float* output) const {
        if (!Stars) {
            // The sky alone is the band: rendered straight into the output.
            RenderBand(Sky, SkyPlan, x0, y0, width, rows, output, SkyMask ? SkyMask->data() : nullptr, ratioOffset);
            return;
        }
        const size_t values = static_cast<size_t>(width) * rows * 3;
        float* skyBuffer = BandBuffer(values, 1);
        float* starsBuffer = StarsPlan ? BandBuffer(values, 2) : nullptr;
        ComposeBand(Sky, SkyPlan, Stars ? &*Stars : nullptr, StarsPlan ? &*StarsPlan : nullptr, Compose, x0, y0, width,
                    rows, skyBuffer, starsBuffer, output, SkyMask ? SkyMask->data() : nullptr,
                    ratioOffset, StarsMask ? StarsMask->data() : nullptr);
    }
};

// NaN means nothing has been measured yet. Tests such as reference > 0 are false for it, so the
// first sky fit without a stored baseline takes the branch of FitSky that records a new reference.
EditPipeline::EditPipeline(LayerPtr sky)
    : sky_(std::move(sky)),
      skyNoiseReference_(kNaN),
      skyNoiseReferencePeak_(kNaN),
      baselineSkyMedian_(kNaN),
      baselineSkySigma_(kNaN) {
    if (!sky_) throw ArgumentError("A picture needs a sky layer. (Parameter 'sky')");
}

uint8_t EditPipeline::Byte(double x) {
    // Written as a negation so that NaN gives 0 as well; converting it to an integer would be
    // undefined.
    if (!(x > 0)) return 0;
    if (x > 1) return 255;
    // In the default rounding mode halves go to the even number: 0.5 becomes 127.5 and then 128.
    return static_cast<uint8_t>(std::nearbyint(x * 255.0));
}

void EditPipeline::ToBgra(const float* rgb, uint8_t* bytes, size_t pixelCount) { ToBgraRow(rgb, bytes, pixelCount); }

// ---- State ----------------------------------------------------------------------------------

EditPipeline::Settings EditPipeline::CopySettings() const {
    // A render works from this one copy, so a setting changed halfway through cannot give one
    // image two looks.
    std::lock_guard lock(settingsLock_);
    return settings_;
}

LayerPtr EditPipeline::SkyLayer() const {
    // The returned pointer shares ownership, so the layer stays alive for the caller even if
    // another one is set meanwhile.
    std::lock_guard lock(settingsLock_);
    return sky_;
}

LayerPtr EditPipeline::StarsLayer() const {
    std::lock_guard lock(settingsLock_);
    return stars_;
}

int32_t EditPipeline::Channels() const {
    // Both layers are read under one hold of the lock, so the counts belong to one pair. A grey
    // sky with colour stars gives 3.
    std::lock_guard lock(settingsLock_);
    const int32_t sky = static_cast<int32_t>(sky_->Planes().size());
    return stars_ ? std::max(sky, static_cast<int32_t>(stars_->Planes().size())) : sky;
}

LayerLook EditPipeline::SkyLayerLook() const { return Read(settings_.SkyLook); }
void EditPipeline::SetSkyLayerLook(const LayerLook& look) { Write(settings_.SkyLook, look); }
LayerLook EditPipeline::StarsLayerLook() const { return Read(settings_.StarsLook); }
void EditPipeline::SetStarsLayerLook(const LayerLook& look) { Write(settings_.StarsLook, look); }
std::optional<Stretch::Curve> EditPipeline::PinnedSkyFit() const { return Read(settings_.Pinned); }
void EditPipeline::SetPinnedSkyFit(std::optional<Stretch::Curve> fit) { Write(settings_.Pinned, fit); }
// The noise and peak recorded by the first sky fit. While a later sky's peak stays within a factor
// of eight, FitSky raises a lower noise to this reference.
double EditPipeline::SkyNoiseReference() const { return Read(skyNoiseReference_); }
void EditPipeline::SetSkyNoiseReference(double noise) { Write(skyNoiseReference_, noise); }
double EditPipeline::SkyNoiseReferencePeak() const { return Read(skyNoiseReferencePeak_); }
void EditPipeline::SetSkyNoiseReferencePeak(double peak) { Write(skyNoiseReferencePeak_, peak); }
bool EditPipeline::HideStars() const { return Read(settings_.HideStars); }
void EditPipeline::SetHideStars(bool hide) { Write(settings_.HideStars, hide); }
bool EditPipeline::StarsOnly() const { return Read(settings_.StarsOnly); }
void EditPipeline::SetStarsOnly(bool only) { Write(settings_.StarsOnly, only); }
bool EditPipeline::FitFullResolution() const { return Read(settings_.FitFullResolution); }
void EditPipeline::SetFitFullResolution(bool full) { Write(settings_.FitFullResolution, full); }

double EditPipeline::NoiseRatio() const { return noiseRatio_.load(); }
// The ratio says how many times the reference noise exceeds the measured one. Anything below 1,
// infinite or NaN is stored as 1, which means no correction.
void EditPipeline::SetNoiseRatio(double ratio) { noiseRatio_.store(std::isfinite(ratio) && ratio >= 1 ? ratio : 1.0); }

// Needs renderLock_, as the renders read and write these under it. The remembered baseline and the
// noise reference are kept, so a replaced sky can still be fitted like the one before it.
void EditPipeline::ClearCaches() {
    fitCache_.clear();
    channelFitCache_.clear();
    toneMaskCache_.reset();
    skyMaskCache_.reset();
    starsMaskCache_.reset();
    skyMeasures_.clear();
    skyPreview_.reset();
    starsPreview_.reset();
    skyBase_.reset();
    binnedScales_.reset();
}

// Gives the stars the sky's preview grid, since the preview blends the two value by value. Set and
// SetStars call this before they store anything, so the exception leaves the old pair in place.
LayerPtr EditPipeline::BinLikeSky(const LayerPtr& stars, const EditLayer& sky) const {
    if (!stars) return nullptr;
    if (stars->Width() != sky.Width() || stars->Height() != sky.Height()) {
        throw ArgumentError("The stars layer is not the picture's size. (Parameter 'layer')");
    }
    // IsStars is part of the test because stars are binned in their own way: a sky layer handed in
    // as stars is wrapped anew even if its grid already matches.
    if (stars->IsStars() && stars->Binning() == sky.Binning() && stars->BinnedWidth() == sky.BinnedWidth() &&
        stars->BinnedHeight() == sky.BinnedHeight()) {
        return stars;
    }
    return stars->WithStarsBinning(sky.Binning(), sky.BinnedWidth(), sky.BinnedHeight());
}

void EditPipeline::SetLayers(LayerPtr sky, LayerPtr stars) {
    std::lock_guard lock(settingsLock_);
    sky_ = std::move(sky);
    stars_ = std::move(stars);
}

void EditPipeline::Set(LayerPtr sky, LayerPtr stars) {
    if (!sky) throw ArgumentError("A picture needs a sky layer. (Parameter 'sky')");
    std::lock_guard lock(renderLock_);
    LayerPtr binnedStars = BinLikeSky(stars, *sky);
    const LayerPtr old = SkyLayer();
    // A baseline brought back from a project counts as remembered, as the one this pipeline fitted.
    const auto oldBaseline = old->SkyBaseline();
    // A new sky without a baseline, such as one made by a geometric edit, takes over the old sky's
    // neutralised flag and baseline. The next FitSky then anchors on the old floor, noise and
    // scale, whatever it measures in the new pixels. A pre-stretched look is left out because its
    // curve comes from the settings alone.
    if (old != sky && old->SkyNeutralized() && !CopySettings().SkyLook.IsPreStretched && !sky->SkyBaseline() &&
        (baselineSample_ || (oldBaseline && !oldBaseline->Sample && oldBaseline->SampleStatistics))) {
        sky->PreserveSkyFrom(*old);
    }
    SetLayers(std::move(sky), std::move(binnedStars));
    ClearCaches();
}

void EditPipeline::SetStars(LayerPtr stars) {
    std::lock_guard lock(renderLock_);
    LayerPtr sky = SkyLayer();
    LayerPtr binnedStars = BinLikeSky(stars, *sky);
    SetLayers(std::move(sky), std::move(binnedStars));
    // The sky's fit goes too, although its layer is the same: WhitePeak lets brighter stars raise
    // the sky's white, and the fit cache's key names the sky but not the stars.
    ClearCaches();
}

void EditPipeline::PixelsChanged() {
    // The mutex is not recursive. A caller that already holds it has to pass its lock to the
    // overload below, or it would block on itself.
    std::unique_lock lock(renderLock_);
    PixelsChanged(lock);
}

void EditPipeline::PixelsChanged(const std::unique_lock<std::mutex>& held) {
    // The lock passed in is the proof that the caller holds this pipeline's mutex; one on another
    // mutex, or one already released, is refused.
    if (held.mutex() != &renderLock_ || !held.owns_lock()) throw ArgumentError("The render lock is not held. (Parameter 'held')");
    // An in-place change keeps the layer's id, so the keys cannot notice it and whatever was read
    // from pixels is dropped here. The two fit caches stay, so the curves do not shift under an
    // edit.
    toneMaskCache_.reset();
    skyMaskCache_.reset();
    starsMaskCache_.reset();
    skyMeasures_.clear();
    skyPreview_.reset();
    starsPreview_.reset();
    skyBase_.reset();
    binnedScales_.reset();
}

void EditPipeline::ResetSkyBaseline() {
    std::lock_guard lock(renderLock_);
    // Forgets just what this pipeline remembers. A baseline stored in the layer still governs its
    // fit, and the noise reference stays. The remembered channel scale needs no reset, as it is
    // read only when a sample is present.
    baselineSample_.reset();
    baselineSkyMedian_ = kNaN;
    baselineSkySigma_ = kNaN;
}

std::optional<std::vector<float>> EditPipeline::LinearAt(bool stars, int32_t x, int32_t y) const {
    const LayerPtr layer = stars ? StarsLayer() : SkyLayer();
    if (!layer || x < 0 || y < 0 || x >= layer->Width() || y >= layer->Height()) return std::nullopt;
    // y counts from the top, but the planes start with the bottom row. In a 50 × 100 layer the
    // pixel (7, 0) lies in stored row 99, at index 99 × 50 + 7 = 4957.
    const size_t i = static_cast<size_t>(layer->Height() - 1 - y) * layer->Width() + x;
    std::vector<float> values;
    for (const auto& p : layer->Planes()) values.push_back((*p)[i]);
    return values;
}

// ---- Fits -----------------------------------------------------------------------------------

Stretch::Curve EditPipeline::FitOf(LayerKind kind) {
    // Takes the lock for outside callers. Code that already runs under renderLock_ calls
    // FitOfLocked directly, since a second lock on the same thread would hang.
    std::lock_guard lock(renderLock_);
    return FitOfLocked(kind, CopySettings());
}

std::array<Stretch::Curve, 3> EditPipeline::ChannelFitsOf(const LayerLook& look) {
    std::lock_guard lock(renderLock_);
    return ChannelFitsLocked(look, CopySettings());
}

Stretch::Curve EditPipeline::FitOfLocked(LayerKind kind, const Settings& settings) {
    // A pinned curve is returned before the layer is touched, so it also skips the neutralisation,
    // the measuring and the storing of a baseline.
    if (kind == LayerKind::Sky && settings.Pinned) return *settings.Pinned;
    const LayerPtr layer = kind == LayerKind::Sky ? SkyLayer() : StarsLayer();
    if (!layer) throw InvalidOperationError("There is no stars layer.");
    const LayerLook& look = kind == LayerKind::Sky ? settings.SkyLook : settings.StarsLook;
    const LayerFitKey key = look.FitKey();
    for (const FitEntry& e : fitCache_) {
        if (e.Kind == kind && e.LayerId == layer->Id() && e.Key == key) return e.Fit;
    }
    const Stretch::Curve fit =
        kind == LayerKind::Stars ? FitStars(*layer, look, settings) : FitSky(*layer, look, true, settings);
    // FitStars may have added the sky's entry in the meantime, so no reference into the cache is
    // held across the fit.
    fitCache_.push_back({kind, layer->Id(), key, fit});
    return fit;
}

std::array<Stretch::Curve, 3> EditPipeline::ChannelFitsLocked(const LayerLook& look, const Settings& settings) {
    // Called for its effects, not its result: a first sky fit neutralises the planes and sets
    // noiseRatio_, and the channel fits below read both.
    FitOfLocked(LayerKind::Sky, settings);
    const LayerPtr sky = SkyLayer();
    const LayerFitKey key = look.FitKey();
    for (const ChannelFitEntry& e : channelFitCache_) {
        if (e.LayerId == sky->Id() && e.Key == key) return e.Fits;
    }
    // A grey sky fills just the first entry; the other two keep the default curve.
    std::array<Stretch::Curve, 3> fits;
    // Aims at the sky's own binning: 6000 pixels binned by 4 give a preview width of 1500, from
    // which the channel layer gets 4 again. The minimum of 64 keeps a narrow picture's width
    // usable.
    const int32_t previewWidth = std::max(64, sky->Width() / sky->Binning());
    // The channels' fits are independent (a channel's own layer, nothing of the pipeline's
    // written): side by side.
    tbb::parallel_for(size_t{0}, std::min<size_t>(3, sky->Planes().size()), [&](size_t c) {
        // Shares the plane without copying it. With one plane FitSky does not neutralise, and with
        // a new id it leaves skyMeasures_ unwritten, which is what lets the channels run in
        // parallel.
        EditLayer channel({sky->Planes()[c]}, sky->Width(), sky->Height(), previewWidth, false);
        fits[c] = FitSky(channel, look, false, settings);
    });
    channelFitCache_.push_back({sky->Id(), key, fits});
    return fits;
}

// HideStars is not consulted, so hiding the stars does not shift the sky's stretch. With a sky
// peak of 0.6 and a stars peak of 0.9, both cases use 0.9.
double EditPipeline::WhitePeak(const EditLayer& layer) const {
    const LayerPtr stars = StarsLayer();
    return stars && stars->Peak() > layer.Peak() ? stars->Peak() : layer.Peak();
}

// Chooses the floor, noise, sample and scale, then builds the curve from them. With useBaseline
// they come from the layer's baseline, from this pipeline's memory or from fresh measures, in that
// order. Without it, as for single channels, the measures are used directly and nothing is stored.
Stretch::Curve EditPipeline::FitSky(EditLayer& layer, const LayerLook& look, bool useBaseline,
                                    const Settings& settings) {
    if (look.IsPreStretched) {
        // Pixels that are already stretched are not measured. A BlackClip of -2 puts black at
        // 0.05, and White may then go no lower than 0.10, so the two never meet. A positive
        // BlackClip leaves black at 0.
        const double b = Clamp(-0.025 * look.BlackClip, 0, 0.45);
        Stretch::Curve c;
        c.DataMax = 1;
        c.Black = b;
        c.White = Clamp(look.White, std::min(b + 0.05, 0.99), 1);
        c.Midtone = Clamp(1 - look.Brightness, 0.05, 0.95);
        c.Median = 0.14;
        c.Noise = 0.02;
        c.Beta = 0;
        c.Toe = 0;
        return c;
    }
    if (layer.Planes().size() == 3 && !layer.IsStars() &&
        layer.NeutralizeOnce([](EditLayer& l) { stats::NeutralizeSkyPlanes(l); })) {
        // Reached only if this call changed the planes: measures taken before that describe pixels
        // that no longer exist.
        std::erase_if(skyMeasures_, [&](const SkyMeasures& m) { return m.LayerId == layer.Id(); });
    }
    const bool full = settings.FitFullResolution;
    // The per-channel fits measure layers of their own, made anew each time: only the sky's
    // measures are kept.
    const bool keep = layer.Id() == SkyLayer()->Id();
    const auto known = std::find_if(skyMeasures_.begin(), skyMeasures_.end(), [&](const SkyMeasures& m) {
        return keep && m.LayerId == layer.Id() && m.FullResolution == full;
    });
    SkyMeasures measures;
    if (known != skyMeasures_.end()) {
        measures = *known;
    } else {
        // Three independent measures of the same planes, mostly serial selections: side by side.
        measures.LayerId = layer.Id();
        measures.FullResolution = full;
        // Each task writes members of its own, so measures needs no lock. The neutralisation above
        // must be finished by now, as the tasks read the planes it changes.
        tbb::parallel_invoke([&] { measures.Sample = stats::LuminanceSample(layer, full); },
                             [&] {
                                 measures.ChannelScale =
                                     layer.Planes().size() == 3 ? stats::NoisiestChannelScale(layer, full) : 1.0;
                             },
                             [&] { measures.FloorAndNoise = stats::DarkSkyFloorAndNoise(layer, full); });
        if (keep) {
            // Leaves at most two entries, the current sky measured binned and at full resolution.
            std::erase_if(skyMeasures_, [&](const SkyMeasures& m) { return m.LayerId != layer.Id(); });
            skyMeasures_.push_back(measures);
        }
    }
    std::shared_ptr<std::vector<float>> sample = measures.Sample;
    double scale = measures.ChannelScale;
    const std::pair<double, double> measured = measures.FloorAndNoise;
    double floor = measured.first, noise = measured.second;
    std::optional<Stretch::Statistics> restored;
    const double ratioNow = noiseRatio_.load();
    if (!useBaseline) {
        // A single channel gets the correction the whole sky received: with a ratio of 2, a
        // measured noise of 0.001 counts as 0.002.
        if (std::isfinite(noise)) noise *= ratioNow;
    } else {
        if (const auto baseline = layer.SkyBaseline()) {
            // A baseline from a saved project has figures in place of a sample and takes the
            // restored path further down. The cast drops const, but the sample is never written
            // to: raising its peak works on a copy.
            if (!baseline->Sample && baseline->SampleStatistics) restored = baseline->SampleStatistics;
            else sample = std::const_pointer_cast<std::vector<float>>(baseline->Sample);
            floor = baseline->SkyMed;
            noise = baseline->SkySig;
            scale = baseline->ChannelScale;
        } else {
            const double peak = WhitePeak(layer);
            const double reference = SkyNoiseReference(), referencePeak = SkyNoiseReferencePeak();
            // Decides whether the reference still fits this picture. With a reference peak of 0.8,
            // peaks between 0.1 and 6.4 qualify; outside that range the brightness scale is taken
            // as new and a new reference is recorded.
            const bool applies = reference > 0 && referencePeak > 0 && 0 < peak && referencePeak / 8 < peak &&
                                 peak < 8 * referencePeak;
            // Captures by reference, so it stores the values as they stand at the call. In the
            // branch that corrects the noise, that is the noise after scaling.
            const auto remember = [&] {
                baselineSample_ = sample;
                baselineSkyMedian_ = floor;
                baselineSkySigma_ = noise;
                baselineChannelScale_ = scale;
            };
            // A new layer whose floor is near the remembered one counts as the same sky and takes
            // over all four remembered values. For a remembered floor of 0.010 that means between
            // 0.007 and 0.014. noiseRatio_ keeps its earlier value.
            if (applies && baselineSample_ && baselineSkyMedian_ > 0 && std::isfinite(floor) &&
                0.7 * baselineSkyMedian_ < floor && floor < 1.4 * baselineSkyMedian_) {
                sample = baselineSample_;
                floor = baselineSkyMedian_;
                noise = baselineSkySigma_;
                scale = baselineChannelScale_;
            } else if (applies) {
                // A reference of 0.004 and a measured noise of 0.001 give a ratio of 4. The fit
                // then works with a noise of 0.004 and receives the ratio separately. Noise at or
                // above the reference is left alone.
                const double ratio = std::isfinite(noise) && noise > 0 && noise < reference ? reference / noise : 1.0;
                noiseRatio_.store(ratio);
                if (std::isfinite(noise)) noise *= ratio;
                remember();
            } else {
                // An unusable noise is stored as NaN, so the next fit of a layer without a
                // baseline comes back here and tries again.
                SetSkyNoiseReference(std::isfinite(noise) && noise > 0 ? noise : kNaN);
                SetSkyNoiseReferencePeak(peak);
                noiseRatio_.store(1);
                remember();
            }
            // From now on this layer's fits read the baseline, whatever strokes do to its pixels.
            // It is stored before the peak is raised below, so later stars with another peak start
            // again from the unraised sample.
            layer.SetSkyBaseline(SkyStretchBaseline{sample, floor, noise, scale, std::nullopt});
        }
        const double peak = WhitePeak(layer);
        if (restored) {
            // The sample's figures as they would read with its first element raised to the peak:
            // every one of them is normalised to the sample's largest value.
            if (peak > restored->DataMax && restored->DataMax > 0) {
                // With DataMax 0.5 and a peak of 1, k is 0.5 and a median of 0.2 becomes 0.1: the
                // same light on a scale twice as long.
                const double k = restored->DataMax / peak;
                restored->Median *= k;
                restored->Noise *= k;
                restored->Low *= k;
                restored->P5 *= k;
                restored->P20 *= k;
                restored->DataMax = peak;
            }
            return Stretch::Fit(*restored, look.Mode == StretchMode::Hypermetric, look.Brightness,
                                look.BlackClip * scale, look.White, floor, noise, noiseRatio_.load());
        }
        // The first element is the sample's largest value. If the stars reach 0.9 and the sky's
        // sample 0.6, it becomes 0.9, so the curve's white covers both layers.
        if (!sample->empty() && peak > (*sample)[0]) {
            // The same vector may be held by the layer's baseline, skyMeasures_ and
            // baselineSample_, so it must not be changed in place.
            auto copy = std::make_shared<std::vector<float>>(*sample);
            (*copy)[0] = static_cast<float>(peak);
            sample = std::move(copy);
        }
    }
    // The sample is passed as an image one row high. The channel scale widens the black clip: a
    // BlackClip of -2 with a scale of 1.5 acts as -3.
    return Stretch::Build(*sample, static_cast<int32_t>(sample->size()), 1, 1, look.Mode == StretchMode::Hypermetric,
                          look.Brightness, look.BlackClip * scale, look.White, floor, noise, noiseRatio_.load());
}

Stretch::Curve EditPipeline::FitStars(EditLayer& layer, const LayerLook& look, const Settings& settings) {
    // Read before sampling. If the flag turns out set later, whether by this call or by another
    // pipeline, the first sample may hold old pixels and is taken again.
    const bool alreadyNeutralized = layer.SkyNeutralized();
    auto sample = stats::LuminanceSample(layer, true);
    const auto sortedValues = [](const std::vector<float>& s) {
        std::vector<float> v;
        // Starts at 1 because element 0 is the peak, not an ordinary pixel. Zeros, negative values
        // and NaN are left out, so the percentiles describe the lit pixels.
        for (size_t i = 1; i < s.size(); ++i)
            if (s[i] > 0) v.push_back(s[i]);
        std::sort(v.begin(), v.end());
        return v;
    };
    double peak = (*sample)[0];
    if (!(peak > 0)) return NeutralCurve();
    std::vector<float> values = sortedValues(*sample);
    const auto fallback = [&] {
        Stretch::Curve c{peak, 0, 0.5, look.White, 0, 0, 0, 0};
        return c;
    };
    // Too few lit pixels for percentiles: the curve then simply runs from 0 to the peak with a
    // neutral midtone.
    if (values.size() < 16) return fallback();
    if (layer.Planes().size() == 3) {
        // Waits for a neutralisation another pipeline has started on the same layer, then
        // samples the finished planes.
        layer.NeutralizeOnce([](EditLayer& l) { stats::RemoveStarsResidualPedestals(l); });
        if (!alreadyNeutralized && layer.SkyNeutralized()) {
            sample = stats::LuminanceSample(layer, true);
            peak = (*sample)[0];
            values = sortedValues(*sample);
            if (values.size() < 16) return fallback();
        }
    }
    const auto [floor, noise] = stats::DarkStarsResidualFloor(layer);
    const size_t n = values.size();
    // Truncates to an index and caps it at the last one. With 16 values, 0.9995 gives 15.992 and
    // so index 15.
    const auto at = [&](double q) { return static_cast<double>(values[std::min(n - 1, static_cast<size_t>(q * n))]); };
    const double p65 = at(0.65), p85 = at(0.85), p96 = at(0.96), p9995 = at(0.9995);
    // The highest of three limits wins. With a floor of 0.001 and a noise of 0.0004 the first is
    // 0.002, which beats a p65 of 0.0015. The last limit keeps black above zero even for a
    // perfectly dark background.
    const double black = std::max({floor + 2.5 * noise, p65, peak * 1e-6});
    // White is at least ten times black, so g stays at or below 0.1. With black 0.002 and p9995
    // 0.5, w is 0.5 and g is 0.004.
    const double w = std::max(p9995, 10 * black);
    const double g = Clamp(black / w, 0, 0.15);
    const double h = Clamp(look.Brightness, 0.01, 0.9);
    double s = 0;
    const LayerPtr sky = SkyLayer();
    // If one object serves as both sky and stars, as when Thumbnail is given a stars layer, there
    // is no separate sky to compare with and s stays 0.
    if (sky.get() != &layer && sky->Peak() > 0) {
        const Stretch::Curve skyFit = FitOfLocked(LayerKind::Sky, settings);
        // The curve's noise is a fraction of DataMax; the product brings it back to the linear
        // units that m uses.
        if (skyFit.Noise > 0 && skyFit.DataMax > 0) s = skyFit.Noise * skyFit.DataMax;
    }
    double m = std::max({p96 - black, p85 - black, 1e-5 * w});
    // Ties the level of faint stars to six times the sky's noise, but no further than 0.35 to 2.5
    // times the level measured. For m 0.01 and s 0.002 the result is 0.012, inside 0.0035 to
    // 0.025.
    if (s > 0) m = Clamp(6 * s, 0.35 * m, 2.5 * m);
    // Turns m into a fraction of the range from black to white: 0.012 with black 0.002 and white
    // 0.5 becomes about 0.024.
    m = Clamp(m / std::max(w - black, 1e-6), 1e-4, 0.95);
    // The display level that m should reach: a brightness of 0.25 gives 0.188.
    const double o = Clamp(0.72 * h + 0.008, 0.008, 0.5);
    Stretch::Curve c;
    c.DataMax = w;
    c.Black = g;
    c.White = Clamp(look.White, 0.2, 1);
    c.Median = g;
    c.Noise = std::max(noise / w, 1e-6);
    c.Toe = 0;
    if (look.Mode == StretchMode::Mtf) {
        // The midtones transfer function solved for the midtone that sends m to o. For m 0.1 and o
        // 0.25 it is 0.075 / 0.3 = 0.25.
        c.Midtone = Clamp(m * (1 - o) / std::max(m - 2 * o * m + o, 1e-6), 1e-6, 0.999);
        c.Beta = 0;
    } else {
        c.Midtone = 0.5;
        // Same goal as the midtone above, with the hyperbolic strength solved so that m lands on
        // o.
        c.Beta = Clamp(stats::SolveStarsHyperbolicBeta(m, o), 1, 600);
    }
    return c;
}

// ---- Plans and frames -----------------------------------------------------------------------

std::shared_ptr<const std::vector<float>> EditPipeline::ToneMaskOf(const Plan& plan, const LayerLook& look) {
    const LayerFitKey key = look.FitKey();
    // Hands out the same vector again, not an equal one. The sky mask's key and the preview's key
    // compare this mask by address, so a fresh copy would make both miss.
    if (toneMaskCache_ && toneMaskCache_->first == key) return toneMaskCache_->second;
    // The tone mask is the binned sky's fifth scale; the first four are kept for the sky mask.
    const LayerPtr sky = SkyLayer();
    const LayerView view = ViewOf(*sky, false);
    auto scales = std::make_shared<masks::LuminanceScales>(
        masks::LuminanceScalesOf(view, plan, {0, 0, view.Width, view.Height, 1}, 4));
    auto mask = std::make_shared<const std::vector<float>>(masks::ToneMaskFrom(*scales));
    // Left for the BuildMasks call of the same render, which checks the layer and fit before using
    // it. The tone mask has to be made first, because the scales are moved away here.
    binnedScales_ = KeptScales{sky->Id(), FitNumbers(plan.StretchFit), std::move(scales)};
    toneMaskCache_.reset();
    toneMaskCache_.emplace(key, mask);
    return mask;
}

// The stars layer must exist when its plan is asked for: BuildFrame and RenderLayerOnly check that
// before they call.
Plan EditPipeline::PlanOf(LayerKind kind, const Settings& settings) {
    const bool stars = kind == LayerKind::Stars;
    const LayerPtr layer = stars ? StarsLayer() : SkyLayer();
    const LayerLook& look = stars ? settings.StarsLook : settings.SkyLook;
    const int planes = static_cast<int>(layer->Planes().size());
    Plan plan = Plan::Of(FitOfLocked(kind, settings), look, planes, kind);
    // Separate channel curves need a linear colour sky and cost three more fits, so they are made
    // only when the setting is above zero.
    if (!stars && planes == 3 && !look.IsPreStretched && look.ChannelStretch > 0) {
        plan.ChannelFits = ChannelFitsLocked(look, settings);
        plan.ChannelLevels = {StretchLevels((*plan.ChannelFits)[0]), StretchLevels((*plan.ChannelFits)[1]),
                              StretchLevels((*plan.ChannelFits)[2])};
        plan.ChannelStretch = Clamp(look.ChannelStretch, 0, 1);
    }
    if (stars) {
        if (planes == 3 && look.HaloMagenta > 1e-4) plan.HaloMagenta = Clamp(look.HaloMagenta, 0, 1);
        if (look.StarReduce > 1e-4) plan.StarReduce = Clamp(look.StarReduce, 0, 1);
    } else if (look.HasLocalTone()) {
        plan.Shadows = Clamp(look.Shadows, -1, 1);
        plan.Highlights = Clamp(look.Highlights, -1, 1);
        plan.DarkStructures = Clamp(look.DarkStructures, 0, 1);
        plan.FineDetail = Clamp(look.FineDetail, 0, 1);
        // Comes last because ToneMaskOf reads the sky through this plan, which already holds its
        // fit.
        plan.ToneMask = ToneMaskOf(plan, look);
    }
    return plan;
}

// Leaves both masks empty. BuildMasks has to follow, as it makes them from these plans and also
// completes the stars plan's CoreTint.
EditPipeline::Frame EditPipeline::BuildFrame(bool fullResolution, bool withStars, const Settings& settings) {
    const LayerPtr sky = SkyLayer();
    const LayerPtr stars = StarsLayer();
    Frame frame;
    frame.Sky = ViewOf(*sky, fullResolution);
    frame.SkyPlan = PlanOf(LayerKind::Sky, settings);
    if (withStars && stars) {
        frame.Stars = ViewOf(*stars, fullResolution);
        frame.StarsPlan = PlanOf(LayerKind::Stars, settings);
    }
    frame.Compose.StarsOnly = settings.StarsOnly;
    frame.Compose.Opacity = settings.StarsLook.Opacity;
    return frame;
}

namespace {

// A render's masks go back to the scratch keeper once the render (or the mask cache) lets go.
std::shared_ptr<const std::vector<float>> Shared(std::optional<std::vector<float>> mask) {
    if (!mask) return nullptr;
    return ScratchBuffers::Adopt(std::move(*mask));
}

}  // namespace

// keep is true for the whole preview, whose masks are likely to be asked for again. Crops and
// full-size renders pass false, so they neither use nor replace the preview's masks.
void EditPipeline::BuildMasks(Frame& frame, const MaskRegion& region, bool keep) {
    const LayerPtr sky = SkyLayer();
    const BinnedSize binned{sky->BinnedWidth(), sky->BinnedHeight()};
    // Everything a sky mask is made of: the layer, its fit, the plan's tone values and the region.
    MaskKey skyKey{sky->Id(), FitNumbers(frame.SkyPlan.StretchFit), frame.SkyPlan.ToneMask.get()};
    for (double v : {frame.SkyPlan.HighlightCompress, frame.SkyPlan.Shadows, frame.SkyPlan.Highlights,
                     frame.SkyPlan.DarkStructures, frame.SkyPlan.FineDetail})
        skyKey.Numbers.push_back(v);
    for (int32_t v : {region.X0, region.Y0, region.Width, region.Height, region.Step, binned.Width, binned.Height})
        skyKey.Numbers.push_back(v);
    // The scales of a tone mask made for this render serve a sky mask of the binned view.
    const std::optional<KeptScales> made = std::exchange(binnedScales_, std::nullopt);
    // Size alone is not enough: with a binning of 1 the full view is as large as the binned one,
    // but its rows run the other way. The scales have been taken out of the member by now, so if
    // they do not fit they are freed when this call ends.
    const bool binnedView = frame.Sky.Width == binned.Width && frame.Sky.Height == binned.Height && !frame.Sky.BottomFirst;
    const std::shared_ptr<masks::LuminanceScales> scales =
        made && binnedView && region.X0 == 0 && region.Y0 == 0 && region.Step == 1 && made->LayerId == sky->Id() &&
                made->Fit == FitNumbers(frame.SkyPlan.StretchFit)
            ? made->Scales
            : nullptr;
    if (keep && skyMaskCache_ && skyMaskCache_->Key == skyKey) {
        frame.SkyMask = skyMaskCache_->Mask;
    } else {
        frame.SkyMask = Shared(masks::SkyRatio(frame.Sky, frame.SkyPlan, region, binned, scales.get()));
        if (keep) skyMaskCache_ = MaskCacheEntry{skyKey, frame.SkyMask, nullptr};
    }
    // The cached stars mask is left alone here, so stars that are hidden and shown again can find
    // it.
    if (!frame.Stars || !frame.StarsPlan) return;
    Plan& stars = *frame.StarsPlan;
    MaskKey starsKey{StarsLayer()->Id(), FitNumbers(stars.StretchFit), nullptr};
    for (double v : {stars.ColorKeep, stars.CoreSoftness, stars.StarReduce, stars.StarReduceHalo ? 1.0 : 0.0})
        starsKey.Numbers.push_back(v);
    for (int32_t v : {region.X0, region.Y0, region.Width, region.Height, region.Step, sky->Binning()})
        starsKey.Numbers.push_back(v);
    if (keep && starsMaskCache_ && starsMaskCache_->Key == starsKey) {
        frame.StarsMask = starsMaskCache_->Mask;
        // StarsRatio also works out the plan's CoreTint. A cache hit skips that call, so the tint
        // must be put back with the mask.
        stars.CoreTint = starsMaskCache_->CoreTint;
    } else {
        frame.StarsMask = Shared(masks::StarsRatio(*frame.Stars, stars, region, sky->Binning()));
        if (keep) starsMaskCache_ = MaskCacheEntry{starsKey, frame.StarsMask, stars.CoreTint};
    }
}

// ---- Renders --------------------------------------------------------------------------------

bool EditPipeline::LayerPreview::operator==(const LayerPreview& other) const {
    // Values is not compared, as it is the result and not part of the key. Masks compare by
    // pointer; the key holds a share of them, so an address cannot be reused while it is still
    // being compared.
    return LayerId == other.LayerId && Width == other.Width && Height == other.Height && Look == other.Look &&
           Fits == other.Fits && Mask == other.Mask && CoreTint == other.CoreTint && ToneMask == other.ToneMask;
}

EditPipeline::LayerPreview EditPipeline::PreviewKey(const EditLayer& layer, const LayerLook& look, const Plan& plan,
                                                    const std::shared_ptr<const std::vector<float>>& mask) {
    LayerPreview key;
    key.LayerId = layer.Id();
    key.Width = layer.BinnedWidth();
    key.Height = layer.BinnedHeight();
    key.Look = look;
    // Opacity is applied when the layers are blended, not when they are rendered. Fixing it at 1
    // lets a change of opacity reuse the kept values.
    key.Look.Opacity = 1;
    key.Fits = FitNumbers(plan.StretchFit);
    if (plan.ChannelFits)
        for (const Stretch::Curve& c : *plan.ChannelFits)
            for (double v : FitNumbers(c)) key.Fits.push_back(v);
    key.Mask = mask;
    key.CoreTint = plan.CoreTint;
    key.ToneMask = plan.ToneMask;
    return key;
}

bool EditPipeline::LayerBase::SameMaking(const LayerBase& other) const {
    return LayerId == other.LayerId && Width == other.Width && Height == other.Height && Numbers == other.Numbers &&
           Tables == other.Tables && Mask == other.Mask && CoreTint == other.CoreTint;
}

// Unlike PreviewKey this leaves out the look itself and lists just the numbers and tables used
// before the colour steps. That is why a change of colour settings can still match.
EditPipeline::LayerBase EditPipeline::BaseKey(const EditLayer& layer, const Plan& plan,
                                              const std::shared_ptr<const std::vector<float>>& mask) {
    LayerBase key;
    key.LayerId = layer.Id();
    key.Width = layer.BinnedWidth();
    key.Height = layer.BinnedHeight();
    std::vector<double>& n = key.Numbers;
    n = FitNumbers(plan.StretchFit);
    // The flag comes before the optional numbers, so a plan without channel fits cannot be
    // mistaken for one whose numbers happen to line up.
    n.push_back(plan.ChannelFits ? 1 : 0);
    if (plan.ChannelFits)
        for (const Stretch::Curve& c : *plan.ChannelFits)
            for (double v : FitNumbers(c)) n.push_back(v);
    n.push_back(plan.ColourGains ? 1 : 0);
    if (plan.ColourGains) n.insert(n.end(), plan.ColourGains->begin(), plan.ColourGains->end());
    for (double v : {plan.ColorKeep, plan.CoreSoftness, plan.ChannelStretch}) n.push_back(v);
    for (bool b : {plan.IsLinearSky, plan.IsColour, plan.MasterIsIdentity, plan.ChannelIsIdentity[0],
                   plan.ChannelIsIdentity[1], plan.ChannelIsIdentity[2]})
        n.push_back(b ? 1 : 0);
    for (const Plan::Lut* table : {&plan.MasterLut, &plan.ChannelLuts[0], &plan.ChannelLuts[1], &plan.ChannelLuts[2]}) {
        // The four tables are joined into one list, so their lengths belong in the key: 2 and 3
        // entries would otherwise look like 3 and 2.
        n.push_back(static_cast<double>(table->size()));
        key.Tables.insert(key.Tables.end(), table->begin(), table->end());
    }
    key.Mask = mask;
    key.CoreTint = plan.CoreTint;
    return key;
}

PreviewImage EditPipeline::RenderPreview(std::stop_token stop) {
    std::lock_guard lock(renderLock_);
    if (stop.stop_requested()) throw CancelledError();
    const Settings settings = CopySettings();
    Frame frame = BuildFrame(false, !settings.HideStars, settings);
    const int32_t w = frame.Sky.Width, h = frame.Sky.Height;
    BuildMasks(frame, {0, 0, w, h, 1, stop}, true);
    const size_t values = static_cast<size_t>(w) * h * 3;
    // A layer whose look, fit, masks and pixels are those of the kept values is not rendered again.
    const auto kept = [&](std::optional<LayerPreview>& cache, const LayerPtr& layer, const LayerLook& look,
                          const Plan& plan, const std::shared_ptr<const std::vector<float>>& mask) {
        LayerPreview key = PreviewKey(*layer, look, plan, mask);
        if (cache && *cache == key && cache->Values.size() == values) return true;
        // On a miss the old storage is used again, which spares a large allocation at each change
        // of a slider. Its content is stale until the bands overwrite it.
        std::vector<float> storage = cache ? std::move(cache->Values) : std::vector<float>();
        storage.resize(values);
        key.Values = std::move(storage);
        cache = std::move(key);
        return false;
    };
    const bool skyKept = kept(skyPreview_, SkyLayer(), settings.SkyLook, frame.SkyPlan, frame.SkyMask);
    const bool withStars = frame.Stars && frame.StarsPlan;
    // The && matters: without stars the cache is not touched, so its values survive while the
    // stars are hidden.
    const bool starsKept =
        withStars && kept(starsPreview_, StarsLayer(), settings.StarsLook, *frame.StarsPlan, frame.StarsMask);
    // Values being made are not kept unless every band finishes.
    std::optional<LayerPreview> skyMade = skyKept ? std::nullopt : std::exchange(skyPreview_, std::nullopt);
    std::optional<LayerPreview> starsMade =
        !withStars || starsKept ? std::nullopt : std::exchange(starsPreview_, std::nullopt);
    // A colour sky whose look changed in its colour settings alone starts from its kept values
    // before the colour steps; those being made are kept only if every band finishes.
    std::optional<LayerBase> baseMade;
    bool baseKept = false;
    if (!skyKept && frame.SkyPlan.IsColour) {
        LayerBase key = BaseKey(*SkyLayer(), frame.SkyPlan, frame.SkyMask);
        // On a match the bands read the base and redo just the colour steps; otherwise they fill
        // it as they render.
        baseKept = skyBase_ && skyBase_->SameMaking(key) && skyBase_->Values.size() == values;
        if (!baseKept) {
            key.Values = skyBase_ ? std::move(skyBase_->Values) : std::vector<float>();
            key.Black = skyBase_ ? std::move(skyBase_->Black) : std::vector<unsigned char>();
            key.Values.resize(values);
            key.Black.resize(static_cast<size_t>(w) * h);
            skyBase_.reset();
            baseMade = std::move(key);
        }
    }
    // Null for a grey sky or one whose final values are kept. The pointer stays valid through the
    // bands, as baseMade is moved into the cache only after they end.
    LayerBase* const base = baseKept ? &*skyBase_ : baseMade ? &*baseMade : nullptr;
    float* const sky = skyKept ? skyPreview_->Values.data() : skyMade->Values.data();
    float* const stars = !withStars ? nullptr : starsKept ? starsPreview_->Values.data() : starsMade->Values.data();
    PreviewImage image;
    image.Width = w;
    image.Height = h;
    // Every byte is written by the bands.
    image.Bgra = ScratchBuffers::RentBytes(static_cast<size_t>(w) * h * 4);
    // StarsOnly counts only when stars are drawn. If they are hidden or absent, the sky is shown.
    const bool starsOnly = frame.Compose.StarsOnly && withStars;
    RunBands(
        h, 32,
        [&](int32_t first, int32_t rows) {
            const size_t offset = static_cast<size_t>(first) * w;
            float* skyBand = sky + offset * 3;
            float* starsBand = stars ? stars + offset * 3 : nullptr;
            if (!skyKept) {
                const BandBase band{base ? base->Values.data() + offset * 3 : nullptr,
                                    base ? base->Black.data() + offset : nullptr, baseKept};
                RenderBand(frame.Sky, frame.SkyPlan, 0, first, w, rows, skyBand,
                           frame.SkyMask ? frame.SkyMask->data() : nullptr, offset, base ? &band : nullptr);
            }
            if (withStars && !starsKept)
                RenderBand(*frame.Stars, *frame.StarsPlan, 0, first, w, rows, starsBand,
                           frame.StarsMask ? frame.StarsMask->data() : nullptr, offset);
            const size_t bandValues = static_cast<size_t>(w) * rows * 3;
            const float* out = skyBand;
            if (withStars) {
                // The blend goes to the thread's own buffer, so the kept values of both layers
                // stay unblended for the next preview.
                float* blended = BandBuffer(bandValues);
                ScreenBlend(starsOnly ? nullptr : skyBand, starsBand, frame.Compose.Opacity, bandValues, blended);
                out = blended;
            }
            ToBgra(out, image.Bgra.data() + offset * 4, static_cast<size_t>(w) * rows);
        },
        nullptr, stop);
    // A cancelled RunBands throws before this point. The half-made values are then dropped, and
    // the next preview renders the layer afresh.
    if (skyMade) skyPreview_ = std::move(skyMade);
    if (baseMade) skyBase_ = std::move(baseMade);
    if (starsMade) starsPreview_ = std::move(starsMade);
    return image;
}

PreviewImage EditPipeline::RenderCrop(int32_t x, int32_t y, int32_t width, int32_t height) {
    std::lock_guard lock(renderLock_);
    const Settings settings = CopySettings();
    const LayerPtr sky = SkyLayer();
    width = std::min(width, sky->Width());
    height = std::min(height, sky->Height());
    if (width <= 0 || height <= 0) return PreviewImage{};
    // The crop is moved inside, not cut: 500 columns asked for at x 1800 of a 2000 wide sky start
    // at 1500. The size has to be limited first, or the upper bound could fall below 0.
    x = std::clamp(x, 0, sky->Width() - width);
    y = std::clamp(y, 0, sky->Height() - height);
    Frame frame = BuildFrame(true, !settings.HideStars, settings);
    BuildMasks(frame, {x, y, width, height, sky->Binning()}, false);
    PreviewImage image;
    image.Width = width;
    image.Height = height;
    image.Bgra = ScratchBuffers::RentBytes(static_cast<size_t>(width) * height * 4);
    RunBands(height, 16, [&](int32_t first, int32_t rows) {
        float* out = BandBuffer(static_cast<size_t>(width) * rows * 3);
        frame.Band(x, y + first, width, rows, static_cast<size_t>(first) * width, out);
        ToBgra(out, image.Bgra.data() + static_cast<size_t>(first) * width * 4,
               static_cast<size_t>(width) * rows);
    });
    return image;
}

stacking::StretchedImage EditPipeline::RenderFull(const Progress& progress, std::stop_token stop,
                                                  const RowsReady& rowsReady) {
    std::lock_guard lock(renderLock_);
    const Settings settings = CopySettings();
    const LayerPtr sky = SkyLayer();
    const int32_t w = sky->Width(), h = sky->Height(), channels = Channels();
    if (stop.stop_requested()) throw CancelledError();
    // HideStars affects the preview and crops but not this render. StarsOnly still applies,
    // through Compose.
    Frame frame = BuildFrame(true, true, settings);
    if (stop.stop_requested()) throw CancelledError();
    BuildMasks(frame, {0, 0, w, h, sky->Binning(), stop}, false);
    std::vector<uint16_t> samples = FreshArray<uint16_t>(static_cast<size_t>(w) * h * channels);
    constexpr int32_t kBandRows = 16;
    // Which bands are done, for the rows finished at the top.
    std::vector<unsigned char> bandDone(rowsReady ? static_cast<size_t>((h + kBandRows - 1) / kBandRows) : 0);
    std::mutex doneLock;
    int32_t leadingBands = 0, reportedBands = 0;
    bool reporting = false;
    RunBands(
        h, kBandRows,
        [&](int32_t first, int32_t rows) {
            float* out = BandBuffer(static_cast<size_t>(w) * rows * 3);
            frame.Band(0, first, w, rows, static_cast<size_t>(first) * w, out);
            ToWordsRow(out, samples.data() + static_cast<size_t>(first) * w * channels, static_cast<size_t>(w) * rows,
                       channels);
            if (!rowsReady) return;
            // The lock also orders memory: the thread that reports sees the samples other threads
            // wrote before they marked their bands.
            std::unique_lock hold(doneLock);
            bandDone[static_cast<size_t>(first / kBandRows)] = 1;
            // Counts finished bands from the top without a gap. With bands 0, 2 and 3 done it
            // stands at 1; when band 1 ends it jumps to 4, and 64 rows can be reported.
            while (static_cast<size_t>(leadingBands) < bandDone.size() && bandDone[static_cast<size_t>(leadingBands)])
                ++leadingBands;
            // One band's thread at a time tells the listener, outside the lock, until no finished
            // rows are left untold; the others only mark their band. Every call ends before the
            // bands do, so the rows it reads are still there.
            if (reporting) return;
            reporting = true;
            while (reportedBands < leadingBands) {
                // Copied before unlocking, as other bands may raise leadingBands during the call.
                // The loop tests again under the lock and tells those rows next.
                const int32_t upTo = leadingBands;
                hold.unlock();
                // The last band may be short: 100 rows make 7 bands, and 7 × 16 = 112 is capped to
                // 100.
                rowsReady(samples.data(), std::min(h, upTo * kBandRows));
                hold.lock();
                reportedBands = upTo;
            }
            // Cleared under the same hold of the lock that found nothing left to tell, so a band
            // that finishes later starts reporting itself and no rows are missed.
            reporting = false;
        },
        &progress, stop);
    return stacking::StretchedImage(std::move(samples), w, h, channels);
}

LayerPlanes EditPipeline::RenderMergedPlanes(const Progress& progress, std::stop_token stop) {
    std::lock_guard lock(renderLock_);
    const Settings settings = CopySettings();
    const LayerPtr sky = SkyLayer();
    const int32_t w = sky->Width(), h = sky->Height(), channels = Channels();
    if (stop.stop_requested()) throw CancelledError();
    Frame frame = BuildFrame(true, true, settings);
    if (stop.stop_requested()) throw CancelledError();
    BuildMasks(frame, {0, 0, w, h, sky->Binning(), stop}, false);
    LayerPlanes planes(static_cast<size_t>(channels));
    for (auto& p : planes) p = std::make_shared<Plane>(FreshArray<float>(static_cast<size_t>(w) * h));
    RunBands(
        h, 16,
        [&](int32_t first, int32_t rows) {
            float* out = BandBuffer(static_cast<size_t>(w) * rows * 3);
            frame.Band(0, first, w, rows, static_cast<size_t>(first) * w, out);
            for (int32_t r = 0; r < rows; ++r) {
                // Rendered rows run from the top, layer planes from the bottom: with h 100, the
                // first row of the band at 16 goes to stored row 83.
                const size_t stored = static_cast<size_t>(h - 1 - (first + r)) * w;
                for (int32_t x = 0; x < w; ++x) {
                    const float* px = out + (static_cast<size_t>(r) * w + x) * 3;
                    // Zero and negative values become 1e-6. With one channel just the first of the
                    // three rendered values is stored.
                    for (int32_t c = 0; c < channels; ++c) (*planes[c])[stored + x] = std::max(px[c], 1e-6f);
                }
            }
        },
        &progress, stop);
    return planes;
}

PreviewImage EditPipeline::RenderLayerOnly(bool stars) {
    std::lock_guard lock(renderLock_);
    const Settings settings = CopySettings();
    const LayerPtr layer = stars ? StarsLayer() : SkyLayer();
    if (!layer) throw InvalidOperationError("There is no stars layer.");
    const LayerPtr sky = SkyLayer();
    const LayerView view = ViewOf(*layer, false);
    Plan plan = PlanOf(stars ? LayerKind::Stars : LayerKind::Sky, settings);
    const MaskRegion region{0, 0, view.Width, view.Height, 1};
    // PlanOf may have left the tone mask's scales behind. No BuildMasks follows here to take them,
    // so they are freed now.
    binnedScales_.reset();
    const std::optional<std::vector<float>> mask =
        stars ? masks::StarsRatio(view, plan, region, sky->Binning())
              : masks::SkyRatio(view, plan, region, {sky->BinnedWidth(), sky->BinnedHeight()});
    const int32_t w = view.Width, h = view.Height;
    PreviewImage image;
    image.Width = w;
    image.Height = h;
    image.Bgra.resize(static_cast<size_t>(w) * h * 4);
    RunBands(h, 32, [&](int32_t first, int32_t rows) {
        std::vector<float> out(static_cast<size_t>(w) * rows * 3);
        RenderBand(view, plan, 0, first, w, rows, out.data(), mask ? mask->data() : nullptr,
                   static_cast<size_t>(first) * w);
        ToBgra(out.data(), image.Bgra.data() + static_cast<size_t>(first) * w * 4, static_cast<size_t>(w) * rows);
    });
    return image;
}

PreviewImage EditPipeline::Thumbnail(const LayerPtr& layer, const LayerLook& look) {
    // A pipeline cannot exist without a sky, so the layer serves as both; only its stars side is
    // rendered.
    EditPipeline pipeline(layer);
    pipeline.SetFitFullResolution(true);
    pipeline.SetStarsLayerLook(look);
    pipeline.SetStars(layer);
    return pipeline.RenderLayerOnly(true);
}

// The pipeline is temporary, but the layer is the caller's own: unless a curve is pinned, a first
// fit may neutralise its colour planes in place.
PreviewImage EditPipeline::Thumbnail(const LayerPtr& layer, bool asStars, std::optional<Stretch::Curve> pinnedFit,
                                     Stretch::Curve* outFit) {
    EditPipeline pipeline(layer);
    pipeline.SetFitFullResolution(true);
    LayerLook look;
    look.Mode = StretchMode::Mtf;
    look.Brightness = 0.16;
    look.HighlightCompress = 0;
    look.ColorKeep = 0.35;
    look.Saturation = 1.05;
    pipeline.SetSkyLayerLook(look);
    PreviewImage image;
    if (asStars) {
        pipeline.SetStars(layer);
        image = pipeline.RenderLayerOnly(true);
    } else {
        // Without a pinned curve the sky is measured as usual.
        pipeline.SetPinnedSkyFit(pinnedFit);
        image = pipeline.RenderLayerOnly(false);
    }
    // Costs no second measurement: the render has left the curve in the fit cache, or the pinned
    // one is returned. It must come after the render, which has released the lock by now.
    if (outFit) *outFit = pipeline.FitOf(asStars ? LayerKind::Stars : LayerKind::Sky);
    return image;
}

}  // namespace halvora::engine::edit
