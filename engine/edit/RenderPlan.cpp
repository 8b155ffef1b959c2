/*
 * Turns a layer's look into a Plan of lookup tables, gains and flags, then uses it to render rows
 * of pixels to interleaved RGB floats. Plan::Of runs once per look, and RenderBand reads its
 * result for each band, passing row arrays of doubles through stretch, mask, curves and colour
 * steps in a fixed order. The hue maths exists twice, per pixel and as row loops without branches,
 * and the two forms must stay in step. ComposeBand renders the sky and stars bands and screens
 * them together; ToWordsRow and ToBgraRow convert the floats to integers.
 */
#include "engine/edit/RenderPlan.h"

#include "engine/edit/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace halvora::engine::edit {
namespace {

// NaN comes out as lo, so a broken setting or pixel ends at the lower bound instead of spreading
// through the later arithmetic.
double Clamp(double v, double lo, double hi) { return std::isnan(v) ? lo : std::min(std::max(v, lo), hi); }

// Circular distance of hue h from sector i, in sectors.
double SectorDistance(double h, int i) {
    double d = std::fabs(h - i);
    // Hue is a ring of six sectors, so no distance exceeds 3: for h = 5.5 and sector 0 the plain
    // difference 5.5 becomes 0.5.
    if (d > 3) d = 6 - d;
    return d;
}

// Returns false for a pixel that is practically grey, where the division by chroma in HueOf would
// be meaningless. h is then left unset, so callers must return their neutral value before reading
// it.
bool HueAndChroma(double r, double g, double b, double& h) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double c = mx - mn;
    if (c < 1e-6) return false;
    h = HueOf(r, g, b, c, mx);
    return true;
}

}  // namespace

// Settles everything that depends on the look but not on the pixel, so that the row loops only
// read tables and numbers. Optional members stay empty when their setting is neutral or the layer
// is mono, and RenderBand skips those steps. CoreTint, ChannelLevels, ChannelStretch and
// HaloMagenta are not set here.
Plan Plan::Of(const Stretch::Curve& fit, const LayerLook& look, int planeCount, LayerKind kind) {
    Plan plan;
    plan.StretchFit = fit;
    plan.Levels = StretchLevels(fit);
    const bool stars = kind == LayerKind::Stars;
    const Lut base = look.Master->BuildLut(kLutSteps);
    // The limit of 0.95 keeps the contrast curve below rising: its slope is 1 − c·cos(2πx), which
    // stays positive only while c is within ±1.
    const double c = Clamp(look.Contrast, -0.95, 0.95);
    const double k = Clamp(look.HighlightCompress, 0, 1);
    if (c != 0 || (stars && k > 0)) {
        // Contrast and the stars' compression are folded into the master table: each entry
        // reshapes its input x first and then looks up the user's curve there. They therefore cost
        // nothing per pixel and act before the master curve.
        plan.MasterLut.resize(kLutSteps + 1);
        for (int i = 0; i <= kLutSteps; ++i) {
            double x = static_cast<double>(i) / kLutSteps;
            if (stars && k > 0) {
                // The exponent falls from 1 + 2.8k at black to 1 at x = 0.78, so faint star levels
                // sink while bright ones stay. With k = 1 and x = 0.39, f is 0.5, the exponent 1.7
                // and the result about 0.20.
                const double f = Clamp(x / 0.78, 0, 1);
                x = std::pow(x, 1 + 2.8 * k * (1 - f) * (1 - f));
            }
            // An S-curve that fixes 0, 0.5 and 1. With c = 0.5, x = 0.25 drops to about 0.170 and
            // x = 0.75 rises to about 0.830; a negative c flattens instead.
            if (c != 0) x = Clamp(x - c * std::sin(2 * std::numbers::pi * x) / (2 * std::numbers::pi), 0, 1);
            plan.MasterLut[i] = Lookup(base, x);
        }
    } else {
        plan.MasterLut = base;
    }
    plan.ChannelLuts = {look.Red->BuildLut(kLutSteps), look.Green->BuildLut(kLutSteps),
                        look.Blue->BuildLut(kLutSteps)};
    plan.IsColour = planeCount == 3;
    if (plan.IsColour && look.HasHueLum()) {
        // The order red, yellow, green, cyan, blue, magenta must match the sector numbers of
        // HueOf, where 0 is red and each step is 60 degrees.
        plan.LumBySector = {look.LumRed, look.LumYellow, look.LumGreen, look.LumCyan, look.LumBlue, look.LumMagenta};
    }
    if (plan.IsColour && look.HasHueShift()) {
        plan.HueBySector = {look.HueRed, look.HueYellow, look.HueGreen, look.HueCyan, look.HueBlue, look.HueMagenta};
    }
    if (plan.IsColour && look.HasColourBalance()) plan.ColourGains = BalanceGains(look.Temperature, look.Tint);
    plan.Saturation = look.Saturation;
    plan.SatBySector = {look.SatRed, look.SatYellow, look.SatGreen, look.SatCyan, look.SatBlue, look.SatMagenta};
    // A deviation of up to 1e-4 counts as neutral, which spares the row the hue calculation.
    for (double s : plan.SatBySector) plan.HasSectorSat = plan.HasSectorSat || std::fabs(s - 1) > 1e-4;
    plan.ColorKeep = look.IsPreStretched ? 0 : Clamp(look.ColorKeep, 0, 1);
    plan.CoreSoftness = stars ? Clamp(look.CoreSoftness, 0, 1) : 0;
    // For stars the compression already sits in the master table, so it is cleared here and cannot
    // be applied a second time.
    plan.HighlightCompress = stars ? 0 : k;
    plan.ScnrAmount = Clamp(look.ScnrAmount, 0, 1);
    // Decides whether the colour steps are held back near the sky background; stars and
    // pre-stretched layers get them at full weight.
    plan.IsLinearSky = !stars && !look.IsPreStretched;
    plan.ScnrMaximum = look.ScnrMode == ScnrMethod::MaximumNeutral;
    plan.KeepBrightness = look.KeepBrightness;
    plan.ScnrMagenta = look.ScnrMagenta;
    plan.StarReduceHalo = look.StarReduceMode == StarReduceMethod::Halo;
    // Has to come after the tables are final, since the flags let RenderBand replace a table
    // lookup by a plain clamp.
    plan.MasterIsIdentity = IsIdentity(plan.MasterLut);
    for (size_t c = 0; c < 3; ++c) plan.ChannelIsIdentity[c] = IsIdentity(plan.ChannelLuts[c]);
    return plan;
}

// The comparison is exact, so a table that differs in one entry by a single rounding still goes
// through the lookup. A table of another size is never taken for the identity.
bool Plan::IsIdentity(const Lut& table) {
    if (table.size() != static_cast<size_t>(kLutSteps) + 1) return false;
    for (int i = 0; i <= kLutSteps; ++i)
        if (table[static_cast<size_t>(i)] != static_cast<float>(i) / static_cast<float>(kLutSteps)) return false;
    return true;
}

// Temperature moves red and blue in opposite directions, and tint moves green against both. At
// temperature 1 and tint 0 the raw gains are about 1.366, 1 and 0.732. Dividing them by their own
// luminance removes the common brightness change and leaves the colour shift.
std::array<double, 3> Plan::BalanceGains(double temperature, double tint) {
    const double t = Clamp(temperature, -1, 1), n = Clamp(tint, -1, 1);
    const double r = std::exp2(0.45 * t + 0.2 * n), g = std::exp2(-0.25 * n), b = std::exp2(-0.45 * t + 0.2 * n);
    const double y = Lum(r, g, b);
    return {r / y, g / y, b / y};
}

// Hue in sectors, in [0, 6). The caller must pass a chroma c above 0, and max must be exactly one
// of the three channels, because the branches compare for equality.
double HueOf(double r, double g, double b, double c, double max) {
    double h;
    if (r == max) h = (g - b) / c;
    else if (g == max) h = (b - r) / c + 2;
    else h = (r - g) / c + 4;
    // With red largest and blue above green the quotient is negative: (1, 0, 0.5) gives −0.5,
    // which wraps to 5.5, between magenta and red.
    if (h < 0) h += 6;
    // A tiny negative hue plus 6 can round to exactly 6, which would be a sector that does not
    // exist.
    if (h >= 6) h -= 6;
    return h;
}

double SectorSat(int sector, const Plan& plan) { return plan.SatBySector[static_cast<size_t>(sector % 6)]; }

// Blends the settings of the two sectors around the hue with a smoothstep, so the multiplier has
// no kinks at sector centres. A hue of 5.25 lies between magenta and red: s is 0.156, hence about
// 84 % magenta's setting and 16 % red's. Grey pixels get 1.
double HueSaturationMultiplier(const Plan& plan, double r, double g, double b) {
    double h;
    if (!HueAndChroma(r, g, b, h)) return 1;
    const int o = std::min(static_cast<int>(h), 5);
    const double f = h - o, s = f * f * (3 - 2 * f);
    return SectorSat(o, plan) + (SectorSat((o + 1) % 6, plan) - SectorSat(o, plan)) * s;
}

// Adds up each moved sector's deviation from 1, weighted by closeness to the hue. The share's
// argument falls from 1 at the sector's centre to 0 at 1.5 sectors away, so neighbours overlap: at
// hue 0.5 both red and yellow enter with 2/3. The shares are not normalised, so equal settings in
// adjacent sectors can add up to more than either alone.
double HueReach(const std::array<double, 6>& values, double r, double g, double b) {
    double h;
    if (!HueAndChroma(r, g, b, h)) return 1;
    double result = 1;
    for (int i = 0; i < 6; ++i) {
        if (values[i] != 1) result += (values[i] - 1) * Smooth(1 - SectorDistance(h, i) / 1.5);
    }
    return result;
}

// The same weighting as HueReach, but around a neutral 0. Because overlapping shares can add up,
// the sum is limited to one sector either way.
double HueOffset(const std::array<double, 6>& values, double r, double g, double b) {
    double h;
    if (!HueAndChroma(r, g, b, h)) return 0;
    double result = 0;
    for (int i = 0; i < 6; ++i) {
        if (values[i] != 0) result += values[i] * Smooth(1 - SectorDistance(h, i) / 1.5);
    }
    return Clamp(result, -1, 1);
}

// Rebuilds the colour at the new hue with the old luminance and, where it fits in [0, 1], the old
// chroma. A grey pixel has no hue to turn and comes back as it was.
std::array<double, 3> TurnHue(double r, double g, double b, double shift) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double c = mx - mn;
    if (!(c > 0)) return {r, g, b};
    const double h = HueOf(r, g, b, c, mx);
    // fmod keeps the sign of its argument, so 6 is added before the second one: hue 0.3 turned by
    // −1 gives −0.7 and ends at 5.3.
    const double turned = std::fmod(std::fmod(h + shift, 6.0) + 6.0, 6.0);
    // The middle channel of the fully saturated colour at this hue. For 5.3 it is 0.7, and case 5
    // then builds (1, 0, 0.7), whose hue is 5.3 again.
    const double X = 1 - std::fabs(std::fmod(turned, 2.0) - 1);
    double p[3];
    switch (std::min(static_cast<int>(turned), 5)) {
        case 0: p[0] = 1, p[1] = X, p[2] = 0; break;
        case 1: p[0] = X, p[1] = 1, p[2] = 0; break;
        case 2: p[0] = 0, p[1] = 1, p[2] = X; break;
        case 3: p[0] = 0, p[1] = X, p[2] = 1; break;
        case 4: p[0] = X, p[1] = 0, p[2] = 1; break;
        default: p[0] = 1, p[1] = 0, p[2] = X; break;
    }
    const double l = Lum(p[0], p[1], p[2]);
    const double Y = Lum(r, g, b);
    // The darkest channel will be Y − c·l and the brightest Y + c·(1 − l). If either would leave
    // [0, 1], chroma is reduced rather than the channel clipped, which would change luminance.
    // With l = 0.5, Y = 0.2 and c = 0.6 the darkest would be −0.1, so c becomes 0.4 and the
    // darkest 0. The second test can only lower c further, so the first still holds.
    if (c * l > Y) c = Y / std::max(l, 1e-9);
    if (c * (1 - l) > 1 - Y) c = (1 - Y) / std::max(1 - l, 1e-9);
    const double base = Y - c * l;
    return {Clamp(c * p[0] + base, 0, 1), Clamp(c * p[1] + base, 0, 1), Clamp(c * p[2] + base, 0, 1)};
}

// A row through an identity table, and through a curve's table: Plan::Lookup step for step, the
// end step hoisted so that both neighbours are read for every lane.
HALVORA_VECTOR_CLONES void PassRow(double* x, size_t n) {
    for (size_t i = 0; i < n; ++i) x[i] = Plan::Pass(x[i]);
}

HALVORA_VECTOR_CLONES void LookupRow(const float* table, size_t size, double* x, size_t n) {
    // With fewer than two entries there is no pair to interpolate and the index below would go
    // negative; the upper limit keeps indices within int32_t. Both cases take the per-pixel form.
    if (size < 2 || size > (size_t{1} << 30)) {
        for (size_t i = 0; i < n; ++i) x[i] = Plan::Lookup(table, size, x[i]);
        return;
    }
    const int32_t last = static_cast<int32_t>(size) - 1;
    const float end = table[last];
    HALVORA_IVDEP
    for (size_t i = 0; i < n; ++i) {
        // NaN is replaced before the conversion to an integer, which is undefined for NaN.
        const double v = std::isnan(x[i]) ? 0.0 : std::min(std::max(x[i], 0.0), 1.0);
        const double p = static_cast<double>(size - 1) * v;
        const int32_t step = static_cast<int32_t>(p);
        // At x = 1 the step is the last entry, which has no right neighbour. The index stops one
        // short so that both reads stay inside the table, and the result is then taken from end.
        // With 5 entries, x = 0.6 gives p = 2.4 and lands 0.4 of the way from entry 2 to entry 3.
        const int32_t k = std::min(step, last - 1);
        const float a = table[k], b = table[k + 1];
        const float inner = static_cast<float>(a + (b - a) * (p - static_cast<double>(k)));
        x[i] = step < last ? inner : end;
    }
}

namespace {

constexpr double kOpen = -std::numeric_limits<double>::infinity(), kShut = std::numeric_limits<double>::infinity();

// HueOf as selections, for the row loops.
[[gnu::always_inline]] inline double HueLane(double r, double g, double b, double c, double mx) {
    // All three candidates are computed for every lane. With c = 0 they are not finite, so callers
    // must replace or discard the result for grey pixels.
    const double fromRed = (g - b) / c, fromGreen = (b - r) / c + 2, fromBlue = (r - g) / c + 4;
    double h = r == mx ? fromRed : (g == mx ? fromGreen : fromBlue);
    h = h < 0 ? h + 6 : h;
    return h >= 6 ? h - 6 : h;
}

// Smooth(1 − SectorDistance(h, i) / 1.5): how much of sector i's setting hue h takes.
[[gnu::always_inline]] inline double ShareLane(double h, double i) {
    const double d0 = std::fabs(h - i);
    const double d = d0 > 3 ? 6 - d0 : d0;
    return Smooth(1 - d / 1.5);
}

// A lane cannot select on a value outside the loop, nor (with GCC 12) on several conditions at
// once: a switch of the look becomes a gate that a value in [0, 1], never NaN, is compared with
// (every pixel passes at −∞, none at +∞), and joint conditions one test of a minimum. The values
// here are display values (in [0, 1], finite), so each test holds exactly when the per-pixel
// form's does.
inline double Gate(bool open) { return open ? kOpen : kShut; }

}  // namespace

// HueSaturationMultiplier of n pixels.
HALVORA_VECTOR_CLONES void HueSaturationRow(const Plan& plan, const double* r, const double* g, const double* b,
                                            double* out, size_t n) {
    const double* sat = plan.SatBySector.data();
    HALVORA_IVDEP
    for (size_t i = 0; i < n; ++i) {
        const double R = r[i], G = g[i], B = b[i];
        const double mx = std::max(std::max(R, G), B), mn = std::min(std::min(R, G), B), c = mx - mn;
        const bool grey = c < 1e-6;
        const double h = grey ? 0.0 : HueLane(R, G, B, c, mx);
        // Keeps the index inside the table of six; h is already 0 for grey pixels, so no NaN
        // reaches the conversion.
        const int32_t o = std::max(std::min(static_cast<int32_t>(h), 5), 0);
        const double f = h - o, s = f * f * (3 - 2 * f);
        const int32_t next = o == 5 ? 0 : o + 1;
        const double v = sat[o] + (sat[next] - sat[o]) * s;
        out[i] = grey ? 1.0 : v;
    }
}

namespace {

// The sectors a hue setting moves, in order: the per-pixel sums take only these.
struct Sectors {
    // Index holds doubles because it is subtracted from the hue in the lanes. Only the first Count
    // entries of both arrays count.
    int Count = 0;
    double Index[6] = {}, Value[6] = {};
};

// start + Σ value × sector share over the first N moved sectors, in their order.
template <int N>
[[gnu::always_inline]] inline double SectorSum(double start, const Sectors& s, double h) {
    double result = start;
#pragma GCC unroll 6
    for (int j = 0; j < N; ++j) result += s.Value[j] * ShareLane(h, s.Index[j]);
    return result;
}

// Multiplies all three channels by one factor, which keeps their ratios and so the hue. The weight
// grows with saturation c / mx, its argument reaching 1 at 0.6; on a linear sky it also fades in
// with luminance above K over the width Wd, which spares the background.
template <int N>
[[gnu::always_inline]] inline void LuminanceLanes(const Sectors& sectors, double linear, double K, double Wd,
                                                  double* r, double* g, double* b, size_t n) {
    // A local copy of doubles cannot overlap the rows written below, so its values need not be
    // read again after each store.
    const Sectors s = sectors;
    HALVORA_IVDEP
    for (size_t i = 0; i < n; ++i) {
        const double R = r[i], G = g[i], B = b[i];
        const double mx = std::max(std::max(R, G), B), c = mx - std::min(std::min(R, G), B);
        const double result = SectorSum<N>(1, s, HueLane(R, G, B, c, mx));
        const double w0 = Smooth(c / mx / 0.6);
        const double w = R >= linear ? w0 * Smooth((Lum(R, G, B) - K) / Wd) : w0;
        const double E0 = 1 + (result - 1) * w;
        // Only brightening is limited: it eases off as the largest channel goes from 0.6 to 1, and
        // 1 / mx stops that channel at 1. At mx = 0.8 the factor can be at most 1.25. Darkening is
        // taken as it is.
        const double E = E0 > 1 ? std::min(1 + Smooth((1 - mx) / 0.4) * (E0 - 1), 1 / mx) : E0;
        // One test for two conditions, chroma above 1e-4 and brightness above 1e-6. Where it
        // fails, the divisions above may have given NaN, and the untouched channel is written
        // instead.
        const bool applies = std::min(c - 1e-4, mx - 1e-6) > 0;
        r[i] = applies ? R * E : R;
        g[i] = applies ? G * E : G;
        b[i] = applies ? B * E : B;
    }
}

// Computes the turn but leaves the colours alone; RenderBand applies it afterwards through
// TurnHue. The saturation weight has its full argument at 0.35 here, earlier than the 0.6 for
// luminance.
template <int N>
[[gnu::always_inline]] inline void TurnLanes(const Sectors& sectors, double linear, double K, double Wd,
                                             const double* r, const double* g, const double* b, double* turn,
                                             size_t n) {
    const Sectors s = sectors;
    HALVORA_IVDEP
    for (size_t i = 0; i < n; ++i) {
        const double R = r[i], G = g[i], B = b[i];
        const double mx = std::max(std::max(R, G), B), c = mx - std::min(std::min(R, G), B);
        const double offset = Clamp(SectorSum<N>(0, s, HueLane(R, G, B, c, mx)), -1, 1);
        const double w0 = Smooth(c / mx / 0.35);
        const double w = R >= linear ? w0 * Smooth((Lum(R, G, B) - K) / Wd) : w0;
        const bool applies = std::min(c - 1e-4, mx - 1e-6) > 0;
        turn[i] = applies ? offset * w : 0.0;
    }
}

}  // namespace

// The hue's own luminance of n pixels (the per-pixel step with HueReach), in place.
HALVORA_VECTOR_CLONES void HueLuminanceRow(const std::array<double, 6>& values, bool linearSky, double K, double Wd,
                                           double* r, double* g, double* b, size_t n) {
    Sectors s;
    // Stores deviations from 1, so that a sum started at 1 equals HueReach. Settings 1, 1.3, 1, 1,
    // 1, 0.8 give two entries: sector 1 with 0.3 and sector 5 with −0.2.
    for (int k = 0; k < 6; ++k)
        if (values[static_cast<size_t>(k)] != 1) s.Index[s.Count] = k, s.Value[s.Count++] = values[static_cast<size_t>(k)] - 1;
    const double linear = Gate(linearSky);
    // Each count has its own instance, so the sum over the sectors has a fixed length inside the
    // vector loop.
    switch (s.Count) {
        case 0: LuminanceLanes<0>(s, linear, K, Wd, r, g, b, n); break;
        case 1: LuminanceLanes<1>(s, linear, K, Wd, r, g, b, n); break;
        case 2: LuminanceLanes<2>(s, linear, K, Wd, r, g, b, n); break;
        case 3: LuminanceLanes<3>(s, linear, K, Wd, r, g, b, n); break;
        case 4: LuminanceLanes<4>(s, linear, K, Wd, r, g, b, n); break;
        case 5: LuminanceLanes<5>(s, linear, K, Wd, r, g, b, n); break;
        default: LuminanceLanes<6>(s, linear, K, Wd, r, g, b, n); break;
    }
}

// The hue turn of n pixels (the per-pixel step's HueOffset × weight), 0 where none applies.
HALVORA_VECTOR_CLONES void HueTurnRow(const std::array<double, 6>& values, bool linearSky, double K, double Wd,
                                      const double* r, const double* g, const double* b, double* turn, size_t n) {
    Sectors s;
    // The neutral turn is 0, so the values are stored as they are and the sum starts at 0.
    for (int k = 0; k < 6; ++k)
        if (values[static_cast<size_t>(k)] != 0) s.Index[s.Count] = k, s.Value[s.Count++] = values[static_cast<size_t>(k)];
    const double linear = Gate(linearSky);
    switch (s.Count) {
        case 0: TurnLanes<0>(s, linear, K, Wd, r, g, b, turn, n); break;
        case 1: TurnLanes<1>(s, linear, K, Wd, r, g, b, turn, n); break;
        case 2: TurnLanes<2>(s, linear, K, Wd, r, g, b, turn, n); break;
        case 3: TurnLanes<3>(s, linear, K, Wd, r, g, b, turn, n); break;
        case 4: TurnLanes<4>(s, linear, K, Wd, r, g, b, turn, n); break;
        case 5: TurnLanes<5>(s, linear, K, Wd, r, g, b, turn, n); break;
        default: TurnLanes<6>(s, linear, K, Wd, r, g, b, turn, n); break;
    }
}

// The band renderer runs each step over a whole row before the next, so the common steps are
// plain loops over arrays that vectorise (each lane computes what the pixel-by-pixel form did, in
// the same order, so the values are the same); the steps with per-pixel branching on the hue run
// per pixel. The row arrays never overlap, which the loops tell the compiler. Built for
// the baseline and for AVX2, chosen at load.
HALVORA_VECTOR_CLONES
void RenderBand(const LayerView& view, const Plan& plan, int32_t x0, int32_t y0, int32_t width, int32_t rows,
                float* output, const float* ratioMask, size_t ratioOffset, const BandBase* base) {
    // Kept values are three channels taken after the channel curves, which only a colour plan
    // runs.
    if (base && !plan.IsColour) base = nullptr;
    const Stretch::Curve& fit = plan.StretchFit;
    const StretchLevels& levels = plan.Levels;
    const double P = fit.DataMax;
    const double u = fit.Median * P;
    // The floor keeps the noise unit t usable as a divisor when the measured noise is zero.
    const double t = std::max(fit.Noise * P, P * 1e-7);
    const double v = levels.Level(u + 1.2 * t);
    const bool colour = view.IsColour();
    // v is the display level of a pixel 1.2 noise units above the sky median; K and Wd place the
    // fade-in of the hue steps around it. For v = 0.2 they are 0.185 and 0.09; for v = 0.1 the
    // width stays at its minimum of 0.055.
    const double K = v - 0.015, Wd = std::max(0.45 * v, 0.055);
    const bool doSaturation = plan.Saturation != 1 || plan.HasSectorSat;
    const float* tint = plan.CoreTint ? plan.CoreTint->data() : nullptr;
    const size_t n = static_cast<size_t>(width);
    // Row arrays per worker, reused band after band.
    thread_local std::vector<double> balanced[3], level[3];
    thread_local std::vector<float> channel[3], mono;
    thread_local std::vector<unsigned char> black;
    for (int c = 0; c < 3; ++c) level[c].resize(n);
    black.resize(n);
    if (colour) {
        for (auto& c : balanced) c.resize(n);
        if (plan.ChannelLevels)
            for (auto& c : channel) c.resize(n);
    } else {
        mono.resize(n);
    }
    // A colour look over a mono view treats its three equal channels apart.
    const bool channels3 = colour || plan.IsColour;
    double* lr = level[0].data();
    double* lg = level[1].data();
    double* lb = level[2].data();
    unsigned char* dark = black.data();
    // The master and channel curves: an identity table only clamps and rounds to float.
    const auto curve = [n](const Plan::Lut& table, bool identity, double* x) {
        if (identity) {
            PassRow(x, n);
        } else {
            LookupRow(table.data(), table.size(), x, n);
        }
    };

    for (int32_t row = 0; row < rows; ++row) {
        // The band's columns of one row are side by side in the planes.
        const size_t first = view.IndexOf(x0, y0 + row);
        // The mask is addressed by pixel with the band's width as its row length, so ratioOffset
        // must be the number of mask pixels before this band. With width 100 and offset 3200, row
        // 2 starts at 3400; the tint has three values per pixel and starts at 10200.
        const size_t maskRow = ratioOffset + static_cast<size_t>(row) * width;
        const float* q = ratioMask ? ratioMask + maskRow : nullptr;
        const float* p0 = view.Planes[0] + first;
        const int planes = channels3 ? 3 : 1;  // a mono picture's three channels are one
        float* const kept = base ? base->Values + static_cast<size_t>(row) * n * 3 : nullptr;
        unsigned char* const keptBlack = base ? base->Black + static_cast<size_t>(row) * n : nullptr;
        // A kept band skips everything up to and including the channel curves. Its values thus
        // already contain the balance, stretch, ratio mask and curves, and are valid only while
        // those inputs stay the same; the later colour steps run afresh from them.
        if (base && base->Kept) {
            // The kept values are the float levels the steps below made.
            HALVORA_IVDEP
            for (size_t col = 0; col < n; ++col) {
                lr[col] = kept[col * 3], lg[col] = kept[col * 3 + 1], lb[col] = kept[col * 3 + 2];
                dark[col] = keptBlack[col];
            }
        } else {
            // 1. Read.
            if (colour) {
                const float* p1 = view.Planes[1] + first;
                const float* p2 = view.Planes[2] + first;
                double* R = balanced[0].data();
                double* G = balanced[1].data();
                double* B = balanced[2].data();
                HALVORA_IVDEP
                for (size_t col = 0; col < n; ++col) {
                    R[col] = p0[col], G[col] = p1[col], B[col] = p2[col];
                    // Taken from the raw data, since balance and stretch can lift a zero. A pixel
                    // that is exactly 0 in all planes is written as black at the end, whatever the
                    // steps make of it.
                    dark[col] = p0[col] == 0 && p1[col] == 0 && p2[col] == 0;
                }
                // 2. Colour balance fades in from 1 to 4 noise units above the sky.
                if (plan.ColourGains) {
                    const auto& gains = *plan.ColourGains;
                    HALVORA_IVDEP
                    for (size_t col = 0; col < n; ++col) {
                        // Working around the median u leaves the background's own level in place.
                        // At 2.5 noise units above the sky the argument is 0.5, halfway into the
                        // fade.
                        const double s = Smooth(((Lum(R[col], G[col], B[col]) - u) / t - 1) / 3);
                        if (s > 0) {
                            R[col] = (R[col] - u) * ((gains[0] - 1) * s + 1) + u;
                            G[col] = (G[col] - u) * ((gains[1] - 1) * s + 1) + u;
                            B[col] = (B[col] - u) * ((gains[2] - 1) * s + 1) + u;
                        }
                    }
                }
                // 3. Stretch.
                levels.LevelRgbRow(R, G, B, n, plan.ColorKeep, plan.CoreSoftness, tint ? tint + maskRow * 3 : nullptr,
                                   lr, lg, lb);
                // 4. Channel stretch.
                if (plan.ChannelLevels) {
                    const auto& fits = *plan.ChannelLevels;
                    // Reads the balanced data again, not the levels of step 3, which the blend
                    // below then moves toward these by ChannelStretch: 0 keeps the common stretch,
                    // 1 takes the channels' own.
                    for (int c = 0; c < 3; ++c) fits[c].LevelRow(balanced[c].data(), channel[c].data(), n);
                    const double k = plan.ChannelStretch;
                    const float *cr = channel[0].data(), *cg = channel[1].data(), *cb = channel[2].data();
                    HALVORA_IVDEP
                    for (size_t col = 0; col < n; ++col) {
                        lr[col] += (cr[col] - lr[col]) * k;
                        lg[col] += (cg[col] - lg[col]) * k;
                        lb[col] += (cb[col] - lb[col]) * k;
                    }
                }
                // 5. Faint background keeps 16 % of its colour.
                if (plan.IsLinearSky) {
                    // Without a ratio mask the row reads ones.
                    thread_local std::vector<float> ones;
                    if (!q && ones.size() < n) ones.assign(n, 1.0f);
                    const float* qs = q ? q : ones.data();
                    HALVORA_IVDEP
                    for (size_t col = 0; col < n; ++col) {
                        const double Rc = R[col], Gc = G[col], Bc = B[col];
                        // Signal strength in noise units: the luminance's, or 80 % of the
                        // strongest channel's if that is more, so that a source in one colour is
                        // not taken for background.
                        double I = std::max((Lum(Rc, Gc, Bc) - u) / t,
                                            0.8 * std::max(std::max(Rc - u, Gc - u), Bc - u) / t);
                        const double m = qs[col];
                        // Where the ratio mask will brighten a pixel in step 6, its colour is
                        // released as well: I = 0.38 with m = 2 becomes 1.53. Ratios up to 1.02
                        // change nothing.
                        const double raised = std::max(I, I + 1.15 * (m - 1));
                        I = m > 1.02 ? raised : I;
                        // Colour is at 16 % up to I = 0.15 and complete from I = 1.3.
                        const double J = Clamp((I - 0.15) / 1.15, 0, 1);
                        const double L = 0.16 + 0.84 * Smooth(J);
                        const double Y = Lum(lr[col], lg[col], lb[col]);
                        lr[col] = Y + (lr[col] - Y) * L;
                        lg[col] = Y + (lg[col] - Y) * L;
                        lb[col] = Y + (lb[col] - Y) * L;
                    }
                }
            } else {
                levels.LevelRow(p0, mono.data(), n);
                HALVORA_IVDEP
                for (size_t col = 0; col < n; ++col) {
                    lr[col] = mono[col];
                    dark[col] = p0[col] == 0;
                }
                if (channels3) std::copy(lr, lr + n, lg), std::copy(lr, lr + n, lb);
            }
            // 6. Ratio mask.
            if (q) {
                for (int c = 0; c < planes; ++c) {
                    double* x = level[c].data();
                    HALVORA_IVDEP
                    for (size_t col = 0; col < n; ++col) {
                        const double m = q[col];
                        const double scaled = Clamp(x[col] * m, 0, 1);
                        // A ratio of exactly 1 passes the value through without even the clamp, so
                        // unmasked pixels match a render without a mask.
                        x[col] = m != 1 ? scaled : x[col];
                    }
                }
            }
            // 7. Master curve.
            for (int c = 0; c < planes; ++c) curve(plan.MasterLut, plan.MasterIsIdentity, level[c].data());
            // 8. Colour steps: the channel curves, whose float values a band may keep, then the rest.
            if (plan.IsColour)
                for (int c = 0; c < 3; ++c) curve(plan.ChannelLuts[c], plan.ChannelIsIdentity[c], level[c].data());
            // Both curve paths return float values, so storing them as float loses nothing and a
            // later render from the kept band continues with the same numbers.
            if (kept) {
                HALVORA_IVDEP
                for (size_t col = 0; col < n; ++col) {
                    kept[col * 3] = static_cast<float>(lr[col]), kept[col * 3 + 1] = static_cast<float>(lg[col]);
                    kept[col * 3 + 2] = static_cast<float>(lb[col]);
                    keptBlack[col] = dark[col];
                }
            }
        }
        if (plan.IsColour) {
            if (doSaturation) {
                // The hue's own saturation per pixel first, then one loop for any look.
                thread_local std::vector<double> sectors;
                sectors.assign(n, 1.0);
                if (plan.HasSectorSat) HueSaturationRow(plan, lr, lg, lb, sectors.data(), n);
                const double* hueSat = sectors.data();
                // The look's choices as factors of 0 or 1, exact either way, since a lane cannot
                // select on a value outside the loop.
                const double linear = plan.IsLinearSky ? 1.0 : 0.0;
                // G0 is where the softening of bright cores begins: 0.72 with little softness,
                // 0.40 at full softness. It is complete at a luminance of 0.96.
                const double softness = plan.CoreSoftness, G0 = 0.72 - 0.32 * softness, saturation = plan.Saturation;
                const double soft = !plan.IsLinearSky && softness > 0 ? softness : 0.0;
                HALVORA_IVDEP
                for (size_t col = 0; col < n; ++col) {
                    const double r = lr[col], g = lg[col], b = lb[col];
                    const double C = Lum(r, g, b);
                    const double mLinear = Clamp((C - (v - 0.03)) / std::max(0.35 * v, 0.045), 0, 1);
                    // On a linear sky this is the fade above the background, for v = 0.2 from 0.17
                    // to 0.24; otherwise it is 1 and the fade has no effect.
                    const double m = mLinear * linear + (1 - linear);
                    const double F = Clamp((C - G0) / std::max(0.96 - G0, 0.12), 0, 1);
                    const double D = Smooth(m) * (1 - soft * Smooth(F));
                    double E = saturation * hueSat[col];
                    const double raised = 1 + (E - 1) * D;
                    // Only an increase is held back in the background and in soft cores: with D =
                    // 0.5 a factor of 1.8 becomes 1.4. A factor of 0.6 stays, so desaturation
                    // reaches every pixel.
                    E = E >= 1 ? raised : E;
                    lr[col] = Clamp(C + (r - C) * E, 0, 1);
                    lg[col] = Clamp(C + (g - C) * E, 0, 1);
                    lb[col] = Clamp(C + (b - C) * E, 0, 1);
                }
            }
            // The hue's luminance and turn a row at a time (a dark pixel's values are computed but
            // never shown), then the turns and SCNR per pixel.
            if (plan.LumBySector) HueLuminanceRow(*plan.LumBySector, plan.IsLinearSky, K, Wd, lr, lg, lb, n);
            thread_local std::vector<double> turns;
            if (plan.HueBySector) {
                turns.resize(n);
                // Comes after the luminance row, because the turn and its weight are measured on
                // the colours that step leaves behind.
                HueTurnRow(*plan.HueBySector, plan.IsLinearSky, K, Wd, lr, lg, lb, turns.data(), n);
            }
            if (plan.HueBySector || plan.ScnrAmount > 0) {
                for (size_t col = 0; col < n; ++col) {
                    if (dark[col]) continue;
                    double r = lr[col], g = lg[col], b = lb[col];
                    if (plan.HueBySector) {
                        const double s = turns[col];
                        if (std::fabs(s) > 1e-5) {
                            const auto turned = TurnHue(r, g, b, s);
                            r = turned[0], g = turned[1], b = turned[2];
                        }
                    }
                    if (plan.ScnrAmount > 0) {
                        double a = plan.ScnrAmount;
                        const double Y0 = Lum(r, g, b);
                        bool changed = false;
                        if (!plan.ScnrMagenta) {
                            // Green above the neutral value N is pulled toward it by the amount a.
                            // For r = 0.4, g = 0.5, b = 0.2 and a = 0.5 the average N = 0.3 gives
                            // g = 0.4; the maximum N = 0.4 gives 0.45.
                            const double N = plan.ScnrMaximum ? std::max(r, b) : (r + b) / 2;
                            if (g > N) g = g + (N - g) * a, changed = true;
                        } else {
                            const double N = plan.ScnrMaximum ? std::min(r, b) : (r + b) / 2;
                            // On a linear sky the lifting of green weakens with brightness, from
                            // the full amount at v + 0.04 to 35 % of it at v + 0.26.
                            if (plan.IsLinearSky && g < N)
                                a = a * (1 - 0.65 * Clamp((Y0 - (v + 0.04)) / 0.22, 0, 1));
                            if (g < N) g = g + (N - g) * a, changed = true;
                        }
                        // Scales the pixel back to its luminance before the green change. Channels
                        // stop at 1, so a very bright pixel can end slightly darker than it was.
                        if (changed && plan.KeepBrightness) {
                            const double Y1 = Lum(r, g, b);
                            if (Y1 > 1e-6) {
                                const double k = Y0 / Y1;
                                r = std::min(r * k, 1.0), g = std::min(g * k, 1.0), b = std::min(b * k, 1.0);
                            }
                        }
                    }
                    lr[col] = r, lg[col] = g, lb[col] = b;
                }
            }
            // 9. Magenta halos.
            if (plan.HaloMagenta > 0) {
                const double h = plan.HaloMagenta;
                HALVORA_IVDEP
                for (size_t col = 0; col < n; ++col) {
                    // The excess of the weaker of red and blue over green is the magenta part, and
                    // both lose the same amount. With 0.6, 0.3, 0.5 and h = 1 the cut is 0.2,
                    // which leaves 0.4, 0.3, 0.3.
                    const double d = std::min(lr[col], lb[col]) - lg[col];
                    const double cut = d > 0 ? h * d : 0.0;
                    lr[col] -= cut, lb[col] -= cut;
                }
            }
        }
        float* out = output + static_cast<size_t>(row) * n * 3;
        // A mono picture under a mono look only filled the first row array, so that one is written
        // to all three outputs.
        const double* xg = channels3 ? lg : lr;
        const double* xb = channels3 ? lb : lr;
        HALVORA_IVDEP
        for (size_t col = 0; col < n; ++col) {
            const bool none = dark[col];
            out[col * 3] = none ? 0.0f : static_cast<float>(lr[col]);
            out[col * 3 + 1] = none ? 0.0f : static_cast<float>(xg[col]);
            out[col * 3 + 2] = none ? 0.0f : static_cast<float>(xb[col]);
        }
    }
}

namespace {

// EditPipeline::Byte as a selection, so that a row converts in vector lanes.
inline uint8_t ByteOf(double x) {
    // NaN fails the comparison and becomes 0, which keeps the integer conversion defined. In the
    // default rounding mode halves go to the even number: 0.5 gives 127.5 and then 128.
    const double c = x > 0 ? std::min(x, 1.0) : 0.0;
    return static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(c * 255.0)));
}

// StretchedImage::Word as a selection.
inline uint16_t WordOf(double x) {
    const double c = x > 0 ? std::min(x, 1.0) : 0.0;
    return static_cast<uint16_t>(static_cast<int32_t>(std::nearbyint(c * 65535.0)));
}

}  // namespace

// The input has three floats per pixel in either case. With another channel count only the first
// is written, one word per pixel.
HALVORA_VECTOR_CLONES void ToWordsRow(const float* rgb, uint16_t* words, size_t pixelCount, int channels) {
    if (channels == 3) {
        HALVORA_IVDEP
        for (size_t i = 0; i < pixelCount * 3; ++i) words[i] = WordOf(rgb[i]);
    } else {
        HALVORA_IVDEP
        for (size_t i = 0; i < pixelCount; ++i) words[i] = WordOf(rgb[i * 3]);
    }
}

// Reverses the channel order to blue, green, red and sets alpha to opaque. bytes must hold four
// per pixel.
HALVORA_VECTOR_CLONES void ToBgraRow(const float* rgb, uint8_t* bytes, size_t pixelCount) {
    HALVORA_IVDEP
    for (size_t i = 0; i < pixelCount; ++i) {
        bytes[i * 4] = ByteOf(rgb[i * 3 + 2]);
        bytes[i * 4 + 1] = ByteOf(rgb[i * 3 + 1]);
        bytes[i * 4 + 2] = ByteOf(rgb[i * 3]);
        bytes[i * 4 + 3] = 255;
    }
}

HALVORA_VECTOR_CLONES void ScreenBlend(const float* sky, const float* stars, double opacity, size_t values,
                                       float* output) {
    // 1 − under is taken in single precision.
    if (sky) {
        HALVORA_IVDEP
        for (size_t i = 0; i < values; ++i) {
            // The product is capped at 1, since beyond that the second factor would turn negative
            // and darken the result. Sky 0.5 with stars 0.4 at opacity 0.5 gives s = 0.2 and 1 −
            // 0.5 · 0.8 = 0.6.
            const double s = std::min(1.0, stars[i] * opacity);
            output[i] = static_cast<float>(1 - (1 - sky[i]) * (1 - s));
        }
    } else {
        // A null sky stands for black, so the result is the star value itself at its opacity.
        HALVORA_IVDEP
        for (size_t i = 0; i < values; ++i) {
            const double s = std::min(1.0, stars[i] * opacity);
            output[i] = static_cast<float>(1 - (1 - 0.0f) * (1 - s));
        }
    }
}

// The three buffers must each hold width × rows × 3 floats. Both layers share the rectangle and
// ratioOffset, so their masks must cover the same region. No BandBase is passed, so both bands are
// computed from the planes.
void ComposeBand(const LayerView& skyView, const Plan& skyPlan, const LayerView* starsView, const Plan* starsPlan,
                 const Composition& composition, int32_t x0, int32_t y0, int32_t width, int32_t rows, float* skyBuffer,
                 float* starsBuffer, float* output, const float* skyMask, size_t ratioOffset, const float* starsMask) {
    const size_t values = static_cast<size_t>(width) * rows * 3;
    RenderBand(skyView, skyPlan, x0, y0, width, rows, skyBuffer, skyMask, ratioOffset);
    const bool stars = starsView && starsView->Present;
    // Stars alone are drawn over black. If there is no stars layer to show, the setting has no
    // effect and the sky stays visible.
    if (composition.StarsOnly && stars) std::fill(skyBuffer, skyBuffer + values, 0.0f);
    if (stars && starsPlan) {
        RenderBand(*starsView, *starsPlan, x0, y0, width, rows, starsBuffer, starsMask, ratioOffset);
        ScreenBlend(skyBuffer, starsBuffer, composition.Opacity, values, output);
    } else {
        std::copy(skyBuffer, skyBuffer + values, output);
    }
}

}  // namespace halvora::engine::edit
