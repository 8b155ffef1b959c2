/*
 * Stateless conversions: option numbers become enums with no failure path, so an out-of-range
 * number such as -1 still yields a mode, and the Bayer layout is copied cell by cell.
 */
#include "gpu-engine/GpuRecords.h"

namespace halvora::engine::gpu {

GpuDebayerMode DebayerModeOf(int32_t value) {
    if (value == 0) return GpuDebayerMode::SuperPixel;
    if (value == 1) return GpuDebayerMode::Bilinear;
    return GpuDebayerMode::MalvarHeCutler;
}

GpuInterpolation InterpolationOf(int32_t value) {
    return value == 0 ? GpuInterpolation::Lanczos3 : GpuInterpolation::Bicubic;
}

halvora::engine::BayerLayout EngineLayoutOf(const BayerLayout& layout) {
    return halvora::engine::BayerLayout{layout.RedRow, layout.RedCol, layout.BlueRow, layout.BlueCol};
}

}  // namespace halvora::engine::gpu
