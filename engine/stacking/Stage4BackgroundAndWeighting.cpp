/*
 * Weighs frames by noise and star size, measures sky levels per tile, and models the sky
 * difference between a frame and its reference as a degree-2 surface. The surface fit builds
 * normal equations from the tile differences, solves them with Solve6x6 and uses MedianInPlace to
 * estimate the scatter that decides which tiles count in the next pass. ClippedTileLevel numbers
 * tiles row by row, the same order in which the fit reads its inputs. No state is kept between
 * calls, but the solver and the median overwrite the buffers they are given.
 */
#include "engine/stacking/Stage4BackgroundAndWeighting.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace halvora::engine::stacking {

double Stage4BackgroundAndWeighting::ComputeQualityWeight(bool enabled, double referenceNoise, double noise,
                                                          double scale, double referenceFwhm, double frameFwhm) {
    if (!enabled) return 1.0;
    // The floor of 0.001 keeps a noise of zero from dividing by zero. Reference noise 10 against a
    // scaled noise of 5 gives ratio 2 and weight 4.
    const double ratio = referenceNoise / std::max(noise * scale, 0.001);
    const double w = ratio * ratio;
    if (referenceFwhm <= 0 || frameFwhm <= 0) return w;
    const double f = referenceFwhm / frameFwhm;
    // Stars of 2 against a reference of 3 raise the weight by 2.25; stars three times as wide as
    // the reference's would give 0.11 and are held at 0.15.
    return w * std::clamp(f * f, 0.15, 4.0);
}

bool Stage4BackgroundAndWeighting::Solve6x6(double* a, double* b, double* x) {
    constexpr int n = 6;
    for (int i = 0; i < n; ++i) {
        int pivot = i;
        double best = std::fabs(a[i * n + i]);
        for (int p = i + 1; p < n; ++p) {
            const double m = std::fabs(a[p * n + i]);
            if (m > best) {
                best = m;
                pivot = p;
            }
        }
        // A NaN magnitude fails here too: nothing is solved from poisoned sums.
        if (!(best >= 1e-12)) return false;
        if (pivot != i) {
            // Columns left of i are already eliminated and not read again, so the swap can start
            // at i.
            for (int l = i; l < n; ++l) std::swap(a[i * n + l], a[pivot * n + l]);
            std::swap(b[i], b[pivot]);
        }
        const double inv = 1.0 / a[i * n + i];
        for (int k = i + 1; k < n; ++k) {
            const double f = a[k * n + i] * inv;
            for (int l = i; l < n; ++l) a[k * n + l] -= a[i * n + l] * f;
            b[k] -= b[i] * f;
        }
    }
    // Back substitution runs from the last row up, because each unknown needs the ones after it.
    // The solution is written only here, after every pivot has passed.
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j) s -= a[i * n + j] * x[j];
        x[i] = s / a[i * n + i];
    }
    return true;
}

float Stage4BackgroundAndWeighting::MedianInPlace(std::vector<float>& values, float fallback) {
    if (values.empty()) return fallback;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2;
}

float Stage4BackgroundAndWeighting::ClippedTileLevel(std::span<const float> plane, int32_t width, int32_t height,
                                                    int32_t cols, int32_t t, int32_t tile, float median,
                                                    float noise) {
    if (!std::isfinite(median) || !(noise > 0) || !std::isfinite(noise) || t <= 0 || cols <= 0) return median;
    const int32_t r = tile / cols, c = tile % cols;
    const int32_t x0 = c * t, y0 = r * t;
    // Tiles at the right and bottom edges are cut to the image: width 100 with t 32 leaves column
    // 3 only 4 pixels wide.
    const int32_t tw = std::min(width - x0, t), th = std::min(height - y0, t);
    if (tw <= 0 || th <= 0 || plane.size() < size_t(width) * size_t(height)) return median;
    const int32_t n = tw * th;
    const float window = 3.0f * noise;
    float level = median;
    // When whole rows fill the 256 lanes evenly, lane a holds column a mod tw of every
    // (256 / tw)-th row from row a / tw on: the rows can be swept in order, each adding into its
    // lanes, which keeps every lane's order of additions (and vectorises).
    const bool rowWise = 256 % tw == 0;
    for (int pass = 0; pass < 2; ++pass) {
        float sums[256], counts[256];
        if (rowWise) {
            std::fill(sums, sums + 256, 0.0f);
            std::fill(counts, counts + 256, 0.0f);
            // With tw 64 the cycle is 4, so rows 0, 4, 8 and so on add into lanes 0 to 63, and row
            // 1 starts at lane 64.
            const int32_t cycle = 256 / tw;
            for (int32_t y = 0; y < th; ++y) {
                const float* row = plane.data() + size_t(y0 + y) * size_t(width) + size_t(x0);
                float* s = sums + (y % cycle) * tw;
                float* k = counts + (y % cycle) * tw;
                for (int32_t x = 0; x < tw; ++x) {
                    const float d = row[x] - level;
                    const bool keep = std::fabs(d) <= window;  // false for NaN and infinities
                    // Summing distances from the level instead of raw values keeps the float sums
                    // small, which limits rounding error. A rejected pixel adds zero to both sum
                    // and count.
                    s[x] += keep ? d : 0.0f;
                    k[x] += keep ? 1.0f : 0.0f;
                }
            }
        }
        for (int a = 0; a < 256 && !rowWise; ++a) {
            float s = 0.0f, k = 0.0f;
            int32_t qx = a % tw, qy = a / tw;
            for (int32_t q = a; q < n; q += 256) {
                const float d = plane[size_t(y0 + qy) * size_t(width) + size_t(x0 + qx)] - level;
                if (std::fabs(d) <= window) {  // false for NaN and infinities
                    s += d;
                    k += 1.0f;
                }
                // Steps 256 pixels on in row order, wrapping at the tile's width: with tw 100,
                // column 0 moves to column 56 two rows down.
                qx += 256;
                while (qx >= tw) {
                    qx -= tw;
                    ++qy;
                }
            }
            sums[a] = s;
            counts[a] = k;
        }
        // Folds the upper half of the lanes onto the lower half until lane 0 holds the total.
        // Float addition depends on order, so another folding could change the last bits.
        for (int stride = 128; stride > 0; stride >>= 1)
            for (int a = 0; a < stride; ++a) {
                sums[a] += sums[a + stride];
                counts[a] += counts[a + stride];
            }
        // The second pass centres its window on this new level. If no pixel was kept, the level
        // stays as it was.
        if (counts[0] > 0) level = level + sums[0] / counts[0];
    }
    return level;
}

SkyPolynomial2D Stage4BackgroundAndWeighting::FitDifferentialSkyPolynomial(std::span<const float> f,
                                                                          std::span<const float> g, int32_t rows,
                                                                          int32_t cols, int32_t t, int32_t width,
                                                                          int32_t height) {
    SkyPolynomial2D result = SkyPolynomial2D::Zero(width, height);
    // Scales pixel positions 0 to width - 1 onto -1 to 1, which keeps the squared terms of the fit
    // in a similar range. A side of one pixel gets scale 0.
    const double sx = width < 2 ? 0.0 : 2.0 / double(width - 1);
    const double sy = height < 2 ? 0.0 : 2.0 / double(height - 1);
    struct Sample {
        double u, v, z;
    };
    std::vector<Sample> samples;
    if (rows > 0 && cols > 0) {
        const size_t tiles = size_t(rows) * size_t(cols);
        if (f.size() < tiles || g.size() < tiles) return result;
        const double half = double(t) / 2.0;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                const size_t i = size_t(r) * size_t(cols) + size_t(c);
                if (!std::isfinite(f[i]) || !std::isfinite(g[i])) continue;
                // Takes the centre of a full tile, held inside the image for cut ones: width 100,
                // t 32 and column 3 give 112, held at 99, so u is 1.
                const double u = std::min(double(c) * t + half, double(width - 1)) * sx - 1;
                const double v = std::min(double(r) * t + half, double(height - 1)) * sy - 1;
                // Frame minus reference, so a positive surface means the frame's sky is the
                // brighter one.
                samples.push_back({u, v, double(f[i]) - double(g[i])});
            }
    }
    if (samples.size() < 16) return result;

    std::array<double, 6> c{};
    double sigma = 1.0;
    auto basis = [](const Sample& s) { return std::array<double, 6>{1, s.u, s.v, s.u * s.u, s.u * s.v, s.v * s.v}; };
    auto value = [&](const Sample& s) {
        const auto phi = basis(s);
        double z = 0;
        for (int k = 0; k < 6; ++k) z += phi[k] * c[k];
        return z;
    };
    for (int it = 0; it < 3; ++it) {
        std::array<double, 36> a{};
        std::array<double, 6> b{};
        for (const Sample& s : samples) {
            double w = 1;
            if (it >= 1) {
                const double rho = std::fabs(s.z - value(s));
                // The first pass weighs all tiles alike; later ones judge them by the previous
                // surface. With sigma 2, a residual above 5 is dropped and one of 3 gets weight
                // 2.69 / 3, about 0.9.
                if (rho > 2.5 * sigma) continue;
                if (rho > 1.345 * sigma) w = 1.345 * sigma / rho;
            }
            const auto phi = basis(s);
            for (int k = 0; k < 6; ++k) {
                b[k] += w * phi[k] * s.z;
                for (int l = k; l < 6; ++l) a[k * 6 + l] += w * phi[k] * phi[l];
            }
        }
        for (int k = 0; k < 6; ++k) {
            // This small addition keeps the pivots off zero when the tiles cannot settle all six
            // terms, as with a single row of tiles, where v never changes. Only the upper triangle
            // was summed, so the lower one is mirrored from it.
            a[k * 6 + k] += 1e-6;
            for (int l = 0; l < k; ++l) a[k * 6 + l] = a[l * 6 + k];
        }
        std::array<double, 6> solved = c;
        // A failed solve ends the loop with the coefficients of the pass before, or zeros if it
        // was the first.
        if (!Solve6x6(a.data(), b.data(), solved.data())) break;
        c = solved;
        if (it + 1 < 3) {
            std::vector<float> residuals;
            residuals.reserve(samples.size());
            for (const Sample& s : samples) residuals.push_back(float(std::fabs(s.z - value(s))));
            // The factor 1.4826 turns a median absolute residual into a standard deviation for
            // Gaussian scatter. Without the floor, a near-perfect fit would give sigma 0 and drop
            // every tile that is off by the slightest amount.
            sigma = std::max(1.4826 * double(MedianInPlace(residuals, 1.0f)), 0.001);
        }
    }
    // The coefficients follow the order of the basis: 1, u, v, u², uv, v².
    result.C0 = float(c[0]);
    result.C1 = float(c[1]);
    result.C2 = float(c[2]);
    result.C3 = float(c[3]);
    result.C4 = float(c[4]);
    result.C5 = float(c[5]);
    return result;
}

}  // namespace halvora::engine::stacking
