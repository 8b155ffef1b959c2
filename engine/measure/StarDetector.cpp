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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "measure/Morphology.h"
#include "measure/SortedFloats.h"
#include "measure/Stats.h"

namespace halvora::engine {

bool StarDetector::HasPixels(const FitsImage& image) {
    return image.Width > 0 && image.Height > 0 &&
           image.Pixels.size() >= static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height);
}

namespace {

constexpr int kCountedRange = 65536;

// Whether every value × scale of a row is a whole number in [0, 65535 × scale], refusing NaN
// and −0 (which a selection would keep as they are); widens [low, high] to the row's scaled values.
bool CountableRow(const float* row, int n, float scale, int& low, int& high) {
    int x = 0;
#if defined(__SSE2__)
    if (n >= 4) {
        const __m128 s = _mm_set1_ps(scale), zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
        __m128 ok = _mm_cmpeq_ps(zero, zero), sign = zero;
        __m128 lo = _mm_set1_ps(std::numeric_limits<float>::infinity()), hi = _mm_sub_ps(zero, lo);
        for (; x + 4 <= n; x += 4) {
            const __m128 v = _mm_loadu_ps(row + x), scaled = _mm_mul_ps(v, s);
            ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(v, top)));
            ok = _mm_and_ps(ok, _mm_cmpeq_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(scaled)), scaled));
            sign = _mm_or_ps(sign, v);
            lo = _mm_min_ps(lo, scaled);
            hi = _mm_max_ps(hi, scaled);
        }
        if (_mm_movemask_ps(ok) != 0xF || _mm_movemask_ps(sign) != 0) return false;
        alignas(16) float l[4], h[4];
        _mm_store_ps(l, lo);
        _mm_store_ps(h, hi);
        for (int k = 0; k < 4; ++k) {
            low = std::min(low, static_cast<int>(l[k]));
            high = std::max(high, static_cast<int>(h[k]));
        }
    }
#endif
    for (; x < n; ++x) {
        const float v = row[x];
        bool ok = v >= 0.0f && v <= 65535.0f && !std::signbit(v);
        const int i = ok ? static_cast<int>(v * scale) : 0;
        ok = ok && static_cast<float>(i) == v * scale;
        if (!ok) return false;
        low = std::min(low, i);
        high = std::max(high, i);
    }
    return true;
}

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
    // Two sets of counts, for even and odd columns, so that neighbouring pixels of the same value
    // do not wait on each other's increment. The counts are all zero between calls: a tile clears
    // what it counted before it returns.
    if (histogram.size() < 2 * size_t(range)) histogram.assign(2 * size_t(range), 0);
    uint32_t* const even = histogram.data();
    uint32_t* const odd = even + range;
    const auto clearCounts = [even, odd](int from, int to) {
        std::fill(even + from, even + to + 1, 0u);
        std::fill(odd + from, odd + to + 1, 0u);
    };
    int low = range, high = -1;
    // Row by row: check the row, then count it; a tile that turns out not to qualify clears its
    // counts.
    for (int y = y0; y < y1; ++y) {
        const float* row = image.Pixels.data() + size_t(y) * width;
#if defined(__SSE2__)
        // A tile row is a short run in a long frame row, too short for the hardware to guess the
        // next one: ask for the next row while this one is checked and counted.
        if (y + 1 < y1)
            for (int x = x0; x < x1; x += 16) _mm_prefetch(reinterpret_cast<const char*>(row + width + x), _MM_HINT_T0);
#endif
        int rowLow = range, rowHigh = -1;
        if (!CountableRow(row + x0, x1 - x0, scale, rowLow, rowHigh)) {
            if (low <= high) clearCounts(low, high);
            return std::nullopt;
        }
        low = std::min(low, rowLow);
        high = std::max(high, rowHigh);
        int x = x0;
        for (; x + 2 <= x1; x += 2) {
            ++even[static_cast<int>(row[x] * scale)];
            ++odd[static_cast<int>(row[x + 1] * scale)];
        }
        if (x < x1) ++even[static_cast<int>(row[x] * scale)];
    }
    if (high < low) return std::nullopt;
    struct Clear {
        const decltype(clearCounts)& Counts;
        int Low, High;
        ~Clear() { Counts(Low, High); }
    } clear{clearCounts, low, high};
    const int64_t n = int64_t(y1 - y0) * int64_t(x1 - x0);
    const int64_t m = n / 2;
    // Values at ranks m − 1 and m (0-based), in ascending order.
    double lower = 0, upper = 0;
    {
        int64_t taken = 0;
        bool haveLower = m == 0;
        for (int j = low; j <= high; ++j) {
            const int64_t c = int64_t(even[j]) + odd[j];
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
        const int64_t c = int64_t(even[j]) + odd[j];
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

// The largest float not above a double limit (NaN stays NaN): for every float v, v > limit holds
// exactly when v > FloatBelow(limit), so the mask compares floats with floats, four at a time.
float FloatBelow(double limit) {
    constexpr float top = std::numeric_limits<float>::max(), inf = std::numeric_limits<float>::infinity();
    if (std::isnan(limit) || std::isinf(limit)) return static_cast<float>(limit);
    if (limit >= top) return top;    // only +inf lies above
    if (limit < -top) return -inf;  // every number but −inf lies above
    const float f = static_cast<float>(limit);
    return double(f) > limit ? std::nextafter(f, -inf) : f;
}

// out[i] = pixels[i] > limit (1 or 0; false for NaN).
void MarkAbove(const float* pixels, int n, float limit, uint8_t* out) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 l = _mm_set1_ps(limit);
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(pixels + i), l));
        const __m128i b = _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(pixels + i + 4), l));
        const __m128i c = _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(pixels + i + 8), l));
        const __m128i d = _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(pixels + i + 12), l));
        // All-ones or zero lanes pack to −1 or 0 bytes; the mask holds 1 or 0.
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(bytes, one));
    }
#endif
    for (; i < n; ++i) out[i] = pixels[i] > limit;
}

// Median and scaled median deviation of a tile of other numbers, from the tile sorted once by
// radix: the two selections over doubles cost several times more. The values are those the
// selections give; nullopt for a tile with a NaN or an infinity, or with both +0 and −0 (which
// of the two a selection returns depends on its method).
struct SortedTileBuffers {
    std::vector<float> Values;
    SortedFloats::Scratch Scratch;
};

std::optional<std::pair<double, double>> SortedTile(const FitsImage& image, int x0, int x1, int y0, int y1,
                                                    SortedTileBuffers& buffers) {
    auto& values = buffers.Values;
    values.clear();
    bool finite = true, negativeZero = false, positiveZero = false;
    for (int y = y0; y < y1; ++y) {
        const float* row = image.Pixels.data() + size_t(y) * image.Width;
        for (int x = x0; x < x1; ++x) {
            const float v = row[x];
            finite = finite && std::isfinite(v);
            negativeZero = negativeZero || (v == 0 && std::signbit(v));
            positiveZero = positiveZero || (v == 0 && !std::signbit(v));
        }
        values.insert(values.end(), row + x0, row + x1);
    }
    if (!finite || (negativeZero && positiveZero) || values.empty()) return std::nullopt;
    SortedFloats::Sort(values.data(), values.size(), buffers.Scratch);
    const size_t n = values.size(), m = n / 2;
    const double level = n % 2 ? double(values[m]) : (double(values[m - 1]) + double(values[m])) / 2;
    return std::pair{level, 1.4826 * SortedFloats::DeviationMedian(values.data(), 0, n, level)};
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
    tbb::enumerable_thread_specific<SortedTileBuffers> sortedTiles;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, tiles), [&](const tbb::blocked_range<size_t>& range) {
        std::vector<double>& buffer = buffers.local();
        for (size_t tile = range.begin(); tile != range.end(); ++tile) {
            const int tr = static_cast<int>(tile / bg.Cols), tc = static_cast<int>(tile % bg.Cols);
            const int y0 = tr * s, y1 = std::min(height, y0 + s);
            const int x0 = tc * s, x1 = std::min(width, x0 + s);
            auto counted = CountedTile(image, x0, x1, y0, y1, histograms.local());
            if (!counted) counted = CountedTile(image, x0, x1, y0, y1, histograms.local(), 2);
            if (!counted) counted = SortedTile(image, x0, x1, y0, y1, sortedTiles.local());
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
                const float limit = FloatBelow(double(background.Levels[t]) + k * double(background.Noise[t]));
                MarkAbove(row + x0, x1 - x0, limit, out + x0);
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
