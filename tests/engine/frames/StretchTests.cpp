// The display curve and histograms: worked examples and limits with known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "frames/Histogram.h"
#include "frames/Stretch.h"

using halvora::engine::HistogramData;
using halvora::engine::HistogramSource;
using halvora::engine::Stretch;

namespace {

// A sky of known level and noise with a few bright stars.
std::vector<float> SkyPlane(int w, int h, double sky, double sigma, unsigned seed = 5) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(sky, sigma);
    std::vector<float> p(size_t(w) * h);
    for (float& v : p) v = float(noise(rng));
    for (int i = 0; i < 20; ++i) p[size_t(i) * 997 % p.size()] = 60000.0f;
    return p;
}

}  // namespace

TEST(Stretch, AllZeroPlaneGivesTheIdentityCurve) {
    const std::vector<float> zeros(100, 0.0f);
    const auto c = Stretch::Build(zeros, 10, 10, 1, false, 0.1, -2.8, 1);
    EXPECT_EQ(c.DataMax, 1);
    EXPECT_EQ(c.Black, 0);
    EXPECT_EQ(c.Midtone, 0.5);
    EXPECT_EQ(c.White, 1);
    EXPECT_DOUBLE_EQ(Stretch::Level(c, 0.25), 0.25);
    EXPECT_EQ(Stretch::Level(c, 2.0), 1);
    EXPECT_EQ(Stretch::Level(c, -1.0), 0);
}

TEST(Stretch, MidtonesCurvePutsTheSkyAtTheTarget) {
    const auto plane = SkyPlane(300, 200, 1000, 20);
    for (double target : {0.1, 0.25, 0.4}) {
        const auto c = Stretch::Build(plane, 300, 200, 3, false, target, -2.8, 1);
        EXPECT_EQ(c.Beta, 0);
        EXPECT_NEAR(c.Median * c.DataMax, 1000, 5);
        EXPECT_NEAR(Stretch::Level(c, c.Median * c.DataMax), target, 1e-9) << target;
        // The black point lies below the sky by about 2.8 noise units (noise ≈ 20 / DataMax).
        EXPECT_LT(c.Black, c.Median);
        EXPECT_EQ(Stretch::Level(c, c.Black * c.DataMax), 0);
        EXPECT_EQ(Stretch::Level(c, c.DataMax), 1);
    }
}

TEST(Stretch, HyperbolicCurveMeetsTheTargetWithinBisection) {
    const auto plane = SkyPlane(300, 200, 1000, 20);
    const auto c = Stretch::Build(plane, 300, 200, 2, true, 0.14, -2.8, 1);
    EXPECT_GT(c.Beta, 0);
    EXPECT_EQ(c.Midtone, 0.5);
    EXPECT_NEAR(Stretch::Level(c, c.Median * c.DataMax), 0.14, 1e-9);
}

TEST(Stretch, BuildingBlocksFollowTheirDefinitions) {
    for (double x : {0.0, 0.1, 0.5, 0.9}) EXPECT_DOUBLE_EQ(Stretch::Mtf(0.5, x), x);
    for (double m : {0.05, 0.3, 0.8}) EXPECT_EQ(Stretch::Mtf(m, m), 0.5);
    // Mtf(t, x) is also the balance that sends x to t.
    EXPECT_NEAR(Stretch::Mtf(Stretch::Mtf(0.2, 0.01), 0.01), 0.2, 1e-12);
    EXPECT_EQ(Stretch::SolveHyperbolicBeta(0.3, 0.1, 0.2), 0.1);
    EXPECT_EQ(Stretch::Percentile({}, 0.5), 0);
    EXPECT_EQ(Stretch::Percentile({1, 2, 3, 4}, 0.5), 3);  // index 1.5 rounds away from zero
    std::vector<double> fewPositive(20, 0.0);
    for (int i = 0; i < 15; ++i) fewPositive.push_back(i + 1);
    EXPECT_EQ(Stretch::FirstPositivePercentile(fewPositive, 0.5), 0);
    fewPositive.push_back(16);
    EXPECT_EQ(Stretch::FirstPositivePercentile(fewPositive, 0.0), 1);
    // The two pieces of the toe meet.
    const double toe = 0.1, beta = 50;
    EXPECT_NEAR(Stretch::Hyperbolic(beta, toe, toe - 1e-12), Stretch::Hyperbolic(beta, toe, toe), 1e-9);
    const std::vector<float> p = {0, -1, NAN, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(Stretch::Sample(p, 3, 3, 2), (std::vector<double>{5, 7}));  // (0,0) is 0, (0,2) NaN
}

TEST(Stretch, LevelRgbWithoutBlendIsThreeLevels) {
    const auto plane = SkyPlane(100, 100, 500, 10);
    const auto c = Stretch::Build(plane, 100, 100, 1, false, 0.2, -2.8, 1);
    const auto l = Stretch::LevelRgb(c, 800, 600, 550, 0, 0, 1, 1, 1);
    EXPECT_EQ(l.R, Stretch::Level(c, 800));
    EXPECT_EQ(l.G, Stretch::Level(c, 600));
    EXPECT_EQ(l.B, Stretch::Level(c, 550));
    // With the hue-keeping blend a bright star keeps its channel order.
    const auto h = Stretch::LevelRgb(c, 9000, 6000, 3000, 0.55, 0, 1, 1, 1);
    EXPECT_GT(h.R, h.G);
    EXPECT_GT(h.G, h.B);
    EXPECT_EQ(Stretch::Map(c, NAN), 0);
}

TEST(Histogram, SourceAndDataOfAKnownPlane) {
    std::vector<float> p(1000);
    for (int i = 0; i < 1000; ++i) p[i] = float(i);
    const auto s = HistogramSource::From(p, 100, 10);
    EXPECT_EQ(s.Samples.size(), 1000u);
    EXPECT_EQ(s.Median, 500);
    EXPECT_EQ(s.Maximum, 999);
    EXPECT_EQ(s.Low, 0);
    EXPECT_NEAR(s.High, 1.1 * 999, 1e-9);
    int64_t total = 0;
    for (int c : s.Counts) total += c;
    EXPECT_EQ(total, 1000);
    const auto d = HistogramSource::With(s, nullptr, 65535);
    EXPECT_TRUE(std::isnan(d.BlackMark));
    EXPECT_EQ(d.LinearCounts.size(), 256u);
    EXPECT_NEAR(d.MedianMark, 500 / (1.1 * 999), 1e-12);
    EXPECT_EQ(d.Counts[0], 129);  // values up to 128 round to level 0 of 65535 / 255
    const auto empty = HistogramSource::From({}, 0, 0);
    EXPECT_EQ(empty.Low, 0);
    EXPECT_EQ(empty.High, 1);
    for (int c : empty.Counts) EXPECT_EQ(c, 0);
}

TEST(Histogram, PictureHistogramsAndMedianLevels) {
    std::vector<uint8_t> grey = {10, 10, 10, 255, 200, 200, 200, 255};
    const auto g = HistogramData::OfPicture(grey, 2, 1, 8);
    EXPECT_FALSE(g.ChannelCounts.has_value());
    EXPECT_EQ(g.Counts[10], 1);
    EXPECT_EQ(g.Counts[200], 1);
    EXPECT_TRUE(g.IsPicture);
    EXPECT_EQ(g.Maximum, 255);
    std::vector<uint8_t> colour = {0, 0, 255, 255};  // pure red
    const auto c = HistogramData::OfPicture(colour, 1, 1, 4);
    ASSERT_TRUE(c.ChannelCounts.has_value());
    EXPECT_EQ((*c.ChannelCounts)[0][255], 1);
    EXPECT_EQ(c.Counts[54], 1);  // 0.2126 × 255 = 54.2
    const std::vector<int32_t> a = {1, 0, 0, 1}, b = {0, 0, 5}, z = {0, 0};
    EXPECT_EQ(HistogramData::MedianLevel(a), 0);
    EXPECT_EQ(HistogramData::MedianLevel(b), 2);
    EXPECT_EQ(HistogramData::MedianLevel(z), 0);
}

TEST(Stretch, AMeasuredSkyAndNoiseReplaceTheSampleOnesAsTheRulesSay) {
    // The values 1 … 1000 (D = 1000): the sample's median is 0.501 and its noise 1.4826 x 0.25;
    // p5 = 0.051 and p20 = 0.201. A sky below the median takes its place; with a sky given, a noise
    // given becomes max(noise / D, (median - p5) / 1.65, (p20 - median) x 0.42 when positive).
    std::vector<float> plane(1000);
    for (int i = 0; i < 1000; ++i) plane[size_t(i)] = float(i + 1);
    const double sampleNoise = 1.4826 * 0.25;
    const struct {
        double sky, noise, median, curveNoise;
    } cases[] = {
        {NAN, NAN, 0.501, sampleNoise},
        {NAN, 10, 0.501, sampleNoise},                    // a noise alone is not taken
        {200, 10, 0.2, (0.2 - 0.051) / 1.65},             // the spread below the sky wins
        {200, 200, 0.2, 0.2},                             // the given noise wins
        {600, 10, 0.501, (0.501 - 0.051) / 1.65},         // a sky above the median keeps the median
        {600, NAN, 0.501, sampleNoise},                   // no noise given: the sample's
        {-5, 10, 0.501, sampleNoise},                     // a sky that is not above 0 is ignored
    };
    for (const auto& c : cases) {
        const Stretch::Curve curve = Stretch::Build(plane, 1000, 1, 1, false, 0.25, -2.8, 1, c.sky, c.noise);
        EXPECT_NEAR(curve.Median, c.median, 1e-9) << c.sky << " / " << c.noise;
        EXPECT_NEAR(curve.Noise, c.curveNoise, 1e-6) << c.sky << " / " << c.noise;
    }
}

TEST(Stretch, BinningWidensTheLowEndBelowTheSky) {
    // 200 samples of 10, 600 of 15 and 200 of 30 (D = 30): median 0.5, noise 0, low end 1/3. With a
    // negative shadow clip the black point follows the low end, which binning b moves to
    // max(1e-9, median - b x (median - low end)).
    std::vector<float> plane;
    for (int i = 0; i < 200; ++i) plane.push_back(10);
    for (int i = 0; i < 600; ++i) plane.push_back(15);
    for (int i = 0; i < 200; ++i) plane.push_back(30);
    const struct {
        double binning, black;
    } cases[] = {{1, 1.0 / 3}, {2, 1.0 / 6}, {3, 1e-9}, {0.5, 1.0 / 3}};
    for (const auto& c : cases) {
        const Stretch::Curve curve = Stretch::Build(plane, 1000, 1, 1, false, 0.25, -2.8, 1, NAN, NAN, c.binning);
        EXPECT_NEAR(curve.Median, 0.5, 1e-12);
        EXPECT_NEAR(curve.Black, c.black, 1e-9) << "binning " << c.binning;
    }
}

TEST(Stretch, ColourLevelsLiftFaintColourRollOffHighlightsAndTintCores) {
    // A midtones curve of balance 0.2 on data of maximum 1 (Level(x) = 0.8x / (0.6x + 0.2)), sky 0.05
    // and noise 0.005. Worked through the colour mapping's steps by hand: the hue-keeping levels
    // (slope (L - Ls) / (Y - sky) above the sky's level), their roll-off above 0.92, the weighting
    // by blend and by the pixel's brightness, and the pull of the core colour.
    Stretch::Curve curve;
    curve.DataMax = 1;
    curve.Black = 0;
    curve.White = 1;
    curve.Midtone = 0.2;
    curve.Median = 0.05;
    curve.Noise = 0.005;
    const struct {
        const char* name;
        double r, g, b, blend, tint, coreR, coreG, coreB;
        double out[3];
    } cases[] = {
        {"plain", 0.3, 0.2, 0.1, 0, 0, 1, 1, 1, {0.24 / 0.38, 0.5, 0.08 / 0.26}},
        {"hue kept", 0.3, 0.2, 0.1, 1, 0, 1, 1, 1, {0.703451212060, 0.491635944627, 0.279820677195}},
        {"half blend", 0.3, 0.2, 0.1, 0.5, 0, 1, 1, 1, {0.667515079714, 0.495817972314, 0.293756492443}},
        {"rolled off", 0.6, 0.3, 0.15, 1, 0, 1, 1, 1, {0.948952092982, 0.623136129734, 0.423008662615}},
        {"core tint", 0.3, 0.2, 0.1, 1, 0.6, 1, 0.8, 0.6, {0.673197143867, 0.496577395505, 0.319957647142}},
        {"near the noise", 0.052, 0.05, 0.05, 1, 0, 1, 1, 1, {0.179930810922, 0.173913043478, 0.173913043478}},
    };
    for (const auto& c : cases) {
        const auto o = Stretch::LevelRgb(curve, c.r, c.g, c.b, c.blend, c.tint, c.coreR, c.coreG, c.coreB);
        EXPECT_NEAR(o.R, c.out[0], 1e-9) << c.name;
        EXPECT_NEAR(o.G, c.out[1], 1e-9) << c.name;
        EXPECT_NEAR(o.B, c.out[2], 1e-9) << c.name;
    }
}
