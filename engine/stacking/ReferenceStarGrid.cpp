/*
 * Finds nearby reference stars by hashing each position into a square cell and searching only the
 * cells around a query point. The constructor fills the cells with indices into the position list,
 * and Nearest does the searching. CountNear and Match carry frame points through a transform and
 * call Nearest for each, Match also excluding stars already paired. The const lookups change
 * nothing in the grid.
 */
#include "engine/stacking/ReferenceStarGrid.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace halvora::engine::stacking {

namespace {

// Cell coordinate of a position; positions too far out for a cell never match anything.
std::optional<int64_t> CellOf(double v) {
    // floor rather than a cast keeps cells equally wide across zero: 20 falls in cell 2, and -1 in
    // cell -1 instead of 0.
    const double c = std::floor(v * 0.125);
    // Written as a negated comparison so that NaN is refused as well.
    if (!(std::fabs(c) < 1e9)) return std::nullopt;
    return int64_t(c);
}

// Row in the upper 32 bits, column in the lower. Without the mask a negative column would spread
// its sign bits over the row. The limit in CellOf keeps both within 32 bits, so different cells
// get different keys.
int64_t CellKey(int64_t column, int64_t row) { return (row << 32) ^ (column & 0xFFFFFFFFLL); }

}  // namespace

ReferenceStarGrid::ReferenceStarGrid(std::vector<Point2> positions) : positions_(std::move(positions)) {
    for (int i = 0; i < int(positions_.size()); ++i) {
        const auto cx = CellOf(positions_[size_t(i)][0]);
        const auto cy = CellOf(positions_[size_t(i)][1]);
        // A star without a cell keeps its place in positions_, so indices still match the caller's
        // list, but no lookup finds it.
        if (cx && cy) cells_[CellKey(*cx, *cy)].push_back(i);
    }
}

int ReferenceStarGrid::Nearest(const std::vector<bool>* excluded, double x, double y, double radius) const {
    if (!std::isfinite(x) || !std::isfinite(y) || !(radius >= 0) || radius > 1e6) return -1;
    // Rounded up so that the block of cells covers the whole circle: radius 10 gives 2 cells on
    // each side.
    const int64_t r = int64_t(std::ceil(radius * 0.125));
    const auto row = CellOf(y);
    const auto column = CellOf(x);
    if (!row || !column) return -1;
    double bound = radius * radius;
    int answer = -1;
    for (int64_t cy = *row - r; cy <= *row + r; ++cy)
        for (int64_t cx = *column - r; cx <= *column + r; ++cx) {
            auto cell = cells_.find(CellKey(cx, cy));
            if (cell == cells_.end()) continue;
            for (int index : cell->second) {
                if (excluded && (*excluded)[size_t(index)]) continue;
                const double dx = positions_[size_t(index)][0] - x;
                const double dy = positions_[size_t(index)][1] - y;
                const double d2 = dx * dx + dy * dy;
                // The bound shrinks with each hit, and a star exactly at the radius still counts:
                // offsets 3 and 4 give 25, which passes for radius 5.
                if (d2 <= bound) {
                    bound = d2;
                    answer = index;
                }
            }
        }
    return answer;
}

int ReferenceStarGrid::CountNear(const SimilarityTransform& t, std::span<const Point2> frame, int m,
                                 double radius) const {
    int count = 0;
    const int limit = std::min(m, int(frame.size()));
    for (int i = 0; i < limit; ++i) {
        const auto [x, y] = t.Apply(frame[size_t(i)][0], frame[size_t(i)][1]);
        // Nothing is excluded here, so one reference star can be counted for several frame points.
        if (Nearest(nullptr, x, y, radius) >= 0) ++count;
    }
    return count;
}

std::vector<std::pair<int, int>> ReferenceStarGrid::Match(const SimilarityTransform& t,
                                                          std::span<const Point2> frame, double radius) const {
    std::vector<std::pair<int, int>> pairs;
    std::vector<bool> taken(positions_.size(), false);
    for (int i = 0; i < int(frame.size()); ++i) {
        const auto [x, y] = t.Apply(frame[size_t(i)][0], frame[size_t(i)][1]);
        // Earlier frame points choose first. If point 0 lies 3 pixels from a star and point 1 only
        // 1 pixel from it, point 0 keeps the star and point 1 gets the next nearest within the
        // radius, or none.
        const int j = Nearest(&taken, x, y, radius);
        if (j >= 0) {
            taken[size_t(j)] = true;
            pairs.emplace_back(i, j);
        }
    }
    return pairs;
}

}  // namespace halvora::engine::stacking
