#pragma once
// The linear part of a header's world coordinates, whichever of the forms FITS allows the header
// uses: a CD matrix; a PC matrix with CDELT scales; CDELT scales turned by CROTA2; CDELT alone.
// Where a header mixes forms the reading is the one WCSLIB (and so astropy) makes: PC before CD,
// CD before CROTA2. Missing elements take the standard's defaults (CD 0; PC the unit matrix;
// CDELT 1; CROTA2 0).
#include <array>
#include <optional>

#include "frames/HeaderMap.h"

namespace halvora::engine {

struct WcsMatrix {
    // Degrees per pixel: row 0 is the first world axis, column 0 the pixel x axis, as CD1_1 … CD2_2.
    std::array<std::array<double, 2>, 2> Cd{};

    // None when the header has no card of any form, or a card of the form it uses does not read
    // as a number.
    static std::optional<WcsMatrix> FromHeader(const HeaderMap& header);
};

}  // namespace halvora::engine
