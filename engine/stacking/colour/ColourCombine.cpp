/*
 * Builds a colour picture from separately stacked filter planes. Combine measures each plane's
 * sky, brings the planes to zero sky and equal noise, mixes them into red, green and blue,
 * balances broadband colour on the stars, folds in luminance for LRGB, and ends with both a
 * stretched picture and linear planes. ApplyLuminance is a second way in, for an existing RGB
 * picture, and shares the sky measurement and the folding step. Between the steps the planes are
 * sky-subtracted, and a mask marks the pixels that take part; the pedestal returns at the end.
 */
#include "engine/stacking/colour/ColourCombine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/Limits.h"
#include "core/NumberFormat.h"
#include "core/Rounding.h"
#include "frames/Stretch.h"
#include "frames/ColourRender.h"

namespace halvora::engine::stacking {

namespace {

using core::NumberFormat;

// Runs `body` once per row on several threads in no fixed order, and returns when the last row is
// done. A body may therefore write just its own row, and a later call may read everything an
// earlier one wrote. A negative row count does nothing.
template <typename Body>
void ForCombineRows(int32_t rows, Body&& body) {
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, std::max(rows, 0)), [&](const tbb::blocked_range<int32_t>& r) {
        for (int32_t y = r.begin(); y != r.end(); ++y) body(y);
    });
}

// Gives the pixel count, or throws when CheckedProduct rejects the size. Callers use it before
// they allocate or index with width and height.
size_t CombineAreaOf(int32_t width, int32_t height) {
    const auto area = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!area) throw ArgumentError("The picture size is not valid.");
    return size_t(*area);
}

// Zero, negative, NaN and infinite samples all count as missing; this decides which pixels enter
// the mask and the sky samples.
bool IsCombineData(float v) { return v > 0 && std::isfinite(v); }

// The weights add up to 1, so a grey input comes back unchanged, and adding one offset to all
// three channels moves the result by that same offset. Both the folding and the final saturation
// step depend on this.
double Lum(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// Rises from 0 at a to 1 at b with flat ends; a and b must differ. Between 0.35 and 1.8, the
// midpoint 1.075 gives 0.5.
double CombineSmoothStep(double a, double b, double x) {
    const double u = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return u * u * (3 - 2 * u);
}

double Smooth01(double x) {
    if (x < 0) return 0;
    if (x > 1) return 1;
    return x * x * (3 - 2 * x);
}

std::string Gain2(double g) { return NumberFormat::Format(g, "0.00"); }

struct PaletteInfo {
    std::string_view Roles, Name, Describe;
    char Anchor;
};

const PaletteInfo& InfoOf(ColourPalette palette) {
    // Indexed by the enum's numeric value, so the rows must keep the enum's order. The letters in
    // Roles must also agree with Mixing, plus L for LRGB: Available decides by the first, Combine
    // by the second.
    static const PaletteInfo kInfo[4] = {
        {"RGB", "RGB", "red, green and blue filters as they are", 'G'},
        {"LRGB", "LRGB", "luminance for the detail, RGB for the color", 'L'},
        {"HO", "HOO (Ha + OIII)", "Ha as red, OIII as green and blue", 'H'},
        {"SHO", "SHO (SII + Ha + OIII)", "SII as red, Ha as green, OIII as blue", 'H'},
    };
    const int i = int(palette);
    if (i < 0 || i > 3) throw ArgumentError("Unknown colour palette.");
    return kInfo[i];
}

// Luminance scale that brings L onto the colour's luminance, from pixels clearly above the noise.
double MatchLuminanceScale(const std::vector<float>& L, const std::vector<float>& R, const std::vector<float>& G,
                           const std::vector<float>& B, const std::vector<uint8_t>& mask, double K, double lNoise) {
    const size_t n = L.size();
    // Looks at about 250,000 pixels or more when the picture has that many: a million pixels give
    // a step of 4.
    const size_t d = std::max<size_t>(1, n / 250000);
    std::vector<double> ratios;
    for (size_t i = 0; i < n; i += d) {
        if (!mask[i]) continue;
        const double y = Lum(R[i], G[i], B[i]);
        // Both sides must stand four times above their noise. This keeps the division away from
        // zero and the ratio from being set by sky fluctuations.
        if (y > 4 * K && L[i] > 4 * lNoise) ratios.push_back(y / L[i]);
    }
    if (ratios.size() < 32) return 1.0;
    std::sort(ratios.begin(), ratios.end());
    return std::clamp(ratios[ratios.size() / 2], 0.2, 5.0);
}

// Faint sky takes its colour from smoothed planes and its brightness from L additively; bright
// signal keeps its own detail and colour ratios and is scaled towards L.
void FoldLuminanceSignal(std::vector<float>& R, std::vector<float>& G, std::vector<float>& B,
                         const std::vector<float>& L, const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                         double k, double sigma) {
    // Smoothed copies at spacings 1 and 2 are made before the loop, because the loop overwrites R,
    // G and B in place and the smoothing needs neighbours that are still unchanged.
    const std::vector<float> sr = ColourCombine::AtrousStep(ColourCombine::AtrousStep(R, width, height, 1), width, height, 2);
    const std::vector<float> sg = ColourCombine::AtrousStep(ColourCombine::AtrousStep(G, width, height, 1), width, height, 2);
    const std::vector<float> sb = ColourCombine::AtrousStep(ColourCombine::AtrousStep(B, width, height, 1), width, height, 2);
    ForCombineRows(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            if (!mask[i]) continue;
            // Two weights measured in units of sigma. d brings back the pixel's own colour detail,
            // from 0 at 1.5 sigma to 1 at 3.5. b moves from the additive to the scaling formula,
            // from 0 at 2.5 sigma of the smoothed luminance to 1 at 6.
            const double d = Smooth01((Lum(R[i], G[i], B[i]) / sigma - 1.5) * 0.5);
            const double b = Smooth01((Lum(sr[i], sg[i], sb[i]) / sigma - 2.5) / 3.5);
            const double w = L[i] * k;
            const double F = 2 * sigma;
            const double cr = sr[i] + (R[i] - sr[i]) * d;
            const double cg = sg[i] + (G[i] - sg[i]) * d;
            const double cb = sb[i] + (B[i] - sb[i]) * d;
            const double yc = Lum(cr, cg, cb);
            // The offset F keeps the ratio steady where the colour luminance nears zero, and the
            // clamp limits what one pixel can gain or lose. With sigma 1, F = 2, yc = 8 and w =
            // 18, h = 20 / 10 = 2.
            const double h = std::clamp((w + F) / (std::max(yc, F) + F), 0.25, 2.2);
            // The additive form shifts all channels equally, so the pixel's luminance becomes w.
            // The scaling form keeps the channel ratios measured from -F; a channel of 10 in the
            // example above becomes 12 × 2 - 2 = 22, against 20 from the additive form.
            auto blend = [&](double c) { return float((1 - b) * (c - yc + w) + b * ((c + F) * h - F)); };
            R[i] = blend(cr);
            G[i] = blend(cg);
            B[i] = blend(cb);
        }
    });
}

// Names one output channel for an entry. The O entry of HOO feeds green and blue alike and is
// booked under green, so blue's noise slot in Combine stays 0 for that palette; the largest noise
// is still right, because both channels hold the same data.
int ChannelOfMix(const ColourCombine::MixEntry& e) { return e.Red != 0 ? 0 : (e.Green != 0 ? 1 : 2); }

}  // namespace

std::string_view ColourCombine::Roles(ColourPalette p) { return InfoOf(p).Roles; }
std::string_view ColourCombine::Name(ColourPalette p) { return InfoOf(p).Name; }
std::string_view ColourCombine::Describe(ColourPalette p) { return InfoOf(p).Describe; }
char ColourCombine::AnchorRole(ColourPalette p) { return InfoOf(p).Anchor; }

// L is absent for LRGB because it is not mixed into a channel; Combine adds it to the required
// planes itself and folds it in later.
std::vector<ColourCombine::MixEntry> ColourCombine::Mixing(ColourPalette palette) {
    switch (palette) {
        case ColourPalette::Rgb:
        case ColourPalette::Lrgb: return {{'R', 1, 0, 0}, {'G', 0, 1, 0}, {'B', 0, 0, 1}};
        case ColourPalette::Hoo: return {{'H', 1, 0, 0}, {'O', 0, 1, 1}};
        case ColourPalette::Sho: return {{'S', 1, 0, 0}, {'H', 0, 1, 0}, {'O', 0, 0, 1}};
    }
    throw ArgumentError("Unknown colour palette.");
}

// Lists the palettes whose role letters all occur in `present`, in the order of the loop. "RGB"
// gives Rgb alone, while "SHO" gives Sho and then Hoo.
std::vector<ColourPalette> ColourCombine::Available(std::string_view present) {
    std::vector<ColourPalette> out;
    for (ColourPalette p : {ColourPalette::Lrgb, ColourPalette::Rgb, ColourPalette::Sho, ColourPalette::Hoo}) {
        bool all = true;
        for (char role : Roles(p)) all = all && present.find(role) != std::string_view::npos;
        if (all) out.push_back(p);
    }
    return out;
}

// Finds the deviation of rank n/2 without building or sorting a list of deviations. The range
// lo..hi, both ends included, must be sorted and not empty. Two cursors start where x would be
// inserted and step outwards, taking the nearer side each time. For 1, 2, 3, 4, 10 and x = 3 it
// takes two steps, deviations 0 and 1, and returns 1.
double ColourCombine::MedianAbsoluteDeviation(std::span<const float> v, size_t lo, size_t hi, double x) {
    const size_t n = hi - lo + 1;
    const size_t k = std::max<size_t>(1, n / 2);
    // First index of the range whose value is at least x.
    size_t pos = size_t(std::lower_bound(v.begin() + ptrdiff_t(lo), v.begin() + ptrdiff_t(hi) + 1, x,
                                         [](float a, double b) { return double(a) < b; }) -
                        v.begin());
    ptrdiff_t below = ptrdiff_t(pos) - 1;
    size_t above = pos;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double taken = 0;
    for (size_t step = 0; step < k; ++step) {
        // A side that has run out counts as infinitely far, so the remaining steps come from the
        // other side.
        const double db = below >= ptrdiff_t(lo) ? x - double(v[size_t(below)]) : kInf;
        const double da = above <= hi ? double(v[above]) - x : kInf;
        if (db <= da) {
            taken = db;
            --below;
        } else {
            taken = da;
            ++above;
        }
    }
    return taken;
}

// Narrows a window over values that must already be sorted, so clipping moves two indexes and
// copies nothing. The level and sigma returned are those of the last window measured. Empty input
// gives a default Sky, and identical values give a sigma of 0, which callers read as not measured.
ColourCombine::Sky ColourCombine::ClipSortedSky(std::span<const float> v) {
    if (v.empty()) return {};
    size_t lo = 0, hi = v.size() - 1;
    double m = 0, s = 0;
    for (int pass = 0; pass < 12; ++pass) {
        const size_t n = hi - lo + 1;
        const size_t mid = lo + n / 2;
        m = n % 2 == 1 ? double(v[mid]) : (double(v[mid - 1]) + double(v[mid])) / 2;
        s = 1.4826 * MedianAbsoluteDeviation(v, lo, hi, m);
        if (!(s > 0)) break;
        // The cut is tighter above than below, because stars and nebulosity add to the bright side
        // of the sky. A level of 100 with sigma 10 keeps 68 up to, but not including, 122.
        const float low = float(m - 3.2 * s), high = float(m + 2.2 * s);
        const size_t newLo = size_t(std::lower_bound(v.begin() + ptrdiff_t(lo), v.begin() + ptrdiff_t(hi) + 1, low) -
                                    v.begin());
        const size_t end = size_t(std::lower_bound(v.begin() + ptrdiff_t(lo), v.begin() + ptrdiff_t(hi) + 1, high) -
                                  v.begin());  // first index with value ≥ high
        // Guards the subtraction below: `end` is unsigned, and 0 would wrap around.
        if (end == 0 || end <= newLo) break;
        const size_t newHi = end - 1;
        if (newLo == lo && newHi == hi) break;
        // A window of 64 values or fewer is not accepted; the estimate from the wider one stands.
        if (newHi - newLo < 64) break;
        lo = newLo;
        hi = newHi;
    }
    return {m, s};
}

// Looks for sky in the darker parts of the picture. An 8 × 8 grid of cells is clipped cell by
// cell, and the samples of a few dark cells are pooled and clipped again. Small pictures, or those
// with fewer than 12 usable cells, are sampled as a whole instead. A result of {0, 0} means too
// little data: Combine throws on it, while ApplyLuminance gives up the folding if it concerns
// green or L.
ColourCombine::Sky ColourCombine::MeasureSky(std::span<const float> plane, int32_t width, int32_t height) {
    const size_t area = CombineAreaOf(width, height);
    if (width > 64 && height > 64 && plane.size() == area) {
        // About 5 % is left out on each side: a width of 1000 gives a margin of 50 and an inner
        // width of 900.
        const int32_t mx = std::max(2, width / 20), my = std::max(2, height / 20);
        const int32_t iw = std::max(1, width - 2 * mx), ih = std::max(1, height - 2 * my);
        struct Cell {
            std::vector<float> Values;
            Sky Clip;
        };
        std::vector<Cell> cells;
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t y0 = my + int32_t(int64_t(ih) * i / 8), y1 = my + int32_t(int64_t(ih) * (i + 1) / 8);
            for (int32_t j = 0; j < 8; ++j) {
                const int32_t x0 = mx + int32_t(int64_t(iw) * j / 8), x1 = mx + int32_t(int64_t(iw) * (j + 1) / 8);
                const double cellArea = double(x1 - x0) * double(y1 - y0);
                // The step aims at 2500 samples and rounds towards more: a cell of 100 × 200
                // pixels gets a step of 2 and 5000 samples.
                const int32_t t = std::max(1, int32_t(std::floor(std::sqrt(cellArea / 2500.0))));
                Cell cell;
                int64_t sampled = 0;
                for (int32_t y = y0; y < y1 && y < height; y += t) {
                    for (int32_t x = x0; x < x1 && x < width; x += t) {
                        ++sampled;
                        const float v = plane[size_t(y) * size_t(width) + size_t(x)];
                        if (IsCombineData(v)) cell.Values.push_back(v);
                    }
                }
                // A cell with over a quarter of its samples missing is dropped, so that gaps and
                // ragged stack borders do not pose as dark sky.
                if (cell.Values.size() < 64 || double(cell.Values.size()) < 0.75 * double(sampled)) continue;
                std::sort(cell.Values.begin(), cell.Values.end());
                cell.Clip = ClipSortedSky(cell.Values);
                if (!(cell.Clip.Level > 0) || !(cell.Clip.Sigma > 0)) continue;
                cells.push_back(std::move(cell));
            }
        }
        if (cells.size() >= 12) {
            std::stable_sort(cells.begin(), cells.end(),
                             [](const Cell& a, const Cell& b) { return a.Clip.Level < b.Clip.Level; });
            // The very darkest cells are passed over, as they may be dark for other reasons than
            // clear sky. Of 64 sorted cells the first 4 are skipped and the next 8 pooled; of 12,
            // one is skipped and three are pooled.
            const size_t skip = std::max<size_t>(1, cells.size() / 16);
            const size_t take = std::max<size_t>(3, size_t(std::floor(0.14 * double(cells.size()))));
            std::vector<float> pool;
            for (size_t c = skip; c < cells.size() && c < skip + take; ++c)
                pool.insert(pool.end(), cells[c].Values.begin(), cells[c].Values.end());
            std::sort(pool.begin(), pool.end());
            return ClipSortedSky(pool);
        }
    }
    // The smaller of the two sizes, so a plane shorter than width × height is not read past its
    // end.
    const size_t n = std::min(plane.size(), area);
    const size_t s = std::max<size_t>(1, n / 2000000);
    std::vector<float> values;
    for (size_t i = 0; i < n; i += s)
        if (IsCombineData(plane[i])) values.push_back(plane[i]);
    if (values.size() < 1000) return {0, 0};
    std::sort(values.begin(), values.end());
    return ClipSortedSky(values);
}

// Smooths with five weights along rows and then along columns, the samples lying `s` pixels apart.
// The weights add up to 1, so flat areas keep their value, and positions beyond the border repeat
// the edge pixel. The column pass reads other rows of `scratch`, so it can start only after the
// row pass has finished completely.
std::vector<float> ColourCombine::AtrousStep(const std::vector<float>& plane, int32_t width, int32_t height, int s) {
    static constexpr double kW[5] = {1.0 / 16, 1.0 / 4, 3.0 / 8, 1.0 / 4, 1.0 / 16};
    std::vector<float> scratch(plane.size()), out(plane.size());
    ForCombineRows(height, [&](int32_t y) {
        const size_t row = size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            double sum = 0;
            for (int t = -2; t <= 2; ++t) {
                const int32_t xx = std::clamp<int32_t>(x + t * s, 0, width - 1);
                sum += kW[t + 2] * plane[row + size_t(xx)];
            }
            scratch[row + size_t(x)] = float(sum);
        }
    });
    ForCombineRows(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            double sum = 0;
            for (int t = -2; t <= 2; ++t) {
                const int32_t yy = std::clamp<int32_t>(y + t * s, 0, height - 1);
                sum += kW[t + 2] * scratch[size_t(yy) * size_t(width) + size_t(x)];
            }
            out[size_t(y) * size_t(width) + size_t(x)] = float(sum);
        }
    });
    return out;
}

double ColourCombine::Spread(const std::vector<float>& R, const std::vector<float>& G, const std::vector<float>& B,
                             const std::vector<uint8_t>& mask, int32_t width, int32_t height) {
    // Samples on a grid: 4000 × 3000 pixels give 60 under the root and a step of 7. The result is
    // 1.4826 times the median deviation from the median luminance, or 0 when the mask leaves no
    // samples, in which case Combine keeps its black scale at 1.
    const int32_t c = std::max(1, int32_t(std::floor(std::sqrt(double(width) * double(height) / 200000.0))));
    std::vector<float> ys;
    for (int32_t y = 0; y < height; y += c) {
        for (int32_t x = 0; x < width; x += c) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            if (mask[i]) ys.push_back(0.2126f * R[i] + 0.7152f * G[i] + 0.0722f * B[i]);
        }
    }
    if (ys.empty()) return 0;
    std::sort(ys.begin(), ys.end());
    const float med = ys[ys.size() / 2];
    for (float& v : ys) v = std::fabs(v - med);
    std::sort(ys.begin(), ys.end());
    return 1.4826 * ys[ys.size() / 2];
}

// Subtracts one constant from red and one from blue, so that dark sky has the same level as green;
// no slope across the picture is fitted. The constants are medians of red minus green and blue
// minus green over the darkest cells. Green is left alone. The returned pair is what was
// subtracted, and {0, 0} with untouched planes when the picture is small or has fewer than 8 valid
// cells.
std::pair<double, double> ColourCombine::NeutralizeDifferentialSkyTilt(std::vector<float>& R, std::vector<float>& G,
                                                                       std::vector<float>& B,
                                                                       const std::vector<uint8_t>& mask, int32_t width,
                                                                       int32_t height) {
    if (width < 64 || height < 64) return {0, 0};
    const int32_t cols = 24;
    // Keeps the cells roughly square: 3000 × 2000 pixels give 16 rows to the 24 columns.
    const int32_t rows = std::max(12, int32_t(core::RoundHalfEven(24.0 * height / width)));
    struct CellResult {
        bool Valid = false;
        double Brightness = 0, Rg = 0, Bg = 0;
    };
    std::vector<CellResult> cells(size_t(rows) * cols);
    // Each cell writes only its own slot in `cells`, so the threads need no lock, and the sort
    // that follows sees the same order on every run.
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, rows * cols), [&](const tbb::blocked_range<int32_t>& range) {
        for (int32_t ci = range.begin(); ci != range.end(); ++ci) {
            const int32_t r = ci / cols, c = ci % cols;
            const int32_t x0 = int32_t(int64_t(c) * width / cols), x1 = int32_t(int64_t(c + 1) * width / cols);
            const int32_t y0 = int32_t(int64_t(r) * height / rows), y1 = int32_t(int64_t(r + 1) * height / rows);
            const double area = double(x1 - x0) * double(y1 - y0);
            const int32_t t = std::max(1, int32_t(std::floor(std::sqrt(area / 400.0))));
            std::vector<double> bright, rg, bg;
            int64_t sampled = 0;
            for (int32_t y = y0; y < y1; y += t) {
                for (int32_t x = x0; x < x1; x += t) {
                    ++sampled;
                    const size_t i = size_t(y) * size_t(width) + size_t(x);
                    if (!mask[i] || !std::isfinite(R[i]) || !std::isfinite(G[i]) || !std::isfinite(B[i])) continue;
                    bright.push_back(std::max({R[i], G[i], B[i]}));
                    rg.push_back(double(R[i]) - G[i]);
                    bg.push_back(double(B[i]) - G[i]);
                }
            }
            if (bright.size() < 24 || double(bright.size()) < 0.45 * double(sampled)) continue;
            std::vector<double> sorted = bright;
            std::sort(sorted.begin(), sorted.end());
            const double m = sorted[sorted.size() / 2];
            for (double& v : sorted) v = std::fabs(v - m);
            std::sort(sorted.begin(), sorted.end());
            const double s = 1.4826 * sorted[sorted.size() / 2];
            std::vector<double> kb, kr, kg;
            for (size_t k = 0; k < bright.size(); ++k) {
                // Pixels are chosen by brightness and their differences go along with them, so the
                // three lists describe the same pixels. Here kr holds red minus green and kg blue
                // minus green.
                if (bright[k] >= m - 3 * s && bright[k] <= m + 2 * s) {
                    kb.push_back(bright[k]);
                    kr.push_back(rg[k]);
                    kg.push_back(bg[k]);
                }
            }
            if (kb.size() < 16) continue;
            auto med = [](std::vector<double>& v) {
                std::sort(v.begin(), v.end());
                return v[v.size() / 2];
            };
            cells[size_t(ci)] = {true, med(kb), med(kr), med(kg)};
        }
    });
    std::vector<CellResult> valid;
    for (const auto& c : cells)
        if (c.Valid) valid.push_back(c);
    if (valid.size() <= 7) return {0, 0};
    std::stable_sort(valid.begin(), valid.end(),
                     [](const CellResult& a, const CellResult& b) { return a.Brightness < b.Brightness; });
    // With 24 or more valid cells the darkest one is left out. From 100 cells the next 20 are
    // used, and small counts still use at least 4.
    const size_t first = valid.size() >= 24 ? 1 : 0;
    const size_t take = std::max<size_t>(4, size_t(std::floor(0.2 * double(valid.size()))));
    std::vector<double> rgs, bgs;
    for (size_t i = first; i < valid.size() && i < first + take; ++i) {
        rgs.push_back(valid[i].Rg);
        bgs.push_back(valid[i].Bg);
    }
    std::sort(rgs.begin(), rgs.end());
    std::sort(bgs.begin(), bgs.end());
    const double offR = rgs[rgs.size() / 2], offB = bgs[bgs.size() / 2];
    ForCombineRows(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            if (!mask[i]) continue;
            R[i] = float(R[i] - offR);
            B[i] = float(B[i] - offB);
        }
    });
    return {offR, offB};
}

// Tries a catalogue fit first, which needs a catalogue and a solution with a WCS, and falls back
// on plain star ratios when that yields nothing. The note is filled in on each way out. Gains stay
// unset when no balance is to be applied, and Combine then leaves the planes as they are.
ColourCombine::Balance ColourCombine::BalanceGains(const std::vector<float>& R, const std::vector<float>& G,
                                                   const std::vector<float>& B, int32_t width, int32_t height,
                                                   std::span<const Star> stars,
                                                   const std::optional<solve::PlateSolution>& solution,
                                                   CatalogueColour* catalogue) {
    Balance balance;
    if (stars.empty()) {
        balance.Note = "no star balance (no stars)";
        return balance;
    }
    std::array<double, 3> gains{1, 1, 1};
    std::string prefix;
    if (catalogue && solution && solution->HasWcs()) {
        std::vector<const Star*> chosen;
        for (const Star& s : stars)
            if (!s.Saturated && s.Flux > 0) chosen.push_back(&s);
        std::stable_sort(chosen.begin(), chosen.end(), [](const Star* a, const Star* b) { return a->Flux > b->Flux; });
        if (chosen.size() > 450) chosen.resize(450);
        std::vector<CatalogueColour::StarSample> kept;
        for (const Star* s : chosen) {
            const double r = s->Fwhm > 0 ? std::clamp(2.2 * s->Fwhm, 8.0, 22.0) : 8.0;
            const double fr = ColourRender::ApertureFlux(R, width, height, s->X, s->Y, r);
            const double fg = ColourRender::ApertureFlux(G, width, height, s->X, s->Y, r);
            const double fb = ColourRender::ApertureFlux(B, width, height, s->X, s->Y, r);
            // The ratios are taken against green, and a NaN or negative flux in one plane drops
            // the star for all three.
            if (fr > 0 && fg > 0 && fb > 0) kept.push_back({s->X, s->Y, fr / fg, fb / fg, fg});
        }
        if (kept.size() >= 12) {
            // Slightly more than half the field's diagonal, so the cone covers the corners: a
            // field of 3 × 4 degrees has a diagonal of 5 and gets a radius of 2.75.
            const double radius =
                0.55 * std::sqrt(solution->FovWidthDeg * solution->FovWidthDeg + solution->FovHeightDeg * solution->FovHeightDeg);
            const std::optional<CatalogueColour::Fit> fit =
                catalogue->FitCone(kept, *solution, solution->RaDeg, solution->DecDeg, radius, width, height);
            if (fit && fit->Success && fit->Matched >= 12) {
                gains = {fit->RedGain, 1, fit->BlueGain};
                prefix = "SPCC (" + std::to_string(fit->Matched) + " Gaia stars)";
            }
        }
    }
    if (prefix.empty()) {
        const std::vector<std::span<const float>> planes{R, G, B};
        const std::vector<double> g = ColourRender::MeasureGains(planes, width, height, MarksOf(stars), 8);
        // Red and blue gains of exactly 1 are taken as the sign that nothing was measured.
        if (g[0] == 1 && g[2] == 1) {
            balance.Note = "no star balance (too few stars)";
            return balance;
        }
        gains = {g[0], g[1], g[2]};
        prefix = "star balance";
    }
    // Scales the gains so that their weighted sum is 1 and a grey pixel keeps its luminance. Gains
    // of 2, 1 and 1.5 have a norm of 1.249 and become 1.60, 0.80 and 1.20.
    const double norm = Lum(gains[0], gains[1], gains[2]);
    for (double& g : gains) g /= norm;
    const double hi = std::max({gains[0], gains[1], gains[2]}), lo = std::min({gains[0], gains[1], gains[2]});
    // The largest gain may be at most eight times the smallest. The negated form also turns away
    // NaN.
    if (!(hi <= 8 * lo)) {
        balance.Note = "no star balance (gains too large: R ×" + Gain2(gains[0]) + ", B ×" + Gain2(gains[2]) + ")";
        return balance;
    }
    balance.Note = prefix + " R ×" + Gain2(gains[0]) + " G ×" + Gain2(gains[1]) + " B ×" + Gain2(gains[2]);
    balance.Gains = gains;
    return balance;
}

ColourCombineResult ColourCombine::Combine(ColourPalette palette, const Planes& planes, int32_t width, int32_t height,
                                           std::span<const Star> stars, const solve::PlateSolution* solution,
                                           CatalogueColour* catalogue) {
    const size_t area = CombineAreaOf(width, height);
    const std::vector<MixEntry> mixing = Mixing(palette);
    const bool lrgb = palette == ColourPalette::Lrgb;
    std::string required;
    for (const MixEntry& e : mixing) required.push_back(e.Role);
    if (lrgb) required.push_back('L');

    std::map<char, std::span<const float>> input;
    for (char role : required) {
        const auto it = planes.find(role);
        if (it == planes.end() || it->second.size() != area)
            throw ArgumentError(std::string("The ") + role + " channel is missing or of another size.");
        input[role] = it->second;
    }
    std::map<char, Sky> skies;
    for (char role : required) {
        const Sky sky = MeasureSky(input[role], width, height);
        if (!(sky.Level > 0) || !(sky.Sigma > 0))
            throw InvalidDataError(std::string("The ") + role + " channel's sky could not be measured.");
        skies[role] = sky;
    }
    std::vector<double> levels, sigmas;
    for (char role : required) {
        levels.push_back(skies[role].Level);
        sigmas.push_back(skies[role].Sigma);
    }
    std::sort(levels.begin(), levels.end());
    std::sort(sigmas.begin(), sigmas.end());
    // The upper of the two middle values for an even count, so HOO takes the higher of its two sky
    // levels.
    const double pedestal = levels[levels.size() / 2];
    const double refNoise = sigmas[sigmas.size() / 2];
    std::map<char, double> scale;
    // Brings every plane to the same sky noise: sigmas of 2, 4 and 8 have a reference of 4 and get
    // scales of 2, 1 and 0.5.
    for (char role : required) scale[role] = refNoise / skies[role].Sigma;

    std::array<std::vector<float>, 3> rgb;
    for (auto& p : rgb) p.assign(area, 0.0f);
    std::vector<float> lum;
    if (lrgb) lum.assign(area, 0.0f);
    std::vector<uint8_t> mask(area, 0);
    // The maps already hold an entry for each role used below. That matters because operator[]
    // inserts missing keys, and inserting from several threads would be a data race.
    ForCombineRows(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            bool in = true;
            // A pixel takes part only if all required planes have data there. Otherwise its colour
            // would be built from an incomplete set of filters; it stays 0 and unmasked.
            for (const MixEntry& e : mixing) in = in && IsCombineData(input[e.Role][i]);
            if (lrgb) in = in && IsCombineData(input['L'][i]);
            if (!in) continue;
            mask[i] = 1;
            double out[3] = {0, 0, 0};
            for (const MixEntry& e : mixing) {
                // The sky goes to zero before scaling, so neither this scale nor the star gains
                // later can tint the background.
                const double v = (double(input[e.Role][i]) - skies[e.Role].Level) * scale[e.Role];
                out[0] += e.Red * v;
                out[1] += e.Green * v;
                out[2] += e.Blue * v;
            }
            for (int c = 0; c < 3; ++c) rgb[size_t(c)][i] = float(out[c]);
            if (lrgb) lum[i] = float((double(input['L'][i]) - skies['L'].Level) * scale['L']);
        }
    });

    std::string note;
    std::array<double, 3> gains{1, 1, 1};
    // Only the broadband palettes are balanced on stars and have their sky neutralized; HOO and
    // SHO keep the gains at 1.
    if (palette == ColourPalette::Rgb || lrgb) {
        std::optional<solve::PlateSolution> solved;
        if (catalogue) {
            // A solution from the caller is preferred if it has a WCS; if not, the green plane is
            // handed over for solving.
            if (solution && solution->HasWcs()) solved = *solution;
            else solved = catalogue->SolvePicture(input['G'], width, height);
        }
        const Balance balance = BalanceGains(rgb[0], rgb[1], rgb[2], width, height, stars, solved, catalogue);
        note = balance.Note;
        if (balance.Gains) {
            gains = *balance.Gains;
            ForCombineRows(height, [&](int32_t y) {
                for (int32_t x = 0; x < width; ++x) {
                    const size_t i = size_t(y) * size_t(width) + size_t(x);
                    for (int c = 0; c < 3; ++c) rgb[size_t(c)][i] = float(rgb[size_t(c)][i] * gains[size_t(c)]);
                }
            });
        }
        // Comes after the gains, because they change the differences between the channels that
        // this step removes.
        NeutralizeDifferentialSkyTilt(rgb[0], rgb[1], rgb[2], mask, width, height);
    }
    const double spread = Spread(rgb[0], rgb[1], rgb[2], mask, width, height);

    // Noise of each output channel after scaling and gains.
    double channelNoise[3] = {0, 0, 0};
    double largestNoise = 0;
    for (const MixEntry& e : mixing) {
        const int c = ChannelOfMix(e);
        // Scale times sigma equals the reference noise for each role, so the channels differ in
        // noise only through their gains.
        const double n = scale[e.Role] * skies[e.Role].Sigma * gains[size_t(c)];
        channelNoise[c] = n;
        largestNoise = std::max(largestNoise, n);
    }
    if (lrgb) {
        // Noise of the mixed luminance, with the channels taken as independent and their weighted
        // noises added as squares. Three channels with a noise of 4 give about 3.0.
        const double K = std::sqrt(std::pow(0.2126 * channelNoise[0], 2) + std::pow(0.7152 * channelNoise[1], 2) +
                                   std::pow(0.0722 * channelNoise[2], 2));
        if (K > 0) {
            const double lNoise = std::max(skies['L'].Sigma * scale['L'], 1e-6);
            const double k = MatchLuminanceScale(lum, rgb[0], rgb[1], rgb[2], mask, K, lNoise);
            FoldLuminanceSignal(rgb[0], rgb[1], rgb[2], lum, mask, width, height, k, K);
        }
    }
    // Compares the noisiest channel with the luminance spread measured before folding. A noise of
    // 4 over a spread of 3 gives 1.33, and Stretch uses it to move its shadow setting from -2.8 to
    // -3.73.
    const double blackScale = spread > 0 ? std::clamp(largestNoise / spread, 1.0, 1.45) : 1.0;

    ColourCombineResult result;
    // Must run before the loop below, since Stretch adds the pedestal itself and would otherwise
    // count it twice.
    result.Image = Stretch(rgb[0], rgb[1], rgb[2], mask, width, height, pedestal, blackScale);
    for (int c = 0; c < 3; ++c) {
        std::vector<float>& plane = rgb[size_t(c)];
        ForCombineRows(height, [&](int32_t y) {
            for (int32_t x = 0; x < width; ++x) {
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                if (mask[i]) {
                    plane[i] = float(plane[i] + pedestal);
                } else {
                    bool any = false;
                    // Outside the mask, a pixel with data in at least one mixed plane is set to
                    // plain sky, so that it blends with the background; one without such data
                    // becomes 0, which IsCombineData reads as missing.
                    for (const MixEntry& e : mixing) any = any || IsCombineData(input[e.Role][i]);
                    plane[i] = any ? float(pedestal) : 0.0f;
                }
            }
        });
        result.Linear[size_t(c)] = std::move(plane);
    }
    result.Note = note;
    result.BlackScale = blackScale;
    return result;
}

StretchedImage ColourCombine::Stretch(std::span<const float> R, std::span<const float> G, std::span<const float> B,
                                      const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                                      double pedestal, double blackScale) {
    const size_t area = CombineAreaOf(width, height);
    if (R.size() != area || G.size() != area || B.size() != area || mask.size() != area)
        throw ArgumentError("The colour planes and mask must all be width × height.");
    // The brightest masked pixel is found in a full pass and put into the sample by hand, because
    // the stepped sampling below could miss it and the curve would be built on too low a maximum.
    double brightest = 0;
    for (size_t i = 0; i < area; ++i)
        if (mask[i]) brightest = std::max(brightest, pedestal + Lum(R[i], G[i], B[i]));
    const int32_t d = std::max(1, int32_t(std::floor(std::sqrt(double(width) * double(height) / 250000.0))));
    std::vector<float> sample;
    sample.reserve(262144);
    sample.push_back(float(brightest));
    for (int32_t y = 0; y < height; y += d) {
        for (int32_t x = 0; x < width; x += d) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            if (mask[i]) sample.push_back(float(pedestal + Lum(R[i], G[i], B[i])));
        }
    }
    const Stretch::Curve curve = engine::Stretch::Build(sample, int32_t(sample.size()), 1, 1, true, 0.14,
                                                        -2.8 * blackScale, 1.0, engine::Stretch::NoValue,
                                                        engine::Stretch::NoValue, 1.0);
    const double n = std::max(curve.Noise * curve.DataMax, 1e-7 * curve.DataMax);
    std::vector<uint16_t> samples(area * 3);
    ForCombineRows(height, [&](int32_t r) {
        // The planes are stored bottom row first and the picture top row first: with a height of
        // 100, output row 0 reads plane row 99.
        const size_t src = size_t(height - 1 - r) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = src + size_t(x);
            const double e = R[i] + pedestal, f = G[i] + pedestal, g = B[i] + pedestal;
            const engine::Stretch::Rgb l = engine::Stretch::LevelRgb(curve, e, f, g, 0.45, 0, 1, 1, 1);
            // Signal above the sky, as luminance or as 0.7 of the strongest channel, whichever is
            // larger. A pixel with 10 in blue alone has a luminance of just 0.72 but counts as 7,
            // so strongly coloured light is not taken for noise.
            const double above = std::max(Lum(e, f, g) - pedestal, 0.7 * std::max({e - pedestal, f - pedestal, g - pedestal}));
            const double s = n > 0 ? CombineSmoothStep(0.35, 1.8, above / n) : (above > 0 ? 1.0 : 0.0);
            const double t = Lum(l.R, l.G, l.B);
            // Colour strength: 0.15 in the noise, rising to 1 for clear signal. Mid-tones get up
            // to a quarter more, fully so for t between 0.34 and 0.8, and the extra is gone again
            // at 0.96 to protect the highlights.
            const double c = (0.85 * s + 0.15) * (1 + 0.25 * CombineSmoothStep(0.17, 0.34, t) * (1 - CombineSmoothStep(0.8, 0.96, t)));
            const size_t o = (size_t(r) * size_t(width) + size_t(x)) * 3;
            // Moves each channel away from or towards the luminance t, which leaves t itself
            // unchanged until Word clamps. With t = 0.5, a level of 0.6 and c = 1.25 the result is
            // 0.625.
            samples[o] = StretchedImage::Word(t + (l.R - t) * c);
            samples[o + 1] = StretchedImage::Word(t + (l.G - t) * c);
            samples[o + 2] = StretchedImage::Word(t + (l.B - t) * c);
        }
    });
    return StretchedImage(std::move(samples), width, height, 3);
}

PreviewImage ColourCombine::ToPreview(const StretchedImage& image, int32_t largestWidth) {
    if (image.Channels != 3) throw ArgumentError("A color picture has three channels.");
    const int32_t w = image.Width, h = image.Height;
    // Rounds up so the preview does not exceed the wanted width: 5000 pixels for at most 1600 give
    // k = 4 and a width of 1250. Zero or a negative limit keeps full size. Columns and rows that
    // do not fill a block of k are dropped.
    const int32_t k = largestWidth > 0 ? std::max<int32_t>(1, int32_t((int64_t(w) + largestWidth - 1) / largestWidth)) : 1;
    PreviewImage preview;
    preview.Width = w / k;
    preview.Height = h / k;
    preview.Bgra.resize(size_t(preview.Width) * size_t(preview.Height) * 4);
    const double count = double(k) * double(k);
    ForCombineRows(preview.Height, [&](int32_t y) {
        for (int32_t x = 0; x < preview.Width; ++x) {
            double sum[3] = {0, 0, 0};
            for (int32_t i = 0; i < k; ++i)
                for (int32_t t = 0; t < k; ++t) {
                    const size_t s = (size_t(y * k + i) * size_t(w) + size_t(x * k + t)) * 3;
                    for (int c = 0; c < 3; ++c) sum[c] += image.Samples[s + size_t(c)];
                }
            uint8_t* out = &preview.Bgra[(size_t(y) * size_t(preview.Width) + size_t(x)) * 4];
            for (int c = 0; c < 3; ++c)
                out[2 - c] = uint8_t(std::clamp(std::nearbyint(sum[c] / count / 257.0), 0.0, 255.0));
            out[3] = 255;
        }
    });
    return preview;
}

std::pair<std::array<std::vector<float>, 3>, std::string> ColourCombine::ApplyLuminance(
    const std::vector<std::span<const float>>& rgb, std::span<const float> L, int32_t width, int32_t height) {
    if (rgb.size() != 3) throw ArgumentError("Applying luminance requires three RGB planes.");
    const size_t area = CombineAreaOf(width, height);
    for (const auto& p : rgb)
        if (p.size() != area) throw ArgumentError("The RGB planes must be width × height.");
    if (L.size() != area) throw ArgumentError("The luminance plane is not the size of the RGB planes.");
    std::array<std::vector<float>, 3> copy;
    for (int c = 0; c < 3; ++c) copy[size_t(c)].assign(rgb[size_t(c)].begin(), rgb[size_t(c)].end());
    Sky sky[3];
    for (int c = 0; c < 3; ++c) sky[c] = MeasureSky(rgb[size_t(c)], width, height);
    const Sky skyL = MeasureSky(L, width, height);
    // Only L and green have to be measurable here. If they are not, the caller gets an unchanged
    // copy and a note, not an exception.
    if (!(skyL.Level > 0 && skyL.Sigma > 0 && sky[1].Level > 0))
        return {std::move(copy), "Luminance could not be measured, so the RGB brightness was kept."};
    double lv[3] = {sky[0].Level, sky[1].Level, sky[2].Level};
    std::sort(lv, lv + 3);
    const double pedestal = lv[1];
    double v = std::sqrt(std::pow(0.2126 * sky[0].Sigma, 2) + std::pow(0.7152 * sky[1].Sigma, 2) +
                         std::pow(0.0722 * sky[2].Sigma, 2));
    if (!(v > 0)) v = sky[1].Sigma;
    // The ratio of the sky levels is the first guess for the L scale and stands when fewer than 32
    // bright pixels are found. The measured median may differ from it by a factor of ten at most:
    // a pedestal of 200 over an L sky of 400 gives 0.5 and a range of 0.05 to 5.
    const double start = pedestal / skyL.Level;
    double scaleL = start;
    const size_t d = std::max<size_t>(1, area / 250000);
    std::vector<double> ratios;
    for (size_t i = 0; i < area; i += d) {
        const float r = rgb[0][i], g = rgb[1][i], b = rgb[2][i], l = L[i];
        if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b) || !std::isfinite(l) || !(l > 0)) continue;
        const double y = Lum(r - sky[0].Level, g - sky[1].Level, b - sky[2].Level);
        const double above = l - skyL.Level;
        if (y > 4 * v && above > 4 * skyL.Sigma) ratios.push_back(y / above);
    }
    if (ratios.size() >= 32) {
        std::sort(ratios.begin(), ratios.end());
        scaleL = std::clamp(ratios[ratios.size() / 2], 0.1 * start, 10 * start);
    }
    std::array<std::vector<float>, 3> work;
    for (auto& p : work) p.assign(area, 0.0f);
    std::vector<float> wl(area, 0.0f);
    std::vector<uint8_t> mask(area, 0);
    // A pixel with no positive channel counts as a gap in the picture and comes out as 0, even
    // where L has data.
    auto allDark = [&](size_t i) { return rgb[0][i] <= 0 && rgb[1][i] <= 0 && rgb[2][i] <= 0; };
    ForCombineRows(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            if (allDark(i) || !std::isfinite(L[i]) || !(L[i] > 0)) continue;
            mask[i] = 1;
            // FoldLuminanceSignal measures brightness in units of sigma from zero, so each plane
            // has its own sky removed first.
            for (int c = 0; c < 3; ++c) work[size_t(c)][i] = float(rgb[size_t(c)][i] - sky[c].Level);
            wl[i] = float(L[i] - skyL.Level);
        }
    });
    FoldLuminanceSignal(work[0], work[1], work[2], wl, mask, width, height, scaleL, v);
    std::array<std::vector<float>, 3> out;
    for (auto& p : out) p.assign(area, 0.0f);
    ForCombineRows(height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            if (allDark(i)) continue;
            // Where L is missing, the pixel keeps its RGB signal but its sky still moves to the
            // shared pedestal, as it does for folded pixels. Without that the background would
            // step at the edge of the L coverage.
            for (int c = 0; c < 3; ++c)
                out[size_t(c)][i] = mask[i] ? float(work[size_t(c)][i] + pedestal)
                                            : float(rgb[size_t(c)][i] - sky[c].Level + pedestal);
        }
    });
    return {std::move(out), "Luminance folded into RGB (scale ×" + NumberFormat::Format(scaleL, "0.00") + ")."};
}

}  // namespace halvora::engine::stacking
