#pragma once
// A stacked FITS file rendered at full size into a StretchedImage with the same automatic curve
// and colour balance as its preview: the curve is fitted on the binned preview copy.
#include <cstdint>
#include <span>

#include "frames/FitsImage.h"
#include "engine/stacking/StretchedImage.h"

namespace halvora::engine::stacking {

class StackExport {
public:
    // Replaces blank (0 or NaN) samples of the image's planes by their sky level, in place, so
    // uncovered edges show as sky. Rows come out top-down.
    static StretchedImage Render(FitsImage& image, int presetIndex, int32_t previewWidth);
    // Median of a thinned sample (about 200,000 values) of the finite, non-zero values; 0 for none.
    static double SkyOf(std::span<const float> plane);
};

}  // namespace halvora::engine::stacking
