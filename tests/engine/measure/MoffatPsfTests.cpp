/*
 * Tests the elliptical Moffat fit from the inside out: derivatives and the damped solver first,
 * then one star on one plane, the median over a star list, the raw-mosaic path and the green
 * parity, and last the aperture photometry. Synthetic fields plant stars of known width or flux,
 * so the expected values follow from the planted numbers. Moffat widths are turned into FWHM
 * through MoffatPsf::K before they are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <Eigen/Dense>

#include "DefectFieldFixture.h"
#include "measure/MoffatPsf.h"
#include "measure/Photometry.h"

namespace halvora::engine {
namespace {

using testing::SyntheticField;

const FitsImage& NoImage() {
    static const FitsImage image;
    return image;
}

TEST(MoffatPsfTest, AnalyticDerivativesMatchNumericalOnes) {
    const MoffatPsf::Parameters cases[] = {
        {1000, 100, 0.3, -0.2, 3.0, 2.0, 0.5},
        {50, -3, -1.1, 0.7, 1.2, 4.5, -1.2},
        {1, 0, 0, 0, 2.0, 2.0, 0},
        {7000, 20, 2.0, 1.5, 5.0, 1.0, 2.9},
    };
    const double points[][2] = {{0, 0}, {1.5, -2.0}, {-3.2, 0.4}, {4.0, 3.0}};
    for (const auto& p : cases)
        for (const auto& xy : points) {
            const MoffatPsf::Vector analytic = MoffatPsf::Gradient(p, xy[0], xy[1]);
            for (int k = 0; k < 7; ++k) {
                // The step grows with the parameter: 7000 gets 7e-3, while anything up to 1 in
                // size gets 1e-6. Without the floor of 1, the zero parameters of the third case
                // would give a zero step and a division by zero below.
                const double h = 1e-6 * std::max(1.0, std::fabs(p[size_t(k)]));
                auto up = p, down = p;
                up[size_t(k)] += h;
                down[size_t(k)] -= h;
                const double numeric =
                    (MoffatPsf::Model(up, xy[0], xy[1]) - MoffatPsf::Model(down, xy[0], xy[1])) / (2 * h);
                EXPECT_NEAR(analytic[k], numeric, 1e-6 * std::max(1.0, std::fabs(numeric)))
                    << "parameter " << k << " at " << xy[0] << "," << xy[1];
            }
        }
}

TEST(MoffatPsfTest, DampedStepSolvesTheAugmentedSystem) {
    std::mt19937 random(4);
    std::normal_distribution<double> g(0, 1);
    Eigen::Matrix<double, 7, 12> j;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 12; ++c) j(r, c) = g(random);
    // Twelve random columns for seven rows make this product invertible in practice, which the
    // undamped case lambda = 0 relies on.
    const MoffatPsf::Normal n = j * j.transpose();
    MoffatPsf::Vector b;
    for (int i = 0; i < 7; ++i) b[i] = g(random);
    for (double lambda : {0.0, 1e-3, 10.0}) {
        MoffatPsf::Normal damped = n;
        // Damping scales the diagonal instead of adding a constant: lambda = 10 makes each
        // diagonal entry 11 times its value in n.
        for (int i = 0; i < 7; ++i) damped(i, i) += lambda * n(i, i);
        const MoffatPsf::Vector expected = damped.fullPivLu().solve(b);
        const auto step = MoffatPsf::SolveDamped(n, b, lambda);
        ASSERT_TRUE(step.has_value());
        EXPECT_LT((*step - expected).norm(), 1e-9 * std::max(1.0, expected.norm())) << lambda;
    }
    // Undamped and singular: no step.
    EXPECT_FALSE(MoffatPsf::SolveDamped(MoffatPsf::Normal::Zero(), b, 0).has_value());
}

MoffatPsf::Plane PlaneOf(const FitsImage& image) {
    return {image.Pixels, image.Width, image.Height, 0, false};
}

TEST(MoffatPsfTest, FitRecoversTheWidthsOfAnEllipticalStar) {
    SyntheticField field(64, 64, 100, 0);
    // Bilinear samples of a point-sampled star widen it slightly; well-sampled stars stay within 5 %.
    field.Add(32.3, 31.7, 30, SyntheticField::Moffat(1000, 6.0, 4.5, 0.5));
    // The 10 sizes the box and is well off the true FWHMs of about 5.2 and 3.9, so the widths must
    // come from the pixels. The limit of 1e9 leaves no sample out as saturated.
    const auto fit = MoffatPsf::Fit(PlaneOf(field.Image), 32.3, 31.7, 10, 100, 1e9);
    ASSERT_TRUE(fit.Found);
    EXPECT_NEAR(fit.Major, 6.0 * MoffatPsf::K, 0.05 * 6.0 * MoffatPsf::K);
    EXPECT_NEAR(fit.Minor, 4.5 * MoffatPsf::K, 0.05 * 4.5 * MoffatPsf::K);
    // The two checks above have K on both sides, where a wrong value could cancel out, so K is
    // pinned on its own.
    EXPECT_NEAR(MoffatPsf::K, 0.86996, 1e-5);
}

TEST(MoffatPsfTest, FitRefusesFlatBoxesEdgesAndClippedStars) {
    SyntheticField flat(64, 64, 100, 0);
    EXPECT_FALSE(MoffatPsf::Fit(PlaneOf(flat.Image), 32, 32, 8, 100, 1e9).Found);
    SyntheticField field(64, 64, 100, 0);
    field.Add(8, 32, 30, SyntheticField::Moffat(1000, 3.0, 3.0, 0));
    // Box half-size 0.75 · 8 = 6 fits at x = 8, not at x = 5.
    EXPECT_TRUE(MoffatPsf::Fit(PlaneOf(field.Image), 8, 32, 8, 100, 1e9).Found);
    // Here the box would start at column 5 − 6 = −1; at x = 8 it spans 2 to 14.
    EXPECT_FALSE(MoffatPsf::Fit(PlaneOf(field.Image), 5, 32, 8, 100, 1e9).Found);
    // Every sample at or above saturation: nothing left to fit.
    EXPECT_FALSE(MoffatPsf::Fit(PlaneOf(field.Image), 8, 32, 8, 100, 50).Found);
    EXPECT_FALSE(MoffatPsf::Fit(PlaneOf(NoImage()), 8, 32, 8, 100, 1e9).Found);
}

// Each star is listed with FWHM 9 whatever its planted widths. For 4.5 the true value is 4.5 ·
// 0.86996 = 3.9, so a measurement that echoed the list would fail.
SyntheticField MoffatField(int count, double a1, double a2, double theta, double noise) {
    SyntheticField field(600, 600, 100, noise);
    for (const auto& [x, y] : SyntheticField::GridPositions(600, 600, 30, count))
        field.AddStar(x, y, 1000, 9, SyntheticField::Moffat(3000, a1, a2, theta), 30);
    return field;
}

TEST(MoffatPsfTest, MeasureGivesTheMedianFwhmAndEccentricity) {
    struct Case {
        double A1, A2, Theta;
    };
    for (const Case& c : {Case{4.5, 4.5, 0}, Case{5.5, 4.5, 0.7}, Case{6.0, 5.0, -0.3}}) {
        const SyntheticField field = MoffatField(30, c.A1, c.A2, c.Theta, 5);
        const auto result = MoffatPsf::Measure(field.Image, field.Stars, 60000);
        ASSERT_TRUE(result.Found);
        EXPECT_EQ(result.Count, 30);
        // The expected FWHM uses the geometric mean of the two widths: 5.5 and 4.5 give about
        // 4.33.
        const double fwhm = std::sqrt(c.A1 * c.A2) * MoffatPsf::K;
        EXPECT_NEAR(result.Fwhm, fwhm, 0.05 * fwhm) << c.A1 << "," << c.A2;
        const double ecc = std::sqrt(1 - (c.A2 * c.A2) / (c.A1 * c.A1));
        // Eccentricity climbs steeply from zero: axes only 1 % apart already give 0.14, so round
        // stars need the wide tolerance.
        EXPECT_NEAR(result.Eccentricity, ecc, c.A1 == c.A2 ? 0.2 : 0.03) << c.A1 << "," << c.A2;
    }
}

TEST(MoffatPsfTest, FiveFitsAreNeeded) {
    EXPECT_FALSE(MoffatPsf::Measure(MoffatField(4, 4, 4, 0, 0).Image, MoffatField(4, 4, 4, 0, 0).Stars, 1e9).Found);
    const SyntheticField five = MoffatField(5, 4, 4, 0, 0);
    EXPECT_TRUE(MoffatPsf::Measure(five.Image, five.Stars, 1e9).Found);
    EXPECT_FALSE(MoffatPsf::Measure(NoImage(), five.Stars, 1e9).Found);
}

TEST(MoffatPsfTest, AThousandStarsAreFittedAtMost) {
    // The stars at positions 0, d, 2d, ... with d = ceil(count / 1000): every entry here is a
    // fittable star (30 real ones over and over), so the count of fits is the count visited.
    const SyntheticField field = MoffatField(30, 4.5, 4.5, 0, 5);
    // 1001 stars give d = 2 and positions 0 to 1000 in steps of two, 501 fits, so one star over
    // the cap halves the count. 3001 gives d = 4 and 751.
    const struct {
        int stars, fitted;
    } cases[] = {{1000, 1000}, {1001, 501}, {2500, 834}, {3001, 751}};
    for (const auto& c : cases) {
        std::vector<Star> stars;
        // Repeated stars must count each time; if entries at the same position were merged, Count
        // would stop at 30.
        for (int i = 0; i < c.stars; ++i) stars.push_back(field.Stars[size_t(i) % field.Stars.size()]);
        const auto result = MoffatPsf::Measure(field.Image, stars, 60000);
        ASSERT_TRUE(result.Found) << c.stars;
        EXPECT_EQ(result.Count, c.fitted) << c.stars;
    }
}

TEST(MoffatPsfTest, BayerMosaicOfAGreyStarFitsAtFullResolution) {
    // A grey star rendered on a 2× finer mosaic: every colour sees the same light.
    SyntheticField raw(400, 400, 100, 0);
    // The binned plane stays at zero with no star in it, so a width can only come from the raw
    // mosaic.
    SyntheticField binned(200, 200, 0, 0);
    std::vector<Star> stars;
    for (const auto& [x, y] : SyntheticField::GridPositions(200, 200, 20, 9)) {
        // Binned pixel x covers raw columns 2x and 2x + 1, whose centre is 2x + 0.5: x = 10 maps
        // to 20.5. The raw width 10 becomes 5 in the binned pixels of the result.
        raw.Add(2 * x + 0.5, 2 * y + 0.5, 60, SyntheticField::Moffat(3000, 10, 10, 0));
        Star s;
        s.X = x;
        s.Y = y;
        s.Fwhm = 8;
        s.Background = 100;
        stars.push_back(s);
    }
    binned.Image.RawMosaic = raw.Image.Pixels;
    binned.Image.RawWidth = 400;
    const auto result = MoffatPsf::Measure(binned.Image, stars, 1e9);
    ASSERT_TRUE(result.Found);
    EXPECT_NEAR(result.Fwhm, 5 * MoffatPsf::K, 0.05 * 5 * MoffatPsf::K);
}

TEST(MoffatPsfTest, GreenParityFollowsThePatternAndRowOrder) {
    struct Case {
        const char* Pattern;  // nullptr: no card
        const char* RowOrder;
        int Height;
        int Parity;
    };
    // RGGB opens with red, so green lies where column plus row is odd: parity 1. GRBG and GBRG
    // open with green: parity 0. Bottom-up order turns row y into height − 1 − y, which flips the
    // parity for 100 rows and keeps it for 101. Quotes, blanks and letter case must not matter,
    // and without a card the result is that of RGGB.
    const Case cases[] = {
        {nullptr, nullptr, 100, 1},        {"'GRBG'", nullptr, 100, 0},  {"RGGB", nullptr, 100, 1},
        {" 'gbrg' ", nullptr, 100, 0},     {"GRBG", "bottom-up", 100, 1}, {"RGGB", "BOTTOM-UP", 100, 0},
        {"RGGB", "BOTTOM-UP", 101, 1},     {"RGGB", "TOP-DOWN", 100, 1},
    };
    for (const Case& c : cases) {
        HeaderMap header;
        if (c.Pattern) header.Set("BAYERPAT", c.Pattern);
        if (c.RowOrder) header.Set("ROWORDER", c.RowOrder);
        EXPECT_EQ(MoffatPsf::GreenParity(header, c.Height), c.Parity)
            << (c.Pattern ? c.Pattern : "-") << " " << (c.RowOrder ? c.RowOrder : "-") << " " << c.Height;
    }
}

TEST(PhotometryTest, ApertureFluxMatchesThePlantedFlux) {
    SyntheticField field(400, 400, 100, 5);
    const double peak = 5000, fwhm = 4;
    // Integral of a round Gaussian, peak · 2π · sigma², with sigma = FWHM / 2.3548: FWHM 4 gives
    // sigma 1.70 and a flux of about 90,600.
    const double flux = peak * 2 * std::numbers::pi * std::pow(fwhm / 2.3548200450309493, 2);
    field.AddStar(200.3, 199.6, flux, fwhm, SyntheticField::Gaussian(peak, fwhm, fwhm));
    field.AddStar(100, 100, flux, fwhm, SyntheticField::Gaussian(peak, fwhm, fwhm)).Saturated = true;
    field.AddStar(10, 200, flux, fwhm, SyntheticField::Gaussian(peak, fwhm, fwhm));  // too near the edge
    field.AddStar(300, 300, 0, fwhm, [](double, double) { return 0.0; });           // empty sky
    Photometry::Measure(field.Image, field.Stars, fwhm);
    EXPECT_NEAR(field.Stars[0].ApertureFlux, flux, 0.01 * flux);
    EXPECT_TRUE(std::isnan(field.Stars[1].ApertureFlux));
    EXPECT_TRUE(std::isnan(field.Stars[2].ApertureFlux));
    EXPECT_TRUE(std::isnan(field.Stars[3].ApertureFlux) || field.Stars[3].ApertureFlux < 0.01 * flux);

    // No FWHM: the stars keep what they had.
    for (Star& s : field.Stars) s.ApertureFlux = 42;
    Photometry::Measure(field.Image, field.Stars, 0);
    // The 42 also replaced the NaNs from the first run, which would compare unequal even when left
    // alone.
    for (const Star& s : field.Stars) EXPECT_EQ(s.ApertureFlux, 42);
    // A frame smaller than the box: nothing measurable, nothing read out of bounds.
    SyntheticField tiny(10, 10, 100, 0);
    tiny.AddStar(5, 5, 100, 4, [](double, double) { return 10.0; });
    Photometry::Measure(tiny.Image, tiny.Stars, 4);
    EXPECT_TRUE(std::isnan(tiny.Stars[0].ApertureFlux));
}

}  // namespace
}  // namespace halvora::engine
