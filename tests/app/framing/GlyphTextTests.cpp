#include "framing/GlyphText.h"
#include "framing/Typefaces.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <optional>

using namespace orvella::framing;

namespace {

// An installed face that lacks the character, so drawing it must borrow from another face.
std::optional<QFont> FaceWithout(QChar c)
{
    for (const QString& family : Families())
        for (const QString& style : QFontDatabase::styles(family)) {
            QFont face = QFontDatabase::font(family, style, 40);
            const QRawFont raw = RawFontAt(face, 40);
            if (raw.isValid() && !raw.supportsCharacter(c)) return face;
        }
    return std::nullopt;
}

} // namespace

// Units of angle (degree, arcminute, arcsecond) sit high beside their figures. A face without them
// still shows the mark, high up and past the figures, not an empty gap or a missing-glyph box.
TEST(GlyphText, MarksMissingFromTheFaceAreDrawnFromAnotherFace)
{
    struct Case
    {
        QString Figures, Mark;
    };
    const Case cases[] = {{QStringLiteral("10"), QStringLiteral("\u2032")},
                          {QStringLiteral("30"), QStringLiteral("\u2033")}};
    int checked = 0;
    for (const Case& c : cases) {
        const std::optional<QFont> face = FaceWithout(c.Mark[0]);
        if (!face) continue;
        ++checked;
        const GlyphFont font{*face, 40};
        const double figures = InstalledGlyphs().Advance(font, c.Figures);
        const double whole = InstalledGlyphs().Advance(font, c.Figures + c.Mark);
        EXPECT_GT(whole, figures) << c.Mark.toStdString();

        QImage canvas(240, 80, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        const double x = 10, baseline = 60;
        {
            QPainter painter(&canvas);
            DrawGlyphs(painter, InstalledGlyphs(), font, Qt::white, c.Figures + c.Mark, x, baseline, 0);
        }
        int inked = 0, lowest = -1;
        for (int row = 0; row < canvas.height(); ++row)
            for (int col = int(x + figures) + 1; col < canvas.width(); ++col)
                if (qAlpha(canvas.pixel(col, row)) > 128) {
                    ++inked;
                    lowest = std::max(lowest, row);
                }
        EXPECT_GT(inked, 0) << c.Mark.toStdString() << ": nothing drawn past the figures";
        EXPECT_LT(lowest, baseline - 0.3 * font.Size) << c.Mark.toStdString() << ": the mark reaches down to the baseline";
    }
    if (checked == 0) GTEST_SKIP() << "every installed face has these marks";
}
