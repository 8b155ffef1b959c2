#include "views/FocusHome.h"

#include <QMouseEvent>

namespace halvora::app::views {

namespace {

bool IsTextBox(const QQuickItem* item) {
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

bool LiesInPopup(const QQuickItem* item) {
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem")) return true;
    return false;
}

// The text box a focused inner input belongs to (a text field is its own input).
const QQuickItem* BoxOf(const QQuickItem* input) {
    const QQuickItem* parent = input->parentItem();
    return parent && parent->inherits("QQuickTextField") ? parent : input;
}

}  // namespace

FocusHome::FocusHome(QObject* parent) : QObject(parent) {}

FocusHome::~FocusHome() {
    if (window_) window_->removeEventFilter(this);
}

void FocusHome::SetWindow(QQuickWindow* window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
    emit changed();
}

bool FocusHome::LeavesTextBox(const QQuickItem* focused, QPointF scenePoint, const QQuickWindow* window) {
    if (!IsTextBox(focused) || !window || LiesInPopup(focused)) return false;
    const QQuickItem* box = BoxOf(focused);
    if (box->contains(box->mapFromScene(scenePoint))) return false;
    // A press in an open popup (a menu or a flyout over the box) is the popup's.
    for (const QQuickItem* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) continue;
        for (const QQuickItem* popup : layer->childItems())
            if (popup->isVisible() && popup->contains(popup->mapFromScene(scenePoint))) return false;
    }
    return true;
}

bool FocusHome::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || watched != window_ || !home_) return false;
    QQuickItem* focused = window_->activeFocusItem();
    const QPointF at = static_cast<QMouseEvent*>(event)->scenePosition();
    if (!LeavesTextBox(focused, at, window_)) return false;
    // After the press is delivered: a control that takes the focus on a press has it by then.
    QPointer<QQuickItem> was(focused);
    QMetaObject::invokeMethod(
        this,
        [this, was] {
            if (!window_ || !home_) return;
            // Left in the box, or dropped by the pressed item without taking it: the view takes it.
            QQuickItem* now = window_->activeFocusItem();
            if (!now || now == was) home_->forceActiveFocus(Qt::MouseFocusReason);
        },
        Qt::QueuedConnection);
    return false;
}

}  // namespace halvora::app::views
