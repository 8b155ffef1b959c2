/*
 * Runs the stacking arithmetic on the processor in single precision, spreading most loops over TBB
 * threads. Big-endian FITS samples are calibrated to floats, isolated bad pixels are replaced, and
 * a Bayer mosaic is split into colour and luminance planes. Blurring and per-tile medians and
 * noises then feed star detection, which must be given the same tile grid the medians were made
 * with. Planes are levelled in place, and the last step combines one slab of many frames into
 * output pixels. Buffers belong to the caller and nothing is kept between calls; in the later
 * steps NaN marks a pixel without a value.
 */
#include "gpu-engine/KernelReference.h"

#include "engine/stacking/Stage4BackgroundAndWeighting.h"

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace halvora::engine::gpu::reference {

namespace {

// Calls `body` once per row, in no fixed order and from several threads at once, so a body may
// write only what belongs to its own row. The early return covers a zero or negative row count.
template <typename F>
void ForRows(int32_t rows, F&& body) {
    if (rows <= 0) return;
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, rows), [&](const tbb::blocked_range<int32_t>& r) {
        for (int32_t y = r.begin(); y < r.end(); ++y) body(y);
    });
}

// Scales the stored number first, then takes off bias and scaled dark, flattens, and adds the
// pedestal last so that the flat does not scale it. With raw 1000, Bscale 1, Bzero 0, bias 200,
// dark 100 at scale 0.5, reciprocal 2 and pedestal 10, the result is 750 * 2 + 10 = 1510. The
// clamp looks at the value after the pedestal, and a NaN fails its comparison and passes through.
inline float Calibrate(float raw, size_t j, const CalibrationPlanes& m, const CalibrationScalars& s) {
    float v = (raw * s.Bscale + s.Bzero - m.Bias[j] - s.DarkScale * m.Dark[j]) * m.FlatReciprocal[j] + s.Pedestal;
    if (s.ClampNegative && v <= 0.0f) v = 0.0f;
    return v;
}

// Because fmin and fmax prefer a number to NaN, a pair holding one NaN comes out as two copies of
// the number.
inline void SwapIfGreater(float& a, float& b) {
    const float lo = std::fmin(a, b), hi = std::fmax(a, b);
    a = lo;
    b = hi;
}

}  // namespace

// `pairs` counts groups of four bytes, so the payload needs 4 * pairs bytes and the output and
// masters need 2 * pairs values. An odd last sample has no pair and would not be converted.
void FusedFits16Calibrate(std::span<const uint8_t> payload, const CalibrationPlanes& masters, std::span<float> output,
                          int32_t pairs, const CalibrationScalars& scalars) {
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, std::max(pairs, 0), 4096),
                      [&](const tbb::blocked_range<int32_t>& r) {
                          for (int32_t i = r.begin(); i < r.end(); ++i) {
                              const uint8_t* b = payload.data() + 4 * size_t(i);
                              // The high byte comes first and the result is signed: bytes 0x80
                              // 0x00 give -32768, which a Bzero of 32768 with Bscale 1 brings to
                              // 0. Building the value by shifts makes it independent of the host's
                              // byte order.
                              const int16_t s0 = int16_t(uint16_t((b[0] << 8) | b[1]));
                              const int16_t s1 = int16_t(uint16_t((b[2] << 8) | b[3]));
                              const size_t j = 2 * size_t(i);
                              output[j] = Calibrate(float(s0), j, masters, scalars);
                              output[j + 1] = Calibrate(float(s1), j + 1, masters, scalars);
                          }
                      });
}

void FusedFits32FloatCalibrate(std::span<const uint8_t> payload, const CalibrationPlanes& masters,
                               std::span<float> output, int32_t n, const CalibrationScalars& scalars) {
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, std::max(n, 0), 4096), [&](const tbb::blocked_range<int32_t>& r) {
        for (int32_t i = r.begin(); i < r.end(); ++i) {
            const uint8_t* b = payload.data() + 4 * size_t(i);
            const uint32_t u = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
            float raw;
            // The bits are copied rather than converted or read through a cast pointer, which
            // keeps the float exact and within the aliasing rules.
            std::memcpy(&raw, &u, 4);
            output[size_t(i)] = Calibrate(raw, size_t(i), masters, scalars);
        }
    });
}

// A fixed sorting network of 19 compare-and-swap steps that leaves eight values ascending. The
// order of the pairs is the algorithm: moving or dropping one can leave some inputs unsorted.
void Sort8(float* q) {
    static constexpr int kSteps[19][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {1, 2}, {5, 6},
                                          {0, 4}, {3, 7}, {1, 5}, {2, 6}, {1, 4}, {3, 6}, {2, 4}, {3, 5}, {3, 4}};
    for (const auto& s : kSteps) SwapIfGreater(q[s[0]], q[s[1]]);
}

// Replaces a pixel by the median of its eight neighbours at spacing `s`; a spacing of 2 keeps to
// cells of the same Bayer colour. Neighbours are read from `input` while rows run in parallel, so
// `output` must be a separate buffer.
void CosmeticCorrection3x3(std::span<const float> input, std::span<const uint8_t> mask, std::span<float> output,
                           int32_t width, int32_t height, int32_t s, float k) {
    auto at = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return input[size_t(x) + size_t(width) * size_t(y)];
    };
    ForRows(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            // The kernel's tile replicates edges once per 2-pixel apron; clamping each neighbour
            // coordinate gives the same samples.
            const float c = at(x, y);
            float q[8] = {at(x - s, y - s), at(x, y - s), at(x + s, y - s), at(x - s, y),
                          at(x + s, y),     at(x - s, y + s), at(x, y + s), at(x + s, y + s)};
            Sort8(q);
            const float m = (q[3] + q[4]) / 2.0f;
            float result = c;
            const size_t idx = size_t(x) + size_t(width) * size_t(y);
            // A masked pixel is replaced whatever its value. Others are tested only when `k` is
            // above 0, so a zero `k` leaves the mask as the sole cause of change.
            if (mask[idx] != 0) {
                result = m;
            } else if (k > 0.0f) {
                float d[8];
                for (int i = 0; i < 8; ++i) d[i] = std::fabs(q[i] - m);
                Sort8(d);
                // Median absolute deviation of the neighbours scaled to a standard deviation, held
                // to at least 1 so that a perfectly flat neighbourhood does not make tiny
                // differences count as defects.
                const float sigma = std::fmax(1.4826f * (d[3] + d[4]) / 2.0f, 1.0f);
                // An outlier must also stand alone: the second highest neighbour `q[6]` has to
                // stay near the median, which tolerates one bright neighbour but spares a star
                // that lights several. With median 100, sigma 1, k 6 and centre 200, the excess
                // 100 passes 6, and `q[6]` must lie below 100 + max(3.5, 12) = 112. The cold test
                // mirrors this with the second lowest, `q[1]`.
                const bool hot = c - m > k * sigma && q[6] - m < std::fmax(3.5f * sigma, 0.12f * (c - m));
                const bool cold = m - c > k * sigma && m - q[1] < std::fmax(3.5f * sigma, 0.12f * (m - c));
                if (hot || cold) result = m;
            }
            output[idx] = result;
        }
    });
}

namespace {

inline void WriteRgb(const DebayerPlanes& out, size_t o, float r, float g, float b) {
    out.Red[o] = r;
    out.Green[o] = g;
    out.Blue[o] = b;
    // Green counts twice, as it does in a Bayer cell: red 4, green 8 and blue 12 give (4 + 16 +
    // 12) / 4 = 8.
    out.Luminance[o] = (r + 2.0f * g + b) / 4.0f;
}

// Reflects about the edge pixel without repeating it, which keeps the coordinate's parity and
// hence its Bayer colour. For n = 6, -1 becomes 1 and 6 becomes 4. It suits even `n` and steps of
// one pixel beyond the edge.
inline int32_t MirrorEven(int32_t a, int32_t n) { return a < 0 ? -a : (a < n ? a : 2 * n - a - 2); }

}  // namespace

// Each 2x2 cell becomes one output pixel, with its two greens averaged, so nothing is interpolated
// across cells. An odd last row or column is dropped, and output rows are `HalfWidth` apart.
void SuperPixelDebayer(std::span<const float> m, const DebayerPlanes& out, const BayerKernelParams& p) {
    const int32_t W = p.Width;
    ForRows(p.Height / 2, [&](int32_t cy) {
        for (int32_t cx = 0; cx < W / 2; ++cx) {
            const int32_t ox = 2 * cx, oy = 2 * cy;
            auto s = [&](int32_t row, int32_t col) { return m[size_t(oy + row) * size_t(W) + size_t(ox + col)]; };
            const float r = s(p.RedRow, p.RedCol), b = s(p.BlueRow, p.BlueCol);
            const float g = (s(p.Green1Row, p.Green1Col) + s(p.Green2Row, p.Green2Col)) / 2.0f;
            WriteRgb(out, size_t(cy) * size_t(p.HalfWidth) + size_t(cx), r, g, b);
        }
    });
}

void BilinearDebayer(std::span<const float> m, const DebayerPlanes& out, const BayerKernelParams& p) {
    // Output covers the largest even-sized area and is packed at `w2` per row, while input rows
    // stay `W` apart. For an odd width the two strides differ and must not be mixed up.
    const int32_t W = p.Width, w2 = 2 * (p.Width / 2), h2 = 2 * (p.Height / 2);
    ForRows(h2, [&](int32_t y) {
        for (int32_t x = 0; x < w2; ++x) {
            const int32_t xl = MirrorEven(x - 1, w2), xr = MirrorEven(x + 1, w2);
            const int32_t yu = MirrorEven(y - 1, h2), yd = MirrorEven(y + 1, h2);
            auto s = [&](int32_t xx, int32_t yy) { return m[size_t(yy) * size_t(W) + size_t(xx)]; };
            const float c = s(x, y), up = s(x, yu), down = s(x, yd), left = s(xl, y), right = s(xr, y);
            const float cross = (up + down + left + right) / 4.0f;
            const float diag = (s(xl, yu) + s(xr, yu) + s(xl, yd) + s(xr, yd)) / 4.0f;
            float r, g, b;
            const int32_t py = y & 1, px = x & 1;
            if (py == p.RedRow && px == p.RedCol) {
                r = c, g = cross, b = diag;
            } else if (py == p.BlueRow && px == p.BlueCol) {
                b = c, g = cross, r = diag;
            } else if (py == p.RedRow) {
                // A green pixel in a red row has red to its left and right and blue above and
                // below; in the final branch, a blue row, the two are exchanged.
                g = c, r = (left + right) / 2.0f, b = (up + down) / 2.0f;
            } else {
                g = c, r = (up + down) / 2.0f, b = (left + right) / 2.0f;
            }
            WriteRgb(out, size_t(x) + size_t(y) * size_t(w2), r, g, b);
        }
    });
}

// Interpolates with a 5x5 neighbourhood, correcting the average of the neighbours by the local
// curvature of the colour measured at the pixel. Coordinates clamp to the full W by H frame, so an
// odd last row or column is still read although it gets no output pixel.
void MalvarHeCutlerDebayer(std::span<const float> m, const DebayerPlanes& out, const BayerKernelParams& p) {
    const int32_t W = p.Width, H = p.Height, w2 = 2 * (W / 2), h2 = 2 * (H / 2);
    auto s = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, W - 1);
        y = std::clamp(y, 0, H - 1);
        return m[size_t(x) + size_t(y) * size_t(W)];
    };
    ForRows(h2, [&](int32_t y) {
        for (int32_t x = 0; x < w2; ++x) {
            const float c = s(x, y);
            const float n1 = s(x, y - 1), s1 = s(x, y + 1), w1 = s(x - 1, y), e1 = s(x + 1, y);
            const float n2 = s(x, y - 2), s2 = s(x, y + 2), w2s = s(x - 2, y), e2 = s(x + 2, y);
            const float dg = s(x - 1, y - 1) + s(x + 1, y - 1) + s(x - 1, y + 1) + s(x + 1, y + 1);
            // The weights of each of the four filters sum to 8 before the division, so a flat area
            // keeps its level: here 4 + 2 * 4 - 4 = 8. Changing one weight alone would shift the
            // colour balance.
            const float greenAt = (4.0f * c + 2.0f * (n1 + s1 + w1 + e1) - (n2 + s2 + w2s + e2)) / 8.0f;
            // `rowType` estimates the colour found left and right of a green pixel and `colType`
            // the one above and below; which of them is red depends on the row.
            const float rowType = (5.0f * c + 4.0f * (w1 + e1) - (w2s + e2) - dg + (n2 + s2) / 2.0f) / 8.0f;
            const float colType = (5.0f * c + 4.0f * (n1 + s1) - (n2 + s2) - dg + (w2s + e2) / 2.0f) / 8.0f;
            const float opposite = (6.0f * c + 2.0f * dg - 1.5f * (n2 + s2 + w2s + e2)) / 8.0f;
            float r, g, b;
            const int32_t py = y & 1, px = x & 1;
            if (py == p.RedRow && px == p.RedCol) {
                r = c, g = greenAt, b = opposite;
            } else if (py == p.BlueRow && px == p.BlueCol) {
                b = c, g = greenAt, r = opposite;
            } else if (py == p.RedRow) {
                g = c, r = rowType, b = colType;
            } else {
                g = c, r = colType, b = rowType;
            }
            WriteRgb(out, size_t(x) + size_t(y) * size_t(w2), r, g, b);
        }
    });
}

// One direction of a separable seven-tap blur; applying the vertical pass to this output gives the
// two-dimensional blur. `w` needs seven weights, centred on index 3. Input and output must be
// different buffers, since later pixels still read the unblurred ones.
void GaussianHorizontal(std::span<const float> input, std::span<const float> w, std::span<float> output,
                        int32_t width, int32_t height) {
    ForRows(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            float acc = 0.0f;
            for (int i = 0; i < 7; ++i) {
                const int32_t xx = std::clamp(x + i - 3, 0, width - 1);
                float v = input[size_t(xx) + size_t(width) * size_t(y)];
                // A missing pixel counts as 0 and the weights are not rescaled, so the blurred
                // level drops beside a hole, but NaN does not spread through the window.
                if (std::isnan(v)) v = 0.0f;
                acc += w[size_t(i)] * v;
            }
            output[size_t(x) + size_t(width) * size_t(y)] = acc;
        }
    });
}

void GaussianVertical(std::span<const float> input, std::span<const float> w, std::span<float> output, int32_t width,
                      int32_t height) {
    ForRows(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            float acc = 0.0f;
            for (int i = 0; i < 7; ++i) {
                const int32_t yy = std::clamp(y + i - 3, 0, height - 1);
                float v = input[size_t(x) + size_t(width) * size_t(yy)];
                if (std::isnan(v)) v = 0.0f;
                acc += w[size_t(i)] * v;
            }
            output[size_t(x) + size_t(width) * size_t(y)] = acc;
        }
    });
}

// Finds peaks in `S` and measures them in `P`. A candidate must exceed its tile's threshold, be
// the largest in its 5x5 window and have enough supporting pixels; its centroid is computed first,
// and shape and aperture sums are then taken around that centroid. A frame 20 pixels or less on a
// side has no room inside the border and gives no stars.
std::vector<StarRecord> DetectAndExtractStars(std::span<const float> P, std::span<const float> S,
                                              std::span<const float> medians, std::span<const float> noises,
                                              const DetectionParams& p) {
    const int32_t W = p.Width, H = p.Height;
    if (W <= 20 || H <= 20) return {};
    std::vector<std::vector<StarRecord>> perRow(static_cast<size_t>(H));
    const int32_t rows = p.TileCount / p.Cols;
    ForRows(H, [&](int32_t y) {
        // The 10-pixel border keeps the later windows, which reach 7 pixels from the peak, inside
        // the plane, so `at` needs no bounds check.
        if (y < 10 || y >= H - 10) return;
        auto at = [&](const std::span<const float>& plane, int32_t xx, int32_t yy) {
            return plane[size_t(xx) + size_t(W) * size_t(yy)];
        };
        for (int32_t x = 10; x < W - 10; ++x) {
            // Pixels beyond the last whole tile use the last column or row of the grid, which
            // keeps the index in range.
            const int32_t tc = std::min(x / p.TileSize, p.Cols - 1), tr = std::min(y / p.TileSize, rows - 1);
            const float bg = medians[size_t(tr * p.Cols + tc)], sigma = noises[size_t(tr * p.Cols + tc)];
            const float s = at(S, x, y);
            // Negated so that a NaN pixel or a NaN tile median is skipped. TileMedianAndMad writes
            // such a median for a tile it cannot measure, which therefore yields no stars.
            if (!(s > bg + p.K * sigma)) continue;
            bool maximum = true;
            for (int32_t j = -2; j <= 2 && maximum; ++j)
                for (int32_t i = -2; i <= 2; ++i) {
                    if (i == 0 && j == 0) continue;
                    const float v = at(S, x + i, y + j);
                    // On equal values the earlier pixel in row order wins, so two adjacent equal
                    // peaks give one star rather than two or none.
                    if (v > s || (v == s && (j < 0 || (j == 0 && i < 0)))) {
                        maximum = false;
                        break;
                    }
                }
            if (!maximum) continue;
            // Support is counted in `P` at a slightly lower bar: with background 100, K 5 and
            // sigma 10, the peak must pass 150 in `S` and its neighbours 142.5 in `P`.
            const float support = bg + 0.85f * p.K * sigma;
            int count = 0;
            for (int32_t j = -2; j <= 2; ++j)
                for (int32_t i = -2; i <= 2; ++i)
                    if (at(P, x + i, y + j) > support) ++count;
            if (count < p.MinPixels) continue;
            const float lim = 1.5f * sigma;
            float peak = 0.0f, F = 0.0f, Sx = 0.0f, Sy = 0.0f;
            int n = 0;
            // From here `i` is the row offset and `j` the column offset, the reverse of the 5x5
            // loops above. Only pixels more than 1.5 sigma over the background inside a disc of
            // radius 7 enter the flux and centroid, which limits the pull of noise.
            for (int32_t i = -7; i <= 7; ++i)
                for (int32_t j = -7; j <= 7; ++j) {
                    if (i * i + j * j > 49) continue;
                    const float v = at(P, x + j, y + i);
                    if (v > peak) peak = v;
                    const float d = v - bg;
                    if (d > lim) {
                        n += 1;
                        F += d;
                        Sx += float(x + j) * d;
                        Sy += float(y + i) * d;
                    }
                }
            // A positive flux is required before the divisions by `F` below.
            if (F <= 0.0f || n < p.MinPixels) continue;
            const float cx = Sx / F, cy = Sy / F;
            float A = 0.0f, R = 0.0f, Mxx = 0.0f, Myy = 0.0f, Mxy = 0.0f;
            const float r2 = p.Radius * p.Radius;
            for (int32_t i = -7; i <= 7; ++i)
                for (int32_t j = -7; j <= 7; ++j) {
                    const float dx = float(x + j) - cx, dy = float(y + i) - cy;
                    const float rho2 = dx * dx + dy * dy;
                    const float d = at(P, x + j, y + i) - bg;
                    // The aperture sum takes the signed difference of each pixel in the radius, so
                    // noise on either side of the background can cancel; the moments use only
                    // pixels above `lim`.
                    if (rho2 <= r2) A += d;
                    if (rho2 <= 49.0f && d > lim) {
                        R += std::sqrt(rho2) * d;
                        Mxx += dx * dx * d;
                        Myy += dy * dy * d;
                        Mxy += dx * dy * d;
                    }
                }
            const float mxx = Mxx / F, myy = Myy / F, mxy = Mxy / F;
            // a + q and a - q are the eigenvalues of the second-moment matrix, the variances along
            // the long and short axes. With mxx 4, myy 1 and mxy 0, a is 2.5 and q 1.5, giving
            // axes 2 and 1 and an ellipticity of 0.5. The 0.25 floor keeps each axis at 0.5 px or
            // more.
            const float a = (mxx + myy) / 2.0f, b = (mxx - myy) / 2.0f;
            const float q = std::sqrt(std::fmax(b * b + mxy * mxy, 0.0f));
            const float major = std::sqrt(std::fmax(a + q, 0.25f)), minor = std::sqrt(std::fmax(a - q, 0.25f));
            const float ell = 1.0f - minor / std::fmax(major, 1e-6f);
            const float hfr = std::fmax(R / F, 0.5f);
            perRow[size_t(y)].push_back(
                {cx, cy, F, major, minor, ell, 2.0f * hfr, hfr, bg, A, peak > p.Saturation ? 1.0f : 0.0f, 0.0f});
        }
    });
    // Joining the rows in order makes the list the same on every run, however the threads were
    // scheduled.
    std::vector<StarRecord> all;
    for (auto& row : perRow) all.insert(all.end(), row.begin(), row.end());
    return all;
}

// `k` is the length of the runs being merged and `j` the distance between partners; bit `k` of the
// index picks the direction. In the last round that bit is 0 for every index, so the whole array
// ends ascending. NaN compares false both ways and would break the order, so callers must replace
// it first.
void BitonicSort256(float* s) {
    for (int k = 2; k <= 256; k <<= 1)
        for (int j = k >> 1; j > 0; j >>= 1)
            for (int a = 0; a < 256; ++a) {
                const int p = a ^ j;
                if (p <= a) continue;
                const float A = s[a], B = s[p];
                if ((a & k) == 0 ? A > B : A < B) {
                    s[a] = B;
                    s[p] = A;
                }
            }
}

// Estimates each tile's median and noise from a 16x16 grid of samples rather than all its pixels.
// In a 64-pixel tile that is every fourth pixel; a tile under 16 pixels wide repeats some samples.
void TileMedianAndMad(std::span<const float> plane, int32_t W, int32_t H, int32_t cols, int32_t T, int32_t tiles,
                      std::span<float> medians, std::span<float> noises) {
    const float inf = std::numeric_limits<float>::infinity();
    tbb::parallel_for(0, std::max(tiles, 0), [&](int32_t tile) {
        const int32_t r = tile / cols, c = tile % cols;
        const int32_t x0 = c * T, y0 = r * T;
        const int32_t wT = std::min(W - x0, T), hT = std::min(H - y0, T);
        float values[256], s[256];
        for (int a = 0; a < 256; ++a) {
            const int32_t x = std::max(std::min(x0 + (wT * (a % 16)) / 16, W - 1), 0);
            const int32_t y = std::max(std::min(y0 + (hT * (a / 16)) / 16, H - 1), 0);
            float v = plane[size_t(x) + size_t(W) * size_t(y)];
            // Non-finite samples become +infinity and sort to the end, so `s[255]` alone tells
            // whether there was one. A single such sample is enough to give the tile a NaN median
            // and zero noise.
            if (!std::isfinite(v)) v = inf;
            values[a] = v;
            s[a] = v;
        }
        BitonicSort256(s);
        const float M = (s[127] + s[128]) / 2.0f, top = s[255];
        // `values` still holds the samples in their original order because `s` was sorted in
        // place. Writing zeros for an unmeasurable tile avoids infinity minus infinity, whose NaN
        // would upset the second sort.
        for (int a = 0; a < 256; ++a) s[a] = std::isinf(top) ? 0.0f : std::fabs(values[a] - M);
        BitonicSort256(s);
        if (std::isinf(top)) {
            medians[size_t(tile)] = std::numeric_limits<float>::quiet_NaN();
            noises[size_t(tile)] = 0.0f;
        } else {
            medians[size_t(tile)] = M;
            noises[size_t(tile)] = 1.4826f * (s[127] + s[128]) / 2.0f;
        }
    });
}

void TileClippedLevel(std::span<const float> plane, int32_t W, int32_t H, int32_t cols, int32_t T, int32_t tiles,
                      std::span<const float> medians, std::span<const float> noises, std::span<float> levels) {
    // Uses each tile's median and noise as the starting point, so both arrays must be filled for
    // this grid beforehand. Tiles write separate entries and can run in parallel.
    tbb::parallel_for(0, std::max(tiles, 0), [&](int32_t tile) {
        levels[size_t(tile)] = stacking::Stage4BackgroundAndWeighting::ClippedTileLevel(
            plane, W, H, cols, T, tile, medians[size_t(tile)], noises[size_t(tile)]);
    });
}

// Subtracts before scaling: value 110 with offset 100 and scale 2 becomes 20. NaN pixels are left
// as they are.
void NormalizePlaneInPlace(std::span<float> plane, int32_t n, float offset, float scale) {
    for (int32_t i = 0; i < n; ++i) {
        const float v = plane[size_t(i)];
        if (!std::isnan(v)) plane[size_t(i)] = (v - offset) * scale;
    }
}

void SubtractPolynomialGradientInPlace(std::span<float> plane, int32_t W, int32_t H, const PolynomialArgs& poly) {
    const float* c = poly.C;
    ForRows(H, [&](int32_t y) {
        for (int32_t x = 0; x < W; ++x) {
            float& p = plane[size_t(x) + size_t(W) * size_t(y)];
            if (std::isnan(p)) continue;
            // Pixel coordinates are mapped before the quadratic is evaluated; a ScaleX of 2 / (W -
            // 1) makes `u` run from -1 to 1. The coefficients must have been fitted with the same
            // scales, in the order constant, u, v, u squared, uv, v squared.
            const float u = float(x) * poly.ScaleX - 1.0f, v = float(y) * poly.ScaleY - 1.0f;
            p = p - (c[0] + c[1] * u + c[2] * v + c[3] * u * u + c[4] * u * v + c[5] * v * v);
        }
    });
}

namespace {

// One output pixel of the integration; `reject` receives each refused frame index.
template <typename Reject>
float IntegratePixel(std::span<const float> slab, std::span<const float> weights, int32_t p, const IntegrationArgs& a,
                     uint8_t& coverage, Reject&& reject) {
    const int32_t F = a.Frames;
    const size_t P = size_t(a.Pixels);
    // The slab holds one frame after another, so a pixel's samples lie `Pixels` values apart.
    auto value = [&](int32_t k) { return slab[size_t(k) * P + size_t(p)]; };
    int32_t N = 0;
    float SW = 0.0f, SWV = 0.0f, SWV2 = 0.0f, M = 0.0f, lo = 0.0f, hi = 0.0f;
    int32_t loK = -1, hiK = -1;
    for (int32_t k = 0; k < F; ++k) {
        const float v = value(k);
        if (std::isnan(v)) continue;
        const float w = weights[size_t(k)];
        N += 1;
        SW += w;
        SWV += w * v;
        SWV2 += w * v * v;
        const float d = v - M;
        // Running unweighted mean, kept as the fallback for when the weights sum to 0.
        M += d / float(N);
        if (loK < 0 || v < lo) lo = v, loK = k;
        if (hiK < 0 || v > hi) hi = v, hiK = k;
    }
    // The count stays a full integer; only the stored coverage saturates.
    coverage = uint8_t(std::min(N, 255));
    if (N == 0) return std::numeric_limits<float>::quiet_NaN();
    // Mode numbers here are not those of `GpuStackOptions::RejectionMode`: 0 means no rejection, 1
    // winsorized and anything else leave-one-out. Fewer than four values are also averaged without
    // rejection, which keeps the divisors N - 1 and N - 2 below positive.
    if (a.Mode == 0 || N < 4) return (SW > 0.0f ? SWV / SW : M) + a.Offset;
    const float nm1 = float(N - 1);
    float aws = 0.0f, aw = 0.0f;
    if (a.Mode == 1) {
        int32_t n2 = 0;
        float m2 = 0.0f, q2 = 0.0f;
        for (int32_t k = 0; k < F; ++k) {
            const float v = value(k);
            // The starting mean and spread leave out the lowest and highest sample, so one extreme
            // value cannot widen the first limits. If all samples are equal, both indices name the
            // same frame and only one is left out.
            if (std::isnan(v) || k == loK || k == hiK) continue;
            n2 += 1;
            const float d = v - m2;
            m2 += d / float(n2);
            // The deviation from the old mean times that from the new one adds up to the sum of
            // squares in a single pass; `d` must be taken before the mean moves.
            q2 += (v - m2) * d;
        }
        float m = m2;
        float sigma = std::fmax(a.SigmaFloor, std::sqrt(1.82f * q2 / nm1));
        for (int32_t it = 0; it < a.Iterations; ++it) {
            const float low = m - a.KappaLow * sigma, high = m + a.KappaHigh * sigma;
            int32_t n3 = 0;
            float m3 = 0.0f, q3 = 0.0f;
            for (int32_t k = 0; k < F; ++k) {
                float v = value(k);
                if (std::isnan(v)) continue;
                // Each round clamps the original samples afresh. For 10, 11, 12, 13, 100 with
                // kappas 2.5 and 2 and a small floor, the start is mean 12 and sigma 0.95, so 100
                // is pulled to about 13.9 and the mean becomes about 11.98.
                v = std::fmin(std::fmax(v, low), high);
                n3 += 1;
                const float d = v - m3;
                m3 += d / float(n3);
                q3 += (v - m3) * d;
            }
            m = m3;
            sigma = std::fmax(a.SigmaFloor, std::sqrt(q3 / float(std::max(n3 - 1, 1))));
        }
        for (int32_t k = 0; k < F; ++k) {
            const float v = value(k);
            if (std::isnan(v)) continue;
            const float w = weights[size_t(k)];
            // Compares the average weight of the other frames with this one's, so a lightly
            // weighted frame gets wider limits. Among five frames, one of weight 0.5 beside four
            // of weight 1 has r = 2 and limits based on 1.5 sigma; an equal one has r = 1 and 1.12
            // sigma. The floor of 1 stops a heavy frame from being judged more strictly.
            float r = (SW - w > 0.0f && w > 0.0f) ? (SW - w) / (nm1 * w) : 1.0f;
            r = std::fmax(r, 1.0f);
            const float sb = sigma * std::sqrt(r + 1.0f / nm1);
            // The original sample is tested and averaged, not its clamped form; clamping serves
            // only to estimate the centre and spread.
            if (m - a.KappaLow * sb <= v && v <= m + a.KappaHigh * sb) {
                aws += w * v;
                aw += w;
            } else {
                reject(k);
            }
        }
        return (aw > 0.0f ? aws / aw : m) + a.Offset;
    }
    const float nm2 = float(N - 2);
    for (int32_t k = 0; k < F; ++k) {
        const float v = value(k);
        if (std::isnan(v)) continue;
        const float w = weights[size_t(k)];
        const float wo = SW - w;
        bool accept = true;
        if (wo > 0.0f) {
            // Mean and variance of the other frames come from the stored sums, without another
            // pass over them. With equal weights and 10, 11, 12, 13, 100, leaving out 100 gives
            // mean 11.5 and deviation 1.29, so 100 is refused at kappa 2; the others are judged
            // against a spread that includes 100 and stay, giving 11.5.
            const float mo = (SWV - w * v) / wo;
            const float var = (SWV2 - w * v * v) / wo - mo * mo;
            // Rounding in the subtraction can bring the variance to zero or below, which must not
            // reach the square root.
            float sd = var > 0.0f ? std::sqrt(var * nm1 / nm2) : 0.0f;
            sd = std::fmax(sd, a.SigmaFloor);
            const float r = std::fmax(wo / (nm1 * w), 1.0f);
            const float sb = sd * std::sqrt(r + 1.0f / nm1);
            const float dv = v - mo;
            accept = -a.KappaLow * sb <= dv && dv <= a.KappaHigh * sb;
        }
        if (accept) {
            aws += w * v;
            aw += w;
        } else {
            reject(k);
        }
    }
    return (aw > 0.0f ? aws / aw : (SW > 0.0f ? SWV / SW : M)) + a.Offset;
}

}  // namespace

void IntegrateSlab(std::span<const float> slab, std::span<const float> weights, std::span<float> output,
                   std::span<uint8_t> coverage, std::span<int64_t> rejected, const IntegrationArgs& a) {
    // Each thread counts its refusals in its own vector, so the pixel loop needs no lock; the
    // totals are merged once it has finished.
    tbb::combinable<std::vector<int64_t>> counts([&] { return std::vector<int64_t>(size_t(std::max(a.Frames, 0))); });
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, std::max(a.Pixels, 0), 1024),
                      [&](const tbb::blocked_range<int32_t>& r) {
                          std::vector<int64_t>& local = counts.local();
                          for (int32_t p = r.begin(); p < r.end(); ++p)
                              output[size_t(p)] = IntegratePixel(slab, weights, p, a, coverage[size_t(p)],
                                                                 [&](int32_t k) { ++local[size_t(k)]; });
                      });
    counts.combine_each([&](const std::vector<int64_t>& local) {
        // Counts are added to what `rejected` already holds, so several slabs can share one array,
        // and the caller must zero it before the first.
        for (size_t k = 0; k < local.size() && k < rejected.size(); ++k) rejected[k] += local[k];
    });
}

}  // namespace halvora::engine::gpu::reference
