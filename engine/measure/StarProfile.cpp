/*
 * Cuts a square around each chosen star, subtracts the cut's median as sky, divides by its peak
 * and adds it to a running sum. Dividing by the peak stops bright stars from outweighing faint
 * ones. The sum is stretched to grey, each cell drawn as a block of scale × scale pixels.
 */
#include "measure/StarProfile.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/NanOrder.h"
#include "core/Rounding.h"
#include "measure/StarDetector.h"

namespace halvora::engine {

std::pair<PreviewImage, int> StarProfile::Stack(const FitsImage& image, std::span<const Star> stars, int r,
                                                int scale, int maximumStars) {
    auto empty = [] {
        PreviewImage none;
        none.Width = 1;
        none.Height = 1;
        none.Bgra.assign(4, 0);
        return std::pair<PreviewImage, int>(std::move(none), 0);
    };
    // The picture is at most a few thousand pixels square; anything larger is a caller's mistake.
    if (r < 0 || r > 1000 || scale <= 0 || scale > 100 || maximumStars <= 0 || !StarDetector::HasPixels(image))
        return empty();

    std::vector<size_t> candidates;
    for (size_t i = 0; i < stars.size(); ++i) {
        if (!std::isnan(stars[i].WeightedEllip)) candidates.push_back(i);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](size_t a, size_t b) { return stars[a].Flux > stars[b].Flux; });
    // The cap comes before the position checks below, so a rejected star is not replaced and fewer
    // than maximumStars may be used.
    if (candidates.size() > static_cast<size_t>(maximumStars)) candidates.resize(maximumStars);

    const int n = 2 * r + 1;
    const size_t cells = size_t(n) * size_t(n);
    std::vector<double> sum(cells, 0.0), cut(cells), sorted(cells);
    int used = 0;
    const int width = image.Width, height = image.Height;
    for (size_t index : candidates) {
        const Star& star = stars[index];
        if (!std::isfinite(star.X) || !std::isfinite(star.Y)) continue;
        const double cxd = core::RoundHalfEven(star.X), cyd = core::RoundHalfEven(star.Y);
        // The whole square must lie inside the frame: with r = 10 and width 100, centres 10 to 89
        // pass. Testing the doubles first keeps huge coordinates away from the int casts.
        if (cxd - r < 0 || cxd + r >= width || cyd - r < 0 || cyd + r >= height) continue;
        const int cx = static_cast<int>(cxd), cy = static_cast<int>(cyd);
        for (int j = 0; j < n; ++j) {
            // Rows are read from high y to low, so the picture's top row is y = cy + r.
            const float* row = image.Pixels.data() + size_t(cy + r - j) * width;
            for (int i = 0; i < n; ++i) cut[size_t(j) * n + i] = row[cx - r + i];
        }
        sorted = cut;
        // Selection reorders its input, hence the copy; cells is odd, so one middle element is the
        // median.
        std::nth_element(sorted.begin(), sorted.begin() + cells / 2, sorted.end(), core::NanFirstLess{});
        const double med = sorted[cells / 2];
        double peak = 0;
        for (double& v : cut) {
            v -= med;
            if (v > peak) peak = v;
        }
        // A flat cut, or one whose median is NaN, leaves peak at 0 and is not counted.
        if (peak > 0) {
            for (size_t c = 0; c < cells; ++c) sum[c] += cut[c] / peak;
            ++used;
        }
    }
    if (used == 0) return empty();

    const auto [loIt, hiIt] = std::minmax_element(sum.begin(), sum.end());
    const double lo = *loIt, range = std::max(*hiIt - lo, 1e-9);
    const int size = scale * n;
    PreviewImage picture;
    picture.Width = size;
    picture.Height = size;
    picture.Bgra.resize(size_t(size) * size_t(size) * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double v = sum[size_t(y / scale) * n + (x / scale)];
            // The power below 1 lifts the faint outskirts: half the range gives 0.66 × 255, drawn
            // as 168.
            const double g = std::clamp(core::RoundHalfEven(std::pow((v - lo) / range, 0.6) * 255), 0.0, 255.0);
            uint8_t* p = picture.Bgra.data() + (size_t(y) * size + x) * 4;
            p[0] = p[1] = p[2] = static_cast<uint8_t>(g);
            p[3] = 255;
        }
    }
    return {std::move(picture), used};
}

}  // namespace halvora::engine
