/*
 * Connects the general frame stacker to the GPU engine: it judges whether a list of frames suits
 * the engine, translates options, masters and progress, runs the stack and shapes the result. When
 * the caller wants step pictures, the engine's callbacks gather weighted sums in one shared state,
 * and each added frame yields a snapshot from it. A last snapshot is built from the integrated
 * result before that result is handed on. Installing the hooks makes the stacker reach all this
 * through plain function objects.
 */
#include "gpu-engine/GpuHandOff.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include <tbb/parallel_for.h>

#include "frames/raw/RawReader.h"

namespace halvora::engine::gpu {

namespace fs = std::filesystem;
using stacking::FrameStacker;

// Held for the whole of a run, so runs queue up rather than share the device. The mutex is not
// recursive: a progress or step callback that starts another run on its own thread would block
// forever.
std::mutex& GpuRunLock() {
    static std::mutex lock;
    return lock;
}

// Whole mebibytes, rounded down: 8589934592 bytes read as 8192 MB.
std::string GpuDeviceNameOf(const GpuDeviceContext& context) {
    return context.DeviceName() + " (" + std::to_string(context.MemoryBytes() / 1048576) + " MB)";
}

namespace {

bool HasFitsExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    // The unsigned char parameter matters, since tolower is undefined for negative char values.
    // Only the last extension counts, so M31.FIT passes and m31.fits.fz does not.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".fits" || ext == ".fit" || ext == ".fts";
}

}  // namespace

bool CanStackOnGpu(std::span<const fs::path> paths) {
    if (paths.empty()) return false;
    // Names are checked for the whole list before a header is opened, so one raw file turns the
    // list down without reading any FITS data.
    for (const fs::path& p : paths)
        if (raw::RawReader::IsRaw(p) || !HasFitsExtension(p)) return false;
    try {
        const FitsMetadata first = FitsFormat::ParseHeaderFast(paths[0]);
        // Only 16-bit integer and 32-bit float samples are taken, and only the first frame is
        // tested for this.
        if (first.Bitpix != 16 && first.Bitpix != -32) return false;
        // The pixel count is odd only when both sides are odd: 3001 x 2001 is refused, 3001 x 2000
        // is accepted. The product is formed in 64 bits so that large sides cannot overflow.
        if ((int64_t(first.Width) * int64_t(first.Height)) % 2 != 0) return false;
        if (first.Naxis3 > 1) return false;
    } catch (...) {
        return false;
    }
    // Frames of several planes are colour pictures the engine does not take; an unreadable header
    // here is left to the run, which refuses that one frame.
    for (size_t i = 1; i < paths.size(); ++i) {
        try {
            if (FitsFormat::ParseHeaderFast(paths[i]).Naxis3 > 1) return false;
        } catch (...) {
        }
    }
    return true;
}

std::string StackPhaseOf(const std::string& gpuPhase) {
    if (gpuPhase.size() >= 7 && gpuPhase.starts_with("Stage 5")) return "Rejecting outliers (GPU)";
    return "Calibrating and aligning (GPU)";
}

GpuStackOptions ConvertOptions(const stacking::StackOptions& o) {
    GpuStackOptions g;
    g.KappaLow = o.KappaLow;
    g.KappaHigh = o.KappaHigh;
    g.RejectOutliers = o.RejectOutliers;
    g.Normalize = o.Normalize;
    g.WeightByQuality = o.WeightByQuality;
    g.ApertureRadius = o.ApertureRadius;
    g.MinScale = o.MinScale;
    g.MaxScale = o.MaxScale;
    g.MinInliers = o.MinInliers;
    g.MaxDimming = o.MaxDimming;
    g.ReferenceIndex = o.ReferenceIndex;
    g.AutoReference = o.AutoReference;
    g.PreviewSize = o.PreviewSize;
    g.LightExposure = o.LightExposure;
    g.ScratchFolder = o.ScratchFolder;
    g.RejectionMode = 0;
    g.DebayerMode = o.FullResolution ? 1 : 0;
    return g;
}

// A mono result never carries the full-resolution flag, even when the option was set, because the
// flag also needs three planes.
stacking::StackResult ConvertResult(StackResult result, bool fullResolution) {
    result.FullResolution = fullResolution && result.Planes.size() == 3;
    return result;
}

namespace {

// The build-up sums of a GPU run, fed by the engine's callbacks.
struct BuildUp {
    // W is a single weight map shared by all planes, and S holds one sum of weight times value per
    // plane, so S / W is the running weighted mean. Two frames of weight 0.5 and 1.5 with values
    // 10 and 14 give W = 2, S = 26 and a mean of 13. Curves stays empty until the reference has
    // arrived.
    int32_t Width = 0, Height = 0;
    std::vector<double> Gains{1.0}, Skies{0.0};
    std::vector<float> W;
    std::vector<std::vector<float>> S;
    std::optional<std::vector<Stretch::Curve>> Curves;
    double TotalWeight = 0, TotalExposure = 0;

    // Repeats the one weight map once per plane, to pair up with SumSpans. The spans point into W
    // and S and are valid only until those are reassigned.
    std::vector<std::span<const float>> WeightSpans() const {
        return std::vector<std::span<const float>>(S.size(), std::span<const float>(W));
    }
    std::vector<std::span<const float>> SumSpans() const {
        std::vector<std::span<const float>> spans;
        for (const auto& s : S) spans.emplace_back(s);
        return spans;
    }
};

// The inlier count and RMS are zero because the callers here pass only a transform and a scale,
// not because the fit was measured as such.
FrameStacker::Prepared StateOf(const std::string& path, double weight, double scale, double exposure,
                               const SimilarityTransform& transform) {
    FrameStacker::Prepared state;
    state.Path = path;
    state.Weight = weight;
    state.Scale = scale;
    state.Exposure = exposure;
    RegistrationResult reg;
    reg.Transform = transform;
    reg.Inliers = 0;
    reg.RmsPx = 0;
    reg.FluxRatio = scale;
    state.Registration = reg;
    return state;
}

}  // namespace

stacking::StackResult StackOnGpu(GpuDeviceContext& context, std::span<const fs::path> paths,
                                 const stacking::CalibrationMasters* masters, const stacking::StackOptions& options,
                                 const FrameStacker::ProgressSink& progress, std::stop_token cancel,
                                 const FrameStacker::StepSink& onStep, GpuFrameStacker* stacker) {
    std::lock_guard runLock(GpuRunLock());
    if (paths.empty()) throw ArgumentError("No FITS frames provided to stack. (Parameter 'fitsPaths')");
    const int32_t count = int32_t(std::min<size_t>(paths.size(), size_t(INT32_MAX)));
    // An index outside the list is pulled to its nearest end: with 10 frames, 99 becomes 9 and -1
    // becomes 0.
    const int32_t ref = std::clamp(options.ReferenceIndex, 0, count - 1);
    const FitsMetadata refHeader = FitsFormat::ParseHeaderFast(paths[size_t(ref)]);

    // Converted master sets, each once per run; they go when the run ends, whichever way.
    std::map<const stacking::CalibrationMasters*, std::shared_ptr<GpuCalibrationMasters>> converted;
    // Keyed by address, so frames that point to the same set share one conversion. A missing or
    // zero-sized set becomes null, and every set is converted against the reference frame's size
    // and mosaic kind.
    auto convert = [&](const stacking::CalibrationMasters* set) -> std::shared_ptr<GpuCalibrationMasters> {
        if (!set || set->Width == 0 || set->Height == 0) return nullptr;
        if (auto it = converted.find(set); it != converted.end()) return it->second;
        auto gpu = std::make_shared<GpuCalibrationMasters>(GpuCalibrationMasters::FromPreNormalized(
            context, refHeader.Width, refHeader.Height, refHeader.IsMosaic(), set->Dark ? &*set->Dark : nullptr,
            set->Flat ? &*set->Flat : nullptr, set->Defects ? &*set->Defects : nullptr, set->BiasUsed,
            set->HasDark, &set->Notes, set->DarkFlatUsed));
        converted.emplace(set, gpu);
        return gpu;
    };
    const std::shared_ptr<GpuCalibrationMasters> runMasters = convert(masters);

    GpuStackOptions g = ConvertOptions(options);
    if (options.FrameMasters) {
        std::vector<std::shared_ptr<GpuCalibrationMasters>> list;
        // Null entries are kept, so the list stays in step with the caller's.
        for (const auto& set : *options.FrameMasters) list.push_back(convert(set.get()));
        g.FrameMasters = std::move(list);
    }

    // Progress goes straight to the caller on this thread, so reports arrive in order.
    GpuFrameStacker::ProgressSink adapter;
    if (progress)
        adapter = [&progress](const StackProgress& p) {
            progress(stacking::StackProgress{StackPhaseOf(p.Phase), p.Done, p.Total, p.Skipped});
        };

    // Both callbacks capture this by reference, so it has to outlive the Stack call below.
    BuildUp build;
    if (onStep) {
        g.OnReferenceReady = [&](const std::vector<std::vector<float>>& planes, int32_t width, int32_t height,
                                 const std::vector<double>& gains, const std::vector<double>& skies) {
            build.Width = width;
            build.Height = height;
            build.Gains = gains;
            build.Skies = skies;
            const size_t n = size_t(width) * size_t(height);
            // Sizing the sums here also clears them, so accumulation starts from zero with the
            // reference's plane count.
            build.W.assign(n, 0.0f);
            build.S.assign(planes.size(), std::vector<float>(n, 0.0f));
            std::vector<std::span<const float>> spans;
            for (const auto& p : planes) spans.emplace_back(p);
            // The stretch is fixed once from the reference and reused for each snapshot, which
            // keeps their brightness comparable. The sampling step is three times the preview
            // step, at least 1: a preview step of 4 gives 12.
            build.Curves = stacking::BuildUpSnapshots::ReferenceCurves(
                spans, width, height,
                std::max(3 * stacking::BuildUpSnapshots::StepFor(width, options.PreviewSize), 1), gains, skies);
        };
        g.OnFrameWarped = [&](int32_t added, int32_t total, const std::string& path,
                              const std::vector<std::vector<float>>& planes, const SimilarityTransform& transform,
                              double weight, double scale, double referenceNoise, double exposure) {
            // Without curves there are no sized sums to add to, and a different plane count would
            // index past S.
            if (!build.Curves || planes.size() != build.S.size()) return;
            const int32_t w = build.Width, h = build.Height;
            const float fw = float(weight);
            // Rows can run in parallel without locks because each one writes only its own stretch
            // of W and S.
            tbb::parallel_for(0, h, [&](int32_t y) {
                const size_t row = size_t(y) * size_t(w);
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = row + size_t(x);
                    // NaN in the first plane marks a pixel the warped frame does not cover. It
                    // adds neither weight nor value, so the mean there rests on the other frames;
                    // adding it would turn the sum into NaN for good.
                    if (std::isnan(planes[0][i])) continue;
                    build.W[i] += fw;
                    for (size_t p = 0; p < planes.size(); ++p) build.S[p][i] += fw * planes[p][i];
                }
            });
            // The totals are raised before the snapshot, so it already counts this frame.
            build.TotalWeight += weight;
            build.TotalExposure += exposure;
            onStep(FrameStacker::Snapshot(build.WeightSpans(), build.SumSpans(), w, h, build.Skies, build.Gains,
                                          *build.Curves, options, referenceNoise, build.TotalWeight,
                                          build.TotalExposure, added, total,
                                          StateOf(path, weight, scale, exposure, transform), false));
        };
    }

    std::optional<GpuFrameStacker> own;
    // A stacker passed in is used with its own settings and stays the caller's; otherwise a local
    // one lives for this run.
    if (!stacker) stacker = &own.emplace(context);
    StackResult result = stacker->Stack(paths, runMasters.get(), &g, adapter, std::move(cancel));

    // The last picture shows the integrated planes, not the running sums. With weight 1 at covered
    // pixels the sum is the value itself: 1250 over a sky of 1200 gives S = 50, W = 1, while a NaN
    // pixel gets 0 in both.
    if (onStep && build.Curves) {
        const int32_t w = result.Width, h = result.Height;
        const size_t n = size_t(w) * size_t(h);
        std::vector<float> W(n, 0.0f);
        std::vector<std::vector<float>> S(result.Planes.size(), std::vector<float>(n, 0.0f));
        for (size_t i = 0; i < n && !result.Planes.empty(); ++i) W[i] = std::isnan(result.Planes[0][i]) ? 0.0f : 1.0f;
        for (size_t p = 0; p < result.Planes.size(); ++p) {
            const double sky = p < result.PlaneSky.size() ? result.PlaneSky[p] : 0.0;
            for (size_t i = 0; i < n; ++i)
                S[p][i] = std::isnan(result.Planes[p][i]) ? 0.0f : float(result.Planes[p][i] - sky);
        }
        const StackFrameInfo* last = nullptr;
        for (const StackFrameInfo& f : result.Frames)
            if (f.Used) last = &f;
        // With no used frame the first one stands in; with no frames at all the state keeps its
        // defaults.
        if (!last && !result.Frames.empty()) last = &result.Frames.front();
        FrameStacker::Prepared state;
        // The exposure here is the run's total, unlike the per-frame states. A frame without a
        // registration gets the identity transform.
        if (last)
            state = StateOf(last->Path, last->Weight, last->Scale, build.TotalExposure,
                            last->Registration ? last->Registration->Transform : SimilarityTransform::Identity());
        std::vector<std::span<const float>> ws(S.size(), std::span<const float>(W)), ss;
        for (const auto& s : S) ss.emplace_back(s);
        // This has to come before the result is moved out below, since the sky levels and gains
        // are read from it.
        onStep(FrameStacker::Snapshot(ws, ss, w, h, result.PlaneSky, result.ChannelGains, *build.Curves, options,
                                      result.ReferenceNoise, build.TotalWeight, build.TotalExposure,
                                      result.UsedFrames(), count, state, true));
    }
    return ConvertResult(std::move(result), options.FullResolution);
}

void InstallGpuHandOff(GpuDeviceContext* context) {
    // A null context is resolved to the shared one at each call, not at installation. A given
    // context is held as a bare pointer and must outlive the installed hooks.
    auto ctx = [context]() -> GpuDeviceContext& { return context ? *context : GpuDeviceContext::Shared(); };
    FrameStacker::GpuHandOff h;
    h.HasHardwareGpu = [ctx] { return ctx().IsHardwareGpu(); };
    h.DeviceName = [ctx]() -> std::optional<std::string> {
        if (!ctx().IsHardwareGpu()) return std::nullopt;
        return GpuDeviceNameOf(ctx());
    };
    h.CanStack = [](std::span<const fs::path> paths) { return CanStackOnGpu(paths); };
    h.Stack = [ctx](std::span<const fs::path> paths, const stacking::CalibrationMasters* masters,
                    const stacking::StackOptions& options, const FrameStacker::ProgressSink& progress,
                    std::stop_token cancel, const FrameStacker::StepSink& onStep) {
        return StackOnGpu(ctx(), paths, masters, options, progress, std::move(cancel), onStep);
    };
    FrameStacker::InstallGpuHandOff(std::move(h));
}

}  // namespace halvora::engine::gpu
