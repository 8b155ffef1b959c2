/*
 * Draws star fields with known defects and checks that Ghost recovers them. Ghost::Stack comes
 * first: it cuts a square of radius r around each usable star, scales it by the star's peak and
 * takes the median at every position. The other measures then read that stack, and they need the
 * star width and, for streaks, the same radius that was used for stacking. Confirmed goes back to
 * the image to check a ghost found in the stack. SortedStack rebuilds the stack in the simplest
 * way as a reference for exact comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DefectFieldFixture.h"
#include "measure/Ghost.h"

namespace halvora::engine {
namespace {

using testing::SyntheticField;

// The defaults give a clean field of round stars. The margin of 50 keeps stars usable for a stack
// radius of 45, which needs more than 46 px to the far edges, so a larger radius needs a larger
// margin.
struct FieldSpec {
    int Size = 700;
    int Count = 40;
    int Margin = 50;
    double FwhmX = 4, FwhmY = 4, Angle = 0;
    double GhostDx = 0, GhostDy = 0, GhostShare = 0;  // copy of each star at this offset
    double StreakShare = 0;                           // a line along +x off each star
};

SyntheticField Render(const FieldSpec& spec) {
    SyntheticField field(spec.Size, spec.Size, 100, 5);
    const double peak = 5000;
    for (const auto& [x, y] : SyntheticField::GridPositions(spec.Size, spec.Size, spec.Margin, spec.Count)) {
        // The volume of a Gaussian is peak · FWHMx · FWHMy · π / (4 ln 2), and that last factor is
        // 1.1331. For a width of 4 this gives about 90,600, which other tests round to 90000.
        field.AddStar(x, y, peak * 1.1331 * spec.FwhmX * spec.FwhmY, (spec.FwhmX + spec.FwhmY) / 2,
                      SyntheticField::Gaussian(peak, spec.FwhmX, spec.FwhmY, spec.Angle));
        if (spec.GhostShare > 0)
            field.Add(x + spec.GhostDx, y + spec.GhostDy, 15,
                      SyntheticField::Gaussian(peak * spec.GhostShare, spec.FwhmX, spec.FwhmY, spec.Angle));
        if (spec.StreakShare > 0)
            field.Add(x, y, 100, [&](double dx, double dy) {
                // The line starts 10 px out, clear of a core 4 px wide, and ends at 90, inside the
                // reach of 100 passed to Add. Across its direction it fades as a Gaussian with a
                // sigma of 1 px.
                return dx >= 10 && dx <= 90 ? peak * spec.StreakShare * std::exp(-dy * dy / 2) : 0.0;
            });
    }
    return field;
}

TEST(GhostTest, CopyOfEveryStarIsFoundAtItsOffset) {
    FieldSpec spec;
    spec.GhostDx = 12;
    spec.GhostDy = -7;
    spec.GhostShare = 0.2;
    const SyntheticField field = Render(spec);
    // The arguments after the stars are the radius, how many stars to take and how many of the
    // brightest to skip. Taking 60 from a field of 40 uses whatever is there.
    const auto stack = Ghost::Stack(field.Image, field.Stars, 45, 60, 0);
    ASSERT_TRUE(stack.has_value());
    const GhostResult ghost = Ghost::Measure(*stack, 4);
    ASSERT_TRUE(ghost.Found);
    EXPECT_EQ(ghost.Dx, 12);
    EXPECT_EQ(ghost.Dy, -7);
    // The strength is relative to the star's own peak, so a copy drawn with a share of 0.2 should
    // measure about 0.2.
    EXPECT_NEAR(ghost.Strength, 0.2, 0.03);
    EXPECT_TRUE(Ghost::Confirmed(field.Image, field.Stars, *stack, ghost));
}

TEST(GhostTest, CleanFramesAndCloseCopiesAreNotReported) {
    struct Case {
        const char* Name;
        double Dx, Dy, Share;
    };
    // The second case puts a copy 5 px from stars that are 4 px wide. The two blend into one
    // shape, and that must not be reported as a ghost.
    for (const Case& c : {Case{"clean", 0, 0, 0}, Case{"copy inside the core", 5, 0, 0.2}}) {
        FieldSpec spec;
        spec.GhostDx = c.Dx;
        spec.GhostDy = c.Dy;
        spec.GhostShare = c.Share;
        const SyntheticField field = Render(spec);
        const auto stack = Ghost::Stack(field.Image, field.Stars, 45, 60, 0);
        ASSERT_TRUE(stack.has_value()) << c.Name;
        EXPECT_FALSE(Ghost::Measure(*stack, 4).Found) << c.Name;
    }
}

TEST(GhostTest, BridgedCopyIsNotAGhost) {
    // A copy joined to the star by light as bright as itself is an elongation, not a ghost.
    SyntheticField field(700, 700, 100, 5);
    for (const auto& [x, y] : SyntheticField::GridPositions(700, 700, 50, 40)) {
        field.AddStar(x, y, 90000, 4, SyntheticField::Gaussian(5000, 4, 4));
        field.Add(x, y, 30, [](double dx, double dy) {
            // The bridge keeps a level of 1000, a fifth of the peak, from the star out to 14 px.
            // There is no darker gap along it that would set a separate copy apart.
            return dx >= 0 && dx <= 14 ? 1000 * std::exp(-dy * dy / 8) : 0.0;
        });
    }
    const auto stack = Ghost::Stack(field.Image, field.Stars, 45, 60, 0);
    ASSERT_TRUE(stack.has_value());
    const GhostResult ghost = Ghost::Measure(*stack, 4);
    // Only a ghost along the bridge, to the right and within 2 px of the row, fails the test. A
    // find elsewhere is tolerated.
    EXPECT_FALSE(ghost.Found && std::abs(ghost.Dy) <= 2 && ghost.Dx > 0) << ghost.Dx << "," << ghost.Dy;
}

TEST(GhostTest, StackNeedsFifteenUsableStars) {
    FieldSpec spec;
    // Fifteen is exactly enough, so each change below that makes one star unusable leaves 14 and
    // must give no stack. Every change is undone before the next, so one cause is tested at a
    // time.
    spec.Count = 15;
    SyntheticField field = Render(spec);
    EXPECT_TRUE(Ghost::Stack(field.Image, field.Stars, 45, 60, 0).has_value());
    // Saturated stars and stars within r + 1 of the right or bottom edge never enter.
    field.Stars[0].Saturated = true;
    EXPECT_FALSE(Ghost::Stack(field.Image, field.Stars, 45, 60, 0).has_value());
    field.Stars[0].Saturated = false;
    // This is 654, exactly on the limit. The position must be strictly below it, so the star drops
    // out.
    field.Stars[1].X = 700 - 45 - 1;
    EXPECT_FALSE(Ghost::Stack(field.Image, field.Stars, 45, 60, 0).has_value());
    field.Stars[1].X = 300;
    field.Stars[1].Y = 700 - 45 - 1.0;
    EXPECT_FALSE(Ghost::Stack(field.Image, field.Stars, 45, 60, 0).has_value());
}

TEST(GhostTest, SmearAngleFollowsTheElongation) {
    struct Case {
        // The angle belongs to an axis without a direction, so it repeats after 180 degrees and
        // results stay below that.
        double Angle;       // of the stars' long axis, degrees
        double Expected;    // smear angle
    };
    for (const Case& c : {Case{0, 0}, Case{90, 90}, Case{45, 45}, Case{135, 135}}) {
        FieldSpec spec;
        spec.FwhmX = 7;
        spec.FwhmY = 4;
        spec.Angle = c.Angle;
        const SyntheticField field = Render(spec);
        const auto stack = Ghost::Stack(field.Image, field.Stars, 45, 60, 0);
        ASSERT_TRUE(stack.has_value());
        const SmearResult smear = Ghost::Smear(*stack, 5.5);
        ASSERT_TRUE(smear.Measured);
        EXPECT_NEAR(smear.Angle, c.Expected, 1.0) << c.Angle;
        EXPECT_LT(smear.Angle, 180);
        // Second moments of a Gaussian: e = (sx² − sy²)/(sx² + sy²) = (49 − 16)/(49 + 16).
        EXPECT_NEAR(smear.Ellipticity, 33.0 / 65.0, 0.05) << c.Angle;
        EXPECT_GT(smear.Noise, 0);
        const auto signature = Ghost::Signature(*stack, 5.5);
        ASSERT_TRUE(signature.has_value());
        // Elements 2 and 3 are the two parts of the second harmonic. Their split changes with the
        // angle, so only their combined length can be held to one bound for every case.
        const double m2 = std::hypot((*signature)[2], (*signature)[3]);
        EXPECT_GT(m2, 0.2) << c.Angle;
    }
}

TEST(GhostTest, RoundStarsHaveSymmetricShapeMeasures) {
    FieldSpec spec;
    spec.FwhmX = spec.FwhmY = 5;
    const SyntheticField field = Render(spec);
    const auto stack = Ghost::Stack(field.Image, field.Stars, 45, 60, 0);
    ASSERT_TRUE(stack.has_value());
    EXPECT_LT(Ghost::Smear(*stack, 5).Ellipticity, 0.05);
    const TailResult tail = Ghost::Tail(*stack, 5);
    ASSERT_TRUE(tail.Measured);
    EXPECT_LT(tail.Shift, 0.05);
    const auto signature = Ghost::Signature(*stack, 5);
    ASSERT_TRUE(signature.has_value());
    ASSERT_EQ(signature->size(), 12u);
    // The second harmonic of the inner ring carries elongation; round stars have little.
    EXPECT_LT(std::fabs((*signature)[2]), 0.05);
    EXPECT_LT(std::fabs((*signature)[3]), 0.05);
    EXPECT_TRUE(Ghost::SignatureNoise(*stack, 5).Measured);
    const WingShareResult wings = Ghost::WingShare(*stack, 5);
    ASSERT_TRUE(wings.Measured);
    // A Gaussian keeps almost all its light inside 2 FWHM.
    EXPECT_LT(wings.Share, 0.05);
}

TEST(GhostTest, LopsidedStarsHaveATail) {
    SyntheticField field(700, 700, 100, 5);
    for (const auto& [x, y] : SyntheticField::GridPositions(700, 700, 50, 40)) {
        field.AddStar(x, y, 90000, 5, SyntheticField::Gaussian(5000, 5, 5));
        // The side lobe has 1500 against 5000 in the star and sits 5 px to the right, which moves
        // the centre of light by 1500 · 5 / 6500 ≈ 1.15 px. The tail must therefore point along +x
        // with almost no y part.
        field.Add(x + 5, y, 20, SyntheticField::Gaussian(1500, 5, 5));
    }
    const auto stack = Ghost::Stack(field.Image, field.Stars, 45, 60, 0);
    ASSERT_TRUE(stack.has_value());
    const TailResult tail = Ghost::Tail(*stack, 5);
    ASSERT_TRUE(tail.Measured);
    EXPECT_GT(tail.Dx, 0.5);
    EXPECT_NEAR(tail.Dy, 0, 0.2);
    EXPECT_GT(tail.Shift, 0.1);
}

TEST(GhostTest, NarrowOrHugeFwhmLeavesShapeMeasuresAbsent) {
    const SyntheticField field = Render(FieldSpec{});
    const auto stack = Ghost::Stack(field.Image, field.Stars, 45, 60, 0);
    ASSERT_TRUE(stack.has_value());
    // A width of 2.4 is too narrow for all five shape measures. At 14.4 the signature and its
    // noise are refused while the smear is still measured, so callers must check each result by
    // itself.
    EXPECT_FALSE(Ghost::Smear(*stack, 2.4).Measured);
    EXPECT_FALSE(Ghost::Tail(*stack, 2.4).Measured);
    EXPECT_FALSE(Ghost::WingShare(*stack, 2.4).Measured);
    EXPECT_FALSE(Ghost::Signature(*stack, 2.4).has_value());
    EXPECT_FALSE(Ghost::SignatureNoise(*stack, 2.4).Measured);
    EXPECT_FALSE(Ghost::Signature(*stack, 14.4).has_value());
    EXPECT_FALSE(Ghost::SignatureNoise(*stack, 14.4).Measured);
    EXPECT_TRUE(Ghost::Smear(*stack, 14.4).Measured);
    // Wrongly sized stacks are refused rather than read past their end.
    const std::vector<float> small(10, 1.0f);
    EXPECT_FALSE(Ghost::Measure(small, 4).Found);
    EXPECT_FALSE(Ghost::Smear(small, 4).Measured);
    EXPECT_FALSE(Ghost::Streak(small, 128, 4).Measured);
}

TEST(GhostTest, StreakOffEveryStarIsFlaggedWithItsDirection) {
    FieldSpec spec;
    // A streak stack reaches 128 px from each star, so the margin has to exceed 129 and the frame
    // grows to keep room for the grid.
    spec.Size = 1200;
    spec.Margin = 135;
    spec.StreakShare = 0.05;
    const SyntheticField streaked = Render(spec);
    const auto stack = Ghost::Stack(streaked.Image, streaked.Stars, 128, 40, 0);
    ASSERT_TRUE(stack.has_value());
    const StreakResult streak = Ghost::Streak(*stack, 128, 4);
    ASSERT_TRUE(streak.Measured);
    EXPECT_EQ(streak.Dx, 1);
    EXPECT_EQ(streak.Dy, 0);
    EXPECT_GT(streak.Z, 20);
    // The search starts at 3 · 4 = 12 px. The drawn line covers 12 to 90, which is 79 of the 115
    // steps searched, so its level of 0.05 averages to about 0.034.
    EXPECT_NEAR(streak.Excess, 0.05 * 79 / 115.0, 0.01);
    EXPECT_GE(streak.Length, 85);
    EXPECT_LE(streak.Length, 100);

    spec.StreakShare = 0;
    const SyntheticField clean = Render(spec);
    const auto cleanStack = Ghost::Stack(clean.Image, clean.Stars, 128, 40, 0);
    ASSERT_TRUE(cleanStack.has_value());
    const StreakResult none = Ghost::Streak(*cleanStack, 128, 4);
    ASSERT_TRUE(none.Measured);
    // A clean field is still measured and has a best direction, so it is the low Z, not a missing
    // result, that tells it from a streak.
    EXPECT_LT(none.Z, 8);
    // An inner radius over 106.5 leaves too little room.
    EXPECT_FALSE(Ghost::Streak(*stack, 128, 35.6).Measured);
}

// The stack by the plain definition: cut-outs of the usable stars in flux order, every position
// the element at ⌊n/2⌋ of its values fully sorted, NaN first.
std::vector<float> SortedStack(const FitsImage& image, const std::vector<Star>& stars, int r, int take, int skip) {
    std::vector<Star> usable;
    // The bounds keep the whole cut-out on the image after rounding: X above r rounds to at least
    // r, and X below Width - r - 1 rounds to at most that, so the last column read is Width - 1.
    for (const Star& s : stars)
        if (!s.Saturated && s.X > r && s.Y > r && s.X < image.Width - r - 1 && s.Y < image.Height - r - 1)
            usable.push_back(s);
    // The sort is stable, so stars of equal flux keep their list order. This decides which of them
    // fall inside the taken range.
    std::stable_sort(usable.begin(), usable.end(), [](const Star& a, const Star& b) { return a.Flux > b.Flux; });
    const int side = 2 * r + 1;
    std::vector<std::vector<float>> cutouts;
    // The stars [skip, skip + take) in flux order; one whose peak is not above its background is
    // left out, not replaced.
    for (size_t i = size_t(skip); i < usable.size() && i < size_t(skip) + size_t(take); ++i) {
        // nearbyint rounds halves to even by default, so 300.5 goes to 300 and 301.5 to 302.
        // Another rounding rule would shift some cut-outs by a pixel.
        const long cx = long(std::nearbyint(usable[i].X)), cy = long(std::nearbyint(usable[i].Y));
        const double peak = image.Pixels[size_t(cy) * image.Width + size_t(cx)] - usable[i].Background;
        // Written as a negation so that a NaN peak is dropped too, since every comparison with NaN
        // is false.
        if (!(peak > 0)) continue;
        std::vector<float> cut;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                cut.push_back(float((image.Pixels[size_t(cy + dy) * image.Width + size_t(cx + dx)] -
                                     usable[i].Background) / peak));
        cutouts.push_back(std::move(cut));
    }
    std::vector<float> stack(size_t(side) * side);
    for (size_t p = 0; p < stack.size(); ++p) {
        std::vector<float> values;
        for (const auto& cut : cutouts) values.push_back(cut[p]);
        // A plain less-than is no valid sort order once NaN occurs. This one treats NaNs as equal
        // to each other and smaller than any number.
        std::sort(values.begin(), values.end(), [](float a, float b) {
            return std::isnan(a) ? !std::isnan(b) : !std::isnan(b) && a < b;
        });
        // For 60 cut-outs this is index 30, the upper of the two middle values, with no averaging.
        // At least one cut-out is required, so callers first make sure that Ghost::Stack returned
        // a stack.
        stack[p] = values[values.size() / 2];
    }
    return stack;
}

TEST(GhostTest, StackIsTheMedianOfTheSortedCutOuts) {
    // Whole-number pixels give many equal values and exact zeros at every position; NaN pixels
    // take the order that puts them first.
    struct Case {
        const char* Name;
        bool Whole;
        bool Nans;
        int Radius, Take, Skip;
    } cases[] = {{"fractional", false, false, 45, 60, 0},
                 {"whole numbers", true, false, 45, 60, 0},
                 {"whole numbers, faint stars", true, false, 45, 300, 5},
                 {"whole numbers, 17 stars", true, false, 45, 17, 0},
                 {"fractional, 33 stars", false, false, 45, 33, 2},
                 {"whole numbers, 64 stars", true, false, 45, 64, 0},
                 {"with NaN pixels", false, true, 45, 60, 0},
                 {"wide, whole numbers", true, false, 128, 40, 0}};
    for (const Case& c : cases) {
        FieldSpec spec;
        spec.Count = 70;
        if (c.Radius == 128) spec.Size = 900, spec.Margin = 135, spec.Count = 20;
        SyntheticField field = Render(spec);
        // The factors run from 1 to 4.7 and repeat every 11 stars. Flux order thus differs from
        // list order, and ties such as stars 0 and 11 test the stable sort.
        for (size_t i = 0; i < field.Stars.size(); ++i) field.Stars[i].Flux *= 1 + 0.37 * double((i * 7) % 11);
        if (c.Whole)
            for (float& v : field.Image.Pixels) v = std::round(v);
        if (c.Nans)
            for (size_t i = 11; i < field.Image.Pixels.size(); i += 53) field.Image.Pixels[i] = std::nanf("");
        const auto stack = Ghost::Stack(field.Image, field.Stars, c.Radius, c.Take, c.Skip);
        ASSERT_TRUE(stack.has_value()) << c.Name;
        const std::vector<float> expected = SortedStack(field.Image, field.Stars, c.Radius, c.Take, c.Skip);
        ASSERT_EQ(stack->size(), expected.size()) << c.Name;
        size_t differ = 0, zeros = 0;
        for (size_t p = 0; p < expected.size(); ++p) {
            // NaN never equals itself, so a NaN that is expected has to be matched by a check of
            // its own.
            const bool same = std::isnan(expected[p]) ? std::isnan((*stack)[p]) : (*stack)[p] == expected[p];
            differ += !same;
            zeros += expected[p] == 0;
        }
        EXPECT_EQ(differ, 0u) << c.Name;
        if (c.Whole) {
            // A zero arises where a pixel equals its star's background. Requiring some proves that
            // the whole-number cases really reach that situation.
            EXPECT_GT(zeros, 0u) << c.Name;
        }
    }
}

TEST(GhostTest, EmptyAndTinyFramesGiveNoStack) {
    FitsImage blank;
    EXPECT_FALSE(Ghost::Stack(blank, {}, 45, 60, 0).has_value());
    SyntheticField tiny(20, 20, 100, 0);
    // Twenty stars would be enough by count, but none lies more than 45 px from the edges of a 20
    // px frame, so the position check must refuse them.
    for (int i = 0; i < 20; ++i) tiny.AddStar(10, 10, 1000, 3, SyntheticField::Gaussian(100, 3, 3));
    EXPECT_FALSE(Ghost::Stack(tiny.Image, tiny.Stars, 45, 60, 0).has_value());
    // A frame whose pixels array is shorter than its size claims.
    SyntheticField field = Render(FieldSpec{});
    // The header still claims 700 × 700, or 490,000 pixels. The stack must notice the mismatch
    // before it reads at star positions.
    field.Image.Pixels.resize(100);
    EXPECT_FALSE(Ghost::Stack(field.Image, field.Stars, 45, 60, 0).has_value());
}

}  // namespace
}  // namespace halvora::engine
