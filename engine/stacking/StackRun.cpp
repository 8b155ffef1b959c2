// The processor stacking run: a first pass that reads, calibrates, measures, registers, weighs and
// normalises every frame into a clamped weighted running mean, and a second pass that integrates
// the used frames again, leaving out samples far from the mean of the other frames.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "core/Invariant.h"
#include "frames/FrameBuffers.h"
#include "measure/StarDetector.h"
#include "measure/Stats.h"
#include "frames/ColourRender.h"
#include "frames/Debayer.h"
#include "stacking/FrameStacker.h"
#include "stacking/ResampledFrames.h"
#include "stacking/Resampler.h"
#include "stacking/Stage4BackgroundAndWeighting.h"
#include "stacking/WideLanes.h"

namespace halvora::engine::stacking {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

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

// The failures that make a single frame unusable rather than ending the run. Cancellation and
// exhausted memory concern the whole run.
bool IsFrameFailure(const std::exception_ptr& error, std::string& message) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::exception& e) {
        message = e.what();
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<std::span<const float>> ConstSpans(const std::vector<std::vector<float>>& planes) {
    return {planes.begin(), planes.end()};
}

std::vector<std::span<const float>> ConstSpans(const std::vector<std::span<float>>& planes) {
    return {planes.begin(), planes.end()};
}

bool IsUsed(const FrameStacker::Prepared* state) {
    return state && state->Registration && state->Reason.empty();
}

// Feeds a frame kept by the first pass to `accumulate` in blocks of 8 rows, as ResampleAndCombine
// would after resampling it again; returns the sum of its results.
int64_t CombineKept(const ResampledFrames& store, int32_t frame, int32_t planes, int32_t w, int32_t h,
                    const FrameStacker::AccumulateFunction& accumulate) {
    const int32_t blocks = (h + 7) / 8;
    tbb::enumerable_thread_specific<std::vector<std::vector<float>>> scratch(
        [&] { return std::vector<std::vector<float>>(size_t(planes), std::vector<float>(size_t(w) * 8)); });
    std::atomic<int64_t> total{0};
    std::atomic<bool> failed{false};
    tbb::parallel_for(int32_t(0), blocks, [&](int32_t b) {
        auto& buffers = scratch.local();
        const int32_t y0 = 8 * b, y1 = std::min(y0 + 8, h);
        const int64_t first = int64_t(w) * y0, n = int64_t(w) * (y1 - y0);
        FrameStacker::Buffers views;
        for (int32_t p = 0; p < planes; ++p) {
            views.emplace_back(buffers[size_t(p)].data(), size_t(n));
            if (!store.Read(frame, p, first, views.back())) failed = true;
        }
        if (failed) return;
        const int64_t part = accumulate(views, first, n);
        if (part) total.fetch_add(part, std::memory_order_relaxed);
    });
    if (failed) throw IoError("The resampled frames kept between the passes could not be read back.");
    return total.load();
}

// The bodies of Accumulate and AccumulateLeaveOneOut, inlined into a baseline and an eight-lane copy.
using Buffers = FrameStacker::Buffers;

inline __attribute__((always_inline)) void AccumulateRuns(const Buffers& buffers, int64_t first, int64_t count,
                                                          FrameStacker::RunningSums& sums, float w, float f) {
    // Runs of 256 pixels, each plane's update computed branch-free so it vectorises (the same float
    // operations in the same order as one pixel at a time); a pixel missing in plane 0 keeps its sums.
    constexpr int64_t kRun = 256;
    const size_t planes = buffers.size();
    for (int64_t run = 0; run < count; run += kRun) {
        const int64_t length = std::min(kRun, count - run);
        const size_t g0 = size_t(first + run);
        float wOld[kRun];
        uint32_t nOld[kRun];
        uint8_t missing[kRun];
        for (int64_t j = 0; j < length; ++j) {
            wOld[j] = sums.W[g0 + size_t(j)];
            nOld[j] = sums.N[g0 + size_t(j)];
            const float x = buffers[0][size_t(run + j)];
            missing[j] = uint8_t(x != x);
        }
        for (size_t p = 0; p < planes; ++p) {
            const float* xs = buffers[p].data() + run;
            float* S = sums.S[p].data() + g0;
            float* M = sums.M[p].data() + g0;
            for (int64_t j = 0; j < length; ++j) {
                const float x = xs[j], s = S[j], m = M[j], wo = wOld[j];
                const uint32_t n = nOld[j];
                const float wNew = wo + w;
                const float mean = s / wo;
                const float spread = m / wo;
                const float sd = n >= 2 ? std::sqrt(spread > 0.0f ? spread : 0.0f) : 0.0f;
                const float band = 0.12f * std::fabs(mean) + 3.0f * f;
                const float wide = sd < band ? band : sd;
                const float half = 6.0f * (f < wide ? wide : f);
                const float lo = mean - half, hi = mean + half;
                const float xc = x < lo ? lo : (hi < x ? hi : x);
                const float meanNew = mean + (w / wNew) * (xc - mean);
                const bool fresh = (n == 0) | (wo <= 0);
                const float sNew = fresh ? w * x : meanNew * wNew;
                const float mNew = fresh ? 0.0f : m + w * (xc - mean) * (xc - meanNew);
                S[j] = missing[j] ? s : sNew;
                M[j] = missing[j] ? m : mNew;
            }
        }
        for (int64_t j = 0; j < length; ++j) {
            if (missing[j]) continue;
            const size_t g = g0 + size_t(j);
            sums.W[g] = wOld[j] + w;
            if (nOld[j] != std::numeric_limits<uint32_t>::max()) sums.N[g] = nOld[j] + 1;
        }
    }
}

inline __attribute__((always_inline)) int64_t LeaveOneOutRuns(const Buffers& buffers, int64_t first, int64_t count,
                                                              const FrameStacker::RunningSums& sums,
                                                              FrameStacker::KeptSums& kept, float w, float kappaLow,
                                                              float kappaHigh, float f, RejectionMarks* marks) {
    int64_t rejected = 0;
    constexpr int64_t kRun = 256;
    for (size_t p = 0; p < buffers.size(); ++p) {
        const float* S = sums.S[p].data();
        const float* M = sums.M[p].data();
        const float* W = sums.W.data();
        const uint32_t* N = sums.N.data();
        float* keptW = kept.W[p].data();
        float* keptS = kept.S[p].data();
        for (int64_t run = 0; run < count; run += kRun) {
            const int64_t length = std::min(kRun, count - run);
            const float* xs = buffers[p].data() + run;
            const size_t g0 = size_t(first + run);
            // The test of every sample of the run, branch-free so it vectorises (the same float
            // operations in the same order as one sample at a time). Samples of pixels with fewer
            // than 4 frames or no other weight are kept whatever their test says.
            uint8_t keep[kRun];
            for (int64_t j = 0; j < length; ++j) {
                const size_t g = g0 + size_t(j);
                const float x = xs[j];
                const uint32_t n = N[g];
                const float wt = W[g];
                const float wo = wt - w;
                const float mean = S[g] / wt;
                const float spread = M[g] / wt;
                const float root = std::sqrt(spread > 0.0f ? spread : 0.0f);
                const float half = 6.0f * (f < root ? root : f);
                const float lo = mean - half, hi = mean + half;
                const float xc = x < lo ? lo : (hi < x ? hi : x);
                const float meanO = (S[g] - w * xc) / wo;
                const float varO = (M[g] - w * (xc - mean) * (xc - meanO)) / wo;
                const float nf = float(n);
                const float sdO = varO > 0 ? std::sqrt(varO * (nf - 1) / (nf - 2)) : 0.0f;
                const float r = wo / ((nf - 1) * w);
                const float sigma = std::sqrt((r < 1.0f ? 1.0f : r) + 1.0f / (nf - 1)) * (f < sdO ? sdO : f);
                const float d = x - meanO;
                const int inside = int(d >= -kappaLow * sigma) & int(d <= kappaHigh * sigma);  // NaN rejects
                keep[j] = uint8_t(inside | int(n < 4) | int(!(wo > 0)));
            }
            for (int64_t j = 0; j < length; ++j) {
                const float x = xs[j];
                if (std::isnan(x)) continue;
                const size_t g = g0 + size_t(j);
                if (!keep[j]) {
                    ++rejected;
                    if (marks) marks->Mark(int64_t(g));
                    continue;
                }
                keptW[g] += w;
                keptS[g] += w * x;
            }
        }
    }
    return rejected;
}

#ifdef HALVORA_WIDE_LANES
HALVORA_WIDE void AccumulateWide(const Buffers& buffers, int64_t first, int64_t count, FrameStacker::RunningSums& sums,
                                 float w, float f) {
    AccumulateRuns(buffers, first, count, sums, w, f);
}

HALVORA_WIDE int64_t LeaveOneOutWide(const Buffers& buffers, int64_t first, int64_t count,
                                     const FrameStacker::RunningSums& sums, FrameStacker::KeptSums& kept, float w,
                                     float kappaLow, float kappaHigh, float f, RejectionMarks* marks) {
    return LeaveOneOutRuns(buffers, first, count, sums, kept, w, kappaLow, kappaHigh, f, marks);
}
#endif

std::mutex trimLock;
int32_t trimCounter = 0;
int32_t trimCadence = 1;

}  // namespace

void FrameStacker::RunningSums::Allocate(int32_t width, int32_t height, int32_t planes) {
    Width = width;
    Height = height;
    const size_t n = size_t(width) * size_t(height);
    W.assign(n, 0.0f);
    S.assign(size_t(planes), std::vector<float>(n, 0.0f));
    M.assign(size_t(planes), std::vector<float>(n, 0.0f));
    N.assign(n, 0u);
}

void FrameStacker::KeptSums::Allocate(size_t pixels, size_t planes) {
    W.assign(planes, std::vector<float>(pixels, 0.0f));
    S.assign(planes, std::vector<float>(pixels, 0.0f));
}

std::vector<int32_t> FrameStacker::ProcessingOrder(int32_t count, int32_t reference) {
    std::vector<int32_t> order{reference};
    for (int32_t i = reference + 1; i < count; ++i) order.push_back(i);
    for (int32_t i = reference - 1; i >= 0; --i) order.push_back(i);
    return order;
}

std::vector<float> FrameStacker::Undershoot(int32_t channels, double noise, double scale) {
    const double m = 3.0 * std::max(noise * scale, 0.001);
    if (channels == 3) return {float(2 * m), float(std::numbers::sqrt2 * m), float(2 * m)};
    return {float(m)};
}

int32_t FrameStacker::TrimCadence(double milliseconds) {
    const double frames = std::ceil(milliseconds / 40.0);
    return int32_t(std::clamp(std::isfinite(frames) ? frames : 4.0, 1.0, 4.0));
}

void FrameStacker::LetGo() {
    std::lock_guard lock(trimLock);
    if (++trimCounter < trimCadence) return;
    const auto start = Clock::now();
    ::malloc_trim(0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    trimCounter = 0;
    trimCadence = TrimCadence(ms);
}

void FrameStacker::ShareGaps(const Buffers& buffers, int64_t count) {
    if (buffers.size() < 2) return;
    for (int64_t j = 0; j < count; ++j) {
        bool gap = false;
        for (const auto& b : buffers) gap = gap || std::isnan(b[size_t(j)]);
        if (gap)
            for (const auto& b : buffers) b[size_t(j)] = kNaNf;
    }
}

int64_t FrameStacker::Accumulate(const Buffers& buffers, int64_t first, int64_t count, RunningSums& sums, float w,
                                 float f) {
#ifdef HALVORA_WIDE_LANES
    if (WideLanes::Active()) {
        AccumulateWide(buffers, first, count, sums, w, f);
        return 0;
    }
#endif
    AccumulateRuns(buffers, first, count, sums, w, f);
    return 0;
}

int64_t FrameStacker::AccumulateLeaveOneOut(const Buffers& buffers, int64_t first, int64_t count,
                                            const RunningSums& sums, KeptSums& kept, float w, float kappaLow,
                                            float kappaHigh, float f, RejectionMarks* marks) {
#ifdef HALVORA_WIDE_LANES
    if (WideLanes::Active()) return LeaveOneOutWide(buffers, first, count, sums, kept, w, kappaLow, kappaHigh, f, marks);
#endif
    return LeaveOneOutRuns(buffers, first, count, sums, kept, w, kappaLow, kappaHigh, f, marks);
}

int64_t FrameStacker::ResampleAndCombine(std::span<const std::span<float>> planes, int32_t w, int32_t h,
                                         const SimilarityTransform& transform,
                                         std::span<const std::pair<double, double>> offsets,
                                         std::span<const float> margins, const AccumulateFunction& accumulate) {
    const size_t count = planes.size();
    if (count == 0 || offsets.size() < count || margins.size() < count)
        throw ArgumentError("Every plane needs its offset and margin.");
    const size_t pixels = size_t(w) * size_t(h);
    for (const auto& p : planes)
        if (p.size() < pixels) throw ArgumentError("A plane does not hold width x height values.");
    std::vector<SimilarityTransform> maps;
    for (size_t p = 0; p < count; ++p) maps.push_back(Resampler::SourceOf(transform, offsets[p].first, offsets[p].second));
    const int32_t blocks = (h + 7) / 8;
    tbb::enumerable_thread_specific<std::vector<std::vector<float>>> scratch(
        [&] { return std::vector<std::vector<float>>(count, std::vector<float>(size_t(w) * 8)); });
    std::atomic<int64_t> total{0};
    tbb::parallel_for(int32_t(0), blocks, [&](int32_t b) {
        auto& buffers = scratch.local();
        const int32_t y0 = 8 * b, y1 = std::min(y0 + 8, h);
        Buffers views;
        for (size_t p = 0; p < count; ++p) {
            for (int32_t y = y0; y < y1; ++y)
                Resampler::Row(planes[p], w, h, maps[p], y, 0, w, buffers[p], margins[p], int64_t(w) * (y - y0));
            views.emplace_back(buffers[p].data(), size_t(w) * size_t(y1 - y0));
        }
        const int64_t n = int64_t(w) * (y1 - y0);
        ShareGaps(views, n);
        const int64_t part = accumulate(views, int64_t(w) * y0, n);
        if (part) total.fetch_add(part, std::memory_order_relaxed);
    });
    return total.load();
}

BuildUpStep FrameStacker::Snapshot(const std::vector<std::span<const float>>& weights,
                                   const std::vector<std::span<const float>>& sums, int32_t width, int32_t height,
                                   std::span<const double> skies, std::span<const double> gains,
                                   std::span<const Stretch::Curve> curves, const StackOptions& options,
                                   double singleNoise, double totalWeight, double totalExposure, int32_t added,
                                   int32_t total, const Prepared& state, bool final) {
    BuildUpStep step;
    const int32_t bin = BuildUpSnapshots::StepFor(width, options.PreviewSize);
    auto preview = BuildUpSnapshots::Preview(weights, sums, width, height, skies, bin);
    const int32_t fx = options.Focus ? options.Focus->X() : -1;
    const int32_t fy = options.Focus ? options.Focus->Y() : -1;
    const CropBox box = BuildUpSnapshots::CropRect(width, height, fx, fy);
    step.Crop = BuildUpSnapshots::Crop(weights, sums, width, height, skies, box.X, box.Y, box.Width, box.Height);
    const size_t channels = sums.size();
    auto skyOf = [&](size_t p) { return p < skies.size() ? skies[p] : 0.0; };
    const size_t shown = channels == 3 ? 1 : 0;
    step.Noise = BuildUpSnapshots::Noise(weights[shown], sums[shown], width, height, skyOf(shown));
    if (channels == 3) {
        std::vector<double> noises;
        for (size_t p = 0; p < 3; ++p)
            noises.push_back(BuildUpSnapshots::Noise(weights[p], sums[p], width, height, skyOf(p)));
        step.ChannelNoise = std::move(noises);
    }
    const SimilarityTransform t = state.Registration ? state.Registration->Transform : SimilarityTransform::Identity();
    const auto [cx, cy] = t.Apply(0.5 * width, 0.5 * height);
    step.ShiftX = cx - 0.5 * width;
    step.ShiftY = -(cy - 0.5 * height);
    step.Rotation = std::atan2(t.Ai, t.Ar) * 180.0 / std::numbers::pi;
    step.Stars = BuildUpSnapshots::CountStars(preview.Values, preview.Width, preview.Height, int32_t(channels));
    step.Added = added;
    step.Total = total;
    step.FramePath = state.Path.string();
    step.Weight = state.Weight;
    step.Scale = state.Scale;
    step.Final = final;
    step.Width = preview.Width;
    step.Height = preview.Height;
    step.Preview = std::move(preview.Values);
    step.CropWidth = box.Width;
    step.CropHeight = box.Height;
    step.CropX = box.X;
    step.CropY = box.Y;
    step.CropCurves.assign(curves.begin(), curves.end());
    step.SensorWidth = width;
    step.SensorHeight = height;
    step.Channels = int32_t(channels);
    step.Gains.assign(gains.begin(), gains.end());
    step.Skies.assign(skies.begin(), skies.end());
    step.Exposure = totalExposure;
    step.SingleNoise = singleNoise;
    step.IdealNoise = totalWeight > 0 ? singleNoise / std::sqrt(totalWeight) : singleNoise;
    return step;
}

StackResult FrameStacker::Stack(std::span<const fs::path> frames, const CalibrationMasters* masters,
                                const StackOptions* options, const ProgressSink& progress, std::stop_token cancel,
                                const StepSink& onStep, const RejectionSink& onRejection) {
    const StackOptions defaults;
    const StackOptions& chosen = options ? *options : defaults;
    if (chosen.UseGpu && HasHardwareGpu() && CanStackOnGpu(frames)) {
        const GpuHandOff handOff = InstalledGpuHandOff();
        if (handOff.Stack) return handOff.Stack(frames, masters, chosen, progress, std::move(cancel), onStep);
    }
    std::unique_ptr<RawCache> cache = RawCache::For(frames, chosen.ScratchFolder);
    try {
        StackResult result = Combine(frames, masters, chosen, progress, std::move(cancel), onStep, onRejection,
                                     cache.get());
        if (cache) cache->Dispose();
        return result;
    } catch (...) {
        if (cache) cache->Dispose();
        throw;
    }
}

StackResult FrameStacker::Combine(std::span<const fs::path> frames, const CalibrationMasters* masters,
                                  const StackOptions& options, const ProgressSink& progress, std::stop_token cancel,
                                  const StepSink& onStep, const RejectionSink& onRejection, RawCache* cache) {
    const int32_t count = int32_t(std::min<size_t>(frames.size(), size_t(std::numeric_limits<int32_t>::max())));
    if (count == 0) throw ArgumentError("No frames to stack.");
    const int32_t ref = std::clamp(options.ReferenceIndex, 0, count - 1);

    StackResult result;
    std::vector<std::string>& notes = result.Notes;
    auto addNotes = [&](const CalibrationMasters* set) {
        if (!set) return;
        for (const auto& note : set->Notes)
            if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
    };
    if (masters) notes = masters->Notes;
    if (options.FrameMasters)
        for (const auto& set : *options.FrameMasters)
            if (set && set.get() != masters) addNotes(set.get());
    auto mastersFor = [&](int32_t i) -> const CalibrationMasters* {
        if (options.FrameMasters && size_t(i) < options.FrameMasters->size() && (*options.FrameMasters)[size_t(i)])
            return (*options.FrameMasters)[size_t(i)].get();
        return masters;
    };

    Laps lap(result.Timings);
    const std::vector<int32_t> order = ProcessingOrder(count, ref);
    std::vector<std::unique_ptr<Prepared>> states;
    states.resize(size_t(count));

    int32_t width = 0, height = 0, channels = 0;
    std::optional<BayerLayout> layout;
    double refNoise = 0, refSky = 0, refFwhm = 0;
    std::vector<double> refSkies;
    ReferenceFluxes refFluxes;
    std::vector<double> gains{1.0};
    std::vector<TileMedians> refMedians;
    std::unique_ptr<StarRegistration> registration;
    std::deque<std::pair<std::vector<Star>, SimilarityTransform>> recent;
    RunningSums sums;
    std::unique_ptr<ResampledFrames> kept;
    std::vector<Stretch::Curve> curves;
    int32_t added = 0;
    double totalWeight = 0, totalExposure = 0;
    int32_t skipped = 0;

    // The previous frame's pooled buffers go back at the start of the next frame.
    FitsImage held;
    Loaded heldLoaded;
    auto letGoOfFrame = [&] {
        held.Release();
        heldLoaded.Detect.Release();
        held = FitsImage();
        heldLoaded = Loaded();
    };

    RawCache* firstPassCache = options.RejectOutliers ? cache : nullptr;
    // The read-ahead task also calibrates the next frame and finds its stars once the reference has
    // fixed the stack's shape, so that work overlaps this frame's alignment and resampling. It
    // does exactly what the frame's own turn would (same masters, layout and defect scan), and a
    // frame that does not fit the reference is left to its turn, which refuses it as before.
    struct Early {
        bool Done = false;
        HeaderMap Header;  // kept before preparing empties the image
        Loaded Frame;
        std::optional<std::vector<DefectFix>> Defects;
        TileBackground Background;
        std::vector<Star> Stars;
        double Fwhm = 0;
        std::exception_ptr Error;
    };
    struct Ahead {
        Opening Read;
        Early Made;
    };
    auto startAhead = [&](int32_t index, bool prepare) {
        std::future<Opening> reading = StartOpen(frames[size_t(index)], nullptr, firstPassCache, index);
        const CalibrationMasters* frameMasters = mastersFor(index);
        return std::async(std::launch::async, [reading = std::move(reading), prepare, frameMasters, layout, width,
                                               height, channels, full = options.FullResolution]() mutable {
            Ahead ahead;
            ahead.Read = reading.get();
            Opening& read = ahead.Read;
            if (!prepare || read.Error) return ahead;
            const bool doubled = full && read.Mosaic;
            const int32_t w = doubled ? read.Width * 2 : read.Width, h = doubled ? read.Height * 2 : read.Height;
            if ((read.Mosaic ? 3 : 1) != channels || w != width || h != height || (read.Mosaic && !layout))
                return ahead;
            Early& made = ahead.Made;
            made.Done = true;
            made.Header = read.Image.Header;
            try {
                std::optional<BayerLayout> fixed = layout;
                made.Frame = Prepare(read.Image, read.Mosaic, frameMasters, fixed, nullptr, full, &made.Defects);
                if (made.Frame.Width == width && made.Frame.Height == height) {
                    const FitsImage& detect = made.Frame.Detect;
                    made.Background = StarDetector::ComputeTileBackground(detect, 256);
                    const double saturation =
                        StarDetector::SaturationLevel(detect, Stats::MaxOrZero(made.Frame.Luminance()));
                    made.Stars = StarDetector::Detect(detect, made.Background, 5, 5000, saturation, 5.0, 0.4);
                    made.Fwhm = MeasureEffectiveFwhm(made.Stars);
                }
            } catch (...) {
                made.Error = std::current_exception();
            }
            return ahead;
        });
    };
    // Two frames are read ahead once the reference is in, so that one frame's reading (which runs
    // on one thread) overlaps the next one's calibration and star finding as well as this frame's
    // turn.
    std::deque<std::future<Ahead>> coming;
    int32_t nextAhead = 1;  // the next position in the processing order to read ahead
    std::future<Opening> ahead;  // the rejection pass's read-ahead

    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = order[size_t(k)];
        if (cancel.stop_requested()) throw CancelledError();
        letGoOfFrame();
        LetGo();
        if (progress) progress(StackProgress{StackPhases::Aligning, k, count, skipped});
        states[size_t(i)] = std::make_unique<Prepared>();
        Prepared& state = *states[size_t(i)];
        state.Path = frames[size_t(i)];
        lap("other");

        std::future<Ahead> mine;
        if (k == 0) {
            mine = startAhead(i, false);
        } else {
            mine = std::move(coming.front());
            coming.pop_front();
        }
        // The reference (always first) fixes the shape the frames after it are prepared for: while
        // it is being read, the frame after it is only read.
        const size_t depth = k == 0 ? 1 : 2;
        while (coming.size() < depth && nextAhead < count)
            coming.push_back(startAhead(order[size_t(nextAhead++)], k > 0));
        Ahead got = mine.get();
        Opening& opening = got.Read;
        Early& early = got.Made;
        lap("1 read (waiting)");

        const bool isReference = i == ref;
        auto refuse = [&](std::string reason) {
            state.Reason = std::move(reason);
            ++skipped;
        };
        if (opening.Error) {
            std::string message;
            if (!IsFrameFailure(opening.Error, message)) std::rethrow_exception(opening.Error);
            if (isReference) throw InvalidOperationError("The reference frame could not be read: " + message);
            refuse(message);
            continue;
        }

        held = std::move(opening.Image);
        if (early.Done) held.Header = std::move(early.Header);
        int32_t w = opening.Width, h = opening.Height;
        const bool mosaic = opening.Mosaic;
        if (options.FullResolution && mosaic) {
            w *= 2;
            h *= 2;
        }
        if (opening.Kept) {
            state.CachedRaw = opening.Kept;
            state.Header = held.Header;
        }
        if (auto exposure = held.GetDouble({"EXPTIME", "EXPOSURE"}); exposure && *exposure > 0)
            state.Exposure = *exposure;
        const int32_t c = mosaic ? 3 : 1;

        if (isReference) {
            const auto pixels = int64_t(w) * int64_t(h);
            if (w <= 0 || h <= 0 || pixels > int64_t(std::numeric_limits<int32_t>::max()))
                throw InvalidOperationError("The reference frame could not be read: its size " + std::to_string(w) +
                                            "x" + std::to_string(h) + " cannot be stacked.");
            width = w;
            height = h;
            channels = c;
            sums.Allocate(width, height, channels);
            // The rejection pass reads the resampled frames back instead of preparing them again, as
            // many as fit the page cache without waiting for the disk.
            if (options.RejectOutliers && count > 3)
                kept = ResampledFrames::Open(options.ScratchFolder, count, channels, int64_t(w) * int64_t(h), {},
                                             options.KeptFramesBudget.value_or(ResampledFrames::MemoryAllowance()));
        } else if (c != channels) {
            refuse("a color frame among mono ones (or the other way round)");
            continue;
        } else if (w != width || h != height) {
            refuse("size " + std::to_string(w) + "x" + std::to_string(h) + " differs from the reference's " +
                   std::to_string(width) + "x" + std::to_string(height));
            continue;
        }

        // Everything up to adding the frame: a failure here refuses this frame only (the reference's
        // failures end the run, since the others have nothing to be aligned to).
        std::vector<std::span<float>> planes;
        double noise = 0, fwhm = 0;
        try {
            if (early.Done) {
                if (early.Error) std::rethrow_exception(early.Error);
                heldLoaded = std::move(early.Frame);
                state.Defects = std::move(early.Defects);
            } else {
                heldLoaded = Prepare(held, mosaic, mastersFor(i), layout, isReference ? &notes : nullptr,
                                     options.FullResolution, &state.Defects);
            }
            if (heldLoaded.Width != width || heldLoaded.Height != height || int32_t(heldLoaded.PlaneCount()) != c)
                throw InvalidDataError("The frame's pixels do not match its size.");
            lap("1 calibrate");

            if (!early.Done) {
                const FitsImage& detect = heldLoaded.Detect;
                early.Background = StarDetector::ComputeTileBackground(detect, 256);
                const double saturation =
                    StarDetector::SaturationLevel(detect, Stats::MaxOrZero(heldLoaded.Luminance()));
                early.Stars = StarDetector::Detect(detect, early.Background, 5, 5000, saturation, 5.0, 0.4);
                early.Fwhm = MeasureEffectiveFwhm(early.Stars);
            }
            const TileBackground& background = early.Background;
            const std::vector<Star>& stars = early.Stars;
            fwhm = early.Fwhm;
            lap("1 stars");

            noise = Stats::Median(std::span<const float>(background.Noise));
            state.Noise = noise;
            state.Sky = SkyLevel(heldLoaded.Luminance(), w, h);
            planes = heldLoaded.Planes();
            for (const auto& plane : planes)  // a mono frame's one plane is its luminance
                state.PlaneSky.push_back(plane.data() == heldLoaded.Luminance().data() ? state.Sky
                                                                                        : SkyLevel(plane, w, h));

            const double radius = (c == 3 && !options.FullResolution) ? options.ApertureRadius / 2
                                                                       : options.ApertureRadius;
            if (isReference) {
                registration = std::make_unique<StarRegistration>(stars, 60, 1000);
                RegistrationResult identity;
                identity.Inliers = registration->ReferenceStars();
                state.Registration = identity;
                refNoise = noise;
                refSky = state.Sky;
                refFwhm = fwhm;
                refSkies = state.PlaneSky;
                for (const Point2& at : registration->ReferencePositions())
                    refFluxes[{at[0], at[1]}] = Aperture(heldLoaded.Luminance(), w, h, at[0], at[1], radius);
                if (c == 3) {
                    gains = ColourRender::MeasureGains(ConstSpans(planes), w, h, MarksOf(stars), radius,
                                                       ColourRender::Sky::ClippedMedian);
                    notes.push_back("color balance from stars: red x" + core::FormatFixed(gains[0], 2) +
                                    ", green x" + core::FormatFixed(gains[1], 2) + ", blue x" +
                                    core::FormatFixed(gains[2], 2));
                }
                if (onStep)
                    curves = BuildUpSnapshots::ReferenceCurves(
                        ConstSpans(planes), w, h,
                        std::max(3 * BuildUpSnapshots::StepFor(w, options.PreviewSize), 1), gains, refSkies);
                if (registration->ReferenceStars() < 12)
                    throw InvalidOperationError("The reference frame has only " +
                                                std::to_string(registration->ReferenceStars()) +
                                                " usable stars to align the others with.");
            } else {
                auto found = registration->Register(stars, options.MinInliers, options.MinScale, options.MaxScale, 3.0);
                for (size_t e = 0; !found && e < recent.size(); ++e) {
                    StarRegistration onEntry(recent[e].first, 60, 1000);
                    auto toEntry = onEntry.Register(stars, options.MinInliers, options.MinScale, options.MaxScale, 3.0);
                    if (toEntry) {
                        const SimilarityTransform guess = toEntry->Transform.Then(recent[e].second);
                        found = registration->RegisterFrom(stars, guess, options.MinInliers, 3.0);
                        break;
                    }
                }
                if (!found) {
                    refuse("could not be aligned to the reference (too few matching stars)");
                    continue;
                }
                state.Registration = found;
                recent.emplace_front(stars, found->Transform);
                if (recent.size() > 4) recent.pop_back();
            }

            double scale = 1.0;
            if (options.Normalize)
                scale = ApertureRatio(refFluxes, heldLoaded.Luminance(), w, h, *state.Registration, radius);
            // A ratio that is not a positive number cannot scale the frame either.
            if (!(scale <= options.MaxDimming && scale >= 1.0 / options.MaxDimming)) {
                if (isReference) throw InvalidOperationError("The reference frame's brightness could not be measured.");
                refuse("its stars are " + core::FormatFixed(scale, 1) +
                       "x the reference's brightness - cloud or a different exposure");
                continue;
            }
            state.Scale = scale;
            state.Weight = Stage4BackgroundAndWeighting::ComputeQualityWeight(options.WeightByQuality, refNoise, noise,
                                                                              scale, refFwhm, fwhm);
            lap("1 align+photometry");

            if (options.Normalize && (isReference || !refMedians.empty())) {
                std::vector<TileMedians> medians;
                for (size_t p = 0; p < planes.size(); ++p)
                    medians.push_back(NormaliseWithTileMedians(planes[p], w, h, 128, state, p));
                if (isReference) {
                    refMedians = std::move(medians);
                } else {
                    state.SkyPolys.resize(planes.size());
                    for (size_t p = 0; p < planes.size() && p < refMedians.size(); ++p) {
                        const TileMedians& frameMedians = medians[p];
                        const std::vector<float> mapped =
                            MapRefTileMediansToFrame(refMedians[p].Medians, refMedians[p].Rows, refMedians[p].Cols,
                                                     128, w, h, state.Registration->Transform);
                        const SkyPolynomial2D poly = Stage4BackgroundAndWeighting::FitDifferentialSkyPolynomial(
                            frameMedians.Medians, mapped, frameMedians.Rows, frameMedians.Cols, 128, w, h);
                        state.SkyPolys[p] = poly;
                        SubtractSkyPolyCpu(planes[p], w, h, poly);
                    }
                }
            } else {
                Normalise(planes, w, h, state, refSkies, options.Normalize);
            }
            lap("1 normalise");
        } catch (const CancelledError&) {
            throw;
        } catch (const InvalidOperationError&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            if (isReference) throw;
            state.Registration.reset();
            state.SkyPolys.clear();
            refuse(e.what());
            continue;
        }

        const float floor = float(std::max(0.5 * refNoise, 0.001));
        const std::vector<float> margins = Undershoot(c, noise, state.Scale);
        const auto offsets = Debayer::PlaneOffsets(layout, options.FullResolution);
        const float weight = float(state.Weight);
        const bool keep = kept && kept->Reserve(i);
        ResampleAndCombine(planes, w, h, state.Registration->Transform, offsets, margins,
                           [&](const Buffers& buffers, int64_t first, int64_t n) {
                               if (keep)
                                   for (size_t p = 0; p < buffers.size(); ++p)
                                       kept->Write(i, int32_t(p), first, buffers[p].subspan(0, size_t(n)));
                               return Accumulate(buffers, first, n, sums, weight, floor);
                           });
        if (keep) kept->Finish(i, true);
        lap("1 resample+add");

        if (onStep && !curves.empty()) {
            ++added;
            totalWeight += state.Weight;
            totalExposure += state.Exposure;
            std::vector<std::span<const float>> weights(size_t(channels), std::span<const float>(sums.W));
            onStep(Snapshot(weights, ConstSpans(sums.S), width, height, refSkies, gains, curves, options, refNoise,
                            totalWeight, totalExposure, added, count, state, false));
        }
    }
    letGoOfFrame();

    std::vector<int32_t> used;
    for (int32_t i : order)
        if (IsUsed(states[size_t(i)].get())) used.push_back(i);
    if (used.empty()) throw InvalidOperationError("No frame could be used.");
    const int32_t usedCount = int32_t(used.size());

    const size_t pixels = size_t(width) * size_t(height);
    KeptSums keptSums;
    const bool second = options.RejectOutliers && usedCount > 3;
    if (second) {
        keptSums.Allocate(pixels, size_t(channels));
        for (int32_t k = 0; k < usedCount; ++k) {
            const int32_t i = used[size_t(k)];
            Prepared& state = *states[size_t(i)];
            if (cancel.stop_requested()) throw CancelledError();
            if (progress) progress(StackProgress{StackPhases::Rejecting, k, usedCount, 0});
            letGoOfFrame();
            LetGo();
            lap("other");

            // Frames the first pass kept resampled are not read again; the read-ahead serves the
            // next frame that is not kept (the frames in between are).
            auto isKept = [&](int32_t at) { return kept && kept->Holds(used[size_t(at)]); };
            const bool fromStore = isKept(k);
            std::future<Opening> mine;
            if (!fromStore) mine = ahead.valid() ? std::move(ahead) : StartOpen(state.Path, &state, nullptr, 0);
            if (!ahead.valid())
                for (int32_t n = k + 1; n < usedCount; ++n) {
                    if (isKept(n)) continue;
                    const Prepared& next = *states[size_t(used[size_t(n)])];
                    ahead = StartOpen(next.Path, &next, nullptr, 0);
                    break;
                }
            std::vector<std::span<float>> planes;
            if (!fromStore) {
                Opening opening = mine.get();
                if (opening.Error) std::rethrow_exception(opening.Error);
                lap("2 read (waiting)");

                held = std::move(opening.Image);
                heldLoaded = Prepare(held, opening.Mosaic, mastersFor(i), layout, nullptr, options.FullResolution,
                                     &state.Defects);
                if (heldLoaded.Width != width || heldLoaded.Height != height ||
                    int32_t(heldLoaded.PlaneCount()) != channels)
                    throw InvalidDataError("The frame " + state.Path.string() + " changed between the two passes.");
                planes = heldLoaded.Planes();
                Normalise(planes, width, height, state, refSkies, options.Normalize);
                lap("2 calibrate+normalise");
            }

            std::unique_ptr<RejectionMarks> marks;
            if (onRejection) {
                const int32_t fx = options.Focus ? options.Focus->X() : -1;
                const int32_t fy = options.Focus ? options.Focus->Y() : -1;
                marks = std::make_unique<RejectionMarks>(width, height,
                                                         BuildUpSnapshots::StepFor(width, options.PreviewSize),
                                                         BuildUpSnapshots::CropRect(width, height, fx, fy));
            }
            const float floor = float(0.5 * refNoise);
            const float weight = float(state.Weight);
            const auto offsets = Debayer::PlaneOffsets(layout, options.FullResolution);
            const std::vector<float> margins = Undershoot(channels, state.Noise, state.Scale);
            const float kLow = float(options.KappaLow), kHigh = float(options.KappaHigh);
            const AccumulateFunction leaveOneOut = [&](const Buffers& buffers, int64_t first, int64_t n) {
                return AccumulateLeaveOneOut(buffers, first, n, sums, keptSums, weight, kLow, kHigh, floor,
                                             marks.get());
            };
            state.Rejected = fromStore ? CombineKept(*kept, i, channels, width, height, leaveOneOut)
                                       : ResampleAndCombine(planes, width, height, state.Registration->Transform,
                                                            offsets, margins, leaveOneOut);
            if (marks) {
                BuildUpRejection report;
                report.Done = k + 1;
                report.Total = usedCount;
                report.FramePath = state.Path.string();
                report.Rejected = state.Rejected;
                report.Width = marks->MapWidth();
                report.Height = marks->MapHeight();
                report.Bin = marks->Bin();
                report.Map = marks->MapCopy();
                report.CropX = marks->Crop().X;
                report.CropY = marks->Crop().Y;
                report.CropWidth = marks->Crop().Width;
                report.CropHeight = marks->Crop().Height;
                report.CropMap = marks->CropFlagsCopy();
                onRejection(report);
            }
            lap("2 resample+reject");
        }
        letGoOfFrame();
    }
    FrameBuffers::Clear();

    std::vector<std::span<const float>> finalWeights, finalSums;
    for (int32_t p = 0; p < channels; ++p) {
        finalWeights.emplace_back(second ? std::span<const float>(keptSums.W[size_t(p)]) : std::span<const float>(sums.W));
        finalSums.emplace_back(second ? std::span<const float>(keptSums.S[size_t(p)])
                                      : std::span<const float>(sums.S[size_t(p)]));
    }
    if (onStep && !curves.empty()) {
        double usedExposure = 0;
        const Prepared* lastUsed = nullptr;
        for (const auto& state : states)
            if (IsUsed(state.get())) {
                usedExposure += state->Exposure;
                lastUsed = state.get();
            }
        onStep(Snapshot(finalWeights, finalSums, width, height, refSkies, gains, curves, options, refNoise,
                        totalWeight, usedExposure, usedCount, count, *lastUsed, true));
    }

    // Final planes: the weighted means with the reference's sky added back, NaN where nothing landed.
    std::vector<std::vector<float>>& planesOut = second ? keptSums.S : sums.S;
    for (int32_t p = 0; p < channels; ++p) {
        std::vector<float>& s = planesOut[size_t(p)];
        const std::vector<float>& wts = second ? keptSums.W[size_t(p)] : sums.W;
        const float sky = float(size_t(p) < refSkies.size() ? refSkies[size_t(p)] : 0.0);
        tbb::parallel_for(int32_t(0), height, [&](int32_t y) {
            const size_t start = size_t(y) * size_t(width);
            for (size_t j = start; j < start + size_t(width); ++j) s[j] = wts[j] > 0 ? s[j] / wts[j] + sky : kNaNf;
        });
    }
    result.Planes = std::move(planesOut);
    keptSums = KeptSums();
    kept.reset();
    sums.S.clear();
    sums.M.clear();
    sums.W.clear();
    if (channels == 1) {
        result.Data = result.Planes[0];
    } else {
        Debayer::Planes rgb{result.Planes[0], result.Planes[1], result.Planes[2]};
        result.Data = Debayer::Luminance(rgb);
    }
    result.Width = width;
    result.Height = height;
    result.Coverage.resize(pixels);
    for (size_t j = 0; j < pixels; ++j) result.Coverage[j] = uint8_t(std::min<uint32_t>(sums.N[j], 255));
    result.CoverageCounts = std::move(sums.N);
    for (int32_t i = 0; i < count; ++i) {
        StackFrameInfo info;
        const Prepared* state = states[size_t(i)].get();
        info.Path = state ? state->Path.string() : frames[size_t(i)].string();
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
        result.Frames.push_back(std::move(info));
    }
    result.ReferenceNoise = refNoise;
    result.ReferenceSky = refSky;
    result.ChannelGains = gains;
    result.PlaneSky = refSkies;
    result.Layout = channels == 3 ? layout : std::nullopt;
    result.FullResolution = channels == 3 && options.FullResolution;
    return result;
}

}  // namespace halvora::engine::stacking
