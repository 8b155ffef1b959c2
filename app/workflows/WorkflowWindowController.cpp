/*
 * Turns the workflow window's actions into calls on an IWorkflowSurface, with file questions and
 * editor windows reached through interfaces passed in at construction. ViewModelSurface forwards
 * those calls to a view model while it lives and gives finished or empty answers afterwards.
 * Handlers with several steps share one HandlerEnd among their ThenOnUi continuations, so their
 * future finishes when the last of these is released. Opening the editor is the longest path: run
 * if no result is ready, fetch the source, open the window, then remember it with the result's
 * stamp.
 */
#include "app/workflows/WorkflowWindowController.h"

#include <QMetaObject>
#include <QPromise>
#include <QTimer>

#include "app/workflows/WorkflowViewModel.h"
#include "shell/UiContinuation.h"
#include "shell/UiGuard.h"

namespace halvora::app {

namespace {

// A future that has already finished, so callers can chain on it just as on real work and need no
// null case.
QFuture<void> NothingToRun() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Ends a handler's task when the last step holding it lets go, whichever way its steps end
// (normally, by an early stop, by a cancelled or failed await); `last` runs first.
class HandlerEnd {
public:
    explicit HandlerEnd(std::function<void()> last = {}) : last_(std::move(last)) { promise_.start(); }
    // The callback comes before finish, so whoever waits on the future finds its effects already
    // in place.
    ~HandlerEnd() {
        if (last_) last_();
        promise_.finish();
    }
    // Shared through a shared_ptr and never copied: a second instance would run the callback and
    // finish twice.
    HandlerEnd(const HandlerEnd&) = delete;
    HandlerEnd& operator=(const HandlerEnd&) = delete;
    QFuture<void> Future() { return promise_.future(); }

private:
    std::function<void()> last_;
    QPromise<void> promise_;
};

class ViewModelSurface : public IWorkflowSurface {
public:
    explicit ViewModelSurface(WorkflowViewModel* vm) : vm_(vm) {}
    QFuture<void> RunAllAsync() override { return vm_ ? vm_->RunAllAsync() : NothingToRun(); }
    QFuture<void> RunSelectedAsync() override { return vm_ ? vm_->RunSelectedAsync() : NothingToRun(); }
    QFuture<void> ContinueAsync() override { return vm_ ? vm_->ContinueAsync() : NothingToRun(); }
    QFuture<void> RenderReviewAsync() override { return vm_ ? vm_->RenderReviewAsync() : NothingToRun(); }
    QFuture<void> AdjustCropStepAsync() override { return vm_ ? vm_->AdjustCropStepAsync() : NothingToRun(); }
    QFuture<void> SaveSettingsAsync(const QString& path) override {
        return vm_ ? vm_->SaveSettingsAsync(path) : NothingToRun();
    }
    QFuture<void> LoadSettingsAsync(const QString& path) override {
        return vm_ ? vm_->LoadSettingsAsync(path) : NothingToRun();
    }
    QFuture<std::optional<EditorSource>> EditorSourceAsync() override {
        // With the view model gone, the future carries an empty optional, which OnOpenEditor
        // treats as having no source.
        if (vm_) return vm_->EditorSourceAsync();
        QPromise<std::optional<EditorSource>> promise;
        promise.start();
        promise.addResult(std::nullopt);
        promise.finish();
        return promise.future();
    }
    bool ResultReady() const override { return vm_ && vm_->ResultReady(); }
    const void* ResultStamp() const override { return vm_ ? vm_->ResultStamp() : nullptr; }
    bool OpeningEditor() const override { return vm_ && vm_->OpeningEditor(); }
    void SetOpeningEditor(bool value) override {
        if (vm_) vm_->SetOpeningEditor(value);
    }
    QString StatusText() const override { return vm_ ? vm_->Status() : QString(); }
    void SetStatus(const QString& text, bool isError) override {
        if (vm_) vm_->SetStatus(text, isError);
    }
    QString SelectedTitle() const override {
        return vm_ && vm_->SelectedItem() ? vm_->SelectedItem()->Title() : QString();
    }
    bool IsCrop() const override { return vm_ && vm_->IsCrop(); }
    void ReviewViewChanged(QRectF visible, double scale) override {
        if (vm_) vm_->ReviewViewChanged(visible, scale);
    }
    std::shared_ptr<MosaicFineTuneModel> CreateMosaicFineTuneModel() override {
        return vm_ ? vm_->CreateMosaicFineTuneModel(vm_->Paused()) : nullptr;
    }

private:
    // Turns null when the view model is deleted, hence the test in every method above.
    QPointer<WorkflowViewModel> vm_;
};

}  // namespace

std::unique_ptr<IWorkflowSurface> WorkflowSurfaceOf(WorkflowViewModel* vm) {
    return std::make_unique<ViewModelSurface>(vm);
}

// Owns the surface, but holds dialogs and editors as plain pointers that are used without a null
// test, so both must be given and stay alive as long as handlers can run.
WorkflowWindowController::WorkflowWindowController(std::unique_ptr<IWorkflowSurface> surface,
                                                   IWorkflowDialogs* dialogs, IEditorWindows* editors,
                                                   QObject* parent)
    : QObject(parent), vm_(std::move(surface)), dialogs_(dialogs), editors_(editors) {}

WorkflowWindowController::~WorkflowWindowController() = default;

QString WorkflowWindowController::SuggestedFileName(const QString& title) {
    // A null title is what SelectedTitle gives when nothing is selected. Each space and plus sign
    // is replaced singly, so "Ha + OIII" becomes "Ha___OIII.ovflow".
    QString name = title.isNull() ? QStringLiteral("workflow") : title;
    for (QChar& c : name)
        if (c == QLatin1Char(' ') || c == QLatin1Char('+')) c = QLatin1Char('_');
    return name + QStringLiteral(".ovflow");
}

QFuture<void> WorkflowWindowController::OnRunAll() { return vm_->RunAllAsync(); }
QFuture<void> WorkflowWindowController::OnRunSelected() { return vm_->RunSelectedAsync(); }
QFuture<void> WorkflowWindowController::OnUpdatePreview() { return vm_->RenderReviewAsync(); }
QFuture<void> WorkflowWindowController::OnAdjustCropStep() { return vm_->AdjustCropStepAsync(); }

QFuture<void> WorkflowWindowController::OnContinue() {
    auto end = std::make_shared<HandlerEnd>();
    QFuture<void> future = end->Future();
    QFuture<void> going = vm_->ContinueAsync();
    // The continuation's copy of end keeps the returned future open until the fine-tune window has
    // been told to close.
    ThenOnUi(going, this, [this, end] { CloseFineTuneWindow(); });
    return future;
}

void WorkflowWindowController::OnFineTuneMosaicStep() {
    if (auto model = vm_->CreateMosaicFineTuneModel()) OpenMosaicFineTuneWindow(std::move(model));
}

void WorkflowWindowController::CloseFineTuneWindow() {
    if (QObject* open = fineTuneWindow_.data()) {
        // Cleared before the close, so that if the window is destroyed during that call, the
        // handler connected in OpenMosaicFineTuneWindow finds no current window and releases the
        // model.
        fineTuneWindow_ = nullptr;
        QMetaObject::invokeMethod(open, "close");
    }
}

void WorkflowWindowController::OpenMosaicFineTuneWindow(std::shared_ptr<MosaicFineTuneModel> model) {
    // At most one fine-tune window is tracked, so the former is closed first, even if no new one
    // can be opened.
    CloseFineTuneWindow();
    if (!model || !fineTuneWindows_) return;
    QObject* window = fineTuneWindows_->Open(model);
    if (!window) return;
    fineTuneWindow_ = window;
    // Kept here so the model lives at least as long as its window is the current one.
    fineTuneModel_ = std::move(model);
    // Forgotten when it goes, unless another has taken its place meanwhile.
    connect(window, &QObject::destroyed, this, [this, window] {
        // QPointer is already null when destroyed is emitted for the current window, which is the
        // usual case. If an older window goes late, the pointer names its successor, and the
        // successor's model must stay.
        if (fineTuneWindow_.isNull() || fineTuneWindow_.data() == window) fineTuneModel_.reset();
    });
}

QFuture<void> WorkflowWindowController::OnSaveSettings() {
    auto end = std::make_shared<HandlerEnd>();
    QFuture<void> future = end->Future();
    FileQuestion question;
    question.Title = QStringLiteral("Save the workflow's settings");
    question.DefaultExtension = QStringLiteral("ovflow");
    question.SuggestedName = SuggestedFileName(vm_->SelectedTitle());
    question.Save = true;
    QFuture<QList<QUrl>> asked = dialogs_->AskFiles(question);
    ThenOnUi(asked, this, [this, end](const QList<QUrl>& files) {
        // An empty list means that no file was chosen. Only a local URL can be turned into a path;
        // in both cases the return releases end and the handler is over.
        if (files.isEmpty() || !files.front().isLocalFile()) return;
        QFuture<void> saving = vm_->SaveSettingsAsync(files.front().toLocalFile());
        // The empty continuation exists to hold end, so the returned future lasts until the saving
        // is done and not just until the dialog closes.
        ThenOnUi(saving, this, [end] {});
    });
    return future;
}

QFuture<void> WorkflowWindowController::OnLoadSettings() {
    auto end = std::make_shared<HandlerEnd>();
    QFuture<void> future = end->Future();
    FileQuestion question;
    question.Title = QStringLiteral("Load workflow settings");
    QFuture<QList<QUrl>> asked = dialogs_->AskFiles(question);
    ThenOnUi(asked, this, [this, end](const QList<QUrl>& files) {
        // Loading needs exactly one file, so a choice of several is dropped as a whole.
        if (files.size() != 1 || !files.front().isLocalFile()) return;
        QFuture<void> loading = vm_->LoadSettingsAsync(files.front().toLocalFile());
        // Emitted after the loading has ended, so whoever listens reads the loaded settings.
        ThenOnUi(loading, this, [this, end] { emit SelectedItemShown(); });
    });
    return future;
}

QFuture<void> WorkflowWindowController::OnOpenEditor() {
    if (editorWindow_) {
        // A differing stamp means that the result has been replaced since this editor opened. The
        // window is still raised, with the status line telling the user that it shows the earlier
        // one.
        if (vm_->ResultReady() && vm_->ResultStamp() != editorStamp_)
            vm_->SetStatus(QStringLiteral("The editor still has the earlier result: close it, then open this one."),
                           false);
        editors_->Raise(editorWindow_);
        return NothingToRun();
    }
    if (vm_->OpeningEditor()) return NothingToRun();
    // Set before any waiting starts, so a second press during a long run ends at the test above
    // instead of starting another.
    vm_->SetOpeningEditor(true);
    IWorkflowSurface* surface = vm_.get();
    QPointer<WorkflowWindowController> self(this);
    // However the steps below end, the opening is over when the last of them lets go.
    auto end = std::make_shared<HandlerEnd>([self, surface] {
        if (self) surface->SetOpeningEditor(false);
    });
    QFuture<void> future = end->Future();

    auto show = [this, end, surface](const std::optional<EditorSource>& source) {
        // A line of the opening says nothing once the opening is over.
        const auto endLine = [this](const QString& line) {
            // Clears the status only if it still shows this very line, so a newer message, such as
            // an error from the run, is not wiped.
            if (vm_->StatusText() == line) vm_->SetStatus(QString(), false);
        };
        if (!source) {
            endLine(QStringLiteral("Opening the editor…"));
            return;
        }
        QObject* window = nullptr;
        try {
            window = editors_->Open(*source);
        } catch (...) {
            // A continuation's failure would stay in its future: the opening ends first, then the
            // failure goes where every UI handler's does, to a crash report.
            endLine(QStringLiteral("Opening the editor…"));
            // Switched off here already, as the failure is handled before the last holder of end
            // is gone. The later second reset changes nothing.
            surface->SetOpeningEditor(false);
            UiGuard::Handle(std::current_exception());
            return;
        }
        if (!window) {
            endLine(QStringLiteral("Opening the editor…"));
            return;
        }
        editorWindow_ = window;
        editorStamp_ = vm_->ResultStamp();
        // Forgetting the window and its stamp is what allows the next press to open a new editor.
        connect(window, &QObject::destroyed, this, [this, endLine] {
            editorWindow_ = nullptr;
            editorStamp_ = nullptr;
            if (vm_) endLine(QStringLiteral("The result is open in the editor."));
        });
        editors_->Raise(window);
        vm_->SetStatus(QStringLiteral("The result is open in the editor."), false);
    };
    auto open = [this, end, show] {
        // Tested again because this also runs after RunAllAsync, which may end without a result.
        if (!vm_->ResultReady()) return;  // the run has said why
        vm_->SetStatus(QStringLiteral("Opening the editor…"), false);
        QFuture<std::optional<EditorSource>> source = vm_->EditorSourceAsync();
        ThenOnUi(source, this, show);
    };
    if (vm_->ResultReady()) {
        open();
    } else {
        QFuture<void> run = vm_->RunAllAsync();
        ThenOnUi(run, this, open);
    }
    return future;
}

void WorkflowWindowController::ReviewFullSizeChanged(bool on) {
    // Leaving full size needs no new zoom.
    if (!on) return;
    // After the pending layout and input, so the canvas has its new size.
    QTimer::singleShot(0, this, [this] {
        // Asked when the timer fires, not when the size changed, so the step selected by then
        // decides. A crop is shown whole, while other reviews go to actual size.
        if (vm_->IsCrop())
            emit FitReviewRequested();
        else
            emit ZoomActualRequested();
    });
}

}  // namespace halvora::app
