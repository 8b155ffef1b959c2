#include "framing/GlyphText.h"

#include <QGlyphRun>
#include <QPainterPath>

#include <cmath>
#include <utility>
#include <vector>

namespace orvella::framing {

QRawFont RawFontAt(const QFont& typeface, double size)
{
    // Making a raw font reads the face's tables, far slower than anything drawn with it, and a
    // picture's labels ask for a few faces and sizes many times. Raw fonts stay on their thread.
    struct Key
    {
        QString Face;
        double Size;
        bool operator==(const Key&) const = default;
    };
    thread_local std::vector<std::pair<Key, QRawFont>> cache;
    const Key key{typeface.key(), size};
    for (const auto& [k, raw] : cache)
        if (k == key) return raw;
    QFont font = typeface;
    font.setHintingPreference(QFont::PreferNoHinting); // advances that scale with the size
    QRawFont raw = QRawFont::fromFont(font);
    if (raw.isValid() && size > 0) raw.setPixelSize(size);
    if (cache.size() >= 64) cache.erase(cache.begin());
    cache.emplace_back(key, raw);
    return raw;
}

double AdvanceOf(const QRawFont& raw, const QString& text)
{
    if (!raw.isValid()) return 0;
    double width = 0;
    const auto glyphs = raw.glyphIndexesForString(text);
    for (const QPointF& a : raw.advancesForGlyphIndexes(glyphs)) width += a.x();
    return width;
}

namespace {

class InstalledMeasurer : public GlyphMeasurer
{
public:
    double Advance(const GlyphFont& font, const QString& text) const override
    {
        return AdvanceOf(RawFontAt(font.Typeface, font.Size), text);
    }
    QRectF Bounds(const GlyphFont& font, const QString& text) const override
    {
        const QRawFont raw = RawFontAt(font.Typeface, font.Size);
        if (!raw.isValid()) return {};
        QRectF box;
        double x = 0;
        const auto glyphs = raw.glyphIndexesForString(text);
        const auto advances = raw.advancesForGlyphIndexes(glyphs);
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            box |= raw.boundingRect(glyphs[i]).translated(x, 0);
            x += advances[i].x();
        }
        return box;
    }
};

// Synthetic bold thickens the outline by about a 24th of the size, as common renderers do.
void DrawRun(QPainter& canvas, const QRawFont& raw, const GlyphFont& font, const QColor& colour, const QString& text,
             double x, double baseline)
{
    const auto glyphs = raw.glyphIndexesForString(text);
    const auto advances = raw.advancesForGlyphIndexes(glyphs);
    if (!font.Bold) {
        QList<QPointF> positions;
        double at = x;
        for (const QPointF& a : advances) {
            positions.append(QPointF(at, baseline));
            at += a.x();
        }
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        canvas.setPen(colour);
        canvas.drawGlyphRun(QPointF(0, 0), run);
        return;
    }
    QPainterPath path;
    double at = x;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        path.addPath(raw.pathForGlyph(glyphs[i]).translated(at, baseline));
        at += advances[i].x();
    }
    path.setFillRule(Qt::WindingFill);
    canvas.setPen(QPen(colour, font.Size / 24.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    canvas.setBrush(colour);
    canvas.drawPath(path);
    canvas.setBrush(Qt::NoBrush);
}

} // namespace

const GlyphMeasurer& InstalledGlyphs()
{
    static const InstalledMeasurer measurer;
    return measurer;
}

double Measure(const GlyphMeasurer& measurer, const GlyphFont& font, const QString& text, double tracking)
{
    if (tracking == 0) return measurer.Advance(font, text);
    double width = 0;
    for (const QChar unit : text) width += measurer.Advance(font, QString(unit));
    if (text.size() >= 2) width += tracking * static_cast<double>(text.size() - 1);
    return width;
}

void DrawGlyphs(QPainter& canvas, const GlyphMeasurer& measurer, const GlyphFont& font, const QColor& colour,
                const QString& text, double x, double baseline, double tracking)
{
    if (text.isEmpty() || !(font.Size > 0)) return;
    const QRawFont raw = RawFontAt(font.Typeface, font.Size);
    if (!raw.isValid()) return;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setRenderHint(QPainter::TextAntialiasing, true);
    if (tracking == 0) {
        DrawRun(canvas, raw, font, colour, text, x, baseline);
    } else {
        double at = x;
        for (const QChar unit : text) {
            const QString one(unit);
            DrawRun(canvas, raw, font, colour, one, at, baseline);
            at += measurer.Advance(font, one) + tracking;
        }
    }
    canvas.restore();
}

} // namespace orvella::framing
