#include "engine/stacking/colour/NarrowbandBlend.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "core/Error.h"
#include "core/Limits.h"
#include "frames/ColourRender.h"
#include "frames/FreshArray.h"
#include "frames/ScratchBuffers.h"
#include "engine/stacking/WideLanes.h"
#include "engine/stacking/colour/NarrowbandDetail.h"

namespace halvora::engine::stacking {

namespace narrowband {

void CheckPlanes(std::span<const std::span<const float>> planes, int32_t width, int32_t height) {
    const auto area = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!area || width <= 0 || height <= 0) throw ArgumentError("The picture size is not valid.");
    for (const auto& plane : planes)
        if (int64_t(plane.size()) != *area)
            throw ArgumentError("Every plane must hold width × height samples of the picture it belongs to.");
}

}  // namespace narrowband

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Measures every cell of the 8 × 8 grid, cells in parallel: measure(x0, x1, y0, y1, step) gives
// an optional result, and the results come back in grid order. The last row and column of cells
// reach the plane's edge; the step keeps a cell near `target` samples.
template <class Measure>
auto MeasureCells(int32_t width, int32_t height, double target, Measure&& measure) {
    struct Rect {
        int32_t X0, X1, Y0, Y1, Step;
    };
    std::vector<Rect> rects;
    const int32_t cw = std::max(1, width / 8), ch = std::max(1, height / 8);
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t y0 = std::min(height, i * ch), y1 = i == 7 ? height : std::min(height, (i + 1) * ch);
        for (int32_t j = 0; j < 8; ++j) {
            const int32_t x0 = std::min(width, j * cw), x1 = j == 7 ? width : std::min(width, (j + 1) * cw);
            if (x1 <= x0 || y1 <= y0) continue;
            const double cellArea = double(x1 - x0) * double(y1 - y0);
            rects.push_back({x0, x1, y0, y1, std::max(1, int32_t(std::floor(std::sqrt(cellArea / target))))});
        }
    }
    using Result = typename std::invoke_result_t<Measure&, int32_t, int32_t, int32_t, int32_t, int32_t>::value_type;
    std::vector<std::optional<Result>> slots(rects.size());
    tbb::parallel_for(size_t(0), rects.size(), [&](size_t k) {
        const Rect& r = rects[k];
        slots[k] = measure(r.X0, r.X1, r.Y0, r.Y1, r.Step);
    });
    std::vector<Result> results;
    for (auto& slot : slots)
        if (slot) results.push_back(std::move(*slot));
    return results;
}

// The element at index count / 2 of the sorted values (the values are reordered).
template <class T>
T MiddleOf(std::vector<T>& values) {
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct Cell {
    std::vector<float> Samples;
    double Level = 0;
};

// The cells of the grid that give at least 32 usable samples, darkest first.
std::vector<Cell> CellsOf(std::span<const float> plane, int32_t width, int32_t height) {
    const auto area = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!area) throw ArgumentError("The picture size is not valid.");
    if (int64_t(plane.size()) < *area) throw ArgumentError("A plane holds fewer values than its width and height say.");
    auto cells = MeasureCells(width, height, 4000.0, [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                                                         int32_t step) -> std::optional<Cell> {
        Cell cell;
        for (int32_t y = y0; y < y1; y += step) {
            const size_t row = size_t(y) * size_t(width);
            for (int32_t x = x0; x < x1; x += step) {
                const float v = plane[row + size_t(x)];
                if (v != 0 && std::isfinite(v)) cell.Samples.push_back(v);
            }
        }
        if (cell.Samples.size() < 32) return std::nullopt;
        cell.Level = MiddleOf(cell.Samples);
        return cell;
    });
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.Level < b.Level; });
    return cells;
}


}  // namespace

double NarrowbandBlend::MedianDeviation(std::span<const float> values, double centre) {
    if (values.empty()) return 0;
    std::vector<double> deviations(values.size());
    for (size_t i = 0; i < values.size(); ++i) deviations[i] = std::fabs(double(values[i]) - centre);
    return MiddleOf(deviations);
}

double NarrowbandBlend::SkyOf(std::span<const float> plane, int32_t width, int32_t height) {
    const std::vector<Cell> cells = CellsOf(plane, width, height);
    if (cells.empty()) return 0;
    const size_t n = std::max<size_t>(1, size_t(std::floor(0.35 * double(cells.size()))));
    const size_t first = cells.size() >= 8 ? 1 : 0;
    std::vector<float> pool;
    for (size_t c = first; c < std::min(cells.size(), first + n); ++c)
        pool.insert(pool.end(), cells[c].Samples.begin(), cells[c].Samples.end());
    if (pool.empty()) return 0;
    return MiddleOf(pool);
}

double NarrowbandBlend::Spread(std::span<const float> plane, int32_t width, int32_t height) {
    const std::vector<Cell> cells = CellsOf(plane, width, height);
    if (cells.empty()) return 0;
    const size_t keep = std::min(cells.size(), std::max<size_t>(4, cells.size() / 2));
    std::vector<double> noises;
    for (size_t c = 0; c < keep; ++c) noises.push_back(1.4826 * MedianDeviation(cells[c].Samples, cells[c].Level));
    return MiddleOf(noises);
}

namespace {

// The box smoothing's rows taken side by side, and its block of columns.
constexpr int32_t kBoxRows = 4;
constexpr int32_t kBoxBlock = 512;  // wide enough that each row visit reads whole pages

// N rows' running window sums along them, each row's own sum in the order a single row takes.
template <int32_t N>
void BoxRows(const float* const* rows, float* const* outs, int32_t width, int32_t radius, double scale) {
    const int32_t last = width - 1;
    const float* row[N];
    for (int32_t q = 0; q < N; ++q) row[q] = rows[q];
    const auto in = [&row](int32_t q, int32_t x) { return std::isfinite(row[q][x]) ? row[q][x] : 0.0f; };
    double sum[N] = {};
    for (int32_t q = 0; q < N; ++q)
        for (int32_t k = -radius; k <= radius; ++k) sum[q] += in(q, std::clamp(k, 0, last));
    for (int32_t x = 0; x < width; ++x) {
        const int32_t entering = std::min(x + radius + 1, last), leaving = std::max(x - radius, 0);
#pragma GCC unroll 4
        for (int32_t q = 0; q < N; ++q) {
            outs[q][x] = float(sum[q] * scale);
            sum[q] += double(in(q, entering) - in(q, leaving));
        }
    }
}

// One row of a block of columns: each column's output, then its sum moved down a row.
void BoxColumns(float* __restrict out, const float* __restrict entering, const float* __restrict leaving,
                double* __restrict sum, int32_t n, double scale) {
    for (int32_t c = 0; c < n; ++c) {
        out[c] = float(sum[c] * scale);
        sum[c] += double(entering[c] - leaving[c]);
    }
}

#ifdef HALVORA_WIDE_LANES
// BoxColumns of a whole block in eight-lane vectors: the same operations per column.
HALVORA_WIDE void BoxColumnsWide(float* __restrict out, const float* __restrict entering,
                                 const float* __restrict leaving, double* __restrict sum, double scale) {
    for (int32_t c = 0; c < kBoxBlock; ++c) {
        out[c] = float(sum[c] * scale);
        sum[c] += double(entering[c] - leaving[c]);
    }
}
#endif

}  // namespace

std::vector<float> NarrowbandBlend::SmoothBox(std::span<const float> plane, int32_t width, int32_t height,
                                              int32_t radius) {
    const std::span<const float> planes[] = {plane};
    narrowband::CheckPlanes(planes, width, height);
    radius = std::max(radius, 0);
    const double scale = 1.0 / double(2 * radius + 1);
    const size_t w = size_t(width);
    // The result is a fresh full-size array, its pages mapped by several threads, not by this one
    // alone. The row pass's array lives only for this call and every value of it is written, so
    // it is rented: a plan's sixteen smoothings would otherwise map and clear sixteen arrays.
    std::vector<float> across = ScratchBuffers::Rent(plane.size()), result = FreshArray<float>(plane.size());
    // Along rows: the window sum runs on, adding the entering sample and dropping the leaving one.
    // A NaN or infinite sample counts as 0 (no data): a running sum would otherwise carry it to
    // the end of its row and column. Each sum waits on the one before it, so four rows run side
    // by side, each with its own sum.
    const int32_t groups = (height + kBoxRows - 1) / kBoxRows;
    narrowband::ForRows(groups, [&](int32_t group) {
        const int32_t y0 = group * kBoxRows, count = std::min(kBoxRows, height - y0);
        const float* rows[kBoxRows];
        float* outs[kBoxRows];
        for (int32_t q = 0; q < count; ++q) {
            rows[q] = plane.data() + size_t(y0 + q) * w;
            outs[q] = across.data() + size_t(y0 + q) * w;
        }
        if (count == kBoxRows) {
            BoxRows<kBoxRows>(rows, outs, width, radius, scale);
        } else {
            for (int32_t q = 0; q < count; ++q) BoxRows<1>(rows + q, outs + q, width, radius, scale);
        }
    });
    // Down columns, a block of columns at a time so every row read is contiguous; each column's
    // arithmetic is the same as walking it alone.
    const int32_t blocks = (width + kBoxBlock - 1) / kBoxBlock;
#ifdef HALVORA_WIDE_LANES
    const bool wide = WideLanes::Active();
#endif
    tbb::parallel_for(0, blocks, [&](int32_t block) {
        const int32_t x0 = block * kBoxBlock, n = std::min(kBoxBlock, width - x0);
        const int32_t last = height - 1;
        std::array<double, kBoxBlock> sums{};
        for (int32_t k = -radius; k <= radius; ++k) {
            const float* row = across.data() + size_t(std::clamp(k, 0, last)) * w + size_t(x0);
            for (int32_t c = 0; c < n; ++c) sums[size_t(c)] += row[c];
        }
        double* __restrict sum = sums.data();
        for (int32_t y = 0; y < height; ++y) {
            float* out = result.data() + size_t(y) * w + size_t(x0);
            const float* entering = across.data() + size_t(std::min(y + radius + 1, last)) * w + size_t(x0);
            const float* leaving = across.data() + size_t(std::max(y - radius, 0)) * w + size_t(x0);
#ifdef HALVORA_WIDE_LANES
            if (wide && n == kBoxBlock) {
                BoxColumnsWide(out, entering, leaving, sum, scale);
                continue;
            }
#endif
            BoxColumns(out, entering, leaving, sum, n, scale);
        }
    });
    ScratchBuffers::Return(std::move(across));
    return result;
}

double NarrowbandBlend::EstimateContinuumRatio(std::span<const float> broad, std::span<const float> line,
                                               int32_t width, int32_t height, double broadSky, double lineSky) {
    const std::span<const float> planes[] = {broad, line};
    narrowband::CheckPlanes(planes, width, height);
    const double sB = Spread(broad, width, height), sL = Spread(line, width, height);
    if (!(sB > 0) || !(sL > 0)) return kNaN;
    const size_t count = size_t(width) * size_t(height);
    const size_t step = std::max<size_t>(1, count / 250000);
    std::vector<double> ratios;
    for (size_t i = 0; i < count; i += step) {
        const float b = broad[i], l = line[i];
        if (!std::isfinite(b) || !std::isfinite(l) || l == 0) continue;
        const double db = b - broadSky, dl = l - lineSky;
        if (db > 3 * sB && dl > 0) ratios.push_back(dl / db);
    }
    if (ratios.size() < 64) return kNaN;
    std::sort(ratios.begin(), ratios.end());
    return std::clamp(ratios[size_t(std::floor(0.35 * double(ratios.size())))], 0.01, 5.0);
}

double NarrowbandBlend::ContinuumRatio(std::span<const float> broad, std::span<const float> line, int32_t width,
                                       int32_t height, std::span<const Star> stars, double defaultRadius) {
    const std::span<const float> planes[] = {broad, line};
    narrowband::CheckPlanes(planes, width, height);
    std::vector<const Star*> usable;
    for (const Star& star : stars)
        if (!star.Saturated && star.Flux > 0) usable.push_back(&star);
    std::stable_sort(usable.begin(), usable.end(), [](const Star* a, const Star* b) { return a->Flux > b->Flux; });
    if (usable.size() > 300) usable.resize(300);
    std::vector<double> ratios;
    for (const Star* star : usable) {
        const double radius = star->Fwhm > 0 ? std::clamp(2 * star->Fwhm, 6.0, 20.0) : defaultRadius;
        const double b = ColourRender::ApertureFlux(broad, width, height, star->X, star->Y, radius);
        const double l = ColourRender::ApertureFlux(line, width, height, star->X, star->Y, radius);
        if (b > 0 && l > 0) ratios.push_back(l / b);
    }
    if (ratios.size() < 12) return kNaN;
    return MiddleOf(ratios);
}

std::array<double, 4> NarrowbandBlend::MeasureEmissionBackground(
    std::span<const float> excess, std::span<const float> fine, std::span<const float> medium,
    std::span<const float> continuumFine, std::span<const float> continuumMedium, int32_t width, int32_t height,
    double continuumWeight, double noise, double fineNoise, double mediumNoise) {
    const std::span<const float> planes[] = {excess, fine, medium, continuumFine, continuumMedium};
    narrowband::CheckPlanes(planes, width, height);
    // Per counting cell: the level of the medium residuals and the noise of each residual.
    struct Level {
        double Medium, Noise, Fine, Coarse;
    };
    const double w = continuumWeight;
    auto cells = MeasureCells(width, height, 2500.0, [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                                                         int32_t step) -> std::optional<Level> {
        std::vector<float> first, second, third;
        for (int32_t y = y0; y < y1; y += step) {
            for (int32_t x = x0; x < x1; x += step) {
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                const float e = excess[i], f = fine[i], m = medium[i], cf = continuumFine[i], cm = continuumMedium[i];
                if (!std::isfinite(e) || !std::isfinite(f) || !std::isfinite(m) || !std::isfinite(cf) ||
                    !std::isfinite(cm) || (e == 0 && cm == 0))
                    continue;
                first.push_back(float(e - w * std::max(double(cf), 0.0)));
                second.push_back(float(f - w * std::max(double(cf), 0.0)));
                third.push_back(float(m - w * std::max(double(cm), 0.0)));
            }
        }
        if (first.size() < 32) return std::nullopt;
        const auto noiseOf = [](std::vector<float>& values) {
            const double centre = MiddleOf(values);
            return 1.4826 * MedianDeviation(values, centre);
        };
        const double level = MiddleOf(third);
        const double n1 = noiseOf(first), n2 = noiseOf(second), n3 = noiseOf(third);
        return Level{level, n1, n2, n3};
    });
    if (cells.size() < 4) return {0, noise, fineNoise, mediumNoise};
    std::stable_sort(cells.begin(), cells.end(), [](const Level& a, const Level& b) { return a.Medium < b.Medium; });
    const size_t c = std::max<size_t>(4, size_t(std::floor(0.6 * double(cells.size()))));
    const size_t mid = c / 2;
    const double o = cells[mid].Medium;
    std::vector<double> deviations, n, p, r;
    for (size_t k = 0; k < c; ++k) {
        deviations.push_back(std::fabs(cells[k].Medium - o));
        n.push_back(cells[k].Noise), p.push_back(cells[k].Fine), r.push_back(cells[k].Coarse);
    }
    std::sort(deviations.begin(), deviations.end());
    const double t = 1.4826 * deviations[mid];
    const double background =
        std::max(0.0, cells[std::min(size_t(std::floor(0.65 * double(c))), cells.size() - 1)].Medium + 0.25 * t);
    const double N = MiddleOf(n), P = MiddleOf(p), R = MiddleOf(r);
    const double b0 = std::max(noise, std::hypot(N, t));
    return {background, b0, std::max({fineNoise, 0.55 * b0, std::hypot(P, t)}),
            std::max({mediumNoise, 0.42 * b0, std::hypot(R, t)})};
}

}  // namespace halvora::engine::stacking
