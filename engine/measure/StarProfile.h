#pragma once
// The mean star of a frame: cut-outs of the brightest shape-measured stars, each scaled to its
// own peak, summed and drawn as an upright grey picture.
#include <span>
#include <utility>

#include "frames/FitsImage.h"
#include "measure/Star.h"

namespace halvora::engine {

class StarProfile {
public:
    // (picture of scale × (2r + 1) pixels square, stars used). None used: a 1 × 1 picture of
    // zero bytes and 0.
    static std::pair<PreviewImage, int> Stack(const FitsImage& image, std::span<const Star> stars, int radius,
                                              int scale, int maximumStars);
};

}  // namespace halvora::engine
