#include "measure/Hfr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "measure/StarDetector.h"
#include "measure/Stats.h"

namespace halvora::engine {

Hfr::Result Hfr::Measure(const FitsImage& image, std::span<const Star> stars, double sky, double medianFwhm) {
    // Stars are measured in parallel and gathered in star order.
    std::vector<double> each(stars.size(), 0.0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, stars.size(), 64), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t i = range.begin(); i != range.end(); ++i) {
            const Star& star = stars[i];
            if (star.Saturated) continue;
            if (medianFwhm > 0 && !(star.Fwhm >= 0.5 * medianFwhm && star.Fwhm <= 2 * medianFwhm)) continue;
            each[i] = MeasureStar(image, star, sky);
        }
    });
    std::vector<double> radii;
    for (double h : each) {
        if (h > 0) radii.push_back(h);
    }
    if (radii.empty()) return {};
    const double m = Stats::Median(std::span<const double>(radii));
    for (double& h : radii) h = std::fabs(h - m);
    const double spread = 1.4826 * Stats::Median(radii.data(), static_cast<int64_t>(radii.size()));
    return {m, spread, static_cast<int>(radii.size())};
}

double Hfr::MeasureStar(const FitsImage& image, const Star& star, double sky) {
    if (!StarDetector::HasPixels(image) || !std::isfinite(star.X) || !std::isfinite(star.Y)) return 0;
    const double size = star.Fwhm > 0 ? star.Fwhm : 3;
    const int r = static_cast<int>(std::clamp(std::ceil(3 * size), 4.0, 40.0));
    std::vector<double> bins(2 * r + 1, 0.0);
    const double base = star.Background > 0 ? star.Background : sky;
    // Truncation towards zero, done in double first so far-away centroids cannot overflow.
    const double cxd = std::trunc(star.X), cyd = std::trunc(star.Y);
    const int width = image.Width, height = image.Height;
    if (cxd < -r || cyd < -r || cxd > width + r || cyd > height + r) return 0;
    const int cx = static_cast<int>(cxd), cy = static_cast<int>(cyd);
    double total = 0;
    for (int y = std::max(0, cy - r); y <= std::min(height - 1, cy + r); ++y) {
        const float* row = image.Pixels.data() + size_t(y) * width;
        const double dy = y - star.Y;
        // Only the columns a pixel wider than the circle's chord can hold pixels within r; the
        // others would add nothing.
        const double chord = std::sqrt(std::max(0.0, double(r) * r - dy * dy)) + 1;
        const int first = std::max({0, cx - r, static_cast<int>(std::ceil(star.X - chord))});
        const int last = std::min({width - 1, cx + r, static_cast<int>(std::floor(star.X + chord))});
        for (int x = first; x <= last; ++x) {
            const double v = row[x] - base;
            const double dx = x - star.X;
            // The square root is within a few units in the last place of the exact distance, so
            // only a distance next to a bin edge (a half pixel) needs the careful hypot.
            double d = std::sqrt(dx * dx + dy * dy);
            const double twice = 2 * d;
            const double step = twice - double(int64_t(twice));  // d ≥ 0: truncation is the floor
            if (step < 1e-9 * (1 + twice) || step > 1 - 1e-9 * (1 + twice)) [[unlikely]]
                d = std::hypot(dx, dy);
            // Sky pixels fall either side of the base at random: add zero for those left out
            // rather than branch (the sums only ever hold +0 or more, so adding +0 changes nothing).
            const bool take = v > 0 && d <= r;
            const double add = take ? v : 0.0;
            bins[take ? static_cast<size_t>(2 * d) : 0] += add;
            total += add;
        }
    }
    if (!(total > 0)) return 0;
    double running = 0;
    const double half = total / 2;
    for (size_t j = 0; j < bins.size(); ++j) {
        if (running + bins[j] >= half) {
            return (static_cast<double>(j) + (bins[j] > 0 ? (half - running) / bins[j] : 0)) * 0.5;
        }
        running += bins[j];
    }
    return 0;
}

}  // namespace halvora::engine
