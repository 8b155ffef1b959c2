/*
 * Reduces four points, or four directions, to five sorted distance ratios and turns those into
 * hash keys. FromPoints and FromVectors differ only in how they measure distance, pixels or
 * angles, and both finish in Build, which refuses degenerate shapes. BinsOf and HashBins then give
 * the key of a shape, while ProbeBins lists the bins to look up when a measured ratio may have
 * crossed a bin edge.
 */
#include "solve/Pattern.h"

#include <algorithm>
#include <cmath>

namespace halvora::engine::solve {

namespace {

// Heron's formula without the half perimeter: sides 3, 4, 5 give 2 · 12 · 4 · 6 = 576 and an area
// of 6. Rounding can make the product of a flat triangle negative, hence the clamp before the
// root.
double TriangleArea(double a, double b, double c) {
    // Sorting the sides keeps Heron's product stable for thin triangles.
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    double product = (a + b - c) * (a + b + c) * (a - b + c) * (-a + b + c);
    return 0.25 * std::sqrt(std::max(0.0, product));
}

}  // namespace

// Distances come in the order of kPairs. Each refusal returns a default shape, whose Ok is false,
// so callers must test Ok before using the rest.
PatternShape Pattern::Build(const std::array<double, 6>& distances, const std::array<double, 4>& centroidDistances) {
    for (double d : distances)
        if (!std::isfinite(d)) return {};
    for (double d : centroidDistances)
        if (!std::isfinite(d)) return {};

    int longestIndex = 0;
    for (int i = 1; i < 6; ++i)
        if (distances[i] > distances[longestIndex]) longestIndex = i;
    const double longest = distances[longestIndex];
    // The square is tested too because the area limit below is computed from it.
    if (!(longest > 0) || !std::isfinite(longest * longest)) return {};

    PatternShape shape;
    int n = 0;
    // Only the one longest entry is left out, so a second pair of equal length stays as ratio 1. A
    // square gives four ratios of 0.707 and one of 1.
    for (int i = 0; i < 6; ++i)
        if (i != longestIndex) shape.Ratios[n++] = distances[i] / longest;
    std::sort(shape.Ratios.begin(), shape.Ratios.end());
    if (shape.Ratios[0] < 0.05) return {};  // two stars nearly coincide

    double largestArea = 0;
    for (const auto& t : kTriangles)
        largestArea = std::max(largestArea, TriangleArea(distances[t[0]], distances[t[1]], distances[t[2]]));
    if (largestArea < 0.02 * longest * longest) return {};  // the four stars nearly on a line

    shape.Order = {0, 1, 2, 3};
    // Insertion sort with a strict comparison: stars equally far from the centroid keep their
    // input order.
    for (int i = 1; i < 4; ++i) {
        int j = i;
        while (j > 0 && centroidDistances[shape.Order[j - 1]] > centroidDistances[shape.Order[j]]) {
            std::swap(shape.Order[j - 1], shape.Order[j]);
            --j;
        }
    }
    shape.Ok = true;
    shape.LongestEdge = longest;
    return shape;
}

PatternShape Pattern::FromPoints(const std::array<std::array<double, 2>, 4>& points) {
    std::array<double, 6> distances{};
    for (int i = 0; i < 6; ++i) {
        const auto& a = points[kPairs[i][0]];
        const auto& b = points[kPairs[i][1]];
        distances[i] = std::hypot(a[0] - b[0], a[1] - b[1]);
    }
    double mx = (points[0][0] + points[1][0] + points[2][0] + points[3][0]) / 4;
    double my = (points[0][1] + points[1][1] + points[2][1] + points[3][1]) / 4;
    std::array<double, 4> centroid{};
    for (int i = 0; i < 4; ++i) centroid[i] = std::hypot(points[i][0] - mx, points[i][1] - my);
    return Build(distances, centroid);
}

PatternShape Pattern::FromVectors(const std::array<V3, 4>& vectors) {
    std::array<double, 6> distances{};
    for (int i = 0; i < 6; ++i) distances[i] = V3::Angle(vectors[kPairs[i][0]], vectors[kPairs[i][1]]);
    const V3 sum = vectors[0] + vectors[1] + vectors[2] + vectors[3];
    const double squared = V3::Dot(sum, sum);
    // Directions that cancel out leave no centre to measure from.
    if (!std::isfinite(squared) || squared < 1e-24) return {};
    const V3 centre = sum.Normalized();
    std::array<double, 4> centroid{};
    for (int i = 0; i < 4; ++i) centroid[i] = V3::Angle(vectors[i], centre);
    return Build(distances, centroid);
}

// Ratio 0.707 falls in bin 70. Ratio 1 would be bin 100 and is folded into 99; NaN is caught
// before the cast, which is undefined for it.
uint8_t Pattern::BinOf(double ratio) {
    // Divides rather than multiplying by 100: both sides of every look-up must agree at bin edges.
    double bin = std::floor(ratio / 0.01);
    if (std::isnan(bin) || bin < 0) return 0;
    if (bin > 99) return 99;
    return static_cast<uint8_t>(bin);
}

PatternBins Pattern::BinsOf(const std::array<double, 5>& ratios) {
    PatternBins bins{};
    for (int i = 0; i < 5; ++i) bins[i] = BinOf(ratios[i]);
    return bins;
}

// Bins stay below 100 and so fit in 7 bits each. The packing and the mixing steps can both be
// undone, so different bin arrays never share a key.
uint64_t Pattern::HashBins(const PatternBins& bins) {
    uint64_t k = 0;
    for (uint8_t b : bins) k = (k << 7) | (b & 0x7Fu);
    // SplitMix64 finaliser spreads the 35 packed bits over the whole key.
    uint64_t z = (k ^ (k >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// At most one neighbour is noted for each ratio. With tolerance 0.004, ratio 0.702 in bin 70 also
// probes 69, 0.708 also probes 71, and 0.705 probes only 70.
std::vector<PatternBins> Pattern::ProbeBins(const std::array<double, 5>& ratios, double tolerance) {
    const PatternBins bins = BinsOf(ratios);
    std::array<int, 5> positions{};
    std::array<uint8_t, 5> alternatives{};
    int m = 0;
    for (int i = 0; i < 5; ++i) {
        const int b = bins[i];
        const double r = ratios[i];
        if (b > 0 && r - b * 0.01 < tolerance) {
            positions[m] = i;
            alternatives[m++] = static_cast<uint8_t>(b - 1);
        } else if (b < 99 && (b + 1) * 0.01 - r < tolerance) {
            positions[m] = i;
            alternatives[m++] = static_cast<uint8_t>(b + 1);
        }
    }
    std::vector<PatternBins> out;
    out.reserve(size_t{1} << m);
    // Bit j of the mask swaps in alternative j. Mask 0 comes first and leaves the bins as they
    // are; two ratios near an edge give four arrays.
    for (unsigned mask = 0; mask < (1u << m); ++mask) {
        PatternBins copy = bins;
        for (int j = 0; j < m; ++j)
            if (mask & (1u << j)) copy[positions[j]] = alternatives[j];
        out.push_back(copy);
    }
    return out;
}

}  // namespace halvora::engine::solve
