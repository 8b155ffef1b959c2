#pragma once
// A library card's picture: a QImage drawn either whole inside its box (letterboxed, the mosaic
// cards) or filling the box with the overflow cropped (the stack and project cards), smoothly
// scaled. Draws nothing without a picture.
#include <QImage>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

class CardPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A QImage in a variant (QML's tools know no QImage type); anything else shows nothing.
    Q_PROPERTY(QVariant image READ ImageValue WRITE SetImageValue NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ HasImage NOTIFY imageChanged)
    // True: fill the box and crop; false: fit the whole picture inside it.
    Q_PROPERTY(bool crop READ Crop WRITE SetCrop NOTIFY cropChanged)

public:
    explicit CardPicture(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {}
    QVariant ImageValue() const { return QVariant::fromValue(given_); }
    void SetImageValue(const QVariant& value);
    bool HasImage() const { return !image_.isNull(); }
    bool Crop() const { return crop_; }
    void SetCrop(bool value);
    // Where the picture lands in a box of `box` size.
    // The picture as drawn: through the night palette while it is on.
    static QImage ForScreen(QImage image);
    static QRectF Target(const QSizeF& picture, const QSizeF& box, bool crop);
    void paint(QPainter* painter) override;

signals:
    void imageChanged();
    void cropChanged();

private:
    QImage given_, image_;
    bool crop_ = false;
};

}  // namespace halvora::app::views
