/*
 * Feeds the Projects window: a worker lists the project folders, and the model then replaces its
 * cards and writes the status line. The busy flag admits one listing at a time, and a save heard
 * meanwhile sets a second flag that starts another listing once the current one ends. The card
 * buttons hand folders or panel files to callbacks set from outside. Folders are shown through one
 * replaceable opener for the process, with xdg-open as the fallback.
 */
#include "projects/ProjectsWindowModel.h"

#include "projects/ProjectStoreSignals.h"

#include <QPointer>
#include <QPromise>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "base/SyncPaths.h"
#include "core/Error.h"
#include "projects/ProjectOpener.h"
#include "shell/Async.h"
#include "shell/UiContinuation.h"

namespace halvora::app {
namespace fs = std::filesystem;

namespace {

QString ProjectText(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// xdg-open's exit statuses, as its manual lists them.
QString OpenerRefusal(QProcess::ExitStatus status, int code) {
    // The exit code means something only after a normal exit, so a crash is told apart first.
    if (status != QProcess::NormalExit) return QStringLiteral("the file browser stopped unexpectedly");
    switch (code) {
    case 1: return QStringLiteral("the file browser did not understand the request");
    case 2: return QStringLiteral("the folder does not exist");
    case 3: return QStringLiteral("no program to show folders is set up");
    case 4: return QStringLiteral("the file browser could not open it");
    default: return QStringLiteral("the file browser ended with status ") + QString::number(code);
    }
}

// Waits for xdg-open to end: it starts the file browser and answers at once, but it can also
// refuse (no handler for folders), which a detached start would never hear of.
QFuture<QString> SystemOpen(const QString& path) {
    // The finish closure is copied into two connections and a QPromise cannot be copied, so the
    // closure holds it through a shared pointer.
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QFuture<QString> future = promise->future();
    // Has no parent, so it lives until finish passes it to deleteLater.
    auto* process = new QProcess;
    // The browser it starts may outlive the program and keeps writing to the program's own
    // streams, never to a pipe that closes with this object.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto finish = [promise, process](const QString& refusal) {
        promise->addResult(refusal);
        promise->finish();
        process->deleteLater();
    };
    // A process that fails to start never emits finished, so the promise has to end here. A crash
    // is reported here too but is followed by finished; answering it in both places would finish
    // the promise twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(QStringLiteral("the file browser could not be started"));
    });
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        // The empty text that means success needs both a normal exit and status 0.
        finish(status == QProcess::NormalExit && code == 0 ? QString() : OpenerRefusal(status, code));
    });
    // An argument vector, never a shell line: the path stays one argument whatever it holds.
    process->start(QStringLiteral("xdg-open"), {path});
    return future;
}

// Empty until SetFolderOpener stores a function, and empty again when it is given none; ShowFolder
// takes the empty state as the system opener.
ProjectsWindowModel::FolderOpener& Opener() {
    static ProjectsWindowModel::FolderOpener opener;
    return opener;
}

// The worker's whole result: either Error is set, or Projects and Damaged hold what was listed.
struct Listing {
    std::vector<ProjectInfo> Projects;
    std::vector<std::string> Damaged;
    std::optional<QString> Error;
};

}  // namespace

ProjectsWindowModel::ProjectsWindowModel(QObject* parent) : ObservableObject(parent) {
    // A project saved while the window is open joins its cards.
    connect(&ProjectStoreSignals::Instance(), &ProjectStoreSignals::Saved, this, [this] {
        // Saved is emitted on the saving thread, but this runs on the model's thread because the
        // model is the connection's context, so busy_ needs no lock. Several saves during one
        // listing lead to a single further listing.
        if (busy_) listAgain_ = true;
        else RefreshAsync();
    });
}

void ProjectsWindowModel::SetFolderOpener(FolderOpener opener) { Opener() = std::move(opener); }

QFuture<QString> ProjectsWindowModel::ShowFolder(const QString& path) {
    return Opener() ? Opener()(path) : SystemOpen(path);
}

QString ProjectsWindowModel::RootText() const { return ProjectText(ProjectStore::Root().string()); }

QVariantList ProjectsWindowModel::Cards() const {
    QVariantList out;
    out.reserve(cards_.size());
    for (ProjectCard* c : cards_) out.push_back(QVariant::fromValue<QObject*>(c));
    return out;
}

void ProjectsWindowModel::SetStatus(const QString& text) {
    SetProperty(statusText_, text, Note<ProjectsWindowModel>{"StatusText", &ProjectsWindowModel::StatusTextChanged});
}

void ProjectsWindowModel::SetBusy(bool busy) {
    SetProperty(busy_, busy, Note<ProjectsWindowModel>{"Busy", &ProjectsWindowModel::BusyChanged});
}

QFuture<void> ProjectsWindowModel::RefreshAsync() {
    // The future returned here is already finished: it does not tell the second caller when the
    // running listing ends.
    if (busy_) return QtFuture::makeReadyFuture();
    SetBusy(true);
    // The listing comes back through the event loop even when it ends at once, so a second
    // refresh asked for meanwhile always finds this one running.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<Listing> listed = QtConcurrent::run([] {
        Listing l;
        // Failures become text on the worker, so that result() below has a Listing to return
        // instead of rethrowing.
        try {
            l.Projects = ProjectStore::List(&l.Damaged);
        } catch (const std::exception& e) {
            l.Error = QString::fromUtf8(e.what());
        }
        return l;
    });
    WhenEnded(this, QFuture<void>(listed), [this, listed, promise](std::exception_ptr) {
        Listing listing = listed.result();
        // After a failed listing the previous cards stay as they are and only the status line
        // changes.
        if (listing.Error)
            SetStatus(QStringLiteral("Could not read ") + RootText() + QStringLiteral(": ") + *listing.Error);
        else
            ShowCards(std::move(listing.Projects), listing.Damaged);
        // Busy has to be cleared before the repeat, since RefreshAsync returns at once while it is
        // set. The exchange resets listAgain_ first, so one save causes one repeat. The caller's
        // future ends with this listing and does not wait for the repeat.
        SetBusy(false);
        promise->finish();
        if (std::exchange(listAgain_, false)) RefreshAsync();
    });
    return promise->future();
}

void ProjectsWindowModel::ShowCards(std::vector<ProjectInfo> projects, const std::vector<std::string>& damaged) {
    const QList<ProjectCard*> old = cards_;
    cards_.clear();
    for (auto& p : projects) cards_.push_back(new ProjectCard(std::move(p), this));
    Raise(Note<ProjectsWindowModel>{"Cards", &ProjectsWindowModel::CardsChanged});
    // The old cards go only after CardsChanged was raised, and then through the event loop, so
    // bindings can move to the new cards while the old ones still exist.
    for (ProjectCard* c : old) c->deleteLater();
    SetProperty(emptyVisible_, cards_.isEmpty(),
                Note<ProjectsWindowModel>{"EmptyVisible", &ProjectsWindowModel::EmptyVisibleChanged});
    const qsizetype n = cards_.size();
    // Two projects and one damaged file give "2 projects." and then the sentence for that file;
    // with no projects the sentence stands alone, without a leading space.
    QString status = n == 0 ? QString()
                            : QString::number(n) + QStringLiteral(" project") +
                                  (n == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.');
    // A project whose project.json cannot be read is not a card, but it is not passed over in silence.
    for (const std::string& sentence : damaged)
        status += (status.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromStdString(sentence);
    SetStatus(status);
    for (ProjectCard* c : cards_) c->LoadThumbnailAsync();
}

// This callback never gives an empty optional, so OnOpen ends either with the reason the project
// could not be read or with the fixed sentence, never with "Opened". What was read is dropped.
ProjectsWindowModel::OpenCallback ProjectsWindowModel::ReadOnlyOpen() {
    return [](const QString& folder) {
        return QtConcurrent::run([folder]() -> std::optional<QString> {
            try {
                ProjectOpener::Read(fs::path(folder.toStdString()));
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
            return QStringLiteral("The main window is not ready.");
        });
    };
}

void ProjectsWindowModel::OnOpen(QObject* object) {
    auto* card = qobject_cast<ProjectCard*>(object);
    if (!card || !open_) return;
    // Copied now, because a refresh may delete the card before the future ends.
    const QString name = card->Name();
    SetStatus(QStringLiteral("Opening ") + name + QStringLiteral("…"));
    QPointer<ProjectsWindowModel> self(this);
    ThenOnUi(open_(card->Folder()), this, [self, name](const std::optional<QString>& message) {
        if (!self) return;
        self->SetStatus(message ? *message : QStringLiteral("Opened ") + name + QStringLiteral(" in the editor."));
    });
}

void ProjectsWindowModel::OnStitch(QObject* object) {
    auto* card = qobject_cast<ProjectCard*>(object);
    if (!card || !stitch_) return;
    if (card->Inputs().isEmpty()) {
        SetStatus(card->Name() + QStringLiteral(" has no panels kept."));
        return;
    }
    stitch_(card->Inputs());
    SetStatus(QStringLiteral("The panels of ") + card->Name() + QStringLiteral(" are in the Mosaic Stitcher."));
}

void ProjectsWindowModel::OpenFolder(const QString& path) {
    QPointer<ProjectsWindowModel> self(this);
    // Only a refusal is shown; a folder that was handed over leaves the status line alone.
    ThenOnUi(ShowFolder(path), this, [self, path](const QString& refusal) {
        if (self && !refusal.isEmpty()) self->SetStatus(QStringLiteral("Could not open ") + path + QStringLiteral(": ") + refusal);
    });
}

void ProjectsWindowModel::OnShowFolder(QObject* object) {
    if (auto* card = qobject_cast<ProjectCard*>(object)) OpenFolder(card->Folder());
}

void ProjectsWindowModel::OnOpenRoot() {
    const fs::path root = ProjectStore::Root();
    // Root only computes the path, so before the first save there may be no such folder for the
    // file browser to show.
    try {
        SyncPaths::CreateFolder(root, false);
    } catch (const engine::Error& e) {
        SetStatus(QString::fromUtf8(e.what()));
        return;
    }
    OpenFolder(ProjectText(root.string()));
}

}  // namespace halvora::app
