#pragma once
// Robust statistics shared by the measuring code: an in-place median by quick-select and a
// parallel maximum. Values compare with NaN below every number (NaN equals NaN).
#include <cstdint>
#include <span>

namespace halvora::engine {

class Stats {
public:
    // The mean of the two middle values for an even count, 0 for none. Reorders the first `count`
    // values of the caller's array.
    static double Median(double* values, int64_t count);
    // Works on a copy.
    static double Median(std::span<const double> values);
    static double Median(std::span<const float> values);
    // The k-th smallest value (k from 0); reorders values. Expects 0 ≤ k < count; a k outside
    // that range gives NaN instead of reading past the array.
    static double Select(double* values, int64_t count, int64_t k);
    static double MedianOf3(double a, double b, double c);
    // Largest value, or 0 when no value is above 0. NaN never wins. Parallel over blocks.
    static double MaxOrZero(std::span<const float> values);
};

}  // namespace halvora::engine
