#include "measure/StarDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/blocked_range2d.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "measure/Morphology.h"
#include "measure/Stats.h"

namespace halvora::engine {

bool StarDetector::HasPixels(const FitsImage& image) {
    return image.Width > 0 && image.Height > 0 &&
           image.Pixels.size() >= static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height);
}

namespace {

constexpr int kCountedRange = 65536;

// Median and scaled median deviation of a tile whose pixels are all whole numbers in
// [0, 65535] (every 8- to 16-bit frame), or with `steps` 2 all halves there (such a frame after
// its isolated defects took the middle of their neighbours), found from a histogram of
// value × steps instead of two selections. Halving is exact, so this gives exactly the values the
// selections give; nullopt for any other tile.
std::optional<std::pair<double, double>> CountedTile(const FitsImage& image, int x0, int x1, int y0, int y1,
                                                     std::vector<uint32_t>& histogram, int steps = 1) {
    const int width = image.Width;
    const int range = (kCountedRange - 1) * steps + 1;
    const float scale = float(steps);
    // The counts are all zero between calls: a tile clears what it counted before it returns.
    if (histogram.size() < size_t(range)) histogram.assign(size_t(range), 0);
    int low = range, high = -1;
    // One pass: count while checking; a tile that turns out not to qualify clears its counts.
    for (int y = y0; y < y1; ++y) {
        const float* row = image.Pixels.data() + size_t(y) * width;
        for (int x = x0; x < x1; ++x) {
            const float v = row[x];
            // Also refuses NaN and −0, which a selection would keep as they are.
            bool ok = v >= 0.0f && v <= 65535.0f && !std::signbit(v);
            const int i = ok ? static_cast<int>(v * scale) : 0;
            ok = ok && static_cast<float>(i) == v * scale;
            if (!ok) {
                if (low <= high) std::fill(histogram.begin() + low, histogram.begin() + high + 1, 0u);
                return std::nullopt;
            }
            low = std::min(low, i);
            high = std::max(high, i);
            ++histogram[size_t(i)];
        }
    }
    if (high < low) return std::nullopt;
    struct Clear {
        std::vector<uint32_t>& Counts;
        int Low, High;
        ~Clear() { std::fill(Counts.begin() + Low, Counts.begin() + High + 1, 0u); }
    } clear{histogram, low, high};
    const int64_t n = int64_t(y1 - y0) * int64_t(x1 - x0);
    const int64_t m = n / 2;
    // Values at ranks m − 1 and m (0-based), in ascending order.
    double lower = 0, upper = 0;
    {
        int64_t taken = 0;
        bool haveLower = m == 0;
        for (int j = low; j <= high; ++j) {
            const int64_t c = histogram[size_t(j)];
            if (!haveLower && taken + c > m - 1) {
                lower = j;
                haveLower = true;
            }
            if (taken + c > m) {
                upper = j;
                break;
            }
            taken += c;
        }
    }
    const double level = n % 2 == 1 ? upper : (lower + upper) / 2;
    // Deviations |v − level| in ascending order: walk outwards from the level.
    int left = std::min(high, static_cast<int>(std::floor(level))), right = left + 1;
    double devLower = 0, devUpper = 0;
    int64_t taken = 0;
    bool haveLower = m == 0;
    while (true) {
        const bool leftOk = left >= low, rightOk = right <= high;
        if (!leftOk && !rightOk) break;
        double d;
        int j;
        if (leftOk && (!rightOk || level - left <= right - level)) {
            j = left--;
            d = level - j;
        } else {
            j = right++;
            d = j - level;
        }
        const int64_t c = histogram[size_t(j)];
        if (c == 0) continue;
        if (!haveLower && taken + c > m - 1) {
            devLower = d;
            haveLower = true;
        }
        if (taken + c > m) {
            devUpper = d;
            break;
        }
        taken += c;
    }
    const double mad = n % 2 == 1 ? devUpper : (devLower + devUpper) / 2;
    return std::make_pair(level / steps, 1.4826 * (mad / steps));
}

}  // namespace

TileBackground StarDetector::ComputeTileBackground(const FitsImage& image, int s) {
    TileBackground bg;
    bg.TileSize = s;
    if (s <= 0 || !HasPixels(image)) return bg;
    const int width = image.Width, height = image.Height;
    bg.Rows = (height + s - 1) / s;
    bg.Cols = (width + s - 1) / s;
    const size_t tiles = static_cast<size_t>(bg.Rows) * static_cast<size_t>(bg.Cols);
    bg.Levels.assign(tiles, 0.0f);
    bg.Noise.assign(tiles, 0.0f);
    // One buffer of s² values per worker, reused for every tile it handles.
    const size_t bufferSize = static_cast<size_t>(s) * static_cast<size_t>(s);
    tbb::enumerable_thread_specific<std::vector<double>> buffers([&] { return std::vector<double>(bufferSize); });
    tbb::enumerable_thread_specific<std::vector<uint32_t>> histograms;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, tiles), [&](const tbb::blocked_range<size_t>& range) {
        std::vector<double>& buffer = buffers.local();
        for (size_t tile = range.begin(); tile != range.end(); ++tile) {
            const int tr = static_cast<int>(tile / bg.Cols), tc = static_cast<int>(tile % bg.Cols);
            const int y0 = tr * s, y1 = std::min(height, y0 + s);
            const int x0 = tc * s, x1 = std::min(width, x0 + s);
            auto counted = CountedTile(image, x0, x1, y0, y1, histograms.local());
            if (!counted) counted = CountedTile(image, x0, x1, y0, y1, histograms.local(), 2);
            if (counted) {
                bg.Levels[tile] = static_cast<float>(counted->first);
                bg.Noise[tile] = static_cast<float>(counted->second);
                continue;
            }
            int64_t n = 0;
            for (int y = y0; y < y1; ++y) {
                const float* row = image.Pixels.data() + size_t(y) * width;
                for (int x = x0; x < x1; ++x) buffer[n++] = row[x];
            }
            const double level = Stats::Median(buffer.data(), n);
            for (int64_t i = 0; i < n; ++i) buffer[i] = std::fabs(buffer[i] - level);
            const double noise = 1.4826 * Stats::Median(buffer.data(), n);
            bg.Levels[tile] = static_cast<float>(level);
            bg.Noise[tile] = static_cast<float>(noise);
        }
    });
    std::vector<double> positive;
    for (float v : bg.Noise) {
        if (v > 0) positive.push_back(v);
    }
    double floor = positive.empty() ? 1e-6 : 0.5 * Stats::Median(positive.data(), static_cast<int64_t>(positive.size()));
    floor = std::max(floor, 1e-6);
    for (float& v : bg.Noise) {
        // NaN noise (a tile of NaN pixels) also takes the floor.
        if (!(v >= floor)) v = static_cast<float>(floor);
    }
    return bg;
}

double StarDetector::SaturationLevel(const FitsImage& image, double maximum) {
    const std::optional<double> saturate = image.GetDouble({"SATURATE"});
    if (saturate && *saturate > 0) return 0.95 * *saturate;
    if (maximum <= 1.5) return std::numeric_limits<double>::infinity();
    for (double full : {255.0, 4095.0, 16383.0, 65535.0}) {
        if (full >= maximum) return full * 0.9;
    }
    return 0.9 * maximum;
}

std::vector<Star> StarDetector::Detect(const FitsImage& image, const TileBackground& background, int minArea,
                                       int maxArea, double saturation, double k, double /*fraction*/) {
    std::vector<Star> stars;
    if (!HasPixels(image) || background.TileSize <= 0 || background.Rows <= 0 || background.Cols <= 0) return stars;
    const size_t tiles = static_cast<size_t>(background.Rows) * static_cast<size_t>(background.Cols);
    if (background.Levels.size() < tiles || background.Noise.size() < tiles) return stars;
    const int width = image.Width, height = image.Height, s = background.TileSize;
    const float* pixels = image.Pixels.data();
    auto tileIndex = [&](int x, int y) {
        const int tr = std::min(background.Rows - 1, y / s), tc = std::min(background.Cols - 1, x / s);
        return static_cast<size_t>(tr) * background.Cols + tc;
    };

    std::vector<uint8_t> mask(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    tbb::parallel_for(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int>& rows) {
        for (int y = rows.begin(); y != rows.end(); ++y) {
            const float* row = pixels + size_t(y) * width;
            uint8_t* out = mask.data() + size_t(y) * width;
            // One limit per tile along the row; the last tile column also takes any pixels past
            // the tile grid.
            const size_t first = tileIndex(0, y);
            for (int tc = 0; tc < background.Cols; ++tc) {
                const int x0 = tc * s, x1 = tc + 1 == background.Cols ? width : std::min(width, x0 + s);
                const size_t t = first + size_t(tc);
                const double limit = double(background.Levels[t]) + k * double(background.Noise[t]);
                for (int x = x0; x < x1; ++x) out[x] = row[x] > limit;
            }
        }
    });
    Morphology::OpenInPlace(mask, width, height);
    const std::vector<Region> regions = ConnectedComponents::Regions(mask, width, height, maxArea);

    std::vector<double> weights;
    for (const Region& region : regions) {
        if (region.Area < minArea || region.Area > maxArea || !region.Pixels) continue;
        const int bw = region.X1 - region.X0, bh = region.Y1 - region.Y0;
        if (bw <= 0 || bh <= 0) continue;
        const double bgl = background.Levels[tileIndex(region.X0 + bw / 2, region.Y0 + bh / 2)];
        double peak = -std::numeric_limits<double>::infinity();
        for (int y = region.Y0; y < region.Y1; ++y) {
            const float* row = pixels + size_t(y) * width;
            for (int x = region.X0; x < region.X1; ++x) {
                if (row[x] > peak) peak = row[x];
            }
        }
        weights.assign(static_cast<size_t>(bw) * static_cast<size_t>(bh), 0.0);
        double flux = 0, sx = 0, sy = 0;
        for (int32_t index : *region.Pixels) {
            const int x = index % width, y = index / width;
            const double w = pixels[index] - bgl;
            weights[size_t(y - region.Y0) * bw + (x - region.X0)] = w;
            flux += w;
            sx += (x - region.X0) * w;
            sy += (y - region.Y0) * w;
        }
        if (!(flux > 0)) continue;
        const Moments::Result m = Moments::Measure(weights, bw, bh);
        Star star;
        star.X = region.X0 + sx / flux;
        star.Y = region.Y0 + sy / flux;
        star.Flux = flux;
        star.SigmaMajor = m.A;
        star.SigmaMinor = m.B;
        star.Ellipticity = 1 - m.B / m.A;
        star.Fwhm = 2 * std::sqrt(region.Area / M_PI);
        star.Background = bgl;
        star.Saturated = peak > saturation;
        stars.push_back(star);
    }
    return stars;
}

}  // namespace halvora::engine
