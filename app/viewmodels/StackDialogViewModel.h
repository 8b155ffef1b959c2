#pragma once
// What the stack dialog and the build-up panel bind to: the frame set and its summary, the
// switches, the four master lists with the hint, the run's progress, phase and pass line, and the
// build-up step on screen with its texts and pictures. A child of the main view model, which does
// the work (MainViewModelStackRun.cpp, MainViewModelBuildUp.cpp, MainViewModelStackMasters.cpp);
// everything here changes on the UI thread.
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
#include "stores/MasterRecords.h"
#include "viewmodels/MasterChoices.h"
#include "viewmodels/NightMasters.h"
#include "viewmodels/StackDialogState.h"
#include "viewmodels/StackRunRules.h"

namespace halvora::app {

class MainViewModel;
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
    QML_UNCREATABLE("The main view model makes it.")
    Q_PROPERTY(bool StackVisible READ StackVisible WRITE SetStackVisible NOTIFY Changed)
    Q_PROPERTY(bool IsStacking READ IsStacking NOTIFY Changed)
    Q_PROPERTY(bool CanOpenStack READ CanOpenStack NOTIFY Changed)
    Q_PROPERTY(int StackFrameSet READ StackFrameSet WRITE SetStackFrameSet NOTIFY Changed)
    Q_PROPERTY(QStringList FrameSetLabels READ FrameSetLabels CONSTANT)
    Q_PROPERTY(QString StackTitle READ StackTitle NOTIFY Changed)
    Q_PROPERTY(QString StackSummary READ StackSummary NOTIFY Changed)
    Q_PROPERTY(QString StackProblem READ StackProblem NOTIFY Changed)
    Q_PROPERTY(int StackFrameCount READ StackFrameCount NOTIFY Changed)
    Q_PROPERTY(double StackProgress READ StackProgress NOTIFY Changed)
    Q_PROPERTY(QString StackPhase READ StackPhase NOTIFY Changed)
    Q_PROPERTY(QString PassText READ PassText NOTIFY Changed)
    Q_PROPERTY(QString PassDetail READ PassDetail NOTIFY Changed)
    Q_PROPERTY(bool StackKeep READ StackKeep WRITE SetStackKeep NOTIFY Changed)
    Q_PROPERTY(QString StackKeepText READ StackKeepText NOTIFY Changed)
    Q_PROPERTY(bool StackRejectOutliers READ StackRejectOutliers WRITE SetStackRejectOutliers NOTIFY Changed)
    Q_PROPERTY(bool StackFullResolution READ StackFullResolution WRITE SetStackFullResolution NOTIFY Changed)
    Q_PROPERTY(QStringList DarkChoices READ DarkChoices NOTIFY Changed)
    Q_PROPERTY(QStringList FlatChoices READ FlatChoices NOTIFY Changed)
    Q_PROPERTY(QStringList DarkFlatChoices READ DarkFlatChoices NOTIFY Changed)
    Q_PROPERTY(QStringList BiasChoices READ BiasChoices NOTIFY Changed)
    Q_PROPERTY(int SelectedDark READ SelectedDark WRITE SetSelectedDark NOTIFY Changed)
    Q_PROPERTY(int SelectedFlat READ SelectedFlat WRITE SetSelectedFlat NOTIFY Changed)
    Q_PROPERTY(int SelectedDarkFlat READ SelectedDarkFlat WRITE SetSelectedDarkFlat NOTIFY Changed)
    Q_PROPERTY(int SelectedBias READ SelectedBias WRITE SetSelectedBias NOTIFY Changed)
    Q_PROPERTY(QString MasterHint READ MasterHint NOTIFY Changed)
    Q_PROPERTY(bool IsFindingMasters READ IsFindingMasters NOTIFY Changed)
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
    Q_PROPERTY(bool BuildUpVisible READ BuildUpVisible WRITE SetBuildUpVisible NOTIFY Changed)
    Q_PROPERTY(QString BuildUpText READ BuildUpText NOTIFY Changed)
    Q_PROPERTY(int BuildUpCount READ BuildUpCount NOTIFY Changed)
    Q_PROPERTY(int BuildUpIndex READ BuildUpIndex WRITE SetBuildUpIndex NOTIFY Changed)
    Q_PROPERTY(QString BuildUpCleaner READ BuildUpCleaner NOTIFY Changed)
    Q_PROPERTY(QString BuildUpCleanerTip READ BuildUpCleanerTip NOTIFY Changed)
    Q_PROPERTY(QString BuildUpExposure READ BuildUpExposure NOTIFY Changed)
    Q_PROPERTY(QString BuildUpStars READ BuildUpStars NOTIFY Changed)
    Q_PROPERTY(QString BuildUpStarsGain READ BuildUpStarsGain NOTIFY Changed)
    Q_PROPERTY(QString BuildUpStackLabel READ BuildUpStackLabel NOTIFY Changed)
    Q_PROPERTY(int BuildUpStretchValue READ BuildUpStretchValue WRITE SetBuildUpStretchValue NOTIFY Changed)
    // "Normal", "Strong" or "Extreme".
    Q_PROPERTY(QString BuildUpStretchName READ BuildUpStretchName NOTIFY Changed)
    // Pictures travel to the picture items as values (QImage).
    Q_PROPERTY(QVariant HeroDisplay READ HeroDisplayValue NOTIFY PicturesChanged)
    Q_PROPERTY(QVariant BuildUpCrop READ BuildUpCropValue NOTIFY PicturesChanged)
    // The same close-up of the first frame, for the wipe against one frame.
    Q_PROPERTY(QVariant BuildUpSingleCrop READ BuildUpSingleCropValue NOTIFY PicturesChanged)
    Q_PROPERTY(bool BuildUpCompare READ BuildUpCompare WRITE SetBuildUpCompare NOTIFY Changed)
    Q_PROPERTY(bool CropWipeVisible READ CropWipeVisible NOTIFY PicturesChanged)
    Q_PROPERTY(double CropWipeWidth READ CropWipeWidth WRITE SetCropWipeWidth NOTIFY Changed)
    // Rejected pixels drawn red on the finished stack (live while the second pass runs).
    Q_PROPERTY(bool BuildUpShowRejected READ BuildUpShowRejected WRITE SetBuildUpShowRejected NOTIFY Changed)
    Q_PROPERTY(bool CanShowRejected READ CanShowRejected NOTIFY Changed)
    // The pass text joined with its detail, and the newest frame's rejection as a tip.
    Q_PROPERTY(QString BuildUpPass READ BuildUpPass NOTIFY Changed)
    Q_PROPERTY(QString BuildUpPassTip READ BuildUpPassTip NOTIFY Changed)
    Q_PROPERTY(QVariantList BuildUpDrift READ BuildUpDrift NOTIFY Changed)
    // The noise curve, one point per build-up step: {Measured, Ideal, Final, Channels} (StackDialogBuildUpPoints.cpp).
    Q_PROPERTY(QVariantList BuildUpPoints READ BuildUpPoints NOTIFY Changed)
    Q_PROPERTY(int BuildUpCurrent READ BuildUpCurrent NOTIFY Changed)
    Q_PROPERTY(QRectF CropMarker READ CropMarkerRectF NOTIFY Changed)
    // The stack on screen after a run.
    Q_PROPERTY(bool HasStack READ HasStack NOTIFY Changed)
    Q_PROPERTY(QString ShownStackDetail READ ShownStackDetail NOTIFY Changed)
    Q_PROPERTY(QVariant StackPicture READ StackPictureValue NOTIFY PicturesChanged)
    // The size of the big picture on screen (the step's or the stack's), for markers and clicks.
    Q_PROPERTY(QSizeF ShownPictureSize READ ShownPictureSize NOTIFY PicturesChanged)
    // The statistics of the stack on show: rows of {Name, Value, Change, ChangeBrush, Tip}, the
    // table's title, the note under it, whether a measurement is under way, and the bar groups
    // ({Name, LowerIsBetter, Bars: [{Label, Value, Text, Brush}]}) of the session's stacks.
    Q_PROPERTY(QVariantList StackStats READ StackStats NOTIFY StatsChanged)
    Q_PROPERTY(bool IsRemakingCrop READ IsRemakingCrop NOTIFY Changed)
    Q_PROPERTY(QString StackStatsTitle READ StackStatsTitle NOTIFY StatsChanged)
    Q_PROPERTY(QString StackStatsNote READ StackStatsNote NOTIFY StatsChanged)
    Q_PROPERTY(bool StackStatsBusy READ StackStatsBusy NOTIFY StatsChanged)
    Q_PROPERTY(QVariantList StackBarGroups READ StackBarGroups NOTIFY StatsChanged)
    Q_PROPERTY(bool HasStackBars READ HasStackBars NOTIFY StatsChanged)

public:
    explicit StackDialogViewModel(MainViewModel* owner);

    bool StackVisible() const { return stackVisible_; }
    void SetStackVisible(bool value);
    bool IsStacking() const { return isStacking_; }
    bool CanOpenStack() const;
    int StackFrameSet() const { return frameSet_; }
    void SetStackFrameSet(int value);
    QStringList FrameSetLabels() const;
    // The dialog's five choices: "Good frames (default)", "All frames, rejected ones too", …
    static QStringList FrameSetChoices();
    QString StackTitle() const { return title_; }
    QString StackSummary() const { return summary_; }
    QString StackProblem() const { return problem_; }
    int StackFrameCount() const { return int(frames_.size()); }
    double StackProgress() const { return progress_; }
    QString StackPhase() const { return phase_; }
    QString PassText() const { return passText_; }
    QString PassDetail() const { return passDetail_; }
    bool StackKeep() const { return keep_; }
    void SetStackKeep(bool value);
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
    bool IsFindingMasters() const { return isFindingMasters_; }
    QVariantList StackNights() const;
    bool StackIsMultiNight() const { return nights_.size() > 1; }
    const std::vector<NightMastersRow*>& NightRows() const { return nights_; }
    static bool HasGpuAccelerator();
    static QString StackGpuLabel();
    static QString GpuLabelOf(const std::optional<std::string>& deviceName);
    QString TemporaryFolderText() const;
    bool TemporaryFolderIsCustom() const;
    QString TemporaryFolderNote() const;

    bool BuildUpVisible() const { return buildUpVisible_; }
    void SetBuildUpVisible(bool value);
    QString BuildUpText() const { return buildUpText_; }
    int BuildUpCount() const { return buildUpCount_; }
    int BuildUpIndex() const { return buildUpIndex_; }
    void SetBuildUpIndex(int value);
    QString BuildUpCleaner() const { return cleaner_; }
    QString BuildUpCleanerTip() const { return cleanerTip_; }
    QString BuildUpExposure() const { return exposure_; }
    QString BuildUpStars() const { return stars_; }
    QString BuildUpStarsGain() const { return starsGain_; }
    QString BuildUpStackLabel() const { return stackLabel_; }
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
    bool BuildUpCompare() const { return compare_; }
    void SetBuildUpCompare(bool value);
    bool CropWipeVisible() const { return compare_ && !singleCrop_.isNull(); }
    double CropWipeWidth() const { return wipeWidth_; }
    void SetCropWipeWidth(double value);
    bool BuildUpShowRejected() const { return showRejected_; }
    void SetBuildUpShowRejected(bool value);
    bool CanShowRejected() const;
    QString BuildUpPass() const;
    QString BuildUpPassTip() const { return passTip_; }
    QVariantList BuildUpDrift() const { return drift_; }
    QVariantList BuildUpPoints() const;
    int BuildUpCurrent() const { return current_; }
    QRectF CropMarkerRectF() const;
    bool HasStack() const { return hasStack_; }
    QString ShownStackDetail() const { return shownDetail_; }
    QImage StackPicture() const { return stackPicture_; }
    QVariantList StackStats() const { return stats_; }
    QString StackStatsTitle() const { return statsTitle_; }
    bool IsRemakingCrop() const { return isRemakingCrop_; }
    QString StackStatsNote() const { return statsNote_; }
    bool StackStatsBusy() const { return statsBusy_; }
    QVariantList StackBarGroups() const { return barGroups_; }
    bool HasStackBars() const { return !barGroups_.isEmpty(); }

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

    // The choices of one kind and the selected one (none for "None").
    const std::vector<MasterChoice>& Choices(MasterKind kind) const { return choices_[size_t(kind)]; }
    std::optional<MasterInfo> SelectedMaster(MasterKind kind) const;

    // Progress and frames, for the run.
    const Rows& Frames() const { return frames_; }

signals:
    void Changed();
    void PicturesChanged();
    void StatsChanged();
    void NightsChanged();
    void TemporaryFolderChanged();

private:
    friend class MainViewModel;
    QStringList Displays(MasterKind kind) const;
    void Select(MasterKind kind, int index);

    MainViewModel* owner_;
    bool stackVisible_ = false;
    bool isStacking_ = false;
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
    int buildUpCount_ = 0, buildUpIndex_ = 0, shownStep_ = -1, stretch_ = 0, current_ = -1;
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
