#include "edit/StretchLevels.h"

#include <algorithm>
#include <cmath>

namespace halvora::engine::edit {
namespace {

double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
double Smooth(double z) { return z * z * (3 - 2 * z); }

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
    const double L = Level(Y);
    const double sky = sky_;
    const double s = Y - sky;
    const double n = c.Noise > 0 ? c.Noise * c.DataMax : std::max(c.DataMax * 1e-6, 0.1 * s);
    const double snr = std::max(s, 0.75 * std::max({r - sky, g - sky, b - sky})) / std::max(n, 1e-12);
    if (snr <= 0.25 || L <= 1e-6) return {lr, lg, lb};
    const double Ls = skyLevel_;
    const double w = Clamp((snr - 0.25) / 1.35, 0, 1) * Clamp((L - std::max(Ls - 0.02, 0.025)) / 0.055, 0, 1);
    if (w <= 0) return {lr, lg, lb};
    const double k = std::max(L - Ls, 0.0) / std::max(s, c.DataMax * 1e-9);
    double h[3] = {std::max((r - sky) * k + Ls, 0.0), std::max((g - sky) * k + Ls, 0.0),
                   std::max((b - sky) * k + Ls, 0.0)};
    const double M = std::max({h[0], h[1], h[2]});
    if (M > 0.92 && L < 0.999 && M - L > 1e-6) {
        const double q = (M - L) / std::max(1 - L, 1e-4);
        const double q2 = q <= 0.8 ? q : 0.8 + 0.2 * std::tanh((q - 0.8) / 0.2);
        for (double& hc : h) hc = (hc - L) * q2 / q + L;
    }
    const double t = Clamp((std::max({r, g, b}) / c.DataMax - 0.4) / 0.45, 0, 1);
    const double weight = blend * Smooth(w) * (1 - 0.85 * Smooth(t));
    const double l[3] = {lr, lg, lb};
    double o[3];
    for (int i = 0; i < 3; ++i) o[i] = Clamp(l[i] + (h[i] - l[i]) * weight, 0, 1);
    if (coreTint <= 0) return {o[0], o[1], o[2]};
    const double e = Clamp(coreTint, 0, 1);
    const double R = 0.2126 * o[0] + 0.7152 * o[1] + 0.0722 * o[2];
    const double s0 = 0.72 - 0.36 * e;
    const double V = Clamp((std::max(L, R) - s0) / std::max(0.96 - s0, 0.12), 0, 1);
    double X = e * Smooth(V);
    const double W = std::max({o[0], o[1], o[2]});
    if (W > 0.5 && W - std::min({o[0], o[1], o[2]}) > 0.14) {
        const double Yw = Clamp((W - 0.5) / 0.35, 0, 1);
        X = std::max(X, std::min(1.1 * e * Smooth(Yw), 0.95));
    }
    const double C = std::max(0.2126 * coreR + 0.7152 * coreG + 0.0722 * coreB, 1e-6);
    const double core[3] = {coreR, coreG, coreB};
    double out[3];
    for (int i = 0; i < 3; ++i) {
        const double tc = std::min(R * core[i] / C, 1.0);
        out[i] = (o[i] - tc) * (1 - X) + tc;
    }
    return {out[0], out[1], out[2]};
}

}  // namespace halvora::engine::edit
