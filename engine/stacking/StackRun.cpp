// The processor stacking run's pixel work and entry point: the running-sum updates of both passes,
// resampling a frame onto the reference in blocks of rows, the build-up snapshots, the memory trim
// cadence and FrameStacker::Stack. The run's stages themselves are in CombineRun.cpp.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <future>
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
#include "engine/stacking/FrameStacker.h"
#include "engine/stacking/ResampledFrames.h"
#include "engine/stacking/Resampler.h"
#include "engine/stacking/Stage4BackgroundAndWeighting.h"
#include "engine/stacking/WideLanes.h"

namespace halvora::engine::stacking {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// The bodies of Accumulate and AccumulateLeaveOneOut, inlined into a baseline and an eight-lane copy.
using Buffers = FrameStacker::Buffers;

// Adds one frame to the running sums: S is the weighted sum, M the weighted sum of squared
// deviations from the mean, W and N the weight and frame count shared by all planes. Each sample
// is clamped around the mean so far, so an outlier shifts the sums only by a bounded amount.
// `first` is a pixel index into the sums, while the buffers are read from 0.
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
        // W and N serve every plane, so the old values are set aside here and the new ones written
        // only after the last plane. Updating them inside the plane loop would make the next plane
        // count this frame twice.
        for (int64_t j = 0; j < length; ++j) {
            wOld[j] = sums.W[g0 + size_t(j)];
            nOld[j] = sums.N[g0 + size_t(j)];
            const float x = buffers[0][size_t(run + j)];
            // Only NaN differs from itself. Plane 0 decides for all planes, which relies on
            // ShareGaps having spread each gap first; a NaN in another plane alone would enter its
            // sums for good.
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
                // On a pixel's first frame wo is 0 and these divisions give no usable number;
                // `fresh` below discards whatever follows from them.
                const float mean = s / wo;
                const float spread = m / wo;
                const float sd = n >= 2 ? std::sqrt(spread > 0.0f ? spread : 0.0f) : 0.0f;
                // The spread of a few frames says little and is taken as 0 below two, so the clamp
                // uses at least 12 % of the mean plus three times the floor f.
                const float band = 0.12f * std::fabs(mean) + 3.0f * f;
                const float wide = sd < band ? band : sd;
                const float half = 6.0f * (f < wide ? wide : f);
                const float lo = mean - half, hi = mean + half;
                const float xc = x < lo ? lo : (hi < x ? hi : x);
                const float meanNew = mean + (w / wNew) * (xc - mean);
                const bool fresh = (n == 0) | (wo <= 0);
                // Example with S = 200, W = 2, N = 2, M = 0, w = 1 and f = 1: the mean is 100, the
                // band 15 and the clamp range 10 to 190. A sample of 1000 enters as 190, the mean
                // becomes 130, S becomes 130 × 3 = 390 and M becomes 90 × 60 = 5400.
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
            // The count stops at its maximum: wrapping to 0 would make the pixel look fresh and
            // throw its sums away.
            if (nOld[j] != std::numeric_limits<uint32_t>::max()) sums.N[g] = nOld[j] + 1;
        }
    }
}

// Tests each sample of a frame against the other frames alone, by taking the frame's own share out
// of the finished sums, and adds those that pass to `kept`. The sums must therefore already
// contain this frame with the same weight w. Planes are judged independently, and the return value
// counts rejected samples, not pixels.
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
                // The first pass added a clamped sample, so a clamped one is taken out again. The
                // range comes from the final mean and spread here, so for an outlier the removal
                // is approximate.
                const float xc = x < lo ? lo : (hi < x ? hi : x);
                // For samples 99, 101, 99 and 101 of weight 1, S is 400 and M is 4. Taking out a
                // 101 leaves meanO = 299 / 3 = 99.67 and varO = (4 - 1.33) / 3 = 0.89, just what
                // the other three give.
                const float meanO = (S[g] - w * xc) / wo;
                const float varO = (M[g] - w * (xc - mean) * (xc - meanO)) / wo;
                const float nf = float(n);
                // The factor turns the variance of the n - 1 other samples into the unbiased
                // estimate: 0.89 × 3 / 2 = 1.33, so sdO is 1.15. Rounding can push varO below 0,
                // which counts as no spread.
                const float sdO = varO > 0 ? std::sqrt(varO * (nf - 1) / (nf - 2)) : 0.0f;
                const float r = wo / ((nf - 1) * w);
                // r compares the others' average weight with this frame's own, so a frame of lower
                // weight gets wider limits, but none gets narrower ones. The term 1 / (n - 1)
                // allows for the uncertainty of the others' mean. In the example sigma is 1.15 ×
                // sqrt(1 + 1 / 3) = 1.33, and d = 1.33 lies well inside.
                const float sigma = std::sqrt((r < 1.0f ? 1.0f : r) + 1.0f / (nf - 1)) * (f < sdO ? sdO : f);
                const float d = x - meanO;
                const int inside = int(d >= -kappaLow * sigma) & int(d <= kappaHigh * sigma);  // NaN rejects
                // The formulas divide by n - 1, n - 2 and wo, so they may give NaN for small
                // counts or a zero weight. These two terms keep such samples regardless of the
                // result.
                keep[j] = uint8_t(inside | int(n < 4) | int(!(wo > 0)));
            }
            for (int64_t j = 0; j < length; ++j) {
                const float x = xs[j];
                // A gap is neither kept nor rejected, so it must be skipped before the keep flag
                // is read: its NaN fails the test above and would be counted as a rejection.
                if (std::isnan(x)) continue;
                const size_t g = g0 + size_t(j);
                if (!keep[j]) {
                    ++rejected;
                    // A pixel rejected in several planes is marked once for each of them.
                    if (marks) marks->Mark(int64_t(g));
                    continue;
                }
                // Each plane keeps its own weight because a sample may be rejected in one plane
                // and kept in another; the shared W of the first pass would not fit here.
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
int32_t trimCounter = 0;   // guarded by trimLock
int32_t trimCadence = 1;   // guarded by trimLock
// Replacing or destroying a future from std::async waits for its task, so LetGo assigns a new one
// only when the old task has ended.
std::future<void> trimming;  // the trim running beside the run, if any; guarded by trimLock

}  // namespace

// Each array is zeroed on its own worker: zeroing fresh pages is mostly the page faults, and
// those run side by side.
void FrameStacker::RunningSums::Allocate(int32_t width, int32_t height, int32_t planes) {
    Width = width;
    Height = height;
    const size_t n = size_t(width) * size_t(height), count = size_t(planes);
    S.resize(count);
    M.resize(count);
    // The outer vectors are sized beforehand, so each task only replaces an element of its own.
    // With 3 planes, tasks 0 to 2 fill S, 3 to 5 fill M, 6 fills W and 7 fills N.
    tbb::parallel_for(size_t(0), 2 * count + 2, [&](size_t a) {
        if (a < count) S[a] = std::vector<float>(n, 0.0f);
        else if (a < 2 * count) M[a - count] = std::vector<float>(n, 0.0f);
        else if (a == 2 * count) W = std::vector<float>(n, 0.0f);
        else N = std::vector<uint32_t>(n, 0u);
    });
}

void FrameStacker::KeptSums::Allocate(size_t pixels, size_t planes) {
    W.resize(planes);
    S.resize(planes);
    tbb::parallel_for(size_t(0), 2 * planes, [&](size_t a) {
        (a < planes ? W[a] : S[a - planes]) = std::vector<float>(pixels, 0.0f);
    });
}

// The reference comes first, then the later frames going up, then the earlier ones going down, so
// each half starts beside the reference. Five frames with reference 2 give 2, 3, 4, 1, 0. The
// reference must be a valid index, as it is not checked.
std::vector<int32_t> FrameStacker::ProcessingOrder(int32_t count, int32_t reference) {
    std::vector<int32_t> order{reference};
    for (int32_t i = reference + 1; i < count; ++i) order.push_back(i);
    for (int32_t i = reference - 1; i >= 0; --i) order.push_back(i);
    return order;
}

std::vector<float> FrameStacker::Undershoot(int32_t channels, double noise, double scale) {
    // The floor of 0.001 keeps the margins above zero for a frame without measured noise. Noise 10
    // at scale 1 gives m = 30: one margin of 30 for a single plane, or 60, 42.4 and 60 for three.
    const double m = 3.0 * std::max(noise * scale, 0.001);
    if (channels == 3) return {float(2 * m), float(std::numbers::sqrt2 * m), float(2 * m)};
    return {float(m)};
}

int32_t FrameStacker::TrimCadence(double milliseconds) {
    // A slow trim is asked for less often: up to 40 ms gives every call, 100 ms gives ceil(2.5) =
    // every third, and more than 120 ms or a value that is not finite gives every fourth.
    const double frames = std::ceil(milliseconds / 40.0);
    return int32_t(std::clamp(std::isfinite(frames) ? frames : 4.0, 1.0, 4.0));
}

// The trim (mostly the kernel giving pages back) runs on a thread of its own, so the frame that
// asked for it goes on meanwhile; a trim still running answers the requests made during it.
void FrameStacker::LetGo() {
    std::lock_guard lock(trimLock);
    if (++trimCounter < trimCadence) return;
    // Assigning over a running trim would wait for it while holding trimLock, which that trim
    // needs in order to finish: a deadlock. A zero wait only asks whether it has ended.
    if (trimming.valid() && trimming.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    // The counter restarts only when a trim really starts, so calls turned away above still count
    // towards the next one.
    trimCounter = 0;
    trimming = std::async(std::launch::async, [] {
        const auto start = Clock::now();
        ::malloc_trim(0);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The lock is taken only after the trim and its timing, so callers of LetGo do not wait
        // for the trim itself.
        std::lock_guard done(trimLock);
        trimCadence = TrimCadence(ms);
    });
}

// Makes a pixel missing in one plane missing in all of them. The first pass needs this, since it
// keeps one weight and one frame count per pixel for all planes; a single plane has nothing to
// share.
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
    // The choice is made at run time, and both paths run the same inlined body, so a change to the
    // arithmetic belongs in AccumulateRuns.
    if (WideLanes::Active()) {
        AccumulateWide(buffers, first, count, sums, w, f);
        return 0;
    }
#endif
    AccumulateRuns(buffers, first, count, sums, w, f);
    // Nothing is rejected in this pass; the zero gives it the same kind of result as
    // AccumulateLeaveOneOut, which ResampleAndCombine adds up over the blocks.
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

// Resamples a frame's planes onto the reference grid and hands them to `accumulate` in blocks of
// up to 8 rows, so no full-size resampled copy is needed. `accumulate` is called from several
// threads at once, but for separate pixel ranges, so sums indexed by pixel need no lock. Its views
// are valid only during the call.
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
    // Rounded up so that the last rows get a block of their own: a height of 20 gives 3 blocks,
    // the last with 4 rows.
    const int32_t blocks = (h + 7) / 8;
    tbb::enumerable_thread_specific<std::vector<std::vector<float>>> scratch(
        [&] { return std::vector<std::vector<float>>(count, std::vector<float>(size_t(w) * 8)); });
    std::atomic<int64_t> total{0};
    tbb::parallel_for(int32_t(0), blocks, [&](int32_t b) {
        // The buffers belong to the worker thread and are reused from block to block. An
        // `accumulate` that waited for TBB work of its own could let this thread start another
        // block and overwrite them.
        auto& buffers = scratch.local();
        const int32_t y0 = 8 * b, y1 = std::min(y0 + 8, h);
        Buffers views;
        for (size_t p = 0; p < count; ++p) {
            for (int32_t y = y0; y < y1; ++y)
                Resampler::Row(planes[p], w, h, maps[p], y, 0, w, buffers[p], margins[p], int64_t(w) * (y - y0));
            // The view covers only the rows of this block, because a shorter last block leaves old
            // values of an earlier one behind it in the buffer.
            views.emplace_back(buffers[p].data(), size_t(w) * size_t(y1 - y0));
        }
        const int64_t n = int64_t(w) * (y1 - y0);
        // This has to come before `accumulate`, which looks for gaps in plane 0 alone during the
        // first pass.
        ShareGaps(views, n);
        const int64_t part = accumulate(views, int64_t(w) * y0, n);
        // Relaxed order is enough, since only the sum matters and parallel_for has joined all
        // blocks before it is read.
        if (part) total.fetch_add(part, std::memory_order_relaxed);
    });
    return total.load();
}

// Describes the stack as it stands after a frame: a binned preview, a close-up crop, noise figures
// and how the frame was placed. It only reads the sums, and needs one weight plane for each sum
// plane and at least one of them.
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
    // The green plane stands for a colour stack in the single noise figure; a stack without three
    // planes uses its first.
    const size_t shown = channels == 3 ? 1 : 0;
    step.Noise = BuildUpSnapshots::Noise(weights[shown], sums[shown], width, height, skyOf(shown));
    if (channels == 3) {
        std::vector<double> noises;
        for (size_t p = 0; p < 3; ++p)
            noises.push_back(BuildUpSnapshots::Noise(weights[p], sums[p], width, height, skyOf(p)));
        step.ChannelNoise = std::move(noises);
    }
    const SimilarityTransform t = state.Registration ? state.Registration->Transform : SimilarityTransform::Identity();
    // The shift is measured at the picture's centre, so a rotation about the centre does not show
    // up as a shift. The sign of Y is turned because the shown picture counts rows from the top: a
    // centre moved by (10, 5) is reported as 10 and -5.
    const auto [cx, cy] = t.Apply(0.5 * width, 0.5 * height);
    step.ShiftX = cx - 0.5 * width;
    step.ShiftY = -(cy - 0.5 * height);
    step.Rotation = std::atan2(t.Ai, t.Ar) * 180.0 / std::numbers::pi;
    // The stars are counted before preview.Values is moved into the step further down; after that
    // move there would be nothing left to count.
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
    // Averaging lowers noise with the square root of the total weight: a single-frame noise of 10
    // and a total weight of 25 give an ideal of 2. Without any weight the single-frame noise
    // stands.
    step.IdealNoise = totalWeight > 0 ? singleNoise / std::sqrt(totalWeight) : singleNoise;
    return step;
}

// Runs the stack on the accelerator when the options, the hardware and the frames allow it and a
// hand-off is installed; otherwise on the processor through Combine. Null options mean the
// defaults, held in a local that outlives both calls. The accelerator path is not given
// onRejection, so that callback serves the processor path only.
StackResult FrameStacker::Stack(std::span<const fs::path> frames, const CalibrationMasters* masters,
                                const StackOptions* options, const ProgressSink& progress, std::stop_token cancel,
                                const StepSink& onStep, const RejectionSink& onRejection) {
    const StackOptions defaults;
    const StackOptions& chosen = options ? *options : defaults;
    if (chosen.UseGpu && HasHardwareGpu() && CanStackOnGpu(frames)) {
        const GpuHandOff handOff = InstalledGpuHandOff();
        // `cancel` is moved only in this returning statement, so it is still intact for Combine
        // when no hand-off is installed.
        if (handOff.Stack) return handOff.Stack(frames, masters, chosen, progress, std::move(cancel), onStep);
    }
    // The cache may be null, and Combine then gets a null pointer. It is disposed of explicitly on
    // both ways out, before the result is returned or the exception goes on.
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

}  // namespace halvora::engine::stacking
