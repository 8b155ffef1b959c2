/*
 * Checks the fitting, composition and inversion of plane transforms against known answers. For the
 * fits, Grid supplies source points and Mapped sends them through a chosen transform to make the
 * targets, some of which are then disturbed. Fit must recover the transform or return nothing;
 * FitAffine is measured against Fit, equal to it where it falls back and closer to the good pairs
 * where one pair is wrong.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/stacking/SimilarityTransform.h"

using halvora::engine::stacking::Point2;
using halvora::engine::stacking::SimilarityTransform;

namespace {

SimilarityTransform Similarity(double scale, double degrees, double tx, double ty) {
    const double a = degrees * std::numbers::pi / 180;
    return SimilarityTransform::FromMatrix(scale * std::cos(a), -scale * std::sin(a), scale * std::sin(a),
                                           scale * std::cos(a), tx, ty);
}

// The points are random, not a lattice. The fixed seed makes each call start with the same points,
// so Grid(5) is the beginning of Grid(12); braces guarantee that x is drawn before y.
std::vector<Point2> Grid(int n) {
    std::vector<Point2> points;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1000);
    for (int i = 0; i < n; ++i) points.push_back({u(rng), u(rng)});
    return points;
}

// Order and length are kept, because the fits pair points by index.
std::vector<Point2> Mapped(const SimilarityTransform& t, const std::vector<Point2>& points) {
    std::vector<Point2> out;
    for (const auto& p : points) {
        auto [x, y] = t.Apply(p[0], p[1]);
        out.push_back({x, y});
    }
    return out;
}

}  // namespace

TEST(SimilarityTransform, FitOfAListOntoItselfIsTheIdentity) {
    const auto points = Grid(10);
    const auto t = SimilarityTransform::Fit(points, points);
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->Ar, 1, 1e-12);
    EXPECT_NEAR(t->Ai, 0, 1e-12);
    EXPECT_NEAR(t->Br, 0, 1e-9);
    EXPECT_NEAR(t->Bi, 0, 1e-9);
    // Exactly zero, not merely small: these two fields must stay untouched by rounding in a
    // similarity fit.
    EXPECT_EQ(t->Sx, 0);
    EXPECT_EQ(t->Sy, 0);
}

TEST(SimilarityTransform, FitRecoversAKnownSimilarity) {
    const auto truth = Similarity(1.01, 12.5, 33.25, -7.5);
    const auto from = Grid(20);
    const auto t = SimilarityTransform::Fit(from, Mapped(truth, from));
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->Scale(), 1.01, 1e-12);
    EXPECT_NEAR(t->RotationDegrees(), 12.5, 1e-10);
    EXPECT_NEAR(t->Br, 33.25, 1e-9);
    EXPECT_NEAR(t->Bi, -7.5, 1e-9);
}

TEST(SimilarityTransform, FitNeedsTwoDistinctSourcePoints) {
    const std::vector<Point2> one{{1, 2}};
    EXPECT_FALSE(SimilarityTransform::Fit(one, one));
    // Coincident sources have no spread, so they fix neither scale nor rotation, even though their
    // targets differ.
    const std::vector<Point2> same{{5, 5}, {5, 5}, {5, 5}};
    const std::vector<Point2> to{{1, 2}, {3, 4}, {5, 6}};
    EXPECT_FALSE(SimilarityTransform::Fit(same, to));
}

TEST(SimilarityTransform, ExtraPointsOfTheLongerListAreIgnored) {
    const auto truth = Similarity(1, 3, 4, 5);
    auto from = Grid(8);
    auto to = Mapped(truth, from);
    // `to` now has ten points against eight. These two lie so far off that using them would spoil
    // the angle.
    to.push_back({1e6, -1e6});
    to.push_back({-4e5, 2e5});
    const auto t = SimilarityTransform::Fit(from, to);
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->RotationDegrees(), 3, 1e-10);
}

TEST(SimilarityTransform, FitAffineFallsBackToFitForFewPairsOrNoIterations) {
    const auto truth = Similarity(0.99, -2, 1, 2);
    auto from = Grid(5);
    auto to = Mapped(truth, from);
    to[0][0] += 3;  // not exact, so the fits could differ
    EXPECT_EQ(SimilarityTransform::FitAffine(from, to, 3), SimilarityTransform::Fit(from, to));
    from = Grid(12);
    to = Mapped(truth, from);
    to[3][1] += 2;
    EXPECT_EQ(SimilarityTransform::FitAffine(from, to, 0), SimilarityTransform::Fit(from, to));
}

TEST(SimilarityTransform, FitAffineRefusesAStretchBeyondTwoPercentSkew) {
    const auto from = Grid(30);
    // Stretching x alone by 5 % is affine but no similarity. The affine fit could match these
    // pairs exactly, yet the result must be the plain similarity.
    const auto stretch = SimilarityTransform::FromMatrix(1.05, 0, 0, 1, 0, 0);
    const auto to = Mapped(stretch, from);
    EXPECT_EQ(SimilarityTransform::FitAffine(from, to, 3), SimilarityTransform::Fit(from, to));
}

TEST(SimilarityTransform, FitAffineDownWeightsAnOutlier) {
    const auto truth = Similarity(1, 0.3, 10, 20);
    const auto from = Grid(30);
    auto to = Mapped(truth, from);
    to[4][0] += 40;  // one grossly wrong pair
    const auto plain = SimilarityTransform::Fit(from, to);
    const auto robust = SimilarityTransform::FitAffine(from, to, 3);
    ASSERT_TRUE(plain && robust);
    auto errorOf = [&](const SimilarityTransform& t) {
        double worst = 0;
        for (size_t i = 0; i < from.size(); ++i) {
            // The disturbed pair is left out, so the error is the worst miss over the 29 pairs
            // that still follow the truth.
            if (i == 4) continue;
            auto [x, y] = t.Apply(from[i][0], from[i][1]);
            worst = std::max(worst, std::hypot(x - to[i][0], y - to[i][1]));
        }
        return worst;
    };
    EXPECT_LT(errorOf(*robust), errorOf(*plain) / 3);
    // Down-weighted, not dropped: the outlier still pulls a little.
    EXPECT_GT(errorOf(*robust), 1e-6);
}

TEST(SimilarityTransform, ThenInverseMapsPointsBack) {
    // Unequal diagonal terms make this a general affine map, so the inverse has to undo more than
    // scale and rotation.
    const auto t = SimilarityTransform::FromMatrix(0.98, 0.01, -0.012, 1.01, 14.5, -3.25);
    const auto round = t.Then(t.Inverse());
    for (const auto& p : Grid(10)) {
        auto [x, y] = round.Apply(p[0], p[1]);
        EXPECT_NEAR(x, p[0], 1e-9);
        EXPECT_NEAR(y, p[1], 1e-9);
    }
    // Then applies this one first.
    const auto shift = SimilarityTransform::FromMatrix(1, 0, 0, 1, 5, 0);
    const auto rotate = Similarity(1, 90, 0, 0);
    // (1, 0) shifts to (6, 0) and then turns to (0, 6). The opposite order would give (5, 1).
    auto [x, y] = shift.Then(rotate).Apply(1, 0);
    EXPECT_NEAR(x, 0, 1e-12);
    EXPECT_NEAR(y, 6, 1e-12);
}

TEST(SimilarityTransform, SingularInverseAndMirrorScale) {
    SimilarityTransform zero{0, 0, 0, 0, 0, 0};
    // A zero matrix has no inverse; the identity is returned in its place.
    EXPECT_EQ(zero.Inverse(), SimilarityTransform::Identity());
    const auto mirror = SimilarityTransform::FromMatrix(-2, 0, 0, 2, 0, 0);
    // The determinant is −4, and the expected scale is the root of its absolute value. The root of
    // the signed value would be NaN.
    EXPECT_DOUBLE_EQ(mirror.Scale(), 2);
}
