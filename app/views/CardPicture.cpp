#include "views/CardPicture.h"

#include <QPainter>

namespace halvora::app::views {

void CardPicture::SetImageValue(const QVariant& value) {
    const QImage image = value.value<QImage>();
    if (image.cacheKey() == image_.cacheKey() && image.isNull() == image_.isNull()) return;
    image_ = image;
    update();
    emit imageChanged();
}

void CardPicture::SetCrop(bool value) {
    if (value == crop_) return;
    crop_ = value;
    update();
    emit cropChanged();
}

QRectF CardPicture::Target(const QSizeF& picture, const QSizeF& box, bool crop) {
    const QSizeF scaled = picture.scaled(box, crop ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return {QPointF((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2), scaled};
}

void CardPicture::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setClipRect(QRectF(0, 0, width(), height()));
    painter->drawImage(Target(QSizeF(image_.size()), QSizeF(width(), height()), crop_), image_);
}

}  // namespace halvora::app::views
