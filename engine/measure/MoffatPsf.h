#pragma once
// Elliptical Moffat (β = 4) fit to many stars: the frame's median Moffat FWHM and eccentricity.
// On a colour-sensor frame the fit runs on the unbinned mosaic, each sample a local luminance.
#include <array>
#include <optional>
#include <span>

#include <Eigen/Core>

#include "frames/FitsImage.h"
#include "frames/HeaderMap.h"
#include "measure/Star.h"

namespace halvora::engine {

class MoffatPsf {
public:
    // A view of a pixel plane; on a mosaic the indexer returns a 3 × 3 luminance estimate.
    struct Plane {
        std::span<const float> Pixels;
        int Width = 0;
        int Height = 0;
        int Parity = 0;  // a raw pixel (row, col) is green when (row + col) mod 2 equals it
        bool Raw = false;
        // Caller keeps row and col inside the plane.
        double operator()(int row, int col) const;
    };

    struct Result {
        bool Found = false;
        double Fwhm = 0;          // median, analysis pixels
        double Eccentricity = 0;  // median
        int Count = 0;            // stars fitted
        bool operator==(const Result&) const = default;
    };

    struct FitResult {
        bool Found = false;
        double Major = 0;  // FWHM along the major axis, plane pixels
        double Minor = 0;
        bool operator==(const FitResult&) const = default;
    };

    // A, B, x0, y0, α1, α2, θ.
    using Parameters = std::array<double, 7>;
    using Normal = Eigen::Matrix<double, 7, 7>;
    using Vector = Eigen::Matrix<double, 7, 1>;

    // FWHM of a Moffat (β = 4) of width α is α·K.
    static const double K;

    static Result Measure(const FitsImage& image, std::span<const Star> stars, double saturation);
    static int GreenParity(const HeaderMap& header, int rawHeight);
    static FitResult Fit(const Plane& plane, double cx, double cy, double size, double background,
                         double saturation);
    static double Model(const Parameters& p, double x, double y);
    // Analytic derivatives of Model with respect to the seven parameters.
    static Vector Gradient(const Parameters& p, double x, double y);
    static double Cost(const Parameters& p, std::span<const double> xs, std::span<const double> ys,
                       std::span<const double> values);
    // Levenberg–Marquardt; improves p in place. boxSide bounds the centre and widths.
    static void Solve(Parameters& p, std::span<const double> xs, std::span<const double> ys,
                      std::span<const double> values, double boxSide);
    // (N + λ·diag(N)) step = g by Gauss–Jordan elimination; nullopt on a vanishing pivot.
    static std::optional<Vector> SolveDamped(const Normal& normal, const Vector& gradient, double lambda);
    static double Bilinear(const Plane& plane, double x, double y);
};

}  // namespace halvora::engine
