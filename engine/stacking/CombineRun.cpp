// The processor stacking run (FrameStacker::Combine) in named stages, as the GPU engine's run is:
// the first pass reads each frame (one or two ahead), checks its shape against the reference,
// measures it, aligns it, weighs it, normalises it and adds it to a clamped weighted running mean;
// the rejection pass integrates the used frames again, leaving out samples far from the mean of the
// other frames; then the planes and the result are assembled. Each stage is a method of one run
// object that owns the run's state, so a stage reads as the step it names.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <ios>
#include <limits>
#include <future>
#include <memory>
#include <mutex>
#include <new>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "core/Invariant.h"
#include "frames/ColourRender.h"
#include "frames/Debayer.h"
#include "frames/FrameBuffers.h"
#include "measure/StarDetector.h"
#include "measure/Stats.h"
#include "engine/stacking/FrameStacker.h"
#include "engine/stacking/ResampledFrames.h"
#include "engine/stacking/Stage4BackgroundAndWeighting.h"

namespace halvora::engine::stacking {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Buffers = FrameStacker::Buffers;
using Prepared = FrameStacker::Prepared;
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr size_t kAheadDepth = 2;
// Kept frames the rejection pass takes through the sums in one sweep.
constexpr int32_t kKeptGroup = 8;

// Seconds per named phase, measured from one lap to the next.
class Laps {
public:
    explicit Laps(std::map<std::string, double>& timings) : timings_(timings), last_(Clock::now()) {}
    void operator()(const std::string& name) {
        const auto now = Clock::now();
        timings_[name] += std::chrono::duration<double>(now - last_).count();
        last_ = now;
    }

private:
    std::map<std::string, double>& timings_;
    Clock::time_point last_;
};

// The read failures that make a single frame unusable rather than ending the run: the file could
// not be read, its data are damaged, or it uses a format the program does not handle. Anything
// else (a fault of the program, cancellation, exhausted memory) concerns the whole run.
bool IsFrameFailure(const std::exception_ptr& error, std::string& message) {
    try {
        std::rethrow_exception(error);
    } catch (const IoError& e) {
        message = e.what();
    } catch (const InvalidDataError& e) {
        message = e.what();
    } catch (const NotSupportedError& e) {
        message = e.what();
    } catch (const std::filesystem::filesystem_error& e) {
        message = e.what();
    } catch (const std::ios_base::failure& e) {
        message = e.what();
    } catch (...) {
        return false;
    }
    return true;
}

std::vector<std::span<const float>> ConstSpans(const std::vector<std::vector<float>>& planes) {
    return {planes.begin(), planes.end()};
}

std::vector<std::span<const float>> ConstSpans(const std::vector<std::span<float>>& planes) {
    return {planes.begin(), planes.end()};
}

bool IsUsed(const Prepared* state) { return state && state->Registration && state->Reason.empty(); }

// What the read-ahead made of a frame besides reading it: once the reference has fixed the
// stack's shape, the task also calibrates the frame and finds its stars, and once the reference is
// in (its stars, fluxes and sky tiles) it measures the frame's noise and sky, aligns it on the
// reference's stars, weighs it and normalises it, so that all of it overlaps the frames before it
// being added. It does exactly what the frame's own turn would (same
// masters, layout, defect scan and arithmetic); a frame that does not fit the reference is left to
// its turn, which refuses it as before, and so is the alignment through the frames aligned last
// (which depends on the frames before it), with the weighing and normalising after it.
struct Early {
    bool Done = false;
    HeaderMap Header;  // kept before preparing empties the image
    FrameStacker::Loaded Frame;
    std::optional<std::vector<FrameStacker::DefectFix>> Defects;
    TileBackground Background;
    std::vector<Star> Stars;
    double Fwhm = 0;
    std::exception_ptr Error;

    // The measuring, aligning, weighing and normalising done ahead.
    bool Measured = false;
    Prepared State;         // what those stages set, as far as they went
    double Noise = 0;
    bool Aligned = false;   // on the reference's stars directly
    std::string Refusal;    // why weighing refused the frame, or ""
    std::exception_ptr MeasureError;
};

struct Ahead {
    FrameStacker::Opening Read;
    Early Made;
};

// A frame refused at one of the first pass's stages; the pass goes on with the next frame.
struct Refused {};

class CombineRun {
public:
    CombineRun(std::span<const fs::path> frames, const CalibrationMasters* masters, const StackOptions& options,
               const FrameStacker::ProgressSink& progress, std::stop_token cancel,
               const FrameStacker::StepSink& onStep, const FrameStacker::RejectionSink& onRejection,
               RawCache* cache)
        : frames_(frames), masters_(masters), options_(options), progress_(progress), cancel_(std::move(cancel)),
          onStep_(onStep), onRejection_(onRejection), lap_(result_.Timings) {
        count_ = int32_t(std::min<size_t>(frames.size(), size_t(std::numeric_limits<int32_t>::max())));
        if (count_ == 0) throw ArgumentError("No frames to stack.");
        ref_ = std::clamp(options.ReferenceIndex, 0, count_ - 1);
        GatherNotes();
        order_ = FrameStacker::ProcessingOrder(count_, ref_);
        states_.resize(size_t(count_));
        firstPassCache_ = options.RejectOutliers ? cache : nullptr;
    }

    void FirstPass();
    void RejectionPass();
    StackResult Assemble();

private:
    // One frame's turn in the first pass, from its read to the numbers its stages share.
    struct Turn {
        int32_t Index = 0;
        bool IsReference = false;
        int32_t W = 0, H = 0, C = 1;
        bool Mosaic = false;
        Early Made;
        std::vector<std::span<float>> Planes;
        double Noise = 0, Fwhm = 0;
        Prepared& State;
        bool Normalised = false;  // by the read-ahead
    };

    void GatherNotes();
    const CalibrationMasters* MastersFor(int32_t i) const;
    void LetGoOfFrame();
    std::future<Ahead> StartAhead(int32_t index, bool prepare);
    void MeasureAhead(Early& made);
    void Refuse(Prepared& state, std::string reason);

    // First-pass stages of one frame, in order. Each either fills the turn or refuses the frame
    // (throwing Refused); failures that concern the whole run propagate.
    Ahead ReadFrame(int32_t k);
    void TakeShape(Turn& turn, FrameStacker::Opening& opening);
    void Calibrate(Turn& turn);
    void MeasureFrame(Turn& turn);
    void TakeMeasured(Turn& turn);
    void MeasureReference(Turn& turn, const std::vector<Star>& stars, double radius);
    void AlignFrame(Turn& turn, const std::vector<Star>& stars);
    void WeighFrame(Turn& turn, double radius);
    void NormaliseFrame(Turn& turn);

    // The arithmetic of those stages, on a frame's own state, so the read-ahead can run it too.
    void MeasureLevels(Prepared& state, FrameStacker::Loaded& frame, const TileBackground& background, int32_t w,
                       int32_t h, double& noise) const;
    std::optional<RegistrationResult> RegisterDirectly(const std::vector<Star>& stars);
    std::string Weigh(Prepared& state, const FrameStacker::Loaded& frame, int32_t w, int32_t h, double noise,
                      double fwhm, double radius, bool reference) const;
    void NormaliseOther(Prepared& state, std::vector<std::span<float>>& planes, int32_t w, int32_t h) const;
    double RadiusFor(int32_t channels) const;
    void AddFrame(Turn& turn);
    void ReportStep(const Prepared& state);

    // Rejection-pass stages of one used frame.
    bool IsKept(int32_t k) const;
    void ReadAheadAfter(int32_t k);
    std::vector<std::span<float>> ReadAgain(int32_t k, Prepared& state);
    void RejectFrame(int32_t k, Prepared& state, const std::vector<std::span<float>>& planes);
    void RejectKept(int32_t k, int32_t end);
    std::unique_ptr<RejectionMarks> NewMarks() const;
    void ReportRejection(int32_t k, const Prepared& state, const RejectionMarks& marks) const;

    // Assembly.
    void FinalSnapshot(const std::vector<std::span<const float>>& weights,
                       const std::vector<std::span<const float>>& sums);
    void FinalPlanes();
    void FrameInfos();

    // The run's inputs.
    std::span<const fs::path> frames_;
    const CalibrationMasters* masters_;
    const StackOptions& options_;
    const FrameStacker::ProgressSink& progress_;
    std::stop_token cancel_;
    const FrameStacker::StepSink& onStep_;
    const FrameStacker::RejectionSink& onRejection_;
    RawCache* firstPassCache_ = nullptr;

    StackResult result_;
    Laps lap_;
    int32_t count_ = 0, ref_ = 0;
    std::vector<int32_t> order_;
    std::vector<std::unique_ptr<Prepared>> states_;

    // Fixed by the reference.
    int32_t width_ = 0, height_ = 0, channels_ = 0;
    std::optional<BayerLayout> layout_;
    double refNoise_ = 0, refSky_ = 0, refFwhm_ = 0;
    std::vector<double> refSkies_;
    FrameStacker::ReferenceFluxes refFluxes_;
    std::vector<double> gains_{1.0};
    std::vector<FrameStacker::TileMedians> refMedians_;
    std::unique_ptr<StarRegistration> registration_;
    std::mutex registering_;  // the registration builds its wider quad indexes on first use
    std::deque<std::pair<std::vector<Star>, SimilarityTransform>> recent_;

    // The running sums, the resampled frames kept for the rejection pass and its sums.
    FrameStacker::RunningSums sums_;
    std::future<void> allocating_;  // the running sums, zeroed while the reference is prepared
    std::unique_ptr<ResampledFrames> kept_;
    std::future<void> forgetting_;  // the store letting go of the frames the rejection pass is done with
    FrameStacker::KeptSums keptSums_;
    std::future<void> allocatingKept_;  // the rejection pass's sums, zeroed during the last frame
    std::vector<int32_t> used_;
    bool second_ = false;

    // The build-up.
    std::vector<Stretch::Curve> curves_;
    int32_t added_ = 0;
    double totalWeight_ = 0, totalExposure_ = 0;
    int32_t skipped_ = 0;

    // The previous frame's pooled buffers go back at the start of the next frame.
    FitsImage held_;
    FrameStacker::Loaded heldLoaded_;

    // Two frames are read ahead once the reference is in, so that one frame's reading (which runs
    // on one thread) overlaps the next one's calibration and star finding as well as this frame's
    // turn.
    std::deque<std::future<Ahead>> coming_;
    int32_t nextAhead_ = 1;  // the next position in the processing order to read ahead
    std::future<FrameStacker::Opening> ahead_;  // the rejection pass's read-ahead
    // Kept once the reference is calibrated (its shape and layout fixed) and once it is in; the
    // frames read ahead wait for the first before preparing and for the second before measuring.
    // Declared after the read-ahead so that a run ending early breaks them first and no task waits
    // for ever.
    std::promise<void> shapeIn_;
    std::shared_future<void> shapeReady_ = shapeIn_.get_future().share();
    std::promise<void> referenceIn_;
    std::shared_future<void> referenceReady_ = referenceIn_.get_future().share();
};

void CombineRun::GatherNotes() {
    std::vector<std::string>& notes = result_.Notes;
    auto addNotes = [&](const CalibrationMasters* set) {
        if (!set) return;
        for (const auto& note : set->Notes)
            if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
    };
    if (masters_) notes = masters_->Notes;
    if (options_.FrameMasters)
        for (const auto& set : *options_.FrameMasters)
            if (set && set.get() != masters_) addNotes(set.get());
}

const CalibrationMasters* CombineRun::MastersFor(int32_t i) const {
    if (options_.FrameMasters && size_t(i) < options_.FrameMasters->size() && (*options_.FrameMasters)[size_t(i)])
        return (*options_.FrameMasters)[size_t(i)].get();
    return masters_;
}

void CombineRun::LetGoOfFrame() {
    held_.Release();
    heldLoaded_.Detect.Release();
    held_ = FitsImage();
    heldLoaded_ = FrameStacker::Loaded();
}

void CombineRun::Refuse(Prepared& state, std::string reason) {
    state.Reason = std::move(reason);
    ++skipped_;
}

std::future<Ahead> CombineRun::StartAhead(int32_t index, bool prepare) {
    std::future<FrameStacker::Opening> reading =
        FrameStacker::StartOpen(frames_[size_t(index)], nullptr, firstPassCache_, index);
    const CalibrationMasters* frameMasters = MastersFor(index);
    return std::async(std::launch::async, [this, reading = std::move(reading), prepare, frameMasters,
                                           shaped = shapeReady_, ready = referenceReady_]() mutable {
        Ahead ahead;
        ahead.Read = reading.get();
        FrameStacker::Opening& read = ahead.Read;
        if (!prepare || read.Error) return ahead;
        // What the reference fixed is read once it is fixed; a run that ended before leaves the
        // frame read, or prepared and not measured.
        try {
            shaped.get();
        } catch (...) {
            return ahead;
        }
        const std::optional<BayerLayout>& layout = layout_;
        const int32_t width = width_, height = height_, channels = channels_;
        const bool full = options_.FullResolution;
        const bool doubled = full && read.Mosaic;
        const int32_t w = doubled ? read.Width * 2 : read.Width, h = doubled ? read.Height * 2 : read.Height;
        if ((read.Mosaic ? 3 : 1) != channels || w != width || h != height || (read.Mosaic && !layout)) return ahead;
        Early& made = ahead.Made;
        made.Done = true;
        made.Header = read.Image.Header;
        try {
            std::optional<BayerLayout> fixed = layout;
            made.Frame = FrameStacker::Prepare(read.Image, read.Mosaic, frameMasters, fixed, nullptr, full,
                                               &made.Defects);
            if (made.Frame.Width == width && made.Frame.Height == height) {
                const FitsImage& detect = made.Frame.Detect;
                made.Background = StarDetector::ComputeTileBackground(detect, 256);
                const double saturation =
                    StarDetector::SaturationLevel(detect, Stats::MaxOrZero(made.Frame.Luminance()));
                made.Stars = StarDetector::Detect(detect, made.Background, 5, 5000, saturation, 5.0, 0.4);
                made.Fwhm = FrameStacker::MeasureEffectiveFwhm(made.Stars);
            }
        } catch (...) {
            made.Error = std::current_exception();
        }
        if (made.Error || made.Frame.Width != width || made.Frame.Height != height ||
            int32_t(made.Frame.PlaneCount()) != channels)
            return ahead;
        try {
            ready.get();
        } catch (...) {
            return ahead;
        }
        MeasureAhead(made);
        return ahead;
    });
}

// The frame's read: the one started while an earlier frame was processed, or, for the reference
// (always first), one started now; then the read-ahead is topped up.
Ahead CombineRun::ReadFrame(int32_t k) {
    std::future<Ahead> mine;
    if (k == 0) {
        mine = StartAhead(order_[0], false);
    } else {
        mine = std::move(coming_.front());
        coming_.pop_front();
    }
    // The frames after the reference are read while it is, and prepared once it is in.
    while (coming_.size() < kAheadDepth && nextAhead_ < count_) coming_.push_back(StartAhead(order_[size_t(nextAhead_++)], true));
    Ahead got = mine.get();
    lap_("1 read (waiting)");
    return got;
}

// The working size and channels of the frame read; the reference fixes them (and allocates the
// running sums), any other frame must match them.
void CombineRun::TakeShape(Turn& turn, FrameStacker::Opening& opening) {
    Prepared& state = turn.State;
    if (opening.Error) {
        std::string message;
        if (!IsFrameFailure(opening.Error, message)) std::rethrow_exception(opening.Error);
        if (turn.IsReference) throw InvalidOperationError("The reference frame could not be read: " + message);
        Refuse(state, message);
        throw Refused{};
    }

    held_ = std::move(opening.Image);
    if (turn.Made.Done) held_.Header = std::move(turn.Made.Header);
    turn.W = opening.Width;
    turn.H = opening.Height;
    turn.Mosaic = opening.Mosaic;
    if (options_.FullResolution && turn.Mosaic) {
        turn.W *= 2;
        turn.H *= 2;
    }
    if (opening.Kept) {
        state.CachedRaw = opening.Kept;
        state.Header = held_.Header;
    }
    if (auto exposure = held_.GetDouble({"EXPTIME", "EXPOSURE"}); exposure && *exposure > 0)
        state.Exposure = *exposure;
    turn.C = turn.Mosaic ? 3 : 1;
    const int32_t w = turn.W, h = turn.H;

    if (turn.IsReference) {
        const auto pixels = int64_t(w) * int64_t(h);
        if (w <= 0 || h <= 0 || pixels > int64_t(std::numeric_limits<int32_t>::max()))
            throw InvalidOperationError("The reference frame could not be read: its size " + std::to_string(w) + "x" +
                                        std::to_string(h) + " cannot be stacked.");
        width_ = w;
        height_ = h;
        channels_ = turn.C;
        allocating_ = std::async(std::launch::async, [this] { sums_.Allocate(width_, height_, channels_); });
        // The rejection pass reads the resampled frames back instead of preparing them again, as
        // many as fit the page cache without waiting for the disk.
        if (options_.RejectOutliers && count_ > 3)
            kept_ = ResampledFrames::Open(options_.ScratchFolder, count_, channels_, int64_t(w) * int64_t(h), {},
                                          options_.KeptFramesBudget.value_or(ResampledFrames::MemoryAllowance()));
    } else if (turn.C != channels_) {
        Refuse(state, "a color frame among mono ones (or the other way round)");
        throw Refused{};
    } else if (w != width_ || h != height_) {
        Refuse(state, "size " + std::to_string(w) + "x" + std::to_string(h) + " differs from the reference's " +
                          std::to_string(width_) + "x" + std::to_string(height_));
        throw Refused{};
    }
}

// Calibration, defect cleaning and debayering, unless the read-ahead did them already.
void CombineRun::Calibrate(Turn& turn) {
    Early& early = turn.Made;
    if (early.Done) {
        if (early.Error) std::rethrow_exception(early.Error);
        heldLoaded_ = std::move(early.Frame);
        turn.State.Defects = std::move(early.Defects);
    } else {
        heldLoaded_ = FrameStacker::Prepare(held_, turn.Mosaic, MastersFor(turn.Index), layout_,
                                            turn.IsReference ? &result_.Notes : nullptr, options_.FullResolution,
                                            &turn.State.Defects);
    }
    if (heldLoaded_.Width != width_ || heldLoaded_.Height != height_ || int32_t(heldLoaded_.PlaneCount()) != turn.C)
        throw InvalidDataError("The frame's pixels do not match its size.");
    lap_("1 calibrate");
}

// Stars (unless the read-ahead found them), noise and sky levels; then the reference's own
// measurements or the frame's alignment, and the frame's scale and weight.
void CombineRun::MeasureFrame(Turn& turn) {
    Early& early = turn.Made;
    if (early.Measured) return TakeMeasured(turn);
    if (!early.Done) {
        const FitsImage& detect = heldLoaded_.Detect;
        early.Background = StarDetector::ComputeTileBackground(detect, 256);
        const double saturation = StarDetector::SaturationLevel(detect, Stats::MaxOrZero(heldLoaded_.Luminance()));
        early.Stars = StarDetector::Detect(detect, early.Background, 5, 5000, saturation, 5.0, 0.4);
        early.Fwhm = FrameStacker::MeasureEffectiveFwhm(early.Stars);
    }
    const std::vector<Star>& stars = early.Stars;
    turn.Fwhm = early.Fwhm;
    lap_("1 stars");

    MeasureLevels(turn.State, heldLoaded_, early.Background, turn.W, turn.H, turn.Noise);
    turn.Planes = heldLoaded_.Planes();
    const double radius = RadiusFor(turn.C);
    if (turn.IsReference) MeasureReference(turn, stars, radius);
    else AlignFrame(turn, stars);
    WeighFrame(turn, radius);
}

// A frame the read-ahead measured: its findings become the turn's, in the order the stages would
// have made them; what it left (the alignment through the frames aligned last, then weighing and
// normalising) is done here.
void CombineRun::TakeMeasured(Turn& turn) {
    Early& early = turn.Made;
    Prepared& state = turn.State;
    const Prepared& found = early.State;
    state.Registration = found.Registration;
    state.PlaneSky = found.PlaneSky;
    state.SkyPolys = found.SkyPolys;
    state.Sky = found.Sky;
    state.Noise = found.Noise;
    state.Weight = found.Weight;
    state.Scale = found.Scale;
    turn.Noise = early.Noise;
    turn.Fwhm = early.Fwhm;
    turn.Planes = heldLoaded_.Planes();
    lap_("1 stars");
    if (early.Aligned) {
        recent_.emplace_front(early.Stars, state.Registration->Transform);
        if (recent_.size() > 4) recent_.pop_back();
    }
    if (early.MeasureError) std::rethrow_exception(early.MeasureError);
    if (!early.Aligned) {
        AlignFrame(turn, early.Stars);
        WeighFrame(turn, RadiusFor(turn.C));
        return;
    }
    lap_("1 align+photometry");
    if (!early.Refusal.empty()) {
        Refuse(state, std::move(early.Refusal));
        throw Refused{};
    }
    turn.Normalised = true;
}

// The ahead part of TakeMeasured, on the read-ahead's own thread: nothing of the run's changes.
void CombineRun::MeasureAhead(Early& made) {
    made.Measured = true;
    Prepared& state = made.State;
    try {
        const int32_t w = width_, h = height_;
        MeasureLevels(state, made.Frame, made.Background, w, h, made.Noise);
        std::optional<RegistrationResult> found = RegisterDirectly(made.Stars);
        if (!found) return;
        state.Registration = std::move(found);
        made.Aligned = true;
        made.Refusal = Weigh(state, made.Frame, w, h, made.Noise, made.Fwhm, RadiusFor(channels_), false);
        if (!made.Refusal.empty()) return;
        std::vector<std::span<float>> planes = made.Frame.Planes();
        NormaliseOther(state, planes, w, h);
    } catch (...) {
        made.MeasureError = std::current_exception();
    }
}

double CombineRun::RadiusFor(int32_t channels) const {
    return (channels == 3 && !options_.FullResolution) ? options_.ApertureRadius / 2 : options_.ApertureRadius;
}

// The frame's noise (the median of its tiles'), its sky level and each plane's.
void CombineRun::MeasureLevels(Prepared& state, FrameStacker::Loaded& frame, const TileBackground& background,
                               int32_t w, int32_t h, double& noise) const {
    noise = Stats::Median(std::span<const float>(background.Noise));
    state.Noise = noise;
    state.Sky = FrameStacker::SkyLevel(frame.Luminance(), w, h);
    for (const auto& plane : frame.Planes())  // a mono frame's one plane is its luminance
        state.PlaneSky.push_back(plane.data() == frame.Luminance().data() ? state.Sky
                                                                         : FrameStacker::SkyLevel(plane, w, h));
}

std::optional<RegistrationResult> CombineRun::RegisterDirectly(const std::vector<Star>& stars) {
    std::lock_guard lock(registering_);
    return registration_->Register(stars, options_.MinInliers, options_.MinScale, options_.MaxScale, 3.0);
}

// The reference: the registration the others are aligned with, its noise, sky and star fluxes,
// the colour balance and the build-up's stretch curves.
void CombineRun::MeasureReference(Turn& turn, const std::vector<Star>& stars, double radius) {
    Prepared& state = turn.State;
    const int32_t w = turn.W, h = turn.H;
    registration_ = std::make_unique<StarRegistration>(stars, 60, 1000);
    RegistrationResult identity;
    identity.Inliers = registration_->ReferenceStars();
    state.Registration = identity;
    refNoise_ = turn.Noise;
    refSky_ = state.Sky;
    refFwhm_ = turn.Fwhm;
    refSkies_ = state.PlaneSky;
    for (const Point2& at : registration_->ReferencePositions())
        refFluxes_[{at[0], at[1]}] = FrameStacker::Aperture(heldLoaded_.Luminance(), w, h, at[0], at[1], radius);
    if (turn.C == 3) {
        gains_ = ColourRender::MeasureGains(ConstSpans(turn.Planes), w, h, MarksOf(stars), radius);
        result_.Notes.push_back("color balance from stars: red x" + core::FormatFixed(gains_[0], 2) + ", green x" +
                                core::FormatFixed(gains_[1], 2) + ", blue x" + core::FormatFixed(gains_[2], 2));
    }
    if (onStep_)
        curves_ = BuildUpSnapshots::ReferenceCurves(ConstSpans(turn.Planes), w, h,
                                                    std::max(3 * BuildUpSnapshots::StepFor(w, options_.PreviewSize), 1),
                                                    gains_, refSkies_);
    if (registration_->ReferenceStars() < 12)
        throw InvalidOperationError("The reference frame has only " + std::to_string(registration_->ReferenceStars()) +
                                    " usable stars to align the others with.");
}

// Any other frame: registered on the reference's stars, or through one of the last aligned
// frames when that fails.
void CombineRun::AlignFrame(Turn& turn, const std::vector<Star>& stars) {
    Prepared& state = turn.State;
    std::optional<RegistrationResult> found;
    if (!turn.Made.Measured) found = RegisterDirectly(stars);
    for (size_t e = 0; !found && e < recent_.size(); ++e) {
        StarRegistration onEntry(recent_[e].first, 60, 1000);
        auto toEntry = onEntry.Register(stars, options_.MinInliers, options_.MinScale, options_.MaxScale, 3.0);
        if (toEntry) {
            const SimilarityTransform guess = toEntry->Transform.Then(recent_[e].second);
            std::lock_guard lock(registering_);
            found = registration_->RegisterFrom(stars, guess, options_.MinInliers, 3.0);
            break;
        }
    }
    if (!found) {
        Refuse(state, "could not be aligned to the reference (too few matching stars)");
        throw Refused{};
    }
    state.Registration = found;
    recent_.emplace_front(stars, found->Transform);
    if (recent_.size() > 4) recent_.pop_back();
}

// The brightness ratio to the reference (a frame outside the dimming window is refused) and the
// integration weight.
void CombineRun::WeighFrame(Turn& turn, double radius) {
    std::string refusal =
        Weigh(turn.State, heldLoaded_, turn.W, turn.H, turn.Noise, turn.Fwhm, radius, turn.IsReference);
    if (!refusal.empty()) {
        Refuse(turn.State, std::move(refusal));
        throw Refused{};
    }
    lap_("1 align+photometry");
}

// WeighFrame's arithmetic: why the frame is refused, or "" with its scale and weight set.
std::string CombineRun::Weigh(Prepared& state, const FrameStacker::Loaded& frame, int32_t w, int32_t h, double noise,
                              double fwhm, double radius, bool reference) const {
    double scale = 1.0;
    if (options_.Normalize)
        scale = FrameStacker::ApertureRatio(refFluxes_, frame.Luminance(), w, h, *state.Registration, radius);
    // A ratio that is not a positive number cannot scale the frame either.
    if (!(scale <= options_.MaxDimming && scale >= 1.0 / options_.MaxDimming)) {
        if (reference) throw InvalidOperationError("The reference frame's brightness could not be measured.");
        return "its stars are " + core::FormatFixed(scale, 1) + "x the reference's brightness - cloud or a different exposure";
    }
    state.Scale = scale;
    state.Weight = Stage4BackgroundAndWeighting::ComputeQualityWeight(options_.WeightByQuality, refNoise_, noise,
                                                                      scale, refFwhm_, fwhm);
    return {};
}

// Sky offset and scale; with Normalize the sky gradient against the reference's tile medians too.
void CombineRun::NormaliseFrame(Turn& turn) {
    if (turn.Normalised) return;
    Prepared& state = turn.State;
    const int32_t w = turn.W, h = turn.H;
    std::vector<std::span<float>>& planes = turn.Planes;
    if (turn.IsReference && options_.Normalize) {
        for (size_t p = 0; p < planes.size(); ++p)
            refMedians_.push_back(FrameStacker::NormaliseWithTileMedians(planes[p], w, h, 128, state, p));
    } else {
        NormaliseOther(state, planes, w, h);
    }
    lap_("1 normalise");
}

// NormaliseFrame's arithmetic for any frame but the reference.
void CombineRun::NormaliseOther(Prepared& state, std::vector<std::span<float>>& planes, int32_t w, int32_t h) const {
    if (options_.Normalize && !refMedians_.empty()) {
        std::vector<FrameStacker::TileMedians> medians;
        for (size_t p = 0; p < planes.size(); ++p)
            medians.push_back(FrameStacker::NormaliseWithTileMedians(planes[p], w, h, 128, state, p));
        state.SkyPolys.resize(planes.size());
        for (size_t p = 0; p < planes.size() && p < refMedians_.size(); ++p) {
            const FrameStacker::TileMedians& frameMedians = medians[p];
            const std::vector<float> mapped =
                FrameStacker::MapRefTileMediansToFrame(refMedians_[p].Medians, refMedians_[p].Rows, refMedians_[p].Cols,
                                                       128, w, h, state.Registration->Transform);
            const SkyPolynomial2D poly = Stage4BackgroundAndWeighting::FitDifferentialSkyPolynomial(
                frameMedians.Medians, mapped, frameMedians.Rows, frameMedians.Cols, 128, w, h);
            state.SkyPolys[p] = poly;
            FrameStacker::SubtractSkyPolyCpu(planes[p], w, h, poly);
        }
    } else {
        FrameStacker::Normalise(planes, w, h, state, refSkies_, options_.Normalize);
    }
}

// Resamples the frame onto the reference grid and adds it to the running sums, keeping the
// resampled rows for the rejection pass while the store has room.
void CombineRun::AddFrame(Turn& turn) {
    Prepared& state = turn.State;
    const int32_t i = turn.Index;
    const float floor = float(std::max(0.5 * refNoise_, 0.001));
    const std::vector<float> margins = FrameStacker::Undershoot(turn.C, turn.Noise, state.Scale);
    const auto offsets = Debayer::PlaneOffsets(layout_, options_.FullResolution);
    const float weight = float(state.Weight);
    const bool keep = kept_ && kept_->Reserve(i);
    if (allocating_.valid()) allocating_.get();
    FrameStacker::ResampleAndCombine(turn.Planes, turn.W, turn.H, state.Registration->Transform, offsets, margins,
                                     [&](const Buffers& buffers, int64_t first, int64_t n) {
                                         if (keep)
                                             for (size_t p = 0; p < buffers.size(); ++p)
                                                 kept_->Write(i, int32_t(p), first,
                                                              buffers[p].subspan(0, size_t(n)));
                                         return FrameStacker::Accumulate(buffers, first, n, sums_, weight, floor);
                                     });
    if (keep) kept_->Finish(i, true);
    lap_("1 resample+add");
}

void CombineRun::ReportStep(const Prepared& state) {
    if (!onStep_ || curves_.empty()) return;
    ++added_;
    totalWeight_ += state.Weight;
    totalExposure_ += state.Exposure;
    std::vector<std::span<const float>> weights(size_t(channels_), std::span<const float>(sums_.W));
    onStep_(FrameStacker::Snapshot(weights, ConstSpans(sums_.S), width_, height_, refSkies_, gains_, curves_, options_,
                                   refNoise_, totalWeight_, totalExposure_, added_, count_, state, false));
}

void CombineRun::FirstPass() {
    for (int32_t k = 0; k < count_; ++k) {
        const int32_t i = order_[size_t(k)];
        if (cancel_.stop_requested()) throw CancelledError();
        LetGoOfFrame();
        FrameStacker::LetGo();
        if (progress_) progress_(StackProgress{StackPhases::Aligning, k, count_, skipped_});
        // Nothing more is read ahead during the last frame: the rejection pass's sums are zeroed then.
        if (k == count_ - 1 && k > 0 && options_.RejectOutliers && count_ - skipped_ > 3)
            allocatingKept_ = std::async(std::launch::async, [this] {
                keptSums_.Allocate(size_t(width_) * size_t(height_), size_t(channels_));
            });
        states_[size_t(i)] = std::make_unique<Prepared>();
        Prepared& state = *states_[size_t(i)];
        state.Path = frames_[size_t(i)];
        lap_("other");

        Ahead got = ReadFrame(k);
        Turn turn{i, i == ref_, 0, 0, 1, false, std::move(got.Made), {}, 0, 0, state};
        try {
            TakeShape(turn, got.Read);
            // A frame in a format its preparing does not handle (a raw mosaic without a Bayer
            // pattern) is refused; on the reference, and for any other failure, the run ends.
            try {
                Calibrate(turn);
            } catch (const NotSupportedError& e) {
                if (turn.IsReference) throw;
                Refuse(state, e.what());
                continue;
            }
            if (turn.IsReference) shapeIn_.set_value();
            MeasureFrame(turn);
            NormaliseFrame(turn);
            if (turn.IsReference) referenceIn_.set_value();
        } catch (const Refused&) {
            continue;
        }
        AddFrame(turn);
        ReportStep(state);
    }
    LetGoOfFrame();

    for (int32_t i : order_)
        if (IsUsed(states_[size_t(i)].get())) used_.push_back(i);
    if (used_.empty()) throw InvalidOperationError("No frame could be used.");
}

bool CombineRun::IsKept(int32_t k) const { return kept_ && kept_->Holds(used_[size_t(k)]); }

// Starts reading the first frame after position k that the first pass did not keep resampled,
// unless one is being read already (the kept frames in between are not read).
void CombineRun::ReadAheadAfter(int32_t k) {
    if (ahead_.valid()) return;
    for (int32_t n = k + 1; n < int32_t(used_.size()); ++n) {
        if (IsKept(n)) continue;
        const Prepared& next = *states_[size_t(used_[size_t(n)])];
        ahead_ = FrameStacker::StartOpen(next.Path, &next, nullptr, 0);
        break;
    }
}

// A used frame the first pass did not keep, for the rejection pass: read (one frame ahead),
// prepared and normalised as in the first pass.
std::vector<std::span<float>> CombineRun::ReadAgain(int32_t k, Prepared& state) {
    const int32_t i = used_[size_t(k)];
    std::future<FrameStacker::Opening> mine =
        ahead_.valid() ? std::move(ahead_) : FrameStacker::StartOpen(state.Path, &state, nullptr, 0);
    ReadAheadAfter(k);
    FrameStacker::Opening opening = mine.get();
    if (opening.Error) std::rethrow_exception(opening.Error);
    lap_("2 read (waiting)");

    held_ = std::move(opening.Image);
    heldLoaded_ = FrameStacker::Prepare(held_, opening.Mosaic, MastersFor(i), layout_, nullptr, options_.FullResolution,
                                        &state.Defects);
    if (heldLoaded_.Width != width_ || heldLoaded_.Height != height_ ||
        int32_t(heldLoaded_.PlaneCount()) != channels_)
        throw InvalidDataError("The frame " + state.Path.string() + " changed between the two passes.");
    std::vector<std::span<float>> planes = heldLoaded_.Planes();
    FrameStacker::Normalise(planes, width_, height_, state, refSkies_, options_.Normalize);
    lap_("2 calibrate+normalise");
    return planes;
}

std::unique_ptr<RejectionMarks> CombineRun::NewMarks() const {
    if (!onRejection_) return nullptr;
    const int32_t fx = options_.Focus ? options_.Focus->X() : -1;
    const int32_t fy = options_.Focus ? options_.Focus->Y() : -1;
    return std::make_unique<RejectionMarks>(width_, height_, BuildUpSnapshots::StepFor(width_, options_.PreviewSize),
                                            BuildUpSnapshots::CropRect(width_, height_, fx, fy));
}

void CombineRun::ReportRejection(int32_t k, const Prepared& state, const RejectionMarks& marks) const {
    BuildUpRejection report;
    report.Done = k + 1;
    report.Total = int32_t(used_.size());
    report.FramePath = state.Path.string();
    report.Rejected = state.Rejected;
    report.Width = marks.MapWidth();
    report.Height = marks.MapHeight();
    report.Bin = marks.Bin();
    report.Map = marks.MapCopy();
    report.CropX = marks.Crop().X;
    report.CropY = marks.Crop().Y;
    report.CropWidth = marks.Crop().Width;
    report.CropHeight = marks.Crop().Height;
    report.CropMap = marks.CropFlagsCopy();
    onRejection_(report);
}

// The frame's samples against the other frames' mean (from the first-pass sums), into the kept
// sums; the rejected ones are counted and, for the build-up, marked.
void CombineRun::RejectFrame(int32_t k, Prepared& state, const std::vector<std::span<float>>& planes) {
    const std::unique_ptr<RejectionMarks> marks = NewMarks();
    const float floor = float(0.5 * refNoise_);
    const float weight = float(state.Weight);
    const auto offsets = Debayer::PlaneOffsets(layout_, options_.FullResolution);
    const std::vector<float> margins = FrameStacker::Undershoot(channels_, state.Noise, state.Scale);
    const float kLow = float(options_.KappaLow), kHigh = float(options_.KappaHigh);
    const FrameStacker::AccumulateFunction leaveOneOut = [&](const Buffers& buffers, int64_t first, int64_t n) {
        return FrameStacker::AccumulateLeaveOneOut(buffers, first, n, sums_, keptSums_, weight, kLow, kHigh, floor,
                                                   marks.get());
    };
    state.Rejected = FrameStacker::ResampleAndCombine(planes, width_, height_, state.Registration->Transform, offsets,
                                                      margins, leaveOneOut);
    if (marks) ReportRejection(k, state, *marks);
    lap_("2 resample+reject");
}

// Kept frames k … end − 1 as RejectFrame takes them, in one sweep: each block of rows takes the
// frames in their order, so every pixel's kept sums add up exactly as frame after frame, while the
// block's sums stay in the cache instead of being read from memory once per frame. The store then
// lets go of the frames.
void CombineRun::RejectKept(int32_t k, int32_t end) {
    const size_t group = size_t(end - k);
    std::vector<std::unique_ptr<RejectionMarks>> marks(group);
    std::vector<int32_t> frames(group);
    std::vector<float> weights(group);
    for (size_t j = 0; j < group; ++j) {
        frames[j] = used_[size_t(k) + j];
        weights[j] = float(states_[size_t(frames[j])]->Weight);
        marks[j] = NewMarks();
    }
    const float floor = float(0.5 * refNoise_);
    const float kLow = float(options_.KappaLow), kHigh = float(options_.KappaHigh);
    const int32_t planes = channels_, w = width_, h = height_;
    const int32_t blocks = (h + 7) / 8;
    tbb::enumerable_thread_specific<std::vector<std::vector<float>>> scratch(
        [&] { return std::vector<std::vector<float>>(size_t(planes), std::vector<float>(size_t(w) * 8)); });
    std::vector<std::atomic<int64_t>> rejected(group);
    std::atomic<bool> failed{false};
    tbb::parallel_for(int32_t(0), blocks, [&](int32_t b) {
        auto& buffers = scratch.local();
        const int32_t y0 = 8 * b, y1 = std::min(y0 + 8, h);
        const int64_t first = int64_t(w) * y0, n = int64_t(w) * (y1 - y0);
        for (size_t j = 0; j < group; ++j) {
            FrameStacker::Buffers views;
            for (int32_t p = 0; p < planes; ++p) {
                views.emplace_back(buffers[size_t(p)].data(), size_t(n));
                if (!kept_->Read(frames[j], p, first, views.back())) failed = true;
            }
            if (failed) return;
            const int64_t part = FrameStacker::AccumulateLeaveOneOut(views, first, n, sums_, keptSums_, weights[j],
                                                                     kLow, kHigh, floor, marks[j].get());
            if (part) rejected[j].fetch_add(part, std::memory_order_relaxed);
        }
    });
    if (failed) throw IoError("The resampled frames kept between the passes could not be read back.");
    if (forgetting_.valid()) forgetting_.get();
    forgetting_ = std::async(std::launch::async, [this, frames] {
        for (const int32_t frame : frames) kept_->Forget(frame);
    });
    for (size_t j = 0; j < group; ++j) {
        Prepared& state = *states_[size_t(frames[j])];
        state.Rejected = rejected[j].load();
        if (marks[j]) ReportRejection(k + int32_t(j), state, *marks[j]);
    }
    lap_("2 resample+reject");
}

void CombineRun::RejectionPass() {
    if (allocatingKept_.valid()) allocatingKept_.wait();
    const int32_t usedCount = int32_t(used_.size());
    second_ = options_.RejectOutliers && usedCount > 3;
    if (second_) {
        if (allocatingKept_.valid()) allocatingKept_.get();
        else keptSums_.Allocate(size_t(width_) * size_t(height_), size_t(channels_));
        for (int32_t k = 0; k < usedCount;) {
            if (cancel_.stop_requested()) throw CancelledError();
            LetGoOfFrame();
            FrameStacker::LetGo();
            lap_("other");
            int32_t end = k;
            while (end < usedCount && end - k < kKeptGroup && IsKept(end)) ++end;
            if (end > k) {
                if (progress_)
                    for (int32_t j = k; j < end; ++j) progress_(StackProgress{StackPhases::Rejecting, j, usedCount, 0});
                ReadAheadAfter(k);
                RejectKept(k, end);
                k = end;
                continue;
            }
            if (progress_) progress_(StackProgress{StackPhases::Rejecting, k, usedCount, 0});
            Prepared& state = *states_[size_t(used_[size_t(k)])];
            const std::vector<std::span<float>> planes = ReadAgain(k, state);
            RejectFrame(k, state, planes);
            ++k;
        }
        LetGoOfFrame();
    }
    FrameBuffers::Clear();
}

void CombineRun::FinalSnapshot(const std::vector<std::span<const float>>& weights,
                               const std::vector<std::span<const float>>& sums) {
    if (!onStep_ || curves_.empty()) return;
    double usedExposure = 0;
    const Prepared* lastUsed = nullptr;
    for (const auto& state : states_)
        if (IsUsed(state.get())) {
            usedExposure += state->Exposure;
            lastUsed = state.get();
        }
    onStep_(FrameStacker::Snapshot(weights, sums, width_, height_, refSkies_, gains_, curves_, options_, refNoise_,
                                   totalWeight_, usedExposure, int32_t(used_.size()), count_, *lastUsed, true));
}

// The weighted means with the reference's sky added back, NaN where nothing landed; the sums
// become the planes.
void CombineRun::FinalPlanes() {
    std::vector<std::vector<float>>& planesOut = second_ ? keptSums_.S : sums_.S;
    for (int32_t p = 0; p < channels_; ++p) {
        std::vector<float>& s = planesOut[size_t(p)];
        const std::vector<float>& wts = second_ ? keptSums_.W[size_t(p)] : sums_.W;
        const float sky = float(size_t(p) < refSkies_.size() ? refSkies_[size_t(p)] : 0.0);
        tbb::parallel_for(int32_t(0), height_, [&](int32_t y) {
            const size_t start = size_t(y) * size_t(width_);
            for (size_t j = start; j < start + size_t(width_); ++j) s[j] = wts[j] > 0 ? s[j] / wts[j] + sky : kNaNf;
        });
    }
    result_.Planes = std::move(planesOut);
    keptSums_ = FrameStacker::KeptSums();
    if (forgetting_.valid()) forgetting_.get();
    kept_.reset();
    sums_.S.clear();
    sums_.M.clear();
    sums_.W.clear();
    if (channels_ == 1) {
        result_.Data = result_.Planes[0];
    } else {
        Debayer::Planes rgb{result_.Planes[0], result_.Planes[1], result_.Planes[2]};
        result_.Data = Debayer::Luminance(rgb);
    }
    const size_t pixels = size_t(width_) * size_t(height_);
    result_.Width = width_;
    result_.Height = height_;
    result_.Coverage.resize(pixels);
    for (size_t j = 0; j < pixels; ++j) result_.Coverage[j] = uint8_t(std::min<uint32_t>(sums_.N[j], 255));
    result_.CoverageCounts = std::move(sums_.N);
}

void CombineRun::FrameInfos() {
    for (int32_t i = 0; i < count_; ++i) {
        StackFrameInfo info;
        const Prepared* state = states_[size_t(i)].get();
        info.Path = state ? state->Path.string() : frames_[size_t(i)].string();
        if (state) {
            info.Used = IsUsed(state);
            if (!state->Reason.empty()) info.Reason = state->Reason;
            info.Registration = state->Registration;
            info.Sky = state->Sky;
            info.Noise = state->Noise;
            info.Weight = state->Weight;
            info.Scale = state->Scale;
            info.RejectedPixels = state->Rejected;
            info.PlaneSky = state->PlaneSky;
        }
        result_.Frames.push_back(std::move(info));
    }
}

StackResult CombineRun::Assemble() {
    std::vector<std::span<const float>> finalWeights, finalSums;
    for (int32_t p = 0; p < channels_; ++p) {
        finalWeights.emplace_back(second_ ? std::span<const float>(keptSums_.W[size_t(p)])
                                          : std::span<const float>(sums_.W));
        finalSums.emplace_back(second_ ? std::span<const float>(keptSums_.S[size_t(p)])
                                       : std::span<const float>(sums_.S[size_t(p)]));
    }
    FinalSnapshot(finalWeights, finalSums);
    FinalPlanes();
    FrameInfos();
    result_.ReferenceNoise = refNoise_;
    result_.ReferenceSky = refSky_;
    result_.ChannelGains = gains_;
    result_.PlaneSky = refSkies_;
    result_.Layout = channels_ == 3 ? layout_ : std::nullopt;
    result_.FullResolution = channels_ == 3 && options_.FullResolution;
    return std::move(result_);
}

}  // namespace

StackResult FrameStacker::Combine(std::span<const fs::path> frames, const CalibrationMasters* masters,
                                  const StackOptions& options, const ProgressSink& progress, std::stop_token cancel,
                                  const StepSink& onStep, const RejectionSink& onRejection, RawCache* cache) {
    CombineRun run(frames, masters, options, progress, std::move(cancel), onStep, onRejection, cache);
    run.FirstPass();
    run.RejectionPass();
    return run.Assemble();
}

}  // namespace halvora::engine::stacking
