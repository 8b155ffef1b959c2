#pragma once
// Reference star positions bucketed in an 8-pixel cell grid, for the lookups star registration
// makes: the nearest reference star to a point, how many transformed frame stars land near one, and
// a greedy one-to-one pairing of frame stars with reference stars.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/stacking/SimilarityTransform.h"

namespace halvora::engine::stacking {

class ReferenceStarGrid {
public:
    ReferenceStarGrid() = default;
    explicit ReferenceStarGrid(std::vector<Point2> positions);

    const std::vector<Point2>& Positions() const { return positions_; }
    int Size() const { return int(positions_.size()); }

    // Index of the reference star nearest (x, y) within `radius` (ties go to the last one visited),
    // skipping those flagged in `excluded`; -1 when there is none.
    int Nearest(const std::vector<bool>* excluded, double x, double y, double radius) const;
    // How many of the first m frame points, carried by t, have a reference star within `radius`.
    int CountNear(const SimilarityTransform& t, std::span<const Point2> frame, int m, double radius) const;
    // Frame points in order, each paired with the nearest reference star not already taken.
    std::vector<std::pair<int, int>> Match(const SimilarityTransform& t, std::span<const Point2> frame,
                                           double radius) const;

private:
    std::vector<Point2> positions_;
    std::unordered_map<int64_t, std::vector<int>> cells_;
};

}  // namespace halvora::engine::stacking
