// The main window's contract with its view model, walked through the meta-object: every property
// and command the window binds is there (on the view model or on one of its constant parts: the
// viewer, the stack dialog, moving frames, the account), notified or constant, and each command is
// one object on every read. (The members the pages reach on the window's own helpers are checked
// with the window's tests.)
// Then what the main view model wires between its features, each through the whole window: the
// rail and the frame table, the summary's pick and next steps, the night report and the rail.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QMetaProperty>

#include "NightReportFakes.h"
#include "RailFakes.h"
#include "SummaryRows.h"
#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "shell/Command.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/NightReportViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailTreeModel.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/StorageSummary.h"
#include "viewmodels/SummaryViewModel.h"

namespace halvora::app {
namespace {

// The contract tests turn a name into an object and a meta-property through Holder, then read
// values, notify signals and command identity from the pair. The window fixtures push made-up
// frames through one path: Enqueue under the current scan generation, DrainPending to turn them
// into rows, ShowVerdicts with the judged outcome, and ApplyFilter for the table. A test then acts
// on one feature and reads the effect in another, as a row count, a view mode or a selected
// session. AppSettings::Current() is state shared by the tests, so the fixtures write it before a
// view model is constructed.
const std::vector<std::string> kProperties = {
    "FolderPath", "Status", "IsError", "Progress", "IsRunning", "IsListing", "IsCancelling", "IsRejudging",
    "ScanHeadline", "ScanDetail", "HasResults", "IsDirty", "ResultSummary", "FrameCount", "GoodCount", "BadCount",
    "ScanSubfolders", "CalculateMetrics", "CacheSummary", "IsCleaningCache", "TrailThreshold", "CloudThreshold",
    "MinAltitude", "HaloRatio", "DimmerStarsPercent", "MaxFwhm", "MaxFwhmInPixels", "SelectedProfile",
    "IsScreeningVisible", "IsProfileNameVisible", "ProfileNameInput", "ProfileNameError", "UseCnn", "CnnModelPath",
    "IsCnnAvailable", "SelectedCnnModel", "IsAiScoring", "HasSelection", "SelectedReasons", "SelectedReasonsBrief",
    "SelectedReasonsFull", "SelectedWarningsBrief", "SelectedWarningsFull", "HasSelectedReasons", "NameFilter",
    "VerdictFilter", "SortIndex", "SortDescending", "ViewerSortIndex", "ViewerMode", "ListCommon",
    "SelectedSession", "SessionsAsTree", "SessionStretch", "SheetDetail", "IsMoveVisible", "IsMoving", "MoveTitle",
    "MoveError", "MovePreview", "MoveSubfolder", "MoveRoot", "MoveToSubfolder", "MoveToTree", "MoveToFlat",
    "MixedRigNotice", "MixedRigBrief", "CheckGapNotice", "CheckGapBrief", "CopiesNotice", "CopiesBrief",
    "IsConfirmVisible", "ConfirmTitle", "ConfirmMessage", "ConfirmActionText", "ConfirmSecondText",
    "IsConfirmDestructive", "AboutVisible", "GuideVisible", "CrashVisible", "CrashTitle", "CrashMessage",
    "CrashReportPath", "WelcomeVisible", "ShowWelcomeOnStartup", "WelcomeFeature", "NextStepsVisible",
    "NextStepsText", "ViewsPulse", "FocusTitle", "ViewMode", "RailShowsStacks", "RailShowsProjects", "RailByTarget",
    "RailSearch", "RailWidth", "UiScale", "Storage", "NightReport", "NightOptics", "ReportFrame",
    "TemporaryFolderText", "TemporaryFolderNote", "TemporaryFolderIsCustom", "FitsViewerDefault", "FitsViewerNote",
    "StackRejectOutliers", "StackFullResolution", "StackBuildUp", "SkyDensity", "SkyVisibleOnly", "StackUseGpu",
    "StackKeep", "Preview", "HeroDisplay", "PreviewCaption", "StarProfile", "StarProfileCaption", "RegionTiles",
    "FieldMap", "OpticsCaption", "ShowWhiskers", "ShowProfileStars", "ReferencePreview", "ReferenceLabel",
    "ReferencePath", "IsShowingReference", "ReferenceAlign", "BlinkAlignText", "BlinkAligned", "IsPlaying",
    "PlaybackInterval", "StretchStrength", "StretchBlack", "StretchWhite", "DisplayPanelOpen", "Histogram",
    "HeaderOpen", "HeaderFilter", "HeaderTitle", "HeaderShown", "ShowSky", "SkyConstellations", "SkyObjects",
    "SkyGrid", "SkyNamedStars", "SkyDetected", "SkyCompass", "SkyHorizonOn", "SkyHorizon", "SkyFont",
    "SkyTextScale", "SkyLabelBackground", "SkyStyleOpen", "SkyAnnotationData", "SkyBin", "StarDbMissing",
    "IsStarDbBusy", "StarDbProgress", "StarDbText", "StackVisible", "StackSummary", "StackProblem", "StackFrameSet",
    "StackIsMultiNight", "StackKeepText", "IsStacking", "StackProgress", "StackPhase", "MasterHint",
    "IsFindingMasters", "SelectedDark", "SelectedFlat", "SelectedDarkFlat", "SelectedBias", "BuildUpVisible",
    "BuildUpText", "BuildUpPass", "BuildUpPassTip", "BuildUpCleaner", "BuildUpCleanerTip", "BuildUpShowRejected",
    "BuildUpCrop", "BuildUpIndex", "BuildUpCount", "BuildUpPoints", "BuildUpCompare", "BuildUpSingleCrop",
    "CropWipeWidth", "BuildUpStackLabel", "BuildUpExposure", "BuildUpStars", "BuildUpStarsGain", "BuildUpDrift",
    "BuildUpStretchValue", "CropMarker", "IsRemakingCrop", "HasStack", "ShowingStandaloneStack", "ShownStackBadge",
    "ShownStackTag", "ShownStackAccent", "ShownStackSoft", "StackBarGroups", "StackStatsTitle", "StackStatsNote",
    "StackStatsBusy", "CanBlinkStacks", "StackBlinking", "StackBlinkA", "StackBlinkB", "StackSplitSource",
    "StackSplitPosition", "StackSplitLeft", "StackSplitRight", "StackSplitLeftBrush", "StackSplitRightBrush",
    "StackComparison", "CanCompareStacks", "IsComparingStacks", "SheetRows", "SheetColumns",
};

// A name added here must resolve through Holder to a constant property holding a Command. If its
// handler is asynchronous it has to go into kAsyncCommands as well, because the contract test
// compares IsAsync() with membership in that list in both directions.
const std::vector<std::string> kCommands = {
    "AnalyseCommand", "BackToSummaryCommand", "CancelCommand", "CancelConfirmCommand", "CancelSaveProfileCommand",
    "CancelStarDatabaseCommand", "ClearFocusCommand", "ClearRailSearchCommand", "ClearReferenceCommand",
    "ClearScanCommand", "CloseAboutCommand", "CloseCrashCommand", "CloseGuideCommand", "CloseNextStepsCommand",
    "CloseScreeningCommand", "CloseWelcomeFeatureCommand", "CompareStacksCommand", "ConfirmCommand",
    "ConfirmSaveProfileCommand", "ConfirmSecondCommand", "DeleteProfileCommand", "DismissCopiesNoticeCommand",
    "DismissGapNoticeCommand", "DismissRigNoticeCommand", "DismissWelcomeCommand", "DownloadStarDatabaseCommand",
    "ForgetMissingScansCommand", "ForgetScanCacheCommand", "HideNextStepsForGoodCommand", "LoadStoredScansCommand",
    "MoveGroupCommand", "MoveOutCommand", "OpenAboutCommand", "OpenCrashFolderCommand", "OpenGuideCommand",
    "OpenNextStepCommand", "OpenScreeningCommand", "OpenStackComparisonCommand", "OpenSummaryPickCommand",
    "RescanCommand", "ResetSkyStyleCommand", "ResetStretchCommand", "ResetThresholdsCommand", "SaveProfileCommand",
    "ScoreSelectedWithAiCommand", "SetFilterCommand", "SetRailLayoutCommand", "SetReferenceCommand",
    "SetSheetContentCommand", "SetStretchCommand", "SetSummaryMoveCommand", "SetViewCommand",
    "ShowAllSessionsCommand", "ShowWelcomeFeatureCommand", "SortSummaryCommand", "SwapStackBlinkCommand",
    "ToggleDisplayPanelCommand", "ToggleFitsViewerCommand", "ToggleHeaderCommand", "ToggleNightVisionCommand",
    "ToggleRailCommand", "ToggleSkyStyleCommand", "ToggleStackBlinkCommand", "ToggleStackDiffCommand",
    "ToggleStackSplitCommand", "ApproveFrameCommand", "RejectFrameCommand", "ClearFrameVerdictCommand",
    "ConfirmMoveCommand", "CancelMoveCommand", "RunStackCommand", "CancelStackCommand", "CropToMiddleCommand",
    "ShowFrameCommand", "CloseStackCommand", "CloseBuildUpCommand", "AutoAssignMastersCommand",
    "SetLibraryStackFilterCommand", "SetStartGalleryCommand", "OpenRecentStackCommand",
};

// The commands whose handlers run asynchronously: each refuses a second press while it runs.
const std::vector<std::string> kAsyncCommands = {
    "ConfirmMoveCommand", "ScoreSelectedWithAiCommand", "LoadStoredScansCommand", "RescanCommand", "AnalyseCommand",
    "ForgetMissingScansCommand", "ToggleFitsViewerCommand", "OpenStackComparisonCommand", "ToggleStackBlinkCommand",
    "ToggleStackSplitCommand", "ToggleStackDiffCommand", "CompareStacksCommand", "RunStackCommand", "ShowStackCommand",
    "DownloadStarDatabaseCommand", "OpenRecentStackCommand",
};

// The object holding the property `name`: the view model, or one of its constant QObject parts.
std::pair<QObject*, QMetaProperty> Holder(QObject& model, const std::string& name) {
    const QMetaObject& meta = *model.metaObject();
    // The model's own properties win over those of its parts, so a name present in both resolves
    // to the model. The index covers inherited properties too, and is negative when the name is
    // unknown.
    if (const int index = meta.indexOfProperty(name.c_str()); index >= 0) return {&model, meta.property(index)};
    // The search goes one level down: a part's properties are looked at, but not the parts of that
    // part. With several parts holding the same name, the first in property order answers.
    for (int i = 0; i < meta.propertyCount(); ++i) {
        const QMetaProperty part = meta.property(i);
        // Only constant QObject pointers count as parts. An object behind a changeable property
        // could be replaced or absent later, so a name found on it would prove nothing about a
        // lasting binding.
        if (!part.isConstant() || !(part.metaType().flags() & QMetaType::PointerToQObject)) continue;
        QObject* object = part.read(&model).value<QObject*>();
        // Commands are constant QObject pointers as well, so they pass the test above. They are
        // skipped here so that a property of a command cannot stand in for a missing property of
        // the view model.
        if (!object || object->metaObject()->inherits(&Command::staticMetaObject)) continue;
        if (const int index = object->metaObject()->indexOfProperty(name.c_str()); index >= 0)
            return {object, object->metaObject()->property(index)};
    }
    // The null object is the sign for not found. The returned property is then invalid, so callers
    // check the object first.
    return {nullptr, {}};
}

// The view model is made without loading frames, so this checks what exists straight after
// construction. SCOPED_TRACE puts the name into each failure message, which the loops would
// otherwise leave out.
TEST(MainViewModelContract, EveryBoundMemberIsThere) {
    MainViewModel model;
    for (const std::string& name : kProperties) {
        SCOPED_TRACE(name);
        const auto [holder, property] = Holder(model, name);
        // An ASSERT ends the whole test at the first missing name, since the lines after it would
        // use an invalid property. The EXPECT checks below let the loop go on and report several
        // names in one run.
        ASSERT_NE(holder, nullptr) << "missing";
        // A binding refreshes when the notify signal fires. Without such a signal a changed value
        // would stay stale on screen, unless the property is declared constant and so promises not
        // to change.
        EXPECT_TRUE(property.hasNotifySignal() || property.isConstant()) << "neither notified nor constant";
    }
    for (const std::string& name : kCommands) {
        SCOPED_TRACE(name);
        const auto [holder, property] = Holder(model, name);
        ASSERT_NE(holder, nullptr) << "missing";
        // Commands are held to a stricter rule than the other properties: a notify signal does not
        // make up for a missing constant flag.
        EXPECT_TRUE(property.isConstant());
        // The property is read as a plain QObject pointer and cast afterwards, so a wrong object
        // type fails at the cast check and is told apart from a null pointer.
        QObject* first = property.read(holder).value<QObject*>();
        ASSERT_NE(first, nullptr);
        auto* command = qobject_cast<Command*>(first);
        ASSERT_NE(command, nullptr);
        const bool async = std::find(kAsyncCommands.begin(), kAsyncCommands.end(), name) != kAsyncCommands.end();
        // The comparison works both ways: an asynchronous command absent from the list fails, and
        // so does a listed command that turns out to be synchronous.
        EXPECT_EQ(command->IsAsync(), async);
        // Pointer equality is the point here: a getter that builds a command on demand would pass
        // the checks above, yet hand each reader a separate object with its own state.
        EXPECT_EQ(property.read(holder).value<QObject*>(), first) << "a second read made another command";
    }
}

// The start values of the properties that the constructor does not load from the settings.
TEST(MainViewModelContract, StartValues) {
    MainViewModel model;
    // The type of the start value picks the comparison below, so the literal's form matters.
    // Progress is written 0.0 to be compared as a double; written as 0 it would go through toInt,
    // and a wrong value such as 0.4 would pass.
    const std::vector<std::pair<std::string, QVariant>> cases = {
        {"IsError", false}, {"Progress", 0.0}, {"IsRunning", false}, {"IsListing", false},
        {"IsCancelling", false}, {"IsRejudging", false}, {"ScanHeadline", QString()}, {"ScanDetail", QString()},
        {"HasResults", false}, {"IsDirty", false}, {"ResultSummary", QString()}, {"FrameCount", 0},
        {"GoodCount", 0}, {"BadCount", 0}, {"ScanSubfolders", true}, {"IsCleaningCache", false},
        {"IsScreeningVisible", false}, {"IsProfileNameVisible", false}, {"ProfileNameInput", QString()},
        {"ProfileNameError", QString()}, {"IsAiScoring", false}, {"HasSelection", false},
        {"SelectedReasons", QString()}, {"SelectedReasonsBrief", QString()}, {"SelectedWarningsBrief", QString()},
        {"HasSelectedReasons", false}, {"NameFilter", QString()}, {"VerdictFilter", 0}, {"SortIndex", 0},
        {"SortDescending", false}, {"ViewerSortIndex", 0}, {"ViewerMode", false}, {"ListCommon", QString()},
        {"IsMoveVisible", false}, {"IsMoving", false}, {"MoveTitle", QString()}, {"MoveError", QString()},
        {"MixedRigNotice", QString()}, {"CheckGapNotice", QString()}, {"CopiesNotice", QString()},
        {"IsConfirmVisible", false}, {"ConfirmTitle", QString()}, {"ConfirmMessage", QString()},
        {"ConfirmActionText", QStringLiteral("Delete")}, {"ConfirmSecondText", QString()},
        {"IsConfirmDestructive", true}, {"AboutVisible", false}, {"GuideVisible", false}, {"CrashVisible", false},
        {"ViewMode", 0}, {"SheetColumns", 4}, {"CrashTitle", QString()}, {"CrashMessage", QString()},
        {"CrashReportPath", QString()}, {"NextStepsVisible", false}, {"NextStepsText", QString()},
        {"ViewsPulse", false}, {"FocusTitle", QString()}, {"RailShowsStacks", false}, {"RailShowsProjects", false},
        {"RailSearch", QString()}, {"RailWidth", 244.0},
        // The inspector's.
        {"PreviewCaption", QString()}, {"StarProfileCaption", QString()}, {"OpticsCaption", QString()},
        {"ShowWhiskers", false}, {"ShowProfileStars", false}, {"ReferenceLabel", QString()},
        {"IsShowingReference", false}, {"BlinkAlignText", QString()}, {"BlinkAligned", true}, {"IsPlaying", false},
        {"PlaybackInterval", 450.0}, {"StretchStrength", 0.1}, {"StretchBlack", -2.8}, {"StretchWhite", 1.0},
        {"DisplayPanelOpen", false}, {"HeaderOpen", false}, {"HeaderFilter", QString()}, {"HeaderTitle", QString()},
        {"ShowSky", false}, {"SkyHorizonOn", false}, {"SkyHorizon", 0.6}, {"SkyStyleOpen", false}, {"SkyBin", 1},
        {"StarDbProgress", 0.0},
    };
    for (const auto& [name, start] : cases) {
        SCOPED_TRACE(name);
        const auto [holder, property] = Holder(model, name);
        ASSERT_NE(holder, nullptr) << "missing";
        QVariant value = property.read(holder);
        if (start.typeId() == QMetaType::Double) {
            ASSERT_TRUE(value.canConvert<double>());
            // Values such as 0.1 and -2.8 have no exact binary form, so the check allows the few
            // units in the last place that EXPECT_DOUBLE_EQ tolerates.
            EXPECT_DOUBLE_EQ(value.toDouble(), start.toDouble());
        } else if (start.typeId() == QMetaType::Int) {
            // Going through toInt compares by number, so a property may use another integer type
            // than the int of the literal.
            EXPECT_EQ(value.toInt(), start.toInt());
        } else {
            // Booleans and strings end up here and are compared as QVariants. The text is added to
            // the message because a QVariant does not print readably by itself.
            EXPECT_EQ(value, start) << value.toString().toStdString();
        }
    }
}

}  // namespace

// The rail through the main window: folding and the selection kept across rebuilds, the rail
// narrowing the frame table, and the verdict filter narrowing the rail.
namespace rail_window {
namespace {

using engine::FramePtr;
using rail_fakes::Describe;
using rail_fakes::Light;

// Gives each test a fresh view model with the rail in tree layout and not grouped by target. Tests
// change the layout through the rail model afterwards, so these two settings are only the starting
// point.
class RailWindowTest : public testing::Test {
protected:
    void SetUp() override {
        AppSettings::Current().SessionsAsTree = true;
        AppSettings::Current().RailByTarget = false;
        // Made here rather than in a member initialiser, because the constructor loads settings
        // and the two lines above have to be in place first.
        vm_ = std::make_unique<MainViewModel>();
    }
    // Plays a finished scan without running one. The verdict is taken from each frame by
    // Judged::Of during this call, so a test has to set Verdict or Filter on a frame before
    // passing it in.
    void Load(const std::vector<FramePtr>& results) {
        MainViewModel::PassOutcome outcome;
        for (const FramePtr& r : results) {
            vm_->Enqueue(r, vm_->ScanGeneration());
            outcome.emplace_back(r, FrameRow::Judged::Of(*r));
        }
        // The order matters: the drain makes the rows, ShowVerdicts then has rows to put the
        // outcome on, the rail is built from the judged rows, and the table is filtered last.
        vm_->DrainPending();
        vm_->ShowVerdicts(outcome);
        vm_->RebuildSessions();
        vm_->ApplyFilter();
    }
    // Walks the rail as it stands now and gives null when no line has the key. A rebuild replaces
    // the nodes, so tests call this again afterwards instead of keeping an earlier result.
    RailNode* Find(const QString& key) const {
        for (RailNode* root : vm_->RailModel()->RailItems())
            for (RailNode* n : root->SelfAndDescendants())
                if (n->Key() == key) return n;
        return nullptr;
    }
    std::unique_ptr<MainViewModel> vm_;
};
TEST_F(RailWindowTest, FoldingAndSelectionSurviveRebuilds) {
    // Attached before the first load so that it watches the rail being filled, rebuilt and laid
    // out anew. In Fatal mode a broken model signal or index stops the program at the change that
    // caused it.
    QAbstractItemModelTester tester(vm_->RailModel()->RailTree(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Load({Light("/data/n1/M31/a.fits", "M31", "L", "60"), Light("/data/n1/M31/b.fits", "M31", "R", "60"),
          Light("/data/n2/M42/c.fits", "M42", "L", "60")});
    ASSERT_EQ(Describe(vm_->RailModel()->RailItems()).size(), 6u) << testing::PrintToString(Describe(vm_->RailModel()->RailItems()));
    // A small rail opens wholly at first.
    RailNode* n1 = Find(QStringLiteral("d:/n1 / M31"));
    ASSERT_NE(n1, nullptr) << testing::PrintToString(Describe(vm_->RailModel()->RailItems()));
    EXPECT_TRUE(n1->IsExpanded());
    // This fold is set by hand, against the open state a small rail starts with. Finding it folded
    // after the rebuild therefore proves it was carried over and not just the default.
    n1->SetIsExpanded(false);
    RailNode* leaf = Find(QStringLiteral("d:/n2 / M42"))->Children().front();
    vm_->RailModel()->SetSelectedSession(leaf);
    // Of the three loaded frames only c.fits belongs to M42, so picking its session leaves one
    // row. The summary text follows the filtered table and uses the singular for it.
    EXPECT_EQ(vm_->Rows()->Count(), 1);
    EXPECT_EQ(vm_->ResultSummary(), QStringLiteral("1 frame"));
    // Another verdict pass rebuilds the rail: the folding and the selection are found again.
    vm_->RebuildSessions();
    EXPECT_FALSE(Find(QStringLiteral("d:/n1 / M31"))->IsExpanded());
    ASSERT_NE(vm_->RailModel()->SelectedSession(), nullptr);
    EXPECT_EQ(vm_->RailModel()->SelectedSession()->Key(), leaf->Key());
    // The same key on a different pointer shows that the rail really was rebuilt and the selection
    // looked up again, rather than the old node being left in place.
    EXPECT_NE(vm_->RailModel()->SelectedSession(), leaf);
    EXPECT_EQ(vm_->Rows()->Count(), 1);
    // In the flat layout the session is found through its key and its parents unfold.
    vm_->RailModel()->SetSessionsAsTree(false);
    ASSERT_NE(vm_->RailModel()->SelectedSession(), nullptr);
    // The flat layout may arrange its lines differently, so the kind is checked: the selection has
    // to land on the session itself, not on a parent line that covers it.
    EXPECT_EQ(vm_->RailModel()->SelectedSession()->Kind(), RailNode::Session);
    // The target layout starts folding anew and finds the session below its target.
    vm_->RailModel()->SetRailByTarget(true);
    ASSERT_NE(vm_->RailModel()->SelectedSession(), nullptr);
    EXPECT_TRUE(Find(QStringLiteral("t:M42"))->IsExpanded());
    EXPECT_TRUE(vm_->RailModel()->RailTargetsChecked());
    vm_->RailModel()->ShowAllSessionsCommand()->execute();
    EXPECT_EQ(vm_->RailModel()->SelectedSession(), nullptr);
    // Letting go of the session lifts the narrowing from the table, so the count returns from 1 to
    // the 3 loaded frames.
    EXPECT_EQ(vm_->Rows()->Count(), 3);
}
TEST_F(RailWindowTest, TheVerdictFilterNarrowsTheRail) {
    auto bad = Light("/d/bad.fits", "M31", "R", "60");
    bad->Verdict = "bad";
    // The bad verdict is set before this call because Load reads it from the frame. The two frames
    // differ in filter, L and R, and so make two sessions in the rail.
    Load({Light("/d/good.fits", "M31", "L", "60"), bad});
    EXPECT_EQ(vm_->RailModel()->RailSessions().size(), 2u);
    vm_->SetFilter(QStringLiteral("bad"));
    ASSERT_EQ(vm_->RailModel()->RailSessions().size(), 1u);
    // Only the R frame is bad, so the L session has no matching frame left and drops out of the
    // rail, while the R session stays.
    EXPECT_EQ(vm_->RailModel()->RailSessions()[0]->Filter, "R");
    vm_->ClearResults();
    EXPECT_TRUE(vm_->RailModel()->RailItems().isEmpty());
}
// Clearing the results takes the finished scan's words with them.
TEST_F(RailWindowTest, ClearingTheResultsClosesTheScanFinishedBanner) {
    // The value found is kept and written back on the last line, since the setting is shared with
    // other tests and the offer below depends on its being on.
    const bool shown = AppSettings::Current().ShowNextSteps;
    AppSettings::Current().ShowNextSteps = true;
    auto good = Light("/d/good.fits", "M31", "L", "60");
    Load({good});
    vm_->SummaryModel()->OfferNextSteps();
    ASSERT_TRUE(vm_->SummaryModel()->NextStepsVisible());
    EXPECT_TRUE(vm_->SummaryModel()->NextStepsText().startsWith(QStringLiteral("Scan finished: ")));
    vm_->ClearResults();
    EXPECT_FALSE(vm_->SummaryModel()->NextStepsVisible());
    AppSettings::Current().ShowNextSteps = shown;
}
// FilterPasses counts how often the table was filtered. Changing the verdict filter rebuilds the
// rail as well, and both could filter the table, so the test compares the count before and after
// each change.
TEST_F(RailWindowTest, TheVerdictFilterFiltersTheTableOnce) {
    auto bad = Light("/d/n1/bad.fits", "M31", "L", "60");
    bad->Verdict = "bad";
    Load({Light("/d/n1/good.fits", "M31", "L", "60"), bad, Light("/d/n2/other.fits", "M42", "L", "60")});
    // With and without a session picked in the rail: the rail's rebuild may already re-filter.
    for (const bool picked : {false, true}) {
        SCOPED_TRACE(picked);
        // Both rounds start from the same state: no verdict filter and no session. The reset
        // happens before the pass counter is read, so its own filtering is not counted.
        vm_->SetFilter(QStringLiteral("all"));
        vm_->RailModel()->SetSelectedSession(nullptr);
        if (picked) {
            RailNode* session = nullptr;
            for (RailNode* root : vm_->RailModel()->RailItems())
                for (RailNode* n : root->SelfAndDescendants())
                    if (!session && n->Kind() == RailNode::Session && n->Contains(*vm_->AllRows().front())) session = n;
            ASSERT_NE(session, nullptr) << testing::PrintToString(Describe(vm_->RailModel()->RailItems()));
            vm_->RailModel()->SetSelectedSession(session);
            ASSERT_EQ(vm_->Rows()->Count(), 2);
        }
        // Starting from all, each step is a real change: all to good, good to bad, bad to all. A
        // repeated value could be answered without filtering and would make the expected count of
        // one wrong.
        for (const char* verdict : {"good", "bad", "all"}) {
            const int passes = vm_->FilterPasses();
            vm_->SetFilter(QString::fromLatin1(verdict));
            // A difference of 0 would mean the table kept its old rows, and 2 would mean the
            // rail's rebuild and the filter change each filtered it.
            EXPECT_EQ(vm_->FilterPasses() - passes, 1) << verdict;
        }
    }
}

}  // namespace
}  // namespace rail_window

// The summary through the main window: a pick focuses the contact sheet past the rail's line and
// the verdict filter, and the next-steps offer after a scan opens views and ends with them.
namespace summary_window {
using namespace summary_rows;
namespace {

// Holds no view model: a test makes its own after SetUp has written the settings. Load is static
// for that reason and takes the model as an argument.
class SummaryWindowTest : public testing::Test {
protected:
    void SetUp() override {
        AppSettings::Current().SummaryMove = std::string("unusable");
        AppSettings::Current().ShowNextSteps = true;
    }
    // Rows as a scan's drain puts them, then the verdicts as a pass hands them over.
    static void Load(MainViewModel& vm, const std::vector<Spec>& specs) {
        // Kept so that the second loop can reach the same frame objects that were queued. Index i
        // matches a frame to its spec, which is why both loops follow the order of specs.
        std::vector<FramePtr> results;
        for (const Spec& s : specs) {
            results.push_back(ResultOf(s));
            vm.Enqueue(results.back(), vm.ScanGeneration());
        }
        vm.DrainPending();
        MainViewModel::PassOutcome outcome;
        for (size_t i = 0; i < specs.size(); ++i) {
            results[i]->Verdict = specs[i].Verdict;
            results[i]->Unusable = specs[i].Unusable;
            outcome.emplace_back(results[i], FrameRow::Judged::Of(*results[i]));
        }
        // Sessions are not rebuilt here, so a test that needs rail lines calls RebuildSessions
        // itself. A second Load on the same model adds its frames to those already present.
        vm.ShowVerdicts(outcome);
        vm.ApplyFilter();
    }
};

TEST_F(SummaryWindowTest, APickFocusesTheContactSheet) {
    MainViewModel vm;
    QAbstractItemModelTester tester(vm.Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Load(vm, {{"a1.fits", "Alpha", "L", "600", MB, "bad", true},
              {"a2.fits", "Alpha", "L", "600", MB, "good"},
              {"b1.fits", "Beta", "L", "600", MB, "good"}});
    // The rail has to exist before a line of it can be chosen, and it is built while no verdict
    // filter is set, so both targets enter it first.
    vm.RebuildSessions();
    vm.SetFilter(QStringLiteral("good"));
    // A rail line of the other target is chosen: the pick still shows all of its own frames.
    std::shared_ptr<FrameRow> b1;
    for (const auto& row : vm.AllRows())
        if (row->Result().Path == "/Images/Lights/b1.fits") b1 = row;
    ASSERT_NE(b1, nullptr);
    RailNode* beta = nullptr;
    for (RailNode* root : vm.RailModel()->RailItems())
        for (RailNode* node : root->SelfAndDescendants())
            if (node->Contains(*b1) && node->Sessions().size() == 1) beta = node;
    ASSERT_NE(beta, nullptr);
    vm.RailModel()->SetSelectedSession(beta);
    vm.SetView(QStringLiteral("summary"));
    SummaryGroup* alpha = nullptr;
    for (SummaryGroup* g : vm.SummaryModel()->SummaryGroups())
        if (g->GroupTarget() == QLatin1String("Alpha")) alpha = g;
    ASSERT_NE(alpha, nullptr);
    // The pick travels as a QObject pointer inside a QVariant, the form in which a command takes
    // its argument. The empty pick further down calls the method directly instead.
    vm.SummaryModel()->OpenSummaryPickCommand()->execute(QVariant::fromValue<QObject*>(alpha->All()));
    EXPECT_TRUE(vm.SummaryModel()->HasFocus());
    EXPECT_EQ(vm.SummaryModel()->FocusTitle(), QStringLiteral("Alpha \u00B7 L - 2 frames"));
    // The good filter would have hidden a1, which is bad, and the Beta line would have hidden both
    // Alpha frames. The pick therefore resets the filter to 0, its start value, and clears the
    // rail's selection.
    EXPECT_EQ(vm.VerdictFilter(), 0);
    EXPECT_EQ(vm.RailModel()->SelectedSession(), nullptr);
    EXPECT_EQ(vm.ViewMode(), 1);
    // Both Alpha frames are shown, including the unusable one, so the count agrees with the 2
    // frames named in the title.
    EXPECT_EQ(vm.Rows()->Count(), 2);
    EXPECT_EQ(vm.ResultSummary(), QStringLiteral("2 frames"));
    ASSERT_NE(vm.SelectedRow(), nullptr);
    // An empty pick changes nothing.
    vm.SummaryModel()->OpenSummaryPick(alpha->Weaker());
    EXPECT_EQ(vm.Rows()->Count(), 2);
    vm.SummaryModel()->BackToSummaryCommand()->execute();
    EXPECT_FALSE(vm.SummaryModel()->HasFocus());
    EXPECT_EQ(vm.SummaryModel()->FocusTitle(), QString());
    EXPECT_EQ(vm.ViewMode(), 4);
    // Going back does not bring the earlier narrowing back. With the good filter restored there
    // would be 2 rows, a2 and b1, and with the Beta line too just 1; all 3 show that both stay
    // released.
    EXPECT_EQ(vm.Rows()->Count(), 3);
}

TEST_F(SummaryWindowTest, NextStepsAfterAScan) {
    MainViewModel vm;
    Load(vm, {{"a1.fits", "Alpha", "L", "600", MB, "bad"}, {"a2.fits", "Alpha", "L", "600", MB, "good"}});
    vm.SummaryModel()->OfferNextSteps();
    EXPECT_TRUE(vm.SummaryModel()->ViewsPulse());
    EXPECT_TRUE(vm.SummaryModel()->NextStepsVisible());
    EXPECT_EQ(vm.SummaryModel()->NextStepsText(), QStringLiteral("Scan finished: 1 good, 1 rejected."));
    // The panel tells what the finished scan found; later verdicts do not rewrite it.
    Load(vm, {{"a3.fits", "Alpha", "L", "600", MB, "good"}});
    // The second load adds one good frame to the first one, so the live count moves on to 2. This
    // is asserted first, as the unchanged text below would prove nothing if the count had not
    // changed.
    ASSERT_EQ(vm.GoodCount(), 2);
    EXPECT_EQ(vm.SummaryModel()->NextStepsText(), QStringLiteral("Scan finished: 1 good, 1 rejected."));
    vm.SummaryModel()->OpenNextStepCommand()->execute(QStringLiteral("table"));
    EXPECT_FALSE(vm.SummaryModel()->NextStepsVisible());
    EXPECT_FALSE(vm.SummaryModel()->ViewsPulse());
    // View mode 2 is the table. Opening a view from the offer counts as taking it, so the panel
    // closes and the pulse stops in the same step.
    EXPECT_EQ(vm.ViewMode(), 2);
    vm.SummaryModel()->OfferNextSteps();
    vm.SummaryModel()->HideNextStepsForGoodCommand()->execute();
    EXPECT_FALSE(vm.SummaryModel()->NextStepsVisible());
    EXPECT_FALSE(AppSettings::Current().ShowNextSteps);
    vm.SummaryModel()->OfferNextSteps();
    // With the setting off, a new offer keeps the panel hidden, but the pulse on the views still
    // starts: the setting silences the text, not the hint.
    EXPECT_FALSE(vm.SummaryModel()->NextStepsVisible());
    EXPECT_TRUE(vm.SummaryModel()->ViewsPulse());
    // The hide command has switched the shared setting off, so it is turned on again for whichever
    // test runs next.
    AppSettings::Current().ShowNextSteps = true;
}

}  // namespace
}  // namespace summary_window

// The night report through the main window: coming into view and another rail session build it,
// opening an entry leaves it for its frame, and a session chosen on the rail gives the reference.
namespace report_window {
namespace {

using engine::FramePtr;
using report_fakes::Light;
using report_fakes::StandInReports;

class ReportWindowTest : public testing::Test {
protected:
    void SetUp() override {
        AppSettings::Current().SessionsAsTree = false;
        AppSettings::Current().RailByTarget = false;
        maker_ = std::make_shared<StandInReports>();
        NightReportViewModel::UseNightReports(maker_);
        vm_ = std::make_unique<MainViewModel>();
    }
    void TearDown() override {
        vm_.reset();
        NightReportViewModel::UseNightReports(nullptr);
    }
    void Load(const std::vector<FramePtr>& results) {
        MainViewModel::PassOutcome outcome;
        for (const FramePtr& r : results) {
            vm_->Enqueue(r, vm_->ScanGeneration());
            outcome.emplace_back(r, FrameRow::Judged::Of(*r));
        }
        vm_->DrainPending();
        // Unlike the other two fixtures, this one also rebuilds the targets. It does so after the
        // drain, when the rows exist, and before the verdicts and the rail.
        vm_->RebuildTargets();
        vm_->ShowVerdicts(outcome);
        vm_->RebuildSessions();
        vm_->ApplyFilter();
    }
    std::shared_ptr<FrameRow> Row(const std::string& path) const {
        for (const auto& row : vm_->AllRows())
            if (row->Result().Path == path) return row;
        return nullptr;
    }
    // Gives an empty string when no row is selected, so a comparison with a path fails with a
    // readable message instead of reading through a null pointer. ShownPath does the same for the
    // report's entry.
    std::string SelectedPath() const { return vm_->SelectedRow() ? vm_->SelectedRow()->Result().Path : ""; }
    std::string ShownPath() const {
        const auto row = vm_->ReportModel()->ReportFrameRow();
        return row ? row->Result().Path : "";
    }

    std::shared_ptr<StandInReports> maker_;
    std::unique_ptr<MainViewModel> vm_;
};

TEST_F(ReportWindowTest, OpeningAnEntryLeavesTheReportForItsFrame) {
    Load({Light("/n/M31_1.fits", "M31", "good"), Light("/n/M31_2.fits", "M31", "bad")});
    vm_->SetViewMode(3);
    EXPECT_EQ(maker_->Builds, 1);  // coming into view builds the report
    ASSERT_FALSE(vm_->RailModel()->RailItems().isEmpty());
    vm_->RailModel()->SetSelectedSession(vm_->RailModel()->RailItems().front());
    EXPECT_EQ(maker_->Builds, 2);  // so does another session while in view
    // Entry 0 is the first loaded frame. Opening it moves from mode 3, the report, to mode 0 and
    // lets go of the rail's session while selecting the frame's row.
    vm_->ReportModel()->OpenReportFrame(0);
    EXPECT_EQ(vm_->ViewMode(), 0);
    EXPECT_EQ(vm_->RailModel()->SelectedSession(), nullptr);
    EXPECT_EQ(SelectedPath(), "/n/M31_1.fits");
    // An entry that does not exist opens nothing.
    vm_->SetViewMode(3);
    // Two frames were loaded, so index 5 lies past the last entry. The call has to leave the view
    // in mode 3 rather than switch without a frame to show.
    vm_->ReportModel()->OpenReportFrame(5);
    EXPECT_EQ(vm_->ViewMode(), 3);
}

TEST_F(ReportWindowTest, ASelectedSessionGivesTheReferenceAndListsTheEntries) {
    // Two sessions of one target and night (two filters): the rail's second one is selected.
    auto red = Light("/n/M31_R1.fits", "M31", "bad");
    red->Filter = "R";
    auto red2 = Light("/n/M31_R2.fits", "M31", "good");
    red2->Filter = "R";
    // The R filters are set before this call because the rail splits sessions by filter when it is
    // built. Each session gets one bad and one good frame.
    Load({Light("/n/M31_L1.fits", "M31", "bad"), Light("/n/M31_L2.fits", "M31", "good"), red, red2});
    RailNode* redNode = nullptr;
    for (RailNode* root : vm_->RailModel()->RailItems())
        for (RailNode* node : root->SelfAndDescendants())
            if (node->Kind() == RailNode::Session && node->Contains(*Row("/n/M31_R2.fits"))) redNode = node;
    ASSERT_NE(redNode, nullptr);
    vm_->RailModel()->SetSelectedSession(redNode);
    // Clears the selected row so that it cannot decide which entry is shown; the session chosen on
    // the rail is then what the report has to go by.
    vm_->SetSelectedRow(nullptr);
    // The view mode is not switched to the report in this test, so the build that comes with
    // entering the view does not happen and is asked for directly.
    vm_->ReportModel()->RefreshReport();
    // Both filters are in the report, but the shown entry is the lost frame of the listed session.
    EXPECT_EQ(maker_->Paths.size(), 4u);
    // L1 is bad too and comes first in the report. Showing R1 instead proves that the choice looks
    // at the selected R session and not simply at the first lost frame.
    EXPECT_EQ(ShownPath(), "/n/M31_R1.fits");
    EXPECT_EQ(vm_->RailModel()->SelectedSession(), redNode);

    // Showing a frame outside the selected session lets go of the session.
    vm_->ReportModel()->SetReportFrameIndex(0);
    EXPECT_EQ(vm_->RailModel()->SelectedSession(), nullptr);
    EXPECT_EQ(SelectedPath(), "/n/M31_L1.fits");
}

}  // namespace
}  // namespace report_window

}  // namespace halvora::app
