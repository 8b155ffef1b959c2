#pragma once
// Colour planes from a raw colour-filter mosaic.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "stacking/BayerLayout.h"

namespace halvora::engine::stacking {

class Debayer {
public:
    using Planes = std::array<std::vector<float>, 3>;  // red, green, blue

    // One output pixel per 2×2 cell: (width / 2) × (height / 2) planes.
    static Planes SuperPixel(std::span<const float> mosaic, int32_t width, int32_t height, const BayerLayout& layout);
};

}  // namespace halvora::engine::stacking
