/*
 * Turns the mosaic window's keys, buttons and close requests into calls on its view model, and
 * builds the view models behind stitcher and fine-tune windows. Saving and opening the editor
 * first wait for pending trims to reach the full-size mosaic, then go on in a continuation on the
 * UI thread. Handing back to a workflow takes two closes: OnClosing refuses the first, and once
 * the hand-back is done closeWanted asks for another, which passes. View model, window and editor
 * are held in QPointers, so code that runs later has to test them again. The free functions at the
 * end drive a stitcher through plain QObject and QWindow pointers.
 */
#include "app/mosaic/MosaicWindowController.h"
#include "app/mosaic/StitcherOpener.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>

#include "app/edit/EditorLauncher.h"
#include "app/edit/EditorSource.h"
#include "core/NumberFormat.h"
#include "shell/TemporaryFolder.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

void MosaicWindowController::SetVm(MosaicViewModel* vm) {
    if (vm == vm_) return;
    // Without this the previous view model would go on triggering redraws. A null view model is
    // accepted and simply leaves nothing connected.
    disconnect(layoutConnection_);
    vm_ = vm;
    if (vm_) layoutConnection_ = connect(vm_, &MosaicViewModel::LayoutChanged, this, &MosaicWindowController::redrawLayout);
    emit vmChanged();
}

void MosaicWindowController::SetWindow(QObject* window) {
    if (window == window_) return;
    window_ = window;
    emit windowChanged();
}

void MosaicWindowController::SetUiScale(double scale) {
    if (scale == uiScale_) return;
    // Zero, negative and NaN scales all fail the comparison and become 1.
    uiScale_ = scale > 0 ? scale : 1;
    emit uiScaleChanged();
}

// Returns true only when the key did something, so the caller can pass an unused key on.
bool MosaicWindowController::OnKeyDown(int key, bool focusInTextBox) {
    if (!vm_) return false;
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        // The picker's filter box keeps its editing keys.
        if (focusInTextBox || !vm_->SelectedPanel() || vm_->Busy()) return false;
        vm_->RemovePanel(vm_->SelectedPanel());
        return true;
    }
    if (key == Qt::Key_Escape) {
        // Escape is taken only while a selected panel's outline is showing; otherwise it stays
        // free for other uses.
        if (!vm_->ShowPanelOutline() || !vm_->SelectedPanel()) return false;
        vm_->SetShowPanelOutline(false);
        return true;
    }
    return false;
}

bool MosaicWindowController::OnClosing() {
    if (handedBack_ || !vm_) return true;
    // A busy view model does not hold the window open: the close goes through and OnClosed cancels
    // the job.
    if (!vm_->IsWorkflowReviewMode() || vm_->Busy()) return true;
    HandBackAndClose();
    return false;
}

// Needs a view model; both callers check for one first.
void MosaicWindowController::HandBackAndClose() {
    QPointer<MosaicWindowController> self(this);
    ThenOnUi(vm_->ApplyToWorkflowAsync(), this, [self] {
        if (!self) return;
        // Set before closeWanted is emitted, since OnClosing reads it to let the second close
        // through.
        self->handedBack_ = true;
        emit self->handedBackChanged();
        // Never from inside the closing handler that asked for the hand-back.
        QMetaObject::invokeMethod(self.data(), &MosaicWindowController::closeWanted, Qt::QueuedConnection);
    });
}

void MosaicWindowController::OnApplyToWorkflow() {
    if (!vm_) return;
    HandBackAndClose();
}

void MosaicWindowController::OnClosed() {
    if (vm_) vm_->CancelJob();
    if (editor_) editor_->close();
}

void MosaicWindowController::OnCancel() {
    if (vm_) vm_->CancelJob();
}

void MosaicWindowController::OnRemovePanel(QObject* tag) {
    // An object that is not a panel item fails the cast and is ignored.
    if (vm_ && qobject_cast<MosaicPanelItem*>(tag)) vm_->RemovePanel(tag);
}

void MosaicWindowController::OnAddPanels(const QList<QUrl>& files) {
    if (!vm_) return;
    QStringList paths;
    // URLs that are not local files are skipped, and if none remain no load is started.
    for (const QUrl& url : files)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.push_back(url.toLocalFile());
    if (!paths.isEmpty()) vm_->AddFilesAsync(paths);
}

QString MosaicWindowController::SuggestedSaveName() const {
    // Five panels give Mosaic_5panels.fits; without a view model the count is 0.
    return QStringLiteral("Mosaic_") + QString::number(vm_ ? vm_->PanelCount() : 0) + QStringLiteral("panels.fits");
}

bool MosaicWindowController::IsLinearTiffChoice(const QString& selectedFilter) {
    // Compares only the beginning, so a filter text that goes on with file patterns, such as
    // "32-bit linear TIFF (*.tif)", still matches.
    return selectedFilter.startsWith(QLatin1String(LinearTiffChoice));
}

QString MosaicWindowController::Readout(double value, const QString& pattern, const QString& suffix) {
    // The suffix is added after formatting, so its characters are never read as part of the
    // pattern.
    return QString::fromStdString(engine::core::NumberFormat::Format(value, pattern.toStdString())) + suffix;
}

void MosaicWindowController::OnSaveMosaic() {
    if (!vm_) return;
    QPointer<MosaicWindowController> self(this);
    // The dialog is requested only from the continuation, so a long recomposition happens before
    // the user picks a file, not after.
    ThenOnUi(vm_->EnsureFullResolutionTrimAppliedAsync(), this, [self] {
        if (self) emit self->saveDialogWanted();
    });
}

void MosaicWindowController::OnSaveChosen(const QUrl& file, const QString& selectedFilter) {
    if (!vm_ || !file.isLocalFile() || file.toLocalFile().isEmpty()) return;
    // The linear choice comes from the filter text, not from the file's extension.
    vm_->SaveResultAsync(file.toLocalFile(), IsLinearTiffChoice(selectedFilter));
}

void MosaicWindowController::OnOpenEditor() {
    if (!vm_) return;
    // The pointer clears itself when the editor window is destroyed, so the next request opens a
    // new one. Until then the existing window is brought forward.
    if (editor_) {
        if (editor_->windowState() & Qt::WindowMinimized) editor_->showNormal();
        editor_->requestActivate();
        return;
    }
    QPointer<MosaicWindowController> self(this);
    ThenOnUi(vm_->EnsureFullResolutionTrimAppliedAsync(), this, [self] {
        // Things may have changed during the wait. Two quick requests can both get past the check
        // above, and the second then finds the editor already open and stops here.
        if (!self || !self->vm_ || self->editor_) return;
        std::optional<EditorSource> source;
        try {
            source = self->vm_->CreateEditorSource();
        } catch (const std::exception& e) {
            self->vm_->SetStatus(QStringLiteral("The mosaic recipe was not saved, so the editor was not opened: ") +
                                     QString::fromUtf8(e.what()),
                                 true);
            return;
        }
        // An empty source ends the request without a status message, unlike the exception above.
        if (!source) return;
        QQmlEngine* engine = qmlEngine(self->window_ ? self->window_.data() : self.data());
        if (!engine) return;
        // The editor's own opener: the window needs its controller, questions and UI scale too.
        EditorLauncher launcher;
        QWindow* editor = launcher.ShowSource(*engine, *source, self->uiScale_);
        if (!editor) {
            self->vm_->SetStatus(QStringLiteral("Could not open the editor: ") + launcher.Status(), true);
            return;
        }
        if (auto* owner = qobject_cast<QWindow*>(self->window_.data())) editor->setTransientParent(owner);
        self->editor_ = editor;
        editor->requestActivate();
    });
}

MosaicViewModel* MosaicLauncher::NewStitcher(QObject* owner, const QStringList& files) {
    return MakeStitcher(owner, files, {}, std::nullopt);
}

MosaicViewModel* MosaicLauncher::MakeStitcher(QObject* owner, const QStringList& files,
                                              MosaicViewModel::OpenWorkflowCallback openWorkflow,
                                              std::optional<MosaicRecipe> recipe, MosaicChoiceProvider provider) {
    return new MosaicViewModel(QString::fromStdString(TemporaryFolder::Current().string()), std::move(provider), files,
                               std::move(openWorkflow), std::move(recipe), owner);
}

QObject* MosaicLauncher::OpenFineTune(QQmlEngine* engine, std::shared_ptr<engine::stacking::MosaicResult> result,
                                      const engine::stacking::MosaicOptions& options,
                                      MosaicViewModel::WorkflowCallback callback, double uiScale) {
    if (!engine) return nullptr;
    // The unique_ptr owns the view model until a window exists, so a failed creation below deletes
    // it.
    auto vm = std::make_unique<MosaicViewModel>(QString::fromStdString(TemporaryFolder::Current().string()),
                                                std::move(result), options, std::move(callback));
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Orvella/Mosaic/MosaicWindow.qml")));
    // Initial properties are set before creation completes, so the window's bindings see the view
    // model from the start.
    QObject* window = component.createWithInitialProperties(
        {{QStringLiteral("vm"), QVariant::fromValue(vm.get())}, {QStringLiteral("uiScale"), uiScale}});
    if (!window) return nullptr;
    // The window becomes the owner before the unique_ptr lets go, and deletes the view model along
    // with itself.
    vm->setParent(window);
    vm.release();
    if (auto* w = qobject_cast<QWindow*>(window)) w->show();
    return window;
}

// ---- the stitcher as the main window's pages open it ----

QObject* NewStitcher(const QStringList& files, StitcherWorkflowOpener openWorkflow, std::optional<MosaicRecipe> recipe,
                     MosaicChoiceProvider provider) {
    // The view model is created without a parent, so the caller has to give it an owner or delete
    // it.
    return MosaicLauncher::MakeStitcher(nullptr, files, std::move(openWorkflow), std::move(recipe), std::move(provider));
}

QVariant StitcherProperty(QObject* stitcher) {
    // The variant holds the concrete pointer type; an object of another class gives a null pointer
    // inside it.
    return QVariant::fromValue(qobject_cast<MosaicViewModel*>(stitcher));
}

bool AddStitcherPanels(QWindow* window, const QStringList& files) {
    // Finds the view model through the window's "vm" property; a null window or a property of
    // another type ends in false. True means only that loading was started.
    auto* vm = window ? window->property("vm").value<MosaicViewModel*>() : nullptr;
    if (!vm) return false;
    vm->AddFilesAsync(files);
    return true;
}

bool StitchRecipeIn(QObject* stitcher, const MosaicRecipe& recipe) {
    auto* vm = qobject_cast<MosaicViewModel*>(stitcher);
    if (!vm) return false;
    // The recipe's options are applied before the stitch that is to use them starts.
    vm->ApplyRecipeOptions(recipe);
    vm->StitchRecipeAsync(recipe);
    return true;
}

}  // namespace halvora::app
