/*
 * Recomputes a floating panel's position from scratch on each change of its size, its limit, its
 * default spot or the pointer, instead of nudging the old one. All those paths end in place(),
 * which picks the wanted point, clamps it in host coordinates and then derives the height cap. A
 * drag only rewrites the chosen point, so dragStart must have succeeded before dragMove or dragEnd
 * acts.
 */
#include "views/PanelMover.h"

#include <algorithm>

#include <QTimer>

namespace halvora::app::views {

namespace {
constexpr double kKeptAbove = 120;  // of the panel, at least, above the limit's bottom
constexpr double kMinCap = 160;
}  // namespace

PanelMover::PanelMover(QObject* parent) : QObject(parent) {}

QQuickItem* PanelMover::Host() const { return panel_ ? panel_->parentItem() : nullptr; }

void PanelMover::SetPanel(QQuickItem* panel) {
    if (panel_ == panel) return;
    // The old panel's hooks go first, or its resizing would keep moving the new one.
    for (auto* hook : {&widthHook_, &heightHook_, &visibleHook_}) disconnect(*hook);
    panel_ = panel;
    if (panel_) {
        widthHook_ = connect(panel_, &QQuickItem::widthChanged, this, &PanelMover::place);
        heightHook_ = connect(panel_, &QQuickItem::heightChanged, this, &PanelMover::place);
        // A panel that just showed has not been measured yet: place it once the layout settled.
        visibleHook_ = connect(panel_, &QQuickItem::visibleChanged, this, [this] {
            if (panel_ && panel_->isVisible()) PostPlace();
        });
    }
    emit panelChanged();
    place();
}

void PanelMover::SetLimit(QQuickItem* limit) {
    if (limit_ == limit) return;
    limit_ = limit;
    emit limitChanged();
    place();
}

void PanelMover::SetDefaultSpot(const QVariant& spot) {
    if (defaultSpot_ == spot) return;
    defaultSpot_ = spot;
    emit defaultSpotChanged();
    place();
}

void PanelMover::SetCapHeight(bool value) {
    if (capHeight_ == value) return;
    capHeight_ = value;
    emit capHeightChanged();
    place();
}

void PanelMover::SetDragging(bool value) {
    if (dragging_ == value) return;
    dragging_ = value;
    emit draggingChanged();
}

void PanelMover::PostPlace() {
    // A zero timer fires once control is back in the event loop, and not at all if the mover is
    // gone by then.
    QTimer::singleShot(0, this, &PanelMover::place);
}

void PanelMover::place() {
    QQuickItem* host = Host();
    if (!host) return;
    QPointF wanted(8, 8);
    if (chosen_)
        wanted = *chosen_;
    else if (defaultSpot_.canConvert<QPointF>() && !defaultSpot_.isNull())
        wanted = defaultSpot_.toPointF();

    const double limitBottom = limit_ ? host->mapFromItem(limit_, QPointF(0, limit_->height())).y() : host->height();
    // The outer max keeps the upper bound at 0 or more when the panel is wider than the host;
    // std::clamp is undefined if its bounds cross.
    const double x = std::clamp(wanted.x(), 0.0, std::max(host->width() - panel_->width(), 0.0));
    // With the limit's bottom at 600, a panel 400 high may go down to 480, and one 50 high to 550,
    // so it stays whole.
    const double y =
        std::clamp(wanted.y(), 0.0, std::max(limitBottom - std::min(panel_->height(), kKeptAbove), 0.0));
    panel_->setPosition(QPointF(x, y));
    if (capHeight_) {
        const double cap = std::max(limitBottom - y, kMinCap);
        // A binding on maxHeight may resize the panel and re-enter here through heightHook_; the
        // comparison ends that loop.
        if (cap != maxHeight_) {
            maxHeight_ = cap;
            emit maxHeightChanged();
        }
    }
}

bool PanelMover::dragStart(QQuickItem* sender, QPointF scenePosition, int button) {
    QQuickItem* host = Host();
    if (!sender || !host || button != Qt::LeftButton) return false;
    // The pointer's offset within the panel, so it doesn't jump: grabbed at (110, 60) with the
    // panel at (100, 50), it keeps (10, 10).
    grab_ = host->mapFromScene(scenePosition) - panel_->position();
    SetDragging(true);
    return true;
}

bool PanelMover::dragMove(QPointF scenePosition) {
    QQuickItem* host = Host();
    if (!dragging_ || !host) return false;
    chosen_ = host->mapFromScene(scenePosition) - grab_;
    place();
    return true;
}

bool PanelMover::dragEnd() {
    if (!dragging_) return false;
    SetDragging(false);
    if (panel_) chosen_ = panel_->position();  // where it was clamped, not where the pointer went
    return true;
}

void PanelMover::captureLost() { SetDragging(false); }

}  // namespace halvora::app::views
