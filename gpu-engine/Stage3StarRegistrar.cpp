/*
 * Finds the transform that carries a frame's stars onto the reference stars. Four-star patterns of
 * the frame are looked up by hash in an index of reference patterns, and matching pairs yield
 * candidate transforms; either one is convincing at once, or the whole list is scored on the
 * device or by its C++ twin. The winner is then refined by repeated matching and fitting in double
 * precision. Star lists and their position lists share indices throughout, and the pattern indexes
 * are built once per star count and kept, so registering a frame can change the object's state.
 */
#include "gpu-engine/Stage3StarRegistrar.h"

#include <algorithm>
#include <cmath>

#include "core/NanOrder.h"
#include "gpu-engine/Stage3Kernels.h"
#include "engine/stacking/StarRegistration.h"

namespace halvora::engine::gpu {

namespace {

// Aperture flux when it is positive, else the detection flux.
double FluxOf(const GpuStar& s) { return s.ApertureFlux > 0 ? s.ApertureFlux : s.Flux; }

}  // namespace

// grid_ is built from reference_, so reference_ has to be initialised first. Later code uses one
// index for both reference_ and the grid's positions, so the two must keep the same order.
Stage3StarRegistrar::Stage3StarRegistrar(GpuDeviceContext& context, std::span<const GpuStar> referenceStars,
                                         int32_t quadStarCount, int32_t maxStars)
    : context_(context),
      reference_(stacking::UsableStars(referenceStars, maxStars)),
      grid_(stacking::StarPositions(reference_)),
      maxStars_(maxStars) {
    // Keeps the count between 0 and the number of usable reference stars, then builds its index
    // now so that the first frame does not have to.
    quadStars_ = std::max(0, std::min(int32_t(reference_.size()), quadStarCount));
    IndexOf(quadStars_);
    const std::vector<Point2>& positions = grid_.Positions();

    // At least one point is allocated, because an OpenCL buffer cannot have size zero. With no
    // reference stars that point keeps its default value, and Register returns before scoring in
    // that case.
    devicePointCount_ = std::min(std::max(int32_t(reference_.size()), 1), kDevicePoints);
    hostReferencePoints_.assign(size_t(devicePointCount_), FloatPoint2D{});
    for (int32_t i = 0; i < devicePointCount_ && i < int32_t(positions.size()); ++i)
        hostReferencePoints_[size_t(i)] = {float(positions[size_t(i)][0]), float(positions[size_t(i)][1])};
    referencePoints_ = DeviceFloats(context, size_t(devicePointCount_) * 2);
    // Relies on FloatPoint2D being two adjacent floats, X then Y, which the kernel reads as a
    // float2.
    referencePoints_.Upload(context.Stream(0), reinterpret_cast<const float*>(hostReferencePoints_.data()),
                            size_t(devicePointCount_) * 2);
    // Sized for the largest request, so the buffers are reused for later frames;
    // EvaluateHypothesesOnGpu caps its counts to fit them.
    framePoints_ = DeviceFloats(context, size_t(kDevicePoints) * 2);
    hypotheses_ = DeviceFloats(context, size_t(kMaxHypotheses) * 4);
    scores_ = DeviceInts(context, size_t(kMaxHypotheses));
    if (!context.IsProcessor()) score_ = Stage3Kernel(context, "RansacScoreHypothesesKernel");
}

// Returns the stored index for n stars or builds it: each pattern hash maps to the list of quads
// that share it, since different star groups can have the same hash. The frame's quads are
// enumerated with the same argument 8.
const Stage3StarRegistrar::QuadIndex& Stage3StarRegistrar::IndexOf(int32_t n) {
    auto it = indexes_.find(n);
    if (it != indexes_.end()) return it->second;
    QuadIndex index;
    stacking::StarRegistration::Quads(grid_.Positions(), n, 8, [&](const Quad& q, uint64_t h) {
        index[h].push_back(q);
        return true;
    });
    return indexes_.emplace(n, std::move(index)).first->second;
}

// Star counts to try in turn, starting with the configured one and adding larger ones where the
// reference has the stars. With quadStars_ = 60 and 200 reference stars this gives 60, 150, 200;
// with 60 or fewer reference stars only the first remains.
std::vector<int32_t> Stage3StarRegistrar::AttemptCounts() const {
    std::vector<int32_t> counts;
    for (int32_t c : {quadStars_, 150, 300}) {
        const int32_t n = std::min(c, int32_t(reference_.size()));
        if (c == quadStars_ || n > quadStars_) counts.push_back(n);
    }
    return counts;
}

// Applies the same star filter and limit as the constructor does to the reference. Positions[i]
// belongs to Stars[i], which the flux ratio later depends on.
Stage3StarRegistrar::FrameList Stage3StarRegistrar::PrepareFrame(std::span<const GpuStar> stars) const {
    FrameList list;
    list.Stars = stacking::UsableStars(stars, maxStars_);
    list.Positions = stacking::StarPositions(list.Stars);
    return list;
}

std::optional<RegistrationResult> Stage3StarRegistrar::Register(GpuStream& stream,
                                                                std::span<const GpuStar> frameStars,
                                                                int32_t minMatches, double minScale,
                                                                double maxScale, double radius) {
    const FrameList frame = PrepareFrame(frameStars);
    // Both sides need at least eight usable stars.
    if (frame.Stars.size() <= 7 || reference_.size() <= 7) return std::nullopt;
    const int32_t m = std::min(int32_t(frame.Stars.size()), 150);
    // An attempt that finds no transform, or one that refinement rejects, moves on to the next
    // larger star count, so the costlier searches run just for difficult frames.
    for (int32_t n : AttemptCounts()) {
        const QuadIndex& index = IndexOf(n);
        Generated g = GenerateQuadHypotheses(frame.Positions, std::min(int32_t(frame.Stars.size()), n), m, index,
                                             minScale, maxScale, radius);
        std::optional<SimilarityTransform> t;
        // A hypothesis accepted during generation skips the scoring step.
        if (g.Found) t = g.Transform;
        else if (!g.Hypotheses.empty())
            t = EvaluateHypothesesOnGpu(stream, g.Hypotheses, frame.Positions, m, minMatches, radius);
        if (!t) continue;
        if (auto r = RefineLeastSquares(*t, frame, minMatches, radius)) return r;
    }
    return std::nullopt;
}

// Skips the pattern search and refines a known transform. The first match uses `radius`, so
// `start` must already bring enough stars within that distance of their partners.
std::optional<RegistrationResult> Stage3StarRegistrar::RegisterFrom(std::span<const GpuStar> frameStars,
                                                                    const SimilarityTransform& start,
                                                                    int32_t minMatches, double radius) {
    const FrameList frame = PrepareFrame(frameStars);
    if (frame.Stars.size() < 8) return std::nullopt;
    return RefineLeastSquares(start, frame, minMatches, radius);
}

Stage3StarRegistrar::Generated Stage3StarRegistrar::GenerateQuadHypotheses(std::span<const Point2> frame, int32_t q,
                                                                           int32_t m, const QuadIndex& index,
                                                                           double minScale, double maxScale,
                                                                           double radius) const {
    const std::vector<Point2>& positions = grid_.Positions();
    Generated g;
    // Inliers needed to accept a hypothesis at once: 40, or all of them when fewer than 40 stars
    // are compared, so 25 stars must all match.
    const int32_t early = std::min(m, 40);
    bool stop = false;
    stacking::StarRegistration::Quads(frame, q, 8, [&](const Quad& quad, uint64_t) {
        const std::array<Point2, 4> from{frame[size_t(quad[0])], frame[size_t(quad[1])], frame[size_t(quad[2])],
                                         frame[size_t(quad[3])]};
        const QuadPattern::Shape shape = QuadPattern::FromPoints(from);
        if (!shape.Ok) return true;
        for (const QuadPattern::Bins& bins : QuadPattern::ProbeBins(shape.Ratios, 0.004)) {
            auto hit = index.find(QuadPattern::HashBins(bins));
            if (hit == index.end()) continue;
            for (const Quad& ref : hit->second) {
                const std::array<Point2, 4> to{positions[size_t(ref[0])], positions[size_t(ref[1])],
                                               positions[size_t(ref[2])], positions[size_t(ref[3])]};
                // The fit pairs points by place in the quad, first with first and so on, so frame
                // and reference quads must list their stars in a corresponding order.
                const auto t = SimilarityTransform::Fit(from, to);
                if (!t) continue;
                const double scale = t->Scale();
                // The negated comparisons also reject a NaN scale.
                if (!(scale >= minScale) || !(scale <= maxScale)) continue;
                // The early count runs on the host only while fewer than 64 hypotheses are stored;
                // beyond that, judging is left to the batch scoring. A hypothesis that fails this
                // test is still kept for it.
                if (g.Hypotheses.size() < 64 && CountInliersFastGrid(*t, frame, m, radius) >= early) {
                    g.Found = true;
                    g.Transform = *t;
                    stop = true;
                    return false;
                }
                g.Hypotheses.push_back(*t);
                // The device buffers hold kMaxHypotheses entries, so the search ends there;
                // returning false from the callback stops the enumeration of quads.
                if (g.Hypotheses.size() >= size_t(kMaxHypotheses)) {
                    stop = true;
                    return false;
                }
            }
        }
        return true;
    });
    (void)stop;
    return g;
}

int32_t Stage3StarRegistrar::CountInliersFastGrid(const SimilarityTransform& t, std::span<const Point2> positions,
                                                  int32_t m, double radius) const {
    return grid_.CountNear(t, positions, m, radius);
}

int32_t Stage3StarRegistrar::FindNearestRefStar(const std::vector<bool>* excluded, double x, double y,
                                                double radius) const {
    return grid_.Nearest(excluded, x, y, radius);
}

std::optional<SimilarityTransform> Stage3StarRegistrar::EvaluateHypothesesOnGpu(
    GpuStream& stream, std::span<const SimilarityTransform> hypotheses, std::span<const Point2> frame, int32_t m,
    int32_t minMatches, double radius) {
    // Limits both counts to what the device buffers can hold, using the first stars and hypotheses
    // of each list.
    const int32_t k = std::min({m, kDevicePoints, int32_t(frame.size())});
    const int32_t H = int32_t(std::min<size_t>(hypotheses.size(), size_t(kMaxHypotheses)));
    if (H == 0) return std::nullopt;
    std::vector<FloatPoint2D> points(static_cast<size_t>(k));
    for (int32_t i = 0; i < k; ++i) points[size_t(i)] = {float(frame[size_t(i)][0]), float(frame[size_t(i)][1])};
    std::vector<float> packed(static_cast<size_t>(H) * 4);
    for (int32_t h = 0; h < H; ++h) {
        const SimilarityTransform& t = hypotheses[size_t(h)];
        // The order Ar, Ai, Br, Bi is what the kernel reads as x, y, z, w.
        packed[size_t(4 * h)] = float(t.Ar);
        packed[size_t(4 * h + 1)] = float(t.Ai);
        packed[size_t(4 * h + 2)] = float(t.Br);
        packed[size_t(4 * h + 3)] = float(t.Bi);
    }
    const float r2 = float(radius * radius);
    std::vector<int32_t> scores(static_cast<size_t>(H));
    if (context_.IsProcessor()) {
        reference::RansacScoreHypotheses(packed, points, hostReferencePoints_, scores, H, k, devicePointCount_, r2);
    } else {
        framePoints_.Upload(stream, reinterpret_cast<const float*>(points.data()), size_t(k) * 2);
        hypotheses_.Upload(stream, packed);
        try {
            score_.setArg(0, hypotheses_.Cl());
            score_.setArg(1, framePoints_.Cl());
            score_.setArg(2, referencePoints_.Cl());
            score_.setArg(3, scores_.Cl());
            score_.setArg(4, cl_int(H));
            score_.setArg(5, cl_int(k));
            score_.setArg(6, cl_int(devicePointCount_));
            score_.setArg(7, cl_float(r2));
        } catch (const cl::Error& e) {
            ThrowRuntime(e);
        }
        Launch(stream, score_, cl::NDRange(size_t(H)));
        // The scores exist only after the kernel has run, so this has to stay between the launch
        // and the download.
        stream.Synchronize();
        scores_.Download(stream, scores.data(), size_t(H));
    }
    int32_t best = -1, bestScore = 0;
    // Starting from 0 with a strict comparison means a hypothesis without inliers is never chosen,
    // and the earliest one wins a tie.
    for (int32_t h = 0; h < H; ++h)
        if (scores[size_t(h)] > bestScore) {
            bestScore = scores[size_t(h)];
            best = h;
        }
    // Asks for minMatches, or for all stars when fewer were compared: with k = 20 and minMatches =
    // 30, a score of 20 passes here, though the refinement still demands the full 30.
    if (best < 0 || bestScore < std::min(k, minMatches)) return std::nullopt;
    return hypotheses[size_t(best)];
}

// Works on its own copy of the transform, alternating between matching and fitting. It gives up
// when pairs run short or a fit fails.
std::optional<RegistrationResult> Stage3StarRegistrar::RefineLeastSquares(SimilarityTransform t,
                                                                          const FrameList& frame,
                                                                          int32_t minMatches, double radius) const {
    const std::vector<Point2>& positions = grid_.Positions();
    std::vector<Point2> from, to;
    auto split = [&](const std::vector<std::pair<int32_t, int32_t>>& pairs) {
        from.clear();
        to.clear();
        for (const auto& [i, j] : pairs) {
            from.push_back(frame.Positions[size_t(i)]);
            to.push_back(positions[size_t(j)]);
        }
    };
    // The first pass accepts the caller's radius because the start may be rough; the tighter ones
    // then drop false pairs as the fit improves. Each pass fits anew from its pairs rather than
    // correcting the previous result.
    for (double tolerance : {radius, 2.0, 1.5, 1.5}) {
        const auto pairs = grid_.Match(t, frame.Positions, tolerance);
        if (pairs.size() < 3) return std::nullopt;
        split(pairs);
        const auto next = SimilarityTransform::Fit(from, to);
        if (!next) return std::nullopt;
        t = *next;
    }
    // The last fit moved the transform, so the pairs are matched once more before they are counted
    // and reported.
    const auto pairs = grid_.Match(t, frame.Positions, 1.5);
    if (int32_t(pairs.size()) < minMatches || pairs.empty()) return std::nullopt;
    split(pairs);
    // The affine fit has more freedom than the similarity and is tried only with 16 or more pairs;
    // if it yields nothing, the similarity stays. The pairs are not matched again afterwards, so
    // Inliers refers to the similarity while RmsPx measures the final transform.
    if (pairs.size() >= 16)
        if (const auto affine = FitAffineIrls(from, to)) t = *affine;
    RegistrationResult result;
    result.Transform = t;
    result.Inliers = int32_t(pairs.size());
    double squares = 0;
    std::vector<double> ratios;
    result.Matches.reserve(pairs.size());
    for (const auto& [i, j] : pairs) {
        const Point2& f = frame.Positions[size_t(i)];
        const Point2& r = positions[size_t(j)];
        const auto [x, y] = t.Apply(f[0], f[1]);
        squares += (x - r[0]) * (x - r[0]) + (y - r[1]) * (y - r[1]);
        const double ff = FluxOf(frame.Stars[size_t(i)]), rf = FluxOf(reference_[size_t(j)]);
        // Pairs without a positive flux on both sides are left out, which also avoids dividing by
        // zero. The ratio is reference over frame, the factor that brings the frame to the
        // reference's level.
        if (ff > 0 && rf > 0) ratios.push_back(rf / ff);
        result.Matches.push_back({f[0], f[1], r[0], r[1]});
    }
    result.RmsPx = std::sqrt(squares / double(pairs.size()));
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        // The median resists a few mismatched or variable stars. For an even count it is the upper
        // middle value: 0.9, 1.0, 1.1, 1.5 gives 1.1.
        result.FluxRatio = ratios[ratios.size() / 2];
    }
    return result;
}

}  // namespace halvora::engine::gpu
