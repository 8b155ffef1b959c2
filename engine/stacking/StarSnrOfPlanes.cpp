/*
 * Compares each star's flux with the noise its aperture would collect from the sky, and reports
 * the median per plane. The same bright stars serve all planes, so the results can be compared
 * with one another. A plane that fails a test along the way keeps the 0 it started with.
 */
#include "engine/stacking/StarSnrOfPlanes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "frames/ColourRender.h"
#include "frames/FitsImage.h"
#include "measure/Stats.h"
#include "measure/StarDetector.h"

namespace halvora::engine::stacking {

std::vector<double> StarSnrOfPlanes::Measure(const std::vector<std::span<const float>>& planes, int32_t width,
                                             int32_t height, std::span<const Star> stars) {
    std::vector<double> result(planes.size(), 0.0);
    if (width <= 0 || height <= 0) return result;

    std::vector<const Star*> chosen;
    for (const Star& s : stars)
        if (!s.Saturated && s.Flux > 0 && s.Fwhm > 0) chosen.push_back(&s);
    // Sorted by the stars' recorded flux, not by their flux in the plane being measured.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Star* a, const Star* b) { return a->Flux > b->Flux; });
    if (chosen.size() > 200) chosen.resize(200);

    const size_t count = size_t(width) * size_t(height);
    for (size_t p = 0; p < planes.size(); ++p) {
        const std::span<const float> plane = planes[p];
        if (plane.size() < count) continue;
        // The tile background reads a frame; a copy of the plane keeps the caller's data untouched.
        FitsImage image;
        image.Pixels.assign(plane.begin(), plane.begin() + std::ptrdiff_t(count));
        image.Width = width;
        image.Height = height;
        const TileBackground background = StarDetector::ComputeTileBackground(image, 256);
        if (background.Noise.empty()) continue;
        const double noise = Stats::Median(std::span<const float>(background.Noise));
        // Written as a negation so that a NaN noise is rejected along with zero.
        if (!(noise > 0)) continue;

        std::vector<double> ratios;
        ratios.reserve(chosen.size());
        for (const Star* s : chosen) {
            const double radius = 1.2 * s->Fwhm;
            const double flux = ColourRender::ApertureFlux(plane, width, height, s->X, s->Y, radius);
            // Independent pixel noise grows with the square root of the pixel count, taken here as
            // the circle's area. With Fwhm 2.5 the radius is 3 and the area 28.3; a flux of 1000
            // over a noise of 2 gives 1000 / (5.32 × 2) = 94. A NaN flux fails the test and drops
            // the star.
            if (flux > 0) ratios.push_back(flux / (std::sqrt(std::numbers::pi * radius * radius) * noise));
        }
        if (ratios.size() < 12) continue;
        std::sort(ratios.begin(), ratios.end());
        result[p] = ratios[ratios.size() / 2];
    }
    return result;
}

}  // namespace halvora::engine::stacking
