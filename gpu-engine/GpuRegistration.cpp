#include "gpu-engine/GpuRegistration.h"

#include <cmath>

namespace halvora::engine::gpu {

SimilarityTransform SourceOf(const SimilarityTransform& t, double dx, double dy) {
    SimilarityTransform inverse = t.Inverse();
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
        double wsum = 0;
        for (double v : w) wsum += v;
        if (!(wsum > 1e-9)) return seed;
        double mx = 0, my = 0, px = 0, py = 0;
        for (size_t i = 0; i < n; ++i) {
            mx += w[i] * from[i][0];
            my += w[i] * from[i][1];
            px += w[i] * to[i][0];
            py += w[i] * to[i][1];
        }
        mx /= wsum;
        my /= wsum;
        px /= wsum;
        py /= wsum;
        double suu = 0, suv = 0, svv = 0, sup = 0, svp = 0, suq = 0, svq = 0;
        for (size_t i = 0; i < n; ++i) {
            const double u = from[i][0] - mx, v = from[i][1] - my;
            const double p = to[i][0] - px, q = to[i][1] - py;
            suu += w[i] * u * u;
            suv += w[i] * u * v;
            svv += w[i] * v * v;
            sup += w[i] * u * p;
            svp += w[i] * v * p;
            suq += w[i] * u * q;
            svq += w[i] * v * q;
        }
        const double d = suu * svv - suv * suv;
        if (!(std::fabs(d) >= 1e-6)) return seed;
        const double a00 = (svv * sup - suv * svp) / d;
        const double a01 = (suu * svp - suv * sup) / d;
        const double a10 = (svv * suq - suv * svq) / d;
        const double a11 = (suu * svq - suv * suq) / d;
        if (!(std::fabs(a01 + a10) <= 0.02) || !(std::fabs(a11 - a00) <= 0.02)) return seed;
        current = SimilarityTransform::FromMatrix(a00, a01, a10, a11, px - (a00 * mx + a01 * my),
                                                  py - (a10 * mx + a11 * my));
        for (size_t i = 0; i < n; ++i) {
            const auto [x, y] = current.Apply(from[i][0], from[i][1]);
            const double r = std::hypot(x - to[i][0], y - to[i][1]);
            w[i] = r <= 0.35 ? 1.0 : std::isfinite(r) ? 0.35 / r : 0.0;
        }
    }
    return current;
}

}  // namespace halvora::engine::gpu
