#pragma once
// The main window's other windows: which are open, bringing an open one forward instead of making
// a second, what each is given, and what follows its closing (the reference cleared, memory given
// back 1.5 s later). Windows are made by a WindowFactory, so tests watch the decisions alone.
#include <functional>
#include <memory>
#include <optional>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "pictures/MosaicSourceChoice.h"
#include "views/LibraryViewModel.h"
#include "views/WindowFactory.h"

namespace halvora::app {
class MainViewModel;
}

namespace halvora::app::views {

// The confirmation asked before the workflows when stacks of the target exist already.
struct WorkflowQuestion {
    QString Title, Message, UseText, AgainText;
};
WorkflowQuestion WorkflowQuestionFor(const QStringList& stackLines);

class OtherWindows : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("viewmodels/MainViewModel.h")
    QML_ELEMENT
    Q_PROPERTY(halvora::app::MainViewModel* viewModel READ ViewModel WRITE SetViewModel NOTIFY changed)
    // The main window: the owner of every window made here.
    Q_PROPERTY(QQuickWindow* owner MEMBER owner_ NOTIFY changed)

public:
    // What the workflow window needs of the stacks (the view model's to answer).
    struct WorkflowSteps {
        // One describing line per stack of the target made already.
        std::function<QStringList(const QString& target, const QStringList& panels)> Existing;
        // Whether stacks must be made first (the masters dialog asks for their masters).
        std::function<bool(const QString& target, bool again, const QStringList& panels)> NeedsStacks;
        // The setup handed to the workflow window; empty when there is none (the reason on the status line).
        std::function<QVariantMap(const QString& target, bool again, const QVariant& masters, const QStringList& panels)> Prepare;
        // Why a run would stop at its first stack (frames never measured); "" when it would not.
        std::function<QString(const QString& target, const QStringList& panels)> MeasureNote;
        // Turns measuring on and scans the folder again.
        std::function<void()> Measure;
    };

    explicit OtherWindows(QObject* parent = nullptr);
    ~OtherWindows() override;

    MainViewModel* ViewModel() const;
    void SetViewModel(MainViewModel* vm);
    void SetFactory(std::shared_ptr<WindowFactory> factory) { factory_ = std::move(factory); }
    void SetWorkflowSteps(WorkflowSteps steps) {
        workflow_ = std::move(steps);
        ownWorkflowSteps_ = false;
    }
    // The view model's own steps: its stored stacks and its workflow setup.
    static WorkflowSteps WorkflowStepsOf(QPointer<MainViewModel> vm);
    // Why a workflow run for the target would stop at its first stack, said before it starts: a
    // filter whose frames were never measured (fewer than two good, measured ones) while no stack
    // of the target is stored; "" when the stacks can be made or are there.
    static QString WorkflowMeasureNote(MainViewModel& vm, const QString& target, const QStringList& panels);
    // Asked with the delay whenever memory should be given back (tests record it).
    void SetTrim(std::function<void(int delayMs)> trim) { trim_ = std::move(trim); }
    // The masters dialog's answer: tests answer it themselves (nullopt = cancelled).
    using MastersAsk = std::function<void(std::function<void(std::optional<QVariant>)> answer)>;
    void SetMastersAsk(MastersAsk ask) { mastersAsk_ = std::move(ask); }
    QWindow* OpenWindow(WindowKind kind) const;

    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openPlan(QObject* plan);
    Q_INVOKABLE void openCombine(const QStringList& files = {});
    // A recipe (a stored mosaic) while the stitcher is open is refused: it keeps its mosaic.
    Q_INVOKABLE void openMosaic(const QStringList& files = {}, bool recipe = false);
    // A stored mosaic (the library's MosaicCard) in a new stitcher, which stitches it again with
    // its settings; refused while the stitcher is open.
    Q_INVOKABLE void openStoredMosaic(QObject* card);
    Q_INVOKABLE void openWorkflows(const QString& target = {}, const QStringList& panelTargets = {});
    // The viewer's button and the stitcher open workflows of their own targets: a join the rail
    // set for an earlier window must not carry over into them.
    Q_INVOKABLE void openWorkflowsWithoutJoin(const QString& target = {}, const QStringList& panelTargets = {});
    void OpenWorkflowsStage(const QString& target, bool again, const QStringList& panelTargets);
    void OpenWorkflowsMeasured(const QString& target, const QStringList& panelTargets);
    Q_INVOKABLE void openProjects();
    // The viewer's Edit…: the picture on screen in the editor, unless one is open.
    Q_INVOKABLE void editShown();
    // Opens a saved project in the editor; completes with nothing, or the sentence for the user.
    QFuture<std::optional<QString>> OpenProjectAsync(const QString& folder);
    // The library pages open their projects here too, so they meet the one-editor rule, and
    // follow the main view model's view mode.
    Q_INVOKABLE void attachLibrary(halvora::app::views::LibraryViewModel* library);
    // A project line of the rail (a ProjectCard).
    Q_INVOKABLE void openRailProject(QObject* card);
    // Shows an editor over the source; false when one is open (brought forward, with the reason).
    bool ShowEditor(const EditorSource& source);
    // The scan's targets and stored stacks the Mosaic Stitcher's picker offers as panels; none
    // without the main window's model.
    std::vector<MosaicSourceChoice> MosaicSourceChoices() const;

signals:
    void changed();

private:
    QWindow* Keep(WindowKind kind, QWindow* window, bool trimAfter);
    QWindow* Make(WindowKind kind, const QVariantMap& properties);
    bool BringForward(WindowKind kind);
    void OpenMosaic(const QStringList& files, QObject* card, bool recipe);
    double UiScale() const;
    void SetStatus(const QString& text, bool error);

    QPointer<MainViewModel> vm_;
    QPointer<QQuickWindow> owner_;
    QPointer<LibraryViewModel> library_;
    std::shared_ptr<WindowFactory> factory_;
    std::map<WindowKind, QPointer<QWindow>> open_;
    WorkflowSteps workflow_;
    bool ownWorkflowSteps_ = false;  // workflow_ are the view model's
    MastersAsk mastersAsk_;
    std::function<void(int)> trim_;
};

}  // namespace halvora::app::views
