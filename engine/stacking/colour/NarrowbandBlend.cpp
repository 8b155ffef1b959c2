#include "stacking/colour/NarrowbandBlend.h"

#include <algorithm>
#include <cmath>

#include "core/Error.h"
#include "core/Limits.h"

namespace halvora::engine::stacking {

namespace {

struct Cell {
    std::vector<float> Samples;  // sorted
    double Level = 0;
};

// The cells of the 8 × 8 grid that give at least 32 usable samples; the last row and column of
// cells reach the plane's edge.
std::vector<Cell> CellsOf(std::span<const float> plane, int32_t width, int32_t height) {
    const auto area = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!area) throw ArgumentError("The picture size is not valid.");
    if (int64_t(plane.size()) < *area) throw ArgumentError("A plane holds fewer values than its width and height say.");
    std::vector<Cell> cells;
    const int32_t cw = std::max(1, width / 8), ch = std::max(1, height / 8);
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t y0 = std::min(height, i * ch), y1 = i == 7 ? height : std::min(height, (i + 1) * ch);
        for (int32_t j = 0; j < 8; ++j) {
            const int32_t x0 = std::min(width, j * cw), x1 = j == 7 ? width : std::min(width, (j + 1) * cw);
            if (x1 <= x0 || y1 <= y0) continue;
            const double cellArea = double(x1 - x0) * double(y1 - y0);
            const int32_t step = std::max(1, int32_t(std::floor(std::sqrt(cellArea / 4000.0))));
            Cell cell;
            for (int32_t y = y0; y < y1; y += step) {
                const size_t row = size_t(y) * size_t(width);
                for (int32_t x = x0; x < x1; x += step) {
                    const float v = plane[row + size_t(x)];
                    if (v != 0 && std::isfinite(v)) cell.Samples.push_back(v);
                }
            }
            if (cell.Samples.size() < 32) continue;
            std::sort(cell.Samples.begin(), cell.Samples.end());
            cell.Level = cell.Samples[cell.Samples.size() / 2];
            cells.push_back(std::move(cell));
        }
    }
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.Level < b.Level; });
    return cells;
}

}  // namespace

double NarrowbandBlend::MedianDeviation(std::span<const float> values, double centre) {
    if (values.empty()) return 0;
    std::vector<double> deviations(values.size());
    for (size_t i = 0; i < values.size(); ++i) deviations[i] = std::fabs(double(values[i]) - centre);
    std::sort(deviations.begin(), deviations.end());
    return deviations[deviations.size() / 2];
}

double NarrowbandBlend::SkyOf(std::span<const float> plane, int32_t width, int32_t height) {
    const std::vector<Cell> cells = CellsOf(plane, width, height);
    if (cells.empty()) return 0;
    const size_t n = std::max<size_t>(1, size_t(std::floor(0.35 * double(cells.size()))));
    const size_t first = cells.size() >= 8 ? 1 : 0;
    std::vector<float> pool;
    for (size_t c = first; c < std::min(cells.size(), first + n); ++c)
        pool.insert(pool.end(), cells[c].Samples.begin(), cells[c].Samples.end());
    if (pool.empty()) return 0;
    std::sort(pool.begin(), pool.end());
    return pool[pool.size() / 2];
}

double NarrowbandBlend::Spread(std::span<const float> plane, int32_t width, int32_t height) {
    const std::vector<Cell> cells = CellsOf(plane, width, height);
    if (cells.empty()) return 0;
    const size_t keep = std::min(cells.size(), std::max<size_t>(4, cells.size() / 2));
    std::vector<double> noises;
    for (size_t c = 0; c < keep; ++c) noises.push_back(1.4826 * MedianDeviation(cells[c].Samples, cells[c].Level));
    std::sort(noises.begin(), noises.end());
    return noises[noises.size() / 2];
}

}  // namespace halvora::engine::stacking
