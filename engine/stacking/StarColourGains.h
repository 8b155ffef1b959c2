#pragma once
// The colour balance a colour stack reports: green over red and green over blue in the aperture
// fluxes of the reference frame's stars. One estimator for both stacking engines, so the processor
// and the accelerator report the same gains for the same frames.
#include <cstdint>
#include <span>
#include <vector>

#include "measure/Star.h"

namespace halvora::engine::stacking {

class StarColourGains {
public:
    // [red, 1, blue] from up to 250 of the brightest unsaturated stars (aperture 2.2 FWHM, within
    // [radius, 22] px). Each star's sky is the clipped median of an annulus around it: a plain low
    // quantile would read the noisier red and blue planes lower than green and bias their gains.
    // The gains are the 20 %-trimmed means of the per-star ratios, within [0.25, 8]; with fewer
    // than 12 measurable stars they are [1, 1, 1]. Other plane counts give all ones.
    static std::vector<double> Measure(const std::vector<std::span<const float>>& planes, int32_t width,
                                       int32_t height, std::span<const Star> stars, double radius);
    // sum − sky × pixels over the aperture of radius r, NaN when the annulus leaves the plane or a
    // sample in reach is NaN.
    static double ApertureFlux(std::span<const float> plane, int32_t width, int32_t height, double x, double y,
                               double r);
    // The median of the values within 3 × 1.4826 × MAD of the median, found twice; sorts `values`.
    static double ClippedMedian(std::vector<float>& values);
};

}  // namespace halvora::engine::stacking
