/*
 * Turns a raw colour mosaic into half-size red, green and blue planes by taking each 2×2 cell as
 * one pixel, without interpolating between cells. The layout fixes the cell positions once, then
 * the rows are filled in parallel.
 */
#include "stacking/Debayer.h"

#include <tbb/parallel_for.h>

namespace halvora::engine::stacking {

Debayer::Planes Debayer::SuperPixel(std::span<const float> mosaic, int32_t width, int32_t height,
                                    const BayerLayout& layout) {
    const int32_t w = std::max(width, 0) / 2, h = std::max(height, 0) / 2;
    Planes planes;
    for (auto& p : planes) p.assign(size_t(w) * size_t(h), 0.0f);
    // The last mosaic row is read only up to 2w values, so a 5×4 mosaic needs 5·3 + 4 = 19. A
    // shorter one yields zero-filled planes.
    if (w == 0 || h == 0 || mosaic.size() < size_t(width) * size_t(2 * h - 1) + size_t(2 * w)) return planes;
    // The two cell positions holding neither red nor blue, in row-major order.
    int greens[2] = {0, 3};
    int found = 0, candidates[4];
    const int red = layout.RedRow * 2 + layout.RedCol, blue = layout.BlueRow * 2 + layout.BlueCol;
    for (int k = 0; k < 4; ++k)
        if (k != red && k != blue) candidates[found++] = k;
    // When red and blue coincide, three candidates remain and the default diagonal stands.
    if (found == 2) {
        greens[0] = candidates[0];
        greens[1] = candidates[1];
    }
    const size_t stride = size_t(width);
    auto at = [&](size_t cell, int k) { return mosaic[cell + size_t(k / 2) * stride + size_t(k % 2)]; };
    // Each row writes its own output range, so no lock is needed.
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

}  // namespace halvora::engine::stacking
