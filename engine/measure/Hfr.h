#pragma once
// Half-flux radius: the radius inside which half of a star's light above the background lies.
#include <span>

#include "frames/FitsImage.h"
#include "measure/Star.h"

namespace halvora::engine {

class Hfr {
public:
    struct Result {
        double Median = 0;  // px
        double Spread = 0;  // 1.4826 × median absolute deviation, px
        int Count = 0;      // stars that gave a radius
    };
    // Unsaturated stars only; with medianFwhm > 0 only stars of 0.5 … 2 × that size count.
    static Result Measure(const FitsImage& image, std::span<const Star> stars, double sky, double medianFwhm);
    // 0 when the star cannot be measured.
    static double MeasureStar(const FitsImage& image, const Star& star, double sky);
};

}  // namespace halvora::engine
