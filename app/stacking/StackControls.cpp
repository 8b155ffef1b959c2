/*
 * Paints the outline of a crop rectangle and a square plot of frame shifts, as two controls whose
 * setters store state and ask Qt for a repaint. The outline is kept in picture fractions and
 * turned into screen positions at paint time from the last bitmap size and view, so those setters
 * may be called in any order. The plot unpacks its list of maps into plain points for each paint
 * and scales them to the largest shift. Pens, colours and the font are function statics, built on
 * first use and shared between instances.
 */
#include "app/stacking/StackControls.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include "shell/NightVision.h"

namespace halvora::app {

// ---- crop marker ----

namespace {

// Goes under the amber stroke: alpha 0xCC is 204 of 255, so 80 % black. At 3.5 wide against 1.6 it
// shows 0.95 units on either side of the bright line.
const QPen& UnderPen() {
    static const QPen pen = [] {
        QPen p(NightVision::Map(QColor::fromRgba(0xCC000000u)), 3.5);
        p.setCapStyle(Qt::FlatCap);
        p.setJoinStyle(Qt::MiterJoin);
        return p;
    }();
    return pen;
}

const QPen& OverPen() {
    static const QPen pen = [] {
        QPen p(NightVision::Map(QColor(0xFF, 0xD2, 0x5A)), 1.6);
        p.setCapStyle(Qt::FlatCap);
        p.setJoinStyle(Qt::MiterJoin);
        return p;
    }();
    return pen;
}

}  // namespace

CropMarker::CropMarker(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // Pointer input passes through to the picture below.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

QRectF CropMarker::Rect() const {
    if (!rect_) return {};
    return QRectF(QPointF(rect_->U0, rect_->V0), QPointF(rect_->U1, rect_->V1));
}

void CropMarker::SetRect(const QRectF& rect) {
    // A rectangle without positive width and height counts as no rectangle, so Rect() then returns
    // a null one and not the value passed in.
    if (rect.isNull() || rect.isEmpty()) SetRect(std::nullopt);
    else SetRect(engine::stacking::CropMarkerRect{rect.left(), rect.top(), rect.right(), rect.bottom()});
}

void CropMarker::SetRect(const std::optional<engine::stacking::CropMarkerRect>& rect) {
    if (rect_ == rect) return;
    rect_ = rect;
    emit RectChanged();
    Redraw();
}

void CropMarker::SetBitmap(double width, double height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    Redraw();
}

void CropMarker::SetView(double zoom, double offsetX, double offsetY) {
    zoom_ = zoom;
    offsetX_ = offsetX;
    offsetY_ = offsetY;
    // The view is stored even without a rectangle, so one that is set later lands in the right
    // place.
    if (rect_) Redraw();
}

void CropMarker::Redraw() {
    ++redraws_;
    update();
}

void CropMarker::paint(QPainter* painter) {
    if (!rect_ || width_ <= 0) return;
    // Fraction to picture pixel to screen unit: U0 = 0.25 on a picture 4000 wide at zoom 0.5 and
    // offset 10 gives 0.25 * 4000 * 0.5 + 10 = 510.
    const QPointF a(rect_->U0 * width_ * zoom_ + offsetX_, rect_->V0 * height_ * zoom_ + offsetY_);
    const QPointF b(rect_->U1 * width_ * zoom_ + offsetX_, rect_->V1 * height_ * zoom_ + offsetY_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(UnderPen());
    painter->drawRect(QRectF(a, b));
    painter->setPen(OverPen());
    painter->drawRect(QRectF(a, b));
}

// ---- drift plot ----

namespace {

const QColor& Accent() {
    static const QColor c = NightVision::Map(QColor(0xA4, 0x8B, 0xE6));
    return c;
}
const QColor& Grid() {
    static const QColor c = NightVision::Map(QColor(0x2A, 0x33, 0x40));
    return c;
}
const QColor& TextColour() {
    static const QColor c = NightVision::Map(QColor(0x9A, 0xA6, 0xB4));
    return c;
}
const QFont& PlotFont() {
    static const QFont f = [] {
        QFont font;
        font.setWeight(QFont::Normal);
        font.setStyle(QFont::StyleNormal);
        font.setStretch(QFont::Unstretched);
        font.setPixelSize(10);
        return font;
    }();
    return f;
}

struct Point {
    double X = 0, Y = 0, Rotation = 0;
};

std::vector<Point> PointsOf(const QVariantList& list) {
    std::vector<Point> points;
    // A missing key reads as 0, so each map still yields a point and indexes keep matching the
    // caller's list.
    for (const QVariant& v : list) {
        const QVariantMap m = v.toMap();
        points.push_back({m.value(QStringLiteral("X")).toDouble(), m.value(QStringLiteral("Y")).toDouble(),
                          m.value(QStringLiteral("Rotation")).toDouble()});
    }
    return points;
}

double RangeOf(const std::vector<Point>& points) {
    // The floor of 2 pixels keeps a tiny drift from being blown up to fill the plot, and keeps
    // paint() from dividing by zero.
    double range = 2;
    for (const auto& p : points) range = std::max({range, std::fabs(p.X), std::fabs(p.Y)});
    return range;
}

}  // namespace

DriftPlot::DriftPlot(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void DriftPlot::SetPoints(const QVariantList& points) {
    // The dialog announces its members together: the same points again paint nothing.
    if (points == points_) return;
    points_ = points;
    emit PointsChanged();
    update();
}

void DriftPlot::SetCurrent(int current) {
    if (current_ == current) return;
    current_ = current;
    emit CurrentChanged();
    update();
}

double DriftPlot::Side(double width, double height) {
    if (width < 40 || height < 40) return 0;
    // The 14 units are the strip for the label: a control of 200 by 120 gets a side of min(200,
    // 106) = 106.
    return std::min(width, height - 14);
}

QString DriftPlot::Label(const QVariantList& list, int current) {
    const auto points = PointsOf(list);
    if (points.empty()) return {};
    // An index past the end falls back to the last point and a negative one means no current
    // point. paint() clamps the same way, so the white dot and the label agree.
    const int k = std::clamp(current, -1, int(points.size()) - 1);
    const QLocale locale;
    if (k < 0) return QStringLiteral("\u00B1") + locale.toString(RangeOf(points), 'f', 0) + QStringLiteral(" px");
    const Point& p = points[size_t(k)];
    const double d = std::sqrt(p.X * p.X + p.Y * p.Y);
    // A sign always, zero without one: the value as it shows with two decimals decides.
    const QString r = locale.toString(std::fabs(p.Rotation), 'f', 2);
    // 0.004 degrees rounds to 0 hundredths and shows unsigned, while -0.006 rounds to 1 and keeps
    // its minus.
    const bool zero = std::round(std::fabs(p.Rotation) * 100) == 0;
    const QString sign = zero ? QString() : (p.Rotation > 0 ? QStringLiteral("+") : locale.negativeSign());
    return locale.toString(d, 'f', 1) + QStringLiteral(" px \u00B7 ") + sign + r + QStringLiteral("\u00B0");
}

void DriftPlot::paint(QPainter* painter) {
    const auto points = PointsOf(points_);
    const double side = Side(width(), height());
    if (points.empty() || side <= 0) return;
    const double cx = width() * 0.5, half = side * 0.5, cy = half;
    // Headroom of 15 % and a 4-unit margin keep the outermost dots inside the frame: side 106 and
    // a range of 2 give 49 / 2.3, about 21.3 units per pixel, so a shift of 2 sits 42.6 from the
    // centre out of 53.
    const double range = RangeOf(points) * 1.15;
    const double scale = (half - 4) / range;
    const auto at = [&](const Point& p) { return QPointF(cx + p.X * scale, cy + p.Y * scale); };
    painter->setRenderHint(QPainter::Antialiasing);

    painter->setPen(QPen(Grid(), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(cx - half, 0, side, side), 4, 4);
    painter->drawLine(QPointF(cx - half, cy), QPointF(cx + half, cy));
    painter->drawLine(QPointF(cx, 0), QPointF(cx, side));

    const size_t n = points.size();
    for (size_t i = 1; i < n; ++i) {
        QColor c = Accent();
        c.setAlphaF(float(double(i) / double(n) * 0.45 + 0.15));
        painter->setPen(QPen(c, 1));
        painter->drawLine(at(points[i - 1]), at(points[i]));
    }
    painter->setPen(Qt::NoPen);
    for (size_t i = 0; i < n; ++i) {
        QColor c = Accent();
        // Of 10 dots the first gets 0.415 and the last 1.0; the min holds back a sum that rounding
        // lifts above 1.
        c.setAlphaF(float(std::min(1.0, double(i + 1) * 0.65 / double(n) + 0.35)));
        painter->setBrush(c);
        painter->drawEllipse(at(points[i]), 2.2, 2.2);
    }
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(TextColour(), 1));
    painter->drawEllipse(QPointF(cx, cy), 3.5, 3.5);

    const int k = std::clamp(current_, -1, int(n) - 1);
    if (k >= 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(NightVision::White());
        painter->drawEllipse(at(points[size_t(k)]), 3.5, 3.5);
    }
    const QString label = Label(points_, current_);
    painter->setFont(PlotFont());
    painter->setPen(TextColour());
    const QFontMetricsF metrics(PlotFont());
    const double w = metrics.horizontalAdvance(label);
    // drawText places the baseline, so the ascent is added to put the top of the text one unit
    // below the square.
    painter->drawText(QPointF(cx - w * 0.5, side + 1 + metrics.ascent()), label);
}

}  // namespace halvora::app
