// The building blocks of the gradient fit: the cell grid, robust cell levels, the sky masks, the
// robust polynomial fit with its solver and the thin-plate-spline correction of its residuals.
#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "engine/stacking/mosaic/GradientFit.h"
#include "measure/SortedFloats.h"

namespace halvora::engine::stacking {

namespace {

// num / den rounded half to even, for non-negative integers.
int64_t DivideHalfEven(int64_t num, int64_t den) {
    // An exact tie goes to the even quotient: 5 / 2 gives q = 2, r = 1 and stays 2, while 7 / 2
    // gives q = 3 and becomes 4. The divisor must not be zero.
    const int64_t q = num / den, r = num % den;
    if (2 * r > den || (2 * r == den && (q & 1))) return q + 1;
    return q;
}

// NaN, infinities and exact zero count as missing data; negative values are accepted as sky.
bool IsSkySample(float v) { return std::isfinite(v) && v != 0.0f; }

// The robust level of a cell's values, sorted in place.
double RobustLevelOf(std::vector<float>& values, SortedFloats::Scratch& scratch);

// A cell covers the pixels edges[i] to edges[i + 1] − 1, so its centre is the mean of those two
// indices: edges 0 and 4 give 1.5. The edge list must hold at least one entry, or the size
// computation wraps around.
std::vector<double> Centres(const std::vector<int>& edges) {
    std::vector<double> centres(edges.size() - 1);
    for (size_t i = 0; i + 1 < edges.size(); ++i) centres[i] = (edges[i] + edges[i + 1] - 1) / 2.0;
    return centres;
}

}  // namespace

// Rows come first in the returned pair. A 6000 × 4000 picture gives 32 · 4000 / 6000 = 21.33, so
// 21 rows and 32 columns. The products are formed in 64 bits, and equal sides skip the division,
// so even 0 × 0 does not divide by zero.
std::pair<int, int> GradientFit::GridShape(int32_t width, int32_t height) {
    if (width < height) return {32, int(std::max<int64_t>(4, DivideHalfEven(32 * int64_t(width), height)))};
    if (height < width) return {int(std::max<int64_t>(4, DivideHalfEven(32 * int64_t(height), width))), 32};
    return {32, 32};
}

// Neighbouring cells share an edge, so each pixel belongs to exactly one cell, and the last edge
// equals the pixel count. For 100 pixels in 32 cells the edges start 0, 3, 6, 9, 12, the last from
// a tie at 12.5. With fewer pixels than cells some cells have no width.
std::vector<int> GradientFit::Edges(int32_t pixels, int cells) {
    std::vector<int> edges(size_t(cells) + 1);
    for (int i = 0; i <= cells; ++i) edges[i] = int(DivideHalfEven(int64_t(i) * pixels, cells));
    return edges;
}

// Takes cols before rows, the reverse of the pair GridShape returns. The plane must hold at least
// width × height values in row order.
GradientFit::Samples GradientFit::TileSamples(const std::vector<float>& plane, int32_t width, int32_t height,
                                              int cols, int rows, std::stop_token stop) {
    const auto xe = Edges(width, cols), ye = Edges(height, rows);
    Samples s;
    s.Rows = rows;
    s.Cols = cols;
    s.Sample.assign(size_t(rows) * cols, 0.0);
    s.Valid.assign(size_t(rows) * cols, 0);
    s.ColumnCentres = Centres(xe);
    s.RowCentres = Centres(ye);
    tbb::parallel_for(0, rows * cols, [&](int cell) {
        // After a stop request the remaining cells return at once and stay invalid. The exception
        // is raised only after the loop, so a half-filled grid never reaches the caller.
        if (stop.stop_requested()) return;
        const int r = cell / cols, c = cell % cols;
        const size_t area = size_t(xe[c + 1] - xe[c]) * size_t(ye[r + 1] - ye[r]);
        // A cell holds tens of thousands of values: each thread keeps its buffers from cell to cell.
        thread_local std::vector<float> values;
        thread_local SortedFloats::Scratch scratch;
        values.clear();
        values.reserve(area);
        for (int y = ye[r]; y < ye[r + 1]; ++y) {
            const float* row = plane.data() + size_t(y) * width;
            for (int x = xe[c]; x < xe[c + 1]; ++x)
                if (IsSkySample(row[x])) values.push_back(row[x]);
        }
        // A cell needs 16 usable values and 80 % coverage, so 100 × 100 pixels need 8000.
        // Otherwise it keeps sample 0 and valid 0, which also covers cells without area. Each task
        // writes only its own index, so no lock is needed.
        if (values.size() < 16 || double(values.size()) < 0.8 * double(area)) return;
        s.Sample[cell] = RobustLevelOf(values, scratch);
        s.Valid[cell] = 1;
    });
    if (stop.stop_requested()) throw CancelledError();
    return s;
}

// Works on the half-open range [begin, end) of values that are already sorted. An even count
// averages the two middle values in double; an empty range gives 0.
double GradientFit::Median(const float* sorted, size_t begin, size_t end) {
    const size_t n = end - begin;
    if (n == 0) return 0;
    const size_t mid = begin + n / 2;
    return n % 2 ? double(sorted[mid]) : (double(sorted[mid - 1]) + double(sorted[mid])) / 2;
}

// Sorts its own copy, so the caller's order survives. NaN must not be passed in, because it breaks
// the ordering std::sort relies on.
double GradientFit::Median(std::vector<double> values) {
    const size_t n = values.size();
    if (n == 0) return 0;
    std::sort(values.begin(), values.end());
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median absolute deviation times 1.4826 matches the standard deviation of normally
// distributed data. For 1, 2, 3, 4, 100 the median is 3, the deviations have median 1 and the
// result is 1.4826, so the outlier has no pull. Empty input gives 0.
double GradientFit::RobustSigma(const std::vector<double>& values) {
    const double m = Median(values);
    std::vector<double> dev(values.size());
    for (size_t i = 0; i < values.size(); ++i) dev[i] = std::fabs(values[i] - m);
    return 1.4826 * Median(std::move(dev));
}

// Takes a copy because the shared routine sorts in place. Unlike TileSamples it does not drop
// missing pixels first.
double GradientFit::RobustLevel(std::vector<float> values) {
    SortedFloats::Scratch scratch;
    return RobustLevelOf(values, scratch);
}

namespace {

// Once the values are sorted, clipping only moves the two ends lo and hi inward. Up to six rounds
// cut what lies beyond 2.5 sigma of the median, and the mean of the survivors is the level.
double RobustLevelOf(std::vector<float>& values, SortedFloats::Scratch& scratch) {
    SortedFloats::Sort(values.data(), values.size(), scratch);
    const size_t len = values.size();
    if (len == 0) return 0;
    // Clipping may not go below 16 values or 5 % of the cell: 10000 values keep at least 500.
    const double keepAtLeast = std::max(16.0, 0.05 * double(len));
    size_t lo = 0, hi = len;
    double m = GradientFit::Median(values.data(), lo, hi);
    for (int iteration = 0; iteration < 6; ++iteration) {
        const double s = 1.4826 * SortedFloats::DeviationMedian(values.data(), lo, hi, m);
        // A zero deviation means at least half of the range equals the median. Clipping on would
        // discard every value that differs from it, so the range stays as it is.
        if (!(s > 0)) break;
        const double low = m - 2.5 * s, high = m + 2.5 * s;
        size_t nlo = lo, nhi = hi;
        while (nlo < nhi && double(values[nlo]) < low) ++nlo;
        while (nhi > nlo && double(values[nhi - 1]) > high) --nhi;
        if (nlo == lo && nhi == hi) break;
        // Leaves before lo and hi are updated, so the last range that was large enough is the one
        // averaged.
        if (double(nhi - nlo) < keepAtLeast) break;
        lo = nlo;
        hi = nhi;
        m = GradientFit::Median(values.data(), lo, hi);
    }
    // The range cannot be empty here: it starts with at least one value and shrinks only while
    // enough remain.
    double sum = 0;
    for (size_t i = lo; i < hi; ++i) sum += values[i];
    return sum / double(hi - lo);
}

}  // namespace

int GradientFit::Count(const Mask& mask) {
    int n = 0;
    for (uint8_t m : mask) n += m != 0;
    return n;
}

// The result is packed, so its indices no longer correspond to cell indices.
std::vector<double> GradientFit::Cells(const std::vector<double>& samples, const Mask& mask) {
    std::vector<double> out;
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) out.push_back(samples[i]);
    return out;
}

// Marks the cells that stay close to a local dark envelope. Each cell's envelope is a low
// percentile of the window around it, capped and then smoothed; the cell is judged by how far its
// sample lies from that surface compared with the spread of all valid cells.
GradientFit::Mask GradientFit::EnvelopeMask(const std::vector<double>& samples, const Mask& valid, int rows,
                                            int cols) {
    // The window is about 22 % of the longer side and odd, so it is centred on its cell: 32 gives
    // 7.04, hence 7. On a short side of 4 it becomes 4 | 1 = 5, and the clamping below handles the
    // overhang.
    int w = std::max(3, int(std::nearbyint(0.22 * std::max(rows, cols))) | 1);
    if (w >= std::min(rows, cols)) w = std::min(rows, cols) | 1;
    const int h = w / 2;

    auto s = Cells(samples, valid);
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    const double med = n ? s[n / 2] : 0.0;
    const double p25 = n ? s[size_t(0.25 * double(n))] : med;
    // Estimates sigma from the dark side only, since the 8th percentile of a normal distribution
    // lies about 1.4 sigma below the median. Bright structure therefore hardly widens it. The tiny
    // floor keeps it positive when the cells are equal.
    const double spread =
        n <= 4 ? 1.0 : std::max(std::max(std::fabs(med), 1.0) * 1e-9, (med - s[size_t(0.08 * double(n))]) / 1.4);
    // Keeps the envelope from climbing onto structure that fills a whole window. With median 100,
    // 25th percentile 99 and 8th percentile 97.2 the spread is 2 and the cap 107.
    const double cap = p25 + 4 * spread;

    // Index of the 20th percentile in the window: 7 × 7 gives 48 · 0.2 = 9.6, so 10.
    const size_t pick = size_t(std::nearbyint((double(w) * w - 1) * 0.2));
    std::vector<double> envelope(size_t(rows) * cols), block(size_t(w) * w);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            size_t k = 0;
            for (int dr = -h; dr <= h; ++dr)
                for (int dc = -h; dc <= h; ++dc) {
                    // Border cells repeat past the edge and invalid cells count as the median, so
                    // the block always holds w × w values and pick stays in range.
                    const int rr = std::clamp(r + dr, 0, rows - 1), cc = std::clamp(c + dc, 0, cols - 1);
                    const size_t i = size_t(rr) * cols + cc;
                    block[k++] = valid[i] ? samples[i] : med;
                }
            std::nth_element(block.begin(), block.begin() + pick, block.end());
            envelope[size_t(r) * cols + c] = std::min(block[pick], cap);
        }
    std::vector<double> residual;
    std::vector<double> all(size_t(rows) * cols, 0.0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const size_t i = size_t(r) * cols + c;
            if (!valid[i]) continue;
            // Averaging the envelope over 3 × 3 cells softens the steps a percentile filter
            // leaves.
            double sum = 0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    sum += envelope[size_t(std::clamp(r + dr, 0, rows - 1)) * cols + std::clamp(c + dc, 0, cols - 1)];
            all[i] = samples[i] - sum / 9;
            residual.push_back(all[i]);
        }
    // A low-percentile envelope lies below typical sky, so residuals share an offset; subtracting
    // their median removes it before the limits apply.
    const double mr = Median(residual);
    const double t = std::max(RobustSigma(residual), std::max(std::fabs(med), 1.0) * 1e-9);
    Mask mask(valid.size(), 0);
    // The band is lopsided because nebulosity and stars only add light: with t = 2 and mr = 1,
    // residuals from −4 to 4 pass. Invalid cells hold a placeholder 0 in the residual grid, so the
    // valid test must stay.
    for (size_t i = 0; i < mask.size(); ++i) {
        const double d = all[i] - mr;
        mask[i] = valid[i] && d >= -2.5 * t && d <= 1.5 * t;
    }
    return mask;
}

// Gives up at the first plane with fewer than 8 valid cells, before the remaining planes are
// tiled.
std::optional<GradientFit::Mask> GradientFit::JointSkyMask(const PlaneSet& planes, int32_t width, int32_t height,
                                                           std::stop_token stop) {
    const auto [rows, cols] = GridShape(width, height);
    std::vector<Samples> samples;
    for (const auto& plane : planes) {
        samples.push_back(TileSamples(plane, width, height, cols, rows, stop));
        if (Count(samples.back().Valid) < 8) return std::nullopt;
    }
    return JointSkyMask(samples);
}

// A cell survives only if it is plain sky in each plane, so a nebula seen in one colour excludes
// it for all. All samples must come from the same grid, because the shape is read from the first.
std::optional<GradientFit::Mask> GradientFit::JointSkyMask(const std::vector<Samples>& planes) {
    if (planes.empty()) return std::nullopt;
    const int rows = planes[0].Rows, cols = planes[0].Cols;
    Mask mask(size_t(rows) * cols, 1);
    for (const Samples& s : planes) {
        if (Count(s.Valid) < 8) return std::nullopt;
        const Mask m = EnvelopeMask(s.Sample, s.Valid, rows, cols);
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = mask[i] && m[i];
    }
    // At least 6 cells and 5 % of the grid must remain: 32 × 32 cells need 52, as 51.2 is the
    // limit.
    if (double(Count(mask)) < std::max(6.0, 0.05 * rows * cols)) return std::nullopt;
    return mask;
}

// Each pair is (power of y, power of x). Degree 2 gives 1, x, x², y, xy, y². Evaluate walks the
// coefficients in this same order, so the two must change together.
std::vector<std::pair<int, int>> GradientFit::Terms(int degree) {
    std::vector<std::pair<int, int>> terms;
    for (int i = 0; i <= degree; ++i)
        for (int j = 0; j <= degree - i; ++j) terms.emplace_back(i, j);
    return terms;
}

// Powers are built up by multiplication along the loops. The coefficient list must hold (degree +
// 1)(degree + 2) / 2 entries.
double GradientFit::Evaluate(const std::vector<double>& coefficients, int degree, double x, double y) {
    double sum = 0;
    size_t k = 0;
    double yi = 1;
    for (int i = 0; i <= degree; ++i, yi *= y) {
        double xj = 1;
        for (int j = 0; j <= degree - i; ++j, xj *= x) sum += coefficients[k++] * yi * xj;
    }
    return sum;
}

// Alternates a least-squares fit with a new choice of inliers for up to six passes. Coordinates
// run from about −1 to 1, which keeps the powers of comparable size in the normal equations.
GradientFit::Polynomial GradientFit::FitPolynomial(const Samples& s, const Mask& mask, int32_t width,
                                                   int32_t height, int degree) {
    const auto terms = Terms(degree);
    const size_t T = terms.size(), cells = size_t(s.Rows) * s.Cols;
    std::vector<double> values(cells * T);
    for (int r = 0; r < s.Rows; ++r)
        for (int c = 0; c < s.Cols; ++c) {
            const double y = Normal(height, s.RowCentres[r]), x = Normal(width, s.ColumnCentres[c]);
            for (size_t k = 0; k < T; ++k)
                values[(size_t(r) * s.Cols + c) * T + k] =
                    std::pow(y, terms[k].first) * std::pow(x, terms[k].second);
        }
    auto eval = [&](const std::vector<double>& coef, size_t cell) {
        double v = 0;
        for (size_t k = 0; k < T; ++k) v += coef[k] * values[cell * T + k];
        return v;
    };
    Polynomial p;
    p.Degree = degree;
    p.Inliers = mask;
    for (int pass = 0; pass < 6; ++pass) {
        std::vector<double> a(T * T, 0.0), b(T, 0.0);
        for (size_t cell = 0; cell < cells; ++cell) {
            if (!p.Inliers[cell]) continue;
            const double* t = &values[cell * T];
            for (size_t k = 0; k < T; ++k) {
                b[k] += t[k] * s.Sample[cell];
                for (size_t l = 0; l < T; ++l) a[k * T + l] += t[k] * t[l];
            }
        }
        p.Coefficients = Solve(std::move(a), b);
        // Residuals are taken over the whole starting mask, not just the current inliers, so a
        // cell dropped in one pass can return in a later one.
        std::vector<double> residual(cells, 0.0), list;
        for (size_t cell = 0; cell < cells; ++cell)
            if (mask[cell]) {
                residual[cell] = s.Sample[cell] - eval(p.Coefficients, cell);
                list.push_back(residual[cell]);
            }
        if (list.size() < 4) break;
        // The floor keeps the limit above zero when the fit is exact and only rounding noise is
        // left.
        const double med = Median(list), limit = 2.5 * std::max(RobustSigma(list), 1e-12);
        Mask next(cells, 0);
        for (size_t cell = 0; cell < cells; ++cell) next[cell] = mask[cell] && std::fabs(residual[cell] - med) <= limit;
        // Stops when the choice has settled or would leave under two cells per term: degree 2 has
        // 6 terms and needs 12. Breaking before the assignment leaves the inliers as the set these
        // coefficients were fitted to.
        if (size_t(Count(next)) < std::max<size_t>(6, 2 * T) || next == p.Inliers) break;
        p.Inliers = std::move(next);
    }
    return p;
}

std::vector<double> GradientFit::Solve(std::vector<double> a, const std::vector<double>& b) {
    const size_t n = b.size(), w = n + 1;
    if (a.size() != n * n) throw ArgumentError("The matrix does not match the right-hand side.");
    // An all-zero system says nothing: every pivot is skipped and the answer is zero, rather than
    // the right-hand side blown up by the ridge term.
    if (std::all_of(a.begin(), a.end(), [](double v) { return v == 0; })) return std::vector<double>(n, 0.0);
    // The ridge scales with the largest diagonal entry but is at least 1e-9. It lets nearly
    // dependent terms be solved while barely moving a well-posed answer.
    double largest = 1;
    for (size_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(a[i * n + i]));
    const double lambda = 1e-9 * largest;
    std::vector<double> m(n * w);
    for (size_t i = 0; i < n; ++i) {
        std::copy(a.begin() + ptrdiff_t(i * n), a.begin() + ptrdiff_t(i * n + n), m.begin() + ptrdiff_t(i * w));
        m[i * w + i] += lambda;
        m[i * w + n] = b[i];
    }
    a.clear();
    for (size_t col = 0; col < n; ++col) {
        // Taking the largest entry as pivot is required, not just more accurate: the spline system
        // has zeros on its last three diagonal places.
        size_t p = col;
        for (size_t r = col + 1; r < n; ++r)
            if (std::fabs(m[r * w + col]) > std::fabs(m[p * w + col])) p = r;
        if (p != col) std::swap_ranges(m.begin() + ptrdiff_t(p * w), m.begin() + ptrdiff_t(p * w + w),
                                       m.begin() + ptrdiff_t(col * w));
        const double pivot = m[col * w + col];
        if (std::fabs(pivot) < 1e-300) continue;
        const double* prow = &m[col * w];
        // Each row is reduced on its own with the same arithmetic, so the parallel loop gives the
        // same bits as a serial one.
        auto reduce = [&](size_t r) {
            // The pivot row is only read during this step, which is what allows the other rows to
            // be reduced at the same time. Clearing above as well as below the diagonal makes back
            // substitution unnecessary.
            if (r == col) return;
            double* row = &m[r * w];
            const double f = row[col] / pivot;
            if (f == 0) return;
            for (size_t k = col; k < w; ++k) row[k] -= f * prow[k];
        };
        // The spline system has three more rows than inliers, so it runs in parallel from 93
        // inliers on; small polynomial systems stay serial.
        if (n >= 96) tbb::parallel_for(size_t(0), n, reduce);
        else for (size_t r = 0; r < n; ++r) reduce(r);
    }
    std::vector<double> x(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        const double d = m[i * w + i];
        // An unknown whose pivot vanished gets 0 instead of a division by almost nothing.
        x[i] = std::fabs(d) < 1e-300 ? 0.0 : m[i * w + n] / d;
    }
    return x;
}

namespace {

// The thin-plate kernel written for a squared distance, which saves the square root. Its limit at
// distance zero is 0, while computing it there would give 0 · −∞, a NaN.
double Phi(double d2) { return d2 > 1e-12 ? d2 * std::log(d2) : 0.0; }

}  // namespace

// Fits a smoothing spline to what the polynomial left over at the inliers, then evaluates it at
// every cell centre, excluded cells included. With fewer than 8 inliers the grid is all zeros but
// still full size.
std::vector<double> GradientFit::LocalCorrection(const Samples& s, const Mask& inliers,
                                                 const std::vector<double>& coefficients, int degree, int32_t width,
                                                 int32_t height) {
    const size_t cells = size_t(s.Rows) * s.Cols;
    std::vector<double> px, py, residual;
    for (int r = 0; r < s.Rows; ++r)
        for (int c = 0; c < s.Cols; ++c) {
            const size_t i = size_t(r) * s.Cols + c;
            if (!inliers[i]) continue;
            const double x = Normal(width, s.ColumnCentres[c]), y = Normal(height, s.RowCentres[r]);
            px.push_back(x);
            py.push_back(y);
            residual.push_back(s.Sample[i] - Evaluate(coefficients, degree, x, y));
        }
    const size_t n = px.size();
    std::vector<double> grid(cells, 0.0);
    if (n < 8) return grid;
    // Three extra unknowns carry a plane. Their right-hand sides stay 0, which forces the kernel
    // weights to sum to zero and to balance in x and y, so the kernel part cannot imitate a plane.
    const size_t m = n + 3;
    std::vector<double> a(m * m, 0.0), b(m, 0.0);
    // Every entry and every grid value is computed on its own, so rows can be made in parallel.
    tbb::parallel_for(size_t(0), n, [&](size_t i) {
        for (size_t j = 0; j < n; ++j) {
            const double dx = px[i] - px[j], dy = py[i] - py[j];
            // The kernel is 0 at distance zero; 0.35 on the diagonal instead makes the surface
            // pass near the residuals rather than through them, so one noisy cell raises no spike.
            a[i * m + j] = i == j ? 0.35 : Phi(dx * dx + dy * dy);
        }
        a[i * m + n] = a[n * m + i] = 1;
        a[i * m + n + 1] = a[(n + 1) * m + i] = px[i];
        a[i * m + n + 2] = a[(n + 2) * m + i] = py[i];
        b[i] = residual[i];
    });
    const auto wts = Solve(std::move(a), b);
    tbb::parallel_for(0, s.Rows * s.Cols, [&](int cell) {
        const int r = cell / s.Cols, c = cell % s.Cols;
        const double x = Normal(width, s.ColumnCentres[c]), y = Normal(height, s.RowCentres[r]);
        double v = wts[n] + wts[n + 1] * x + wts[n + 2] * y;
        for (size_t k = 0; k < n; ++k) {
            const double dx = x - px[k], dy = y - py[k];
            v += wts[k] * Phi(dx * dx + dy * dy);
        }
        grid[cell] = v;
    });
    return grid;
}

}  // namespace halvora::engine::stacking
