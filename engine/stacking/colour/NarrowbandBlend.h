#pragma once
// The robust sky estimators of the narrowband tools: the sky level and sky noise of a plane from
// its darker cells on an 8 × 8 grid. Dual-band extraction and the narrowband blend share them.
#include <cstdint>
#include <span>
#include <vector>

namespace halvora::engine::stacking {

class NarrowbandBlend {
public:
    // Sky level; 0 when no cell holds enough data. The plane needs width × height values.
    static double SkyOf(std::span<const float> plane, int32_t width, int32_t height);
    // Sky noise as a standard deviation (1.4826 × MAD of the darker cells); 0 when unmeasurable.
    static double Spread(std::span<const float> plane, int32_t width, int32_t height);
    // Median of |value − centre|: the element at index count / 2 of the sorted deviations.
    static double MedianDeviation(std::span<const float> values, double centre);
};

}  // namespace halvora::engine::stacking
