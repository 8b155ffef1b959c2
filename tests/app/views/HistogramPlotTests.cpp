// The histogram plot painted into pictures: the size below which nothing is drawn, the marker
// lines' places (halves to even, half a pixel in), which lines are clamped and which left out, the
// three-channel form and its fall-back, and the logarithmic heights.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include "views/HistogramPlot.h"

namespace halvora::app::views {
namespace {

constexpr QRgb kClear = 0x00000000;

QImage Paint(const HistogramPlot::Style& style, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(kClear);
    QPainter painter(&image);
    HistogramPlot::Render(painter, style, w, h);
    painter.end();
    return image;
}

// How far a pixel is from a colour, channel by channel.
int Distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

constexpr QRgb kBackground = 0xFF0B0F14;
constexpr QRgb kMid = 0xFFE5B45B;
constexpr QRgb kBlack = 0xFF5B9BF0;

TEST(HistogramPlotTest, ASevenPixelPlotDrawsNothing) {
    HistogramPlot::Style style;
    style.Counts = std::vector<int32_t>(64, 10);
    style.Mid = 0.5;
    for (const auto& [w, h] : {std::pair{7, 76}, std::pair{102, 7}}) {
        const QImage image = Paint(style, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(image.pixel(x, y), kClear) << w << "x" << h << " at " << x << "," << y;
    }
    const QImage drawn = Paint(style, 8, 8);
    EXPECT_NE(drawn.pixel(4, 4), kClear);
}

TEST(HistogramPlotTest, MarkerLinesSitOnPixelCentres) {
    EXPECT_EQ(HistogramPlot::LineX(0.5, 102), 51.5);   // 0.5 × 100 + 1 = 51
    EXPECT_EQ(HistogramPlot::LineX(1.0, 102), 101.5);
    EXPECT_EQ(HistogramPlot::LineX(0.0, 102), 1.5);
    EXPECT_EQ(HistogramPlot::LineX(0.125, 12), 2.5);    // 1.25 + 1 = 2.25 → 2
    EXPECT_EQ(HistogramPlot::LineX(0.25, 12), 4.5);     // 3.5 → 4, the even neighbour
    EXPECT_EQ(HistogramPlot::LineX(0.05, 12), 2.5);     // 1.5 → 2
    EXPECT_EQ(HistogramPlot::LineX(-0.2, 102), std::nullopt);
    EXPECT_EQ(HistogramPlot::LineX(1.2, 102), std::nullopt);
    EXPECT_EQ(HistogramPlot::LineX(std::nan(""), 102), std::nullopt);
    EXPECT_TRUE(std::isnan(HistogramPlot::Clamp(std::nan(""))));
    EXPECT_EQ(HistogramPlot::Clamp(-0.2), 0.0);
    EXPECT_EQ(HistogramPlot::Clamp(1.7), 1.0);
    EXPECT_EQ(HistogramPlot::Clamp(0.3), 0.3);
}

TEST(HistogramPlotTest, TheMidLineOfAHundredAndTwoPixelPlotIsColumnFiftyOne) {
    HistogramPlot::Style style;
    style.Mid = 0.5;
    const QImage image = Paint(style, 102, 76);
    EXPECT_LT(Distance(image.pixel(51, 38), kMid), 60) << std::hex << image.pixel(51, 38);
    EXPECT_LT(Distance(image.pixel(49, 38), kBackground), 8);
    EXPECT_LT(Distance(image.pixel(53, 38), kBackground), 8);
}

TEST(HistogramPlotTest, AStretchPointOutsideTheRangeSitsAtTheEdgeButTheSkyIsLeftOut) {
    HistogramPlot::Style style;
    style.Black = -0.2;  // drawn at x = 1.5
    style.White = 1.4;   // drawn at x = 101.5, under the frame's edge
    style.Sky = -0.2;    // not drawn
    const QImage image = Paint(style, 102, 76);
    EXPECT_LT(Distance(image.pixel(1, 38), kBlack), 60) << std::hex << image.pixel(1, 38);
    // Nothing green anywhere: no sky line.
    for (int x = 0; x < 102; ++x) {
        const QRgb p = image.pixel(x, 38);
        EXPECT_FALSE(qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 20) << x;
    }
    HistogramPlot::Style none;  // every fraction NaN: no line at all
    const QImage plain = Paint(none, 102, 76);
    for (int x = 2; x < 100; ++x) EXPECT_LT(Distance(plain.pixel(x, 38), kBackground), 8) << x;
}

TEST(HistogramPlotTest, TwoChannelArraysFallBackToCounts) {
    HistogramPlot::Style style;
    style.Counts = std::vector<int32_t>(50, 100);
    style.Channels = std::vector<std::vector<int32_t>>{std::vector<int32_t>(50, 100), std::vector<int32_t>(50, 100)};
    const QImage image = Paint(style, 102, 76);
    // The grey single fill, not red or green.
    const QRgb p = image.pixel(50, 60);
    EXPECT_LT(std::abs(qRed(p) - qGreen(p)), 20) << std::hex << p;
    EXPECT_GT(qRed(p), 0x60);

    style.Channels->push_back(std::vector<int32_t>(50, 0));  // red, green and an empty blue
    const QImage three = Paint(style, 102, 76);
    const QRgb q = three.pixel(50, 60);
    // Green drawn over red: no longer the grey of the single histogram.
    EXPECT_GT(qGreen(q), qRed(q) + 30) << std::hex << q;
    EXPECT_GT(qGreen(q), qBlue(q) + 30) << std::hex << q;
}

TEST(HistogramPlotTest, HeightsAreLogarithmicAndEmptyHistogramsDrawNoArea) {
    // Two bins: 0 and 1000; the full bin reaches H − 4 above the base line (3 below the top).
    HistogramPlot::Style style;
    style.Counts = std::vector<int32_t>{0, 1000};
    const QImage image = Paint(style, 102, 76);
    const auto filled = [&](int x, int y) { return Distance(image.pixel(x, y), kBackground) > 40; };
    EXPECT_TRUE(filled(75, 5));    // the full bin, near its top
    EXPECT_FALSE(filled(75, 1));   // above it
    EXPECT_FALSE(filled(25, 60));  // the empty bin lies on the base line
    // A bin of 31 of 1000 reaches half the height on a log scale: ln 32 / ln 1001 ≈ 0.502.
    style.Counts = std::vector<int32_t>{31, 1000};
    const QImage half = Paint(style, 102, 76);
    const double top = 75 - std::log(32.0) * 72 / std::log(1001.0);
    EXPECT_GT(Distance(half.pixel(25, int(top) + 2), kBackground), 40);
    EXPECT_LT(Distance(half.pixel(25, int(top) - 2), kBackground), 8);

    style.Counts = std::vector<int32_t>(64, 0);
    const QImage empty = Paint(style, 102, 76);
    for (int x = 2; x < 100; ++x) EXPECT_LT(Distance(empty.pixel(x, 60), kBackground), 8) << x;
    style.Counts = std::vector<int32_t>{500};  // one bin: background and frame only
    const QImage single = Paint(style, 102, 76);
    EXPECT_LT(Distance(single.pixel(50, 60), kBackground), 8);
}

TEST(HistogramPlotTest, BoundPropertiesFeedTheRender) {
    HistogramPlot plot;
    EXPECT_TRUE(std::isnan(plot.Black()));
    plot.SetCountsValue(QVariantList{1, 2, 3});
    plot.SetChannelsValue(QVariantList{QVariantList{1}, QVariantList{2}, QVariantList{3}});
    plot.SetMid(0.25);
    ASSERT_TRUE(plot.CurrentStyle().Counts);
    EXPECT_EQ(*plot.CurrentStyle().Counts, (std::vector<int32_t>{1, 2, 3}));
    ASSERT_TRUE(plot.CurrentStyle().Channels);
    EXPECT_EQ(plot.CurrentStyle().Channels->size(), 3u);
    EXPECT_EQ(plot.Mid(), 0.25);
    plot.SetCountsValue(QVariant());
    EXPECT_FALSE(plot.CurrentStyle().Counts);
}

}  // namespace
}  // namespace halvora::app::views
