#pragma once
// Lanczos-3 sampling of a layer's planes for turns and turned crops. The per-position form works
// out a position's weights and sums its 6 × 6 neighbours; the row form does the same for a row of
// positions shared by every plane, eight positions at a time in vector lanes where the processor
// has them, with the same double and float operations in the same order, so it gives the same
// bits.
#include <cstddef>
#include <cstdint>

namespace halvora::engine::edit {

// Planes of width × height floats, stored rows bottom up.
struct SampledPlanes {
    const float* const* Planes = nullptr;
    size_t Count = 0;
    int32_t Width = 0, Height = 0;
    // Stars never go negative.
    bool IsStars = false;
};

// The sample at column x and stored row y (clamped into the plane); dark ringing is suppressed.
float SampleLanczos3At(const float* plane, int32_t width, int32_t height, bool isStars, double x, double y);

// out[p][i] = SampleLanczos3At(planes.Planes[p], …, x[i], y[i]) for i in [0, count).
void SampleLanczos3Row(const SampledPlanes& planes, const double* x, const double* y, int32_t count,
                       float* const* out);

// sin(πf/3) and cos(πf/3) for phases f in [0, 1], as the weights take them: whole chunks of 256 in
// vector lanes where the processor has them, the same bits as the rest.
void ThirdAngleSinCos(const double* f, int32_t count, double* sines, double* cosines);

}  // namespace halvora::engine::edit
