#pragma once
// The median signal-to-noise ratio of a stack's stars in each plane, for the stack statistics.
#include <cstdint>
#include <span>
#include <vector>

#include "measure/Star.h"

namespace halvora::engine::stacking {

class StarSnrOfPlanes {
public:
    // One ratio per plane; 0 where the plane has no usable noise or fewer than 12 measurable stars.
    // Planes are width × height values, bottom row first.
    static std::vector<double> Measure(const std::vector<std::span<const float>>& planes, int32_t width,
                                       int32_t height, std::span<const Star> stars);
};

}  // namespace halvora::engine::stacking
