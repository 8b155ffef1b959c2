/*
 * Repaints when the card is swapped or its thumbnail changes, and asks the card for the image on
 * every paint.
 */
#include "projects/ProjectThumbnail.h"

#include <QPainter>

namespace halvora::app {

void ProjectThumbnail::SetCard(ProjectCard* card) {
    if (card == card_) return;
    // Otherwise changes of the previous card would still repaint this item.
    QObject::disconnect(connection_);
    card_ = card;
    if (card_) connection_ = connect(card_, &ProjectCard::ThumbnailChanged, this, [this] { update(); });
    emit CardChanged();
    update();
}

void ProjectThumbnail::paint(QPainter* painter) {
    const QImage image_ = Image();
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    // The larger ratio covers both sides: a 400x200 image in a 100x100 box scales by 0.5 to
    // 200x100, and the target starts at x = -50.
    const double scale = std::max(width() / image_.width(), height() / image_.height());
    const QSizeF drawn(image_.width() * scale, image_.height() * scale);
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setClipRect(QRectF(0, 0, width(), height()));
    painter->drawImage(target, image_);
}

}  // namespace halvora::app
