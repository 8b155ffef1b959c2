#pragma once
// A stack binned down to a preview width and rendered through its automatic curve.
#include <cstdint>
#include <span>
#include <vector>

#include "frames/FitsImage.h"

namespace halvora::engine::stacking {

class StackPreview {
public:
    struct BinnedPlanes {
        std::vector<std::vector<float>> Planes;  // top row first
        int32_t Width = 0;
        int32_t Height = 0;
    };
    // Block means by the factor that brings the width to at most largestWidth (0 or less: no
    // limit), rows turned top-down, NaN counted as the plane's sky. Needs one sky per plane.
    static BinnedPlanes Bin(const std::vector<std::span<const float>>& planes, int32_t width, int32_t height,
                            std::span<const double> skies, int32_t largestWidth);
    static PreviewImage Render(const std::vector<std::span<const float>>& planes, int32_t width, int32_t height,
                               std::span<const double> gains, std::span<const double> skies, int32_t largestWidth,
                               int presetIndex);
};

}  // namespace halvora::engine::stacking
