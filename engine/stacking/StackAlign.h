#pragma once
// Puts one finished stack onto the pixel grid of another: star registration, a test for a transform
// too small to be worth resampling, and Lanczos resampling of every plane.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "measure/Star.h"
#include "engine/stacking/StarRegistration.h"

namespace halvora::engine::stacking {

class StackAlign {
public:
    // The result maps the stack's pixels onto the reference stack's pixels.
    static std::optional<RegistrationResult> Register(std::span<const Star> referenceStars, std::span<const Star> stars,
                                                      int minInliers);
    static bool IsIdentity(const SimilarityTransform& transform);
    // Zeros in the input planes mark uncovered pixels and are turned into NaN in place first; the
    // new planes have the input's size, NaN near the border and around blanks.
    static std::vector<std::vector<float>> Resample(std::vector<std::vector<float>>& planes, int32_t width,
                                                    int32_t height, const SimilarityTransform& transform);
};

}  // namespace halvora::engine::stacking
