#pragma once
// What previews and colour balance need to know of a detected star: where it is, how bright and
// how large, and its weighted shape once measured (NaN until then). Measuring hands these over, so
// pixel code does not depend on the measuring library.
#include <limits>

namespace halvora::engine {

struct StarMark {
    double X = 0;     // centroid column, px
    double Y = 0;     // centroid row, px (row 0 is the first row of Pixels)
    double Flux = 0;  // sum of pixel − background over the star's region
    double Fwhm = 0;  // px
    bool Saturated = false;
    double WeightedEllip = std::numeric_limits<double>::quiet_NaN();
    double WeightedAngle = std::numeric_limits<double>::quiet_NaN();  // degrees in [0, 180)
};

}  // namespace halvora::engine
