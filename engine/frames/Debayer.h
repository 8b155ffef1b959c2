#pragma once
// Colour planes from a raw colour-filter mosaic.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "frames/BayerLayout.h"

namespace halvora::engine {

class Debayer {
public:
    using Planes = std::array<std::vector<float>, 3>;  // red, green, blue

    // One output pixel per 2×2 cell: (width / 2) × (height / 2) planes.
    static Planes SuperPixel(std::span<const float> mosaic, int32_t width, int32_t height, const BayerLayout& layout);
    // Full size by bilinear interpolation: planes of width and height rounded down to even numbers
    // (an odd last column or row is ignored); neighbours are mirrored at the edges.
    static Planes Bilinear(std::span<const float> mosaic, int32_t width, int32_t height, const BayerLayout& layout);
    // Where each plane's samples sit, in output pixels: the colours' places inside their cell for
    // half-size planes, (0, 0) for co-sited full-size planes, one (0, 0) for a mono plane.
    static std::vector<std::pair<double, double>> PlaneOffsets(const std::optional<BayerLayout>& layout, bool fullSize);
    // (red + 2·green + blue) / 4 per pixel.
    static std::vector<float> Luminance(const Planes& planes);
};

}  // namespace halvora::engine
