#pragma once
// The editor window's questions as real windows: whether to stop a running step, and whether to
// keep the picture as a project (the projects' save window, at the editor's UI scale).
#include <QPointer>
#include <QWindow>

#include "app/edit/EditorWindowController.h"

class QQmlEngine;

namespace halvora::app {

class EditorDialogs : public IEditorDialogs {
public:
    EditorDialogs(QQmlEngine& engine, double uiScale) : engine_(engine), uiScale_(uiScale) {}
    void SetOwner(QWindow* owner) { owner_ = owner; }

    QFuture<bool> AskStopStep(const QString& step) override;
    QFuture<std::optional<EditorCloseChoice>> AskSaveProject(const std::optional<QString>& projectName,
                                                             const QString& suggestedName) override;
    QFuture<std::optional<EditorCloseChoice>> AskNewProject(const QString& suggestedName) override;
    // The toolkit's file or folder dialog, owned by the editor window.
    QFuture<QList<QUrl>> Pick(const EditorPick& pick) override;

private:
    QFuture<std::optional<EditorCloseChoice>> AskProject(const std::optional<QString>& projectName,
                                                         const QString& suggestedName, bool closing);

    QQmlEngine& engine_;
    double uiScale_;
    QPointer<QWindow> owner_;
};

}  // namespace halvora::app
