/*
 * Matches a frame to the reference in two stages: Search proposes a transform from quads with
 * equal hashes, and Refine tightens it and builds the result. Register runs both for growing
 * numbers of reference stars, while RegisterFrom enters at Refine with a transform the caller
 * already has. Frame and reference quads come from the same Quads routine, so their hashes and
 * corner orders can be compared. Star lists and position lists share their indexes, which Refine
 * uses to get from a matched position back to its flux. IndexOf adds to a cache, so concurrent
 * Register calls on one object need outside locking.
 */
#include "engine/stacking/StarRegistration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/NanOrder.h"
#include "solve/Pattern.h"

namespace halvora::engine::stacking {

using solve::Pattern;

// The grid is built from reference_, so reference_ has to stay declared before grid_ in the class.
// The index for the usual quad count is built here, and the first Register call finds it ready.
StarRegistration::StarRegistration(std::span<const Star> referenceStars, int quadStarCount, int maxStars)
    : reference_(UsableStars(referenceStars, maxStars)), grid_(StarPositions(reference_)), maxStars_(maxStars) {
    quadStars_ = std::max(0, std::min(int(reference_.size()), quadStarCount));
    IndexOf(quadStars_);
}

void StarRegistration::Quads(std::span<const Point2> points, int n, int k, const QuadVisitor& visit) {
    // With at most 65535 points, four indexes written as digits in base `count` fit into 64 bits,
    // so different quads cannot share a key.
    const int count = std::max(0, std::min({n, int(points.size()), 65535}));
    if (count < 4 || k < 3) return;
    const uint64_t base = uint64_t(count);
    std::unordered_set<uint64_t> seen;
    std::vector<std::pair<double, int>> order;
    order.resize(size_t(count));
    for (int a = 0; a < count; ++a) {
        for (int i = 0; i < count; ++i) {
            const double dx = points[size_t(i)][0] - points[size_t(a)][0];
            const double dy = points[size_t(i)][1] - points[size_t(a)][1];
            // The anchor gets the largest double to sort behind its real neighbours. NaN distances
            // get the same value, because NaN would break the ordering partial_sort relies on.
            // Equal distances fall back to the lower index, which keeps the sequence repeatable.
            double d = i == a ? std::numeric_limits<double>::max() : dx * dx + dy * dy;
            if (std::isnan(d)) d = std::numeric_limits<double>::max();
            order[size_t(i)] = {d, i};
        }
        const int s = std::min(count - 1, k);
        std::partial_sort(order.begin(), order.begin() + s, order.end());
        for (int p0 = 0; p0 < s; ++p0)
            for (int p1 = p0 + 1; p1 < s; ++p1)
                for (int p2 = p1 + 1; p2 < s; ++p2) {
                    Quad quad{a, order[size_t(p0)].second, order[size_t(p1)].second, order[size_t(p2)].second};
                    // Sorted indexes give the same four stars the same key whichever of them is
                    // the anchor: with ten points, 3, 1, 7, 2 becomes 1237. The hash set then lets
                    // each foursome through once.
                    std::sort(quad.begin(), quad.end());
                    const uint64_t key = ((uint64_t(quad[0]) * base + uint64_t(quad[1])) * base + uint64_t(quad[2])) *
                                             base + uint64_t(quad[3]);
                    if (!seen.insert(key).second) continue;
                    const solve::PatternShape shape =
                        Pattern::FromPoints({points[size_t(quad[0])], points[size_t(quad[1])],
                                             points[size_t(quad[2])], points[size_t(quad[3])]});
                    if (!shape.Ok) continue;
                    // Corners are put in the order the shape dictates, not the index order. Search
                    // pairs corner i of a frame quad with corner i of a reference quad, and its
                    // fit would be meaningless without this.
                    const Quad canonical{quad[size_t(shape.Order[0])], quad[size_t(shape.Order[1])],
                                         quad[size_t(shape.Order[2])], quad[size_t(shape.Order[3])]};
                    if (!visit(canonical, Pattern::HashBins(Pattern::BinsOf(shape.Ratios)))) return;
                }
    }
}

std::vector<std::pair<StarRegistration::Quad, uint64_t>> StarRegistration::QuadList(std::span<const Point2> points,
                                                                                     int n, int k) {
    std::vector<std::pair<Quad, uint64_t>> list;
    Quads(points, n, k, [&](const Quad& q, uint64_t h) {
        list.emplace_back(q, h);
        return true;
    });
    return list;
}

// Builds the index for the first n reference stars on first use and keeps it. The returned
// reference stays valid when other counts are added later, because std::map does not move its
// elements.
const StarRegistration::QuadIndex& StarRegistration::IndexOf(int n) {
    auto it = indexes_.find(n);
    if (it != indexes_.end()) return it->second;
    QuadIndex index;
    Quads(grid_.Positions(), n, 8, [&](const Quad& q, uint64_t h) {
        index[h].push_back(q);
        return true;
    });
    return indexes_.emplace(n, std::move(index)).first->second;
}

StarRegistration::FrameList StarRegistration::PrepareFrame(std::span<const Star> frameStars) const {
    FrameList list;
    list.stars = UsableStars(frameStars, maxStars_);
    list.positions = StarPositions(list.stars);
    return list;
}

std::optional<RegistrationResult> StarRegistration::Register(std::span<const Star> frameStars, int minInliers,
                                                             double minScale, double maxScale, double radius) {
    const FrameList frame = PrepareFrame(frameStars);
    if (frame.stars.size() < 8 || reference_.size() < 8) return std::nullopt;
    const int m = std::min(int(frame.stars.size()), 150);
    for (int c : {quadStars_, 150, 300}) {
        const int n = std::min(c, int(reference_.size()));
        // Larger counts are tried if they add stars to the first attempt. With 200 reference stars
        // and quadStars_ = 60 the counts are 60, 150 and 200; with 60 reference stars just the
        // first runs.
        if (!(c == quadStars_ || n > quadStars_)) continue;
        const QuadIndex& index = IndexOf(n);
        auto t = Search(frame.positions, m, n, index, minInliers, minScale, maxScale, radius);
        if (!t) continue;
        // A hypothesis that fails refinement does not end the call; the next count gets its turn.
        if (auto r = Refine(*t, frame, minInliers, radius)) return r;
    }
    return std::nullopt;
}

std::optional<RegistrationResult> StarRegistration::RegisterFrom(std::span<const Star> frameStars,
                                                                 const SimilarityTransform& start, int minInliers,
                                                                 double radius) {
    const FrameList frame = PrepareFrame(frameStars);
    if (frame.stars.size() < 8) return std::nullopt;
    return Refine(start, frame, minInliers, radius);
}

std::optional<SimilarityTransform> StarRegistration::Search(const std::vector<Point2>& frame, int m, int n,
                                                            const QuadIndex& index, int minInliers, double minScale,
                                                            double maxScale, double radius) const {
    const std::vector<Point2>& positions = grid_.Positions();
    int best = 0;
    std::optional<SimilarityTransform> bestTransform;
    // A hypothesis that lands this many stars ends the search at once: 40 for m = 150, all 12 for
    // m = 12.
    const int enough = std::min(m, 40);
    bool done = false;
    Quads(frame, n, 8, [&](const Quad& quad, uint64_t) {
        const std::array<Point2, 4> from{frame[size_t(quad[0])], frame[size_t(quad[1])], frame[size_t(quad[2])],
                                         frame[size_t(quad[3])]};
        const solve::PatternShape shape = Pattern::FromPoints(from);
        if (!shape.Ok) return true;
        // Several bin sets are looked up for one quad, since a small position error can push a
        // ratio across a bin edge and change its hash.
        for (const solve::PatternBins& bins : Pattern::ProbeBins(shape.Ratios, Pattern::kProbeTolerance)) {
            auto hit = index.find(Pattern::HashBins(bins));
            if (hit == index.end()) continue;
            for (const Quad& ref : hit->second) {
                const std::array<Point2, 4> to{positions[size_t(ref[0])], positions[size_t(ref[1])],
                                               positions[size_t(ref[2])], positions[size_t(ref[3])]};
                auto t = SimilarityTransform::Fit(from, to);
                if (!t) continue;
                const double scale = t->Scale();
                if (scale < minScale || scale > maxScale || std::isnan(scale)) continue;
                const int c = grid_.CountNear(*t, frame, m, radius);
                // On equal counts the earlier hypothesis stays, so the result follows the order in
                // which Quads delivers.
                if (c > best) {
                    best = c;
                    bestTransform = t;
                }
                if (best >= enough) {
                    done = true;
                    return false;
                }
            }
        }
        return true;
    });
    if (done) return bestTransform;
    // With fewer frame stars than minInliers, landing all m is enough here; Refine still applies
    // the full minInliers to its own pairs.
    if (bestTransform && best >= std::min(m, minInliers)) return bestTransform;
    return std::nullopt;
}

std::optional<RegistrationResult> StarRegistration::Refine(SimilarityTransform t, const FrameList& frame,
                                                           int minInliers, double radius) const {
    const std::vector<Point2>& positions = grid_.Positions();
    auto split = [&](const std::vector<std::pair<int, int>>& pairs, std::vector<Point2>& from,
                     std::vector<Point2>& to) {
        from.clear();
        to.clear();
        for (const auto& [i, j] : pairs) {
            from.push_back(frame.positions[size_t(i)]);
            to.push_back(positions[size_t(j)]);
        }
    };
    std::vector<Point2> from, to;
    // Each round matches with the current transform and refits from those pairs, so the tolerance
    // can shrink as the fit improves. The second 1.5 round matches again with the transform the
    // first one produced. The affine fit waits for a tolerance of 2 px or less and six pairs;
    // before that the similarity fit is used.
    for (double tolerance : {radius, 2.0, 1.5, 1.5}) {
        const auto pairs = grid_.Match(t, frame.positions, tolerance);
        if (pairs.size() < 3) return std::nullopt;
        split(pairs, from, to);
        auto next = (tolerance <= 2 && pairs.size() >= 6) ? SimilarityTransform::FitAffine(from, to, 3)
                                                          : SimilarityTransform::Fit(from, to);
        if (!next) return std::nullopt;
        t = *next;
    }
    // Matched once more after the last fit, so that the count, RMS and match list describe the
    // transform being returned. The empty test protects the division by the pair count when
    // minInliers is 0 or less.
    const auto pairs = grid_.Match(t, frame.positions, 1.5);
    if (int(pairs.size()) < minInliers || pairs.empty()) return std::nullopt;
    RegistrationResult result;
    result.Transform = t;
    result.Inliers = int32_t(pairs.size());
    double squares = 0;
    std::vector<double> ratios;
    result.Matches.reserve(pairs.size());
    for (const auto& [i, j] : pairs) {
        const Point2& f = frame.positions[size_t(i)];
        const Point2& r = positions[size_t(j)];
        const auto [x, y] = t.Apply(f[0], f[1]);
        squares += (x - r[0]) * (x - r[0]) + (y - r[1]) * (y - r[1]);
        const double ff = frame.stars[size_t(i)].Flux, rf = reference_[size_t(j)].Flux;
        if (ff > 0 && rf > 0) ratios.push_back(rf / ff);
        result.Matches.push_back({f[0], f[1], r[0], r[1]});
    }
    result.RmsPx = std::sqrt(squares / double(pairs.size()));
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end(), core::NanFirstLess{});
        result.FluxRatio = ratios[ratios.size() / 2];
    }
    return result;
}

}  // namespace halvora::engine::stacking
