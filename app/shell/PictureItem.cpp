#include "shell/PictureItem.h"

#include <QPainter>

namespace halvora::app {

PictureItem::PictureItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void PictureItem::SetImage(const QImage& image) {
    if (image.cacheKey() == image_.cacheKey() && image.isNull() == image_.isNull()) return;
    image_ = image;
    update();
    emit imageChanged();
}

void PictureItem::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const QSizeF box(width(), height());
    const QSizeF fitted = QSizeF(image_.size()).scaled(box, Qt::KeepAspectRatio);
    const QRectF target(QPointF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, image_);
}

}  // namespace halvora::app
