/*
 * Turns the three planes of a dual-band stack into a line plane and an OIII plane, and merges two
 * OIII planes into one. Both paths measure sky and noise for each input, use BlueToGreen to find
 * the factor between two planes, then average them by inverse noise variance. A value of 0, NaN or
 * infinity counts as no data throughout. Rows are filled in parallel once the measurements are
 * done, so the row bodies read shared constants and write their own pixels.
 */
#include "engine/stacking/colour/DualBandExtract.h"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/Limits.h"
#include "core/NumberFormat.h"
#include "engine/stacking/colour/NarrowbandBlend.h"

namespace halvora::engine::stacking {

namespace {

bool IsDualBandData(float v) { return v != 0 && std::isfinite(v); }

size_t DualBandAreaOf(int32_t width, int32_t height) {
    const auto area = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!area) throw ArgumentError("The picture size is not valid.");
    return size_t(*area);
}

void CheckSize(std::span<const float> plane, size_t area) {
    if (plane.size() != area) throw ArgumentError("The planes of a dual-band stack must all be width × height.");
}

template <typename Body>
void ForDualBandRows(int32_t rows, Body&& body) {
    // A negative row count becomes an empty range. Bodies run concurrently in no fixed order, so a
    // body may write only to its own row.
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, std::max(rows, 0)), [&](const tbb::blocked_range<int32_t>& r) {
        for (int32_t y = r.begin(); y != r.end(); ++y) body(y);
    });
}

}  // namespace

double DualBandExtract::BlueToGreen(std::span<const float> a, std::span<const float> b, int64_t pixels, double skyA,
                                    double noiseA, double skyB, double noiseB) {
    const int64_t n = std::min<int64_t>({pixels, int64_t(a.size()), int64_t(b.size())});
    // The stride caps the work on large pictures: 24,000,000 pixels give a stride of 60 and
    // 400,000 samples, while anything below 800,000 pixels is read in full.
    const int64_t d = std::max<int64_t>(1, pixels / 400000);
    std::vector<double> ratios;
    for (int64_t i = 0; i < n; i += d) {
        const float va = a[size_t(i)], vb = b[size_t(i)];
        if (!IsDualBandData(va) || !IsDualBandData(vb)) continue;
        const double ea = va - skyA, eb = vb - skyB;
        // Both excesses must clear the noise, which also keeps the divisor above 0 and the ratio
        // positive.
        if (ea > 8 * noiseA && eb > 8 * noiseB) ratios.push_back(ea / eb);
    }
    if (ratios.size() < 200) return 1.0;
    std::sort(ratios.begin(), ratios.end());
    // The median ignores a minority of odd ratios, and the clamp bounds what remains: a median of
    // 5.2 is returned as 4.
    return std::clamp(ratios[ratios.size() / 2], 0.25, 4.0);
}

DualBandPlanes DualBandExtract::Split(const std::vector<std::span<const float>>& planes, int32_t width,
                                      int32_t height, const std::string& lineName) {
    if (planes.size() != 3) throw ArgumentError("A dual-band stack needs red, green and blue planes.");
    const size_t area = DualBandAreaOf(width, height);
    for (const auto& p : planes) CheckSize(p, area);
    const auto& R = planes[0];
    const auto& G = planes[1];
    const auto& B = planes[2];
    const double skyR = NarrowbandBlend::SkyOf(R, width, height), sR = NarrowbandBlend::Spread(R, width, height);
    const double skyG = NarrowbandBlend::SkyOf(G, width, height), sG = NarrowbandBlend::Spread(G, width, height);
    const double skyB = NarrowbandBlend::SkyOf(B, width, height), sB = NarrowbandBlend::Spread(B, width, height);
    // Written as negated comparisons so that NaN is refused along with 0; the weights below divide
    // by the squares of these values.
    if (!(sR > 0) || !(sG > 0) || !(sB > 0))
        throw InvalidDataError("The sky noise of the dual-band stack could not be measured.");
    const double k = BlueToGreen(G, B, int64_t(area), skyG, sG, skyB, sB);
    // Sky-subtracted values scatter around 0, which means no data, so both output planes are
    // raised by at least 100.
    const double pedestal = std::max(skyG, 100.0);
    // Blue is multiplied by k, and so is its noise. With sG = sB = 10 and k = 2, ig is 0.01 and ib
    // 0.0025, giving weights of 0.8 and 0.2.
    const double ig = 1 / (sG * sG), ib = 1 / (k * k * sB * sB);
    const double wG = ig / (ig + ib), wB = ib / (ig + ib);

    DualBandPlanes result;
    // Pixels skipped in the loop keep this level, so they look like plain sky in both results.
    result.Line.assign(area, float(pedestal));
    result.Oiii.assign(area, float(pedestal));
    ForDualBandRows(height, [&](int32_t y) {
        const size_t row = size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = row + size_t(x);
            if (!IsDualBandData(R[i]) || !IsDualBandData(G[i]) || !IsDualBandData(B[i])) continue;
            const double line = R[i] - skyR;
            // Red counts as leaking only beyond twice its noise, which keeps most red sky noise
            // out of the OIII plane. With line = 1000 and sR = 10, leak is 980, and green loses
            // 78.4 and blue 29.4.
            const double leak = std::max(0.0, line - 2 * sR);
            result.Line[i] = float(line + pedestal);
            result.Oiii[i] =
                float(wG * (G[i] - skyG - 0.08 * leak) + wB * k * (B[i] - skyB - 0.03 * leak) + pedestal);
        }
    });
    const double oiiiNoise = 1 / std::sqrt(ig + ib);
    // At most 1 apart from rounding; equal noises give about 0.71.
    const double ratio = oiiiNoise / std::min(sG, k * sB);
    result.LineSigma = sR;
    result.OiiiSigma = oiiiNoise;
    result.Note = lineName + " from the red; OIII from green and blue (blue ×" + core::NumberFormat::Format(k, "0.00") +
                  ", noise " + core::NumberFormat::Format(ratio, "0.00") + "× the better of the two)";
    return result;
}

std::pair<std::vector<float>, double> DualBandExtract::CombineOiiiPlanes(std::vector<float> a,
                                                                         std::span<const float> b, int32_t width,
                                                                         int32_t height) {
    const size_t area = DualBandAreaOf(width, height);
    if (a.size() != area || b.size() != area)
        throw ArgumentError("The two OIII planes must both be width × height; line the stacks up first.");
    const double skyA = NarrowbandBlend::SkyOf(a, width, height), sA = NarrowbandBlend::Spread(a, width, height);
    const double skyB = NarrowbandBlend::SkyOf(b, width, height), sB = NarrowbandBlend::Spread(b, width, height);
    // The returned noise is then the first plane's own measurement, which can be 0.
    if (!(sA > 0) || !(sB > 0)) return {std::move(a), sA};
    const double k = BlueToGreen(a, b, int64_t(area), skyA, sA, skyB, sB);
    const double wa = 1 / (sA * sA), wb = 1 / (k * k * sB * sB);
    std::vector<float> out(area);
    ForDualBandRows(height, [&](int32_t y) {
        const size_t row = size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = row + size_t(x);
            const bool hasA = IsDualBandData(a[i]), hasB = IsDualBandData(b[i]);
            // Computed before the data flags are looked at, so either may be NaN; the branches
            // below use a term only when its plane has data.
            const double e = a[i] - skyA, f = k * (b[i] - skyB);
            if (hasA && hasB) out[i] = float((wa * e + wb * f) / (wa + wb) + skyA);
            else if (hasA) out[i] = a[i];
            else if (hasB) out[i] = float(f + skyA);
            else out[i] = 0;
        }
    });
    // This is the noise where both planes contribute; pixels taken from one plane keep that
    // plane's larger noise.
    return {std::move(out), 1 / std::sqrt(wa + wb)};
}

}  // namespace halvora::engine::stacking
