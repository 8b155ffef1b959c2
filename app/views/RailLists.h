#pragma once
// The rail's lists beside its session tree: the stored stacks as tickable cards (ticked stacks of
// one target feed the colour combiner), the saved projects, one search over both, the hint under
// the rail, and the start page's gallery of projects. It also hands the projects' names to the rail
// view model, whose target nodes note the projects of their target.
//
// The lists live here rather than on a view model: their cards come from the library and the
// projects module, which sit above the view models. Of the window's model they read the rail's
// and stacking's view models (`vm.Rail`, `vm.Stacking`) and the status line.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QFuture>
#include <QtQml/qqmlregistration.h>

#include "projects/ProjectCard.h"
#include "shell/Command.h"
#include "shell/ObservableObject.h"
#include "views/LibraryCards.h"

namespace halvora::app {
class RailViewModel;
class ShellViewModel;
class StackingViewModel;
}

namespace halvora::app::views {

class RailLists : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* viewModel READ ViewModel WRITE SetViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(QVariantList RailStacks READ RailStacks NOTIFY RailStacksChanged)
    Q_PROPERTY(bool HasRailStacks READ HasRailStacks NOTIFY RailStacksChanged)
    Q_PROPERTY(QStringList TickedStackPaths READ TickedStackPaths NOTIFY TicksChanged)
    Q_PROPERTY(bool HasTickedStacks READ HasTickedStacks NOTIFY TicksChanged)
    Q_PROPERTY(QString TickedStacksText READ TickedStacksText NOTIFY TicksChanged)
    Q_PROPERTY(QVariantList RailProjects READ RailProjects NOTIFY RailProjectsChanged)
    Q_PROPERTY(bool HasRailProjects READ HasRailProjects NOTIFY RailProjectsChanged)
    Q_PROPERTY(QVariantList StartProjects READ StartProjects NOTIFY StartProjectsChanged)
    Q_PROPERTY(bool StartShowsStacks READ StartShowsStacks WRITE SetStartShowsStacks NOTIFY StartGalleryChanged)
    Q_PROPERTY(bool StartShowsProjects READ StartShowsProjects NOTIFY StartGalleryChanged)
    Q_PROPERTY(bool ShowStartProjectsHint READ ShowStartProjectsHint NOTIFY StartGalleryChanged)
    Q_PROPERTY(QVariantList StartStacks READ StartStacks NOTIFY RailStacksChanged)
    Q_PROPERTY(QString RailHint READ RailHint NOTIFY RailHintChanged)

public:
    static constexpr int kMostStacks = 500;

    explicit RailLists(QObject* parent = nullptr);

    QObject* ViewModel() const;
    // The window's model (a ShellViewModel for the status line), carrying the `Rail` and
    // `Stacking` view models; without them the lists stay empty.
    void SetViewModel(QObject* model);

    QVariantList RailStacks() const;
    const QList<RecentStackCard*>& RailStackList() const { return shownStacks_; }
    const QList<RecentStackCard*>& AllRailStacks() const { return allStacks_; }
    bool HasRailStacks() const { return !shownStacks_.isEmpty(); }
    // The files of the ticked cards in rail order, hidden ones included.
    QStringList TickedStackPaths() const;
    bool HasTickedStacks() const;
    QString TickedStacksText() const;

    QVariantList RailProjects() const;
    const QList<ProjectCard*>& RailProjectList() const { return shownProjects_; }
    bool HasRailProjects() const { return !shownProjects_.isEmpty(); }
    QVariantList StartProjects() const;
    // The start page's recent stacks: the newest stored ones, newest first, whatever the search.
    // The start page's recent stacks: colour pictures first, then the newest, as many as the
    // setting keeps.
    QVariantList StartStacks() const;
    // A start gallery tile asks for its stack's preview when it is made (the rail shows none).
    Q_INVOKABLE void LoadStartThumbnail(QObject* card);
    bool StartShowsStacks() const;
    void SetStartShowsStacks(bool value);
    bool StartShowsProjects() const { return !StartShowsStacks(); }
    bool ShowStartProjectsHint() const { return StartShowsProjects() && allProjects_.isEmpty(); }
    // "stacks" shows the recent stacks on the start page, anything else its projects; the main view
    // model's SetStartGalleryCommand asks for it.
    Q_INVOKABLE void SetStartGallery(const QString& word) { SetStartShowsStacks(word == QLatin1String("stacks")); }

    // The line under the rail for what it shows.
    QString RailHint() const;

    // Re-reads the stored stacks on a worker, keeping the ticks by store key; without a stack store
    // nothing happens. Completes once the cards are replaced on this thread.
    QFuture<void> RefreshRailStacksAsync();
    Q_INVOKABLE void RefreshRailStacks() { RefreshRailStacksAsync(); }
    // Re-reads the saved projects on a worker; a request while one runs is dropped (and given the
    // running one's future).
    QFuture<void> RefreshProjectsAsync();
    Q_INVOKABLE void RefreshProjects() { RefreshProjectsAsync(); }
    void ApplyStackSearch();
    void ApplyProjectSearch();
    Q_INVOKABLE void ClearTickedStacks();

signals:
    void viewModelChanged();
    void RailStacksChanged();
    void TicksChanged();
    void RailProjectsChanged();
    void StartProjectsChanged();
    void StartGalleryChanged();
    void RailHintChanged();

private:
    void OnLayoutChanged();
    QStringList SearchWords() const;

    QPointer<ShellViewModel> vm_;
    QPointer<RailViewModel> rail_;
    QPointer<StackingViewModel> stacking_;
    QList<QMetaObject::Connection> connections_;
    QList<RecentStackCard*> allStacks_, shownStacks_, startStacks_;
    QList<ProjectCard*> allProjects_, shownProjects_;
    bool refreshingProjects_ = false;
    bool projectsStale_ = false;  // a project was saved while the listing ran
    int stacksGeneration_ = 0;
    QFuture<void> projectsRefresh_;
    bool showedStacks_ = false, showedProjects_ = false;
};

}  // namespace halvora::app::views
