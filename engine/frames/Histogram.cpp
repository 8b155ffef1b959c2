/*
 * Counts pixel values into 256 bins for linear frames and for rendered pictures. A linear frame is
 * first reduced to samples, a display range and linear bins; a second step then bins the same
 * samples through a curve or a plain scale and expresses the curve's points as positions in that
 * range. Pictures are counted directly from their bytes. Large inputs are thinned by an equal step
 * in both directions.
 */
#include "frames/Histogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvora::engine {

namespace {
// Stands for a mark that does not apply, which 0 could not, being a real position at the left
// edge.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

HistogramSource HistogramSource::From(std::span<const float> pixels, int32_t width, int32_t height) {
    HistogramSource s;
    // Bounded by the span as well, so a buffer shorter than width times height is never read past
    // its end.
    const int64_t n = std::min<int64_t>(int64_t(std::max(width, 0)) * std::max(height, 0), int64_t(pixels.size()));
    // 24 million pixels give sqrt(24) = 4.9, so step 4 and about 1.5 million samples.
    const int64_t step = std::max<int64_t>(1, int64_t(std::floor(std::sqrt(double(n) / 1e6))));
    s.Samples.reserve(size_t(std::min<int64_t>(n, 2000000)));
    for (int64_t y = 0; y < height; y += step) {
        for (int64_t x = 0; x < width; x += step) {
            const int64_t i = y * width + x;
            if (i >= n) break;
            if (std::isfinite(pixels[size_t(i)])) s.Samples.push_back(pixels[size_t(i)]);
        }
    }
    // Looks at every pixel, not just the samples, so a single bright pixel between sampling steps
    // still sets the maximum.
    for (int64_t i = 0; i < n; ++i)
        if (std::isfinite(pixels[size_t(i)]) && double(pixels[size_t(i)]) > s.Maximum) s.Maximum = pixels[size_t(i)];
    if (s.Samples.empty()) {
        s.Low = 0;
        s.High = 1;
        s.Median = 0;
        s.Maximum = 0;
        return s;
    }
    std::vector<float> sorted = s.Samples;
    std::sort(sorted.begin(), sorted.end());
    const size_t count = sorted.size();
    s.Median = sorted[count / 2];
    const double p999 = sorted[std::min(size_t(std::floor(double(count) * 0.999)), count - 1)];
    s.Low = std::min(double(sorted[0]), 0.0);
    // With a median of 1000 and a 99.9% value of 1200 this is max(1320, 1500) = 1500. A frame of
    // zeros gives 0, and the next line widens the range to 1 so that later divisions by it are
    // sound.
    s.High = std::max(1.1 * p999, 1.5 * s.Median);
    if (!(s.High > s.Low)) s.High = s.Low + 1;
    const double scale = 256.0 / (s.High - s.Low);
    for (float v : s.Samples) {
        // Clamped before the cast: samples above High land in bin 255. For a range of 0 to 1500,
        // the value 750 goes to bin 128.
        const double b = std::trunc(scale * (double(v) - s.Low));
        ++s.Counts[size_t(std::clamp(b, 0.0, 255.0))];
    }
    return s;
}

HistogramData HistogramSource::With(const HistogramSource& source, const Stretch::Curve* curve, double scaleMax) {
    HistogramData d;
    for (float v : source.Samples) {
        int bin;
        if (curve) {
            bin = Stretch::Map(*curve, v);
        } else {
            // With scaleMax 65535, the value 257 falls in bin 1 and 32768 in bin 128.
            bin = int(std::clamp(std::nearbyint(double(v) / scaleMax * 255.0), 0.0, 255.0));
        }
        ++d.Counts[size_t(bin)];
    }
    const double span = source.High - source.Low;
    if (curve) {
        // Marks are fractions of the Low to High range and can lie outside 0 to 1. Black 0.1,
        // White 0.9 and Midtone 0.25 put the middle at 0.3 of DataMax; with DataMax 1000 and a
        // range of 0 to 1500 that is 0.2.
        d.BlackMark = (curve->DataMax * curve->Black - source.Low) / span;
        d.MidMark = ((curve->Black + curve->Midtone * (curve->White - curve->Black)) * curve->DataMax - source.Low) / span;
        d.WhiteMark = (curve->DataMax * curve->White - source.Low) / span;
    } else {
        d.BlackMark = d.MidMark = d.WhiteMark = kNaN;
    }
    d.LinearCounts.assign(source.Counts.begin(), source.Counts.end());
    d.Low = source.Low;
    d.High = source.High;
    d.Median = source.Median;
    d.Maximum = source.Maximum;
    d.MedianMark = (source.Median - source.Low) / span;
    d.IsPicture = false;
    return d;
}

HistogramData HistogramData::OfPicture(std::span<const uint8_t> bgra, int32_t width, int32_t height, int32_t stride) {
    HistogramData d;
    std::array<std::array<int32_t, 256>, 3> channels{};
    std::array<int32_t, 256> luminance{};
    const int64_t step =
        std::max<int64_t>(1, int64_t(std::floor(std::sqrt(double(int64_t(width) * height) / 1e6))));
    bool grey = true;
    for (int64_t y = 0; y < height; y += step) {
        for (int64_t x = 0; x < width; x += step) {
            const size_t at = size_t(y * stride + 4 * x);
            // Skips pixels whose colour bytes would lie beyond a short buffer.
            if (at + 2 >= bgra.size()) continue;
            const uint8_t b = bgra[at], g = bgra[at + 1], r = bgra[at + 2];
            ++channels[0][r];
            ++channels[1][g];
            ++channels[2][b];
            const double l = std::nearbyint(0.2126 * r + 0.7152 * g + 0.0722 * b);
            ++luminance[size_t(std::clamp(l, 0.0, 255.0))];
            if (r != g || g != b) grey = false;
        }
    }
    // One sampled pixel with unequal channels makes the picture a colour one; otherwise any
    // channel serves as the grey count and ChannelCounts stays unset.
    d.Counts = grey ? channels[1] : luminance;
    if (!grey) d.ChannelCounts = channels;
    d.Low = d.High = 0;
    d.BlackMark = d.MidMark = d.WhiteMark = d.MedianMark = kNaN;
    d.Median = MedianLevel(d.Counts);
    d.Maximum = 255;
    d.IsPicture = true;
    return d;
}

// Returns the first level at which the running count reaches half the total: counts 3, 1, 4 give
// level 1, since 2 * 4 >= 8. An empty histogram gives 0.
int32_t HistogramData::MedianLevel(std::span<const int32_t> counts) {
    int64_t total = 0;
    for (int32_t c : counts) total += c;
    if (total == 0) return 0;
    int64_t running = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        running += counts[i];
        if (2 * running >= total) return int32_t(i);
    }
    return int32_t(counts.size()) - 1;
}

}  // namespace halvora::engine
