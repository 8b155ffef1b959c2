#pragma once
// Robust sky statistics kept across an outside run: each plane's dark-sky level before the run,
// the shift that puts the result back on it, and the removal of the grey pedestal under a
// returned stars-only picture. Pure functions of float planes, width × height, row-major.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace halvora::engine::edit {

class SkyLevels {
public:
    // The darkest cells' average level (a low quantile per cell of an 8 × 8 grid inside a 5 %
    // margin); the sampled median of valid samples when fewer than 8 cells hold 24 of them.
    static double DarkSkyMedian(const std::vector<float>& plane, int32_t width, int32_t height);
    // The three planes' levels measured together on the cells darkest in luminance.
    static std::array<double, 3> JointDarkSkyMedians(const std::vector<float>& red, const std::vector<float>& green,
                                                     const std::vector<float>& blue, int32_t width, int32_t height);
    // Level and Gaussian-scaled spread of the darkest cells' darkest samples; (0, 0) when no cell counts.
    static std::pair<double, double> DarkSkyMedianAndSigma(const std::vector<float>& plane, int32_t width,
                                                           int32_t height);
    // Shifts each plane's valid samples so its joint dark-sky level is back at `before`.
    static void RestoreSkyMedians(std::vector<std::vector<float>>& planes, const std::array<double, 3>& before,
                                  int32_t width, int32_t height);
    // The same with each plane's own dark-sky level.
    static void RestoreSkies(std::vector<std::vector<float>>& planes, const std::vector<double>& before,
                             int32_t width, int32_t height);
    // Subtracts a threshold above the background's noise; what falls below it becomes 0.
    static void ZeroStarsBackgroundPedestal(std::vector<std::vector<float>>& stars, int32_t width, int32_t height);
    // Subtracts the dark-sky level; what falls below it becomes 0.
    static void ZeroStarsPedestal(std::vector<std::vector<float>>& stars, int32_t width, int32_t height);
};

}  // namespace halvora::engine::edit
