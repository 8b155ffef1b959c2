/*
 * Opens the secondary windows of the main window and keeps one at most of each kind it remembers.
 * A request first tries BringForward; if that finds no window, the factory builds one, Keep enters
 * it in open_, and it is shown. Keep's handlers take the entry out again when the window is hidden
 * or destroyed, which lets the next request build a new one. Refusals and failures mostly end on
 * the view model's status line. Answers that arrive later, from a dialog or a project read on
 * another thread, go through a guarded pointer to this object and look again for a window opened
 * meanwhile.
 */
#include "viewmodels/EditorHandOff.h"
#include "viewmodels/MainViewModel.h"
#include "views/OtherWindows.h"

#include <exception>

#include <QtConcurrent/QtConcurrentRun>

#include "projects/ProjectOpenerSource.h"
#include "projects/ProjectsWindowModel.h"
#include "shell/ScreenFit.h"
#include "shell/TemporaryFolder.h"
#include "shell/UiGuard.h"
#include "app/stacking/ColourPictures.h"
#include "app/stacking/ColourPlans.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StoredStacks.h"
#include "viewmodels/ConfirmViewModel.h"
#include "viewmodels/WorkflowStackRows.h"
#include "shell/UiContinuation.h"

namespace halvora::app::views {

MainViewModel* OtherWindows::ViewModel() const { return vm_; }

namespace {

constexpr int kTrimDelayMs = 1500;

// ShowEditor recognises such lines by their beginning, "The editor is open: ", when the editor
// closes. A line worded otherwise would stay on the status line after that.
const QString kEditorOpen = QStringLiteral("The editor is open: close it to open another picture.");

// The main view model as the library pages see it: a switch of its view mode reloads the page on
// show.
class MainLibraryWindow final : public LibraryWindow {
public:
    // The connection runs between the view model and the library, so its life is not tied to this
    // object. The handle lets the destructor cut it; otherwise a replaced window would leave the
    // library notified twice of one change.
    MainLibraryWindow(QPointer<MainViewModel> vm, LibraryViewModel* library) : vm_(std::move(vm)) {
        if (vm_) mode_ = QObject::connect(vm_, &MainViewModel::ViewModeChanged, library, &LibraryViewModel::LibraryViewChanged);
    }
    ~MainLibraryWindow() override { QObject::disconnect(mode_); }

    // The view model may be gone before the library's window is; the mode then reads 0.
    int ViewMode() const override { return vm_ ? vm_->ViewMode() : 0; }

private:
    QPointer<MainViewModel> vm_;
    QMetaObject::Connection mode_;
};

}  // namespace

// Words the question in the singular for exactly one line and in the plural otherwise. It expects
// at least one line, and OpenWorkflowsMeasured does not ask when there is none. The lines are
// indented by two spaces and stand one below the other in the message.
WorkflowQuestion WorkflowQuestionFor(const QStringList& stackLines) {
    const bool one = stackLines.size() == 1;
    QStringList lines;
    for (const QString& line : stackLines) lines << QStringLiteral("  ") + line;
    WorkflowQuestion q;
    q.Title = one ? QStringLiteral("Use the stack you have?") : QStringLiteral("Use the stacks you have?");
    q.Message = (one ? QStringLiteral("This target has a stack already:") : QStringLiteral("This target has stacks already:")) +
                QStringLiteral("\n") + lines.join(QStringLiteral("\n")) + QStringLiteral("\n\nStart the workflows from ") +
                (one ? QStringLiteral("it") : QStringLiteral("them")) +
                QStringLiteral(", or stack the frames again (for new frames, or other stacking settings). New stacks "
                               "replace these.");
    q.UseText = one ? QStringLiteral("Use this stack") : QStringLiteral("Use these stacks");
    q.AgainText = QStringLiteral("Stack again");
    return q;
}

// The trimmer is held as a callable that takes the delay. An empty one means no trimming, since
// Keep tests it before each call.
OtherWindows::OtherWindows(QObject* parent)
    : QObject(parent), factory_(std::make_shared<QmlWindowFactory>()), trim_([](int delayMs) {
          MemoryTrim::Soon({}, delayMs);
      }) {}

// The two callbacks hold a bare pointer to this object and the view model may live longer, so they
// are emptied here.
OtherWindows::~OtherWindows() {
    if (vm_) vm_->EditorHandOffModel()->EditorRequested = vm_->EditorHandOffModel()->CombinedPictureRequested = nullptr;
}

// Moves the editor callbacks from the old view model to the new one; null just detaches. The old
// one is released first, or it would go on opening editors through this object. Setting the same
// view model again does nothing and emits nothing.
void OtherWindows::SetViewModel(MainViewModel* vm) {
    if (vm_ == vm) return;
    if (vm_) vm_->EditorHandOffModel()->EditorRequested = vm_->EditorHandOffModel()->CombinedPictureRequested = nullptr;
    vm_ = vm;
    // Every editor the view model asks for (a file, a stack, a colour picture) comes through here,
    // so there is never a second one.
    if (vm_)
        vm_->EditorHandOffModel()->EditorRequested = [this](const EditorSource& source) {
            // The picture asked for is not opened: the user is told so as a refusal.
            if (BringForward(WindowKind::Editor))
                SetStatus(QStringLiteral("The editor is open: close it to edit another picture."), true);
            else
                ShowEditor(source);
        };
    if (vm_)
        vm_->EditorHandOffModel()->CombinedPictureRequested = [this](const EditorSource& source) {
            if (BringForward(WindowKind::Editor))
                SetStatus(QStringLiteral("The editor is open: close it to edit the color picture."), true);
            else
                ShowEditor(source);
        };
    // The workflows' road asks the view model, unless steps of a test's own are in place.
    if (ownWorkflowSteps_ || (!workflow_.Existing && !workflow_.NeedsStacks && !workflow_.Prepare)) {
        // Steps made here hold the view model they were made for, so ownWorkflowSteps_ marks them
        // to be made anew with each change. Steps put in place from elsewhere are left as they
        // are.
        workflow_ = WorkflowStepsOf(vm_);
        ownWorkflowSteps_ = true;
    }
    emit changed();
}

// Gives the reason why a run would stop for want of good frames, or an empty text. Existing stacks
// end the check at once, since a run can start from them. After that the first session with two or
// more frames, but fewer than two good ones, supplies the message: 30 frames with 1 good do, a
// session of a single frame is passed over.
QString OtherWindows::WorkflowMeasureNote(MainViewModel& vm, const QString& target, const QStringList& panels) {
    const auto sources = vm.WorkflowSourcesOf(target, panels);
    if (!sources || !vm.ExistingWorkflowStacks(target, panels).isEmpty()) return {};
    for (const auto& session : sources->Sessions) {
        if (!session || session->Frames.size() < 2) continue;
        if (FramesByVerdict(*session, StackSets::kGood).Frames.size() >= 2) continue;
        return QString::fromStdString(TooFewFramesMessage(SessionName(*session), StackSets::kGood));
    }
    return {};
}

// Bundles the questions to the view model as callables. Each holds a guarded pointer and answers
// as if there were nothing to do once the view model is gone. For a null view model the callables
// stay empty, which is why callers test each one before use.
OtherWindows::WorkflowSteps OtherWindows::WorkflowStepsOf(QPointer<MainViewModel> vm) {
    WorkflowSteps steps;
    if (!vm) return steps;
    steps.Existing = [vm](const QString& target, const QStringList& panels) {
        return vm ? vm->ExistingWorkflowStacks(target, panels) : QStringList();
    };
    steps.NeedsStacks = [vm](const QString& target, bool again, const QStringList& panels) {
        return vm && !vm->WorkflowStacksToMake(target, again, panels).empty();
    };
    steps.MeasureNote = [vm](const QString& target, const QStringList& panels) {
        return vm ? WorkflowMeasureNote(*vm, target, panels) : QString();
    };
    steps.Measure = [vm] {
        if (!vm) return;
        // Switched on before the rescan starts, so that the scan already finds the setting.
        vm->SetCalculateMetrics(true);
        vm->RescanCommand()->execute();
    };
    // The setup travels to the workflow window's maker as "setup"; none leaves the reason on the
    // status line.
    steps.Prepare = [vm](const QString& target, bool again, const QVariant& masters, const QStringList& panels) {
        if (!vm) return QVariantMap();
        std::optional<MastersByRole> chosen;
        // OpenWorkflowsStage passes an invalid variant when no stacks have to be made. The choice
        // then stays unset, which is not the same as an answer that names no masters.
        if (masters.canConvert<MastersByRole>()) chosen = masters.value<MastersByRole>();
        auto setup = vm->PrepareWorkflows(target, again, std::move(chosen), panels);
        if (!setup) return QVariantMap();
        return QVariantMap{{QStringLiteral("setup"), QVariant::fromValue(setup)}};
    };
    return steps;
}

// Null for a kind that has no entry, and also for one whose window was destroyed, as the entry is
// a guarded pointer.
QWindow* OtherWindows::OpenWindow(WindowKind kind) const {
    const auto found = open_.find(kind);
    return found == open_.end() ? nullptr : found->second.data();
}

// Without a view model, or with a scale that is not above zero, windows open at 1.
double OtherWindows::UiScale() const {
    const double scale = vm_ ? vm_->UiScale() : 1.0;
    return scale > 0 ? scale : 1.0;
}

void OtherWindows::SetStatus(const QString& text, bool error) {
    if (vm_) vm_->SetStatus(text, error);
}

// True means that a window of this kind exists and was brought to the front, so callers then build
// none. showNormal comes first because raise alone does not bring back a minimised window.
bool OtherWindows::BringForward(WindowKind kind) {
    QWindow* window = OpenWindow(kind);
    if (!window) return false;
    window->showNormal();
    window->raise();
    window->requestActivate();
    return true;
}

// May return null. The factory's error text, if it gave one, is then already on the status line,
// so callers just stop.
QWindow* OtherWindows::Make(WindowKind kind, const QVariantMap& properties) {
    QString error;
    QWindow* window = factory_->Make(kind, properties, owner_, &error);
    if (!window && !error.isEmpty()) SetStatus(QStringLiteral("Could not open the %1 window: %2").arg(WindowTitle(kind), error), true);
    return window;
}

// Remembers the window until it closes (hidden or gone); then the reference is cleared and, for
// the heavy windows, memory is given back a moment later.
QWindow* OtherWindows::Keep(WindowKind kind, QWindow* window, bool trimAfter) {
    // Null passes straight through, so callers can nest Make inside Keep and test the result once.
    if (!window) return nullptr;
    open_[kind] = window;
    QPointer<QWindow> kept(window);
    auto closed = [this, kind, kept, trimAfter] {
        // Nothing is to be done if the entry has gone over to another window of this kind, or if
        // this one is visible after all.
        if (open_[kind] != kept || (kept && kept->isVisible())) return;
        // From here on OpenWindow no longer finds the window, although it exists until the event
        // loop deletes it.
        open_.erase(kind);
        if (trimAfter && trim_) trim_(kTrimDelayMs);
        // A colour picture made for a window that closed is no longer anywhere to be seen.
        if (vm_ && vm_->Status().endsWith(QStringLiteral(" made for the editor.")) && !vm_->IsError())
            SetStatus(QString(), false);
        // Deleted later, not at once, because this runs inside a signal of that very window.
        if (kept) kept->deleteLater();
    };
    connect(window, &QWindow::visibleChanged, this, [closed](bool visible) {
        if (!visible) closed();
    });
    connect(window, &QObject::destroyed, this, [this, kind, trimAfter] {
        // Serves a window destroyed without being hidden first. Qt clears guarded pointers before
        // it emits destroyed, so an empty entry is the one to take out; a filled one belongs to a
        // newer window and stays.
        if (open_.count(kind) && !open_[kind]) {
            open_.erase(kind);
            if (trimAfter && trim_) trim_(kTrimDelayMs);
        }
    });
    return window;
}

void OtherWindows::openSettings() {
    // Without a view model or a main window the request is dropped without a word, here and in the
    // other open methods.
    if (!vm_ || !owner_ || BringForward(WindowKind::Settings)) return;
    UiGuard::Run([&] {
        if (QWindow* w = Keep(WindowKind::Settings, Make(WindowKind::Settings, {{QStringLiteral("vm"), QVariant::fromValue(vm_.data())}}), false))
            w->show();
    });
}

void OtherWindows::openPlan(QObject* plan) {
    if (!vm_ || !owner_) return;
    UiGuard::Run([&] {
        QWindow* w = Make(WindowKind::TargetPlan,
                          {{QStringLiteral("plan"), QVariant::fromValue(plan)}, {QStringLiteral("uiScale"), UiScale()}});
        if (!w) return;
        // It starts over the middle of the main window.
        ScreenFit::CentreOver(*w, *owner_);
        // Not kept: each plan has a window of its own, gone once closed.
        connect(w, &QWindow::visibleChanged, w, [w](bool visible) {
            if (!visible) w->deleteLater();
        });
        w->show();
    });
}

void OtherWindows::openCombine(const QStringList& files) {
    if (!vm_ || !owner_) return;
    if (BringForward(WindowKind::Combine)) {
        // New files join the window that is open; a request without files just brings it forward.
        if (!files.isEmpty()) factory_->AddFiles(WindowKind::Combine, OpenWindow(WindowKind::Combine), files);
        return;
    }
    UiGuard::Run([&] {
        if (QWindow* w = Keep(WindowKind::Combine,
                              Make(WindowKind::Combine, {{QStringLiteral("files"), files}, {QStringLiteral("uiScale"), UiScale()},
                                                         {QStringLiteral("vm"), QVariant::fromValue(vm_.data())}}),
                              true))
            w->show();
    });
}

void OtherWindows::openMosaic(const QStringList& files, bool recipe) { OpenMosaic(files, nullptr, recipe); }

void OtherWindows::openStoredMosaic(QObject* card) {
    if (card) OpenMosaic({}, card, true);
}

// Every road to the stitcher (Create, the viewer, the program menu, the library pages, the
// projects window) comes here, so there is one stitcher window at a time.
void OtherWindows::OpenMosaic(const QStringList& files, QObject* card, bool recipe) {
    // The recipe flag matters only while a stitcher is open, where it adds the refusal below. A
    // new window learns of a stored mosaic from the card alone.
    if (!vm_ || !owner_) return;
    if (BringForward(WindowKind::Mosaic)) {
        if (!files.isEmpty()) factory_->AddFiles(WindowKind::Mosaic, OpenWindow(WindowKind::Mosaic), files);
        if (recipe) SetStatus(QStringLiteral("The Mosaic Stitcher is open: close it to stitch another mosaic again."), true);
        return;
    }
    UiGuard::Run([&] {
        QVariantMap properties{{QStringLiteral("files"), files},
                               {QStringLiteral("uiScale"), UiScale()},
                               {QStringLiteral("windows"), QVariant::fromValue<QObject*>(this)}};
        // The property is left out when there is no card, and the stitcher then starts from the
        // files.
        if (card) properties.insert(QStringLiteral("recipe"), QVariant::fromValue(card));
        QWindow* w = Keep(WindowKind::Mosaic, Make(WindowKind::Mosaic, properties), true);
        if (!w) return;
        // A mosaic stitched meanwhile shows on the mosaics page once the stitcher is closed.
        QPointer<OtherWindows> self(this);
        connect(w, &QWindow::visibleChanged, this, [self](bool visible) {
            if (!visible && self && self->vm_ && self->library_ && self->vm_->IsMosaicsView())
                self->library_->RefreshMosaicsAsync();
        });
        w->show();
    });
}

// The first of three gates on the way to the workflow window: unmeasured frames, existing stacks,
// masters. Each one either passes straight on or asks and continues from the answer, so this call
// can return long before a window opens, or without one ever opening.
void OtherWindows::openWorkflows(const QString& target, const QStringList& panelTargets) {
    if (!vm_ || !owner_) return;
    if (BringForward(WindowKind::Workflow)) {
        SetStatus(QStringLiteral("The workflow window is open: close it to open another target's."), false);
        return;
    }
    // Frames that were never measured stop a run at its first stack: said before anything is chosen.
    const QString unmeasured = workflow_.MeasureNote ? workflow_.MeasureNote(target, panelTargets) : QString();
    if (!unmeasured.isEmpty()) {
        QPointer<OtherWindows> self(this);
        // Copied out, so that the answer can still start the measuring when this object is gone.
        // Measuring does not lead on to the workflow window; that takes a new request.
        const auto measure = workflow_.Measure;
        vm_->ConfirmationModel()->RequestConfirm(
            QStringLiteral("Measure the frames first?"),
            unmeasured + QStringLiteral(" A workflow run would stop at its first stack."),
            [measure] {
                if (measure) measure();
            },
            QStringLiteral("Measure and scan"), false, QStringLiteral("Open anyway"), [self, target, panelTargets] {
                if (self) self->OpenWorkflowsMeasured(target, panelTargets);
            });
        return;
    }
    OpenWorkflowsMeasured(target, panelTargets);
}

// The joined names are emptied first, because the checks in openWorkflows already question the
// view model about the target.
void OtherWindows::openWorkflowsWithoutJoin(const QString& target, const QStringList& panelTargets) {
    if (vm_) vm_->SetJoinedTargetNames({});
    openWorkflows(target, panelTargets);
}

// May run from an answer given much later, hence the second look at the view model and the main
// window. The first button goes on with the existing stacks, the other one with again set to true.
void OtherWindows::OpenWorkflowsMeasured(const QString& target, const QStringList& panelTargets) {
    if (!vm_ || !owner_) return;
    const QStringList existing = workflow_.Existing ? workflow_.Existing(target, panelTargets) : QStringList();
    if (existing.isEmpty()) return OpenWorkflowsStage(target, false, panelTargets);
    const WorkflowQuestion q = WorkflowQuestionFor(existing);
    QPointer<OtherWindows> self(this);
    vm_->ConfirmationModel()->RequestConfirm(q.Title, q.Message, [self, target, panelTargets] {
        if (self) self->OpenWorkflowsStage(target, false, panelTargets);
    }, q.UseText, false, q.AgainText, [self, target, panelTargets] {
        if (self) self->OpenWorkflowsStage(target, true, panelTargets);
    });
}

// The last gate. If no stack has to be made the window opens at once with an invalid variant for
// the masters; otherwise they are asked for first and the answer opens it.
void OtherWindows::OpenWorkflowsStage(const QString& target, bool again, const QStringList& panelTargets) {
    if (!vm_ || !owner_ || OpenWindow(WindowKind::Workflow)) return;
    QPointer<OtherWindows> self(this);
    auto open = [self, target, again, panelTargets](const QVariant& masters) {
        // A workflow window may have opened while the masters were asked for.
        if (!self || !self->vm_ || self->OpenWindow(WindowKind::Workflow)) return;
        // An empty setup from Prepare means that it gave none, and nothing opens. Without a
        // Prepare step the target alone fills the map, so the window still opens.
        QVariantMap setup = self->workflow_.Prepare ? self->workflow_.Prepare(target, again, masters, panelTargets) : QVariantMap();
        if (!self->workflow_.Prepare) setup.insert(QStringLiteral("target"), target);
        if (setup.isEmpty()) return;
        setup.insert(QStringLiteral("uiScale"), self->UiScale());
        UiGuard::Run([&] {
            if (QWindow* w = self->Keep(WindowKind::Workflow, self->Make(WindowKind::Workflow, setup), true)) w->show();
        });
    };
    const bool needsStacks = workflow_.NeedsStacks && workflow_.NeedsStacks(target, again, panelTargets);
    if (!needsStacks) return open(QVariant());
    // No value means cancelled, and nothing opens. This is not the invalid variant of the road
    // without stacks, which does open the window.
    auto answer = [open](std::optional<QVariant> masters) {
        if (masters) open(*masters);
    };
    // When set, this takes the place of the dialog and has to call the answer itself.
    if (mastersAsk_) return mastersAsk_(answer);
    // The masters dialog is modal over the main window; closed without an answer it cancels.
    QWindow* dialog = Make(WindowKind::WorkflowMasters, {{QStringLiteral("vm"), QVariant::fromValue(vm_.data())},
                                                        {QStringLiteral("target"), target},
                                                        {QStringLiteral("again"), again},
                                                        {QStringLiteral("panels"), panelTargets},
                                                        {QStringLiteral("uiScale"), UiScale()},
                                                        {QStringLiteral("over"), owner_->geometry()}});
    if (!dialog) return;
    dialog->setModality(Qt::ApplicationModal);
    connect(dialog, &QWindow::visibleChanged, dialog, [dialog, answer](bool visible) {
        if (visible) return;
        // The dialog leaves its choice in this property; if it was never set the variant is
        // invalid and counts as a cancel. The dialog is not entered in open_, so it is deleted
        // from here, and it still exists while the answer runs because deleteLater waits for the
        // event loop.
        const QVariant chosen = dialog->property("masters");
        dialog->deleteLater();
        answer(chosen.isValid() ? std::optional<QVariant>(chosen) : std::nullopt);
    });
    dialog->show();
}

void OtherWindows::openProjects() {
    if (!vm_ || !owner_) return;
    if (BringForward(WindowKind::Projects)) {
        // The list may have aged while the window stood open, so its model is asked to read it
        // again.
        if (auto* model = OpenWindow(WindowKind::Projects)->property("model").value<ProjectsWindowModel*>()) model->RefreshAsync();
        return;
    }
    UiGuard::Run([&] {
        QWindow* w = Keep(WindowKind::Projects, Make(WindowKind::Projects, {{QStringLiteral("uiScale"), UiScale()}}), false);
        if (!w) return;
        if (auto* model = w->property("model").value<ProjectsWindowModel*>()) {
            QPointer<OtherWindows> self(this);
            // The callbacks are in place before the window is shown, so no click can come ahead of
            // them. Both hold a guarded pointer, as the model may call them when this object is
            // gone.
            model->SetOpenCallback([self](const QString& folder) {
                return self ? self->OpenProjectAsync(folder)
                            : QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("The main window is not ready.")));
            });
            model->SetStitchCallback([self](const QStringList& inputs) {
                if (self) self->openMosaic(inputs, false);
            });
        }
        w->show();
    });
}

std::vector<MosaicSourceChoice> OtherWindows::MosaicSourceChoices() const {
    return vm_ ? vm_->GetMosaicSourceChoices() : std::vector<MosaicSourceChoice>{};
}

// Returns true only if a new editor was shown. An editor that is already open is brought forward
// and keeps its picture; the source passed in is then not used.
bool OtherWindows::ShowEditor(const EditorSource& source) {
    if (!vm_ || !owner_) return false;
    if (BringForward(WindowKind::Editor)) {
        SetStatus(kEditorOpen, false);
        return false;
    }
    QString error;
    QWindow* w = factory_->MakeEditor(source, UiScale(), owner_, &error);
    if (!w) {
        if (!error.isEmpty()) SetStatus(error, true);
        return false;
    }
    // Connected before the window is shown, so the first change of visibility Keep's handler sees
    // is the one to visible, which it passes over.
    Keep(WindowKind::Editor, w, true);
    // When the editor closes, its own lines ("Editing …", "The editor is open: …") are no
    // longer true: the line from before it opened comes back, unless something else has
    // spoken since. A project's "Opening…" line ended with this opening, so nothing comes back for it.
    const bool opening = vm_->Status().startsWith(QStringLiteral("Opening the project ")) && !vm_->IsError();
    // Has to be read before the "Editing" line below overwrites it.
    const QString before = opening ? QString() : vm_->Status();
    const bool beforeError = !opening && vm_->IsError();
    const QString editing = QStringLiteral("Editing ") + source.Title + QStringLiteral(".");
    connect(w, &QWindow::visibleChanged, this, [this, before, beforeError, editing](bool visible) {
        if (visible || !vm_) return;
        const QString now = vm_->Status();
        // If the line was "3 frames rejected" before and is "Editing M 31." now, the former
        // returns; if "Scan finished" came in between, that stays.
        if (now == editing || now.startsWith(QStringLiteral("The editor is open: "))) SetStatus(before, beforeError);
    });
    SetStatus(editing, false);
    w->show();
    return true;
}

// Looks for an open editor before preparing the picture, which spares the work. ShowEditor looks
// again, since one may open while the picture is being prepared. If the preparation yields no
// source, nothing opens.
void OtherWindows::editShown() {
    if (!vm_ || !owner_) return;
    if (BringForward(WindowKind::Editor)) {
        SetStatus(QStringLiteral("The editor is open: close it to edit another picture."), false);
        return;
    }
    QPointer<OtherWindows> self(this);
    ThenOnUi(vm_->EditorHandOffModel()->PrepareEditorAsync(), this, [self](const std::optional<EditorSource>& source) {
        if (self && source) self->ShowEditor(*source);
    });
}

// The future carries a message for the user, or no value when there is nothing to report. The
// project is read on a worker thread, and the window is made back on the UI thread, where windows
// have to be made.
QFuture<std::optional<QString>> OtherWindows::OpenProjectAsync(const QString& folder) {
    using Answer = std::optional<QString>;
    if (!vm_ || !owner_) return QtFuture::makeReadyFuture(Answer(QStringLiteral("The main window is not ready.")));
    if (BringForward(WindowKind::Editor)) return QtFuture::makeReadyFuture(Answer(kEditorOpen));
    struct Read {
        std::optional<EditorSource> Source;
        QString Error;
    };
    const std::filesystem::path path = folder.toStdString();
    // Fetched here so that the worker gets its own copies of the path and the folder and never
    // touches the view model.
    const QString temporary = vm_->EditorHandOffModel()->EditorTemporaryDirectory();
    QPointer<OtherWindows> self(this);
    auto read = QtConcurrent::run([path, temporary] {
        Read r;
        // Every failure is turned into text inside the worker, so the continuation receives a Read
        // in each case and can tell a failure by the missing Source.
        try {
            r.Source = OpenProjectForEditor(path, temporary);
        } catch (const std::exception& e) {
            r.Error = QString::fromUtf8(e.what());
        } catch (...) {
            r.Error = QStringLiteral("unknown failure");
        }
        return r;
    });
    return ThenOnUi(read, this, [self](const Read& r) -> Answer {
        if (!r.Source) return QStringLiteral("Could not open the project: ") + r.Error;
        if (!self) return QStringLiteral("The main window is not ready.");
        // An editor may have opened while the project was read.
        if (self->OpenWindow(WindowKind::Editor)) return kEditorOpen;
        // An exception from making the window becomes a message too, in the same words as a failed
        // read.
        try {
            self->ShowEditor(*r.Source);
        } catch (const std::exception& e) {
            return QStringLiteral("Could not open the project: ") + QString::fromUtf8(e.what());
        }
        return std::nullopt;
    });
}

// Ties the library pages to these windows. The view model is handed over as it stands at this
// moment, so it has to be set before the library is attached if the pages are to follow its mode.
// The callbacks hold guarded pointers because the library may outlive this object.
void OtherWindows::attachLibrary(LibraryViewModel* library) {
    if (!library) return;
    QPointer<OtherWindows> self(this);
    library_ = library;
    // The pages' cards ask for the stitcher: a stored mosaic to stitch again, or panels to add.
    connect(library, &LibraryViewModel::mosaicRequested, this, [self](const QStringList& panels, bool again, QObject* card) {
        if (!self) return;
        // Stitching again needs the stored card; without one the request counts as plain panels.
        if (again && card) self->openStoredMosaic(card);
        else self->openMosaic(panels, false);
    });
    connect(library, &LibraryViewModel::projectsRequested, this, [self] {
        if (self) self->openProjects();
    });
    library->SetProjectOpen([self](const QString& folder) {
        return self ? self->OpenProjectAsync(folder)
                    : QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("The main window is not ready.")));
    });
    // The pages follow the view mode and open their stacks in this window.
    library->SetWindow(std::make_unique<MainLibraryWindow>(vm_, library));
}

// Takes any object but acts on a ProjectCard only; qobject_cast gives null for the rest, null
// included.
void OtherWindows::openRailProject(QObject* card) {
    auto* project = qobject_cast<ProjectCard*>(card);
    if (!vm_ || !project) return;
    // ShowEditor knows this line by its beginning, "Opening the project ", and does not bring it
    // back when the editor closes. The wording has to change in both places together.
    const QString opening = QStringLiteral("Opening the project ") + project->Name() + QStringLiteral("…");
    SetStatus(opening, false);
    QPointer<OtherWindows> self(this);
    ThenOnUi(OpenProjectAsync(project->Folder()), this, [self, opening](const std::optional<QString>& message) {
        if (!self || !self->vm_) return;
        if (message) self->SetStatus(*message, true);
        // Once the project is open its "Opening…" line has nothing more to say; a later line stays.
        else if (self->vm_->Status() == opening) self->SetStatus(QString(), false);
    });
}

}  // namespace halvora::app::views
