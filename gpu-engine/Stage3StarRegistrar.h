#pragma once
// Stage 3, registration: the transform carrying a frame's stars onto the reference stars. Quads of
// four stars around each bright star are looked up in a hash index of the reference's quads; each
// candidate pair of quads gives a similarity. The first 64 candidates are tried on the host against
// an 8-pixel grid of reference stars; the rest are scored together on the accelerator, and the
// winner is refined by repeated nearest-star matching and least squares.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "gpu-engine/GpuBuffer.h"
#include "gpu-engine/GpuRegistration.h"
#include "gpu-engine/Stage2StarDetector.h"
#include "engine/stacking/ReferenceStarGrid.h"

namespace halvora::engine::gpu {

class Stage3StarRegistrar {
public:
    using Quad = stacking::StarRegistration::Quad;
    using QuadIndex = stacking::StarRegistration::QuadIndex;

    static constexpr int32_t kMaxHypotheses = 4096;
    static constexpr int32_t kDevicePoints = 256;

    Stage3StarRegistrar(GpuDeviceContext& context, std::span<const GpuStar> referenceStars, int32_t quadStarCount,
                        int32_t maxStars);

    int32_t ReferenceStarCount() const { return int32_t(reference_.size()); }
    int32_t QuadStarsInUse() const { return quadStars_; }

    std::optional<RegistrationResult> Register(GpuStream& stream, std::span<const GpuStar> frameStars,
                                               int32_t minMatches, double minScale, double maxScale, double radius);
    std::optional<RegistrationResult> RegisterFrom(std::span<const GpuStar> frameStars,
                                                   const SimilarityTransform& start, int32_t minMatches,
                                                   double radius);

    // The star counts of the attempts a frame goes through, in order (for a reference of this size).
    std::vector<int32_t> AttemptCounts() const;

    struct Generated {
        bool Found = false;
        std::vector<SimilarityTransform> Hypotheses;
        SimilarityTransform Transform;
    };
    Generated GenerateQuadHypotheses(std::span<const Point2> framePositions, int32_t q, int32_t m,
                                     const QuadIndex& index, double minScale, double maxScale, double radius) const;
    std::optional<SimilarityTransform> EvaluateHypothesesOnGpu(GpuStream& stream,
                                                               std::span<const SimilarityTransform> hypotheses,
                                                               std::span<const Point2> framePositions, int32_t m,
                                                               int32_t minMatches, double radius);
    int32_t CountInliersFastGrid(const SimilarityTransform& t, std::span<const Point2> positions, int32_t m,
                                 double radius) const;
    int32_t FindNearestRefStar(const std::vector<bool>* excluded, double x, double y, double radius) const;

private:
    struct FrameList {
        std::vector<GpuStar> Stars;
        std::vector<Point2> Positions;
    };
    FrameList PrepareFrame(std::span<const GpuStar> stars) const;
    const QuadIndex& IndexOf(int32_t n);
    std::optional<RegistrationResult> RefineLeastSquares(SimilarityTransform t, const FrameList& frame,
                                                         int32_t minMatches, double radius) const;

    GpuDeviceContext& context_;
    std::vector<GpuStar> reference_;
    stacking::ReferenceStarGrid grid_;
    int32_t quadStars_ = 0;
    int32_t maxStars_ = 0;
    std::map<int32_t, QuadIndex> indexes_;
    int32_t devicePointCount_ = 0;
    std::vector<FloatPoint2D> hostReferencePoints_;
    DeviceFloats referencePoints_, framePoints_, hypotheses_;
    DeviceInts scores_;
    cl::Kernel score_;
};

}  // namespace halvora::engine::gpu
