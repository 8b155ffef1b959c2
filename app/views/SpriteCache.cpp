/*
 * Keeps rendered marks in one process-wide cache, looked up by a text key and bounded by memory.
 * Get returns a stored picture or draws and stores a new one; Ring builds its keys and blits on
 * top of that. CanBlit decides whether a sprite may stand in for direct drawing. Every access to
 * the cache holds the one mutex, but drawing happens outside it.
 */
#include "views/SpriteCache.h"

#include <cmath>
#include <mutex>

#include <QCache>

namespace halvora::app::views {

namespace {
std::mutex lock;
// About 32 MB of sprites: thousands of labels, far more than one sky shows.
QCache<QString, QImage> sprites(32 * 1024);
}  // namespace

QImage SpriteCache::Get(const QString& key, QSizeF size, qreal ratio, const std::function<void(QPainter&)>& draw) {
    {
        std::lock_guard guard(lock);
        // The copy is made under the lock because another thread's insert may evict and delete the
        // cached object. The key alone decides a match, so it must carry whatever changes the
        // drawing, the ratio included.
        if (const QImage* found = sprites.object(key)) return *found;
    }
    QImage image(std::max(1, static_cast<int>(std::ceil(size.width() * ratio))),
                 std::max(1, static_cast<int>(std::ceil(size.height() * ratio))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The scope ends the painter before the image is copied. No lock is held, so two threads
        // may draw the same key at once; the later insert replaces the earlier.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        draw(painter);
    }
    std::lock_guard guard(lock);
    // The cache owns the new image and counts its cost in KB: 64 by 64 pixels cost 16. The minimum
    // of 1 keeps tiny sprites from being free and growing without bound.
    sprites.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

void SpriteCache::Clear() {
    std::lock_guard guard(lock);
    sprites.clear();
}

bool SpriteCache::CanBlit(const QPainter& painter) {
    const QTransform t = painter.transform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
}

void SpriteCache::Ring(QPainter& painter, QPointF centre, double diameter, const QPen& pen) {
    const QTransform t = painter.transform();
    if (!CanBlit(painter) && t.type() == QTransform::TxScale && t.m11() == t.m22() && t.m11() > 0 &&
        painter.device()->devicePixelRatioF() == 1) {
        // Scaled evenly (a picture exported at full size): the ring is drawn at its size in
        // device pixels and blitted unscaled, which stroking thousands of curves cannot match.
        QPen scaled = pen;
        if (!pen.isCosmetic()) scaled.setWidthF(pen.widthF() * t.m11());
        // With the transform cleared, the inner call can blit. At scale 2, a ring of diameter 8
        // and pen 1.5 becomes diameter 16 and pen 3.
        painter.setWorldTransform(QTransform());
        Ring(painter, t.map(centre), diameter * t.m11(), scaled);
        painter.setWorldTransform(t);
        return;
    }
    if (!CanBlit(painter)) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, diameter / 2, diameter / 2);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The centre's whole device pixel and its phase inside it, in quarters.
    const double dx = centre.x() * ratio, dy = centre.y() * ratio;
    const double wx = std::floor(dx), wy = std::floor(dy);
    // At ratio 1 a centre at x = 10.3 has phase 1 and is drawn at 10.375, the middle of that
    // quarter. The error is at most an eighth of a device pixel, and 16 sprites cover every phase.
    const int qx = static_cast<int>(std::floor((dx - wx) * 4)), qy = static_cast<int>(std::floor((dy - wy) * 4));
    const double reach = std::ceil(diameter / 2 + pen.widthF() + 2);
    const QString key = QStringLiteral("ring %1 %2 %3 %4 %5 %6")
                            .arg(diameter)
                            .arg(pen.widthF())
                            .arg(pen.color().rgba())
                            .arg(ratio)
                            .arg(qx)
                            .arg(qy);
    const QImage sprite = SpriteCache::Get(key, QSizeF(2 * reach, 2 * reach), ratio, [&](QPainter& p) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPointF at(reach + (qx + 0.5) / 4 / ratio, reach + (qy + 0.5) / 4 / ratio);
        p.drawEllipse(at, diameter / 2, diameter / 2);
    });
    painter.drawImage(QPointF(wx / ratio - reach, wy / ratio - reach), sprite);
}

}  // namespace halvora::app::views
