/*
 * Gives QML one object whose stored and computed properties come from two macro lists, so that an
 * entry yields its property, getter and change signal together, and a stored entry also a setter
 * and a field. Long operations go through RunJobAsync: a job calculates on a worker and steps back
 * to the UI thread through its JobContext to read panels or publish. A stitch leaves a result, a
 * preview cache and a preview pipeline, and the fine-tuning, saving and hand-off methods start
 * from these. The recipe members carry an id and trims from a stored mosaic into the next stitch
 * and save.
 */
#pragma once
// The state and behaviour behind the mosaic window. Stitcher mode gathers panels (files, session
// targets, a stored recipe), plans them on the sky and stitches them; fine-tune mode starts from a
// workflow step's stitched mosaic and hands the tuned result back once. Every long operation runs
// as one job at a time on a worker, with progress, a status line and cancellation; properties are
// touched on the UI thread only, and workers get copies of the panels they read.
#include <QFuture>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/edit/Bitmap.h"
#include "app/mosaic/MosaicItems.h"
#include "app/mosaic/MosaicLayoutCanvas.h"
#include "pictures/MosaicSourceChoice.h"
#include "app/projects/MosaicRecipes.h"
#include "shell/DefaultValues.h"
#include "shell/ObservableObject.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

namespace halvora::engine::edit {
class EditPipeline;
}

namespace halvora::app {

// The forward declaration is enough for the std::optional return type of CreateEditorSource as
// declared here. A file that defines or calls that method needs the full type from EditorSource.h.
struct EditorSource;

// Stored properties: (type, name, initial value, change hook or nullptr).
#define ORVELLA_MOSAIC_PROPERTIES(X)                                                                       \
    X(bool, TargetPickerOpen, false, nullptr)                                                              \
    X(QString, TargetSearchText, QString(), &MosaicViewModel::ApplyTargetFilter)                           \
    X(bool, EqualizePanelFrameCounts, false, nullptr)                                                      \
    X(QString, LayoutSummary, QStringLiteral("No panels loaded yet."), nullptr)                            \
    X(bool, ShowPanelOutline, true, nullptr)                                                               \
    X(bool, ViewingLayout, true, nullptr)                                                                  \
    X(halvora::app::Bitmap, PreviewBitmap, Bitmap(), &MosaicViewModel::OnPreviewBitmapChanged)            \
    X(halvora::app::Bitmap, PreviewCrop, Bitmap(), nullptr)                                                \
    X(QRectF, PreviewCropRect, QRectF(), nullptr)                                                          \
    X(bool, Busy, false, nullptr)                                                                          \
    X(QString, Status, QStringLiteral("Select targets from your session list or add FITS/XISF panel files to stitch a mosaic."), nullptr) \
    X(bool, StatusIsError, false, nullptr)                                                                 \
    X(double, Progress, 0.0, nullptr)                                                                      \
    X(bool, ProgressKnown, false, nullptr)                                                                 \
    X(int, ProjectionIndex, 0, &MosaicViewModel::ReplanIfReady)                                            \
    X(int, ScaleIndex, 0, &MosaicViewModel::ReplanIfReady)                                                 \
    X(bool, FlattenPanelsFirst, true, nullptr)                                                             \
    X(int, PanelGradientMethodIndex, 0, &MosaicViewModel::OnPanelGradientMethodIndexChanged)               \
    X(double, PanelGradientDegree, 2.0, nullptr)                                                           \
    X(double, PanelGradientSmoothing, 0.3, nullptr)                                                        \
    X(bool, PanelGradientLocal, false, nullptr)                                                            \
    X(bool, PanelGradientDivide, false, nullptr)                                                           \
    X(bool, EqualizeBackground, true, nullptr)                                                             \
    X(bool, MultiBandBlend, true, nullptr)                                                                 \
    X(double, EdgeCropPercent, 2.5, nullptr)                                                               \
    X(double, FeatherPercent, 18.0, nullptr)                                                               \
    X(int, MaxDimension, 10000, nullptr)                                                                   \
    X(int, PanelCount, 0, nullptr)                                                                         \
    X(int, SelectedTargetCount, 0, nullptr)                                                                \
    X(double, PanelBrightness, 0.0, &MosaicViewModel::UpdateSelectedPanelTrim)                             \
    X(double, PanelContrast, 0.0, &MosaicViewModel::UpdateSelectedPanelTrim)                               \
    X(double, PanelBackground, 0.0, &MosaicViewModel::UpdateSelectedPanelTrim)                             \
    X(double, PanelTiltY, 0.0, &MosaicViewModel::UpdateSelectedPanelTrim)                                  \
    X(double, PanelTiltX, 0.0, &MosaicViewModel::UpdateSelectedPanelTrim)                                  \
    X(double, PanelRedCyan, 0.0, &MosaicViewModel::UpdateSelectedPanelTrim)                                \
    X(double, PanelBlueYellow, 0.0, &MosaicViewModel::UpdateSelectedPanelTrim)                             \
    X(double, PanelSaturation, 100.0, &MosaicViewModel::UpdateSelectedPanelTrim)

// Read-only properties computed on every read: (type, name).
#define ORVELLA_MOSAIC_DERIVED(X)                 \
    X(bool, Idle)                                 \
    X(bool, HasPanels)                            \
    X(bool, HasTargetChoices)                     \
    X(QString, AddSelectedTargetsText)            \
    X(bool, CanAddSelectedTargets)                \
    X(bool, ShowPreviewView)                      \
    X(bool, HasSelectedPanel)                     \
    X(bool, HasResult)                            \
    X(int, OutlinedPanelIndex)                    \
    X(bool, ShowLayoutView)                       \
    X(int, PreviewWidth)                          \
    X(int, PreviewHeight)                         \
    X(QList<QPointF>, PanelOutline)               \
    X(QString, PanelOutlineLabel)                 \
    X(bool, PanelGradientSettingsVisible)         \
    X(bool, PanelGradientShowDegree)              \
    X(double, PanelGradientDegreeMax)             \
    X(bool, PanelGradientIsAi)                    \
    X(bool, PanelGradientIsBuiltIn)               \
    X(bool, SelectedPanelHasTrim)                 \
    X(QString, SelectedPanelLabel)                \
    X(bool, CanTweakSelectedPanel)                \
    X(bool, IsSelectedPanelColour)                \
    X(bool, IsWorkflowReviewMode)                 \
    X(bool, CanStitch)                            \
    X(bool, HasWorkflowSupport)                   \
    X(bool, CanOpenWorkflow)                      \
    X(bool, CanEdit)                              \
    X(bool, CanSave)                              \
    X(int, SelectedPanelIndex)                    \
    X(QList<QPointF>, SelectedPanelCorners)

// A new stored property is one entry in the first list, plus a body for its setter. A type or
// initial value with a comma outside parentheses, such as a map of two types, would split into two
// macro arguments, so it needs an alias first. A derived entry has no setter to announce it:
// whatever changes the state it reads has to see to its change signal.
class MosaicViewModel : public ObservableObject, public IDefaultValues {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the mosaic window's opener.")
    Q_INTERFACES(halvora::app::IDefaultValues)

#define ORVELLA_MOSAIC_QPROPERTY(type, name, initial, hook) \
    Q_PROPERTY(type name READ name WRITE Set##name NOTIFY name##Changed)
    ORVELLA_MOSAIC_PROPERTIES(ORVELLA_MOSAIC_QPROPERTY)
#undef ORVELLA_MOSAIC_QPROPERTY
#define ORVELLA_MOSAIC_QDERIVED(type, name) Q_PROPERTY(type name READ name NOTIFY name##Changed)
    ORVELLA_MOSAIC_DERIVED(ORVELLA_MOSAIC_QDERIVED)
#undef ORVELLA_MOSAIC_QDERIVED
    // Its change signal is not LayoutChanged: that name is the redraw event of the window.
    Q_PROPERTY(halvora::app::MosaicLayoutValue Layout READ Layout WRITE SetLayout NOTIFY LayoutValueChanged)
    Q_PROPERTY(halvora::app::MosaicItemList* Panels READ Panels CONSTANT)
    Q_PROPERTY(halvora::app::MosaicItemList* FilteredTargetChoices READ FilteredTargetChoices CONSTANT)
    Q_PROPERTY(halvora::app::MosaicPanelItem* SelectedPanel READ SelectedPanel WRITE SetSelectedPanel NOTIFY SelectedPanelChanged)
    Q_PROPERTY(QStringList ProjectionChoices READ ProjectionChoices CONSTANT)
    Q_PROPERTY(QStringList ScaleChoices READ ScaleChoices CONSTANT)
    Q_PROPERTY(QStringList PanelGradientMethods READ PanelGradientMethods CONSTANT)

public:
    using Result = engine::stacking::MosaicResult;
    using PlaneSet = engine::stacking::PlaneSet;
    using Trims = std::vector<engine::stacking::MosaicPanelTrim>;
    using OpenWorkflowCallback = std::function<void(const QStringList& targetNames)>;
    using WorkflowCallback = std::function<void(const PlaneSet& planes, const Trims& trims)>;

    // What a job gets: its reporters (handled on the UI thread), its token, and a way to run a step
    // on the UI thread and wait for it.
    struct JobContext {
        // Handed on unchanged to long engine calls such as Stitch and RenderFull, which report
        // through it while they run.
        std::function<void(double)> Fraction;
        std::function<void(const std::string&)> Text;
        // Goes to the calls that can stop in the middle of their work. A stop request by itself
        // interrupts nothing, so between such calls a job asks ThrowIfStopped.
        std::stop_token Stop;
        // Because the worker waits for the step, a job can pass a lambda that writes to the job's
        // own locals by reference. Slow work belongs outside it, as it would hold up the window.
        std::function<void(const std::function<void()>&)> OnUi;
        // Cancellation leaves a job as an exception, so the place of the call matters: StitchAsync
        // makes it before it publishes, and SaveResultAsync before it moves a finished file over
        // the target.
        void ThrowIfStopped() const;
    };
    using Job = std::function<void(JobContext&)>;

    // Stitcher mode.
    MosaicViewModel(QString temporaryFolder, MosaicChoiceProvider provider, const QStringList& panelFiles,
                    OpenWorkflowCallback openWorkflow, std::optional<MosaicRecipe> recipe, QObject* parent = nullptr);
    // Fine-tune mode.
    MosaicViewModel(QString temporaryFolder, std::shared_ptr<Result> result, const engine::stacking::MosaicOptions& options,
                    WorkflowCallback workflowCallback, QObject* parent = nullptr);
    ~MosaicViewModel() override;

// The getter reads the field without a lock, so a worker has to call it inside OnUi or be given
// the value as a capture. The setter is only declared by the macro; its body is not part of it.
#define ORVELLA_MOSAIC_ACCESSORS(type, name, initial, hook) \
    type name() const { return name##_; }                   \
    void Set##name(const type& value);
    ORVELLA_MOSAIC_PROPERTIES(ORVELLA_MOSAIC_ACCESSORS)
#undef ORVELLA_MOSAIC_ACCESSORS
#define ORVELLA_MOSAIC_DERIVED_GETTER(type, name) type name() const;
    ORVELLA_MOSAIC_DERIVED(ORVELLA_MOSAIC_DERIVED_GETTER)
#undef ORVELLA_MOSAIC_DERIVED_GETTER

    MosaicLayoutValue Layout() const { return layout_; }
    void SetLayout(const MosaicLayoutValue& layout);
    MosaicItemList* Panels() const { return panels_; }
    MosaicItemList* FilteredTargetChoices() const { return filtered_; }
    QList<MosaicTargetPickerItem*> PickerItems() const { return pickerItems_; }
    MosaicPanelItem* SelectedPanel() const { return selectedPanel_; }
    void SetSelectedPanel(MosaicPanelItem* item);
    static QStringList ProjectionChoices();
    static QStringList ScaleChoices();
    static QStringList PanelGradientMethods();

    // The result is shared, not copied. A holder keeps it alive after a new stitch has replaced
    // it, as the save job does with its own pointer.
    std::shared_ptr<Result> CurrentResult() const { return result_; }
    // The stop source doubles as the running mark: a value in jobStop_ means that there is a job
    // to stop.
    bool HasJob() const { return jobStop_.has_value(); }
    // Empty until a recipe with an id is applied or SaveRecipe makes an id. Later saves then go
    // under that id until another recipe is applied.
    std::optional<std::string> RecipeId() const { return recipeId_; }

    std::optional<double> DefaultOf(const QString& name) const override;

    // Jobs and panels.
    QFuture<void> RunJobAsync(const QString& title, Job job);
    Q_INVOKABLE void CancelJob();
    QFuture<void> AddFilesAsync(const QStringList& paths);
    // The invokable twins drop the future of the method they start. C++ code that has to go on
    // after the work uses the Async form, as StitchRecipeAsync does with AddFilesAsync.
    Q_INVOKABLE void AddFiles(const QStringList& paths) { AddFilesAsync(paths); }
    QFuture<void> AddSelectedTargetsAsync();
    Q_INVOKABLE void AddSelectedTargets() { AddSelectedTargetsAsync(); }
    Q_INVOKABLE void RefreshTargetChoices();
    Q_INVOKABLE void SelectAllVisibleTargets();
    Q_INVOKABLE void RemovePanel(QObject* item);
    Q_INVOKABLE void ClearPanels();
    QFuture<void> PlanLayoutAsync();
    Q_INVOKABLE void PanelClicked(int index);
    Q_INVOKABLE void SelectPanelAtImagePoint(double x, double y);
    Q_INVOKABLE void OpenMosaicWorkflow();
    void SetStatus(const QString& text, bool error);
    void EndStitchedLine(const QString& next);

    // Options, stitching and saving.
    engine::stacking::MosaicOptions BuildOptions() const;
    // Sets properties and pending trims but loads and stitches nothing. StitchRecipeAsync does not
    // call it, so a caller who wants the recipe's own options in the stitch has to apply them
    // first.
    void ApplyRecipeOptions(const MosaicRecipe& recipe);
    QFuture<void> StitchAsync();
    Q_INVOKABLE void Stitch() { StitchAsync(); }
    QFuture<void> StitchRecipeAsync(const MosaicRecipe& recipe);
    QFuture<void> SaveResultAsync(const QString& path, bool linearTiff);
    Q_INVOKABLE void SaveResult(const QString& path, bool linearTiff) { SaveResultAsync(path, linearTiff); }
    // Stores the mosaic as a recipe (nothing in fine-tune mode, without a result or with fewer
    // than two panels). Throws the store's error; every caller notes it in the status line.
    void SaveRecipe();
    std::optional<EditorSource> CreateEditorSource();
    QFuture<void> ApplyToWorkflowAsync();
    // The picture stays together with the pipeline that rendered it, so that later renders of the
    // same mosaic can use the same layer and stretch.
    struct RenderedPreview {
        Bitmap Picture;
        std::shared_ptr<engine::edit::EditPipeline> Pipeline;
    };
    static RenderedPreview RenderPreviewBitmap(const PlaneSet& planes, int32_t width, int32_t height,
                                               const std::optional<engine::Stretch::Curve>& stretch);
    // A recipe's title from the panels' target names.
    static QString RecipeTitle(const QStringList& names, int panelCount);

    // Fine-tuning and previews.
    void LoadSelectedPanelTrim(MosaicPanelItem* item);
    // Hook of the eight panel sliders from PanelBrightness to PanelSaturation. Code that sets
    // these properties just to show a panel's values triggers it too, once for each value that
    // changes.
    void UpdateSelectedPanelTrim();
    Q_INVOKABLE void ResetSelectedPanelTrim();
    void ScheduleRealtimePanelPreview();
    void RenderRealtimePanelPreviewAsync();
    // ApplyToWorkflowAsync waits for this before it reads the planes, because a realtime preview
    // blends binned panels and does not touch the full-size result.
    QFuture<void> EnsureFullResolutionTrimAppliedAsync();
    Q_INVOKABLE void PreviewViewChanged(double x, double y, double width, double height, double zoom);
    void RenderCropAsync();
    bool NeedsCrop() const;
    QRect CropWindow() const;
    static Bitmap BitmapOf(const engine::PreviewImage& image);
    static Bitmap BitmapOf(engine::PreviewImage&& image);
    // What a trim change renders on a worker: the binned panels blended with their trims, through
    // the stretch fitted at stitch time.
    static Bitmap ComposeRealtimePreview(const engine::stacking::MosaicStitcher::BinnedMosaicPreviewCache& cache,
                                         bool multiBand);
    // A finished stitch sets this back to false, since the trims it applied are then part of the
    // full-size planes.
    bool FullResolutionOutOfDate() const { return fullResOutOfDate_; }
    int RealtimeRenders() const { return realtimeRenders_; }
    int CropRenders() const { return cropRenders_; }
    // The crop debounce: 120 ms by default; tests drive a timer of their own.
    void SetCropDelayForTesting(std::function<void(std::function<void()>)> scheduler) { cropScheduler_ = std::move(scheduler); }

    static double AngularSeparationDeg(double ra1, double dec1, double ra2, double dec2);
    static bool PointInPolygon(const QList<QPointF>& points, double x, double y);
    void UpdatePanelSeparations();
    void UpdatePanelNoise();

signals:
// The trailing dots swallow the initial value and the hook, so the same macro serves the
// four-argument entries of the stored list and the two-argument entries of the derived one.
#define ORVELLA_MOSAIC_SIGNAL(type, name, ...) void name##Changed();
    ORVELLA_MOSAIC_PROPERTIES(ORVELLA_MOSAIC_SIGNAL)
    ORVELLA_MOSAIC_DERIVED(ORVELLA_MOSAIC_SIGNAL)
#undef ORVELLA_MOSAIC_SIGNAL
    void SelectedPanelChanged();
    void LayoutValueChanged();
    // ApplyStitched emits this as a step of its own after the layout, the result and the panel
    // items are all new, so that a redraw does not mix old and new state.
    void LayoutChanged();
    // A job ended (after Busy went back to false).
    void JobFinished();

private:
    // The property list names its hooks as pointers to member functions, so a hook takes no
    // argument and has to read the new value from the property itself.
    void ApplyTargetFilter();
    // Shared by ProjectionIndex and ScaleIndex. ApplyRecipeOptions sets these two first and in a
    // row, so this can run before the recipe's other options are in place.
    void ReplanIfReady();
    void OnPanelGradientMethodIndexChanged();
    void OnPreviewBitmapChanged();
    void OnSelectedPanelChanged();
    void OnPanelsChanged();
    // Belongs after a change to state that the computed properties read; ApplyStitched calls it
    // once the result, the layout and the panel items are new.
    void RefreshDerived();
    void PreviewSelectedTargetsFootprint();
    // Takes the context of a job that is already running, so a job can plan as one of its steps
    // without starting a second job.
    void PlanLayoutInternal(JobContext& ctx);
    // An item that carries a source is one still to be stacked: StitchAsync resolves the source,
    // puts the loaded panel into the item and clears the source. The source id remains, and leads
    // back to the picker entry.
    void AppendPanel(std::shared_ptr<engine::stacking::MosaicPanel> panel, std::optional<QString> sourceId,
                     std::optional<QString> targetName, std::optional<MosaicSourceChoice> source);
    // The order of this list counts: StitchAsync pairs originals and copies by it, and a recipe
    // stores its panel paths in it.
    QList<MosaicPanelItem*> PanelItems() const { return panels_->Items<MosaicPanelItem>(); }
    void SetResult(std::shared_ptr<Result> result);
    void ApplyStitched(const std::shared_ptr<Result>& stitched, const std::vector<std::shared_ptr<engine::stacking::MosaicPanel>>& originals,
                       std::shared_ptr<engine::stacking::MosaicStitcher::BinnedMosaicPreviewCache> cache,
                       const RenderedPreview& preview);
    // Copies of the trims as they are now, for a worker that composes.
    void RefreshWorkerSnapshots();
    void StartRealtimeRender();
    void StartCropRender();
    void FinishJob(const QString& status, bool error);

// The initial values become default member initializers, so both constructors start from the same
// settings and no setter or hook runs for them.
#define ORVELLA_MOSAIC_FIELD(type, name, initial, hook) type name##_ = initial;
    ORVELLA_MOSAIC_PROPERTIES(ORVELLA_MOSAIC_FIELD)
#undef ORVELLA_MOSAIC_FIELD
    QVariantList derivedCache_;
    MosaicLayoutValue layout_;

    // Passed on to the editor as its temporary directory by CreateEditorSource.
    QString temporaryFolder_;
    MosaicChoiceProvider provider_;
    OpenWorkflowCallback openWorkflow_;
    // A callback here is what marks fine-tune mode: SaveRecipe then does nothing, and without one
    // ApplyToWorkflowAsync does nothing.
    WorkflowCallback workflowCallback_;
    // Exposed to QML as a CONSTANT property, so the pointer must stay the same for the life of the
    // object; changes go into the list's contents.
    MosaicItemList* panels_;
    MosaicItemList* filtered_;
    // StitchAsync searches these entries by id for the frame counts of panels that were stacked
    // earlier. An entry that is gone means that its panel no longer takes part in the comparison.
    QList<MosaicTargetPickerItem*> pickerItems_;
    // A plain pointer that does not turn null by itself, so it has to be changed before the item
    // it points to is deleted.
    MosaicPanelItem* selectedPanel_ = nullptr;
    // Null means that there is nothing to save, edit or hand over: SaveResultAsync, SaveRecipe,
    // CreateEditorSource and ApplyToWorkflowAsync then return at once.
    std::shared_ptr<Result> result_;
    // The panel each warped panel of the result stands for (the warped panels hold copies).
    std::vector<std::shared_ptr<engine::stacking::MosaicPanel>> warpedOriginals_;

    std::optional<std::stop_source> jobStop_;
    QFuture<void> jobWorker_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

    // Null after a stitch whose result has no warped panels, so code that composes from it has to
    // check first.
    std::shared_ptr<engine::stacking::MosaicStitcher::BinnedMosaicPreviewCache> previewCache_;
    std::shared_ptr<engine::edit::EditPipeline> previewPipeline_;
    std::optional<std::string> recipeId_;
    // A recipe's trims wait here until a stitch has used them. A stitch that fails or is cancelled
    // does not reach the reset in ApplyStitched, so the next attempt still gets them.
    std::optional<Trims> pendingRecipeTrims_;
    // Goes to true once and is not set back by the hand-off, which is what limits fine-tune mode
    // to one delivery.
    bool appliedToWorkflow_ = false;
    bool loadingTrims_ = false;
    bool fullResOutOfDate_ = false;
    int trimGeneration_ = 0;
    bool renderRunning_ = false;
    bool renderPending_ = false;
    int realtimeRenders_ = 0;
    QRectF viewRect_;
    double viewZoom_ = 0;
    int cropGeneration_ = 0;
    bool cropRunning_ = false;
    bool cropPending_ = false;
    int cropRenders_ = 0;
    std::function<void(std::function<void()>)> cropScheduler_;
    QList<QFuture<void>> renders_;
};

}  // namespace halvora::app
