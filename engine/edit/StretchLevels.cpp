#include "edit/StretchLevels.h"

#include "frames/StretchBlend.h"

#include <algorithm>
#include <cmath>

namespace halvora::engine::edit {
namespace {

double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

StretchLevels::StretchLevels(const Stretch::Curve& curve) : c_(curve) {
    const double beta = c_.Beta, toe = c_.Toe;
    if (beta > 0) {
        if (toe <= 1e-9 || toe >= 0.95) {
            shape_ = Shape::Ends;
            a_ = std::asinh(beta * toe);
            const double b = std::asinh(beta * (1 - toe));
            denom_ = a_ + b;
            identityHyperbolic_ = a_ + b <= 1e-12;
        } else {
            shape_ = Shape::Toe;
            a_ = 0.88 * std::asinh(0.92 * beta * toe);
            denom_ = std::asinh(beta * (1 - toe)) + a_;
            identityHyperbolic_ = denom_ <= 1e-12;
        }
    }
    sky_ = std::max(c_.Median, c_.Black) * c_.DataMax;
    skyLevel_ = Level(sky_);
}

double StretchLevels::Hyperbolic(double x) const {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    if (shape_ == Shape::Plain) return x;
    if (identityHyperbolic_) return x;
    double y;
    if (shape_ == Shape::Ends) {
        y = (std::asinh(c_.Beta * (x - c_.Toe)) + a_) / denom_;
    } else if (x >= c_.Toe) {
        y = (std::asinh(c_.Beta * (x - c_.Toe)) + a_) / denom_;
    } else {
        const double u = x / c_.Toe;
        y = a_ * (0.3 * u * u * u + 0.32 * u * u + 0.38 * u) / denom_;
    }
    return Clamp(y, 0, 1);
}

double StretchLevels::Level(double value) const {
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

Stretch::Rgb StretchLevels::LevelRgb(double r, double g, double b, double blend, double coreTint, double coreR,
                                     double coreG, double coreB) const {
    const Stretch::Curve& c = c_;
    const double lr = Level(r), lg = Level(g), lb = Level(b);
    if (blend <= 0 && coreTint <= 0) return {lr, lg, lb};
    const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double sky = sky_;
    // Most sky pixels sit in the noise, where the blend keeps the channel levels: skip Level(Y).
    if (stretch_detail::SkySignalToNoise(c, r, g, b, Y, sky) <= 0.25) return {lr, lg, lb};
    const double L = Level(Y);
    return stretch_detail::BlendTowardLuminance(c, r, g, b, lr, lg, lb, Y, L, sky, blend, coreTint, coreR, coreG,
                                                coreB, [this] { return skyLevel_; });
}

}  // namespace halvora::engine::edit
