#include "stacking/Resampler.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <tbb/parallel_for.h>

#include "core/Error.h"

namespace halvora::engine::stacking {

namespace {

struct Tables {
    std::vector<float> kernel;
    std::vector<float> weights;
    Tables() : kernel(6 * 1024 + 1), weights(size_t(1025) * 6) {
        for (size_t i = 0; i < kernel.size(); ++i) kernel[i] = float(Resampler::Lanczos3(double(i) / 1024.0 - 3.0));
        for (int p = 0; p <= 1024; ++p) {
            double raw[6];
            double sum = 0;
            for (int j = 0; j < 6; ++j) {
                raw[j] = kernel[size_t(p - 1024 * j + 5120)];
                sum += raw[j];
            }
            for (int j = 0; j < 6; ++j) weights[size_t(p) * 6 + size_t(j)] = float(raw[j] / sum);
        }
    }
};

// std::nearbyint for 0 <= v < 2^51 under the default rounding mode, without the library call it
// costs per pixel: adding and removing 1.5 · 2^52 leaves v rounded to an integer, halves to even.
inline int RoundToEven(double v) {
    constexpr double kShift = 6755399441055744.0;
    return int((v + kShift) - kShift);
}

const Tables& TheTables() {
    static const Tables tables;  // built once, thread-safely, on first use
    return tables;
}

}  // namespace

double Resampler::Lanczos3(double x) {
    if (x == 0) return 1.0;
    if (std::fabs(x) >= 3) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

std::span<const float> Resampler::KernelTable() { return TheTables().kernel; }
std::span<const float> Resampler::WeightTable() { return TheTables().weights; }

SimilarityTransform Resampler::SourceOf(const SimilarityTransform& transform, double dx, double dy) {
    SimilarityTransform map = transform.Inverse();
    map.Br -= dx;
    map.Bi -= dy;
    return map;
}

void Resampler::Row(std::span<const float> source, int32_t width, int32_t height, const SimilarityTransform& sourceMap,
                    int32_t y, int32_t x0, int32_t count, std::span<float> output, float margin,
                    int64_t outputIndex) {
    if (count <= 0) return;
    if (width < 0 || height < 0 || int64_t(source.size()) < int64_t(width) * height)
        throw ArgumentError("The source plane is smaller than its stated size.");
    if (outputIndex < 0 || outputIndex + count > int64_t(output.size()))
        throw ArgumentError("The output plane is too small for the resampled row.");
    const float* weights = TheTables().weights.data();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double m00 = sourceMap.M00(), m01 = sourceMap.M01(), m10 = sourceMap.M10(), m11 = sourceMap.M11();
    for (int32_t i = 0; i < count; ++i) {
        const double x = double(x0) + i;
        const double sx = m00 * x + m01 * double(y) + sourceMap.Br;
        const double sy = m10 * x + m11 * double(y) + sourceMap.Bi;
        float value = nan;
        if (!std::isnan(sx) && !std::isnan(sy)) {
            const double fxFloor = std::floor(sx), fyFloor = std::floor(sy);
            // Compared as doubles first so huge positions never overflow an integer.
            if (fxFloor >= 2 && fyFloor >= 2 && fxFloor + 3 < double(width) && fyFloor + 3 < double(height)) {
                const int64_t ix = int64_t(fxFloor), iy = int64_t(fyFloor);
                const double fx = sx - double(ix), fy = sy - double(iy);
                const int px = RoundToEven(fx * 1024.0);
                const int py = RoundToEven(fy * 1024.0);
                const float* wx = weights + size_t(px) * 6;
                const float* wy = weights + size_t(py) * 6;
                float sum = 0.0f;
                for (int j = 0; j < 6; ++j) {
                    const float* row = source.data() + (iy - 2 + j) * int64_t(width) + (ix - 2);
                    float rowSum = wx[0] * row[0] + wx[1] * row[1] + wx[2] * row[2] + wx[3] * row[3];
                    rowSum += wx[4] * row[4];
                    rowSum += wx[5] * row[5];
                    sum += wy[j] * rowSum;
                }
                value = sum;  // a NaN in the support has propagated into the sum
                const float* c0 = source.data() + iy * int64_t(width) + ix;
                const float* c1 = c0 + width;
                const float s00 = c0[0], s01 = c0[1], s10 = c1[0], s11 = c1[1];
                const float t = value + margin;
                if (s00 > t && s01 > t && s10 > t && s11 > t) {
                    // Lanczos ringing next to a bright star: the bilinear value cannot undershoot.
                    const float ffx = float(fx), ffy = float(fy);
                    const float top = s00 + (s01 - s00) * ffx;
                    const float bottom = s10 + (s11 - s10) * ffx;
                    value = top + (bottom - top) * ffy;
                }
            }
        }
        output[size_t(outputIndex + i)] = value;
    }
}

void Resampler::ResampleRows(std::span<const float> source, int32_t width, int32_t height,
                             const SimilarityTransform& sourceMap, std::span<float> output, int32_t firstRow,
                             int32_t firstColumn, int32_t rowLength, int32_t rows, float margin) {
    if (rows <= 0 || rowLength <= 0) return;
    if (int64_t(rowLength) * rows > int64_t(output.size()))
        throw ArgumentError("The output plane is too small for the resampled rows.");
    tbb::parallel_for(0, rows, [&](int32_t r) {
        Row(source, width, height, sourceMap, firstRow + r, firstColumn, rowLength, output, margin,
            int64_t(r) * rowLength);
    });
}

}  // namespace halvora::engine::stacking
