// Aligning the panels on the stars of their overlaps: a near-identity similarity per panel, then
// one joint smooth distortion field per panel from every overlap star pair.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/stacking/mosaic/MosaicStitcher.h"

namespace halvora::engine::stacking {

namespace {

using P2 = std::array<double, 2>;

// Up to 1500 of a panel's brightest stars on the canvas of `layout`.
std::vector<P2> CanvasStars(const MosaicPanel& panel, const MosaicLayout& layout) {
    // The result can be shorter than the star list, as stars the layout cannot place are left out;
    // its indices do not refer back to panel.Stars. A panel without a WCS gives an empty list.
    std::vector<P2> out;
    if (!panel.HasWcs()) return out;
    std::vector<const Star*> stars;
    for (const auto& s : panel.Stars) stars.push_back(&s);
    // The stable sort keeps equally bright stars in list order, so the cut at 1500 picks the same
    // stars each time.
    std::stable_sort(stars.begin(), stars.end(), [](const Star* a, const Star* b) { return a->Flux > b->Flux; });
    if (stars.size() > 1500) stars.resize(1500);
    const solve::Wcs wcs = panel.Plate->ToWcs();
    for (const Star* s : stars) {
        const auto [ra, dec] = wcs.PixelToSky(s->X, s->Y);
        if (auto m = layout.SkyToMosaicPixel(ra, dec)) out.push_back({m->first, m->second});
    }
    return out;
}

// An even count returns the upper middle value: 1, 2, 3, 10 gives 3. The list must not be empty;
// the callers check their counts first.
double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

// Places panels one after another, each fitted to the earlier mosaic's stars and to the panels
// already placed, then hands the star lists to the joint distortion fit. Refinement and warp are
// reset first, so a repeated run does not build on its last result.
void MosaicStitcher::RefineOverlapAlignment(MosaicLayout& layout, const MosaicLayout* earlier) {
    for (const auto& p : layout.Panels) {
        if (!p) continue;
        p->CanvasRefinement = SimilarityTransform::Identity();
        p->Warp = PanelDistortionWarp::Identity();
    }
    const size_t n = layout.Panels.size();
    if (n == 0) return;

    const double canvasScaleArcsec = layout.ScaleRad * 180 / std::numbers::pi * 3600;
    std::vector<std::vector<P2>> lists(n);
    // Each entry holds the panel's centre x, centre y and a length scale in canvas pixels. Panels
    // without a WCS keep the canvas middle and 128.
    std::vector<std::array<double, 3>> centres(n, {layout.Width / 2.0, layout.Height / 2.0, 128.0});
    for (size_t i = 0; i < n; ++i) {
        const auto& p = layout.Panels[i];
        if (!p || !p->HasWcs()) continue;
        lists[i] = CanvasStars(*p, layout);
        const solve::Wcs wcs = p->Plate->ToWcs();
        const auto [ra, dec] = wcs.PixelToSky((p->Width - 1) / 2.0, (p->Height - 1) / 2.0);
        if (auto m = layout.SkyToMosaicPixel(ra, dec)) {
            centres[i][0] = m->first;
            centres[i][1] = m->second;
        }
        // Half the longer side in canvas pixels: 4000 pixels at 2 arcsec on a canvas of 1 arcsec
        // give 4000. The floor of 0.05 prevents a division by zero, and 128 keeps small panels
        // from getting a tiny scale.
        centres[i][2] = std::max(128.0, p->Plate->PixelScaleArcsec / std::max(canvasScaleArcsec, 0.05) *
                                            std::max(p->Width, p->Height) / 2.0);
    }

    std::vector<P2> earlierStars;
    if (earlier) {
        for (const auto& p : earlier->Panels) {
            if (!p || !p->HasWcs()) continue;
            for (const auto& s : CanvasStars(*p, *earlier)) {
                // Targets are the earlier stars after that layout's own refinement. They are
                // compared directly with positions on this canvas, so both layouts must share one
                // canvas frame.
                const auto [x, y] = p->ApplyCanvasRefinement(s[0], s[1]);
                earlierStars.push_back({x, y});
            }
        }
    }

    std::vector<size_t> placed;
    std::vector<uint8_t> isPlaced(n, 0);
    // Something has to stay fixed. Without earlier stars panel 0 keeps the identity and the others
    // are fitted to it; with them, panel 0 is fitted like the rest.
    if (earlierStars.empty()) {
        placed.push_back(0);
        isPlaced[0] = 1;
    }
    // Each round places at most one panel, and that panel's stars become targets in the next
    // round. A panel that only touches a later one can thus still be reached through the chain,
    // and n rounds are enough.
    for (size_t round = 0; round < n; ++round) {
        std::optional<std::pair<size_t, SimilarityTransform>> best;
        size_t bestCount = 0;
        for (size_t j = 0; j < n; ++j) {
            if (isPlaced[j] || lists[j].size() <= 5) continue;
            std::vector<P2> own, partner;
            for (const auto& s : lists[j]) {
                // Squared search radius of 18 canvas pixels. The running minimum carries on from
                // the earlier stars to the placed panels, so the nearest star of either source
                // wins. Two stars may end up with the same partner.
                double bestD = 324;
                std::optional<P2> found;
                for (const auto& e : earlierStars) {
                    const double d = (e[0] - s[0]) * (e[0] - s[0]) + (e[1] - s[1]) * (e[1] - s[1]);
                    if (d < bestD) {
                        bestD = d;
                        found = e;
                    }
                }
                for (size_t k : placed) {
                    const auto& T = layout.Panels[k]->CanvasRefinement;
                    for (const auto& t : lists[k]) {
                        // Placed stars are compared at their refined positions, so a new panel is
                        // fitted to where its neighbour now lies.
                        const auto [x, y] = T.Apply(t[0], t[1]);
                        const double d = (x - s[0]) * (x - s[0]) + (y - s[1]) * (y - s[1]);
                        if (d < bestD) {
                            bestD = d;
                            found = P2{x, y};
                        }
                    }
                }
                if (found) {
                    own.push_back(s);
                    partner.push_back(*found);
                }
            }
            // At least 6 matches are needed. A panel with no more matches than the current best
            // has kept pairs cannot beat it, so the fit is saved.
            if (own.size() <= 5 || own.size() <= bestCount) continue;
            std::vector<double> dxs, dys;
            for (size_t k = 0; k < own.size(); ++k) {
                dxs.push_back(partner[k][0] - own[k][0]);
                dys.push_back(partner[k][1] - own[k][1]);
            }
            // The median shift is the panel's common offset, which a minority of wrong matches
            // cannot drag along.
            const double dx = MedianOf(dxs), dy = MedianOf(dys);
            std::vector<stacking::Point2> keptOwn, keptPartner;
            for (size_t k = 0; k < own.size(); ++k) {
                const double ex = partner[k][0] - own[k][0] - dx, ey = partner[k][1] - own[k][1] - dy;
                // Keeps pairs within 4.5 pixels of the common shift. With a median of (10, −2) a
                // shift of (13, 1) gives 9 + 9 = 18 and stays, while (14, 1) gives 25 and goes.
                if (ex * ex + ey * ey <= 20.25) {
                    keptOwn.push_back(own[k]);
                    keptPartner.push_back(partner[k]);
                }
            }
            if (keptOwn.size() <= 4) continue;
            const auto T = SimilarityTransform::Fit(keptOwn, keptPartner);
            // The plate solution has already placed the panel, so only a small correction is
            // believable: scale between 0.975 and 1.025 and less than 2° of turn. Anything larger
            // points to wrong matches.
            if (T && std::fabs(T->Scale() - 1) < 0.025 && std::fabs(T->RotationDegrees()) < 2) {
                best = std::pair{j, *T};
                bestCount = keptOwn.size();
            }
        }
        // Panels that could not be placed keep the identity refinement and still take part in the
        // joint fit.
        if (!best) break;
        const auto [j, T] = *best;
        layout.Panels[j]->CanvasRefinement = T;
        // The centre moves with the panel, because the distortion fit works in refined coordinates
        // and measures from this centre.
        const auto [cx, cy] = T.Apply(centres[j][0], centres[j][1]);
        centres[j][0] = cx;
        centres[j][1] = cy;
        placed.push_back(j);
        isPlaced[j] = 1;
    }

    // The lists are passed without refinement; the joint fit applies it itself, and applying it
    // here too would count it twice.
    FitJointOverlapDistortion(layout.Panels, lists, centres, earlierStars);
}

// Works on one group of pairs at a time, since each pair of panels has its own common shift. The
// group is added only if it has at least 8 candidates and at least 6 lie within 4.5 pixels of the
// median shift; otherwise nothing is added.
void MosaicStitcher::FilterAndAppendOverlapPairs(const std::vector<OverlapStarPair>& candidates,
                                                 std::vector<OverlapStarPair>& pairs) {
    if (candidates.size() < 8) return;
    std::vector<double> dxs, dys;
    for (const auto& c : candidates) {
        dxs.push_back(c.Xj - c.Xi);
        dys.push_back(c.Yj - c.Yi);
    }
    const double mdx = MedianOf(dxs), mdy = MedianOf(dys);
    std::vector<OverlapStarPair> kept;
    for (const auto& c : candidates) {
        const double ex = c.Xj - c.Xi - mdx, ey = c.Yj - c.Yi - mdy;
        if (ex * ex + ey * ey <= 20.25) kept.push_back(c);
    }
    if (kept.size() > 5) pairs.insert(pairs.end(), kept.begin(), kept.end());
}

// Solves for all panels' distortions together, so a panel with several neighbours settles between
// them instead of following the last one fitted. Every early return leaves the panels' warps as
// they were.
void MosaicStitcher::FitJointOverlapDistortion(const PanelList& panels, const std::vector<std::vector<P2>>& starLists,
                                               const std::vector<std::array<double, 3>>& centres,
                                               const std::vector<P2>& earlierStars) {
    const size_t n = panels.size();
    if (n == 0 || starLists.size() < n || centres.size() < n) return;
    std::vector<std::vector<P2>> refined(n);
    for (size_t i = 0; i < n; ++i) {
        if (!panels[i]) continue;
        for (const auto& s : starLists[i]) {
            const auto [x, y] = panels[i]->CanvasRefinement.Apply(s[0], s[1]);
            refined[i].push_back({x, y});
        }
    }
    // The limit is a squared distance and is itself excluded; among equally near stars the first
    // in the list wins.
    auto nearest = [](const std::vector<P2>& list, double x, double y, double limit2) -> std::optional<P2> {
        double best = limit2;
        std::optional<P2> found;
        for (const auto& p : list) {
            const double d = (p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y);
            if (d < best) {
                best = d;
                found = p;
            }
        }
        return found;
    };

    std::vector<OverlapStarPair> pairs;
    if (!earlierStars.empty()) {
        for (size_t i = 0; i < n; ++i) {
            std::vector<OverlapStarPair> group;
            // The radius is now 8 pixels, down from 18, because the refinement has already removed
            // the coarse offset. Panel index −1 marks a fixed partner that has no unknowns of its
            // own.
            for (const auto& s : refined[i])
                if (auto e = nearest(earlierStars, s[0], s[1], 64))
                    group.push_back({int32_t(i), -1, s[0], s[1], (*e)[0], (*e)[1]});
            FilterAndAppendOverlapPairs(group, pairs);
        }
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            // Starting j after i takes each pair of panels once. Panels with fewer than 8 stars
            // could seldom fill a group that passes the filter.
            if (refined[i].size() < 8 || refined[j].size() < 8) continue;
            std::vector<OverlapStarPair> group;
            for (const auto& s : refined[i])
                if (auto e = nearest(refined[j], s[0], s[1], 64))
                    group.push_back({int32_t(i), int32_t(j), s[0], s[1], (*e)[0], (*e)[1]});
            FilterAndAppendOverlapPairs(group, pairs);
        }
    if (pairs.size() < 8) return;

    // Eight coefficients per panel and axis; panel i owns the unknowns 8i to 8i + 7. Both axes
    // share one matrix and differ only in the right-hand side.
    const size_t m = 8 * n;
    std::vector<double> weights(pairs.size(), 1.0);
    std::vector<double> cx, cy;
    auto basis = [&](size_t panel, double x, double y, double* phi) {
        PanelDistortionWarp::FillBasis(phi, 8, x, y, centres[panel][0], centres[panel][1], centres[panel][2]);
    };
    auto delta = [&](const std::vector<double>& c, size_t panel, const double* phi) {
        double s = 0;
        for (int k = 0; k < 8; ++k) s += c[8 * panel + k] * phi[k];
        return s;
    };
    // Iteratively reweighted least squares: each pass solves with the current weights, then
    // derives new ones from the distances that remain.
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<double> M(m * m, 0.0), bx(m, 0.0), by(m, 0.0);
        // These diagonal terms pull the coefficients towards zero, the first weakly and the last
        // five most strongly. They also keep the system solvable for a panel without any pairs,
        // whose coefficients come out as zero.
        for (size_t i = 0; i < n; ++i) {
            M[(8 * i) * m + 8 * i] += 0.001;
            M[(8 * i + 1) * m + 8 * i + 1] += 0.05;
            M[(8 * i + 2) * m + 8 * i + 2] += 0.05;
            for (size_t k = 3; k < 8; ++k) M[(8 * i + k) * m + 8 * i + k] += 0.25;
        }
        // Without fixed stars the pairs only constrain differences between panels, so all could
        // drift together. The extra weight on panel 0's first coefficient holds them in place.
        if (earlierStars.empty()) M[0] += 2;
        for (size_t p = 0; p < pairs.size(); ++p) {
            const double w = weights[p];
            // Written as a negated comparison so that a NaN weight is skipped as well as a zero
            // one.
            if (!(w > 1e-4)) continue;
            const auto& pr = pairs[p];
            const size_t i = size_t(pr.PanelI);
            double phiI[8], phiJ[8];
            basis(i, pr.Xi, pr.Yi, phiI);
            const double dx = pr.Xj - pr.Xi, dy = pr.Yj - pr.Yi;
            for (int a = 0; a < 8; ++a) {
                for (int b = 0; b < 8; ++b) M[(8 * i + a) * m + 8 * i + b] += w * phiI[a] * phiI[b];
                bx[8 * i + a] += w * phiI[a] * dx;
                by[8 * i + a] += w * phiI[a] * dy;
            }
            // A fixed star adds only to panel I's own block, so that panel has to close the whole
            // gap.
            if (pr.PanelJ < 0) continue;
            const size_t j = size_t(pr.PanelJ);
            basis(j, pr.Xj, pr.Yj, phiJ);
            for (int a = 0; a < 8; ++a) {
                for (int b = 0; b < 8; ++b) {
                    M[(8 * j + a) * m + 8 * j + b] += w * phiJ[a] * phiJ[b];
                    // The correction of J enters the equation with a minus sign, hence the
                    // negative blocks linking the two panels and the subtraction from the
                    // right-hand side below.
                    M[(8 * i + a) * m + 8 * j + b] -= w * phiI[a] * phiJ[b];
                    M[(8 * j + a) * m + 8 * i + b] -= w * phiJ[a] * phiI[b];
                }
                bx[8 * j + a] -= w * phiJ[a] * dx;
                by[8 * j + a] -= w * phiJ[a] * dy;
            }
        }
        auto sx = SolveLinearSystem(M, bx);
        auto sy = SolveLinearSystem(M, by);
        // If either axis fails, no panel gets a new warp, even when an earlier pass had succeeded.
        if (!sx || !sy) return;
        cx = std::move(*sx);
        cy = std::move(*sy);
        for (size_t p = 0; p < pairs.size(); ++p) {
            const auto& pr = pairs[p];
            double phiI[8], phiJ[8];
            basis(size_t(pr.PanelI), pr.Xi, pr.Yi, phiI);
            // What remains of the gap once both corrections are applied; for a fixed partner only
            // panel I's correction counts.
            double rx = pr.Xi + delta(cx, size_t(pr.PanelI), phiI) - pr.Xj;
            double ry = pr.Yi + delta(cy, size_t(pr.PanelI), phiI) - pr.Yj;
            if (pr.PanelJ >= 0) {
                basis(size_t(pr.PanelJ), pr.Xj, pr.Yj, phiJ);
                rx -= delta(cx, size_t(pr.PanelJ), phiJ);
                ry -= delta(cy, size_t(pr.PanelJ), phiJ);
            }
            const double e = rx * rx + ry * ry;
            // A perfect pair weighs 1, one 2 pixels off 1 / (1 + 4) = 0.2, and one beyond 4.5
            // pixels 0. Weights are computed afresh for each pair, so a rejected pair can come
            // back in a later pass.
            weights[p] = e > 20.25 ? 0 : 1 / (1 + e);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (!panels[i]) continue;
        // Each panel gets its own slice of eight coefficients per axis, together with the centre
        // and scale they were fitted with; the coefficients have no meaning with others.
        panels[i]->Warp = std::make_shared<PanelDistortionWarp>(
            std::vector<double>(cx.begin() + 8 * i, cx.begin() + 8 * i + 8),
            std::vector<double>(cy.begin() + 8 * i, cy.begin() + 8 * i + 8), centres[i][0], centres[i][1],
            std::max(centres[i][2], 64.0));
    }
}

// Projects the four corners of each panel onto the canvas and through its refinement, so it has to
// run again whenever the refinement changes.
void MosaicStitcher::UpdatePanelBounds(MosaicLayout& layout) {
    const int32_t W = layout.Width, H = layout.Height;
    for (const auto& p : layout.Panels) {
        if (!p || !p->HasWcs()) continue;
        const solve::Wcs wcs = p->Plate->ToWcs();
        const double w = p->Width, h = p->Height;
        const double corners[4][2] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
        // The ranges start inverted, at the far canvas edge for the minima and at 0 for the
        // maxima, so the corners can only widen them.
        double minX = W - 1, maxX = 0, minY = H - 1, maxY = 0;
        p->Footprint.clear();
        for (const auto& c : corners) {
            const auto [ra, dec] = wcs.PixelToSky(c[0], c[1]);
            const auto m = layout.SkyToMosaicPixel(ra, dec).value_or(std::pair{0.0, 0.0});
            const auto [x, y] = p->ApplyCanvasRefinement(m.first, m.second);
            // The footprint is stored with y flipped: on a canvas 1000 high, y = 0 becomes 999.
            // The bounds below use the unflipped y.
            p->Footprint.push_back({x, (H - 1) - y});
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        auto clampTo = [](double v, int32_t hi) {
            // Converting NaN or an infinity to an integer is undefined, so such a value becomes 0
            // first.
            if (!std::isfinite(v)) return 0;
            return int32_t(std::clamp(v, 0.0, double(hi)));
        };
        // Four pixels of margin surround the panel, and the bounds are inclusive canvas indices. A
        // range from 10.6 to 200.2 becomes 6 to 205 before it is clamped to the canvas.
        p->CanvasX0 = clampTo(std::floor(minX) - 4, W - 1);
        p->CanvasY0 = clampTo(std::floor(minY) - 4, H - 1);
        p->CanvasX1 = clampTo(std::ceil(maxX) + 4, W - 1);
        p->CanvasY1 = clampTo(std::ceil(maxY) + 4, H - 1);
    }
}

// Gaussian elimination with row exchange and back substitution on copies, so the caller can reuse
// its matrix for a second right-hand side. A size mismatch or a result that is not finite gives
// nullopt.
std::optional<std::vector<double>> MosaicStitcher::SolveLinearSystem(const std::vector<double>& matrix,
                                                                     const std::vector<double>& rhs) {
    const size_t n = rhs.size();
    if (matrix.size() != n * n) return std::nullopt;
    std::vector<double> a = matrix, b = rhs;
    for (size_t i = 0; i < n; ++i) {
        size_t p = i;
        for (size_t r = i + 1; r < n; ++r)
            if (std::fabs(a[r * n + i]) > std::fabs(a[p * n + i])) p = r;
        // A column without a usable pivot is passed over and its unknown becomes 0 below, so a
        // singular system still yields an answer. The negated test catches NaN too.
        if (!(std::fabs(a[p * n + i]) >= 1e-12)) continue;
        if (p != i) {
            for (size_t c = i; c < n; ++c) std::swap(a[i * n + c], a[p * n + c]);
            std::swap(b[i], b[p]);
        }
        for (size_t r = i + 1; r < n; ++r) {
            const double f = a[r * n + i] / a[i * n + i];
            if (f == 0) continue;
            for (size_t c = i; c < n; ++c) a[r * n + c] -= f * a[i * n + c];
            b[r] -= f * b[i];
        }
    }
    std::vector<double> x(n, 0.0);
    // Counts down to 0 with an unsigned index: the test comes before the decrement, so the loop
    // ends without wrapping inside the body.
    for (size_t jj = n; jj-- > 0;) {
        if (std::fabs(a[jj * n + jj]) > 1e-12) {
            double s = b[jj];
            for (size_t k = jj + 1; k < n; ++k) s -= a[jj * n + k] * x[k];
            x[jj] = s / a[jj * n + jj];
        } else {
            x[jj] = 0;
        }
    }
    // One overflowed or NaN entry discards the whole solution, so callers never see a partly
    // usable one.
    for (double v : x)
        if (!std::isfinite(v)) return std::nullopt;
    return x;
}

}  // namespace halvora::engine::stacking
