#include "engine/edit/StretchLevels.h"

#include "engine/edit/VectorClones.h"
#include "frames/StretchBlend.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace halvora::engine::edit {
namespace {

using level_rows::RowCurve;

// Natural logarithm of a finite x ≥ 1 in plain arithmetic that vectorises: the exponent and
// mantissa from the bits, then a degree-9 polynomial of the mantissa about 1 (about 1e-7 relative).
[[gnu::always_inline]] inline float LogOfAtLeastOne(float x) {
    const int32_t bits = std::bit_cast<int32_t>(x);
    int32_t e = (bits >> 23) - 126;
    float m = std::bit_cast<float>((bits & 0x007fffff) | 0x3f000000);  // [0.5, 1)
    const bool low = m < 0.70710678f;
    e = low ? e - 1 : e;
    m = low ? m + m - 1.0f : m - 1.0f;
    const float z = m * m;
    float y = 7.0376836292e-2f;
    y = y * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    y = y * m * z;
    const float fe = static_cast<float>(e);
    y += -2.12194440e-4f * fe;
    y += -0.5f * z;
    return m + y + 0.693359375f * fe;
}

// One value's level with every branch a selection between values already computed, so the loop
// over a row vectorises.
template <RowCurve::Kind K, bool Midtones, class In>
[[gnu::always_inline]] inline float RowLevel(const RowCurve& c, In value) {
    const double x = static_cast<double>(value) * c.invDataMax;
    const double td = (x - c.black) * c.invRange;
    const bool zero = !(x > c.black) | !(td > 0);
    const bool one = td >= 1;
    const double tc = std::min(std::max(td, 0.0), 1.0);  // NaN comes out as zero above
    float y;
    if constexpr (K == RowCurve::Ends || K == RowCurve::Toe) {
        const float z = static_cast<float>(c.beta * (tc - c.toe));
        const float az = std::fabs(z);
        const float l = LogOfAtLeastOne(az + std::sqrt(az * az + 1.0f));
        const float sl = z < 0 ? -l : l;
        y = (sl + c.a) * c.invDenom;
        if constexpr (K == RowCurve::Toe) {
            const float u = static_cast<float>(tc) * c.invToe;
            const float toeY = c.toeScale * (((0.3f * u + 0.32f) * u + 0.38f) * u);
            y = tc >= c.toe ? y : toeY;
        }
        y = std::min(std::max(y, 0.0f), 1.0f);
    } else if constexpr (K == RowCurve::MidtonesToe) {
        const float t = static_cast<float>(tc);
        const float u = t * c.invK;
        const float toeT = c.k * u * (0.58f * u * u + 0.42f);
        y = t < c.k ? toeT : t;
    } else {
        y = static_cast<float>(tc);
    }
    // Midtones transfer (the identity at 0.5); its divisor is below zero for y in [0, 1].
    float level = y;
    if constexpr (Midtones) {
        const float mtf = c.mA * y / (c.mB * y - c.m);
        level = y <= 0 ? 0.0f : (y >= 1 ? 1.0f : mtf);
    }
    return zero ? 0.0f : (one ? 1.0f : level);
}

template <RowCurve::Kind K, class In>
[[gnu::always_inline]] inline void RowLevels(const RowCurve& c, const In* values, float* levels, size_t n) {
    if (c.m == 0.5f) {
        for (size_t i = 0; i < n; ++i) levels[i] = RowLevel<K, false>(c, values[i]);
    } else {
        for (size_t i = 0; i < n; ++i) levels[i] = RowLevel<K, true>(c, values[i]);
    }
}

template <class In>
[[gnu::always_inline]] inline void LevelsOfRowKind(const RowCurve& c, const In* values, float* levels, size_t n) {
    switch (c.kind) {
        case RowCurve::Ends: RowLevels<RowCurve::Ends>(c, values, levels, n); break;
        case RowCurve::Toe: RowLevels<RowCurve::Toe>(c, values, levels, n); break;
        case RowCurve::Identity: RowLevels<RowCurve::Identity>(c, values, levels, n); break;
        case RowCurve::Midtones: RowLevels<RowCurve::Midtones>(c, values, levels, n); break;
        case RowCurve::MidtonesToe: RowLevels<RowCurve::MidtonesToe>(c, values, levels, n); break;
        case RowCurve::Scalar: break;
    }
}

// Rows of a stars layer are black but for a few stars, and a sky layer's stacking border is black:
// runs of values at or below the black point are level 0 without the curve.
template <class In>
[[gnu::always_inline]] inline void LevelsOfRowImpl(const RowCurve& c, const In* values, float* levels, size_t n) {
    constexpr size_t kRun = 32;
    for (size_t first = 0; first < n; first += kRun) {
        const size_t m = std::min(kRun, n - first);
        bool lit = false;
        for (size_t i = 0; i < m; ++i) lit |= static_cast<double>(values[first + i]) * c.invDataMax > c.black;
        if (lit) {
            LevelsOfRowKind(c, values + first, levels + first, m);
        } else {
            std::fill(levels + first, levels + first + m, 0.0f);
        }
    }
}

HALVORA_VECTOR_CLONES void LevelsOfRow(const RowCurve& c, const float* values, float* levels, size_t n) {
    LevelsOfRowImpl(c, values, levels, n);
}
HALVORA_VECTOR_CLONES void LevelsOfRow(const RowCurve& c, const double* values, float* levels, size_t n) {
    LevelsOfRowImpl(c, values, levels, n);
}

bool Finite(double v) { return std::isfinite(v); }

// Which pixels of a row the luminance lift reaches: SkySignalToNoise > 0.25 with the division
// turned into a product, a vector pass (the lift starts from nothing at 0.25, so the side a tie
// falls on does not matter).
template <class NoiseOf>
void MarkLifted(const double* r, const double* g, const double* b, size_t n, double sky, NoiseOf noiseOf,
                unsigned char* lit) {
HALVORA_IVDEP
    for (size_t i = 0; i < n; ++i) {
        const double Y = 0.2126 * r[i] + 0.7152 * g[i] + 0.0722 * b[i];
        const double s = Y - sky;
        const double m = std::max(std::max(r[i] - sky, g[i] - sky), b[i] - sky);
        lit[i] = std::max(s, 0.75 * m) > 0.25 * std::max(noiseOf(s), 1e-12);
    }
}

// The lift of the lifted pixels without a core tint, the common path of BlendTowardLuminance step
// for step over compact arrays, so that it runs in vector lanes. It stores the values its
// conditions test, and the caller takes its result only where the per-pixel form would have reached
// the same end (any other pixel takes the per-pixel form), so the values are the same.
struct LiftInput {
    const double *R, *G, *B, *Y, *L;
    const float *Lr, *Lg, *Lb;
};
struct LiftOutput {
    double *R, *G, *B, *Snr, *W, *M;
};

template <class NoiseOf>
[[gnu::always_inline]] inline void LiftLanes(const Stretch::Curve& c, double sky, double Ls, double blend,
                                             NoiseOf noiseOf, const LiftInput& in, const LiftOutput& out, size_t n) {
    using stretch_detail::Clamp;
    using stretch_detail::Smooth;
    const double lower = std::max(Ls - 0.02, 0.025), dataMax = c.DataMax, floor = c.DataMax * 1e-9;
HALVORA_IVDEP
    for (size_t k = 0; k < n; ++k) {
        const double r = in.R[k], g = in.G[k], b = in.B[k], Y = in.Y[k], L = in.L[k];
        const double s = Y - sky;
        const double snr = std::max(s, 0.75 * std::max(std::max(r - sky, g - sky), b - sky)) /
                           std::max(noiseOf(s), 1e-12);
        const double w = Clamp((snr - 0.25) / 1.35, 0, 1) * Clamp((L - lower) / 0.055, 0, 1);
        const double q = std::max(L - Ls, 0.0) / std::max(s, floor);
        const double h0 = std::max((r - sky) * q + Ls, 0.0), h1 = std::max((g - sky) * q + Ls, 0.0),
                     h2 = std::max((b - sky) * q + Ls, 0.0);
        const double t = Clamp((std::max(std::max(r, g), b) / dataMax - 0.4) / 0.45, 0, 1);
        const double weight = blend * Smooth(w) * (1 - 0.85 * Smooth(t));
        const double l0 = in.Lr[k], l1 = in.Lg[k], l2 = in.Lb[k];
        out.R[k] = Clamp(l0 + (h0 - l0) * weight, 0, 1);
        out.G[k] = Clamp(l1 + (h1 - l1) * weight, 0, 1);
        out.B[k] = Clamp(l2 + (h2 - l2) * weight, 0, 1);
        out.Snr[k] = snr, out.W[k] = w, out.M[k] = std::max(std::max(h0, h1), h2);
    }
}

HALVORA_VECTOR_CLONES void LiftLanesNoise(const Stretch::Curve& c, double sky, double Ls, double blend, double noise,
                                          const LiftInput& in, const LiftOutput& out, size_t n) {
    LiftLanes(c, sky, Ls, blend, [noise](double) { return noise; }, in, out, n);
}

HALVORA_VECTOR_CLONES void LiftLanesFloor(const Stretch::Curve& c, double sky, double Ls, double blend, double floor,
                                          const LiftInput& in, const LiftOutput& out, size_t n) {
    LiftLanes(c, sky, Ls, blend, [floor](double s) { return std::max(floor, 0.1 * s); }, in, out, n);
}


}  // namespace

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
    // The row form where the curve's constants fit single precision with room to spare; a
    // hyperbolic curve must span at least a quarter in its logarithm so that the float rounding
    // of the logarithm stays far below an output step.
    const double range = c_.White - c_.Black;
    const bool plain = Finite(c_.DataMax) && c_.DataMax >= 1e-30 && c_.DataMax <= 1e30 && Finite(c_.Black) &&
                       Finite(range) && range >= 1e-30 && Finite(c_.Midtone) && c_.Midtone > 0 && c_.Midtone < 1;
    RowCurve r;
    r.invDataMax = 1 / c_.DataMax;
    r.black = c_.Black;
    r.invRange = 1 / range;
    r.m = static_cast<float>(beta > 0 && c_.Midtone == 0.5 ? 0.5 : c_.Midtone);
    r.mA = r.m - 1;
    r.mB = 2 * r.m - 1;
    if (beta > 0) {
        r.beta = beta;
        r.toe = toe;
        if (identityHyperbolic_) {
            r.kind = RowCurve::Identity;
        } else if (beta <= 1e15 && denom_ >= 0.25 && Finite(a_) && Finite(denom_)) {
            r.kind = shape_ == Shape::Ends ? RowCurve::Ends : RowCurve::Toe;
            r.a = static_cast<float>(a_);
            r.invDenom = static_cast<float>(1 / denom_);
            r.invToe = shape_ == Shape::Toe ? static_cast<float>(1 / toe) : 0.0f;
            r.toeScale = static_cast<float>(a_ / denom_);
        }
    } else if (c_.Toe > 1e-9) {
        r.kind = RowCurve::MidtonesToe;
        r.k = static_cast<float>(std::min(c_.Toe / 0.52, 0.5));
        r.invK = 1 / r.k;
    } else {
        r.kind = RowCurve::Midtones;
    }
    if (!plain) r.kind = RowCurve::Scalar;
    rows_ = r;
}

void StretchLevels::LevelRow(const float* values, float* levels, size_t n) const {
    if (rows_.kind == RowCurve::Scalar) {
        for (size_t i = 0; i < n; ++i) levels[i] = static_cast<float>(Level(values[i]));
        return;
    }
    LevelsOfRow(rows_, values, levels, n);
}

void StretchLevels::LevelRow(const double* values, float* levels, size_t n) const {
    if (rows_.kind == RowCurve::Scalar) {
        for (size_t i = 0; i < n; ++i) levels[i] = static_cast<float>(Level(values[i]));
        return;
    }
    LevelsOfRow(rows_, values, levels, n);
}

void StretchLevels::LevelRgbRow(const double* r, const double* g, const double* b, size_t n, double blend,
                                double coreTint, const float* coreRgb, double* outR, double* outG,
                                double* outB) const {
    // Per worker, reused row after row.
    thread_local std::vector<float> lr, lg, lb, lum;
    thread_local std::vector<double> ys;
    thread_local std::vector<size_t> lifted;
    thread_local std::vector<unsigned char> flags;
    lr.resize(n), lg.resize(n), lb.resize(n);
    LevelRow(r, lr.data(), n);
    LevelRow(g, lg.data(), n);
    LevelRow(b, lb.data(), n);
    const float *fr = lr.data(), *fg = lg.data(), *fb = lb.data();
HALVORA_IVDEP
    for (size_t i = 0; i < n; ++i) outR[i] = fr[i], outG[i] = fg[i], outB[i] = fb[i];
    if (blend <= 0 && coreTint <= 0) return;
    // Only pixels clear of the sky's noise are lifted: their luminance levels in one row pass. The
    // lift scales each channel's excess over the sky by (L - sky level) / (Y - sky), which a
    // rounding of L magnifies where a channel's excess dwarfs the luminance's: those pixels take
    // Level itself.
    flags.resize(n);
    const double noise = c_.Noise * c_.DataMax, floor = c_.DataMax * 1e-6;
    unsigned char* const lit = flags.data();
    if (c_.Noise > 0) {
        MarkLifted(r, g, b, n, sky_, [noise](double) { return noise; }, lit);
    } else {
        MarkLifted(r, g, b, n, sky_, [floor](double s) { return std::max(floor, 0.1 * s); }, lit);
    }
    const double sky = sky_;
    ys.clear();
    lifted.clear();
    for (size_t i = 0; i < n; ++i) {
        if (!lit[i]) continue;
        ys.push_back(0.2126 * r[i] + 0.7152 * g[i] + 0.0722 * b[i]);
        lifted.push_back(i);
    }
    lum.resize(ys.size());
    LevelRow(ys.data(), lum.data(), ys.size());
    if (coreTint <= 0) {
        // Without a core tint the lift runs in vector lanes over the lifted pixels gathered side
        // by side; a pixel whose per-pixel form ends elsewhere (no lift, or the highlight
        // compression) takes that form.
        const size_t m = lifted.size();
        thread_local std::vector<double> cr, cg, cb, cl, oR, oG, oB, snr, wt, top;
        thread_local std::vector<float> clr, clg, clb;
        for (auto* v : {&cr, &cg, &cb, &cl, &oR, &oG, &oB, &snr, &wt, &top}) v->resize(m);
        clr.resize(m), clg.resize(m), clb.resize(m);
        for (size_t k = 0; k < m; ++k) {
            const size_t i = lifted[k];
            cr[k] = r[i], cg[k] = g[i], cb[k] = b[i], clr[k] = lr[i], clg[k] = lg[i], clb[k] = lb[i];
            const double s = ys[k] - sky;
            const double excess = std::max({std::fabs(r[i] - sky), std::fabs(g[i] - sky), std::fabs(b[i] - sky)});
            cl[k] = s > 0.25 * excess ? static_cast<double>(lum[k]) : Level(ys[k]);
        }
        const LiftInput in{cr.data(), cg.data(), cb.data(), ys.data(), cl.data(), clr.data(), clg.data(), clb.data()};
        const LiftOutput out{oR.data(), oG.data(), oB.data(), snr.data(), wt.data(), top.data()};
        if (c_.Noise > 0) {
            LiftLanesNoise(c_, sky, skyLevel_, blend, noise, in, out, m);
        } else {
            LiftLanesFloor(c_, sky, skyLevel_, blend, floor, in, out, m);
        }
        for (size_t k = 0; k < m; ++k) {
            const size_t i = lifted[k];
            const double L = cl[k];
            if (snr[k] <= 0.25 || L <= 1e-6 || wt[k] <= 0) continue;  // the channel levels stand
            if (top[k] > 0.92 && L < 0.999 && top[k] - L > 1e-6) {
                const Stretch::Rgb o = stretch_detail::BlendTowardLuminance(
                    c_, r[i], g[i], b[i], lr[i], lg[i], lb[i], ys[k], L, sky, blend, coreTint, 1.0, 1.0, 1.0,
                    [this] { return skyLevel_; });
                outR[i] = o.R, outG[i] = o.G, outB[i] = o.B;
            } else {
                outR[i] = oR[k], outG[i] = oG[k], outB[i] = oB[k];
            }
        }
        return;
    }
    for (size_t k = 0; k < lifted.size(); ++k) {
        const size_t i = lifted[k];
        const double s = ys[k] - sky;
        const double excess = std::max({std::fabs(r[i] - sky), std::fabs(g[i] - sky), std::fabs(b[i] - sky)});
        const double L = s > 0.25 * excess ? static_cast<double>(lum[k]) : Level(ys[k]);
        const double tr = coreRgb ? coreRgb[i * 3] : 1.0, tg = coreRgb ? coreRgb[i * 3 + 1] : 1.0,
                     tb = coreRgb ? coreRgb[i * 3 + 2] : 1.0;
        const Stretch::Rgb o = stretch_detail::BlendTowardLuminance(c_, r[i], g[i], b[i], lr[i], lg[i], lb[i], ys[k], L,
                                                                    sky, blend, coreTint, tr, tg, tb,
                                                                    [this] { return skyLevel_; });
        outR[i] = o.R, outG[i] = o.G, outB[i] = o.B;
    }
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
