#include "measure/SortedFloats.h"

#include <algorithm>
#include <cstring>

namespace halvora::engine {

void SortedFloats::Sort(float* values, size_t n, Scratch& scratch) {
    if (n < 256) {
        std::sort(values, values + n);
        return;
    }
    auto& keys = scratch.Keys;
    auto& other = scratch.Other;
    keys.resize(n);
    other.resize(n);
    // All three digit histograms in the one pass that makes the keys.
    auto& count = scratch.Count;
    count.assign(3 * 2048, 0);
    for (size_t i = 0; i < n; ++i) {
        uint32_t u;
        std::memcpy(&u, &values[i], sizeof u);
        const uint32_t k = (u & 0x80000000u) ? ~u : (u | 0x80000000u);
        keys[i] = k;
        ++count[k & 2047];
        ++count[2048 + ((k >> 11) & 2047)];
        ++count[4096 + (k >> 22)];
    }
    for (int pass = 0; pass < 3; ++pass) {
        const int shift = 11 * pass;
        size_t* c = &count[size_t(pass) * 2048];
        if (c[(keys[0] >> shift) & 2047] == n) continue;
        size_t sum = 0;
        for (int d = 0; d < 2048; ++d) {
            const size_t here = c[d];
            c[d] = sum;
            sum += here;
        }
        for (uint32_t k : keys) other[c[(k >> shift) & 2047]++] = k;
        keys.swap(other);
    }
    for (size_t i = 0; i < n; ++i) {
        const uint32_t k = keys[i];
        const uint32_t u = (k & 0x80000000u) ? (k & 0x7fffffffu) : ~k;
        std::memcpy(&values[i], &u, sizeof u);
    }
}

double SortedFloats::DeviationMedian(const float* v, size_t lo, size_t hi, double m) {
    // The deviations below m (walking down from m) and above it (walking up) are two sorted runs,
    // so their k-th smallest is found by bisection.
    const size_t n = hi - lo;
    if (n == 0) return 0;
    const size_t split =
        size_t(std::lower_bound(v + lo, v + hi, m, [](float a, double b) { return double(a) < b; }) - v);
    const size_t nl = split - lo, nr = hi - split;
    auto below = [&](size_t i) { return m - double(v[split - 1 - i]); };  // i-th deviation under m
    auto above = [&](size_t j) { return double(v[split + j]) - m; };      // j-th deviation over m
    // The k-th smallest (0-based) of the merged runs: i taken from below, k + 1 − i from above.
    auto kth = [&](size_t k) {
        size_t first = k + 1 > nr ? k + 1 - nr : 0, last = std::min(k + 1, nl);
        while (first < last) {  // the smallest i whose next below-deviation is not needed
            const size_t i = first + (last - first) / 2;
            const size_t j = k + 1 - i;  // j ≥ 1 since i < k + 1
            if (below(i) < above(j - 1)) first = i + 1;
            else last = i;
        }
        const size_t i = first, j = k + 1 - i;
        const double a = i > 0 ? below(i - 1) : -1.0, b = j > 0 ? above(j - 1) : -1.0;
        return std::max(a, b);
    };
    return n % 2 ? kth(n / 2) : (kth(n / 2 - 1) + kth(n / 2)) / 2;
}

}  // namespace halvora::engine
