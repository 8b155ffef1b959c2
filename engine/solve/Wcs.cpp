/*
 * Converts between pixels and sky directions and fits that conversion to matched pairs. A pixel's
 * offset from the reference pixel goes through the matrix onto a plane touching the sky at the
 * tangent point, then back onto the sphere; the other direction inverts both steps. Fit alternates
 * AffineFit, which solves two small linear systems with Solve3, with moving the tangent point, and
 * finally measures the error through SkyToPixel.
 */
#include "solve/Wcs.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "core/Invariant.h"

namespace halvora::engine::solve {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// fmod keeps the sign of its argument, so negative results need a full turn added: -π/2 becomes
// 3π/2.
double Wrap(double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a;
}

// Shared by both deprojections; c is the angular distance from the centre.
std::pair<double, double> Deproject(double ra0, double dec0, double x, double y, double rho, double c) {
    // Divides by rho, so both callers return early when it is zero.
    double s = std::cos(c) * std::sin(dec0) + y * std::sin(c) * std::cos(dec0) / rho;
    // Rounding can push s just past 1 near a pole, where asin would return NaN.
    double dec = std::asin(std::clamp(s, -1.0, 1.0));
    // Both arguments carry the factor rho, which cancels in atan2 and leaves the quadrant right.
    double ra = Wrap(ra0 + std::atan2(x * std::sin(c), rho * std::cos(dec0) * std::cos(c) -
                                                           y * std::sin(dec0) * std::sin(c)));
    return {ra, dec};
}

}  // namespace

int Wcs::Parity() const {
    double det = Det();
    if (det < 0) return 1;
    if (det > 0) return -1;
    return 0;
}

double Wcs::RotationDegrees() const {
    double det = Det();
    // Written as a negated comparison so that NaN is caught along with zero.
    if (!(std::fabs(det) > 0) || !std::isfinite(det)) return 0;
    // The two arguments are the second column of the inverse matrix, the pixel step that leads
    // north. The angle runs from the +y axis towards +x; a matrix of [[-s, 0], [0, s]] with
    // positive s gives 0.
    double a = std::atan2(-cd_[0][1] / det, cd_[0][0] / det) * 180 / std::numbers::pi;
    // Brings atan2's -180 to 180 into range: -90 becomes 270. The outer fmod also turns an exact
    // 360 into 0.
    return std::fmod(std::fmod(a, 360.0) + 360.0, 360.0);
}

std::pair<double, double> Wcs::PixelToSky(double x, double y) const {
    double dx = x - refX_, dy = y - refY_;
    double xi = cd_[0][0] * dx + cd_[0][1] * dy;
    double eta = cd_[1][0] * dx + cd_[1][1] * dy;
    return TanDeproject(raRad_, decRad_, xi, eta);
}

Wcs::PixelResult Wcs::SkyToPixel(double ra, double dec) const {
    PlaneResult p = TanProject(raRad_, decRad_, ra, dec);
    double det = Det();
    // Fails for a direction without an image on the plane and for a matrix that cannot be
    // inverted.
    if (!p.Ok || !(std::fabs(det) > 0) || !std::isfinite(det)) return {};
    // The inverse of the 2x2 matrix written out, applied to the plane position.
    return {true, refX_ + (cd_[1][1] * p.X - cd_[0][1] * p.Y) / det,
            refY_ + (-cd_[1][0] * p.X + cd_[0][0] * p.Y) / det};
}

Wcs::PlaneResult Wcs::TanProject(double ra0, double dec0, double ra, double dec) {
    double d = ra - ra0;
    double c = std::sin(dec0) * std::sin(dec) + std::cos(dec0) * std::cos(dec) * std::cos(d);
    // c is the cosine of the distance from the tangent point. Directions 90° or more away have no
    // gnomonic image, and the negated test rejects NaN too.
    if (!(c > 1e-12)) return {};
    double xi = std::cos(dec) * std::sin(d) / c;
    double eta = (std::cos(dec0) * std::sin(dec) - std::sin(dec0) * std::cos(dec) * std::cos(d)) / c;
    if (!std::isfinite(xi) || !std::isfinite(eta)) return {};
    return {true, xi, eta};
}

std::pair<double, double> Wcs::TanDeproject(double ra0, double dec0, double xi, double eta) {
    double rho = std::sqrt(xi * xi + eta * eta);
    // The tangent point itself has no direction to follow; a non-finite offset also yields the
    // centre.
    if (rho == 0 || !std::isfinite(rho)) return {Wrap(ra0), dec0};
    return Deproject(ra0, dec0, xi, eta, rho, std::atan(rho));
}

Wcs::PlaneResult Wcs::StgProject(double ra0, double dec0, double ra, double dec) {
    double d = ra - ra0;
    // One plus the cosine of the distance, so only directions practically opposite the centre are
    // refused.
    double c = 1 + std::sin(dec0) * std::sin(dec) + std::cos(dec0) * std::cos(dec) * std::cos(d);
    if (!(c > 1e-12)) return {};
    double k = 2 / c;
    double x = k * std::cos(dec) * std::sin(d);
    double y = k * (std::cos(dec0) * std::sin(dec) - std::sin(dec0) * std::cos(dec) * std::cos(d));
    if (!std::isfinite(x) || !std::isfinite(y)) return {};
    return {true, x, y};
}

std::pair<double, double> Wcs::StgDeproject(double ra0, double dec0, double x, double y) {
    double rho = std::sqrt(x * x + y * y);
    if (rho == 0 || !std::isfinite(rho)) return {Wrap(ra0), dec0};
    // Inverts rho = 2 tan(c / 2): a point 90° away is projected with k = 2 to rho = 2, and 2
    // atan(1) gives 90° back.
    return Deproject(ra0, dec0, x, y, rho, 2 * std::atan(rho / 2));
}

std::optional<Vector3> Wcs::Solve3(Matrix3& a, Vector3& b) {
    for (int i = 0; i < 3; ++i) {
        int pivot = i;
        for (int j = i + 1; j < 3; ++j)
            if (std::fabs(a[j][i]) > std::fabs(a[pivot][i])) pivot = j;
        // The limit is absolute, so callers must pass a matrix scaled to about 1, as AffineFit
        // does.
        if (!(std::fabs(a[pivot][i]) > 1e-12)) return std::nullopt;
        std::swap(a[i], a[pivot]);
        std::swap(b[i], b[pivot]);
        for (int j = i + 1; j < 3; ++j) {
            double factor = a[j][i] / a[i][i];
            for (int k = i; k < 3; ++k) a[j][k] -= factor * a[i][k];
            b[j] -= factor * b[i];
        }
    }
    Vector3 x{};
    // Back substitution from the last row, since each row needs the unknowns after it.
    for (int i = 2; i >= 0; --i) {
        double sum = b[i];
        for (int k = i + 1; k < 3; ++k) sum -= a[i][k] * x[k];
        x[i] = sum / a[i][i];
    }
    for (double v : x)
        if (!std::isfinite(v)) return std::nullopt;
    return x;
}

// Fits ξ and η separately, each as a linear function of the pixel offset plus a constant. Pairs
// that cannot be projected are left out, and surplus entries of the longer span are ignored.
Wcs::AffineResult Wcs::AffineFit(std::span<const Point2> pixels, std::span<const Point2> sky, double refX,
                                 double refY, double ra0, double dec0) {
    struct Usable {
        double dx, dy, xi, eta;
    };
    std::vector<Usable> usable;
    usable.reserve(pixels.size());
    double s = 0;
    const size_t n = std::min(pixels.size(), sky.size());
    for (size_t i = 0; i < n; ++i) {
        PlaneResult p = TanProject(ra0, dec0, sky[i][0], sky[i][1]);
        if (!p.Ok) continue;
        Usable u{pixels[i][0] - refX, pixels[i][1] - refY, p.X, p.Y};
        s = std::max({s, std::fabs(u.dx), std::fabs(u.dy)});
        usable.push_back(u);
    }
    // Each axis has three unknowns and so needs three points; s is zero when no pixel differs from
    // the reference.
    if (usable.size() < 3 || !(s > 0) || !std::isfinite(s)) return {};

    // Offsets scaled by s keep the normal equations well conditioned.
    Matrix3 m{};
    Vector3 bXi{}, bEta{};
    for (const Usable& u : usable) {
        const Vector3 v{u.dx / s, u.dy / s, 1};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += v[r] * v[c];
            bXi[r] += v[r] * u.xi;
            bEta[r] += v[r] * u.eta;
        }
    }
    // Averaging keeps the matrix entries from growing with the number of points, so Solve3's pivot
    // limit means the same for 3 as for 3000.
    const double count = static_cast<double>(usable.size());
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] /= count;
        bXi[r] /= count;
        bEta[r] /= count;
    }
    // Solve3 overwrites its matrix, so the first solve gets a copy and the second may use up m.
    Matrix3 copy = m;
    std::optional<Vector3> aXi = Solve3(copy, bXi);
    if (!aXi) return {};
    std::optional<Vector3> aEta = Solve3(m, bEta);
    if (!aEta) return {};
    AffineResult result;
    result.Ok = true;
    // Dividing by s returns to radians per pixel: 0.5 at s = 1000 is 0.0005. The constants were
    // never scaled.
    result.Cd = {{{(*aXi)[0] / s, (*aXi)[1] / s}, {(*aEta)[0] / s, (*aEta)[1] / s}}};
    result.XiOffset = (*aXi)[2];
    result.EtaOffset = (*aEta)[2];
    return result;
}

Wcs::RmsResult Wcs::RmsPixels(const Wcs& wcs, std::span<const Point2> pixels, std::span<const Point2> sky) {
    double sum = 0;
    size_t count = 0;
    const size_t n = std::min(pixels.size(), sky.size());
    for (size_t i = 0; i < n; ++i) {
        PixelResult p = wcs.SkyToPixel(sky[i][0], sky[i][1]);
        if (!p.Ok) continue;
        double dx = pixels[i][0] - p.X, dy = pixels[i][1] - p.Y;
        sum += dx * dx + dy * dy;
        ++count;
    }
    if (count == 0) return {};
    // Averages squared distances per point, not per axis: errors of (3, 4) and (0, 0) give sqrt(25
    // / 2), about 3.54 pixels.
    return {true, std::sqrt(sum / static_cast<double>(count))};
}

Wcs::FitResult Wcs::Fit(std::span<const Point2> pixels, std::span<const Point2> sky, double refX, double refY,
                        double ra0, double dec0) {
    if (pixels.size() != sky.size() || pixels.size() <= 2) return {};
    Matrix2 cd{};
    for (int iteration = 0; iteration < 10; ++iteration) {
        AffineResult affine = AffineFit(pixels, sky, refX, refY, ra0, dec0);
        if (!affine.Ok) return {};
        cd = affine.Cd;
        // The offsets are where the reference pixel falls on the plane, so that spot becomes the
        // next tangent point. The projection changes with it, hence the refit.
        std::tie(ra0, dec0) = TanDeproject(ra0, dec0, affine.XiOffset, affine.EtaOffset);
        // If this is not reached, the result of the tenth pass is used.
        if (std::max(std::fabs(affine.XiOffset), std::fabs(affine.EtaOffset)) < 1e-15) break;
    }
    double det = cd[0][0] * cd[1][1] - cd[0][1] * cd[1][0];
    // A singular matrix could not map sky back to pixels, which the error measurement needs.
    if (det == 0 || !std::isfinite(det)) return {};
    Wcs wcs(cd, Wrap(ra0), dec0, refX, refY);
    RmsResult rms = RmsPixels(wcs, pixels, sky);
    if (!rms.Ok) return {};
    return {true, wcs, rms.Rms};
}

std::string Wcs::Describe() const {
    using core::FormatShortest;
    return "Wcs { Cd = [[" + FormatShortest(cd_[0][0]) + ", " + FormatShortest(cd_[0][1]) + "], [" +
           FormatShortest(cd_[1][0]) + ", " + FormatShortest(cd_[1][1]) + "]], RaRad = " + FormatShortest(raRad_) +
           ", DecRad = " + FormatShortest(decRad_) + ", RefX = " + FormatShortest(refX_) +
           ", RefY = " + FormatShortest(refY_) + " }";
}

}  // namespace halvora::engine::solve
