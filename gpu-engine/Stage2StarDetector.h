#pragma once
// Stage 2: the stars of one calibrated plane. A separable 7-tap Gaussian (two kernels staging their
// tiles in group-shared memory) smooths the plane; one kernel keeps strict local maxima above the
// local background with enough bright support, measures them on the unsmoothed plane and appends
// them through an atomic counter.
#include <array>
#include <cstdint>
#include <vector>

#include "gpu-engine/GpuBuffer.h"
#include "gpu-engine/Stage4BackgroundAndWeighting.h"

namespace halvora::engine::gpu {

struct GpuStar {
    double X = 0;
    double Y = 0;
    double Flux = 0;
    double SigmaMajor = 0;
    double SigmaMinor = 0;
    double Ellipticity = 0;
    double Fwhm = 0;
    double Hfr = 0;
    double Background = 0;
    double ApertureFlux = 0;
    int32_t Saturated = 0;
    bool operator==(const GpuStar&) const = default;
};

class Stage2StarDetector {
public:
    // Stars kept per plane.
    static constexpr int32_t kCapacity = 8192;

    Stage2StarDetector(GpuDeviceContext& context, float fwhmGuess);

    static std::array<float, 7> BuildGaussianKernel7(float fwhm);

    // Brightest first (ties by row, then column, so the list is the same on every device). The
    // device keeps at most kCapacity candidates; with more, the ones kept are those that reached
    // its counter first (on the processor, the first in row order).
    std::vector<GpuStar> DetectStars(GpuStream& stream, const DeviceFloats& plane, int32_t width, int32_t height,
                                     const GpuTileBackground& background, DeviceFloats& scratch1,
                                     DeviceFloats& scratch2, float k, float saturation, float radius,
                                     int32_t minPixels);

    // The two blur passes alone (plane → scratch1 → scratch2).
    void Smooth(GpuStream& stream, const DeviceFloats& plane, int32_t width, int32_t height, DeviceFloats& scratch1,
                DeviceFloats& scratch2);

private:
    // At most kCapacity candidate records, in no particular order on the accelerator.
    std::vector<std::array<float, 12>> Candidates(GpuStream& stream, const DeviceFloats& plane,
                                                  const DeviceFloats& smoothed, int32_t width, int32_t height,
                                                  const GpuTileBackground& background, float k, float saturation,
                                                  float radius, int32_t minPixels);

    GpuDeviceContext& context_;
    DeviceFloats weights_;
    DeviceInts counter_;
    DeviceFloats stars_;
    cl::Kernel horizontal_, vertical_, detect_;
};

}  // namespace halvora::engine::gpu
