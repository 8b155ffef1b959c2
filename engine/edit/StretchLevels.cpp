#include "edit/StretchLevels.h"

#include "frames/StretchBlend.h"

#include <algorithm>
#include <cmath>

namespace halvora::engine::edit {

StretchLevels::StretchLevels(const Stretch::Curve& curve) : c_(curve) {
    const double beta = c_.Beta, toe = c_.Toe;
    if (beta > 0) {
        if (toe <= 1e-9 || toe >= 0.95) {
            shape_ = Shape::Ends;
            a_ = Stretch::Asinh(beta * toe);
            const double b = Stretch::Asinh(beta * (1 - toe));
            denom_ = a_ + b;
            identityHyperbolic_ = a_ + b <= 1e-12;
        } else {
            shape_ = Shape::Toe;
            a_ = 0.88 * Stretch::Asinh(0.92 * beta * toe);
            denom_ = Stretch::Asinh(beta * (1 - toe)) + a_;
            identityHyperbolic_ = denom_ <= 1e-12;
        }
    }
    sky_ = std::max(c_.Median, c_.Black) * c_.DataMax;
    skyLevel_ = Level(sky_);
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
