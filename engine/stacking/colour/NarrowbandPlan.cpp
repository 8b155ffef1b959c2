// The blend's two halves: Prepare measures and smooths once, Plan::Apply mixes the emission in.
#include <algorithm>
#include <cmath>
#include <tuple>

#include <tbb/parallel_invoke.h>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "frames/FreshArray.h"
#include "engine/stacking/colour/NarrowbandBlend.h"
#include "engine/stacking/colour/NarrowbandDetail.h"

namespace halvora::engine::stacking {

using namespace narrowband;

namespace {

using PlaneRef = NarrowbandBlend::PlaneRef;

struct Matching {
    double Gain = 1;
    double ContinuumFactor = 0.28;
};

// The gain that puts a line plane on the broadband's noise scale (noise ratio o), tempered by the
// continuum ratio k so that bright continuum is not over-amplified.
Matching MatchLine(double k, double o) {
    // Without a usable ratio the noise alone sets the gain and the continuum share stays at 0.28;
    // a NaN k fails the test below and ends up here.
    Matching m{1.15 * o, 0.28};
    if (k > 0) {
        // With o = 1, k = 0.5 gives min(1.15, 1.4) = 1.15 and a share of 0.575; k = 2 gives 0.35
        // and 0.7. At k = 5 the lower clamp holds the gain at 0.15, and the share of 0.75 is cut
        // to 0.7.
        m.Gain = std::clamp(std::min(1.15 * o, 0.7 / k), 0.15 * o, 1.5 * o);
        m.ContinuumFactor = std::clamp(m.Gain * k, 0.1, 0.7);
    }
    return m;
}

std::string Figures(const Matching& m) {
    return "×" + core::NumberFormat::Format(m.Gain, "0.00") + ", continuum ×" +
           core::NumberFormat::Format(m.ContinuumFactor, "0.00");
}

// Falls back to 1, meaning equal noise, when either spread is unmeasurable, which also avoids
// dividing by zero.
double NoiseRatio(double numerator, double denominator) {
    return numerator > 0 && denominator > 0 ? numerator / denominator : 1.0;
}

// (v − sky) × gain, 0 where the sample holds no data.
PlaneRef ExcessOf(std::span<const float> plane, int32_t width, int32_t height, double sky, double gain) {
    auto out = std::make_shared<std::vector<float>>(FreshArray<float>(plane.size()));
    ForRows(height, [&](int32_t y) {
        const size_t first = size_t(y) * size_t(width);
        for (size_t i = first; i < first + size_t(width); ++i) {
            // A missing sample becomes 0, the sky level of the excess; otherwise it would enter
            // the smoothings as a deep hole of −sky × gain.
            const float v = plane[i];
            (*out)[i] = v == 0 || std::isnan(v) ? 0.0f : float((double(v) - sky) * gain);
        }
    });
    return out;
}

PlaneRef Smoothed(const PlaneRef& plane, int32_t width, int32_t height, int32_t radius) {
    return std::make_shared<std::vector<float>>(NarrowbandBlend::SmoothBox(*plane, width, height, radius));
}

// Three box smoothings, each of the one before.
std::tuple<PlaneRef, PlaneRef, PlaneRef> Cascade(const PlaneRef& plane, int32_t width, int32_t height,
                                                 const std::array<int32_t, 3>& radii) {
    PlaneRef fine = Smoothed(plane, width, height, radii[0]);
    PlaneRef medium = Smoothed(fine, width, height, radii[1]);
    PlaneRef coarse = Smoothed(medium, width, height, radii[2]);
    return {std::move(fine), std::move(medium), std::move(coarse)};
}

bool Usable(double ratio) { return ratio > 0 && std::isfinite(ratio); }

}  // namespace

NarrowbandBlend::Plan NarrowbandBlend::Prepare(std::span<const std::span<const float>> rgb, std::span<const float> ha,
                                               int32_t width, int32_t height, double reduction,
                                               std::optional<std::span<const float>> oiii, double haRatio,
                                               double oiiiRatio) {
    if (rgb.size() != 3) throw ArgumentError("The picture to blend into needs red, green and blue. (Parameter 'rgb')");
    // Crops and filter mosaics can hand over pictures of other sizes: refuse before reading.
    std::vector<std::span<const float>> all(rgb.begin(), rgb.end());
    all.push_back(ha);
    if (oiii) all.push_back(*oiii);
    CheckPlanes(all, width, height);

    Plan plan;
    // Apply reads these spans again, so the caller's colour planes must outlive the plan and stay
    // unchanged; ha and oiii are needed only during this call.
    plan.Rgb = {rgb[0], rgb[1], rgb[2]};
    plan.Width = width;
    plan.Height = height;
    for (size_t c = 0; c < 3; ++c) plan.Skies[c] = SkyOf(rgb[c], width, height);
    const double haSky = SkyOf(ha, width, height);
    const double redSpread = Spread(rgb[0], width, height), haSpread = Spread(ha, width, height);
    const double o = NoiseRatio(redSpread, haSpread);

    const bool ratioGiven = Usable(haRatio);
    const double k = ratioGiven ? haRatio : EstimateContinuumRatio(rgb[0], ha, width, height, plan.Skies[0], haSky);
    const Matching haMatch = MatchLine(k, o);
    plan.HaContinuumFactor = haMatch.ContinuumFactor;
    if (ratioGiven) plan.Note = "Ha matched to the red (" + Figures(haMatch) + ").";
    else if (std::isnan(k)) plan.Note = "Ha matched to the red by sky noise.";
    else plan.Note = "Ha matched to the red by the background (" + Figures(haMatch) + ").";

    plan.HaExcess = ExcessOf(ha, width, height, haSky, haMatch.Gain);
    std::array<PlaneRef, 3> colourExcess;
    for (size_t c = 0; c < 3; ++c) colourExcess[c] = ExcessOf(rgb[c], width, height, plan.Skies[c], 1.0);

    const std::array<int32_t, 3> radii = Radii(reduction);
    // Green and blue get no coarse level: Apply uses only their medium form, for the luminance,
    // while red serves as the Ha continuum at all three scales.
    const int32_t r1 = radii[0], r2 = radii[1];
    // The cascades are independent: run them side by side so their allocations overlap too.
    tbb::parallel_invoke(
        [&] { std::tie(plan.HaFine, plan.HaMedium, plan.HaCoarse) = Cascade(plan.HaExcess, width, height, radii); },
        [&] { std::tie(plan.RedFine, plan.RedMedium, plan.RedCoarse) = Cascade(colourExcess[0], width, height, radii); },
        [&] { plan.GreenMedium = Smoothed(Smoothed(colourExcess[1], width, height, r1), width, height, r2); },
        [&] { plan.BlueMedium = Smoothed(Smoothed(colourExcess[2], width, height, r1), width, height, r2); });

    // The gain scales the noise along with the signal. A spread of 2 and a gain of 1.15 give 2.3,
    // so the fine noise is at least 1.15 and the medium at least 0.874, even where the smoothed
    // planes measure as 0.
    plan.HaNoise = std::max(haSpread * haMatch.Gain, 1e-12);
    plan.HaNoiseFine = std::max(Spread(*plan.HaFine, width, height), 0.5 * plan.HaNoise);
    plan.HaNoiseMedium = std::max(Spread(*plan.HaMedium, width, height), 0.38 * plan.HaNoise);
    // The noisier of red and matched Ha. HaNoise is at least 1e-12, so this is above 0 and Apply
    // can divide by a multiple of it.
    plan.NoiseFloor = std::max(redSpread, plan.HaNoise);

    if (oiii) {
        // The continuum is mixed from excesses because it is subtracted from an excess later. The
        // second mix keeps the raw samples, since the ratio estimate takes the sky separately;
        // that is why the two skies are mixed with the same 0.55 and 0.45.
        auto continuum = std::make_shared<std::vector<float>>(FreshArray<float>(ha.size()));
        std::vector<float> mix = FreshArray<float>(ha.size());
        ForRows(height, [&](int32_t y) {
            const size_t first = size_t(y) * size_t(width);
            for (size_t i = first; i < first + size_t(width); ++i) {
                (*continuum)[i] = float(0.55 * (*colourExcess[1])[i] + 0.45 * (*colourExcess[2])[i]);
                mix[i] = float(0.55 * rgb[1][i] + 0.45 * rgb[2][i]);
            }
        });
        const double sGB = Spread(*continuum, width, height);
        const double oiiiSky = SkyOf(*oiii, width, height), sO = Spread(*oiii, width, height);
        const double kO = Usable(oiiiRatio) ? oiiiRatio
                                            : EstimateContinuumRatio(mix, *oiii, width, height,
                                                                     0.55 * plan.Skies[1] + 0.45 * plan.Skies[2],
                                                                     oiiiSky);
        const Matching oMatch = MatchLine(kO, NoiseRatio(sGB, sO));
        plan.Note += " OIII matched to green and blue (" + Figures(oMatch) + ").";
        Line line;
        line.Excess = ExcessOf(*oiii, width, height, oiiiSky, oMatch.Gain);
        tbb::parallel_invoke(
            [&] { std::tie(line.Fine, line.Medium, line.Coarse) = Cascade(line.Excess, width, height, radii); },
            [&] {
                std::tie(line.ContinuumFine, line.ContinuumMedium, line.ContinuumCoarse) =
                    Cascade(continuum, width, height, radii);
            });
        line.Noise = std::max(sO * oMatch.Gain, 1e-12);
        line.NoiseFine = std::max(Spread(*line.Fine, width, height), 0.5 * line.Noise);
        line.NoiseMedium = std::max(Spread(*line.Medium, width, height), 0.38 * line.Noise);
        line.ContinuumFactor = oMatch.ContinuumFactor;
        plan.Oiii = std::move(line);
    }
    return plan;
}

void NarrowbandBlend::Line::MeasureBackground(int32_t width, int32_t height) {
    // ContinuumWeight must be set first: the background is what remains after subtracting that
    // share, so a changed weight calls for a new measurement. The overall noise in measured[1] is
    // not kept.
    const auto measured = MeasureEmissionBackground(*Excess, *Fine, *Medium, *ContinuumFine, *ContinuumMedium, width,
                                                    height, ContinuumWeight, Noise, NoiseFine, NoiseMedium);
    Background = measured[0];
    BackgroundNoiseFine = measured[2];
    BackgroundNoiseMedium = measured[3];
}

// Needs MeasureBackground to have run for the current weight. Continuum and residual background
// are taken off at four scales, the three smoothed ones are blended into a base, and pixel detail
// is brought back as the signal gets stronger. Negative results are cut to 0.
double NarrowbandBlend::Line::Emission(size_t i, double a, double b, double c, double d) const {
    const double w = ContinuumWeight, bg = Background;
    // Continuum below its sky counts as 0; subtracting a negative value would turn dark noise into
    // emission.
    const double cf = std::max(double((*ContinuumFine)[i]), 0.0), cm = std::max(double((*ContinuumMedium)[i]), 0.0);
    const double g = (*Excess)[i] - w * cf - bg;
    const double h = (*Fine)[i] - w * cf - bg;
    const double f = (*Medium)[i] - w * cm - bg;
    const double l = (*Coarse)[i] - w * std::max(double((*ContinuumCoarse)[i]), 0.0) - bg;
    // c moves the base from fine towards medium, d then towards coarse: h = 10, f = 6, l = 2, c =
    // 0.5 and d = 1 give 8, then 8 + 0.85 × (2 − 8) = 2.9.
    double base = h + c * (f - h);
    base += 0.85 * d * (l - base);
    if (a <= 1e-4) {
        // Bright emission keeps its full-resolution detail; faint emission takes the smoothed base.
        const double v = Clamp((std::max(h, 0.0) / std::max(BackgroundNoiseFine, 1e-12) - 3.5) * 0.125, 0, 1);
        return std::max(0.0, base + SmoothStep(v) * (1 - 0.65 * b) * (g - base));
    }
    // Emission must exceed the background at both the fine and the medium scale; the negated tests
    // also turn NaN into 0.
    if (!(h > 0) || !(f > 0)) return 0;
    const double e = 0.08 * w * cm;  // allowance for the continuum subtraction's own noise
    // The two noise terms add in quadrature, so bright continuum raises the bar: 3 and 4 give 5.
    const double m1 = std::sqrt(BackgroundNoiseFine * BackgroundNoiseFine + e * e);
    const double m2 = std::sqrt(BackgroundNoiseMedium * BackgroundNoiseMedium + e * e);
    const double s1 = h / std::max(m1, 1e-12), s2 = f / std::max(m2, 1e-12);
    // The smallest wins, which holds back specks without support at the wider scale: s1 = 10 and
    // s2 = 2 give min(10, 2.7, 6) = 2.7.
    const double snr = std::min({s1, 1.35 * s2, 0.5 * s1 + 0.5 * s2});
    const double t = 1.15 * a;
    if (!(snr > t)) return 0;
    // At a = 1.8, t is 2.07 and the divisor 1.53, so snr = 3.6 gives r = 1 and a weight of 0.5.
    // The fourth power makes the onset steep but continuous, and 0.35 keeps the divisor from
    // vanishing at small thresholds.
    const double r = (snr - t) / std::max(0.85 * a, 0.35), q = r * r * r * r;
    const double weight = q / (q + 1);
    // Pixel detail returns between t + 2.5 and t + 10. The term with 0.45 trims barely detected
    // emission and fades out as the weight nears 1.
    const double A = Clamp((snr - (t + 2.5)) / 7.5, 0, 1);
    return std::max(0.0, base + SmoothStep(A) * (1 - 0.7 * b) * (std::max(g, 0.0) - base) - 0.45 * t * m2 * (1 - weight)) *
           weight;
}

std::array<std::vector<float>, 3> NarrowbandBlend::Plan::Apply(const HaBlendOptions& options) {
    const double T = std::max(0.0, options.Threshold);
    const double s = Clamp(options.Smoothing, 0, 1);
    const double scale = Clamp(options.ContinuumScale, 0.2, 2.5);
    const double balmer = Clamp(options.BalmerBlue, 0, 0.5);
    const double oiiiAmount = Oiii ? Clamp(options.OiiiAmount, 0, 1.5) : 0.0;
    const double red = options.RedAmount, lumAmount = options.LuminanceAmount;
    const double gG = balmer * red * 0.22, gB = balmer * red;
    std::array<double, 3> sorted = Skies;
    std::sort(sorted.begin(), sorted.end());
    // Each plane loses its own sky and gains this common one, so the background comes out neutral:
    // skies of 90, 130 and 100 all become 100.
    const double pedestal = sorted[1];

    // Ha is assembled in a local Line that shares the planes by pointer, so the plan's Ha fields
    // stay as they are; the OIII line is updated in place.
    Line ha;
    ha.Excess = HaExcess, ha.Fine = HaFine, ha.Medium = HaMedium, ha.Coarse = HaCoarse;
    ha.ContinuumFine = RedFine, ha.ContinuumMedium = RedMedium, ha.ContinuumCoarse = RedCoarse;
    ha.Noise = HaNoise, ha.NoiseFine = HaNoiseFine, ha.NoiseMedium = HaNoiseMedium;
    ha.ContinuumFactor = HaContinuumFactor;
    ha.ContinuumWeight = scale * HaContinuumFactor;
    ha.MeasureBackground(Width, Height);
    if (Oiii) {
        Oiii->ContinuumWeight = scale * Oiii->ContinuumFactor;
        Oiii->MeasureBackground(Width, Height);
    }
    // s = 0.45 gives c = 0.63 and d of about 0.12. The coarse scale joins only above s = 0.15,
    // slowly at first because of the square.
    const double c = Clamp(s * 1.4, 0, 1);
    const double d = std::pow(Clamp((s - 0.15) / 0.85, 0, 1), 2);

    std::array<std::vector<float>, 3> out;
    for (auto& plane : out) plane.resize(size_t(Width) * size_t(Height));
    const Line* oiii = Oiii ? &*Oiii : nullptr;
    const double floor = NoiseFloor;
    ForRows(Height, [&](int32_t y) {
        const size_t first = size_t(y) * size_t(Width);
        for (size_t i = first; i < first + size_t(Width); ++i) {
            const double rx = Rgb[0][i] - Skies[0], gx = Rgb[1][i] - Skies[1], bx = Rgb[2][i] - Skies[2];
            const double em = ha.Emission(i, T, s, c, d);
            const double em2 = oiii ? oiii->Emission(i, T, s, c, d) : 0.0;
            double R = red * em + rx, G = gG * em + gx, B = gB * em + bx;
            if (lumAmount > 0 && em > 0) {
                const double lum = 0.2126 * std::max(double((*RedMedium)[i]), 0.0) +
                                   0.7152 * std::max(double((*GreenMedium)[i]), 0.0) +
                                   0.0722 * std::max(double((*BlueMedium)[i]), 0.0);
                // 0 up to 0.8 × floor and 1 from 3.3 × floor, judged on smoothed planes so that
                // pixel noise does not switch between the two ways of brightening.
                const double K = Clamp((lum - 0.8 * floor) / std::max(2.5 * floor, 1e-12), 0, 1);
                const double S = SmoothStep(K);
                const double M = lumAmount * em;
                // Holding the divisor at twice the noise floor stops the ratio from exploding in
                // dark sky: lum = 0.5, floor = 1 and M = 1 give 3 / 2 = 1.5.
                const double lumSafe = std::max(lum, 2 * floor);
                const double ratio = std::min((lumSafe + M) / lumSafe, 3.0);
                // Faint areas get the brightening added, bright ones their colour scaled up.
                const double addR = R + M, addG = G + 0.22 * balmer * M, addB = B + balmer * M;
                // S = 0 leaves the additive result and S = 1 the scaled colour; the line emission
                // itself is in both, unscaled.
                R = addR + ((rx * ratio + red * em) - addR) * S;
                G = addG + ((gx * ratio + gG * em) - addG) * S;
                B = addB + ((bx * ratio + gB * em) - addB) * S;
            }
            if (em2 > 0) {
                G += 0.85 * em2 * oiiiAmount;
                B += em2 * oiiiAmount;
                if (lumAmount > 0) {
                    G += 0.85 * lumAmount * em2 * oiiiAmount;
                    B += lumAmount * em2 * oiiiAmount;
                }
            }
            out[0][i] = float(R + pedestal);
            out[1][i] = float(G + pedestal);
            out[2][i] = float(B + pedestal);
        }
    });
    return out;
}

}  // namespace halvora::engine::stacking
