// The main window's contract with its view model, walked through the meta-object: every property
// and command the window binds is there (on the view model or on one of its constant parts: the
// viewer, the stack dialog, moving frames, the account), notified or constant, and each command is
// one object on every read. Members later work brings are listed apart and reported until they land.
#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QMetaProperty>

#include "shell/Command.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {
namespace {

const std::vector<std::string> kProperties = {
    "FolderPath", "Status", "IsError", "Progress", "IsRunning", "IsListing", "IsCancelling", "IsRejudging",
    "ScanHeadline", "ScanDetail", "HasResults", "IsDirty", "ResultSummary", "FrameCount", "GoodCount", "BadCount",
    "ScanSubfolders", "CalculateMetrics", "LoadStoredScansAtStart", "CacheSummary", "IsCleaningCache",
    "TrailThreshold", "CloudThreshold", "MinAltitude", "HaloRatio", "DimmerStarsPercent", "MaxFwhm",
    "MaxFwhmInPixels", "SelectedProfile", "IsScreeningVisible", "IsProfileNameVisible", "ProfileNameInput",
    "ProfileNameError", "UseCnn", "CnnModelPath", "IsCnnAvailable", "SelectedCnnModel", "IsAiScoring", "SelectedRow",
    "HasSelection", "SelectedReasons", "SelectedReasonsBrief", "SelectedReasonsFull", "SelectedWarningsBrief",
    "SelectedWarningsFull", "HasSelectedReasons", "NameFilter", "VerdictFilter", "SortIndex", "SortDescending",
    "ViewerSortIndex", "ViewerMode", "ListCommon", "SelectedSession", "SessionsAsTree", "SessionStretch",
    "SheetDetail", "IsMoveVisible", "IsMoving", "MoveTitle", "MoveError", "MovePreview", "MoveSubfolder", "MoveRoot",
    "MoveToSubfolder", "MoveToTree", "MoveToFlat", "MixedRigNotice", "MixedRigBrief", "CheckGapNotice",
    "CheckGapBrief", "CopiesNotice", "CopiesBrief", "IsConfirmVisible", "ConfirmTitle", "ConfirmMessage",
    "ConfirmActionText", "ConfirmSecondText", "IsConfirmDestructive", "AboutVisible", "GuideVisible", "CrashVisible",
    "CrashTitle", "CrashMessage", "CrashReportPath", "WelcomeVisible", "ShowWelcomeOnStartup", "WelcomeFeature",
    "NextStepsVisible", "NextStepsText", "ViewsPulse", "FocusTitle", "ViewMode", "RailShowsStacks",
    "RailShowsProjects", "RailByTarget", "RailSearch", "RailWidth", "ListPaneWidth", "InspectorWidth",
    "IsInspectorVisible", "UiScale", "StartShowsStacks", "Storage", "NightReport", "NightOptics", "ReportFrame",
    "RcAstroText", "RcAstroNote", "RcAstroIsCustom", "GraXpertText", "GraXpertNote", "GraXpertIsCustom",
    "TemporaryFolderText", "TemporaryFolderNote", "TemporaryFolderIsCustom", "FitsViewerDefault", "FitsViewerNote",
    "StackRejectOutliers", "StackFullResolution", "StackBuildUp", "SkyDensity", "SkyVisibleOnly", "StackUseGpu",
    "StackKeep", "Preview", "HeroDisplay", "PreviewCaption", "StarProfile", "StarProfileCaption", "RegionTiles",
    "FieldMap", "OpticsCaption", "ShowWhiskers", "ShowProfileStars", "ReferencePreview", "ReferenceLabel",
    "ReferencePath", "IsShowingReference", "ReferenceAlign", "BlinkAlignText", "BlinkAligned", "IsPlaying",
    "PlaybackInterval", "StretchStrength", "StretchBlack", "StretchWhite", "DisplayPanelOpen", "Histogram",
    "HeaderOpen", "HeaderFilter", "HeaderTitle", "HeaderShown", "ShowSky", "SkyConstellations", "SkyObjects",
    "SkyGrid", "SkyNamedStars", "SkyDetected", "SkyCompass", "SkyHorizonOn", "SkyHorizon", "SkyFont", "SkyTextScale",
    "SkyLabelBackground", "SkyLook", "SkyStyleOpen", "SkyAnnotationData", "SkyBin", "StarDbMissing", "IsStarDbBusy",
    "StarDbProgress", "StarDbText", "StackVisible", "StackSummary", "StackProblem", "StackFrameSet",
    "StackIsMultiNight", "StackKeepText", "IsStacking", "StackProgress", "StackPhase", "MasterHint",
    "IsFindingMasters", "SelectedDark", "SelectedFlat", "SelectedDarkFlat", "SelectedBias", "BuildUpVisible",
    "BuildUpText", "BuildUpPass", "BuildUpPassTip", "BuildUpCleaner", "BuildUpCleanerTip", "BuildUpShowRejected",
    "BuildUpCrop", "BuildUpIndex", "BuildUpCount", "BuildUpPoints", "BuildUpCompare", "BuildUpSingleCrop",
    "CropWipeWidth", "BuildUpStackLabel", "BuildUpExposure", "BuildUpStars", "BuildUpStarsGain", "BuildUpDrift",
    "BuildUpStretchValue", "CropMarker", "IsRemakingCrop", "HasStack", "ShowingStandaloneStack", "StackNotUsed",
    "ShownStackBadge", "ShownStackTag", "ShownStackAccent", "ShownStackSoft", "StackBarGroups", "StackStatsTitle",
    "StackStatsNote", "StackStatsBusy", "CanBlinkStacks", "StackBlinking", "StackBlinkA", "StackBlinkB",
    "StackSplitSource", "StackSplitPosition", "StackSplitLeft", "StackSplitRight", "StackSplitLeftBrush",
    "StackSplitRightBrush", "StackComparison", "CanCompareStacks", "IsComparingStacks", "LibraryStackFilter",
    "LibraryStackSearch",
};

const std::vector<std::string> kCommands = {
    "AnalyseCommand", "ApproveFrameCommand", "AutoAssignMastersCommand", "BackToSummaryCommand", "CancelCommand",
    "CancelConfirmCommand", "CancelMoveCommand", "CancelSaveProfileCommand", "CancelStackCommand",
    "CancelStarDatabaseCommand", "ClearFocusCommand", "ClearFrameVerdictCommand", "ClearRailSearchCommand",
    "ClearReferenceCommand", "ClearScanCommand", "CloseAboutCommand", "CloseBuildUpCommand", "CloseCrashCommand",
    "CloseGuideCommand", "CloseNextStepsCommand", "CloseScreeningCommand", "CloseStackCommand",
    "CloseWelcomeFeatureCommand", "CompareStacksCommand", "ConfirmCommand", "ConfirmMoveCommand",
    "ConfirmSaveProfileCommand", "ConfirmSecondCommand", "CropToMiddleCommand", "DeleteProfileCommand",
    "DismissCopiesNoticeCommand", "DismissGapNoticeCommand", "DismissRigNoticeCommand", "DismissWelcomeCommand",
    "DownloadStarDatabaseCommand", "ForgetMissingScansCommand", "ForgetScanCacheCommand",
    "HideNextStepsForGoodCommand", "LoadStoredScansCommand", "MoveGroupCommand", "MoveOutCommand",
    "OpenAboutCommand", "OpenCrashFolderCommand", "OpenGuideCommand", "OpenNextStepCommand",
    "OpenRecentStackCommand", "OpenScreeningCommand", "OpenStackComparisonCommand", "OpenSummaryPickCommand",
    "RejectFrameCommand", "RescanCommand", "ResetSkyStyleCommand", "ResetStretchCommand", "ResetThresholdsCommand",
    "RunStackCommand", "SaveProfileCommand", "ScoreSelectedWithAiCommand", "SetFilterCommand",
    "SetLibraryStackFilterCommand", "SetRailLayoutCommand", "SetReferenceCommand", "SetSheetContentCommand",
    "SetStartGalleryCommand", "SetStretchCommand", "SetSummaryMoveCommand", "SetViewCommand",
    "ShowAllSessionsCommand", "ShowFrameCommand", "ShowStackCommand", "ShowWelcomeFeatureCommand",
    "SortSummaryCommand", "SwapStackBlinkCommand", "ToggleDisplayPanelCommand", "ToggleFitsViewerCommand",
    "ToggleHeaderCommand", "ToggleInspectorCommand", "ToggleNightVisionCommand", "ToggleRailCommand",
    "ToggleSkyStyleCommand", "ToggleStackBlinkCommand", "ToggleStackDiffCommand", "ToggleStackSplitCommand",
};

// Not yet built: the summary, rail, inspector, library, welcome, profile and scoring members and
// the like arrive with their own work; until then the walk only reports them.
const std::set<std::string> kLater = {
    "ApproveFrameCommand", "AutoAssignMastersCommand", "BuildUpCompare", "BuildUpPass", "BuildUpPassTip",
    "BuildUpPoints", "BuildUpShowRejected", "BuildUpSingleCrop", "CancelMoveCommand", "CancelStackCommand",
    "ClearFrameVerdictCommand", "CloseBuildUpCommand", "CloseStackCommand", "ConfirmMoveCommand",
    "CropToMiddleCommand", "CropWipeWidth", "GraXpertIsCustom",
    "GraXpertNote", "GraXpertText", "InspectorWidth", "IsInspectorVisible", "IsRemakingCrop", "LibraryStackFilter",
    "LibraryStackSearch", "ListPaneWidth", "LoadStoredScansAtStart", "NightOptics", "NightReport",
    "OpenRecentStackCommand", "RcAstroIsCustom", "RcAstroNote", "RcAstroText", "RejectFrameCommand", "ReportFrame",
    "RunStackCommand", "SelectedRow", "SetLibraryStackFilterCommand", "SetStartGalleryCommand", "ShowFrameCommand",
    "ShowStackCommand", "ShowingStandaloneStack", "ShownStackAccent", "ShownStackBadge", "ShownStackSoft",
    "ShownStackTag", "SkyLook", "StackIsMultiNight", "StackNotUsed", "StartShowsStacks", "TemporaryFolderIsCustom",
    "TemporaryFolderNote", "TemporaryFolderText", "ToggleInspectorCommand",
};

// The object holding the property `name`: the view model, or one of its constant QObject parts.
std::pair<QObject*, QMetaProperty> Holder(QObject& model, const std::string& name) {
    const QMetaObject& meta = *model.metaObject();
    if (const int index = meta.indexOfProperty(name.c_str()); index >= 0) return {&model, meta.property(index)};
    for (int i = 0; i < meta.propertyCount(); ++i) {
        const QMetaProperty part = meta.property(i);
        if (!part.isConstant() || !(part.metaType().flags() & QMetaType::PointerToQObject)) continue;
        QObject* object = part.read(&model).value<QObject*>();
        if (!object || object->metaObject()->inherits(&Command::staticMetaObject)) continue;
        if (const int index = object->metaObject()->indexOfProperty(name.c_str()); index >= 0)
            return {object, object->metaObject()->property(index)};
    }
    return {nullptr, {}};
}

TEST(MainViewModelContract, EveryBoundMemberIsThere) {
    MainViewModel model;
    std::vector<std::string> later;
    for (const std::string& name : kProperties) {
        SCOPED_TRACE(name);
        const auto [holder, property] = Holder(model, name);
        if (kLater.count(name)) {
            if (!holder) later.push_back(name);
            continue;
        }
        ASSERT_NE(holder, nullptr) << "missing";
        EXPECT_TRUE(property.hasNotifySignal() || property.isConstant()) << "neither notified nor constant";
    }
    for (const std::string& name : kCommands) {
        SCOPED_TRACE(name);
        const auto [holder, property] = Holder(model, name);
        if (kLater.count(name)) {
            if (!holder) later.push_back(name);
            continue;
        }
        ASSERT_NE(holder, nullptr) << "missing";
        EXPECT_TRUE(property.isConstant());
        QObject* first = property.read(holder).value<QObject*>();
        ASSERT_NE(first, nullptr);
        EXPECT_NE(qobject_cast<Command*>(first), nullptr);
        EXPECT_EQ(property.read(holder).value<QObject*>(), first) << "a second read made another command";
    }
    // Members of later work that have landed belong in the lists above.
    for (const std::string& name : kLater) {
        const bool listed = std::count(kProperties.begin(), kProperties.end(), name) ||
                            std::count(kCommands.begin(), kCommands.end(), name);
        EXPECT_TRUE(listed) << name << " is in neither list";
    }
    std::cout << later.size() << " members of later work are not there yet:";
    for (const std::string& name : later) std::cout << ' ' << name;
    std::cout << '\n';
}

}  // namespace
}  // namespace halvora::app
