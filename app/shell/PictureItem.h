#pragma once
// The one way rendered pictures reach QML in this application: a painted item holding a shared
// QImage (frame thumbnails, star profiles, previews). View models hand out QImages that already
// went through NightVision.MapBgra; the item only scales them into its box (aspect kept, centred,
// smooth), so a picture is never copied on its way to the screen. There is no image provider:
// pictures change with the view model's state, not with a URL, and need no cache of their own.
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class PictureItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A QImage (held in a variant: QML's tools know no QImage type); anything else shows nothing.
    Q_PROPERTY(QVariant image READ ImageValue WRITE SetImageValue NOTIFY imageChanged)
    // True while an image is held (QML shows a placeholder otherwise).
    Q_PROPERTY(bool hasImage READ HasImage NOTIFY imageChanged)
    // The held image's size in pixels (0 × 0 without one), for a box that takes the image's shape.
    Q_PROPERTY(QSize imageSize READ ImageSize NOTIFY imageChanged)
    // Fills the whole box, aspect kept, cutting what overflows (a tile's thumbnail); else fits.
    Q_PROPERTY(bool fill READ Fill WRITE SetFill NOTIFY fillChanged)

public:
    explicit PictureItem(QQuickItem* parent = nullptr);
    const QImage& Image() const { return image_; }
    void SetImage(const QImage& image);
    QVariant ImageValue() const { return QVariant::fromValue(image_); }
    void SetImageValue(const QVariant& value) { SetImage(value.value<QImage>()); }
    bool HasImage() const { return !image_.isNull(); }
    QSize ImageSize() const { return image_.size(); }
    bool Fill() const { return fill_; }
    void SetFill(bool value);
    // Where the picture is drawn in a box of this size: fitted inside it, or filling it.
    static QRectF Target(QSizeF picture, QSizeF box, bool fill);
    void paint(QPainter* painter) override;

signals:
    void imageChanged();
    void fillChanged();

private:
    QImage image_;
    bool fill_ = false;
};

}  // namespace halvora::app
