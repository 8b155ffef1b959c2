#pragma once
// Opens a picture file in an editor window of its own: the file is read on a worker, made into an
// editor source and shown with the editor page. One window per call; the window owns its editor.
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <optional>

#include "app/edit/EditorSource.h"

class QQmlEngine;

namespace halvora::app {

class EditorLauncher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString Status READ Status NOTIFY StatusChanged)
    Q_PROPERTY(bool Opening READ Opening NOTIFY OpeningChanged)

public:
    using QObject::QObject;

    // The source of a picture file: its name as title and file stem, its folder as detail, the file
    // as the one input. Throws the reader's sentence for a file that cannot be read.
    static EditorSource SourceFromFile(const std::filesystem::path& path);

    Q_INVOKABLE void OpenFile(const QUrl& file);
    // Reads a saved project on a worker and opens it in an editor window of its own; completes with
    // no text when it opened, else with the sentence for the user.
    QFuture<std::optional<QString>> OpenProjectAsync(const QString& folder);
    QString Status() const { return status_; }
    bool Opening() const { return opening_; }
    // An editor window over the source in that engine, shown; nullptr (the reason in Status) when
    // it cannot be made. The window owns its editor and goes when it is hidden.
    QWindow* ShowSource(QQmlEngine& engine, const EditorSource& source, double uiScale);

signals:
    void StatusChanged();
    void OpeningChanged();

private:
    void SetStatus(const QString& text);
    void Show(const EditorSource& source);

    QString status_;
    bool opening_ = false;
};

}  // namespace halvora::app
