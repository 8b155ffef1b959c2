/*
 * Estimates the level of the dark sky and uses it to shift a picture back to an earlier level or
 * to cut a faint pedestal from star layers. The measuring functions share one scheme: lay a grid
 * of cells over the plane, take a low quantile in each, then combine the darkest cells, so that
 * stars and bright objects weigh little. A level of 0 doubles as "not measured", and the helpers
 * that shift and subtract do nothing when given it. No state is kept between calls.
 */
#include "engine/edit/tools/SkyLevels.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/edit/tools/OutsideRun.h"

namespace halvora::engine::edit {

namespace {

constexpr int kCells = 8;
// Cells with fewer usable samples, such as those on a black border, are left out of the
// measurement.
constexpr size_t kCellMinimum = 24;

// The bounds are half-open: X1 and Y1 lie just outside the cell.
struct Cell {
    int32_t X0, X1, Y0, Y1, Step;
};

// The 8 × 8 measuring grid inside margins of 5 % (at least 2 samples), row by row; each cell is
// sampled with a step that yields about 600 samples whatever the picture size.
std::vector<Cell> Grid(int32_t width, int32_t height) {
    // A 6000 × 4000 picture gets margins of 300 and 200, which leaves 5400 × 3600 and cells of 675
    // × 450.
    const int64_t mx = std::max<int64_t>(2, width / 20);
    const int64_t my = std::max<int64_t>(2, height / 20);
    const int64_t iw = std::max<int64_t>(1, width - 2 * mx);
    const int64_t ih = std::max<int64_t>(1, height - 2 * my);
    std::vector<Cell> cells;
    cells.reserve(kCells * kCells);
    for (int i = 0; i < kCells; ++i) {
        for (int j = 0; j < kCells; ++j) {
            Cell c;
            // Multiplying before dividing makes each cell end where the next one begins, so a size
            // that 8 does not divide leaves no gap.
            c.Y0 = static_cast<int32_t>(my + ih * i / kCells);
            c.Y1 = static_cast<int32_t>(my + ih * (i + 1) / kCells);
            c.X0 = static_cast<int32_t>(mx + iw * j / kCells);
            c.X1 = static_cast<int32_t>(mx + iw * (j + 1) / kCells);
            const int64_t area = int64_t(c.X1 - c.X0) * int64_t(c.Y1 - c.Y0);
            // For 675 × 450, 303750 / 600 is 506, whose root truncates to 22; that gives 31 × 21 =
            // 651 positions. Small cells get a step of 1.
            c.Step = std::max<int32_t>(1, static_cast<int32_t>(std::sqrt(static_cast<double>(area / 600))));
            // A tiny picture's grid may reach past its edge: those parts hold no samples.
            c.X1 = std::min(c.X1, width);
            c.Y1 = std::min(c.Y1, height);
            cells.push_back(c);
        }
    }
    return cells;
}

// Visits the sample positions of one cell.
template <class Visit>
void ForEachSample(const Cell& c, int32_t width, Visit&& visit) {
    for (int32_t y = c.Y0; y < c.Y1; y += c.Step)
        for (int32_t x = c.X0; x < c.X1; x += c.Step) visit(size_t(y) * size_t(width) + size_t(x));
}

bool Fits(const std::vector<float>& plane, int32_t width, int32_t height) {
    return width > 0 && height > 0 && plane.size() >= size_t(width) * size_t(height);
}

void SubtractThreshold(std::vector<float>& plane, double threshold) {
    // Written as a negation so that a NaN threshold is refused as well.
    if (!(threshold > 0)) return;
    const float t = static_cast<float>(threshold);
    for (float& v : plane) {
        const float d = v - t;
        // Samples at or below the threshold become 0, and so do non-finite ones. What lies above
        // loses the same amount, so there is no jump at the threshold.
        v = (std::isfinite(d) && d > 0) ? d : 0.0f;
    }
}

void ShiftValid(std::vector<float>& plane, double before, double now) {
    // A level of 0 means no sky was measured; taking it at face value would shift the plane by its
    // whole sky level.
    if (!(before > 0) || !(now > 0)) return;
    const float shift = static_cast<float>(before - now);
    if (std::fabs(shift) < 1e-7f) return;
    // Blank samples keep their 0, so later steps can still tell them from data.
    for (float& v : plane)
        if (outside::IsValid(v)) v += shift;
}

}  // namespace

// The result is a mean over dark cells, each represented by its lower quartile.
double SkyLevels::DarkSkyMedian(const std::vector<float>& plane, int32_t width, int32_t height) {
    if (!Fits(plane, width, height)) return 0;
    std::vector<double> levels;
    std::vector<float> samples;
    samples.reserve(650);
    for (const Cell& c : Grid(width, height)) {
        samples.clear();
        ForEachSample(c, width, [&](size_t k) {
            if (outside::IsValid(plane[k])) samples.push_back(plane[k]);
        });
        if (samples.size() < kCellMinimum) continue;
        std::sort(samples.begin(), samples.end());
        // The lower quartile stays on the sky even when stars fill half of the cell.
        levels.push_back(samples[samples.size() / 4]);
    }
    // Too few cells for a useful ranking, as in a tiny or mostly blank picture, so the whole plane
    // is sampled.
    if (levels.size() < 8) return outside::SampledMedian(plane, false);
    std::sort(levels.begin(), levels.end());
    const size_t n = levels.size();
    // The very darkest cells are passed over as possible outliers. With 64 cells it skips 4 and
    // averages the next 16; with 8 it skips 1 and averages 2.
    const size_t skip = std::max<size_t>(1, n / 16);
    const size_t take = std::max<size_t>(2, n / 4);
    double sum = 0;
    size_t used = 0;
    for (size_t i = skip; i < n && used < take; ++i, ++used) sum += levels[i];
    return used > 0 ? sum / double(used) : 0;
}

std::array<double, 3> SkyLevels::JointDarkSkyMedians(const std::vector<float>& red, const std::vector<float>& green,
                                                      const std::vector<float>& blue, int32_t width, int32_t height) {
    if (!Fits(red, width, height) || !Fits(green, width, height) || !Fits(blue, width, height)) return {0, 0, 0};
    struct Level {
        double Luminance, R, G, B;
    };
    std::vector<Level> levels;
    std::array<std::vector<float>, 3> samples;
    for (auto& s : samples) s.reserve(650);
    for (const Cell& c : Grid(width, height)) {
        for (auto& s : samples) s.clear();
        ForEachSample(c, width, [&](size_t k) {
            // A position counts only when it is valid in all three planes, so their quantiles rest
            // on the same places.
            if (outside::IsValid(red[k]) && outside::IsValid(green[k]) && outside::IsValid(blue[k])) {
                samples[0].push_back(red[k]);
                samples[1].push_back(green[k]);
                samples[2].push_back(blue[k]);
            }
        });
        if (samples[0].size() < kCellMinimum) continue;
        double v[3];
        for (int p = 0; p < 3; ++p) {
            std::sort(samples[p].begin(), samples[p].end());
            v[p] = samples[p][samples[p].size() / 4];
        }
        // The Rec. 709 luminance weights serve the ranking only; the averages below use the
        // channel levels.
        levels.push_back({0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2], v[0], v[1], v[2]});
    }
    // In this fallback each channel is measured by itself, so the three levels may rest on
    // different parts of the picture.
    if (levels.size() < 8)
        return {DarkSkyMedian(red, width, height), DarkSkyMedian(green, width, height),
                DarkSkyMedian(blue, width, height)};
    // Ranking by one common value picks the same cells for all channels. Sorting each channel
    // alone could mix cells and give a sky colour that occurs nowhere.
    std::stable_sort(levels.begin(), levels.end(),
                     [](const Level& a, const Level& b) { return a.Luminance < b.Luminance; });
    const size_t n = levels.size();
    const size_t skip = std::max<size_t>(1, n / 16);
    // A narrower choice than in DarkSkyMedian: 64 cells skip 4 and average 6.
    const size_t take = std::max<size_t>(2, n / 10);
    double sum[3] = {0, 0, 0};
    size_t used = 0;
    for (size_t i = skip; i < n && used < take; ++i, ++used) {
        sum[0] += levels[i].R;
        sum[1] += levels[i].G;
        sum[2] += levels[i].B;
    }
    if (used == 0) return {0, 0, 0};
    return {sum[0] / double(used), sum[1] / double(used), sum[2] / double(used)};
}

std::pair<double, double> SkyLevels::DarkSkyMedianAndSigma(const std::vector<float>& plane, int32_t width,
                                                           int32_t height) {
    if (!Fits(plane, width, height)) return {0, 0};
    struct Counted {
        double Level;
        std::vector<float> Samples;
    };
    std::vector<Counted> cells;
    for (const Cell& c : Grid(width, height)) {
        std::vector<float> samples;
        samples.reserve(650);
        ForEachSample(c, width, [&](size_t k) {
            const float v = plane[k];
            // Zeros count here, unlike in DarkSkyMedian, because in a star layer black is a true
            // reading.
            if (std::isfinite(v) && v >= 0) samples.push_back(v);
        });
        if (samples.size() < kCellMinimum) continue;
        std::sort(samples.begin(), samples.end());
        const double level = samples[static_cast<size_t>(double(samples.size()) * 0.2)];
        cells.push_back({level, std::move(samples)});
    }
    if (cells.empty()) return {0, 0};
    std::stable_sort(cells.begin(), cells.end(), [](const Counted& a, const Counted& b) { return a.Level < b.Level; });
    // The darkest quarter, but two cells where there are that many: 64 cells give 16, 5 give 2, 1
    // gives 1.
    const size_t taken = std::min(cells.size(), std::max<size_t>(2, cells.size() / 4));
    std::vector<double> pool;
    for (size_t i = 0; i < taken; ++i) {
        const auto& s = cells[i].Samples;
        // The samples are sorted, so this keeps the fainter 60 % and leaves star light out; a cell
        // of 24 contributes 14.
        const size_t k = std::min(s.size(), std::max<size_t>(12, static_cast<size_t>(double(s.size()) * 0.6)));
        pool.insert(pool.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(k));
    }
    std::sort(pool.begin(), pool.end());
    const double m = pool[pool.size() / 2];
    std::vector<double> deviations(pool.size());
    for (size_t i = 0; i < pool.size(); ++i) deviations[i] = std::fabs(pool[i] - m);
    std::sort(deviations.begin(), deviations.end());
    // The factor 1.4826 turns a median absolute deviation into a standard deviation for normally
    // distributed noise.
    return {m, 1.4826 * deviations[deviations.size() / 2]};
}

void SkyLevels::RestoreSkyMedians(std::vector<std::vector<float>>& planes, const std::array<double, 3>& before,
                                  int32_t width, int32_t height) {
    if (planes.size() != 3) return;
    // The earlier levels have to come from this same function; levels measured another way would
    // add a false shift.
    const auto now = JointDarkSkyMedians(planes[0], planes[1], planes[2], width, height);
    for (size_t p = 0; p < 3; ++p) ShiftValid(planes[p], before[p], now[p]);
}

void SkyLevels::RestoreSkies(std::vector<std::vector<float>>& planes, const std::vector<double>& before,
                             int32_t width, int32_t height) {
    // Planes and levels are paired by index, and a surplus on either side is ignored.
    for (size_t p = 0; p < planes.size() && p < before.size(); ++p)
        ShiftValid(planes[p], before[p], DarkSkyMedian(planes[p], width, height));
}

void SkyLevels::ZeroStarsBackgroundPedestal(std::vector<std::vector<float>>& stars, int32_t width, int32_t height) {
    for (auto& plane : stars) {
        const auto [m, s] = DarkSkyMedianAndSigma(plane, width, height);
        double t = m + 1.5 * s;
        const size_t n = plane.size();
        const size_t stride = std::max<size_t>(1, n / 100000);
        std::vector<float> samples;
        for (size_t i = 0; i < n; i += stride)
            if (std::isfinite(plane[i]) && plane[i] >= 0) samples.push_back(plane[i]);
        // A second estimate over the whole plane can only raise the threshold; under 64 samples it
        // is too coarse and the grid's value stands.
        if (samples.size() >= 64) {
            std::sort(samples.begin(), samples.end());
            const size_t c = samples.size();
            const double med = samples[c / 2];
            const double q25 = samples[c / 4];
            const double q65 = samples[static_cast<size_t>(double(c) * 0.65)];
            // The spread is read from both sides of the median, and the larger one counts. With
            // med 0.010, q25 0.008 and q65 0.011 it is max(0.002, 0.00075) = 0.002, so the
            // threshold is at least 0.010 + 2.66868 × 0.002, about 0.0153.
            t = std::max(t, med + 1.4826 * 1.8 * std::max(med - q25, 0.75 * (q65 - med)));
        }
        SubtractThreshold(plane, t);
    }
}

void SkyLevels::ZeroStarsPedestal(std::vector<std::vector<float>>& stars, int32_t width, int32_t height) {
    // Subtracts the bare sky level with no margin for noise, so it cuts less deeply than a
    // threshold raised by the noise would.
    for (auto& plane : stars) SubtractThreshold(plane, DarkSkyMedian(plane, width, height));
}

}  // namespace halvora::engine::edit
