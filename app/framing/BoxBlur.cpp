#include "framing/BoxBlur.h"

#include <algorithm>
#include <cmath>

namespace orvella::framing {

std::vector<int> BoxWidthsForSigma(double sigma, int passes)
{
    if (!(sigma > 0) || passes < 1) return {};
    const double n = passes;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    // How many passes take the lower width so the summed variance comes nearest sigma².
    const double m = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int lowerCount = std::clamp(static_cast<int>(std::lround(m)), 0, passes);
    std::vector<int> widths;
    for (int i = 0; i < passes; ++i) widths.push_back(i < lowerCount ? lower : upper);
    return widths;
}

namespace {

// One box pass over `count` values spaced `stride` apart, zero outside, through a running sum.
void BoxLine(float* line, int count, std::ptrdiff_t stride, int radius, std::vector<double>& scratch)
{
    scratch.assign(static_cast<std::size_t>(count), 0.0);
    for (int i = 0; i < count; ++i) scratch[static_cast<std::size_t>(i)] = line[i * stride];
    const double scale = 1.0 / (2 * radius + 1);
    double sum = 0;
    for (int i = 0; i <= std::min(radius, count - 1); ++i) sum += scratch[static_cast<std::size_t>(i)];
    for (int i = 0; i < count; ++i) {
        line[i * stride] = static_cast<float>(sum * scale);
        const int enter = i + radius + 1;
        const int leave = i - radius;
        if (enter < count) sum += scratch[static_cast<std::size_t>(enter)];
        if (leave >= 0) sum -= scratch[static_cast<std::size_t>(leave)];
    }
}

// The same pass down every column at once, a row at a time: walking a column alone touches one
// value per cache line. Each column's running sum sees the same values in the same order as
// BoxLine's, so the results are the same to the bit.
void BoxColumns(float* plane, int width, int height, int radius, std::vector<double>& copy, std::vector<double>& sums)
{
    const std::size_t w = static_cast<std::size_t>(width);
    copy.assign(plane, plane + w * static_cast<std::size_t>(height));
    sums.assign(w, 0.0);
    const double scale = 1.0 / (2 * radius + 1);
    for (int i = 0; i <= std::min(radius, height - 1); ++i) {
        const double* row = copy.data() + static_cast<std::size_t>(i) * w;
        for (std::size_t x = 0; x < w; ++x) sums[x] += row[x];
    }
    for (int i = 0; i < height; ++i) {
        float* out = plane + static_cast<std::size_t>(i) * w;
        for (std::size_t x = 0; x < w; ++x) out[x] = static_cast<float>(sums[x] * scale);
        const int enter = i + radius + 1;
        const int leave = i - radius;
        if (enter < height) {
            const double* row = copy.data() + static_cast<std::size_t>(enter) * w;
            for (std::size_t x = 0; x < w; ++x) sums[x] += row[x];
        }
        if (leave >= 0) {
            const double* row = copy.data() + static_cast<std::size_t>(leave) * w;
            for (std::size_t x = 0; x < w; ++x) sums[x] -= row[x];
        }
    }
}

} // namespace

void BlurPlane(std::vector<float>& plane, int width, int height, double sigma)
{
    if (width <= 0 || height <= 0 || plane.size() < static_cast<std::size_t>(width) * height) return;
    std::vector<double> scratch, copy, sums;
    for (const int boxWidth : BoxWidthsForSigma(sigma)) {
        const int radius = (boxWidth - 1) / 2;
        if (radius == 0) continue;
        for (int y = 0; y < height; ++y) {
            float* row = plane.data() + static_cast<std::ptrdiff_t>(y) * width;
            // A row of zeros stays zeros: shadow masks are mostly empty.
            if (std::all_of(row, row + width, [](float v) { return v == 0.0f; })) continue;
            BoxLine(row, width, 1, radius, scratch);
        }
        BoxColumns(plane.data(), width, height, radius, copy, sums);
    }
}

QImage BlurImage(const QImage& image, double sigma)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = result.width();
    const int h = result.height();
    if (w == 0 || h == 0 || !(sigma > 0)) return result;
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    for (int shift = 0; shift < 32; shift += 8) {
        bool empty = true;
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const quint32*>(result.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const quint32 v = (row[x] >> shift) & 0xFF;
                empty = empty && v == 0;
                plane[static_cast<std::size_t>(y) * w + x] = static_cast<float>(v);
            }
        }
        if (empty) continue; // a black shadow mask has nothing to blur but its alpha
        BlurPlane(plane, w, h, sigma);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<quint32*>(result.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const long v = std::clamp(std::lround(plane[static_cast<std::size_t>(y) * w + x]), 0L, 255L);
                row[x] = (row[x] & ~(0xFFu << shift)) | (static_cast<quint32>(v) << shift);
            }
        }
    }
    return result;
}

} // namespace orvella::framing
