/*
 * Measures sky brightness and noise from strided samples of a layer's planes, and corrects the
 * planes in place from such measurements. The tiled measurements share one scheme: a grid inside a
 * margin, a low quantile of each tile as its sort key, and a pool of values from the darkest tiles
 * that robust median statistics then reduce to a level. Selecting by tile keeps a bright object in
 * one part of the picture from raising the result. The two correcting functions update the full
 * planes and the binned planes together, so a measurement on either set sees the same correction.
 */
#include "engine/edit/SkyStatistics.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/edit/RowLoop.h"
#include "engine/edit/VectorClones.h"

namespace halvora::engine::edit::stats {
namespace {

// Borrows the layer's plane list without owning it, so it must not outlive the layer. The size
// belongs to the chosen set, since full and binned planes differ in width and height.
struct PlaneSet {
    const LayerPlanes* Planes;
    int32_t Width, Height;
};

PlaneSet PlanesOf(const EditLayer& layer, bool full) {
    if (full) return {&layer.Planes(), layer.Width(), layer.Height()};
    return {&layer.BinnedPlanes(), layer.BinnedWidth(), layer.BinnedHeight()};
}

// Tile bounds of a grid of `count` tiles over the inner area.
struct Grid {
    // Margins, then the size of the inner area. A tile ends where the next begins, so the tiles
    // meet without gaps even when the division leaves a remainder: with Fw 100 and 12 tiles the
    // first bounds are Mx, Mx + 8, Mx + 16 and Mx + 25. The product is taken in 64 bits so it
    // cannot overflow on wide pictures.
    int32_t Mx, My, Fw, Fh, Count;
    int32_t X0(int j) const { return Mx + static_cast<int32_t>(static_cast<int64_t>(Fw) * j / Count); }
    int32_t Y0(int i) const { return My + static_cast<int32_t>(static_cast<int64_t>(Fh) * i / Count); }
};

// The margin on each side is 1/divisor of the size but at least 2 pixels: width 1000 with divisor
// 25 gives a margin of 40 and an inner width of 920. On a tiny picture the forced minimum of 1 can
// put the inner area past the edge, which is why the callers clamp each tile's end to the picture.
Grid MakeGrid(int32_t width, int32_t height, int32_t divisor, int count) {
    const int32_t mx = std::max(2, width / divisor), my = std::max(2, height / divisor);
    return {mx, my, std::max(1, width - 2 * mx), std::max(1, height - 2 * my), count};
}

// Needs its input already sorted. An even count gives the upper of the two middle values, so 1, 2,
// 3, 4 gives 3; empty input gives 0.
double Median(std::vector<float>& sorted) { return sorted.empty() ? 0.0 : sorted[sorted.size() / 2]; }

// Moves the finite, non-zero values of a row by shift; the others are stored back as they were,
// so the row takes vector lanes.
HALVORA_VECTOR_CLONES void ShiftSkyRow(float* row, size_t n, float shift) {
    for (size_t x = 0; x < n; ++x) {
        const float v = row[x];
        // Exact zeros and non-finite values are the ones JointSky leaves out of its measurement,
        // so they are not moved by its result either.
        row[x] = std::isfinite(v) && v != 0 ? v - shift : v;
    }
}

}  // namespace

std::shared_ptr<std::vector<float>> LuminanceSample(const EditLayer& layer, bool fullResolution) {
    const PlaneSet p = PlanesOf(layer, fullResolution);
    // Rounding the step up keeps the sample near or below 250,000: 6000 × 4000 pixels give a root
    // of 9.8, a step of 10 and 600 × 400 = 240,000 visits. The product is formed in double, as it
    // could overflow 32 bits.
    const int32_t step = std::max<int32_t>(
        1, static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(p.Width) * p.Height / 250000.0))));
    auto sample = std::make_shared<std::vector<float>>();
    sample->reserve(260000);
    // Stored even when no pixel qualifies, so the sample is never empty. A reader must take this
    // element off before treating the rest as pixels.
    sample->push_back(static_cast<float>(layer.Peak()));
    for (int32_t y = 0; y < p.Height; y += step) {
        for (int32_t x = 0; x < p.Width; x += step) {
            const float v = EditLayer::Luminance(*p.Planes, static_cast<size_t>(y) * p.Width + x);
            if (std::isfinite(v) && v > 0) sample->push_back(v);
        }
    }
    return sample;
}

// Ranks up to 144 tiles by darkness, pools the lower values of a few dark ones, and takes the
// pool's median as the floor. The noise is the largest of three estimates: the pool's spread, the
// typical spread inside one tile, and an allowance for a sky that brightens across the picture.
std::pair<double, double> DarkSkyFloorAndNoise(const EditLayer& layer, bool fullResolution) {
    const PlaneSet p = PlanesOf(layer, fullResolution);
    const Grid grid = MakeGrid(p.Width, p.Height, 25, 12);
    struct Tile {
        // Sorted before the tile is kept, so a prefix of it is the tile's darkest part.
        std::vector<float> Values;
        double Median, Noise, Key;
    };
    std::vector<Tile> tiles;
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            const int32_t x0 = grid.X0(j), x1 = std::min(grid.X0(j + 1), p.Width);
            const int32_t y0 = grid.Y0(i), y1 = std::min(grid.Y0(i + 1), p.Height);
            const int64_t area = static_cast<int64_t>(x1 - x0) * (y1 - y0);
            // Aims at roughly 600 samples a tile: 240 × 160 pixels give a step of 8 and 30 × 20
            // visits.
            const int32_t step =
                std::max<int32_t>(1, static_cast<int32_t>(std::sqrt(std::max<double>(1, double(area)) / 600.0)));
            Tile t;
            int64_t sampled = 0;
            for (int32_t y = y0; y < y1; y += step) {
                for (int32_t x = x0; x < x1; x += step) {
                    ++sampled;
                    const float v = EditLayer::Luminance(*p.Planes, static_cast<size_t>(y) * p.Width + x);
                    if (std::isfinite(v) && v > 0) t.Values.push_back(v);
                }
            }
            const size_t n = t.Values.size();
            // A tile needs at least 24 usable values, and they must be three quarters of the
            // pixels visited, so one that is largely empty border or gaps cannot pass as dark sky.
            // Of 600 visits, 450 must be finite and above 0.
            if (n <= 23 || static_cast<double>(n) < 0.75 * static_cast<double>(sampled)) continue;
            std::sort(t.Values.begin(), t.Values.end());
            // The brightest fifth is left out so that stars in the tile hardly move its median and
            // quartiles. With 600 values c is 480, the median is element 240 and the quartiles are
            // elements 120 and 360.
            const size_t c = std::min(n, std::max<size_t>(16, static_cast<size_t>(0.8 * static_cast<double>(n))));
            t.Median = t.Values[c / 2];
            const double q1 = t.Values[c / 4], q3 = t.Values[3 * c / 4];
            // For normal noise a quartile lies 0.6745 sigma from the median, and 1.4826 is the
            // inverse of that. The wider side counts, so a lopsided tile reports its larger
            // spread.
            t.Noise = 1.4826 * std::max(t.Median - q1, q3 - t.Median);
            // The key is taken over all n values, not the trimmed c.
            t.Key = t.Values[static_cast<size_t>(0.3 * static_cast<double>(n))];
            tiles.push_back(std::move(t));
        }
    }
    const size_t n = tiles.size();
    if (n < 8) return {std::nan(""), std::nan("")};
    std::stable_sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) { return a.Key < b.Key; });
    // The very darkest tiles are passed over, as they may be darker than the true sky, and the
    // next k are pooled. With 144 tiles s is 6 and k is 18, so tiles 6 to 23 are used; with the
    // minimum of 8, tiles 1 to 3.
    const size_t s = std::max<size_t>(1, n / 24), k = std::max<size_t>(3, n / 8);
    std::vector<float> pooled, noises;
    for (size_t i = s; i < std::min(s + k, n); ++i) {
        const size_t c = tiles[i].Values.size();
        // The same cut as in the tile's own statistics, so the pool holds no values that those
        // left out.
        const size_t take = std::min(c, std::max<size_t>(16, static_cast<size_t>(0.8 * static_cast<double>(c))));
        pooled.insert(pooled.end(), tiles[i].Values.begin(), tiles[i].Values.begin() + static_cast<ptrdiff_t>(take));
        if (tiles[i].Noise > 0) noises.push_back(static_cast<float>(tiles[i].Noise));
    }
    std::sort(pooled.begin(), pooled.end());
    const double floor = Median(pooled);
    std::vector<float> deviations(pooled.size());
    for (size_t i = 0; i < pooled.size(); ++i) deviations[i] = static_cast<float>(std::fabs(pooled[i] - floor));
    std::sort(deviations.begin(), deviations.end());
    const double madNoise = 1.4826 * Median(deviations);
    std::sort(noises.begin(), noises.end());
    // Each tile's spread is taken about its own median, so differences in level between tiles do
    // not enter here, while they do widen madNoise.
    const double tileNoise = noises.empty() ? madNoise : Median(noises);
    // A tile about a third of the way up the ranking (index 50 of 144) stands for ordinary
    // background. If its median is above the floor, 45% of the difference counts as noise, so
    // uneven sky is not taken for signal.
    const Tile& gradientTile = tiles[std::min(static_cast<size_t>(0.35 * static_cast<double>(n)), n - 1)];
    const double allowance = gradientTile.Median > floor ? 0.45 * (gradientTile.Median - floor) : 0.0;
    return {floor, std::max({madNoise, tileNoise, allowance})};
}

// Takes a copy because it reorders the values and then overwrites them with their distances from
// the median. For 1, 2, 3, 4, 100 the median is 3, the distances are 2, 1, 0, 1, 97 with median 1,
// and the sigma is 1.4826: the outlier has no pull.
std::pair<double, double> MedianAndMad(std::vector<float> values) {
    if (values.empty()) return {0, 0};
    // Only the middle element of each order is read: selecting it gives the sorted one.
    const auto middle = values.begin() + static_cast<ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    const double m = *middle;
    for (float& v : values) v = static_cast<float>(std::fabs(v - m));
    std::nth_element(values.begin(), middle, values.end());
    return {m, 1.4826 * *middle};
}

// Sorting once turns each clip into a narrowing of the range [lo, hi). The upper limit is tighter
// than the lower because stars and nebulosity add bright outliers: median 100 and sigma 10 keep 70
// to 122.
std::pair<double, double> ClippedSky(std::vector<float> values) {
    if (values.empty()) return {0, 0};
    std::sort(values.begin(), values.end());
    size_t lo = 0, hi = values.size();
    for (int pass = 1; pass <= 12; ++pass) {
        const auto [m, s] = MedianAndMad(std::vector<float>(values.begin() + static_cast<ptrdiff_t>(lo),
                                                           values.begin() + static_cast<ptrdiff_t>(hi)));
        // Sigma is 0 when more than half the values are equal; clipping would then strip
        // everything but the median itself. The negated test also ends the loop on NaN.
        if (!(s > 0)) return {m, s};
        size_t newLo = lo, newHi = hi;
        while (newLo < newHi && values[newLo] < m - 3 * s) ++newLo;
        while (newHi > newLo && values[newHi - 1] > m + 2.2 * s) --newHi;
        // Ends when the clip would leave fewer than 64 values, when it removed nothing, or at the
        // last pass. The result describes the range before this clip, so a short input comes back
        // with its plain median and sigma.
        if (newHi - newLo < 64 || (newLo == lo && newHi == hi) || pass == 12) return {m, s};
        lo = newLo;
        hi = newHi;
    }
    return {0, 0};
}

// Chooses the sky tiles once for all three channels and pools the same pixels from each, so the
// three levels describe the same patches of sky and can be compared with one another.
std::array<double, 3> JointSky(const float* red, const float* green, const float* blue, int32_t width,
                               int32_t height) {
    const Grid grid = MakeGrid(width, height, 20, 8);
    struct Tile {
        std::vector<float> R, G, B;
        double Key;
    };
    // The tiles are sampled side by side (each strided walk waits on memory), then kept in order.
    std::vector<std::optional<Tile>> sampled(64);
    // Each task writes only the slot of its own cell, so no lock is needed. Collecting the slots
    // in cell order and sorting stably makes the result independent of how the tasks were
    // scheduled.
    tbb::parallel_for(0, 64, [&](int cell) {
        const int i = cell / 8, j = cell % 8;
        {
            const int32_t x0 = grid.X0(j), x1 = std::min(grid.X0(j + 1), width);
            const int32_t y0 = grid.Y0(i), y1 = std::min(grid.Y0(i + 1), height);
            const double area = static_cast<double>(x1 - x0) * (y1 - y0);
            const int32_t step = std::max<int32_t>(1, static_cast<int32_t>(std::sqrt(area / 2500.0)));
            Tile t;
            std::vector<float> maxima;
            for (int32_t y = y0; y < y1; y += step) {
                for (int32_t x = x0; x < x1; x += step) {
                    const size_t k = static_cast<size_t>(y) * width + x;
                    const float r = red[k], g = green[k], b = blue[k];
                    // A pixel counts only if all three channels have a value, which keeps R, G and
                    // B equal in length. Negative values are let in here, unlike in the luminance
                    // samples.
                    if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b) || r == 0 || g == 0 || b == 0)
                        continue;
                    t.R.push_back(r);
                    t.G.push_back(g);
                    t.B.push_back(b);
                    // Ranking by the brightest channel keeps strongly coloured areas from passing
                    // as dark: a pixel of 0.1, 0.1, 0.9 counts as 0.9.
                    maxima.push_back(std::max({r, g, b}));
                }
            }
            if (maxima.size() < 32) return;
            std::sort(maxima.begin(), maxima.end());
            t.Key = maxima[static_cast<size_t>(0.25 * static_cast<double>(maxima.size()))];
            sampled[static_cast<size_t>(cell)] = std::move(t);
        }
    });
    std::vector<Tile> tiles;
    for (std::optional<Tile>& t : sampled)
        if (t) tiles.push_back(std::move(*t));
    if (tiles.empty()) return {0, 0, 0};
    std::stable_sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) { return a.Key < b.Key; });
    // With 16 tiles or more the darkest one is skipped. All 64 tiles give tiles 1 to 6, ten give
    // tiles 0 and 1, and a single tile is used alone.
    const size_t first = tiles.size() > 15 ? 1 : 0;
    const size_t count = std::max<size_t>(2, tiles.size() / 10);
    std::vector<float> pools[3];
    for (size_t i = first; i < std::min(first + count, tiles.size()); ++i) {
        pools[0].insert(pools[0].end(), tiles[i].R.begin(), tiles[i].R.end());
        pools[1].insert(pools[1].end(), tiles[i].G.begin(), tiles[i].G.end());
        pools[2].insert(pools[2].end(), tiles[i].B.begin(), tiles[i].B.end());
    }
    return {ClippedSky(std::move(pools[0])).first, ClippedSky(std::move(pools[1])).first,
            ClippedSky(std::move(pools[2])).first};
}

double RobustSigma(std::vector<float> values) {
    if (values.size() < 16) return 0;
    return MedianAndMad(std::move(values)).second;
}

// Compares the noise of the noisiest colour channel with that of the luminance, measured on
// differences between horizontal neighbours so that smooth sky and gradients cancel out. Returns
// 1, meaning no extra scale, when there are not three planes or the luminance noise cannot be
// measured.
double NoisiestChannelScale(const EditLayer& layer, bool fullResolution) {
    const PlaneSet p = PlanesOf(layer, fullResolution);
    if (p.Width <= 3 || p.Height <= 3 || p.Planes->size() != 3) return 1;
    const int32_t step = std::max<int32_t>(
        1, static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(p.Width) * p.Height / 250000.0))));
    const float* c[3] = {(*p.Planes)[0]->data(), (*p.Planes)[1]->data(), (*p.Planes)[2]->data()};
    std::vector<float> diffs[3], lum;
    for (int32_t y = 0; y < p.Height; y += step) {
        // Starts at column 1 because the pixel to the left is read as well.
        for (int32_t x = 1; x < p.Width; x += step) {
            const size_t i = static_cast<size_t>(y) * p.Width + x;
            bool ok = true;
            for (int k = 0; k < 3 && ok; ++k) {
                ok = std::isfinite(c[k][i]) && c[k][i] > 0 && std::isfinite(c[k][i - 1]) && c[k][i - 1] > 0;
            }
            if (!ok) continue;
            // The difference of two independent values with equal noise has √2 times that noise;
            // multiplying by 1/√2 brings it back to the noise of one pixel.
            for (int k = 0; k < 3; ++k) diffs[k].push_back((c[k][i] - c[k][i - 1]) * 0.70710677f);
            lum.push_back((EditLayer::Luminance(*p.Planes, i) - EditLayer::Luminance(*p.Planes, i - 1)) * 0.70710677f);
        }
    }
    const double sigmaL = RobustSigma(std::move(lum));
    if (!(sigmaL > 0)) return 1;
    double largest = 0;
    for (auto& d : diffs) largest = std::max(largest, RobustSigma(std::move(d)));
    const double ratio = largest / sigmaL;
    // Held to 1–1.45: noise of 0.012 against 0.010 gives 1.2, while 0.020 against 0.010 gives
    // 1.45.
    return ratio < 1 ? 1 : std::min(ratio, 1.45);
}

// Median and sigma of the darkest parts of a stars layer, read from the full planes; (0, 0) when
// no tile has 24 usable values.
std::pair<double, double> DarkStarsResidualFloor(const EditLayer& layer) {
    const int32_t width = layer.Width(), height = layer.Height();
    const Grid grid = MakeGrid(width, height, 20, 8);
    struct Tile {
        std::vector<float> Values;
        double Key;
    };
    std::vector<Tile> tiles;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            const int32_t x0 = grid.X0(j), x1 = std::min(grid.X0(j + 1), width);
            const int32_t y0 = grid.Y0(i), y1 = std::min(grid.Y0(i + 1), height);
            const double area = static_cast<double>(x1 - x0) * (y1 - y0);
            const int32_t step = std::max<int32_t>(1, static_cast<int32_t>(std::sqrt(area / 500.0)));
            Tile t;
            for (int32_t y = y0; y < y1; y += step) {
                for (int32_t x = x0; x < x1; x += step) {
                    const float v = EditLayer::Luminance(layer.Planes(), static_cast<size_t>(y) * width + x);
                    // Zeros are let in, unlike in the sky measurements, because they are ordinary
                    // background in a layer that holds only stars.
                    if (std::isfinite(v) && v >= 0) t.Values.push_back(v);
                }
            }
            if (t.Values.size() <= 23) continue;
            std::sort(t.Values.begin(), t.Values.end());
            t.Key = t.Values[static_cast<size_t>(0.25 * static_cast<double>(t.Values.size()))];
            tiles.push_back(std::move(t));
        }
    }
    if (tiles.empty()) return {0, 0};
    std::stable_sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) { return a.Key < b.Key; });
    // The darkest quarter of the tiles, at least two if there are that many: 16 of 64. Each gives
    // only its lower 65%, which leaves out most star light.
    const size_t take = std::min(tiles.size(), std::max<size_t>(2, tiles.size() / 4));
    std::vector<float> pool;
    for (size_t i = 0; i < take; ++i) {
        const size_t n = tiles[i].Values.size();
        const size_t darkest = std::min(n, std::max<size_t>(12, static_cast<size_t>(0.65 * static_cast<double>(n))));
        pool.insert(pool.end(), tiles[i].Values.begin(), tiles[i].Values.begin() + static_cast<ptrdiff_t>(darkest));
    }
    return MedianAndMad(std::move(pool));
}

// Finds the beta for which asinh(beta × m) / asinh(beta) equals o. For m between 0 and 1 the
// quotient rises with beta, so bisection works; a level already at or above the target gets the
// lowest beta, and a target out of reach ends near 1,000,000.
double SolveStarsHyperbolicBeta(double m, double o) {
    if (m >= o) return 0.5;
    double lo = 0.5, hi = 1000000;
    for (int i = 0; i < 40; ++i) {
        // The geometric middle halves the range in ratio, which suits bounds that span six
        // decades. The first beta is about 707; for m 0.01 and o 0.25 the quotient there is 0.366,
        // so the upper bound moves down.
        const double beta = std::sqrt(lo * hi);
        if (std::asinh(beta * m) / std::asinh(beta) < o) lo = beta;
        else hi = beta;
    }
    return std::sqrt(lo * hi);
}

void NeutralizeSkyPlanes(EditLayer& layer) {
    const LayerPlanes& planes = layer.Planes();
    if (planes.size() != 3 || layer.IsStars()) return;
    const auto levels = JointSky(planes[0]->data(), planes[1]->data(), planes[2]->data(), layer.Width(),
                                 layer.Height());
    // JointSky reports all zeros when it found no tile, which ends here too, as do zero, negative
    // or NaN levels.
    if (!(levels[0] > 0 && levels[1] > 0 && levels[2] > 0)) return;
    // Channels that part by more than half the picture's brightest value are no cast of a dark
    // background but a coloured part of a picture with no sky (a band of pure green taken for the
    // sky): moving whole channels by that would turn pure colours into others.
    const double apart = std::max(std::abs(levels[0] - levels[1]), std::abs(levels[2] - levels[1]));
    if (layer.Peak() > 0 && apart > 0.5 * layer.Peak()) return;
    // Green is the reference and stays as it is. Levels of 0.12, 0.10 and 0.09 give shifts of 0.02
    // and −0.01, which are subtracted: red drops by 0.02 and blue rises by 0.01.
    const float shift[3] = {static_cast<float>(levels[0] - levels[1]), 0.0f, static_cast<float>(levels[2] - levels[1])};
    const auto apply = [&](const LayerPlanes& set, int32_t width, int32_t height) {
        for (int c : {0, 2}) {
            float* data = set[c]->data();
            ForRows(height, [&](int32_t y) {
                ShiftSkyRow(data + static_cast<size_t>(y) * width, static_cast<size_t>(width), shift[c]);
            });
        }
    };
    // Both sets get the shifts measured once on the full planes; measuring the binned planes
    // separately could give them a slightly different colour balance.
    apply(planes, layer.Width(), layer.Height());
    apply(layer.BinnedPlanes(), layer.BinnedWidth(), layer.BinnedHeight());
}

// Treats each channel on its own: estimates the background level from quantiles, subtracts it from
// the full plane, and bins that plane again. A channel with fewer than 64 usable samples, or with
// no positive pedestal, is left untouched.
bool RemoveStarsResidualPedestals(EditLayer& layer) {
    const int32_t width = layer.Width(), height = layer.Height();
    const int32_t step =
        std::max<int32_t>(1, static_cast<int32_t>(std::sqrt(static_cast<double>(width) * height / 80000.0)));
    bool changed = false;
    for (size_t c = 0; c < layer.Planes().size(); ++c) {
        Plane& plane = *layer.Planes()[c];
        std::vector<float> values;
        for (int32_t y = 0; y < height; y += step) {
            for (int32_t x = 0; x < width; x += step) {
                const float v = plane[static_cast<size_t>(y) * width + x];
                if (std::isfinite(v) && v >= 0) values.push_back(v);
            }
        }
        if (values.size() < 64) continue;
        std::sort(values.begin(), values.end());
        const double n = static_cast<double>(values.size());
        const double p30 = values[static_cast<size_t>(0.3 * n)], p55 = values[static_cast<size_t>(0.55 * n)];
        const double p72 = values[static_cast<size_t>(0.72 * n)];
        // The 55% quantile plus 1.8 sigma, where sigma comes from the wider of the spreads below
        // and above it. Quantiles of 0.010, 0.012 and 0.016 give spreads of 0.002 and 0.003, and
        // so a pedestal of about 0.020.
        const double pedestal = p55 + 1.8 * 1.4826 * std::max(p55 - p30, 0.75 * (p72 - p55));
        if (!(pedestal > 0)) continue;
        const float sub = static_cast<float>(pedestal);
        ForRows(height, [&](int32_t y) {
            float* row = plane.data() + static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x) {
                const float v = row[x] - sub;
                // What falls to or below the pedestal becomes 0, and so does any non-finite value,
                // so the plane holds no negatives or NaN when it is binned.
                row[x] = std::isfinite(v) && v > 0 ? v : 0.0f;
            }
        });
        // Binned as the layer bins its stars, then copied into the preview plane others share.
        Plane& binned = *layer.BinnedPlanes()[c];
        const LayerPlanes rebinned = EditLayer::Bin({layer.Planes()[c]}, width, height, layer.Binning(),
                                                    layer.BinnedWidth(), layer.BinnedHeight(), true);
        std::copy(rebinned[0]->begin(), rebinned[0]->end(), binned.begin());
        changed = true;
    }
    return changed;
}

}  // namespace halvora::engine::edit::stats
