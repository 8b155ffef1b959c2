#include "measure/Stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/NanOrder.h"

namespace halvora::engine {

using core::CompareNanFirst;

double Stats::MedianOf3(double a, double b, double c) {
    // Sort three under the NaN-first order and take the middle.
    if (CompareNanFirst(b, a) < 0) std::swap(a, b);
    if (CompareNanFirst(c, b) < 0) std::swap(b, c);
    if (CompareNanFirst(b, a) < 0) std::swap(a, b);
    return b;
}

namespace {

// The k-th value by a three-way partition under the NaN-first order.
double PartitionSelect(double* values, int64_t count, int64_t k) {
    int64_t lo = 0, hi = count - 1;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const double pivot = Stats::MedianOf3(values[lo], values[mid], values[hi]);
        // Three-way partition: [lo, i) smaller, [i, j] equal, (j, hi] greater.
        int64_t i = lo, scan = lo, j = hi;
        while (scan <= j) {
            const int c = CompareNanFirst(values[scan], pivot);
            if (c < 0) {
                std::swap(values[scan], values[i]);
                ++i;
                ++scan;
            } else if (c > 0) {
                std::swap(values[scan], values[j]);
                --j;
            } else {
                ++scan;
            }
        }
        if (k < i) {
            hi = i - 1;
        } else if (k > j) {
            lo = j + 1;
        } else {
            break;
        }
    }
    return values[k];
}

}  // namespace

double Stats::Select(double* values, int64_t count, int64_t k) {
    if (!values || count <= 0 || k < 0 || k >= count) return std::numeric_limits<double>::quiet_NaN();
    // The library's introselect is several times quicker on a tile of sky than the three-way
    // partition with the NaN-aware comparison. NaNs (rare) are moved to the front first. Which of
    // +0 and −0 lands on a rank depends on the method, so values holding both keep the partition.
    int64_t nans = 0, negativeZeros = 0, positiveZeros = 0;
    for (int64_t i = 0; i < count; ++i) {
        const double v = values[i];
        nans += v != v;
        negativeZeros += v == 0 && std::signbit(v);
        positiveZeros += v == 0 && !std::signbit(v);
    }
    if (negativeZeros > 0 && positiveZeros > 0) return PartitionSelect(values, count, k);
    double* numbers = values;
    if (nans > 0) numbers = std::partition(values, values + count, [](double v) { return v != v; });
    if (k >= nans) std::nth_element(numbers, values + k, values + count);
    return values[k];
}

double Stats::Median(double* values, int64_t count) {
    if (!values || count <= 0) return 0;
    const int64_t m = count / 2;
    const double upper = Select(values, count, m);
    if (count % 2 == 1) return upper;
    // After selection everything before m is ≤ upper; the largest of them is the lower middle.
    double lower = values[0];
    for (int64_t i = 1; i < m; ++i) {
        if (CompareNanFirst(values[i], lower) > 0) lower = values[i];
    }
    return (lower + upper) / 2;
}

double Stats::Median(std::span<const double> values) {
    std::vector<double> copy(values.begin(), values.end());
    return Median(copy.data(), static_cast<int64_t>(copy.size()));
}

double Stats::Median(std::span<const float> values) {
    std::vector<double> copy(values.begin(), values.end());
    return Median(copy.data(), static_cast<int64_t>(copy.size()));
}

double Stats::MaxOrZero(std::span<const float> values) {
    constexpr size_t kBlock = 65536;
    const size_t blocks = values.size() / kBlock + 1;
    double shared = 0;
    std::mutex lock;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, blocks), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t b = range.begin(); b != range.end(); ++b) {
            const size_t begin = b * kBlock;
            const size_t end = std::min(values.size(), begin + kBlock);
            float best = 0;
            size_t i = begin;
#if defined(__SSE2__)
            // maxps(v, best) keeps best when v is NaN and when the two are equal, exactly as the
            // comparison below, so −0 and NaN never win; four lanes by four loads hide the latency.
            __m128 m0 = _mm_setzero_ps(), m1 = m0, m2 = m0, m3 = m0;
            for (; i + 16 <= end; i += 16) {
                const float* p = values.data() + i;
                m0 = _mm_max_ps(_mm_loadu_ps(p), m0);
                m1 = _mm_max_ps(_mm_loadu_ps(p + 4), m1);
                m2 = _mm_max_ps(_mm_loadu_ps(p + 8), m2);
                m3 = _mm_max_ps(_mm_loadu_ps(p + 12), m3);
            }
            alignas(16) float lanes[16];
            _mm_store_ps(lanes, m0);
            _mm_store_ps(lanes + 4, m1);
            _mm_store_ps(lanes + 8, m2);
            _mm_store_ps(lanes + 12, m3);
            for (float v : lanes) {
                if (v > best) best = v;
            }
#endif
            for (; i < end; ++i) {
                if (values[i] > best) best = values[i];  // false for NaN
            }
            std::lock_guard guard(lock);
            if (best > shared) shared = best;
        }
    });
    return shared;
}

}  // namespace halvora::engine
