// The catalogue and stellar-locus gain fits on hand-made stars with known colours.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "TanSolution.h"
#include "engine/edit/colour/SpccCalibration.h"

using namespace halvora::engine;
using namespace halvora::engine::edit;

namespace {

constexpr int kW = 1000, kH = 800;
constexpr double kRad = std::numbers::pi / 180;

// A TAN solution of a kW × kH frame at `arcsec` per pixel.
solve::PlateSolution Solution(double arcsec, int width = kW, int height = kH) {
    return colour_tests::TanSolution(150, 20, arcsec, width, height);
}

GaiaCatalogStar StarAt(const solve::PlateSolution& solution, double x, double y, double bpRp) {
    const auto [ra, dec] = solution.ToWcs().PixelToSky(x, y);
    return {ra / kRad, dec / kRad, 12, bpRp, std::nullopt, std::nullopt};
}

// `count` isolated catalogue stars on a grid, and one measured sample on each whose colour is the
// model's divided by the gains to find.
struct Field {
    std::vector<GaiaCatalogStar> Stars;
    std::vector<StarColorSample> Samples;
};

Field Grid(const solve::PlateSolution& solution, int count, double redGain, double blueGain, double offset = 0) {
    Field field;
    const SpccOptions options;
    for (int i = 0; i < count; ++i) {
        const double x = 100 + 80 * (i % 10), y = 100 + 80 * (i / 10);
        const double bpRp = 0.3 + 0.1 * (i % 12);
        field.Stars.push_back(StarAt(solution, x, y, bpRp));
        const auto [rg, bg] = SpccCalibration::ExpectedRatios(options, bpRp);
        field.Samples.push_back({x + offset, y, rg / redGain, bg / blueGain, 400});
    }
    return field;
}

}  // namespace

TEST(SpccFits, TrimmedMean) {
    EXPECT_EQ(SpccCalibration::TrimmedMean({}, 0.2), 0);
    EXPECT_DOUBLE_EQ(SpccCalibration::TrimmedMean({1, 2, 3, 10}, 0.2), 4);  // k = 0: all four
    EXPECT_DOUBLE_EQ(SpccCalibration::TrimmedMean({0, 1, 2, 3, 4, 5, 6, 7, 100, 200}, 0.2), 4.5);  // elements 2…7
    EXPECT_DOUBLE_EQ(SpccCalibration::TrimmedMean({1, 2, 9, 10}, 0.4), 9);  // too few left: element n/2
}

TEST(SpccFits, RobustWeightedRatio) {
    double spread = -1;
    EXPECT_DOUBLE_EQ(SpccCalibration::RobustWeightedRatio({1.1, 1.1, 1.1, 1.1}, {1, 1, 1, 1}, spread), 1.1);
    EXPECT_EQ(spread, 0);
    // 5 lies beyond c = 0.02 and gets no weight.
    EXPECT_DOUBLE_EQ(SpccCalibration::RobustWeightedRatio({1, 1, 1, 1, 5}, {1, 1, 1, 1, 1}, spread), 1);
    // Symmetric values around 2 stay centred; the spread is 1.4826 × the median deviation.
    EXPECT_NEAR(SpccCalibration::RobustWeightedRatio({1.9, 2.0, 2.1}, {1, 1, 1}, spread), 2.0, 1e-12);
    EXPECT_NEAR(spread, 1.4826 * 0.1, 1e-12);
    // Weights pull the centre towards the heavier values.
    EXPECT_GT(SpccCalibration::RobustWeightedRatio({1.9, 2.0, 2.1}, {1, 1, 5}, spread), 2.0);
}

TEST(SpccFits, CatalogueFitFindsTheGainsFromEightMatches) {
    const solve::PlateSolution solution = Solution(2.0);
    for (int count : {7, 8, 30}) {
        const Field field = Grid(solution, count, 1.2, 0.85);
        const CatalogGainFit fit =
            SpccCalibration::FitCatalogGains(field.Samples, solution, field.Stars, kW, kH, SpccOptions{});
        if (count < 8) {
            EXPECT_FALSE(fit.Success) << count;
            EXPECT_FALSE(fit.Matches) << count;
            EXPECT_EQ(fit.RedGain, 0) << count;
            continue;
        }
        ASSERT_TRUE(fit.Success) << count;
        ASSERT_TRUE(fit.Matches);
        EXPECT_EQ(fit.Matches->size(), size_t(count));
        EXPECT_NEAR(fit.RedGain, 1.2, 1e-9) << count;
        EXPECT_NEAR(fit.BlueGain, 0.85, 1e-9) << count;
        EXPECT_NEAR(fit.ScatterPercent, 0, 1e-6) << count;
        const SpccStarMatch& m = fit.Matches->front();
        EXPECT_DOUBLE_EQ(m.X, 100);
        EXPECT_DOUBLE_EQ(m.BpRp, 0.3);
        EXPECT_NEAR(m.ExpectedRg / m.MeasuredRg, 1.2, 1e-12);
    }
}

TEST(SpccFits, GainsAreClampedAndTheScatterUsesTheUnclampedValues) {
    const solve::PlateSolution solution = Solution(2.0);
    Field field = Grid(solution, 12, 5.2, 0.1);
    // Spread the red values a little so the scatter is not zero.
    for (size_t i = 0; i < field.Samples.size(); ++i) field.Samples[i].Rg *= (i % 2 ? 1.01 : 0.99);
    const CatalogGainFit fit =
        SpccCalibration::FitCatalogGains(field.Samples, solution, field.Stars, kW, kH, SpccOptions{});
    ASSERT_TRUE(fit.Success);
    EXPECT_EQ(fit.RedGain, 4);
    EXPECT_EQ(fit.BlueGain, 0.25);
    // Red values 5.2 / 0.99 and 5.2 / 1.01: the spread is 1.4826 × their difference, taken over
    // the unclamped centre near 5.2 (over 4 it would be 1.93 %); blue adds nothing.
    const double spread = 1.4826 * (5.2 / 0.99 - 5.2 / 1.01);
    EXPECT_NEAR(fit.ScatterPercent, 50 * spread / 5.2, 0.005);
}

TEST(SpccFits, MatchingRadiusAndCrowding) {
    struct Case {
        const char* Name;
        double Arcsec;   // of the solved frame
        int Bin;         // picture = solved frame / Bin
        double Offset;   // sample to catalogue star, picture pixels
        bool Matched;
    };
    const Case cases[] = {
        {"1.9\" binned 2: r = 1 raised to 2.5, inside", 1.9, 2, 2.4, true},
        {"1.9\" binned 2: outside 2.5", 1.9, 2, 2.6, false},
        {"1\": r = 3.8", 1.0, 1, 3.7, true},
        {"1\": outside 3.8", 1.0, 1, 3.9, false},
        {"0.5\": r = 7.6 capped at 6", 0.5, 1, 5.9, true},
        {"0.5\": outside 6", 0.5, 1, 6.1, false},
        {"no pixel scale: 4.5, inside", 0.0, 1, 4.4, true},
        {"no pixel scale: outside 4.5", 0.0, 1, 4.6, false},
    };
    for (const Case& c : cases) {
        solve::PlateSolution solution = Solution(c.Arcsec > 0 ? c.Arcsec : 2.0, kW * c.Bin, kH * c.Bin);
        if (c.Arcsec == 0) solution.PixelScaleArcsec = 0;
        Field field;
        const SpccOptions options;
        for (int i = 0; i < 10; ++i) {
            const double x = 100 + 80 * i, y = 300;
            field.Stars.push_back(StarAt(solution, (x + 0.5) * c.Bin - 0.5, (y + 0.5) * c.Bin - 0.5, 0.8));
            const auto [rg, bg] = SpccCalibration::ExpectedRatios(options, 0.8);
            // Binned positions: the solved frame's pixel over Bin.
            field.Samples.push_back({((x + 0.5) * c.Bin - 0.5) / c.Bin + c.Offset, y, rg, bg, 100});
        }
        const CatalogGainFit fit = SpccCalibration::FitCatalogGains(field.Samples, solution, field.Stars, kW, kH, options);
        EXPECT_EQ(fit.Success, c.Matched) << c.Name;
    }

    // A sample with catalogue stars 2 and 5 pixels away (r = 4 at 0.95″): the second lies within
    // 3r, so the pairing is ambiguous.
    const solve::PlateSolution solution = Solution(0.95);
    Field field = Grid(solution, 8, 1, 1);
    field.Samples[0].X += 2;
    field.Stars.push_back(StarAt(solution, 100 + 2 + 5, 100, 0.5));
    const CatalogGainFit crowded =
        SpccCalibration::FitCatalogGains(field.Samples, solution, field.Stars, kW, kH, SpccOptions{});
    EXPECT_FALSE(crowded.Success);  // 7 matches are left
}

TEST(SpccFits, CatalogueStarsOutsideTheFieldOrColourRangeDoNotMatch) {
    const solve::PlateSolution solution = Solution(2.0);
    Field field = Grid(solution, 8, 1, 1);
    Field edge = field;
    edge.Stars[0] = StarAt(solution, 9.5, 100, 0.5);  // inside the 10-pixel margin
    edge.Samples[0].X = 9.5;
    EXPECT_FALSE(SpccCalibration::FitCatalogGains(edge.Samples, solution, edge.Stars, kW, kH, SpccOptions{}).Success);
    Field red = field;
    red.Stars[3].BpRp = 2.4;
    EXPECT_FALSE(SpccCalibration::FitCatalogGains(red.Samples, solution, red.Stars, kW, kH, SpccOptions{}).Success);
    Field dark = field;
    dark.Samples[5].Bg = 0;
    EXPECT_FALSE(SpccCalibration::FitCatalogGains(dark.Samples, solution, dark.Stars, kW, kH, SpccOptions{}).Success);
    EXPECT_FALSE(SpccCalibration::FitCatalogGains(field.Samples, solve::PlateSolution{}, field.Stars, kW, kH,
                                                  SpccOptions{})
                     .Success);
}

TEST(SpccFits, StellarLocusMovesTheCloudCentreToNeutral) {
    const SpccOptions options;
    std::vector<StarColorSample> samples;
    for (int i = 0; i < 5; ++i) samples.push_back({0, 0, 0.8, 1.25, 100});
    EXPECT_EQ(SpccCalibration::FitStellarLocusGains(samples, options), std::make_pair(1.0, 1.0));
    samples.push_back({0, 0, 0.8, 1.25, 100});
    const auto [red, blue] = SpccCalibration::FitStellarLocusGains(samples, options);
    EXPECT_NEAR(red, 1 / 0.8, 1e-12);
    EXPECT_NEAR(blue, 1 / 1.25, 1e-12);

    // Stars spread along the locus around a cast: the centre of the cloud comes out neutral.
    samples.clear();
    for (int i = 0; i < 41; ++i) {
        const double bpRp = 0.45 + 0.7 * i / 40.0;
        const auto [rg, bg] = SpccCalibration::ExpectedRatios(options, bpRp);
        samples.push_back({0, 0, rg * 0.7, bg * 1.3, 100});
    }
    const auto [r2, b2] = SpccCalibration::FitStellarLocusGains(samples, options);
    const auto [rc, bc] = SpccCalibration::ExpectedRatios(options, 0.8);
    EXPECT_NEAR(r2 * 0.7 * rc, 1, 0.02);
    EXPECT_NEAR(b2 * 1.3 * bc, 1, 0.02);

    // Unusable ratios are skipped, extreme casts clamped.
    std::vector<StarColorSample> extreme(8, StarColorSample{0, 0, 0.01, 100, 1});
    extreme.push_back({0, 0, -1, std::nan(""), 1});
    EXPECT_EQ(SpccCalibration::FitStellarLocusGains(extreme, options), std::make_pair(4.0, 0.25));
}
