#pragma once
// What the Projects window shows and does: the cards of every saved project, the projects root,
// the status line, and the card and header buttons. The main window gives it the open callback
// (a project folder to a message, or none when it opened) and the stitch callback (the project's
// panel files).
#include <QFuture>
#include <QList>
#include <QVariantList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "projects/ProjectCard.h"
#include "shell/ObservableObject.h"

namespace halvora::app {

class ProjectsWindowModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString RootText READ RootText CONSTANT)
    Q_PROPERTY(QVariantList Cards READ Cards NOTIFY CardsChanged)
    Q_PROPERTY(bool EmptyVisible READ EmptyVisible NOTIFY EmptyVisibleChanged)
    Q_PROPERTY(QString StatusText READ StatusText NOTIFY StatusTextChanged)
    Q_PROPERTY(bool Busy READ Busy NOTIFY BusyChanged)

public:
    using OpenCallback = std::function<QFuture<std::optional<QString>>(const QString& folder)>;
    using StitchCallback = std::function<void(const QStringList& inputs)>;
    // Opens a folder with the desktop's default handler; false with a message when it could not.
    // Shows a folder in the file browser; the future gives the system's refusal in a few words, or
    // an empty text once the folder was handed over.
    using FolderOpener = std::function<QFuture<QString>(const QString& path)>;

    explicit ProjectsWindowModel(QObject* parent = nullptr);

    QString RootText() const;
    QVariantList Cards() const;
    bool EmptyVisible() const { return emptyVisible_; }
    QString StatusText() const { return statusText_; }
    bool Busy() const { return busy_; }
    const QList<ProjectCard*>& CardList() const { return cards_; }

    void SetOpenCallback(OpenCallback callback) { open_ = std::move(callback); }
    void SetStitchCallback(StitchCallback callback) { stitch_ = std::move(callback); }
    // None puts back the system's opener (xdg-open, whose exit status counts).
    static void SetFolderOpener(FolderOpener opener);
    // Opens a folder with the one opener of the program (the library pages use it too).
    static QFuture<QString> ShowFolder(const QString& path);

    // Lists the projects again; a refresh already running makes this return at once.
    QFuture<void> RefreshAsync();
    // Until the main window hands in its own, opening reads the project and reports that the
    // editor cannot take it yet.
    static OpenCallback ReadOnlyOpen();

    Q_INVOKABLE void OnRefresh() { RefreshAsync(); }
    Q_INVOKABLE void OnOpen(QObject* card);
    Q_INVOKABLE void OnStitch(QObject* card);
    Q_INVOKABLE void OnShowFolder(QObject* card);
    Q_INVOKABLE void OnOpenRoot();

signals:
    void CardsChanged();
    void EmptyVisibleChanged();
    void StatusTextChanged();
    void BusyChanged();

private:
    void SetStatus(const QString& text);
    void SetBusy(bool busy);
    void ShowCards(std::vector<ProjectInfo> projects, const std::vector<std::string>& damaged = {});
    void OpenFolder(const QString& path);

    QList<ProjectCard*> cards_;
    bool emptyVisible_ = false;
    QString statusText_;
    bool busy_ = false;
    // A save heard while a listing runs: that listing may have read the folder before it.
    bool listAgain_ = false;
    OpenCallback open_ = ReadOnlyOpen();
    StitchCallback stitch_;
};

}  // namespace halvora::app
