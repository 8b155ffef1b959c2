// Manual per-panel trims, re-blending the warped panels with them, and the binned preview that
// shows trims live.
#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "frames/ScratchBuffers.h"
#include "engine/stacking/mosaic/ChannelBlend.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

namespace halvora::engine::stacking {

namespace {

// Applies manual trims to warped panels and blends the result, at full size or on a reduced
// preview. TrimmedPlanes does the pixel arithmetic for both routes, using the sky level and spread
// measured on the full-size panel, so these must exist before a trim is applied.
// BuildBinnedPreviewCache prepares the reduced panels once, and ComposeBinnedPreviewPlanes then
// reads the current trims through the shared panel objects on each call. RecomposeFromWarped is
// the full-size route and may also remove a remaining gradient. Trims go into new planes, so the
// untrimmed pixels stay available for the next change.
constexpr float kTrimNaN = std::numeric_limits<float>::quiet_NaN();

void ThrowIfTrimStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

// The panel's trim settings, limited to their working ranges and turned into the factors and
// offsets that the pixel loops use, so the exponentials are computed once per panel.
struct TrimParameters {
    float G, gamma, rc, by, sat, bg, tx, ty, gR, gG, gB;
    bool contrast;
};

TrimParameters ParametersOf(const MosaicPanel& p) {
    TrimParameters t{};
    // Brightness works in powers of two: 0.5 doubles the signal, and the limits hold the gain
    // between about 0.18 and 5.7.
    t.G = float(std::exp2(std::clamp(2 * p.Brightness, -2.5, 2.5)));
    t.gamma = float(std::exp2(std::clamp(1.15 * p.Contrast, -1.5, 1.5)));
    t.contrast = std::fabs(t.gamma - 1) > 0.001f;
    t.rc = float(std::clamp(p.RedCyan, -0.8, 0.8));
    t.by = float(std::clamp(p.BlueYellow, -0.8, 0.8));
    t.sat = float(std::clamp(p.Saturation, 0.0, 2.5));
    t.bg = float(std::clamp(p.Background, -2.0, 2.0));
    t.tx = float(std::clamp(p.TiltX, -2.0, 2.0));
    t.ty = float(std::clamp(p.TiltY, -2.0, 2.0));
    t.gR = std::exp(t.rc) * t.G;
    // Green takes half of both colour shifts with the opposite sign, which offsets part of the
    // brightness change they bring. A red-cyan trim of 0.2 alone multiplies red by about 1.22 and
    // green by about 0.90, and leaves blue unchanged.
    t.gG = std::exp(-0.5f * t.rc - 0.5f * t.by) * t.G;
    t.gB = std::exp(t.by) * t.G;
    return t;
}

// The contrast factor of a luminance v above the sky: a power curve that eases off above 2.5 Lref.
float ContrastFactor(float v, float lref, float gamma) {
    const float beta = v / lref;
    if (beta <= 2.5f) return std::pow(beta, gamma - 1);
    // Both branches give the same value at 2.5, so there is no visible step. With gamma 2, a beta
    // of 2 gives a factor of 2, and a beta of 10 gives about 4.06 where the plain power would give
    // 10, which holds bright stars back.
    return std::pow(2.5f, gamma - 1) * std::pow(beta / 2.5f, 0.35f * (gamma - 1));
}

// The trimmed planes of one panel's planes: pixels without weight or a finite value stay NaN.
// Sky level and spread are one per plane.
PlaneSet TrimmedPlanes(const MosaicPanel& panel, const PlaneSet& planes, const std::vector<float>& weight, int32_t w,
                       int32_t h, const std::vector<float>& skyLevel, const std::vector<float>& skySpread) {
    const TrimParameters t = ParametersOf(panel);
    const size_t length = size_t(w) * size_t(h);
    // Every pixel is written below, so the arrays need no filling first.
    PlaneSet out;
    // The planes come from the scratch pool; ComposeBinnedPreviewPlanes hands them back after its
    // blend.
    for (size_t c = 0; c < planes.size(); ++c) out.push_back(ScratchBuffers::Rent(length));
    // The lower limit of 1 avoids a division by zero for a panel one pixel wide or high.
    const float invW = 1.0f / float(std::max(w - 1, 1)), invH = 1.0f / float(std::max(h - 1, 1));

    if (planes.size() == 3) {
        const float sR = skyLevel[0], sG = skyLevel[1], sB = skyLevel[2];
        const float dR = skySpread[0], dG = skySpread[1], dB = skySpread[2];
        // The contrast pivot follows the panel's own sky spread: 0.01 in all channels gives
        // 0.0065. The floor of 0.00001 keeps the division in ContrastFactor finite when the spread
        // is zero.
        const float lref = std::max(1e-5f, 0.65f * (0.2126f * dR + 0.7152f * dG + 0.0722f * dB));
        tbb::parallel_for(0, h, [&](int32_t y) {
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                const float R = planes[0][i], G = planes[1][i], B = planes[2][i];
                // One unusable channel drops the pixel from all three, so no pixel is blended with
                // part of its colour. The negated test also catches a NaN weight.
                if (!(weight[i] > 0) || !std::isfinite(R) || !std::isfinite(G) || !std::isfinite(B)) {
                    out[0][i] = out[1][i] = out[2][i] = kTrimNaN;
                    continue;
                }
                // The tilt runs from -0.5 at the first column or row to +0.5 at the last, so it
                // leaves the panel's centre where it was.
                const float m = t.bg + t.tx * (x * invW - 0.5f) + t.ty * (y * invH - 0.5f);
                // The gains act on the signal above the sky, so brightening a panel does not lift
                // its sky level.
                float tt = (R - sR) * t.gR, u = (G - sG) * t.gG, o = (B - sB) * t.gB;
                float v = 0.2126f * tt + 0.7152f * u + 0.0722f * o;
                // At or below the sky the contrast is skipped, since a fractional power of a
                // negative number is NaN.
                if (t.contrast && v > 1e-6f) {
                    const float f = ContrastFactor(v, lref, t.gamma);
                    tt *= f;
                    u *= f;
                    o *= f;
                    // The luminance is scaled too, because the saturation step below measures each
                    // channel's distance from it.
                    v *= f;
                }
                // Saturation stretches the distance from the luminance: a red signal of 0.03 over
                // a luminance of 0.02 becomes 0.035 at 1.5, and at 0 the three channels share one
                // signal. The background offset is in units of the sky spread, so the same setting
                // has a similar effect on quiet and noisy panels.
                out[0][i] = std::max(1e-6f, m * 1.6f * dR + sR + (tt - v) * t.sat + v);
                out[1][i] = std::max(1e-6f, m * 1.6f * dG + sG + (u - v) * t.sat + v);
                out[2][i] = std::max(1e-6f, m * 1.6f * dB + sB + (o - v) * t.sat + v);
            }
        });
    } else {
        // Planes that are not an RGB set are trimmed one by one with brightness, contrast,
        // background and tilt; the colour and saturation settings play no part.
        for (size_t c = 0; c < planes.size(); ++c) {
            const float s = skyLevel[c], d = skySpread[c];
            const float lref = std::max(1e-5f, 0.65f * d);
            tbb::parallel_for(0, h, [&](int32_t y) {
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * w + x;
                    const float V = planes[c][i];
                    if (!(weight[i] > 0) || !std::isfinite(V)) {
                        out[c][i] = kTrimNaN;
                        continue;
                    }
                    const float m = t.bg + t.tx * (x * invW - 0.5f) + t.ty * (y * invH - 0.5f);
                    float hv = (V - s) * t.G;
                    if (t.contrast && hv > 1e-6f) hv *= ContrastFactor(hv, lref, t.gamma);
                    out[c][i] = std::max(1e-6f, m * 1.6f * d + s + hv);
                }
            });
        }
    }
    return out;
}

}  // namespace

// Without a trim the same pointer comes back, so a caller must not treat the result as a private
// copy. With a trim a new panel is built, and the pixels of the one passed in stay as they were.
std::shared_ptr<WarpedPanel> MosaicStitcher::ApplyPanelTrimIfNeeded(const std::shared_ptr<WarpedPanel>& P) {
    if (!P || !P->Panel || !P->Panel->HasManualTrim()) return P;
    P->EnsureSkyStats();
    auto out = std::make_shared<WarpedPanel>();
    out->Panel = P->Panel;
    out->X0 = P->X0;
    out->Y0 = P->Y0;
    out->Width = P->Width;
    out->Height = P->Height;
    out->Weight = P->Weight;
    // The sky numbers are those of the untrimmed panel, not measured again on the trimmed planes.
    out->SkyLevel = P->SkyLevel;
    out->SkySpread = P->SkySpread;
    out->Planes = TrimmedPlanes(*P->Panel, P->Planes, P->Weight, P->Width, P->Height, P->SkyLevel, P->SkySpread);
    return out;
}

MosaicStitcher::BinnedMosaicPreviewCache MosaicStitcher::BuildBinnedPreviewCache(const WarpedList& panels, int32_t W,
                                                                                  int32_t H,
                                                                                  const PlaneSet& mosaicPlanes,
                                                                                  int32_t target,
                                                                                  const SkyStretchFitter& fitSky) {
    if (W <= 0 || H <= 0) throw ArgumentError("The mosaic size must be positive.");
    BinnedMosaicPreviewCache cache;
    cache.Width = W;
    cache.Height = H;
    // Rounds the division up so that the preview is no wider than the target: 6000 pixels for a
    // target of 1600 give a bin of 4 and a width of 1500. The 64-bit sum cannot overflow, and a
    // target below 1 counts as 1.
    cache.Bin = std::max(1, int32_t((int64_t(W) + std::max(target, 1) - 1) / std::max(target, 1)));
    cache.BinnedWidth = std::max(1, W / cache.Bin);
    cache.BinnedHeight = std::max(1, H / cache.Bin);
    cache.Channels = int32_t(mosaicPlanes.size());
    const int32_t bin = cache.Bin, BW = cache.BinnedWidth, BH = cache.BinnedHeight;

    // The sky stretch, fitted once on the full-resolution mosaic: previews with any trims are shown
    // through this same curve.
    const size_t length = size_t(W) * size_t(H);
    bool planesOk = !mosaicPlanes.empty();
    for (const auto& p : mosaicPlanes) planesOk = planesOk && p.size() == length;
    if (planesOk && fitSky) cache.SkyFits.push_back(fitSky(mosaicPlanes, W, H, target));

    for (const auto& pp : panels) {
        if (!pp) continue;
        WarpedPanel& p = *pp;
        p.EnsureSkyStats();
        BinnedWarpedPanel b;
        b.Source = pp;
        // The binned size is rounded down, so pixels at the far edge can fall past the last cell.
        // At width 6003 and bin 4, column 6002 maps to 1500 and is held at 1499.
        const int32_t bx0 = std::clamp(p.X0 / bin, 0, BW - 1), by0 = std::clamp(p.Y0 / bin, 0, BH - 1);
        const int32_t bx1 = std::clamp((p.X0 + p.Width - 1) / bin, bx0, BW - 1);
        const int32_t by1 = std::clamp((p.Y0 + p.Height - 1) / bin, by0, BH - 1);
        const int32_t bw = bx1 - bx0 + 1, bh = by1 - by0 + 1;
        b.X0 = bx0;
        b.Y0 = by0;
        b.Width = bw;
        b.Height = bh;
        // Cells start as NaN with zero weight, and those whose source pixel is rejected below
        // simply stay that way.
        b.Planes.assign(size_t(cache.Channels), std::vector<float>(size_t(bw) * bh, kTrimNaN));
        b.Weight.assign(size_t(bw) * bh, 0.0f);
        const size_t planes = std::min(p.Planes.size(), b.Planes.size());
        tbb::parallel_for(0, bh, [&](int32_t r) {
            // Each cell takes the one pixel at the middle of its block, without averaging. With
            // bin 4, block row 10 and a panel starting at canvas row 41, that is panel row 1; a
            // panel starting at row 43 would give -1, which is held at 0.
            const int32_t sy = std::clamp(bin / 2 + (by0 + r) * bin - p.Y0, 0, p.Height - 1);
            for (int32_t i = 0; i < bw; ++i) {
                const int32_t sx = std::clamp(bin / 2 + (bx0 + i) * bin - p.X0, 0, p.Width - 1);
                const size_t s = size_t(sy) * p.Width + sx, d = size_t(r) * bw + i;
                if (!(p.Weight[s] > 0)) continue;
                bool finite = true;
                for (size_t c = 0; c < planes; ++c) finite = finite && std::isfinite(p.Planes[c][s]);
                if (!finite) continue;
                for (size_t c = 0; c < planes; ++c) b.Planes[c][d] = p.Planes[c][s];
                b.Weight[d] = p.Weight[s];
            }
        });
        for (size_t c = 0; c < b.Planes.size(); ++c)
            b.Backgrounds.push_back(
                std::make_shared<const BackgroundGrid>(StarFreeBackgroundGrid(b.Planes[c], b.Weight, bw, bh)));
        cache.Panels.push_back(std::move(b));
    }
    return cache;
}

// The same blend as RecomposeFromWarped over the binned panels (no flattening), reading the
// untrimmed panels in place with their kept backgrounds: only trimmed panels are copied, trimmed
// and measured again, so a trim change costs the blend and little more.
PlaneSet MosaicStitcher::ComposeBinnedPreviewPlanes(const BinnedMosaicPreviewCache& cache, bool multiBand) {
    if (cache.Panels.empty()) return {};
    const size_t C = cache.Panels[0].Planes.size();
    struct Source {
        const BinnedWarpedPanel* Binned;
        PlaneSet Trimmed;  // empty: the binned planes as they are
    };
    std::vector<Source> sources;
    sources.reserve(cache.Panels.size());
    for (const auto& b : cache.Panels) {
        Source source{&b, {}};
        const auto& warped = b.Source;
        const auto& panel = warped ? warped->Panel : nullptr;
        if (panel && panel->HasManualTrim()) {
            // The sky numbers are indexed per plane, so they are used directly only when there is
            // one for each binned plane.
            if (warped->SkyLevel.size() == b.Planes.size() && warped->SkySpread.size() == b.Planes.size()) {
                // Trimmed straight from the binned planes, with the sky of the full-size panel.
                source.Trimmed =
                    TrimmedPlanes(*panel, b.Planes, b.Weight, b.Width, b.Height, warped->SkyLevel, warped->SkySpread);
            } else {
                auto w = std::make_shared<WarpedPanel>();
                w->Panel = panel;
                w->Planes = b.Planes;
                w->Weight = b.Weight;
                w->SkyLevel = warped->SkyLevel;
                w->SkySpread = warped->SkySpread;
                w->X0 = b.X0;
                w->Y0 = b.Y0;
                w->Width = b.Width;
                w->Height = b.Height;
                // The panel is known to have a trim here, so the call returns a new object and
                // moving its planes out cannot empty the cache.
                source.Trimmed = std::move(ApplyPanelTrimIfNeeded(w)->Planes);
            }
        }
        sources.push_back(std::move(source));
    }
    // A single panel has no partner to blend with, so the backgrounds are not needed.
    const bool twoBand = multiBand && cache.Panels.size() >= 2;
    PlaneSet planes;
    for (size_t c = 0; c < C; ++c) {
        std::vector<blend::PanelRows> rows;
        std::vector<BackgroundGrid> measured;
        // The rows keep pointers into this vector, so it must not reallocate while it grows. At
        // most one grid is added per source, which the reserved size covers.
        measured.reserve(sources.size());
        for (const Source& s : sources) {
            const BinnedWarpedPanel& b = *s.Binned;
            const bool trimmed = !s.Trimmed.empty();
            const PlaneSet& from = trimmed ? s.Trimmed : b.Planes;
            const std::vector<float>& weight = b.Weight;
            if (from.size() <= c) continue;
            blend::PanelRows r{from[c].data(), weight.data(), b.X0, b.Y0, b.Width, b.Height, nullptr};
            if (twoBand) {
                // The cached grid describes the untrimmed planes; a trimmed panel has a different
                // sky and is measured again.
                if (!trimmed && c < b.Backgrounds.size() && b.Backgrounds[c]) {
                    r.Background = b.Backgrounds[c].get();
                } else {
                    measured.push_back(StarFreeBackgroundGrid(from[c], weight, b.Width, b.Height));
                    r.Background = &measured.back();
                }
            }
            rows.push_back(r);
        }
        // The count passed is that of the cached panels, which can exceed the number of rows when
        // a panel lacks this channel. The measured grids must outlive this call, as the rows point
        // to them.
        planes.push_back(blend::BlendChannel(rows, cache.Panels.size(), cache.BinnedWidth, cache.BinnedHeight, multiBand, {}));
    }
    // The trimmed planes serve every channel, so they go back to the pool after the last blend.
    for (auto& s : sources)
        for (auto& p : s.Trimmed) ScratchBuffers::Return(std::move(p));
    return planes;
}

PlaneSet MosaicStitcher::RecomposeFromWarped(const WarpedList& panels, int32_t W, int32_t H, bool multiBand,
                                             bool flatten, std::stop_token stop) {
    WarpedList warped;
    for (const auto& p : panels)
        if (p) warped.push_back(p);
    if (warped.empty()) return {};
    // The first panel sets the channel count, so the panels are expected to have equal numbers of
    // planes, as Stitch arranges.
    const size_t C = warped[0]->Planes.size();
    for (const auto& p : warped) p->EnsureSkyStats();
    WarpedList trimmed;
    for (const auto& p : warped) {
        ThrowIfTrimStopped(stop);
        // Untrimmed panels are passed on by pointer, so only the trimmed ones cost a new set of
        // planes.
        trimmed.push_back(ApplyPanelTrimIfNeeded(p));
    }
    PlaneSet planes;
    for (size_t c = 0; c < C; ++c) {
        ThrowIfTrimStopped(stop);
        planes.push_back(ComposeChannel(trimmed, int32_t(c), W, H, multiBand, stop));
    }
    const bool anyTrim = std::any_of(warped.begin(), warped.end(),
                                     [](const auto& p) { return p->Panel && p->Panel->HasManualTrim(); });
    // With a manual trim present the gradient step is left out, since it could take a deliberate
    // tilt or background change back out of the mosaic. A lone panel is not flattened here either.
    if (flatten && warped.size() >= 2 && !anyTrim) {
        const GradientAdvice advice = GradientFit::Assess(planes, W, H, stop);
        if (!advice.ShouldSkip) planes = GradientFit::Remove(planes, W, H, 1, false, false, stop, true).Planes;
    }
    return planes;
}

}  // namespace halvora::engine::stacking
