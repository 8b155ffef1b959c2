/*
 * Sets fields of a FrameResult directly and checks what it derives from them: star width,
 * signal-to-noise, sky brightness, the light-frame decision and the JSON form. Tests build fresh
 * results and fill in just the fields they need, so an unset field stands for a measurement that
 * was not taken. StarSnr remembers its value between calls, which makes the order of calls matter
 * there. The JSON tests go out through ToJson and back through FromJson, and damaged input must
 * end in an InvalidDataError.
 */
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Error.h"
#include "measure/FrameResult.h"

namespace halvora::engine {
namespace {

TEST(FrameResult, Defaults) {
    FrameResult r;
    EXPECT_EQ(r.Verdict, "unknown");
    EXPECT_EQ(r.AnalysisBin, 1);
    EXPECT_EQ(r.Path, "");
    EXPECT_TRUE(r.Reasons.empty());
    EXPECT_TRUE(r.Warnings.empty());
    EXPECT_TRUE(r.Stars.empty());
    EXPECT_TRUE(r.IsLightFrame());
    EXPECT_FALSE(r.Error.has_value());
    EXPECT_EQ(r.RejectedFor, IssueClass::None);
    // All must hold exactly the bits of these four flags. A further class added to All breaks this
    // check until it is listed here too.
    EXPECT_EQ(static_cast<int>(IssueClass::Roundness | IssueClass::Soft | IssueClass::Clouds | IssueClass::BrightSky),
              static_cast<int>(IssueClass::All));
}

// The width comes from the first usable source in a fixed order: PsfFwhm, MoffatFwhm, MedianFwhm.
// Zero counts as missing, so PsfFwhm 0 gives the median's 3.1, and 2.45 once the Moffat width is
// set.
TEST(FrameResult, StarFwhmAndArcseconds) {
    FrameResult r;
    r.MedianFwhm = 3.1;
    EXPECT_EQ(r.StarFwhm(), 3.1);
    r.PsfFwhm = 0.0;
    EXPECT_EQ(r.StarFwhm(), 3.1);
    // Without the weighted-moment width the Moffat fit's width stands in for it.
    r.MoffatFwhm = 2.45;
    EXPECT_EQ(r.StarFwhm(), 2.45);
    r.MoffatFwhm = 0.0;
    EXPECT_EQ(r.StarFwhm(), 3.1);
    r.MoffatFwhm = 2.45;
    r.PsfFwhm = 2.4;
    EXPECT_EQ(r.StarFwhm(), 2.4);
    r.PsfFwhm = 2.5;
    // There is no arcsecond width without a pixel scale, and a scale of 0 is treated the same way
    // instead of giving a width of 0.
    EXPECT_FALSE(r.FwhmArcsec().has_value());
    r.PixelScale = 1.234;
    EXPECT_EQ(r.FwhmArcsec(), 3.08);  // 3.085 rounds half to even
    r.PixelScale = 0.0;
    EXPECT_FALSE(r.FwhmArcsec().has_value());
}

Star StarOf(double flux, double fwhm = 2, bool saturated = false) {
    Star s;
    s.Flux = flux;
    s.Fwhm = fwhm;
    s.Saturated = saturated;
    return s;
}

TEST(FrameResult, StarSnrTakesUpperMiddleAndCachesOnlyAValue) {
    FrameResult r;
    r.BackgroundNoise = 1;
    // Noise summed over a disc grows with the root of its area: √(π · 2.4²) ≈ 4.25. At a noise of
    // 1, a flux of 3 · 4.25 therefore has a ratio of 3.
    const double disc = std::sqrt(M_PI * 2.4 * 2.4);  // FWHM 2: radius 2.4
    for (double ratio : {1.0, 2.0, 3.0, 4.0}) r.Stars.push_back(StarOf(ratio * disc));
    r.Stars.push_back(StarOf(100 * disc, 2, true));  // saturated: ignored
    // The four unsaturated ratios are 1, 2, 3 and 4. The element at index 4 / 2 = 2 is 3, where an
    // averaged median would give 2.5.
    EXPECT_NEAR(r.StarSnr(), 3, 1e-12);
    r.Stars.clear();
    EXPECT_NEAR(r.StarSnr(), 3, 1e-12);  // cached, not cleared with the stars

    FrameResult none;
    none.Stars.push_back(StarOf(10));
    EXPECT_EQ(none.StarSnr(), 0);  // BackgroundNoise 0
    // The earlier 0 meant that no noise was known. Had it been cached, setting the noise now would
    // have no effect.
    none.BackgroundNoise = 1;
    EXPECT_GT(none.StarSnr(), 0);  // nothing was cached before
}

// The value is not computed before the threads start, so they compete for the first computation
// and not just for reading a finished cache.
TEST(FrameResult, StarSnrConcurrentReaders) {
    FrameResult r;
    r.BackgroundNoise = 2;
    for (int i = 1; i <= 300; ++i) r.Stars.push_back(StarOf(i * 10.0));
    std::vector<double> seen(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes its own slot of a vector sized beforehand, so the slots need no lock.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = r.StarSnr(); });
    for (auto& t : threads) t.join();
    for (double v : seen) EXPECT_EQ(v, seen[0]);
}

TEST(FrameResult, KeepBrightestStars) {
    FrameResult r;
    // 37 and 1200 share no factor, so this gives each flux from 0 to 1199 once, in scrambled
    // order. The 1000 brightest are then 1199 down to 200.
    for (int i = 0; i < 1200; ++i) r.Stars.push_back(StarOf((i * 37) % 1200));
    FrameResult small;
    for (int i = 0; i < 800; ++i) small.Stars.push_back(StarOf(i));
    const std::vector<Star> before = small.Stars;
    // A list within the limit must stay as it is. These fluxes rise from 0, so sorting them would
    // put 799 in front.
    small.KeepBrightestStars(1000);
    ASSERT_EQ(small.Stars.size(), 800u);
    EXPECT_EQ(small.Stars[0].Flux, before[0].Flux);
    r.KeepBrightestStars(1000);
    ASSERT_EQ(r.Stars.size(), 1000u);
    EXPECT_EQ(r.Stars.front().Flux, 1199);
    EXPECT_EQ(r.Stars.back().Flux, 200);
    // Equal fluxes keep their order.
    FrameResult ties;
    for (int i = 0; i < 5; ++i) {
        ties.Stars.push_back(StarOf(1));
        ties.Stars.back().X = i;
    }
    ties.KeepBrightestStars(3);
    EXPECT_EQ(ties.Stars[0].X, 0);
    EXPECT_EQ(ties.Stars[2].X, 2);
}

TEST(FrameResult, LightFrameTable) {
    // The type is matched without regard to case, and "lights" passes while the shorter "Lig" does
    // not. With an empty type the object decides, as SNAPSHOT shows; with neither present the
    // frame counts as light.
    struct Case {
        std::optional<std::string> type, object;
        bool light;
    } cases[] = {{"Light Frame", "", true}, {"LIGHT", "", true}, {"lights", "", true}, {"", "SNAPSHOT", false},
                 {std::nullopt, std::nullopt, true}, {"Dark", "", false}, {"Flat", "M31", false}, {"Lig", "", false}};
    for (const Case& c : cases) {
        FrameResult r;
        r.ImageType = c.type;
        r.Object = c.object;
        EXPECT_EQ(r.IsLightFrame(), c.light) << c.type.value_or("<null>");
    }
}

TEST(FrameResult, SkyBrightness) {
    FrameResult r;
    EXPECT_FALSE(r.SkyBrightness().has_value());
    r.SkyRatio = 1.4;
    EXPECT_EQ(r.SkyBrightness(), 1.4);
    // With 1.4 and 1.6 both set the result is 1.6. Further down, a lone negative ratio of -0.5
    // comes out as 0, so callers never see a negative brightness here.
    r.SkyNoiseRatio = 1.6;
    EXPECT_EQ(r.SkyBrightness(), 1.6);
    r.SkyRatio.reset();
    r.SkyNoiseRatio = -0.5;
    EXPECT_EQ(r.SkyBrightness(), 0);
}

TEST(FrameResult, JsonMemberOrderAndStoredSet) {
    FrameResult r;
    const auto json = r.ToJson();
    std::vector<std::string> names;
    for (const auto& [key, value] : json.items()) names.push_back(key);
    const std::vector<std::string> expected = {
        "Path", "NStars", "UnsaturatedStars", "MedianFwhm", "PsfFwhm", "MoffatFwhm", "MoffatEccentricity",
        "AnalysisBin", "Measured", "MedianHfr", "HfrStDev", "HfrStars", "CoherentEllip", "PixelScale", "FwhmArcsec",
        "TrailAngle", "GhostStrength", "GhostDx", "GhostDy", "SmearEllip", "SmearAngle", "SmearNoise", "TailShift",
        "TailDx", "TailDy", "StreakExcess", "StreakZ", "StreakDx", "StreakDy", "StreakLength", "ShapeSignature",
        "ShapeNoise", "ShapeDeviation", "WingShare", "WingRatio", "Field", "WEllipMedian", "FieldRotation",
        "NShapeStars", "SkyLevel", "Pedestal", "SkyNoise", "Error", "Instrument", "Object", "Filter", "ExpTime",
        "DateObs", "PierSide", "Altitude", "Airmass", "Plate", "PlateVersion", "ImageType", "Width", "Height",
        "BitDepth", "Verdict", "Reasons", "Warnings", "FwhmRatio", "HaloSpread", "HaloRatio", "HaloGlow",
        "HaloGlowRatio", "RigFwhmRatio", "StarRatio", "CloudGlow", "Transparency", "TransparencyLoss", "SkyRatio",
        "SkyNoiseRatio", "SessionSize", "SessionUnchecked", "CloudUnchecked", "BackgroundNoise", "CnnBadFraction",
        "CnnMeanBadProb", "CnnPatches", "CnnVerdict", "CnnModel", "CnnStretch", "IsLightFrame"};
    // The order is part of the stored format, so a new member must be added here at the place
    // where ToJson writes it. Derived values such as FwhmArcsec and IsLightFrame are written as
    // well.
    EXPECT_EQ(names, expected);
    // Lookups on a const JSON object need the key to exist, so unset values have to be written as
    // null and not left out.
    EXPECT_TRUE(json["PsfFwhm"].is_null());
    EXPECT_TRUE(json["Error"].is_null());
    EXPECT_EQ(json["Verdict"], "unknown");
}

TEST(FrameResult, JsonRoundTrip) {
    FrameResult r;
    r.Path = "/night/M31_0001.fits";
    r.NStars = 412;
    r.MedianFwhm = 3.21;
    r.PsfFwhm = 2.87;
    r.PixelScale = 1.2345;
    r.Measured = true;
    r.GhostDx = -7;
    r.ShapeSignature = std::vector<double>{0.1, -0.2, 0.3};
    r.Field = std::make_shared<FieldShape>();
    r.Field->Cols = 2;
    r.Field->Rows = 1;
    r.Field->Fwhm = {1.0, 1.1};
    r.Field->E1.assign(9, 0.01);
    r.Field->E2.assign(9, -0.02);
    r.Field->Count.assign(9, 4);
    r.Instrument = "ZWO ASI2600MM";
    r.BitDepth = -32;
    r.Reasons = {"trailed stars (12 %) - wind or guiding"};
    r.Warnings = {"note"};
    r.SessionUnchecked = true;
    r.BackgroundNoise = 12.345678901;
    r.CnnVerdict = "good";
    r.FileSize = 1234;               // not stored
    r.RejectedFor = IssueClass::Soft;  // not stored
    r.Stars.push_back(Star{});       // not stored
    // Dumping to text and parsing again also tests number formatting: 12.345678901 must come back
    // as the same double.
    const FrameResult back = FrameResult::FromJson(nlohmann::ordered_json::parse(r.ToJson().dump()));
    EXPECT_EQ(back.Path, r.Path);
    EXPECT_EQ(back.NStars, 412);
    EXPECT_EQ(back.PsfFwhm, 2.87);
    EXPECT_EQ(back.PixelScale, 1.2345);
    EXPECT_EQ(back.GhostDx, -7);
    EXPECT_EQ(back.ShapeSignature, r.ShapeSignature);
    ASSERT_TRUE(back.Field);
    // The field is held by pointer and the copy has its own object, so the contents are compared,
    // not the pointers.
    EXPECT_EQ(*back.Field, *r.Field);
    EXPECT_EQ(back.Instrument, r.Instrument);
    EXPECT_FALSE(back.Object.has_value());
    EXPECT_EQ(back.BitDepth, -32);
    EXPECT_EQ(back.Reasons, r.Reasons);
    EXPECT_TRUE(back.SessionUnchecked);
    EXPECT_EQ(back.BackgroundNoise, r.BackgroundNoise);
    EXPECT_EQ(back.CnnVerdict, "good");
    EXPECT_EQ(back.FileSize, 0);
    EXPECT_EQ(back.RejectedFor, IssueClass::None);
    EXPECT_TRUE(back.Stars.empty());
}

TEST(FrameResult, NonFiniteValuesStayNumbers) {
    FrameResult r;
    r.FwhmRatio = std::numeric_limits<double>::quiet_NaN();
    r.BackgroundNoise = std::numeric_limits<double>::infinity();
    const auto json = r.ToJson();
    ASSERT_TRUE(json["FwhmRatio"].is_number_float());
    EXPECT_TRUE(std::isnan(json["FwhmRatio"].get<double>()));
    // The JSON object is passed on without going through text, because dump() writes NaN and
    // infinity as null and the values would be lost.
    const FrameResult back = FrameResult::FromJson(json);
    ASSERT_TRUE(back.FwhmRatio.has_value());
    EXPECT_TRUE(std::isnan(*back.FwhmRatio));
    EXPECT_EQ(back.BackgroundNoise, std::numeric_limits<double>::infinity());
}

TEST(FrameResult, DamagedJsonGivesOneSentence) {
    // Each text is valid JSON, so parsing succeeds and FromJson has to object: wrong types, a
    // float for an integer, 2³² which overflows 32 bits, a bad nested member, and an array as the
    // root.
    const char* damaged[] = {R"({"NStars": "many"})", R"({"NStars": 1e3})", R"({"NStars": 4294967296})",
                             R"({"Reasons": [1]})", R"({"Field": {"Fwhm": "x"}})", R"({"Measured": 1})", "[]"};
    for (const char* text : damaged) {
        try {
            FrameResult::FromJson(nlohmann::ordered_json::parse(text));
            ADD_FAILURE() << text;
        } catch (const InvalidDataError& e) {
            EXPECT_EQ(std::string(e.what()).back(), '.') << text;
        }
    }
}

}  // namespace
}  // namespace halvora::engine
