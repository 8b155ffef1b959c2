// The row-wise blend and the binned trim preview against a plain whole-canvas reference: two
// passes with full-size accumulators and a fully sorted sky level per cell. Results must agree
// bit for bit, since saved mosaics are compared exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/Error.h"
#include "frames/ScratchBuffers.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

using namespace halvora::engine::stacking;

namespace {

// Synthetic panels go through both the production stitcher and the slow loops below, and the float
// arrays are compared as raw bytes. The panel builder feeds every test. The envelope loop supplies
// the per-panel sky that the blend loop needs for its second pass, and it is also compared on its
// own. Equality of bits makes the order of float operations part of the contract: regrouping a
// product or reordering a sum on one side only can fail the tests. The scratch keeper is state
// shared by the whole process, so the test that fills it also empties it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The sky is one level per grid cell, smoothed over neighbouring cells and interpolated back to
// pixels. Cells are at most 48 pixels wide, with at least two per axis: a 130 × 100 panel gets 3 ×
// 3.
std::vector<float> ReferenceEnvelope(const std::vector<float>& P, const std::vector<float>& weight, int w, int h) {
    const int gx = std::max(2, (w + 47) / 48), gy = std::max(2, (h + 47) / 48);
    std::vector<float> level(size_t(gx) * gy, 0.0f);
    std::vector<char> has(size_t(gx) * gy, 0);
    for (int cell = 0; cell < gx * gy; ++cell) {
        const int cx = cell % gx, cy = cell / gx;
        // Each cell ends where the next begins, so no pixel is lost to rounding: 130 columns in 3
        // cells split at 0, 43, 86 and 130.
        const int x0 = int(int64_t(cx) * w / gx), x1 = int(int64_t(cx + 1) * w / gx);
        const int y0 = int(int64_t(cy) * h / gy), y1 = int(int64_t(cy + 1) * h / gy);
        std::vector<float> samples;
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2) {
                const size_t i = size_t(y) * w + x;
                // NaN must stay out of the samples, because std::sort needs a strict ordering and
                // NaN has none.
                if (weight[i] > 0.01f && std::isfinite(P[i])) samples.push_back(P[i]);
            }
        // A cell with too few samples keeps its has flag at 0, so its level of 0 never enters the
        // smoothing.
        if (samples.size() < 8) continue;
        std::sort(samples.begin(), samples.end());
        // The 30th percentile lies below the stars. The index truncates and stays inside the
        // array: 8 samples give 2.4, hence the third smallest.
        level[cell] = samples[size_t(0.3 * double(samples.size()))];
        has[cell] = 1;
    }
    std::vector<float> smooth(size_t(gx) * gy, 0.0f);
    for (int cy = 0; cy < gy; ++cy)
        for (int cx = 0; cx < gx; ++cx) {
            double s = 0, g = 0;
            for (int k = -2; k <= 2; ++k)
                for (int l = -2; l <= 2; ++l) {
                    const int x = cx + l, y = cy + k;
                    if (x < 0 || y < 0 || x >= gx || y >= gy || !has[size_t(y) * gx + x]) continue;
                    // Gaussian weight by cell distance: 1 at the centre, about 0.67 for a direct
                    // neighbour and 0.04 at the far corner of the 5 × 5 window.
                    const double gw = std::exp(-(k * k + l * l) / 2.5);
                    s += gw * level[size_t(y) * gx + x];
                    g += gw;
                }
            // Dividing by the weights actually used fills an empty cell from its neighbours and
            // keeps the canvas side from darkening the edge cells. With no usable cell in reach
            // the level is 0.
            smooth[size_t(cy) * gx + cx] = g > 0 ? float(s / g) : 0.0f;
        }
    std::vector<float> out(size_t(w) * h, 0.0f);
    for (int y = 0; y < h; ++y) {
        // Pixel centres are mapped to cell centres. With 100 rows and 3 cells, row 50 gives 1.015,
        // almost wholly cell 1, while row 0 gives −0.485 and is clamped, so the outer half cell is
        // flat.
        const float fy = std::clamp((y + 0.5f) * gy / h - 0.5f, 0.0f, float(gy - 1));
        const int y0 = int(fy), y1 = std::min(gy - 1, y0 + 1);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (!(weight[i] > 0)) continue;
            const float fx = std::clamp((x + 0.5f) * gx / w - 0.5f, 0.0f, float(gx - 1));
            const int x0 = int(fx), x1 = std::min(gx - 1, x0 + 1);
            const float* r0 = smooth.data() + size_t(y0) * gx;
            const float* r1 = smooth.data() + size_t(y1) * gx;
            const float top = r0[x0] + (r0[x1] - r0[x0]) * (fx - x0);
            const float bottom = r1[x0] + (r1[x1] - r1[x0]) * (fx - x0);
            out[i] = top + (bottom - top) * (fy - y0);
        }
    }
    return out;
}

// The first pass averages the pixels by squared weight. The second swaps the sky part of that
// average for one weighted by the square root, which changes more gradually across an overlap,
// while stars keep the sharper mix.
std::vector<float> ReferenceBlend(const WarpedList& panels, int c, int W, int H, bool multiBand) {
    const size_t length = size_t(W) * H;
    std::vector<float> S(length, 0.0f), N(length, 0.0f);
    auto each = [&](const WarpedPanel& p, auto&& body) {
        // The loop bounds clip the panel to the canvas: with Y0 = −5 the first row is 5. The body
        // receives the panel index first and the canvas index second.
        for (int y = std::max(0, -p.Y0); y < std::min(p.Height, H - p.Y0); ++y)
            for (int x = std::max(0, -p.X0); x < std::min(p.Width, W - p.X0); ++x)
                body(size_t(y) * p.Width + x, size_t(p.Y0 + y) * W + size_t(p.X0 + x));
    };
    for (const auto& p : panels)
        each(*p, [&](size_t i, size_t k) {
            const float w = p->Weight[i], v = p->Planes[c][i];
            if (!(w > 0) || !std::isfinite(v)) return;
            // This evaluates as (v · w) · w in float; v · (w · w) can round differently.
            S[k] += v * w * w;
            N[k] += w * w;
        });
    std::vector<float> out(length, 0.0f);
    // Covered pixels are lifted to at least 1e-6, so 0 means no data, and the last loop relies on
    // that.
    for (size_t k = 0; k < length; ++k) out[k] = N[k] <= 1e-7f ? 0.0f : std::max(1e-6f, S[k] / N[k]);
    if (!multiBand || panels.size() < 2) return out;
    std::vector<float> A(length, 0.0f), B(length, 0.0f), C(length, 0.0f), D(length, 0.0f);
    for (const auto& p : panels) {
        const auto e = ReferenceEnvelope(p->Planes[c], p->Weight, p->Width, p->Height);
        // The test here is on the envelope, not the pixel, so a panel with a NaN hole still counts
        // towards both sky averages at that place.
        each(*p, [&](size_t i, size_t k) {
            const float w = p->Weight[i], ev = e[i];
            if (!(w > 0) || !std::isfinite(ev)) return;
            const float sw = std::sqrt(w);
            A[k] += ev * sw;
            B[k] += sw;
            C[k] += ev * w * w;
            D[k] += w * w;
        });
    }
    for (size_t k = 0; k < length; ++k)
        if (B[k] > 1e-6f && D[k] > 1e-6f && out[k] > 0) out[k] = std::max(1e-6f, out[k] + A[k] / B[k] - C[k] / D[k]);
    return out;
}

// Four noisy colour panels with stars, holes and feathered edges, overlapping in a 2 × 2 and
// one hanging over the canvas's left and top edges.
WarpedList Panels(int W, int H, int pw, int ph) {
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0, 5);
    std::uniform_real_distribution<float> unit(0, 1);
    WarpedList panels;
    // The fourth panel starts 3 columns further right and is 3 narrower, so it still ends at the
    // canvas edge: 103 + 127 = 230.
    const int xs[4] = {-7, W - pw, 0, W - pw + 3}, ys[4] = {-5, 0, H - ph, H - ph};
    for (int k = 0; k < 4; ++k) {
        auto p = std::make_shared<WarpedPanel>();
        p->Panel = std::make_shared<MosaicPanel>();
        p->X0 = xs[k];
        p->Y0 = ys[k];
        p->Width = k == 3 ? pw - 3 : pw;
        p->Height = ph;
        const size_t n = size_t(p->Width) * ph;
        p->Weight.resize(n);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < p->Width; ++x) {
                // Weight rises from 0 on the outermost pixels to 1 at 30 pixels inside; 15 pixels
                // in gives 0.5.
                const float d = std::min({x, p->Width - 1 - x, y, ph - 1 - y}) / 30.0f;
                p->Weight[size_t(y) * p->Width + x] = d <= 0 ? 0.0f : std::min(1.0f, d);
            }
        for (int c = 0; c < 3; ++c) {
            std::vector<float> plane(n);
            for (size_t i = 0; i < n; ++i) {
                // Neighbouring panels differ by 15 or more in sky level, which gives the two-band
                // correction a real step to work on.
                plane[i] = 300 + 15 * k + 4 * c + noise(rng) + (unit(rng) < 0.01f ? 900 * unit(rng) : 0);
                if (unit(rng) < 0.002f) plane[i] = kNaN;
            }
            p->Planes.push_back(std::move(plane));
        }
        panels.push_back(p);
    }
    return panels;
}

// Comparing bytes lets equal NaN patterns match and tells −0 from +0, neither of which == would
// do. The size check comes first, so memcmp stays within both arrays.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(MosaicBlend, RowWiseBlendEqualsTheWholeCanvasSumsBitForBit) {
    const int W = 230, H = 170;
    const WarpedList panels = Panels(W, H, 130, 100);
    for (const bool multiBand : {false, true})
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "two-band " << multiBand << ", channel " << c);
            EXPECT_TRUE(SameBits(MosaicStitcher::ComposeChannel(panels, c, W, H, multiBand),
                                 ReferenceBlend(panels, c, W, H, multiBand)));
        }
    const auto& p = *panels[1];
    // The envelope is also checked alone, which shows whether a two-band mismatch starts there or
    // in the blend.
    EXPECT_TRUE(SameBits(MosaicStitcher::StarFreeBackgroundEnvelope(p.Planes[0], p.Weight, p.Width, p.Height),
                         ReferenceEnvelope(p.Planes[0], p.Weight, p.Width, p.Height)));
}

TEST(MosaicBlend, BinnedPreviewWithATrimEqualsTheReblendOfTrimmedCopies) {
    const int W = 460, H = 340;
    const WarpedList panels = Panels(W, H, 260, 200);
    std::vector<float> lum(size_t(W) * H, 100.0f);
    auto cache = MosaicStitcher::BuildBinnedPreviewCache(panels, W, H, {lum, lum, lum}, 200);
    // 460 / 200 is 2.3 and the expected bin is the next whole number.
    ASSERT_EQ(cache.Bin, 3);
    // The trims are set after the cache is built, so the preview has to read them from the shared
    // panel when it composes.
    panels[2]->Panel->Brightness = 0.4;
    panels[2]->Panel->Contrast = -0.2;
    panels[2]->Panel->RedCyan = 0.1;
    for (const bool multiBand : {false, true}) {
        SCOPED_TRACE(testing::Message() << "two-band " << multiBand);
        // The reference: every binned panel as a warped copy, trimmed, then blended plainly.
        WarpedList copies;
        for (const auto& b : cache.Panels) {
            auto w = std::make_shared<WarpedPanel>();
            w->Panel = b.Source->Panel;
            w->Planes = b.Planes;
            w->Weight = b.Weight;
            // The sky figures come from the full-size source panel, not from a new measurement of
            // the binned planes.
            w->SkyLevel = b.Source->SkyLevel;
            w->SkySpread = b.Source->SkySpread;
            w->X0 = b.X0;
            w->Y0 = b.Y0;
            w->Width = b.Width;
            w->Height = b.Height;
            copies.push_back(MosaicStitcher::ApplyPanelTrimIfNeeded(w));
        }
        const PlaneSet preview = MosaicStitcher::ComposeBinnedPreviewPlanes(cache, multiBand);
        ASSERT_EQ(preview.size(), 3u);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(SameBits(preview[size_t(c)],
                                 ReferenceBlend(copies, c, cache.BinnedWidth, cache.BinnedHeight, multiBand)))
                << "channel " << c;
    }
    // A trim shows: the trimmed panel's corner differs from the untrimmed preview.
    panels[2]->Panel->ResetTrim();
    const PlaneSet plain = MosaicStitcher::ComposeBinnedPreviewPlanes(cache, true);
    panels[2]->Panel->Brightness = 0.4;
    const PlaneSet bright = MosaicStitcher::ComposeBinnedPreviewPlanes(cache, true);
    // Near the bottom left only the third panel covers the canvas, so no neighbour dilutes its
    // trim. Five pixels in also avoids the zero-weight border.
    const size_t corner = size_t(cache.BinnedHeight - 5) * cache.BinnedWidth + 5;
    EXPECT_GT(bright[1][corner], plain[1][corner]);
}

// The blend and the trim take their arrays from the scratch keeper, which hands them back with
// whatever was left in them: previews and full-size blends over poisoned scratch equal those
// over fresh memory.
void PoisonScratch(const std::vector<size_t>& lengths) {
    for (const size_t length : lengths) {
        // A failed ASSERT here leaves only this helper; the calling test carries on, already
        // marked as failed.
        ASSERT_GE(length, halvora::engine::ScratchBuffers::kMinLength);
        for (int k = 0; k < 6; ++k) {
            std::vector<float> junk(length);
            // NaN spreads through any sum that starts from leftovers, and the large finite values
            // expose code that would skip NaN.
            for (size_t i = 0; i < length; ++i) junk[i] = i % 3 == 0 ? kNaN : 5e6f + float(i % 7 + k);
            halvora::engine::ScratchBuffers::Return(std::move(junk));
        }
    }
}

TEST(MosaicBlend, BlendsOverPoisonedScratchEqualBlendsOverFreshMemory) {
    const int W = 1300, H = 1000;
    const WarpedList panels = Panels(W, H, 760, 580);
    std::vector<float> lum(size_t(W) * H, 100.0f);
    auto cache = MosaicStitcher::BuildBinnedPreviewCache(panels, W, H, {lum, lum, lum}, 650);
    ASSERT_EQ(cache.Bin, 2);
    panels[1]->Panel->Brightness = 0.3;
    panels[1]->Panel->TiltX = 0.2;
    panels[3]->Panel->Saturation = 1.6;
    for (const bool multiBand : {false, true}) {
        SCOPED_TRACE(testing::Message() << "two-band " << multiBand);
        // Without this, junk from the first round would reach the second round's baseline.
        halvora::engine::ScratchBuffers::Clear();
        const PlaneSet fresh = MosaicStitcher::ComposeBinnedPreviewPlanes(cache, multiBand);
        const PlaneSet freshFull = MosaicStitcher::RecomposeFromWarped(panels, W, H, multiBand, false);
        std::vector<size_t> lengths{size_t(cache.BinnedWidth) * cache.BinnedHeight, size_t(W) * H};
        for (const auto& b : cache.Panels) lengths.push_back(size_t(b.Width) * b.Height);
        for (const auto& p : panels) lengths.push_back(size_t(p->Width) * p->Height);
        PoisonScratch(lengths);
        const PlaneSet reused = MosaicStitcher::ComposeBinnedPreviewPlanes(cache, multiBand);
        // The preview may have taken and overwritten the junk, so the full-size blend gets a new
        // supply.
        PoisonScratch(lengths);
        const PlaneSet reusedFull = MosaicStitcher::RecomposeFromWarped(panels, W, H, multiBand, false);
        ASSERT_EQ(fresh.size(), 3u);
        ASSERT_EQ(freshFull.size(), 3u);
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_TRUE(SameBits(fresh[c], reused[c])) << "preview channel " << c;
            EXPECT_TRUE(SameBits(freshFull[c], reusedFull[c])) << "full channel " << c;
        }
    }
    // Later tests in the same process must not inherit the junk.
    halvora::engine::ScratchBuffers::Clear();
}

TEST(MosaicBlend, AStoppedBlendThrows) {
    const WarpedList panels = Panels(230, 170, 130, 100);
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the call, so the outcome does not depend on timing.
    EXPECT_THROW(MosaicStitcher::ComposeChannel(panels, 0, 230, 170, true, stop.get_token()), halvora::engine::CancelledError);
}
