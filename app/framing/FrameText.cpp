/*
 * Sets the title and subtitle of a frame, each as a single line that shrinks when it is too wide.
 * DrawText takes the text's top and side inset from TextArea and steps down from title to
 * subtitle; Line then splits the text into elements, fits them and paints the glyph run. Measuring
 * and drawing use the same typeface and the same elements. For the Overlay style a blurred shadow
 * is laid down before the glyphs.
 */
#include "framing/BoxBlur.h"
#include "framing/GlyphText.h"
#include "framing/PictureFrame.h"
#include "framing/Typefaces.h"

#include <QGlyphRun>
#include <QLocale>
#include <QRawFont>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace orvella::framing {

QStringList PictureFrame::TextElements(const QString& text)
{
    QStringList elements;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Cutting at grapheme boundaries keeps a letter and its combining accent in one element, so
    // letter spacing never pulls them apart.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) elements.append(text.mid(start, end - start));
        start = end;
    }
    return elements;
}

PictureFrame::LineFit PictureFrame::FitLine(const QStringList& elements,
                                            const std::function<double(const QString&, double)>& advance,
                                            double size, double spacing, int align, double left, double right)
{
    const auto measure = [&](double atSize, double atSpacing) {
        if (atSpacing == 0) return advance(elements.join(QString()), atSize);
        // Spacing falls between elements only, so five elements have four gaps.
        double width = atSpacing * (elements.size() - 1);
        for (const QString& element : elements) width += advance(element, atSize);
        return width;
    };
    LineFit fit{size, spacing, 0, left};
    if (elements.isEmpty()) return fit;
    fit.Width = measure(size, spacing);
    if (fit.Width > right - left && fit.Width > 0) {
        // Size and spacing shrink together, which keeps the line's look: a width of 1200 in a
        // space of 1000 takes size 60 to 50 and spacing 6 to 5. The width is then measured again,
        // since alignment needs the real one and glyph advances need not scale exactly.
        const double factor = (right - left) / fit.Width;
        fit.Size *= factor;
        fit.Spacing *= factor;
        fit.Width = measure(fit.Size, fit.Spacing);
    }
    // 0 is left, 2 is right, and any other value centres the line.
    fit.X = align == 0 ? left : align == 2 ? right - fit.Width : (left + right - fit.Width) / 2;
    return fit;
}

// Returns the top of the text block and the inset from each side of the picture. Gallery and
// Museum put 46% of the spare margin above the text: B = 200 and t = 100 start it 46 below the
// picture. Overlay instead ends the block 5 units above the picture's lower edge.
std::pair<double, double> PictureFrame::TextArea(FrameStyle style, const Layout& layout, const QRectF& P)
{
    const double u = layout.Unit;
    const double B = layout.Margins.Bottom;
    const double t = layout.TextHeight;
    switch (style) {
    case FrameStyle::Gallery:
    case FrameStyle::Museum: return {P.bottom() + (B - t) * 0.46, 0};
    case FrameStyle::Instant: return {P.bottom() + (B - t) * 0.5, 1.5 * u};
    case FrameStyle::Caption: return {P.bottom() + 0.22 * u + (B - 0.22 * u - t) * 0.5, 3.5 * u};
    case FrameStyle::Overlay: break;
    }
    return {P.bottom() - 5 * u - t, 5 * u};
}

namespace {

// Glyph runs of the line, unshaped: one glyph per character, placed by their advances.
QGlyphRun RunOf(const QRawFont& raw, const QStringList& elements, double spacing, double x, double baseline)
{
    QList<quint32> glyphs;
    QList<QPointF> positions;
    double at = x;
    for (const QString& element : elements) {
        const auto indexes = raw.glyphIndexesForString(element);
        const auto advances = raw.advancesForGlyphIndexes(indexes);
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            glyphs.append(indexes[i]);
            positions.append(QPointF(at, baseline));
            at += advances[i].x();
        }
        // Added once per element, not per glyph, to match how FitLine measured. The extra step
        // after the last element moves no glyph.
        at += spacing;
    }
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    return run;
}

} // namespace

void PictureFrame::Line(QPainter& canvas, const QString& text, const QFont& typeface, const QColor& colour, int align,
                        bool shadow, double size, double spacing, double left, double right, double baseline, double unit)
{
    const QStringList elements = TextElements(text);
    // Written as a negation so that a NaN size is turned away as well.
    if (elements.isEmpty() || !(size > 0)) return;
    const auto advance = [&typeface](const QString& piece, double atSize) { return AdvanceOf(RawFontAt(typeface, atSize), piece); };
    const LineFit fit = FitLine(elements, advance, size, spacing, align, left, right);
    const QRawFont raw = RawFontAt(typeface, fit.Size);
    if (!raw.isValid()) return;
    const QGlyphRun run = RunOf(raw, elements, fit.Spacing, fit.X, baseline);

    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setRenderHint(QPainter::TextAntialiasing, true);
    if (shadow) {
        // Drawn into a device-sized mask, blurred, and laid under the text.
        const QTransform toDevice = canvas.transform();
        // The square root of the determinant is the transform's linear scale: shrinking both axes
        // to 0.25 gives 0.0625, so 0.25. The blur thus keeps its proportion to the text at any
        // output size.
        const double scale = std::sqrt(std::abs(toDevice.determinant()));
        const double sigma = 0.35 * unit * scale;
        const QRectF box = toDevice.mapRect(run.boundingRect().translated(0, 0.12 * unit));
        // The blur spreads beyond the glyphs and BlurImage counts pixels outside the mask as
        // empty, so three sigma plus two pixels are added on each side to keep the shadow from
        // being cut off.
        const QRect bounds = box.adjusted(-3 * sigma - 2, -3 * sigma - 2, 3 * sigma + 2, 3 * sigma + 2).toAlignedRect();
        if (!bounds.isEmpty()) {
            QImage mask(bounds.size(), QImage::Format_ARGB32_Premultiplied);
            mask.fill(Qt::transparent);
            {
                QPainter painter(&mask);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.translate(-bounds.topLeft());
                // Combined with the translation already set, so points go through the canvas
                // transform first and are then moved to the mask's origin. The shadow's drop that
                // follows is in frame units.
                painter.setTransform(toDevice, true);
                painter.translate(0, 0.12 * unit);
                painter.setPen(QColor(0, 0, 0, 170));
                painter.drawGlyphRun(QPointF(0, 0), run);
            }
            canvas.save();
            // The mask is in device pixels, so it is placed without the transform; the restore
            // brings it back for the glyphs.
            canvas.resetTransform();
            canvas.drawImage(bounds.topLeft(), BlurImage(mask, sigma));
            canvas.restore();
        }
    }
    canvas.setPen(colour);
    canvas.drawGlyphRun(QPointF(0, 0), run);
    canvas.restore();
}

void PictureFrame::DrawText(QPainter& canvas, const FrameLook& look, const Layout& layout, const QColor& colour,
                            const QRectF& P)
{
    if (layout.TextHeight == 0) return;
    auto [y, inset] = TextArea(look.Style, layout, P);
    const double left = P.left() + inset;
    const double right = P.right() - inset;
    const bool shadow = look.Style == FrameStyle::Overlay;
    if (layout.HasTitle) {
        QString title = look.Title.trimmed();
        double spacing = 0;
        if (look.SpacedTitle) {
            // Upper-casing comes before the split into elements because it can change the number
            // of characters, as when ß becomes SS.
            title = QLocale().toUpper(title);
            spacing = layout.TitleSize * 0.22;
        }
        Line(canvas, title, TypefaceOf(look.TitleFont, true), colour, look.Align, shadow, layout.TitleSize, spacing, left,
             right, y + layout.TitleAscent, layout.Unit);
        // Moves y from the top of the title to the top of the subtitle. Line wants a baseline,
        // hence the ascent added in each call.
        y += layout.TitleHeight + (layout.HasSubtitle ? layout.Gap : 0);
    }
    if (layout.HasSubtitle) {
        QColor faded = colour;
        faded.setAlpha(205);
        Line(canvas, look.Subtitle.trimmed(), TypefaceOf(look.SubtitleFont, false), faded, look.Align, shadow,
             layout.SubtitleSize, layout.SubtitleSize * 0.06, left, right, y + layout.SubtitleAscent, layout.Unit);
    }
}

} // namespace orvella::framing
