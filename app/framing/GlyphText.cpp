#include "framing/GlyphText.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>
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

// The first installed face that has the character, for the few a chosen face lacks (the marks of
// arcminutes and arcseconds, say); none when no face has it.
std::optional<QFont> FaceWith(QChar c)
{
    thread_local std::vector<std::pair<QChar, std::optional<QFont>>> found;
    for (const auto& [k, face] : found)
        if (k == c) return face;
    std::optional<QFont> face;
    for (const QString& family : QFontDatabase::families()) {
        const QFont candidate(family);
        const QRawFont raw = QRawFont::fromFont(candidate);
        if (raw.isValid() && raw.supportsCharacter(c)) {
            face = candidate;
            break;
        }
    }
    found.emplace_back(c, face);
    return face;
}

// The text cut into runs of one raw font each: the face's own, or another face's where it lacks a
// character (which would otherwise draw as its missing-glyph box).
std::vector<std::pair<QRawFont, QString>> RunsOf(const GlyphFont& font, const QString& text)
{
    const QRawFont own = RawFontAt(font.Typeface, font.Size);
    std::vector<std::pair<QRawFont, QString>> runs;
    if (!own.isValid()) return runs;
    // Nearly every text is the face's own from end to end: one run, without a copy a character.
    if (std::all_of(text.begin(), text.end(),
                    [&own](QChar unit) { return unit.isSurrogate() || own.supportsCharacter(unit); })) {
        runs.emplace_back(own, text);
        return runs;
    }
    for (const QChar unit : text) {
        QRawFont raw = own;
        if (!unit.isSurrogate() && !own.supportsCharacter(unit))
            if (const std::optional<QFont> other = FaceWith(unit)) {
                const QRawFont borrowed = RawFontAt(*other, font.Size);
                if (borrowed.isValid()) raw = borrowed;
            }
        if (runs.empty() || !(runs.back().first == raw)) runs.emplace_back(raw, QString());
        runs.back().second.append(unit);
    }
    return runs;
}

class InstalledMeasurer : public GlyphMeasurer
{
public:
    double Advance(const GlyphFont& font, const QString& text) const override
    {
        double width = 0;
        for (const auto& [raw, piece] : RunsOf(font, text)) width += AdvanceOf(raw, piece);
        return width;
    }
    QRectF Bounds(const GlyphFont& font, const QString& text) const override
    {
        QRectF box;
        double x = 0;
        for (const auto& [raw, piece] : RunsOf(font, text)) {
            const auto glyphs = raw.glyphIndexesForString(piece);
            const auto advances = raw.advancesForGlyphIndexes(glyphs);
            for (qsizetype i = 0; i < glyphs.size(); ++i) {
                box |= raw.boundingRect(glyphs[i]).translated(x, 0);
                x += advances[i].x();
            }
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
        double at = x;
        for (const auto& [run, piece] : RunsOf(font, text)) {
            DrawRun(canvas, run, font, colour, piece, at, baseline);
            at += AdvanceOf(run, piece);
        }
    } else {
        double at = x;
        for (const QChar unit : text) {
            const QString one(unit);
            for (const auto& [run, piece] : RunsOf(font, one)) DrawRun(canvas, run, font, colour, piece, at, baseline);
            at += measurer.Advance(font, one) + tracking;
        }
    }
    canvas.restore();
}

} // namespace orvella::framing
