#include "views/TextDrawing.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>

#include "views/SkyLook.h"

namespace halvora::app::views {

namespace {

// The resolution fonts are measured at when no device is named; pictures painted for the screen
// carry the same one, so measured and drawn text agree.
double FontDpi() {
    static const double dpi = QImage(1, 1, QImage::Format_ARGB32_Premultiplied).logicalDpiY();
    return dpi > 0 ? dpi : 96;
}

}  // namespace

TextRun TextRun::Lay(const QFont& face, double pixels, const QString& text) {
    TextRun run;
    run.Font = face;
    run.Font.setPointSizeF(std::max(pixels, 0.5) * 72.0 / FontDpi());
    // Text goes onto transparent layers: colour fringes would break night vision.
    run.Font.setStyleStrategy(QFont::StyleStrategy(run.Font.styleStrategy() | QFont::NoSubpixelAntialias));
    run.Text = text;
    const QFontMetricsF metrics(run.Font);
    run.Width = metrics.horizontalAdvance(text);
    run.Height = metrics.height();
    run.Ascent = metrics.ascent();
    return run;
}

void TextRun::Draw(QPainter& painter, const QColor& colour, QPointF topLeft, bool outlined) const {
    if (Text.isEmpty()) return;
    const QPointF baseline(topLeft.x(), topLeft.y() + Ascent);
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
