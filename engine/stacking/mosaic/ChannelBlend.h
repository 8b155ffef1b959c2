#pragma once
// The blend of one channel over borrowed panel rows, shared by the full stitch and the binned
// trim preview: each canvas row is summed in a small row buffer, panel after panel in list order,
// so the sums (and so the bits) equal those of whole-canvas accumulators without their memory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "engine/stacking/mosaic/MosaicStitcher.h"

namespace halvora::engine::stacking::blend {

struct PanelRows {
    const float* Plane = nullptr;   // Width × Height, NaN where there are no data
    const float* Weight = nullptr;  // Width × Height
    int32_t X0 = 0, Y0 = 0, Width = 0, Height = 0;
    // The plane's star-free sky; needed for the two-band blend only.
    const MosaicStitcher::BackgroundGrid* Background = nullptr;
};

// `listSize` is the length of the caller's panel list (empty entries included): the two-band
// blend needs two of them.
std::vector<float> BlendChannel(std::span<const PanelRows> panels, size_t listSize, int32_t width, int32_t height,
                                bool multiBand, const std::stop_token& stop);

}  // namespace halvora::engine::stacking::blend
