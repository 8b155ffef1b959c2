#pragma once
// The helpers QML makes beside the main window's pages are handed the window's model as the pages
// see it. They reach a feature's view model through the same CONSTANT property the pages bind to
// (`vm.Rail`, `vm.Stacking`), so they need only that feature's header, and tests can hand them a
// shell view model carrying small stand-ins under those names.
#include <QMetaMethod>
#include <QObject>
#include <QVariant>

namespace halvora::app::views {

// The feature view model under `name` on the window's model; null without a model, or when it
// carries no such feature (or one of another type).
template <typename T>
T* WindowFeature(const QObject* windowModel, const char* name) {
    return windowModel ? qobject_cast<T*>(windowModel->property(name).value<QObject*>()) : nullptr;
}

// Connects the window model's announcement `signal` to `method` of `receiver` (both normalized
// signatures, such as "StartGalleryChosen(QString)"), so a helper follows what the main view model
// announces without knowing its type; a model without that announcement connects nothing.
inline QMetaObject::Connection FollowWindowSignal(QObject* windowModel, const char* signal, QObject* receiver,
                                                  const char* method) {
    if (!windowModel || !receiver) return {};
    const QMetaObject* from = windowModel->metaObject();
    const QMetaObject* to = receiver->metaObject();
    const int s = from->indexOfSignal(signal), m = to->indexOfMethod(method);
    if (s < 0 || m < 0) return {};
    return QObject::connect(windowModel, from->method(s), receiver, to->method(m));
}

}  // namespace halvora::app::views
