/*
 * Builds, combines and fits planar transforms that map (x, y) by a 2 x 2 matrix plus a shift.
 * Composition and inversion work out plain matrix entries and hand them to FromMatrix, which folds
 * them back into the stored fields. Fitting starts with a closed-form least-squares similarity;
 * given enough point pairs, weighted affine solves then refine it, each one weighting the pairs by
 * their distance from the previous result. Point lists are paired by index, and the surplus of a
 * longer list is ignored.
 */
#include "engine/stacking/SimilarityTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace halvora::engine::stacking {

// Sx and Sy keep only the departure from a pure rotation and scale: when m01 = -m10 and m11 = m00,
// both are zero.
SimilarityTransform SimilarityTransform::FromMatrix(double m00, double m01, double m10, double m11, double tx,
                                                    double ty) {
    SimilarityTransform t;
    t.Ar = m00;
    t.Ai = m10;
    t.Br = tx;
    t.Bi = ty;
    t.Sx = m01 + m10;
    t.Sy = m11 - m00;
    return t;
}

// The root of the area factor, so unequal axis stretches give their geometric mean; the absolute
// value keeps a mirrored matrix from yielding NaN.
double SimilarityTransform::Scale() const { return std::sqrt(std::fabs(M00() * M11() - M01() * M10())); }

double SimilarityTransform::RotationDegrees() const { return std::atan2(Ai, Ar) * 180.0 / std::numbers::pi; }

// Applies this transform first and `next` second, so the matrix product is next · this; swapping
// the two changes the result.
SimilarityTransform SimilarityTransform::Then(const SimilarityTransform& next) const {
    const double a00 = next.M00(), a01 = next.M01(), a10 = next.M10(), a11 = next.M11();
    const double b00 = M00(), b01 = M01(), b10 = M10(), b11 = M11();
    return FromMatrix(a00 * b00 + a01 * b10, a00 * b01 + a01 * b11, a10 * b00 + a11 * b10, a10 * b01 + a11 * b11,
                      a00 * Br + a01 * Bi + next.Br, a10 * Br + a11 * Bi + next.Bi);
}

SimilarityTransform SimilarityTransform::Inverse() const {
    const double det = M00() * M11() - M01() * M10();
    // A nearly singular matrix yields the identity, with no error signalled; the negated test
    // sends a NaN determinant the same way.
    if (!(std::fabs(det) >= 1e-15)) return Identity();
    const double n00 = M11() / det, n01 = -M01() / det, n10 = -M10() / det, n11 = M00() / det;
    return FromMatrix(n00, n01, n10, n11, -(n00 * Br + n01 * Bi), -(n10 * Br + n11 * Bi));
}

std::optional<SimilarityTransform> SimilarityTransform::Fit(std::span<const Point2> from, std::span<const Point2> to) {
    const size_t n = std::min(from.size(), to.size());
    if (n < 2) return std::nullopt;
    double mx = 0, my = 0, px = 0, py = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += from[i][0];
        my += from[i][1];
        px += to[i][0];
        py += to[i][1];
    }
    mx /= double(n);
    my /= double(n);
    px /= double(n);
    py /= double(n);
    double sa = 0, sb = 0, sd = 0;
    for (size_t i = 0; i < n; ++i) {
        const double u = from[i][0] - mx, v = from[i][1] - my;
        const double p = to[i][0] - px, q = to[i][1] - py;
        // With the points as complex numbers about their centroids, sa and sb are the real and
        // imaginary parts of the best factor times sd. From (0,0), (2,0) to (0,0), (0,2): sa = 0,
        // sb = 2, sd = 2, a quarter turn.
        sa += p * u + q * v;
        sb += q * u - p * v;
        sd += u * u + v * v;
    }
    // Coinciding source points leave the rotation and scale undetermined.
    if (!(sd > 1e-12)) return std::nullopt;
    SimilarityTransform t;
    t.Ar = sa / sd;
    t.Ai = sb / sd;
    t.Br = px - (t.Ar * mx - t.Ai * my);
    t.Bi = py - (t.Ai * mx + t.Ar * my);
    return t;
}

std::optional<SimilarityTransform> SimilarityTransform::FitAffine(std::span<const Point2> from,
                                                                  std::span<const Point2> to, int iterations) {
    const size_t n = std::min(from.size(), to.size());
    if (n < 6) return Fit(from, to);
    auto seed = Fit(from, to);
    if (!seed) return std::nullopt;
    SimilarityTransform current = *seed;
    std::vector<double> w(n);
    for (int it = 0; it < iterations; ++it) {
        for (size_t i = 0; i < n; ++i) {
            const auto [x, y] = current.Apply(from[i][0], from[i][1]);
            const double r = std::hypot(x - to[i][0], y - to[i][1]);
            // Pairs further off than 0.65 lose weight in proportion, so outliers pull less: a
            // residual of 1.3 counts half.
            w[i] = r <= 0.65 ? 1.0 : 0.65 / r;
        }
        const auto fit = WeightedAffine(from, to, w, 1e-12);
        // Every break keeps the last accepted transform, at worst the seed.
        if (!fit) break;
        const double a00 = fit->A00, a01 = fit->A01, a10 = fit->A10, a11 = fit->A11;
        const double det = a00 * a11 - a01 * a10;
        if (!(det > 0.25 && det < 4)) break;
        // Zero for a pure similarity; dividing by the root of the determinant makes the limit
        // independent of scale.
        const double skew = std::sqrt((a01 + a10) * (a01 + a10) + (a00 - a11) * (a00 - a11)) / std::sqrt(det);
        if (!(skew <= 0.02)) break;
        current = FromMatrix(a00, a01, a10, a11, fit->Bx, fit->By);
    }
    return current;
}

std::optional<SimilarityTransform::AffineFit> SimilarityTransform::WeightedAffine(std::span<const Point2> from,
                                                                                std::span<const Point2> to,
                                                                                std::span<const double> w,
                                                                                double minDeterminant) {
    const size_t n = std::min({from.size(), to.size(), w.size()});
    double wsum = 0;
    for (size_t i = 0; i < n; ++i) wsum += w[i];
    if (!(wsum > 1e-9)) return std::nullopt;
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
    // Near zero when the weighted source points lie on one line, which cannot fix all four matrix
    // entries.
    const double d = suu * svv - suv * suv;
    if (!(std::fabs(d) >= minDeterminant)) return std::nullopt;
    AffineFit fit;
    fit.A00 = (svv * sup - suv * svp) / d;
    fit.A01 = (suu * svp - suv * sup) / d;
    fit.A10 = (svv * suq - suv * svq) / d;
    fit.A11 = (suu * svq - suv * suq) / d;
    // Makes the weighted source centroid land exactly on the target one, which is why the sums
    // above could leave the shift out.
    fit.Bx = px - (fit.A00 * mx + fit.A01 * my);
    fit.By = py - (fit.A10 * mx + fit.A11 * my);
    return fit;
}

}  // namespace halvora::engine::stacking
