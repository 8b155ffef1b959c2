#pragma once
// The workflow window's real pickers and editor windows: the pickers are the window's own QML file
// dialog, asked through a signal and answered with the chosen files; editor windows are made from
// the editor's QML window on the workflow's result.
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "app/workflows/WorkflowWindowController.h"

namespace halvora::app {

class WorkflowFileDialogs : public QObject, public IWorkflowDialogs {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workflow window is given its pickers.")

public:
    using QObject::QObject;
    ~WorkflowFileDialogs() override;

    QFuture<QList<QUrl>> AskFiles(const FileQuestion& question) override;
    // The window's dialog closed: the chosen files, none when it was cancelled.
    Q_INVOKABLE void answer(const QList<QUrl>& files);

signals:
    // Open the picker: `save` asks for a new file named like `suggestedName`.
    void Asked(const QString& title, const QString& suggestedName, bool save);

private:
    std::shared_ptr<QPromise<QList<QUrl>>> pending_;
};

class QmlEditorWindows : public IEditorWindows {
public:
    QmlEditorWindows(QQmlEngine* engine, double uiScale) : engine_(engine), uiScale_(uiScale) {}
    // The window the editors it opens belong to: they stay in front of it and go with it.
    void SetOwner(QWindow* owner) { owner_ = owner; }
    QObject* Open(const EditorSource& source) override;
    void Raise(QObject* window) override;

private:
    QQmlEngine* engine_;
    double uiScale_;
    QPointer<QWindow> owner_;
};

// The mosaic window on a fine-tune model, from the Mosaic Stitcher's QML window.
class QmlFineTuneWindows : public IFineTuneWindows {
public:
    QmlFineTuneWindows(QQmlEngine* engine, double uiScale) : engine_(engine), uiScale_(uiScale) {}
    // The window the fine-tune windows it opens belong to.
    void SetOwner(QWindow* owner) { owner_ = owner; }
    QObject* Open(const std::shared_ptr<MosaicFineTuneModel>& model) override;

private:
    QQmlEngine* engine_;
    double uiScale_;
    QPointer<QWindow> owner_;
};

}  // namespace halvora::app
