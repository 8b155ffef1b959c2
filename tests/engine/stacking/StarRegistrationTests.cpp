/*
 * Checks star-list registration against transforms that are known in advance. Most tests build a
 * seeded random reference field, move it into a frame through the inverse of a chosen transform or
 * by editing coordinates directly, and ask for the transform back. The result is judged by its
 * error at the field corners or by its coefficients, together with the inlier count. Other tests
 * feed input that has to be refused, such as too few stars, an unrelated field, a mirror image or
 * a scale outside the given range. The quad list is also checked directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <algorithm>
#include <vector>

#include "engine/stacking/StackAlign.h"
#include "engine/stacking/StarRegistration.h"

using halvora::engine::Star;
using halvora::engine::stacking::Point2;
using halvora::engine::stacking::SimilarityTransform;
using halvora::engine::stacking::StarRegistration;

namespace {

constexpr double kWidth = 3000, kHeight = 2000;

// Positions are uniform over the field and fluxes are 100 plus an exponential tail of mean 5000,
// so a few stars stand out from many faint ones. A seed repeats its field within one standard
// library, but the distributions may give other values in another, so limits should not be tuned
// to one exact field.
std::vector<Star> Field(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0, kWidth), uy(0, kHeight);
    std::exponential_distribution<double> flux(1.0 / 5000);
    std::vector<Star> stars;
    for (int i = 0; i < n; ++i) {
        Star s;
        s.X = ux(rng);
        s.Y = uy(rng);
        s.Flux = 100 + flux(rng);
        stars.push_back(s);
    }
    return stars;
}

// Hands over scale times the rotation matrix row by row, then the shift. The rotation is about the
// origin (0, 0), not the middle of the field.
SimilarityTransform Rigid(double degrees, double tx, double ty, double scale = 1) {
    const double a = degrees * std::numbers::pi / 180;
    return SimilarityTransform::FromMatrix(scale * std::cos(a), -scale * std::sin(a), scale * std::sin(a),
                                           scale * std::cos(a), tx, ty);
}

// The frame that `truth` (frame → reference) carries onto the reference: positions moved, jittered,
// a share of stars lost and the same share of spurious detections added.
std::vector<Star> FrameOf(const std::vector<Star>& reference, const SimilarityTransform& truth, double jitter,
                          double spurious, unsigned seed) {
    // One generator feeds the losses, jitter, fluxes, extra stars and shuffle, so adding or
    // reordering a draw changes the whole frame. The jitter must be above zero, as the normal
    // distribution requires.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, jitter);
    std::uniform_real_distribution<double> u(0, 1);
    const auto inverse = truth.Inverse();
    std::vector<Star> frame;
    for (const Star& s : reference) {
        if (u(rng) < spurious) continue;
        Star f = s;
        auto [x, y] = inverse.Apply(s.X, s.Y);
        f.X = x + noise(rng);
        f.Y = y + noise(rng);
        // The factor runs from 0.9 to 1.1 around a mean of 1, which changes the brightness order a
        // little yet keeps the overall flux ratio near 1.
        f.Flux = s.Flux * (0.9 + 0.2 * u(rng));
        frame.push_back(f);
    }
    const int extra = int(reference.size() * spurious);
    for (int i = 0; i < extra; ++i) {
        Star f;
        f.X = u(rng) * kWidth;
        f.Y = u(rng) * kHeight;
        f.Flux = 100 + 20000 * u(rng);
        frame.push_back(f);
    }
    // Without the shuffle, equal list positions would give the pairing away and the spurious stars
    // would all sit at the end.
    std::shuffle(frame.begin(), frame.end(), rng);
    return frame;
}

// The difference of two such transforms is affine, so its length over the rectangle peaks at a
// corner. The worst corner therefore bounds the error across the field.
double CornerError(const SimilarityTransform& found, const SimilarityTransform& truth) {
    double worst = 0;
    for (Point2 c : {Point2{0, 0}, Point2{kWidth, 0}, Point2{0, kHeight}, Point2{kWidth, kHeight}}) {
        auto [x1, y1] = found.Apply(c[0], c[1]);
        auto [x2, y2] = truth.Apply(c[0], c[1]);
        worst = std::max(worst, std::hypot(x1 - x2, y1 - y2));
    }
    return worst;
}

}  // namespace

TEST(StarRegistration, RegistersSyntheticFieldsUnderShiftRotationAndMeridianFlip) {
    const auto reference = Field(500, 11);
    StarRegistration registration(reference, 60, 1000);
    struct Case {
        double degrees, tx, ty;
    };
    // A 180° turn about the origin sends (x, y) to (-x, -y), so the shift must add about a full
    // width and height to bring the stars back: (1000, 500) lands on (2012.5, 1491.75).
    const Case cases[] = {{0, 30, -30}, {0.5, -17.3, 22.9}, {-0.5, 29.5, 29.5}, {0.25, -30, 4.2},
                          // a meridian flip turns the frame by 180°: the same field upside down
                          {180, kWidth + 12.5, kHeight - 8.25}, {179.6, kWidth - 21, kHeight + 3}};
    unsigned seed = 100;
    for (const Case& c : cases) {
        const auto truth = Rigid(c.degrees, c.tx, c.ty);
        // 0.03 px centroid noise per axis; the corner error is noise-limited, not method-limited.
        const auto frame = FrameOf(reference, truth, 0.03, 0.2, seed++);
        const auto result = registration.Register(frame, 12, 0.98, 1.02, 3.0);
        ASSERT_TRUE(result) << c.degrees << " " << c.tx << " " << c.ty;
        EXPECT_LT(CornerError(result->Transform, truth), 0.02) << c.degrees;
        // Losing a fifth of 500 stars leaves about 400 true pairs, so 300 leaves room for the
        // random losses.
        EXPECT_GT(result->Inliers, 300);
        EXPECT_LT(result->RmsPx, 0.2);
        EXPECT_NEAR(result->FluxRatio, 1.0, 0.05);
        EXPECT_EQ(size_t(result->Inliers), result->Matches.size());
    }
}

TEST(StarRegistration, PureShiftWithEqualFluxesIsExact) {
    const auto reference = Field(120, 3);
    std::vector<Star> frame = reference;
    for (Star& s : frame) {
        s.X += 10.3;
        s.Y -= 4.2;
    }
    StarRegistration registration(reference, 60, 1000);
    const auto result = registration.Register(frame, 12, 0.98, 1.02, 3.0);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->Transform.Ar, 1, 1e-9);
    EXPECT_NEAR(result->Transform.Ai, 0, 1e-9);
    // The transform runs from frame to reference, so the signs are the reverse of the shift
    // applied to the frame above.
    EXPECT_NEAR(result->Transform.Br, -10.3, 1e-6);
    EXPECT_NEAR(result->Transform.Bi, 4.2, 1e-6);
    EXPECT_NEAR(result->RmsPx, 0, 1e-6);
    EXPECT_EQ(result->FluxRatio, 1.0);
}

TEST(StarRegistration, TooFewStarsGiveNoMatchNeverAWrongOne) {
    const auto reference = Field(300, 21);
    StarRegistration registration(reference, 60, 1000);
    // Seven stars on the frame side.
    std::vector<Star> seven(reference.begin(), reference.begin() + 7);
    // Only 3 inliers are asked for, which seven stars could supply, so the refusal has to come
    // from the star count itself.
    EXPECT_FALSE(registration.Register(seven, 3, 0.98, 1.02, 3.0));
    // Seven usable stars on the reference side: saturated ones take no part.
    auto few = Field(12, 4);
    for (int i = 0; i < 5; ++i) few[size_t(i)].Saturated = true;
    StarRegistration small(few, 60, 1000);
    EXPECT_EQ(small.ReferenceStars(), 7);
    // The frame is the reference list itself, a perfect match, and is still refused.
    EXPECT_FALSE(small.Register(few, 3, 0.98, 1.02, 3.0));
    // An unrelated field and a mirrored field find nothing rather than a wrong transform.
    unsigned seed = 50;
    for (int trial = 0; trial < 3; ++trial)
        EXPECT_FALSE(registration.Register(Field(300, seed++), 12, 0.98, 1.02, 3.0));
    std::vector<Star> mirrored = reference;
    // A reflection reverses orientation, which no mix of shift, rotation and positive scale can
    // reproduce.
    for (Star& s : mirrored) s.X = kWidth - s.X;
    EXPECT_FALSE(registration.Register(mirrored, 12, 0.98, 1.02, 3.0));
    // More inliers asked for than the frame can give.
    const auto truth = Rigid(0.1, 5, 5);
    auto sparse = FrameOf(reference, truth, 0.05, 0.0, 8);
    // Because FrameOf shuffles, this keeps an arbitrary 20 stars; even if all of them matched, 25
    // inliers could not be reached.
    sparse.resize(20);
    EXPECT_FALSE(registration.Register(sparse, 25, 0.98, 1.02, 3.0));
}

TEST(StarRegistration, ScaleOutsideTheRangeIsNeverCounted) {
    const auto reference = Field(200, 31);
    StarRegistration registration(reference, 60, 1000);
    const auto frame = FrameOf(reference, Rigid(0.2, 3, 4, 1.05), 0.02, 0.0, 9);
    EXPECT_FALSE(registration.Register(frame, 12, 0.98, 1.02, 3.0));
    // The same frame is used again, so only the wider scale range can turn the refusal into a
    // match.
    const auto wide = registration.Register(frame, 12, 0.9, 1.1, 3.0);
    ASSERT_TRUE(wide);
    EXPECT_NEAR(wide->Transform.Scale(), 1.05, 1e-4);
}

TEST(StarRegistration, SaturatedStarsTakePartInNothing) {
    auto reference = Field(100, 41);
    auto frame = reference;
    for (Star& s : frame) s.X += 2.5;
    // A saturated star on each side at a spot where the other side has a normal star.
    Star sat;
    sat.X = 500;
    sat.Y = 500;
    sat.Flux = 1e9;
    sat.Saturated = true;
    reference.push_back(sat);
    Star twin = sat;
    twin.Saturated = false;
    // The shift of 2.5 puts the twin exactly on the saturated star once registered. Were that star
    // used, there would be 101 inliers instead of 100.
    twin.X += 2.5;
    twin.Flux = 10;
    frame.push_back(twin);
    StarRegistration registration(reference, 60, 1000);
    EXPECT_EQ(registration.ReferenceStars(), 100);
    const auto result = registration.Register(frame, 12, 0.98, 1.02, 3.0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Inliers, 100);
    for (const auto& m : result->Matches) EXPECT_FALSE(m[2] == 500 && m[3] == 500);
}

TEST(StarRegistration, MatchGivesEachReferenceStarOnce) {
    const auto reference = Field(60, 51);
    auto frame = reference;
    // A fainter duplicate close to the first (brightest) star, later in flux order.
    Star dup = frame[0];
    dup.X += 0.3;
    // Field gives no flux below 100, so a flux of 1 puts the duplicate last by brightness. The 61
    // frame stars must still yield 60 pairs.
    dup.Flux = 1;
    frame.push_back(dup);
    StarRegistration registration(reference, 60, 1000);
    const auto result = registration.Register(frame, 12, 0.98, 1.02, 3.0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Inliers, 60);
}

TEST(StarRegistration, RegisterFromRefinesAGivenTransform) {
    const auto reference = Field(150, 61);
    const auto truth = Rigid(0.3, -12, 7);
    const auto frame = FrameOf(reference, truth, 0.03, 0.1, 12);
    StarRegistration registration(reference, 60, 1000);
    // The rotation is right and the shift is 1 px off on each axis, about 1.4 px in all, which the
    // refinement has to remove.
    const auto guess = Rigid(0.3, -11, 6);
    const auto result = registration.RegisterFrom(frame, guess, 12, 3.0);
    ASSERT_TRUE(result);
    EXPECT_LT(CornerError(result->Transform, truth), 0.05);
    std::vector<Star> seven(frame.begin(), frame.begin() + 7);
    EXPECT_FALSE(registration.RegisterFrom(seven, guess, 3, 3.0));
}

TEST(StarRegistration, QuadsAreUniqueAndCanonical) {
    std::vector<Point2> points;
    for (const Star& s : Field(30, 71)) points.push_back({s.X, s.Y});
    const auto quads = StarRegistration::QuadList(points, 30, 8);
    ASSERT_FALSE(quads.empty());
    std::set<std::array<int, 4>> seen;
    for (const auto& [quad, hash] : quads) {
        // Sorting a copy makes the same four stars compare equal in any order, while the quad
        // keeps its own order for the distance check below.
        auto sorted = quad;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(seen.insert(sorted).second);
        // Canonical order: nearest to the centroid first.
        double cx = 0, cy = 0;
        for (int i : quad) cx += points[size_t(i)][0] / 4, cy += points[size_t(i)][1] / 4;
        // Starting below zero lets the first distance pass even if it is 0.
        double last = -1;
        for (int i : quad) {
            const double d = std::hypot(points[size_t(i)][0] - cx, points[size_t(i)][1] - cy);
            EXPECT_GE(d, last);
            last = d;
        }
    }
    // Each anchor contributes at most C(8, 3) quads.
    EXPECT_LE(quads.size(), 30u * 56u);
}

TEST(StackAlign, RegistersOneStackOntoAnother) {
    const auto reference = Field(200, 81);
    const auto truth = Rigid(0.05, 3.5, -2.25);
    const auto other = FrameOf(reference, truth, 0.02, 0.05, 13);
    // The reference goes first; swapping the lists would give the inverse transform.
    const auto result = halvora::engine::stacking::StackAlign::Register(reference, other, 12);
    ASSERT_TRUE(result);
    EXPECT_LT(CornerError(result->Transform, truth), 0.02);
}
