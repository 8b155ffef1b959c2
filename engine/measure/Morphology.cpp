/*
 * Cleans a detection mask, splits it into connected regions and takes the weighted moments of a
 * box. OpenInPlace erodes into a scratch buffer and dilates back into the mask, leaving flags of 0
 * or 1. Regions then uses the mask as its visited marker and leaves it cleared, so a caller that
 * still needs the mask must copy it first. Moments reads only the weights it is given and shares
 * no state with the other two.
 */
#include "measure/Morphology.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace halvora::engine {

void Morphology::OpenInPlace(std::vector<uint8_t>& mask, int width, int height) {
    if (width <= 0 || height <= 0 || mask.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return;
    const size_t w = static_cast<size_t>(width);
    // Erosion: a pixel of t is set when the 2 × 2 square ending at it is fully set.
    std::vector<uint8_t> t(mask.size(), 0);
    // Row 0 and column 0 of t stay clear, since no square can end there. This pass must finish
    // before the next one starts, because the next overwrites the mask that this one reads.
    tbb::parallel_for(tbb::blocked_range<int>(1, height), [&](const tbb::blocked_range<int>& rows) {
        for (int y = rows.begin(); y != rows.end(); ++y) {
            const uint8_t* row = mask.data() + size_t(y) * w;
            const uint8_t* above = row - w;
            uint8_t* out = t.data() + size_t(y) * w;
            int x = 1;
#if defined(__SSE2__)
            // Sixteen flags at a time: a square is full when none of its four flags is zero.
            const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
            auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            // x starts at 1, so the loads at x - 1 stay inside the row. With a width of 20 one
            // block covers columns 1 to 16 and the scalar loop 17 to 19.
            for (; x + 16 <= width; x += 16) {
                const __m128i anyZero = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(load(row + x), zero), _mm_cmpeq_epi8(load(row + x - 1), zero)),
                    _mm_or_si128(_mm_cmpeq_epi8(load(above + x), zero), _mm_cmpeq_epi8(load(above + x - 1), zero)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_andnot_si128(anyZero, one));
            }
#endif
            // Comparisons joined bitwise rather than by short-circuit: no branch per pixel.
            for (; x < width; ++x)
                out[x] = uint8_t((row[x] != 0) & (row[x - 1] != 0) & (above[x] != 0) & (above[x - 1] != 0));
        }
    });
    // Dilation back: a pixel survives when some fully set square covers it.
    tbb::parallel_for(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int>& rows) {
        for (int y = rows.begin(); y != rows.end(); ++y) {
            const uint8_t* row = t.data() + size_t(y) * w;
            // An eroded flag stands for the square that ends at it, so the squares covering a
            // pixel end at the pixel itself, to its right, below it, or diagonally below right.
            const uint8_t* below = y + 1 < height ? row + w : nullptr;
            uint8_t* out = mask.data() + size_t(y) * w;
            // The eroded flags are 0 or 1, so their bitwise or is the dilated flag.
            const int last = width - 1;
            int x = 0;
            const uint8_t* next = below ? below : row;  // without a row below, the row itself
#if defined(__SSE2__)
            auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            // Bounded by last rather than width because the loads at x + 1 reach column x + 16,
            // which must still exist.
            for (; x + 16 <= last; x += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                                 _mm_or_si128(_mm_or_si128(load(row + x), load(row + x + 1)),
                                              _mm_or_si128(load(next + x), load(next + x + 1))));
#endif
            for (; x < last; ++x) out[x] = uint8_t(row[x] | row[x + 1] | next[x] | next[x + 1]);
            // The last column has no right neighbour; reading one would take the first flag of the
            // next row.
            out[last] = uint8_t(row[last] | next[last]);
        }
    });
}

std::vector<Region> ConnectedComponents::Regions(std::vector<uint8_t>& mask, int width, int height, int limit) {
    std::vector<Region> regions;
    if (width <= 0 || height <= 0 || mask.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return regions;
    const int64_t total = static_cast<int64_t>(mask.size());
    std::vector<int64_t> stack;
    std::vector<int32_t> list;
    const uint8_t* flags = mask.data();
    for (int64_t start = 0; start < total; ++start) {
        // Most of a frame is sky: step over eight clear flags at a time.
        while (start + 8 <= total) {
            uint64_t word;
            // memcpy reads eight flags at any alignment, so start need not be a multiple of 8.
            std::memcpy(&word, flags + start, sizeof word);
            if (word != 0) break;
            start += 8;
        }
        if (start >= total) break;
        if (!mask[start]) continue;
        Region region;
        region.X0 = static_cast<int>(start % width);
        region.Y0 = static_cast<int>(start / width);
        region.X1 = region.X0 + 1;
        region.Y1 = region.Y0 + 1;
        mask[start] = 0;
        stack.clear();
        list.clear();
        stack.push_back(start);
        while (!stack.empty()) {
            const int64_t index = stack.back();
            stack.pop_back();
            ++region.Area;
            // The list stops at limit + 1 entries, so a huge region costs no extra list memory.
            // With a limit of 100, a region of 5000 pixels stores 101 indices and Pixels is then
            // left absent, while Area and the box still count every pixel.
            if (static_cast<int64_t>(list.size()) <= limit) list.push_back(static_cast<int32_t>(index));
            const int x = static_cast<int>(index % width), y = static_cast<int>(index / width);
            region.X0 = std::min(region.X0, x);
            region.X1 = std::max(region.X1, x + 1);
            region.Y0 = std::min(region.Y0, y);
            region.Y1 = std::max(region.Y1, y + 1);
            auto visit = [&](int64_t n) {
                if (mask[n]) {
                    // Cleared when pushed, not when popped: otherwise a pixel with several set
                    // neighbours would enter the stack more than once and inflate Area.
                    mask[n] = 0;
                    stack.push_back(n);
                }
            };
            // Without the edge tests, index - 1 at x = 0 would join the region to the end of the
            // previous row.
            if (x > 0) visit(index - 1);
            if (x < width - 1) visit(index + 1);
            if (y > 0) visit(index - width);
            if (y < height - 1) visit(index + width);
        }
        if (region.Area <= limit) region.Pixels = list;
        regions.push_back(std::move(region));
    }
    return regions;
}

Moments::Result Moments::Measure(std::span<const double> w, int width, int height) {
    Result none{width / 2.0, height / 2.0, 1, 1};
    if (width <= 0 || height <= 0 || w.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return none;
    double s = 0, sx = 0, sy = 0;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const double v = w[size_t(row) * width + col];
            s += v;
            sx += col * v;
            sy += row * v;
        }
    }
    // Also catches a NaN total, so the divisions below have a positive divisor.
    if (!(s > 0)) return none;
    const double cx = sx / s, cy = sy / s;
    double mxx = 0, myy = 0, mxy = 0;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const double v = w[size_t(row) * width + col];
            const double dx = col - cx, dy = row - cy;
            mxx += dx * dx * v;
            myy += dy * dy * v;
            mxy += dx * dy * v;
        }
    }
    mxx /= s;
    myy /= s;
    mxy /= s;
    const double t = mxx + myy;
    // The principal variances are the eigenvalues t/2 ± d of the 2 × 2 covariance matrix. For mxx
    // = 9, myy = 4, mxy = 0: t = 13, d = 2.5, giving 9 and 4, so A = 3 and B = 2. The max guards
    // the root against a slightly negative value from rounding.
    const double d = std::sqrt(std::max(0.0, t * t / 4 - (mxx * myy - mxy * mxy)));
    const double a = std::sqrt(std::fabs(t / 2 + d)), b = std::sqrt(std::fabs(t / 2 - d));
    // The floors keep both widths above zero: a single weighted pixel has no spread and gets 1 and
    // 0.1.
    return {cx, cy, std::max(a, 1.0), std::max(b, 0.1)};
}

}  // namespace halvora::engine
