#pragma once
// The state and operations behind the workflow window: the recipes suggested for one target, the
// chosen recipe and step, runs of the whole workflow or up to a step with their progress and
// pauses, the review shown while paused, the selected step's settings (written back into the step
// as whole new option records), the crop step, switching steps, the settings file, the hand-off to
// the editor and the mosaic fine-tune. Lives on the UI thread; runs and renders go to workers
// (WorkflowRun) and hand their results back here.
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "app/edit/Bitmap.h"
#include "app/edit/DenoiseSettings.h"
#include "app/edit/EditorSource.h"
#include "app/workflows/MosaicFineTune.h"
#include "app/workflows/WorkflowItem.h"
#include "app/workflows/WorkflowProperties.h"
#include "app/workflows/WorkflowRun.h"
#include "engine/edit/CropOptions.h"
#include "engine/edit/Gradients.h"
#include "engine/edit/StarStretchOptions.h"
#include "engine/edit/ToolOptions.h"
#include "engine/edit/colour/SpccOptions.h"
#include "engine/stacking/colour/NarrowbandOptions.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "shell/DefaultValues.h"
#include "shell/ObservableObject.h"
#include "workflow/InputSteps.h"
#include "workflow/StepReviews.h"
#include "workflow/Workflow.h"
#include "workflow/WorkflowSetup.h"

namespace halvora::app {

class WorkflowViewModel : public ObservableObject, public IDefaultValues {
    Q_OBJECT
    Q_INTERFACES(halvora::app::IDefaultValues)
    QML_ELEMENT
    QML_UNCREATABLE("A workflow window is opened on a target's workflows.")
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QVariantList Items READ ItemObjects CONSTANT)
    Q_PROPERTY(halvora::app::WorkflowItem* SelectedItem READ SelectedItem NOTIFY SelectedItemChanged)
    Q_PROPERTY(QString SelectedNodeId READ SelectedNodeId WRITE SetSelectedNodeId NOTIFY SelectedNodeIdChanged)
    Q_PROPERTY(halvora::app::DenoiseSettings* Denoise READ Denoise CONSTANT)
    Q_PROPERTY(QStringList GradientMethods READ GradientMethods CONSTANT)
    Q_PROPERTY(QStringList MosaicProjections READ MosaicProjections CONSTANT)
    Q_PROPERTY(QStringList MosaicScales READ MosaicScales CONSTANT)
    Q_PROPERTY(QStringList ColorCalibrationModes READ ColorCalibrationModes CONSTANT)
    Q_PROPERTY(QStringList SpccSensors READ SpccSensors CONSTANT)
    Q_PROPERTY(QStringList SpccFilterProfiles READ SpccFilterProfiles CONSTANT)
    Q_PROPERTY(QStringList SpccWhiteReferences READ SpccWhiteReferences CONSTANT)
    Q_PROPERTY(QStringList CropAspectNames READ CropAspectNames CONSTANT)
    // The steps of the chosen recipe for the window's step list: maps of Id, Title, State,
    // StateColour, Optional, Enabled, Selected, Running.
    Q_PROPERTY(QVariantList StepRows READ StepRows NOTIFY GraphChanged)
    Q_PROPERTY(QVariant ReviewImage READ ReviewImage NOTIFY ReviewShownChanged)
    Q_PROPERTY(QVariant NodeThumbImage READ NodeThumbImage NOTIFY NodeThumbChanged)

    using Self = WorkflowViewModel;
    ORVELLA_WORKFLOW_PROPERTIES(ORVELLA_WORKFLOW_DECLARE)
    ORVELLA_WORKFLOW_SETTINGS(ORVELLA_WORKFLOW_DECLARE_SETTING)
    ORVELLA_WORKFLOW_DERIVED(ORVELLA_WORKFLOW_DECLARE_DERIVED)

public:
    using Workflow = engine::workflow::Workflow;
    using WorkNode = engine::workflow::WorkNode;
    using WorkOptions = engine::workflow::WorkOptions;
    using NodeEvent = engine::workflow::NodeEvent;
    using ReviewSession = engine::workflow::ReviewSession;
    // Runs fn after the delay on the UI thread; the review's debounce uses it (tests drive a clock).
    using Delay = std::function<void(int milliseconds, std::function<void()> fn)>;
    // Answers whether an alternative program is routed for a tool key ("sxt", "nxt").
    using RoutedElsewhere = std::function<bool(const std::string& key)>;
    // The program's name for a tool key, as the tool routing gives it.
    using ToolName = std::function<std::string(const std::string& key)>;

    static constexpr int kSensorCount = 6;
    static constexpr int kFilterCount = 4;
    static constexpr int kWhiteCount = 4;
    static constexpr int kDebounceMs = 120;
    static constexpr double kWindowAreaLimit = 4'000'000;
    static constexpr double kViewAreaLimit = 4'800'000;

    explicit WorkflowViewModel(engine::workflow::WorkflowSetup setup, QObject* parent = nullptr);
    ~WorkflowViewModel() override;

    // Outside services, for the application and for tests; set before the first run.
    void SetDelay(Delay delay) { delay_ = std::move(delay); }
    void SetToolRouting(RoutedElsewhere routed, ToolName name) {
        routedElsewhere_ = std::move(routed);
        toolName_ = std::move(name);
    }
    void SetMosaicFineTuneFactory(MosaicFineTuneFactory factory) { fineTuneFactory_ = std::move(factory); }

    // ---- Recipes, run, pause (the spine) ----
    QString Title() const { return title_; }
    QList<WorkflowItem*> Items() const { return items_; }
    QVariantList ItemObjects() const {
        QVariantList list;
        for (WorkflowItem* item : items_) list.append(QVariant::fromValue(static_cast<QObject*>(item)));
        return list;
    }
    WorkflowItem* SelectedItem() const { return selected_; }
    QString SelectedNodeId() const { return selectedNodeId_; }
    void SetSelectedNodeId(const QString& id);
    WorkNode* Node() const;
    std::shared_ptr<Workflow> SelectedWorkflow() const;
    const engine::workflow::WorkflowSetup& Setup() const { return setup_; }

    Q_INVOKABLE void Select(halvora::app::WorkflowItem* item);
    void SetStatus(const QString& text, bool isError);
    // Refreshes everything that depends on the steps' states.
    void Changed();
    QFuture<void> RunAllAsync();
    QFuture<void> RunSelectedAsync();
    Q_INVOKABLE void Cancel();
    QFuture<void> ContinueAsync();
    Q_INVOKABLE void SkipStep();
    // The window's "Stop here": answers the pause no.
    Q_INVOKABLE void StopHere();
    // The pending fine-tune model of a fine-tune pause, or none.
    std::shared_ptr<MosaicFineTuneModel> PendingFineTune() const { return pendingFineTune_; }
    // The result step's outputs as an identity while ResultReady, else null.
    const void* ResultStamp() const;
    // Called once when the window closes.
    void Dispose();
    // Blocks until the present run (if any) has ended and any clean-up after Dispose has run.
    void WaitForRunEnd() const;
    bool HasPauseGate() const { return gate_ != nullptr; }
    // One report of the runner, on the UI thread (the run hands them here; benchmarks call it).
    void HandleRunEvent(const std::shared_ptr<Workflow>& workflow, const NodeEvent& event);

    QVariantList StepRows() const;
    QVariant ReviewImage() const { return QVariant::fromValue(ReviewShown().Image()); }
    QVariant NodeThumbImage() const { return QVariant::fromValue(NodeThumb_.Image()); }
    // The window's buttons; each starts its operation and returns at once.
    Q_INVOKABLE void runAll() { RunAllAsync(); }
    Q_INVOKABLE void runSelected() { RunSelectedAsync(); }
    Q_INVOKABLE void continueRun() { ContinueAsync(); }
    Q_INVOKABLE void updatePreview() { RenderReviewAsync(); }
    Q_INVOKABLE void adjustCrop() { AdjustCropStepAsync(); }
    Q_INVOKABLE void saveSettings(const QUrl& file);
    Q_INVOKABLE void loadSettings(const QUrl& file);
    Q_INVOKABLE void dispose() { Dispose(); }

    // ---- Review (while paused) ----
    QFuture<void> RenderReviewAsync();
    QFuture<void> RenderReviewWindowAsync();
    void SettingsChanged();
    void ReviewViewChanged(QRectF visible, double zoom);
    bool NeedsWindow() const;
    bool ViewExceedsWindowLimit() const;
    QRectF WindowRect() const;
    std::shared_ptr<ReviewSession> OpenSession() const { return session_; }

    // ---- Settings file and editor hand-off ----
    QFuture<void> SaveSettingsAsync(const QString& path);
    QFuture<void> LoadSettingsAsync(const QString& path);
    QFuture<std::optional<EditorSource>> EditorSourceAsync();
    static QString SafeName(const QString& text);

    // ---- Step settings ----
    DenoiseSettings* Denoise() const { return denoise_; }
    static QStringList GradientMethods();
    static QStringList MosaicProjections();
    static QStringList MosaicScales();
    QStringList ColorCalibrationModes() const { return modes_; }
    QStringList SpccSensors() const { return sensors_; }
    QStringList SpccFilterProfiles() const { return filters_; }
    QStringList SpccWhiteReferences() const { return whites_; }
    void LoadNodePanel();

    // ---- Crop ----
    static QStringList CropAspectNames();
    static double NormalizeCropAngle(double angle);
    Q_INVOKABLE void AutoTrimCrop();
    Q_INVOKABLE void ResetCropBox();
    Q_INVOKABLE void RotateCropBy90(double angle);
    Q_INVOKABLE void RotateCrop180();
    QFuture<void> AdjustCropStepAsync();

    // ---- Switches and slider defaults ----
    Q_INVOKABLE void Toggle(const QString& id);
    void SetNodeEnabledWithDependents(WorkNode& step, bool value);
    Q_INVOKABLE void ApplyFastMode();
    Q_INVOKABLE void ApplyFullPipeline();
    std::optional<double> DefaultOf(const QString& name) const override;
    Q_INVOKABLE QVariant defaultOf(const QString& name) const;
    const WorkOptions* InitialOptions() const;

    // ---- Mosaic fine-tune ----
    std::shared_ptr<MosaicFineTuneModel> CreateMosaicFineTuneModel(bool continueAfter);

signals:
    void SelectedItemChanged();
    void SelectedNodeIdChanged();
    void GraphChanged();
    void MosaicFineTuneRequested(std::shared_ptr<halvora::app::MosaicFineTuneModel> model);

private:
    struct PauseGate {
        std::string StepId;
        std::function<void(bool)> Deliver;  // hands the answer to the worker
        std::optional<bool> Answer;
        bool FineTune = false;
    };
    struct RenderLoop {
        bool Running = false;
        bool Again = false;
    };

    void NotifyDerived();
    QFuture<void> RunAsync(const std::string& targetId, bool pauseAtTarget);
    void OnRunEnded(const std::shared_ptr<Workflow>& workflow, const std::string& targetId, std::exception_ptr error);
    void BeginPause(const std::shared_ptr<Workflow>& workflow, WorkNode& step, std::function<void(bool)> deliver);
    void AnswerGate(bool answer);
    void EndPause(bool wasFineTune);
    void ApplyFineTune(const std::shared_ptr<Workflow>& workflow, const std::string& stepId,
                       const std::string& stepTitle, const engine::stacking::MosaicOptions& options,
                       std::shared_ptr<const engine::stacking::MosaicResult> mosaic, bool continueAfter,
                       engine::workflow::PlaneList planes, std::vector<engine::stacking::MosaicPanelTrim> trims);

    // Review.
    void PrepareReview(const std::shared_ptr<Workflow>& workflow, WorkNode& step, std::stop_token token);
    void PreviewPass(std::shared_ptr<ReviewSession> session, std::stop_token token,
                     std::shared_ptr<QPromise<void>> promise);
    void WindowPass(std::stop_token token, std::shared_ptr<QPromise<void>> promise);
    void ReviewOpened();
    void ReviewClosed();
    // The note for a failure the preview (or, with `window`, the full-size view) can name; any
    // other failure goes to the crash handler.
    void ReviewFailed(bool window, std::exception_ptr error);

    // Settings file.
    void ApplyLoadedText(const std::string& text);

    // Settings.
    static int MethodIndexOf(engine::stacking::GradientMethod method);
    static engine::stacking::GradientMethod MethodOf(int index);
    bool RoutesElsewhere(const std::string& key) const;
    QString KindTextOf(const WorkNode& step) const;
    template <class R>
    void LoadSection(const R& r);
    template <class R>
    void WriteSection(R& r) const;
    template <class R>
    bool WriteBack(bool settingsChanged);
    void ApplyBlur();
    void ApplyGradient();
    void ApplyBlend();
    void ApplyNarrowbandSmooth();
    void ApplyStarStretch();
    void ApplyColorCalibration();
    void ApplyMosaicStitch();
    void OnStarUnscreenChanged();
    void OnColourMatchRgbSnrChanged();
    void OnGradientMethodIndexChanged();
    void OnMosaicPanelGradMethodIndexChanged();
    void OnDenoiseChanged();

    // Crop.
    void LoadCropOptionsIntoPanel(const WorkNode& step, const engine::edit::CropOptions& options);
    void SaveCropOptionsFromPanel(bool refresh);
    void OnCropSelectionChanged();
    void OnCropAspectIndexChanged();
    void OnCropRotationChanged();
    void RotationHook(double angle);
    bool SelectedIsCrop() const;
    bool HasReference() const { return refWidth_ > 0 && refHeight_ > 0; }
    QRectF FitRotated(const QRectF& box, double angle, const QRectF& bounds) const;

    // Switches.
    void OnNodeEnabledChanged();
    void OnNodePauseChanged();
    void OnNodePauseAfterChanged();
    void NoteInitialOptions();
    void OnReviewShowBackgroundChanged();
    void OnShowBeforeChanged() { RenderReviewWindowAsync(); }

    engine::workflow::WorkflowSetup setup_;
    QString title_;
    QList<WorkflowItem*> items_;
    WorkflowItem* selected_ = nullptr;
    QString selectedNodeId_;
    DenoiseSettings* denoise_ = nullptr;
    QStringList modes_, sensors_, filters_, whites_;
    std::vector<QVariant> derivedSeen_;

    Delay delay_;
    RoutedElsewhere routedElsewhere_;
    ToolName toolName_;
    MosaicFineTuneFactory fineTuneFactory_;

    std::shared_ptr<WorkflowRun> run_;
    std::shared_ptr<PauseGate> gate_;
    std::unique_ptr<std::stop_source> reviewStop_;
    std::unique_ptr<std::stop_callback<std::function<void()>>> reviewLink_;
    std::shared_ptr<MosaicFineTuneModel> pendingFineTune_;
    std::shared_ptr<MosaicFineTuneModel> lastFineTune_;
    std::shared_ptr<QPromise<void>> runPromise_;
    bool disposed_ = false;
    // Work handed to other threads comes back only while this lives (it dies with the view model).
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    // Review.
    std::shared_ptr<ReviewSession> session_;
    bool sessionIsCrop_ = false;
    std::optional<engine::edit::PixelRect> sessionBounds_;
    QRectF view_;
    double zoom_ = 0;
    uint64_t windowRequests_ = 0;
    RenderLoop preview_;
    RenderLoop window_;
    uint64_t settingsRevision_ = 0;

    // Settings.
    bool loading_ = false;
    std::map<const WorkNode*, WorkOptions> initial_;

    // Crop.
    int32_t refWidth_ = 0;
    int32_t refHeight_ = 0;
    std::optional<engine::edit::PixelRect> trimBounds_;
    QRectF cropBox_;
    bool transposed_ = false;
    bool cropLoading_ = false;
    bool fitting_ = false;
};

}  // namespace halvora::app
