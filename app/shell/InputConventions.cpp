#include "shell/InputConventions.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace halvora::app {

namespace {

bool IsPlainEnter(const QKeyEvent* key) {
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    return enter && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool TakesTypedKeys(const QObject* object) {
    return object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit");
}

// A click as the keyboard gives it: Space down and up, which the toolkit's buttons turn into a
// press, a toggle where they toggle, and a click.
void Press(QQuickItem* button) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &up);
}

void CollectToolTips(QQuickItem* item, QList<QObject*>& tips) {
    if (item->inherits("QQuickPopupItem") && item->parent() && item->parent()->inherits("QQuickToolTip")) {
        tips << item->parent();
        return;
    }
    for (QQuickItem* child : item->childItems()) CollectToolTips(child, tips);
}

}  // namespace

InputConventions::InputConventions(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

InputConventions::~InputConventions() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool InputConventions::PressesOnEnter(const QQuickItem* item) {
    if (!item || !item->inherits("QQuickAbstractButton") || !item->isEnabled()) return false;
    for (const char* own : {"QQuickCheckBox", "QQuickRadioButton", "QQuickSwitch", "QQuickMenuItem",
                            "QQuickFileDialogDelegate", "QQuickCheckDelegate", "QQuickRadioDelegate",
                            "QQuickSwitchDelegate"})
        if (item->inherits(own)) return false;
    return true;
}

void InputConventions::CloseToolTips(QQuickWindow* window) {
    if (!window || !window->contentItem()) return;
    QList<QObject*> tips;
    // The tooltips lie in the window's overlay, under its root item beside the page.
    for (QQuickItem* layer : window->contentItem()->childItems())
        if (layer->inherits("QQuickOverlay")) CollectToolTips(layer, tips);
    // The toolkit's shared tooltip lives with the window's engine, also while it waits out its
    // delay before showing: closing it then stops it from coming up over the menu just opened.
    if (QQmlEngine* engine = qmlEngine(window))
        for (QObject* child : engine->children())
            if (child->inherits("QQuickToolTip") && !tips.contains(child)) tips << child;
    for (QObject* tip : tips) tip->setProperty("visible", false);
}

bool InputConventions::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) {
        // The window hears of the press before any of its items does.
        if (auto* window = qobject_cast<QQuickWindow*>(watched)) CloseToolTips(window);
    }
    if (type != QEvent::KeyPress) return false;
    auto* item = qobject_cast<QQuickItem*>(watched);
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QQuickItem* focused = window->activeFocusItem();
    // The key comes up from a focused control inside the box: it was not typed into the box.
    if (item != focused && TakesTypedKeys(item)) return true;
    if (item == focused && IsPlainEnter(key) && !key->isAutoRepeat() && PressesOnEnter(item)) {
        Press(item);
        return true;
    }
    return false;
}

}  // namespace halvora::app
