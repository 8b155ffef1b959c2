#pragma once
// A 2-D similarity (uniform scale, rotation, shift) or an affine map kept close to one. Stored as
// the complex factor A = Ar + i·Ai, the shift B = Br + i·Bi and the affine remainder (Sx, Sy), so a
// pure similarity has Sx = Sy = 0 and the map z' = A·z + B.
#include <array>
#include <optional>
#include <span>
#include <utility>

namespace halvora::engine::stacking {

using Point2 = std::array<double, 2>;

struct SimilarityTransform {
    double Ar = 1;
    double Ai = 0;
    double Br = 0;
    double Bi = 0;
    double Sx = 0;
    double Sy = 0;

    static constexpr SimilarityTransform Identity() { return {}; }
    // Stores a general matrix [[m00, m01], [m10, m11]] with shift (tx, ty).
    static SimilarityTransform FromMatrix(double m00, double m01, double m10, double m11, double tx, double ty);

    double M00() const { return Ar; }
    double M01() const { return Sx - Ai; }
    double M10() const { return Ai; }
    double M11() const { return Ar + Sy; }
    double Scale() const;
    double RotationDegrees() const;

    std::pair<double, double> Apply(double x, double y) const {
        return {M00() * x + M01() * y + Br, M10() * x + M11() * y + Bi};
    }
    // This transform first, then `next`.
    SimilarityTransform Then(const SimilarityTransform& next) const;
    // The identity for a (nearly) singular matrix.
    SimilarityTransform Inverse() const;

    // Least-squares similarity carrying `from` onto `to` (pairs by position; the longer list's extra
    // points are ignored). None for fewer than two pairs or coincident source points.
    static std::optional<SimilarityTransform> Fit(std::span<const Point2> from, std::span<const Point2> to);
    // Huber-weighted affine refinement seeded by Fit; every iteration that would leave the
    // neighbourhood of a similarity is refused and the previous transform stands.
    static std::optional<SimilarityTransform> FitAffine(std::span<const Point2> from, std::span<const Point2> to,
                                                        int iterations);

    // One weighted least-squares affine fit of `to` against `from` about their weighted centroids:
    // the 2×2 matrix and the offset. None when the weights vanish or the normal matrix is nearly
    // singular (|determinant| below `minDeterminant`). Shared by the processor and GPU refinements.
    struct AffineFit {
        double A00 = 1, A01 = 0, A10 = 0, A11 = 1, Bx = 0, By = 0;
    };
    static std::optional<AffineFit> WeightedAffine(std::span<const Point2> from, std::span<const Point2> to,
                                                   std::span<const double> weights, double minDeterminant);

    bool operator==(const SimilarityTransform&) const = default;
};

}  // namespace halvora::engine::stacking
