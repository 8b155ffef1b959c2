/*
 * Builds crop options, resolves them against a picture size and an optional trim rectangle, and
 * compares the resulting whole-pixel rectangle, centre and angle with values worked out by hand.
 * The expected rectangles carry the rules: sides are floored, a half-pixel edge rounds to even,
 * and the centre follows from the rounded rectangle, so it can lie half a pixel from the ideal
 * one. The remaining tests call the aspect table, the rectangle intersection and the fit of a
 * turned box directly, then check printing, equality and hashing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "engine/edit/CropOptions.h"

using halvora::engine::ArgumentError;
using halvora::engine::core::FormatCulture;
using halvora::engine::core::ScopedCulture;
using namespace halvora::engine::edit;

namespace {

TEST(CropOptions, AngleResolution) {
    struct Case {
        double Given, Expected;
    };
    // The resolved angle lies above -180 and up to and including 180, in tenths of a degree: 190 -
    // 360 = -170, -725 + 720 = -5, and -180 becomes 180 so that a half turn has one form. 359.96
    // is within a twentieth of a full turn and must end at 0, not 360.
    for (const Case c : {Case{359.96, 0.0}, Case{190, -170}, Case{-180, 180}, Case{180, 180}, Case{12.34, 12.3},
                         Case{-725, -5}}) {
        CropOptions o;
        o.RotationDegrees = c.Given;
        const ResolvedCrop r = o.Resolve(4000, 3000, std::nullopt);
        EXPECT_EQ(r.AngleDegrees, c.Expected) << c.Given;
    }
    // IsTurned has to go by the resolved angle; the given 359.96 is far from zero, yet the crop is
    // upright.
    CropOptions upright;
    upright.RotationDegrees = 359.96;
    EXPECT_FALSE(upright.Resolve(4000, 3000, std::nullopt).IsTurned());
    // A saved angle that is no number leaves the crop upright and whole, not a NaN rectangle.
    for (const double broken : {std::nan(""), double(INFINITY)}) {
        CropOptions o;
        o.RotationDegrees = broken;
        EXPECT_EQ(o.Resolve(4000, 3000, std::nullopt), (ResolvedCrop{2000, 1500, 0, 0, 0, 4000, 3000})) << broken;
    }
}

TEST(CropOptions, FullFrameResolvesToThePicture) {
    // With no trim, index 0 (free) and index 1 (the picture's own aspect) describe the same whole
    // picture, so neither may count as a crop.
    for (int aspect : {0, 1}) {
        CropOptions o;
        o.AspectIndex = aspect;
        EXPECT_TRUE(o.IsFullFrame());
        const ResolvedCrop r = o.Resolve(640, 480, std::nullopt);
        // The values stand in the order centre x, centre y, angle, left, top, width, height.
        EXPECT_EQ(r, (ResolvedCrop{320, 240, 0, 0, 0, 640, 480}));
    }
}

TEST(CropOptions, SixteenByNineOnASquareTrim) {
    CropOptions o;
    o.AutoTrim = true;
    o.AspectIndex = 5;
    // The trim rectangle spans 100 to 3100 both ways, so its centre is 1600. The full width of
    // 3000 is kept and the height is 3000 × 9 / 16 = 1687.5.
    const ResolvedCrop r = o.Resolve(3200, 3200, PixelRect{100, 100, 3000, 3000});
    EXPECT_EQ(r.Width, 3000);
    EXPECT_EQ(r.Height, 1687);
    EXPECT_EQ(r.Left, 100);
    // Centred vertically: the 1687.5 rectangle centred at 1600 floors to 1687 rows, whose top
    // 1600 - 843.5 rounds half to even.
    EXPECT_NEAR(r.CentreY, 1600, 0.5);
    EXPECT_EQ(r.Top, 756);
}

TEST(CropOptions, DefaultCropStepTakesThePicturesOwnAspect) {
    CropOptions o;
    o.AutoTrim = true;
    o.AspectIndex = 1;
    // Picture 4000 × 3000 (4 : 3), trim rectangle 3800 × 2600: width becomes 2600 × 4 / 3.
    const ResolvedCrop r = o.Resolve(4000, 3000, PixelRect{100, 200, 3800, 2600});
    // 3800 / 2600 is about 1.46, wider than 4 : 3, so the height is the limit and only the width
    // shrinks, to 3466.
    EXPECT_EQ(r.Height, 2600);
    EXPECT_EQ(r.Width, static_cast<int>(std::floor(2600 * 4.0 / 3.0)));
    EXPECT_NEAR(r.CentreX, 2000, 0.5);
    EXPECT_NEAR(r.CentreY, 1500, 0.5);
}

TEST(CropOptions, AQuarterTurnSwapsTheTrimRectanglesSidesAboutItsCentre) {
    // Trim rectangle (100, 200, 3000, 1000) of a 4000 × 3000 picture. Turned, it stands
    // 1000 × 3000 about the same centre (1600, 700), then is fitted back into the trim rectangle.
    struct Case {
        const char* name;
        bool transposed;
        int aspect;
        ResolvedCrop expected;
    };
    const Case cases[] = {
        // Free: scaled by 1000 / 3000 to 333 × 1000; left 1600 − 166.5 rounds half to even.
        {"turned, free", true, 0, ResolvedCrop{1600.5, 700, 0, 1434, 200, 333, 1000}},
        // The picture's 4 : 3 inside the turned rectangle: 1000 × 750, which fits as it is.
        {"turned, original aspect", true, 1, ResolvedCrop{1600, 700, 0, 1100, 325, 1000, 750}},
        // Not turned: 4 : 3 inside 3000 × 1000 is 1333.3 × 1000, floored to 1333.
        {"upright, original aspect", false, 1, ResolvedCrop{1600.5, 700, 0, 934, 200, 1333, 1000}},
    };
    for (const Case& c : cases) {
        CropOptions o;
        o.AutoTrim = true;
        o.Transposed90 = c.transposed;
        o.AspectIndex = c.aspect;
        // The name of the case is printed on failure, since the loop runs all of them through one
        // expectation.
        EXPECT_EQ(o.Resolve(4000, 3000, PixelRect{100, 200, 3000, 1000}), c.expected) << c.name;
    }
    // Without the auto-trim rectangle there is nothing to turn.
    CropOptions full;
    full.Transposed90 = true;
    EXPECT_EQ(full.Resolve(4000, 3000, PixelRect{100, 200, 3000, 1000}), (ResolvedCrop{2000, 1500, 0, 0, 0, 4000, 3000}));
}

TEST(CropOptions, WholePictureTurnedByTenDegrees) {
    CropOptions o;
    o.RotationDegrees = 10;
    const ResolvedCrop r = o.Resolve(4000, 3000, std::nullopt);
    const double t = 10 * M_PI / 180, c = std::cos(t), s = std::sin(t);
    // The crop keeps its 4 : 3 shape and shrinks until the upright box around it, once turned,
    // fits the picture. The height decides here: 3000 / 3649 is about 0.822, against 0.897 for the
    // width, which gives 3288 × 2466.
    const double k = std::min(4000 / (4000 * c + 3000 * s), 3000 / (4000 * s + 3000 * c));
    EXPECT_EQ(r.Width, static_cast<int>(std::floor(4000 * k)));
    EXPECT_EQ(r.Height, static_cast<int>(std::floor(3000 * k)));
    EXPECT_NEAR(r.CentreX, 2000, 0.5);
    EXPECT_NEAR(r.CentreY, 1500, 0.5);
    EXPECT_EQ(r.AngleDegrees, 10);
    EXPECT_TRUE(r.IsTurned());
}

TEST(CropOptions, TinyCropsWidenTo16) {
    CropOptions o;
    // A width of 0.001 is 4 pixels and X starts at 3999.6, so the crop must both widen to 16 and
    // move left to stay inside the picture.
    o.Width = 0.001;
    o.Height = 0.5;
    o.X = 0.9999;
    const ResolvedCrop r = o.Resolve(4000, 3000, std::nullopt);
    EXPECT_EQ(r.Width, 16);
    EXPECT_EQ(r.Left, 4000 - 16);
    EXPECT_EQ(r.Height, 1500);
}

TEST(CropOptions, RotationFlagAndFullFrame) {
    CropOptions o;
    // The threshold matches the rounding to tenths: 0.04 would resolve to an upright crop, so it
    // must not count as an edit, while 0.05 does.
    o.RotationDegrees = 0.04;
    EXPECT_FALSE(o.HasRotation());
    EXPECT_TRUE(o.IsFullFrame());
    o.RotationDegrees = 0.05;
    EXPECT_TRUE(o.HasRotation());
    EXPECT_FALSE(o.IsFullFrame());
}

TEST(CropOptions, AspectTable) {
    // Index 1 is the picture's own 2000 / 1000 = 2. A ratio of 0 means no fixed aspect, and index
    // 9, past the last entry, gives it too.
    const double expected[] = {0, 2, 1, 4.0 / 3, 1.5, 16.0 / 9, 0.75, 2.0 / 3, 9.0 / 16, 0};
    for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(CropOptions::AspectRatioOf(i, 2000, 1000), expected[i]) << i;
    // A picture without height gives 0 instead of a division by zero.
    EXPECT_EQ(CropOptions::AspectRatioOf(1, 2000, 0), 0);
    EXPECT_EQ(CropOptions::AspectRatioOf(-1, 2000, 1000), 0);
}

TEST(CropOptions, IntersectBounds) {
    const PixelRect a{0, 0, 1000, 800}, b{900, 100, 1000, 800};
    // Only 100 × 700 overlap: fine. 50 wide: the first rectangle back.
    EXPECT_EQ(CropOptions::IntersectBounds(a, b, 2000, 1000), (PixelRect{900, 100, 100, 700}));
    EXPECT_EQ(CropOptions::IntersectBounds(a, PixelRect{950, 0, 500, 500}, 2000, 1000), a);
    EXPECT_EQ(CropOptions::IntersectBounds(a, PixelRect{0, 770, 500, 500}, 2000, 1000), a);
    // Both rectangles are larger than the 60 × 60 picture; this is an error, not a return of the
    // first rectangle.
    EXPECT_THROW(CropOptions::IntersectBounds(PixelRect{0, 0, 64, 64}, PixelRect{0, 0, 64, 64}, 60, 60),
                 ArgumentError);
}

TEST(CropOptions, FitRotatedBoundsWithEmptyBoundsKeepsTheBox) {
    // The bounds have no width, so there is nothing to fit into: the box comes back unchanged
    // despite the 30° angle.
    EXPECT_EQ(CropOptions::FitRotatedBounds(1, 2, 3, 4, 30, 0, 0, 0, 100), (CropBox{1, 2, 3, 4}));
}

TEST(CropOptions, PrintedFormAndEquality) {
    CropOptions o;
    o.X = 0.25;
    o.RotationDegrees = -1.5;
    o.AspectIndex = 3;
    {
        // The culture changes the decimal separator only; property names, the commas between them
        // and True or False stay the same. The braces end one culture before the next begins.
        ScopedCulture culture(FormatCulture::English());
        EXPECT_EQ(o.ToString(),
                  "CropOptions { X = 0.25, Y = 0, Width = 1, Height = 1, RotationDegrees = -1.5, AspectIndex = 3, "
                  "AutoTrim = False, Transposed90 = False, HasRotation = True, IsFullFrame = False }");
    }
    {
        ScopedCulture culture(FormatCulture::German());
        EXPECT_EQ(o.ToString(),
                  "CropOptions { X = 0,25, Y = 0, Width = 1, Height = 1, RotationDegrees = -1,5, AspectIndex = 3, "
                  "AutoTrim = False, Transposed90 = False, HasRotation = True, IsFullFrame = False }");
    }
    CropOptions n1, n2;
    // A plain comparison finds NaN unequal to itself. Here two crops with NaN in the same place
    // must be equal, and equal crops must share a hash.
    n1.X = n2.X = std::nan("");
    EXPECT_EQ(n1, n2);
    EXPECT_EQ(n1.Hash(), n2.Hash());
    n2.Transposed90 = true;
    EXPECT_NE(n1, n2);
}

}  // namespace
