#pragma once
// The engine's world coordinate system: a gnomonic (FITS "TAN") mapping between pixel positions
// and right ascension/declination, with the static gnomonic and stereographic projections and the
// least-squares fit to matched pixel and sky positions. Angles are radians; pixel centres lie at
// whole numbers counting from 0. Geometric failures come back as an ok flag, never as exceptions.
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace halvora::engine::solve {

using Point2 = std::array<double, 2>;                 // (x, y) pixels or (ra, dec) radians
using Matrix2 = std::array<std::array<double, 2>, 2>;  // [row][column]
using Matrix3 = std::array<std::array<double, 3>, 3>;
using Vector3 = std::array<double, 3>;

class Wcs {
public:
    struct PixelResult {
        bool Ok = false;
        double X = 0;
        double Y = 0;
    };
    // (ok, ξ, η) of the projections, or (ok, x, y) of the stereographic one.
    struct PlaneResult {
        bool Ok = false;
        double X = 0;
        double Y = 0;
    };
    struct FitResult;
    struct AffineResult {
        bool Ok = false;
        Matrix2 Cd{};
        double XiOffset = 0;
        double EtaOffset = 0;
    };
    struct RmsResult {
        bool Ok = false;
        double Rms = 0;
    };

    Wcs() = default;
    // cd: row 0 gives ξ (towards increasing right ascension), row 1 η (towards north); column 0
    // multiplies the pixel offset in x, column 1 in y. Radians per pixel.
    Wcs(const Matrix2& cd, double raRad, double decRad, double refX, double refY)
        : cd_(cd), raRad_(raRad), decRad_(decRad), refX_(refX), refY_(refY) {}

    const Matrix2& Cd() const { return cd_; }
    double RaRad() const { return raRad_; }
    double DecRad() const { return decRad_; }
    double RefX() const { return refX_; }
    double RefY() const { return refY_; }

    double Det() const { return cd_[0][0] * cd_[1][1] - cd_[0][1] * cd_[1][0]; }
    // 1 for a negative determinant (the sky as seen), −1 for a positive one, 0 for zero or NaN.
    int Parity() const;
    // 0 ≤ angle < 360, the same for both parities.
    double RotationDegrees() const;

    std::pair<double, double> PixelToSky(double x, double y) const;
    PixelResult SkyToPixel(double ra, double dec) const;

    static PlaneResult TanProject(double ra0, double dec0, double ra, double dec);
    static std::pair<double, double> TanDeproject(double ra0, double dec0, double xi, double eta);
    static PlaneResult StgProject(double ra0, double dec0, double ra, double dec);
    static std::pair<double, double> StgDeproject(double ra0, double dec0, double x, double y);

    // pixels[i] matches sky[i] (ra, dec); the result's reference pixel is exactly (refX, refY) and
    // its tangent point is moved from (ra0, dec0) until it lies there.
    static FitResult Fit(std::span<const Point2> pixels, std::span<const Point2> sky, double refX, double refY,
                         double ra0, double dec0);
    static AffineResult AffineFit(std::span<const Point2> pixels, std::span<const Point2> sky, double refX,
                                  double refY, double ra0, double dec0);
    static RmsResult RmsPixels(const Wcs& wcs, std::span<const Point2> pixels, std::span<const Point2> sky);
    // Gaussian elimination with partial pivoting; changes a and b in place.
    static std::optional<Vector3> Solve3(Matrix3& a, Vector3& b);

    bool operator==(const Wcs&) const = default;
    std::string Describe() const;

private:
    Matrix2 cd_{};
    double raRad_ = 0;
    double decRad_ = 0;
    double refX_ = 0;
    double refY_ = 0;
};

struct Wcs::FitResult {
    bool Ok = false;
    Wcs Value;
    double Rms = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace halvora::engine::solve
