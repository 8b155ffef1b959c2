/*
 * Keeps the picture as given next to the copy to draw, which is mapped once when the picture is
 * set, and paints that copy scaled into the item's box.
 */
#include "views/CardPicture.h"

#include <QPainter>

#include "shell/NightVision.h"

namespace halvora::app::views {

QImage CardPicture::ForScreen(QImage image) {
    if (image.isNull() || !NightVision::Enabled()) return image;
    // The loop below needs one 32-bit value per pixel, which this format guarantees.
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] = NightVision::Map(row[x]);
    }
    return image;
}

void CardPicture::SetImageValue(const QVariant& value) {
    const QImage image = value.value<QImage>();
    // Compares with the unmapped picture, since mapping gives the drawn copy another cache key.
    if (image.cacheKey() == given_.cacheKey() && image.isNull() == given_.isNull()) return;
    given_ = image;
    // Every colour drawn passes the night palette, card pictures too, whoever decoded them.
    image_ = ForScreen(image);
    update();
    emit imageChanged();
}

void CardPicture::SetCrop(bool value) {
    if (value == crop_) return;
    crop_ = value;
    update();
    emit cropChanged();
}

// A 400x200 picture in a 100x100 box lands as 100x50 at y 25 when fitted, and as 200x100 at x -50
// when cropped.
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
