/*
 * Fits a planned mosaic into a rectangle, draws it, and turns a click back into a panel index.
 * PaintTo and HitTest both take their scale and offset from GetMetrics, so a press finds the panel
 * that was drawn under it. The state is the plan and the selected index; their setters ask for a
 * repaint when the value differs. A click does not change the selection here: Press emits the
 * wanted index, and the receiver has to set it back for the drawing to follow.
 */
#include "app/mosaic/MosaicLayoutCanvas.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/NumberFormat.h"
#include "shell/NightVision.h"

namespace halvora::app {

namespace {

using engine::stacking::MosaicLayout;
using engine::stacking::MosaicPanel;

// Plain RGB without an alpha byte; the opacity is added per use in Rgb. Panels take the colours by
// index and start over after six, so panel 7 has the colour of panel 1.
constexpr QRgb kPalette[6] = {0x5AAAD2, 0x3FB950, 0xE3B341, 0xA48BE6, 0xF06A6A, 0x4EC9B0};

// The pens and brushes of PaintTo get their colours here, so that NightVision::Map is applied to
// all of them. A colour set directly on the painter would be left out of that mapping.
QColor Rgb(QRgb rgb, int alpha = 255) {
    QColor c(rgb);
    c.setAlpha(alpha);
    return NightVision::Map(c);
}

QString Formatted(double value, const char* pattern) {
    return QString::fromStdString(engine::core::NumberFormat::Format(value, pattern));
}

QList<QPointF> CornersOf(const engine::stacking::MosaicPanel& panel) {
    QList<QPointF> out;
    for (const auto& c : panel.Footprint) out.push_back({c[0], c[1]});
    return out;
}

// Guards the drawing and the hit test: GetMetrics divides by the plan's width and height, so a
// plan with a zero side must be stopped before it.
bool HasPanels(const MosaicLayout* layout) {
    return layout && layout->Width > 0 && layout->Height > 0 && !layout->Panels.empty();
}

}  // namespace

MosaicLayoutCanvas::MosaicLayoutCanvas(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // Right presses are accepted as well, so they reach mousePressEvent, where Press turns them
    // down and the event is ignored and can pass on to what lies beneath.
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setCursor(Qt::PointingHandCursor);
    setAntialiasing(true);
}

void MosaicLayoutCanvas::SetLayout(const MosaicLayoutValue& layout) {
    // Two values are equal when they point to the same plan object. Changing a plan in place and
    // setting it again therefore neither signals nor repaints; a new plan object is needed.
    if (layout == layout_) return;
    layout_ = layout;
    emit layoutChanged();
    update();
}

// The index is stored without a range check, because the plan and the selection may arrive in
// either order. PaintTo treats an index outside the plan as no selection.
void MosaicLayoutCanvas::SetSelectedPanelIndex(int index) {
    if (index == selected_) return;
    selected_ = index;
    emit selectedPanelIndexChanged();
    update();
}

MosaicLayoutCanvas::Metrics MosaicLayoutCanvas::GetMetrics(const MosaicLayout& layout, double W, double H) {
    // 84 is the 42-unit margin on both sides, and the floor of 32 keeps the scale positive in a
    // tiny control. A 4000 × 1000 plan in 884 × 484 has 800 × 400 to fill: the scale is min(0.2,
    // 0.4) = 0.2, so it is drawn 800 × 200 at offset (42, 142).
    const double availableW = std::max(W - 84, 32.0), availableH = std::max(H - 84, 32.0);
    Metrics m;
    m.Scale = std::min(availableW / layout.Width, availableH / layout.Height);
    m.OffsetX = (W - layout.Width * m.Scale) / 2;
    m.OffsetY = (H - layout.Height * m.Scale) / 2;
    return m;
}

bool MosaicLayoutCanvas::PointInQuad(const QList<QPointF>& points, double x, double y) {
    // Even-odd test: counts how many edges a ray towards larger x crosses, and an odd count means
    // inside. Starting j at the last point closes the outline, and an empty list gives false.
    bool inside = false;
    const qsizetype n = points.size();
    for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
        const QPointF& pi = points[i];
        const QPointF& pj = points[j];
        // Using the same strict comparison at both ends counts a corner shared by two edges once,
        // and it leaves out horizontal edges before the division by their zero height.
        if ((y < pi.y()) != (y < pj.y()) && x < (pj.x() - pi.x()) * (y - pi.y()) / (pj.y() - pi.y() + 1e-12) + pi.x())
            inside = !inside;
    }
    return inside;
}

QString MosaicLayoutCanvas::FormatRa(double degrees) {
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360;
    // An infinite input has become NaN in fmod. It is set to zero here because converting NaN to
    // an integer below would be undefined.
    if (!std::isfinite(a)) a = 0;
    // Round the whole time to seconds first, so that 59.6 s carries into the minute.
    int64_t seconds = int64_t(std::floor(a * 240 + 0.5));
    // Rounding can reach a full day: 359.999° is 86399.76 s, rounds to 86400 and wraps to
    // 00h00m00s. With 240 seconds to a degree, 83.633° gives 20072 s, which reads 05h34m32s.
    seconds %= 86400;
    const int64_t h = seconds / 3600, m = (seconds % 3600) / 60, s = seconds % 60;
    return Formatted(double(h), "00") + QStringLiteral("h") + Formatted(double(m), "00") + QStringLiteral("m") +
           Formatted(double(s), "00") + QStringLiteral("s");
}

QString MosaicLayoutCanvas::FormatDec(double degrees) {
    // The sign is taken before the absolute value, so −0.5° keeps its minus and reads -00°30′
    // although its whole degrees are zero. Minutes are cut off, not rounded, so they stay below 60
    // and need no carry.
    const QString sign = degrees >= 0 ? QStringLiteral("+") : QStringLiteral("-");
    const double a = std::fabs(degrees);
    const double whole = std::floor(a);
    const double minutes = std::floor((a - whole) * 60);
    return sign + Formatted(whole, "00") + QStringLiteral("°") + Formatted(minutes, "00") + QStringLiteral("′");
}

int MosaicLayoutCanvas::NearestPanelAt(const engine::stacking::PanelList& panels, double x, double y) {
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < panels.size(); ++i) {
        const auto& p = panels[i];
        // Null panels and those without a four-corner footprint are passed over, but they still
        // count in the index, so the result stays an index into the given list.
        if (!p || p->Footprint.size() != 4) continue;
        const QList<QPointF> corners = CornersOf(*p);
        if (!PointInQuad(corners, x, y)) continue;
        double cx = 0, cy = 0;
        for (const auto& c : corners) {
            cx += c.x() / 4;
            cy += c.y() / 4;
        }
        const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        // Where panels overlap, several footprints hold the point and the nearest centre decides.
        // The strict comparison keeps the earlier panel on a tie.
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

int MosaicLayoutCanvas::HitTest(const MosaicLayout& layout, double W, double H, double px, double py) {
    const Metrics m = GetMetrics(layout, W, H);
    // Undoes the mapping of PaintTo, so W and H must be the size that was painted. With offset 42
    // and scale 0.2, a press at 242 is mosaic pixel 1000.
    return NearestPanelAt(layout.Panels, (px - m.OffsetX) / m.Scale, (py - m.OffsetY) / m.Scale);
}

bool MosaicLayoutCanvas::Press(Qt::MouseButton button, QPointF position) {
    const MosaicLayout* layout = layout_.Layout().get();
    if (button != Qt::LeftButton || !HasPanels(layout)) return false;
    const int hit = HitTest(*layout, width(), height(), position.x(), position.y());
    // A press beside the panels still counts as taken and emits −1, which lets the receiver clear
    // its selection.
    emit panelClicked(hit == selected_ ? -1 : hit);
    return true;
}

void MosaicLayoutCanvas::mousePressEvent(QMouseEvent* event) {
    if (Press(event->button(), event->position())) event->accept();
    else event->ignore();
}

void MosaicLayoutCanvas::paint(QPainter* painter) { PaintTo(*painter, width(), height()); }

QImage MosaicLayoutCanvas::Render(int w, int h) const {
    // An image needs at least one pixel a side. PaintTo gets the requested size, though, and
    // leaves the image transparent for a side of 10 or less.
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintTo(painter, w, h);
    return image;
}

QString MosaicLayoutCanvas::PositionLine(const MosaicPanel& panel) {
    if (!panel.HasSkyPosition()) return {};
    return QStringLiteral("RA ") + FormatRa(panel.Plate->RaDeg) + QStringLiteral(" · Dec ") + FormatDec(panel.Plate->DecDeg);
}

QString MosaicLayoutCanvas::SummaryLine(const MosaicLayout& layout) {
    const QString size = QStringLiteral("Sky Footprint: ") + QString::number(layout.Width) + QStringLiteral(" × ") +
                         QString::number(layout.Height) + QStringLiteral(" px");
    // Around a stand-in position the canvas has a shape but no place, field or scale on the sky.
    if (layout.IsProvisional)
        return size + QStringLiteral("  ·  Panels placed by their stars: no sky position or scale");
    // Radians per pixel to arcseconds per pixel: a scale of 0.00001 rad reads 2.06″/px.
    const double arcsec = layout.ScaleRad * 180 / std::numbers::pi * 3600;
    return size + QStringLiteral("  (") + Formatted(layout.FovWidthDeg(), "0.00") + QStringLiteral("° × ") +
           Formatted(layout.FovHeightDeg(), "0.00") + QStringLiteral("° · ") + Formatted(arcsec, "0.00") +
           QStringLiteral("″/px)  ·  Center RA ") + FormatRa(layout.RaRad * 180 / std::numbers::pi) +
           QStringLiteral("  Dec ") + FormatDec(layout.DecRad * 180 / std::numbers::pi);
}

void MosaicLayoutCanvas::PaintTo(QPainter& painter, double W, double H) const {
    if (W <= 10 || H <= 10) return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Rgb(0x07090D));
    painter.drawRoundedRect(QRectF(0, 0, W, H), 10, 10);

    const MosaicLayout* layout = layout_.Layout().get();
    // Kept before any change: the fonts below start from this copy, so the size or weight of one
    // text does not carry over into the next.
    QFont base = painter.font();
    if (!HasPanels(layout)) {
        QFont f = base;
        f.setPixelSize(13);
        painter.setFont(f);
        const QString text = QStringLiteral(
            "Add two or more stacked FITS/XISF panel files on the left to preview their sky footprints and overlaps.");
        // Wrapped within the canvas, centred: a narrow canvas must not cut the sentence off.
        const QRectF box(16, 16, std::max(W - 32, 1.0), std::max(H - 32, 1.0));
        painter.setPen(Rgb(0x8B96A3));
        painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
        return;
    }

    const Metrics m = GetMetrics(*layout, W, H);
    const double fw = layout->Width * m.Scale, fh = layout->Height * m.Scale;
    {
        QPen pen(Rgb(0x2A3648), 1.5);
        pen.setDashPattern({2, 2});  // in thickness units: dashes and gaps twice the thickness
        pen.setDashOffset(1);
        painter.setPen(pen);
        painter.setBrush(Rgb(0x0D121A));
        painter.drawRoundedRect(QRectF(m.OffsetX, m.OffsetY, fw, fh), 4, 4);
    }
    painter.setPen(QPen(Rgb(0x5AAAD2, 40), 1));
    for (int k = 1; k <= 3; ++k) {
        const double x = m.OffsetX + fw * k / 4, y = m.OffsetY + fh * k / 4;
        painter.drawLine(QPointF(x, m.OffsetY), QPointF(x, m.OffsetY + fh));
        painter.drawLine(QPointF(m.OffsetX, y), QPointF(m.OffsetX + fw, y));
    }

    const int count = int(layout->Panels.size());
    // A selection left over from a longer plan counts as none. Otherwise the panels would be
    // dimmed with nothing standing out.
    const bool hasSelection = selected_ >= 0 && selected_ < count;
    auto drawPanel = [&](int i) {
        const auto& panel = layout->Panels[size_t(i)];
        // Skipping here leaves the numbering alone: colour and number come from the index in the
        // plan, not from a count of drawn panels.
        if (!panel || panel->Footprint.size() != 4) return;
        const bool selected = hasSelection && i == selected_;
        const QRgb c = kPalette[i % 6];
        QPolygonF quad;
        for (const auto& corner : panel->Footprint)
            quad << QPointF(m.OffsetX + corner[0] * m.Scale, m.OffsetY + corner[1] * m.Scale);
        // The wide, half-transparent outline goes down first, so that the narrower coloured line
        // drawn next covers its middle and leaves a glow on both sides.
        if (selected) {
            painter.setPen(QPen(Rgb(0xFFFFFF, 95), 6));
            painter.setBrush(Qt::NoBrush);
            painter.drawPolygon(quad);
        }
        // Three states: the selected panel is strongest, the others fade while there is a
        // selection, and without one they share a middle strength. Fill alpha is 110, 24 or 48.
        const int fillAlpha = selected ? 110 : hasSelection ? 24 : 48;
        const int lineAlpha = selected ? 255 : hasSelection ? 120 : 220;
        painter.setPen(QPen(Rgb(c, lineAlpha), selected ? 3.2 : 1.8));
        painter.setBrush(Rgb(c, fillAlpha));
        painter.drawPolygon(quad);
        if (selected) {
            painter.setPen(QPen(Rgb(c), 1.5));
            painter.setBrush(Rgb(0xFFFFFF));
            for (const QPointF& p : quad) painter.drawRect(QRectF(p.x() - 4.5, p.y() - 4.5, 9, 9));
        }

        // The label box on the mean of the corners.
        double cx = 0, cy = 0;
        for (const QPointF& p : quad) {
            cx += p.x() / 4;
            cy += p.y() / 4;
        }
        QFont first = base;
        first.setPixelSize(selected ? 13 : 12);  // 12.5 and 11.5 units, to whole pixels
        first.setWeight(selected ? QFont::Bold : QFont::DemiBold);
        const QString line1 = QStringLiteral("#") + QString::number(i + 1) + QStringLiteral("  ") +
                              QString::fromStdString(panel->Name);
        // Measured on the canvas's own device, as the text is drawn: the toolkit's screen metrics
        // can be a few pixels narrower and cut the box inside its second line.
        const QFontMetricsF fm1(first, painter.device());
        QFont second = base;
        second.setPixelSize(10);
        const QFontMetricsF fm2(second, painter.device());
        const QString line2 = PositionLine(*panel);
        // The wider of the two lines plus 8 on each side. A panel without a sky position has no
        // second line, and the box then shrinks to one line.
        const double boxW = std::max(fm1.horizontalAdvance(line1), line2.isEmpty() ? 0.0 : fm2.horizontalAdvance(line2)) + 16;
        const double boxH = fm1.height() + (line2.isEmpty() ? 0.0 : fm2.height() + 2) + 8;
        const QRectF box(cx - boxW / 2, cy - boxH / 2, boxW, boxH);
        painter.setBrush(selected ? Rgb(0x162234, 245) : Rgb(0x0E131B, 200));
        painter.setPen(selected ? QPen(Rgb(0xFFFFFF), 2) : QPen(Rgb(c), 1.2));
        painter.drawRoundedRect(box, 5, 5);
        painter.setFont(first);
        painter.setPen(selected ? Rgb(0xFFFFFF) : Rgb(0xFFFFFF, hasSelection ? 185 : 255));
        const double top1 = box.top() + 4;
        // Text drawn at a point sits on its baseline, so the ascent is added to get from the top
        // of the line to that baseline.
        painter.drawText(QPointF(cx - fm1.horizontalAdvance(line1) / 2, top1 + fm1.ascent()), line1);
        if (!line2.isEmpty()) {
            painter.setFont(second);
            painter.setPen(Rgb(0x9FC2DC, !selected && hasSelection ? 145 : 215));
            const double top2 = top1 + fm1.height() + 1;
            painter.drawText(QPointF(cx - fm2.horizontalAdvance(line2) / 2, top2 + fm2.ascent()), line2);
        }
    };
    // Drawn in two passes so that the selected panel, with its handles and label, lies over its
    // neighbours. Later panels cover earlier ones otherwise.
    for (int i = 0; i < count; ++i)
        if (!(hasSelection && i == selected_)) drawPanel(i);
    if (hasSelection) drawPanel(selected_);

    QFont summaryFont = base;
    summaryFont.setPixelSize(12);
    painter.setFont(summaryFont);
    painter.setPen(Rgb(0x9FC2DC));
    const QString summary = SummaryLine(*layout);
    const QFontMetricsF fs(summaryFont, painter.device());
    // Too wide for the canvas, the line breaks before the centre; the size line then sits a line
    // higher, as much as the canvas leaves above the footprints.
    const double room = width() - m.OffsetX - 4;
    // Finds the wide separator with two spaces on either side, five characters in all, which is
    // why the second part starts at split + 5. The dot between field and scale has single spaces
    // and does not match.
    const int split = summary.indexOf(QStringLiteral("  ·  "));
    if (fs.horizontalAdvance(summary) <= room || split < 0) {
        painter.drawText(QPointF(m.OffsetX, std::max(m.OffsetY - 22, 8.0) + fs.ascent()), summary);
    } else {
        const double top = std::max(m.OffsetY - 22 - fs.height(), 4.0);
        painter.drawText(QPointF(m.OffsetX, top + fs.ascent()), fs.elidedText(summary.left(split), Qt::ElideRight, room));
        painter.drawText(QPointF(m.OffsetX, top + fs.height() + fs.ascent()),
                         fs.elidedText(summary.mid(split + 5), Qt::ElideRight, room));
    }
}

}  // namespace halvora::app
