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
    std::vector<Star> stars;
    for (int j = 0; j < perSide; ++j)
        for (int i = 0; i < perSide; ++i) {
            Star s;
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
    EXPECT_EQ(FieldMapper::RowsFor(6000, 4000, 6), 4);
    EXPECT_EQ(FieldMapper::RowsFor(6000, 1000, 6), 2);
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
    EXPECT_TRUE(std::isnan(cells[2]));
}

TEST(FieldMapperTest, ShapeNeedsFortyMeasuredStars) {
    auto stars = Field(6000, 4000, 7, [](double, double) { return 3.0; });
    stars.resize(39);
    EXPECT_FALSE(FieldMapper::ShapeOf(stars, 6000, 4000, 6).has_value());
    EXPECT_FALSE(FieldMapper::Map(stars, 6000, 4000, std::nullopt, 6).has_value());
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
    for (double v : shape->Fwhm) EXPECT_TRUE(v == 0 || v == 1);
    int total = 0;
    for (int n : shape->Count) total += n;
    EXPECT_EQ(total, 40);
    // e·cos 2θ and −e·sin 2θ with e = 0.05, θ = 30°.
    for (size_t k = 0; k < 9; ++k)
        if (shape->Count[k] > 0) {
            EXPECT_NEAR(shape->E1[k], 0.025, 1e-4);
            EXPECT_NEAR(shape->E2[k], -0.0433, 1e-4);
        }
    EXPECT_FALSE(FieldMapper::ShapeOf(stars, 0, 4000, 6).has_value());
}

TEST(FieldMapperTest, MapDescribesTiltCurvatureAndEvenFields) {
    struct Case {
        const char* Name;
        double (*Fwhm)(double, double);
        const char* Text;
        bool Even;
    };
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

TEST(FieldMapperTest, DescribeTable) {
    using S = FieldMapper::Shape;
    EXPECT_EQ(FieldMapper::Describe(std::nullopt, {}).first, "Too few stars across the field to map.");
    const auto even = FieldMapper::Describe(S{0.11, 0.05, 10, false}, {S{0.11, 0, 10, false}, S{0.11, 0, 10, false}});
    EXPECT_EQ(even.first, "Even across the field: no side or corner more than 11% softer than the rest.");
    EXPECT_TRUE(even.second);
    const auto unclear = FieldMapper::Describe(S{0.2, 0, 0, false}, {S{0.15, 0, 0, false}, S{0.15, 0, 50, false}});
    EXPECT_EQ(unclear.first.rfind("No clear pattern: star sizes vary across the field", 0), 0u);
    const auto one = FieldMapper::Describe(S{0.2, 0, 90, false}, {S{0.15, 0, 80, false}, std::nullopt});
    EXPECT_TRUE(one.second);
    EXPECT_EQ(S({0.2, -0.1, 90, true}).Describe(), "Shape { Tilt = 0.2, Edges = -0.1, Angle = 90, Round = True }");
}

TEST(FieldMapperTest, SidesElongationAndSelect) {
    EXPECT_EQ(FieldMapper::Side(-45), "bottom-right");
    EXPECT_EQ(FieldMapper::Side(337.5), "right");
    EXPECT_EQ(FieldMapper::Side(22.5), "top-right");
    EXPECT_EQ(FieldMapper::Side(180), "left");
    EXPECT_EQ(FieldMapper::Side(90), "top");
    EXPECT_NEAR(Elongation::Percent(0.2), 22.47, 0.01);
    EXPECT_NEAR(Elongation::Percent(1), 1310.7, 0.1);
    EXPECT_EQ(Elongation::Ellipticity(-5), 0);
    EXPECT_NEAR(Elongation::Ellipticity(Elongation::Percent(0.3)), 0.3, 1e-12);
    std::vector<float> four{4, 1, 3, 2};
    EXPECT_EQ(Select::Percentile(four, 50), 2.5);
    EXPECT_EQ(Select::Percentile(std::span<float>{}, 50), 0);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> u(-5, 5);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<float> v(size_t(1 + trial * 7));
        for (float& x : v) x = std::nearbyint(u(random));  // many ties
        std::vector<float> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        const int n = int(v.size()) / 3;
        EXPECT_EQ(Select::NthElement(v, n), sorted[size_t(n)]);
    }
}

TEST(FieldMapperTest, CombineConfirmsATiltSeenInBothHalvesOfTheNight) {
    std::vector<FieldShape> shapes;
    for (int f = 0; f < 6; ++f) {
        const auto shape = FieldMapper::ShapeOf(
            Field(6000, 4000, 24, [](double x, double) { return 3.0 + 0.3 * x; }), 6000, 4000, 6);
        ASSERT_TRUE(shape.has_value());
        shapes.push_back(*shape);
    }
    const auto optics = FieldMapper::Combine(shapes, 1.1, 5, 3.0);
    ASSERT_TRUE(optics.has_value());
    EXPECT_TRUE(optics->TiltConfirmed);
    EXPECT_FALSE(optics->EdgesConfirmed);
    EXPECT_FALSE(optics->Map.Even);
    EXPECT_EQ(optics->Frames, 6);
    EXPECT_NEAR(optics->TiltAngle, 0, 1);
    EXPECT_EQ(optics->Map.Median, 3.0);
    EXPECT_FALSE(FieldMapper::Combine(shapes, 1.1, 7, 3.0).has_value());
    EXPECT_FALSE(FieldMapper::Combine({}, 1.1, 1, 3.0).has_value());
    EXPECT_FALSE(FieldMapper::Combine(shapes, 1.1, 5, 0).has_value());
}

}  // namespace
}  // namespace halvora::engine
