#pragma once
// Total order for doubles that puts NaN first (NaN equals NaN), as sorted tables and medians expect.
#include <cmath>

namespace halvora::engine::core {

inline int CompareNanFirst(double a, double b) {
    const bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? -1 : 1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

struct NanFirstLess {
    bool operator()(double a, double b) const { return CompareNanFirst(a, b) < 0; }
};

// Equality under the same order: NaN equals NaN.
inline bool EqualNanAware(double a, double b) { return CompareNanFirst(a, b) == 0; }

}  // namespace halvora::engine::core
