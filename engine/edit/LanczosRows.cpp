#include "engine/edit/LanczosRows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/stacking/WideLanes.h"
#ifdef HALVORA_WIDE_LANES
#include <immintrin.h>
#endif

namespace halvora::engine::edit {
namespace {

using stacking::WideLanes;

// sin(πt/3) at t = f − (k − 2) follows from sin(πf/3) and cos(πf/3) by the angle sum with these.
const double kSinStep[6] = {std::sin(2 * std::numbers::pi / 3), std::sin(std::numbers::pi / 3), 0.0,
                            -std::sin(std::numbers::pi / 3), -std::sin(2 * std::numbers::pi / 3),
                            -std::sin(std::numbers::pi)};
const double kCosStep[6] = {std::cos(2 * std::numbers::pi / 3), std::cos(std::numbers::pi / 3), 1.0,
                            std::cos(std::numbers::pi / 3), std::cos(2 * std::numbers::pi / 3),
                            std::cos(std::numbers::pi)};

// The six Lanczos-3 weights at offsets f − (k − 2), as floats, and their normaliser.
struct Weights {
    float W[6];
    float Norm;
};

// sin(πf/3) and cos(πf/3) for a phase f in [0, 1], the only sine and cosine a position's weights
// need. The angle stays in [0, π/3], so their Taylor series need no range reduction: the first
// term left out is below 1e-19 of the result. Written out (no library call) so that the lanes
// below can take the same operations in the same order; it differs from the library's by at most
// an ulp or two, which the weights' rounding to single precision absorbs all but rarely.
constexpr int kSinTerms = 10, kCosTerms = 9;
struct TaylorTerms {
    double Sin[kSinTerms];  // ±1/(2n + 1)! for n = 1 … 10
    double Cos[kCosTerms];  // ±1/(2n)! for n = 2 … 10
};
constexpr TaylorTerms MakeTerms() {
    TaylorTerms t{};
    double factorial = 1;
    for (int n = 1; n <= 21; ++n) {
        factorial *= n;
        const double sign = (n / 2) % 2 == 0 ? 1.0 : -1.0;
        if (n % 2 == 1 && n >= 3) t.Sin[(n - 3) / 2] = sign / factorial;
        if (n % 2 == 0 && n >= 4) t.Cos[(n - 4) / 2] = sign / factorial;
    }
    return t;
}
constexpr TaylorTerms kTerms = MakeTerms();

inline void ThirdAngle(double f, double& sinA3, double& cosA3) {
    const double x = std::numbers::pi * f / 3;
    const double x2 = x * x;
    double s = kTerms.Sin[kSinTerms - 1];
    for (int n = kSinTerms - 2; n >= 0; --n) s = s * x2 + kTerms.Sin[n];
    double c = kTerms.Cos[kCosTerms - 1];
    for (int n = kCosTerms - 2; n >= 0; --n) c = c * x2 + kTerms.Cos[n];
    sinA3 = x + x * x2 * s;
    cosA3 = 1 - (0.5 * x2 - x2 * x2 * c);
}

Weights LanczosWeights(double f) {
    // Lanczos3(t) = 3 sin(πt) sin(πt/3) / (πt)² at t = f − (k − 2). Across k, sin(πt) only flips
    // sign and sin(πt/3) follows from one sine and cosine by the angle sum, so two calls serve
    // all six weights.
    double sinA3, cosA3;
    ThirdAngle(f, sinA3, cosA3);
    // sin(πf) by the triple angle: its last bits differ from the library's, which the weights'
    // rounding to single precision absorbs.
    const double sinA = sinA3 * (3 - 4 * sinA3 * sinA3);
    Weights w{};
    double sum = 0;
    for (int k = 0; k < 6; ++k) {
        const double t = f - (k - 2);
        double value;
        if (std::fabs(t) < 1e-9) {
            value = 1;
        } else if (std::fabs(t) >= 3) {
            value = 0;
        } else {
            // sin(π(f + 2 − k)) = sin(πf) for even 2 − k, −sin(πf) for odd.
            const double sinT = ((2 - k) % 2 == 0) ? sinA : -sinA;
            const double sinT3 = sinA3 * kCosStep[k] + cosA3 * kSinStep[k];
            const double pt = std::numbers::pi * t;
            value = 3 * sinT * sinT3 / (pt * pt);
        }
        w.W[k] = static_cast<float>(value);
        sum += w.W[k];
    }
    w.Norm = static_cast<float>(sum == 0 ? 1.0 : 1.0 / sum);
    return w;
}

// Sampling at a position shared by several planes: the clamped position and weights are worked
// out once.
struct SamplePoint {
    int32_t Ix = 0, Iy = 0;
    double Fx = 0, Fy = 0;
    bool Exact = false;
    bool UseLanczos = false;
    Weights Wx{}, Wy{};
};

// The position clamped into the plane, its whole and fractional parts and which sum it takes:
// the stored pixel (a whole position), the 6 × 6 Lanczos sum (its whole neighbourhood inside the
// plane) or the bilinear value (next to the edge).
inline void Place(int32_t width, int32_t height, double& x, double& y, SamplePoint& s) {
    if (!(x >= 0 && x <= width - 1) || !(y >= 0 && y <= height - 1)) {
        x = std::isnan(x) ? 0 : std::clamp(x, 0.0, static_cast<double>(width - 1));
        y = std::isnan(y) ? 0 : std::clamp(y, 0.0, static_cast<double>(height - 1));
    }
    s.Ix = static_cast<int32_t>(std::floor(x));
    s.Iy = static_cast<int32_t>(std::floor(y));
    s.Fx = x - s.Ix;
    s.Fy = y - s.Iy;
    s.Exact = s.Fx < 1e-6 && s.Fy < 1e-6;
    s.UseLanczos = s.Ix >= 2 && s.Iy >= 2 && s.Ix + 3 < width && s.Iy + 3 < height;
}

SamplePoint PrepareSample(int32_t width, int32_t height, double x, double y) {
    SamplePoint s;
    Place(width, height, x, y, s);
    if (!s.Exact && s.UseLanczos) {
        s.Wx = LanczosWeights(s.Fx);
        s.Wy = LanczosWeights(s.Fy);
    }
    return s;
}

float Sample(const float* plane, int32_t width, int32_t height, bool isStars, const SamplePoint& s) {
    const auto at = [&](int32_t x, int32_t y) { return plane[static_cast<size_t>(y) * width + x]; };
    if (s.Exact) return at(s.Ix, s.Iy);
    const int32_t x0 = std::min(s.Ix, width - 1), x1 = std::min(s.Ix + 1, width - 1);
    const int32_t y0 = std::min(s.Iy, height - 1), y1 = std::min(s.Iy + 1, height - 1);
    const double a = at(x0, y0), b = at(x1, y0), c = at(x0, y1), d = at(x1, y1);
    const float bil = static_cast<float>(((b - a) * s.Fx + a) * (1 - s.Fy) + ((d - c) * s.Fx + c) * s.Fy);
    if (!s.UseLanczos) return isStars ? std::max(bil, 0.0f) : bil;
    float result = 0;
    for (int j = 0; j < 6; ++j) {
        const float* row = plane + static_cast<size_t>(s.Iy - 2 + j) * width + (s.Ix - 2);
        float rowSum = 0;
        for (int k = 0; k < 6; ++k) rowSum += row[k] * s.Wx.W[k];
        result += rowSum * s.Wx.Norm * s.Wy.W[j] * s.Wy.Norm;
    }
    const float lowest = static_cast<float>(std::min(std::min(a, b), std::min(c, d)));
    // Dark ringing next to bright stars is suppressed; bright overshoot stays.
    if (!std::isfinite(result) || result < lowest) result = bil;
    return isStars ? std::max(result, 0.0f) : result;
}

// Positions [from, to) one at a time.
void PlainPoints(const SampledPlanes& planes, const double* x, const double* y, int32_t from, int32_t to,
                 float* const* out) {
    for (int32_t i = from; i < to; ++i) {
        const SamplePoint point = PrepareSample(planes.Width, planes.Height, x[i], y[i]);
        for (size_t p = 0; p < planes.Count; ++p) {
            out[p][i] = Sample(planes.Planes[p], planes.Width, planes.Height, planes.IsStars, point);
        }
    }
}

#ifdef HALVORA_WIDE_LANES
// Positions are taken this many at a time, so that their weights stay in the first-level cache.
constexpr int32_t kRowChunk = 256;

struct Chunk {
    alignas(32) int32_t Ix[kRowChunk], Iy[kRowChunk];
    alignas(32) double Fx[kRowChunk], Fy[kRowChunk];
    alignas(32) double SinX3[kRowChunk], CosX3[kRowChunk], SinY3[kRowChunk], CosY3[kRowChunk];
    alignas(32) float Wx[6][kRowChunk], Wy[6][kRowChunk];
    alignas(32) float Nx[kRowChunk], Ny[kRowChunk];
    // Whether the position takes the Lanczos sum (not a whole position, not next to the edge).
    bool Lanczos[kRowChunk];
};

// ThirdAngle of four phases at a time, the same double operations in the same order.
HALVORA_WIDE void ThirdAngleLanes(const double* f, int32_t n, double* sinA3s, double* cosA3s) {
    const __m256d pi = _mm256_set1_pd(std::numbers::pi), three = _mm256_set1_pd(3);
    const __m256d one = _mm256_set1_pd(1), half = _mm256_set1_pd(0.5);
    for (int32_t i = 0; i < n; i += 4) {
        const __m256d x = _mm256_div_pd(_mm256_mul_pd(pi, _mm256_load_pd(f + i)), three);
        const __m256d x2 = _mm256_mul_pd(x, x);
        __m256d s = _mm256_set1_pd(kTerms.Sin[kSinTerms - 1]);
        for (int k = kSinTerms - 2; k >= 0; --k) s = _mm256_add_pd(_mm256_mul_pd(s, x2), _mm256_set1_pd(kTerms.Sin[k]));
        __m256d c = _mm256_set1_pd(kTerms.Cos[kCosTerms - 1]);
        for (int k = kCosTerms - 2; k >= 0; --k) c = _mm256_add_pd(_mm256_mul_pd(c, x2), _mm256_set1_pd(kTerms.Cos[k]));
        _mm256_store_pd(sinA3s + i, _mm256_add_pd(x, _mm256_mul_pd(_mm256_mul_pd(x, x2), s)));
        _mm256_store_pd(cosA3s + i,
                        _mm256_sub_pd(one, _mm256_sub_pd(_mm256_mul_pd(half, x2), _mm256_mul_pd(_mm256_mul_pd(x2, x2), c))));
    }
}

// LanczosWeights of four phases at a time, the same double operations in the same order.
HALVORA_WIDE void WeightLanes(const double* f, const double* sinA3s, const double* cosA3s, int32_t n,
                              float (*w)[kRowChunk], float* norm) {
    const __m256d three = _mm256_set1_pd(3), four = _mm256_set1_pd(4), pi = _mm256_set1_pd(std::numbers::pi);
    const __m256d one = _mm256_set1_pd(1), zero = _mm256_setzero_pd(), tiny = _mm256_set1_pd(1e-9);
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (int32_t i = 0; i < n; i += 4) {
        const __m256d F = _mm256_load_pd(f + i), S3 = _mm256_load_pd(sinA3s + i), C3 = _mm256_load_pd(cosA3s + i);
        const __m256d sinA = _mm256_mul_pd(S3, _mm256_sub_pd(three, _mm256_mul_pd(_mm256_mul_pd(four, S3), S3)));
        __m256d sum = zero;
        for (int k = 0; k < 6; ++k) {
            const __m256d t = _mm256_sub_pd(F, _mm256_set1_pd(k - 2));
            const __m256d sinT = ((2 - k) % 2 == 0) ? sinA : _mm256_xor_pd(sinA, sign);
            const __m256d sinT3 = _mm256_add_pd(_mm256_mul_pd(S3, _mm256_set1_pd(kCosStep[k])),
                                                _mm256_mul_pd(C3, _mm256_set1_pd(kSinStep[k])));
            const __m256d pt = _mm256_mul_pd(pi, t);
            __m256d value = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(three, sinT), sinT3), _mm256_mul_pd(pt, pt));
            const __m256d at = _mm256_andnot_pd(sign, t);
            value = _mm256_blendv_pd(value, zero, _mm256_cmp_pd(at, three, _CMP_GE_OQ));
            value = _mm256_blendv_pd(value, one, _mm256_cmp_pd(at, tiny, _CMP_LT_OQ));
            const __m128 single = _mm256_cvtpd_ps(value);
            _mm_store_ps(w[k] + i, single);
            sum = _mm256_add_pd(sum, _mm256_cvtps_pd(single));
        }
        const __m256d inverse = _mm256_blendv_pd(_mm256_div_pd(one, sum), one, _mm256_cmp_pd(sum, zero, _CMP_EQ_OQ));
        _mm_store_ps(norm + i, _mm256_cvtpd_ps(inverse));
    }
}

// Sample of every plane at eight Lanczos positions c[at … at + 7], one per lane, with the same
// float and double operations in the same order as Sample. Under a turn neighbouring positions
// read different rows, so each lane's six taps of a row are loaded as two runs of four (never past
// the plane's end) and turned into six vectors of one tap for all lanes (gathers are slower here).
HALVORA_WIDE void EightSamples(const SampledPlanes& planes, const Chunk& c, int32_t at, float* const* out,
                               int32_t outAt) {
    const size_t stride = static_cast<size_t>(planes.Width);
    size_t corner[8];
    for (int l = 0; l < 8; ++l) {
        corner[l] = static_cast<size_t>(c.Iy[at + l] - 2) * stride + static_cast<size_t>(c.Ix[at + l] - 2);
    }
    __m256 wx[6], wy[6];
    for (int k = 0; k < 6; ++k) {
        wx[k] = _mm256_load_ps(c.Wx[k] + at);
        wy[k] = _mm256_load_ps(c.Wy[k] + at);
    }
    const __m256 nx = _mm256_load_ps(c.Nx + at), ny = _mm256_load_ps(c.Ny + at);
    const __m256d fx[2] = {_mm256_load_pd(c.Fx + at), _mm256_load_pd(c.Fx + at + 4)};
    const __m256d fy[2] = {_mm256_load_pd(c.Fy + at), _mm256_load_pd(c.Fy + at + 4)};
    const __m256 zero = _mm256_setzero_ps(), infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256d oneD = _mm256_set1_pd(1);
    for (size_t p = 0; p < planes.Count; ++p) {
        const float* plane = planes.Planes[p];
        // First every tap of the 6 × 6 neighbourhood as a vector of all lanes, then the sums: each
        // row's sum over its taps is its own chain, in the per-position order, and the six chains
        // run side by side.
        __m256 taps[6][6];
#pragma GCC unroll 6
        for (int j = 0; j < 6; ++j) {
            const size_t rowAt = j * stride;
            // Lanes l and l + 4 share a register, one in each half.
            __m256 head[4], tail[4];
#pragma GCC unroll 4
            for (int l = 0; l < 4; ++l) {
                const float* low = plane + corner[l] + rowAt;
                const float* high = plane + corner[l + 4] + rowAt;
                head[l] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
                tail[l] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low + 2)), _mm_loadu_ps(high + 2), 1);
            }
            const __m256 h01 = _mm256_unpacklo_ps(head[0], head[1]), h23 = _mm256_unpacklo_ps(head[2], head[3]);
            const __m256 g01 = _mm256_unpackhi_ps(head[0], head[1]), g23 = _mm256_unpackhi_ps(head[2], head[3]);
            const __m256 t01 = _mm256_unpackhi_ps(tail[0], tail[1]), t23 = _mm256_unpackhi_ps(tail[2], tail[3]);
            taps[j][0] = _mm256_shuffle_ps(h01, h23, _MM_SHUFFLE(1, 0, 1, 0));
            taps[j][1] = _mm256_shuffle_ps(h01, h23, _MM_SHUFFLE(3, 2, 3, 2));
            taps[j][2] = _mm256_shuffle_ps(g01, g23, _MM_SHUFFLE(1, 0, 1, 0));
            taps[j][3] = _mm256_shuffle_ps(g01, g23, _MM_SHUFFLE(3, 2, 3, 2));
            taps[j][4] = _mm256_shuffle_ps(t01, t23, _MM_SHUFFLE(1, 0, 1, 0));
            taps[j][5] = _mm256_shuffle_ps(t01, t23, _MM_SHUFFLE(3, 2, 3, 2));
        }
        __m256 rowSum[6];
#pragma GCC unroll 6
        for (int j = 0; j < 6; ++j) rowSum[j] = zero;
#pragma GCC unroll 6
        for (int k = 0; k < 6; ++k) {
#pragma GCC unroll 6
            for (int j = 0; j < 6; ++j) rowSum[j] = _mm256_add_ps(rowSum[j], _mm256_mul_ps(taps[j][k], wx[k]));
        }
        __m256 result = zero;
#pragma GCC unroll 6
        for (int j = 0; j < 6; ++j) {
            result = _mm256_add_ps(result, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(rowSum[j], nx), wy[j]), ny));
        }
        const __m256 a = taps[2][2], b = taps[2][3], cc = taps[3][2], d = taps[3][3];
        // The bilinear value in double, four lanes at a time.
        __m128 bilinear[2];
        for (int h = 0; h < 2; ++h) {
            const __m256d A = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(a) : _mm256_extractf128_ps(a, 1));
            const __m256d B = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(b) : _mm256_extractf128_ps(b, 1));
            const __m256d C = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(cc) : _mm256_extractf128_ps(cc, 1));
            const __m256d D = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(d) : _mm256_extractf128_ps(d, 1));
            const __m256d top = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(B, A), fx[h]), A);
            const __m256d bottom = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(D, C), fx[h]), C);
            bilinear[h] = _mm256_cvtpd_ps(
                _mm256_add_pd(_mm256_mul_pd(top, _mm256_sub_pd(oneD, fy[h])), _mm256_mul_pd(bottom, fy[h])));
        }
        const __m256 bil = _mm256_set_m128(bilinear[1], bilinear[0]);
        // std::min(x, y) is (y < x ? y : x).
        const __m256 ab = _mm256_blendv_ps(a, b, _mm256_cmp_ps(b, a, _CMP_LT_OQ));
        const __m256 cd = _mm256_blendv_ps(cc, d, _mm256_cmp_ps(d, cc, _CMP_LT_OQ));
        const __m256 lowest = _mm256_blendv_ps(ab, cd, _mm256_cmp_ps(cd, ab, _CMP_LT_OQ));
        const __m256 finite = _mm256_cmp_ps(_mm256_andnot_ps(sign, result), infinity, _CMP_LT_OQ);
        const __m256 keepBilinear = _mm256_or_ps(_mm256_xor_ps(finite, _mm256_castsi256_ps(_mm256_set1_epi32(-1))),
                                                 _mm256_cmp_ps(result, lowest, _CMP_LT_OQ));
        result = _mm256_blendv_ps(result, bil, keepBilinear);
        if (planes.IsStars) result = _mm256_blendv_ps(result, zero, _mm256_cmp_ps(result, zero, _CMP_LT_OQ));
        _mm256_storeu_ps(out[p] + outAt, result);
    }
}

// Place of four positions at a time into the chunk at i, for the Lanczos sum only. Place's clamp
// is left out: a position it would move lies outside [0, width − 1] × [0, height − 1], so its
// whole part (NaN, infinite and huge ones convert to the lowest integer) is never inside and the
// per-position form takes its group.
HALVORA_WIDE void PlaceLanes(int32_t width, int32_t height, const double* x, const double* y, Chunk& c, int32_t i) {
    const __m256d tiny = _mm256_set1_pd(1e-6);
    const __m128i two = _mm_set1_epi32(2), lastIx = _mm_set1_epi32(width - 4), lastIy = _mm_set1_epi32(height - 4);
    const __m256d px = _mm256_loadu_pd(x), py = _mm256_loadu_pd(y);
    const __m256d floorX = _mm256_floor_pd(px), floorY = _mm256_floor_pd(py);
    const __m128i ix = _mm256_cvttpd_epi32(floorX), iy = _mm256_cvttpd_epi32(floorY);
    // Less the whole part as an integer, as Place does: −0 keeps its phase's sign.
    const __m256d fx = _mm256_sub_pd(px, _mm256_cvtepi32_pd(ix)), fy = _mm256_sub_pd(py, _mm256_cvtepi32_pd(iy));
    _mm_store_si128(reinterpret_cast<__m128i*>(c.Ix + i), ix);
    _mm_store_si128(reinterpret_cast<__m128i*>(c.Iy + i), iy);
    _mm256_store_pd(c.Fx + i, fx);
    _mm256_store_pd(c.Fy + i, fy);
    const int exact = _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(fx, tiny, _CMP_LT_OQ), _mm256_cmp_pd(fy, tiny, _CMP_LT_OQ)));
    // Ix ≥ 2, Iy ≥ 2, Ix + 3 < width, Iy + 3 < height.
    const __m128i inside = _mm_andnot_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(ix, two), _mm_cmplt_epi32(iy, two)),
                     _mm_or_si128(_mm_cmpgt_epi32(ix, lastIx), _mm_cmpgt_epi32(iy, lastIy))),
        _mm_set1_epi32(-1));
    const int lanczos = _mm_movemask_ps(_mm_castsi128_ps(inside)) & ~exact;
    for (int l = 0; l < 4; ++l) c.Lanczos[i + l] = (lanczos >> l) & 1;
}

void WideRow(const SampledPlanes& planes, const double* x, const double* y, int32_t count, float* const* out) {
    Chunk c;
    for (int32_t start = 0; start < count; start += kRowChunk) {
        const int32_t n = std::min(kRowChunk, count - start);
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) PlaceLanes(planes.Width, planes.Height, x + start + i, y + start + i, c, i);
        for (; i < n; ++i) {
            double px = x[start + i], py = y[start + i];
            SamplePoint s;
            Place(planes.Width, planes.Height, px, py, s);
            c.Ix[i] = s.Ix;
            c.Iy[i] = s.Iy;
            c.Fx[i] = s.Fx;
            c.Fy[i] = s.Fy;
            c.Lanczos[i] = !s.Exact && s.UseLanczos;
        }
        // Lanes past the end hold any finite numbers; their weights are never read, nor are those
        // of positions that take another sum (their phases are finite: the position is clamped).
        const int32_t padded = (n + 7) / 8 * 8;
        for (int32_t i = n; i < padded; ++i) c.Fx[i] = c.Fy[i] = 0;
        ThirdAngleLanes(c.Fx, padded, c.SinX3, c.CosX3);
        ThirdAngleLanes(c.Fy, padded, c.SinY3, c.CosY3);
        WeightLanes(c.Fx, c.SinX3, c.CosX3, padded, c.Wx, c.Nx);
        WeightLanes(c.Fy, c.SinY3, c.CosY3, padded, c.Wy, c.Ny);
        i = 0;
        for (; i + 8 <= n; i += 8) {
            bool all = true;
            for (int l = 0; l < 8; ++l) all = all && c.Lanczos[i + l];
            if (all) {
                EightSamples(planes, c, i, out, start + i);
            } else {
                PlainPoints(planes, x, y, start + i, start + i + 8, out);
            }
        }
        PlainPoints(planes, x, y, start + i, start + n, out);
    }
}
#endif

}  // namespace

float SampleLanczos3At(const float* plane, int32_t width, int32_t height, bool isStars, double x, double y) {
    return Sample(plane, width, height, isStars, PrepareSample(width, height, x, y));
}

void ThirdAngleSinCos(const double* f, int32_t count, double* sines, double* cosines) {
    int32_t i = 0;
#ifdef HALVORA_WIDE_LANES
    if (WideLanes::Active()) {
        alignas(32) double lanes[3][kRowChunk];
        for (; i + kRowChunk <= count; i += kRowChunk) {
            std::copy(f + i, f + i + kRowChunk, lanes[0]);
            ThirdAngleLanes(lanes[0], kRowChunk, lanes[1], lanes[2]);
            std::copy(lanes[1], lanes[1] + kRowChunk, sines + i);
            std::copy(lanes[2], lanes[2] + kRowChunk, cosines + i);
        }
    }
#endif
    for (; i < count; ++i) ThirdAngle(f[i], sines[i], cosines[i]);
}

void SampleLanczos3Row(const SampledPlanes& planes, const double* x, const double* y, int32_t count,
                       float* const* out) {
#ifdef HALVORA_WIDE_LANES
    // The lanes gather with 32-bit offsets.
    const bool offsetsFit = static_cast<int64_t>(planes.Width) * planes.Height < (int64_t{1} << 31) - 8;
    if (WideLanes::Active() && offsetsFit) {
        WideRow(planes, x, y, count, out);
        return;
    }
#endif
    PlainPoints(planes, x, y, 0, count, out);
}

}  // namespace halvora::engine::edit
