/*
 * Checks a layer's look as a value: which derived flags a setting raises, what equality, the hash
 * and the fit key take in, the defaults for sky, stars and the merged picture, and the printed
 * text. The star stretch options are then turned into such a look, which is where their limits
 * show, and described in words. Several tests start from a default, change a setting and compare
 * whole looks, so they lean on equality seeing the fields they touch. Printed numbers follow the
 * culture in force, so the tests of printed text set one first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/NumberFormat.h"
#include "engine/edit/LayerLook.h"
#include "engine/edit/StarStretchOptions.h"

using halvora::engine::core::FormatCulture;
using halvora::engine::core::ScopedCulture;
using namespace halvora::engine::edit;

namespace {

// Change is a plain function pointer, so a case can pass a lambda only if it captures nothing. The
// four bools are the flags expected after the change.
struct FlagCase {
    const char* Name;
    void (*Change)(LayerLook&);
    bool LocalTone, ColourBalance, HueLum, HueShift;
};

class LayerLookFlags : public testing::TestWithParam<FlagCase> {};

// All four flags are checked for each case, so a setting that raises a neighbour's flag as well as
// its own fails too.
TEST_P(LayerLookFlags, DerivedFlags) {
    LayerLook look;
    GetParam().Change(look);
    EXPECT_EQ(look.HasLocalTone(), GetParam().LocalTone);
    EXPECT_EQ(look.HasColourBalance(), GetParam().ColourBalance);
    EXPECT_EQ(look.HasHueLum(), GetParam().HueLum);
    EXPECT_EQ(look.HasHueShift(), GetParam().HueShift);
}

// The cases mark where a flag starts. LumGreen at 1.00005 still counts as 1, while 1.0002 raises
// HasHueLum, so the tolerance lies between those two distances. A negative Shadows counts as local
// tone but a negative DarkStructures does not, and a sector saturation raises none of the four
// flags. Names become part of the test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerLookFlags,
    testing::Values(FlagCase{"Default", [](LayerLook&) {}, false, false, false, false},
                    FlagCase{"SatGreen", [](LayerLook& l) { l.SatGreen = 1.5; }, false, false, false, false},
                    FlagCase{"LumGreenTiny", [](LayerLook& l) { l.LumGreen = 1.00005; }, false, false, false, false},
                    FlagCase{"LumGreen", [](LayerLook& l) { l.LumGreen = 1.0002; }, false, false, true, false},
                    FlagCase{"DarkStructuresNegative", [](LayerLook& l) { l.DarkStructures = -0.5; }, false, false,
                             false, false},
                    FlagCase{"ShadowsNegative", [](LayerLook& l) { l.Shadows = -0.5; }, true, false, false, false},
                    FlagCase{"FineDetail", [](LayerLook& l) { l.FineDetail = 0.2; }, true, false, false, false},
                    FlagCase{"Tint", [](LayerLook& l) { l.Tint = -0.01; }, false, true, false, false},
                    FlagCase{"HueBlue", [](LayerLook& l) { l.HueBlue = -0.3; }, false, false, false, true}),
    [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.Name); });

// The fit key takes in just the settings that shape the fitted curve. Saturation changes the look
// but not the key, so a fit can be kept across it; White and IsPreStretched change the key.
// Resetting b from a before each step keeps the changes apart.
TEST(LayerLook, FitKeys) {
    LayerLook a = LayerLook::Default(LayerKind::Sky), b = a;
    b.Saturation = 2;
    EXPECT_EQ(a.FitKey(), b.FitKey());
    EXPECT_NE(a, b);
    b = a;
    b.IsPreStretched = true;
    EXPECT_NE(a.FitKey(), b.FitKey());
    b = a;
    b.White = 0.9;
    EXPECT_NE(a.FitKey(), b.FitKey());
}

// With the plain comparison of doubles a NaN differs from itself, and a look holding one would
// never equal its own copy. Equality therefore treats two NaNs as the same, and the hashes must
// agree with that, for the look and for its fit key.
TEST(LayerLook, NanEqualsNanAndHashesAlike) {
    LayerLook a, b;
    a.Brightness = b.Brightness = std::nan("");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.Hash(), b.Hash());
    EXPECT_EQ(a.FitKey(), b.FitKey());
    EXPECT_EQ(a.FitKey().Hash(), b.FitKey().Hash());
    b.Brightness = 0.12;
    EXPECT_NE(a, b);
}

// The two Red curves are built separately from the same point, so they are equal by content and
// not because they are one object. Moving the point from 0.6 to 0.61 is enough to tell the looks
// apart.
TEST(LayerLook, CurvesCompareByValue) {
    LayerLook a, b;
    EXPECT_EQ(a.Master, ToneCurve::Identity());
    a.Red = ToneCurve::Create({{0.5, 0.6}});
    b.Red = ToneCurve::Create({{0.5, 0.6}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.Hash(), b.Hash());
    b.Red = ToneCurve::Create({{0.5, 0.61}});
    EXPECT_NE(a, b);
}

// The eight assignments turn the sky default into the merged identity. The closing comparison
// covers the whole look, so a ninth field that differed between the two would fail here.
TEST(LayerLook, IdentityMergedDiffersFromSkyDefaultInItsEightFields) {
    LayerLook sky = LayerLook::Default(LayerKind::Sky);
    const LayerLook merged = LayerLook::IdentityMerged();
    EXPECT_NE(sky, merged);
    sky.Mode = StretchMode::Mtf;
    sky.IsPreStretched = true;
    sky.Brightness = 0.5;
    sky.BlackClip = 0;
    sky.HighlightCompress = 0;
    sky.ColorKeep = 0;
    sky.CoreSoftness = 0;
    sky.Saturation = 1;
    EXPECT_EQ(sky, merged);
}

TEST(LayerLook, StarsDefault) {
    const LayerLook stars = LayerLook::Default(LayerKind::Stars);
    EXPECT_EQ(stars.Brightness, 0.15);
    EXPECT_EQ(stars.Saturation, 1.2);
    EXPECT_EQ(stars.ColorKeep, 0.65);
    EXPECT_EQ(stars.HighlightCompress, 0);
    EXPECT_EQ(stars.BlackClip, -2.8);
}

// Builds the expected text of the sky default. The ten parameters are the numbers with a decimal
// separator; the others print as whole numbers or words and read the same in both cultures.
// Brightness and black clip appear twice, since the fit key at the end repeats them, and a curve
// prints as its type name without its points.
std::string SkyDefaultText(const std::string& b, const std::string& clip, const std::string& hc,
                           const std::string& keep, const std::string& range, const std::string& radius,
                           const std::string& protect, const std::string& detail, const std::string& sat,
                           const std::string& soft) {
    const std::string curve = "Halvora.Engine.Edit.ToneCurve";
    return "LayerLook { Mode = Hypermetric, IsPreStretched = False, Brightness = " + b + ", BlackClip = " + clip +
           ", White = 1, HighlightCompress = " + hc + ", ColorKeep = " + keep +
           ", ChannelStretch = 0, Shadows = 0, ShadowRange = " + range + ", Highlights = 0, ToneRadius = " + radius +
           ", SkyProtect = " + protect +
           ", DarkStructures = 0, FineDetail = 0, ContrastShadows = 0, ContrastMidtones = 0, "
           "ContrastHighlights = 0, DetailSize = " +
           detail +
           ", HaloMagenta = 0, StarReduce = 0, StarReduceMode = Halo, HasLocalTone = False, Contrast = 0, "
           "Temperature = 0, Tint = 0, HasColourBalance = False, Saturation = " +
           sat +
           ", SatRed = 1, SatYellow = 1, SatGreen = 1, SatCyan = 1, SatBlue = 1, SatMagenta = 1, LumRed = 1, "
           "LumYellow = 1, LumGreen = 1, LumCyan = 1, LumBlue = 1, LumMagenta = 1, HasHueLum = False, HueRed = 0, "
           "HueYellow = 0, HueGreen = 0, HueCyan = 0, HueBlue = 0, HueMagenta = 0, HasHueShift = False, "
           "Opacity = 1, CoreSoftness = " +
           soft +
           ", ScnrAmount = 0, ScnrMode = AverageNeutral, ScnrMagenta = False, KeepBrightness = True, Master = " +
           curve + ", Red = " + curve + ", Green = " + curve + ", Blue = " + curve + ", FitKey = (" + b + ", " +
           clip + ", 1, Hypermetric, False) }";
}

// The same look is printed under both cultures. In German the decimal comma stands beside the
// unchanged ", " between fields, so the fit key begins "(0,11, -2,8, 1".
TEST(LayerLook, PrintedFormInEnglishAndGerman) {
    const LayerLook sky = LayerLook::Default(LayerKind::Sky);
    {
        ScopedCulture culture(FormatCulture::English());
        EXPECT_EQ(sky.ToString(), SkyDefaultText("0.11", "-2.8", "0.15", "0.55", "0.35", "0.5", "0.9", "0.4", "1.2",
                                                 "0.65"));
    }
    {
        ScopedCulture culture(FormatCulture::German());
        EXPECT_EQ(sky.ToString(), SkyDefaultText("0,11", "-2,8", "0,15", "0,55", "0,35", "0,5", "0,9", "0,4", "1,2",
                                                 "0,65"));
    }
}

// Values outside the range are pulled to its ends: brightness 0 becomes 0.02 and 1 becomes 0.9, a
// Strength of 2 becomes an Opacity of 1.5, and saturation 5 becomes 3. HaloMagenta 0.4 is within
// range and passes through.
TEST(StarStretchOptions, ToLayerLookClamps) {
    StarStretchOptions low;
    low.Brightness = 0;
    EXPECT_EQ(low.ToLayerLook().Brightness, 0.02);
    StarStretchOptions high;
    high.Brightness = 1;
    high.Strength = 2;
    high.Saturation = 5;
    high.HaloMagenta = 0.4;
    const LayerLook look = high.ToLayerLook();
    EXPECT_EQ(look.Brightness, 0.9);
    EXPECT_EQ(look.Opacity, 1.5);
    EXPECT_EQ(look.Saturation, 3);
    EXPECT_EQ(look.HaloMagenta, 0.4);
    // Everything else stays as in the stars default.
    LayerLook expected = LayerLook::Default(LayerKind::Stars);
    expected.Brightness = 0.9;
    expected.Opacity = 1.5;
    expected.Saturation = 3;
    expected.HaloMagenta = 0.4;
    EXPECT_EQ(look, expected);
    EXPECT_EQ(StarStretchOptions{}.ToLayerLook(), LayerLook::Default(LayerKind::Stars));
}

// Describe rounds for reading, ToString does not: saturation 1.2 is "1.20" in the first and "1.2"
// in the second. Shares are shown as percentages, 0.65 as 65%, and German puts a space before the
// sign. The magenta part is left out while HaloMagenta is 0.
TEST(StarStretchOptions, DescribeInEnglishAndGerman) {
    StarStretchOptions options;
    StarStretchOptions halos;
    halos.HaloMagenta = 0.3;
    {
        ScopedCulture culture(FormatCulture::English());
        EXPECT_EQ(options.Describe(), "brightness 0.15, saturation 1.20, core softness 65%, tightness 0%");
        EXPECT_EQ(halos.Describe(),
                  "brightness 0.15, saturation 1.20, core softness 65%, tightness 0%, magenta halos 30%");
        EXPECT_EQ(options.ToString(),
                  "StarStretchOptions { Brightness = 0.15, Saturation = 1.2, Tightness = 0, ColorKeep = 0.65, "
                  "CoreSoftness = 0.65, Strength = 1, HaloMagenta = 0 }");
    }
    {
        ScopedCulture culture(FormatCulture::German());
        EXPECT_EQ(options.Describe(), "brightness 0,15, saturation 1,20, core softness 65 %, tightness 0 %");
        EXPECT_EQ(halos.Describe(),
                  "brightness 0,15, saturation 1,20, core softness 65 %, tightness 0 %, magenta halos 30 %");
    }
    EXPECT_NE(options, halos);
    // The options follow the same rule for NaN as the look does.
    StarStretchOptions nanA, nanB;
    nanA.Brightness = nanB.Brightness = std::nan("");
    EXPECT_EQ(nanA, nanB);
    EXPECT_EQ(nanA.Hash(), nanB.Hash());
}

}  // namespace
