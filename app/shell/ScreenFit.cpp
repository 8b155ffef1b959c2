#include "shell/ScreenFit.h"

#include <QEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

namespace halvora::app {

ScreenFit::Placement ScreenFit::Fit(const QRect& geometry, const QSize& minimum, const QRect& area,
                                    const QMargins& frame) {
    const QRect room = area.marginsRemoved(frame);
    Placement p{geometry, minimum};
    if (room.width() <= 0 || room.height() <= 0) return p;
    p.Minimum = minimum.boundedTo(room.size());
    p.Geometry.setSize(geometry.size().boundedTo(room.size()));
    const QRect& g = p.Geometry;
    if (g.x() + g.width() > room.x() + room.width()) p.Geometry.moveLeft(room.x() + room.width() - g.width());
    if (g.y() + g.height() > room.y() + room.height()) p.Geometry.moveTop(room.y() + room.height() - g.height());
    // Never past the left or top edge either: the title bar is how the window is moved.
    if (g.x() < room.x()) p.Geometry.moveLeft(room.x());
    if (g.y() < room.y()) p.Geometry.moveTop(room.y());
    return p;
}

QMargins ScreenFit::FrameOf(const QWindow& window) {
    const QMargins frame = window.frameMargins();
    return frame.isNull() ? kFrameAllowance : frame;
}

void ScreenFit::fit(QWindow* window) const {
    // The headless platform's stand-in screen is no working area.
    if (!window || QGuiApplication::platformName() == QLatin1String("offscreen") || !window->screen()) return;
    const QRect area = window->screen()->availableGeometry();
    const Placement p = Fit(window->geometry(), window->minimumSize(), area, FrameOf(*window));
    if (p.Minimum != window->minimumSize()) window->setMinimumSize(p.Minimum);
    if (p.Geometry.size() != window->size()) window->resize(p.Geometry.size());
    if (p.Geometry.topLeft() != window->position()) window->setPosition(p.Geometry.topLeft());
}

namespace {

void PolishTree(QQuickItem* item) {
    item->ensurePolished();
    for (QQuickItem* child : item->childItems()) PolishTree(child);
}

}  // namespace

void ScreenFit::LayOut(QQuickWindow& window) {
    // Each pass can set widths that rewrap texts and so change the heights of the layouts above
    // them: a few passes settle nested layouts (an item with no polish pending costs nothing).
    constexpr int kPasses = 4;
    for (int pass = 0; pass < kPasses; ++pass) PolishTree(window.contentItem());
}

void ScreenFit::CentreOver(QWindow& window, const QWindow& owner) {
    if (auto* quick = qobject_cast<QQuickWindow*>(&window)) LayOut(*quick);
    window.setPosition(owner.geometry().center() - QPoint(window.width() / 2, window.height() / 2));
}

void ScreenFit::centreOver(QWindow* window, QWindow* owner) const {
    if (window && owner) CentreOver(*window, *owner);
}

bool ScreenFit::fitWhenShown(QWindow* window) {
    if (window) window->installEventFilter(this);
    return true;
}

namespace {

// The last pointer position, kept on the window itself as a property that nothing binds to.
constexpr const char* kPointerProperty = "screenFitPointer";

}  // namespace

QPointF ScreenFit::pointerIn(QWindow* window) const {
    const QVariant at = window ? window->property(kPointerProperty) : QVariant();
    return at.isValid() ? at.toPointF() : QPointF(-1, -1);
}

bool ScreenFit::isIn(QQuickItem* item, QQuickWindow* window) const {
    return item && window && item->window() == window;
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes before the window is handed to the window system.
    // A window sized by its content is laid out first, so it shows at that size: sized during
    // its first frame, it was resized on screen, where the window manager holds a fixed-size
    // window to the size hints it was mapped with.
    if (event->type() == QEvent::MouseMove) {
        watched->setProperty(kPointerProperty, static_cast<QMouseEvent*>(event)->position());
    } else if (event->type() == QEvent::Leave) {
        watched->setProperty(kPointerProperty, QPointF(-1, -1));
    } else if (event->type() == QEvent::Show) {
        auto* quick = qobject_cast<QQuickWindow*>(watched);
        if (quick && quick->property("sizedByContent").toBool()) LayOut(*quick);
        if (auto* window = qobject_cast<QWindow*>(watched)) fit(window);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace halvora::app
