/*
 * Inverts transforms for output-to-source sampling and refines a star-pair fit, each pass's
 * residuals setting the next pass's weights.
 */
#include "gpu-engine/GpuRegistration.h"

#include <cmath>

namespace halvora::engine::gpu {

SimilarityTransform SourceOf(const SimilarityTransform& t, double dx, double dy) {
    SimilarityTransform inverse = t.Inverse();
    // The shift comes off after inversion because it is in source pixels: with an identity `t` and
    // dx 0.5, output x 10 reads plane x 9.5.
    inverse.Br -= dx;
    inverse.Bi -= dy;
    return inverse;
}

std::optional<SimilarityTransform> FitAffineIrls(std::span<const Point2> from, std::span<const Point2> to) {
    const std::optional<SimilarityTransform> seed = SimilarityTransform::Fit(from, to);
    const size_t n = std::min(from.size(), to.size());
    if (!seed || n < 16) return seed;
    std::vector<double> w(n, 1.0);
    SimilarityTransform current = *seed;
    for (int pass = 0; pass < 3; ++pass) {
        const auto fit = SimilarityTransform::WeightedAffine(from, to, w, 1e-6);
        if (!fit) return seed;
        const double a00 = fit->A00, a01 = fit->A01, a10 = fit->A10, a11 = fit->A11;
        // The negated comparisons also send a NaN term back to the seed.
        if (!(std::fabs(a01 + a10) <= 0.02) || !(std::fabs(a11 - a00) <= 0.02)) return seed;
        current = SimilarityTransform::FromMatrix(a00, a01, a10, a11, fit->Bx, fit->By);
        for (size_t i = 0; i < n; ++i) {
            const auto [x, y] = current.Apply(from[i][0], from[i][1]);
            const double r = std::hypot(x - to[i][0], y - to[i][1]);
            // A 0.7 px residual gets weight 0.5; a non-finite one gets 0.
            w[i] = r <= 0.35 ? 1.0 : std::isfinite(r) ? 0.35 / r : 0.0;
        }
    }
    return current;
}

}  // namespace halvora::engine::gpu
