#pragma once
// The per-frame steps of the processor stacking run: reading a frame (one frame ahead, on a worker),
// calibrating, debayering and cleaning isolated defective pixels, and the measurements that weigh
// and normalise a frame: effective star size, sky level, aperture photometry against the
// reference, sky tile medians and the removal of a fitted sky gradient.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <stop_token>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frames/FitsImage.h"
#include "measure/Star.h"
#include "frames/BayerLayout.h"
#include "engine/stacking/BuildUpSnapshots.h"
#include "engine/stacking/CalibrationMasters.h"
#include "engine/stacking/RawCache.h"
#include "engine/stacking/SkyPolynomial2D.h"
#include "engine/stacking/StackOptions.h"
#include "engine/stacking/StarRegistration.h"

namespace halvora::engine::stacking {

class FrameStacker {
public:
    using ProgressSink = std::function<void(const StackProgress&)>;
    using StepSink = std::function<void(const BuildUpStep&)>;
    using RejectionSink = std::function<void(const BuildUpRejection&)>;

    // Stacks light frames: calibration, registration onto the reference, quality weighting,
    // normalisation, a clamped weighted mean and, with enough frames, a leave-one-out kappa-sigma
    // rejection pass. A frame that cannot be used is refused with its reason; the run fails on an
    // empty list, an unusable reference, when no frame could be used, or when cancelled (then no
    // temporary file is left behind). Progress and build-up snapshots are reported on the caller's
    // thread, once per frame.
    static StackResult Stack(std::span<const std::filesystem::path> frames, const CalibrationMasters* masters,
                             const StackOptions* options, const ProgressSink& progress, std::stop_token cancel,
                             const StepSink& onStep = {}, const RejectionSink& onRejection = {});
    // The reference first, then the frames after it, then those before it, nearest first.
    static std::vector<int32_t> ProcessingOrder(int32_t count, int32_t reference);

    // The accelerator path. The GPU engine builds on this library, so it installs itself here
    // (InstallGpuHandOff in gpu-engine/GpuHandOff.h) instead of this library linking it. Stack takes
    // it when UseGpu is set, a hardware GPU is present and CanStack accepts the frames; its progress
    // and build-up snapshots reach the caller on the run's thread, in order.
    struct GpuHandOff {
        std::function<bool()> HasHardwareGpu;
        std::function<std::optional<std::string>()> DeviceName;
        std::function<bool(std::span<const std::filesystem::path>)> CanStack;
        std::function<StackResult(std::span<const std::filesystem::path>, const CalibrationMasters*,
                                  const StackOptions&, const ProgressSink&, std::stop_token, const StepSink&)>
            Stack;
    };
    // Replaces the installed hand-off (an empty one removes it).
    static void InstallGpuHandOff(GpuHandOff handOff);
    // False without an installed hand-off.
    static bool HasHardwareGpu();
    // "<name> (<MB> MB)", or none without a GPU.
    static std::optional<std::string> GpuDeviceName();
    static bool CanStackOnGpu(std::span<const std::filesystem::path> frames);

    // The first pass's sums over the reference grid. N counts frames per pixel without
    // saturating: the rejection statistics need the true count, however many frames are stacked.
    struct RunningSums {
        int32_t Width = 0;
        int32_t Height = 0;
        std::vector<float> W;               // weight total, shared by all planes
        std::vector<std::vector<float>> S;  // weighted sum per plane
        std::vector<std::vector<float>> M;  // weighted spread per plane
        std::vector<uint32_t> N;            // frames per pixel
        void Allocate(int32_t width, int32_t height, int32_t planes);
    };
    // The rejection pass's sums: a weight total per plane, since a sample may be rejected in one
    // plane and kept in another.
    struct KeptSums {
        std::vector<std::vector<float>> W;
        std::vector<std::vector<float>> S;
        void Allocate(size_t pixels, size_t planes);
    };

    using Buffers = std::vector<std::span<float>>;
    // Adds `count` resampled pixels starting at global pixel `first`; returns rejected samples.
    using AccumulateFunction = std::function<int64_t(const Buffers& buffers, int64_t first, int64_t count)>;

    static int64_t Accumulate(const Buffers& buffers, int64_t first, int64_t count, RunningSums& sums, float weight,
                              float floor);
    static int64_t AccumulateLeaveOneOut(const Buffers& buffers, int64_t first, int64_t count,
                                         const RunningSums& sums, KeptSums& kept, float weight, float kappaLow,
                                         float kappaHigh, float floor, RejectionMarks* marks);
    // Resamples the planes onto the reference grid in blocks of 8 rows (in parallel) and hands each
    // block to `accumulate`; returns the sum of its results.
    static int64_t ResampleAndCombine(std::span<const std::span<float>> planes, int32_t width, int32_t height,
                                      const SimilarityTransform& transform,
                                      std::span<const std::pair<double, double>> offsets,
                                      std::span<const float> margins, const AccumulateFunction& accumulate);
    // A pixel missing in one plane is made missing in all.
    static void ShareGaps(const Buffers& buffers, int64_t count);
    // Resampler undershoot margins: 3 × the frame's scaled noise (at least 0.001) per plane, the
    // green one of a colour frame narrowed by √2.
    static std::vector<float> Undershoot(int32_t channels, double noise, double scale);
    // Asks for a memory trim every N frames; N follows how long the last trim took.
    static void LetGo();
    // The trim cadence for a trim that took `milliseconds`.
    static int32_t TrimCadence(double milliseconds);


    // A pixel the defect scan replaced, and the value it was given.
    struct DefectFix {
        size_t Index = 0;
        float Value = 0;
    };

    // The run's state of one frame.
    struct Prepared {
        std::filesystem::path Path;
        std::optional<RegistrationResult> Registration;
        std::vector<double> PlaneSky;                          // the frame's own sky level per plane
        std::vector<std::optional<SkyPolynomial2D>> SkyPolys;  // per plane, fitted in the first pass
        std::string Reason;                                    // why the frame was refused, or ""
        std::optional<std::filesystem::path> CachedRaw;        // its raw cache file, if one was written
        std::optional<std::vector<DefectFix>> Defects;         // the first pass's defect replacements
        HeaderMap Header;                                      // kept with the raw cache file
        double Sky = 0;
        double Noise = 0;
        double Weight = 1;
        double Scale = 1;
        int64_t Rejected = 0;
        double Exposure = 0;
    };

    // A frame read on a worker; a failed read carries only Error.
    struct Opening {
        FitsImage Image;
        int32_t Width = 0;
        int32_t Height = 0;
        bool Mosaic = false;
        std::optional<std::filesystem::path> Kept;
        std::exception_ptr Error;
    };

    struct Opened {
        FitsImage Image;
        int32_t Width = 0;
        int32_t Height = 0;
        bool Mosaic = false;
    };

    // A calibrated, debayered frame. A mono frame's one plane is Detect's own pixel plane (no
    // copy); a colour frame has three planes and Detect holds their luminance.
    struct Loaded {
        std::vector<std::vector<float>> ColourPlanes;
        FitsImage Detect;
        int32_t Width = 0;
        int32_t Height = 0;

        size_t PlaneCount() const { return ColourPlanes.empty() ? 1 : ColourPlanes.size(); }
        std::vector<float>& Plane(size_t p) { return ColourPlanes.empty() ? Detect.Pixels : ColourPlanes[p]; }
        const std::vector<float>& Luminance() const { return Detect.Pixels; }
        std::vector<std::span<float>> Planes();
    };

    struct TileMedians {
        std::vector<float> Medians;  // row-major Rows × Cols sky levels; NaN where a tile has too few samples
        int32_t Rows = 0;
        int32_t Cols = 0;
    };

    // Reference star position (x, y) → its aperture flux.
    using ReferenceFluxes = std::map<std::pair<double, double>, double>;

    static Opened Open(const std::filesystem::path& path, bool pooled);
    // Reads on a worker thread: the raw cache file when the state names one, otherwise the file;
    // a camera raw frame is written to the cache when one is given. Never throws: failures travel
    // in the Opening's Error.
    static std::future<Opening> StartOpen(std::filesystem::path path, const Prepared* state, RawCache* cache,
                                          int32_t index);

    // Calibrates (masters may be null), cleans and, for a mosaic, debayers. The layout is found on
    // the first mosaic frame and reused. A mono image is moved into the result's Detect.
    // NotSupportedError for a mosaic without a Bayer pattern in its header.
    // With `defects` given: an empty one receives the defect scan's replacements, a filled one
    // (kept from an earlier preparation of the same frame with the same masters) is applied instead
    // of scanning again, with the same result.
    static Loaded Prepare(FitsImage& image, bool mosaic, const CalibrationMasters* masters,
                          std::optional<BayerLayout>& layout, std::vector<std::string>* notes, bool fullResolution,
                          std::optional<std::vector<DefectFix>>* defects = nullptr);

    // Returns the replacements it made (already applied to the plane).
    static std::vector<DefectFix> CleanIsolatedDefectsCpu(std::vector<float>& plane, int32_t width, int32_t height,
                                                          int32_t step, double k);
    static double MeasureEffectiveFwhm(std::span<const Star> stars);
    static double SkyLevel(std::span<const float> plane, int32_t width, int32_t height);
    static double Aperture(std::span<const float> plane, int32_t width, int32_t height, double x, double y,
                           double radius);
    static double ApertureRatio(const ReferenceFluxes& referenceFluxes, std::span<const float> luminance, int32_t width,
                                int32_t height, const RegistrationResult& registration, double radius);
    static void Normalise(std::span<const std::span<float>> planes, int32_t width, int32_t height,
                          const Prepared& state, std::span<const double> referenceSkies, bool normalize);
    static TileMedians ComputeTileMediansCpu(std::span<const float> plane, int32_t width, int32_t height,
                                             int32_t tileSize);
    // Normalise of the frame's plane `index` (Normalize on, before any sky polynomial) and
    // ComputeTileMediansCpu of the result in one sweep, tile by tile: the same values, one pass
    // over the frame fewer.
    static TileMedians NormaliseWithTileMedians(std::span<float> plane, int32_t width, int32_t height,
                                                int32_t tileSize, const Prepared& state, size_t index);
    static std::vector<float> MapRefTileMediansToFrame(std::span<const float> referenceMedians, int32_t rows,
                                                       int32_t cols, int32_t tileSize, int32_t width, int32_t height,
                                                       const SimilarityTransform& transform);
    static void SubtractSkyPolyCpu(std::span<float> plane, int32_t width, int32_t height,
                                   const SkyPolynomial2D& polynomial);

    // A build-up step from the running sums (one weight span per plane; planes may share one).
    static BuildUpStep Snapshot(const std::vector<std::span<const float>>& weights,
                                const std::vector<std::span<const float>>& sums, int32_t width, int32_t height,
                                std::span<const double> skies, std::span<const double> gains,
                                std::span<const Stretch::Curve> curves, const StackOptions& options,
                                double singleNoise, double totalWeight, double totalExposure, int32_t added,
                                int32_t total, const Prepared& state, bool final);

private:
    static GpuHandOff InstalledGpuHandOff();
    static StackResult Combine(std::span<const std::filesystem::path> frames, const CalibrationMasters* masters,
                               const StackOptions& options, const ProgressSink& progress, std::stop_token cancel,
                               const StepSink& onStep, const RejectionSink& onRejection, RawCache* cache);
};

}  // namespace halvora::engine::stacking
