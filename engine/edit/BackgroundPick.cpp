/*
 * Makes the patch around a clicked point neutral by subtracting one constant from the whole red
 * plane and another from the blue. Neutralize gathers the usable pixels of the patch, drops bright
 * ones with up to two passes of CutBright and takes each channel's median of the rest; Shifted
 * then applies the differences in parallel. The input layer stays as it is, and the result carries
 * a new layer with the numbers behind it.
 */
#include "engine/edit/BackgroundPick.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "engine/edit/PrintedForm.h"

namespace halvora::engine::edit {
namespace {

constexpr size_t kChunk = 65536;
constexpr size_t kMinUsable = 25;
constexpr size_t kMinKept = 16;

// Indices (into lum) whose luminance lies at most 2.5 sigma above the median of those in `from`.
std::vector<size_t> CutBright(const std::vector<float>& lum, const std::vector<size_t>& from) {
    std::vector<float> values;
    values.reserve(from.size());
    for (size_t i : from) values.push_back(lum[i]);
    // This sorts values, which then no longer line up with from; the loop below therefore reads
    // lum again.
    const auto [m, s] = BackgroundPick::MedianAndSigma(values);
    // Median 0.10 and sigma 0.01 give a limit of 0.125. Only the bright side is cut, where stars
    // are, and a flat patch with sigma 0 is kept whole.
    const double limit = m + 2.5 * std::max(s, 1e-12);
    std::vector<size_t> kept;
    for (size_t i : from)
        if (lum[i] <= limit) kept.push_back(i);
    return kept;
}

}  // namespace

std::string BackgroundPickResult::ToString() const {
    return PrintedForm("BackgroundPickResult")
        .Add("Layer", Layer ? "EditLayer" : "")
        .Number("PatchSize", PatchSize)
        .Number("Red", Red)
        .Number("Green", Green)
        .Number("Blue", Blue)
        .Number("ShiftRed", ShiftRed)
        .Number("ShiftBlue", ShiftBlue)
        .Flag("LooksLikeSky", LooksLikeSky)
        .Finish();
}

// The values must hold no NaN, which would break the ordering std::sort needs; Neutralize filters
// them out beforehand.
double BackgroundPick::Median(std::vector<float>& values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The factor 1.4826 makes the result match the standard deviation for normally distributed noise.
// For 1, 2, 3, 4, 100 the median is 3 and the deviations sort to 0, 1, 1, 2, 97, so sigma is
// 1.4826 and the outlier has no pull. The values come back sorted.
std::pair<double, double> BackgroundPick::MedianAndSigma(std::vector<float>& values) {
    const double m = Median(values);
    std::vector<float> deviations(values.size());
    for (size_t i = 0; i < values.size(); ++i) deviations[i] = float(std::fabs(double(values[i]) - m));
    return {m, 1.4826 * Median(deviations)};
}

// All three planes must be as long as the chosen one, since one index runs through them all.
SharedPlane BackgroundPick::Shifted(const LayerPlanes& planes, int32_t channel, double shift) {
    const Plane& r = *planes[0];
    const Plane& g = *planes[1];
    const Plane& b = *planes[2];
    const Plane& source = *planes[size_t(channel)];
    const float s = float(shift);
    auto out = std::make_shared<Plane>(source.size());
    // Rounded up to take in a shorter last chunk: 100000 pixels make 2 chunks. Each writes its own
    // range of out, so no lock is needed.
    const size_t chunks = (source.size() + kChunk - 1) / kChunk;
    tbb::parallel_for(size_t(0), chunks, [&](size_t chunk) {
        const size_t end = std::min(source.size(), (chunk + 1) * kChunk);
        for (size_t i = chunk * kChunk; i < end; ++i)
            (*out)[i] = (r[i] == 0 && g[i] == 0 && b[i] == 0) ? 0.0f : source[i] - s;
    });
    return out;
}

std::optional<BackgroundPickResult> BackgroundPick::Neutralize(const EditLayer& layer, int32_t x, int32_t y,
                                                               int32_t previewWidth, double skyLevel,
                                                               double skyNoise) {
    const LayerPlanes& planes = layer.Planes();
    if (planes.size() != 3) return std::nullopt;
    const int32_t w = layer.Width(), h = layer.Height();
    // A 6000 × 4000 layer gives 26, hence a patch 53 pixels wide. PatchSize reports this full
    // width even where an edge clips the patch.
    const int32_t half = std::max(6, std::min(w, h) / 150);
    // A click far outside the picture leaves the range empty, and the count check below then
    // returns nullopt.
    const int32_t x0 = std::max(0, x - half), x1 = std::min(w - 1, x + half);
    const int32_t y0 = std::max(0, y - half), y1 = std::min(h - 1, y + half);

    std::vector<float> reds, greens, blues, lums;
    for (int32_t dy = y0; dy <= y1; ++dy) {
        // Planes hold the bottom row first, while y counts from the top: at height 100, display
        // row 0 is stored row 99.
        const size_t row = size_t(h - 1 - dy) * size_t(w);
        for (int32_t px = x0; px <= x1; ++px) {
            const size_t i = row + size_t(px);
            const float r = (*planes[0])[i], g = (*planes[1])[i], b = (*planes[2])[i];
            if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) continue;
            // Black in all three channels counts as no data, by the same test as in Shifted.
            if (r == 0 && g == 0 && b == 0) continue;
            reds.push_back(r);
            greens.push_back(g);
            blues.push_back(b);
            // The four lists grow together, so an index chosen by luminance also fits the colours.
            lums.push_back(0.2126f * r + 0.7152f * g + 0.0722f * b);
        }
    }
    if (lums.size() < kMinUsable) return std::nullopt;

    std::vector<size_t> all(lums.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    std::vector<size_t> chosen = CutBright(lums, all);
    if (chosen.size() >= kMinKept) {
        // The second pass measures only the survivors, whose smaller sigma can expose fainter
        // stars. It counts only if at least kMinKept pixels remain.
        std::vector<size_t> second = CutBright(lums, chosen);
        if (second.size() >= kMinKept) chosen = std::move(second);
    } else {
        // Too few pixels passed the first cut, so every usable one is taken.
        chosen = std::move(all);
    }
    auto medianOf = [&](const std::vector<float>& source) {
        // A copy, because Median sorts in place and the indices in chosen need the lists in their
        // original order.
        std::vector<float> values;
        values.reserve(chosen.size());
        for (size_t i : chosen) values.push_back(source[i]);
        return Median(values);
    };

    BackgroundPickResult result;
    result.PatchSize = 2 * half + 1;
    result.Red = medianOf(reds);
    result.Green = medianOf(greens);
    result.Blue = medianOf(blues);
    // Green is the reference: red 0.12 and green 0.10 give a shift of 0.02, which subtracted
    // brings red to 0.10.
    result.ShiftRed = result.Red - result.Green;
    result.ShiftBlue = result.Blue - result.Green;
    const bool fitUnknown = !std::isfinite(skyLevel) || !std::isfinite(skyNoise) || skyNoise <= 0;
    // A sky level of 0.10 with noise 0.002 accepts a patch luminance up to 0.112.
    result.LooksLikeSky = fitUnknown || 0.2126 * result.Red + 0.7152 * result.Green + 0.0722 * result.Blue <=
                                            skyLevel + 6 * skyNoise;

    LayerPlanes shifted{Shifted(planes, 0, result.ShiftRed), std::make_shared<Plane>(*planes[1]),
                        Shifted(planes, 2, result.ShiftBlue)};
    auto out = std::make_shared<EditLayer>(std::move(shifted), w, h, previewWidth, layer.IsStars());
    // Already neutral: the pipeline must not neutralise it again.
    out->NeutralizeOnce([](EditLayer&) {});
    const auto baseline = layer.SkyBaseline();
    if (result.LooksLikeSky && baseline && result.Green > 0) {
        // Only the sky median changes; the other baseline values carry over.
        SkyStretchBaseline moved = *baseline;
        moved.SkyMed = result.Green;
        out->SetSkyBaseline(moved);
    }
    result.Layer = std::move(out);
    return result;
}

}  // namespace halvora::engine::edit
