// Previews: sizes, grey and colour frames, gains, marks, crops and the detail window.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frames/Preview.h"

using halvora::engine::FitsImage;
using halvora::engine::Preview;
using halvora::engine::StarMark;
using halvora::engine::Stretch;

namespace {

FitsImage Mono(int w, int h) {
    FitsImage image;
    image.Width = w;
    image.Height = h;
    image.Pixels.resize(size_t(w) * h);
    for (size_t i = 0; i < image.Pixels.size(); ++i) image.Pixels[i] = float(1000 + (i * 7919) % 200);
    return image;
}

// The analysis plane of a Bayer frame: the 2×2 mean of its mosaic.
void Rebin(FitsImage& image) {
    const auto& m = *image.RawMosaic;
    const size_t w = size_t(image.RawWidth);
    image.Pixels.assign(size_t(image.Width) * image.Height, 0.0f);
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const size_t at = size_t(2 * y) * w + size_t(2 * x);
            image.Pixels[size_t(y) * image.Width + x] = (m[at] + m[at + 1] + m[at + w] + m[at + w + 1]) * 0.25f;
        }
}

// A Bayer frame whose red sites are bright, green middling and blue dark: in colour the preview
// must come out reddish, in grey all three bytes are equal.
FitsImage Bayer(int w, int h, const char* pattern) {
    FitsImage image;
    image.RawWidth = w;
    image.RawMosaic = std::vector<float>(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = (y % 2) * 2 + (x % 2);  // RGGB: 0 red, 3 blue
            (*image.RawMosaic)[size_t(y) * w + x] = float((k == 0 ? 3000 : k == 3 ? 600 : 1500) + (x * 13 + y * 7) % 50);
        }
    image.Width = w / 2;
    image.Height = h / 2;
    image.Header.Set("BAYERPAT", pattern);
    Rebin(image);
    return image;
}

StarMark MarkedStar(double x, double y, double ellip) {
    StarMark s;
    s.X = x;
    s.Y = y;
    s.Flux = 100;
    s.WeightedEllip = ellip;
    s.WeightedAngle = 0;
    return s;
}

}  // namespace

TEST(Preview, SizesFollowTheIntegerFactor) {
    const struct {
        int w, h, requested, outW, outH;
    } cases[] = {{6000, 4000, 220, 214, 142}, {100, 50, 220, 100, 50}, {441, 300, 220, 147, 100}};
    for (const auto& c : cases) {
        const auto p = Preview::Render(Mono(c.w, c.h), {}, c.requested, false, false, nullptr, 0.15, 0.1, -2.8);
        EXPECT_EQ(p.Width, c.outW) << c.w;
        EXPECT_EQ(p.Height, c.outH) << c.w;
        EXPECT_EQ(p.Bgra.size(), size_t(c.outW) * c.outH * 4);
    }
}

TEST(Preview, MonoFramesAreGreyAndOpaque) {
    const auto p = Preview::Render(Mono(64, 40), {}, 32, false, false, nullptr, 0.15, 0.1, -2.8);
    for (size_t i = 0; i < p.Bgra.size(); i += 4) {
        ASSERT_EQ(p.Bgra[i], p.Bgra[i + 1]);
        ASSERT_EQ(p.Bgra[i + 1], p.Bgra[i + 2]);
        ASSERT_EQ(p.Bgra[i + 3], 255);
    }
}

TEST(Preview, TopRowOfThePreviewIsTheLastFrameRow) {
    FitsImage image;
    image.Width = 4;
    image.Height = 4;
    image.Pixels.assign(16, 0.0f);
    for (int x = 0; x < 4; ++x) image.Pixels[12 + x] = 100.0f;  // last frame row bright
    const Stretch::Curve linear{100, 0, 0.5, 1, 0, 0, 0, 0};
    const auto p = Preview::Render(image, {}, 4, false, false, &linear, 0.15, 0.1, -2.8);
    EXPECT_EQ(p.Bgra[0], 255);
    EXPECT_EQ(p.Bgra[(3 * 4) * 4], 0);
}

TEST(Preview, BayerFramesShowInColourOnlyWithAValidPattern) {
    // Neutral header gains, and a patch where only the red sites brighten: it must show red.
    FitsImage bayer = Bayer(128, 96, "'RGGB'");
    for (const char* key : {"HVGAINR", "HVGAING", "HVGAINB"}) bayer.Header.Set(key, "1");
    for (int y = 40; y < 60; y += 2)
        for (int x = 40; x < 60; x += 2) (*bayer.RawMosaic)[size_t(y) * 128 + x] += 20000;
    Rebin(bayer);
    const auto colour = Preview::Render(bayer, {}, 64, false, false, nullptr, 0.15, 0.1, -2.8);
    const auto grey = Preview::Render(Bayer(128, 96, "XYZW"), {}, 64, false, false, nullptr, 0.15, 0.1, -2.8);
    int reddish = 0, unequal = 0;
    for (size_t i = 0; i < colour.Bgra.size(); i += 4)
        if (colour.Bgra[i + 2] > colour.Bgra[i] + 20) ++reddish;
    for (size_t i = 0; i < grey.Bgra.size(); i += 4)
        if (grey.Bgra[i] != grey.Bgra[i + 2] || grey.Bgra[i] != grey.Bgra[i + 1]) ++unequal;
    EXPECT_EQ(reddish, 100);  // the 10 × 10 cells of the patch
    EXPECT_EQ(unequal, 0);
}

TEST(Preview, GainsComeFromTheHeaderThenTheSpreads) {
    FitsImage image = Bayer(128, 96, "RGGB");
    image.Header.Set("HVGAINR", "1.2");
    image.Header.Set("HVGAING", "1");
    image.Header.Set("HVGAINB", "0.8");
    Preview::ColourPlanes colour;
    ASSERT_TRUE(Preview::TryGetColourPlanes(image, {}, colour));
    EXPECT_EQ(colour.Gains, (std::array<double, 3>{1.2, 1, 0.8}));
    EXPECT_EQ(colour.Planes[0].size(), size_t(64 * 48));
    // With 11 stars (too few to measure) the spreads decide: every channel has the same spread of
    // values above its sky, so the gains are neutral up to the clamp.
    FitsImage plain = Bayer(128, 96, "RGGB");
    std::vector<StarMark> stars(11, MarkedStar(10, 10, 0.1));
    ASSERT_TRUE(Preview::TryGetColourPlanes(plain, stars, colour));
    EXPECT_NEAR(colour.Gains[0], 1.0, 0.2);
    EXPECT_EQ(colour.Gains[1], 1.0);
    // Fewer than 32 values above the sky give a neutral gain.
    const std::vector<float> flat(1000, 5.0f);
    EXPECT_EQ(Preview::UpperSpread(flat, 5.0), 0);
    EXPECT_EQ(Preview::SkyMedian(std::vector<float>{0, 0, 3, NAN, 1, 2}), 2);
}

TEST(Preview, StarsWithoutEllipticityGetNoMarks) {
    FitsImage image = Mono(100, 100);
    for (float& v : image.Pixels) v = 1000;
    const Stretch::Curve curve{2000, 0, 0.5, 1, 0, 0, 0, 0};
    std::vector<StarMark> stars = {MarkedStar(50, 50, NAN)};
    const auto none = Preview::Render(image, stars, 100, true, true, &curve, 0.15, 0.1, -2.8);
    for (size_t i = 0; i < none.Bgra.size(); i += 4) ASSERT_EQ(none.Bgra[i], none.Bgra[i + 2]);
    stars[0].WeightedEllip = 0.3;  // above the trail limit: a red line
    const auto marked = Preview::Render(image, stars, 100, true, true, &curve, 0.15, 0.1, -2.8);
    // Circle colour at the centre + radius (3 px) on the right; the line's centre pixel in red.
    const size_t circle = (size_t(49) * 100 + 53) * 4;
    EXPECT_EQ(marked.Bgra[circle], 210);
    EXPECT_EQ(marked.Bgra[circle + 2], 90);
    const size_t centre = (size_t(49) * 100 + 50) * 4;
    EXPECT_EQ(marked.Bgra[centre + 2], 255);
    EXPECT_EQ(marked.Bgra[centre + 1], 60);
}

TEST(Preview, CropsAreClampedToTheFrame) {
    FitsImage image = Mono(50, 30);
    const Stretch::Curve curve{2000, 0, 0.5, 1, 0, 0, 0, 0};
    const auto big = Preview::Crop(image, 10, 10, 80, 60, curve);
    EXPECT_EQ(big.Width, 50);
    EXPECT_EQ(big.Height, 30);
    const auto corner = Preview::Crop(image, 45, 25, 10, 10, curve);
    ASSERT_EQ(corner.Width, 10);
    // Clamped to x = 40, y = 20: the top-left output pixel is frame row 29, column 40.
    EXPECT_EQ(corner.Bgra[0], Stretch::Map(curve, image.Pixels[29 * 50 + 40]));
}

TEST(Preview, DetailWindowGoesWhereTheStarsAre) {
    EXPECT_EQ(Preview::DetailWindow({}, 1000, 800, 220, 143), (std::pair<int32_t, int32_t>{390, 328}));
    std::vector<StarMark> stars;
    for (int i = 0; i < 30; ++i) {
        StarMark s = MarkedStar(100 + i % 5 * 10, 80 + i / 5 * 8, 0.1);
        s.Flux = 100 + i;
        stars.push_back(s);
    }
    // Windows start every 110 columns and 71 rows; of the two holding all stars, (0, 0) and (0, 71),
    // the second lies nearer the centre.
    const auto corner = Preview::DetailWindow(stars, 1000, 800, 220, 143);
    EXPECT_EQ(corner, (std::pair<int32_t, int32_t>{0, 71}));
    EXPECT_EQ(Preview::DetailWindow(stars, 220, 143, 220, 143), (std::pair<int32_t, int32_t>{0, 0}));
}

TEST(Preview, CurveSamplesAtThreeTimesTheFactor) {
    const FitsImage image = Mono(600, 400);
    const auto viaPreview = Preview::Curve(image, 220, 0.1, -2.8, 1);
    const auto direct = Stretch::Build(image.Pixels, 600, 400, 9, false, 0.1, -2.8, 1);
    EXPECT_EQ(viaPreview, direct);
}
