#pragma once
// Small pictures of marks and labels that repaint after repaint draw the same way (a label's
// outlined text, a ring of a given size and colour). Painting one is a blit; hover and pan
// repaint the whole overlay, so this keeps them within a frame. Shared by every overlay, safe
// from any thread (painted items may paint on the render thread).
#include <functional>

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QString>

namespace halvora::app::views {

class SpriteCache {
public:
    // The picture for `key`, made by `draw` (into a transparent picture of `size` logical pixels
    // at `ratio` device pixels each) the first time the key is asked for.
    static QImage Get(const QString& key, QSizeF size, qreal ratio, const std::function<void(QPainter&)>& draw);
    // Whether the painter maps logical pixels to whole device pixels without turning or scaling
    // beyond its device's ratio, so a sprite blit lands exactly where drawing would.
    static bool CanBlit(const QPainter& painter);
    // Drops every sprite (measurements of a first paint).
    static void Clear();
    // A stroked circle of `diameter` centred at `centre`, through a sprite drawn at the centre's
    // quarter-pixel phase (or drawn directly where sprites cannot be used).
    static void Ring(QPainter& painter, QPointF centre, double diameter, const QPen& pen);
};

}  // namespace halvora::app::views
