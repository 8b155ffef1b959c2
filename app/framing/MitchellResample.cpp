/*
 * Resizes sample grids with a separable cubic filter. TapsFor turns one axis into a list of
 * weighted source indices per output index, using MitchellWeight for the weights. The float
 * overload applies those lists across the rows into an intermediate plane, then down the columns
 * of that plane. The QImage overload unpacks premultiplied pixels into four float channels, runs
 * the float overload and packs the rounded, clamped values back.
 */
#include "framing/MitchellResample.h"

#include <algorithm>
#include <cmath>

namespace orvella::framing {

// The two cubic pieces join without a step: both give 1/18 at distance 1, and the outer one
// reaches 0 at distance 2. The outer piece dips below zero, for example to about -0.035 at 1.5, so
// a weighted sum can leave the range of its inputs.
double MitchellWeight(double x)
{
    constexpr double B = 1.0 / 3.0;
    constexpr double C = 1.0 / 3.0;
    const double t = std::abs(x);
    if (t < 1)
        return ((12 - 9 * B - 6 * C) * t * t * t + (-18 + 12 * B + 6 * C) * t * t + (6 - 2 * B)) / 6;
    if (t < 2)
        return ((-B - 6 * C) * t * t * t + (6 * B + 30 * C) * t * t + (-12 * B - 48 * C) * t + (8 * B + 24 * C)) / 6;
    return 0;
}

namespace {

struct Tap
{
    // May be negative, and first plus the weight count may pass the end of the axis, so users of a
    // tap must clamp each index before reading.
    int first = 0;
    std::vector<double> weights;
};

// Taps for each output index along one axis, weights normalised to 1.
std::vector<Tap> TapsFor(int sourceCount, int targetCount)
{
    std::vector<Tap> taps(static_cast<std::size_t>(targetCount));
    const double ratio = static_cast<double>(sourceCount) / targetCount;
    // When enlarging, the ratio is below 1 and the kernel keeps its own width of two source pixels
    // to either side.
    const double widen = std::max(1.0, ratio);
    for (int i = 0; i < targetCount; ++i) {
        // Pixel centres lie at half-integers, so both grids share their outer edges. Going from 4
        // to 2 samples, ratio and widen are 2, output 0 is centred at 0.5, and its taps run from
        // -3 to 4.
        const double centre = (i + 0.5) * ratio - 0.5;
        const int first = static_cast<int>(std::ceil(centre - 2 * widen));
        const int last = static_cast<int>(std::floor(centre + 2 * widen));
        Tap& tap = taps[static_cast<std::size_t>(i)];
        tap.first = first;
        double sum = 0;
        for (int j = first; j <= last; ++j) {
            const double w = MitchellWeight((j - centre) / widen);
            tap.weights.push_back(w);
            sum += w;
        }
        // Sampling the kernel at whole pixels doesn't sum to exactly 1 once it is widened;
        // dividing by the sum keeps flat areas at their own value.
        if (sum != 0)
            for (double& w : tap.weights) w /= sum;
    }
    return taps;
}

} // namespace

std::vector<float> ResampleMitchell(const std::vector<float>& source, int sw, int sh, int channels, int dw, int dh)
{
    // Bad sizes or too few samples give an empty vector. The check also keeps TapsFor from
    // dividing by a zero target count.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || channels <= 0
        || source.size() < static_cast<std::size_t>(sw) * sh * channels)
        return {};
    const auto across = TapsFor(sw, dw);
    const auto down = TapsFor(sh, dh);
    // Source columns of every tap, clamped once: indices beyond the edge repeat the edge pixel.
    std::vector<std::vector<int>> columns(across.size());
    for (std::size_t x = 0; x < across.size(); ++x)
        for (std::size_t k = 0; k < across[x].weights.size(); ++k)
            columns[x].push_back(std::clamp(across[x].first + static_cast<int>(k), 0, sw - 1));
    // Already at the target width but still at the source height, dw × sh pixels.
    std::vector<float> middle(static_cast<std::size_t>(dw) * sh * channels);
    for (int y = 0; y < sh; ++y) {
        const float* row = source.data() + static_cast<std::size_t>(y) * sw * channels;
        for (int x = 0; x < dw; ++x) {
            const Tap& tap = across[static_cast<std::size_t>(x)];
            const std::vector<int>& at = columns[static_cast<std::size_t>(x)];
            for (int c = 0; c < channels; ++c) {
                double sum = 0;
                for (std::size_t k = 0; k < tap.weights.size(); ++k)
                    sum += tap.weights[k] * row[static_cast<std::size_t>(at[k]) * channels + c];
                middle[(static_cast<std::size_t>(y) * dw + x) * channels + c] = static_cast<float>(sum);
            }
        }
    }
    // Down the columns a whole row at a time, adding the taps in the same order as one sample
    // at a time would, so the sums are the same to the bit.
    const std::size_t width = static_cast<std::size_t>(dw) * channels;
    std::vector<float> result(width * dh);
    std::vector<double> sums(width);
    for (int y = 0; y < dh; ++y) {
        const Tap& tap = down[static_cast<std::size_t>(y)];
        std::fill(sums.begin(), sums.end(), 0.0);
        for (std::size_t k = 0; k < tap.weights.size(); ++k) {
            const int sy = std::clamp(tap.first + static_cast<int>(k), 0, sh - 1);
            const float* row = middle.data() + static_cast<std::size_t>(sy) * width;
            const double w = tap.weights[k];
            for (std::size_t i = 0; i < width; ++i) sums[i] += w * row[i];
        }
        float* out = result.data() + static_cast<std::size_t>(y) * width;
        for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<float>(sums[i]);
    }
    return result;
}

QImage ResampleMitchell(const QImage& image, int dw, int dh)
{
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = source.width();
    const int sh = source.height();
    // A null picture converts to one of zero size, so it ends here as a null result too.
    if (sw == 0 || sh == 0 || dw <= 0 || dh <= 0) return {};
    std::vector<float> samples(static_cast<std::size_t>(sw) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const auto* row = reinterpret_cast<const quint32*>(source.constScanLine(y));
        // Channel c is byte c of the 0xAARRGGBB value: 0 is blue, 1 green, 2 red and 3 alpha. The
        // packing loop below relies on the same order.
        for (int x = 0; x < sw; ++x)
            for (int c = 0; c < 4; ++c)
                samples[(static_cast<std::size_t>(y) * sw + x) * 4 + c] = static_cast<float>((row[x] >> (8 * c)) & 0xFF);
    }
    const auto out = ResampleMitchell(samples, sw, sh, 4, dw, dh);
    QImage result(dw, dh, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < dh; ++y) {
        auto* row = reinterpret_cast<quint32*>(result.scanLine(y));
        for (int x = 0; x < dw; ++x) {
            const float* px = &out[(static_cast<std::size_t>(y) * dw + x) * 4];
            // The cubic's negative lobes can overshoot: clamp, and keep colour at most alpha.
            const long a = std::clamp(std::lround(px[3]), 0L, 255L);
            quint32 value = static_cast<quint32>(a) << 24;
            // The upper bound is the alpha just rounded, since a premultiplied colour above its
            // alpha isn't a valid pixel: with alpha 100, a blue of 103 is stored as 100.
            for (int c = 0; c < 3; ++c)
                value |= static_cast<quint32>(std::clamp(std::lround(px[c]), 0L, a)) << (8 * c);
            row[x] = value;
        }
    }
    return result;
}

} // namespace orvella::framing
