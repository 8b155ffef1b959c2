/*
 * Turns star light in three planes into red and blue multipliers relative to the middle plane.
 * Measure picks the stars, takes three fluxes per star from ApertureFlux at one shared radius, and
 * trims the resulting ratios; ApertureFlux gets its sky from ClippedMedian. NaN means "not
 * measurable" along this path, and the comparisons are written so that a NaN drops the star.
 * Nothing is kept between calls.
 */
#include "stacking/StarColourGains.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvora::engine::stacking {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sorts the range in place and averages the two middle values of an even count. The values must be
// free of NaN, which would break the sort's ordering; ApertureFlux returns before that can happen.
double MedianOf(std::vector<float>& v, size_t begin, size_t end) {
    const size_t n = end - begin;
    if (n == 0) return kNaN;
    std::sort(v.begin() + std::ptrdiff_t(begin), v.begin() + std::ptrdiff_t(end));
    return n % 2 ? double(v[begin + n / 2]) : 0.5 * (double(v[begin + n / 2 - 1]) + double(v[begin + n / 2]));
}

}  // namespace

double StarColourGains::ClippedMedian(std::vector<float>& values) {
    double level = MedianOf(values, 0, values.size());
    for (int pass = 0; pass < 2 && std::isfinite(level); ++pass) {
        std::vector<float> deviations;
        deviations.reserve(values.size());
        // Both passes measure from the full list, not from the survivors of the pass before. For
        // 1, 2, 3, 4, 100 the median is 3, the MAD 1 and the window 4.45, so 100 drops out and the
        // level becomes 2.5.
        for (float v : values) deviations.push_back(float(std::fabs(double(v) - level)));
        const double window = 3.0 * 1.4826 * MedianOf(deviations, 0, deviations.size());
        if (!(window > 0)) break;
        std::vector<float> kept;
        kept.reserve(values.size());
        for (float v : values)
            if (std::fabs(double(v) - level) <= window) kept.push_back(v);
        level = MedianOf(kept, 0, kept.size());
    }
    return level;
}

double StarColourGains::ApertureFlux(std::span<const float> plane, int32_t width, int32_t height, double x, double y,
                                     double r) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r) || r <= 0 || r > 1e4) return kNaN;
    if (plane.size() < size_t(width) * size_t(height)) return kNaN;
    const double cxd = std::nearbyint(x), cyd = std::nearbyint(y);
    // For r = 8 the sky ring runs from 12.4 to 17.6 px and the box reaches 19 px from the centre
    // pixel.
    const double rIn = r + std::max(3.5, 0.55 * r);
    const double rOut = rIn + std::max(4.5, 0.65 * r);
    const double hd = std::ceil(rOut + 1);
    // Tested in double, before the casts below, so a far-off position cannot overflow an integer.
    if (cxd - hd < 0 || cyd - hd < 0 || cxd + hd >= width || cyd + hd >= height) return kNaN;
    const int64_t cx = int64_t(cxd), cy = int64_t(cyd), h = int64_t(hd);
    double sum = 0;
    int64_t count = 0;
    std::vector<float> sky;
    sky.reserve(size_t(8 * h * h));
    for (int64_t py = cy - h; py <= cy + h; ++py)
        for (int64_t px = cx - h; px <= cx + h; ++px) {
            const float v = plane[size_t(py) * size_t(width) + size_t(px)];
            if (std::isnan(v)) return kNaN;
            const double d = std::hypot(double(px) - x, double(py) - y);
            if (d <= r) {
                sum += v;
                ++count;
            } else if (d >= rIn && d <= rOut) {
                sky.push_back(v);
            }
        }
    if (sky.size() < 12 || count < 1) return kNaN;
    return sum - ClippedMedian(sky) * double(count);
}

std::vector<double> StarColourGains::Measure(const std::vector<std::span<const float>>& planes, int32_t width,
                                             int32_t height, std::span<const Star> stars, double radius) {
    std::vector<double> gains(planes.size(), 1.0);
    if (planes.size() != 3) return gains;
    std::vector<const Star*> chosen;
    for (const Star& s : stars)
        if (!s.Saturated && s.Flux > 0) chosen.push_back(&s);
    std::stable_sort(chosen.begin(), chosen.end(), [](const Star* a, const Star* b) { return a->Flux > b->Flux; });
    if (chosen.size() > 250) chosen.resize(250);
    std::vector<double> reds, blues;
    for (const Star* s : chosen) {
        // `radius` must not exceed 22, since std::clamp needs ordered bounds.
        const double r = s->Fwhm > 0 ? std::clamp(2.2 * s->Fwhm, radius, 22.0) : radius;
        const double fr = ApertureFlux(planes[0], width, height, s->X, s->Y, r);
        const double fg = ApertureFlux(planes[1], width, height, s->X, s->Y, r);
        const double fb = ApertureFlux(planes[2], width, height, s->X, s->Y, r);
        if (!(fr > 0) || !(fg > 0) || !(fb > 0)) continue;
        reds.push_back(fg / fr);
        blues.push_back(fg / fb);
    }
    auto gainOf = [](std::vector<double>& ratios) {
        if (ratios.size() < 12) return 1.0;
        std::sort(ratios.begin(), ratios.end());
        // Cut from each end: 12 ratios lose 2 low and 2 high, and the mean covers the middle 8.
        const size_t cut = std::max<size_t>(1, ratios.size() / 5);
        double sum = 0;
        size_t n = 0;
        for (size_t i = cut; i + cut < ratios.size(); ++i) {
            sum += ratios[i];
            ++n;
        }
        return std::clamp(n > 0 ? sum / double(n) : ratios[ratios.size() / 2], 0.25, 8.0);
    };
    gains[0] = gainOf(reds);
    gains[2] = gainOf(blues);
    return gains;
}

}  // namespace halvora::engine::stacking
