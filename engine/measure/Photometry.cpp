/*
 * Measures each star's flux by summing a disc of pixels and subtracting the median of a
 * surrounding ring for every pixel summed. The radii come from one fwhm and hold for the whole
 * list. Each parallel task owns its ring buffer and writes only the stars of its range.
 */
#include "measure/Photometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "measure/Stats.h"

namespace halvora::engine {

void Photometry::Measure(const FitsImage& image, std::span<Star> stars, double fwhm) {
    if (!(fwhm > 0) || !std::isfinite(fwhm)) return;
    const int w = image.Width, h = image.Height;
    const bool hasPixels = w > 0 && h > 0 && image.Pixels.size() >= size_t(w) * size_t(h);
    // A fwhm of 4 gives radii 10, 16 and 24. Small values fall back on minimum spacings: a fwhm of
    // 1 gives 3, 5 and 8, so the gap is at least 2 pixels and the ring at least 3 wide.
    const double r = std::max(3.0, 2.5 * fwhm);
    const double r1 = std::max(4 * fwhm, r + 2);
    const double r2 = std::max(6 * fwhm, r1 + 3);
    const double boxHalf = std::ceil(r2);
    // A box wider than the frame can hold no star.
    const long half = boxHalf < double(std::max(w, h)) ? long(boxHalf) : -1;

    tbb::parallel_for(tbb::blocked_range<size_t>(0, stars.size(), 256), [&](const tbb::blocked_range<size_t>& range) {
        std::vector<double> annulus;
        for (size_t i = range.begin(); i != range.end(); ++i) {
            Star& star = stars[i];
            star.ApertureFlux = std::numeric_limits<double>::quiet_NaN();
            if (star.Saturated || !hasPixels || half < 0) continue;
            if (!std::isfinite(star.X) || !std::isfinite(star.Y)) continue;
            const double rx = std::nearbyint(star.X), ry = std::nearbyint(star.Y);
            // The full box must fit in the frame, so the loops below need no bounds tests.
            if (rx - half < 0 || ry - half < 0 || rx + half >= w || ry + half >= h) continue;
            const long cx = long(rx), cy = long(ry);
            // Every box pixel is written to the annulus buffer and kept by advancing the count,
            // and the aperture adds zero for the pixels it leaves out: no branch on the rings'
            // ragged edges.
            annulus.resize(size_t(2 * half + 1) * size_t(2 * half + 1));
            size_t kept = 0;
            double sum = 0;
            long n = 0;
            for (long y = cy - half; y <= cy + half; ++y) {
                const float* row = image.Pixels.data() + size_t(y) * size_t(w);
                const double dy = double(y) - star.Y;
                for (long x = cx - half; x <= cx + half; ++x) {
                    const double dx = double(x) - star.X;
                    const double d2 = dx * dx + dy * dy;
                    const bool inside = d2 <= r * r;
                    const double value = row[x];
                    sum += inside ? value : 0.0;
                    n += inside;
                    // kept never exceeds the pixels already visited, so this write stays inside
                    // the box-sized buffer.
                    annulus[kept] = value;
                    kept += !inside && d2 >= r1 * r1 && d2 <= r2 * r2;
                }
            }
            if (kept < 20) continue;
            // A sum of 5000 over 100 pixels with a ring median of 30 leaves 2000. A result that is
            // not positive leaves the NaN set above.
            const double flux = sum - double(n) * Stats::Median(annulus.data(), int64_t(kept));
            if (flux > 0) star.ApertureFlux = flux;
        }
    });
}

}  // namespace halvora::engine
