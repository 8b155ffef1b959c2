#pragma once
// Finds the SimilarityTransform carrying a frame's stars onto a reference star list: four-star
// patterns (quads) keyed by the shared pattern hash, hypotheses scored by the stars they land on
// reference stars, the best refined by repeated matching and least squares.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/NanOrder.h"
#include "measure/Star.h"
#include "engine/stacking/ReferenceStarGrid.h"
#include "engine/stacking/SimilarityTransform.h"

namespace halvora::engine::stacking {

// The stars registration uses, from any star record with X, Y, Flux and Saturated (the engine's
// stars and the GPU path's): the unsaturated ones, brightest first (equal fluxes keep their order;
// NaN fluxes go last), at most `maxStars` (all when negative).
template <class StarRecord>
std::vector<StarRecord> UsableStars(std::span<const StarRecord> stars, int maxStars) {
    std::vector<StarRecord> kept;
    kept.reserve(stars.size());
    for (const StarRecord& s : stars)
        if (!s.Saturated) kept.push_back(s);
    std::stable_sort(kept.begin(), kept.end(), [](const StarRecord& a, const StarRecord& b) {
        return core::CompareNanFirst(b.Flux, a.Flux) < 0;
    });
    if (maxStars >= 0 && kept.size() > size_t(maxStars)) kept.resize(size_t(maxStars));
    return kept;
}

template <class StarRecord>
std::vector<Point2> StarPositions(const std::vector<StarRecord>& stars) {
    std::vector<Point2> positions;
    positions.reserve(stars.size());
    for (const StarRecord& s : stars) positions.push_back({s.X, s.Y});
    return positions;
}

// One matched pair: frame x, frame y, reference x, reference y.
using StarMatch = std::array<double, 4>;

struct RegistrationResult {
    SimilarityTransform Transform;  // frame pixels → reference pixels
    int32_t Inliers = 0;            // pairs at the final 1.5 px tolerance
    double RmsPx = 0;
    double FluxRatio = 1;           // median reference flux / frame flux over the pairs
    std::vector<StarMatch> Matches;

    bool operator==(const RegistrationResult&) const = default;
};

class StarRegistration {
public:
    using Quad = std::array<int, 4>;
    // Pattern hash → the reference quads with that hash, in the order they were produced.
    using QuadIndex = std::unordered_map<uint64_t, std::vector<Quad>>;
    // Receives each quad (in canonical order) with its hash; returns false to stop the enumeration.
    using QuadVisitor = std::function<bool(const Quad&, uint64_t)>;

    StarRegistration(std::span<const Star> referenceStars, int quadStarCount, int maxStars);

    int ReferenceStars() const { return int(reference_.size()); }
    const std::vector<Point2>& ReferencePositions() const { return grid_.Positions(); }

    // Enumerates the quads of the first n points, each anchor with its k nearest neighbours, lazily:
    // the visitor can stop the enumeration early.
    static void Quads(std::span<const Point2> points, int n, int k, const QuadVisitor& visit);
    // The whole sequence, for callers that want it at once.
    static std::vector<std::pair<Quad, uint64_t>> QuadList(std::span<const Point2> points, int n, int k);

    std::optional<RegistrationResult> Register(std::span<const Star> frameStars, int minInliers, double minScale,
                                               double maxScale, double radius);
    // Skips the search and only refines a known frame-to-reference transform.
    std::optional<RegistrationResult> RegisterFrom(std::span<const Star> frameStars,
                                                   const SimilarityTransform& start, int minInliers, double radius);

private:
    struct FrameList {
        std::vector<Star> stars;
        std::vector<Point2> positions;
    };
    FrameList PrepareFrame(std::span<const Star> frameStars) const;
    const QuadIndex& IndexOf(int n);
    std::optional<SimilarityTransform> Search(const std::vector<Point2>& frame, int m, int n, const QuadIndex& index,
                                              int minInliers, double minScale, double maxScale, double radius) const;
    std::optional<RegistrationResult> Refine(SimilarityTransform t, const FrameList& frame, int minInliers,
                                             double radius) const;

    std::vector<Star> reference_;
    ReferenceStarGrid grid_;
    int quadStars_ = 0;
    int maxStars_ = 0;
    std::map<int, QuadIndex> indexes_;
};

}  // namespace halvora::engine::stacking
