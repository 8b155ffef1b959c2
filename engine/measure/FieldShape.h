#pragma once
// Per-cell star size and shape map of one frame, stored with the frame's measurement.
#include <vector>

namespace halvora::engine {

struct FieldShape {
    int Cols = 0;
    int Rows = 0;
    // Per cell of the Cols × Rows grid (row 0 at the top of the frame as shown): median FWHM
    // over the frame's median, 3 decimals; 0 for a cell with fewer than 3 stars.
    std::vector<double> Fwhm;
    // Per cell of the 3 × 3 grid: mean e·cos 2θ and mean −e·sin 2θ (4 decimals), star count.
    std::vector<double> E1;
    std::vector<double> E2;
    std::vector<int> Count;
    bool operator==(const FieldShape&) const = default;
};

}  // namespace halvora::engine
