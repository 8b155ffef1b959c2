#pragma once
// The four-star pattern: a shape description of four stars that does not change with position,
// rotation or scale, quantised into bins and hashed into a 64-bit key. The star database, the
// plate solver and the stacking registration all key their look-ups with it, so every side must
// compute bins and keys through these functions.
#include <array>
#include <cstdint>
#include <vector>

#include "solve/V3.h"

namespace halvora::engine::solve {

struct PatternShape {
    bool Ok = false;                 // false: the four points make no usable pattern
    std::array<double, 5> Ratios{};  // the five shorter pair distances over the longest, ascending
    std::array<int, 4> Order{};      // input positions by distance to the centroid, nearest first
    double LongestEdge = 0;          // pixels for image points, radians for sky vectors

    bool operator==(const PatternShape&) const = default;
};

using PatternBins = std::array<uint8_t, 5>;

class Pattern {
public:
    // Pairs (0,1), (0,2), (0,3), (1,2), (1,3), (2,3) are pair numbers 0 … 5.
    static constexpr std::array<std::array<int, 2>, 6> kPairs{{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};
    // The four triangles of a pattern as triples of pair numbers.
    static constexpr std::array<std::array<int, 3>, 4> kTriangles{{{3, 4, 5}, {1, 2, 5}, {0, 2, 4}, {0, 1, 3}}};
    // The bin tolerance both the solver and the registration probe with.
    static constexpr double kProbeTolerance = 0.004;

    static PatternShape FromPoints(const std::array<std::array<double, 2>, 4>& points);
    static PatternShape FromVectors(const std::array<V3, 4>& vectors);
    static PatternShape Build(const std::array<double, 6>& distances, const std::array<double, 4>& centroidDistances);

    static uint8_t BinOf(double ratio);
    static PatternBins BinsOf(const std::array<double, 5>& ratios);
    static uint64_t HashBins(const PatternBins& bins);
    // The unchanged bins first, then every combination of neighbouring bins for ratios within
    // `tolerance` of a bin edge (at most 32 arrays).
    static std::vector<PatternBins> ProbeBins(const std::array<double, 5>& ratios, double tolerance);
};

}  // namespace halvora::engine::solve
