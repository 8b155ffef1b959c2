/*
 * Combines background maps cell by cell and separates a map from the smooth surface and reference
 * pattern underneath it. FitResidual does the larger part: it builds nine terms per valid cell,
 * gets their coefficients through Solve, refits without the highest cells and smooths what
 * remains. Median and FitResidual lean on Stats::Median for their medians. The functions keep no
 * state between calls.
 */
#include "measure/Grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include <Eigen/Dense>

#include "core/Error.h"
#include "core/NanOrder.h"
#include "core/Rounding.h"
#include "measure/Stats.h"

namespace halvora::engine {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

// The shape is stored as given, so the caller must pass values.size() equal to rows × cols.
std::shared_ptr<Grid> Grid::FromArray(std::vector<float> values, int rows, int cols) {
    auto grid = std::make_shared<Grid>();
    grid->Values = std::move(values);
    grid->Rows = rows;
    grid->Cols = cols;
    return grid;
}

// Places p on the scale 0 … n − 1 of sorted positions. For 10, 20, 30, 40 and p = 50 the position
// is 1.5, so the result is 20 + (30 − 20) × 0.5 = 25. NaN values sort to the front and so count as
// the lowest.
double GridOps::Percentile(std::span<const double> values, double p) {
    if (values.empty()) return 0;
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end(), core::NanFirstLess{});
    const double pos = (static_cast<double>(sorted.size()) - 1) * p / 100;
    // The negated test catches a NaN position as well as a negative one before the conversion to
    // size_t.
    if (!(pos >= 0)) return sorted.front();
    const size_t lo = static_cast<size_t>(std::floor(pos));
    const size_t hi = std::min(sorted.size() - 1, static_cast<size_t>(std::ceil(pos)));
    if (lo >= sorted.size()) return sorted.back();
    if (lo == hi) return sorted[lo];
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - static_cast<double>(lo));
}

std::shared_ptr<Grid> GridOps::Median(std::span<const std::shared_ptr<Grid>> grids) {
    if (grids.empty() || !grids[0]) throw ArgumentError("At least one background map is needed.");
    const Grid& first = *grids[0];
    for (const auto& g : grids) {
        if (!g || g->Values.size() != first.Values.size())
            throw ArgumentError("Background maps of different sizes cannot be combined.");
    }
    std::vector<float> out(first.Values.size());
    // Scratch for one cell across the grids, refilled for each i, so its order after the median
    // does not matter.
    std::vector<double> cell(grids.size());
    for (size_t i = 0; i < out.size(); ++i) {
        for (size_t g = 0; g < grids.size(); ++g) cell[g] = grids[g]->Values[i];
        out[i] = static_cast<float>(Stats::Median(cell.data(), static_cast<int64_t>(cell.size())));
    }
    return Grid::FromArray(std::move(out), first.Rows, first.Cols);
}

std::vector<double> GridOps::Solve(std::span<const double> a, std::span<const double> b) {
    const size_t n = b.size();
    if (n == 0 || a.size() != n * n) return std::vector<double>(n, 0.0);
    // b travels as an extra last column, so swaps and eliminations reach it together with a. For a
    // = {2, 1, 1, 3} and b = {3, 5} the rows end as {2, 0, 1.6} and {0, 2.5, 3.5}, giving x =
    // {0.8, 1.4}.
    const size_t w = n + 1;
    std::vector<double> m(n * w);
    for (size_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < n; ++c) m[r * w + c] = a[r * n + c];
        m[r * w + n] = b[r];
    }
    for (size_t i = 0; i < n; ++i) {
        size_t pivot = i;
        double best = std::fabs(m[i * w + i]);
        for (size_t r = i + 1; r < n; ++r) {
            const double v = std::fabs(m[r * w + i]);
            if (v > best) {
                best = v;
                pivot = r;
            }
        }
        // Negated so that a NaN pivot is rejected too. The zeros look like a genuine zero
        // solution, which is why FitResidual also examines its right side.
        if (!(best >= 1e-12)) return std::vector<double>(n, 0.0);
        if (pivot != i) {
            for (size_t l = 0; l < w; ++l) std::swap(m[i * w + l], m[pivot * w + l]);
        }
        // Clears column i above and below the pivot, so no back substitution is needed. The pivot
        // row is already zero left of i, hence l starts there.
        for (size_t k = 0; k < n; ++k) {
            if (k == i) continue;
            const double f = m[k * w + i] / m[i * w + i];
            for (size_t l = i; l < w; ++l) m[k * w + l] -= f * m[i * w + l];
        }
    }
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = m[i * w + n] / m[i * w + i];
    return x;
}

std::vector<double> GridOps::FitResidual(std::span<const double> v, std::span<const double> r, int rows,
                                         int cols) {
    const bool sized = rows > 0 && cols > 0 && v.size() == static_cast<size_t>(rows) * static_cast<size_t>(cols) &&
                       r.size() == v.size();
    std::vector<double> out(sized ? v.size() : v.size(), kNaN);
    if (!sized) return out;
    const size_t count = v.size();

    // Cell numbers that take part. Below, k is a position in this list: design and res1 are
    // indexed by k, while v and r need valid[k].
    std::vector<size_t> valid;
    for (size_t i = 0; i < count; ++i) {
        if (!std::isnan(v[i]) && !std::isnan(r[i])) valid.push_back(i);
    }
    if (valid.size() < 20) return out;

    std::vector<double> refValues;
    refValues.reserve(valid.size());
    for (size_t i : valid) refValues.push_back(r[i]);
    const double rm = Stats::Median(refValues.data(), static_cast<int64_t>(refValues.size()));

    const double cx = (cols - 1) / 2.0, cy = (rows - 1) / 2.0;
    auto usable = [&](int row, int col) {
        return row >= 0 && row < rows && col >= 0 && col < cols && !std::isnan(r[size_t(row) * cols + col]);
    };
    // Central difference of r, one-sided where a neighbour is off the map or NaN, and 0 where both
    // are. The cell itself must be valid, since its value is used unchecked.
    auto slope = [&](int row, int col, int dRow, int dCol) {
        const double here = r[size_t(row) * cols + col];
        const bool before = usable(row - dRow, col - dCol), after = usable(row + dRow, col + dCol);
        const double rb = before ? r[size_t(row - dRow) * cols + (col - dCol)] : 0;
        const double ra = after ? r[size_t(row + dRow) * cols + (col + dCol)] : 0;
        if (before && after) return (ra - rb) / 2;
        if (after) return ra - here;
        if (before) return here - rb;
        return 0.0;
    };
    using Design = std::array<double, 9>;
    std::vector<Design> design(valid.size());
    // Six terms form the quadratic surface, one scales r, and the two slopes let the fit absorb a
    // small shift between v and r. x and y run from −1 to 1 (5 columns: cx = 2, so column 0 gives
    // −1); the max keeps a single row or column from dividing by zero.
    for (size_t k = 0; k < valid.size(); ++k) {
        const int row = static_cast<int>(valid[k] / cols), col = static_cast<int>(valid[k] % cols);
        const double x = (col - cx) / std::max(1.0, cx);
        const double y = (row - cy) / std::max(1.0, cy);
        design[k] = {1, x, y, x * x, x * y, y * y, r[valid[k]] - rm, slope(row, col, 0, 1), slope(row, col, 1, 0)};
    }
    // Least squares through the normal equations: a sums the products of the terms, b the terms
    // times v, over the positions k in set.
    auto fit = [&](const std::vector<size_t>& set) {
        std::vector<double> a(81, 0.0), b(9, 0.0);
        for (size_t k : set) {
            const Design& d = design[k];
            for (int i = 0; i < 9; ++i) {
                for (int j = 0; j < 9; ++j) a[i * 9 + j] += d[i] * d[j];
                b[i] += d[i] * v[valid[k]];
            }
        }
        std::vector<double> c = Solve(a, b);
        // Zeros for a non-zero right side mean the terms are linearly dependent (a flat
        // reference map, say, makes the last three terms vanish). Zeros would leave the whole
        // background as "residual"; the least-squares fit with the dependent terms left out is
        // the surface actually wanted, and its residuals are the same whichever terms go.
        const bool zeros = std::all_of(c.begin(), c.end(), [](double x) { return x == 0; });
        const bool rightSide = std::any_of(b.begin(), b.end(), [](double x) { return x != 0; });
        if (zeros && rightSide) {
            const Eigen::Map<const Eigen::Matrix<double, 9, 9, Eigen::RowMajor>> m(a.data());
            const Eigen::Map<const Eigen::Matrix<double, 9, 1>> rhs(b.data());
            const Eigen::Matrix<double, 9, 1> x = m.completeOrthogonalDecomposition().solve(rhs);
            if (x.allFinite()) c.assign(x.data(), x.data() + 9);
        }
        return c;
    };
    auto residual = [&](const std::vector<double>& c, size_t k) {
        double s = 0;
        for (int i = 0; i < 9; ++i) s += design[k][i] * c[i];
        return v[valid[k]] - s;
    };

    std::vector<size_t> all(valid.size());
    std::iota(all.begin(), all.end(), size_t{0});
    const std::vector<double> c1 = fit(all);
    std::vector<double> res1(valid.size());
    for (size_t k = 0; k < valid.size(); ++k) res1[k] = residual(c1, k);
    // The sort uses signed residuals, so the cells dropped are those highest above the first
    // surface, and the second fit follows the lower background. At least 20 are kept: 100 valid
    // cells leave 80, 22 leave 20 rather than 18.
    std::vector<size_t> order = all;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return core::CompareNanFirst(res1[a], res1[b]) < 0;  // ties keep cell order
    });
    const size_t keep = std::min(order.size(), std::max<size_t>(20, static_cast<size_t>(core::RoundHalfEven(
                                                                          0.8 * static_cast<double>(order.size())))));
    order.resize(keep);
    const std::vector<double> c2 = fit(order);

    // The cells left out of the second fit get their residual here too; they were excluded only
    // from shaping the surface.
    std::vector<double> res(count, kNaN);
    for (size_t k = 0; k < valid.size(); ++k) res[valid[k]] = residual(c2, k);

    std::vector<double> window;
    window.reserve(9);
    // Reads res and writes out, so smoothed values do not feed into their neighbours. Windows
    // shrink at borders and around NaN cells; a corner has at most 4 values.
    for (size_t i : valid) {
        const int row = static_cast<int>(i / cols), col = static_cast<int>(i % cols);
        window.clear();
        for (int dr = -1; dr <= 1; ++dr) {
            for (int dc = -1; dc <= 1; ++dc) {
                const int rr = row + dr, cc = col + dc;
                if (rr < 0 || rr >= rows || cc < 0 || cc >= cols) continue;
                const double value = res[size_t(rr) * cols + cc];
                if (!std::isnan(value)) window.push_back(value);
            }
        }
        out[i] = Stats::Median(window.data(), static_cast<int64_t>(window.size()));
    }
    return out;
}

}  // namespace halvora::engine
