#pragma once
// Sorting and the median deviation of float samples: a cell or tile of sky holds tens of
// thousands of values, and three 11-bit radix passes (skipped where every key shares the digit)
// are several times quicker than comparison sorting or selection.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvora::engine {

class SortedFloats {
public:
    // The radix passes' working arrays, for a caller to keep from one sort to the next.
    struct Scratch {
        std::vector<uint32_t> Keys, Other;
        std::vector<size_t> Count;
    };

    // Sorts non-NaN floats ascending by their order-preserving bit keys (−0 before +0 from 256
    // values up; below that a comparison sort, where their order is not defined).
    static void Sort(float* values, size_t count, Scratch& scratch);
    // The median of |v − m| over the sorted range [lo, hi): the mean of the two middle deviations
    // for an even count, 0 for none.
    static double DeviationMedian(const float* sorted, size_t lo, size_t hi, double m);
};

}  // namespace halvora::engine
