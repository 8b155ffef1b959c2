#pragma once
// The state and operations behind one picture editor window: the two layers (the sky, named
// "Picture", and the optional stars), the look of each, the preview render loop, the before/after
// comparison, the pixel read-out and the edit history. Lives on the UI thread; renders run on the
// thread pool and hand their results back here.
#include <QColor>
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtConcurrent/QtConcurrentRun>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "app/edit/Bitmap.h"
#include "engine/edit/EditLayer.h"
#include "engine/edit/EditPipeline.h"
#include "app/edit/EditorProperties.h"
#include "app/edit/EditorSource.h"
#include "app/edit/HistoryModel.h"
#include "app/edit/StepRunner.h"
#include "app/edit/ToolDiscovery.h"
#include "app/edit/DenoiseSettings.h"
#include "engine/edit/LayerLook.h"
#include "engine/edit/StampStroke.h"
#include "engine/edit/ToolOptions.h"
#include "engine/stacking/StretchedImage.h"
#include "app/edit/ToneCurveValue.h"
#include "annotate/ColourChoice.h"
#include "framing/PictureFrame.h"
#include "measure/Star.h"
#include "shell/DefaultValues.h"
#include "shell/ObservableObject.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

class EditorViewModel : public ObservableObject, public IDefaultValues {
    Q_OBJECT
    Q_INTERFACES(halvora::app::IDefaultValues)
    QML_ELEMENT
    QML_UNCREATABLE("An editor is made from a picture to edit.")
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Detail READ Detail CONSTANT)
    Q_PROPERTY(halvora::app::ToneCurveValue CurrentCurve READ CurrentCurve WRITE SetCurrentCurve NOTIFY
                   CurrentCurveChanged)
    Q_PROPERTY(halvora::app::HistoryModel* History READ History CONSTANT)

    ORVELLA_EDITOR_LOOK_PROPERTIES(ORVELLA_EDITOR_DECLARE_LOOK)
    ORVELLA_EDITOR_PROPERTIES(ORVELLA_EDITOR_DECLARE)
    ORVELLA_EDITOR_DERIVED_PROPERTIES(ORVELLA_EDITOR_DECLARE_DERIVED)
    ORVELLA_EDITOR_CARDS(ORVELLA_EDITOR_DECLARE_CARD)
    Q_PROPERTY(halvora::app::DenoiseSettings* Denoise READ Denoise CONSTANT)
    Q_PROPERTY(QStringList GradientMethods READ GradientMethods CONSTANT)
    Q_PROPERTY(QStringList ColorCalibrationModes READ ColorCalibrationModes CONSTANT)
    Q_PROPERTY(QStringList SpccSensors READ SpccSensors CONSTANT)
    Q_PROPERTY(QStringList SpccFilterProfiles READ SpccFilterProfiles CONSTANT)
    Q_PROPERTY(QStringList SpccWhiteReferences READ SpccWhiteReferences CONSTANT)
    Q_PROPERTY(QStringList CropAspectNames READ CropAspectNameList CONSTANT)
    Q_PROPERTY(QStringList FrameStyleNames READ FrameStyleNames CONSTANT)
    Q_PROPERTY(QStringList FrameAlignments READ FrameAlignments CONSTANT)
    // The Frame tab's lists: installed font families, the thirteen named colours (ColourChoice
    // items, swatches through night vision as it was when the editor was made), logo places.
    Q_PROPERTY(QStringList FrameFonts READ FrameFonts CONSTANT)
    Q_PROPERTY(QVariantList FrameColours READ FrameColourList CONSTANT)
    Q_PROPERTY(QStringList LogoPlaceNames READ LogoPlaceNames CONSTANT)
    // The project this editor saves into: its folder (empty for none) and the texts of the window.
    Q_PROPERTY(QString ProjectFolder READ ProjectFolderText NOTIFY ProjectChanged)
    Q_PROPERTY(QString SaveProjectText READ SaveProjectText NOTIFY ProjectChanged)
    Q_PROPERTY(QString SaveProjectTip READ SaveProjectTip NOTIFY ProjectChanged)
    Q_PROPERTY(QString ProjectLine READ ProjectLine NOTIFY ProjectChanged)

public:
    using LayerPtr = engine::edit::LayerPtr;
    using LayerLook = engine::edit::LayerLook;
    using Looks = std::array<LayerLook, 2>;
    using Clock = std::function<QDateTime()>;
    static constexpr int32_t kPreviewLimit = 1600;

    // One step of the history: what the editor showed after it.
    struct EditState {
        QString Label;
        std::optional<QString> Key;
        LayerPtr Picture;
        LayerPtr Stars;
        QString StarsFrom;
        Looks StepLooks;
        std::optional<engine::edit::StampPatch> Stamp;
        bool StarsFromThis = false;
        bool StampOnStars = false;
        bool SameLayers = false;
        // The pixels still line up with the opened picture (no crop, turn or flip since): only
        // then do its plate and its star list describe them.
        bool OpeningGeometry = true;
        QDateTime Time;
    };
    using StatePtr = std::shared_ptr<EditState>;

    // Fails with the layer's or the pipeline's sentence when the source's pictures are malformed.
    // The clock gives the present time (tests pass their own).
    explicit EditorViewModel(EditorSource source, QObject* parent = nullptr, Clock clock = {});
    // Waits for every render still running; their results are dropped.
    ~EditorViewModel() override;

    QString Title() const { return source_.Title; }
    QString Detail() const { return source_.Detail; }
    const EditorSource& Source() const { return source_; }
    HistoryModel* History() const { return historyModel_; }

    ToneCurveValue CurrentCurve() const { return currentCurve_; }
    void SetCurrentCurve(const ToneCurveValue& curve);

    // Layers.
    Q_INVOKABLE void SelectLayer(int layer);
    void SetLayers(LayerPtr sky, LayerPtr stars, bool starsFromThis, const QString& starsFrom);
    Q_INVOKABLE void SetStatus(const QString& text, bool error);
    LayerPtr ActiveLayerData() const;
    engine::edit::EditPipeline& Pipeline() { return *pipeline_; }
    const Looks& CurrentLooks() const { return looks_; }
    const Looks& OpeningLooks() const { return openingLooks_; }
    bool StarsFromThis() const { return starsFromThis_; }
    // The stars found on the opened picture (empty when the source brought stars).
    QFuture<std::vector<engine::Star>> ReferenceStars() const { return referenceStars_; }

    // Looks.
    void ChangeLook(const std::function<LayerLook(const LayerLook&)>& change, const std::optional<QString>& label,
                    const QString& key);
    void RecordLook(int layer, const std::optional<QString>& label, const QString& key);
    static QString Describe(const LayerLook& before, const LayerLook& after, int layer);
    void PushLooks();
    void LoadLook();
    LayerLook BaseLook(int layer) const;
    static engine::edit::CurvePtr CurveOf(const LayerLook& look, int channel);
    Q_INVOKABLE void ResetLook();
    Q_INVOKABLE void ResetStretch();
    Q_INVOKABLE void ResetColorSaturation();
    std::optional<double> DefaultOf(const QString& name) const override;
    // For QML: the default, or undefined.
    Q_INVOKABLE QVariant defaultOf(const QString& name) const;

    // Rendering.
    Q_INVOKABLE void RequestRender();
    Q_INVOKABLE void ViewChanged(double x, double y, double width, double height, double scale);
    bool NeedsCrop() const;
    QRectF CropWindow() const;
    static std::array<QList<int>, 4> HistogramsOf(const std::vector<uint8_t>& bgra);
    static QImage ToBitmap(const engine::PreviewImage& preview);
    void RefreshCompare();
    Q_INVOKABLE void PointerOver(const QVariant& point);
    void PointerOver(std::optional<QPointF> point);
    void ShowPixel(double x, double y);
    struct Shown {
        bool Found = false;
        int Red = 0, Green = 0, Blue = 0;
    };
    Shown ShownAt(double x, double y) const;
    struct LinearFormatting {
        QString Format;
        int Width = 0;
    };
    static LinearFormatting LinearFormat(double peak);
    bool Rendering() const { return rendering_; }
    // The view delay, shortened by tests.
    void SetViewDelayMs(int ms) { viewDelayMs_ = ms; }
    // How long the screen may go without a new preview before a look change no longer stops the
    // running one; tests set it.
    void SetLongestPreviewWait(std::chrono::milliseconds wait) { longestPreviewWait_ = wait; }
    // Runs on the render thread before every render of the loop; tests hold renders with it.
    void SetRenderGate(std::function<void()> gate) { renderGate_ = std::move(gate); }
    // Preview passes finished so far.
    int PreviewPasses() const { return previewPasses_; }
    // Seam for the stamp (a stroke under way renders only the detail window when zoomed in).
    void SetStroking(bool stroking) { stroking_ = stroking; }

    // History.
    StatePtr Capture(const QString& label, const std::optional<QString>& key) const;
    void Record(const QString& label, const std::optional<QString>& key);
    void RecordStamp(const QString& label, const engine::edit::StampPatch& patch, bool onStars);
    Q_INVOKABLE bool GoTo(int index);
    Q_INVOKABLE bool Undo();
    Q_INVOKABLE bool Redo();
    bool Available(int index) const;
    struct ChainResult {
        bool Found = false;
        int Source = 0;
        bool Forward = false;
    };
    ChainResult Chain(int target) const;
    struct Rebuilt {
        bool Found = false;
        LayerPtr Sky;
        LayerPtr Stars;
    };
    Rebuilt Rebuild(int target) const;
    void ReleaseOldPictures();
    void RefreshHistory();
    const std::vector<StatePtr>& Steps() const { return history_; }
    int HistoryIndex() const { return historyIndex_; }
    int OpeningIndex() const { return openingIndex_; }
    // Marks the step on screen as saved (the project saver calls it).
    void MarkSaved();
    bool HasUnsavedChanges() const;

    // Steps (one at a time; a call made while one runs is dropped and its future is complete).
    QFuture<void> RunAsync(const QString& label, StepWork work);
    // Asks the running step to stop; nothing when none runs.
    Q_INVOKABLE void CancelStep();
    bool StepRunning() const { return stepStop_.has_value(); }
    bool OpeningGeometry() const { return openingGeometry_; }

    // Crop box and orientation. Boxes are picture pixels before rotation; angles clockwise degrees.
    static const QStringList& CropAspectNames();
    bool IsCropBoxValid(double x, double y, double width, double height, double angle) const;
    static QRectF FitRotatedCropToBounds(const QRectF& box, double angle, const QRectF& bounds);
    static double NormalizeCropAngle(double angle);
    Q_INVOKABLE void AutoTrimCrop();
    Q_INVOKABLE void ResetCropBox();
    Q_INVOKABLE void CropInset(double percent);
    Q_INVOKABLE void RotateCropBy90(double degrees);
    QFuture<void> ApplyCropAsync();
    // kind: 0 a quarter turn left, 1 right, 2 a half turn, 3 mirrored, 4 flipped.
    QFuture<void> OrientAsync(int kind, const QString& text);
    QFuture<void> RotateByAngleAsync();
    Q_INVOKABLE void applyCrop() { ApplyCropAsync(); }
    Q_INVOKABLE void orient(int kind, const QString& text) { OrientAsync(kind, text); }
    Q_INVOKABLE void rotateByAngle() { RotateByAngleAsync(); }

    // Tool discovery and the outside-tool steps.
    DenoiseSettings* Denoise() const { return denoise_; }
    QFuture<void> FindToolsAsync();
    void ApplyToolChoice(const ToolChoice& choice);
    QFuture<void> SharpenAsync();
    QFuture<void> SharpenBuiltInAsync();
    QFuture<void> DenoiseAsync();
    Q_INVOKABLE void sharpen() { SharpenAsync(); }
    Q_INVOKABLE void denoise() { DenoiseAsync(); }
    // The picture with the stars added back (a one-plane stars layer goes into every colour).
    static engine::edit::LayerPlanes WithStars(const engine::edit::EditLayer& picture,
                                               const engine::edit::EditLayer& stars);
    // Divides the change sharpening made to the combined planes between the two layers.
    static std::pair<engine::edit::LayerPlanes, engine::edit::LayerPlanes> SplitSharpened(
        const engine::edit::EditLayer& picture, const engine::edit::EditLayer& stars,
        const engine::edit::LayerPlanes& combined, const engine::edit::LayerPlanes& sharpened);
    QString SharpenSummary() const;
    engine::edit::BlurOptions BlurOptionsNow() const;
    engine::edit::StarRemovalOptions StarRemoval() const;

    // Gradient, background and star colours.
    static const QStringList& GradientMethods();
    static QStringList ColorCalibrationModes();
    static QStringList SpccSensors();
    static QStringList SpccFilterProfiles();
    static QStringList SpccWhiteReferences();
    void FindGraXpert();
    QFuture<void> AssessGradientAsync();
    QFuture<void> RemoveGradientAsync();
    QFuture<void> PickBackgroundAsync(double x, double y);
    QFuture<void> CalibrateStarColorsAsync();
    Q_INVOKABLE void removeGradient() { RemoveGradientAsync(); }
    Q_INVOKABLE void pickBackground(double x, double y) { PickBackgroundAsync(x, y); }
    Q_INVOKABLE void calibrateStarColors() { CalibrateStarColorsAsync(); }

    // Star layer tools.
    QFuture<void> RemoveStarsAsync();
    QFuture<void> MergeStarsAsync();
    Q_INVOKABLE void DropStars();
    QFuture<void> StarsFromAsync(const StarsChoice& choice);
    QFuture<void> StarsFromFileAsync(const QString& path);
    // The opened picture's stars while the pixels still line up with it and it had some; else
    // the stars found on the current layers (stars added back).
    QFuture<std::vector<engine::Star>> StarsToLineUpOn();
    // The opened picture's plate while the pixels still line up with it, else none.
    std::shared_ptr<const engine::solve::PlateSolution> PlateOfThePixels() const {
        return openingGeometry_ ? source_.Plate : nullptr;
    }
    Q_INVOKABLE void removeStars() { RemoveStarsAsync(); }
    Q_INVOKABLE void mergeStars() { MergeStarsAsync(); }
    Q_INVOKABLE void starsFromFile(const QString& path) { StarsFromFileAsync(path); }

    // Clone and heal stamp.
    Q_INVOKABLE void StampStart(bool pickSource, double x, double y);
    Q_INVOKABLE void StampMove(double x, double y);
    Q_INVOKABLE void StampEnd();
    // The window's "Heal" and "Clone" buttons: notifies even when the mode stays.
    Q_INVOKABLE void setStampHeal(bool heal);
    Q_INVOKABLE void ResizeStamp(bool grow);
    LayerPtr LayerToStamp(bool onStars);
    QString DescribeStroke(const engine::edit::StampPatch& patch, bool onStars) const;
    // Points waiting for a render to let go of the layers.
    size_t StampPointsWaiting() const { return stampPending_.size(); }
    bool Stroking() const { return stroke_ != nullptr; }

    // Saving pictures, layers and stacks.
    struct CopyResult {
        bool Copied = false;
        int Width = 0;
        int Height = 0;
    };
    // Puts the rendered picture on the clipboard; called on the UI thread, it makes the bitmap on
    // a worker and ends once the clipboard holds it.
    using PictureCopier = std::function<QFuture<CopyResult>(engine::stacking::StretchedImage)>;
    // The file a picture save writes: ".jpg", ".jpeg", ".jxl", ".tif", ".tiff" and ".png" as
    // given, any other name with ".tif" appended (its content is a TIFF).
    static std::filesystem::path PictureTarget(const std::filesystem::path& path);
    // TIFF for ".tif"/".tiff", else FITS with ".fits" appended unless it ends ".fits"/".fit"/".fts".
    static std::filesystem::path LayersPath(const std::filesystem::path& path);
    // "M31_starless.fits" → "M31_stars.fits" beside it.
    static std::filesystem::path StarsPathOf(const std::filesystem::path& path);
    // The largest finite sample when above 1, else 1: stored samples times this are linear.
    static double LayerScale(const std::vector<LayerPtr>& layers);
    Q_INVOKABLE QStringList StackFiles() const;
    QFuture<void> SavePictureAsync(const QString& path);
    QFuture<void> CopyPictureAsync(PictureCopier copier);
    QFuture<void> SaveLayersAsync(const QString& path);
    QFuture<void> SaveStacksAsync(const QString& folder);
    Q_INVOKABLE void savePicture(const QString& path) { SavePictureAsync(path); }
    Q_INVOKABLE void saveLayers(const QString& path) { SaveLayersAsync(path); }
    Q_INVOKABLE void saveStacks(const QString& folder) { SaveStacksAsync(folder); }

    // Projects: the folder this editor saves into (none until the first save, unless opened from
    // a project), the project's name and the name offered for a new one ("M31 · Ha" → "M31 Ha").
    std::optional<QString> ProjectFolder() const { return projectFolder_; }
    std::optional<QString> ProjectName() const {
        return projectFolder_ ? std::optional<QString>(projectName_) : std::nullopt;
    }
    QString SuggestedProjectName() const;
    QString ProjectFolderText() const { return projectFolder_.value_or(QString()); }
    QString SaveProjectText() const;
    QString SaveProjectTip() const;
    QString ProjectLine() const;
    QStringList CropAspectNameList() const { return CropAspectNames(); }
    // Saves the layers, the preview, copies of the inputs and project.json into the project's
    // folder, or a new one named `name` (the suggested name when empty); true when saved.
    QFuture<bool> SaveProjectAsync(const std::optional<QString>& name);
    // Takes an opened project's folder, name, sky-noise reference and stars flag.
    void OpenProject();
    // A project's earlier steps, before its opening step: shown, with no picture to go back to.
    void AddPastSteps();

    // Copies a project's input stacks into "<folder>/inputs" (files already in the project stay
    // where they are) and gives their paths relative to the folder, in input order. A target of
    // the same name, length and modification time counts as the same file and is not copied
    // again; copies keep their source's modification time.
    static QStringList CopyInputs(const QString& folder, const QStringList& inputs,
                                  const std::function<void(const QString&)>& status, std::stop_token stop);

    // Sky texts of the frame's notes: "RA 0h 00m", "Dec −0° 12′", "30′" or "1.23°".
    static QString RaText(double degrees);
    static QString DecText(double degrees);
    static QString FovText(double degrees);

    // The frame: the remembered settings in, every change remembered and previewed as an overlay
    // (the newest request wins), the look that frames saved pictures.
    static QStringList FrameStyleNames();
    static QStringList FrameStyleKeys();
    static QStringList FrameAlignments();
    static QStringList FrameFonts();
    // The font's place in FrameFonts, -1 when it is not installed.
    Q_INVOKABLE int FontIndex(const QString& font) const { return int(FrameFonts().indexOf(font)); }
    static QStringList LogoPlaceNames();
    const std::vector<annotate::ColourChoice>& FrameColours() const { return frameColours_; }
    QVariantList FrameColourList() const;
    // The first listed colour whose hex equals `hex` (ignoring case), else the first (Black).
    annotate::ColourChoice ColourOf(const QString& hex) const;
    // The font when it is installed (exact spelling), else the fallback.
    static QString FontOrDefault(const QString& font, const QString& fallback);
    std::optional<orvella::framing::FrameLogo> LogoNow() const;
    // Takes a picture file as the logo and switches it on; an unreadable one changes nothing and
    // says so in the status line.
    Q_INVOKABLE void SetLogo(const QString& path);
    void InitFrame();
    void FrameChanged();
    void OnFrameStyleIndexChanged();
    std::optional<orvella::framing::FrameLook> FrameLookNow() const;
    std::optional<orvella::framing::SkyNotes> NotesNow() const;
    // Finds where the picture is on the sky: the source's plate while the pixels still line up
    // with it and its size fits, else a solve of the current layers. A failure is searched again
    // on the next switch-on.
    QFuture<void> FindSkyAsync();
    void OnAnnotateOnChanged();
    QFuture<void> RenderFrameAsync(std::optional<orvella::framing::FrameLook> look);
    // The frame as a project keeps it; a change of it counts as unsaved.
    struct ProjectFrame {
        bool On = false;
        int Style = 0;
        QString Title;
        QString Subtitle;
        bool operator==(const ProjectFrame&) const = default;
    };
    ProjectFrame ProjectFrameNow() const { return {FrameOn_, FrameStyleIndex_, FrameTitle_, FrameSubtitle_}; }
    void RestoreProjectFrame();

    // Inspector cards and remembered tool settings.
    static std::map<QString, std::optional<QString>> OpenCardsRemembered();
    Q_INVOKABLE void ToggleFold(const QString& card);
    static QString OpenPropertyOf(const QString& card);
    bool IsCardOpen(const QString& card) const;
    void LoadTools();
    void ToolsChanged();
    void SaveTools();
    // Runs `then` after `ms` on the UI thread; tests pass a fake one.
    using Delay = std::function<void(int ms, std::function<void()> then)>;
    void SetDelay(Delay delay) { delay_ = std::move(delay); }

signals:
    void CurrentCurveChanged();
    void HistoryChanged();
    void ProjectChanged();

private:
    friend struct EditorViewModelTestAccess;
    static void ApplyScnrMode(LayerLook& look, double v);
    QDateTime Now() const;
    void NotifyDerived();
    void OnActiveLayerChanged();
    void OnShowStarsChanged();
    void OnCurveChannelChanged();
    void OnComparingChanged();
    void ApplyLookValue(const char* key, const std::function<void(LayerLook&)>& apply);
    void RenderPass();
    void PreviewPass();
    void RenderFailed(const QString& message);
    void RenderBefore();
    StatePtr OpeningStep() const;
    // Ends the step; false when its failure is none the status names, which then was handed on.
    bool EndStep(const QString& label, const std::exception_ptr& failure, bool cancelled);
    void OnIsCroppingChanged();
    void OnCropSelectionChanged();
    void OnCropAspectIndexChanged();
    void OnCropRotationChanged();
    void OnCropCentredChanged();
    void OnRotateActiveChanged();
    void SetFittedSelection(const QRectF& box);
    void FinishOrientation(const QString& text, LayerPtr sky, LayerPtr stars);
    void OnGradientMethodIndexChanged();
    void OnPickingBackgroundChanged();
    void OnStampActiveChanged();
    void FlushStamp();
    void FinishStroke();

    template <typename T, typename Work, typename Then>
    void RunInBackground(Work work, Then then);
    // Work on the thread pool whose result a continuation on the UI thread takes; the destructor
    // waits for the work, so that no continuation is left pointing at a destroyed editor. Its end
    // reaches the continuation from the event loop even when the work is over before the
    // continuation is attached: a step's result is never applied inside the call that starts the
    // step, so a cancel right after the start still stops it.
    template <typename F>
    auto Background(F&& work) {
        auto future = QtConcurrent::run(std::forward<F>(work));
        KeepRunning(QFuture<void>(future));
        return HandedOverOnUi(std::move(future));
    }
    void KeepRunning(QFuture<void> future);

    EditorSource source_;
    Clock clock_;
    std::shared_ptr<engine::edit::EditPipeline> pipeline_;
    Looks looks_;
    Looks openingLooks_;
    QFuture<std::vector<engine::Star>> referenceStars_;
    bool starsFromThis_ = false;
    bool loadingLook_ = false;
    QDateTime openedAt_;
    DenoiseSettings* denoise_ = nullptr;
    ToneCurveValue currentCurve_;

    // Render loop.
    bool renderRequested_ = false;
    bool rendering_ = false;
    // The running preview's stop, and when a preview was last shown: a look change stops a
    // preview of the look before it, unless the screen has waited long for a new picture.
    std::shared_ptr<std::stop_source> previewStop_;
    std::chrono::steady_clock::time_point previewShownAt_{};
    // While a slider is dragged faster than previews finish, one is still let through this often.
    std::chrono::milliseconds longestPreviewWait_{150};
    void SupersedePreview();
    bool stroking_ = false;
    std::function<void()> renderGate_;
    int previewPasses_ = 0;
    std::vector<QList<int>> histograms_;
    std::optional<engine::PreviewImage> lastPreview_;
    std::optional<engine::PreviewImage> lastCrop_;
    QRectF viewArea_;
    double viewScale_ = 1;
    int viewGeneration_ = 0;
    int viewDelayMs_ = 140;
    std::optional<QPointF> pointer_;
    QImage before_;
    bool beforeWithoutStars_ = false;
    int beforeGeneration_ = 0;
    std::vector<QFuture<void>> running_;

    // History.
    std::vector<StatePtr> history_;
    int historyIndex_ = 0;
    int openingIndex_ = 0;
    StatePtr saved_;
    ProjectFrame savedFrame_;
    bool frameHold_ = false;
    bool skySearching_ = false;
    orvella::framing::SkyPtr sky_;
    double skyArcsecPerPixel_ = 0;
    int frameRequest_ = 0;
    std::vector<annotate::ColourChoice> frameColours_;
    std::optional<QString> projectFolder_;
    QString projectName_;
    HistoryModel* historyModel_ = nullptr;

    std::vector<QVariant> derivedSeen_;

    // Counts the closing statuses set through SetStatus(text, error): a step's report made
    // before one of them never lands after it (a fast step's continuation can run before the
    // reports it sent are delivered).
    std::shared_ptr<std::atomic<int>> statusSerial_ = std::make_shared<std::atomic<int>>(0);
    // The running step's stop source, present only while a step runs.
    std::optional<std::stop_source> stepStop_;
    int stepNumber_ = 0;

    // The box as the user last set it, before fitting to the rotation: turning the angle back
    // restores it instead of shrinking the box step by step.
    QRectF cropBase_;
    bool suppressBaseUpdate_ = false;
    bool quarterTurned_ = false;
    bool openingGeometry_ = true;

    // Stamp.
    std::unique_ptr<engine::edit::StampStroke> stroke_;
    std::optional<std::chrono::steady_clock::time_point> lastRefresh_;
    bool strokeOnStars_ = false;
    std::array<LayerPtr, 2> stampCopies_;
    std::vector<QPointF> stampPending_;
    bool stampEndPending_ = false;
    bool stampRetryQueued_ = false;

    // Cards and remembered tools.
    std::map<QString, std::optional<QString>> openCards_;
    int toolsGeneration_ = 0;
    Delay delay_;
};

}  // namespace halvora::app
