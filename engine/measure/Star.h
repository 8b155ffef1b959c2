#pragma once
// One detected star. The first nine fields are set by detection; the last four stay NaN until a
// later measurement fills them.
#include <limits>
#include <span>
#include <vector>

#include "frames/StarMark.h"

namespace halvora::engine {

struct Star {
    double X = 0;            // centroid column, px (pixel centres at whole numbers)
    double Y = 0;            // centroid row, px (row 0 is the first row of Pixels)
    double Flux = 0;         // sum of pixel − Background over the region
    double SigmaMajor = 0;   // principal standard deviation along the major axis, px (≥ 1)
    double SigmaMinor = 0;   // the same along the minor axis, px (≥ 0.1)
    double Ellipticity = 0;  // 1 − SigmaMinor / SigmaMajor
    double Fwhm = 0;         // diameter of the circle with the region's area, px
    double Background = 0;   // background level of the tile under the centre
    bool Saturated = false;
    double WeightedEllip = std::numeric_limits<double>::quiet_NaN();
    double WeightedAngle = std::numeric_limits<double>::quiet_NaN();  // degrees in [0, 180)
    double AdaptiveFwhm = std::numeric_limits<double>::quiet_NaN();
    double ApertureFlux = std::numeric_limits<double>::quiet_NaN();

    StarMark Mark() const { return {X, Y, Flux, Fwhm, Saturated, WeightedEllip, WeightedAngle}; }
};

// The marks of stars, for previews and colour balance.
inline std::vector<StarMark> MarksOf(std::span<const Star> stars) {
    std::vector<StarMark> marks;
    marks.reserve(stars.size());
    for (const Star& s : stars) marks.push_back(s.Mark());
    return marks;
}

}  // namespace halvora::engine
