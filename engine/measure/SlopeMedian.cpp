/*
 * Finds the median slope over point pairs whose x values lie far enough apart, the robust trend
 * the star-halo rule fits. Small inputs store and select from every slope. Larger ones count the
 * usable pairs, bracket the median with a sorted sample, then compute the slopes again and keep
 * those within the bracket. If the sample is too thin or the bracket misses the middle ranks, the
 * code falls back to storing everything, so sampling affects cost and not which ranks are chosen.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "core/NanOrder.h"
#include "measure/RuleMath.h"

namespace halvora::engine::rules {

namespace {

using core::CompareNanFirst;

// Below this many pairs, storing every slope is cheap enough.
constexpr uint64_t kDirectPairs = 200000;
constexpr int kSampleDraws = 40000;

// The 0.0 returned for no usable pair is only a placeholder, so callers must read found first.
double MedianOfAll(std::span<const double> x, std::span<const double> y, size_t n, double gap, bool inclusive,
                   bool& found) {
    std::vector<double> slopes;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            const double dx = x[j] - x[i];
            const double a = std::fabs(dx);
            if (inclusive ? a >= gap : a > gap) slopes.push_back((y[j] - y[i]) / dx);
        }
    }
    found = !slopes.empty();
    return found ? Stats::Median(slopes.data(), static_cast<int64_t>(slopes.size())) : 0.0;
}

}  // namespace

std::optional<double> PairSlopeMedian(std::span<const double> x, std::span<const double> y, double gap,
                                      bool inclusive) {
    const size_t n = std::min(x.size(), y.size());
    // A NaN difference fails both comparisons, so such a pair drops out of the total, the sample
    // and the bracket pass alike; the three must agree or the ranks shift.
    const auto usable = [gap, inclusive](double dx) {
        const double a = std::fabs(dx);
        return inclusive ? a >= gap : a > gap;
    };
    bool found = false;
    // 632 points make 199396 pairs and stay here; 633 make 200028 and go on to sampling.
    if (n < 2 || uint64_t(n) * (n - 1) / 2 <= kDirectPairs) {
        const double m = MedianOfAll(x, y, n, gap, inclusive, found);
        return found ? std::optional<double>(m) : std::nullopt;
    }

    // Many pairs: a sample of slopes brackets the middle ranks, one pass counts the slopes below
    // the bracket and keeps only those inside it, and the selection runs on those few. The
    // values at the middle ranks are the same as with every slope stored.
    const uint64_t total = tbb::parallel_reduce(
        tbb::blocked_range<size_t>(0, n), uint64_t{0},
        [&](const tbb::blocked_range<size_t>& rows, uint64_t count) {
            for (size_t i = rows.begin(); i != rows.end(); ++i)
                for (size_t j = i + 1; j < n; ++j) count += usable(x[j] - x[i]);
            return count;
        },
        [](uint64_t a, uint64_t b) { return a + b; });
    if (total == 0) return std::nullopt;
    const uint64_t m = total / 2;
    const uint64_t first = total % 2 == 1 ? m : m - 1;  // lowest rank the median needs

    std::vector<double> sample;
    // The fixed seed makes the draws, and so the bracket, repeat for the same input.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int k = 0; k < kSampleDraws; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        size_t i = size_t((state >> 33) % n);
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        size_t j = size_t((state >> 33) % n);
        if (i == j) continue;
        if (i > j) std::swap(i, j);
        const double dx = x[j] - x[i];
        if (usable(dx)) sample.push_back((y[j] - y[i]) / dx);
    }
    // Few draws survive when most x values lie within the gap of each other.
    if (sample.size() < 1000) {
        const double v = MedianOfAll(x, y, n, gap, inclusive, found);
        return found ? std::optional<double>(v) : std::nullopt;
    }
    std::sort(sample.begin(), sample.end(), core::NanFirstLess{});
    const double s = double(sample.size());
    // The margin is in sample ranks: 40000 slopes give 4 × 200 + 16 = 816 on each side of the
    // middle. A bound that falls outside the sample is dropped, leaving that side open.
    const double pad = 4 * std::sqrt(s) + 16;
    const double loAt = std::floor(double(first) / double(total) * s - pad);
    const double hiAt = std::ceil(double(m) / double(total) * s + pad);
    const bool hasLo = loAt >= 0, hasHi = hiAt < s;
    const double lo = hasLo ? sample[size_t(loAt)] : 0, hi = hasHi ? sample[size_t(hiAt)] : 0;

    struct Part {
        uint64_t Below = 0;
        std::vector<double> Inside;
    };
    // Each thread fills its own Part without locking; the order of merging is irrelevant because
    // only ranks matter later.
    tbb::enumerable_thread_specific<Part> parts;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n), [&](const tbb::blocked_range<size_t>& rows) {
        Part& part = parts.local();
        for (size_t i = rows.begin(); i != rows.end(); ++i) {
            for (size_t j = i + 1; j < n; ++j) {
                const double dx = x[j] - x[i];
                if (!usable(dx)) continue;
                const double v = (y[j] - y[i]) / dx;
                // Slopes equal to either bound stay inside, so Below counts only those strictly
                // under lo and ties cannot shift the ranks.
                if (hasLo && CompareNanFirst(v, lo) < 0) ++part.Below;
                else if (!hasHi || CompareNanFirst(v, hi) <= 0) part.Inside.push_back(v);
            }
        }
    });
    uint64_t below = 0;
    std::vector<double> inside;
    for (Part& part : parts) {
        below += part.Below;
        inside.insert(inside.end(), part.Inside.begin(), part.Inside.end());
    }
    // Both middle ranks must fall inside the bracket: first not under it, m not past its end.
    if (below > first || below + inside.size() <= m) {
        // The sample missed the middle (a very uneven spread): take every slope.
        const double v = MedianOfAll(x, y, n, gap, inclusive, found);
        return found ? std::optional<double>(v) : std::nullopt;
    }
    const int64_t count = static_cast<int64_t>(inside.size());
    // Ranks inside the bracket start after the below slopes: with m = 100014 and below = 98000,
    // the upper middle is at index 2014.
    const double upper = Stats::Select(inside.data(), count, static_cast<int64_t>(m - below));
    if (total % 2 == 1) return upper;
    // After the selection everything before the upper middle is at most it.
    double lower = inside[0];
    // For an even total first is m − 1 and below is at most first, so at least one element
    // precedes the upper middle and inside[0] is a valid start.
    for (int64_t i = 1; i < static_cast<int64_t>(m - below); ++i) {
        if (CompareNanFirst(inside[size_t(i)], lower) > 0) lower = inside[size_t(i)];
    }
    return (lower + upper) / 2;
}

}  // namespace halvora::engine::rules
