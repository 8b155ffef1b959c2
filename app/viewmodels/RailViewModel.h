#pragma once
// The navigation rail beside the frame table: the sessions in a flat list, a folder tree or a target
// tree (or the rail's stacks and projects lists in their place), its search, width and folding, the
// node chosen, and the notes its nodes carry about stored stacks and saved projects. It reads the
// sessions through ScreeningSource and asks the rest of the window through RailWindow.
// Everything here lives on the UI thread.
#include <memory>
#include <string>
#include <vector>

#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "shell/ObservableObject.h"
#include "viewmodels/RailProjectNotes.h"

namespace halvora::app {

class Command;
class RailNode;
class RailTreeModel;
class RailWindow;
class ScreeningSource;
struct SessionGroup;

class RailViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_MOC_INCLUDE("shell/Command.h")
    Q_MOC_INCLUDE("viewmodels/RailNode.h")
    Q_MOC_INCLUDE("viewmodels/RailTreeModel.h")
    Q_PROPERTY(QList<halvora::app::RailNode*> RailItems READ RailItems NOTIFY RailChanged)
    Q_PROPERTY(halvora::app::RailTreeModel* RailTree READ RailTree CONSTANT)
    Q_PROPERTY(halvora::app::RailNode* SelectedSession READ SelectedSession WRITE SetSelectedSession NOTIFY SelectedSessionChanged)
    Q_PROPERTY(bool SessionsAsTree READ SessionsAsTree WRITE SetSessionsAsTree NOTIFY RailLayoutChanged)
    Q_PROPERTY(bool RailByTarget READ RailByTarget WRITE SetRailByTarget NOTIFY RailLayoutChanged)
    Q_PROPERTY(bool RailByFolder READ RailByFolder NOTIFY RailLayoutChanged)
    Q_PROPERTY(bool RailShowsStacks READ RailShowsStacks WRITE SetRailShowsStacks NOTIFY RailLayoutChanged)
    Q_PROPERTY(bool RailShowsProjects READ RailShowsProjects WRITE SetRailShowsProjects NOTIFY RailLayoutChanged)
    Q_PROPERTY(bool RailShowsSessions READ RailShowsSessions NOTIFY RailLayoutChanged)
    Q_PROPERTY(bool RailFoldersChecked READ RailFoldersChecked NOTIFY RailLayoutChanged)
    Q_PROPERTY(bool RailTargetsChecked READ RailTargetsChecked NOTIFY RailLayoutChanged)
    Q_PROPERTY(bool IsRailFolded READ IsRailFolded WRITE SetIsRailFolded NOTIFY RailVisibilityChanged)
    Q_PROPERTY(bool ShowRail READ ShowRail NOTIFY RailVisibilityChanged)
    Q_PROPERTY(bool ShowRailStrip READ ShowRailStrip NOTIFY RailVisibilityChanged)
    Q_PROPERTY(QString RailSearch READ RailSearch WRITE SetRailSearch NOTIFY RailSearchChanged)
    Q_PROPERTY(bool HasRailSearch READ HasRailSearch NOTIFY RailSearchChanged)
    Q_PROPERTY(double RailWidth READ RailWidth WRITE SetRailWidth NOTIFY RailWidthChanged)
    Q_PROPERTY(QString RailHint READ RailHint NOTIFY RailLayoutChanged)
    Q_PROPERTY(QString RailSearchHint READ RailSearchHint NOTIFY RailLayoutChanged)
    Q_PROPERTY(halvora::app::Command* SetRailLayoutCommand READ SetRailLayoutCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ClearRailSearchCommand READ ClearRailSearchCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ShowAllSessionsCommand READ ShowAllSessionsCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ToggleRailCommand READ ToggleRailCommand CONSTANT)

public:
    // The layout starts as the settings left it.
    RailViewModel(const ScreeningSource& screening, std::unique_ptr<RailWindow> window, QObject* parent);
    ~RailViewModel() override;

    QList<RailNode*> RailItems() const;
    RailTreeModel* RailTree();
    RailNode* SelectedSession() const { return selectedSession_; }
    void SetSelectedSession(RailNode* node);
    bool SessionsAsTree() const { return sessionsAsTree_; }
    void SetSessionsAsTree(bool value);
    bool RailByTarget() const { return railByTarget_; }
    void SetRailByTarget(bool value);
    bool RailByFolder() const { return !railByTarget_; }
    bool RailShowsStacks() const { return railShowsStacks_; }
    void SetRailShowsStacks(bool value);
    bool RailShowsProjects() const { return railShowsProjects_; }
    void SetRailShowsProjects(bool value);
    bool RailShowsSessions() const { return !railShowsStacks_ && !railShowsProjects_; }
    bool RailFoldersChecked() const { return RailShowsSessions() && !railByTarget_; }
    bool RailTargetsChecked() const { return RailShowsSessions() && railByTarget_; }
    bool IsRailFolded() const;
    void SetIsRailFolded(bool value);
    void ToggleRail() { SetIsRailFolded(!IsRailFolded()); }
    bool ShowRail() const;
    bool ShowRailStrip() const;
    // The sessions or the view on screen changed: whether the rail or its strip shows is read again.
    void AnnounceVisibility();
    QString RailSearch() const { return railSearch_; }
    void SetRailSearch(const QString& value);
    bool HasRailSearch() const { return !railSearch_.trimmed().isEmpty(); }
    void ClearRailSearch() { SetRailSearch(QString()); }
    bool MatchesRailSearch(const SessionGroup& session) const;
    double RailWidth() const { return railWidth_; }
    void SetRailWidth(double value);
    // The line under the rail and the search box's placeholder, by layout.
    QString RailHint() const;
    QString RailSearchHint() const;
    void SetRailLayout(const QString& word);
    // The saved projects' names, titles and times (listed above the view models); rewrites the
    // target nodes' project notes (RailViewModelProjects.cpp).
    void SetProjectSummaries(std::vector<ProjectSummary> projects);
    void RefreshRailProjects();
    bool InRail(const SessionGroup& session) const;
    // Rebuilds the rail whole; folding is kept by node key unless `resetFolding`.
    void BuildRail(bool resetFolding);
    // The nodes' stack notes from the stored stacks (after every rail build and every stored stack).
    void RefreshRailStacks();
    // Un-ticks every stack card of the rail (the rail's lists hold the ticks and listen).
    void ClearTickedStacks() { emit TickedStacksClearWanted(); }
    const std::vector<std::shared_ptr<SessionGroup>>& RailSessions() const { return railSessions_; }
    // The rail's node that holds most of the session's nights.
    RailNode* NodeOf(const SessionGroup& session);
    Command* SetRailLayoutCommand();
    Command* ClearRailSearchCommand();
    Command* ShowAllSessionsCommand();
    Command* ToggleRailCommand();

signals:
    void RailChanged();
    void SelectedSessionChanged();
    void RailLayoutChanged();
    void RailVisibilityChanged();
    void RailSearchChanged();
    void RailWidthChanged();
    // The stack cards' ticks are spent (the colour combiner handed its picture on).
    void TickedStacksClearWanted();

private:
    using Self = RailViewModel;
    void OnSelectedSessionChanged();
    void AnnounceRailLayout();

    const ScreeningSource& screening_;
    std::unique_ptr<RailWindow> window_;
    RailTreeModel* railTree_ = nullptr;  // a child object, made on first use
    RailNode* selectedSession_ = nullptr;
    std::vector<ProjectSummary> projectSummaries_;
    std::vector<std::shared_ptr<SessionGroup>> railSessions_;
    bool sessionsAsTree_ = true, railByTarget_ = false, railShowsStacks_ = false, railShowsProjects_ = false;
    QString railSearch_;
    double railWidth_ = 244;
    int railSearchVersion_ = 0;
    std::unique_ptr<Command> setRailLayout_, clearRailSearch_, showAllSessions_, toggleRail_;
};

}  // namespace halvora::app
