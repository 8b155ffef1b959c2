#pragma once
// The GPU engine's colour-filter layout: where red and blue sit in the 2×2 cell. Reading the header
// is shared with the processor's layout; the GPU copy adds the green positions for the debayer
// kernels and the sub-pixel offsets of super-pixel planes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "frames/HeaderMap.h"

namespace halvora::engine::gpu {

struct BayerLayout {
    int32_t RedRow = 0;
    int32_t RedCol = 0;
    int32_t BlueRow = 1;
    int32_t BlueCol = 1;
    bool operator==(const BayerLayout&) const = default;

    // BAYERPAT, else COLORTYP, with ROWORDER and the X/Y Bayer offsets applied.
    static std::optional<BayerLayout> From(const HeaderMap& header);

    struct Checked;
    static Checked Validate(const BayerLayout& layout, std::span<const float> mosaic, int32_t width, int32_t height);

    // The two cell positions holding neither red nor blue, as (row, column), in raster order.
    std::pair<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> GreenPositions() const;

    // (dx, dy) of the red, green and blue planes; non-zero only for super-pixel planes of a layout.
    static std::array<std::pair<double, double>, 3> PlaneOffsets(const std::optional<BayerLayout>& layout,
                                                                 bool superPixel);
};

struct BayerLayout::Checked {
    BayerLayout Layout;
    std::string Note;  // empty when the layout stands
};

}  // namespace halvora::engine::gpu
