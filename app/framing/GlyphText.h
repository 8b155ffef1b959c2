#pragma once
// Plain glyph runs without shaping, as every text drawn into pictures is: one glyph per character,
// placed by its advance. Text widths go through a measurer so placement can be checked with a
// fixed-advance stand-in instead of the installed fonts.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRawFont>
#include <QRectF>
#include <QString>

namespace orvella::framing {

// A typeface at a pixel size; `Bold` thickens the outlines (synthetic bold, any face).
struct GlyphFont
{
    QFont Typeface;
    double Size = 0;
    bool Bold = false;
};

class GlyphMeasurer
{
public:
    virtual ~GlyphMeasurer() = default;
    // The sum of the advances of the text's glyphs.
    virtual double Advance(const GlyphFont& font, const QString& text) const = 0;
    // The ink bounds of the text drawn at baseline 0 (top negative).
    virtual QRectF Bounds(const GlyphFont& font, const QString& text) const = 0;
};

// The installed fonts, through QRawFont.
const GlyphMeasurer& InstalledGlyphs();

QRawFont RawFontAt(const QFont& typeface, double size);
double AdvanceOf(const QRawFont& raw, const QString& text);

// Width of a text: with tracking 0 the whole text; otherwise each UTF-16 unit alone plus the
// tracking between units (none for texts shorter than 2).
double Measure(const GlyphMeasurer& measurer, const GlyphFont& font, const QString& text, double tracking);

// Draws the text left-aligned at (x, baseline). With tracking, each UTF-16 unit is drawn alone and
// x advances by the measured width of that unit plus the tracking.
void DrawGlyphs(QPainter& canvas, const GlyphMeasurer& measurer, const GlyphFont& font, const QColor& colour,
                const QString& text, double x, double baseline, double tracking);

} // namespace orvella::framing
