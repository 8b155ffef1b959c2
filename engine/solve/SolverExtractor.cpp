/*
 * Finds stars by summing 2×2 pixels into a binned picture, modelling sky level and noise per tile,
 * and testing local maxima against an interpolated threshold. Extract runs the stages in a fixed
 * order, since EstimateRow must fill the tiles before Finish corrects them and Knots samples the
 * corrected model. A pixel that passes the neighbour tests goes to Measure, which returns a
 * candidate or drops it. The candidates are then sorted twice, and Select thins each ordering into
 * one of the two rankings. Positions, levels and noise stay in binned units until Extract fills
 * its result.
 */
#include "solve/SolverExtractor.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "core/Invariant.h"

namespace halvora::engine::solve {

namespace {

using Row = std::vector<float>;

// Saturating conversion, because casting a float outside the target range is undefined. The bound
// is 2^32 since 4294967295 has no exact float, so -3 gives 0, 7.9 gives 7 and 5e9 gives
// 4294967295.
uint32_t ToUnsigned(float value) {
    if (!(value > 0)) return 0;  // also NaN
    if (value >= 4294967296.0f) return 4294967295u;
    return static_cast<uint32_t>(value);
}

struct Binned {
    std::vector<uint32_t> Values;
    int W = 0;
    int H = 0;
    uint32_t At(int x, int y) const { return Values[static_cast<size_t>(y) * W + x]; }
};

// Second difference of a sequence at a. The two ends borrow the nearest interior value, so with n
// = 5 both a = 0 and a = 1 use elements 0, 1 and 2. Fewer than three elements show no curvature
// and give 0.
float D2(int a, int n, const std::function<float(int)>& get) {
    if (n < 3) return 0;
    a = std::clamp(a, 1, n - 2);
    return get(a - 1) + get(a + 1) - 2 * get(a);
}

// The coarse sky model: level and noise per tile, in binned units.
class Background {
public:
    // Rounds the tile count to the nearest whole number and stretches the tiles to fit: 100 pixels
    // with tile 64 give (100 + 32) / 64 = 2 tiles of 50. The width may be fractional.
    Background(int bw, int bh, int tile) : bw_(bw), bh_(bh) {
        TilesX = std::max(1, (bw + tile / 2) / tile);
        TilesY = std::max(1, (bh + tile / 2) / tile);
        TileWidth = static_cast<float>(bw) / static_cast<float>(TilesX);
        TileHeight = static_cast<float>(bh) / static_cast<float>(TilesY);
        Level.assign(static_cast<size_t>(TilesX) * TilesY, 0);
        Noise.assign(Level.size(), 0);
    }

    // Half-open pixel range of a tile row. Neighbours share a bound, so the tiles cover the
    // picture without gap or overlap: 100 rows in 3 tiles give 0–33, 33–66 and 66–100.
    std::pair<int, int> TileRows(int r) const {
        return {static_cast<int>(int64_t{r} * bh_ / TilesY), static_cast<int>(int64_t{r + 1} * bh_ / TilesY)};
    }
    std::pair<int, int> TileColumns(int c) const {
        return {static_cast<int>(int64_t{c} * bw_ / TilesX), static_cast<int>(int64_t{c + 1} * bw_ / TilesX)};
    }

    // Samples every fourth pixel both ways, takes the median slope in x and y, subtracts that
    // plane about the tile centre and keeps the clipped median of what is left. Stars touch few
    // samples, so they hardly move the medians. The vectors are scratch, overwritten for each
    // tile.
    void EstimateRow(const Binned& b, int r, std::vector<float>& h, std::vector<float>& v, std::vector<float>& res,
                     std::vector<float>& scratch) {
        auto [y0, y1] = TileRows(r);
        for (int c = 0; c < TilesX; ++c) {
            auto [x0, x1] = TileColumns(c);
            h.clear();
            v.clear();
            res.clear();
            struct Sample {
                float value, dx, dy;
            };
            std::vector<Sample> samples;
            const float cxTile = (static_cast<float>(c) + 0.5f) * TileWidth - 0.5f;
            const float cyTile = (static_cast<float>(r) + 0.5f) * TileHeight - 0.5f;
            // The start offset is at most 2 and shrinks with the tile, so a tile 3 pixels high
            // starts at its second row and still yields a sample.
            for (int y = y0 + std::min((y1 - y0) / 2, 2); y < y1; y += 4) {
                for (int x = x0 + std::min((x1 - x0) / 2, 2); x < x1; x += 4) {
                    const int64_t value = b.At(x, y);
                    // The last column has no right neighbour and uses the left one, which keeps
                    // the sign of the slope. The 64-bit signed type matters because unsigned
                    // differences would wrap.
                    const int64_t hd = x + 1 < bw_ ? int64_t{b.At(x + 1, y)} - value : value - int64_t{b.At(x - 1, y)};
                    const int64_t vd = y + 1 < bh_ ? int64_t{b.At(x, y + 1)} - value : value - int64_t{b.At(x, y - 1)};
                    h.push_back(static_cast<float>(hd));
                    v.push_back(static_cast<float>(vd));
                    samples.push_back({static_cast<float>(value), static_cast<float>(x) - cxTile,
                                       static_cast<float>(y) - cyTile});
                }
            }
            const float gx = SolverExtractor::Median(h);
            const float gy = SolverExtractor::Median(v);
            // Median has reordered h and v by now, so value and position must come from samples,
            // where they stay paired.
            for (const Sample& s : samples) res.push_back(s.value - gx * s.dx - gy * s.dy);
            const size_t at = static_cast<size_t>(r) * TilesX + c;
            Level[at] = SolverExtractor::ClippedMedian(res, scratch);
            // 1.4826 turns a median deviation into a standard deviation for Gaussian noise, and a
            // difference of two pixels carries √2 times the noise of one. A deviation of 10 gives
            // about 10.5. The floor of 1 keeps a flat tile from having zero noise.
            Noise[at] = std::max(1.0f, 1.4826f * SolverExtractor::Mad(h, scratch, gx) / 1.4142135f);
        }
    }

    // Removes the bias a curved sky leaves in tile medians.
    void Finish() {
        // The differences must read uncorrected neighbours, so they work on a copy while Level is
        // overwritten.
        const std::vector<float> l = Level;
        for (int r = 0; r < TilesY; ++r)
            for (int c = 0; c < TilesX; ++c) {
                const float alongRow = D2(c, TilesX, [&](int k) { return l[static_cast<size_t>(r) * TilesX + k]; });
                const float alongColumn = D2(r, TilesY, [&](int k) { return l[static_cast<size_t>(k) * TilesX + c]; });
                // Over a tile of unit width, k·x² averages k/12 above its centre value, while its
                // second difference is 2k. One twenty-fourth of the second difference is therefore
                // the bias to take off.
                Level[static_cast<size_t>(r) * TilesX + c] = l[static_cast<size_t>(r) * TilesX + c] -
                                                             (alongRow + alongColumn) / 24;
            }
    }

    // First half of a two-step interpolation: runs down the tile rows for one pixel row and leaves
    // one node per tile column, which AtX then interpolates across.
    void RowNodes(int y, Row& levelRow, Row& noiseRow) const {
        levelRow.resize(TilesX);
        noiseRow.resize(TilesX);
        // Pixel centre in units where tile k has its centre at k. The picture's outer half tiles
        // fall below 0 or above TilesY - 1, where Interp extrapolates.
        const float pos = (static_cast<float>(y) + 0.5f) / TileHeight - 0.5f;
        for (int c = 0; c < TilesX; ++c) {
            levelRow[c] = SolverExtractor::Interp(
                TilesY, [&](int k) { return Level[static_cast<size_t>(k) * TilesX + c]; }, pos);
            // The cubic can undershoot between nodes, so the floor of 1 has to be applied again.
            noiseRow[c] = std::max(1.0f, SolverExtractor::Interp(
                                             TilesY, [&](int k) { return Noise[static_cast<size_t>(k) * TilesX + c]; },
                                             pos));
        }
    }

    float AtX(const Row& row, int x) const {
        return SolverExtractor::Interp(
            TilesX, [&](int k) { return row[k]; }, (static_cast<float>(x) + 0.5f) / TileWidth - 0.5f);
    }

    int TilesX = 1, TilesY = 1;
    float TileWidth = 1, TileHeight = 1;
    std::vector<float> Level, Noise;

private:
    int bw_, bh_;
};

// Thresholds, noise and level at knots every 8 binned pixels, interpolated linearly between.
class Knots {
public:
    Knots(const Background& background, int bw, int bh, float sigma) : bh_(bh) {
        // Enough knots to reach the last pixel, with the final one clamped onto it. For bw = 100
        // there are 14, at 0, 8, … 96 and 99. The 8 binned pixels that Extract guarantees give at
        // least two.
        KnotsX = (bw + 6) / 8 + 1;
        KnotsY = (bh + 6) / 8 + 1;
        const size_t n = static_cast<size_t>(KnotsX) * KnotsY;
        Threshold.resize(n);
        Noise.resize(n);
        Level.resize(n);
        Row levelRow, noiseRow;
        for (int i = 0; i < KnotsY; ++i) {
            background.RowNodes(std::min(bh - 1, 8 * i), levelRow, noiseRow);
            for (int j = 0; j < KnotsX; ++j) {
                const int x = std::min(bw - 1, 8 * j);
                const float noise = std::max(1.0f, background.AtX(noiseRow, x));
                const float level = background.AtX(levelRow, x);
                const size_t at = static_cast<size_t>(i) * KnotsX + j;
                Noise[at] = noise;
                Level[at] = level;
                Threshold[at] = sigma * noise + level;
            }
        }
    }

    void RowAt(int y, Row& threshold, Row& noise, Row& level) const {
        const int b = std::min(KnotsY - 2, y / 8);
        // The last interval can be shorter than 8. With 12 rows the knots sit at 0, 8 and 11, so
        // row 10 has t = 2/3. Limiting b to KnotsY - 2 keeps a knot row below it and the divisor
        // above zero.
        const float t = static_cast<float>(y - 8 * b) / static_cast<float>(std::min(bh_ - 1, 8 * b + 8) - 8 * b);
        threshold.resize(KnotsX);
        noise.resize(KnotsX);
        level.resize(KnotsX);
        for (int j = 0; j < KnotsX; ++j) {
            const size_t a = static_cast<size_t>(b) * KnotsX + j, c = a + KnotsX;
            threshold[j] = Threshold[a] + t * (Threshold[c] - Threshold[a]);
            noise[j] = Noise[a] + t * (Noise[c] - Noise[a]);
            level[j] = Level[a] + t * (Level[c] - Level[a]);
        }
    }

    int KnotsX = 0, KnotsY = 0;
    std::vector<float> Threshold, Noise, Level;

private:
    int bh_;
};

// A 4-connected fill around a seed, bounded to 64 binned pixels from it.
class Flood {
public:
    struct Result {
        bool Ok = false;
        double Total = 0;
        int MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    };

    Flood() : visited_(kSize * kSize, 0) {}

    // Fills from the seed over pixels of at least low, tracking their bounding box and the sum of
    // their excess over low, with values capped at cap. When Ok is false the fill stopped early,
    // so box and total are partial.
    Result Core(const Binned& b, int seedX, int seedY, uint32_t low, uint32_t cap) {
        Result r{true, 0, seedX, seedX, seedY, seedY};
        uint64_t total = 0;
        stack_.clear();
        Visit(seedX, seedY, seedX, seedY);
        stack_.push_back({seedX, seedY});
        while (!stack_.empty()) {
            auto [x, y] = stack_.back();
            stack_.pop_back();
            // Neighbours are marked before this test, so they can lie 64 away but no further. That
            // is what the 129-wide grid, indexed from -64 to 64, has room for.
            if (std::abs(x - seedX) >= 64 || std::abs(y - seedY) >= 64) {
                r.Ok = false;
                break;
            }
            r.MinX = std::min(r.MinX, x);
            r.MaxX = std::max(r.MaxX, x);
            r.MinY = std::min(r.MinY, y);
            r.MaxY = std::max(r.MaxY, y);
            const int64_t value = b.At(x, y);
            // Signed arithmetic lets a cap below low count as 0 instead of wrapping. With low 90
            // and cap 98, a value of 120 adds 8.
            total += static_cast<uint64_t>(std::max<int64_t>(0, std::min<int64_t>(value, cap) - low));
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[0] >= b.W || n[1] < 0 || n[1] >= b.H) continue;
                if (b.At(n[0], n[1]) < low) continue;
                if (!Visit(n[0], n[1], seedX, seedY)) continue;
                stack_.push_back({n[0], n[1]});
            }
        }
        // Clears just the cells this fill marked, also after an early stop, so the next call
        // starts from an empty grid without wiping all of it.
        for (size_t cell : touched_) visited_[cell] = 0;
        touched_.clear();
        r.Total = static_cast<double>(total);
        return r;
    }

private:
    static constexpr int kSize = 129;

    // Marks (x, y) visited; false when it already was.
    bool Visit(int x, int y, int seedX, int seedY) {
        const size_t cell = static_cast<size_t>(y - seedY + 64) * kSize + static_cast<size_t>(x - seedX + 64);
        if (visited_[cell]) return false;
        visited_[cell] = 1;
        touched_.push_back(cell);
        return true;
    }

    std::vector<uint8_t> visited_;
    std::vector<size_t> touched_;
    std::vector<std::pair<int, int>> stack_;
};

// Inputs shared by the Measure calls of one picture. Fill and Ring are scratch that each call
// overwrites, so one context cannot serve two threads at once, and the referenced objects must
// outlive it.
struct MeasureContext {
    const Binned& B;
    std::span<const uint16_t> Pixels;
    int Width, Height;
    float SatLevel;
    uint32_t FloodFloor, FloodCap;
    float Sigma;
    Flood& Fill;
    std::vector<float>& Ring;
};

// Rechecks a peak against its own surroundings, then measures centroid, flux and radius, or
// returns nullopt. The peak must lie at least one pixel inside the binned border, because the 3×3
// count below reads without bounds checks.
std::optional<SolverExtractor::Candidate> Measure(MeasureContext& m, int x, int y, uint32_t v, float noise,
                                                  float level) {
    const Binned& b = m.B;
    SolverExtractor::Candidate c;
    c.Sat = static_cast<float>(v) >= m.SatLevel;
    int x0 = x, x1 = x, y0 = y, y1 = y;
    if (c.Sat) {
        // Only the box of the bright plateau is wanted here, so the cap is 0 and the total stays
        // 0. A plateau that reaches 64 pixels from the peak is dropped.
        Flood::Result f = m.Fill.Core(b, x, y, static_cast<uint32_t>(static_cast<float>(v) * 0.98f), 0);
        if (!f.Ok) return std::nullopt;
        x0 = f.MinX, x1 = f.MaxX, y0 = f.MinY, y1 = f.MaxY;
    }

    // Local background from the border of the box grown by 4.
    m.Ring.clear();
    // Full rows at top and bottom, two pixels on the rows between, clipped to the picture. A
    // one-pixel box away from the edges gives 9 + 9 + 14 = 32 samples. If the grown box passes all
    // four edges the ring is empty and Median returns 0.
    for (int yy = std::max(y0 - 4, 0); yy <= std::min(y1 + 4, b.H - 1); ++yy) {
        if (yy == y0 - 4 || yy == y1 + 4) {
            for (int xx = std::max(x0 - 4, 0); xx <= std::min(x1 + 4, b.W - 1); ++xx)
                m.Ring.push_back(static_cast<float>(b.At(xx, yy)));
        } else {
            if (x0 - 4 >= 0) m.Ring.push_back(static_cast<float>(b.At(x0 - 4, yy)));
            if (x1 + 4 < b.W) m.Ring.push_back(static_cast<float>(b.At(x1 + 4, yy)));
        }
    }
    const float bg = SolverExtractor::Median(m.Ring);

    const float cut = m.Sigma * noise + bg;
    int above = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (static_cast<float>(b.At(x + dx, y + dy)) > cut) ++above;
    const float fv = static_cast<float>(v);
    // The count includes the peak itself. With sigma 5, noise 10 and background 400 the cut is
    // 450: a peak of 480 needs two bright neighbours, while one above 500 needs one. The negated
    // comparisons also reject NaN.
    if (!(fv > cut) || above < 2 || !(above >= 3 || fv > 2 * m.Sigma * noise + bg)) return std::nullopt;

    const int xa = std::max(x0 - 2, 0), xb = std::min(x1 + 2, b.W - 1);
    const int ya = std::max(y0 - 2, 0), yb = std::min(y1 + 2, b.H - 1);
    double s = 0, sx = 0, sy = 0;
    for (int yy = ya; yy <= yb; ++yy)
        for (int xx = xa; xx <= xb; ++xx) {
            const double d = static_cast<double>(b.At(xx, yy)) - bg;
            // Skipping pixels at or below the background keeps the weights positive, so the
            // centroid cannot leave the box.
            if (d <= 0) continue;
            s += d;
            sx += d * xx;
            sy += d * yy;
        }
    if (!(s > 0)) return std::nullopt;
    c.X = sx / s;
    c.Y = sy / s;
    // A single-pixel peak away from the edges has a 5×5 box, so R = 0.5 · 4 + 1 = 3.
    c.R = 0.5 * std::max(xb - xa, yb - ya) + 1;
    if (!c.Sat) {
        c.Flux = s;
    } else {
        // A saturated core hides its flux: combine the excess over the sky with the filled area.
        double e = 0;
        for (int yy = ya; yy <= yb; ++yy)
            for (int xx = xa; xx <= xb; ++xx) e += std::max(0.0, static_cast<double>(b.At(xx, yy)) - level);
        // Taking the minimum with v keeps the fill's floor from rising above its own seed.
        Flood::Result f = m.Fill.Core(b, x, y, std::min(m.FloodFloor, v), std::min(m.FloodCap, v));
        // A fill that ran too far counts as 1, leaving the square root of the excess alone. With e
        // = 10000 and a total of 400 the flux is 2000.
        const double t = f.Ok ? std::max(f.Total, 1.0) : 1.0;
        c.Flux = std::sqrt(e * t);
    }
    // Peak comes from the full-resolution pixels, over the binned pixel and one binned pixel
    // around it: x = 10 covers columns 18 to 23.
    uint16_t peak = 0;
    for (int yy = std::max(2 * y - 2, 0); yy <= std::min(2 * y + 3, m.Height - 1); ++yy)
        for (int xx = std::max(2 * x - 2, 0); xx <= std::min(2 * x + 3, m.Width - 1); ++xx)
            peak = std::max(peak, m.Pixels[static_cast<size_t>(yy) * m.Width + xx]);
    c.Peak = peak;
    return c;
}

}  // namespace

float SolverExtractor::Median(std::vector<float>& values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median distance from a centre the caller supplies. The values stay as they are, and scratch is
// overwritten and sorted.
float SolverExtractor::Mad(const std::vector<float>& values, std::vector<float>& scratch, float centre) {
    scratch.clear();
    for (float v : values) scratch.push_back(std::fabs(v - centre));
    return Median(scratch);
}

// One round of clipping at three deviations, which sorts and may shorten the caller's list. For
// 10, 11, 12, 13, 100 the median is 12 and the spread 1.48, so 100 goes and the result stays 12. A
// zero spread skips the step, which would otherwise erase all values different from the median.
float SolverExtractor::ClippedMedian(std::vector<float>& values, std::vector<float>& scratch) {
    float m = Median(values);
    const float s = 1.4826f * Mad(values, scratch, m);
    if (s > 0) {
        const size_t before = values.size();
        std::erase_if(values, [&](float v) { return !(std::fabs(v - m) <= 3 * s); });
        if (values.size() != before && !values.empty()) m = Median(values);
    }
    return m;
}

// Passes through p1 at t = 0 and p2 at t = 1, while p0 and p3 shape the slopes. A t outside that
// range extends the same cubic.
float SolverExtractor::CatmullRom(float p0, float p1, float p2, float p3, float t) {
    return 0.5f * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                   (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
}

float SolverExtractor::Interp(int n, const std::function<float(int)>& get, float x) {
    if (n < 2) return get(0);
    const int i = static_cast<int>(std::clamp(x, 0.0f, static_cast<float>(n - 2)));
    // The segment index is clamped but t is not, which is how positions outside the nodes
    // extrapolate.
    const float t = x - static_cast<float>(i);
    const float p1 = get(i), p2 = get(i + 1);
    // A missing outer node is continued as a parabola, or as a line when there are just two nodes.
    // Nodes 0, 1, 4 give 4 + 0 - 3 = 1 at position -1, as x² would.
    const float p0 = i > 0 ? get(i - 1) : (n == 2 ? 2 * p1 - p2 : get(2) + 3 * p1 - 3 * p2);
    const float p3 = i + 2 < n ? get(i + 2) : (n == 2 ? 2 * p2 - p1 : get(i - 1) + 3 * p2 - 3 * p1);
    return CatmullRom(p0, p1, p2, p3, t);
}

// The first of two close candidates wins, so the caller's sort order sets the priority. With radii
// 3 and 5, a distance of 4 is too close. Dropped candidates block nobody, since the comparison is
// with kept ones.
std::vector<SolverExtractor::Candidate> SolverExtractor::Select(const std::vector<Candidate>& candidates, int max) {
    std::vector<Candidate> kept;
    for (const Candidate& c : candidates) {
        if (static_cast<int>(kept.size()) >= max) break;
        bool isolated = true;
        for (const Candidate& k : kept)
            if (std::hypot(c.X - k.X, c.Y - k.Y) < std::max(c.R, k.R)) {
                isolated = false;
                break;
            }
        if (isolated) kept.push_back(c);
    }
    return kept;
}

std::string SolverExtractor::Candidate::Describe() const {
    using core::FormatShortest;
    return "Candidate { X = " + FormatShortest(X) + ", Y = " + FormatShortest(Y) + ", Flux = " + FormatShortest(Flux) +
           ", Sat = " + (Sat ? "True" : "False") + ", R = " + FormatShortest(R) + ", Peak = " + std::to_string(Peak) +
           " }";
}

std::optional<ExtractedStars> SolverExtractor::Extract(std::span<const uint16_t> pixels, int width, int height,
                                                       int maxStars, int tileSize, float sigma) {
    // The 64-bit product cannot overflow for two int sizes. The minimum of 16 leaves at least 8
    // binned pixels each way, which the knots and the neighbour tests rely on.
    if (width < 16 || height < 16 || static_cast<int64_t>(width) * height != static_cast<int64_t>(pixels.size()))
        return std::nullopt;
    sigma = std::isnan(sigma) ? 5.0f : std::clamp(sigma, 0.0f, 1e9f);
    const int tile = std::clamp(tileSize, 4, 65536);

    Binned b;
    // An odd last column or row is left out: width 17 gives 8 binned columns.
    b.W = width / 2;
    b.H = height / 2;
    b.Values.resize(static_cast<size_t>(b.W) * b.H);
    // Rows can run in parallel because each writes only its own part of Values. Four 16-bit
    // samples sum to at most 262140, well within 32 bits.
    tbb::parallel_for(0, b.H, [&](int y) {
        const uint16_t* r0 = pixels.data() + static_cast<size_t>(2 * y) * width;
        const uint16_t* r1 = r0 + width;
        uint32_t* out = b.Values.data() + static_cast<size_t>(y) * b.W;
        for (int x = 0; x < b.W; ++x)
            out[x] = uint32_t{r0[2 * x]} + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1];
    });
    const uint32_t top = *std::max_element(b.Values.begin(), b.Values.end());
    // Saturation is relative to the brightest binned pixel: a top of 200000 gives a level near
    // 196000 and a fill floor near 180000. The minimum of 1 keeps a black picture from counting as
    // saturated.
    const float satLevel = std::max(1.0f, 0.98f * static_cast<float>(top));
    const uint32_t floodFloor = static_cast<uint32_t>(0.9f * static_cast<float>(top));
    const uint32_t floodCap = static_cast<uint32_t>(satLevel);

    Background background(b.W, b.H, tile);
    {
        std::vector<float> h, v, res, scratch;
        for (int r = 0; r < background.TilesY; ++r) background.EstimateRow(b, r, h, v, res, scratch);
    }
    background.Finish();
    const Knots knots(background, b.W, b.H, sigma);

    Flood flood;
    std::vector<float> ring;
    MeasureContext mc{b, pixels, width, height, satLevel, floodFloor, floodCap, sigma, flood, ring};
    std::vector<Candidate> candidates;
    Row threshold, noise, level;
    // The border rows are left out, and the x limits below leave out the border columns, because
    // the neighbour tests and Measure read one pixel in each direction.
    for (int y = 1; y <= b.H - 2; ++y) {
        knots.RowAt(y, threshold, noise, level);
        const uint32_t* row = b.Values.data() + static_cast<size_t>(y) * b.W;
        const uint32_t* above = row - b.W;
        const uint32_t* below = row + b.W;
        for (int k = 0; k + 1 < knots.KnotsX; ++k) {
            const int sx = 8 * k, ex = std::min(b.W - 1, 8 * k + 8);
            const int first = std::max(sx, 1);
            // The threshold is linear between two knots, so its smaller end bounds it from below.
            // A span with no pixel above that can be skipped without computing the cut per pixel.
            const uint32_t floor = ToUnsigned(std::min(threshold[k], threshold[k + 1]));
            bool any = false;
            for (int x = first; x < ex && !any; ++x) any = row[x] > floor;
            if (!any) continue;
            const float step = 1.0f / static_cast<float>(ex - sx);
            for (int x = first; x < ex; ++x) {
                const float t = static_cast<float>(x - sx) * step;
                const uint32_t cut = ToUnsigned(threshold[k] + t * (threshold[k + 1] - threshold[k]));
                const uint32_t v = row[x];
                // Truncating the cut does not change the test for whole values: a threshold of
                // 450.7 becomes 450, and 451 is the first value to pass either way.
                if (v <= cut) continue;
                // Strictly above the neighbours before it, at least those after: a flat top is one peak.
                if (!(v > above[x - 1] && v > above[x] && v > above[x + 1] && v > row[x - 1])) continue;
                if (!(v >= row[x + 1] && v >= below[x - 1] && v >= below[x] && v >= below[x + 1])) continue;
                // A peak with no neighbour above the cut, such as a single hot pixel, ends here
                // before the costlier Measure.
                if (!(above[x - 1] > cut || above[x] > cut || above[x + 1] > cut || row[x - 1] > cut ||
                      row[x + 1] > cut || below[x - 1] > cut || below[x] > cut || below[x + 1] > cut))
                    continue;
                const float n = noise[k] + t * (noise[k + 1] - noise[k]);
                const float l = level[k] + t * (level[k + 1] - level[k]);
                if (auto c = Measure(mc, x, y, v, n, l)) candidates.push_back(*c);
            }
        }
    }

    ExtractedStars result;
    const int limit = std::max(maxStars, 0);
    // Saturated candidates come first, then falling flux. The stable sort leaves ties in scan
    // order, so equal input gives equal output.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.Sat != b.Sat) return a.Sat;
        return a.Flux > b.Flux;
    });
    double brightest = 0;
    for (const Candidate& c : candidates)
        if (!c.Sat) {
            brightest = c.Flux;
            break;
        }
    // Adding the brightest unsaturated flux keeps saturated stars on top in the reported values
    // too. A binned pixel covers two full ones, so its centre X = 10 lies at 2 · 10 + 0.5 = 20.5.
    for (const Candidate& c : Select(candidates, limit))
        result.ByFlux.push_back({2 * c.X + 0.5, 2 * c.Y + 0.5, c.Sat ? brightest + c.Flux : c.Flux});

    double maxFlux = 1;
    for (const Candidate& c : candidates) maxFlux = std::max(maxFlux, c.Flux);
    // The flux adds at most 0.5 to a whole-number peak, so it only orders equal peaks: 1000 with
    // the largest flux gives 1000.5, still below 1001. Starting maxFlux at 1 avoids a division by
    // zero.
    auto key = [&](const Candidate& c) { return c.Peak + 0.5 * std::clamp(c.Flux / maxFlux, 0.0, 1.0); };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Candidate& a, const Candidate& b) { return key(a) > key(b); });
    for (const Candidate& c : Select(candidates, limit)) result.ByPeak.push_back({2 * c.X + 0.5, 2 * c.Y + 0.5, key(c)});

    std::vector<float> levels = background.Level, noises = background.Noise;
    // A binned value is the sum of four pixels, so the level per pixel is a quarter. Independent
    // noise only doubles in such a sum, hence the factor 0.5 below.
    result.Background = 0.25f * Median(levels);
    result.Noise = 0.5f * Median(noises);
    return result;
}

}  // namespace halvora::engine::solve
