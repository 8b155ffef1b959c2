#pragma once
// Paints a stack build-up's rejected pixels red into its preview and crop pictures before they are
// shown. Only rejections worth a look survive `Significant`: cells well above the frame's mean
// count and crop pixels with a rejected neighbour. Works on BGRA bytes; the caller maps the result
// through the night-vision pixel mapping. Free of Qt so the stacking side can use it too.
#include <cstdint>
#include <vector>

#include "engine/stacking/BuildUpSnapshots.h"

namespace halvora::app::views {

class RejectionOverlay {
public:
    // The record with `Map` and `CropMap` cut down to their significant parts.
    static engine::stacking::BuildUpRejection Significant(const engine::stacking::BuildUpRejection& rejection);
    // The count a map cell needs to count as significant: mean + 4 √mean + 2.
    static double Threshold(const std::vector<int32_t>& map);
    // Tints the preview (one pixel per map cell) in place; `significant` may be null.
    static void Picture(std::vector<uint8_t>& pixels, const std::vector<int32_t>& map,
                        const std::vector<int32_t>* significant, int bin);
    // Tints the crop (one pixel per crop pixel) in place; `significant` may be null.
    static void Crop(std::vector<uint8_t>& pixels, const std::vector<uint8_t>& cropMap,
                     const std::vector<uint8_t>* significant);
    // Moves pixel `index` towards (red, green, blue) by `weight`; a pixel past the buffer's end is
    // left alone.
    static void Blend(std::vector<uint8_t>& pixels, size_t index, int red, int green, int blue, double weight);
};

}  // namespace halvora::app::views
