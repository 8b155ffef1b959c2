/*
 * Turns a stack into stretched 16-bit samples in display order. Render measures each plane's sky,
 * fills the blanks with it, fits one curve on a binned copy and applies that curve to the
 * full-size pixels in parallel rows. The sky has to be measured before the fill, and the fill has
 * to come before the binning, because the curve and the final samples both rely on planes without
 * blanks.
 */
#include "engine/stacking/StackExport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Limits.h"
#include "measure/Stats.h"
#include "frames/ColourRender.h"
#include "engine/stacking/StackPreview.h"

namespace halvora::engine::stacking {

namespace {

// A positive gain card; thousands separators are allowed, anything else unreadable gives 1.
double GainOf(const FitsImage& image, std::string_view keyword) {
    const std::optional<std::string> text = image.Get({keyword});
    if (!text) return 1.0;
    // Every comma is dropped wherever it stands, so "1,234.5" becomes "1234.5" and "1,25" becomes
    // "125".
    std::string cleaned;
    for (char c : *text)
        if (c != ',') cleaned.push_back(c);
    const std::optional<double> value = core::ParseDouble(cleaned);
    return value && std::isfinite(*value) && *value > 0 ? *value : 1.0;
}

}  // namespace

double StackExport::SkyOf(std::span<const float> plane) {
    const size_t n = plane.size();
    // The step is a whole-number division: 6,000,000 values give step 30 and 200,000 samples,
    // while 399,999 still give step 1, so a sample can hold nearly twice the nominal count.
    const size_t step = std::max<size_t>(1, n / 200000);
    std::vector<double> values;
    values.reserve(n / step + 1);
    for (size_t i = 0; i < n; i += step) {
        const float v = plane[i];
        if (std::isfinite(v) && v != 0) values.push_back(v);
    }
    if (values.empty()) return 0;
    return Stats::Median(values.data(), int64_t(values.size()));
}

StretchedImage StackExport::Render(FitsImage& image, int presetIndex, int32_t previewWidth) {
    const int32_t w = image.Width, h = image.Height;
    const auto area = core::CheckedProduct({w, h}, core::kMaxArrayElements);
    if (!area || *area == 0) throw ArgumentError("The stack has no pixels to export.");
    // Pointers rather than copies, so the fill below changes the image the caller passed in.
    std::vector<std::vector<float>*> planes;
    if (image.Planes) {
        for (auto& p : *image.Planes) planes.push_back(&p);
    } else {
        planes.push_back(&image.Pixels);
    }
    for (const auto* p : planes)
        if (int64_t(p->size()) != *area) throw InvalidDataError("The stack's planes do not match its width and height.");

    const size_t count = planes.size();
    std::vector<double> gains(count, 1.0);
    if (count == 3) {
        gains[0] = GainOf(image, "HVGAINR");
        gains[1] = GainOf(image, "HVGAING");
        gains[2] = GainOf(image, "HVGAINB");
    }
    std::vector<double> sky(count);
    for (size_t c = 0; c < count; ++c) {
        sky[c] = SkyOf(*planes[c]);
        const float fill = float(sky[c]);
        for (float& v : *planes[c])
            if (v == 0 || std::isnan(v)) v = fill;
    }
    std::vector<std::span<const float>> views;
    for (const auto* p : planes) views.emplace_back(*p);
    StackPreview::BinnedPlanes binned = StackPreview::Bin(views, w, h, sky, previewWidth);
    std::vector<std::span<const float>> binnedViews(binned.Planes.begin(), binned.Planes.end());
    const Stretch::Curve curve =
        ColourRender::Curve(binnedViews, binned.Width, binned.Height, 3, gains, sky, presetIndex);
    // Each channel loses its own sky, is scaled, and then gets green's sky back, so sky-level
    // pixels end up equal in all three and look grey. With red sky 100, green sky 120 and red gain
    // 1.5, a red sample of 140 becomes 40 × 1.5 + 120 = 180.
    const double ref = count == 3 ? sky[1] : sky[0];

    std::vector<uint16_t> samples(size_t(*area) * count);
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, h), [&](const tbb::blocked_range<int32_t>& rows) {
        for (int32_t y = rows.begin(); y != rows.end(); ++y) {
            // Source rows run bottom-up: with h = 100, output row 0 reads row 99. Each task writes
            // only its own output rows, so no locking is needed.
            const size_t src = size_t(h - 1 - y) * size_t(w);
            const size_t dst = size_t(y) * size_t(w);
            for (int32_t x = 0; x < w; ++x) {
                const size_t s = src + size_t(x);
                const size_t i = (dst + size_t(x)) * count;
                if (count == 3) {
                    const double r = (double(views[0][s]) - sky[0]) * gains[0] + ref;
                    const double g = (double(views[1][s]) - sky[1]) * gains[1] + ref;
                    const double b = (double(views[2][s]) - sky[2]) * gains[2] + ref;
                    const Stretch::Rgb l = Stretch::LevelRgb(curve, r, g, b, 0.55, 0, 1, 1, 1);
                    // The factor 1.18 pushes each channel away from the luminance and leaves grey
                    // pixels grey. Levels 0.5, 0.4, 0.3 give lum 0.414, and red rises to about
                    // 0.515.
                    const double lum = 0.2126 * l.R + 0.7152 * l.G + 0.0722 * l.B;
                    samples[i] = StretchedImage::Word((l.R - lum) * 1.18 + lum);
                    samples[i + 1] = StretchedImage::Word((l.G - lum) * 1.18 + lum);
                    samples[i + 2] = StretchedImage::Word((l.B - lum) * 1.18 + lum);
                } else {
                    samples[i] = StretchedImage::Word(Stretch::Level(curve, views[0][s]));
                }
            }
        }
    });
    return StretchedImage(std::move(samples), w, h, int32_t(count));
}

}  // namespace halvora::engine::stacking
