#pragma once
// Opens the workflow window on stack files chosen from the disk: their filters give the roles, the
// recipes that fit are suggested, and each recipe reads the files it needs when it runs. One
// workflow window at a time; closing it disposes its view model. The window's commands open the
// finished result in an editor window.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "app/workflows/WorkflowViewModel.h"
#include "workflow/WorkflowSetup.h"

class QQmlEngine;
class QWindow;

namespace halvora::app {

class WorkflowViewModel;

class WorkflowLauncher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString Status READ Status NOTIFY StatusChanged)

public:
    using QObject::QObject;

    // The setup for the stack files: roles from each file's FILTER card (or its name), a three-plane
    // file as a colour camera's stack. Throws a sentence when no recipe fits or a file cannot be read.
    static engine::workflow::WorkflowSetup SetupFromFiles(const std::vector<std::filesystem::path>& files,
                                                          const std::filesystem::path& workFolder);

    // A new workflow window over the setup, not yet shown; nullptr with the reason in `error`.
    static QWindow* MakeWindow(QQmlEngine& qml, engine::workflow::WorkflowSetup setup, double uiScale,
                               QString* error);

    Q_INVOKABLE void OpenStacks(const QList<QUrl>& files);
    QString Status() const { return status_; }

signals:
    void StatusChanged();

private:
    void SetStatus(const QString& text);
    void Show(engine::workflow::WorkflowSetup setup);

    QString status_;
    QPointer<QObject> window_;
};

}  // namespace halvora::app
