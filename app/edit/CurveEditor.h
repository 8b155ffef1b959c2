#pragma once
// The tone-curve editor of the Look tab: one curve over the chosen channel's histogram. A click
// on the plot adds a point and drags it, a drag moves a point, a double or right click removes
// an inner one.
#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include "app/edit/ToneCurveValue.h"

namespace halvora::app {

class CurveEditor : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvora::app::ToneCurveValue curve READ Curve WRITE SetCurve NOTIFY curveChanged)
    Q_PROPERTY(QList<int> histogram READ Histogram WRITE SetHistogram NOTIFY histogramChanged)
    Q_PROPERTY(QColor lineColor READ LineColor WRITE SetLineColor NOTIFY lineColorChanged)

public:
    explicit CurveEditor(QQuickItem* parent = nullptr);

    ToneCurveValue Curve() const { return curve_; }
    void SetCurve(const ToneCurveValue& curve);
    QList<int> Histogram() const { return histogram_; }
    void SetHistogram(const QList<int>& histogram);
    QColor LineColor() const { return lineColor_; }
    void SetLineColor(const QColor& colour);

    QRectF Plot() const;
    QPointF ToScreen(double x, double y) const;
    QPointF ToCurve(QPointF screen) const;
    // The nearest point within 9 pixels (the later one of equals), or −1.
    int PointAt(QPointF screen) const;
    // The point whose x is nearest (the earlier one of equals).
    static int IndexNear(const engine::edit::ToneCurve& curve, double x);
    int DragIndex() const { return dragIndex_; }

    void paint(QPainter* painter) override;

signals:
    void curveChanged();
    void histogramChanged();
    void lineColorChanged();
    // After each edit the user makes.
    void curveEdited();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Press(QMouseEvent* event, int clickCount);
    void Edit(const ToneCurveValue& curve);

    ToneCurveValue curve_;
    QList<int> histogram_;
    QColor lineColor_ = Qt::white;
    int dragIndex_ = -1;
};

}  // namespace halvora::app
