#pragma once
// What the library pages (Mosaics, My Stacks, Projects) show and do: the mosaic recipes and
// mosaic projects, the stored stacks narrowed by a segment and search words, every saved project,
// and the folder and card actions. The main window's workspace makes one over the window's model
// (its status line, `vm.Stacking` and `vm.EditorHandOff`); the window it is attached to (LibraryWindow) tells the page
// on show, and it reloads a page's lists whenever the view mode switches to that page.
//
// The lists live here rather than on a view model: their cards come from the projects module,
// which sits above the view models.
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "projects/ProjectCard.h"
#include "shell/Command.h"
#include "shell/ObservableObject.h"
#include "views/CodeMenuModel.h"
#include "views/LibraryCards.h"
#include "views/LibraryWindow.h"

namespace halvora::app {
class EditorLauncher;
}

namespace halvora::app {
class ShellViewModel;
class StackingViewModel;
}

namespace halvora::app::views {

class LibraryViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* viewModel READ ViewModel WRITE SetViewModel NOTIFY viewModelChanged)
    // Mosaics page.
    Q_PROPERTY(bool HasNoMosaics READ HasNoMosaics NOTIFY HasNoMosaicsChanged)
    Q_PROPERTY(bool HasMosaicCards READ HasMosaicCards NOTIFY HasMosaicCardsChanged)
    Q_PROPERTY(QVariantList MosaicCards READ MosaicCards NOTIFY MosaicCardsChanged)
    Q_PROPERTY(bool HasMosaicProjects READ HasMosaicProjects NOTIFY HasMosaicProjectsChanged)
    Q_PROPERTY(QVariantList MosaicProjects READ MosaicProjects NOTIFY MosaicProjectsChanged)
    // My Stacks page.
    Q_PROPERTY(QString LibraryStacksNote READ LibraryStacksNote WRITE SetLibraryStacksNote NOTIFY LibraryStacksNoteChanged)
    Q_PROPERTY(int LibraryStackFilter READ LibraryStackFilter WRITE SetLibraryStackFilterNumber NOTIFY LibraryStackFilterChanged)
    Q_PROPERTY(bool LibraryShowsAll READ LibraryShowsAll NOTIFY LibraryShowsAllChanged)
    Q_PROPERTY(bool LibraryShowsTemporary READ LibraryShowsTemporary NOTIFY LibraryShowsTemporaryChanged)
    Q_PROPERTY(bool LibraryShowsSaved READ LibraryShowsSaved NOTIFY LibraryShowsSavedChanged)
    Q_PROPERTY(QString LibraryStackSearch READ LibraryStackSearch WRITE SetLibraryStackSearch NOTIFY LibraryStackSearchChanged)
    Q_PROPERTY(QVariantList LibraryStacks READ LibraryStacks NOTIFY LibraryStacksChanged)
    Q_PROPERTY(bool HasLibraryStacks READ HasLibraryStacks NOTIFY HasLibraryStacksChanged)
    // Projects page.
    Q_PROPERTY(QString ProjectsRoot READ ProjectsRoot CONSTANT)
    Q_PROPERTY(bool HasNoLibraryProjects READ HasNoLibraryProjects NOTIFY HasNoLibraryProjectsChanged)
    Q_PROPERTY(QVariantList LibraryProjects READ LibraryProjects NOTIFY LibraryProjectsChanged)
    Q_PROPERTY(bool HasLibraryProjects READ HasLibraryProjects NOTIFY HasLibraryProjectsChanged)

public:
    static constexpr int kMosaicsMode = 5, kStacksMode = 7, kProjectsMode = 8;
    static constexpr int kMostStacks = 1000;
    // Opens a project folder in the picture editor: no text when it opened, else a sentence.
    using ProjectOpen = std::function<QFuture<std::optional<QString>>(const QString& folder)>;

    explicit LibraryViewModel(QObject* parent = nullptr);

    QObject* ViewModel() const;
    // The window's model (a ShellViewModel for the status line), carrying the `Stacking` and
    // `EditorHandOff` view models; without stacking there are no stacks, and without the hand-off
    // a stack file opens in an editor of its own.
    void SetViewModel(QObject* model);
    // The window the library is attached to; the page on show reloads at once. Without one no
    // page reloads by itself.
    void SetWindow(std::unique_ptr<LibraryWindow> window);
    // The window's view mode changed: the library page on show reloads its lists.
    void LibraryViewChanged();

    bool HasNoMosaics() const { return mosaicCards_.isEmpty() && mosaicProjects_.isEmpty(); }
    bool HasMosaicCards() const { return !mosaicCards_.isEmpty(); }
    QVariantList MosaicCards() const;
    bool HasMosaicProjects() const { return !mosaicProjects_.isEmpty(); }
    QVariantList MosaicProjects() const;
    const QList<MosaicCard*>& MosaicCardList() const { return mosaicCards_; }

    QString LibraryStacksNote() const { return stacksNote_; }
    // Stores without a notification: the view model announces the note itself when it recomputes it.
    void SetLibraryStacksNote(const QString& value) { stacksNote_ = value; }
    int LibraryStackFilter() const { return stackFilter_; }
    void SetLibraryStackFilterNumber(int value);
    bool LibraryShowsAll() const { return stackFilter_ == 0; }
    bool LibraryShowsTemporary() const { return stackFilter_ == 1; }
    bool LibraryShowsSaved() const { return stackFilter_ == 2; }
    // "temporary" → 1, "saved" → 2, anything else → 0; the main view model's
    // SetLibraryStackFilterCommand asks for it.
    Q_INVOKABLE void SetLibraryStackFilter(const QString& word);
    QString LibraryStackSearch() const { return stackSearch_; }
    void SetLibraryStackSearch(const QString& value);
    QVariantList LibraryStacks() const;
    const QList<RecentStackCard*>& LibraryStackList() const { return shownStacks_; }
    bool HasLibraryStacks() const { return !shownStacks_.isEmpty(); }

    QString ProjectsRoot() const;
    bool HasNoLibraryProjects() const { return projects_.isEmpty(); }
    bool HasLibraryProjects() const { return !projects_.isEmpty(); }
    QVariantList LibraryProjects() const;
    const QList<ProjectCard*>& LibraryProjectList() const { return projects_; }

    // Reloads a page's lists on a worker; each completes once its list is refilled on this thread.
    QFuture<void> RefreshMosaicsAsync();
    QFuture<void> RefreshLibraryStacksAsync();
    QFuture<void> RefreshLibraryProjectsAsync();
    Q_INVOKABLE void RefreshMosaics() { RefreshMosaicsAsync(); }
    Q_INVOKABLE void RefreshLibraryProjects() { RefreshLibraryProjectsAsync(); }
    // Rebuilds the shown stacks from every stored one by the segment and the search words.
    void ApplyLibraryStackFilter();

    // Deletes the card's stored recipe (never its panels) and takes it off the list.
    Q_INVOKABLE void ForgetMosaic(QObject* card);
    // The folder holding a stack card's file, in the file browser.
    Q_INVOKABLE void ShowStackFolder(QObject* card);
    // A stack card's file in the editor (its menu's "Open in the editor").
    void EditStackFile(const QString& path);
    // A folder in the file browser; a refusal goes to the status line as an error. The future ends
    // once the system has answered.
    Q_INVOKABLE void ShowFolder(const QString& folder) { ShowFolderAsync(folder); }
    QFuture<void> ShowFolderAsync(const QString& folder);
    // Creates the projects folder when missing, then shows it.
    Q_INVOKABLE void OpenProjectsRoot();
    // Opens a project card in the editor; `announce` first says so on the status line.
    Q_INVOKABLE void OpenProject(QObject* card, bool announce);
    QFuture<void> OpenProjectAsync(ProjectCard* card, bool announce);
    void SetProjectOpen(ProjectOpen open) { projectOpen_ = std::move(open); }
    // Lists the projects for the Projects page (ProjectStore::List unless replaced).
    using ProjectListing = std::function<std::vector<ProjectInfo>()>;
    void SetProjectListing(ProjectListing list) { listProjects_ = std::move(list); }
    // The menu of a mosaic, stack or project card, built anew for that card; its actions act on
    // the card itself, never on a selection. Null for anything else.
    Q_INVOKABLE halvora::app::views::CodeMenuModel* CardMenu(QObject* card);
    // The menu of a project line of the rail: the project's name over its entries and, last, the
    // list of all projects. Null for anything but a project card.
    Q_INVOKABLE halvora::app::views::CodeMenuModel* RailProjectMenu(QObject* card);
    // Stitches a mosaic card's stored recipe again in a stitcher that has just opened: its panels
    // with its settings.
    Q_INVOKABLE void StitchRecipe(QObject* card, QObject* stitcher);
    // The window's status line (the pages' own messages).
    Q_INVOKABLE void SetStatus(const QString& text, bool isError);

signals:
    void viewModelChanged();
    // A card asks for the Mosaic Stitcher with these panels; `again` when it is a stored mosaic to
    // stitch again, which an open stitcher refuses.
    void mosaicRequested(const QStringList& panels, bool again, QObject* card);
    // The rail's project menu asks for the window of all projects.
    void projectsRequested();
    void HasNoMosaicsChanged();
    void HasMosaicCardsChanged();
    void MosaicCardsChanged();
    void HasMosaicProjectsChanged();
    void MosaicProjectsChanged();
    void LibraryStacksNoteChanged();
    void LibraryStackFilterChanged();
    void LibraryShowsAllChanged();
    void LibraryShowsTemporaryChanged();
    void LibraryShowsSavedChanged();
    void LibraryStackSearchChanged();
    void LibraryStacksChanged();
    void HasLibraryStacksChanged();
    void HasNoLibraryProjectsChanged();
    void LibraryProjectsChanged();
    void HasLibraryProjectsChanged();

private slots:
    // The recent-stack cards are asked for again: the page reloads them while on show.
    void OnRecentStacksWanted();

private:
    void ReplaceProjects(QList<ProjectCard*>& list, std::vector<ProjectInfo> projects);

    QPointer<ShellViewModel> vm_;
    QPointer<StackingViewModel> stacking_;
    std::unique_ptr<LibraryWindow> window_;
    QMetaObject::Connection stacksConnection_;
    QList<QMetaObject::Connection> windowConnections_;
    QList<MosaicCard*> mosaicCards_;
    QList<ProjectCard*> mosaicProjects_;
    QList<RecentStackCard*> allStacks_, shownStacks_;
    QList<ProjectCard*> projects_;
    QString stacksNote_, stackSearch_;
    int stackFilter_ = 0;
    ProjectOpen projectOpen_;
    ProjectListing listProjects_;
    EditorLauncher* editor_ = nullptr;
    CodeMenuModel cardMenu_;
};

}  // namespace halvora::app::views
