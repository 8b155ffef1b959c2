/*
 * Turns the editor's questions into windows whose answers arrive through futures. A method starts
 * a promise, hands its future back at once and lets the window's signals finish it later, so the
 * UI thread does not wait in a nested loop. The promise is shared because the handlers that
 * complete it outlive the call. Stop-step and picker handlers may hear more than one closing
 * signal, so a shared flag lets just the first one answer. The two project questions differ only
 * in their arguments and run through one private method.
 */
#include "app/edit/EditorDialogs.h"

#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <QDir>

#include <functional>
#include <memory>

#include "projects/SaveProjectWindow.h"
#include "shell/FileChoice.h"

namespace halvora::app {

// Forwards a QML signal, which has no C++ signature to connect a lambda to, to a function.
class Relay : public QObject {
    Q_OBJECT
public:
    // The parent is the object whose signal is relayed, so the relay and whatever its function
    // captured go away together with that object.
    Relay(QObject* parent, std::function<void()> f) : QObject(parent), f_(std::move(f)) {}
public slots:
    // Reached by name through SLOT(fire()) in Pick, so a rename here is not caught by the
    // compiler: the connect would fail at run time and a cancelled dialog would leave its future
    // waiting.
    void fire() { f_(); }

private:
    std::function<void()> f_;
};

// Completes with the window's "stop" property once the window is hidden, however it was closed. A
// window that cannot be made answers false, which leaves the running step alone.
QFuture<bool> EditorDialogs::AskStopStep(const QString& step) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    // The result has to go in before finish(), since a finished promise takes no more results.
    const auto answer = [promise](bool stop) {
        promise->addResult(stop);
        promise->finish();
    };
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Orvella/Edit/StopStepWindow.qml")));
    // Initial properties are set before the component completes, so the window's bindings see the
    // step and the scale from the start.
    QObject* object = component.isReady()
                          ? component.createWithInitialProperties({{QStringLiteral("step"), step}, {QStringLiteral("uiScale"), uiScale_}})
                          : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(object);
    // Covers both a component that failed to load and a root object that is not a window. In the
    // first case object is null and the delete does nothing; in the second it frees the stray
    // object.
    if (!window) {
        qWarning("The stop-step question could not be made: %s", qPrintable(component.errorString()));
        delete object;
        answer(false);
        return future;
    }
    if (owner_) window->setTransientParent(owner_);
    // Shared with the handler, so that the window's visibility changing again before its deferred
    // deletion cannot add a second answer.
    auto given = std::make_shared<bool>(false);
    QObject::connect(window, &QQuickWindow::visibleChanged, window, [window, given, answer](bool visible) {
        if (visible || *given) return;
        *given = true;
        // Read while the window still exists. A "stop" property that was never set to true, or
        // that is absent, converts to false.
        answer(window->property("stop").toBool());
        // Deferred because this handler runs inside a signal of the very window it removes.
        window->deleteLater();
    });
    // Shown only after the handler is connected, so no hide can be missed.
    window->show();
    return future;
}

QFuture<std::optional<EditorCloseChoice>> EditorDialogs::AskSaveProject(const std::optional<QString>& projectName,
                                                                        const QString& suggestedName) {
    return AskProject(projectName, suggestedName, true);
}

QFuture<std::optional<EditorCloseChoice>> EditorDialogs::AskNewProject(const QString& suggestedName) {
    return AskProject(std::nullopt, suggestedName, false);
}

// The closing flag separates the two callers: true with an optional project name when the editor
// is being closed, false with no name when a new project is asked for. It completes with no value
// when the window reports no choice.
QFuture<std::optional<EditorCloseChoice>> EditorDialogs::AskProject(const std::optional<QString>& projectName,
                                                                    const QString& suggestedName, bool closing) {
    auto promise = std::make_shared<QPromise<std::optional<EditorCloseChoice>>>();
    promise->start();
    QFuture<std::optional<EditorCloseChoice>> future = promise->future();
    SaveProjectWindow::Show(engine_, owner_, projectName, suggestedName, closing, uiScale_,
                            [promise](const std::optional<SaveProjectChoice>& choice) {
                                // Stays empty unless a choice came back, so callers can tell a
                                // dismissed window from a choice whose Save is false.
                                std::optional<EditorCloseChoice> answer;
                                if (choice) answer = EditorCloseChoice{choice->Save, choice->Name};
                                promise->addResult(answer);
                                promise->finish();
                            });
    return future;
}

// Builds the dialog from a line of QML, sets it up through property names and completes with the
// chosen URLs, or with an empty list when the user cancels. The dialog owns its helpers, so
// deleting it clears up everything made here.
QFuture<QList<QUrl>> EditorDialogs::Pick(const EditorPick& pick) {
    auto promise = std::make_shared<QPromise<QList<QUrl>>>();
    promise->start();
    QFuture<QList<QUrl>> future = promise->future();
    const bool folder = pick.What == EditorPick::Kind::Folder;
    QQmlComponent component(&engine_);
    // The source is inline, so the component is ready or failed by the next line, with no load to
    // wait for.
    component.setData(folder ? QByteArrayLiteral("import QtQuick.Dialogs\nFolderDialog {}\n")
                             : QByteArrayLiteral("import QtQuick.Dialogs\nFileDialog {}\n"),
                      QUrl());
    QObject* dialog = component.isReady() ? component.create() : nullptr;
    if (!dialog) {
        qWarning("The picker could not be made: %s", qPrintable(component.errorString()));
        promise->finish();
        return future;
    }
    dialog->setProperty("title", pick.Title);
    if (owner_) dialog->setProperty("parentWindow", QVariant::fromValue(owner_.data()));
    if (!folder) {
        // FileDialog.OpenFile 0, SaveFile 2.
        dialog->setProperty("fileMode", pick.What == EditorPick::Kind::SaveFile ? 2 : 0);
        QStringList filters;
        // A type named "Images" with the patterns *.fits and *.fit becomes "Images (*.fits
        // *.fit)", the form the dialog's name filters expect.
        for (const EditorFileType& type : pick.Types)
            filters << QStringLiteral("%1 (%2)").arg(type.Name, type.Patterns.join(QLatin1Char(' ')));
        dialog->setProperty("nameFilters", filters);
        if (!pick.DefaultExtension.isEmpty()) dialog->setProperty("defaultSuffix", pick.DefaultExtension);
    }
    auto* choice = new FileChoice(dialog);
    choice->SetDialog(dialog);
    if (!folder && !pick.SuggestedName.isEmpty()) choice->suggest(pick.SuggestedName);
    auto done = std::make_shared<bool>(false);
    // The single way out for both accepting and cancelling. The URLs are read before
    // deleteLater(), because choice is a child of the dialog and goes with it.
    const auto finish = [promise, done, dialog, choice](bool accepted) {
        if (*done) return;
        *done = true;
        QList<QUrl> urls;
        if (accepted) urls = choice->urls();
        promise->addResult(urls);
        promise->finish();
        dialog->deleteLater();
    };
    // The choice stands once a save onto an existing file has been agreed to.
    QObject::connect(choice, &FileChoice::chosen, dialog, [finish] { finish(true); });
    // The dialog is known here only as a QObject, so its rejected signal can be named only as a
    // string, and a string connect needs a real slot. The relay provides it.
    QObject::connect(dialog, SIGNAL(rejected()), new Relay(dialog, [finish] { finish(false); }), SLOT(fire()));
    // Opened last, once properties and both connections are in place; open() is called by name for
    // the same reason as the properties.
    QMetaObject::invokeMethod(dialog, "open");
    return future;
}

}  // namespace halvora::app

#include "EditorDialogs.moc"
