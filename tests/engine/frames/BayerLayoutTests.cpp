// Bayer layout from headers and data, super-pixel debayering and star colour gains.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "frames/BayerLayout.h"
#include "frames/ColourRender.h"
#include "frames/Debayer.h"

using halvora::engine::HeaderMap;
using halvora::engine::BayerLayout;
using halvora::engine::ColourRender;
using halvora::engine::Debayer;
using halvora::engine::StarMark;

TEST(BayerLayout, HeaderCases) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> cards;
        std::optional<BayerLayout> expected;
    };
    const Case cases[] = {
        {{{"BAYERPAT", "'rggb' "}}, BayerLayout{0, 0, 1, 1}},
        {{{"BAYERPAT", "GRBG"}}, BayerLayout{0, 1, 1, 0}},
        {{{"BAYERPAT", "RGGB"}, {"ROWORDER", "BOTTOM-UP"}}, BayerLayout{1, 0, 0, 1}},
        {{{"BAYERPAT", "RGGB"}, {"ROWORDER", "bottom-up"}, {"YBAYROFF", "1"}}, BayerLayout{0, 0, 1, 1}},
        {{{"BAYERPAT", "RGGB"}, {"XBAYROFF", "1"}}, BayerLayout{0, 1, 1, 0}},
        {{{"BAYERPAT", "RGGB"}, {"XBAYROFF", "-1"}}, BayerLayout{0, 1, 1, 0}},
        {{{"BAYERPAT", "RGGB"}, {"XBAYROFF", "2"}}, BayerLayout{0, 0, 1, 1}},
        {{{"BAYERPAT", "RGB"}, {"COLORTYP", "BGGR"}}, BayerLayout{1, 1, 0, 0}},
        {{{"BAYERPAT", "RGGX"}}, std::nullopt},
        {{{"BAYERPAT", "GGGG"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        HeaderMap h;
        for (const auto& [k, v] : c.cards) h.Set(k, v);
        EXPECT_EQ(BayerLayout::From(h), c.expected) << (c.cards.empty() ? "" : c.cards[0].second);
    }
}

TEST(BayerLayout, ValidateFlipsRowsOnlyWhenTheDataDisagree) {
    const int w = 100, h = 100;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 2);
    // Data laid out as GBRG (red at (1,0), blue at (0,1)) while the header says RGGB.
    std::vector<float> mosaic(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = (y % 2) * 2 + x % 2;
            const double level = k == 2 ? 3000 : k == 1 ? 800 : 1500;
            mosaic[y * w + x] = float(level + noise(rng));
        }
    const auto checked = BayerLayout::Validate(BayerLayout{0, 0, 1, 1}, mosaic, w, h);
    EXPECT_EQ(checked.Layout, (BayerLayout{1, 0, 0, 1}));
    EXPECT_NE(checked.Note.find("rows flipped"), std::string::npos);
    const std::vector<float> flat(w * h, 1000.0f);
    const auto same = BayerLayout::Validate(BayerLayout{0, 0, 1, 1}, flat, w, h);
    EXPECT_EQ(same.Layout, (BayerLayout{0, 0, 1, 1}));
    EXPECT_TRUE(same.Note.empty());
    const auto small = BayerLayout::Validate(BayerLayout{0, 0, 1, 1}, std::vector<float>(64, 1.0f), 8, 8);
    EXPECT_TRUE(small.Note.empty());
}

TEST(Debayer, SuperPixelTakesEachCell) {
    // 5 × 3 mosaic: 2 × 1 planes; the odd column and row are dropped.
    const std::vector<float> m = {1, 2, 3, 4, 9, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9};
    const auto rggb = Debayer::SuperPixel(m, 5, 3, BayerLayout{0, 0, 1, 1});
    EXPECT_EQ(rggb[0], (std::vector<float>{1, 3}));
    EXPECT_EQ(rggb[1], (std::vector<float>{3.5f, 5.5f}));
    EXPECT_EQ(rggb[2], (std::vector<float>{6, 8}));
    const auto gbrg = Debayer::SuperPixel(m, 5, 3, BayerLayout{1, 0, 0, 1});
    EXPECT_EQ(gbrg[0], (std::vector<float>{5, 7}));
    EXPECT_EQ(gbrg[2], (std::vector<float>{2, 4}));
    EXPECT_EQ(gbrg[1], (std::vector<float>{3.5f, 5.5f}));
}

TEST(ColourRender, GainsMakeStarsGrey) {
    const int w = 400, h = 300;
    std::vector<float> planes[3];
    const double scale[3] = {0.5, 1.0, 2.0};  // red stars half as bright, blue twice
    for (int k = 0; k < 3; ++k) planes[k].assign(size_t(w) * h, 100.0f);
    std::vector<StarMark> stars;
    for (int i = 0; i < 40; ++i) {
        StarMark s;
        s.X = 40 + (i % 8) * 45;
        s.Y = 40 + (i / 8) * 50;
        s.Flux = 1000 + i;
        s.Fwhm = 2;
        stars.push_back(s);
        for (int k = 0; k < 3; ++k)
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    planes[k][size_t(s.Y + dy) * w + size_t(s.X + dx)] +=
                        float(scale[k] * 1000 * std::exp(-(dx * dx + dy * dy) / 2.0));
    }
    const std::vector<std::span<const float>> views = {planes[0], planes[1], planes[2]};
    const auto g = ColourRender::MeasureGains(views, w, h, stars, 4);
    EXPECT_NEAR(g[0], 2.0, 1e-3);
    EXPECT_EQ(g[1], 1.0);
    EXPECT_NEAR(g[2], 0.5, 1e-3);
    const auto few = ColourRender::MeasureGains(views, w, h, std::span<const StarMark>(stars).first(11), 4);
    EXPECT_EQ(few, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(ColourRender::MeasureGains({views[0]}, w, h, stars, 4), (std::vector<double>{1}));
    EXPECT_TRUE(std::isnan(ColourRender::ApertureFlux(planes[0], w, h, 2, 2, 4)));  // box leaves the plane
}

TEST(ColourRender, GainsMeasureEachStarOnceAtItsPeak) {
    // Stars of five colours; a detector lists the reddest ones a second time, off by most of a
    // pixel (as a split or a neighbouring engine's centroid would). Each is still measured once,
    // at its peak, so the balance is that of the stars themselves.
    const int w = 400, h = 300;
    std::vector<float> planes[3];
    for (auto& plane : planes) plane.assign(size_t(w) * h, 100.0f);
    std::vector<StarMark> once;
    for (int i = 0; i < 40; ++i) {
        StarMark s;
        s.X = 40 + (i % 8) * 45;
        s.Y = 40 + (i / 8) * 50;
        s.Flux = 1000 + i;
        s.Fwhm = 2;
        once.push_back(s);
        const double red = 0.6 + 0.2 * (i % 5);
        for (int k = 0; k < 3; ++k)
            for (int dy = -5; dy <= 5; ++dy)
                for (int dx = -5; dx <= 5; ++dx)
                    planes[k][size_t(s.Y + dy) * w + size_t(s.X + dx)] +=
                        float((k == 0 ? red : 1.0) * 1000 * std::exp(-(dx * dx + dy * dy) / 2.0));
    }
    std::vector<StarMark> twice = once;
    for (const StarMark& s : once)
        if (s.Flux >= 1000 && int(s.Flux - 1000) % 5 == 4) {
            StarMark again = s;
            again.X += 0.7;
            again.Y -= 0.8;
            again.Flux -= 0.5;
            twice.push_back(again);
        }
    const std::vector<std::span<const float>> views = {planes[0], planes[1], planes[2]};
    const auto expected = ColourRender::MeasureGains(views, w, h, once, 4, ColourRender::Sky::ClippedMedian);
    // The ratios 1/0.6 .. 1/1.4, trimmed by a fifth at each end.
    EXPECT_NEAR(expected[0], (1 / 0.8 + 1 / 1.0 + 1 / 1.2) / 3, 2e-3);
    EXPECT_EQ(ColourRender::MeasureGains(views, w, h, twice, 4, ColourRender::Sky::ClippedMedian), expected);
}
