#pragma once
// The colour part of Stretch::LevelRgb, shared by the per-call form and the prepared per-curve form
// of the editor's renders: hue-preserving lift of bright, significant pixels towards their
// luminance's display level, and the star-core tint. `skyLevel` gives the sky's display level and
// is asked only when a pixel needs it.
#include <algorithm>
#include <cmath>

#include "frames/Stretch.h"

namespace halvora::engine::stretch_detail {

inline double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
inline double Smooth(double z) { return z * z * (3 - 2 * z); }

// The pixel's signal over the sky in noise units; at 0.25 or below the lift leaves it alone, so a
// caller may skip the luminance level then.
inline double SkySignalToNoise(const Stretch::Curve& c, double r, double g, double b, double Y, double sky) {
    const double s = Y - sky;
    const double n = c.Noise > 0 ? c.Noise * c.DataMax : std::max(c.DataMax * 1e-6, 0.1 * s);
    return std::max(s, 0.75 * std::max({r - sky, g - sky, b - sky})) / std::max(n, 1e-12);
}

template <class SkyLevel>
Stretch::Rgb BlendTowardLuminance(const Stretch::Curve& c, double r, double g, double b, double lr, double lg,
                                  double lb, double Y, double L, double sky, double blend, double coreTint,
                                  double coreR, double coreG, double coreB, SkyLevel&& skyLevel) {
    const double s = Y - sky;
    const double snr = SkySignalToNoise(c, r, g, b, Y, sky);
    if (snr <= 0.25 || L <= 1e-6) return {lr, lg, lb};
    const double Ls = skyLevel();
    const double w = Clamp((snr - 0.25) / 1.35, 0, 1) * Clamp((L - std::max(Ls - 0.02, 0.025)) / 0.055, 0, 1);
    if (w <= 0) return {lr, lg, lb};
    const double k = std::max(L - Ls, 0.0) / std::max(s, c.DataMax * 1e-9);
    double h[3] = {std::max((r - sky) * k + Ls, 0.0), std::max((g - sky) * k + Ls, 0.0), std::max((b - sky) * k + Ls, 0.0)};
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

}  // namespace halvora::engine::stretch_detail
