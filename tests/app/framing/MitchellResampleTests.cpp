/*
 * Checks the Mitchell resampling filter from its weights up to whole images. The first two tests
 * pin MitchellWeight itself; the next ones run ResampleMitchell on float arrays whose correct
 * result is known beforehand, such as a constant or a straight ramp. The last test uses the QImage
 * form, where rounding and alpha also matter.
 */
#include "framing/MitchellResample.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvella::framing;

TEST(MitchellResample, WeightTable)
{
    struct Case
    {
        double x;
        double weight;
    };
    // The published B = C = 1/3 cubic evaluated by hand.
    const Case cases[] = {
        {0, 8.0 / 9},           {0.5, 77.0 / 144},  {-0.5, 77.0 / 144}, {1, 1.0 / 18},
        {-1, 1.0 / 18},         {1.5, -5.0 / 144},  {2, 0},             {2.5, 0},
        {-3, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(MitchellWeight(c.x), c.weight, 1e-12) << c.x;
}

TEST(MitchellResample, WeightsAtWholeStepsAddUpToOne)
{
    // 0.0625 is exact in binary, so the loop makes 16 steps and stops before 1. At x = 0.5 the
    // four weights within reach add up to (77 + 77 − 5 − 5) / 144 = 1.
    for (double x = 0; x < 1; x += 0.0625) {
        double sum = 0;
        for (int k = -3; k <= 3; ++k) sum += MitchellWeight(x + k);
        EXPECT_NEAR(sum, 1.0, 1e-12) << x;
    }
}

TEST(MitchellResample, ConstantStaysConstantUpAndDown)
{
    struct Case
    {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {{8, 6, 8, 6}, {8, 6, 20, 15}, {40, 30, 7, 5}, {5, 5, 1, 1}, {1, 1, 4, 3}};
    for (const auto& c : cases) {
        // Near a border part of the kernel falls outside the source, and with a 1 × 1 source
        // nearly all of it does. The values must still come out as 0.25, or edges would turn
        // darker or brighter.
        const std::vector<float> source(static_cast<std::size_t>(c.sw) * c.sh * 2, 0.25f);
        const auto out = ResampleMitchell(source, c.sw, c.sh, 2, c.dw, c.dh);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(c.dw) * c.dh * 2);
        for (const float v : out) EXPECT_NEAR(v, 0.25f, 1e-6);
    }
}

TEST(MitchellResample, RampIsReproducedAwayFromTheEdges)
{
    // With B + 2C = 1 the cubic reproduces straight lines exactly.
    const int sw = 16;
    std::vector<float> source(sw);
    for (int x = 0; x < sw; ++x) source[x] = static_cast<float>(3 * x + 1);
    const int dw = 40;
    const auto out = ResampleMitchell(source, sw, 1, 1, dw, 1);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(dw));
    // Output 8 is centred on source position 8.5 × 0.4 − 0.5 = 2.9 and output 31 on 12.1. The
    // kernel reaches 2 source pixels each way, so it stays within 0 to 15 and no border handling
    // bends the ramp.
    for (int x = 8; x < dw - 8; ++x) {
        const double centre = (x + 0.5) * sw / dw - 0.5;
        EXPECT_NEAR(out[x], 3 * centre + 1, 1e-4) << x;
    }
}

TEST(MitchellResample, ShrinkingAveragesAFineChequer)
{
    const int n = 64;
    std::vector<float> source(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) source[y * n + x] = (x + y) % 2 ? 1.f : 0.f;
    const auto out = ResampleMitchell(source, n, n, 1, 8, 8);
    // Outputs 2 and 5 are centred on 19.5 and 43.5. Even a kernel stretched by the factor 8,
    // reaching 16 pixels each way, stays inside the 64 source pixels there.
    for (int i = 2; i < 6; ++i) EXPECT_NEAR(out[i * 8 + i], 0.5f, 0.02f);
}

TEST(MitchellResample, BadSizesGiveNothing)
{
    EXPECT_TRUE(ResampleMitchell(std::vector<float>(4), 2, 2, 1, 0, 3).empty());
    // 2 × 2 pixels of one channel need 4 values; a source of 3 gives an empty result.
    EXPECT_TRUE(ResampleMitchell(std::vector<float>(3), 2, 2, 1, 3, 3).empty());
    EXPECT_TRUE(ResampleMitchell(QImage(), 3, 3).isNull());
}

TEST(MitchellResample, ImageKeepsAnOpaqueColourAndPremultiplication)
{
    QImage flat(9, 7, QImage::Format_RGB32);
    flat.fill(QColor(12, 200, 99));
    const QImage shrunk = ResampleMitchell(flat, 4, 3);
    ASSERT_EQ(shrunk.size(), QSize(4, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(shrunk.pixel(x, y), qRgba(12, 200, 99, 255));

    // A hard edge overshoots with the negative lobes; colour must stay within alpha.
    QImage edge(10, 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 10; ++x) edge.setPixel(x, 0, x < 5 ? qRgba(0, 0, 0, 0) : qRgba(255, 255, 255, 255));
    const QImage grown = ResampleMitchell(edge, 37, 1);
    for (int x = 0; x < 37; ++x) {
        const QRgb p = grown.pixel(x, 0);
        EXPECT_LE(qRed(p), qAlpha(p)) << x;
    }
}
