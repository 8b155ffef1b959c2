#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "measure/Hfr.h"
#include "measure/StarDetector.h"
#include "measure/StarProfile.h"

namespace halvora::engine {
namespace {

FitsImage Flat(int w, int h, float value) {
    FitsImage image;
    image.Width = w;
    image.Height = h;
    image.Pixels.assign(size_t(w) * h, value);
    return image;
}

// A noisy flat frame: a deterministic pattern gives every tile the same small, non-zero noise.
FitsImage Sky(int w, int h, float level = 100) {
    FitsImage image = Flat(w, h, level);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.Pixels[size_t(y) * w + x] += static_cast<float>(((x * 7 + y * 13) % 5) - 2);
    return image;
}

void Block(FitsImage& image, int x0, int y0, int bw, int bh, float value) {
    for (int y = y0; y < y0 + bh; ++y)
        for (int x = x0; x < x0 + bw; ++x) image.Pixels[size_t(y) * image.Width + x] = value;
}

std::vector<Star> DetectAll(const FitsImage& image, int minArea = 5, int maxArea = 5000, int tile = 64) {
    const TileBackground bg = StarDetector::ComputeTileBackground(image, tile);
    return StarDetector::Detect(image, bg, minArea, maxArea, 50000, 5, 0.4);
}

TEST(StarDetector, SaturationLevelTable) {
    struct Case {
        double max;
        double level;
    } cases[] = {{250, 229.5}, {4000, 3685.5}, {60000, 58981.5}, {70000, 63000}};
    FitsImage plain = Flat(2, 2, 0);
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(StarDetector::SaturationLevel(plain, c.max), c.level) << c.max;
    EXPECT_TRUE(std::isinf(StarDetector::SaturationLevel(plain, 1.0)));
    FitsImage withCard = plain;
    withCard.Header.Set("SATURATE", "60000");
    EXPECT_DOUBLE_EQ(StarDetector::SaturationLevel(withCard, 1.0), 57000);
    EXPECT_DOUBLE_EQ(StarDetector::SaturationLevel(withCard, 90000), 57000);
}

TEST(StarDetector, TileGeometryAndNoiseFloor) {
    FitsImage image = Sky(1000, 600);
    const TileBackground bg = StarDetector::ComputeTileBackground(image, 256);
    EXPECT_EQ(bg.Cols, 4);
    EXPECT_EQ(bg.Rows, 3);
    EXPECT_EQ(bg.Levels.size(), 12u);
    EXPECT_NEAR(bg.Levels[11], 100, 1);  // the 232 × 88 corner tile has its own median

    const TileBackground constant = StarDetector::ComputeTileBackground(Flat(300, 200, 7), 128);
    for (float n : constant.Noise) EXPECT_FLOAT_EQ(n, 1e-6f);
    for (float l : constant.Levels) EXPECT_EQ(l, 7);
}

// Median of a copy by full sorting: the mean of the two middle values for an even count.
double SortedMedian(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

TEST(StarDetector, TileLevelsAndNoiseMatchSortedMedians) {
    // Whole 16-bit values (wide and narrow spreads, odd and even tile counts, clipped at both
    // ends), fractional values, whole values with one fractional pixel, and whole values with
    // every 97th pixel a half (defects replaced by the middle of their neighbours), and small tiles
    // that take turns: a half in the first row, a quarter in the last row, whole numbers only (a
    // tile found unfit late must leave no counts behind for the next). Values around zero (whole or
    // not, with zeros of one sign) take the sorted path that other numbers take.
    struct Case {
        const char* name;
        double sigma;
        bool whole;
        bool oneFraction;
        bool halves = false;
        bool patchwork = false;
        int tile = 64;
        double shift = 0;
    } cases[] = {{"patchwork of small tiles", 30, true, false, false, true, 16},
                 {"wide", 400, true, false},
                 {"narrow", 0.7, true, false},
                 {"clipped", 40000, true, false},
                 {"fractional", 30, false, false},
                 {"mixed", 30, true, true},
                 {"halves", 30, true, false, true},
                 {"halves and a quarter", 30, true, true, true},
                 {"whole around zero", 30, true, false, false, false, 64, -1000},
                 {"fractional around zero", 3, false, false, false, false, 64, -1000},
                 {"fractional around zero, small tiles", 3, false, false, false, false, 16, -1000}};
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        const int w = 203, h = 150, tile = c.tile;  // edge tiles of 11 and 22 pixels across at 64
        FitsImage image = Flat(w, h, 0);
        std::normal_distribution<double> noise(1000, c.sigma);
        for (float& v : image.Pixels) {
            const double x = std::clamp(noise(rng), 0.0, 65535.0);
            v = static_cast<float>((c.whole ? std::round(x) : x) + c.shift);
        }
        if (c.halves)
            for (size_t i = 3; i < image.Pixels.size(); i += 97) image.Pixels[i] += 0.5f;
        if (c.oneFraction) image.Pixels[5] += 0.25f;
        if (c.patchwork)
            for (int ty = 0; ty * tile < h; ++ty)
                for (int tx = 0; tx * tile < w; ++tx) {
                    const int x = std::min(w - 1, tx * tile + 3), last = std::min(h, ty * tile + tile) - 1;
                    const int turn = (ty * ((w + tile - 1) / tile) + tx) % 3;
                    if (turn == 0) image.Pixels[size_t(ty * tile) * w + x] += 0.5f;
                    if (turn == 1) image.Pixels[size_t(last) * w + x] += 0.25f;
                }
        const TileBackground bg = StarDetector::ComputeTileBackground(image, tile);
        ASSERT_EQ(bg.Levels.size(), size_t(bg.Rows) * bg.Cols);
        std::vector<double> levels, noises;
        for (int tr = 0; tr < bg.Rows; ++tr)
            for (int tc = 0; tc < bg.Cols; ++tc) {
                std::vector<double> values;
                for (int y = tr * tile; y < std::min(h, tr * tile + tile); ++y)
                    for (int x = tc * tile; x < std::min(w, tc * tile + tile); ++x)
                        values.push_back(image.Pixels[size_t(y) * w + x]);
                const double level = SortedMedian(values);
                for (double& v : values) v = std::fabs(v - level);
                levels.push_back(level);
                noises.push_back(static_cast<float>(1.4826 * SortedMedian(values)));
            }
        // Noise below half the median positive noise takes that floor.
        std::vector<double> positive;
        for (double n : noises)
            if (n > 0) positive.push_back(n);
        const double floor = std::max(positive.empty() ? 1e-6 : 0.5 * SortedMedian(positive), 1e-6);
        for (size_t t = 0; t < levels.size(); ++t) {
            EXPECT_EQ(bg.Levels[t], static_cast<float>(levels[t])) << c.name << " tile " << t;
            EXPECT_EQ(bg.Noise[t], static_cast<float>(noises[t] >= floor ? noises[t] : floor)) << c.name << " tile " << t;
        }
    }
}

TEST(StarDetector, RegionSizesHotPixelsAndBlocks) {
    FitsImage image = Sky(128, 128);
    image.Pixels[size_t(20) * 128 + 20] = 5000;  // hot pixel
    Block(image, 40, 40, 2, 2, 1000);            // 4 pixels
    Block(image, 80, 80, 2, 2, 1000);
    Block(image, 82, 80, 1, 1, 1000);  // spur: opened away, leaves the 2 × 2
    auto stars = DetectAll(image, 4);
    ASSERT_EQ(stars.size(), 2u);
    EXPECT_NEAR(stars[0].Fwhm, 2 * std::sqrt(4 / M_PI), 1e-12);
    EXPECT_NEAR(stars[0].X, 40.5, 1e-9);
    EXPECT_NEAR(stars[0].Y, 40.5, 1e-9);
    EXPECT_TRUE(DetectAll(image, 5).empty());  // 4 pixels are below a minimum area of 5

    // Large regions, on tiles big enough that the region does not set their level.
    FitsImage large = Sky(512, 512);
    Block(large, 10, 10, 61, 82, 1000);  // 5,002 pixels
    EXPECT_TRUE(DetectAll(large, 5, 5000, 512).empty());
    EXPECT_EQ(DetectAll(large, 5, 5002, 512).size(), 1u);
    large = Sky(512, 512);
    Block(large, 10, 10, 50, 100, 1000);  // exactly 5,000
    EXPECT_EQ(DetectAll(large, 5, 5000, 512).size(), 1u);
}

TEST(StarDetector, BrightNeighbourInTheBoxSaturates) {
    // An L-shaped star: its bounding box 50..53 × 50..53 holds pixels that are not its own.
    FitsImage image = Sky(128, 128);
    Block(image, 50, 50, 4, 2, 1000);
    Block(image, 50, 52, 2, 2, 1000);
    Block(image, 60, 60, 1, 1, 60000);  // far away, a lone hot pixel
    const TileBackground bg = StarDetector::ComputeTileBackground(image, 64);
    auto stars = StarDetector::Detect(image, bg, 5, 5000, 50000, 5, 0.4);
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_FALSE(stars[0].Saturated);

    Block(image, 53, 53, 1, 1, 60000);  // in the box, not 4-connected to the star
    stars = StarDetector::Detect(image, bg, 5, 5000, 50000, 5, 0.4);
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_TRUE(stars[0].Saturated);
    EXPECT_EQ(stars[0].Flux, 12 * (1000 - bg.Levels[0]));
    EXPECT_TRUE(std::isnan(stars[0].WeightedEllip));
    EXPECT_TRUE(std::isnan(stars[0].ApertureFlux));
}

TEST(StarDetector, DegenerateFramesGiveNoStars) {
    for (auto [w, h] : {std::pair{0, 0}, {1, 1}, {3, 2}, {1, 500}}) {
        FitsImage image = Flat(w, h, 5);
        const TileBackground bg = StarDetector::ComputeTileBackground(image, 256);
        EXPECT_TRUE(StarDetector::Detect(image, bg, 5, 5000, 1e9, 5, 0.4).empty());
    }
    FitsImage truncated = Flat(100, 100, 5);
    truncated.Pixels.resize(10);  // header-only or damaged: no reads past the array
    EXPECT_EQ(StarDetector::ComputeTileBackground(truncated, 64).Rows, 0);
    EXPECT_TRUE(StarDetector::Detect(truncated, {}, 5, 5000, 1e9, 5, 0.4).empty());
}

TEST(Hfr, RadiusLimitsFollowTheStarSize) {
    // One lit pixel at distance d gives a half-flux radius of d + 0.25 while it lies inside R.
    struct Case {
        double fwhm;
        int distance;
        double hfr;
    } cases[] = {{0, 9, 9.25}, {0, 10, 0}, {20, 40, 40.25}, {20, 41, 0}, {1, 4, 4.25}, {1, 5, 0}};
    for (const Case& c : cases) {
        FitsImage image = Flat(120, 120, 0);
        image.Pixels[size_t(60) * 120 + 60 + c.distance] = 10;
        Star star;
        star.X = 60;
        star.Y = 60;
        star.Fwhm = c.fwhm;
        EXPECT_DOUBLE_EQ(Hfr::MeasureStar(image, star, 0), c.hfr) << c.fwhm << " " << c.distance;
    }
}

TEST(Hfr, MedianSizeWindowAndSaturation) {
    FitsImage image = Flat(200, 100, 0);
    std::vector<Star> stars;
    for (double fwhm : {1.4, 1.5, 3.0, 6.0, 6.1}) {
        Star s;
        s.X = 20 + 35 * stars.size();
        s.Y = 50;
        s.Fwhm = fwhm;
        image.Pixels[size_t(50) * 200 + static_cast<int>(s.X) + 2] = 1;
        stars.push_back(s);
    }
    Hfr::Result r = Hfr::Measure(image, stars, 0, 3);
    EXPECT_EQ(r.Count, 3);
    EXPECT_DOUBLE_EQ(r.Median, 2.25);
    EXPECT_DOUBLE_EQ(r.Spread, 0);
    stars[2].Saturated = true;
    EXPECT_EQ(Hfr::Measure(image, stars, 0, 3).Count, 2);
    EXPECT_EQ(Hfr::Measure(image, stars, 0, 0).Count, 4);
    EXPECT_EQ(Hfr::Measure(image, {}, 0, 0).Count, 0);
    Star far;
    far.X = 1e12;
    far.Y = -1e12;
    EXPECT_EQ(Hfr::MeasureStar(image, far, 0), 0);
}

TEST(StarProfile, SizesAndEmpty) {
    FitsImage image = Sky(100, 100);
    std::vector<Star> stars(1);
    stars[0].X = 50;
    stars[0].Y = 50;
    auto [none, zero] = StarProfile::Stack(image, stars, 10, 5, 300);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(none.Width, 1);
    EXPECT_EQ(none.Bgra, (std::vector<uint8_t>{0, 0, 0, 0}));

    Block(image, 49, 49, 3, 3, 400);
    image.Pixels[size_t(52) * 100 + 50] = 300;  // light above the centre (higher row)
    stars[0].WeightedEllip = 0.01;
    auto [picture, used] = StarProfile::Stack(image, stars, 10, 5, 300);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(picture.Width, 105);
    EXPECT_EQ(picture.Height, 105);
    const std::vector<uint8_t>& bgra = picture.Bgra;  // lambdas cannot capture structured bindings on clang 14
    auto grey = [&](int row, int col) { return bgra[(size_t(row) * 105 + col) * 4]; };
    EXPECT_EQ(grey(52, 52), 255);  // the peak cell
    // The picture is upright: the image's higher row appears above the centre.
    EXPECT_GT(grey(5 * 8 + 2, 52), grey(5 * 12 + 2, 52));
    EXPECT_EQ(picture.Bgra[3], 255);

    stars[0].X = 5;  // cut-out would leave the frame
    EXPECT_EQ(StarProfile::Stack(image, stars, 10, 5, 300).second, 0);
}

}  // namespace
}  // namespace halvora::engine
