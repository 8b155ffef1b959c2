#pragma once
// Hash helpers for the editing records, consistent with their NaN-equals-NaN equality.
#include <cmath>
#include <cstddef>
#include <functional>

namespace halvora::engine::edit {

inline void HashCombine(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Every NaN hashes alike, and -0 like 0, as equality treats them.
inline size_t HashDouble(double v) {
    if (std::isnan(v)) return 0x7ff8;
    return std::hash<double>{}(v == 0 ? 0.0 : v);
}

}  // namespace halvora::engine::edit
