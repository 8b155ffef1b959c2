#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "measure/RuleMath.h"

namespace halvora::engine {
namespace {

// Every qualifying slope stored and fully sorted.
std::optional<double> SortedSlopeMedian(const std::vector<double>& x, const std::vector<double>& y, double gap,
                                        bool inclusive) {
    std::vector<double> slopes;
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = i + 1; j < x.size(); ++j) {
            const double dx = x[j] - x[i];
            if (inclusive ? std::fabs(dx) >= gap : std::fabs(dx) > gap) slopes.push_back((y[j] - y[i]) / dx);
        }
    if (slopes.empty()) return std::nullopt;
    std::sort(slopes.begin(), slopes.end());
    const size_t m = slopes.size() / 2;
    return slopes.size() % 2 ? slopes[m] : (slopes[m - 1] + slopes[m]) / 2;
}

TEST(PairSlopeMedian, MatchesEverySlopeSorted) {
    // Small and large sessions (the large ones take the bracketing path), smooth and quantised
    // values (tied slopes, pairs exactly at the gap), and a lopsided spread of slopes.
    struct Case {
        const char* name;
        int n;
        double gap;
        bool inclusive;
        int kind;  // 0 smooth, 1 quantised, 2 heavy-tailed
    } cases[] = {{"small", 40, 0.02, false, 0},      {"large smooth", 800, 0.02, false, 0},
                 {"large odd", 801, 0.05, true, 0},  {"quantised inclusive", 700, 0.05, true, 1},
                 {"quantised strict", 701, 0.05, false, 1}, {"heavy tail", 900, 0.02, false, 2},
                 {"no pair", 3, 10, false, 0}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        std::uniform_real_distribution<double> ux(1.0, 2.5);
        std::normal_distribution<double> noise(0, 0.05);
        std::cauchy_distribution<double> tail(0, 0.3);
        std::vector<double> x(size_t(c.n)), y(size_t(c.n));
        for (int i = 0; i < c.n; ++i) {
            x[i] = ux(rng);
            if (c.kind == 1) x[i] = std::round(x[i] * 20) / 20;  // steps of exactly the gap
            y[i] = 0.3 * x[i] + (c.kind == 2 ? tail(rng) : noise(rng));
            if (c.kind == 1) y[i] = std::round(y[i] * 50) / 50;
        }
        const auto expected = SortedSlopeMedian(x, y, c.gap, c.inclusive);
        const auto got = rules::PairSlopeMedian(x, y, c.gap, c.inclusive);
        ASSERT_EQ(got.has_value(), expected.has_value()) << c.name;
        if (expected) {
            EXPECT_EQ(*got, *expected) << c.name;
        }
    }
}

}  // namespace
}  // namespace halvora::engine
