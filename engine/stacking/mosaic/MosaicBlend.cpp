// Blending one channel of the warped panels: steep w² weights for the detail, and in two-band
// mode the smooth star-free sky underneath swapped for one blended with wide √w weights.
#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "frames/ScratchBuffers.h"
#include "engine/stacking/mosaic/ChannelBlend.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

namespace halvora::engine::stacking {

namespace {

using Grid = MosaicStitcher::BackgroundGrid;

void ThrowIfBlendStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

// One panel row of a background grid: the two cell rows around it and where it lies between.
struct GridRow {
    const float* r0;
    const float* r1;
    float fy;
    int32_t y0;
};

// Maps the centre of pixel row y to a position between cell centres. With Height 480 and CellsY
// 10, y = 240 gives 240.5 · 10 / 480 − 0.5 ≈ 4.51, about halfway between cell rows 4 and 5. The
// clamp holds rows outside the outermost cell centres at the edge cell's level instead of
// extrapolating. The result points into g.Levels, so the grid must outlive it.
GridRow RowOf(const Grid& g, int32_t y) {
    const float fy = std::clamp((y + 0.5f) * g.CellsY / g.Height - 0.5f, 0.0f, float(g.CellsY - 1));
    const int32_t y0 = int32_t(fy), y1 = std::min(g.CellsY - 1, y0 + 1);
    return {g.Levels.data() + size_t(y0) * g.CellsX, g.Levels.data() + size_t(y1) * g.CellsX, fy, y0};
}

// Where each panel column lies between two cell centres; the same for every row.
struct GridColumn {
    int32_t x0, x1;
    float t;  // fx − x0
};

// Uses the same centre-to-centre mapping as RowOf, worked out once per grid so that the pixel
// loops only look it up. At the last cell x1 equals x0, which keeps LevelAt inside the row.
std::vector<GridColumn> ColumnsOf(const Grid& g) {
    std::vector<GridColumn> columns(size_t(std::max(0, g.Width)));
    for (int32_t x = 0; x < g.Width; ++x) {
        const float fx = std::clamp((x + 0.5f) * g.CellsX / g.Width - 0.5f, 0.0f, float(g.CellsX - 1));
        const int32_t x0 = int32_t(fx), x1 = std::min(g.CellsX - 1, x0 + 1);
        columns[size_t(x)] = {x0, x1, fx - x0};
    }
    return columns;
}

// Bilinear: first along x in both cell rows, then between those two results by the row's fraction.
inline float LevelAt(const GridRow& row, const GridColumn& c) {
    const float top = row.r0[c.x0] + (row.r0[c.x1] - row.r0[c.x0]) * c.t;
    const float bottom = row.r1[c.x0] + (row.r1[c.x1] - row.r1[c.x0]) * c.t;
    return top + (bottom - top) * (row.fy - row.y0);
}

}  // namespace

namespace blend {

// Returns W × H values row by row: 0 where no panel contributes, at least 1e-6 elsewhere. listSize
// is the length of the caller's full panel list, which can exceed panels.size() because
// ComposeChannel drops unusable entries; both must reach the same two-band decision, or the
// backgrounds would be missing here.
std::vector<float> BlendChannel(std::span<const PanelRows> panels, size_t listSize, int32_t W, int32_t H,
                                bool multiBand, const std::stop_token& stop) {
    if (W <= 0 || H <= 0) return {};
    const bool twoBand = multiBand && listSize >= 2;
    // Indexed like panels and filled before the parallel loop, so the workers only read it.
    std::vector<std::vector<GridColumn>> columns(panels.size());
    if (twoBand)
        for (size_t k = 0; k < panels.size(); ++k)
            if (panels[k].Background) columns[k] = ColumnsOf(*panels[k].Background);
    // Every row is written below (or the blend throws as stopped).
    std::vector<float> out = ScratchBuffers::Rent(size_t(W) * size_t(H));
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, H, 4), [&](const tbb::blocked_range<int32_t>& rows) {
        // A stopped worker leaves its rows unwritten. The check after the loop then throws, so a
        // partly filled buffer is never returned.
        if (stop.stop_requested()) return;
        const size_t width = static_cast<size_t>(W);
        // Allocated once per block of rows and cleared for each row; no two tasks share them.
        std::vector<float> S(width), N(width), A, B, C, D;
        if (twoBand) {
            A.resize(size_t(W));
            B.resize(size_t(W));
            C.resize(size_t(W));
            D.resize(size_t(W));
        }
        for (int32_t Y = rows.begin(); Y < rows.end(); ++Y) {
            std::fill(S.begin(), S.end(), 0.0f);
            std::fill(N.begin(), N.end(), 0.0f);
            for (const PanelRows& p : panels) {
                const int32_t y = Y - p.Y0;
                if (y < 0 || y >= p.Height) continue;
                // Clips the panel to the canvas. With X0 = −10, Width 200 and W = 100, x runs from
                // 10 to 109, which lands on canvas columns 0 to 99.
                const int32_t x0 = std::max(0, -p.X0), x1 = std::min(p.Width, W - p.X0);
                const float* wr = p.Weight + size_t(y) * p.Width;
                const float* vr = p.Plane + size_t(y) * p.Width;
                for (int32_t x = x0; x < x1; ++x) {
                    const float w = wr[x], v = vr[x];
                    // Written as !(w > 0) so that a NaN weight is rejected too.
                    if (!(w > 0) || !std::isfinite(v)) continue;
                    const size_t k = size_t(p.X0 + x);
                    // Squaring favours the panel with the higher weight: weights 1 and 0.5 count
                    // as 1 and 0.25, a mix of 80 % to 20 %.
                    S[k] += v * w * w;
                    N[k] += w * w;
                }
            }
            float* o = out.data() + size_t(Y) * W;
            // Exactly 0 marks a pixel without data, so covered pixels are lifted to at least 1e-6
            // to stay distinct from it. The two-band step below relies on this.
            for (int32_t x = 0; x < W; ++x) o[x] = N[x] <= 1e-7f ? 0.0f : std::max(1e-6f, S[x] / N[x]);
            if (!twoBand) continue;
            std::fill(A.begin(), A.end(), 0.0f);
            std::fill(B.begin(), B.end(), 0.0f);
            std::fill(C.begin(), C.end(), 0.0f);
            std::fill(D.begin(), D.end(), 0.0f);
            for (size_t n = 0; n < panels.size(); ++n) {
                const PanelRows& p = panels[n];
                const int32_t y = Y - p.Y0;
                if (y < 0 || y >= p.Height || !p.Background) continue;
                const GridRow row = RowOf(*p.Background, y);
                const GridColumn* cols = columns[n].data();
                const int32_t x0 = std::max(0, -p.X0), x1 = std::min(p.Width, W - p.X0);
                const float* wr = p.Weight + size_t(y) * p.Width;
                for (int32_t x = x0; x < x1; ++x) {
                    const float w = wr[x];
                    if (!(w > 0)) continue;
                    const float ev = LevelAt(row, cols[x]);
                    if (!std::isfinite(ev)) continue;
                    const size_t k = size_t(p.X0 + x);
                    // The root flattens the weights: 1 and 0.25 mix as 67 % to 33 % here, but as
                    // 94 % to 6 % under w². C and D repeat the steep mix on the background alone,
                    // so that exactly this part can be taken out again.
                    const float sw = std::sqrt(w);
                    A[k] += ev * sw;
                    B[k] += sw;
                    C[k] += ev * w * w;
                    D[k] += w * w;
                }
            }
            // Takes out the steeply blended background C/D and puts in the wide one A/B. For
            // backgrounds 0.10 and 0.12 with weights 1 and 0.25 that is 0.1067 − 0.1012, so the
            // pixel rises by about 0.0055. Where one panel alone contributes, both terms agree and
            // the pixel keeps its value.
            for (int32_t x = 0; x < W; ++x)
                if (B[x] > 1e-6f && D[x] > 1e-6f && o[x] > 0) o[x] = std::max(1e-6f, o[x] + A[x] / B[x] - C[x] / D[x]);
        }
    });
    ThrowIfBlendStopped(stop);
    return out;
}

}  // namespace blend

std::vector<float> MosaicStitcher::ComposeChannel(const WarpedList& panels, int32_t c, int32_t W, int32_t H,
                                                  bool multiBand, std::stop_token stop) {
    if (W <= 0 || H <= 0) return {};
    const bool twoBand = multiBand && panels.size() >= 2;
    std::vector<blend::PanelRows> rows;
    std::vector<Grid> grids;
    // The rows keep pointers into this vector. Without the reserve, a growing push_back would move
    // the grids and leave the earlier Background pointers dangling.
    grids.reserve(panels.size());
    for (const auto& pp : panels) {
        ThrowIfBlendStopped(stop);
        if (!pp || int32_t(pp->Planes.size()) <= c) continue;
        const WarpedPanel& p = *pp;
        // Holds raw pointers to the panel's own plane and weights, so the panels must stay
        // unchanged until BlendChannel returns.
        blend::PanelRows r{p.Planes[size_t(c)].data(), p.Weight.data(), p.X0, p.Y0, p.Width, p.Height, nullptr};
        if (twoBand) {
            grids.push_back(StarFreeBackgroundGrid(p.Planes[size_t(c)], p.Weight, p.Width, p.Height));
            r.Background = &grids.back();
        }
        rows.push_back(r);
    }
    // Passes the full list length, not rows.size(), to match twoBand above.
    return blend::BlendChannel(rows, panels.size(), W, H, multiBand, stop);
}

// Takes a low percentile of each cell of roughly 48 pixels, then smooths over neighbouring cells,
// which also fills cells that had too few samples.
MosaicStitcher::BackgroundGrid MosaicStitcher::StarFreeBackgroundGrid(std::span<const float> P,
                                                                      std::span<const float> weight, int32_t w,
                                                                      int32_t h) {
    Grid grid;
    if (w <= 0 || h <= 0) return grid;
    const size_t length = size_t(w) * size_t(h);
    if (P.size() < length || weight.size() < length) throw ArgumentError("The plane does not match its size.");
    // Rounds up, with at least two cells per axis: w = 1000 gives 1047 / 48 = 21 cells of about
    // 47.6 pixels.
    const int32_t gx = std::max(2, (w + 47) / 48), gy = std::max(2, (h + 47) / 48);
    std::vector<float> level(size_t(gx) * gy, 0.0f);
    // Bytes rather than vector<bool>, whose packed bits could not be written by several tasks at
    // once.
    std::vector<uint8_t> has(size_t(gx) * gy, 0);
    tbb::parallel_for(0, gx * gy, [&](int32_t cell) {
        const int32_t cx = cell % gx, cy = cell / gx;
        const int32_t x0 = int32_t(int64_t(cx) * w / gx), x1 = int32_t(int64_t(cx + 1) * w / gx);
        const int32_t y0 = int32_t(int64_t(cy) * h / gy), y1 = int32_t(int64_t(cy + 1) * h / gy);
        std::vector<float> samples;
        samples.reserve(size_t((x1 - x0 + 1) / 2) * size_t((y1 - y0 + 1) / 2));
        for (int32_t y = y0; y < y1; y += 2)
            for (int32_t x = x0; x < x1; x += 2) {
                const size_t i = size_t(y) * w + x;
                if (weight[i] > 0.01f && std::isfinite(P[i])) samples.push_back(P[i]);
            }
        // The cell stays unmarked and gets its level from marked neighbours in the smoothing
        // below.
        if (samples.size() < 8) return;
        // Only the rank is wanted, not the order of the rest.
        const auto rank = samples.begin() + std::ptrdiff_t(0.3 * double(samples.size()));
        // Rank 30 % lies below the median, so stars covering a minor part of the cell hardly move
        // it.
        std::nth_element(samples.begin(), rank, samples.end());
        level[cell] = *rank;
        has[cell] = 1;
    });
    grid.Width = w;
    grid.Height = h;
    grid.CellsX = gx;
    grid.CellsY = gy;
    grid.Levels.assign(size_t(gx) * gy, 0.0f);
    for (int32_t cy = 0; cy < gy; ++cy)
        for (int32_t cx = 0; cx < gx; ++cx) {
            // Normalised by the weights actually used, so grid edges and unmarked cells do not
            // darken the result. A direct neighbour counts exp(−1 / 2.5) ≈ 0.67, a far corner
            // about 0.04. With no marked cell within two steps the level is 0.
            double s = 0, g = 0;
            for (int k = -2; k <= 2; ++k)
                for (int l = -2; l <= 2; ++l) {
                    const int32_t x = cx + l, y = cy + k;
                    if (x < 0 || y < 0 || x >= gx || y >= gy || !has[size_t(y) * gx + x]) continue;
                    const double gw = std::exp(-(k * k + l * l) / 2.5);
                    s += gw * level[size_t(y) * gx + x];
                    g += gw;
                }
            grid.Levels[size_t(cy) * gx + cx] = g > 0 ? float(s / g) : 0.0f;
        }
    return grid;
}

// Expands the grid to full resolution; pixels without positive weight stay 0.
std::vector<float> MosaicStitcher::StarFreeBackgroundEnvelope(std::span<const float> P, std::span<const float> weight,
                                                              int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return {};
    const Grid grid = StarFreeBackgroundGrid(P, weight, w, h);
    std::vector<float> out(size_t(w) * size_t(h), 0.0f);
    const std::vector<GridColumn> columns = ColumnsOf(grid);
    tbb::parallel_for(0, h, [&](int32_t y) {
        const GridRow row = RowOf(grid, y);
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (weight[i] > 0) out[i] = LevelAt(row, columns[size_t(x)]);
        }
    });
    return out;
}

}  // namespace halvora::engine::stacking
