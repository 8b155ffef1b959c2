#include "gpu-engine/BayerLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Invariant.h"
#include "stacking/BayerLayout.h"

namespace halvora::engine::gpu {

std::optional<BayerLayout> BayerLayout::From(const HeaderMap& header) {
    const std::optional<stacking::BayerLayout> l = stacking::BayerLayout::From(header);
    if (!l) return std::nullopt;
    return BayerLayout{l->RedRow, l->RedCol, l->BlueRow, l->BlueCol};
}

BayerLayout::Checked BayerLayout::Validate(const BayerLayout& layout, std::span<const float> mosaic, int32_t width,
                                           int32_t height) {
    Checked result{layout, ""};
    if (width < 2 || height < 2 || mosaic.size() < size_t(width) * size_t(height)) return result;
    const int64_t step = 2 * std::max<int64_t>(1, std::min(width, height) / 128);
    std::vector<double> samples[4];
    for (int64_t y = 2 * (height / 8); y + 1 < int64_t(height) * 3 / 4; y += step) {
        for (int64_t x = 2 * (width / 8); x + 1 < int64_t(width) * 3 / 4; x += step) {
            const size_t top = size_t(y) * size_t(width) + size_t(x);
            samples[0].push_back(mosaic[top]);
            samples[1].push_back(mosaic[top + 1]);
            samples[2].push_back(mosaic[top + size_t(width)]);
            samples[3].push_back(mosaic[top + size_t(width) + 1]);
        }
    }
    if (samples[0].size() < 50) return result;
    double m[4], sigma[4];
    for (int k = 0; k < 4; ++k) {
        std::vector<double>& s = samples[k];
        std::sort(s.begin(), s.end());
        m[k] = s[s.size() / 2];
        for (double& v : s) v = std::fabs(v - m[k]);
        std::sort(s.begin(), s.end());
        sigma[k] = 1.4826 * s[s.size() / 2];
    }
    double sorted[4] = {sigma[0], sigma[1], sigma[2], sigma[3]};
    std::sort(sorted, sorted + 4);
    const double noise = sorted[2];
    auto d = [&](int i, int j) { return std::fabs(m[i] - m[j]) / std::max(std::max(m[i], m[j]), 1e-6); };
    // Greens lie on the anti-diagonal when red and blue share a diagonal cell pair, else on it.
    const bool diagonal = layout.RedRow == layout.RedCol && layout.BlueRow == layout.BlueCol;
    const int g1 = diagonal ? 1 : 0, g2 = diagonal ? 2 : 3;
    const int o1 = diagonal ? 0 : 1, o2 = diagonal ? 3 : 2;
    const double declared = d(g1, g2), other = d(o1, o2);
    const double largest = *std::max_element(m, m + 4), smallest = *std::min_element(m, m + 4);
    const bool contrast = std::fabs(m[g1] - m[g2]) > 3 * noise && largest - smallest > 5 * noise;
    if (declared > 0.05 && other < 0.4 * declared && contrast) {
        result.Layout.RedRow = 1 - layout.RedRow;
        result.Layout.BlueRow = 1 - layout.BlueRow;
        result.Note = "Bayer pattern is stored bottom-up relative to header (green positions differ by " +
                      core::FormatTrimmed(std::nearbyint(declared * 100), 0) + "% as declared vs " +
                      core::FormatTrimmed(other * 100, 1) + "% on opposite diagonal): rows flipped";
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
    return {{{(layout->RedCol - 0.5) * 0.5, (layout->RedRow - 0.5) * 0.5},
             {0.0, 0.0},
             {(layout->BlueCol - 0.5) * 0.5, (layout->BlueRow - 0.5) * 0.5}}};
}

}  // namespace halvora::engine::gpu
