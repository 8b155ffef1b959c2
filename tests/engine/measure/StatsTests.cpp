/*
 * Checks the numeric helpers behind the measurements, from medians and percentiles through
 * least-squares grid fits to mask opening, region finding and moments. Small tables hold answers
 * worked out by hand, while larger inputs are compared with a slow, plain calculation of the same
 * result. Random inputs come from generators with fixed seeds, so a failure repeats on the next
 * run. Many cases pin down what happens on empty, undersized, singular or NaN input, where a
 * defined value is expected instead of a read past the data.
 */
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "measure/Grid.h"
#include "measure/Morphology.h"
#include "measure/Stats.h"

namespace halvora::engine {
namespace {

// Compares unequal to everything, itself included, so NaN results are checked with std::isnan and
// not EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An even count averages the two middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives (2 + 3) /
// 2 = 2.5. An empty list gives 0.
TEST(StatsMedian, SmallTable) {
    struct Case {
        std::vector<double> values;
        double median;
    } cases[] = {{{}, 0}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{5, 5, 5, 5}, 5}, {{7}, 7}, {{-1, 1}, 0}};
    for (const Case& c : cases) EXPECT_EQ(Stats::Median(std::span<const double>(c.values)), c.median);
}

TEST(StatsMedian, MatchesSortingOnRandomDataWithTies) {
    std::mt19937 rng(7);
    // The odd step makes n alternate between odd and even (1, 8, 15, ...), so both forms of the
    // median are exercised.
    for (int n = 1; n < 300; n += 7) {
        std::vector<double> values(n);
        for (double& v : values) v = static_cast<double>(rng() % 13);  // many ties
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const double expected = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        EXPECT_EQ(Stats::Median(values.data(), n), expected) << n;
        for (int k = 0; k < n; k += 5) {
            // A fresh copy for each k gives every rank the same unsorted input, whatever Select
            // does to the array it is handed.
            std::vector<double> copy = values;
            EXPECT_EQ(Stats::Select(copy.data(), n, k), sorted[k]);
        }
    }
}

// With NaN ranked lowest, NaN, 1, 2 has 1 in the middle. Dropping the NaN instead would give 1.5.
TEST(StatsMedian, NanSortsBelowNumbers) {
    std::vector<double> values = {kNaN, 1, 2};
    EXPECT_EQ(Stats::Median(values.data(), 3), 1);
    std::vector<double> even = {kNaN, 3, 1, 2};  // NaN, 1 | 2, 3
    EXPECT_EQ(Stats::Median(even.data(), 4), 1.5);
    std::vector<double> bad = {1, 2};
    EXPECT_TRUE(std::isnan(Stats::Select(bad.data(), 2, 5)));  // out of range: no read past the end
}

// The result never falls below zero, so a list of only negative values gives 0, as an empty one
// does.
TEST(StatsMaxOrZero, Table) {
    EXPECT_EQ(Stats::MaxOrZero(std::vector<float>{}), 0);
    EXPECT_EQ(Stats::MaxOrZero(std::vector<float>{-3, -1, -2}), 0);
    std::vector<float> big(200000, 1.0f);
    big[131072] = 9.0f;  // in the third block
    // Placed ahead of the 9, so a NaN that stuck in the running maximum would spoil the result.
    big[5] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Stats::MaxOrZero(big), 9.0);
    EXPECT_EQ(Stats::MedianOf3(3, 1, 2), 2);
}

// Interpolates between ranks: 25% of the way along four values is position 0.25 × 3 = 0.75, which
// gives 1 + 0.75 × (2 - 1) = 1.75. The last row shows that the input need not be sorted.
TEST(GridOps, PercentileTable) {
    EXPECT_EQ(GridOps::Percentile(std::vector<double>{1, 2, 3, 4}, 25), 1.75);
    EXPECT_EQ(GridOps::Percentile(std::vector<double>{8}, 90), 8);
    EXPECT_EQ(GridOps::Percentile(std::vector<double>{}, 50), 0);
    EXPECT_EQ(GridOps::Percentile(std::vector<double>{4, 1, 3, 2}, 100), 4);
}

TEST(GridOps, SolveAndSingular) {
    const std::vector<double> a = {2, 1, 1, 3}, b = {3, 5};
    const auto x = GridOps::Solve(a, b);
    EXPECT_NEAR(x[0], 0.8, 1e-12);
    EXPECT_NEAR(x[1], 1.4, 1e-12);
    // The determinant is 1 × 4 - 2 × 2 = 0, so there is no unique solution and zeros come back.
    EXPECT_EQ(GridOps::Solve(std::vector<double>{1, 2, 2, 4}, std::vector<double>{1, 2}), (std::vector<double>{0, 0}));
    // Three coefficients cannot form a 2 × 2 matrix; this also gives zeros, one per entry of b.
    EXPECT_EQ(GridOps::Solve(std::vector<double>{1, 2, 3}, std::vector<double>{1, 2}), (std::vector<double>{0, 0}));
}

// The median is taken cell by cell: 1, 3, 2 gives 2 and 5, 4, 9 gives 5. A grid of another shape
// makes the call throw.
TEST(GridOps, MedianOfGrids) {
    std::vector<std::shared_ptr<Grid>> grids = {Grid::FromArray({1, 5}, 1, 2), Grid::FromArray({3, 4}, 1, 2),
                                                Grid::FromArray({2, 9}, 1, 2)};
    const auto m = GridOps::Median(grids);
    EXPECT_EQ(m->Values, (std::vector<float>{2, 5}));
    EXPECT_EQ(m->Rows, 1);
    grids.push_back(Grid::FromArray({1}, 1, 1));
    EXPECT_THROW(GridOps::Median(grids), std::exception);
}

TEST(GridOps, FitResidualRemovesSurfaceAndReference) {
    const int rows = 6, cols = 8;
    std::vector<double> v(rows * cols), r(rows * cols);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 10);
    for (double& x : r) x = u(rng);
    std::vector<double> reference = r;
    std::sort(reference.begin(), reference.end());
    // Median of the 48 reference cells, the mean of the two middle ones.
    const double rm = (reference[23] + reference[24]) / 2;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            // Maps columns 0..7 and rows 0..5 onto -1..1.
            const double x = (col - 3.5) / 3.5, y = (row - 2.5) / 2.5;
            // A quadratic surface plus a multiple of the centred reference, with no noise, so a
            // fit holding all these terms leaves nothing behind.
            v[row * cols + col] = 5 + 2 * x - y + 0.5 * x * x + 0.3 * x * y - 0.7 * y * y + 1.7 * (r[row * cols + col] - rm);
        }
    }
    const auto out = GridOps::FitResidual(v, r, rows, cols);
    for (double d : out) EXPECT_NEAR(d, 0, 1e-6);

    std::vector<double> sparse = v;
    // Too few cells for a fit: the whole output must be NaN, including the 19 cells that still
    // hold numbers.
    for (size_t i = 19; i < sparse.size(); ++i) sparse[i] = kNaN;  // 19 valid cells
    for (double d : GridOps::FitResidual(sparse, r, rows, cols)) EXPECT_TRUE(std::isnan(d));
    // Wrong sizes give NaN rather than reading past the arrays.
    for (double d : GridOps::FitResidual(v, std::vector<double>(3, 1.0), rows, cols)) EXPECT_TRUE(std::isnan(d));
}

TEST(GridOps, FitResidualLeavesOutTermsThatDependOnTheOthers) {
    // A reference that says nothing beyond the surface (a flat session map, or a session of one
    // frame whose map is a smooth surface) makes the last three terms copies of the first six or
    // zero: the whole background must still be fitted by the surface, not left as residual.
    const int rows = 6, cols = 8;
    std::vector<double> surface(rows * cols);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            const double x = (col - 3.5) / 3.5, y = (row - 2.5) / 2.5;
            surface[row * cols + col] = 500 + 20 * x - 9 * y + 4 * x * x + 3 * x * y - 6 * y * y;
        }
    // A constant reference only repeats the surface's constant term, and the second reference is
    // itself a sum of the six surface terms.
    const struct {
        const char* Name;
        std::vector<double> Reference;
    } cases[] = {{"flat reference", std::vector<double>(rows * cols, 7.0)}, {"the frame's own map", surface}};
    for (const auto& c : cases) {
        const auto out = GridOps::FitResidual(surface, c.Reference, rows, cols);
        for (double d : out) EXPECT_NEAR(d, 0, 1e-6) << c.Name;
    }
}

// Flattens text rows into one flag per pixel, row by row. The width is not kept, so callers must
// pass dimensions that match the text.
std::vector<uint8_t> Mask(const std::vector<std::string>& rows) {
    std::vector<uint8_t> m;
    for (const auto& r : rows)
        for (char c : r) m.push_back(c == '#');
    return m;
}

// In the spur case, the third pixel of row 0 goes because the pixel below it is clear, so no full
// 2 × 2 square covers it.
TEST(Morphology, OpeningTable) {
    struct Case {
        std::vector<std::string> in, out;
    } cases[] = {
        {{".....", "..#..", "....."}, {".....", ".....", "....."}},              // isolated pixel
        {{".....", "#####", "....."}, {".....", ".....", "....."}},              // one-pixel line
        {{".....", ".##..", ".##.."}, {".....", ".##..", ".##.."}},              // 2 × 2 block kept
        {{"#....", ".....", "....."}, {".....", ".....", "....."}},              // row 0 alone
        {{"##...", "##...", "....."}, {"##...", "##...", "....."}},              // row 0 in a square
        {{"###..", "##...", "....."}, {"##...", "##...", "....."}},              // spur removed
    };
    for (const Case& c : cases) {
        auto m = Mask(c.in);
        Morphology::OpenInPlace(m, 5, 3);
        EXPECT_EQ(m, Mask(c.out));
    }
}

TEST(Morphology, WideMasksMatchTheDefinition) {
    // Rows wide enough for whole blocks of flags and a ragged end; any non-zero flag counts as set.
    std::mt19937 rng(11);
    for (const auto& size : {std::pair{16, 3}, std::pair{17, 4}, std::pair{53, 9}, std::pair{100, 7}}) {
        // Named copies: clang 14 cannot capture structured bindings in the lambda below.
        const int w = size.first, h = size.second;
        std::vector<uint8_t> mask(size_t(w) * h);
        std::uniform_int_distribution<int> pick(0, 9);
        // About 30% of flags are zero; the rest split evenly between 1 and 200.
        for (uint8_t& v : mask) v = uint8_t(pick(rng) < 3 ? 0 : pick(rng) < 5 ? 1 : 200);
        // Positions outside the mask count as clear. It reads the mask by reference, so the
        // expected result must be built before OpenInPlace changes the mask.
        auto set = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && mask[size_t(y) * w + x] != 0; };
        // A pixel survives when a fully set 2 × 2 square inside the mask covers it.
        std::vector<uint8_t> expected(mask.size(), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int sy = y; sy <= y + 1; ++sy)
                    for (int sx = x; sx <= x + 1; ++sx)
                        if (sx >= 1 && sy >= 1 && set(sx, sy) && set(sx - 1, sy) && set(sx, sy - 1) &&
                            set(sx - 1, sy - 1))
                            expected[size_t(y) * w + x] = 1;
        Morphology::OpenInPlace(mask, w, h);
        // Surviving flags are expected as exactly 1, even where the input held 200.
        EXPECT_EQ(mask, expected) << w << " × " << h;
    }
}

// The pixel at (1, 1) touches the others only at corners, so it forms its own region. Regions
// arrive in scan order, and X1 and Y1 lie one past the last pixel.
TEST(ConnectedComponents, DiagonalsSeparateAndLimit) {
    auto m = Mask({"#.##", ".#..", "...."});
    auto regions = ConnectedComponents::Regions(m, 4, 3, 10);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].Area, 1);
    EXPECT_EQ(regions[1].Area, 2);
    EXPECT_EQ(regions[1].X0, 2);
    EXPECT_EQ(regions[1].X1, 4);
    EXPECT_EQ(regions[2].Y0, 1);
    // Finding regions uses up the mask, leaving every flag cleared.
    for (uint8_t v : m) EXPECT_EQ(v, 0);

    // Eight pixels exceed the limit of 5: the pixel list is left out, but area and bounds still
    // cover the whole region.
    auto big = Mask({"####", "####"});
    regions = ConnectedComponents::Regions(big, 4, 2, 5);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].Area, 8);
    EXPECT_FALSE(regions[0].Pixels.has_value());
    EXPECT_EQ(regions[0].X1, 4);
    EXPECT_EQ(regions[0].Y1, 2);
}

// One region of 4,000,000 pixels; a call nested per pixel could exhaust the stack.
TEST(ConnectedComponents, HugeRegionNeedsNoRecursion) {
    const int w = 2000, h = 2000;
    std::vector<uint8_t> m(size_t(w) * h, 1);
    auto regions = ConnectedComponents::Regions(m, w, h, 5000);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].Area, w * h);
}

// A single lit pixel has no spread, so A comes out as 1 and B as 0.1. With no weight at all, the
// centre falls back to half the width and height, 2 and 1.5, and both axes are 1.
TEST(Moments, FloorsAndEmpty) {
    std::vector<double> one(9, 0.0);
    one[4] = 5;
    auto m = Moments::Measure(one, 3, 3);
    EXPECT_EQ(m.Cx, 1);
    EXPECT_EQ(m.A, 1);
    EXPECT_EQ(m.B, 0.1);
    auto z = Moments::Measure(std::vector<double>(12, 0.0), 4, 3);
    EXPECT_EQ(z.Cx, 2);
    EXPECT_EQ(z.Cy, 1.5);
    EXPECT_EQ(z.A, 1);
    EXPECT_EQ(z.B, 1);
}

// Each point lies √8 from the centre (2, 2), so the spread along the diagonal is √8. Across it the
// spread is zero, which leaves B at its floor of 0.1.
TEST(Moments, PrincipalAxesOfAnElongatedBox) {
    // Two separated points along a diagonal: variance along it is d²/4 per axis pair.
    std::vector<double> w(25, 0.0);
    w[0] = 1;       // (0,0)
    w[24] = 1;      // (4,4)
    auto m = Moments::Measure(w, 5, 5);
    EXPECT_NEAR(m.A, std::sqrt(8.0), 1e-12);  // half the diagonal length 2√8 / 2
    EXPECT_EQ(m.B, 0.1);
}

}  // namespace
}  // namespace halvora::engine
