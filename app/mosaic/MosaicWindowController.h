#pragma once
// The mosaic window's own code beside its layout: keys, the closing rule, the one editor window
// opened from it, the save dialog's float flag, and cancelling the running job once closed.
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "app/mosaic/MosaicViewModel.h"

namespace halvora::app {

class MosaicWindowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvora::app::MosaicViewModel* vm READ Vm WRITE SetVm NOTIFY vmChanged)
    Q_PROPERTY(QObject* window READ Window WRITE SetWindow NOTIFY windowChanged)
    Q_PROPERTY(double uiScale READ UiScale WRITE SetUiScale NOTIFY uiScaleChanged)
    Q_PROPERTY(bool handedBack READ HandedBack NOTIFY handedBackChanged)

public:
    static constexpr const char* LinearTiffChoice = "32-bit linear TIFF";

    using QObject::QObject;

    MosaicViewModel* Vm() const { return vm_; }
    void SetVm(MosaicViewModel* vm);
    QObject* Window() const { return window_; }
    void SetWindow(QObject* window);
    double UiScale() const { return uiScale_; }
    void SetUiScale(double scale);
    bool HandedBack() const { return handedBack_; }

    // Backspace, Delete and Escape; true when the key was taken.
    Q_INVOKABLE bool OnKeyDown(int key, bool focusInTextBox);
    // The closing rule: true lets the window close now; false cancels this close (the mosaic is
    // handed back first and the window then closes itself).
    Q_INVOKABLE bool OnClosing();
    Q_INVOKABLE void OnClosed();
    Q_INVOKABLE void OnApplyToWorkflow();
    Q_INVOKABLE void OnCancel();
    Q_INVOKABLE void OnRemovePanel(QObject* tag);
    Q_INVOKABLE void OnAddPanels(const QList<QUrl>& files);
    // After the save dialog: the chosen file and the name of the chosen type.
    Q_INVOKABLE void OnSaveChosen(const QUrl& file, const QString& selectedFilter);
    // Before the save dialog: applies pending tuning, then asks QML to open it (saveDialogWanted).
    Q_INVOKABLE void OnSaveMosaic();
    Q_INVOKABLE void OnOpenEditor();
    // The editor window opened from here, while it is open.
    QWindow* Editor() const { return editor_; }
    Q_INVOKABLE QString SuggestedSaveName() const;
    static bool IsLinearTiffChoice(const QString& selectedFilter);
    // A slider readout: the value through a number pattern ("+0.0;-0.0;0"), then the suffix.
    Q_INVOKABLE static QString Readout(double value, const QString& pattern, const QString& suffix);

signals:
    void vmChanged();
    void windowChanged();
    void uiScaleChanged();
    void handedBackChanged();
    void saveDialogWanted();
    void closeWanted();
    // The view model's plan changed in place: the sky footprint draws again.
    void redrawLayout();

private:
    void HandBackAndClose();

    QPointer<MosaicViewModel> vm_;
    QPointer<QObject> window_;
    double uiScale_ = 1;
    bool handedBack_ = false;
    QPointer<QWindow> editor_;
    QMetaObject::Connection layoutConnection_;
};

// Opens mosaic windows: one stitcher window for the main window, and fine-tune windows for a
// workflow step. Call from the UI thread.
class MosaicLauncher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString Readout(double value, const QString& pattern, const QString& suffix) {
        return MosaicWindowController::Readout(value, pattern, suffix);
    }
    // A stitcher-mode view model with the application's temporary folder, owned by `owner`.
    Q_INVOKABLE halvora::app::MosaicViewModel* NewStitcher(QObject* owner, const QStringList& files = {});
    // The same with the main window's panel sources and workflow opener and, to stitch a stored
    // mosaic again, its recipe.
    static MosaicViewModel* MakeStitcher(QObject* owner, const QStringList& files,
                                         MosaicViewModel::OpenWorkflowCallback openWorkflow,
                                         std::optional<MosaicRecipe> recipe, MosaicChoiceProvider provider = {});
    // The fine-tune window of a workflow step's mosaic; the callback runs at most once.
    static QObject* OpenFineTune(QQmlEngine* engine, std::shared_ptr<engine::stacking::MosaicResult> result,
                                 const engine::stacking::MosaicOptions& options,
                                 MosaicViewModel::WorkflowCallback callback, double uiScale = 1);
};

}  // namespace halvora::app
