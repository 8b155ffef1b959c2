/*
 * Turns a one-plane colour-filter mosaic into red, green and blue planes, either at half size from
 * whole 2×2 cells or at full size by averaging neighbours. Both ways return empty planes when a
 * side is under 2 and throw when the mosaic is too short. PlaneOffsets gives the sample positions
 * that go with either size, and Luminance folds three equally long planes into one. Nothing is
 * kept between calls, and parallel tasks write separate output elements, so no locks are needed.
 */
#include "frames/Debayer.h"

#include <algorithm>

#include <tbb/parallel_for.h>

#include "core/Error.h"

namespace halvora::engine {

Debayer::Planes Debayer::SuperPixel(std::span<const float> mosaic, int32_t width, int32_t height,
                                    const BayerLayout& layout) {
    const int32_t w = std::max(width, 0) / 2, h = std::max(height, 0) / 2;
    Planes planes;
    for (auto& p : planes) p.assign(size_t(w) * size_t(h), 0.0f);
    if (w == 0 || h == 0) return planes;
    // Rows are width apart, but the last one used needs only 2w samples: a 5 × 5 mosaic needs 5 ×
    // 3 + 4 = 19.
    if (mosaic.size() < size_t(width) * size_t(2 * h - 1) + size_t(2 * w))
        throw ArgumentError("The mosaic holds fewer samples than its size says.");
    // The two cell positions holding neither red nor blue, in row-major order.
    int greens[2] = {0, 3};
    int found = 0, candidates[4];
    // Positions count row by row inside the cell: red at row 0, column 1 is 1, blue at row 1,
    // column 0 is 2, which leaves 0 and 3 for green.
    const int red = layout.RedRow * 2 + layout.RedCol, blue = layout.BlueRow * 2 + layout.BlueCol;
    for (int k = 0; k < 4; ++k)
        if (k != red && k != blue) candidates[found++] = k;
    if (found == 2) {
        greens[0] = candidates[0];
        greens[1] = candidates[1];
    }
    const size_t stride = size_t(width);
    auto at = [&](size_t cell, int k) { return mosaic[cell + size_t(k / 2) * stride + size_t(k % 2)]; };
    tbb::parallel_for(0, h, [&](int32_t y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t cell = size_t(2 * y) * stride + size_t(2 * x);
            const size_t o = size_t(y) * size_t(w) + size_t(x);
            planes[0][o] = at(cell, red);
            planes[2][o] = at(cell, blue);
            planes[1][o] = (at(cell, greens[0]) + at(cell, greens[1])) * 0.5f;
        }
    });
    return planes;
}

Debayer::Planes Debayer::Bilinear(std::span<const float> mosaic, int32_t width, int32_t height,
                                  const BayerLayout& layout) {
    const int32_t w = (std::max(width, 0) / 2) * 2, h = (std::max(height, 0) / 2) * 2;
    Planes planes;
    for (auto& p : planes) p.assign(size_t(w) * size_t(h), 0.0f);
    if (w == 0 || h == 0) return planes;
    if (mosaic.size() < size_t(width) * size_t(h - 1) + size_t(w))
        throw ArgumentError("The mosaic holds fewer samples than its size says.");
    const size_t stride = size_t(width);
    // Reflecting about the edge sample keeps the index's parity, and so the filter colour: with n
    // = 6, −1 becomes 1 and 6 becomes 4. Repeating the edge sample would mix colours. It needs n
    // of at least 2, which the early return ensures.
    auto mirror = [](int32_t i, int32_t n) { return i < 0 ? 1 : (i >= n ? n - 2 : i); };
    tbb::parallel_for(0, h, [&](int32_t y) {
        const float* row = mosaic.data() + size_t(y) * stride;
        const float* upRow = mosaic.data() + size_t(mirror(y - 1, h)) * stride;
        const float* downRow = mosaic.data() + size_t(mirror(y + 1, h)) * stride;
        const bool redRow = y % 2 == layout.RedRow;
        const bool blueRow = y % 2 == layout.BlueRow;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t l = mirror(x - 1, w), r = mirror(x + 1, w);
            const float c = row[x], up = upRow[x], down = downRow[x], left = row[l], right = row[r];
            const size_t o = size_t(y) * size_t(w) + size_t(x);
            float red, green, blue;
            if (redRow && x % 2 == layout.RedCol) {
                red = c;
                green = (up + down + left + right) * 0.25f;
                blue = (upRow[l] + upRow[r] + downRow[l] + downRow[r]) * 0.25f;
            } else if (blueRow && x % 2 == layout.BlueCol) {
                blue = c;
                green = (up + down + left + right) * 0.25f;
                red = (upRow[l] + upRow[r] + downRow[l] + downRow[r]) * 0.25f;
            } else if (redRow) {
                // A green site in a red row has red to its left and right, and blue above and
                // below.
                green = c;
                red = (left + right) * 0.5f;
                blue = (up + down) * 0.5f;
            } else {
                green = c;
                red = (up + down) * 0.5f;
                blue = (left + right) * 0.5f;
            }
            planes[0][o] = red;
            planes[1][o] = green;
            planes[2][o] = blue;
        }
    });
    return planes;
}

std::vector<std::pair<double, double>> Debayer::PlaneOffsets(const std::optional<BayerLayout>& layout, bool fullSize) {
    if (!layout) return {{0.0, 0.0}};
    if (fullSize) return {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
    // Offsets are from the cell's centre in output pixels, each two mosaic pixels wide: column 0
    // gives −0.25, column 1 gives +0.25. Green averages two diagonal samples, so it sits at the
    // centre.
    return {{(layout->RedCol - 0.5) * 0.5, (layout->RedRow - 0.5) * 0.5},
            {0.0, 0.0},
            {(layout->BlueCol - 0.5) * 0.5, (layout->BlueRow - 0.5) * 0.5}};
}

std::vector<float> Debayer::Luminance(const Planes& planes) {
    const size_t n = planes[0].size();
    if (planes[1].size() != n || planes[2].size() != n)
        throw ArgumentError("The three colour planes differ in size.");
    std::vector<float> lum(n);
    // The extra block takes the remainder; when n is a multiple of 8192 it is empty, as its start
    // equals end.
    const size_t blocks = n / 8192 + 1;
    tbb::parallel_for(size_t(0), blocks, [&](size_t b) {
        const size_t end = std::min(n, (b + 1) * 8192);
        for (size_t i = b * 8192; i < end; ++i)
            lum[i] = (planes[0][i] + 2 * planes[1][i] + planes[2][i]) * 0.25f;
    });
    return lum;
}

}  // namespace halvora::engine
