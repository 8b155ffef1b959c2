#pragma once
// Annulus-corrected aperture flux of every unsaturated star, written into the star.
#include <span>

#include "frames/FitsImage.h"
#include "measure/Star.h"

namespace halvora::engine {

class Photometry {
public:
    // Sets each star's ApertureFlux (NaN when not measurable); fwhm not above 0 leaves the
    // stars untouched. The star list must not be resized while this runs.
    static void Measure(const FitsImage& image, std::span<Star> stars, double fwhm);
};

}  // namespace halvora::engine
