#pragma once
// Helpers shared by the narrowband blend's source files; not for other callers.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace halvora::engine::stacking::narrowband {

// The three smoothing radii, shrunk with the reduction factor of a reduced copy.
inline std::array<int32_t, 3> Radii(double reduction) {
    if (!(reduction > 1)) return {3, 10, 24};
    return {std::max(1, int32_t(3 / reduction)), std::max(3, int32_t(10 / reduction)),
            std::max(6, int32_t(24 / reduction))};
}

// Throws the ArgumentError sentence unless every plane holds width × height samples.
void CheckPlanes(std::span<const std::span<const float>> planes, int32_t width, int32_t height);

// fn(y) for each row, rows in parallel.
template <class Fn>
void ForRows(int32_t height, Fn&& fn) {
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, std::max(height, 0)), [&](const tbb::blocked_range<int32_t>& r) {
        for (int32_t y = r.begin(); y < r.end(); ++y) fn(y);
    });
}

inline double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
inline double SmoothStep(double t) { return t * t * (3 - 2 * t); }

}  // namespace halvora::engine::stacking::narrowband
