#pragma once
// Small statistics shared by the defect, halo, glow, Moffat and field-map measurements.
#include <algorithm>
#include <span>
#include <vector>

#include "core/NanOrder.h"

namespace halvora::engine::detail {

// Median with the mean of the two middle values for an even count (NaN orders first); 0 when
// empty. Works on a copy.
inline double MeanMedian(std::span<const double> values) {
    if (values.empty()) return 0;
    std::vector<double> v(values.begin(), values.end());
    const size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + long(m), v.end(), core::NanFirstLess{});
    const double upper = v[m];
    if (v.size() % 2 == 1) return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + long(m), core::NanFirstLess{});
    return (lower + upper) / 2;
}

}  // namespace halvora::engine::detail
