#pragma once
// HEALPix sky cells in the nested numbering: the cell grid the star database sorts its stars by.
#include <cstdint>

#include "solve/V3.h"

namespace halvora::engine::solve {

class Healpix {
public:
    // Bits 0, 2, 4, … 30 of v gathered into bits 0 … 15.
    static uint32_t Compress(uint32_t v);

    // Centre of nested cell `pixel` at `order` (nside = 2^order, 12·nside² cells), order 0 … 16.
    static V3 Centre(int order, int64_t pixel);

    // The nested cell at `order` (0 … 29) holding direction v (need not be unit length).
    static int64_t PixelOf(int order, const V3& v);

    // The largest angle between a cell's centre and its corners at that order.
    static double MaxPixelRadius(int order);

    static int64_t CellCount(int order) { return 12LL << (2 * order); }
};

}  // namespace halvora::engine::solve
