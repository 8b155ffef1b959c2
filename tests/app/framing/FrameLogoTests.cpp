/*
 * Checks a frame's logo in three stages: where it is placed, how its file is loaded and how it is
 * painted. LogoRect is pure geometry on a layout, so it is tested with a table of numbers.
 * LogoImage remembers a failed file by its write time, so that test sets file times by hand
 * instead of relying on the clock. DrawLogo brings loading, placement and opacity together on a
 * black canvas.
 */
#include "FramingFixtures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace orvella::framing;
using orvella::framing::fixtures::FixedMeasurer;

namespace {

// Only the style is set, so the remaining fields keep FrameLook's defaults.
PictureFrame::Layout LayoutFor(FrameStyle style, int w, int h)
{
    FrameLook look;
    look.Style = style;
    return PictureFrame::LayoutOf(look, w, h, FixedMeasurer());
}

} // namespace

TEST(FrameLogo, PlacementTable)
{
    struct Case
    {
        const char* name;
        FrameStyle style;
        FrameLogo logo;
        QSize image;
        QRectF rect;
    };
    // 1000 × 800 picture: u = 10, p = 25. Gallery margins 70, bottom 82; Caption without text 0.
    const Case cases[] = {
        {"bottom right", FrameStyle::Gallery, {"", LogoPlace::BottomRight, 10, 1}, {200, 100}, QRectF(70 + 1000 - 25 - 100, 70 + 800 - 25 - 50, 100, 50)},
        {"bottom left", FrameStyle::Gallery, {"", LogoPlace::BottomLeft, 10, 1}, {200, 100}, QRectF(95, 70 + 800 - 25 - 50, 100, 50)},
        {"top right", FrameStyle::Gallery, {"", LogoPlace::TopRight, 10, 1}, {200, 100}, QRectF(70 + 1000 - 25 - 100, 95, 100, 50)},
        {"top left", FrameStyle::Gallery, {"", LogoPlace::TopLeft, 10, 1}, {100, 200}, QRectF(95, 95, 50, 100)},
        {"size 80 drawn as 50", FrameStyle::Gallery, {"", LogoPlace::TopLeft, 80, 1}, {100, 100}, QRectF(95, 95, 500, 500)},
        {"size 0 drawn as 1", FrameStyle::Gallery, {"", LogoPlace::TopLeft, 0, 1}, {100, 100}, QRectF(95, 95, 10, 10)},
        {"below right, centred in the margin", FrameStyle::Gallery, {"", LogoPlace::FrameBelowRight, 4, 1}, {100, 50}, QRectF(1070 - 40, 870 + (82 - 20) / 2.0, 40, 20)},
        {"below left, too tall: 0.7 of the margin", FrameStyle::Gallery, {"", LogoPlace::FrameBelowLeft, 20, 1}, {100, 200}, QRectF(70, 870 + (82 - 57.4) / 2, 28.7, 57.4)},
        {"no margin below: on the picture", FrameStyle::Caption, {"", LogoPlace::FrameBelowLeft, 10, 1}, {100, 100}, QRectF(25, 800 - 25 - 100, 100, 100)},
    };
    // The logo's longer side is a percentage of the picture's width of 1000, held between 1 and
    // 50: size 10 turns 200 × 100 into 100 × 50 and 100 × 200 into 50 × 100. In the margin of 82
    // the height is capped at 0.7 × 82 = 57.4, and the width follows to 28.7.
    for (const auto& c : cases) {
        const auto layout = LayoutFor(c.style, 1000, 800);
        // The picture's rectangle in canvas coordinates, moved in by the left and top margins.
        const QRectF P(layout.Margins.Left, layout.Margins.Top, 1000, 800);
        const QRectF rect = PictureFrame::LogoRect(c.logo, c.image, layout, P);
        EXPECT_NEAR(rect.left(), c.rect.left(), 1e-9) << c.name;
        EXPECT_NEAR(rect.top(), c.rect.top(), 1e-9) << c.name;
        EXPECT_NEAR(rect.width(), c.rect.width(), 1e-9) << c.name;
        EXPECT_NEAR(rect.height(), c.rect.height(), 1e-9) << c.name;
    }
}

TEST(FrameLogo, UndecodableFileIsRememberedUntilItChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("logo.png");
    EXPECT_FALSE(PictureFrame::LogoImage(path).has_value()); // missing
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    // One fixed time is given to both versions of the file, so that they look equally old however
    // fast the test runs.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1700000000);
    {
        QFile file(path);
        // ReadWrite keeps the contents, while WriteOnly alone would truncate the file. The time is
        // set after the writing handle has closed, since a later write would change it again.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    EXPECT_FALSE(PictureFrame::LogoImage(path).has_value());

    // A real picture under the same write time is not looked at again…
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(path, "PNG"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Saving the PNG renewed the write time, so the old one is put back.
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // The file could be decoded by now; an empty result shows that the earlier failure was
    // remembered.
    EXPECT_FALSE(PictureFrame::LogoImage(path).has_value());
    // …until the write time changes.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // A whole minute is well above the resolution of common file systems, so the change cannot
        // be lost in rounding.
        ASSERT_TRUE(file.setFileTime(stamp.addSecs(60), QFileDevice::FileModificationTime));
    }
    const auto image = PictureFrame::LogoImage(path);
    ASSERT_TRUE(image.has_value());
    // The size proves that the new picture was read.
    EXPECT_EQ(image->size(), QSize(8, 4));
}

TEST(FrameLogo, DrawnAtItsOpacity)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("white.png");
    QImage white(40, 40, QImage::Format_ARGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(path, "PNG"));

    // Matches the rectangle passed to DrawLogo, which starts at 0, 0 because this layout is used
    // without margins.
    const auto layout = LayoutFor(FrameStyle::Overlay, 1000, 800);
    struct Case
    {
        double opacity;
        int grey;
    };
    // Opacity 1.4 counts as 1; 0.5 gives alpha 128 of 255 over black.
    const Case cases[] = {{1.4, 255}, {0.5, 128}, {0, 0}};
    for (const auto& c : cases) {
        // A new canvas for each case keeps one opacity from showing through in the next.
        QImage canvas(1000, 800, QImage::Format_ARGB32_Premultiplied);
        // White over black makes the red value a direct reading of the opacity: 0.5 × 255 = 127.5,
        // hence 128 with a tolerance of 1.
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        const FrameLogo logo{path, LogoPlace::TopLeft, 10, c.opacity};
        PictureFrame::DrawLogo(painter, logo, layout, QRectF(0, 0, 1000, 800));
        // Ends the painting before the pixels are read back.
        painter.end();
        EXPECT_NEAR(qRed(canvas.pixel(75, 75)), c.grey, 1) << c.opacity; // inside (25 … 125)
        EXPECT_EQ(qRed(canvas.pixel(20, 75)), 0) << c.opacity;           // left of it
    }
}
