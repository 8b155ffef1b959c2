#pragma once
// Stage 3, warp: resamples a registered frame's planes onto the reference grid (normalised
// Lanczos-3 with an undershoot guard, or bicubic) and makes the three warped colour planes share
// their gaps. Pixels whose footprint leaves the source, or whose position is NaN, become NaN.
#include <cstdint>
#include <vector>

#include "gpu-engine/GpuBuffer.h"
#include "gpu-engine/GpuRegistration.h"

namespace halvora::engine::gpu {

class Stage3GpuWarper {
public:
    static constexpr int32_t kPhases = 1024;

    explicit Stage3GpuWarper(GpuDeviceContext& context);

    // 1025 phases × 6 weights, each row summing to 1; tap k belongs to source pixel floor(pos) − 2 + k.
    static std::vector<float> BuildNormalizedLanczos3Table();

    // `sourceOf` maps output pixels to source positions (see SourceOf).
    void WarpLanczos3(GpuStream& stream, const DeviceFloats& source, DeviceFloats& output, int32_t width,
                      int32_t height, const SimilarityTransform& sourceOf, float undershootLimit);
    void WarpBicubic(GpuStream& stream, const DeviceFloats& source, DeviceFloats& output, int32_t width,
                     int32_t height, const SimilarityTransform& sourceOf);
    // Queued; a pixel NaN in any plane becomes NaN in all three.
    void ShareGaps3Planes(GpuStream& stream, DeviceFloats& plane0, DeviceFloats& plane1, DeviceFloats& plane2,
                          int32_t n);

private:
    void CheckPlanes(const DeviceFloats& source, const DeviceFloats& output, int32_t width, int32_t height) const;
    void SetTransform(cl::Kernel& kernel, int first, const SimilarityTransform& t);

    GpuDeviceContext& context_;
    DeviceFloats table_;
    std::vector<float> hostTable_;
    bool doubles_ = true;
    cl::Kernel lanczos_, bicubic_, gaps_;
};

}  // namespace halvora::engine::gpu
