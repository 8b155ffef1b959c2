#pragma once
// Stretch::Level and Stretch::LevelRgb for one curve, evaluated millions of times per render: the
// curve's constant parts (the hyperbolic curve's end terms, the sky's own level) are worked out
// once, and each value then costs one inverse hyperbolic sine. The arithmetic is the same, step
// for step, so the results are identical to the frame module's functions (the tests hold them to
// it).
#include "frames/Stretch.h"

namespace halvora::engine::edit {

class StretchLevels {
public:
    StretchLevels() : StretchLevels(Stretch::Curve{1, 0, 0.5, 1, 0, 0, 0, 0}) {}
    explicit StretchLevels(const Stretch::Curve& curve);

    double Level(double value) const;
    Stretch::Rgb LevelRgb(double r, double g, double b, double blend, double coreTint, double coreR, double coreG,
                          double coreB) const;
    const Stretch::Curve& Curve() const { return c_; }

private:
    double Hyperbolic(double x) const;

    Stretch::Curve c_;
    enum class Shape { Plain, Ends, Toe } shape_ = Shape::Plain;
    double a_ = 0;         // the curve's value at the toe side
    double denom_ = 1;     // its full range
    bool identityHyperbolic_ = false;
    double sky_ = 0;       // the sky level in data units, and its display level
    double skyLevel_ = 0;
};

}  // namespace halvora::engine::edit
