#pragma once
// One whole stack of FITS light frames on the accelerator of a device context: calibration and
// debayering, background and noise, star detection, registration and warping into row slabs, and
// sigma-clipped integration slab by slab. The next frame's data is read on a worker while the
// current one is processed. A frame that cannot be used (size, colour kind, unreadable data,
// alignment, brightness) is refused with its reason and the run goes on.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "gpu-engine/GpuBuffer.h"
#include "gpu-engine/FitsFormat.h"
#include "gpu-engine/GpuCalibrationMasters.h"
#include "gpu-engine/GpuRecords.h"
#include "gpu-engine/SlabScratchStore.h"
#include "gpu-engine/Stage2StarDetector.h"
#include "gpu-engine/Stage4BackgroundAndWeighting.h"

namespace halvora::engine::gpu {

class GpuFrameStacker {
public:
    using ProgressSink = std::function<void(const StackProgress&)>;

    explicit GpuFrameStacker(GpuDeviceContext& context);

    // Budgets of the slab store (host memory, and accelerator memory when set); tests lower them to
    // reach the file tier.
    int64_t HostBudget = SlabScratchStore::kDefaultHostBudget;
    std::optional<int64_t> AcceleratorBudget;

    StackResult Stack(std::span<const std::filesystem::path> fitsPaths, const GpuCalibrationMasters* masters,
                      const GpuStackOptions* options, const ProgressSink& progress, std::stop_token cancel);

    // The slab folder of the last run (empty unless it used the file tier); removed when the run ends.
    const std::filesystem::path& LastSlabFolder() const { return lastSlabFolder_; }

    static std::vector<int32_t> ProcessingOrder(int32_t count, int32_t reference);
    static std::vector<float> ComputeUndershootLimits(int32_t channels, double noise, double scale);
    // The exposure a frame adds to the build-up total: its header exposure when the header has one
    // above 0, else 0 (a frame without EXPTIME adds nothing).
    static double HeaderExposure(const FitsMetadata& metadata);

    // One frame's outcome in the reference scan.
    struct ScanRecord {
        double Fwhm = 0;
        double Ellipticity = 0;
        double EffectiveFwhm = 0;
        int32_t Index = 0;
        int32_t Stars = 0;
    };
    // The central band of the reference scan: (rows, first row).
    static std::pair<int32_t, int32_t> ScanBand(int32_t height);
    // The sharpest frame among those with a typical star count; none when no frame is eligible.
    static std::optional<int32_t> ChooseReference(std::span<const ScanRecord> records);

    int32_t SelectBestReferenceIndex(std::span<const std::filesystem::path> paths, int32_t width, int32_t height,
                                     bool mosaic, Stage4BackgroundAndWeighting& stage4, Stage2StarDetector& stage2,
                                     DeviceFloats& workA, DeviceFloats& workB, const GpuStackOptions& options,
                                     std::vector<std::string>& notes, std::stop_token cancel);

    // The colour balance of the reference's stars: over the brightest 100 unsaturated stars, the
    // plane-sky-subtracted sums of a fixed circle of `radius` around each star give green/red and
    // green/blue ratios; the gains are their upper medians, [1, 1, 1] with fewer than 5 stars.
    // `skies` holds the red, green and blue sky levels; `saturate` is the frame's SATURATE card, 0
    // when it has none.
    std::array<double, 3> MeasureStarColorGains(GpuStream& stream, const DeviceFloats& red,
                                                const DeviceFloats& green, const DeviceFloats& blue, int32_t width,
                                                int32_t height, std::span<const GpuStar> stars,
                                                std::span<const double> skies, double radius, double saturate = 0);
    // The same on host planes. A star whose luminance peak is clipped (above 0.95 x SATURATE, or
    // the camera's depth guessed from the brightest value without the card) counts as saturated
    // too: the detector's own limit of 59000 does not see a 12-bit camera's clipped stars, whose
    // ratios would pull the balance to grey.
    static std::array<double, 3> StarColorGains(std::span<const float> red, std::span<const float> green,
                                                std::span<const float> blue, int32_t width, int32_t height,
                                                std::span<const GpuStar> stars, std::span<const double> skies,
                                                double radius, double saturate = 0);

private:
    void ComputeLuminance(GpuStream& stream, const DeviceFloats& r, const DeviceFloats& g, const DeviceFloats& b,
                          DeviceFloats& l, int32_t n);

    GpuDeviceContext& context_;
    cl::Kernel luminance_;
    std::filesystem::path lastSlabFolder_;
};

}  // namespace halvora::engine::gpu
