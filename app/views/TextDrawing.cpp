/*
 * Lays out single lines of text and paints them, measuring each font and text pair once and
 * keeping the result in a shared cache behind a mutex. A run has to come from Lay first, because
 * both drawing methods rely on the font and measurements it fills in. Draw prefers a cached
 * picture of the text and falls back to DrawExact when the painter cannot take one; DrawExact also
 * paints that picture, so both routes share the same strokes.
 */
#include "views/TextDrawing.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>

#include <mutex>

#include <QCache>

#include "views/SkyLook.h"
#include "views/SpriteCache.h"

namespace halvora::app::views {

namespace {

// The resolution fonts are measured at when no device is named; pictures painted for the screen
// carry the same one, so measured and drawn text agree.
double FontDpi() {
    static const double dpi = QImage(1, 1, QImage::Format_ARGB32_Premultiplied).logicalDpiY();
    return dpi > 0 ? dpi : 96;
}

}  // namespace

namespace {

struct Measure {
    double Width, Height, Ascent;
};
std::mutex measuresLock;
// Entries go in at the default cost of 1, so the limit is 20000 measurements, after which the
// least recently used are dropped.
QCache<QString, Measure> measures(20000);

}  // namespace

TextRun TextRun::Lay(const QFont& face, double pixels, const QString& text) {
    TextRun run;
    run.Pixels = pixels;
    run.Font = face;
    // Pixels become points at the measuring resolution: 16 px at 96 dpi gives 16 * 72 / 96 = 12
    // pt. The floor of 0.5 keeps the point size above zero, which Qt requires.
    run.Font.setPointSizeF(std::max(pixels, 0.5) * 72.0 / FontDpi());
    // Text goes onto transparent layers: colour fringes would break night vision.
    run.Font.setStyleStrategy(QFont::StyleStrategy(run.Font.styleStrategy() | QFont::NoSubpixelAntialias));
    run.Text = text;
    // Built after the size is set, so the same face at two sizes gets two entries.
    const QString key = run.Font.key() + QLatin1Char('\n') + text;
    {
        std::lock_guard guard(measuresLock);
        // The cache owns the entry and an insert on another thread could evict it, so the numbers
        // are copied out while the lock is held.
        if (const Measure* m = measures.object(key)) {
            run.Width = m->Width;
            run.Height = m->Height;
            run.Ascent = m->Ascent;
            return run;
        }
    }
    // Measured without the lock so other threads are not held up. Two threads may measure the same
    // text; the later insert simply replaces the earlier one.
    const QFontMetricsF metrics(run.Font);
    run.Width = metrics.horizontalAdvance(text);
    run.Height = metrics.height();
    run.Ascent = metrics.ascent();
    std::lock_guard guard(measuresLock);
    measures.insert(key, new Measure{run.Width, run.Height, run.Ascent});
    return run;
}

void TextRun::Draw(QPainter& painter, const QColor& colour, QPointF topLeft, bool outlined, const QColor& box) const {
    if (Text.isEmpty()) return;
    const QPointF at(std::round(topLeft.x()), std::round(topLeft.y()));
    if (!SpriteCache::CanBlit(painter)) {
        DrawExact(painter, colour, at, outlined, box);
        return;
    }
    // Room for ink outside the advance box (italic overhang, bearings) and for the outline.
    const double pad = std::ceil(std::max(4.0, 0.35 * Pixels));
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Everything that changes the pixels is in the key, but not the position. The text is appended
    // after the arg() calls, so a "%1" inside a label is not taken for a placeholder.
    const QString key = QStringLiteral("text %1 %2 %3 %4 %5 %6\n")
                            .arg(colour.rgba())
                            .arg(box.isValid() ? box.rgba() : 0u)
                            .arg(outlined ? SkyLook::OutlinePen().color().rgba() : 0u)
                            .arg(ratio)
                            .arg(pad)
                            .arg(Font.key()) +
                        Text;
    const QImage sprite = SpriteCache::Get(key, QSizeF(std::ceil(Width) + 2 * pad, std::ceil(Height) + 2 * pad), ratio,
                                           [&](QPainter& p) { DrawExact(p, colour, QPointF(pad, pad), outlined, box); });
    // The text sits at (pad, pad) inside the picture, so the picture starts that much earlier: for
    // 10 px text pad is 4, and a corner at (10, 21) puts the picture at (6, 17).
    painter.drawImage(at - QPointF(pad, pad), sprite);
}

void TextRun::DrawExact(QPainter& painter, const QColor& colour, QPointF topLeft, bool outlined,
                        const QColor& box) const {
    if (Text.isEmpty()) return;
    if (box.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(box);
        painter.drawRoundedRect(QRectF(topLeft, QSizeF(Width, Height)).adjusted(-2, -2, 2, 2), 3, 3);
    }
    const QPointF baseline(topLeft.x(), topLeft.y() + Ascent);
    // The outline goes down first; the text then covers the part of the stroke that falls inside
    // the letters.
    if (outlined) {
        QPainterPath path;
        path.addText(baseline, Font, Text);
        painter.strokePath(path, SkyLook::OutlinePen());
    }
    painter.setFont(Font);
    painter.setPen(colour);
    painter.drawText(baseline, Text);
}

}  // namespace halvora::app::views
