// Bringing the warped panels to one photometric scale, one sky level and tilt, and one colour
// saturation, each from a least-squares system over every overlap at once.
#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "engine/stacking/mosaic/MosaicStitcher.h"

namespace halvora::engine::stacking {

namespace {

struct Overlap {
    int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // canvas pixels, limits included
};

// Empty unless the shared rectangle spans at least 10 pixels on both axes: X1 > X0 + 8 with
// inclusive limits.
std::optional<Overlap> OverlapOf(const WarpedPanel& a, const WarpedPanel& b) {
    Overlap o;
    o.X0 = std::max(a.X0, b.X0);
    o.X1 = std::min(a.X0 + a.Width - 1, b.X0 + b.Width - 1);
    o.Y0 = std::max(a.Y0, b.Y0);
    o.Y1 = std::min(a.Y0 + a.Height - 1, b.Y0 + b.Height - 1);
    if (!(o.X1 > o.X0 + 8 && o.Y1 > o.Y0 + 8)) return std::nullopt;
    return o;
}

// Takes canvas coordinates, which must lie inside the panel: a negative difference would wrap in
// the size_t cast. Points from OverlapOf meet this for both panels.
size_t IndexIn(const WarpedPanel& p, int32_t X, int32_t Y) { return size_t(Y - p.Y0) * p.Width + size_t(X - p.X0); }

// The term w · (x_i − x_j − t)² of a log-ratio system.
void AddRatioTerm(std::vector<double>& M, std::vector<double>& b, size_t n, size_t i, size_t j, double w, double t) {
    // Adds the term's share of the normal equations. M stays symmetric, and the minimum pulls x_i
    // − x_j towards t as strongly as w allows against the other terms.
    M[i * n + i] += w;
    M[j * n + j] += w;
    M[i * n + j] -= w;
    M[j * n + i] -= w;
    b[i] += w * t;
    b[j] -= w * t;
}

// Sorted samples of plane c with weight > 0.05 (and, when positiveOnly, value > 0).
std::vector<float> FloorSamples(const WarpedPanel& p, int32_t c, bool positiveOnly) {
    // The step aims at 25000 samples: 1,000,000 pixels are read every 40th. Planes below 50000
    // pixels are read in full.
    const auto& plane = p.Planes[c];
    const size_t step = std::max<size_t>(1, plane.size() / 25000);
    std::vector<float> s;
    for (size_t i = 0; i < plane.size(); i += step) {
        const float v = plane[i];
        if (p.Weight[i] > 0.05f && std::isfinite(v) && (!positiveOnly || v > 0)) s.push_back(v);
    }
    std::sort(s.begin(), s.end());
    return s;
}

// Finds one contrast gain per panel. The unknowns are logarithms of gains, and each overlap asks
// for x_i − x_j = log(sj / si), so that both panels show the same brightness spread there after
// scaling.
void ScaleStage(const WarpedList& panels, int32_t c) {
    const size_t n = panels.size();
    std::vector<double> M(n * n, 0.0), b(n, 0.0);
    // Pulls every log gain weakly towards 0. Overlaps fix only differences, so without this term
    // the system would be singular. The larger term on panel 0 makes it the preferred reference.
    for (size_t i = 0; i < n; ++i) M[i * n + i] += 0.15;
    M[0] += 2;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const WarpedPanel& A = *panels[i];
            const WarpedPanel& B = *panels[j];
            const auto o = OverlapOf(A, B);
            if (!o) continue;
            std::vector<double> li, lj;
            std::vector<float> vi, vj;
            // Tiles of 16 × 16 pixels, read at every second pixel, give up to 64 pairs each.
            for (int32_t ty = o->Y0; ty <= o->Y1; ty += 16)
                for (int32_t tx = o->X0; tx <= o->X1; tx += 16) {
                    vi.clear();
                    vj.clear();
                    for (int32_t Y = ty; Y < std::min(ty + 16, o->Y1 + 1); Y += 2)
                        for (int32_t X = tx; X < std::min(tx + 16, o->X1 + 1); X += 2) {
                            const size_t ia = IndexIn(A, X, Y), ib = IndexIn(B, X, Y);
                            const float a = A.Planes[c][ia], bb = B.Planes[c][ib];
                            if (A.Weight[ia] > 0.05f && B.Weight[ib] > 0.05f && std::isfinite(a) && a > 0 &&
                                std::isfinite(bb) && bb > 0) {
                                vi.push_back(a);
                                vj.push_back(bb);
                            }
                        }
                    if (vi.size() < 8) continue;
                    // The two lists are sorted independently, as only the percentile of each
                    // matters; the pixel pairing is lost here.
                    std::sort(vi.begin(), vi.end());
                    std::sort(vj.begin(), vj.end());
                    // The 35th percentile follows the background of the tile more than the stars
                    // in it.
                    li.push_back(vi[size_t(0.35 * double(vi.size()))]);
                    lj.push_back(vj[size_t(0.35 * double(vj.size()))]);
                }
            if (li.size() < 16) continue;
            std::sort(li.begin(), li.end());
            std::sort(lj.begin(), lj.end());
            const size_t k = li.size();
            // Spread between the 15th and 85th percentile of the tile levels, so a few extreme
            // tiles do not set the ratio.
            const double si = li[size_t(0.85 * double(k))] - li[size_t(0.15 * double(k))], mi = li[k / 2];
            const double sj = lj[size_t(0.85 * double(k))] - lj[size_t(0.15 * double(k))], mj = lj[k / 2];
            // A nearly flat overlap says nothing about contrast, so both spreads must exceed 1.5 %
            // of their median level. As the samples are positive, this also keeps si above zero
            // for the division.
            if (!(si > 0.015 * mi && sj > 0.015 * mj)) continue;
            const double ratio = std::clamp(sj / si, 0.5, 2.0);
            // More tiles count for more, up to a limit: 16 tiles weigh 0.5, and 256 or more weigh
            // 8.
            AddRatioTerm(M, b, n, i, j, std::min(8.0, double(k) / 32), std::log(ratio));
        }
    const auto x = MosaicStitcher::SolveLinearSystem(M, b);
    if (!x) return;
    double mean = 0;
    for (double v : *x) mean += v;
    // Centring makes the gains multiply to 1 before clamping, so the set as a whole is neither
    // stretched nor flattened. Two panels with a ratio of 1.5 at weight 8 solve to x ≈ 0.026 and
    // −0.372, giving gains of about 1.22 and 0.82.
    mean /= double(n);
    for (size_t i = 0; i < n; ++i) {
        const double gain = std::clamp(std::exp((*x)[i] - mean), 0.6, 1.65);
        if (std::fabs(gain - 1) < 1e-4) continue;
        WarpedPanel& P = *panels[i];
        const auto samples = FloorSamples(P, c, false);
        if (samples.size() < 32) continue;
        // Scaling pivots on the panel's 20th percentile, so its sky level stays put while the
        // contrast changes: with a floor of 0.10 and a gain of 1.2, 0.15 becomes 0.16.
        const float floorValue = samples[samples.size() / 5], g = float(gain);
        auto& plane = P.Planes[c];
        tbb::parallel_for(size_t(0), plane.size(), [&](size_t k) {
            if (P.Weight[k] > 0 && std::isfinite(plane[k])) plane[k] = floorValue + (plane[k] - floorValue) * g;
        });
    }
}

// One tile of an overlap: X and Y are its centre as a fraction of the canvas, measured from the
// canvas middle; D is panel i minus panel j; Weight is the mean of the smaller weight; Level is
// the mean brightness of both.
struct TileRecord {
    double X, Y, D, Weight, Level;
};

// Fits a plane o + tx · X + ty · Y to each panel, held at positions 3k, 3k + 1 and 3k + 2 of the
// solution, so that the planes of two panels differ by what was measured in their overlap. The
// plane is then subtracted from the panel.
void OffsetStage(const WarpedList& panels, int32_t c, int32_t W, int32_t H) {
    const size_t n = panels.size();
    const size_t m = 3 * n;
    std::vector<double> M(m * m, 0.0), b(m, 0.0);
    for (size_t k = 0; k < n; ++k) {
        // The offset is almost free, while the tilts are held back harder, as a tilt from a narrow
        // overlap would be extrapolated across the whole panel.
        M[(3 * k) * m + 3 * k] += 1e-5;
        M[(3 * k + 1) * m + 3 * k + 1] += 0.08;
        M[(3 * k + 2) * m + 3 * k + 2] += 0.08;
    }
    // Penalises the squared mean offset and the squared mean tilts, which is why every pair k, l
    // gets the same share 1 / n². The overlaps cannot determine a correction common to all panels;
    // this keeps it near zero.
    const double n2 = double(n) * double(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t l = 0; l < n; ++l) {
            M[(3 * k) * m + 3 * l] += 0.25 / n2;
            M[(3 * k + 1) * m + 3 * l + 1] += 0.5 / n2;
            M[(3 * k + 2) * m + 3 * l + 2] += 0.5 / n2;
        }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const WarpedPanel& A = *panels[i];
            const WarpedPanel& B = *panels[j];
            const auto o = OverlapOf(A, B);
            if (!o) continue;
            std::vector<TileRecord> tiles;
            std::vector<float> diffs;
            for (int32_t ty = o->Y0; ty <= o->Y1; ty += 16)
                for (int32_t tx = o->X0; tx <= o->X1; tx += 16) {
                    diffs.clear();
                    double wsum = 0, lsum = 0;
                    for (int32_t Y = ty; Y < std::min(ty + 16, o->Y1 + 1); Y += 2)
                        for (int32_t X = tx; X < std::min(tx + 16, o->X1 + 1); X += 2) {
                            const size_t ia = IndexIn(A, X, Y), ib = IndexIn(B, X, Y);
                            const float a = A.Planes[c][ia], bb = B.Planes[c][ib];
                            const float wa = A.Weight[ia], wb = B.Weight[ib];
                            if (wa > 0.02f && wb > 0.02f && std::isfinite(a) && std::isfinite(bb)) {
                                diffs.push_back(a - bb);
                                wsum += std::min(wa, wb);
                                lsum += (double(a) + bb) / 2;
                            }
                        }
                    if (diffs.size() < 8) continue;
                    const double cnt = double(diffs.size());
                    std::sort(diffs.begin(), diffs.end());
                    // D is the 35th percentile of the pixel differences, not a mean, so single
                    // stars that differ between the panels carry little weight.
                    tiles.push_back({double(tx + 8) / W - 0.5, double(ty + 8) / H - 0.5,
                                     diffs[size_t(0.35 * cnt)], wsum / cnt, lsum / cnt});
                }
            if (tiles.size() < 4) continue;
            std::vector<double> levels;
            for (const auto& t : tiles) levels.push_back(t.Level);
            std::sort(levels.begin(), levels.end());
            // Only tiles up to the median level are kept, so that the fit rests on the darker half
            // of the overlap rather than on bright objects.
            const double medianLevel = levels[levels.size() / 2];
            std::vector<TileRecord> kept;
            for (const auto& t : tiles)
                if (t.Level <= medianLevel) kept.push_back(t);
            if (kept.size() < 4) continue;
            const size_t nk = kept.size();
            std::vector<double> d;
            for (const auto& t : kept) d.push_back(t.D);
            std::sort(d.begin(), d.end());
            // Read before d is overwritten with the absolute deviations from it, which are then
            // sorted again for their own median.
            const double md = d[nk / 2];
            for (auto& v : d) v = std::fabs(v - md);
            std::sort(d.begin(), d.end());
            // 1.4826 times the median absolute deviation estimates a standard deviation for normal
            // noise. The lower limit keeps the 4-sigma test usable when most tiles agree exactly.
            const double sigma = std::max(1e-6, 1.4826 * d[nk / 2]);
            const size_t idx[6] = {3 * i, 3 * i + 1, 3 * i + 2, 3 * j, 3 * j + 1, 3 * j + 2};
            for (const auto& t : kept) {
                if (std::fabs(t.D - md) > 4 * sigma) continue;
                const double r[6] = {1, t.X, t.Y, -1, -t.X, -t.Y};
                // Dividing by the number of kept tiles gives an overlap a total weight of at most
                // about 10 at full panel weight, however large it is.
                const double w = std::max(0.05, t.Weight) * 10 / std::max<double>(1, double(nk));
                for (int a = 0; a < 6; ++a) {
                    b[idx[a]] += w * r[a] * t.D;
                    for (int e = 0; e < 6; ++e) M[idx[a] * m + idx[e]] += w * r[a] * r[e];
                }
            }
        }
    const auto x = MosaicStitcher::SolveLinearSystem(M, b);
    if (!x) return;
    for (size_t k = 0; k < n; ++k) {
        WarpedPanel& P = *panels[k];
        double o = (*x)[3 * k], tx = (*x)[3 * k + 1], ty = (*x)[3 * k + 2];
        const auto samples = FloorSamples(P, c, true);
        if (samples.size() >= 64) {
            const size_t ns = samples.size();
            const double p10 = samples[ns / 10], p20 = samples[ns / 5], p30 = samples[3 * ns / 10];
            // Largest departure of the tilt from its value at the panel centre, reached at a
            // corner.
            const double U = (std::fabs(tx) * P.Width / W + std::fabs(ty) * P.Height / H) * 0.5;
            // Allowed tilt: 10 % of the sky level, or a multiple of the sky's own spread if that
            // is larger. A stronger tilt could be removing real structure.
            const double E = std::max(0.1 * p20, 15 * std::max(1e-6, (p30 - p10) * 1.4826 * 0.25));
            if (U > E) {
                const double cx = (P.X0 + 0.5 * P.Width) / W - 0.5, cy = (P.Y0 + 0.5 * P.Height) / H - 0.5;
                const double s = E / U;
                const double tx2 = tx * s, ty2 = ty * s;
                // The tilt shrinks around the panel centre, so the correction there must not
                // change. With tx = 0.1 halved and cx = 0.25, o grows by 0.0125, just what the
                // smaller tilt loses at that point.
                o = o + tx * cx + ty * cy - tx2 * cx - ty2 * cy;
                tx = tx2;
                ty = ty2;
            }
        }
        if (std::fabs(o) < 1e-8 && std::fabs(tx) < 1e-8 && std::fabs(ty) < 1e-8) continue;
        auto& plane = P.Planes[c];
        tbb::parallel_for(0, P.Height, [&](int32_t y) {
            // Uses the same canvas fractions as the tile centres in the fit; a different origin
            // here would shift the correction.
            const double fy = ty * (double(y + P.Y0) / H - 0.5);
            for (int32_t xx = 0; xx < P.Width; ++xx) {
                const size_t i = size_t(y) * P.Width + xx;
                if (!(P.Weight[i] > 0) || !std::isfinite(plane[i])) continue;
                const double corr = o + tx * (double(xx + P.X0) / W - 0.5) + fy;
                plane[i] = std::max(1e-6f, float(plane[i] - corr));
            }
        });
    }
}

}  // namespace

// Changes the panels in place, and changes nothing if any panel is null or lacks the channel. The
// scale stage must come first: its gains alter the differences that the offset stage measures.
void MosaicStitcher::EqualizeOverlapBackgrounds(const WarpedList& panels, int32_t channel, int32_t W, int32_t H) {
    if (panels.size() < 2 || W <= 0 || H <= 0) return;
    for (const auto& p : panels)
        if (!p || int32_t(p->Planes.size()) <= channel) return;
    ScaleStage(panels, channel);
    OffsetStage(panels, channel, W, H);
}

// Works like the scale stage, but on the spread of colour strength, and scales colour around the
// luminance. Panels are changed in place, and only if all of them have three planes.
void MosaicStitcher::EqualizeOverlapChromaAndSaturation(const WarpedList& panels) {
    const size_t n = panels.size();
    if (n < 2 || !panels[0] || panels[0]->Planes.size() != 3) return;
    for (const auto& p : panels)
        if (!p || p->Planes.size() != 3) return;
    // Must precede the loops below, which read SkyLevel for every panel.
    for (const auto& p : panels) p->EnsureSkyStats();
    std::vector<double> M(n * n, 0.0), b(n, 0.0);
    for (size_t i = 0; i < n; ++i) M[i * n + i] += 0.25;
    M[0] += 1.5;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const WarpedPanel& A = *panels[i];
            const WarpedPanel& B = *panels[j];
            const auto o = OverlapOf(A, B);
            if (!o) continue;
            std::vector<float> ma, mb;
            for (int32_t Y = o->Y0; Y <= o->Y1; Y += 4)
                for (int32_t X = o->X0; X <= o->X1; X += 4) {
                    const size_t ia = IndexIn(A, X, Y), ib = IndexIn(B, X, Y);
                    if (!(A.Weight[ia] > 0.05f && B.Weight[ib] > 0.05f)) continue;
                    const float ra = A.Planes[0][ia] - A.SkyLevel[0], ga = A.Planes[1][ia] - A.SkyLevel[1],
                                ba = A.Planes[2][ia] - A.SkyLevel[2];
                    const float rb = B.Planes[0][ib] - B.SkyLevel[0], gb = B.Planes[1][ib] - B.SkyLevel[1],
                                bb = B.Planes[2][ib] - B.SkyLevel[2];
                    // A NaN or infinity in any of the six values makes the sum non-finite, so one
                    // test covers them all.
                    if (!std::isfinite(ra + ga + ba + rb + gb + bb)) continue;
                    const float la = 0.2126f * ra + 0.7152f * ga + 0.0722f * ba;
                    const float lb = 0.2126f * rb + 0.7152f * gb + 0.0722f * bb;
                    if (!(la > 0) || !(lb > 0)) continue;
                    // Distance of the sky-subtracted colour from grey of the same luminance; 0 for
                    // a neutral pixel.
                    ma.push_back(std::sqrt((ra - la) * (ra - la) + (ga - la) * (ga - la) + (ba - la) * (ba - la)));
                    mb.push_back(std::sqrt((rb - lb) * (rb - lb) + (gb - lb) * (gb - lb) + (bb - lb) * (bb - lb)));
                }
            if (ma.size() < 64) continue;
            std::sort(ma.begin(), ma.end());
            std::sort(mb.begin(), mb.end());
            const double cnt = double(ma.size());
            // The spread of colour strength, not its level, is compared between the panels.
            const double si = ma[size_t(0.85 * cnt)] - ma[size_t(0.25 * cnt)];
            const double sj = mb[size_t(0.85 * cnt)] - mb[size_t(0.25 * cnt)];
            if (!(si > 1e-4 && sj > 1e-4)) continue;
            const double ratio = std::clamp(sj / si, 0.65, 1.55);
            // The weight reaches its limit of 6 at 1536 samples.
            AddRatioTerm(M, b, n, i, j, std::min(6.0, cnt / 256), std::log(ratio));
        }
    const auto x = SolveLinearSystem(M, b);
    if (!x) return;
    double mean = 0;
    for (double v : *x) mean += v;
    // As in the scale stage, centring keeps the overall saturation of the mosaic where it was.
    mean /= double(n);
    for (size_t i = 0; i < n; ++i) {
        const double factor = std::clamp(std::exp((*x)[i] - mean), 0.75, 1.35);
        if (std::fabs(factor - 1) < 0.001) continue;
        WarpedPanel& P = *panels[i];
        const float f = float(factor);
        const float sR = P.SkyLevel[0], sG = P.SkyLevel[1], sB = P.SkyLevel[2];
        tbb::parallel_for(size_t(0), P.Weight.size(), [&](size_t k) {
            float& R = P.Planes[0][k];
            float& G = P.Planes[1][k];
            float& B = P.Planes[2][k];
            if (!(P.Weight[k] > 0) || !std::isfinite(R + G + B)) return;
            // The luminance factors add up to 1, so scaling the differences from L leaves the
            // luminance above the sky unchanged, except where a channel meets the lower limit of
            // 1e-6.
            const float L = 0.2126f * (R - sR) + 0.7152f * (G - sG) + 0.0722f * (B - sB);
            R = std::max(1e-6f, sR + L + (R - sR - L) * f);
            G = std::max(1e-6f, sG + L + (G - sG - L) * f);
            B = std::max(1e-6f, sB + L + (B - sB - L) * f);
        });
    }
}

}  // namespace halvora::engine::stacking
