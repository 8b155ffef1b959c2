#pragma once
// Star photometry for colour balance: aperture fluxes above the local sky, and the red and blue
// gains that make stars grey on average.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "measure/Star.h"

namespace halvora::engine::stacking {

class ColourRender {
public:
    // Flux inside radius r above the sky of an annulus around (x, y); NaN when it cannot be measured.
    static double ApertureFlux(std::span<const float> plane, int32_t width, int32_t height, double x, double y,
                               double radius);
    // One gain per plane; (red, 1, blue) for three planes, all 1 otherwise or with too few stars.
    static std::vector<double> MeasureGains(const std::vector<std::span<const float>>& planes, int32_t width,
                                            int32_t height, std::span<const Star> stars, double smallestRadius);
};

}  // namespace halvora::engine::stacking
