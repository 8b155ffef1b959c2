#pragma once
// The kernels of registration and warping (hypothesis scoring, Lanczos-3 and bicubic warps, gap
// sharing, luminance), kept in a program of their own that is built once per device context, and
// their C++ twins, which compute the same values in the same order on the processor fallback.
#include <cstdint>
#include <span>

#include "gpu-engine/GpuDeviceContext.h"
#include "gpu-engine/GpuRegistration.h"

namespace halvora::engine::gpu {

// A kernel of the registration and warp program; the program is built on first use per context.
cl::Kernel Stage3Kernel(GpuDeviceContext& context, const char* name);
// Whether the context's device computes warp positions in 64-bit floats (cl_khr_fp64).
bool Stage3UsesDoubles(GpuDeviceContext& context);

namespace reference {

void Lanczos3Warp(std::span<const float> source, std::span<const float> table, std::span<float> output,
                  int32_t width, int32_t height, const SimilarityTransform& t, float undershootLimit);
void BicubicWarp(std::span<const float> source, std::span<float> output, int32_t width, int32_t height,
                 const SimilarityTransform& t);
void ShareGaps3Planes(std::span<float> p0, std::span<float> p1, std::span<float> p2, int32_t n);
void ComputeLuminance(std::span<const float> red, std::span<const float> green, std::span<const float> blue,
                      std::span<float> luminance, int32_t n);
// Hypotheses as (Ar, Ai, Br, Bi) in 32-bit floats, four per hypothesis.
void RansacScoreHypotheses(std::span<const float> hypotheses, std::span<const FloatPoint2D> framePoints,
                           std::span<const FloatPoint2D> referencePoints, std::span<int32_t> scores,
                           int32_t hypothesisCount, int32_t frameCount, int32_t referenceCount, float squaredRadius);

}  // namespace reference
}  // namespace halvora::engine::gpu
