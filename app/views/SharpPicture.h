#pragma once
// A small picture enlarged without smoothing, so each of its pixels stays a sharp square: the star
// profile and the region tiles are a few dozen pixels across and blur into nothing when smoothed.
// Aspect kept, centred in the box.
#include <QImage>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

class SharpPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A QImage in a variant (QML's tools know no QImage type); anything else shows nothing.
    Q_PROPERTY(QVariant image READ ImageValue WRITE SetImageValue NOTIFY imageChanged)

public:
    explicit SharpPicture(QQuickItem* parent = nullptr);
    QVariant ImageValue() const { return QVariant::fromValue(image_); }
    void SetImageValue(const QVariant& value);
    void paint(QPainter* painter) override;
    // Where the picture lands in a box of `box`: scaled to fit, aspect kept, centred.
    static QRectF Placement(QSize picture, QSizeF box);

signals:
    void imageChanged();

private:
    QImage image_;
};

}  // namespace halvora::app::views
