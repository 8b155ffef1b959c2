#pragma once
// Stage 5: the stacked planes from the slab store, one channel and one row slab at a time. One
// kernel thread per output pixel gathers every frame's value, rejects outliers (winsorized or
// leave-one-out sigma clipping, bands widened for frames weighted below the others), and writes the
// weighted mean plus the channel's sky, the coverage and per-frame rejection counts.
#include <cstdint>
#include <span>
#include <vector>

#include "gpu-engine/SlabScratchStore.h"

namespace halvora::engine::gpu {

struct SlabIntegration {
    std::vector<std::vector<float>> Planes;  // one W × H plane per channel
    std::vector<uint8_t> Coverage;           // frames with a value in channel 0, saturating at 255
    std::vector<int64_t> RejectedCounts;     // per frame slot, over all channels and slabs
};

class Stage5SlabIntegrator {
public:
    explicit Stage5SlabIntegrator(GpuDeviceContext& context);

    // rejectionMode: 0 winsorized, 1 leave-one-out, anything else none.
    SlabIntegration IntegrateAllSlabs(GpuStream& stream, SlabScratchStore& store, std::span<const float> frameWeights,
                                      std::span<const double> planeSky, int32_t iterations, double referenceNoise,
                                      float kappaLow, float kappaHigh, int32_t rejectionMode);

    static int32_t KernelMode(int32_t rejectionMode) {
        return rejectionMode == 0 ? 1 : rejectionMode == 1 ? 2 : 0;
    }
    static float SigmaFloor(double referenceNoise) { return float(std::max(0.5 * referenceNoise, 0.0001)); }

private:
    GpuDeviceContext& context_;
    cl::Kernel kernel_;
};

}  // namespace halvora::engine::gpu
