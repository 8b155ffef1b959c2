/*
 * Turns the workflow window's questions and requests into QML dialogs and windows. A file question
 * becomes a stored promise plus a signal, and a later call to answer finishes the future that the
 * asker holds. The Open methods create a window from a QML component and schedule its deletion
 * once it is hidden, so a kept pointer to it must be a guarded one.
 */
#include "app/workflows/WorkflowWindowServices.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>

#include "app/edit/EditorDialogs.h"
#include "app/edit/EditorViewModel.h"
#include "app/edit/EditorWindowController.h"
#include "core/InvalidOperationError.h"

namespace halvora::app {

// A question still open here finishes with an empty list, so its waiter gets a result rather than
// a future cancelled without one.
WorkflowFileDialogs::~WorkflowFileDialogs() { answer({}); }

QFuture<QList<QUrl>> WorkflowFileDialogs::AskFiles(const FileQuestion& question) {
    answer({});  // a question left open counts as cancelled
    pending_ = std::make_shared<QPromise<QList<QUrl>>>();
    pending_->start();
    // Taken before the signal goes out: a directly connected slot may call answer during the emit,
    // which empties pending_.
    QFuture<QList<QUrl>> future = pending_->future();
    emit Asked(question.Title, question.SuggestedName, question.Save);
    return future;
}

void WorkflowFileDialogs::answer(const QList<QUrl>& files) {
    // An answer with no open question, such as a second one for the same dialog, is ignored.
    if (!pending_) return;
    // Moved out before finishing, because a continuation run by finish may ask the next question;
    // its new promise must not be cleared here.
    const auto promise = std::move(pending_);
    pending_.reset();
    promise->addResult(files);
    promise->finish();
}

QObject* QmlEditorWindows::Open(const EditorSource& source) {
    auto editor = std::make_unique<EditorViewModel>(source);
    auto dialogs = std::make_unique<EditorDialogs>(*engine_, uiScale_);
    EditorViewModel* vm = editor.get();
    auto controller = std::make_unique<EditorWindowController>(
        vm, dialogs.get(), [vm](const std::optional<QString>& name) { return vm->SaveProjectAsync(name); });
    controller->SetProjectNames(vm->ProjectName(), vm->SuggestedProjectName());
    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/Orvella/Edit/EditorWindow.qml")));
    QObject* window = component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(vm)},
                                                             {QStringLiteral("controller"), QVariant::fromValue(controller.get())},
                                                             {QStringLiteral("uiScale"), uiScale_}});
    // Up to this point the unique_ptrs own the editor, dialogs and controller, so the throw frees
    // all three.
    if (!window) throw engine::InvalidOperationError("Could not open the editor: " + component.errorString().toStdString());
    // The editor, its controller and its questions live as long as the window, which goes when closed.
    editor.release()->setParent(window);
    controller.release()->setParent(window);
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (quick && owner_) quick->setTransientParent(owner_);
    dialogs->SetOwner(quick);
    EditorDialogs* kept = dialogs.release();
    QObject::connect(window, &QObject::destroyed, [kept] { delete kept; });
    if (quick)
        QObject::connect(quick, &QWindow::visibleChanged, window, [window](bool visible) {
            // Hiding counts as closing. The deletion is deferred because the window is still
            // emitting this signal.
            if (!visible) window->deleteLater();
        });
    return window;
}

QObject* QmlFineTuneWindows::Open(const std::shared_ptr<MosaicFineTuneModel>& model) {
    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/Orvella/Mosaic/MosaicWindow.qml")));
    if (!component.isReady()) return nullptr;
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("vm"), QVariant::fromValue(model->Object())}, {QStringLiteral("uiScale"), uiScale_}});
    auto* window = qobject_cast<QWindow*>(made);
    if (!window) {
        // A root object that is not a window would leak otherwise; deleting null does nothing.
        delete made;
        return nullptr;
    }
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible) window->deleteLater();
    });
    if (owner_) window->setTransientParent(owner_);
    window->show();
    // A temporary is enough: Raise uses no member, and its delayed call captures only the window.
    QmlEditorWindows(engine_, uiScale_).Raise(window);
    return window;
}

void QmlEditorWindows::Raise(QObject* object) {
    auto* window = qobject_cast<QWindow*>(object);
    if (!window) return;
    // Only a minimized window is restored, so a maximized one keeps its size.
    if (window->windowState() & Qt::WindowMinimized) window->showNormal();
    // The headless platform has no stacking order to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
    window->requestActivate();
    // Asks again on the next turn of the event loop; with the window as context, the call is
    // dropped if the window is gone by then.
    QTimer::singleShot(0, window, [window] { window->requestActivate(); });
}

}  // namespace halvora::app
