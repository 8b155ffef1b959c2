#pragma once
// Stretch::Level and Stretch::LevelRgb for one curve, evaluated millions of times per render: the
// curve's constant parts (the hyperbolic curve's end terms, the sky's own level) are worked out
// once, and each value then costs one inverse hyperbolic sine. The arithmetic is the same, step
// for step, so the results are identical to the frame module's functions (the tests hold them to
// it).
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "frames/Stretch.h"

namespace halvora::engine::edit {

namespace level_rows {
// A curve's constants for the row form. The steps up to the hyperbolic argument run in double
// (the black point and the toe subtract nearly equal numbers); the square root, the logarithm
// and the midtones division run in float.
struct RowCurve {
    enum Kind { Scalar, Ends, Toe, Identity, Midtones, MidtonesToe };
    Kind kind = Scalar;
    double invDataMax = 1, black = 0, invRange = 1, beta = 0, toe = 0;
    float invToe = 0, a = 0, invDenom = 1, toeScale = 0;
    float k = 0, invK = 0;
    float m = 0.5f, mA = -0.5f, mB = 0;
};
}  // namespace level_rows

class StretchLevels {
public:
    StretchLevels() : StretchLevels(Stretch::Curve{1, 0, 0.5, 1, 0, 0, 0, 0}) {}
    explicit StretchLevels(const Stretch::Curve& curve);

    double Level(double value) const;
    Stretch::Rgb LevelRgb(double r, double g, double b, double blend, double coreTint, double coreR, double coreG,
                          double coreB) const;
    const Stretch::Curve& Curve() const { return c_; }
    double Sky() const { return sky_; }
    double SkyLevel() const { return skyLevel_; }

    // Level of n values at once, a row of a render at a time: single-precision lanes with a
    // polynomial logarithm, within 2e-6 of Level everywhere (a 16-bit output step is 1.5e-5), and
    // several times cheaper. Curves whose constants do not fit single precision take Level itself.
    void LevelRow(const float* values, float* levels, size_t n) const;
    void LevelRow(const double* values, float* levels, size_t n) const;
    // LevelRgb of n pixels: r, g, b rows in, their levels out (may be the same arrays). coreRgb
    // holds three factors per pixel, or is null for none.
    void LevelRgbRow(const double* r, const double* g, const double* b, size_t n, double blend, double coreTint,
                     const float* coreRgb, double* outR, double* outG, double* outB) const;

private:
    double Hyperbolic(double x) const;

    Stretch::Curve c_;
    enum class Shape { Plain, Ends, Toe } shape_ = Shape::Plain;
    double a_ = 0;         // the curve's value at the toe side
    double denom_ = 1;     // its full range
    bool identityHyperbolic_ = false;
    double sky_ = 0;       // the sky level in data units, and its display level
    double skyLevel_ = 0;
    level_rows::RowCurve rows_;  // Scalar: LevelRow takes Level itself
};

// Inline: the renders call these per pixel and channel.
inline double StretchLevels::Hyperbolic(double x) const {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    if (shape_ == Shape::Plain) return x;
    if (identityHyperbolic_) return x;
    double y;
    if (shape_ == Shape::Ends) {
        y = (Stretch::Asinh(c_.Beta * (x - c_.Toe)) + a_) / denom_;
    } else if (x >= c_.Toe) {
        y = (Stretch::Asinh(c_.Beta * (x - c_.Toe)) + a_) / denom_;
    } else {
        const double u = x / c_.Toe;
        y = a_ * (0.3 * u * u * u + 0.32 * u * u + 0.38 * u) / denom_;
    }
    return std::min(std::max(y, 0.0), 1.0);
}

inline double StretchLevels::Level(double value) const {
    const Stretch::Curve& c = c_;
    const double x = value / c.DataMax;
    if (!(x > c.Black)) return 0;
    double t = (x - c.Black) / (c.White - c.Black);
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    if (c.Beta > 0) {
        const double y = Hyperbolic(t);
        return c.Midtone == 0.5 ? y : Stretch::Mtf(c.Midtone, y);
    }
    if (c.Toe > 1e-9) {
        const double k = std::min(c.Toe / 0.52, 0.5);
        if (t < k) {
            const double u = t / k;
            t = k * u * (0.58 * u * u + 0.42);
        }
    }
    return Stretch::Mtf(c.Midtone, t);
}

}  // namespace halvora::engine::edit
