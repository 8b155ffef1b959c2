/*
 * Checks how frame text is split into characters, fitted between two edges, placed under or on the
 * picture and painted. FitLine and TextArea are compared with tables of worked numbers. FitLine
 * takes its measuring function as an argument, so FixedAdvance keeps those numbers independent of
 * the installed fonts. The last two tests paint with real typefaces into a QImage and then read
 * its pixels, so they check positions and pixel counts instead of exact shapes.
 */
#include "framing/PictureFrame.h"
#include "framing/Typefaces.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace orvella::framing;

namespace {

// Every character advances half the size.
double FixedAdvance(const QString& text, double size) { return 0.5 * size * text.size(); }

} // namespace

TEST(FrameText, FitTable)
{
    struct Case
    {
        const char* name;
        QString text;
        double size, spacing;
        int align;
        PictureFrame::LineFit fit;
    };
    // Between 100 and 300: 200 wide.
    const Case cases[] = {
        {"left", "ABCD", 20, 0, 0, {20, 0, 40, 100}},
        {"right", "ABCD", 20, 0, 2, {20, 0, 40, 260}},
        {"centred", "ABCD", 20, 0, 1, {20, 0, 40, 180}},
        {"other values centre", "ABCD", 20, 0, 7, {20, 0, 40, 180}},
        {"spaced", "ABCD", 20, 5, 0, {20, 5, 55, 100}},
        {"too wide shrinks size and spacing", "ABCDE", 80, 50, 0, {40, 25, 200, 100}},
        {"too wide, unspaced", "ABCDEFGHIJ", 80, 0, 2, {40, 0, 200, 100}},
        {"exactly fitting stays", "ABCDEFGHIJ", 40, 0, 1, {40, 0, 200, 100}},
        {"no characters", "", 40, 0, 1, {40, 0, 0, 100}},
    };
    // ABCDE at size 80 with spacing 50 needs 5 × 40 + 4 × 50 = 400, twice the 200 available, so
    // size and spacing both halve to 40 and 25. Spacing counts only between characters: ABCD at
    // size 20 with spacing 5 is 40 + 3 × 5 = 55 wide. Empty text reports the left edge, 100, even
    // when centred.
    for (const auto& c : cases) {
        const auto fit = PictureFrame::FitLine(PictureFrame::TextElements(c.text), FixedAdvance, c.size, c.spacing, c.align, 100, 300);
        EXPECT_NEAR(fit.Size, c.fit.Size, 1e-9) << c.name;
        EXPECT_NEAR(fit.Spacing, c.fit.Spacing, 1e-9) << c.name;
        EXPECT_NEAR(fit.Width, c.fit.Width, 1e-9) << c.name;
        EXPECT_NEAR(fit.X, c.fit.X, 1e-9) << c.name;
    }
}

// FitLine takes its text as these elements, so an accent counted apart from its letter would get
// spacing of its own.
TEST(FrameText, ElementsAreUserPerceivedCharacters)
{
    EXPECT_EQ(PictureFrame::TextElements(QStringLiteral("M51")), (QStringList{"M", "5", "1"}));
    // e + combining acute is one element; so is a surrogate pair.
    EXPECT_EQ(PictureFrame::TextElements(QStringLiteral("e\u0301x")).size(), 2);
    EXPECT_EQ(PictureFrame::TextElements(QString::fromUtf8("\xF0\x9F\x8C\x8C")).size(), 1);
    EXPECT_TRUE(PictureFrame::TextElements({}).isEmpty());
}

TEST(FrameText, AreaTable)
{
    // Set by hand, not by LayoutOf, so the expected figures rest on these values alone: a bottom
    // margin of 120 less 40 of text leaves 80 spare.
    PictureFrame::Layout layout;
    layout.Unit = 10;
    layout.TextHeight = 40;
    layout.Margins = {70, 70, 70, 120};
    const QRectF P(70, 70, 1000, 800); // bottom 870
    struct Case
    {
        FrameStyle style;
        double top, inset;
    };
    // Gallery and Museum put 0.46 of the spare 80 above the text: 870 + 36.8 = 906.8. Overlay text
    // lies on the picture and ends 50 above its bottom edge, so it starts at 780.
    const Case cases[] = {
        {FrameStyle::Gallery, 870 + 80 * 0.46, 0},
        {FrameStyle::Museum, 870 + 80 * 0.46, 0},
        {FrameStyle::Instant, 870 + 40, 15},
        {FrameStyle::Caption, 870 + 2.2 + (120 - 2.2 - 40) * 0.5, 35},
        {FrameStyle::Overlay, 870 - 50 - 40, 50},
    };
    for (const auto& c : cases) {
        const auto [top, inset] = PictureFrame::TextArea(c.style, layout, P);
        EXPECT_NEAR(top, c.top, 1e-9) << static_cast<int>(c.style);
        EXPECT_NEAR(inset, c.inset, 1e-9) << static_cast<int>(c.style);
    }
}

TEST(FrameText, LineStaysBetweenItsEdges)
{
    QImage canvas(400, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    // Far too wide at size 60: shrunk to fit 100 … 300.
    PictureFrame::Line(painter, QStringLiteral("ANDROMEDA GALAXY M31"), TypefaceOf({}, true), Qt::white, 1, false, 60, 10,
                       100, 300, 70, 1);
    painter.end();
    int lit = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x) {
            if (qRed(canvas.pixel(x, y)) > 40) {
                ++lit;
                EXPECT_GE(x, 98);
                EXPECT_LE(x, 302);
            }
        }
    // Without this count a canvas with nothing drawn would pass the bounds above.
    EXPECT_GT(lit, 100);
}

TEST(FrameText, OnlyTheOverlayTitleHasAShadow)
{
    for (const auto style : {FrameStyle::Overlay, FrameStyle::Caption}) {
        FrameLook look;
        look.Style = style;
        look.Title = QStringLiteral("M 51");
        const auto layout = PictureFrame::LayoutOf(look, 600, 400, FontMeasurer());
        const QRectF P(layout.Margins.Left, layout.Margins.Top, 600, 400);
        // The canvas takes in the margins because Caption text is painted below the picture.
        QImage canvas(qRound(P.right() + layout.Margins.Right), qRound(P.bottom() + layout.Margins.Bottom),
                      QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        PictureFrame::DrawText(painter, look, layout, Qt::white, P);
        painter.end();
        // Black, partly transparent pixels come only from a shadow.
        int shaded = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const QRgb p = canvas.pixel(x, y);
                // For this format pixel() returns the stored, premultiplied value. White text
                // therefore has red equal to alpha even on a soft edge, such as 128 and 128, and
                // is not counted, while a black shadow has red near 0.
                if (qAlpha(p) > 20 && qRed(p) < qAlpha(p) / 4) ++shaded;
            }
        if (style == FrameStyle::Overlay)
            EXPECT_GT(shaded, 20);
        else
            EXPECT_EQ(shaded, 0);
    }
}
