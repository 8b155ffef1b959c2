#pragma once
// The workflow window's side of the conversation with its view model: the asynchronous handlers
// behind its buttons (run all, run up to a step, continue, update the preview, set the crop on the
// picture, save and load the settings file, open the result in the editor) and the wiring that
// follows the view model (the review's full-size action). The file pickers and the editor window
// come through small interfaces, so tests answer them and count what opened.
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/edit/EditorSource.h"
#include "app/workflows/MosaicFineTune.h"

namespace halvora::app {

class WorkflowViewModel;

// What the handlers use of the workflow view model; the window's view model answers through
// WorkflowSurfaceOf, tests through a stand-in that pauses, fails and gives results at will.
class IWorkflowSurface {
public:
    virtual ~IWorkflowSurface() = default;
    virtual QFuture<void> RunAllAsync() = 0;
    virtual QFuture<void> RunSelectedAsync() = 0;
    virtual QFuture<void> ContinueAsync() = 0;
    virtual QFuture<void> RenderReviewAsync() = 0;
    virtual QFuture<void> AdjustCropStepAsync() = 0;
    virtual QFuture<void> SaveSettingsAsync(const QString& path) = 0;
    virtual QFuture<void> LoadSettingsAsync(const QString& path) = 0;
    virtual QFuture<std::optional<EditorSource>> EditorSourceAsync() = 0;
    virtual bool ResultReady() const = 0;
    // The result's identity: a new run gives a new one.
    virtual const void* ResultStamp() const = 0;
    virtual bool OpeningEditor() const = 0;
    virtual void SetOpeningEditor(bool value) = 0;
    virtual void SetStatus(const QString& text, bool isError) = 0;
    virtual QString StatusText() const = 0;
    // The selected recipe's title; null without one.
    virtual QString SelectedTitle() const = 0;
    virtual bool IsCrop() const = 0;
    // The review canvas shows this part of the picture (picture pixels) at this scale.
    virtual void ReviewViewChanged(QRectF /*visible*/, double /*scale*/) {}
    // A fine-tune model of the paused stitch step (continuing after it when paused), or none.
    virtual std::shared_ptr<MosaicFineTuneModel> CreateMosaicFineTuneModel() { return nullptr; }
};

// The surface of a workflow view model (which must outlive it).
std::unique_ptr<IWorkflowSurface> WorkflowSurfaceOf(WorkflowViewModel* vm);

// The settings file's one type, shared by both pickers.
struct WorkflowFileType {
    static QString Name() { return QStringLiteral("Orvella workflow settings"); }
    static QString Pattern() { return QStringLiteral("*.ovflow"); }
};

// What a file picker is asked.
struct FileQuestion {
    QString Title;
    QString DefaultExtension;  // without the dot; empty for an open dialog
    QString SuggestedName;     // empty for an open dialog
    bool Save = false;
};

class IWorkflowDialogs {
public:
    virtual ~IWorkflowDialogs() = default;
    // The chosen files, none when the picker was closed without a choice.
    virtual QFuture<QList<QUrl>> AskFiles(const FileQuestion& question) = 0;
};

// Opens editor windows for the workflow window: makes one on the source (throwing the sentence
// when it cannot) and brings a window to the front.
class IEditorWindows {
public:
    virtual ~IEditorWindows() = default;
    // The window; it is destroyed when it closes.
    virtual QObject* Open(const EditorSource& source) = 0;
    virtual void Raise(QObject* window) = 0;
};

// Opens the mosaic window on a fine-tune model, shown over the workflow window and brought to the
// front; the window is destroyed when it closes.
class IFineTuneWindows {
public:
    virtual ~IFineTuneWindows() = default;
    virtual QObject* Open(const std::shared_ptr<MosaicFineTuneModel>& model) = 0;
};

class WorkflowWindowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workflow window is opened by the workflow launcher.")

public:
    WorkflowWindowController(std::unique_ptr<IWorkflowSurface> surface, IWorkflowDialogs* dialogs,
                             IEditorWindows* editors, QObject* parent = nullptr);
    ~WorkflowWindowController() override;

    // The suggested file name for a recipe title: spaces and "+" become "_", then ".ovflow".
    static QString SuggestedFileName(const QString& title);

    QFuture<void> OnRunAll();
    QFuture<void> OnRunSelected();
    QFuture<void> OnContinue();
    QFuture<void> OnUpdatePreview();
    QFuture<void> OnAdjustCropStep();
    QFuture<void> OnSaveSettings();
    QFuture<void> OnLoadSettings();
    QFuture<void> OnOpenEditor();

    // The window's buttons: each starts its handler and returns.
    Q_INVOKABLE void runAll() { OnRunAll(); }
    Q_INVOKABLE void runSelected() { OnRunSelected(); }
    Q_INVOKABLE void continueRun() { OnContinue(); }
    Q_INVOKABLE void updatePreview() { OnUpdatePreview(); }
    Q_INVOKABLE void adjustCropStep() { OnAdjustCropStep(); }
    Q_INVOKABLE void saveSettings() { OnSaveSettings(); }
    Q_INVOKABLE void loadSettings() { OnLoadSettings(); }
    Q_INVOKABLE void openEditor() { OnOpenEditor(); }
    // The review canvas's view moved.
    Q_INVOKABLE void reviewViewChanged(double x, double y, double width, double height, double scale) {
        vm_->ReviewViewChanged(QRectF(x, y, width, height), scale);
    }

    // "Fine-tune panels in real time…": a model of the stitch step when it gives one.
    void OnFineTuneMosaicStep();
    Q_INVOKABLE void fineTuneMosaicStep() { OnFineTuneMosaicStep(); }
    // Opens the mosaic window on the model, closing one opened before.
    void OpenMosaicFineTuneWindow(std::shared_ptr<MosaicFineTuneModel> model);
    void SetFineTuneWindows(IFineTuneWindows* windows) { fineTuneWindows_ = windows; }
    QObject* FineTuneWindow() const { return fineTuneWindow_; }

    // The workflow window is closing: its fine-tune window closes first.
    void OnClosing() { CloseFineTuneWindow(); }
    Q_INVOKABLE void closing() { OnClosing(); }

    QObject* EditorWindow() const { return editorWindow_; }
    // The mosaic fine-tune window, which "Continue" closes.
    void SetFineTuneWindow(QObject* window) { fineTuneWindow_ = window; }
    // The view model's ReviewFullSize moved: turning it on posts the full-size action.
    void ReviewFullSizeChanged(bool on);

signals:
    // The review's full-size action, posted after layout: fit the crop step, 1:1 elsewhere.
    void FitReviewRequested();
    void ZoomActualRequested();
    // The recipe list shows the view model's selected recipe again (after loading a file).
    void SelectedItemShown();

private:
    void CloseFineTuneWindow();

    std::unique_ptr<IWorkflowSurface> vm_;
    IWorkflowDialogs* dialogs_;
    IEditorWindows* editors_;
    QPointer<QObject> editorWindow_;
    const void* editorStamp_ = nullptr;
    QPointer<QObject> fineTuneWindow_;
    IFineTuneWindows* fineTuneWindows_ = nullptr;
    std::shared_ptr<MosaicFineTuneModel> fineTuneModel_;  // kept while its window is open
};

}  // namespace halvora::app
