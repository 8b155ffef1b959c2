/*
 * Measures star brightness in three colour planes and turns it into gains that bring red and blue
 * to the green level. MeasureGains ranks the unsaturated stars by flux, calls ApertureFlux at the
 * same position and radius on each plane, and reduces the green/red and green/blue ratios to
 * trimmed means. ApertureFlux signals failure by NaN, which drops that star. No state is kept
 * between calls.
 */
#include "stacking/ColourRender.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvora::engine::stacking {

double ColourRender::ApertureFlux(std::span<const float> plane, int32_t width, int32_t height, double x, double y,
                                  double r) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) return kNaN;
    const double cxd = std::nearbyint(x), cyd = std::nearbyint(y);
    // With r = 5 the sky ring runs from 8.5 to 13 and the box reaches 14 pixels each way.
    const double rIn = r + std::max(3.5, 0.55 * r);
    const double rOut = rIn + std::max(4.5, 0.65 * r);
    const double hd = std::ceil(rOut + 1);
    // Compared as doubles, so a huge coordinate is turned away before the integer casts.
    if (cxd - hd < 0 || cyd - hd < 0 || cxd + hd >= width || cyd + hd >= height) return kNaN;
    if (plane.size() < size_t(width) * size_t(height)) return kNaN;
    const int64_t cx = int64_t(cxd), cy = int64_t(cyd), h = int64_t(hd);
    double sum = 0;
    int64_t count = 0;
    std::vector<float> sky;
    sky.reserve(160);
    for (int64_t py = cy - h; py <= cy + h; ++py) {
        for (int64_t px = cx - h; px <= cx + h; ++px) {
            const float v = plane[size_t(py) * size_t(width) + size_t(px)];
            // One NaN or zero anywhere in the box, even outside the aperture and ring, voids the
            // measurement.
            if (std::isnan(v) || v == 0) return kNaN;
            const double d = std::hypot(double(px) - x, double(py) - y);
            if (d <= r) {
                sum += v;
                ++count;
            }
            if (d >= rIn && d <= rOut) sky.push_back(v);
        }
    }
    if (sky.size() < 12 || count < 1) return kNaN;
    std::sort(sky.begin(), sky.end());
    // The lower quartile, not the median, so neighbouring stars in the ring raise the level less;
    // 12 samples give index 3.
    const float level = sky[size_t(std::floor(0.25 * double(sky.size())))];
    return sum - double(float(level * float(count)));
}

std::vector<double> ColourRender::MeasureGains(const std::vector<std::span<const float>>& planes, int32_t width,
                                               int32_t height, std::span<const Star> stars, double smallestRadius) {
    std::vector<double> gains(planes.size(), 1.0);
    if (planes.size() != 3) return gains;
    std::vector<const Star*> chosen;
    for (const Star& s : stars)
        if (!s.Saturated && s.Flux > 0) chosen.push_back(&s);
    std::stable_sort(chosen.begin(), chosen.end(), [](const Star* a, const Star* b) { return a->Flux > b->Flux; });
    if (chosen.size() > 250) chosen.resize(250);
    std::vector<double> redRatios, blueRatios;
    for (const Star* s : chosen) {
        // smallestRadius must not exceed 22, or std::clamp's bounds cross.
        const double radius = s->Fwhm > 0 ? std::clamp(2.2 * s->Fwhm, smallestRadius, 22.0) : smallestRadius;
        const double fr = ApertureFlux(planes[0], width, height, s->X, s->Y, radius);
        // Written as a negation so that NaN is skipped too.
        if (!(fr > 0)) continue;
        const double fg = ApertureFlux(planes[1], width, height, s->X, s->Y, radius);
        if (!(fg > 0)) continue;
        const double fb = ApertureFlux(planes[2], width, height, s->X, s->Y, radius);
        if (!(fb > 0)) continue;
        redRatios.push_back(fg / fr);
        blueRatios.push_back(fg / fb);
    }
    auto gainOf = [](std::vector<double>& ratios) {
        if (ratios.size() < 12) return 1.0;
        std::sort(ratios.begin(), ratios.end());
        // Drops a fifth at each end: 12 ratios lose 2 and 2, and the middle 8 are averaged.
        const size_t cut = std::max<size_t>(1, ratios.size() / 5);
        double sum = 0;
        size_t n = 0;
        for (size_t i = cut; i + cut < ratios.size(); ++i) {
            sum += ratios[i];
            ++n;
        }
        const double mean = n > 0 ? sum / double(n) : ratios[ratios.size() / 2];
        return std::clamp(mean, 0.25, 8.0);
    };
    gains[0] = gainOf(redRatios);
    gains[2] = gainOf(blueRatios);
    return gains;
}

}  // namespace halvora::engine::stacking
