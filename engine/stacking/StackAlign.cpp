/*
 * Three steps put one stack on another's pixel grid: match stars, judge whether the resulting
 * transform matters, and resample every plane through it. Register accepts scales from 0.98 to
 * 1.02.
 */
#include "engine/stacking/StackAlign.h"

#include <cmath>
#include <limits>

#include "core/Error.h"
#include "core/Limits.h"
#include "engine/stacking/Resampler.h"

namespace halvora::engine::stacking {

std::optional<RegistrationResult> StackAlign::Register(std::span<const Star> referenceStars,
                                                       std::span<const Star> stars, int minInliers) {
    StarRegistration registration(referenceStars, 60, 1000);
    return registration.Register(stars, minInliers, 0.98, 1.02, 2.0);
}

// All three limits must hold, and the shift is judged by its length: Br = Bi = 0.2 gives 0.283 and
// fails, although each part is below 0.25.
bool StackAlign::IsIdentity(const SimilarityTransform& t) {
    return std::fabs(t.Scale() - 1) < 1e-4 && std::fabs(t.RotationDegrees()) < 0.02 &&
           std::sqrt(t.Br * t.Br + t.Bi * t.Bi) < 0.25;
}

std::vector<std::vector<float>> StackAlign::Resample(std::vector<std::vector<float>>& planes, int32_t width,
                                                     int32_t height, const SimilarityTransform& transform) {
    const auto length = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!length) throw ArgumentError("The picture size is not valid.");
    std::vector<std::vector<float>> result;
    result.reserve(planes.size());
    const SimilarityTransform map = Resampler::SourceOf(transform, 0, 0);
    for (auto& plane : planes) {
        // Each plane is checked just before it is changed, so when a later one is refused, the
        // earlier ones already carry NaN for their zeros.
        if (int64_t(plane.size()) != *length) throw ArgumentError("A plane does not hold width x height values.");
        for (float& v : plane)
            if (v == 0.0f) v = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> out(static_cast<size_t>(*length));
        Resampler::ResampleRows(plane, width, height, map, out, 0, 0, width, height,
                                std::numeric_limits<float>::infinity());
        result.push_back(std::move(out));
    }
    return result;
}

}  // namespace halvora::engine::stacking
