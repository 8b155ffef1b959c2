#include "projects/ProjectsWindowModel.h"

#include "projects/ProjectStoreSignals.h"

#include <QPointer>
#include <QPromise>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <memory>
#include <system_error>

#include "base/SyncPaths.h"
#include "core/Error.h"
#include "projects/ProjectOpener.h"
#include "shell/Async.h"
#include "shell/UiContinuation.h"

namespace halvora::app {
namespace fs = std::filesystem;

namespace {

QString ProjectText(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

ProjectsWindowModel::FolderOpener& Opener() {
    static ProjectsWindowModel::FolderOpener opener = [](const QString& path, QString* error) {
        // An argument vector, never a shell line: the path stays one argument whatever it holds.
        if (QProcess::startDetached(QStringLiteral("xdg-open"), {path})) return true;
        if (error) *error = QStringLiteral("the file browser could not be started");
        return false;
    };
    return opener;
}

struct Listing {
    std::vector<ProjectInfo> Projects;
    std::vector<std::string> Damaged;
    std::optional<QString> Error;
};

}  // namespace

ProjectsWindowModel::ProjectsWindowModel(QObject* parent) : ObservableObject(parent) {
    // A project saved while the window is open joins its cards.
    connect(&ProjectStoreSignals::Instance(), &ProjectStoreSignals::Saved, this, [this] { RefreshAsync(); });
}

void ProjectsWindowModel::SetFolderOpener(FolderOpener opener) { Opener() = std::move(opener); }

bool ProjectsWindowModel::ShowFolder(const QString& path, QString* error) { return Opener()(path, error); }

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
    if (busy_) return QtFuture::makeReadyFuture();
    SetBusy(true);
    // The listing comes back through the event loop even when it ends at once, so a second
    // refresh asked for meanwhile always finds this one running.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<Listing> listed = QtConcurrent::run([] {
        Listing l;
        try {
            l.Projects = ProjectStore::List(&l.Damaged);
        } catch (const std::exception& e) {
            l.Error = QString::fromUtf8(e.what());
        }
        return l;
    });
    WhenEnded(this, QFuture<void>(listed), [this, listed, promise](std::exception_ptr) {
        Listing listing = listed.result();
        if (listing.Error)
            SetStatus(QStringLiteral("Could not read ") + RootText() + QStringLiteral(": ") + *listing.Error);
        else
            ShowCards(std::move(listing.Projects), listing.Damaged);
        SetBusy(false);
        promise->finish();
    });
    return promise->future();
}

void ProjectsWindowModel::ShowCards(std::vector<ProjectInfo> projects, const std::vector<std::string>& damaged) {
    const QList<ProjectCard*> old = cards_;
    cards_.clear();
    for (auto& p : projects) cards_.push_back(new ProjectCard(std::move(p), this));
    Raise(Note<ProjectsWindowModel>{"Cards", &ProjectsWindowModel::CardsChanged});
    for (ProjectCard* c : old) c->deleteLater();
    SetProperty(emptyVisible_, cards_.isEmpty(),
                Note<ProjectsWindowModel>{"EmptyVisible", &ProjectsWindowModel::EmptyVisibleChanged});
    const qsizetype n = cards_.size();
    QString status = n == 0 ? QString()
                            : QString::number(n) + QStringLiteral(" project") +
                                  (n == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.');
    // A project whose project.json cannot be read is not a card, but it is not passed over in silence.
    for (const std::string& sentence : damaged)
        status += (status.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromStdString(sentence);
    SetStatus(status);
    for (ProjectCard* c : cards_) c->LoadThumbnailAsync();
}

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
    QString error;
    if (!ShowFolder(path, &error)) SetStatus(QStringLiteral("Could not open ") + path + QStringLiteral(": ") + error);
}

void ProjectsWindowModel::OnShowFolder(QObject* object) {
    if (auto* card = qobject_cast<ProjectCard*>(object)) OpenFolder(card->Folder());
}

void ProjectsWindowModel::OnOpenRoot() {
    const fs::path root = ProjectStore::Root();
    try {
        SyncPaths::CreateFolder(root, false);
    } catch (const engine::Error& e) {
        SetStatus(QString::fromUtf8(e.what()));
        return;
    }
    OpenFolder(ProjectText(root.string()));
}

}  // namespace halvora::app
