/*
 * Draws a tone curve over a histogram and lets the mouse reshape it. Press finds or adds a point
 * and stores its index in dragIndex_, moves then act on that index, and release clears it. User
 * changes go through Edit, which calls SetCurve and then emits curveEdited, while a curve set from
 * outside emits only curveChanged. Painting and hit testing share the mapping in Plot and
 * ToScreen, so points are grabbed where they are drawn.
 */
#include "app/edit/CurveEditor.h"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "shell/NightVision.h"

namespace halvora::app {
namespace {

struct CurveInk {
    QColor Background = NightVision::Map(QColor(0x0B, 0x0F, 0x14));
    QColor Histogram = [] {
        QColor c = NightVision::Map(QColor(0x9A, 0xA6, 0xB4));
        c.setAlphaF(0.3f);
        return c;
    }();
    QPen Frame = QPen(NightVision::Map(QColor(0x2A, 0x33, 0x40)), 1);
    QPen Grid = QPen(NightVision::Map(QColor(0x1E, 0x26, 0x32)), 1);
    QPen Diagonal = QPen(NightVision::Map(QColor(0x2E, 0x3A, 0x48)), 1, Qt::DashLine);
};

// Built at the first paint and then reused, so these colours go through Map once, while the
// curve's own colour is mapped at each paint.
const CurveInk& Ink() {
    static const CurveInk ink;
    return ink;
}

}  // namespace

CurveEditor::CurveEditor(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
    setCursor(Qt::CrossCursor);
    setClip(false);
    setAntialiasing(true);
}

void CurveEditor::SetCurve(const ToneCurveValue& curve) {
    // An equal value stops here, so writing the same curve back causes neither a repaint nor
    // another signal.
    if (curve == curve_) return;
    curve_ = curve;
    update();
    emit curveChanged();
}
void CurveEditor::SetHistogram(const QList<int>& histogram) {
    if (histogram == histogram_) return;
    histogram_ = histogram;
    update();
    emit histogramChanged();
}
void CurveEditor::SetLineColor(const QColor& colour) {
    if (colour == lineColor_) return;
    lineColor_ = colour;
    update();
    emit lineColorChanged();
}

// The 6 pixel inset leaves room for points at the ends of the curve. The minimum of 10 keeps
// ToCurve from dividing by zero while the item has no size.
QRectF CurveEditor::Plot() const { return {6, 6, std::max(width() - 12, 10.0), std::max(height() - 12, 10.0)}; }

QPointF CurveEditor::ToScreen(double x, double y) const {
    const QRectF p = Plot();
    // Curve y grows upwards and screen y downwards. In a 212 × 112 item, (0.5, 0.25) lands at
    // (106, 81).
    return {p.x() + x * p.width(), p.y() + p.height() - y * p.height()};
}

QPointF CurveEditor::ToCurve(QPointF s) const {
    const QRectF p = Plot();
    // The clamp holds a dragged point at the plot's edge when the pointer leaves it.
    return {std::clamp((s.x() - p.x()) / p.width(), 0.0, 1.0),
            std::clamp((p.y() + p.height() - s.y()) / p.height(), 0.0, 1.0)};
}

int CurveEditor::PointAt(QPointF s) const {
    int best = -1;
    double bestDistance = 9;
    const auto& points = curve_->Points();
    for (int i = 0; i < int(points.size()); ++i) {
        const QPointF q = ToScreen(points[size_t(i)].X, points[size_t(i)].Y);
        const double d = std::hypot(q.x() - s.x(), q.y() - s.y());
        // Accepting equal distances picks the later point, which is also the one painted on top.
        if (d <= bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int CurveEditor::IndexNear(const engine::edit::ToneCurve& curve, double x) {
    int best = 0;
    double bestDistance = INFINITY;
    for (int i = 0; i < int(curve.Points().size()); ++i) {
        const double d = std::abs(curve.Points()[size_t(i)].X - x);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void CurveEditor::Edit(const ToneCurveValue& curve) {
    SetCurve(curve);
    // Emitted even when SetCurve found the curve unchanged.
    emit curveEdited();
}

void CurveEditor::mousePressEvent(QMouseEvent* event) { Press(event, 1); }
void CurveEditor::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, 2); }

void CurveEditor::Press(QMouseEvent* event, int clickCount) {
    const QPointF p = event->position();
    int hit = PointAt(p);
    const bool remove = event->button() == Qt::RightButton || (event->button() == Qt::LeftButton && clickCount == 2);
    if (!remove && event->button() != Qt::LeftButton) {
        // Ignoring the middle button passes the press on to the items below.
        event->ignore();
        return;
    }
    if (remove) {
        // The end points stay, and the test also rules out −1. The first click of a double click
        // on an empty spot has already added a point there, which the second takes away again.
        if (hit > 0 && hit < curve_.Count() - 1) Edit(curve_->WithoutPoint(hit));
        event->accept();
        return;
    }
    if (hit == -1) {
        const double x = ToCurve(p).x();
        // The new point starts on the curve at the pointer's x, and its index is then looked up in
        // the new curve. SetCurve is used instead of Edit so that curveEdited is emitted once per
        // press, by the last line.
        SetCurve(curve_->WithPoint(x, curve_->Evaluate(x)));
        hit = IndexNear(*curve_.Curve(), x);
    }
    dragIndex_ = hit;
    grabMouse();
    event->accept();
    const QPointF c = ToCurve(p);
    // The press itself already moves the point to the pointer, even if it was grabbed a few pixels
    // off.
    Edit(curve_->WithMoved(hit, c.x(), c.y()));
}

void CurveEditor::mouseMoveEvent(QMouseEvent* event) {
    // The curve can be replaced from outside during a drag, so the index is checked against the
    // present count.
    if (dragIndex_ >= 0 && dragIndex_ < curve_.Count()) {
        const QPointF c = ToCurve(event->position());
        Edit(curve_->WithMoved(dragIndex_, c.x(), c.y()));
    }
    event->accept();
}

void CurveEditor::mouseReleaseEvent(QMouseEvent* event) {
    // The base handler ignores the event, so it has to be accepted afterwards.
    QQuickPaintedItem::mouseReleaseEvent(event);
    if (dragIndex_ >= 0) {
        dragIndex_ = -1;
        ungrabMouse();
    }
    event->accept();
}

void CurveEditor::paint(QPainter* painter) {
    const CurveInk& ink = Ink();
    const QRectF P = Plot();
    painter->setPen(Qt::NoPen);
    painter->setBrush(ink.Background);
    painter->drawRoundedRect(QRectF(0, 0, width(), height()), 4, 4);

    const int n = int(histogram_.size());
    // The size is tested first because an empty list has no maximum to read. A maximum of 0 would
    // make the divisor log(1) = 0.
    const int m = n > 1 ? *std::max_element(histogram_.begin(), histogram_.end()) : 0;
    if (n > 1 && m > 0) {
        QPainterPath figure(QPointF(P.x(), P.bottom()));
        for (int i = 0; i < n; ++i) {
            // The log scale keeps small counts visible: 31 against a maximum of 999 reaches about
            // half the height. Adding 1 puts a count of 0 on the baseline.
            const double h = std::log(double(histogram_[i]) + 1) * P.height() / std::log(double(m) + 1);
            figure.lineTo(P.x() + P.width() / n * i, P.bottom() - h);
            figure.lineTo(P.x() + P.width() / n * (i + 1), P.bottom() - h);
        }
        figure.lineTo(P.right(), P.bottom());
        figure.closeSubpath();
        painter->fillPath(figure, ink.Histogram);
    }
    painter->setPen(ink.Grid);
    for (int i = 1; i <= 3; ++i) {
        const double x = P.x() + P.width() * i / 4, y = P.y() + P.height() * i / 4;
        painter->drawLine(QPointF(x, P.y()), QPointF(x, P.bottom()));
        painter->drawLine(QPointF(P.x(), y), QPointF(P.right(), y));
    }
    painter->setPen(ink.Diagonal);
    painter->drawLine(QPointF(P.x(), P.bottom()), QPointF(P.right(), P.y()));

    const QPen curvePen(NightVision::Map(lineColor_), 1.8);
    QPolygonF line;
    // 97 samples make 96 segments, about 2 pixels each on a plot 200 wide.
    for (int i = 0; i <= 96; ++i) {
        const double x = i / 96.0;
        line << ToScreen(x, curve_->Evaluate(x));
    }
    painter->setPen(curvePen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(line);
    // Filling with the background colour hides the curve inside each ring, which is still drawn
    // with the curve's pen.
    painter->setBrush(NightVision::Map(QColor(0x0B, 0x0F, 0x14)));
    for (const auto& point : curve_->Points()) painter->drawEllipse(ToScreen(point.X, point.Y), 4.5, 4.5);

    painter->setPen(ink.Frame);
    painter->setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1 pixel frame on whole pixels and keeps it inside the item.
    painter->drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 4, 4);
}

}  // namespace halvora::app
