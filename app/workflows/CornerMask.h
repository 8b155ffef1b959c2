#pragma once
// Paints the outside of a rounded box in the colour behind it, so what lies under the mask (the
// review canvas) shows only within the rounded corners.
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class CornerMask : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor colour MEMBER colour_ NOTIFY changed)
    Q_PROPERTY(double radius MEMBER radius_ NOTIFY changed)

public:
    explicit CornerMask(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {
        setAcceptedMouseButtons(Qt::NoButton);
        setAntialiasing(true);
        connect(this, &CornerMask::changed, this, [this] { update(); });
    }
    void paint(QPainter* painter) override {
        QPainterPath outside;
        outside.addRect(boundingRect());
        QPainterPath inside;
        inside.addRoundedRect(boundingRect(), radius_, radius_);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(outside.subtracted(inside), colour_);
    }

signals:
    void changed();

private:
    QColor colour_;
    double radius_ = 10;
};

}  // namespace halvora::app
