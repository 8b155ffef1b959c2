#pragma once
// Light scattered far outside the cores of the brightest stars (thin cloud, haze, dew).
#include <array>
#include <optional>
#include <vector>

#include "frames/FitsImage.h"

namespace halvora::engine {

struct HaloResult {
    std::optional<double> HaloSpread;  // outer over inner ring excess, 3 decimals
    std::optional<double> HaloGlow;    // largest inner ring excess, 1 decimal
    bool operator==(const HaloResult&) const = default;
};

// A star centre in image rows and columns.
struct HaloCentre {
    double Row = 0;
    double Column = 0;
    bool operator==(const HaloCentre&) const = default;
};

class Halo {
public:
    // pixelScale in arcseconds per pixel (absent or not above 0: 0.91 is assumed).
    static HaloResult Measure(const FitsImage& image, std::optional<double> pixelScale, double skyLevel,
                              double noise);
    // Up to three centres of bright stars, brightest 16 × 16 tile first, at least `separation`
    // apart in row or column.
    static std::vector<HaloCentre> BrightestStars(const FitsImage& image, double skyLevel, double noise,
                                                  double separation);
    static HaloCentre Centroid(const FitsImage& image, int row, int column);
    // Ring level with a linear gradient across the ring removed; NaN when not measurable.
    static double RingLevel(const FitsImage& image, double row, double column, double inner, double outer);
    // Cramer's rule; nullopt when |det| < 1e-9.
    static std::optional<std::array<double, 3>> Solve3(const std::array<std::array<double, 3>, 3>& matrix,
                                                       const std::array<double, 3>& vector);
};

}  // namespace halvora::engine
