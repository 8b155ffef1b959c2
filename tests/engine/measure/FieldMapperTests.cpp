/*
 * Checks how star sizes and shapes across a frame become a map, a sentence and a verdict for the
 * night. Synthetic star lists go through the per-frame steps, grid cells, ShapeOf and Map, while
 * Describe is also fed hand-made fits to reach its limits. Combine then merges the shapes of
 * several frames and confirms a pattern only under conditions the tables below pin down. The
 * numeric helpers for percentiles, elongation and linear systems are tested on their own, as is
 * the split into nine regions. Throughout, a high y is the top of the frame and angles run from
 * the right towards the top.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "measure/FieldMapper.h"

namespace halvora::engine {
namespace {

// Measured stars on a grid over a W × H frame, FWHM given by a function of the normalised
// position (x, y in −1..1, y up).
std::vector<Star> Field(int w, int h, int perSide, double (*fwhm)(double, double), double ellip = 0.05,
                        double angle = 30) {
    // Stars are listed from the lowest y upwards, so cutting the list short empties the top of the
    // frame.
    std::vector<Star> stars;
    for (int j = 0; j < perSide; ++j)
        for (int i = 0; i < perSide; ++i) {
            Star s;
            // The half step puts each star in the middle of its tile, so none lies on the frame's
            // edge.
            s.X = (i + 0.5) * w / perSide;
            s.Y = (j + 0.5) * h / perSide;
            const double x = 2 * s.X / w - 1, y = 1 - 2 * (h - 1 - s.Y) / h;
            s.AdaptiveFwhm = fwhm(x, y);
            s.WeightedEllip = ellip;
            s.WeightedAngle = angle;
            stars.push_back(s);
        }
    return stars;
}

TEST(FieldMapperTest, GridGeometry) {
    // Rows follow from keeping the cells square: 6 × 4000 / 6000 = 4. The flat frame below would
    // get 6 × 1000 / 6000 = 1 row and is raised to 2.
    EXPECT_EQ(FieldMapper::RowsFor(6000, 4000, 6), 4);
    EXPECT_EQ(FieldMapper::RowsFor(6000, 1000, 6), 2);
    // The frame is 100 × 100 with two columns and two rows. A star at x = 100 would fall in column
    // 2 × 100 / 100 = 2, one past the end, and has to be put in column 1.
    std::vector<Star> stars(6);
    stars[0].X = 10, stars[0].Y = 99, stars[0].AdaptiveFwhm = 2;   // y = H − 1: top row
    stars[1].X = 100, stars[1].Y = 99, stars[1].AdaptiveFwhm = 3;  // x = W: last column
    stars[2].X = 100, stars[2].Y = 98, stars[2].AdaptiveFwhm = 4;
    stars[3].X = 99.5, stars[3].Y = 97, stars[3].AdaptiveFwhm = 5;
    stars[4].X = 0, stars[4].Y = 99, stars[4].AdaptiveFwhm = 2;
    stars[5].X = 1, stars[5].Y = 99, stars[5].AdaptiveFwhm = 2;
    const auto cells = FieldMapper::CellValues(stars, 100, 100, 2, 2);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0], 2);  // three stars top-left
    EXPECT_EQ(cells[1], 4);  // three stars top-right, median of 3, 4, 5
    // A cell without stars is NaN here, not 0. In a FieldShape, by contrast, 0 marks the empty
    // cell.
    EXPECT_TRUE(std::isnan(cells[2]));
}

TEST(FieldMapperTest, ShapeNeedsFortyMeasuredStars) {
    auto stars = Field(6000, 4000, 7, [](double, double) { return 3.0; });
    // Of the 49 stars 39 remain, one below the minimum.
    stars.resize(39);
    EXPECT_FALSE(FieldMapper::ShapeOf(stars, 6000, 4000, 6).has_value());
    EXPECT_FALSE(FieldMapper::Map(stars, 6000, 4000, std::nullopt, 6).has_value());
    // The list now has 40 entries, but a saturated star is not measured and does not count towards
    // the minimum. Clearing the flag below is the one change that makes the shape appear.
    Star extra = stars[0];
    extra.Saturated = true;
    stars.push_back(extra);
    EXPECT_FALSE(FieldMapper::ShapeOf(stars, 6000, 4000, 6).has_value());
    stars.back().Saturated = false;
    const auto shape = FieldMapper::ShapeOf(stars, 6000, 4000, 6);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->Cols, 6);
    EXPECT_EQ(shape->Rows, 4);
    ASSERT_EQ(shape->Fwhm.size(), 24u);
    // Sizes are relative to the frame's own median, 3 / 3 = 1, so that frames of different
    // sharpness can be combined. Cells without a value hold 0.
    for (double v : shape->Fwhm) EXPECT_TRUE(v == 0 || v == 1);
    // Count belongs to the coarser 3 × 3 grid of the ellipticities, not to the 6 × 4 size cells.
    // The sum shows that each star is counted once.
    int total = 0;
    for (int n : shape->Count) total += n;
    EXPECT_EQ(total, 40);
    // e·cos 2θ and −e·sin 2θ with e = 0.05, θ = 30°.
    for (size_t k = 0; k < 9; ++k)
        if (shape->Count[k] > 0) {
            EXPECT_NEAR(shape->E1[k], 0.025, 1e-4);
            EXPECT_NEAR(shape->E2[k], -0.0433, 1e-4);
        }
    // Positions are divided by the frame's size, so a width of 0 gives no shape.
    EXPECT_FALSE(FieldMapper::ShapeOf(stars, 0, 4000, 6).has_value());
}

TEST(FieldMapperTest, MapDescribesTiltCurvatureAndEvenFields) {
    struct Case {
        const char* Name;
        double (*Fwhm)(double, double);
        const char* Text;
        bool Even;
    };
    // A null Text means that only the start of the sentence is compared, as the percentage for the
    // bowl is not fixed here.
    const Case cases[] = {
        // Cell centres sit at 5/6 of the half-width: a slope of 0.3·5/6 per unit, 2·0.25/3 ≈ 17 %.
        {"tilt", [](double x, double) { return 3.0 + 0.3 * x; },
         "Stars on the right are about 17% larger than on the opposite side - sensor tilt, or focus shifting across "
         "the field.",
         false},
        {"curvature", [](double x, double y) { return 3.0 + 0.5 * (x * x + y * y); }, nullptr, false},
        {"even", [](double, double) { return 3.0; },
         "Even across the field: no side or corner more than 0% softer than the rest.", true},
    };
    for (const Case& c : cases) {
        // 24 × 24 stars over 6 × 4 cells put 24 in each cell, so no cell is left out for want of
        // stars.
        const auto map = FieldMapper::Map(Field(6000, 4000, 24, c.Fwhm), 6000, 4000, 1.2, 6);
        ASSERT_TRUE(map.has_value()) << c.Name;
        EXPECT_EQ(map->Even, c.Even) << c.Name;
        if (c.Text)
            EXPECT_EQ(map->Text, c.Text) << c.Name;
        else
            EXPECT_EQ(map->Text.rfind("The corners' stars are about ", 0), 0u) << map->Text;
        EXPECT_EQ(map->PixelScale, 1.2);
    }
}

// The first value returned is the sentence and the second the Even flag. Describe takes the fit
// over all stars and one fit for each half of them; a pattern is named only if both halves bear it
// out.
TEST(FieldMapperTest, DescribeTable) {
    using S = FieldMapper::Shape;
    EXPECT_EQ(FieldMapper::Describe(std::nullopt, {}).first, "Too few stars across the field to map.");
    // The largest change, 11%, stays under the 12% from which a pattern is considered.
    const auto even = FieldMapper::Describe(S{0.11, 0.05, 10, false}, {S{0.11, 0, 10, false}, S{0.11, 0, 10, false}});
    EXPECT_EQ(even.first, "Even across the field: no side or corner more than 11% softer than the rest.");
    EXPECT_TRUE(even.second);
    // At 20% the tilt is large enough, but the second half points 50 degrees away from the whole.
    const auto unclear = FieldMapper::Describe(S{0.2, 0, 0, false}, {S{0.15, 0, 0, false}, S{0.15, 0, 50, false}});
    EXPECT_EQ(unclear.first.rfind("No clear pattern: star sizes vary across the field", 0), 0u);
    // A missing half cannot confirm anything. Even is true here too: it says that no pattern was
    // found, not that the sizes are equal.
    const auto one = FieldMapper::Describe(S{0.2, 0, 90, false}, {S{0.15, 0, 80, false}, std::nullopt});
    EXPECT_TRUE(one.second);
    EXPECT_EQ(S({0.2, -0.1, 90, true}).Describe(), "Shape { Tilt = 0.2, Edges = -0.1, Angle = 90, Round = True }");
}

TEST(FieldMapperTest, SidesElongationAndSelect) {
    // The directions are eight sectors of 45 degrees centred on 0, 45, 90 and so on. An angle on a
    // border goes to the sector that starts there: 337.5 opens "right" and 22.5 opens "top-right".
    // Negative angles wrap, so −45 is 315.
    EXPECT_EQ(FieldMapper::Side(-45), "bottom-right");
    EXPECT_EQ(FieldMapper::Side(337.5), "right");
    EXPECT_EQ(FieldMapper::Side(22.5), "top-right");
    EXPECT_EQ(FieldMapper::Side(180), "left");
    EXPECT_EQ(FieldMapper::Side(90), "top");
    // The percentage is the axis ratio less one: sqrt(1.2 / 0.8) − 1 = 0.2247. At an ellipticity
    // of 1 the ratio would be infinite, so it is held at 0.99: sqrt(1.99 / 0.01) − 1 = 13.107.
    EXPECT_NEAR(Elongation::Percent(0.2), 22.47, 0.01);
    EXPECT_NEAR(Elongation::Percent(1), 1310.7, 0.1);
    EXPECT_EQ(Elongation::Ellipticity(-5), 0);
    // Ellipticity is the inverse of Percent, apart from negative percentages, which give 0.
    EXPECT_NEAR(Elongation::Ellipticity(Elongation::Percent(0.3)), 0.3, 1e-12);
    std::vector<float> four{4, 1, 3, 2};
    // The middle of four values falls between the second and third smallest, 2 and 3, and is
    // interpolated.
    EXPECT_EQ(Select::Percentile(four, 50), 2.5);
    EXPECT_EQ(Select::Percentile(std::span<float>{}, 50), 0);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> u(-5, 5);
    for (int trial = 0; trial < 20; ++trial) {
        // Lengths run from 1 to 134, so the single element with n = 0 is covered too.
        std::vector<float> v(size_t(1 + trial * 7));
        for (float& x : v) x = std::nearbyint(u(random));  // many ties
        // The copy is sorted before NthElement is called, so the expected value does not depend on
        // what that call does to the order of v.
        std::vector<float> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        const int n = int(v.size()) / 3;
        EXPECT_EQ(Select::NthElement(v, n), sorted[size_t(n)]);
    }
}

// All six frames carry the same tilt, so any way of splitting them must agree with the whole.
TEST(FieldMapperTest, CombineConfirmsATiltSeenInBothHalvesOfTheNight) {
    std::vector<FieldShape> shapes;
    for (int f = 0; f < 6; ++f) {
        const auto shape = FieldMapper::ShapeOf(
            Field(6000, 4000, 24, [](double x, double) { return 3.0 + 0.3 * x; }), 6000, 4000, 6);
        ASSERT_TRUE(shape.has_value());
        shapes.push_back(*shape);
    }
    // The arguments after the shapes are the pixel scale, the least number of frames and the star
    // size that turns relative sizes back into absolute ones.
    const auto optics = FieldMapper::Combine(shapes, 1.1, 5, 3.0);
    ASSERT_TRUE(optics.has_value());
    EXPECT_TRUE(optics->TiltConfirmed);
    EXPECT_FALSE(optics->EdgesConfirmed);
    EXPECT_FALSE(optics->Map.Even);
    EXPECT_EQ(optics->Frames, 6);
    // Stars grow with x, so the tilt points to the right, which is 0 degrees.
    EXPECT_NEAR(optics->TiltAngle, 0, 1);
    EXPECT_EQ(optics->Map.Median, 3.0);
    // Six frames are fewer than the seven asked for. The two calls below are refused for other
    // reasons: no shapes at all, and a star size of 0 to scale by.
    EXPECT_FALSE(FieldMapper::Combine(shapes, 1.1, 7, 3.0).has_value());
    EXPECT_FALSE(FieldMapper::Combine({}, 1.1, 1, 3.0).has_value());
    EXPECT_FALSE(FieldMapper::Combine(shapes, 1.1, 5, 0).has_value());
}

// A night's field shape on a 6 × 4 grid with even star sizes, and a radial pattern of strength r in
// the four middle cells of the 3 × 3 edge: those cells lie straight right, left, above and below
// the centre, where the radial measure is +E1 (sideways) or −E1 (up and down). The two top corners
// have stars of no ellipticity, so six outer cells count; `corners` false leaves only four.
FieldShape RadialShape(double r, double centreE1, double centreE2, bool corners = true, int stars = 10) {
    FieldShape s;
    s.Cols = 6;
    s.Rows = 4;
    s.Fwhm.assign(24, 1.0);
    // The nine cells run row by row from the top: 1 is above the centre, 3 left, 4 the centre, 5
    // right and 7 below. A positive r thus stretches the stars along the line to the centre in all
    // four, and a negative r across it.
    s.E1 = {0, -r, 0, r, centreE1, r, 0, -r, 0};
    s.E2 = {0, 0, 0, 0, centreE2, 0, 0, 0, 0};
    // Cells 6 and 8, the bottom corners, have no stars in either variant. A count of 0 takes a
    // cell out of the average, while an ellipticity of 0 with stars pulls the average down.
    s.Count = {corners ? stars : 0, stars, corners ? stars : 0, stars, stars, stars, 0, stars, 0};
    return s;
}

TEST(FieldMapperTest, CombineMeasuresRadialShapesAndTheCentre) {
    struct Case {
        const char* Name;
        std::vector<FieldShape> Shapes;
        double Radial, CenterEllip;
        bool Confirmed;
    };
    std::vector<FieldShape> halvesDisagree;
    for (int f = 0; f < 6; ++f) halvesDisagree.push_back(RadialShape(f % 2 == 0 ? 0.2 : -0.05, 0, 0));
    // Four frames at 0.09 with 30 stars per cell and two at 0.03 with 10: (0.09 × 120 + 0.03 × 20) / 140
    // per middle cell, where a mean over frames would give 0.07. A frame without stars counts for nothing.
    std::vector<FieldShape> weighted;
    // The two weaker frames sit in the middle of the night. Their ten stars per cell against
    // thirty pull the mean down to 0.0814, not to 0.07.
    for (double r : {0.09, 0.09, 0.03, 0.03, 0.09, 0.09}) weighted.push_back(RadialShape(r, 0, 0, true, r > 0.05 ? 30 : 10));
    weighted.push_back(RadialShape(0.5, 0, 0, true, 0));
    const double weightedMean = (0.09 * 120 + 0.03 * 20) / 140;
    // The centre's ellipticity is the length of (E1, E2): 0.006 and 0.008 give 0.01. "sideways"
    // shows that confirmation goes by the size of the radial value, not its sign. "too weak" gives
    // 0.033, which beats the centre's 0 by more than 0.02 and is still refused, so there is a
    // floor of its own; "weighted by stars" clears it with 0.054.
    const Case cases[] = {
        // Four middle cells at 0.1 and two corners at 0 over six cells: 0.4 / 6.
        {"inward", std::vector<FieldShape>(6, RadialShape(0.1, 0.006, 0.008)), 0.4 / 6, 0.01, true},
        {"sideways", std::vector<FieldShape>(6, RadialShape(-0.1, 0.006, 0.008)), -0.4 / 6, 0.01, true},
        // The centre is itself elongated by 0.05: 0.0667 stays under 0.05 + 0.02.
        {"elongated centre", std::vector<FieldShape>(6, RadialShape(0.1, 0.03, 0.04)), 0.4 / 6, 0.05, false},
        {"too weak", std::vector<FieldShape>(6, RadialShape(0.05, 0, 0)), 0.2 / 6, 0, false},
        {"four outer cells", std::vector<FieldShape>(6, RadialShape(0.1, 0, 0, false)), 0, 0, false},
        // Even frames say 0.2, odd ones -0.05: the night says 0.075 × 4 / 6, the odd half the other way.
        {"halves disagree", halvesDisagree, 0.075 * 4 / 6, 0, false},
        {"weighted by stars", weighted, weightedMean * 4 / 6, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto optics = FieldMapper::Combine(c.Shapes, 1.0, 5, 2.0);
        ASSERT_TRUE(optics.has_value());
        EXPECT_NEAR(optics->Radial, c.Radial, 1e-12);
        EXPECT_NEAR(optics->CenterEllip, c.CenterEllip, 1e-12);
        EXPECT_EQ(optics->RadialConfirmed, c.Confirmed);
        // All size cells are 1, so a radial stretch of the shapes must not be mistaken for tilt or
        // curvature, which are read from sizes.
        EXPECT_FALSE(optics->TiltConfirmed);
        EXPECT_FALSE(optics->EdgesConfirmed);
    }
    // The star-weighted means per cell are reported as they are.
    const auto optics = FieldMapper::Combine(weighted, 1.0, 5, 2.0);
    ASSERT_TRUE(optics.has_value());
    EXPECT_EQ(optics->E1.size(), 9u);
    EXPECT_NEAR(optics->E1[3], weightedMean, 1e-12);
    EXPECT_NEAR(optics->E1[1], -weightedMean, 1e-12);
    // No frame has a star in this cell, so its mean must come out as 0 and not as 0 / 0.
    EXPECT_EQ(optics->E1[6], 0);
}

TEST(FieldMapperTest, CombineTakesTheLargestGroupOfOneGrid) {
    FieldShape narrow = RadialShape(0, 0, 0);
    // Half the rows means half the cells, so its sizes cannot be averaged cell by cell with those
    // of the wide shape.
    narrow.Rows = 2;
    narrow.Fwhm.assign(12, 1.0);
    const FieldShape wide = RadialShape(0, 0, 0);
    struct Case {
        const char* Name;
        std::vector<FieldShape> Shapes;
        int Frames, Rows;
    };
    // Six narrow shapes are mixed with five wide ones, and a wide one comes first, so neither the
    // first grid nor one run of neighbours gives the right answer. In the two ties of five each,
    // the grid seen first wins.
    std::vector<FieldShape> moreNarrow{wide, narrow, narrow, wide, narrow, narrow, wide, narrow, wide, wide, narrow};
    std::vector<FieldShape> tieWideFirst{wide, narrow, wide, narrow, wide, narrow, wide, narrow, wide, narrow};
    std::vector<FieldShape> tieNarrowFirst{narrow, wide, narrow, wide, narrow, wide, narrow, wide, narrow, wide};
    const Case cases[] = {
        {"more narrow", moreNarrow, 6, 2},
        {"tie, wide first", tieWideFirst, 5, 4},
        {"tie, narrow first", tieNarrowFirst, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto optics = FieldMapper::Combine(c.Shapes, 1.0, 5, 2.0);
        ASSERT_TRUE(optics.has_value());
        EXPECT_EQ(optics->Frames, c.Frames);
        EXPECT_EQ(optics->Map.Rows, c.Rows);
        EXPECT_EQ(optics->Map.Cols, 6);
        EXPECT_EQ(optics->Map.Cells.size(), size_t(6 * c.Rows));
        for (double v : optics->Map.Cells) EXPECT_EQ(v, 2.0);  // relative 1 × the scale
    }
    // The largest group, not all shapes, must reach the least number of frames.
    EXPECT_FALSE(FieldMapper::Combine(tieWideFirst, 1.0, 6, 2.0).has_value());
    // A night cell needs at least half of the frames: three of six covering it leave it in.
    std::vector<FieldShape> sparse(6, wide);
    // A relative size of 0 marks the cell as not covered by that frame.
    for (int f = 0; f < 3; ++f) sparse[size_t(f)].Fwhm[0] = 0;
    for (int f = 0; f < 4; ++f) sparse[size_t(f)].Fwhm[1] = 0;
    const auto optics = FieldMapper::Combine(sparse, 1.0, 5, 2.0);
    ASSERT_TRUE(optics.has_value());
    EXPECT_EQ(optics->Map.Cells[0], 2.0);
    // Two of six frames cover this cell, less than half, so the night has no value for it.
    EXPECT_TRUE(std::isnan(optics->Map.Cells[1]));
}

TEST(FieldMapperTest, SolveEliminatesWithTheLargestPivotAndRefusesSingularSystems) {
    // Needs a row swap: the first column's pivot is in the second row.
    const auto swapped = FieldMapper::Solve({{0, 1}, {1, 0}}, {2, 3});
    ASSERT_TRUE(swapped.has_value());
    EXPECT_EQ(*swapped, (std::vector<double>{3, 2}));
    // The largest first-column entry by magnitude is −3 in the second row, so the sign must be
    // ignored when the pivot is chosen.
    const auto three = FieldMapper::Solve({{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}}, {8, -11, -3});
    ASSERT_TRUE(three.has_value());
    EXPECT_NEAR((*three)[0], 2, 1e-12);
    EXPECT_NEAR((*three)[1], 3, 1e-12);
    EXPECT_NEAR((*three)[2], -1, 1e-12);
    // The second row is twice the first, so elimination leaves a pivot of 0.
    EXPECT_FALSE(FieldMapper::Solve({{1, 2}, {2, 4}}, {1, 2}).has_value());
    // This system does have a solution, but its first pivot is small enough to count as zero;
    // dividing by it would give values near 1e13.
    EXPECT_FALSE(FieldMapper::Solve({{1e-13, 0}, {0, 1}}, {1, 1}).has_value());
    // Any vector solves this one, and it is refused for having no single answer.
    EXPECT_FALSE(FieldMapper::Solve({{0, 0}, {0, 0}}, {0, 0}).has_value());
}

// Each row is the fit over all stars and those of the two halves, in the order tilt, edges, angle
// and whether a bowl is needed to explain the sizes.
TEST(FieldMapperTest, DescribeFindingsAndTheirTexts) {
    using S = FieldMapper::Shape;
    struct Case {
        const char* Name;
        S Fit;
        std::optional<S> First, Second;
        const char* Text;
        bool Even;
    };
    const char* curvature =
        "The corners' stars are about 25% larger than the centre's - field curvature, or the corrector's spacing "
        "(backfocus) is off.";
    // Curvature needs the bowl flag, at least 12% and support from both halves: 0.08 and 0.09
    // suffice, 0.07 does not. Tilt needs halves less than 45 degrees from the whole, measured
    // around the circle, so 350 is 20 from both 10 and 330. When both are found, curvature comes
    // first. Smaller corner stars, a negative edge value, are not a fault, so with 0.05 and −0.3
    // the sentence says 5%. A tilt of −0.0 must print as 0%, without a sign.
    const Case cases[] = {
        {"curvature", {0, 0.25, 0, true}, S{0, 0.08, 0, false}, S{0, 0.09, 0, false}, curvature, false},
        {"curvature and tilt", {0.3, 0.25, 180, true}, S{0.1, 0.08, 150, false}, S{0.2, 0.1, 210, false},
         "The corners' stars are about 25% larger than the centre's - field curvature, or the corrector's spacing "
         "(backfocus) is off; stars on the left are about 30% larger than on the opposite side - sensor tilt, or "
         "focus shifting across the field.",
         false},
        {"a bowl is needed", {0, 0.25, 0, false}, S{0, 0.1, 0, false}, S{0, 0.1, 0, false},
         "No clear pattern: star sizes vary across the field, but not in one direction - too few stars to tell tilt "
         "from chance.",
         true},
        {"one half too flat", {0, 0.25, 0, true}, S{0, 0.07, 0, false}, S{0, 0.1, 0, false},
         "No clear pattern: star sizes vary across the field, but not in one direction - too few stars to tell tilt "
         "from chance.",
         true},
        {"one half missing", {0, 0.25, 0, true}, S{0, 0.1, 0, false}, std::nullopt,
         "No clear pattern: star sizes vary across the field, but not in one direction - too few stars to tell tilt "
         "from chance.",
         true},
        {"an angle exactly 45 degrees off", {0.2, 0, 90, false}, S{0.2, 0, 45, false}, S{0.2, 0, 90, false},
         "No clear pattern: star sizes vary across the field, but not in one direction - too few stars to tell tilt "
         "from chance.",
         true},
        {"tilt across 0 degrees", {0.2, 0, 350, false}, S{0.2, 0, 10, false}, S{0.2, 0, 330, false},
         "Stars on the right are about 20% larger than on the opposite side - sensor tilt, or focus shifting across "
         "the field.",
         false},
        {"curvature under 12 %", {0, 0.11, 0, true}, S{0, 0.1, 0, false}, S{0, 0.1, 0, false},
         "Even across the field: no side or corner more than 11% softer than the rest.", true},
        {"smaller edges", {0.05, -0.3, 0, true}, S{0, -0.3, 0, false}, S{0, -0.3, 0, false},
         "Even across the field: no side or corner more than 5% softer than the rest.", true},
        {"nothing at all", {-0.0, -0.3, 0, true}, S{0, 0, 0, false}, S{0, 0, 0, false},
         "Even across the field: no side or corner more than 0% softer than the rest.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto [text, even] = FieldMapper::Describe(c.Fit, {c.First, c.Second});
        EXPECT_EQ(text, c.Text);
        EXPECT_EQ(even, c.Even);
    }
}

// Nine regions, top row first: each gets its own measured stars' medians and star profile.
TEST(FieldMapperTest, RegionsMeasureEachNinthOfTheFrame) {
    // Each region is 100 × 100 pixels.
    const int w = 300, h = 300;
    FitsImage image;
    image.Width = w;
    image.Height = h;
    image.Pixels.assign(size_t(w) * h, 0.0f);
    std::vector<Star> stars;
    auto add = [&](double x, double y, double ellip, double fwhm, bool saturated = false) {
        Star s;
        s.X = x;
        s.Y = y;
        // Fluxes rise with the order of adding, so no two stars are equally bright.
        s.Flux = 100 + double(stars.size());
        s.WeightedEllip = ellip;
        s.AdaptiveFwhm = fwhm;
        s.Saturated = saturated;
        stars.push_back(s);
        // The row index is y itself, so the top of the frame is at the end of the pixel array.
        // Regions has to turn that around to list the top row first.
        image.Pixels[size_t(std::lround(y)) * w + size_t(std::lround(x))] = 50;
    };
    // Top-left region (high y): three stars.
    add(30, 270, 0.1, 2.0);
    add(60, 260, 0.3, 4.0);
    add(40, 250, 0.2, 3.0);
    add(70, 240, 0.9, 9.0, true);  // saturated: not measured
    // Bottom-right region (low y, high x): two stars, whose medians are the means of the two.
    add(250, 30, 0.05, 2.5);
    add(260, 40, 0.15, 3.5);
    // Centre: one star.
    add(150, 150, 0.4, 5.0);
    const auto regions = FieldMapper::Regions(image, stars, 10, 2);
    ASSERT_EQ(regions.size(), 9u);
    // Had the saturated star been counted, there would be four stars with medians of 0.25 and 3.5.
    EXPECT_EQ(regions[0].StarCount, 3);
    EXPECT_DOUBLE_EQ(regions[0].MedianEllip, 0.2);
    EXPECT_DOUBLE_EQ(regions[0].MedianFwhm, 3.0);
    EXPECT_EQ(regions[0].Profile.Width, 42);
    EXPECT_EQ(regions[8].StarCount, 2);
    EXPECT_DOUBLE_EQ(regions[8].MedianEllip, 0.1);
    EXPECT_DOUBLE_EQ(regions[8].MedianFwhm, 3.0);
    EXPECT_EQ(regions[4].StarCount, 1);
    EXPECT_DOUBLE_EQ(regions[4].MedianFwhm, 5.0);
    // Regions without stars keep their place in the list, so an index still tells the position.
    // Their medians are NaN, which cannot be taken for a perfectly round or tiny star, and the
    // profile shrinks to a width of 1.
    for (size_t k : {1u, 2u, 3u, 5u, 6u, 7u}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(regions[k].StarCount, 0);
        EXPECT_TRUE(std::isnan(regions[k].MedianEllip));
        EXPECT_TRUE(std::isnan(regions[k].MedianFwhm));
        EXPECT_EQ(regions[k].Profile.Width, 1);
    }
}

}  // namespace
}  // namespace halvora::engine
