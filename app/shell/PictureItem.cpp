/*
 * The setters store, request a repaint and signal only on a change; paint works out the target
 * rectangle from the item's current size.
 */
#include "shell/PictureItem.h"

#include <QPainter>

namespace halvora::app {

PictureItem::PictureItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void PictureItem::SetImage(const QImage& image) {
    // Compares identity, not pixels: a shared copy of the held image is ignored, an equal picture
    // built separately counts as new.
    if (image.cacheKey() == image_.cacheKey() && image.isNull() == image_.isNull()) return;
    image_ = image;
    update();
    emit imageChanged();
}

void PictureItem::SetFill(bool value) {
    if (fill_ == value) return;
    fill_ = value;
    update();
    emit fillChanged();
}

// A 200 × 100 picture in a 100 × 100 box is drawn 100 × 50 at (0, 25) when fitted, and 200 × 100
// at (-50, 0) when filling.
QRectF PictureItem::Target(QSizeF picture, QSizeF box, bool fill) {
    const QSizeF scaled = picture.scaled(box, fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return {QPointF((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2), scaled};
}

void PictureItem::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const QSizeF box(width(), height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (fill_) painter->setClipRect(QRectF(QPointF(0, 0), box));
    painter->drawImage(Target(QSizeF(image_.size()), box, fill_), image_);
}

}  // namespace halvora::app
