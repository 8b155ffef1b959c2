#pragma once
// The engine's registration records. The transform and the registration result have the same
// fields and meaning as the processor's, so the GPU engine shares those definitions; what differs
// (the output-to-source form the warp wants, the affine refinement of the GPU registration and the
// device point type) lives here. Quad patterns are the plate solver's, so both registrations agree
// on every quad hash.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "solve/Pattern.h"
#include "engine/stacking/SimilarityTransform.h"
#include "engine/stacking/StarRegistration.h"

namespace halvora::engine::gpu {

using SimilarityTransform = stacking::SimilarityTransform;
using RegistrationResult = stacking::RegistrationResult;
using Point2 = stacking::Point2;

// A star position as the accelerator holds it.
struct FloatPoint2D {
    float X = 0;
    float Y = 0;
};

// The inverse of `t` with its shift reduced by (dx, dy): maps a reference-grid pixel to the position
// in a plane whose pixel (i, j) lies at frame position (i + dx, j + dy).
SimilarityTransform SourceOf(const SimilarityTransform& t, double dx, double dy);

// Iteratively reweighted affine fit seeded by the similarity fit: at least 16 pairs, three passes
// (the first unweighted, then Huber weights at 0.35 px). Any pass that strays from a similarity by
// more than 0.02 in either non-similar part, or is singular, returns the similarity seed.
std::optional<SimilarityTransform> FitAffineIrls(std::span<const Point2> from, std::span<const Point2> to);

// Four-star pattern features and hash bins, shared with the plate solver.
namespace QuadPattern {
using Shape = solve::PatternShape;
using Bins = solve::PatternBins;
inline Shape FromPoints(const std::array<Point2, 4>& points) { return solve::Pattern::FromPoints(points); }
inline uint8_t BinOf(double ratio) { return solve::Pattern::BinOf(ratio); }
inline Bins BinsOf(const std::array<double, 5>& ratios) { return solve::Pattern::BinsOf(ratios); }
inline uint64_t HashBins(const Bins& bins) { return solve::Pattern::HashBins(bins); }
inline std::vector<Bins> ProbeBins(const std::array<double, 5>& ratios, double tolerance) {
    return solve::Pattern::ProbeBins(ratios, tolerance);
}
}  // namespace QuadPattern

}  // namespace halvora::engine::gpu
