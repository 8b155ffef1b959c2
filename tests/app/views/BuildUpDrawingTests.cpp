// The stacking side's drawn pieces: the build-up noise curve, the stack comparison bars and the
// red tint of rejected pixels. Geometry is checked on the layouts the painters draw from, and a
// few pixels of real paints back them up.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/NoiseCurve.h"
#include "app/stacking/RejectionOverlay.h"
#include "app/stacking/StackBars.h"
#include "app/viewmodels/StackingFakes.h"

namespace halvora::app::views {
namespace {

BuildUpPoint Step(double measured, double ideal) { return {measured, ideal, false, std::nullopt}; }
BuildUpPoint Rgb(double measured, std::vector<double> channels) { return {measured, measured, false, channels}; }

QImage Painted(const std::vector<BuildUpPoint>& points, int current, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    NoiseCurve::Paint(painter, points, current, width, height);
    return image;
}

int Opaque(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

TEST(NoiseCurve, SinglePointStandsAtTheLeftEdgeWithoutLines) {
    const NoiseCurveLayout l = NoiseCurve::Layout({Step(5, 4)}, -1, 400, 160);
    ASSERT_TRUE(l.Drawn);
    ASSERT_EQ(l.Dots.size(), 1u);
    EXPECT_DOUBLE_EQ(l.Dots[0].x(), 34);
    EXPECT_TRUE(l.Measured.empty());
    EXPECT_TRUE(l.Ideal.empty());
    EXPECT_FALSE(l.HasMarker);
}

TEST(NoiseCurve, FinalPointTakesNoColumnAndItsMarkerStandsOnTheLast) {
    const std::vector<BuildUpPoint> points = {Step(10, 10), Step(8, 7), Step(6, 5.5), {4.25, 4, true, std::nullopt}};
    const NoiseCurveLayout l = NoiseCurve::Layout(points, 3, 400, 160);
    ASSERT_TRUE(l.Drawn);
    EXPECT_EQ(l.Dots.size(), 3u);
    ASSERT_TRUE(l.HasMarker);
    EXPECT_DOUBLE_EQ(l.Marker.x(), 34 + 360);  // the last build-up column
    const double top = 10 * 1.08;
    EXPECT_NEAR(l.Marker.y(), 6 + 140 * (1 - 4.25 / top), 1e-9);
    EXPECT_EQ(l.MarkerText, QStringLiteral("4.3"));  // half away from zero
    EXPECT_DOUBLE_EQ(l.MarkerTextAt.x(), 34 + 360 - 28);
}

TEST(NoiseCurve, CurrentIsClampedToThePoints) {
    std::vector<BuildUpPoint> points;
    for (int i = 0; i < 10; ++i) points.push_back(Step(10 - i, 9 - i));
    const NoiseCurveLayout last = NoiseCurve::Layout(points, 99, 400, 160);
    ASSERT_TRUE(last.HasMarker);
    EXPECT_DOUBLE_EQ(last.Marker.x(), 34 + 360);
    EXPECT_FALSE(NoiseCurve::Layout(points, -5, 400, 160).HasMarker);
    // The marker is drawn white on the dark chart: its dot is there in a real paint.
    const QImage image = Painted(points, 99, 400, 160);
    const QColor dot = image.pixelColor(int(last.Marker.x()), int(last.Marker.y()));
    EXPECT_GT(dot.alpha(), 200);
    EXPECT_GT(dot.lightness(), 200);
}

TEST(NoiseCurve, TwoChannelPointBreaksTheChannelLinesOnBothSides) {
    const std::vector<BuildUpPoint> points = {Rgb(9, {9, 8, 7}), Rgb(8, {8, 7, 6}), Rgb(7, {7, 6}), Rgb(6, {6, 5, 4}),
                                              Rgb(5, {5, 4, 3})};
    const NoiseCurveLayout l = NoiseCurve::Layout(points, -1, 400, 160);
    for (const auto& channel : l.Channel) {
        ASSERT_EQ(channel.size(), 2u);  // 0-1 and 3-4; 1-2 and 2-3 are broken
        EXPECT_DOUBLE_EQ(channel[0].x1(), 34);
        EXPECT_DOUBLE_EQ(channel[1].x2(), 34 + 360);
    }
    EXPECT_EQ(l.Measured.size(), 4u);
}

TEST(NoiseCurve, NothingIsDrawnForZerosNarrowControlsOrMissingNumbers) {
    EXPECT_EQ(Opaque(Painted({Step(0, 0), Step(0, 0)}, 1, 400, 160)), 0);
    EXPECT_EQ(Opaque(Painted({Step(5, 4), Step(4, 3)}, 1, 39, 160)), 0);
    EXPECT_EQ(Opaque(Painted({Step(5, 4), Step(4, 3)}, 1, 400, 29)), 0);
    EXPECT_EQ(Opaque(Painted({Step(5, std::nan("")), Step(4, 3)}, 1, 400, 160)), 0);
    EXPECT_EQ(Opaque(Painted({}, 0, 400, 160)), 0);
    EXPECT_GT(Opaque(Painted({Step(5, 4), Step(4, 3)}, 1, 40, 30)), 0);
}

TEST(NoiseCurve, AxisTopIsTheLargestValueAndEightPerCent) {
    const NoiseCurveLayout l = NoiseCurve::Layout({Step(12.5, 3), Rgb(4, {1, 2, 3})}, -1, 400, 160);
    EXPECT_DOUBLE_EQ(l.Top, 13.5);
    EXPECT_EQ(l.TopLabel, QStringLiteral("14"));
    // A channel value above every measured one lifts the top.
    EXPECT_DOUBLE_EQ(NoiseCurve::Layout({Rgb(2, {1, 25, 3})}, -1, 400, 160).Top, 27);
}

// The painter thins long curves, dashes the ideal line itself and draws through strips; the
// picture must stay the one the plain way gives: every segment and dot drawn one after another
// with the chart's published colours and widths (texts and marker aside), at one and two device
// pixels per unit. Only tiny antialiasing differences are allowed; a pixel that is solid in one
// picture and nearly empty in the other counts as wrong (overlapping soft dot edges build up
// darker than one band's edge, so those may differ a little more).
TEST(NoiseCurve, ThinnedStripDrawingLooksLikeEverySegmentAndDot) {
    struct Case {
        int Count;
        bool Channels;
        double Scale;
    };
    for (const Case& k : {Case{2, true, 1}, Case{7, true, 1}, Case{40, true, 1}, Case{40, true, 2}, Case{300, false, 1},
                          Case{300, true, 2}, Case{5000, true, 1}}) {
        SCOPED_TRACE(testing::Message() << k.Count << " points, scale " << k.Scale);
        std::vector<BuildUpPoint> points;
        for (int i = 1; i <= k.Count; ++i) {
            const double ideal = 40.0 / std::sqrt(double(i));
            // A wobble of a few frames; over thousands of frames, one of a few pixels.
            const double measured = ideal * (1.05 + 0.04 * std::sin(i * (k.Count < 1000 ? 0.37 : 0.1)));
            points.push_back(k.Channels ? BuildUpPoint{measured, ideal, false,
                                                       std::vector<double>{measured * 1.2, measured, measured * 0.8}}
                                        : Step(measured, ideal));
        }
        // A point without three channels breaks their lines.
        if (k.Channels && k.Count > 20) points[size_t(k.Count / 2)].Channels->resize(2);
        constexpr int W = 400, H = 160;
        const int w = int(W * k.Scale), h = int(H * k.Scale);
        QImage drawn(w, h, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            painter.scale(k.Scale, k.Scale);
            NoiseCurve::Paint(painter, points, -1, W, H);
        }
        const NoiseCurveLayout l = NoiseCurve::Layout(points, -1, W, H);
        QImage plain(w, h, QImage::Format_ARGB32_Premultiplied);
        plain.fill(Qt::transparent);
        {
            QPainter painter(&plain);
            painter.scale(k.Scale, k.Scale);
            painter.setRenderHint(QPainter::Antialiasing, true);
            auto polylines = [&](const std::vector<QLineF>& lines) {
                QPolygonF run;
                for (const QLineF& line : lines) {
                    if (!run.isEmpty() && run.back() != line.p1()) {
                        painter.drawPolyline(run);
                        run.clear();
                    }
                    if (run.isEmpty()) run << line.p1();
                    run << line.p2();
                }
                if (!run.isEmpty()) painter.drawPolyline(run);
            };
            QPen ideal(QColor("#6B7683"), 1.2, Qt::CustomDashLine);
            ideal.setDashPattern({2, 2});
            ideal.setDashOffset(1);
            painter.setPen(ideal);
            polylines(l.Ideal);
            const char* channels[3] = {"#E56B6F", "#6BC77A", "#5B9BF0"};
            for (int c = 0; c < 3; ++c) {
                QColor colour(channels[c]);
                colour.setAlphaF(0.85f);
                painter.setPen(QPen(colour, 1.1));
                polylines(l.Channel[c]);
            }
            painter.setPen(QPen(QColor("#A48BE6"), 2));
            polylines(l.Measured);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor("#A48BE6"));
            for (const QPointF& dot : l.Dots) painter.drawEllipse(dot, 2.5, 2.5);
        }
        int wrong = 0, differing = 0, covered = 0;
        for (int y = int(7 * k.Scale); y < int((6 + l.PlotHeight - 1) * k.Scale); ++y)
            for (int x = int(36 * k.Scale); x < int((34 + l.PlotWidth) * k.Scale); ++x) {
                const QRgb a = qPremultiply(drawn.pixel(x, y)), b = qPremultiply(plain.pixel(x, y));
                covered += qAlpha(b) > 192;
                wrong += (qAlpha(a) > 192 && qAlpha(b) < 64) || (qAlpha(b) > 192 && qAlpha(a) < 64);
                differing += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                       std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))}) > 24;
            }
        ASSERT_GT(covered, 150 * k.Scale);
        if (k.Count < 1000) {
            // Nothing thinned and nothing merged: the same picture to a few levels.
            EXPECT_LT(wrong, covered / 100 + 1) << wrong << " of " << covered << " covered pixels differ";
            EXPECT_LT(differing, covered / 50 + 1) << differing << " pixels differ visibly";
        } else {
            // Thinned: a band's and a column's edges may move by a pixel here and there.
            EXPECT_LT(wrong, covered / 40) << wrong << " of " << covered << " covered pixels differ";
        }
    }
}

TEST(NoiseCurve, BindablePointsFromQmlMaps) {
    NoiseCurve curve;
    QVariantList list;
    list << QVariantMap{{"Measured", 3.0}, {"Ideal", 2.0}}
         << QVariantMap{{"Measured", 2.0}, {"Ideal", 1.5}, {"Final", true}, {"Channels", QVariantList{1.0, 2.0, 3.0}}};
    curve.setProperty("points", list);
    ASSERT_EQ(curve.Points().size(), 2u);
    EXPECT_FALSE(curve.Points()[0].Channels.has_value());
    EXPECT_TRUE(curve.Points()[1].Final);
    EXPECT_EQ(curve.Points()[1].Channels, (std::vector<double>{1, 2, 3}));
}

// The build-up panel's curve reads the steps the view model keeps, final step and channels too.
TEST(NoiseCurve, ViewModelPointsFollowTheBuildUpSteps) {
    stacking_fakes::FakeStacking fake;
    StackingViewModel& vm = fake.Model;
    engine::stacking::BuildUpStep first;
    first.Added = 1;
    first.Total = 2;
    first.Noise = 8;
    first.IdealNoise = 8;
    engine::stacking::BuildUpStep second = first;
    second.Added = 2;
    second.Noise = 6;
    second.IdealNoise = 5.5;
    second.ChannelNoise = std::vector<double>{6.5, 6, 5.5};
    engine::stacking::BuildUpStep last = second;
    last.Final = true;
    last.Noise = 5.8;
    vm.OnBuildUpStep(first);
    vm.OnBuildUpStep(second);
    vm.OnBuildUpStep(last);
    NoiseCurve curve;
    curve.setProperty("points", vm.StackDialog()->property("BuildUpPoints"));
    ASSERT_EQ(curve.Points().size(), 3u);
    EXPECT_EQ(curve.Points()[0], (BuildUpPoint{8, 8, false, std::nullopt}));
    EXPECT_EQ(curve.Points()[1], (BuildUpPoint{6, 5.5, false, std::vector<double>{6.5, 6, 5.5}}));
    EXPECT_TRUE(curve.Points()[2].Final);
    EXPECT_DOUBLE_EQ(curve.Points()[2].Measured, 5.8);
    // The drift marker follows the replay slider; the final step adds no drift point, so it marks
    // the last frame's point.
    StackDialogViewModel& dialog = *vm.StackDialog();
    ASSERT_EQ(dialog.property("BuildUpDrift").toList().size(), 2);
    QSignalSpy announced(&dialog, &StackDialogViewModel::BuildUpIndexChanged);
    for (const auto& [index, drift] : std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 1}, {1, 0}}) {
        dialog.setProperty("BuildUpIndex", index);
        EXPECT_EQ(dialog.property("BuildUpCurrent").toInt(), drift) << index;
    }
    EXPECT_GE(announced.count(), 4);
    // The slider's value counts from 1 and may lie between steps: the nearest step shows, halves to even.
    dialog.setProperty("BuildUpIndex", 2.5);
    EXPECT_EQ(dialog.ShownStep(), 1);
    dialog.setProperty("BuildUpIndex", 2.6);
    EXPECT_EQ(dialog.ShownStep(), 2);
}

StackBarGroup Group(std::vector<double> values, bool lowerIsBetter = false) {
    StackBarGroup g{QStringLiteral("Measure"), lowerIsBetter, {}};
    int i = 0;
    for (double v : values)
        g.Bars.push_back({QStringLiteral("Stack %1").arg(++i), v, QString::number(v), QColor(120, 90, 200)});
    return g;
}

TEST(StackBars, HeightIsTwentyOnePerGroupAndThirteenPerBar) {
    EXPECT_DOUBLE_EQ(StackBars::MeasureHeight({Group({1, 2, 3, 4}), Group({1, 2, 3, 4}), Group({1, 2})}), 193);
    EXPECT_DOUBLE_EQ(StackBars::MeasureHeight({}), 0);
    StackBars bars;
    EXPECT_DOUBLE_EQ(bars.implicitWidth(), 260);
    bars.SetGroups({Group({1, 2, 3, 4}), Group({1, 2, 3, 4}), Group({1, 2})});
    EXPECT_DOUBLE_EQ(bars.implicitHeight(), 193);
}

TEST(StackBars, LowerIsBetterMarksEveryBestAndScalesToTheLargest) {
    const auto rows = StackBars::Layout({Group({3, 2, 2}, true)}, 300);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].Marked);
    EXPECT_TRUE(rows[1].Marked);
    EXPECT_TRUE(rows[2].Marked);
    EXPECT_EQ(rows[1].ValueText, QStringLiteral("✓ 2"));
    const double track = 300 - 56 - 48 - 8;
    EXPECT_DOUBLE_EQ(rows[0].Bar.width(), track);
    EXPECT_DOUBLE_EQ(rows[1].Bar.width(), track * 2 / 3);
    EXPECT_DOUBLE_EQ(rows[0].Y, 14);
    EXPECT_DOUBLE_EQ(rows[2].Y, 14 + 26);
}

TEST(StackBars, FlatGroupsAndSingleBarsMarkNothing) {
    for (const auto& row : StackBars::Layout({Group({5, 5, 5}), Group({7})}, 300)) EXPECT_FALSE(row.Marked);
    const auto higher = StackBars::Layout({Group({1, 9, 4})}, 300);
    EXPECT_TRUE(higher[1].Marked);
    EXPECT_FALSE(higher[0].Marked || higher[2].Marked);
}

TEST(StackBars, TinyValuesShowTwoPixelsAndNothingForZeroOrLess) {
    const auto rows = StackBars::Layout({Group({1000, 0.001, 0, -3})}, 300);
    EXPECT_DOUBLE_EQ(rows[1].Bar.width(), 2);
    EXPECT_TRUE(rows[2].Bar.isNull());
    EXPECT_TRUE(rows[3].Bar.isNull());
    EXPECT_DOUBLE_EQ(rows[3].Track.width(), 300 - 112);
    // A narrow control keeps a 10 px track.
    EXPECT_DOUBLE_EQ(StackBars::Layout({Group({1})}, 50)[0].Track.width(), 10);
}

TEST(StackBars, PaintsTheBarsBrush) {
    QImage image(300, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    StackBars::Paint(painter, {Group({4, 2})}, 300);
    painter.end();
    const QColor fill = image.pixelColor(100, 14 + 6);
    EXPECT_EQ(fill.rgb(), QColor(120, 90, 200).rgb());
}

using engine::stacking::BuildUpRejection;

TEST(RejectionOverlay, EvenCountsHaveNothingSignificant) {
    BuildUpRejection r;
    r.Map.assign(16, 1);
    EXPECT_DOUBLE_EQ(RejectionOverlay::Threshold(r.Map), 7);
    for (int32_t count : RejectionOverlay::Significant(r).Map) EXPECT_EQ(count, 0);
    EXPECT_DOUBLE_EQ(RejectionOverlay::Threshold({}), 2);
}

TEST(RejectionOverlay, ThresholdOfMeanFourIsFourteen) {
    BuildUpRejection r;
    r.Map = {14, 13, 1, 1, 1, 2, 2, 2, 2, 2};  // sum 40 over 10 cells
    r.Rejected = 40;
    r.FramePath = "/frames/a.fits";
    const BuildUpRejection s = RejectionOverlay::Significant(r);
    EXPECT_EQ(s.Map, (std::vector<int32_t>{14, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.Rejected, 40);
    EXPECT_EQ(s.FramePath, r.FramePath);
}

TEST(RejectionOverlay, CropPixelsNeedARejectedNeighbour) {
    BuildUpRejection r;
    r.CropWidth = 5;
    r.CropHeight = 4;
    // An edge cluster at the top left; (4,0) and (0,3) alone, each right after a set pixel in
    // memory but across a row's end; (4,2) and (3,3) only diagonal to each other.
    r.CropMap = {1, 1, 0, 0, 1,
                 1, 0, 0, 0, 0,
                 0, 0, 0, 0, 1,
                 1, 0, 0, 1, 0};
    const BuildUpRejection s = RejectionOverlay::Significant(r);
    EXPECT_EQ(s.CropMap, (std::vector<uint8_t>{1, 1, 0, 0, 0,
                                               1, 0, 0, 0, 0,
                                               0, 0, 0, 0, 1,
                                               0, 0, 0, 1, 0}));
}

TEST(RejectionOverlay, PictureWeightsFollowCountsAndBin) {
    std::vector<uint8_t> pixels(3 * 4, 0);
    pixels[3] = pixels[7] = pixels[11] = 200;  // alpha stays
    const std::vector<int32_t> map = {10, 2, 0};
    const std::vector<int32_t> significant = {10, 0, 0};
    RejectionOverlay::Picture(pixels, map, &significant, 2);
    // Weight 1: exactly the strong tint (blue, green, red).
    EXPECT_EQ(pixels[0], 48);
    EXPECT_EQ(pixels[1], 56);
    EXPECT_EQ(pixels[2], 255);
    // Weight 0.4 + 0.35 × 2 / 4 = 0.575, cut towards zero.
    EXPECT_EQ(pixels[4], uint8_t(36 * 0.575));
    EXPECT_EQ(pixels[5], uint8_t(28 * 0.575));
    EXPECT_EQ(pixels[6], uint8_t(190 * 0.575));
    EXPECT_EQ(pixels[8], 0);
    EXPECT_EQ(pixels[3], 200);
    EXPECT_EQ(pixels[7], 200);
}

TEST(RejectionOverlay, CropTintsStrongOverPlain) {
    std::vector<uint8_t> pixels(2 * 4, 100);
    const std::vector<uint8_t> crop = {1, 1};
    const std::vector<uint8_t> significant = {1, 0};
    RejectionOverlay::Crop(pixels, crop, &significant);
    EXPECT_EQ(pixels[2], uint8_t(100 + (255 - 100) * 0.9));
    EXPECT_EQ(pixels[0], uint8_t(100 + (48 - 100) * 0.9));
    EXPECT_EQ(pixels[6], uint8_t(100 + (190 - 100) * 0.6));
    EXPECT_EQ(pixels[3], 100);
}

TEST(RejectionOverlay, ShortBufferStopsAtItsLastWholePixel) {
    std::vector<uint8_t> pixels(10, 0);  // two whole pixels and a half
    RejectionOverlay::Picture(pixels, {5, 5, 5, 5}, nullptr, 1);
    EXPECT_GT(pixels[6], 0);
    EXPECT_EQ(pixels[8], 0);
    EXPECT_EQ(pixels[9], 0);
    RejectionOverlay::Crop(pixels, {1, 1, 1, 1}, nullptr);
    RejectionOverlay::Blend(pixels, 2, 255, 255, 255, 1);  // byte 10 is past the end
    EXPECT_EQ(pixels[8], 0);
}

}  // namespace
}  // namespace halvora::app::views
