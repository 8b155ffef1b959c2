// Colour calibration options, their names and printed form, the options a header suggests, and
// the spectral model's expected ratios.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "engine/edit/colour/SpccCalibration.h"

using namespace halvora::engine;
using namespace halvora::engine::edit;

namespace {

// One header and the choice AutoDetect should make from it. The rows below fill the fields by
// position, so a change in their order has to be made in the rows as well.
struct DetectCase {
    const char* Name;
    std::map<std::string, std::string> Cards;
    // Passed as the second argument of AutoDetect. True yields the Bayer filters even when no card
    // speaks of colour.
    bool Hint;
    SpccSensorProfile Sensor;
    SpccFilterProfile Filters;
};

}  // namespace

// Sensor and filters are decided apart: the camera name or pixel size picks the sensor, a colour
// key or the hint picks the filters. The letters MC in a name do not count as a colour key, so
// ASI2400MC still gets BroadbandLrgb.
TEST(SpccOptions, AutoDetectFollowsTheCameraNamePixelSizeAndColourKeys) {
    using S = SpccSensorProfile;
    using F = SpccFilterProfile;
    // The pixel rows sit close to their limits: 4.70 − 4.63 = 0.07 is accepted, 4.71 with a
    // nominal difference of 0.08 is not, and 5.94 − 5.85 = 0.09 is inside 0.1. A size may carry
    // blanks, a plus sign or an exponent. Zero or text counts as no size and leaves the default
    // sensor.
    const DetectCase cases[] = {
        {"2600 matches no rule", {{"INSTRUME", "ZWO ASI2600MM Pro"}}, false, S::SonyImx571Bsi, F::BroadbandLrgb},
        {"a Bayer key makes it colour", {{"INSTRUME", "ZWO ASI2600MC Pro"}, {"BAYERPAT", "RGGB"}}, false,
         S::SonyImx571Bsi, F::SonyBayerOsc},
        {"COLORTYP counts by presence", {{"COLORTYP", ""}}, false, S::SonyImx571Bsi, F::SonyBayerOsc},
        {"the hint makes it colour", {{"INSTRUME", "Camera"}}, true, S::SonyImx571Bsi, F::SonyBayerOsc},
        {"585 wins over a 4.63 pixel", {{"INSTRUME", "ASI585MC"}, {"XPIXSZ", "4.63"}}, false, S::SonyImx585Starvis2,
         F::BroadbandLrgb},
        {"678", {{"INSTRUME", "IMX678"}}, false, S::SonyImx585Starvis2, F::BroadbandLrgb},
        {"294", {{"INSTRUME", "ASI294MM"}}, false, S::SonyImx294Bsi, F::BroadbandLrgb},
        {"2400", {{"INSTRUME", "ASI2400MC"}}, false, S::SonyImx294Bsi, F::BroadbandLrgb},
        {"4.70 is within 0.08 of 4.63", {{"XPIXSZ", "4.70"}}, false, S::SonyImx294Bsi, F::BroadbandLrgb},
        {"4.71 is not", {{"XPIXSZ", "4.71"}}, false, S::SonyImx571Bsi, F::BroadbandLrgb},
        {"5.85 is within 0.1 of 5.94", {{"XPIXSZ", " 5.85 "}}, false, S::SonyImx294Bsi, F::BroadbandLrgb},
        {"183", {{"INSTRUME", "QHY183M"}}, false, S::SonyImx183Bsi, F::BroadbandLrgb},
        {"a 2.4 pixel", {{"INSTRUME", "Camera"}, {"XPIXSZ", "2.4"}}, false, S::SonyImx183Bsi, F::BroadbandLrgb},
        {"an exponent", {{"XPIXSZ", "+2.9e0"}}, false, S::SonyImx183Bsi, F::BroadbandLrgb},
        {"kaf-8300 in lower case", {{"INSTRUME", "sbig kaf-8300"}}, false, S::KodakKaf8300Ccd, F::BroadbandLrgb},
        {"16200", {{"INSTRUME", "KAF16200"}}, false, S::KodakKaf8300Ccd, F::BroadbandLrgb},
        {"a 5.4 pixel", {{"XPIXSZ", "5.4"}}, false, S::KodakKaf8300Ccd, F::BroadbandLrgb},
        {"a zero pixel", {{"XPIXSZ", "0"}}, false, S::SonyImx571Bsi, F::BroadbandLrgb},
        {"a pixel size that is not a number", {{"XPIXSZ", "small"}}, false, S::SonyImx571Bsi, F::BroadbandLrgb},
        {"an empty header", {}, false, S::SonyImx571Bsi, F::BroadbandLrgb},
    };
    for (const DetectCase& c : cases) {
        HeaderMap header;
        // The map hands over its cards sorted by key, so the order in which a row lists them has
        // no influence.
        for (const auto& [k, v] : c.Cards) header.Set(k, v);
        const SpccOptions options = SpccOptions::AutoDetect(&header, c.Hint);
        EXPECT_EQ(options.Sensor, c.Sensor) << c.Name;
        EXPECT_EQ(options.Filters, c.Filters) << c.Name;
        // The remaining three fields keep their defaults whatever the header holds.
        EXPECT_EQ(options.Mode, ColorCalibrationMode::Spcc) << c.Name;
        EXPECT_EQ(options.WhiteReference, SpccWhiteReference::G2vSun) << c.Name;
        EXPECT_TRUE(options.NeutralizeBackground) << c.Name;
    }
    // A null header is accepted and gives plain defaults; the hint still works without one.
    EXPECT_EQ(SpccOptions::AutoDetect(nullptr, false), SpccOptions{});
    EXPECT_EQ(SpccOptions::AutoDetect(nullptr, true).Filters, SpccFilterProfile::SonyBayerOsc);
}

TEST(SpccOptions, PrintedFormAndNames) {
    // The whole string is compared, so the order of the fields, the spacing and the capital in
    // True are part of the contract.
    EXPECT_EQ(SpccOptions{}.ToString(),
              "SpccOptions { Mode = Spcc, Sensor = SonyImx571Bsi, Filters = BroadbandLrgb, WhiteReference = G2vSun, "
              "NeutralizeBackground = True }");
    SpccOptions odd;
    // A value without an enumerator has to print as its number.
    odd.Sensor = static_cast<SpccSensorProfile>(9);
    odd.NeutralizeBackground = false;
    EXPECT_EQ(odd.ToString(),
              "SpccOptions { Mode = Spcc, Sensor = 9, Filters = BroadbandLrgb, WhiteReference = G2vSun, "
              "NeutralizeBackground = False }");

    EXPECT_EQ(SpccCalibration::ModeName(ColorCalibrationMode::Spcc), "SPCC (Gaia DR3 Spectrophotometric)");
    EXPECT_EQ(SpccCalibration::ModeName(ColorCalibrationMode::StellarLocus), "Stellar Locus (No Catalog)");
    // The display names use the same fallback as ToString: an unknown value becomes its decimal
    // number, with the sign kept for −1 below.
    EXPECT_EQ(SpccCalibration::ModeName(static_cast<ColorCalibrationMode>(7)), "7");
    EXPECT_EQ(SpccCalibration::SensorName(SpccSensorProfile::IdealPhotonCounter), "Ideal Photon Counter (Flat QE)");
    EXPECT_EQ(SpccCalibration::FilterName(SpccFilterProfile::SonyBayerOsc), "OSC / DSLR Bayer RGB + UV/IR Cut");
    EXPECT_EQ(SpccCalibration::WhiteReferenceName(SpccWhiteReference::A0vVega), "A0V Vega (9600 K)");
    EXPECT_EQ(SpccCalibration::WhiteReferenceName(static_cast<SpccWhiteReference>(-1)), "-1");

    // These are compared exactly because they are fixed constants. 0.818 is also the colour at
    // which the default options must come out neutral in the ratio test.
    EXPECT_EQ(SpccCalibration::WhiteReferenceBpRp(SpccWhiteReference::G2vSun), 0.818);
    EXPECT_EQ(SpccCalibration::WhiteReferenceBpRp(SpccWhiteReference::AverageSpiralGalaxy), 0.795);
    EXPECT_EQ(SpccCalibration::WhiteReferenceBpRp(SpccWhiteReference::D65Daylight), 0.64);
    EXPECT_EQ(SpccCalibration::WhiteReferenceBpRp(SpccWhiteReference::A0vVega), 0.0);
    // An unknown reference falls back to the colour of G2vSun here, whereas its name falls back to
    // the number.
    EXPECT_EQ(SpccCalibration::WhiteReferenceBpRp(static_cast<SpccWhiteReference>(12)), 0.818);
}

TEST(SpccModel, ColourTemperatureAndBandShapes) {
    // The temperature falls as the colour index grows: 9600 K at 0, about 5788 K at 0.818 and
    // about 2704 K at 3.5.
    EXPECT_DOUBLE_EQ(SpccCalibration::BpRpToColorTemperature(0), 9600);
    EXPECT_NEAR(SpccCalibration::BpRpToColorTemperature(0.818), 5788, 1);
    EXPECT_NEAR(SpccCalibration::BpRpToColorTemperature(3.5), 2704, 1);
    EXPECT_NEAR(SpccCalibration::BpRpToColorTemperature(-0.45), 15450, 1);
    // Indices above 3.5 are held at 3.5 before the formula, so the two results are identical and
    // need no tolerance.
    EXPECT_EQ(SpccCalibration::BpRpToColorTemperature(9), SpccCalibration::BpRpToColorTemperature(3.5));

    // Flat inside, zero outside, half way at the nominal edges.
    EXPECT_EQ(SpccCalibration::BoxBand(540, 495, 575, 6), 1);
    // 480 lies 15 nm below the edge, 2.5 times the edge width of 6. The result must be exactly 0,
    // so a step with an endless tail would fail: a logistic one would still give about 0.08.
    EXPECT_EQ(SpccCalibration::BoxBand(480, 495, 575, 6), 0);
    EXPECT_DOUBLE_EQ(SpccCalibration::BoxBand(495, 495, 575, 6), 0.5);
    // At the centre the exponent is zero and the peak comes back unchanged.
    EXPECT_DOUBLE_EQ(SpccCalibration::Gaussian(605, 605, 38, 0.88), 0.88);

    // QE: knots, the left segment at a knot, the extension below 380 nm, the slope and floor beyond.
    EXPECT_DOUBLE_EQ(SpccCalibration::SensorQe(SpccSensorProfile::SonyImx571Bsi, 480), 0.88);
    EXPECT_DOUBLE_EQ(SpccCalibration::SensorQe(SpccSensorProfile::SonyImx571Bsi, 440), 0.76);
    EXPECT_NEAR(SpccCalibration::SensorQe(SpccSensorProfile::SonyImx571Bsi, 370), 0.46, 1e-12);
    EXPECT_NEAR(SpccCalibration::SensorQe(SpccSensorProfile::SonyImx571Bsi, 650), 0.65, 1e-12);
    EXPECT_DOUBLE_EQ(SpccCalibration::SensorQe(SpccSensorProfile::SonyImx571Bsi, 900), 0.20);
    EXPECT_DOUBLE_EQ(SpccCalibration::SensorQe(SpccSensorProfile::KodakKaf8300Ccd, 1000), 0.15);
    // A flat response of 1 makes this sensor the neutral one against which photometric mode is
    // compared in the next test.
    EXPECT_EQ(SpccCalibration::SensorQe(SpccSensorProfile::IdealPhotonCounter, 500), 1);
}

TEST(SpccModel, ExpectedRatiosAgainstTheWhiteReference) {
    const SpccOptions defaults;
    // The white reference itself comes out exactly neutral.
    EXPECT_EQ(SpccCalibration::ExpectedRatios(defaults, 0.818), std::make_pair(1.0, 1.0));
    // The pair is red over green, then blue over green. 0.45 is bluer than the reference at 0.818,
    // so red drops below 1 and blue rises above it; 1.15 is redder and does the opposite.
    const auto [r45, b45] = SpccCalibration::ExpectedRatios(defaults, 0.45);
    EXPECT_NEAR(r45, 0.887, 0.0005);
    EXPECT_NEAR(b45, 1.182, 0.0005);
    const auto [r115, b115] = SpccCalibration::ExpectedRatios(defaults, 1.15);
    EXPECT_NEAR(r115, 1.114, 0.0005);
    EXPECT_NEAR(b115, 0.871, 0.0005);

    SpccOptions vega;
    vega.WhiteReference = SpccWhiteReference::A0vVega;
    // With another reference the neutral point moves to its colour, here 0. The Sun's 0.818,
    // neutral under the defaults, now reads as red with 1.301 and 0.706.
    EXPECT_EQ(SpccCalibration::ExpectedRatios(vega, 0), std::make_pair(1.0, 1.0));
    const auto [rv, bv] = SpccCalibration::ExpectedRatios(vega, 0.818);
    EXPECT_NEAR(rv, 1.301, 0.0005);
    EXPECT_NEAR(bv, 0.706, 0.0005);

    // Photometric mode ignores the sensor.
    SpccOptions pcc;
    // Only the mode differs from the defaults. Two sensors with different QE curves must then give
    // exactly what Spcc mode gives for the flat sensor.
    pcc.Mode = ColorCalibrationMode::Pcc;
    SpccOptions flat;
    flat.Sensor = SpccSensorProfile::IdealPhotonCounter;
    for (SpccSensorProfile sensor : {SpccSensorProfile::SonyImx571Bsi, SpccSensorProfile::KodakKaf8300Ccd}) {
        pcc.Sensor = sensor;
        EXPECT_EQ(SpccCalibration::ExpectedRatios(pcc, 1.3), SpccCalibration::ExpectedRatios(flat, 1.3));
    }
    // Colours beyond the model's range act as its bounds.
    EXPECT_EQ(SpccCalibration::ExpectedRatios(defaults, -2), SpccCalibration::ExpectedRatios(defaults, -0.45));
    // The limits −0.45 and 3.5 are the ones the temperature test uses at its ends.
    EXPECT_EQ(SpccCalibration::ExpectedRatios(defaults, 7), SpccCalibration::ExpectedRatios(defaults, 3.5));
    // Redder stars give more red and less blue.
    EXPECT_LT(SpccCalibration::ExpectedRatios(defaults, 1.5).second, b115);
    // Compared with the ratios at 1.15 from above, so the trend is checked beyond the two fixed
    // values.
    EXPECT_GT(SpccCalibration::ExpectedRatios(defaults, 1.5).first, r115);
}
