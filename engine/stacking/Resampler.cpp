#include "engine/stacking/Resampler.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <tbb/parallel_for.h>
#ifdef __SSE2__
#include <xmmintrin.h>
#endif

#include "core/Error.h"
#include "engine/stacking/WideLanes.h"
#ifdef HALVORA_WIDE_LANES
#include <immintrin.h>
#endif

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

namespace {

// One output pixel: the Lanczos-3 sum of the 6 x 6 source pixels around the source position, or
// NaN outside the source's interior. Next to a bright star, where all four nearest source pixels
// stand above the sum by more than `margin`, the bilinear value instead (Lanczos ringing undershoots
// there; the bilinear value cannot).
struct RowMap {
    const float* source;
    int64_t width, height;
    double m00, m01, m10, m11, br, bi;
    const float* weights;
    float margin;
};

struct Place {
    int64_t ix, iy;
    double fx, fy;
    bool inside;
};

inline Place PlaceOf(const RowMap& m, double x, double y) {
    Place p{0, 0, 0, 0, false};
    const double sx = m.m00 * x + m.m01 * y + m.br;
    const double sy = m.m10 * x + m.m11 * y + m.bi;
    if (std::isnan(sx) || std::isnan(sy)) return p;
    const double fxFloor = std::floor(sx), fyFloor = std::floor(sy);
    // Compared as doubles first so huge positions never overflow an integer.
    if (!(fxFloor >= 2 && fyFloor >= 2 && fxFloor + 3 < double(m.width) && fyFloor + 3 < double(m.height))) return p;
    p.ix = int64_t(fxFloor);
    p.iy = int64_t(fyFloor);
    p.fx = sx - double(p.ix);
    p.fy = sy - double(p.iy);
    p.inside = true;
    return p;
}

inline float NoUndershoot(const RowMap& m, const Place& p, float value) {
    const float* c0 = m.source + p.iy * m.width + p.ix;
    const float* c1 = c0 + m.width;
    const float s00 = c0[0], s01 = c0[1], s10 = c1[0], s11 = c1[1];
    const float t = value + m.margin;
    if (s00 > t && s01 > t && s10 > t && s11 > t) {
        const float ffx = float(p.fx), ffy = float(p.fy);
        const float top = s00 + (s01 - s00) * ffx;
        const float bottom = s10 + (s11 - s10) * ffx;
        return top + (bottom - top) * ffy;
    }
    return value;
}

inline float PixelAt(const RowMap& m, const Place& p) {
    if (!p.inside) return std::numeric_limits<float>::quiet_NaN();
    const float* wx = m.weights + size_t(RoundToEven(p.fx * 1024.0)) * 6;
    const float* wy = m.weights + size_t(RoundToEven(p.fy * 1024.0)) * 6;
    float sum = 0.0f;
    for (int j = 0; j < 6; ++j) {
        const float* row = m.source + (p.iy - 2 + j) * m.width + (p.ix - 2);
        float rowSum = wx[0] * row[0] + wx[1] * row[1] + wx[2] * row[2] + wx[3] * row[3];
        rowSum += wx[4] * row[4];
        rowSum += wx[5] * row[5];
        sum += wy[j] * rowSum;
    }
    // A NaN in the support has propagated into the sum.
    return NoUndershoot(m, p, sum);
}

#ifdef __SSE2__
// Transposes four rows of four floats in place: lane l of row k becomes lane k of row l.
inline void Transpose(__m128& a, __m128& b, __m128& c, __m128& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

// Four neighbouring output pixels at once, one per lane, with the same products and sums in the
// same order as PixelAt, so every lane gives the same bits.
inline void FourPixels(const RowMap& m, const Place* p, float* out) {
    const float* wx[4];
    const float* wy[4];
    for (int l = 0; l < 4; ++l) {
        wx[l] = m.weights + size_t(RoundToEven(p[l].fx * 1024.0)) * 6;
        wy[l] = m.weights + size_t(RoundToEven(p[l].fy * 1024.0)) * 6;
    }
    __m128 x0 = _mm_loadu_ps(wx[0]), x1 = _mm_loadu_ps(wx[1]), x2 = _mm_loadu_ps(wx[2]), x3 = _mm_loadu_ps(wx[3]);
    Transpose(x0, x1, x2, x3);
    __m128 u0 = _mm_loadu_ps(wx[0] + 2), u1 = _mm_loadu_ps(wx[1] + 2), u2 = _mm_loadu_ps(wx[2] + 2),
           u3 = _mm_loadu_ps(wx[3] + 2);
    Transpose(u0, u1, u2, u3);
    const __m128 wx4 = u2, wx5 = u3;
    __m128 y0 = _mm_loadu_ps(wy[0]), y1 = _mm_loadu_ps(wy[1]), y2 = _mm_loadu_ps(wy[2]), y3 = _mm_loadu_ps(wy[3]);
    Transpose(y0, y1, y2, y3);
    __m128 v0 = _mm_loadu_ps(wy[0] + 2), v1 = _mm_loadu_ps(wy[1] + 2), v2 = _mm_loadu_ps(wy[2] + 2),
           v3 = _mm_loadu_ps(wy[3] + 2);
    Transpose(v0, v1, v2, v3);
    const __m128 wyj[6] = {y0, y1, y2, y3, v2, v3};
    __m128 sum = _mm_setzero_ps();
    // Under a small turn the four pixels nearly always read the same source rows at four
    // consecutive columns: then each tap of the four lanes is one load.
    bool side = true;
    for (int l = 1; l < 4; ++l) side = side && p[l].iy == p[0].iy && p[l].ix == p[0].ix + l;
    if (side) {
        for (int j = 0; j < 6; ++j) {
            const float* r = m.source + (p[0].iy - 2 + j) * m.width + (p[0].ix - 2);
            __m128 rowSum = _mm_add_ps(_mm_mul_ps(x0, _mm_loadu_ps(r)), _mm_mul_ps(x1, _mm_loadu_ps(r + 1)));
            rowSum = _mm_add_ps(rowSum, _mm_mul_ps(x2, _mm_loadu_ps(r + 2)));
            rowSum = _mm_add_ps(rowSum, _mm_mul_ps(x3, _mm_loadu_ps(r + 3)));
            rowSum = _mm_add_ps(rowSum, _mm_mul_ps(wx4, _mm_loadu_ps(r + 4)));
            rowSum = _mm_add_ps(rowSum, _mm_mul_ps(wx5, _mm_loadu_ps(r + 5)));
            sum = _mm_add_ps(sum, _mm_mul_ps(wyj[j], rowSum));
        }
    }
    for (int j = 0; j < 6 && !side; ++j) {
        const float* r[4];
        for (int l = 0; l < 4; ++l) r[l] = m.source + (p[l].iy - 2 + j) * m.width + (p[l].ix - 2);
        __m128 a0 = _mm_loadu_ps(r[0]), a1 = _mm_loadu_ps(r[1]), a2 = _mm_loadu_ps(r[2]), a3 = _mm_loadu_ps(r[3]);
        Transpose(a0, a1, a2, a3);
        __m128 b0 = _mm_loadu_ps(r[0] + 2), b1 = _mm_loadu_ps(r[1] + 2), b2 = _mm_loadu_ps(r[2] + 2),
               b3 = _mm_loadu_ps(r[3] + 2);
        Transpose(b0, b1, b2, b3);
        __m128 rowSum = _mm_add_ps(_mm_mul_ps(x0, a0), _mm_mul_ps(x1, a1));
        rowSum = _mm_add_ps(rowSum, _mm_mul_ps(x2, a2));
        rowSum = _mm_add_ps(rowSum, _mm_mul_ps(x3, a3));
        rowSum = _mm_add_ps(rowSum, _mm_mul_ps(wx4, b2));
        rowSum = _mm_add_ps(rowSum, _mm_mul_ps(wx5, b3));
        sum = _mm_add_ps(sum, _mm_mul_ps(wyj[j], rowSum));
    }
    alignas(16) float sums[4];
    _mm_store_ps(sums, sum);
    for (int l = 0; l < 4; ++l) out[l] = NoUndershoot(m, p[l], sums[l]);
}
#endif

#ifdef HALVORA_WIDE_LANES
// The six weights of each lane's phase (table offsets `at`), tap k of all eight lanes in w[k]:
// two four-lane transposes (gathers are slower here).
HALVORA_WIDE __attribute__((always_inline)) inline void LaneWeights(const float* table, __m256i at, __m256* w) {
    alignas(32) int32_t offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), at);
    __m128 head[2][4], tail[2][4];
    for (int h = 0; h < 2; ++h) {
        for (int l = 0; l < 4; ++l) {
            const float* p = table + offsets[4 * h + l];
            head[h][l] = _mm_loadu_ps(p);
            tail[h][l] = _mm_loadu_ps(p + 2);
        }
        _MM_TRANSPOSE4_PS(head[h][0], head[h][1], head[h][2], head[h][3]);
        _MM_TRANSPOSE4_PS(tail[h][0], tail[h][1], tail[h][2], tail[h][3]);
    }
    for (int k = 0; k < 4; ++k) w[k] = _mm256_set_m128(head[1][k], head[0][k]);
    for (int k = 4; k < 6; ++k) w[k] = _mm256_set_m128(tail[1][k - 2], tail[0][k - 2]);
}

// Eight neighbouring output pixels (x, y) … (x + 7, y) at once, one per lane, with the same double
// positions, phases and float products and sums in the same order as PixelAt, so every lane gives
// the same bits. Taken only when all eight are inside and read the same source rows at eight
// consecutive columns (under a small turn nearly always); otherwise nothing is written and false
// returned.
HALVORA_WIDE bool EightPixels(const RowMap& m, double x, double y, float* out) {
    const __m256d lanesLow = _mm256_setr_pd(0, 1, 2, 3), lanesHigh = _mm256_setr_pd(4, 5, 6, 7);
    const __m256d xLow = _mm256_add_pd(_mm256_set1_pd(x), lanesLow);
    const __m256d xHigh = _mm256_add_pd(_mm256_set1_pd(x), lanesHigh);
    const __m256d m00 = _mm256_set1_pd(m.m00), m10 = _mm256_set1_pd(m.m10);
    const __m256d ySx = _mm256_set1_pd(m.m01 * y), ySy = _mm256_set1_pd(m.m11 * y);
    const __m256d br = _mm256_set1_pd(m.br), bi = _mm256_set1_pd(m.bi);
    __m256d sx[2], sy[2], fx[2], fy[2], px[2], py[2];
    const __m256d two = _mm256_set1_pd(2.0), three = _mm256_set1_pd(3.0);
    const __m256d width = _mm256_set1_pd(double(m.width)), height = _mm256_set1_pd(double(m.height));
    const __m256d phases = _mm256_set1_pd(1024.0), shift = _mm256_set1_pd(6755399441055744.0);
    int inside = 0xf;
    for (int h = 0; h < 2; ++h) {
        const __m256d xv = h == 0 ? xLow : xHigh;
        sx[h] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m00, xv), ySx), br);
        sy[h] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m10, xv), ySy), bi);
        const __m256d floorX = _mm256_round_pd(sx[h], _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m256d floorY = _mm256_round_pd(sy[h], _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        // NaN positions fail these ordered tests too.
        const __m256d ok = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(floorX, two, _CMP_GE_OQ), _mm256_cmp_pd(floorY, two, _CMP_GE_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(_mm256_add_pd(floorX, three), width, _CMP_LT_OQ),
                          _mm256_cmp_pd(_mm256_add_pd(floorY, three), height, _CMP_LT_OQ)));
        inside &= _mm256_movemask_pd(ok);
        fx[h] = _mm256_sub_pd(sx[h], floorX);
        fy[h] = _mm256_sub_pd(sy[h], floorY);
        px[h] = floorX;
        py[h] = floorY;
    }
    if (inside != 0xf) return false;
    const __m256i ix = _mm256_set_m128i(_mm256_cvttpd_epi32(px[1]), _mm256_cvttpd_epi32(px[0]));
    const __m256i iy = _mm256_set_m128i(_mm256_cvttpd_epi32(py[1]), _mm256_cvttpd_epi32(py[0]));
    const int32_t ix0 = _mm256_extract_epi32(ix, 0), iy0 = _mm256_extract_epi32(iy, 0);
    const __m256i wantX = _mm256_add_epi32(_mm256_set1_epi32(ix0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(ix, wantX), _mm256_cmpeq_epi32(iy, _mm256_set1_epi32(iy0)));
    if (_mm256_movemask_epi8(same) != -1) return false;

    // RoundToEven of the phase times 1024, four lanes at a time.
    __m128i phase[2][2];
    for (int h = 0; h < 2; ++h) {
        phase[0][h] = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(fx[h], phases), shift), shift));
        phase[1][h] = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(fy[h], phases), shift), shift));
    }
    const __m256i phaseX = _mm256_set_m128i(phase[0][1], phase[0][0]);
    const __m256i phaseY = _mm256_set_m128i(phase[1][1], phase[1][0]);
    const __m256i six = _mm256_set1_epi32(6);
    const __m256i atX = _mm256_mullo_epi32(phaseX, six), atY = _mm256_mullo_epi32(phaseY, six);
    __m256 wx[6], wy[6];
    // The horizontal phase drifts slowly along a row: the eight lanes mostly share it.
    const int32_t firstX = _mm256_extract_epi32(atX, 0);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(atX, _mm256_set1_epi32(firstX))) == -1) {
        for (int k = 0; k < 6; ++k) wx[k] = _mm256_set1_ps(m.weights[firstX + k]);
    } else {
        LaneWeights(m.weights, atX, wx);
    }
    LaneWeights(m.weights, atY, wy);
    __m256 sum = _mm256_setzero_ps();
    for (int j = 0; j < 6; ++j) {
        const float* r = m.source + (int64_t(iy0) - 2 + j) * m.width + (ix0 - 2);
        __m256 rowSum = _mm256_add_ps(_mm256_mul_ps(wx[0], _mm256_loadu_ps(r)), _mm256_mul_ps(wx[1], _mm256_loadu_ps(r + 1)));
        rowSum = _mm256_add_ps(rowSum, _mm256_mul_ps(wx[2], _mm256_loadu_ps(r + 2)));
        rowSum = _mm256_add_ps(rowSum, _mm256_mul_ps(wx[3], _mm256_loadu_ps(r + 3)));
        rowSum = _mm256_add_ps(rowSum, _mm256_mul_ps(wx[4], _mm256_loadu_ps(r + 4)));
        rowSum = _mm256_add_ps(rowSum, _mm256_mul_ps(wx[5], _mm256_loadu_ps(r + 5)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(wy[j], rowSum));
    }
    // NoUndershoot, lane by lane.
    const float* c0 = m.source + int64_t(iy0) * m.width + ix0;
    const float* c1 = c0 + m.width;
    const __m256 s00 = _mm256_loadu_ps(c0), s01 = _mm256_loadu_ps(c0 + 1);
    const __m256 s10 = _mm256_loadu_ps(c1), s11 = _mm256_loadu_ps(c1 + 1);
    const __m256 t = _mm256_add_ps(sum, _mm256_set1_ps(m.margin));
    const __m256 above = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(s00, t, _CMP_GT_OQ), _mm256_cmp_ps(s01, t, _CMP_GT_OQ)),
                                       _mm256_and_ps(_mm256_cmp_ps(s10, t, _CMP_GT_OQ), _mm256_cmp_ps(s11, t, _CMP_GT_OQ)));
    if (_mm256_movemask_ps(above) != 0) {
        const __m256 ffx = _mm256_set_m128(_mm256_cvtpd_ps(fx[1]), _mm256_cvtpd_ps(fx[0]));
        const __m256 ffy = _mm256_set_m128(_mm256_cvtpd_ps(fy[1]), _mm256_cvtpd_ps(fy[0]));
        const __m256 top = _mm256_add_ps(s00, _mm256_mul_ps(_mm256_sub_ps(s01, s00), ffx));
        const __m256 bottom = _mm256_add_ps(s10, _mm256_mul_ps(_mm256_sub_ps(s11, s10), ffx));
        const __m256 bilinear = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), ffy));
        sum = _mm256_blendv_ps(sum, bilinear, above);
    }
    _mm256_storeu_ps(out, sum);
    return true;
}
#endif

}  // namespace

void Resampler::Row(std::span<const float> source, int32_t width, int32_t height, const SimilarityTransform& sourceMap,
                    int32_t y, int32_t x0, int32_t count, std::span<float> output, float margin,
                    int64_t outputIndex) {
    if (count <= 0) return;
    if (width < 0 || height < 0 || int64_t(source.size()) < int64_t(width) * height)
        throw ArgumentError("The source plane is smaller than its stated size.");
    if (outputIndex < 0 || outputIndex + count > int64_t(output.size()))
        throw ArgumentError("The output plane is too small for the resampled row.");
    const RowMap m{source.data(),     width,          height,         sourceMap.M00(),
                   sourceMap.M01(),   sourceMap.M10(), sourceMap.M11(), sourceMap.Br,
                   sourceMap.Bi,      TheTables().weights.data(),       margin};
    float* out = output.data() + outputIndex;
    int32_t i = 0;
#ifdef __SSE2__
    auto four = [&](int32_t at) {
        Place p[4];
        bool inside = true;
        for (int l = 0; l < 4; ++l) {
            p[l] = PlaceOf(m, double(x0) + (at + l), double(y));
            inside = inside && p[l].inside;
        }
        if (inside) {
            FourPixels(m, p, out + at);
        } else {
            for (int l = 0; l < 4; ++l) out[at + l] = PixelAt(m, p[l]);
        }
    };
#ifdef HALVORA_WIDE_LANES
    if (WideLanes::Active())
        for (; i + 8 <= count; i += 8)
            if (!EightPixels(m, double(x0) + i, double(y), out + i)) {
                four(i);
                four(i + 4);
            }
#endif
    for (; i + 4 <= count; i += 4) four(i);
#endif
    for (; i < count; ++i) out[i] = PixelAt(m, PlaceOf(m, double(x0) + i, double(y)));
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
