/*
 * Checks how four stars become a lookup key that does not depend on position, rotation, mirroring
 * or scale. FromPoints (pixels) and FromVectors (sky directions) both yield five edge ratios, a
 * longest edge and a star order; BinsOf turns the ratios into bins, HashBins turns bins into a
 * hash, and ProbeBins lists the bin arrays to try when a ratio lies near a bin edge. The hash is
 * pinned to a literal value, so a change to binning or hashing shows up here. The last tests cover
 * the vector type used for the sky side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "solve/Pattern.h"
#include "solve/V3.h"

using namespace halvora::engine::solve;

// The hash depends on the position of a bin as well as its value, so swapping the last two bins
// must change it. In the masking case 70 | 0x80 is 198, whose low 7 bits are again 70.
TEST(Pattern, HashBins) {
    EXPECT_EQ(Pattern::HashBins({0, 0, 0, 0, 0}), 0u);
    EXPECT_EQ(Pattern::HashBins({70, 70, 70, 70, 99}), 0x91025919227A4468ULL);
    // Only the low 7 bits of a bin take part.
    EXPECT_EQ(Pattern::HashBins({70 | 0x80, 70, 70, 70, 99}), 0x91025919227A4468ULL);
    EXPECT_NE(Pattern::HashBins({70, 70, 70, 99, 70}), Pattern::HashBins({70, 70, 70, 70, 99}));
}

TEST(Pattern, UnitSquareGivesTheExpectedRatiosAndBins) {
    // Four sides of length 1 and two diagonals of √2 make six edges. Dividing by the longest
    // leaves five ratios: four of 0.7071, which fall in bin 70, and the other diagonal at 1.0,
    // which would be bin 100 but is capped at 99.
    PatternShape shape = Pattern::FromPoints({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    ASSERT_TRUE(shape.Ok);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(shape.Ratios[i], std::sqrt(0.5), 1e-15);
    EXPECT_DOUBLE_EQ(shape.Ratios[4], 1.0);
    EXPECT_DOUBLE_EQ(shape.LongestEdge, std::sqrt(2.0));
    EXPECT_EQ(Pattern::BinsOf(shape.Ratios), (PatternBins{70, 70, 70, 70, 99}));
    EXPECT_EQ(Pattern::HashBins(Pattern::BinsOf(shape.Ratios)), 0x91025919227A4468ULL);
}

TEST(Pattern, RejectsUnusableShapes) {
    struct Case {
        const char* name;
        std::array<std::array<double, 2>, 4> points;
    };
    const Case cases[] = {
        {"two stars 1 px apart, longest 100", {{{0, 0}, {1, 0}, {50, 60}, {100, 0}}}},
        {"four on a line", {{{0, 0}, {10, 10}, {25, 25}, {70, 70}}}},
        {"nearly on a line", {{{0, 0}, {30, 0.2}, {60, 0.1}, {100, 0.3}}}},
        {"all equal", {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}},
        {"NaN", {{{0, 0}, {1, NAN}, {50, 60}, {100, 0}}}},
        {"infinite", {{{0, 0}, {1, INFINITY}, {50, 60}, {100, 0}}}},
    };
    for (const auto& c : cases) {
        PatternShape shape = Pattern::FromPoints(c.points);
        EXPECT_FALSE(shape.Ok) << c.name;
        // A refused shape must equal a default one, so no half-computed ratios or order reach the
        // caller.
        EXPECT_EQ(shape, PatternShape{}) << c.name;
    }
}

TEST(Pattern, BinOfEdges) {
    struct Case {
        double ratio;
        int bin;
    };
    // Converting NaN, infinity or an out-of-range double to int is undefined in C++, so these
    // inputs need a defined bin: NaN and negatives give 0, anything from 1.0 up gives 99.
    const Case cases[] = {{0.5, 50}, {1.0, 99}, {0.0, 0}, {-0.3, 0}, {NAN, 0}, {0.999, 99},
                          {0.0099, 0}, {0.01, 1}, {1.7, 99}, {INFINITY, 99}, {0.705, 70},
                          // 0.59 / 0.01 rounds below 59 (0.59 × 100 would not): every side divides.
                          {0.59, 58}, {0.29, 28}, {0.3, 30}};
    for (const auto& c : cases) EXPECT_EQ(Pattern::BinOf(c.ratio), c.bin) << c.ratio;
}

TEST(Pattern, ProbeBinsListsNeighbouringBinsNearEdges) {
    // No ratio near an edge: one array.
    auto one = Pattern::ProbeBins({0.205, 0.305, 0.405, 0.505, 0.605}, 0.004);
    // Each ratio sits in the middle of its bin, 0.005 from both edges, which is more than the
    // tolerance of 0.004.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (PatternBins{20, 30, 40, 50, 60}));
    // Two ratios near edges (one just above an edge, one just below): four arrays, unchanged first,
    // then masks in increasing order over the listed positions.
    auto four = Pattern::ProbeBins({0.201, 0.305, 0.405, 0.598, 0.705}, 0.004);
    // 0.201 is 0.001 above the edge at 0.20, so bin 19 is added; 0.598 is 0.002 below 0.60, so bin
    // 60 is added. Mask 1 changes the first listed ratio, mask 2 the second and mask 3 both.
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0], (PatternBins{20, 30, 40, 59, 70}));
    EXPECT_EQ(four[1], (PatternBins{19, 30, 40, 59, 70}));
    EXPECT_EQ(four[2], (PatternBins{20, 30, 40, 60, 70}));
    EXPECT_EQ(four[3], (PatternBins{19, 30, 40, 60, 70}));
    // Bin 0 has no lower and bin 99 no upper neighbour.
    auto edges = Pattern::ProbeBins({0.001, 0.305, 0.405, 0.505, 1.0}, 0.004);
    ASSERT_EQ(edges.size(), 1u);
    // All five near an edge: 32 arrays, all distinct.
    auto all = Pattern::ProbeBins({0.101, 0.201, 0.301, 0.401, 0.501}, 0.004);
    ASSERT_EQ(all.size(), 32u);
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i], all[j]);
}

TEST(Pattern, ImageAndSkyPatternsAgreeStarByStar) {
    // Four stars on the sky seen through a gnomonic camera with rotation, flip and scale: the shape,
    // the bins (away from edges) and the correspondence through Order must agree.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    int compared = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // Declination stays within 1.4 rad, about 80°, of the equator. The field reaches 0.02 rad
        // to either side of the centre on both axes.
        const double ra0 = (u(rng) + 1) * std::numbers::pi, dec0 = u(rng) * 1.4;
        const double fov = 0.02;
        std::array<V3, 4> sky;
        std::array<std::array<double, 2>, 4> pix;
        const double angle = u(rng) * std::numbers::pi, flip = u(rng) < 0 ? -1 : 1, scale = 1e5;
        for (int i = 0; i < 4; ++i) {
            double xi = u(rng) * fov, eta = u(rng) * fov;
            // Deproject (xi, eta) about (ra0, dec0).
            double rho = std::hypot(xi, eta), c = std::atan(rho);
            // Inverse gnomonic projection: rho is the tangent of the angular distance c from the
            // field centre.
            double dec = std::asin(std::cos(c) * std::sin(dec0) + eta * std::sin(c) * std::cos(dec0) / rho);
            double ra = ra0 + std::atan2(xi * std::sin(c),
                                         rho * std::cos(dec0) * std::cos(c) - eta * std::sin(dec0) * std::sin(c));
            sky[i] = V3::FromRaDec(ra, dec);
            double x = flip * xi * scale, y = eta * scale;
            // Rotation, mirroring and the shift by (500, 400) must not affect the ratios; the
            // scale of 1e5 pixels per radian may show only in LongestEdge.
            pix[i] = {std::cos(angle) * x - std::sin(angle) * y + 500, std::sin(angle) * x + std::cos(angle) * y + 400};
        }
        auto a = Pattern::FromPoints(pix);
        auto b = Pattern::FromVectors(sky);
        ASSERT_EQ(a.Ok, b.Ok);
        if (!a.Ok) continue;
        // The tolerance covers the stretch of the flat projection. In a field corner rho is about
        // 0.028, and the stretch grows roughly with its square, 0.0008.
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(a.Ratios[i], b.Ratios[i], 2e-3);
        // Order names the same star on both sides (the gnomonic distortion is tiny at 1°).
        bool orderClear = true;
        std::array<double, 4> cd{};
        double mx = 0, my = 0;
        for (auto& p : pix) mx += p[0] / 4, my += p[1] / 4;
        for (int i = 0; i < 4; ++i) cd[i] = std::hypot(pix[i][0] - mx, pix[i][1] - my);
        // Order depends on distances from the centroid. Where two of them differ by less than 1%
        // of the longest edge, the projection could swap the two stars, so such a trial does not
        // compare Order.
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                if (std::fabs(cd[i] - cd[j]) < 0.01 * a.LongestEdge) orderClear = false;
        if (orderClear) {
            EXPECT_EQ(a.Order, b.Order);
            ++compared;
        }
        EXPECT_NEAR(a.LongestEdge / scale, b.LongestEdge, b.LongestEdge * 2e-3);
    }
    // Trials can drop out through a refused shape or an unclear order, so this keeps the test from
    // passing with hardly any order compared.
    EXPECT_GT(compared, 50);
}

// Order lists input indices from the star nearest the centroid outwards. Ties keep input order:
// all four corners of the square are equally far, and in the kite star 2 comes before star 3.
TEST(Pattern, OrderIsStableForEqualCentroidDistances) {
    PatternShape shape = Pattern::FromPoints({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    ASSERT_TRUE(shape.Ok);
    EXPECT_EQ(shape.Order, (std::array<int, 4>{0, 1, 2, 3}));
    PatternShape kite = Pattern::FromPoints({{{0, 10}, {0, 0}, {-3, 4}, {3, 4}}});
    ASSERT_TRUE(kite.Ok);
    // Centroid (0, 4.5): distances 5.5, 4.5, 3, 3.
    EXPECT_EQ(kite.Order, (std::array<int, 4>{2, 3, 1, 0}));
}

TEST(Pattern, FromVectorsRejectsOppositeDirections) {
    // Two opposite pairs sum to the zero vector, so the four stars have no mean direction.
    std::array<V3, 4> v{V3{1, 0, 0}, V3{-1, 0, 0}, V3{0, 1, 0}, V3{0, -1, 0}};
    EXPECT_FALSE(Pattern::FromVectors(v).Ok);
}

TEST(V3, ToRaDecEdges) {
    // At the pole x and y are both 0 and right ascension has no meaning; the result is fixed at 0.
    auto [ra, dec] = V3{0, 0, 1}.ToRaDec();
    EXPECT_EQ(ra, 0.0);
    EXPECT_DOUBLE_EQ(dec, std::numbers::pi / 2);
    // The raw angle is -1e-17, and adding 2π to it rounds to exactly 2π. The result must be 0 to
    // stay below a full turn.
    auto [ra2, dec2] = V3{1, -1e-17, 0}.ToRaDec();
    EXPECT_EQ(ra2, 0.0);
    EXPECT_EQ(dec2, 0.0);
    auto [ra3, dec3] = V3::FromRaDec(4.0, -0.5).ToRaDec();
    EXPECT_NEAR(ra3, 4.0, 1e-15);
    EXPECT_NEAR(dec3, -0.5, 1e-15);
    EXPECT_EQ((V3{1, 2, 3}.Describe()), "V3 { X = 1, Y = 2, Z = 3 }");
}

// An arc cosine of the dot product would fail here: the cosine of 1e-9 differs from 1 by 5e-19,
// which a double cannot hold, so the angle would come out as 0. The expected separation carries
// cos(0.3) because circles of right ascension shrink away from the equator. The opposite vector
// tests the other extreme, π.
TEST(V3, AngleIsAccurateForTinySeparations) {
    V3 a = V3::FromRaDec(1.0, 0.3), b = V3::FromRaDec(1.0 + 1e-9, 0.3);
    EXPECT_NEAR(V3::Angle(a, b), 1e-9 * std::cos(0.3), 1e-15);
    EXPECT_NEAR(V3::Angle(a, V3{-a.X, -a.Y, -a.Z}), std::numbers::pi, 1e-15);
}
