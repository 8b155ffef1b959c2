/*
 * Paints a QImage as large as the item allows, with smoothing off both on the item and on the
 * painter.
 */
#include "SharpPicture.h"

#include <algorithm>

#include <QPainter>

namespace halvora::app::views {

SharpPicture::SharpPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    setSmooth(false);
}

void SharpPicture::SetImageValue(const QVariant& value) {
    QImage image = value.value<QImage>();
    // Copies of a QImage share its cache key, so setting the same picture again is noticed without
    // comparing pixels and causes no repaint.
    if (image.cacheKey() == image_.cacheKey() && image.isNull() == image_.isNull()) return;
    image_ = std::move(image);
    setImplicitSize(image_.width(), image_.height());
    update();
    emit imageChanged();
}

QRectF SharpPicture::Placement(QSize picture, QSizeF box) {
    if (picture.isEmpty() || box.isEmpty()) return {};
    // The tighter side sets the scale: 20 x 10 in a 100 x 100 box gives 5, so 100 x 50 at (0, 25).
    const double scale = std::min(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    return {(box.width() - size.width()) / 2, (box.height() - size.height()) / 2, size.width(), size.height()};
}

void SharpPicture::paint(QPainter* painter) {
    const QRectF target = Placement(image_.size(), size());
    if (target.isEmpty()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, image_);
}

}  // namespace halvora::app::views
