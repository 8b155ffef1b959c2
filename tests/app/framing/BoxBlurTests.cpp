/*
 * Checks a blur that approximates a Gaussian by three box passes, first the choice of box widths
 * and then their effect on float planes and images. The width tests compare variances, and the
 * impulse test measures the same variance in a blurred plane. Others pin down the borders, the
 * arguments that change nothing and the premultiplied colour rule. Last, BlurPlane is compared bit
 * for bit with a plain reference that takes its widths from the same BoxWidthsForSigma, so that
 * comparison covers the passes and not the choice of widths.
 */
#include "framing/BoxBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace orvella::framing;

namespace {

// A box of w equal samples has variance (w² − 1) / 12, and variances add when blurs follow each
// other. Widths 5, 5, 7 give 2 + 2 + 4 = 8.
double VarianceOf(const std::vector<int>& widths)
{
    double sum = 0;
    for (const int w : widths) sum += (static_cast<double>(w) * w - 1) / 12;
    return sum;
}

} // namespace

TEST(BoxBlur, WidthsForSigmaTable)
{
    struct Case
    {
        double sigma;
        std::vector<int> widths;
    };
    // Worked by hand from the ideal width sqrt(12 sigma² / 3 + 1) and the lower-width count.
    const Case cases[] = {
        {0, {}},       {-1, {}},        {0.5, {1, 1, 1}},   {1, {1, 1, 3}},
        {2, {3, 3, 5}}, {3, {5, 5, 7}}, {10, {19, 19, 21}},
    };
    // Sigmas 1, 2, 3 and 10 are ties, and the narrower set is expected. For 3 the target is 9: {5,
    // 5, 7} gives 8 and {5, 7, 7} gives 10.
    for (const auto& c : cases) EXPECT_EQ(BoxWidthsForSigma(c.sigma), c.widths) << c.sigma;
}

TEST(BoxBlur, WidthsComeWithinHalfAStepOfTheGaussianVariance)
{
    for (double sigma = 0.5; sigma < 40; sigma += 0.37) {
        const auto widths = BoxWidthsForSigma(sigma);
        ASSERT_EQ(widths.size(), 3u);
        // An odd box has a centre sample, so the blur does not shift the picture.
        for (const int w : widths) EXPECT_EQ(w % 2, 1) << sigma;
        // The variance gained by widening a box by two, taken from the last and widest one: for 7
        // it is (81 − 49) / 12, about 2.67.
        const double step = (static_cast<double>(widths.back() + 2) * (widths.back() + 2) - widths.back() * widths.back()) / 12;
        EXPECT_LE(std::abs(VarianceOf(widths) - sigma * sigma), step / 2 + 1e-9) << sigma;
    }
}

TEST(BoxBlur, ImpulseKeepsItsMassAndSpreadsByTheBoxVariance)
{
    const int n = 101;
    std::vector<float> plane(n * n, 0.f);
    // The impulse has 50 free samples on each side. Boxes about sqrt(65) ≈ 8 wide reach some ten
    // samples in total, so no mass is lost over the border.
    plane[50 * n + 50] = 1000.f;
    const double sigma = 4;
    BlurPlane(plane, n, n, sigma);
    // The 0.0 makes the sum a double; an integer 0 would truncate after each addition.
    const double mass = std::accumulate(plane.begin(), plane.end(), 0.0);
    EXPECT_NEAR(mass, 1000.0, 1e-2);
    double spread = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) spread += plane[y * n + x] * (x - 50.0) * (x - 50.0);
    // The measure is the boxes' own variance and not sigma² = 16, which they only approximate.
    EXPECT_NEAR(spread / mass, VarianceOf(BoxWidthsForSigma(sigma)), 1e-3);
    // Across and down are treated alike.
    EXPECT_FLOAT_EQ(plane[50 * n + 53], plane[53 * n + 50]);
    EXPECT_FLOAT_EQ(plane[50 * n + 47], plane[50 * n + 53]);
    EXPECT_GT(plane[50 * n + 50], plane[50 * n + 53]);
}

TEST(BoxBlur, OutsideCountsAsEmpty)
{
    const int n = 40;
    std::vector<float> plane(n * n, 1.f);
    BlurPlane(plane, n, n, 2);
    EXPECT_NEAR(plane[20 * n + 20], 1.f, 1e-5);
    // About half the weight falls outside in each direction, which leaves the corner near a
    // quarter. Repeating the edge samples would have kept it at 1.
    EXPECT_LT(plane[0], 0.5f);
    EXPECT_GT(plane[0], 0.f);
}

TEST(BoxBlur, NoSigmaOrBadSizeLeavesThePlane)
{
    std::vector<float> plane = {0, 5, 0, 0};
    BlurPlane(plane, 2, 2, 0);
    EXPECT_EQ(plane, (std::vector<float>{0, 5, 0, 0}));
    BlurPlane(plane, 3, 3, 2); // the plane is smaller than 3 × 3
    EXPECT_EQ(plane, (std::vector<float>{0, 5, 0, 0}));
}

TEST(BoxBlur, ImageStaysValidPremultiplied)
{
    QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) image.setPixel(x, y, qRgba(200, 40, 0, 255));
    const QImage blurred = BlurImage(image, 1.5);
    ASSERT_EQ(blurred.size(), image.size());
    ASSERT_EQ(blurred.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const QRgb p = blurred.pixel(x, y);
            // Premultiplied colour may not exceed its alpha, so rounding after the blur must not
            // lift a channel above it.
            EXPECT_LE(qRed(p), qAlpha(p));
            EXPECT_LE(qGreen(p), qAlpha(p));
        }
    // The square covers 10 to 19, and the boxes for 1.5 reach about three samples, so its centre
    // sees one colour and must come back unchanged.
    EXPECT_EQ(blurred.pixel(15, 15), qRgba(200, 40, 0, 255));
    EXPECT_GT(qAlpha(blurred.pixel(8, 15)), 0);
    EXPECT_LT(qAlpha(blurred.pixel(10, 15)), 255);
    EXPECT_EQ(qAlpha(blurred.pixel(0, 0)), 0);
}

// Each box pass straight from its definition, one line at a time, the columns walked one by one.
static void ReferenceBlur(std::vector<float>& plane, int width, int height, double sigma)
{
    // Filters one line in place with a running sum. The input is copied first because later sums
    // still need samples already overwritten. A stride of 1 walks a row, a stride of the plane's
    // width a column.
    const auto pass = [](float* line, int count, std::ptrdiff_t stride, int radius) {
        std::vector<double> in(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) in[static_cast<std::size_t>(i)] = line[i * stride];
        double sum = 0;
        for (int i = 0; i <= std::min(radius, count - 1); ++i) sum += in[static_cast<std::size_t>(i)];
        for (int i = 0; i < count; ++i) {
            // The divisor stays the full box width even where the window overhangs, which makes
            // outside samples count as zero.
            line[i * stride] = static_cast<float>(sum * (1.0 / (2 * radius + 1)));
            if (i + radius + 1 < count) sum += in[static_cast<std::size_t>(i + radius + 1)];
            if (i - radius >= 0) sum -= in[static_cast<std::size_t>(i - radius)];
        }
    };
    // Results are rounded to float after each pass, so the order of rows, columns and boxes
    // matters for equality to the bit.
    for (const int box : BoxWidthsForSigma(sigma)) {
        const int radius = (box - 1) / 2;
        if (radius == 0) continue;
        for (int y = 0; y < height; ++y) pass(plane.data() + static_cast<std::ptrdiff_t>(y) * width, width, 1, radius);
        for (int x = 0; x < width; ++x) pass(plane.data() + x, height, width, radius);
    }
}

TEST(BoxBlur, SameToTheBitAsLineByLinePasses)
{
    const int w = 37, h = 23;
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    unsigned seed = 7;
    // A fixed seed and wrapping unsigned arithmetic give the same whole numbers from 0 to 255 on
    // each run.
    for (float& v : plane) v = static_cast<float>((seed = seed * 1103515245u + 12345u) >> 16 & 0xFF);
    // 0.8 includes boxes of width 1, which are skipped; 30 needs boxes about 60 wide, overhanging
    // both ends of a 37 × 23 plane at once.
    for (const double sigma : {0.8, 2.5, 6.0, 30.0}) {
        std::vector<float> expected = plane, actual = plane;
        ReferenceBlur(expected, w, h, sigma);
        BlurPlane(actual, w, h, sigma);
        for (std::size_t i = 0; i < plane.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << sigma << " at " << i;
    }
}
