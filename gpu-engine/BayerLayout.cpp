/*
 * Maps a header's colour-filter pattern to red and blue cell positions for the GPU engine, and
 * derives the green sites and plane shifts from them. A layout obtained from From can go through
 * Validate together with the mosaic's pixels, which returns a copy, corrected where the pixels
 * contradict the header, and leaves its input alone. No state is kept between calls.
 */
#include "gpu-engine/BayerLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Invariant.h"
#include "frames/BayerLayout.h"

namespace halvora::engine::gpu {

std::optional<BayerLayout> BayerLayout::From(const HeaderMap& header) {
    const std::optional<halvora::engine::BayerLayout> l = halvora::engine::BayerLayout::From(header);
    if (!l) return std::nullopt;
    return BayerLayout{l->RedRow, l->RedCol, l->BlueRow, l->BlueCol};
}

BayerLayout::Checked BayerLayout::Validate(const BayerLayout& layout, std::span<const float> mosaic, int32_t width,
                                           int32_t height) {
    Checked result{layout, ""};
    // The measurement is the processor layout's; only the GPU engine's note differs.
    const auto check = halvora::engine::BayerLayout::CheckRows({layout.RedRow, layout.RedCol, layout.BlueRow, layout.BlueCol},
                                                        mosaic, width, height);
    if (check.FlipRows) {
        // Flipping mirrors the two rows of the cell and keeps the columns: red (0,0) with blue
        // (1,1) becomes red (1,0) with blue (0,1), which moves the greens to the other diagonal.
        result.Layout.RedRow = 1 - layout.RedRow;
        result.Layout.BlueRow = 1 - layout.BlueRow;
        result.Note = "Bayer pattern is stored bottom-up relative to header (green positions differ by " +
                      core::FormatTrimmed(std::nearbyint(check.DeclaredPercent), 0) + "% as declared vs " +
                      core::FormatTrimmed(check.OtherPercent, 1) + "% on opposite diagonal): rows flipped";
    }
    return result;
}

std::pair<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> BayerLayout::GreenPositions() const {
    std::pair<int32_t, int32_t> first{0, 0}, second{1, 1};
    bool haveFirst = false;
    for (int32_t pos = 0; pos < 4; ++pos) {
        const int32_t row = pos / 2, col = pos % 2;
        if ((row == RedRow && col == RedCol) || (row == BlueRow && col == BlueCol)) continue;
        if (!haveFirst) {
            first = {row, col};
            haveFirst = true;
        } else {
            second = {row, col};
        }
    }
    return {first, second};
}

std::array<std::pair<double, double>, 3> BayerLayout::PlaneOffsets(const std::optional<BayerLayout>& layout,
                                                                   bool superPixel) {
    if (!layout || !superPixel) return {{{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}};
    // A super-pixel spans two mosaic pixels, so the distance from the cell centre is halved: red
    // at column 0 gives (0 - 0.5) * 0.5 = -0.25. Columns feed dx and rows feed dy.
    return {{{(layout->RedCol - 0.5) * 0.5, (layout->RedRow - 0.5) * 0.5},
             {0.0, 0.0},
             {(layout->BlueCol - 0.5) * 0.5, (layout->BlueRow - 0.5) * 0.5}}};
}

}  // namespace halvora::engine::gpu
