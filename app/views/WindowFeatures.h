#pragma once
// The helpers QML makes beside the main window's pages are handed the window's model as the pages
// see it. They reach a feature's view model through the same CONSTANT property the pages bind to
// (`vm.Rail`, `vm.Stacking`), so they need only that feature's header, and tests can hand them a
// shell view model carrying small stand-ins under those names.
#include <QObject>
#include <QVariant>

namespace halvora::app::views {

// The feature view model under `name` on the window's model; null without a model, or when it
// carries no such feature (or one of another type).
template <typename T>
T* WindowFeature(const QObject* windowModel, const char* name) {
    return windowModel ? qobject_cast<T*>(windowModel->property(name).value<QObject*>()) : nullptr;
}

}  // namespace halvora::app::views
