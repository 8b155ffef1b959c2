/*
 * Checks how DashRuns cuts a polyline into dashes and how StrokeDashed paints them. The first
 * tests compare the returned points with lengths worked out by hand, for open and closed lines and
 * for input too poor to dash. The last one paints into an image and reads pixels back, which ties
 * the pattern to pixels instead of pen widths.
 */
#include "framing/PixelDashes.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace orvella::framing;

namespace {

// A horizontal run as its start and end x.
std::vector<std::pair<double, double>> Spans(const std::vector<DashRun>& runs)
{
    // Only the x of each end is kept, so this suits horizontal lines alone, and a run must hold at
    // least one point.
    std::vector<std::pair<double, double>> spans;
    for (const auto& run : runs) spans.emplace_back(run.front().x, run.back().x);
    return spans;
}

} // namespace

TEST(PixelDashes, StraightLineTable)
{
    struct Case
    {
        const char* name;
        std::vector<double> intervals;
        double phase;
        std::vector<std::pair<double, double>> spans;
    };
    const std::vector<DashPoint> line = {{0, 0}, {10, 0}};
    // The line is 10 long and starts at 0, so x equals the distance walked. With {2, 1} the period
    // is 3: phase 4.5 acts as 1.5 and leaves half a dash, while −1 acts as 2, the start of a gap,
    // so the first dash begins at 1.
    const Case cases[] = {
        {"plain", {2, 1}, 0, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}},
        {"phase inside a dash", {2, 1}, 1.5, {{0, 0.5}, {1.5, 3.5}, {4.5, 6.5}, {7.5, 9.5}}},
        {"phase inside a gap", {2, 1}, 2.5, {{0.5, 2.5}, {3.5, 5.5}, {6.5, 8.5}, {9.5, 10}}},
        {"negative phase", {2, 1}, -1, {{1, 3}, {4, 6}, {7, 9}}},
        {"phase beyond a period", {2, 1}, 4.5, {{0, 0.5}, {1.5, 3.5}, {4.5, 6.5}, {7.5, 9.5}}},
        {"odd count pairs up", {2}, 0, {{0, 2}, {4, 6}, {8, 10}}},
        {"no pattern", {}, 0, {{0, 10}}},
        {"only zeros", {0, 0}, 0, {{0, 10}}},
        {"longer than the line", {25, 5}, 0, {{0, 10}}},
    };
    for (const auto& c : cases) {
        const auto spans = Spans(DashRuns(line, false, c.intervals, c.phase));
        ASSERT_EQ(spans.size(), c.spans.size()) << c.name;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_NEAR(spans[i].first, c.spans[i].first, 1e-9) << c.name << " " << i;
            EXPECT_NEAR(spans[i].second, c.spans[i].second, 1e-9) << c.name << " " << i;
        }
    }
}

TEST(PixelDashes, DashesTurnCornersAndClosedLinesComeBack)
{
    // The path is 4 long and the dash 3: two along x, then one up the second side. The corner
    // stays as a point inside the single run.
    const auto bent = DashRuns({{0, 0}, {2, 0}, {2, 2}}, false, {3, 1});
    ASSERT_EQ(bent.size(), 1u);
    EXPECT_EQ(bent[0], (DashRun{{0, 0}, {2, 0}, {2, 1}}));

    // Perimeter 4 + 3 + 5 = 12: one dash of 12 runs all the way round.
    const auto round = DashRuns({{0, 0}, {4, 0}, {4, 3}}, true, {12, 1});
    ASSERT_EQ(round.size(), 1u);
    EXPECT_EQ(round[0], (DashRun{{0, 0}, {4, 0}, {4, 3}, {0, 0}}));

    // Open, the same triangle stops at its last point.
    const auto open = DashRuns({{0, 0}, {4, 0}, {4, 3}}, false, {12, 1});
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].back(), (DashPoint{4, 3}));
}

TEST(PixelDashes, DegenerateLines)
{
    EXPECT_TRUE(DashRuns({}, true, {2, 1}).empty());
    EXPECT_TRUE(DashRuns({{1, 1}}, true, {2, 1}).empty());
    EXPECT_TRUE(DashRuns({{0, 0}, {std::numeric_limits<double>::infinity(), 0}}, false, {2, 1}).empty());
}

TEST(PixelDashes, DashLengthDoesNotGrowWithThePen)
{
    // QPen would make these dashes 4 pen widths long; here they stay 4 pixels at any width.
    for (const double width : {1.0, 3.0}) {
        QImage image(20, 9, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        QPen pen(Qt::black, width);
        // A square cap would lengthen each dash by half the pen width at both ends, and at width 3
        // fill most of the gap.
        pen.setCapStyle(Qt::FlatCap);
        StrokeDashed(painter, pen, {{0, 4.5}, {20, 4.5}}, false, {4, 4});
        painter.end();
        const bool expected[] = {true, true, true, true, false, false, false, false,
                                 true, true, true, true, false, false, false, false,
                                 true, true, true, true};
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(qRed(image.pixel(x, 4)) < 128, expected[x]) << "width " << width << " x " << x;
    }
}
