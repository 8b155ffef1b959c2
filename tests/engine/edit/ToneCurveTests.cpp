/*
 * Checks how a tone curve turns any list of points into a normalised one, and how the curve made
 * from it behaves. Normalising sorts the points, clamps them to 0..1, merges close ones and adds
 * missing ends, so the indexes used for moving and removing count the ends too. Edits return a
 * curve and leave the one they were called on as it was. Evaluate and the table from BuildLut are
 * then checked for range, shape and agreement with the identity.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/Error.h"
#include "engine/edit/ToneCurve.h"

using halvora::engine::ArgumentError;
using halvora::engine::edit::CurvePoint;
using halvora::engine::edit::ToneCurve;

namespace {

using Points = std::vector<CurvePoint>;

struct NormaliseCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* Name;
    Points Given;
    Points Expected;
};

class ToneCurveNormalise : public testing::TestWithParam<NormaliseCase> {};

TEST_P(ToneCurveNormalise, GivesTheNormalisedPoints) {
    const ToneCurve curve(GetParam().Given);
    EXPECT_EQ(curve.Points(), GetParam().Expected);
}

// In "Crowded", 0.104 lies 0.004 from 0.100 and merges into it, keeping the earlier X and the
// later Y, while 0.108 is 0.008 away and stays. In "EndsNearTheEdges", 0.003 and 0.997 become the
// ends themselves, so no (0, 0) or (1, 1) is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToneCurveNormalise,
    testing::Values(NormaliseCase{"Empty", {}, {{0, 0}, {1, 1}}},
                    NormaliseCase{"OnePoint", {{0.5, 0.7}}, {{0, 0}, {0.5, 0.7}, {1, 1}}},
                    NormaliseCase{"EndsNearTheEdges", {{0.003, 0.2}, {0.997, 0.8}}, {{0, 0.2}, {1, 0.8}}},
                    NormaliseCase{"OutOfRangeInverted", {{-0.2, 1.5}, {2, -1}}, {{0, 1}, {1, 0}}},
                    NormaliseCase{"Crowded",
                                  {{0.100, 0.1}, {0.104, 0.3}, {0.108, 0.5}},
                                  {{0, 0}, {0.100, 0.3}, {0.108, 0.5}, {1, 1}}},
                    NormaliseCase{"Unordered", {{0.7, 0.6}, {0.3, 0.2}}, {{0, 0}, {0.3, 0.2}, {0.7, 0.6}, {1, 1}}}),
    [](const testing::TestParamInfo<NormaliseCase>& info) { return std::string(info.param.Name); });

TEST(ToneCurve, EmptyCurveIsTheIdentityWithAnExactTable) {
    const ToneCurve curve({});
    EXPECT_TRUE(curve.IsIdentity());
    const std::vector<float> lut = curve.BuildLut(4096);
    // 4096 steps have 4097 entries, as both ends are in the table. Dividing by a power of two is
    // exact in a float, which allows the equality check below.
    ASSERT_EQ(lut.size(), 4097u);
    for (int i = 0; i <= 4096; ++i) ASSERT_EQ(lut[i], static_cast<float>(i) / 4096.0f) << i;
    EXPECT_TRUE(ToneCurve::Identity()->IsIdentity());
    // Compares the pointers, not the curves: both calls must give the same shared object.
    EXPECT_EQ(ToneCurve::Identity(), ToneCurve::Identity());
}

TEST(ToneCurve, AddingPointsNearAnExistingOne) {
    const auto base = ToneCurve::Create({{0.5, 0.6}});
    // 0.003 to the left: the new X takes over with the existing point's Y (the later point wins
    // the merge, and the earlier X is kept).
    EXPECT_EQ(base->WithPoint(0.497, 0.9)->Points(), (Points{{0, 0}, {0.497, 0.6}, {1, 1}}));
    // At an equal X the added point counts as the later one, so its Y replaces the old 0.6.
    EXPECT_EQ(base->WithPoint(0.5, 0.9)->Points(), (Points{{0, 0}, {0.5, 0.9}, {1, 1}}));
    EXPECT_EQ(base->WithPoint(0.503, 0.9)->Points(), (Points{{0, 0}, {0.5, 0.9}, {1, 1}}));
}

TEST(ToneCurve, MovingPoints) {
    const auto curve = ToneCurve::Create({{0.3, 0.3}, {0.6, 0.7}});
    // Ends keep their X.
    EXPECT_EQ(curve->WithMoved(0, 0.2, 0.1)->Points().front(), (CurvePoint{0, 0.1}));
    // Index 3 is the added end (1, 1): the two given points sit at 1 and 2.
    EXPECT_EQ(curve->WithMoved(3, 0.5, 0.9)->Points().back(), (CurvePoint{1, 0.9}));
    // An inner point pushed past its neighbour stops 0.005 inside it.
    const auto moved = curve->WithMoved(1, 0.9, 0.5);
    ASSERT_EQ(moved->Points().size(), 4u);
    EXPECT_DOUBLE_EQ(moved->Points()[1].X, 0.6 - 0.005);
    EXPECT_EQ(moved->Points()[1].Y, 0.5);
    // The curve has four points, so 4 is the first index past the end.
    EXPECT_THROW(curve->WithMoved(4, 0.5, 0.5), ArgumentError);
    EXPECT_THROW(curve->WithMoved(-1, 0.5, 0.5), ArgumentError);
}

TEST(ToneCurve, RemovingEndsGivesTheSameCurve) {
    const auto curve = ToneCurve::Create({{0.3, 0.4}});
    EXPECT_EQ(curve->WithoutPoint(0), curve);
    EXPECT_EQ(curve->WithoutPoint(2), curve);
    // An index out of range gives back the same object here, whereas WithMoved throws.
    EXPECT_EQ(curve->WithoutPoint(7), curve);
    EXPECT_EQ(curve->WithoutPoint(1)->Points(), (Points{{0, 0}, {1, 1}}));
}

TEST(ToneCurve, MonotoneAndPeakedShapes) {
    const auto rising = ToneCurve::Create({{0.5, 0.9}});
    double last = -1;
    for (int i = 0; i <= 1000; ++i) {
        const double v = rising->Evaluate(i / 1000.0);
        EXPECT_GE(v, last);
        EXPECT_LE(v, 1.0);
        last = v;
    }
    const auto peak = ToneCurve::Create({{0, 0}, {0.5, 1}, {1, 0}});
    // The curve rises with slope 2 and falls with slope -2 around the middle point. Any other
    // slope than 0 there would carry it above 1.
    EXPECT_EQ(ToneCurve::Slopes(peak->Points())[1], 0.0);
    for (int i = 0; i <= 1000; ++i) {
        const double v = peak->Evaluate(i / 1000.0);
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    // Outside 0..1 the curve holds the value of its nearer end.
    EXPECT_EQ(rising->Evaluate(-3), 0.0);
    EXPECT_EQ(rising->Evaluate(7), 1.0);
}

TEST(ToneCurve, CollinearPointsAreNotTheIdentityButTableMatches) {
    const auto line = ToneCurve::Create({{0, 0}, {0.5, 0.5}, {1, 1}});
    // The identity is told by the points, not by the shape: an extra point on the diagonal is
    // enough to lose it.
    EXPECT_FALSE(line->IsIdentity());
    const std::vector<float> lut = line->BuildLut(4096);
    for (int i = 0; i <= 4096; ++i) EXPECT_NEAR(lut[i], i / 4096.0, 1e-6);
}

TEST(ToneCurve, RandomCurvesStayInRange) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.2, 1.2);
    for (int trial = 0; trial < 200; ++trial) {
        // 0 to 7 points, so the empty list is tried too. Coordinates from -0.2 to 1.2 also bring
        // in values that need clamping.
        Points points(rng() % 8);
        for (auto& p : points) p = {u(rng), u(rng)};
        const ToneCurve curve(points);
        for (float v : curve.BuildLut(512)) {
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
        }
        for (int i = 0; i <= 300; ++i) {
            const double v = curve.Evaluate(i / 300.0);
            // Evaluate may miss the range by rounding in double precision; the table entries above
            // may not.
            ASSERT_GE(v, -1e-12);
            ASSERT_LE(v, 1 + 1e-12);
        }
    }
}

TEST(ToneCurve, EqualityAndHash) {
    const auto a = ToneCurve::Create({{0.5, 0.7}});
    const auto b = ToneCurve::Create({{0.5, 0.7}});
    // Two separate objects, compared by content; equal curves must also have equal hashes.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->Hash(), b->Hash());
    EXPECT_FALSE(*a == *ToneCurve::Identity());
    const double nan = std::nan("");
    // NaN never equals itself under ==, so the point's comparison has to treat two NaN values as
    // the same.
    EXPECT_EQ((CurvePoint{nan, 0.5}), (CurvePoint{nan, 0.5}));
}

}  // namespace
