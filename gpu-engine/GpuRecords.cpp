#include "gpu-engine/GpuRecords.h"

#include <algorithm>

namespace halvora::engine::gpu {

GpuDebayerMode DebayerModeOf(int32_t value) {
    if (value == 0) return GpuDebayerMode::SuperPixel;
    if (value == 1) return GpuDebayerMode::Bilinear;
    return GpuDebayerMode::MalvarHeCutler;
}

GpuInterpolation InterpolationOf(int32_t value) {
    return value == 0 ? GpuInterpolation::Lanczos3 : GpuInterpolation::Bicubic;
}

int32_t StackResult::UsedFrames() const {
    return int32_t(std::count_if(Frames.begin(), Frames.end(), [](const StackFrameInfo& f) { return f.Used; }));
}

}  // namespace halvora::engine::gpu
