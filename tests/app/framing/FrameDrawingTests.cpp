/*
 * Draws each frame style into a small image and probes single pixels. Frame computes the layout,
 * sizes a canvas from the picture plus its margins, fills it and lets DrawFrame paint. The fill
 * colour stands for the picture, so a probe inside it shows whether the drawing left it alone.
 * Expected colours come from the look's own hex values through ColourOf and Mix, and fixed text
 * metrics keep the sizes independent of installed fonts.
 */
#include "FramingFixtures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace orvella::framing;
using namespace orvella::framing::fixtures;

namespace {

// Keeps the layout with the image, so a test can locate the picture by the margins that were
// really used.
struct Framed
{
    QImage image;
    PictureFrame::Layout layout;
};

// Frames a w × h picture on a canvas first filled with `under` (transparent unless said).
Framed Frame(const FrameLook& look, int w, int h, QColor under = Qt::transparent, double scale = 1)
{
    Framed framed;
    framed.layout = PictureFrame::LayoutOf(look, w, h, FixedMeasurer());
    const auto& m = framed.layout.Margins;
    // The canvas is rounded after scaling: 342 × 246 at 0.5 gives 171 × 123.
    framed.image = QImage(qRound((m.Left + w + m.Right) * scale), qRound((m.Top + h + m.Bottom) * scale),
                          QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is filled before anything is painted.
    framed.image.fill(under);
    QPainter painter(&framed.image);
    // Scaling the painter lets DrawFrame keep working in full-size picture units.
    painter.scale(scale, scale);
    PictureFrame::DrawFrame(painter, look, w, h, framed.layout);
    return framed;
}

// The tolerance applies to the colours alone; alpha must be exactly 255, so a half-transparent
// pixel of the right colour still fails.
void ExpectNear(QRgb pixel, const QColor& colour, int tolerance, const char* where)
{
    EXPECT_NEAR(qRed(pixel), colour.red(), tolerance) << where;
    EXPECT_NEAR(qGreen(pixel), colour.green(), tolerance) << where;
    EXPECT_NEAR(qBlue(pixel), colour.blue(), tolerance) << where;
    EXPECT_EQ(qAlpha(pixel), 255) << where;
}

} // namespace

TEST(FrameDrawing, ShadowAlphaTable)
{
    struct Case
    {
        QColor frame;
        int alpha;
    };
    // The two middle colours differ by a single step of blue, which pins the switch from dark to
    // light. Dark frames get twice the shadow alpha of light ones.
    const Case cases[] = {{QColor(0, 0, 0), 140}, {QColor(127, 127, 126), 140}, {QColor(127, 127, 127), 70}, {QColor(255, 255, 255), 70}};
    for (const auto& c : cases) EXPECT_EQ(PictureFrame::ShadowAlpha(c.frame), c.alpha) << c.frame.name().toStdString();
}

TEST(FrameDrawing, InflateTable)
{
    // The amount moves each side outwards, so the size grows by twice as much: 30 + 2 × 2 = 34. A
    // negative amount shrinks the rectangle: 30 − 2 × 5 = 20.
    EXPECT_EQ(PictureFrame::Inflate(QRectF(10, 20, 30, 40), 2), QRectF(8, 18, 34, 44));
    EXPECT_EQ(PictureFrame::Inflate(QRectF(10, 20, 30, 40), -5), QRectF(15, 25, 20, 30));
}

TEST(FrameDrawing, GalleryClearsThePictureAndShadesBelowIt)
{
    auto look = DefaultLook(FrameStyle::Gallery);
    look.FrameHex = "F3EEE2"; // light, so the shadow shows
    const auto framed = Frame(look, 300, 200);
    // u = 3: sides 21, bottom 21 + 3.6 → 25.
    ASSERT_EQ(framed.image.size(), QSize(342, 246));
    // The picture covers columns 21 to 320 and rows 21 to 220, so the first and last probes are
    // its opposite corners.
    for (const QPoint p : {QPoint(21, 21), QPoint(171, 121), QPoint(320, 220)}) EXPECT_EQ(qAlpha(framed.image.pixel(p)), 0);
    const QColor F = PictureFrame::ColourOf("F3EEE2");
    // The mat is a gradient, slightly lighter than its colour at the top and slightly darker at
    // the bottom. Column 1 lies far from the picture's shadow.
    ExpectNear(framed.image.pixel(1, 0), PictureFrame::Mix(F, Qt::white, 0.035), 2, "top of the mat");
    ExpectNear(framed.image.pixel(1, 245), PictureFrame::Mix(F, Qt::black, 0.04), 2, "bottom of the mat");
    // Just below the picture the shadow darkens the mat; far to the side it does not.
    EXPECT_LT(qRed(framed.image.pixel(171, 222)), qRed(framed.image.pixel(3, 222)) - 10);
    EXPECT_NEAR(qRed(framed.image.pixel(3, 222)), qRed(framed.image.pixel(3, 223)), 2);
}

TEST(FrameDrawing, MuseumBevelShadesEachSide)
{
    const auto look = DefaultLook(FrameStyle::Museum);
    const auto framed = Frame(look, 300, 200);
    const QColor K = PictureFrame::ColourOf(look.LineHex);
    const double left = framed.layout.Margins.Left;
    const double top = framed.layout.Margins.Top;
    const int x0 = static_cast<int>(left);
    const int y0 = static_cast<int>(top);
    // Probes one pixel outside the picture on each side; x0 + 300 and y0 + 200 are already the
    // first column and row beyond it. Top and left are mixed with white, right and bottom with
    // black, each by a different amount, so swapped sides would be noticed.
    ExpectNear(framed.image.pixel(x0 + 150, y0 - 1), PictureFrame::Mix(K, Qt::white, 0.25), 3, "top bevel");
    ExpectNear(framed.image.pixel(x0 - 1, y0 + 100), PictureFrame::Mix(K, Qt::white, 0.1), 3, "left bevel");
    ExpectNear(framed.image.pixel(x0 + 300, y0 + 100), PictureFrame::Mix(K, Qt::black, 0.12), 3, "right bevel");
    ExpectNear(framed.image.pixel(x0 + 150, y0 + 200), PictureFrame::Mix(K, Qt::black, 0.22), 3, "bottom bevel");
    EXPECT_EQ(qAlpha(framed.image.pixel(x0 + 150, y0 + 100)), 0);
}

TEST(FrameDrawing, CaptionPaintsOnlyTheBand)
{
    const auto look = DefaultLook(FrameStyle::Caption, "M 51");
    const auto framed = Frame(look, 300, 200);
    // Title 9 high at u = 3: band 9 + 13.5 → 22 (half to even).
    ASSERT_EQ(framed.image.size(), QSize(300, 222));
    EXPECT_EQ(qAlpha(framed.image.pixel(5, 100)), 0);
    // Column 5 is left of the text, so the plain band colour must match exactly.
    ExpectNear(framed.image.pixel(5, 210), PictureFrame::ColourOf(look.FrameHex), 0, "band");
    EXPECT_GT(qRed(framed.image.pixel(5, 200)), qRed(framed.image.pixel(5, 210))); // the gold strip
}

TEST(FrameDrawing, OverlayDrawsOnThePicture)
{
    const QColor blue(20, 40, 200);
    // An Overlay frame has no margins, so the canvas is as large as the picture and the blue plays
    // its part.
    const auto framed = Frame(DefaultLook(FrameStyle::Overlay), 300, 200, blue);
    ASSERT_EQ(framed.image.size(), QSize(300, 200));
    ExpectNear(framed.image.pixel(150, 100), blue, 0, "picture is kept");
    // The border runs 2.6 u = 7.8 in from the edge.
    EXPECT_GT(qRed(framed.image.pixel(7, 100)), blue.red() + 20);

    // The title brings in a band that the untitled frame does not have. It must fade out above, so
    // row 20 keeps the exact blue.
    const auto titled = Frame(DefaultLook(FrameStyle::Overlay, "M 51"), 300, 200, blue);
    EXPECT_LT(qBlue(titled.image.pixel(150, 199)), blue.blue() - 50); // the band darkens toward the bottom
    ExpectNear(titled.image.pixel(150, 20), blue, 0, "above the band");
}

TEST(FrameDrawing, ScaledCanvasKeepsTheGeometry)
{
    const auto full = Frame(DefaultLook(FrameStyle::Gallery), 300, 200);
    const auto half = Frame(DefaultLook(FrameStyle::Gallery), 300, 200, Qt::transparent, 0.5);
    ASSERT_EQ(half.image.size(), QSize(171, 123));
    // (85, 60) is about the middle of the picture and (5, 60) lies in the left margin, now 10.5
    // wide; it matches (10, 120) on the full canvas.
    EXPECT_EQ(qAlpha(half.image.pixel(85, 60)), 0);
    EXPECT_EQ(qAlpha(half.image.pixel(5, 60)), 255);
    EXPECT_EQ(qAlpha(full.image.pixel(10, 120)), 255);
}
