/*
 * Splits a colour picture into luminance and the red and blue differences from it, cleans each
 * plane, and rebuilds the three channels. Apply drives the work: it measures the sky with SkyOf,
 * builds a background mask from smoothed luminance, and calls Denoise once per plane. Denoise
 * peels off detail with AtrousSmooth and sets each threshold from LayerNoise. A single-plane
 * picture skips the sky and mask steps. Row callbacks write only their own row, and a stop request
 * ends the work with an exception instead of a partial result.
 */
#include "engine/edit/WaveletDenoise.h"


#include <algorithm>
#include <cmath>

#include "core/Error.h"
#include "engine/edit/RowLoop.h"
#include "engine/edit/Smoothstep.h"

namespace halvora::engine::edit {
namespace {

// Sets the sampling stride by whole division: 1,000,000 pixels give stride 5 and 200,000 samples,
// while 399,999 pixels give stride 1 and are all read.
constexpr size_t kSamples = 200000;

void ThrowIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

double ClampAmount(double value) { return std::clamp(value, 0.0, 1.0); }

// Reorders the caller's vector and needs at least one value. An even count gives the upper middle
// value, so {1, 2, 3, 4} gives 3. NaN would break the ordering nth_element relies on, which is why
// callers keep finite values only.
double MedianOf(std::vector<float>& values) {
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

// Shrinking what survives, not just cutting what is small, avoids a jump at the threshold: with t
// = 3, a detail of 3 gives 0, 3.1 gives 0.1 and -5 gives -2.
double WaveletDenoise::SoftThreshold(double d, double t) {
    if (std::fabs(d) <= t) return 0;
    return d > 0 ? d - t : d + t;
}

// The result order is fixed by Amounts, and Apply reads it by index. Without a colour split,
// colour takes the same amounts as luminance; without a frequency split, fine and coarse are
// equal.
WaveletDenoise::Amounts WaveletDenoise::AmountsOf(const DenoiseOptions& o) {
    if (o.SeparateColor && o.SeparateFrequency) return {o.HfIntensity, o.LfIntensity, o.HfColor, o.LfColor};
    if (o.SeparateColor) return {o.HfIntensity, o.HfIntensity, o.HfColor, o.HfColor};
    if (o.SeparateFrequency) return {o.HfIntensity, o.LfIntensity, o.HfIntensity, o.LfIntensity};
    return {o.Strength, o.Strength, o.Strength, o.Strength};
}

Plane WaveletDenoise::AtrousSmooth(const Plane& plane, int32_t width, int32_t height, int32_t step,
                                   const std::stop_token& stop) {
    // Checked before the two full-size arrays are made, whose zeroing alone takes a while.
    ThrowIfStopped(stop);
    // The kernel is separable, so one pass along rows and one along columns replace a 5 by 5 sum.
    // The weights 2 × 0.0625 + 2 × 0.25 + 0.375 add up to 1, which keeps a flat area at its level.
    Plane across(plane.size()), out(plane.size());
    const size_t w = size_t(width);
    ForRows(height, [&](int32_t y) {
        const float* in = plane.data() + size_t(y) * w;
        float* o = across.data() + size_t(y) * w;
        for (int32_t x = 0; x < width; ++x) {
            // Clamping repeats the edge pixel: at x = 0 with step 2 the five reads fall on columns
            // 0, 0, 0, 2 and 4.
            auto at = [&](int32_t dx) { return in[std::clamp(x + dx, 0, width - 1)]; };
            o[x] = (at(-2 * step) + at(2 * step)) * 0.0625f + (at(-step) + at(step)) * 0.25f + at(0) * 0.375f;
        }
    }, stop);
    // Needs the whole first pass finished, as it reads rows up to 2 × step away, 16 rows at step
    // 8.
    ForRows(height, [&](int32_t y) {
        auto row = [&](int32_t dy) { return across.data() + size_t(std::clamp(y + dy, 0, height - 1)) * w; };
        const float *m2 = row(-2 * step), *m1 = row(-step), *c = row(0), *p1 = row(step), *p2 = row(2 * step);
        float* o = out.data() + size_t(y) * w;
        for (size_t x = 0; x < w; ++x) o[x] = (m2[x] + p2[x]) * 0.0625f + (m1[x] + p1[x]) * 0.25f + c[x] * 0.375f;
    }, stop);
    return out;
}

// The difference is one detail layer, which scatters around zero, so no centre is subtracted. The
// factor 1.4826 turns the median absolute deviation of Gaussian noise into its standard deviation,
// and the median keeps a few bright stars from raising it.
double WaveletDenoise::LayerNoise(const Plane& plane, const Plane& smoothed) {
    const size_t step = std::max<size_t>(1, plane.size() / kSamples);
    std::vector<float> values;
    values.reserve(plane.size() / step + 1);
    for (size_t i = 0; i < plane.size(); i += step) {
        const float d = std::fabs(plane[i] - smoothed[i]);
        if (std::isfinite(d)) values.push_back(d);
    }
    if (values.empty()) return 0;
    return 1.4826 * MedianOf(values);
}

std::pair<double, double> WaveletDenoise::SkyOf(const Plane& plane, const std::vector<uint8_t>& empty) {
    const size_t step = std::max<size_t>(1, plane.size() / kSamples);
    std::vector<float> values;
    values.reserve(plane.size() / step + 1);
    for (size_t i = 0; i < plane.size(); i += step)
        if ((empty.empty() || !empty[i]) && std::isfinite(plane[i])) values.push_back(plane[i]);
    // The zero sigma returned here makes Apply treat the whole picture as background.
    if (values.size() < 16) return {0.0, 0.0};
    const double level = MedianOf(values);
    for (float& v : values) v = float(std::fabs(double(v) - level));
    return {level, 1.4826 * MedianOf(values)};
}

Plane WaveletDenoise::Denoise(const Plane& plane, int32_t width, int32_t height, const Amounts& layerAmounts,
                              const Plane* mask, std::stop_token stop) {
    ThrowIfStopped(stop);
    Plane out(plane.size(), 0.0f);
    ThrowIfStopped(stop);
    Plane x = plane;
    const size_t w = size_t(width);
    // Each pass adds x minus smoothed to the output and hands smoothed on as the next x. With all
    // amounts at 0 these differences and the final residual add back to the input, apart from
    // rounding.
    for (int32_t j = 0; j < 4; ++j) {
        ThrowIfStopped(stop);
        Plane smoothed = AtrousSmooth(x, width, height, 1 << j, stop);
        const double a = ClampAmount(layerAmounts[size_t(j)]);
        // Three sigma at full amount: a = 0.5 and noise 0.01 give 0.015, which a mask value of 1
        // raises to 0.03. An amount of 0 keeps the layer whole and saves the noise measurement.
        const double threshold = a > 0 ? 3 * a * LayerNoise(x, smoothed) : 0;
        ForRows(height, [&](int32_t y) {
            for (size_t i = size_t(y) * w, end = i + w; i < end; ++i) {
                double d = double(x[i]) - double(smoothed[i]);
                if (threshold > 0) d = SoftThreshold(d, mask ? threshold * (1 + double((*mask)[i])) : threshold);
                out[i] = float(double(out[i]) + d);
            }
        }, stop);
        x = std::move(smoothed);
    }
    // After the loop x holds the smoothest plane; without this step only detail would be left.
    ForRows(height, [&](int32_t y) {
        for (size_t i = size_t(y) * w, end = i + w; i < end; ++i) out[i] += x[i];
    }, stop);
    return out;
}

LayerPlanes WaveletDenoise::Apply(const LayerPlanes& planes, int32_t width, int32_t height,
                                  const DenoiseOptions& options, const Progress& progress, std::stop_token stop) {
    const Amounts amounts = AmountsOf(options);
    const Amounts luminance{amounts[0], amounts[1], 0, 0};
    auto report = [&](double fraction) {
        if (progress) progress(fraction);
    };
    if (planes.size() == 1) {
        auto out = std::make_shared<Plane>(Denoise(*planes[0], width, height, luminance, nullptr, stop));
        report(1);
        return {out};
    }
    if (planes.size() != 3) throw ArgumentError("A picture has one or three planes.");

    const size_t count = size_t(width) * size_t(height);
    const size_t w = size_t(width);
    const Plane &r = *planes[0], &g = *planes[1], &b = *planes[2];
    // Marks pixels that are zero in all three channels. They are left out of the sky estimate and
    // stay exactly zero in the result.
    std::vector<uint8_t> empty(count);
    Plane lum(count), cr(count), cb(count);
    ForRows(height, [&](int32_t y) {
        // Only leaves the row; the check after the loop throws before the half-filled planes are
        // used.
        if (stop.stop_requested()) return;
        for (size_t i = size_t(y) * w, end = i + w; i < end; ++i) {
            if (r[i] == 0 && g[i] == 0 && b[i] == 0) {
                empty[i] = 1;
                continue;
            }
            lum[i] = EditLayer::Luminance(planes, i);
            cr[i] = r[i] - lum[i];
            cb[i] = b[i] - lum[i];
        }
    }, stop);
    ThrowIfStopped(stop);

    const auto skyFit = SkyOf(lum, empty);
    const double sky = skyFit.first, sigma = skyFit.second;
    // Smoothing at steps 1, 2 and 4 lets the mask follow real structure, not the noise of single
    // pixels.
    Plane structure = AtrousSmooth(
        AtrousSmooth(AtrousSmooth(lum, width, height, 1, stop), width, height, 2, stop), width, height, 4, stop);
    Plane mask(count);
    ForRows(height, [&](int32_t y) {
        for (size_t i = size_t(y) * w, end = i + w; i < end; ++i) {
            // Height above the sky in sigmas: at sky level the mask is 1, at 1.5 sigma it is 0.5,
            // and from 3 sigma it is 0, so bright structure gets the plain threshold.
            const double above = sigma > 0 ? (double(structure[i]) - sky) / sigma : 0;
            mask[i] = float(1 - Smoothstep(above / 3));
        }
    }, stop);

    report(0.1);
    const Plane lumOut = Denoise(lum, width, height, luminance, nullptr, stop);
    report(0.4);
    const Amounts colour{amounts[2], amounts[2], amounts[3], amounts[3]};
    const Plane crOut = Denoise(cr, width, height, colour, &mask, stop);
    report(0.7);
    const Plane cbOut = Denoise(cb, width, height, colour, &mask, stop);
    report(0.95);

    ThrowIfStopped(stop);
    auto red = std::make_shared<Plane>(count, 0.0f);
    auto green = std::make_shared<Plane>(count, 0.0f);
    auto blue = std::make_shared<Plane>(count, 0.0f);
    ForRows(height, [&](int32_t y) {
        for (size_t i = size_t(y) * w, end = i + w; i < end; ++i) {
            if (empty[i]) continue;
            // Green is solved from the luminance sum, so these weights must match those of
            // EditLayer::Luminance or green would shift. For a grey pixel, red and blue equal
            // luminance, and (1 - 0.2126 - 0.0722) / 0.7152 = 1 gives green the same value.
            const float rv = crOut[i] + lumOut[i], bv = cbOut[i] + lumOut[i];
            (*red)[i] = rv;
            (*blue)[i] = bv;
            (*green)[i] = (lumOut[i] - 0.2126f * rv - 0.0722f * bv) / 0.7152f;
        }
    }, stop);
    report(1);
    return {red, green, blue};
}

}  // namespace halvora::engine::edit
