/*
 * Measures how much light surrounds the brightest stars of an image at wide distances. Measure
 * turns angular ring sizes into pixels, takes star centres from BrightestStars and compares
 * RingLevel results around each centre. BrightestStars ranks tile means summed by BandSums and
 * refines each candidate with Centroid, while RingLevel fits its sector medians through Solve3.
 * Results pass through return values and arguments, with no state kept between calls.
 */
#include "measure/Halo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <numbers>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/NanOrder.h"
#include "core/Rounding.h"
#include "measure/Stats.h"

namespace halvora::engine {
namespace {

constexpr double DefaultScale = 0.91;  // arcseconds per pixel when the frame has none
constexpr int Tile = 16;

// The product is formed in size_t so large dimensions do not overflow int. Extra pixels beyond
// Width × Height are accepted.
bool HasPixels(const FitsImage& image) {
    return image.Width > 0 && image.Height > 0 &&
           image.Pixels.size() >= size_t(image.Width) * size_t(image.Height);
}

// The sums of one band of tiles (Tile rows, `cols` tiles side by side), each tile summed row by
// row in reading order; the band is read row by row, front to back. When every pixel of a tile is
// a whole number (|v| <= 2^31, as in any integer frame) each partial sum is a whole number below
// 2^40, exact in a double whatever the order, so four lanes give the same sum as the ordered loop;
// any other tile takes the ordered loop.
void BandSums(const float* first, size_t stride, int cols, std::vector<double>& sums) {
    sums.assign(size_t(cols), 0.0);
    // 1 marks a tile that still needs the ordered loop. Without SSE2 the flags stay 1 and that
    // loop does the whole band.
    std::vector<char> ordered(size_t(cols), 1);
#if defined(__SSE2__)
    static_assert(Tile % 4 == 0);
    struct Lanes {
        __m128d S0, S1;
        __m128 Whole;
    };
    std::vector<Lanes> lanes(size_t(cols), Lanes{_mm_setzero_pd(), _mm_setzero_pd(),
                                                  _mm_castsi128_ps(_mm_set1_epi32(-1))});
    for (int r = 0; r < Tile; ++r) {
        const float* p = first + size_t(r) * stride;
        for (int tc = 0; tc < cols; ++tc, p += Tile) {
            Lanes& l = lanes[size_t(tc)];
            for (int c = 0; c < Tile; c += 4) {
                const __m128 v = _mm_loadu_ps(p + c);
                // Converting to int32 and back reproduces v only when it is whole and in range:
                // 3.5 becomes 3 and fails, as does NaN. The mask is only ever ANDed, so one
                // failure disqualifies the tile for good.
                l.Whole = _mm_and_ps(l.Whole, _mm_cmpeq_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(v)), v));
                // S0 takes the lower two floats and S1 the upper two, widened to double before
                // adding so that the partial sums stay exact.
                l.S0 = _mm_add_pd(l.S0, _mm_cvtps_pd(v));
                l.S1 = _mm_add_pd(l.S1, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
            }
        }
    }
    for (int tc = 0; tc < cols; ++tc) {
        const Lanes& l = lanes[size_t(tc)];
        if (_mm_movemask_ps(l.Whole) != 0xF) continue;
        alignas(16) double d[4];
        _mm_store_pd(d, l.S0);
        _mm_store_pd(d + 2, l.S1);
        sums[size_t(tc)] = (d[0] + d[1]) + (d[2] + d[3]);
        ordered[size_t(tc)] = 0;
    }
#endif
    for (int tc = 0; tc < cols; ++tc) {
        if (!ordered[size_t(tc)]) continue;
        double sum = 0;
        for (int r = 0; r < Tile; ++r) {
            const float* p = first + size_t(r) * stride + size_t(tc) * Tile;
            for (int c = 0; c < Tile; ++c) sum += p[c];
        }
        sums[size_t(tc)] = sum;
    }
}

// Does no bounds check; callers clamp or test row and column first.
inline float PixelAt(const FitsImage& image, long row, long column) {
    return image.Pixels[size_t(row) * size_t(image.Width) + size_t(column)];
}

}  // namespace

// Each unknown is the determinant with its column replaced by v, divided by d. For the diagonal 8,
// 4, 4 and v = {80, 8, 0}, d is 128 and x is {10, 2, 0}. The negated comparison also turns a NaN
// determinant into nullopt.
std::optional<std::array<double, 3>> Halo::Solve3(const std::array<std::array<double, 3>, 3>& m,
                                                  const std::array<double, 3>& v) {
    auto det = [](const std::array<std::array<double, 3>, 3>& a) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    if (!(std::fabs(d) >= 1e-9)) return std::nullopt;
    std::array<double, 3> x{};
    for (int c = 0; c < 3; ++c) {
        auto mc = m;
        for (int r = 0; r < 3; ++r) mc[size_t(r)][size_t(c)] = v[size_t(r)];
        x[size_t(c)] = det(mc) / d;
    }
    return x;
}

// Finds the highest pixel within 48 pixels of the start, then averages the positions of the
// connected pixels at 90 % of it or more. Positions are not weighted by brightness, so a flat,
// clipped core yields its middle. The start comes back unchanged when there is no image or the
// window misses it.
HaloCentre Halo::Centroid(const FitsImage& image, int row, int column) {
    if (!HasPixels(image)) return {double(row), double(column)};
    const int r0 = std::max(0, row - 48), r1 = std::min(image.Height - 1, row + 48);
    const int c0 = std::max(0, column - 48), c1 = std::min(image.Width - 1, column + 48);
    if (r0 > r1 || c0 > c1) return {double(row), double(column)};
    int pr = r0, pc = c0;
    float peak = PixelAt(image, r0, c0);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const float v = PixelAt(image, r, c);
            // A NaN first pixel would win against everything, since comparisons with NaN are
            // false; the second test lets a real value replace it. Equal peaks keep the first in
            // reading order.
            if (v > peak || (std::isnan(peak) && !std::isnan(v))) {
                peak = v;
                pr = r;
                pc = c;
            }
        }
    const float limit = 0.9f * peak;
    const int ww = c1 - c0 + 1;
    std::vector<char> seen(size_t(ww) * size_t(r1 - r0 + 1), 0);
    std::deque<std::pair<int, int>> queue;
    queue.emplace_back(pr, pc);
    seen[size_t(pr - r0) * ww + size_t(pc - c0)] = 1;
    double sumR = 0, sumC = 0;
    int taken = 0;
    // Breadth-first order spreads outwards from the peak, so the 4000-pixel cap cuts a large area
    // at its far side. The peak itself is counted without a test, so taken is at least 1 at the
    // division.
    while (!queue.empty() && taken < 4000) {
        const auto [r, c] = queue.front();
        queue.pop_front();
        ++taken;
        sumR += r;
        sumC += c;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                if (dr == 0 && dc == 0) continue;
                const int nr = r + dr, nc = c + dc;
                if (nr < r0 || nr > r1 || nc < c0 || nc > c1) continue;
                char& s = seen[size_t(nr - r0) * ww + size_t(nc - c0)];
                if (s || !(PixelAt(image, nr, nc) >= limit)) continue;
                // Marked when queued, not when taken out, so a pixel reached from several
                // neighbours is counted once.
                s = 1;
                queue.emplace_back(nr, nc);
            }
    }
    return {sumR / taken, sumC / taken};
}

std::vector<HaloCentre> Halo::BrightestStars(const FitsImage& image, double skyLevel, double noise,
                                             double separation) {
    std::vector<HaloCentre> chosen;
    if (!HasPixels(image)) return chosen;
    // Integer division leaves out partial tiles at the right and bottom: a width of 1000 gives 62
    // tiles and 8 unsearched columns, though Centroid can still reach into them.
    const int rows = image.Height / Tile, cols = image.Width / Tile;
    struct TileMean {
        double Mean;
        int Row, Col;
    };
    std::vector<TileMean> tiles(size_t(rows) * size_t(cols));
    // Rows of tiles in parallel; each tile's sum keeps its own order.
    tbb::parallel_for(tbb::blocked_range<int>(0, rows), [&](const tbb::blocked_range<int>& range) {
        std::vector<double> sums;
        for (int tr = range.begin(); tr != range.end(); ++tr) {
            BandSums(image.Pixels.data() + size_t(tr * Tile) * size_t(image.Width), size_t(image.Width), cols, sums);
            for (int tc = 0; tc < cols; ++tc)
                tiles[size_t(tr) * size_t(cols) + size_t(tc)] = {sums[size_t(tc)] / (Tile * Tile), tr, tc};
        }
    });
    // Only tiles at or above the floor are ever looked at, and in the brightest-first order they
    // come before all others (NaN last), so sorting just those gives the same sequence.
    const double floor = skyLevel + 200 * noise;
    // Erasing breaks the link between index and position, so each entry carries its own Row and
    // Col for the loop below.
    std::erase_if(tiles, [floor](const TileMean& t) { return !(t.Mean >= floor); });
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const TileMean& a, const TileMean& b) { return core::CompareNanFirst(b.Mean, a.Mean) < 0; });
    for (const TileMean& t : tiles) {
        if (chosen.size() >= 3) break;
        const HaloCentre c = Centroid(image, Tile * t.Row + Tile / 2, Tile * t.Col + Tile / 2);
        // Neighbouring tiles of one large star tend to lead to the same centre; this test keeps it
        // from being chosen again. Both distances must be short to count as near, so a large gap
        // in one direction is enough.
        const bool near = std::any_of(chosen.begin(), chosen.end(), [&](const HaloCentre& o) {
            return std::fabs(o.Row - c.Row) < separation && std::fabs(o.Column - c.Column) < separation;
        });
        if (!near) chosen.push_back(c);
    }
    return chosen;
}

// Splits the ring into eight sectors, takes the median of each and fits level + a·cos φ + b·sin φ.
// The medians damp small stars in the ring, and the constant term stays free of a linear gradient
// even when some sectors are missing.
double Halo::RingLevel(const FitsImage& image, double row, double column, double inner, double outer) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (!HasPixels(image) || !(outer >= 0) || !std::isfinite(row) || !std::isfinite(column)) return nan;
    const long rlo = long(std::floor(row - outer)), rhi = long(std::ceil(row + outer));
    const long clo = long(std::floor(column - outer)), chi = long(std::ceil(column + outer));
    std::array<std::vector<double>, 8> onImage;
    std::array<int, 8> total{};
    int ringSamples = 0, ringOnImage = 0;
    // Sampling every second row and column visits about a quarter of the pixels.
    for (long r = rlo; r <= rhi; r += 2)
        for (long c = clo; c <= chi; c += 2) {
            const double dr = double(r) - row, dc = double(c) - column;
            const double d2 = dr * dr + dc * dc;
            if (d2 < inner * inner || d2 > outer * outer) continue;
            // The angle maps to 0 … 8, and the remainder folds the end value back: dr = 0 with dc
            // = −5 gives π, hence 8, hence sector 0.
            int sector = int(std::floor((std::atan2(dr, dc) + std::numbers::pi) / (2 * std::numbers::pi) * 8)) % 8;
            if (sector < 0) sector += 8;
            // Counted before the bounds test, so the totals include samples off the image and show
            // how much of the ring and of each sector is covered. Both need at least half.
            ++total[size_t(sector)];
            ++ringSamples;
            if (r >= 0 && c >= 0 && r < image.Height && c < image.Width) {
                onImage[size_t(sector)].push_back(PixelAt(image, r, c));
                ++ringOnImage;
            }
        }
    if (ringOnImage == 0 || ringOnImage * 2 < ringSamples) return nan;
    std::array<std::array<double, 3>, 3> a{};
    std::array<double, 3> b{};
    int sectors = 0;
    for (int m = 0; m < 8; ++m) {
        const auto& values = onImage[size_t(m)];
        if (values.empty() || values.size() * 2 < size_t(total[size_t(m)])) continue;
        const double median = Stats::Median(values);
        // Angle of the sector's middle, undoing the shift by π above: sector 4 covers 0 to π/4 and
        // gives π/8.
        const double phi = (m + 0.5) * 2 * std::numbers::pi / 8 - std::numbers::pi;
        const double basis[3] = {1, std::cos(phi), std::sin(phi)};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) a[size_t(i)][size_t(j)] += basis[i] * basis[j];
            b[size_t(i)] += basis[i] * median;
        }
        ++sectors;
    }
    // At least five sectors must contribute to the three unknowns.
    if (sectors <= 4) return nan;
    const auto x = Solve3(a, b);
    return x ? (*x)[0] : nan;
}

HaloResult Halo::Measure(const FitsImage& image, std::optional<double> pixelScale, double skyLevel, double noise) {
    HaloResult result;
    if (!(noise > 0) || !HasPixels(image)) return result;
    // Pixels per arcsecond. At 2 arcseconds per pixel p is 0.5, so the inner ring spans 27.5 to
    // 45.5 pixels, the outer 68.5 to 137 and the background ring 205.5 to 274.
    const double p = 1.0 / (pixelScale && *pixelScale > 0 ? *pixelScale : DefaultScale);
    const double big = 274 * p;
    // The widest measured ring must have a radius of at least 12 pixels and a diameter that fits
    // the shorter image side.
    if (!(big >= 12) || 2 * big > std::min(image.Width, image.Height)) return result;
    // A separation of twice the outer radius keeps the outer rings of two chosen stars from
    // overlapping.
    const auto stars = BrightestStars(image, skyLevel, noise, 2 * big);
    double sumInner = 0, sumOuter = 0;
    std::optional<double> largest;
    for (const HaloCentre& s : stars) {
        double bg = RingLevel(image, s.Row, s.Column, 411 * p, 548 * p);
        if (std::isnan(bg)) bg = skyLevel;
        const double inner = RingLevel(image, s.Row, s.Column, 55 * p, 91 * p) - bg;
        const double outer = RingLevel(image, s.Row, s.Column, 137 * p, 274 * p) - bg;
        if (std::isnan(inner) || std::isnan(outer)) continue;
        // Taken before the sign test, so the reported glow can be zero or negative, while the sums
        // below collect positive excesses only.
        if (!largest || inner > *largest) largest = inner;
        if (inner > 0) {
            sumInner += inner;
            sumOuter += outer;
        }
    }
    // Dividing the sums gives stars with a stronger inner ring more weight: inner 100 and 50 with
    // outer 20 and 5 give 25 / 150 = 0.167. As noise is above 0 here, the threshold also rules out
    // a zero divisor.
    if (sumInner >= 5 * noise) result.HaloSpread = core::RoundHalfEven(sumOuter / sumInner, 3);
    if (largest) result.HaloGlow = core::RoundHalfEven(*largest, 1);
    return result;
}

}  // namespace halvora::engine
