#pragma once
// What the stack dialog and the build-up panel bind to: the frame set and its summary, the
// switches, the four master lists with the hint, the run's progress, phase and pass line, the
// build-up step on screen with its texts and pictures, and the statistics of the stack on show.
// Each property has its own change signal. The stacking view model (through its StackingHost)
// does the runs and the master searches and hands their results in through the setters;
// everything here changes on the UI thread.
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "engine/stacking/BuildUpSnapshots.h"
#include "shell/Command.h"
#include "stores/MasterRecords.h"
#include "app/stacking/MasterChoices.h"
#include "app/stacking/NightMasters.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StackRunRules.h"

namespace halvora::app {

class StackingHost;
struct SessionGroup;

// A picture of 4-byte blue, green, red, unused pixels, rows top first, through the night mode;
// null when the bytes fall short of the size.
QImage BgraImage(const std::vector<uint8_t>& bytes, int width, int height);
// The same taking the bytes over: the picture shows them without a copy and hands them back to
// the render scratch keeper when it goes, so the next render reuses their pages.
QImage BgraImage(std::vector<uint8_t>&& bytes, int width, int height);

// The texts beside a build-up step (`first` is the run's first step, `index` the step's).
struct BuildUpTexts {
    std::string Text, Cleaner, CleanerTip, Exposure, Stars, StarsGain, StackLabel;
};
BuildUpTexts BuildUpTextsOf(const engine::stacking::BuildUpStep& step, const engine::stacking::BuildUpStep& first,
                            int index);

class StackDialogViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The stacking view model makes it.")
    Q_PROPERTY(bool StackVisible READ StackVisible WRITE SetStackVisible NOTIFY StackVisibleChanged)
    Q_PROPERTY(halvora::app::Command* CloseStackCommand READ CloseStackCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CloseBuildUpCommand READ CloseBuildUpCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* AutoAssignMastersCommand READ AutoAssignMastersCommand CONSTANT)
    Q_PROPERTY(bool IsStacking READ IsStacking NOTIFY IsStackingChanged)
    Q_PROPERTY(bool CanOpenStack READ CanOpenStack NOTIFY CanOpenStackChanged)
    Q_PROPERTY(int StackFrameSet READ StackFrameSet WRITE SetStackFrameSet NOTIFY StackFrameSetChanged)
    Q_PROPERTY(QStringList FrameSetLabels READ FrameSetLabels CONSTANT)
    Q_PROPERTY(QString StackTitle READ StackTitle NOTIFY StackTitleChanged)
    Q_PROPERTY(QString StackSummary READ StackSummary NOTIFY StackSummaryChanged)
    Q_PROPERTY(QString StackProblem READ StackProblem NOTIFY StackProblemChanged)
    Q_PROPERTY(int StackFrameCount READ StackFrameCount NOTIFY StackFrameCountChanged)
    Q_PROPERTY(double StackProgress READ StackProgress NOTIFY StackProgressChanged)
    Q_PROPERTY(QString StackPhase READ StackPhase NOTIFY StackPhaseChanged)
    Q_PROPERTY(QString PassText READ PassText NOTIFY PassTextChanged)
    Q_PROPERTY(QString PassDetail READ PassDetail NOTIFY PassDetailChanged)
    Q_PROPERTY(bool StackKeep READ StackKeep WRITE SetStackKeep NOTIFY StackKeepChanged)
    Q_PROPERTY(QString StackKeepText READ StackKeepText NOTIFY StackKeepTextChanged)
    Q_PROPERTY(bool StackRejectOutliers READ StackRejectOutliers WRITE SetStackRejectOutliers NOTIFY StackRejectOutliersChanged)
    Q_PROPERTY(bool StackFullResolution READ StackFullResolution WRITE SetStackFullResolution NOTIFY StackFullResolutionChanged)
    Q_PROPERTY(QStringList DarkChoices READ DarkChoices NOTIFY DarkChoicesChanged)
    Q_PROPERTY(QStringList FlatChoices READ FlatChoices NOTIFY FlatChoicesChanged)
    Q_PROPERTY(QStringList DarkFlatChoices READ DarkFlatChoices NOTIFY DarkFlatChoicesChanged)
    Q_PROPERTY(QStringList BiasChoices READ BiasChoices NOTIFY BiasChoicesChanged)
    Q_PROPERTY(int SelectedDark READ SelectedDark WRITE SetSelectedDark NOTIFY SelectedDarkChanged)
    Q_PROPERTY(int SelectedFlat READ SelectedFlat WRITE SetSelectedFlat NOTIFY SelectedFlatChanged)
    Q_PROPERTY(int SelectedDarkFlat READ SelectedDarkFlat WRITE SetSelectedDarkFlat NOTIFY SelectedDarkFlatChanged)
    Q_PROPERTY(int SelectedBias READ SelectedBias WRITE SetSelectedBias NOTIFY SelectedBiasChanged)
    Q_PROPERTY(QString MasterHint READ MasterHint NOTIFY MasterHintChanged)
    Q_PROPERTY(bool IsFindingMasters READ IsFindingMasters NOTIFY IsFindingMastersChanged)
    Q_PROPERTY(QStringList StackFrameSetChoices READ FrameSetChoices CONSTANT)
    // The nights of the frames to stack, a NightMastersRow each, when they span more than one.
    Q_PROPERTY(QVariantList StackNights READ StackNights NOTIFY NightsChanged)
    Q_PROPERTY(bool StackIsMultiNight READ StackIsMultiNight NOTIFY NightsChanged)
    // The accelerator and the temporary folder a big accelerated stack keeps its frames in.
    Q_PROPERTY(bool HasGpuAccelerator READ HasGpuAccelerator CONSTANT)
    Q_PROPERTY(QString StackGpuLabel READ StackGpuLabel CONSTANT)
    Q_PROPERTY(QString TemporaryFolderText READ TemporaryFolderText NOTIFY TemporaryFolderChanged)
    Q_PROPERTY(bool TemporaryFolderIsCustom READ TemporaryFolderIsCustom NOTIFY TemporaryFolderChanged)
    Q_PROPERTY(QString TemporaryFolderNote READ TemporaryFolderNote NOTIFY TemporaryFolderChanged)
    // The build-up.
    Q_PROPERTY(bool BuildUpVisible READ BuildUpVisible WRITE SetBuildUpVisible NOTIFY BuildUpVisibleChanged)
    Q_PROPERTY(QString BuildUpText READ BuildUpText NOTIFY BuildUpTextChanged)
    Q_PROPERTY(int BuildUpCount READ BuildUpCount NOTIFY BuildUpCountChanged)
    Q_PROPERTY(double BuildUpIndex READ BuildUpIndex WRITE SetBuildUpIndex NOTIFY BuildUpIndexChanged)
    Q_PROPERTY(QString BuildUpCleaner READ BuildUpCleaner NOTIFY BuildUpCleanerChanged)
    Q_PROPERTY(QString BuildUpCleanerTip READ BuildUpCleanerTip NOTIFY BuildUpCleanerTipChanged)
    Q_PROPERTY(QString BuildUpExposure READ BuildUpExposure NOTIFY BuildUpExposureChanged)
    Q_PROPERTY(QString BuildUpStars READ BuildUpStars NOTIFY BuildUpStarsChanged)
    Q_PROPERTY(QString BuildUpStarsGain READ BuildUpStarsGain NOTIFY BuildUpStarsGainChanged)
    Q_PROPERTY(QString BuildUpStackLabel READ BuildUpStackLabel NOTIFY BuildUpStackLabelChanged)
    Q_PROPERTY(int BuildUpStretchValue READ BuildUpStretchValue WRITE SetBuildUpStretchValue NOTIFY BuildUpStretchValueChanged)
    // "Normal", "Strong" or "Extreme".
    Q_PROPERTY(QString BuildUpStretchName READ BuildUpStretchName NOTIFY BuildUpStretchValueChanged)
    // Pictures travel to the picture items as values (QImage).
    Q_PROPERTY(QVariant HeroDisplay READ HeroDisplayValue NOTIFY HeroDisplayChanged)
    Q_PROPERTY(QVariant BuildUpCrop READ BuildUpCropValue NOTIFY BuildUpCropChanged)
    // The same close-up of the first frame, for the wipe against one frame.
    Q_PROPERTY(QVariant BuildUpSingleCrop READ BuildUpSingleCropValue NOTIFY BuildUpSingleCropChanged)
    Q_PROPERTY(bool BuildUpCompare READ BuildUpCompare WRITE SetBuildUpCompare NOTIFY BuildUpCompareChanged)
    Q_PROPERTY(bool CropWipeVisible READ CropWipeVisible NOTIFY CropWipeVisibleChanged)
    Q_PROPERTY(double CropWipeWidth READ CropWipeWidth WRITE SetCropWipeWidth NOTIFY CropWipeWidthChanged)
    // Rejected pixels drawn red on the finished stack (live while the second pass runs).
    Q_PROPERTY(bool BuildUpShowRejected READ BuildUpShowRejected WRITE SetBuildUpShowRejected NOTIFY BuildUpShowRejectedChanged)
    Q_PROPERTY(bool CanShowRejected READ CanShowRejected NOTIFY CanShowRejectedChanged)
    // The pass text joined with its detail, and the newest frame's rejection as a tip.
    Q_PROPERTY(QString BuildUpPass READ BuildUpPass NOTIFY BuildUpPassChanged)
    Q_PROPERTY(QString BuildUpPassTip READ BuildUpPassTip NOTIFY BuildUpPassTipChanged)
    Q_PROPERTY(QVariantList BuildUpDrift READ BuildUpDrift NOTIFY BuildUpDriftChanged)
    // The noise curve, one point per build-up step: {Measured, Ideal, Final, Channels} (StackDialogViewModel.cpp).
    // Read with the step count and the index: announced with them.
    Q_PROPERTY(QVariantList BuildUpPoints READ BuildUpPoints NOTIFY BuildUpCountChanged)
    Q_PROPERTY(int BuildUpCurrent READ BuildUpCurrent NOTIFY BuildUpIndexChanged)
    Q_PROPERTY(QRectF CropMarker READ CropMarkerRectF NOTIFY CropMarkerChanged)
    // The stack on screen after a run.
    Q_PROPERTY(bool HasStack READ HasStack NOTIFY HasStackChanged)
    Q_PROPERTY(QString ShownStackDetail READ ShownStackDetail NOTIFY ShownStackDetailChanged)
    Q_PROPERTY(QVariant StackPicture READ StackPictureValue NOTIFY StackPictureChanged)
    // The size of the big picture on screen (the step's or the stack's), for markers and clicks.
    Q_PROPERTY(QSizeF ShownPictureSize READ ShownPictureSize NOTIFY ShownPictureSizeChanged)
    // The statistics of the stack on show: rows of {Name, Value, Change, ChangeBrush, Tip}, the
    // table's title, the note under it, whether a measurement is under way, and the bar groups
    // ({Name, LowerIsBetter, Bars: [{Label, Value, Text, Brush}]}) of the session's stacks.
    Q_PROPERTY(QVariantList StackStats READ StackStats NOTIFY StackStatsChanged)
    Q_PROPERTY(bool IsRemakingCrop READ IsRemakingCrop NOTIFY IsRemakingCropChanged)
    Q_PROPERTY(QString StackStatsTitle READ StackStatsTitle NOTIFY StackStatsTitleChanged)
    Q_PROPERTY(QString StackStatsNote READ StackStatsNote NOTIFY StackStatsNoteChanged)
    Q_PROPERTY(bool StackStatsBusy READ StackStatsBusy NOTIFY StackStatsBusyChanged)
    Q_PROPERTY(QVariantList StackBarGroups READ StackBarGroups NOTIFY StackBarGroupsChanged)
    Q_PROPERTY(bool HasStackBars READ HasStackBars NOTIFY StackBarGroupsChanged)

public:
    // The host stands for the stacking view model and window (`parent`) it lives in, which keeps
    // it for as long as the dialog lives.
    StackDialogViewModel(StackingHost& host, QObject* parent);
    ~StackDialogViewModel() override;

    bool StackVisible() const { return stackVisible_; }
    void SetStackVisible(bool value);
    bool IsStacking() const { return isStacking_; }
    void SetIsStacking(bool value);
    // IsStacking for work on the thread pool, which may ask after this model is gone.
    std::shared_ptr<const std::atomic<bool>> StackingFlag() const { return stackingFlag_; }
    bool CanOpenStack() const;
    int StackFrameSet() const { return frameSet_; }
    // The user's choice: the frames, masters and nights follow it.
    void SetStackFrameSet(int value);
    // The set as the window chose it on opening; nothing else follows.
    void PutStackFrameSet(int value);
    QStringList FrameSetLabels() const;
    // The dialog's five choices: "Good frames (default)", "All frames, rejected ones too", …
    static QStringList FrameSetChoices();
    QString StackTitle() const { return title_; }
    void SetStackTitle(const QString& value);
    QString StackSummary() const { return summary_; }
    void SetStackSummary(const QString& value);
    QString StackProblem() const { return problem_; }
    void SetStackProblem(const QString& value);
    int StackFrameCount() const { return int(frames_.size()); }
    double StackProgress() const { return progress_; }
    void SetStackProgress(double value);
    QString StackPhase() const { return phase_; }
    void SetStackPhase(const QString& value);
    QString PassText() const { return passText_; }
    void SetPassText(const QString& value);
    QString PassDetail() const { return passDetail_; }
    void SetPassDetail(const QString& value);
    bool StackKeep() const { return keep_; }
    // The user's choice, saved in the settings.
    void SetStackKeep(bool value);
    // The saved choice loaded as the dialog opens.
    void PutStackKeep(bool value);
    QString StackKeepText() const;
    bool StackRejectOutliers() const { return rejectOutliers_; }
    void SetStackRejectOutliers(bool value);
    bool StackFullResolution() const { return fullResolution_; }
    void SetStackFullResolution(bool value);
    QStringList DarkChoices() const { return Displays(MasterKind::Dark); }
    QStringList FlatChoices() const { return Displays(MasterKind::Flat); }
    QStringList DarkFlatChoices() const { return Displays(MasterKind::DarkFlat); }
    QStringList BiasChoices() const { return Displays(MasterKind::Bias); }
    int SelectedDark() const { return selected_[size_t(MasterKind::Dark)]; }
    int SelectedFlat() const { return selected_[size_t(MasterKind::Flat)]; }
    int SelectedDarkFlat() const { return selected_[size_t(MasterKind::DarkFlat)]; }
    int SelectedBias() const { return selected_[size_t(MasterKind::Bias)]; }
    void SetSelectedDark(int i) { Select(MasterKind::Dark, i); }
    void SetSelectedFlat(int i);
    void SetSelectedDarkFlat(int i) { Select(MasterKind::DarkFlat, i); }
    void SetSelectedBias(int i) { Select(MasterKind::Bias, i); }
    QString MasterHint() const { return masterHint_; }
    void SetMasterHint(const QString& value);
    bool IsFindingMasters() const { return isFindingMasters_; }
    void SetIsFindingMasters(bool value);
    QVariantList StackNights() const;
    bool StackIsMultiNight() const { return nights_.size() > 1; }
    const std::vector<NightMastersRow*>& NightRows() const { return nights_; }
    // The lights of each night row, in the rows' order.
    const std::vector<LightProfile>& NightLights() const { return nightLights_; }
    // The night rows (children of this object from now on) and their lights; the old rows go.
    void SetNights(std::vector<NightMastersRow*> rows, std::vector<LightProfile> lights);
    static bool HasGpuAccelerator();
    static QString StackGpuLabel();
    static QString GpuLabelOf(const std::optional<std::string>& deviceName);
    QString TemporaryFolderText() const;
    bool TemporaryFolderIsCustom() const;
    QString TemporaryFolderNote() const;

    bool BuildUpVisible() const { return buildUpVisible_; }
    void SetBuildUpVisible(bool value);
    QString BuildUpText() const { return buildUpText_; }
    void SetBuildUpText(const QString& value);
    int BuildUpCount() const { return buildUpCount_; }
    void SetBuildUpCount(int value);
    double BuildUpIndex() const { return buildUpIndex_; }
    // The replay slider: once the run is over, the step of that index shows.
    // The replay slider's value, counted from 1; the step shown is the nearest whole one (halves to even).
    void SetBuildUpIndex(double value);
    // The index as the window moves it with the run; no step is shown for it.
    void PutBuildUpIndex(double value);
    QString BuildUpCleaner() const { return cleaner_; }
    QString BuildUpCleanerTip() const { return cleanerTip_; }
    QString BuildUpExposure() const { return exposure_; }
    QString BuildUpStars() const { return stars_; }
    QString BuildUpStarsGain() const { return starsGain_; }
    QString BuildUpStackLabel() const { return stackLabel_; }
    // The texts of the step on show; empty texts clear them.
    void SetBuildUpTexts(const BuildUpTexts& texts);
    int BuildUpStretchValue() const { return stretch_; }
    QString BuildUpStretchName() const;
    void SetBuildUpStretchValue(int value);
    QImage HeroDisplay() const { return hero_; }
    // Nothing (undefined in QML) until a step's picture is rendered.
    QVariant HeroDisplayValue() const { return hero_.isNull() ? QVariant() : QVariant::fromValue(hero_); }
    QVariant BuildUpCropValue() const { return QVariant::fromValue(crop_); }
    QVariant StackPictureValue() const { return QVariant::fromValue(stackPicture_); }
    QSizeF ShownPictureSize() const { return QSizeF((hero_.isNull() ? stackPicture_ : hero_).size()); }
    QImage BuildUpCrop() const { return crop_; }
    QImage BuildUpSingleCrop() const { return singleCrop_; }
    QVariant BuildUpSingleCropValue() const { return singleCrop_.isNull() ? QVariant() : QVariant::fromValue(singleCrop_); }
    // The step's picture, its close-up and the first frame's close-up, shown together: all three
    // are in place before any of them is announced (the step's picture last).
    void SetBuildUpPictures(const QImage& hero, const QImage& crop, const QImage& singleCrop);
    bool BuildUpCompare() const { return compare_; }
    void SetBuildUpCompare(bool value);
    bool CropWipeVisible() const { return compare_ && !singleCrop_.isNull(); }
    double CropWipeWidth() const { return wipeWidth_; }
    void SetCropWipeWidth(double value);
    bool BuildUpShowRejected() const { return showRejected_; }
    void SetBuildUpShowRejected(bool value);
    // Off without redrawing (the build-up is cleared).
    void PutBuildUpShowRejected(bool value);
    bool CanShowRejected() const;
    QString BuildUpPass() const;
    QString BuildUpPassTip() const { return passTip_; }
    void SetBuildUpPassTip(const QString& value);
    QVariantList BuildUpDrift() const { return drift_; }
    void SetBuildUpDrift(const QVariantList& value);
    QVariantList BuildUpPoints() const;
    int BuildUpCurrent() const { return current_; }
    void SetBuildUpCurrent(int value);
    QRectF CropMarkerRectF() const;
    bool HasStack() const { return hasStack_; }
    void SetHasStack(bool value);
    QString ShownStackDetail() const { return shownDetail_; }
    void SetShownStackDetail(const QString& value);
    QImage StackPicture() const { return stackPicture_; }
    void SetStackPicture(const QImage& value);
    QVariantList StackStats() const { return stats_; }
    void SetStackStats(const QVariantList& value);
    QString StackStatsTitle() const { return statsTitle_; }
    void SetStackStatsTitle(const QString& value);
    bool IsRemakingCrop() const { return isRemakingCrop_; }
    void SetIsRemakingCrop(bool value);
    QString StackStatsNote() const { return statsNote_; }
    void SetStackStatsNote(const QString& value);
    bool StackStatsBusy() const { return statsBusy_; }
    void SetStackStatsBusy(bool value);
    QVariantList StackBarGroups() const { return barGroups_; }
    void SetStackBarGroups(const QVariantList& value);
    bool HasStackBars() const { return !barGroups_.isEmpty(); }

    // The window's state these properties read changed: the selection and scan (CanOpenStack,
    // StackKeepText), the build-up display's steps and rejection map (BuildUpPoints,
    // CanShowRejected), the crop marker.
    void SelectionOrScanChanged();
    void BuildUpStepsChanged();
    void CropMarkerMoved();

    // The dialog's actions.
    Q_INVOKABLE void Open(int set = -1);
    Q_INVOKABLE void Run();
    Q_INVOKABLE void Cancel();
    Q_INVOKABLE void Close();
    Q_INVOKABLE void FindMastersNear();
    // "Find masters…" on a folder, "Add file…" of a kind ("Dark", "Flat", "DarkFlat", "Bias"),
    // "Reset to automatic".
    Q_INVOKABLE void FindMastersIn(const QString& folder);
    Q_INVOKABLE void AddMaster(const QString& kind, const QString& path);
    Q_INVOKABLE void AutoAssignMasters();
    // The folder for temporary files; empty: the system's again. A folder that cannot be used
    // keeps the old one and says why in the problem text.
    Q_INVOKABLE void SetTemporaryFolder(const QString& folder);
    Q_INVOKABLE void ShowStep(int index);
    Q_INVOKABLE void SetFocus(double u, double v);
    // Back to the frames from the stack and its build-up.
    Q_INVOKABLE void CloseStack();
    // Hides the build-up of a finished stack; the stack stays on screen. Nothing while stacking.
    Q_INVOKABLE void CloseBuildUp();
    Command* CloseStackCommand();
    Command* CloseBuildUpCommand();
    Command* AutoAssignMastersCommand();

    // The choices of one kind and the selected one (none for "None").
    const std::vector<MasterChoice>& Choices(MasterKind kind) const { return choices_[size_t(kind)]; }
    std::optional<MasterInfo> SelectedMaster(MasterKind kind) const;
    int Selected(MasterKind kind) const { return selected_[size_t(kind)]; }
    // A new list of one kind with its selected entry. The dark flats offered follow the chosen
    // flat, yet a flat chosen here asks for no new list: the window is making them.
    void SetKindChoices(MasterKind kind, std::vector<MasterChoice> list, int selected);
    // The selection of one kind as the window picks it (clamped into the list).
    void PutSelected(MasterKind kind, int index) { Select(kind, index); }

    // The frames to stack, the paths the user chose for the "chosen" set, the session (or joined
    // nights) the dialog is for (none: the selected row's) and the lights' profile.
    const Rows& Frames() const { return frames_; }
    void SetFrames(Rows frames);
    const std::vector<std::string>& ChosenPaths() const { return chosenPaths_; }
    void SetChosenPaths(std::vector<std::string> paths) { chosenPaths_ = std::move(paths); }
    const std::shared_ptr<SessionGroup>& Session() const { return session_; }
    void SetSession(std::shared_ptr<SessionGroup> session);
    const std::optional<LightProfile>& Light() const { return light_; }
    void SetLight(std::optional<LightProfile> light) { light_ = std::move(light); }

    // The cancellation of the run or measurement under way: started, asked for, ended.
    std::stop_token StartCancellable();
    bool IsCancellable() const { return cancel_.has_value(); }
    void RequestCancel();
    bool CancelRequested() const { return cancel_ && cancel_->stop_requested(); }
    void EndCancellable() { cancel_.reset(); }
    // The source itself, for a relay that passes another cancellation on to it.
    std::stop_source CancelSource() const { return cancel_ ? *cancel_ : std::stop_source(std::nostopstate); }
    // A search for masters near the lights is running.
    bool NearSearching() const { return nearSearching_; }
    void SetNearSearching(bool value) { nearSearching_ = value; }

    // The step on show (-1: none) and the render of it that is current: a render that finishes
    // after a newer one started is dropped.
    int ShownStep() const { return shownStep_; }
    void SetShownStep(int index) { shownStep_ = index; }
    int NextRenderTicket() { return ++renderTicket_; }
    bool IsCurrentRender(int ticket) const { return ticket == renderTicket_; }

signals:
    void StackVisibleChanged();
    void IsStackingChanged();
    void CanOpenStackChanged();
    void StackFrameSetChanged();
    void StackTitleChanged();
    void StackSummaryChanged();
    void StackProblemChanged();
    void StackFrameCountChanged();
    void StackProgressChanged();
    void StackPhaseChanged();
    void PassTextChanged();
    void PassDetailChanged();
    void StackKeepChanged();
    void StackKeepTextChanged();
    void StackRejectOutliersChanged();
    void StackFullResolutionChanged();
    void DarkChoicesChanged();
    void FlatChoicesChanged();
    void DarkFlatChoicesChanged();
    void BiasChoicesChanged();
    void SelectedDarkChanged();
    void SelectedFlatChanged();
    void SelectedDarkFlatChanged();
    void SelectedBiasChanged();
    void MasterHintChanged();
    void IsFindingMastersChanged();
    void NightsChanged();
    void TemporaryFolderChanged();
    void BuildUpVisibleChanged();
    void BuildUpTextChanged();
    void BuildUpCountChanged();
    void BuildUpIndexChanged();
    void BuildUpCleanerChanged();
    void BuildUpCleanerTipChanged();
    void BuildUpExposureChanged();
    void BuildUpStarsChanged();
    void BuildUpStarsGainChanged();
    void BuildUpStackLabelChanged();
    void BuildUpStretchValueChanged();
    void HeroDisplayChanged();
    void BuildUpCropChanged();
    void BuildUpSingleCropChanged();
    void BuildUpCompareChanged();
    void CropWipeVisibleChanged();
    void CropWipeWidthChanged();
    void BuildUpShowRejectedChanged();
    void CanShowRejectedChanged();
    void BuildUpPassChanged();
    void BuildUpPassTipChanged();
    void BuildUpDriftChanged();
    void CropMarkerChanged();
    void HasStackChanged();
    void ShownStackDetailChanged();
    void StackPictureChanged();
    void ShownPictureSizeChanged();
    void StackStatsChanged();
    void IsRemakingCropChanged();
    void StackStatsTitleChanged();
    void StackStatsNoteChanged();
    void StackStatsBusyChanged();
    void StackBarGroupsChanged();

private:
    std::unique_ptr<Command> closeStack_, closeBuildUp_, autoAssignMasters_;
    int temporaryFolderListener_ = 0;
    QStringList Displays(MasterKind kind) const;
    void Select(MasterKind kind, int index);
    void EmitChoicesChanged(MasterKind kind);
    void EmitSelectedChanged(MasterKind kind);

    StackingHost& host_;
    bool stackVisible_ = false;
    bool isStacking_ = false;
    std::shared_ptr<std::atomic<bool>> stackingFlag_ = std::make_shared<std::atomic<bool>>(false);
    int frameSet_ = 0;
    QString title_, summary_, problem_;
    Rows frames_;
    std::vector<std::string> chosenPaths_;
    std::shared_ptr<SessionGroup> session_;  // the session or joined nights the dialog is for; none: the selected row's
    std::optional<LightProfile> light_;
    double progress_ = 0;
    QString phase_, passText_, passDetail_;
    bool keep_ = false, rejectOutliers_ = true, fullResolution_ = false;
    std::vector<MasterChoice> choices_[4];
    int selected_[4] = {0, 0, 0, 0};
    bool refreshingChoices_ = false;
    QString masterHint_;
    bool isFindingMasters_ = false;
    bool nearSearching_ = false;
    std::vector<NightMastersRow*> nights_;  // children of this object
    std::vector<LightProfile> nightLights_;  // the lights of each night row

    bool buildUpVisible_ = false;
    QString buildUpText_;
    int buildUpCount_ = 0, shownStep_ = -1, stretch_ = 0, current_ = -1;
    double buildUpIndex_ = 1;
    bool indexFromCode_ = false;
    int renderTicket_ = 0;
    QString cleaner_, cleanerTip_, exposure_, stars_, starsGain_, stackLabel_;
    QImage hero_, crop_, singleCrop_;
    bool compare_ = false, showRejected_ = false;
    double wipeWidth_ = 180;
    QString passTip_;
    QVariantList drift_;

    bool hasStack_ = false;
    QString shownDetail_;
    QImage stackPicture_;
    std::optional<std::stop_source> cancel_;

    QVariantList stats_, barGroups_;
    QString statsTitle_, statsNote_;
    bool statsBusy_ = false;
    bool isRemakingCrop_ = false;
};

}  // namespace halvora::app
