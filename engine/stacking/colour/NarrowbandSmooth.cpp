// Tuning of narrowband palettes: colour noise, per-channel smoothing of faint areas, channel gains.
#include <algorithm>
#include <cmath>

#include "core/Error.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "engine/stacking/colour/NarrowbandBlend.h"
#include "engine/stacking/colour/NarrowbandDetail.h"

namespace halvora::engine::stacking {

using namespace narrowband;

namespace {

// Infinite samples are passed over too, so they neither spread into a result nor get changed.
bool Valid(float v) { return v != 0 && std::isfinite(v); }

}  // namespace

NarrowbandBlend::NarrowbandSmoothPlan NarrowbandBlend::PrepareNarrowbandSmooth(
    std::span<const std::span<const float>> planes, ColourPalette palette, int32_t width, int32_t height,
    double reduction) {
    if (planes.size() != 3) throw ArgumentError("Narrowband smoothing needs three planes. (Parameter 'planes')");
    CheckPlanes(planes, width, height);
    NarrowbandSmoothPlan plan;
    plan.Palette = palette;
    plan.Width = width;
    plan.Height = height;
    const auto [r1, r2, r3] = Radii(reduction);
    for (size_t c = 0; c < 3; ++c) {
        plan.Planes[c] = planes[c];
        plan.Skies[c] = SkyOf(planes[c], width, height);
        plan.Spreads[c] = Spread(planes[c], width, height);
        // All three smoothings derive from the untouched planes, not from the colour-noise result,
        // so they hold for every setting and Apply never has to smooth again.
        plan.FinePlanes[c] = SmoothBox(planes[c], width, height, r1);
        plan.MediumPlanes[c] = SmoothBox(plan.FinePlanes[c], width, height, r2);
        plan.CoarsePlanes[c] = SmoothBox(plan.MediumPlanes[c], width, height, r3);
    }
    return plan;
}

std::optional<std::array<std::vector<float>, 3>> NarrowbandBlend::NarrowbandSmoothPlan::ChromaSmoothed(
    double amount) const {
    const double a = Clamp(amount, 0, 1);
    if (a <= 1e-4) return std::nullopt;
    const double meanSky = (Skies[0] + Skies[1] + Skies[2]) / 3;
    // The noise of the mean of three planes with independent noise: three spreads of 3 give √27 /
    // 3, about 1.73. The 1e-12 avoids dividing by zero on flat planes.
    const double sigma =
        std::max(std::sqrt(Spreads[0] * Spreads[0] + Spreads[1] * Spreads[1] + Spreads[2] * Spreads[2]) / 3, 1e-12);
    std::array<std::vector<float>, 3> out;
    for (auto& plane : out) plane.resize(size_t(Width) * size_t(Height));
    ForRows(Height, [&](int32_t y) {
        const size_t first = size_t(y) * size_t(Width);
        for (size_t i = first; i < first + size_t(Width); ++i) {
            const std::array<float, 3> v{Planes[0][i], Planes[1][i], Planes[2][i]};
            // With a sample missing in one plane there is no true grey level, so all three pass
            // through unchanged.
            if (!Valid(v[0]) || !Valid(v[1]) || !Valid(v[2])) {
                for (size_t j = 0; j < 3; ++j) out[j][i] = v[j];
                continue;
            }
            const double mM = double(MediumPlanes[0][i] + MediumPlanes[1][i] + MediumPlanes[2][i]) / 3;
            const double mC = double(CoarsePlanes[0][i] + CoarsePlanes[1][i] + CoarsePlanes[2][i]) / 3;
            // The full amount applies up to 4 sigma above the mean sky and nothing from 14 sigma
            // on, so bright structures keep their colour.
            const double t = Clamp((std::max(mM - meanSky, 0.0) / sigma - 4) / 10, 0, 1);
            const double weight = a * (1 - SmoothStep(t));
            const double grey = (double(v[0]) + v[1] + v[2]) / 3;
            const double around = mM + a * (mC - mM);
            for (size_t j = 0; j < 3; ++j) {
                // Offsets from the grey level sum to zero, so the pixel's grey level stays.
                const double offset = v[j] - grey;
                // The channel's smoothed offset from the equally smoothed grey. For samples 12, 9,
                // 9 the grey is 10 and the offsets are 2, −1, −1; with weight 0.5 and smoothed
                // offsets of 0 the result is 11, 9.5, 9.5, still 10 on average. The 0.001 below
                // keeps a result from reaching 0, which would read as no data.
                const double smoothed = (MediumPlanes[j][i] + a * double(CoarsePlanes[j][i] - MediumPlanes[j][i])) - around;
                out[j][i] = float(std::max(grey + offset + weight * (smoothed - offset), 0.001));
            }
        }
    });
    return out;
}

void NarrowbandBlend::NarrowbandSmoothPlan::ApplyGain(std::span<float> plane, int32_t rows, int32_t width, double sky,
                                                      double gain) {
    // Works in place. With sky 10 and gain 12 a sample of 9 would become −2 and is held at 0.001;
    // a gain of 0 flattens all valid samples to the sky.
    if (std::fabs(gain - 1) < 1e-4) return;
    ForRows(rows, [&](int32_t y) {
        const size_t first = size_t(y) * size_t(width);
        for (size_t i = first; i < first + size_t(width); ++i)
            if (Valid(plane[i])) plane[i] = float(std::max(sky + gain * (plane[i] - sky), 0.001));
    });
}

std::array<std::vector<float>, 3> NarrowbandBlend::NarrowbandSmoothPlan::Apply(
    const NarrowbandCombineOptions& options) const {
    const double oiii = Clamp(options.SmoothOiii, 0, 1), ha = Clamp(options.SmoothHa, 0, 1),
                 sii = Clamp(options.SmoothSii, 0, 1);
    const double gOiii = Clamp(options.GainOiii, 0, 12), gHa = Clamp(options.GainHa, 0, 12),
                 gSii = Clamp(options.GainSii, 0, 12);
    const bool sho = Palette == ColourPalette::Sho;
    // Both arrays are indexed by plane. Outside SHO planes 1 and 2 share the OIII settings, so
    // they are tuned alike.
    const std::array<double, 3> strength = sho ? std::array{sii, ha, oiii} : std::array{ha, oiii, oiii};
    const std::array<double, 3> gains = sho ? std::array{gSii, gHa, gOiii} : std::array{gHa, gOiii, gOiii};

    const auto chroma = ChromaSmoothed(options.ChromaSmooth);
    std::array<std::vector<float>, 3> out;
    for (size_t p = 0; p < 3; ++p) {
        // Only a view; the assign below copies it, so the caller's planes are never written to.
        const std::span<const float> source = chroma ? std::span<const float>((*chroma)[p]) : Planes[p];
        out[p].assign(source.begin(), source.end());
        const double g = strength[p];
        if (g > 1e-4) {
            // g = 0.5 gives c1 = 0.7 and c2 of about 0.14: the medium scale comes in first, the
            // coarse one only above g = 0.2.
            const double c1 = Clamp(1.4 * g, 0, 1), c2 = std::pow(Clamp((g - 0.2) / 0.8, 0, 1), 2);
            const double k = (1 - 0.45 * g) * 0.8, sigma = std::max(Spreads[p], 1e-12), sky = Skies[p];
            const std::vector<float>&fine = FinePlanes[p], &medium = MediumPlanes[p], &coarse = CoarsePlanes[p];
            std::vector<float>& plane = out[p];
            ForRows(Height, [&](int32_t y) {
                const size_t first = size_t(y) * size_t(Width);
                for (size_t i = first; i < first + size_t(Width); ++i) {
                    const float v = plane[i];
                    if (!Valid(v)) continue;
                    double base = fine[i] + c1 * double(medium[i] - fine[i]);
                    base += 0.85 * c2 * (coarse[i] - base);
                    // 0 up to 3.5 sigma above the sky, 1 from 12.5 sigma. At g = 0.5, k is 0.62,
                    // so the weight falls from 0.575 in faint areas to 0.265 in bright ones.
                    const double t = Clamp((std::max(medium[i] - sky, 0.0) / sigma - 3.5) / 9, 0, 1);
                    // Faint areas are smoothed most; larger strengths mix in the wider scales.
                    const double weight = Clamp(g * (1.15 - SmoothStep(t) * k), 0, 1);
                    plane[i] = float(v + (base - v) * weight);
                }
            });
        }
        // The gain comes last because the sigma, sky and smoothed planes used above belong to the
        // unstretched data.
        ApplyGain(out[p], Height, Width, Skies[p], gains[p]);
    }
    return out;
}

}  // namespace halvora::engine::stacking
