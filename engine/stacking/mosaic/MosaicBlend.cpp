// Blending one channel of the warped panels: steep w² weights for the detail, and in two-band
// mode the smooth star-free sky underneath swapped for one blended with wide √w weights.
#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "stacking/mosaic/MosaicStitcher.h"

namespace halvora::engine::stacking {

namespace {

void ThrowIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

// The part of a box that lies on the canvas (boxes normally lie wholly inside it).
struct Span {
    int32_t x0, x1, y0, y1;
};
Span OnCanvas(const WarpedPanel& p, int32_t W, int32_t H) {
    return {std::max(0, -p.X0), std::min(p.Width, W - p.X0), std::max(0, -p.Y0), std::min(p.Height, H - p.Y0)};
}

}  // namespace

std::vector<float> MosaicStitcher::ComposeChannel(const WarpedList& panels, int32_t c, int32_t W, int32_t H,
                                                  bool multiBand, std::stop_token stop) {
    if (W <= 0 || H <= 0) return {};
    const size_t length = size_t(W) * size_t(H);
    std::vector<float> S(length, 0.0f), N(length, 0.0f);
    for (const auto& pp : panels) {
        ThrowIfStopped(stop);
        if (!pp || int32_t(pp->Planes.size()) <= c) continue;
        const WarpedPanel& p = *pp;
        const Span s = OnCanvas(p, W, H);
        tbb::parallel_for(s.y0, std::max(s.y0, s.y1), [&](int32_t y) {
            for (int32_t x = s.x0; x < s.x1; ++x) {
                const size_t i = size_t(y) * p.Width + x;
                const float w = p.Weight[i], v = p.Planes[c][i];
                if (!(w > 0) || !std::isfinite(v)) continue;
                const size_t k = size_t(p.Y0 + y) * W + size_t(p.X0 + x);
                S[k] += v * w * w;
                N[k] += w * w;
            }
        });
    }
    std::vector<float> out(length, 0.0f);
    tbb::parallel_for(0, H, [&](int32_t y) {
        for (size_t k = size_t(y) * W; k < size_t(y + 1) * W; ++k)
            out[k] = N[k] <= 1e-7f ? 0.0f : std::max(1e-6f, S[k] / N[k]);
    });
    if (!multiBand || panels.size() < 2) return out;

    std::vector<float> A(length, 0.0f), B(length, 0.0f), C(length, 0.0f), D(length, 0.0f);
    for (const auto& pp : panels) {
        ThrowIfStopped(stop);
        if (!pp || int32_t(pp->Planes.size()) <= c) continue;
        const WarpedPanel& p = *pp;
        const auto e = StarFreeBackgroundEnvelope(p.Planes[c], p.Weight, p.Width, p.Height);
        const Span s = OnCanvas(p, W, H);
        tbb::parallel_for(s.y0, std::max(s.y0, s.y1), [&](int32_t y) {
            for (int32_t x = s.x0; x < s.x1; ++x) {
                const size_t i = size_t(y) * p.Width + x;
                const float w = p.Weight[i], ev = e[i];
                if (!(w > 0) || !std::isfinite(ev)) continue;
                const size_t k = size_t(p.Y0 + y) * W + size_t(p.X0 + x);
                const float sw = std::sqrt(w);
                A[k] += ev * sw;
                B[k] += sw;
                C[k] += ev * w * w;
                D[k] += w * w;
            }
        });
    }
    tbb::parallel_for(0, H, [&](int32_t y) {
        for (size_t k = size_t(y) * W; k < size_t(y + 1) * W; ++k)
            if (B[k] > 1e-6f && D[k] > 1e-6f && out[k] > 0) out[k] = std::max(1e-6f, out[k] + A[k] / B[k] - C[k] / D[k]);
    });
    return out;
}

std::vector<float> MosaicStitcher::StarFreeBackgroundEnvelope(std::span<const float> P, std::span<const float> weight,
                                                              int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return {};
    const size_t length = size_t(w) * size_t(h);
    if (P.size() < length || weight.size() < length) throw ArgumentError("The plane does not match its size.");
    const int32_t gx = std::max(2, (w + 47) / 48), gy = std::max(2, (h + 47) / 48);
    std::vector<float> level(size_t(gx) * gy, 0.0f);
    std::vector<uint8_t> has(size_t(gx) * gy, 0);
    tbb::parallel_for(0, gx * gy, [&](int32_t cell) {
        const int32_t cx = cell % gx, cy = cell / gx;
        const int32_t x0 = int32_t(int64_t(cx) * w / gx), x1 = int32_t(int64_t(cx + 1) * w / gx);
        const int32_t y0 = int32_t(int64_t(cy) * h / gy), y1 = int32_t(int64_t(cy + 1) * h / gy);
        std::vector<float> samples;
        for (int32_t y = y0; y < y1; y += 2)
            for (int32_t x = x0; x < x1; x += 2) {
                const size_t i = size_t(y) * w + x;
                if (weight[i] > 0.01f && std::isfinite(P[i])) samples.push_back(P[i]);
            }
        if (samples.size() < 8) return;
        std::sort(samples.begin(), samples.end());
        level[cell] = samples[size_t(0.3 * double(samples.size()))];
        has[cell] = 1;
    });
    std::vector<float> smooth(size_t(gx) * gy, 0.0f);
    for (int32_t cy = 0; cy < gy; ++cy)
        for (int32_t cx = 0; cx < gx; ++cx) {
            double s = 0, g = 0;
            for (int k = -2; k <= 2; ++k)
                for (int l = -2; l <= 2; ++l) {
                    const int32_t x = cx + l, y = cy + k;
                    if (x < 0 || y < 0 || x >= gx || y >= gy || !has[size_t(y) * gx + x]) continue;
                    const double gw = std::exp(-(k * k + l * l) / 2.5);
                    s += gw * level[size_t(y) * gx + x];
                    g += gw;
                }
            smooth[size_t(cy) * gx + cx] = g > 0 ? float(s / g) : 0.0f;
        }
    std::vector<float> out(length, 0.0f);
    tbb::parallel_for(0, h, [&](int32_t y) {
        const float fy = std::clamp((y + 0.5f) * gy / h - 0.5f, 0.0f, float(gy - 1));
        const int32_t y0 = int32_t(fy), y1 = std::min(gy - 1, y0 + 1);
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (!(weight[i] > 0)) continue;
            const float fx = std::clamp((x + 0.5f) * gx / w - 0.5f, 0.0f, float(gx - 1));
            const int32_t x0 = int32_t(fx), x1 = std::min(gx - 1, x0 + 1);
            const float* r0 = smooth.data() + size_t(y0) * gx;
            const float* r1 = smooth.data() + size_t(y1) * gx;
            const float top = r0[x0] + (r0[x1] - r0[x0]) * (fx - x0);
            const float bottom = r1[x0] + (r1[x1] - r1[x0]) * (fx - x0);
            out[i] = top + (bottom - top) * (fy - y0);
        }
    });
    return out;
}

}  // namespace halvora::engine::stacking
