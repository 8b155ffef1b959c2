// Cutting a panel to its good data and resampling it onto its box of the mosaic canvas.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/Rounding.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

namespace halvora::engine::stacking {

namespace {

constexpr float kWarpNaN = std::numeric_limits<float>::quiet_NaN();

// Zero and negative values count as missing too, not just NaN and infinity.
bool Missing(float v) { return !std::isfinite(v) || v <= 0; }

// In the default rounding mode halves go to the even number: 2.5 gives 2 and 3.5 gives 4.
int32_t HalfEven(double v) { return int32_t(std::nearbyint(v)); }

// Both fields stay NaN when a line has too few good samples; the walk in
// DetectMultiNightStepBounds takes that as the end of the data.
struct LineMeasure {
    double Level = std::numeric_limits<double>::quiet_NaN();
    double Roughness = std::numeric_limits<double>::quiet_NaN();
};

// Samples one row or column at every step-th pixel. Level is the 30th percentile, which stars
// crossing the line hardly lift; Roughness is the median difference between successive good
// samples, so a few star edges do not set it. With 160 good samples, Level is the sorted value at
// index 48.
LineMeasure MeasureLine(const std::vector<float>& plane, int32_t width, bool row, int32_t fixed, int32_t from,
                        int32_t to, int32_t step) {
    std::vector<double> values, steps;
    double previous = 0;
    for (int32_t k = from; k <= to; k += step) {
        const float v = row ? plane[size_t(fixed) * width + k] : plane[size_t(k) * width + fixed];
        if (!std::isfinite(v) || v <= 0) continue;
        if (!values.empty()) steps.push_back(std::fabs(double(v) - previous));
        values.push_back(v);
        previous = v;
    }
    if (values.size() < 16 || steps.size() < 8) return {};
    std::sort(values.begin(), values.end());
    std::sort(steps.begin(), steps.end());
    return {values[size_t(0.3 * double(values.size()))], steps[steps.size() / 2]};
}

}  // namespace

// Works from the first plane alone, in stages that only tighten the rectangle: missing pixels at
// the rim, then steps in coverage, then the recorded coverage, and last the requested edge
// fraction. The result is an inclusive range of pixel positions.
MosaicStitcher::DataBounds MosaicStitcher::FindValidDataBounds(const MosaicPanel& panel, const PlaneSet& planes,
                                                               int32_t W, int32_t H, const SharedEdgeFlags& shared,
                                                               double e) {
    if (planes.empty() || W <= 0 || H <= 0 || planes[0].size() < size_t(W) * size_t(H))
        throw ArgumentError("The panel planes do not match the panel size.");
    const auto& P = planes[0];
    // The margin is both the depth searched from each edge and the part left out at the ends of
    // each tested line, so a bad left edge does not spoil the test of a row. A width of 4000 gives
    // 600.
    const int32_t mX = std::max(8, HalfEven(0.15 * W)), mY = std::max(8, HalfEven(0.15 * H));
    const int32_t sX = std::max(1, W / 512), sY = std::max(1, H / 512);

    auto rowValid = [&](int32_t y) {
        int samples = 0, missing = 0;
        for (int32_t x = mX; x < W - mX; x += sX) {
            ++samples;
            missing += Missing(P[size_t(y) * W + x]);
        }
        // One percent may be missing: 4000 pixels give 400 samples per row, of which 4 may fail.
        // Under 100 samples the integer division gives 0, so not one may be missing.
        return samples > 0 && missing <= samples / 100;
    };
    auto colValid = [&](int32_t x) {
        int samples = 0, missing = 0;
        for (int32_t y = mY; y < H - mY; y += sY) {
            ++samples;
            missing += Missing(P[size_t(y) * W + x]);
        }
        return samples > 0 && missing <= samples / 100;
    };

    // These defaults stand when no line within the margin passes; the bound then lies at the full
    // margin.
    int32_t top = mY, bottom = H - 1 - mY, left = mX, right = W - 1 - mX;
    for (int32_t y = 0; y < mY && y < H; ++y)
        if (rowValid(y)) {
            top = y;
            break;
        }
    for (int32_t y = H - 1; y >= 0 && H - 1 - y < mY; --y)
        if (rowValid(y)) {
            bottom = y;
            break;
        }
    for (int32_t x = 0; x < mX && x < W; ++x)
        if (colValid(x)) {
            left = x;
            break;
        }
    for (int32_t x = W - 1; x >= 0 && W - 1 - x < mX; --x)
        if (colValid(x)) {
            right = x;
            break;
        }

    if (!panel.IsPicture) {
        const EdgeRect step = DetectMultiNightStepBounds(planes, W, H, left, top, right, bottom, mX, mY);
        // The flags run left, top, right, bottom, as SharedEdges fills them. An edge that
        // neighbours overlap keeps its bound here, so a coverage step does not narrow the overlap.
        if (!shared[0]) left = std::max(left, step.Left);
        if (!shared[1]) top = std::max(top, step.Top);
        if (!shared[2]) right = std::min(right, step.Right);
        if (!shared[3]) bottom = std::min(bottom, step.Bottom);
    }
    if (panel.HasCoverage) {
        // Coverage insets are held to the margin, so a recorded coverage far smaller than the
        // panel cannot cut away more than that.
        const int32_t cl = std::min(panel.CoverageX0, mX), cr = std::min(W - 1 - panel.CoverageX1, mX);
        const int32_t ct = std::min(panel.CoverageY0, mY), cb = std::min(H - 1 - panel.CoverageY1, mY);
        const int32_t v = std::max(ct, cb);
        left = std::max(left, cl);
        right = std::min(right, W - 1 - cr);
        top = std::max(top, v);
        bottom = std::min(bottom, H - 1 - v);
    }
    // An edge fraction that is not finite becomes 0, and more than 20% per side is not accepted.
    const double ec = std::clamp(std::isfinite(e) ? e : 0.0, 0.0, 0.2);
    const int32_t ex = HalfEven(W * ec), ey = HalfEven(H * ec);
    // Two pixels are given up inside the bounds found, and at least two at the panel's own border,
    // to stay off the doubtful rim.
    DataBounds b;
    b.X0 = std::max({2, left + 2, ex});
    b.Y0 = std::max({2, top + 2, ey});
    b.X1 = std::min({W - 3, right - 2, W - 1 - ex});
    b.Y1 = std::min({H - 3, bottom - 2, H - 1 - ey});
    return b;
}

// Finds which edges other panels overlap by projecting probe points near each edge to the sky and
// from there into the other panels. Without a sky solution, or without another solved panel, no
// edge counts as shared.
MosaicStitcher::SharedEdgeFlags MosaicStitcher::SharedEdges(const MosaicPanel& panel, const PanelList& panels) {
    SharedEdgeFlags flags{false, false, false, false};
    if (!panel.HasWcs()) return flags;
    struct Other {
        solve::Wcs wcs;
        int32_t w, h;
    };
    std::vector<Other> others;
    // The panel itself is left out by address, so the caller has to pass the object held in the
    // list; a copy would overlap itself on all four edges.
    for (const auto& p : panels)
        if (p && p.get() != &panel && p->HasWcs()) others.push_back({p->Plate->ToWcs(), p->Width, p->Height});
    if (others.empty()) return flags;
    const solve::Wcs own = panel.Plate->ToWcs();
    const double W1 = panel.Width - 1, H1 = panel.Height - 1;
    // Three depths inward and five places along the edge make 15 probes, so a neighbour that
    // barely touches the border or covers one corner does not decide the matter alone.
    const double depths[3] = {0.03, 0.08, 0.13};
    for (int edge = 0; edge < 4; ++edge) {
        int hits = 0;
        for (double d : depths)
            for (int k = 1; k <= 5; ++k) {
                const double t = k / 6.0;
                double x = 0, y = 0;
                switch (edge) {
                    case 0: x = d * W1; y = t * H1; break;
                    case 1: x = t * W1; y = d * H1; break;
                    case 2: x = (1 - d) * W1; y = t * H1; break;
                    default: x = t * W1; y = (1 - d) * H1; break;
                }
                const auto [ra, dec] = own.PixelToSky(x, y);
                for (const auto& o : others) {
                    const auto r = o.wcs.SkyToPixel(ra, dec);
                    if (r.Ok && r.X > 0 && r.X < o.w - 1 && r.Y > 0 && r.Y < o.h - 1) {
                        ++hits;
                        // One neighbour is enough; without the break, a point under two panels
                        // would count twice.
                        break;
                    }
                }
            }
        // The threshold is 3.75, so 4 of the 15 probes must land inside another panel.
        flags[edge] = hits >= 0.25 * 15;
    }
    return flags;
}

// Learns how rough plain lines are in the middle of the panel, then walks outward from there to
// each edge and stops where lines become lastingly rougher or change level. Returns the given
// rectangle when the middle is too small or too few lines can be measured.
MosaicStitcher::EdgeRect MosaicStitcher::DetectMultiNightStepBounds(const PlaneSet& planes, int32_t W, int32_t H,
                                                                   int32_t left, int32_t top, int32_t right,
                                                                   int32_t bottom, int32_t mX, int32_t mY) {
    const EdgeRect unchanged{left, top, right, bottom};
    if (planes.empty() || planes[0].size() < size_t(W) * size_t(H)) return unchanged;
    const auto& P = planes[0];
    const int32_t x0 = std::max(left, mX), x1 = std::min(right, W - 1 - mX);
    const int32_t y0 = std::max(top, mY), y1 = std::min(bottom, H - 1 - mY);
    // More than 64 pixels must remain each way between the margins, or there is no middle to learn
    // from.
    if (!(x0 + 64 < x1 && y0 + 64 < y1)) return unchanged;
    const int32_t sx = std::max(1, (x1 - x0) / 160), sy = std::max(1, (y1 - y0) / 160);
    // Rows are measured only between x0 and x1 and columns only between y0 and y1, so a step at
    // one edge does not disturb the walk towards another.
    auto measureRow = [&](int32_t y) { return MeasureLine(P, W, true, y, x0, x1, sx); };
    auto measureCol = [&](int32_t x) { return MeasureLine(P, W, false, x, y0, y1, sy); };

    std::vector<double> rows, cols;
    for (int32_t y = y0; y <= y1; y += std::max(1, (y1 - y0) / 24)) {
        const double r = measureRow(y).Roughness;
        if (std::isfinite(r) && r > 0) rows.push_back(r);
    }
    for (int32_t x = x0; x <= x1; x += std::max(1, (x1 - x0) / 24)) {
        const double r = measureCol(x).Roughness;
        if (std::isfinite(r) && r > 0) cols.push_back(r);
    }
    if (rows.size() <= 5 || cols.size() <= 5) return unchanged;
    std::sort(rows.begin(), rows.end());
    std::sort(cols.begin(), cols.end());
    // The median lets a few lines through bright objects pass without raising the reference.
    const double refRow = rows[rows.size() / 2], refCol = cols[cols.size() / 2];

    // Moves two lines at a time from s towards limit; dir is -1 for top and left, +1 for bottom
    // and right. Returns the last accepted line, or a line some way back inside once the data ends
    // or a step is confirmed.
    auto walk = [](auto measure, int32_t s, int32_t limit, int32_t dir, double ref, int32_t lo, int32_t hi) {
        const auto inside = [&](int32_t line) { return dir < 0 ? line >= limit : line <= limit; };
        const auto steps = [&](const LineMeasure& m, double previous) {
            const double jump = std::isfinite(previous) ? std::fabs(m.Level - previous) : 0;
            // With a reference of 0.010, a line stands out when its roughness passes 0.0128 or its
            // level differs from the last accepted one by more than 0.022.
            return m.Roughness > 1.28 * ref || jump > 2.2 * ref;
        };
        double previous = measure(s).Level;
        int32_t result = limit;
        while (inside(s)) {
            const LineMeasure m = measure(s);
            // The line has too little data, so the bound goes back four lines towards the middle.
            if (!std::isfinite(m.Level) || !std::isfinite(m.Roughness)) return s - 4 * dir;
            if (steps(m, previous)) {
                // By noise and the stars it crosses, a line of plain sky is that rough every few
                // dozen lines, and its neighbour often with it; a step of another night's coverage
                // holds on the lines beyond it as well: at least 3 of this line and the next 3 out.
                int tripped = 1;
                for (int k = 1; k <= 3; ++k) {
                    const int32_t next = s + 2 * k * dir;
                    const LineMeasure after = inside(next) ? measure(next) : LineMeasure{};
                    // The following lines are compared with the same previous level, that of the
                    // last plain line, so a lasting shift shows on each of them. Lines beyond the
                    // limit count as out.
                    tripped += !std::isfinite(after.Level) || !std::isfinite(after.Roughness) || steps(after, previous);
                }
                if (tripped >= 3) return std::clamp(s - 6 * dir, lo, hi);
                result = s;
                // An isolated rough line is passed over, but its level is not kept, so the next
                // comparison still uses plain sky.
                s += 2 * dir;
                continue;
            }
            result = s;
            previous = m.Level;
            s += 2 * dir;
        }
        return result;
    };
    EdgeRect r;
    r.Top = walk(measureRow, y0, top, -1, refRow, top, bottom);
    r.Bottom = walk(measureRow, y1, bottom, +1, refRow, top, bottom);
    r.Left = walk(measureCol, x0, left, -1, refCol, left, right);
    r.Right = walk(measureCol, x1, right, +1, refCol, left, right);
    return r;
}

// Blanks what lies outside the bounds with NaN in each plane of full size, so that later sampling
// refuses those pixels instead of mixing them in.
void MosaicStitcher::MaskOutsideBoundsInPlace(PlaneSet& planes, int32_t W, int32_t H, const DataBounds& b) {
    if (W <= 0 || H <= 0) return;
    auto clampCeil = [](double v, int32_t hi) { return int32_t(std::clamp(std::ceil(v), 0.0, double(hi))); };
    auto clampFloor = [](double v, int32_t hi) { return int32_t(std::clamp(std::floor(v), 0.0, double(hi))); };
    // Bounds round inward: an X0 of 2.3 makes column 3 the first one kept, and an X1 of 97.8 makes
    // column 97 the last.
    const int32_t xa = clampCeil(b.X0, W - 1), ya = clampCeil(b.Y0, H - 1);
    const int32_t xb = clampFloor(b.X1, W - 1), yb = clampFloor(b.Y1, H - 1);
    if (xa <= 0 && ya <= 0 && xb >= W - 1 && yb >= H - 1) return;
    for (auto& plane : planes) {
        if (plane.size() < size_t(W) * size_t(H)) continue;
        tbb::parallel_for(0, H, [&](int32_t y) {
            float* row = plane.data() + size_t(y) * W;
            if (y < ya || y > yb) {
                std::fill(row, row + W, kWarpNaN);
                return;
            }
            std::fill(row, row + std::min(xa, W), kWarpNaN);
            if (xb + 1 < W) std::fill(row + xb + 1, row + W, kWarpNaN);
        });
    }
}

double MosaicStitcher::Lanczos3(double t) {
    const double a = std::fabs(t);
    // The formula would be 0/0 at the centre, where its limit is 1.
    if (a < 1e-7) return 1;
    if (a >= 3) return 0;
    const double pa = std::numbers::pi * a;
    return 3 * std::sin(pa) * std::sin(pa / 3) / (pa * pa);
}

// Uses a six by six Lanczos kernel where it fits inside the plane and bilinear interpolation near
// the border. One non-finite pixel under the kernel makes the result NaN, so gaps are not smeared
// into their surroundings. P must hold W times H values, since the indexing is unchecked.
float MosaicStitcher::SampleLanczos3(std::span<const float> P, int32_t W, int32_t H, double x, double y) {
    if (W < 2 || H < 2 || !std::isfinite(x) || !std::isfinite(y)) return kWarpNaN;
    const double fx0 = std::floor(x), fy0 = std::floor(y);
    // Keeps the conversion to int64_t in range, as a wild projection can give huge coordinates.
    if (fx0 < -1e9 || fx0 > 1e9 || fy0 < -1e9 || fy0 > 1e9) return kWarpNaN;
    const int64_t ix = int64_t(fx0), iy = int64_t(fy0);
    // The kernel reads columns ix - 2 to ix + 3, so ix must lie between 2 and W - 4; the same goes
    // for rows.
    if (1 < ix && ix < W - 3 && 1 < iy && iy < H - 3) {
        float wx[6], wy[6];
        double sxSum = 0, sySum = 0;
        for (int k = 0; k < 6; ++k) {
            wx[k] = float(Lanczos3(x - double(ix + k - 2)));
            wy[k] = float(Lanczos3(y - double(iy + k - 2)));
            sxSum += wx[k];
            sySum += wy[k];
        }
        auto at = [&](int64_t cx, int64_t cy) { return P[size_t(cy) * W + size_t(cx)]; };
        float m = std::numeric_limits<float>::infinity();
        for (float v : {at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1)})
            if (!std::isnan(v)) m = std::min(m, v);
        // The six weights do not sum to exactly 1: halfway between pixels they give about 0.994.
        // Dividing by the sum stops a flat sky from rippling with the subpixel position.
        const float invX = float(1 / sxSum), invY = float(1 / sySum);
        float value = 0;
        for (int j = 0; j < 6; ++j) {
            float s = 0;
            const float* row = P.data() + size_t(iy + j - 2) * W + size_t(ix - 2);
            for (int k = 0; k < 6; ++k) {
                if (!std::isfinite(row[k])) return kWarpNaN;
                s += wx[k] * row[k];
            }
            value += s * invX * wy[j];
        }
        value *= invY;
        // The kernel's negative lobes dig dark rings around bright stars. A result more than 2%
        // under the smallest of the four nearest pixels is replaced by that pixel's value.
        if (0.98f * m > value) return m;
        return value;
    }
    const int64_t cx = std::clamp<int64_t>(ix, 0, W - 2), cy = std::clamp<int64_t>(iy, 0, H - 2);
    const float fx = float(x - double(cx)), fy = float(y - double(cy));
    const float p00 = P[size_t(cy) * W + cx], p10 = P[size_t(cy) * W + cx + 1];
    const float p01 = P[size_t(cy + 1) * W + cx], p11 = P[size_t(cy + 1) * W + cx + 1];
    if (!std::isfinite(p00) || !std::isfinite(p10) || !std::isfinite(p01) || !std::isfinite(p11)) return kWarpNaN;
    return (p00 * (1 - fx) + p10 * fx) * (1 - fy) + (p01 * (1 - fx) + p11 * fx) * fy;
}

// Goes backwards, from each canvas pixel to its place in the panel, so the box is filled without
// holes. Pixels with no source keep NaN in the planes and 0 in the weight.
std::shared_ptr<WarpedPanel> MosaicStitcher::WarpPanelToCanvas(const std::shared_ptr<MosaicPanel>& panel,
                                                               const PlaneSet& planes, const MosaicLayout& layout,
                                                               std::stop_token stop, double featherFraction,
                                                               const DataBounds& b) {
    if (!panel || !panel->HasWcs()) throw ArgumentError("The panel has no place on the sky.");
    const int32_t pw = panel->Width, ph = panel->Height;
    for (const auto& p : planes)
        if (p.size() != size_t(pw) * size_t(ph)) throw ArgumentError("The panel planes do not match the panel size.");
    auto out = std::make_shared<WarpedPanel>();
    out->Panel = panel;
    out->X0 = panel->CanvasX0;
    out->Y0 = panel->CanvasY0;
    out->Width = std::max(1, panel->CanvasX1 - panel->CanvasX0 + 1);
    // The canvas bounds are inclusive: 10 to 19 makes 10 pixels.
    out->Height = std::max(1, panel->CanvasY1 - panel->CanvasY0 + 1);
    const size_t boxLength = size_t(out->Width) * size_t(out->Height);
    out->Planes.assign(planes.size(), std::vector<float>(boxLength, kWarpNaN));
    out->Weight.assign(boxLength, 0.0f);

    const solve::Wcs wcs = panel->Plate->ToWcs();
    const double f = std::clamp(featherFraction, 0.03, 0.45);
    // Width of the feather in panel pixels, taken from the shorter side of the bounds and never
    // under 16. Bounds of 4000 by 3000 with a fraction of 0.1 give 300.
    const double F = std::max(16.0, std::min(std::max(64.0, b.X1 - b.X0), std::max(64.0, b.Y1 - b.Y0)) * f);
    const int32_t bw = out->Width;
    tbb::parallel_for(0, out->Height, [&](int32_t r) {
        // Leaving a row early gives an incomplete box, which the check after the loop keeps from
        // being returned.
        if (stop.stop_requested()) return;
        for (int32_t c = 0; c < bw; ++c) {
            // The order matters: the panel's refinement is undone first, then the mosaic's
            // projection leads to the sky, and the panel's own solution leads to its pixels.
            const auto [u, v] = panel->InverseCanvasRefinement(out->X0 + c, out->Y0 + r);
            const auto [ra, dec] = layout.MosaicPixelToSky(u, v);
            const auto s = wcs.SkyToPixel(ra, dec);
            if (!s.Ok) continue;
            const double sx = s.X, sy = s.Y;
            if (sx < b.X0 || sx > b.X1 || sy < b.Y0 || sy > b.Y1) continue;
            const double d = std::min({sx - b.X0, b.X1 - sx, sy - b.Y0, b.Y1 - sy});
            if (d <= 0) continue;
            const double t = std::clamp(d / F, 0.0, 1.0);
            const size_t index = size_t(r) * bw + c;
            bool ok = true;
            for (size_t k = 0; k < planes.size(); ++k) {
                const float value = SampleLanczos3(planes[k], pw, ph, sx, sy);
                out->Planes[k][index] = value;
                if (!std::isfinite(value)) ok = false;
            }
            if (!ok) {
                // A pixel is good in all planes or in none; otherwise a colour could miss a
                // channel while the weight still counted it.
                for (auto& plane : out->Planes) plane[index] = kWarpNaN;
                continue;
            }
            // A raised cosine from the bounds inward: with a feather of 300, a pixel 150 inside
            // weighs 0.5 and from 300 on it weighs 1. The small minimum keeps covered pixels
            // distinct from empty ones, whose weight is 0.
            out->Weight[index] = float(std::max(1e-4, 0.5 - 0.5 * std::cos(std::numbers::pi * t)));
        }
    });
    if (stop.stop_requested()) throw CancelledError();
    return out;
}

}  // namespace halvora::engine::stacking
