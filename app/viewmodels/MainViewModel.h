#pragma once
// The data context of the main window. Screening: scans the chosen folders, streams every
// measured frame into the sorted frame table, judges the frames session by session and keeps the
// status line and notices. It takes over the shell's stand-in view model (menu commands, opened
// files, interface scale, scan cache).
//
// All state lives on the UI thread. Workers hand results back only through `PendingResults`
// (tagged with the scan's generation) and the atomic done/reused counters; verdict passes run one
// at a time on their own serial worker and hand back copies of what they judged.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include <QPointer>
#include <QColor>
#include <QImage>
#include <QVariant>
#include <QFuture>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
// TBB names a member `emit`, which Qt defines as a keyword.
#pragma push_macro("emit")
#undef emit
#include <tbb/concurrent_queue.h>
#pragma pop_macro("emit")

#include "screening/FrameRowsModel.h"
#include "screening/SheetRows.h"
#include "screening/FrameScan.h"
#include "screening/ManualVerdicts.h"
#include "screening/ScreeningSource.h"
#include "screening/Sessions.h"
#include "shell/Async.h"
#include "shell/ShellViewModel.h"
#include "app/stacking/ChosenMasters.h"
#include "engine/stacking/StackFiles.h"
#include "viewmodels/AnnotateTool.h"
#include "viewmodels/RecentFolders.h"
#include "viewmodels/WorkflowSources.h"

namespace halvora::engine::workflow {
struct WorkflowSetup;
}

namespace halvora::engine::solve {
class PlateSolution;
class SolverDatabaseStore;
}

namespace halvora::app {

class PublishViewModel;
class ConfirmViewModel;
class ScanUpkeepViewModel;
class NoticesViewModel;
class ScreeningRulesViewModel;
class SummaryViewModel;
class FrameMoves;
class FolderPickerViewModel;
class FrameViewer;
class StackStore;
struct StackingSession;
struct StackTabState;
struct StackEntry;
struct StackAlignment;
struct ColourPictureOption;
struct MosaicSourceChoice;
struct MosaicChoiceMakers;
struct WorkflowStackRow;
struct StackListItem;
struct StackFactsText;
struct ReadyColourOption;
struct FilterTypeChoice;
class RailNode;
class RailViewModel;
struct ColourPicture;
class FilterTypeStore;
class StackDialogViewModel;
class StackingViewModel;
class OpenWithViewModel;
class EditorHandOff;
class AiScoreViewModel;
class NightReportViewModel;
class StarDatabaseViewModel;
class SkyViewModel;
struct StoredStackState;
class PanelsViewModel;

class MainViewModel : public ShellViewModel, public ScreeningSource {
    Q_OBJECT
    Q_MOC_INCLUDE("sync/PublishViewModel.h")
    Q_MOC_INCLUDE("viewmodels/ConfirmViewModel.h")
    Q_MOC_INCLUDE("viewmodels/ScanUpkeepViewModel.h")
    Q_MOC_INCLUDE("viewmodels/NoticesViewModel.h")
    Q_MOC_INCLUDE("viewmodels/FrameMoves.h")
    Q_MOC_INCLUDE("viewmodels/FolderPickerViewModel.h")
    Q_MOC_INCLUDE("viewmodels/FrameViewer.h")
    Q_MOC_INCLUDE("viewmodels/RailViewModel.h")
    Q_MOC_INCLUDE("viewmodels/SummaryViewModel.h")
    Q_MOC_INCLUDE("screening/ScreeningRulesViewModel.h")
    Q_MOC_INCLUDE("app/stacking/StackDialogViewModel.h")
    Q_MOC_INCLUDE("app/stacking/StackingViewModel.h")
    Q_MOC_INCLUDE("viewmodels/OpenWithViewModel.h")
    Q_MOC_INCLUDE("viewmodels/EditorHandOff.h")
    Q_MOC_INCLUDE("screening/AiScoreViewModel.h")
    Q_MOC_INCLUDE("viewmodels/NightReportViewModel.h")
    Q_MOC_INCLUDE("viewmodels/PanelsViewModel.h")
    Q_MOC_INCLUDE("viewmodels/StarDatabaseViewModel.h")
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the view model.")
    Q_PROPERTY(QString FolderPath READ FolderPath WRITE SetFolderPath NOTIFY FolderPathChanged)
    // The status line of the base, declared here too so the page's type information has it.
    Q_PROPERTY(QString Status READ Status NOTIFY StatusChanged)
    Q_PROPERTY(bool IsError READ IsError NOTIFY IsErrorChanged)
    Q_PROPERTY(QColor StatusBrush READ StatusBrush NOTIFY StatusBrushChanged)
    Q_PROPERTY(double Progress READ Progress NOTIFY ProgressChanged)
    Q_PROPERTY(bool IsRunning READ IsRunning NOTIFY IsRunningChanged)
    Q_PROPERTY(bool IsListing READ IsListing NOTIFY IsListingChanged)
    Q_PROPERTY(bool IsCancelling READ IsCancelling NOTIFY IsCancellingChanged)
    Q_PROPERTY(bool IsRejudging READ IsRejudging NOTIFY IsRejudgingChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(bool ShowPercent READ ShowPercent NOTIFY ShowPercentChanged)
    Q_PROPERTY(QString ScanHeadline READ ScanHeadline NOTIFY ScanHeadlineChanged)
    Q_PROPERTY(QString ScanDetail READ ScanDetail NOTIFY ScanDetailChanged)
    Q_PROPERTY(bool HasResults READ HasResults NOTIFY HasResultsChanged)
    // The start page covers the centre: no results, no scan, no stack shown on its own, no library view.
    Q_PROPERTY(bool ShowEmptyPlaceholder READ ShowEmptyPlaceholder NOTIFY ShowEmptyPlaceholderChanged)
    // The frames list and its handle: the frame view, without a stack shown on its own.
    Q_PROPERTY(bool ShowFramesPane READ ShowFramesPane NOTIFY ShowFramesPaneChanged)
    Q_PROPERTY(bool IsDirty READ IsDirty NOTIFY IsDirtyChanged)
    Q_PROPERTY(QString ResultSummary READ ResultSummary NOTIFY ResultSummaryChanged)
    Q_PROPERTY(int FrameCount READ FrameCount NOTIFY FrameCountChanged)
    Q_PROPERTY(int GoodCount READ GoodCount NOTIFY GoodCountChanged)
    Q_PROPERTY(int BadCount READ BadCount NOTIFY BadCountChanged)
    Q_PROPERTY(bool ScanSubfolders READ ScanSubfolders WRITE SetScanSubfolders NOTIFY ScanSubfoldersChanged)
    Q_PROPERTY(bool CalculateMetrics READ CalculateMetrics WRITE SetCalculateMetrics NOTIFY CalculateMetricsChanged)
    Q_PROPERTY(int SortIndex READ SortIndex WRITE SetSortIndex NOTIFY SortIndexChanged)
    Q_PROPERTY(bool SortDescending READ SortDescending WRITE SetSortDescending NOTIFY SortDescendingChanged)
    Q_PROPERTY(int VerdictFilter READ VerdictFilter WRITE SetVerdictFilter NOTIFY VerdictFilterChanged)
    // The three buttons of the verdict segment, announced with VerdictFilter.
    Q_PROPERTY(bool FilterAll READ FilterAll NOTIFY VerdictFilterChanged)
    Q_PROPERTY(bool FilterGood READ FilterGood NOTIFY VerdictFilterChanged)
    Q_PROPERTY(bool FilterRejected READ FilterRejected NOTIFY VerdictFilterChanged)
    Q_PROPERTY(QString NameFilter READ NameFilter WRITE SetNameFilter NOTIFY NameFilterChanged)
    Q_PROPERTY(bool ViewerMode READ ViewerMode WRITE SetViewerMode NOTIFY ViewerModeChanged)
    Q_PROPERTY(int ViewMode READ ViewMode WRITE SetViewMode NOTIFY ViewModeChanged)
    // One flag per view for the rail's buttons, all announced with ViewMode.
    Q_PROPERTY(bool IsSingleView READ IsSingleView NOTIFY ViewModeChanged)
    Q_PROPERTY(bool IsGridView READ IsGridView NOTIFY ViewModeChanged)
    Q_PROPERTY(bool IsTableView READ IsTableView NOTIFY ViewModeChanged)
    Q_PROPERTY(bool IsReportView READ IsReportView NOTIFY ViewModeChanged)
    Q_PROPERTY(bool IsSummaryView READ IsSummaryView NOTIFY ViewModeChanged)
    Q_PROPERTY(bool IsMosaicsView READ IsMosaicsView NOTIFY ViewModeChanged)
    Q_PROPERTY(bool IsAnnotateView READ IsAnnotateView NOTIFY ViewModeChanged)
    Q_PROPERTY(bool IsStacksView READ IsStacksView NOTIFY ViewModeChanged)
    Q_PROPERTY(bool IsProjectsView READ IsProjectsView NOTIFY ViewModeChanged)
    // Mosaics, Annotate, My Stacks or Projects: the pages beside the screening views.
    Q_PROPERTY(bool IsLibraryView READ IsLibraryView NOTIFY ViewModeChanged)
    Q_PROPERTY(QString SelectedName READ SelectedName NOTIFY SelectedRowChanged)
    // The filter and exposure every listed frame shares (the rows then leave them out).
    Q_PROPERTY(QString ListCommon READ ListCommon NOTIFY ListCommonChanged)
    Q_PROPERTY(bool HasListCommon READ HasListCommon NOTIFY ListCommonChanged)
    Q_PROPERTY(int SessionCount READ SessionCount NOTIFY SessionsChanged)
    Q_PROPERTY(QStringList SortLabels READ SortLabels CONSTANT)
    Q_PROPERTY(halvora::app::FrameRowsModel* Rows READ Rows CONSTANT)
    // The contact sheet: its lines of tiles, and how many tiles a line holds (the view sets it).
    Q_PROPERTY(halvora::app::SheetRowsModel* SheetRows READ SheetRows CONSTANT)
    Q_PROPERTY(int SheetColumns READ SheetColumns WRITE SetSheetColumns NOTIFY SheetColumnsChanged)
    Q_PROPERTY(halvora::app::Command* AnalyseCommand READ AnalyseCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* RescanCommand READ RescanCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* LoadStoredScansCommand READ LoadStoredScansCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CancelCommand READ CancelCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ClearScanCommand READ ClearScanCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ApproveFrameCommand READ ApproveFrameCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* RejectFrameCommand READ RejectFrameCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ClearFrameVerdictCommand READ ClearFrameVerdictCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* SetFilterCommand READ SetFilterCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* SetViewCommand READ SetViewCommand CONSTANT)
    // The library's and the start page's choices and the recent-stack cards: the pages that hold
    // their lists take the choices up (LibraryStackFilterChosen, StartGalleryChosen).
    Q_PROPERTY(halvora::app::Command* SetLibraryStackFilterCommand READ SetLibraryStackFilterCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* SetStartGalleryCommand READ SetStartGalleryCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* OpenRecentStackCommand READ OpenRecentStackCommand CONSTANT)
    // The viewer's own sort choices, and the table column to mark.
    Q_PROPERTY(int ViewerSortIndex READ ViewerSortIndex WRITE SetViewerSortIndex NOTIFY ViewerSortIndexChanged)
    Q_PROPERTY(QStringList ViewerSortLabels READ ViewerSortLabels CONSTANT)
    Q_PROPERTY(int ActiveSortIndex READ ActiveSortIndex NOTIFY ActiveSortIndexChanged)
    // Recent folders.
    Q_PROPERTY(halvora::app::RecentFoldersModel* RecentFolders READ RecentFolders CONSTANT)
    Q_PROPERTY(bool HasRecentFolders READ HasRecentFolders NOTIFY HasRecentFoldersChanged)
    // The account pane, made with the view model (a stored sign-in is checked at start).
    Q_PROPERTY(halvora::app::PublishViewModel* Publish READ Publish CONSTANT)
    // Moving frames on disk (FrameMoves.cpp; its window in MainViewModelReview.cpp).
    Q_PROPERTY(halvora::app::FrameMoves* Moves READ Moves CONSTANT)
    // The folder picker of the overlay that adds many session folders at once (MainViewModelFolders.cpp).
    Q_PROPERTY(halvora::app::FolderPickerViewModel* FolderPicker READ FolderPicker CONSTANT)
    // The frame viewer around the selected frame (FrameViewer.cpp).
    Q_PROPERTY(halvora::app::FrameViewer* Viewer READ Viewer CONSTANT)
    // The star database's download and install (StarDatabaseViewModel.cpp).
    Q_PROPERTY(halvora::app::StarDatabaseViewModel* StarDatabase READ StarDatabaseModel CONSTANT)
    // Stacking: the stacking view model (app/stacking) and its stack dialog.
    Q_PROPERTY(halvora::app::StackingViewModel* Stacking READ StackingModel CONSTANT)
    Q_PROPERTY(halvora::app::StackDialogViewModel* StackDialog READ StackDialog CONSTANT)
    // The editor hand-off (EditorHandOff.cpp).
    Q_PROPERTY(halvora::app::EditorHandOff* EditorHandOff READ EditorHandOffModel CONSTANT)
    // The annotate page's view model, made with this one by the annotate module's maker
    // (AnnotateTool.h); none without a maker.
    Q_PROPERTY(QObject* Annotate READ Annotate CONSTANT)
    // The workflow offer for the selected target, re-announced with what it reads (MainViewModelWorkflows.cpp).
    Q_PROPERTY(bool HasWorkflows READ HasWorkflows NOTIFY HasWorkflowsChanged)
    Q_PROPERTY(bool ShowMosaicAndOpenWith READ ShowMosaicAndOpenWith NOTIFY ViewerModeChanged)
    // Open with and the FITS-viewer row (OpenWithViewModel.cpp).
    Q_PROPERTY(halvora::app::OpenWithViewModel* OpenWith READ OpenWithModel CONSTANT)
    // "Version " and the program's version, for the about card.
    Q_PROPERTY(QString AboutVersion READ AboutVersion CONSTANT)
    // Stored-scan upkeep (ScanUpkeepViewModel.h) and the confirmation dialog (ConfirmViewModel.h).
    Q_PROPERTY(halvora::app::ScanUpkeepViewModel* Upkeep READ UpkeepModel CONSTANT)
    Q_PROPERTY(halvora::app::ConfirmViewModel* Confirmation READ ConfirmationModel CONSTANT)
    // The summary view, its focus and the next-steps offer (SummaryViewModel.h).
    Q_PROPERTY(halvora::app::SummaryViewModel* Summary READ SummaryModel CONSTANT)
    // The navigation rail (RailViewModel.h).
    Q_PROPERTY(halvora::app::RailViewModel* Rail READ RailModel CONSTANT)
    // The thresholds, the kinds of problem that may reject a frame and the screening profiles
    // (app/screening/ScreeningRulesViewModel.h).
    Q_PROPERTY(halvora::app::ScreeningRulesViewModel* Rules READ RulesModel CONSTANT)
    // Notices about the scanned frames (NoticesViewModel.h).
    Q_PROPERTY(halvora::app::NoticesViewModel* Notices READ NoticesModel CONSTANT)
    // The selected frame's reasons and the thumbnails (MainViewModelFrameImages.cpp).
    Q_PROPERTY(QString SelectedReasons READ SelectedReasons NOTIFY SelectedReasonsChanged)
    Q_PROPERTY(bool HasSelectedReasons READ HasSelectedReasons NOTIFY SelectedReasonsChanged)
    Q_PROPERTY(QString SelectedReasonsBrief READ SelectedReasonsBrief NOTIFY SelectedReasonsChanged)
    Q_PROPERTY(QString SelectedReasonsFull READ SelectedReasonsFull NOTIFY SelectedReasonsChanged)
    Q_PROPERTY(QString SelectedWarningsBrief READ SelectedWarningsBrief NOTIFY SelectedReasonsChanged)
    Q_PROPERTY(QString SelectedWarningsFull READ SelectedWarningsFull NOTIFY SelectedReasonsChanged)
    Q_PROPERTY(bool SessionStretch READ SessionStretch WRITE SetSessionStretch NOTIFY SessionStretchChanged)
    Q_PROPERTY(bool SheetDetail READ SheetDetail WRITE SetSheetDetail NOTIFY SheetDetailChanged)
    Q_PROPERTY(halvora::app::Command* SetStretchCommand READ SetStretchCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* SetSheetContentCommand READ SetSheetContentCommand CONSTANT)
    // The panels over the window and the welcome card (PanelsViewModel.h).
    Q_PROPERTY(halvora::app::PanelsViewModel* Panels READ PanelsModel CONSTANT)
    // Scoring the selected frame with the network model (screening/AiScoreViewModel.cpp).
    Q_PROPERTY(halvora::app::AiScoreViewModel* AiScore READ AiScoreModel CONSTANT)
    // The night report of the selected target and night, its optics advice, the shown frame entry
    // and the target's observing plan (viewmodels/NightReportViewModel.h).
    Q_PROPERTY(halvora::app::NightReportViewModel* Report READ ReportModel CONSTANT)

public:
    // A text progress that calls back at once on the reporting thread, with no hop to the UI
    // thread: a caller that keeps the last message needs it before the work returns.
    class Relay {
    public:
        explicit Relay(std::function<void(const QString&)> callback) : callback_(std::move(callback)) {}
        void Report(const QString& text) const {
            if (callback_) callback_(text);
        }
        void operator()(const QString& text) const { Report(text); }

    private:
        std::function<void(const QString&)> callback_;
    };

    explicit MainViewModel(QObject* parent = nullptr);
    ~MainViewModel() override;

    // ---- properties ----
    QString FolderPath() const { return folderPath_; }
    void SetFolderPath(const QString& value);
    using ShellViewModel::SetStatus;
    // The one way to set the status line: the text (one sentence) and whether it is an error.
    void SetStatus(const QString& text, bool isError) override;
    bool IsError() const { return isError_; }
    QColor StatusBrush() const;
    double Progress() const { return progress_; }
    bool IsRunning() const { return isRunning_; }
    bool IsListing() const { return isListing_; }
    bool IsCancelling() const { return isCancelling_; }
    bool IsRejudging() const { return isRejudging_; }
    bool IsBusy() const override { return isRunning_ || isRejudging_; }
    bool ShowPercent() const { return isRunning_ && !isListing_; }
    QString ScanHeadline() const { return scanHeadline_; }
    QString ScanDetail() const { return scanDetail_; }
    bool HasResults() const { return hasResults_; }
    bool ShowEmptyPlaceholder() const;
    bool ShowFramesPane() const;
    bool IsDirty() const { return isDirty_; }
    QString ResultSummary() const { return resultSummary_; }
    int FrameCount() const { return frameCount_; }
    int GoodCount() const { return goodCount_; }
    int BadCount() const { return badCount_; }
    bool ScanSubfolders() const { return scanSubfolders_; }
    void SetScanSubfolders(bool value);
    bool CalculateMetrics() const { return calculateMetrics_; }
    void SetCalculateMetrics(bool value);
    int SortIndex() const { return sortIndex_; }
    void SetSortIndex(int value);
    bool SortDescending() const { return sortDescending_; }
    void SetSortDescending(bool value);
    int VerdictFilter() const { return verdictFilter_; }
    bool FilterAll() const { return verdictFilter_ == 0; }
    bool FilterGood() const { return verdictFilter_ == 1; }
    bool FilterRejected() const { return verdictFilter_ == 2; }
    void SetVerdictFilter(int value);
    QString NameFilter() const { return nameFilter_; }
    void SetNameFilter(const QString& value);
    bool ViewerMode() const { return viewerMode_; }
    void SetViewerMode(bool value);
    int ViewMode() const { return viewMode_; }
    bool IsSingleView() const { return viewMode_ == 0; }
    bool IsGridView() const { return viewMode_ == 1; }
    bool IsTableView() const { return viewMode_ == 2; }
    bool IsReportView() const { return viewMode_ == 3; }
    bool IsSummaryView() const { return viewMode_ == 4; }
    bool IsMosaicsView() const { return viewMode_ == 5; }
    bool IsAnnotateView() const { return viewMode_ == 6; }
    bool IsStacksView() const { return viewMode_ == 7; }
    bool IsProjectsView() const { return viewMode_ == 8; }
    bool IsLibraryView() const { return viewMode_ >= 5 && viewMode_ <= 8; }
    void SetViewMode(int value);
    QString SelectedName() const { return selectedRow_ ? selectedRow_->Name() : QString(); }
    QString ListCommon() const { return listCommon_; }
    bool HasListCommon() const { return !listCommon_.isEmpty(); }
    int SessionCount() const { return int(sessionGroups_.size()); }
    QStringList SortLabels() const;
    FrameRowsModel* Rows() { return &rows_; }
    SheetRowsModel* SheetRows() { return &sheetRows_; }
    int SheetColumns() const { return sheetColumns_; }
    // Below 2 gives one tile a line.
    void SetSheetColumns(int value);
    // One rebuild of the sheet's lines per dispatcher pass, and only while the grid view shows.
    void ScheduleSheet();
    void BuildSheet();
    // The sheet line that holds the shown row, or -1.
    int SheetLineOf(const FrameRow* row) const;
    bool CanClearScan() const { return !isRunning_ && hasResults_; }

    PublishViewModel* Publish() const { return publish_; }
    FrameMoves* Moves();
    FolderPickerViewModel* FolderPicker();
    // Shows the folder picker, listing its saved root when nothing is listed yet; false when it
    // has neither folders nor a root that exists (the view then asks for one).
    Q_INVOKABLE bool OpenFolderPicker();
    // The frame viewer, the loader's and the playback's caches (MainViewModelFrameImages.cpp).
    FrameViewer* Viewer() const;
    void ClearImageCaches();
    std::optional<double> DefaultOf(const QString& name) const override;
    // Takes rows out of the results and brings counts, sessions and the selection up to date.
    void TakeOutRows(const std::vector<std::shared_ptr<FrameRow>>& rows);
    // Verdicts by hand (MainViewModelReview.cpp): "good", "bad" or none (back to automatic) for the
    // row, or for every selected row when it is one of several selected.
    void SetManualVerdict(const std::shared_ptr<FrameRow>& row, const std::optional<std::string>& verdict);
    Q_INVOKABLE void ApproveFrame();
    Q_INVOKABLE void RejectFrame();
    Q_INVOKABLE void ClearFrameVerdict();
    bool IsManual(const FrameRow& row) const;
    void SetSelectedRows(std::vector<std::shared_ptr<FrameRow>> rows);
    const std::vector<std::shared_ptr<FrameRow>>& SelectedRows() const override { return selectedRows_; }

    // ---- stacking (MainViewModelHosts.cpp; the stacking view model holds the state) ----
    StackingViewModel* StackingModel() const { return stackingModel_; }
    // The stacking view model's stack store (none without a scan store) and session.
    StackStore* Stacks();
    StackingSession& Stacking();
    bool StackShown() const;
    // The stacking view model's stack dialog (its run, masters and build-up are the stacking view
    // model's).
    StackDialogViewModel* StackDialog();
    // ---- measuring frames where they stand (MainViewModelStackMeasure.cpp) ----
    // Measures `paths` in parallel (stored scan results reused, solved too with `solve`), puts the
    // results into their rows, selects `select` and judges the frames again. `completed` ends false
    // when `stop` cut it short; what was measured by then is still applied.
    Async MeasureInPlaceAsync(std::vector<std::string> paths, std::string select, std::function<void(int)> progress,
                              std::stop_token stop, bool solve, std::shared_ptr<bool> completed);
    // Before a stack of chosen or matched frames: measures those not measured yet, with progress in
    // the dialog and its Cancel. `goOn` ends false when the run must stop (the problem line says why).
    Async MeasureStackFramesAsync(std::shared_ptr<bool> goOn);
    // Shows the session's first measured usable row (MainViewModelRailMenu.cpp); false when it
    // has no light frame to stack.
    bool SelectSessionToStack(const std::shared_ptr<SessionGroup>& session);
    // The rail menu's stack entries (MainViewModelRailMenu.cpp), nothing while a stack runs: the
    // node becomes the selected line and the session's first measured usable row the selected
    // row, then the stack dialog opens with the set (none: good frames when that row is measured,
    // else matched frames). Joined nights pass their group along.
    void OpenStackForSession(RailNode* node, std::shared_ptr<SessionGroup> session, std::optional<int> set);
    void OpenStackForNights(RailNode* node, std::shared_ptr<SessionGroup> nights, int set);
    // The store holds the good-frames stack of these joined nights.
    bool HasNightsStack(const SessionGroup& nights);

    // The editor hand-off (a child object).
    EditorHandOff* EditorHandOffModel() const { return editorHandOff_; }
    QObject* Annotate() const { return annotate_; }
    bool ShowMosaicAndOpenWith() const { return !viewerMode_; }
    // The Mosaic Stitcher's panel sources from the scan (MainViewModelMosaicSources.cpp).
    std::vector<MosaicSourceChoice> GetMosaicSourceChoices();
    // The roads behind those choices: a filter stack or a colour picture made on the UI thread
    // while the stitcher's worker waits.
    MosaicChoiceMakers MosaicChoiceRoads();
    // The stacks a target's workflows still have to make, one row each for the workflow masters
    // window (MainViewModelWorkflows.cpp); empty without a target, sources or store.
    std::vector<WorkflowStackRow> WorkflowStacksToMake(const QString& target, bool restack, const QStringList& panelTargets);

    // Open with and the FITS-viewer row (a child object).
    OpenWithViewModel* OpenWithModel() const { return openWithModel_; }
    // Whether the full-resolution display is on (previews then keep every pixel).
    bool FullResolutionDisplay() const;
    QString AboutVersion() const { return QStringLiteral("Version ") + Version(); }

    // The joined nights' good-frames stack shown from the rail (MainViewModelRailMenu.cpp).
    Async ShowNightsStackAsync(RailNode* node, std::shared_ptr<SessionGroup> group);

    // ---- colour pictures from filter stacks (MainViewModelColour.cpp) ----
    // The colour pictures the stored filter stacks allow, by name; the one on screen marked.
    std::vector<ReadyColourOption> ColourPicturesReady();
    bool HasCameraFrames(const std::vector<std::shared_ptr<SessionGroup>>& sessions);
    // Keeps the workflow masters window's frame sets (settings) and filter types (scan store).
    void RememberFilterTypes(const std::vector<FilterTypeChoice>& rows, const std::vector<std::string>& joinedTargets);
    // The remembered filter types of colour cameras; none without a scan store.
    FilterTypeStore* FilterTypes();
    std::vector<ColourPictureOption> ColourOptionsForSelected();
    bool HasColourOptions();
    // Workflows for a target (MainViewModelWorkflows.cpp): offered at all, the target's sources
    // (the named target, else the first panel target, else the selected row's), and one line per
    // stored stack they would use. Joined target names take several targets as one.
    bool HasWorkflows();
    // Re-announces HasWorkflows whenever the selection, the sessions, a scan or a stack run change.
    void ConnectWorkflowOffer();
    std::optional<WorkflowSources> WorkflowSourcesOf(const QString& target, const QStringList& panelTargets);
    QStringList ExistingWorkflowStacks(const QString& target, const QStringList& panelTargets);
    void SetJoinedTargetNames(std::vector<std::string> names);
    // The remembered filter types with the joined target names: what every session's role and
    // dual-band kind is read with (colour options, the rail menu, camera frames, workflows).
    FilterTypeRules WorkflowRules();
    // The setup the workflow window opens for the target (as WorkflowSourcesOf finds it): the
    // suggested recipes, whose inputs make or reuse the target's stacks as they run (with restack,
    // each is made again once; `masters` by role letter), the workflow folder and its stack files;
    // null after the status line says why (MainViewModelWorkflowInputs.cpp).
    std::shared_ptr<engine::workflow::WorkflowSetup> PrepareWorkflows(const QString& target, bool restack,
                                                                      std::optional<MastersByRole> masters,
                                                                      const QStringList& panelTargets);
    // The group's stored stack of its remembered frame set (capped to `cap` frames when above 0),
    // stacked first when missing, outdated, or its role is among `restack` (then taken out of it).
    // Fails with a sentence; cancelled by `caller`, CancelStack or Escape (MainViewModelWorkflows.cpp).
    Async EnsureFilterStackAsync(std::shared_ptr<SessionGroup> group, char role,
                                 std::function<void(const QString&)> progress, std::stop_token caller,
                                 std::shared_ptr<std::set<char>> restack, std::optional<ChosenMasters> masters, int cap,
                                 std::shared_ptr<std::optional<StackEntry>> result);
    // Marks a stack as running under a fresh cancellation that CancelStack and Escape use and that
    // `caller`'s stop also reaches (through `relay`, which must outlive the run); its token.
    using StopRelay = std::optional<std::stop_callback<std::function<void()>>>;
    // What a memory trim after a stack or a colour picture waits for: no scan and no stack running
    // (asked on the thread pool when the trim's delay is over).
    std::function<bool()> NoScanOrStackRunning() const;
    std::stop_token BeginStackRun(std::stop_token caller, StopRelay& relay);
    // Escape while a colour picture is made: asks it to stop; false when none is being made.
    bool CancelColourPicture();
    void DisplayColour(const QImage& bitmap, const std::optional<engine::solve::PlateSolution>& solution,
                       const QString& caption);
    Async RedrawColourAsync();
    Async MakeColourPictureAsync(ColourPictureOption option);
    // Reuses or makes each filter stack, lines them up on the anchor and combines them; the picture
    // (or none when refused, cancelled or failed, each told in the status line) lands in `result`.
    // Stored stacks are not reused for the roles in `remake` (each role made here is taken out of
    // it); `masters` chosen by hand win over the library's; `matched` caps each role's frames; a
    // role missing from `sets` takes the good frames (all frames for an all-frames option);
    // `catalogue`, when given, balances the colour on the catalogue stars of the anchor's sky.
    Async BuildColourPictureAsync(ColourPictureOption option, bool show, std::stop_token cancellation,
                                  std::shared_ptr<std::set<char>> remake, std::optional<MastersByRole> masters,
                                  std::map<char, int> matched, std::function<void(const QString&)> progress,
                                  std::optional<std::map<char, int>> sets,
                                  std::shared_ptr<std::shared_ptr<const ColourPicture>> result,
                                  engine::stacking::StackFiles::CatalogueFactory catalogue = {});
    Async SaveColourAsync(std::shared_ptr<const ColourPicture> picture, QString path);
    // The stack panel's colour choices for the selected frame's target: {Name, Detail, HasRejected}.
    Q_INVOKABLE QVariantList ColourOptionItems();
    Q_INVOKABLE void MakeColourPicture(int index, bool allFrames);

    // ---- stored-scan upkeep (a child object, ScanUpkeepViewModel.h) ----
    ScanUpkeepViewModel* UpkeepModel() const { return upkeepModel_; }

    // ---- the summary view (SummaryViewModel.h; its window in MainViewModelHosts.cpp) ----
    SummaryViewModel* SummaryModel() const { return summaryModel_; }
    // Whether a light row passes the summary focus (and the rail's node) into the shown rows.
    bool Admits(const FrameRow& row) const;

    // ---- the navigation rail (RailViewModel.h; MainViewModelRailMenu.cpp makes it) ----
    RailViewModel* RailModel() const { return railModel_; }

    // ---- the screening rules (app/screening/ScreeningRulesViewModel.h) ----
    ScreeningRulesViewModel* RulesModel() const { return rules_; }

    // ---- notices (a child object, NoticesViewModel.h) ----
    NoticesViewModel* NoticesModel() const { return noticesModel_; }

    // The confirmation dialog (a child object); features ask through it as a `Confirmer`.
    ConfirmViewModel* ConfirmationModel() const { return confirmation_; }

    // ---- the selected frame's reasons and the thumbnails (MainViewModelFrameImages.cpp) ----
    QString SelectedReasons() const;
    bool HasSelectedReasons() const { return !SelectedReasons().trimmed().isEmpty(); }
    QString SelectedReasonsBrief() const;
    QString SelectedReasonsFull() const;
    QString SelectedWarningsBrief() const;
    QString SelectedWarningsFull() const;
    // Announces the reason texts again: the selection changed or a verdict pass rewrote them.
    void UpdateSelectedReasons();
    bool SessionStretch() const;
    void SetSessionStretch(bool value);
    bool SheetDetail() const;
    void SetSheetDetail(bool value);
    void SetStretch(const QString& word) { SetSessionStretch(word == QStringLiteral("session")); }
    void SetSheetContent(const QString& word) { SetSheetDetail(word == QStringLiteral("detail")); }
    Command* SetStretchCommand();
    Command* SetSheetContentCommand();

    // The panels over the window and the welcome card (a child object, made with the view model).
    PanelsViewModel* PanelsModel() const { return panelsModel_; }

    // Scoring the selected frame with the network model (a child object).
    AiScoreViewModel* AiScoreModel() const { return aiScoreModel_; }

    // ---- opened files (MainViewModelOpenFiles.cpp) ----
    // A TIFF opens in the editor, pictures as pictures, frames in the viewer with their folder.
    void OpenFilesAsync(const QStringList& paths) override;
    // The row whose frame is at `path`, if the results hold it.
    std::shared_ptr<FrameRow> RowOf(const std::string& path) const;
    // How a TIFF reaches the editor (the program sets it); pictures open as frames unless a
    // stand-in takes them.
    void SetFileOpeners(std::function<void(const QString&)> openTiffInEditor,
                        std::function<void(const QStringList&)> openPictures);
    // Ordinary pictures opened like frames: read, measured and solved, at most 60 of them
    // (MainViewModelOpenFiles.cpp).
    Async OpenPicturesAsync(QStringList paths);
    // The star database, opened as the window starts, downloaded or installed from a file (a
    // child object).
    StarDatabaseViewModel* StarDatabaseModel() const { return starDatabaseModel_; }
    // Solving, the sky overlay's data and the ".wcs" file (a child object, SkyViewModel.h).
    SkyViewModel* SkyModel() const { return skyModel_; }

    // ---- commands (made on first read, then kept) ----
    Command* AnalyseCommand();
    Command* RescanCommand();
    Command* LoadStoredScansCommand();
    Command* CancelCommand();
    Command* ClearScanCommand();
    Command* ApproveFrameCommand();
    Command* RejectFrameCommand();
    Command* ClearFrameVerdictCommand();
    Command* SetFilterCommand();
    Command* SetViewCommand();
    Command* SetLibraryStackFilterCommand();
    Command* SetStartGalleryCommand();
    Command* OpenRecentStackCommand();

    // ---- library and start page ----
    // The My Stacks segment ("all", "temporary", "saved"), for the page that lists the stacks.
    void SetLibraryStackFilter(const QString& word);
    // "stacks" shows the recent stacks in the start page's gallery, anything else its projects.
    void SetStartGallery(const QString& word);
    // Shows a recent-stack card's stack on its own; a card whose file is gone leaves the store and
    // the cards are asked for again. Not a card (or none): nothing.
    Async OpenRecentStackAsync(QObject* card);
    // With the scan store open, temporary stacks beyond the kept number or older than a month
    // go at start.
    void SetCache(std::unique_ptr<ScanCache> cache) override;
    // The number of temporary stacks to keep changed: the others go and the cards are read again.
    Q_INVOKABLE void ApplyKeptRecentStacks();

    // ---- scanning ----
    Async ScanAsync(bool measure, bool clearWhenDifferent);
    Async AnalyseAsync();
    Async RescanAsync();
    Async LoadStoredScansAsync();
    Async LoadRigHistoryAsync();
    bool ScanChosenFolders();
    // Folder choices: the picker's folders, the recent-folders menu (MainViewModelFolders.cpp).
    void ApplyPickedFolders(const std::vector<std::string>& picked);
    Q_INVOKABLE void ApplyPickedFolderUrls(const QList<QUrl>& picked);
    RecentFoldersModel* RecentFolders() { return &recentFolders_; }
    bool HasRecentFolders() const { return recentFolders_.Count() > 0; }
    Q_INVOKABLE void RefreshRecentFolders();
    Q_INVOKABLE void OpenRecent(halvora::app::RecentFolderItem* item);
    // ---- the night report and the target's plan (MainViewModelHosts.cpp; the report view
    // model holds the state) ----
    NightReportViewModel* ReportModel() const { return reportModel_; }
    Q_INVOKABLE void ForgetRecent(halvora::app::RecentFolderItem* item);
    void Cancel();
    void ClearScan();
    void ClearResults();
    void Closing() override;
    // Whether the program is the system's FITS viewer may have been changed outside it.
    void WindowActivated() override;

    // ---- order and filter ----
    enum SortKey { Name = 0, Verdict, Trailing, Angle, Fwhm, Stars, CloudGlow, Altitude, Reasons, AiScore,
                   CaptureTime, FilterThenTime, TargetFilterTime, Exposure };
    int Sort() const;
    // Viewer choice i sorts by key ViewerSortKeys[i] (MainViewModelViewerSort.cpp).
    static constexpr int ViewerSortKeys[8] = {CaptureTime, Name, FilterThenTime, TargetFilterTime, Exposure, Altitude, Fwhm, Stars};
    int ViewerSortIndex() const { return viewerSortIndex_; }
    void SetViewerSortIndex(int value);
    QStringList ViewerSortLabels() const;
    int ActiveSortIndex() const;
    int CompareRows(const FrameRow& a, const FrameRow& b) const;
    Q_INVOKABLE void SetSort(int key, bool descending);
    Q_INVOKABLE void SetFilter(const QString& verdict);
    // The folder dialog's choice becomes the folder list.
    Q_INVOKABLE void ChooseFolder(const QUrl& folder) { SetFolderPath(folder.toLocalFile()); }
    Q_INVOKABLE void SetView(const QString& name);
    void ApplyFilter();
    void DrainPending();
    std::optional<std::string> CurrentVerdict() const;
    const std::vector<std::shared_ptr<FrameRow>>& AllRows() const override { return allRows_; }
    // The folders the last scan started from; moved frames keep their place below them.
    const std::set<std::string>& ScannedRoots() const { return scannedRoots_; }
    std::shared_ptr<FrameRow> SelectedRow() const override { return selectedRow_; }
    void SetSelectedRow(std::shared_ptr<FrameRow> row);

    // ---- verdict passes ----
    void Rejudge();
    QFuture<void> RefreshVerdicts();
    // Copies of the judged fields, taken by the pass when it has finished.
    using PassOutcome = std::vector<std::pair<engine::FramePtr, FrameRow::Judged>>;
    void ShowVerdicts(const PassOutcome& outcome);
    // The same a slice of rows at a time, yielding in between (the end of a scan).
    Async ShowVerdictsInSteps(PassOutcome outcome);

    // ---- status ----
    void UpdateScanStatus(int done, int total);

    // ---- sessions and targets ----
    const std::vector<std::shared_ptr<SessionGroup>>& SessionGroups() const override { return sessionGroups_; }
    std::string SessionKeyOf(const FrameRow& row) const;
    void RebuildSessions();
    void RebuildTargets();
    void ApplyTargets();

    // A worker's result for the current or an earlier scan (tests put results in this way too).
    void Enqueue(engine::FramePtr result, int generation) { pendingResults_.push({std::move(result), generation}); }
    int ScanGeneration() const { return scanGeneration_; }

    // Tests: the serial executor of verdict passes, and how many passes ran.
    int PassesRun() const { return passesRun_.load(); }
    int FilterPasses() const { return filterPasses_; }
    static constexpr int kDrainBatch = 250;
    static constexpr int kDrainIntervalMs = 120;

signals:
    // Announcements to the pages that hold the library's and start page's lists (they sit above the
    // view models): a segment or gallery chosen, and the recent-stack cards to be read again.
    void LibraryStackFilterChosen(const QString& word);
    void StartGalleryChosen(const QString& word);
    void RecentStacksWanted();
    void SheetColumnsChanged();
    void FolderPathChanged();
    void IsErrorChanged();
    void StatusBrushChanged();
    void ProgressChanged();
    void IsRunningChanged();
    void IsListingChanged();
    void IsCancellingChanged();
    void IsRejudgingChanged();
    void IsBusyChanged();
    void ShowPercentChanged();
    void ScanHeadlineChanged();
    void ScanDetailChanged();
    void HasResultsChanged();
    void ShowEmptyPlaceholderChanged();
    void ShowFramesPaneChanged();
    void IsDirtyChanged();
    void ResultSummaryChanged();
    void FrameCountChanged();
    void GoodCountChanged();
    void BadCountChanged();
    void ScanSubfoldersChanged();
    void CalculateMetricsChanged();
    void SortIndexChanged();
    void SortDescendingChanged();
    void VerdictFilterChanged();
    void NameFilterChanged();
    void ViewerModeChanged();
    void ViewModeChanged();
    void SelectedRowChanged();
    void ListCommonChanged();
    void SessionsChanged();
    void ViewerSortIndexChanged();
    void ActiveSortIndexChanged();
    void HasRecentFoldersChanged();
    void HasWorkflowsChanged();
    void SelectedReasonsChanged();
    void SessionStretchChanged();
    void SheetDetailChanged();
    // Opened files that the views should select in the frame table.
    void FilesPicked(const QStringList& paths);
    // A scan was asked to stop (internal: wakes the scan road's waits).
    void ScanCancelRequested();

protected:
    // The posted sheet rebuild.
    void customEvent(QEvent* event) override;

private:
    using Self = MainViewModel;
    struct ScanRun;
    struct Prepared;

    // Temporary stacks older than this go whatever their number.
    static constexpr double kTemporaryStackDays = 30;
    void PruneTemporaryStacks();
    void SetIsError(bool value);
    void SetProgress(double value);
    void SetIsRunning(bool value);
    void SetIsListing(bool value);
    void SetIsCancelling(bool value);
    void SetIsRejudging(bool value);
    void SetScanHeadline(const QString& value);
    void SetScanDetail(const QString& value);
    void SetHasResults(bool value);
    void SetIsDirty(bool value);
    void SetResultSummary(const QString& value);
    void SetFrameCount(int value);
    void SetGoodCount(int value);
    void SetBadCount(int value);
    void OnIsRunningChanged();
    void OnHasResultsChanged();
    void AnnounceEmptyPlaceholder();
    void AnnounceFramesPane();
    void OnViewerSortIndexChanged();
    void OnViewerModeChanged();
    void OnSortChanged();
    void OnVerdictFilterChanged();

    void Stop(const QString& text, bool isError);
    // Shows a step of the scan's end in the scan bar; the caller then yields so it is drawn.
    void Phase(const QString& headline, const QString& detail);
    Async ScanBody(bool measure, bool clearWhenDifferent);
    void InsertRow(const engine::FramePtr& result);
    int SortedIndex(const std::shared_ptr<FrameRow>& row) const;
    int SortedIndexByPath(const std::shared_ptr<FrameRow>& row) const;
    void RemoveRows(const std::vector<std::shared_ptr<FrameRow>>& rows);
    void ShowScanProgress();
    void UpdateListCommon();
    void RememberRecent(const std::string& folders, bool subfolders, int frames);
    void SelectAfterScan();
    QString UnsavedScanNote(const ScanRun& run) const;
    QString ScanSummary(const ScanRun& run) const;

    // A pass gathered on the UI thread; its work runs on the serial pass worker.
    std::shared_ptr<Prepared> PrepareVerdicts(const std::vector<engine::FramePtr>* changed = nullptr);
    QFuture<PassOutcome> RunPass(std::shared_ptr<Prepared> pass);
    Async StreamJudgeAsync(int generation);
    Async RejudgeAsync();
    void ShowVerdictCounts();

    Command* MakeCommand(std::unique_ptr<Command>& slot, Command::Handler handler, Command::Predicate can = {});
    Command* MakeAsyncCommand(std::unique_ptr<Command>& slot, std::function<Async()> handler);

    // state
    QString folderPath_;
    bool isError_ = false;
    double progress_ = 0;
    bool isRunning_ = false, isListing_ = false, isCancelling_ = false, isRejudging_ = false;
    // isRunning_ for work on the thread pool, which may ask after the view model is gone.
    std::shared_ptr<std::atomic<bool>> scanRunning_ = std::make_shared<std::atomic<bool>>(false);
    QString scanHeadline_, scanDetail_;
    bool hasResults_ = false, isDirty_ = false;
    QString resultSummary_;
    int frameCount_ = 0, goodCount_ = 0, badCount_ = 0;
    bool scanSubfolders_ = true;
    bool calculateMetrics_ = false;
    int sortIndex_ = 0;
    int viewerSortIndex_ = 0;
    bool sortDescending_ = false;
    bool sortGuard_ = false;
    int verdictFilter_ = 0;
    QString nameFilter_;
    bool viewerMode_ = false;
    int viewMode_ = 0;
    QString listCommon_;
    int filterPasses_ = 0;

    std::vector<std::shared_ptr<FrameRow>> allRows_;
    FrameRowsModel rows_;
    SheetRowsModel sheetRows_;
    int sheetColumns_ = 4;
    bool sheetPending_ = false;
    std::shared_ptr<FrameRow> selectedRow_;
    std::vector<std::shared_ptr<SessionGroup>> sessionGroups_;
    std::vector<std::pair<std::string, QString>> targetMappings_;
    std::vector<engine::FramePtr> rigHistory_;
    RecentFoldersModel recentFolders_;

    tbb::concurrent_queue<std::pair<engine::FramePtr, int>> pendingResults_;
    std::shared_ptr<FrameScan::Counters> counters_ = std::make_shared<FrameScan::Counters>();
    int scanGeneration_ = 0;
    int received_ = 0, notLight_ = 0, total_ = 0, doneSnapshot_ = 0, reusedSnapshot_ = 0;
    std::unique_ptr<QTimer> drainTimer_;
    std::deque<std::pair<int, std::chrono::steady_clock::time_point>> rateWindow_;
    std::chrono::steady_clock::time_point scanStart_;
    std::chrono::steady_clock::time_point lastStreamJudge_{};
    double streamGapMs_ = 400;
    std::stop_source scanCancel_;
    bool hasScanCancel_ = false;
    std::set<std::string> scannedRoots_;
    std::string lastScanKey_;
    bool lastSubfolders_ = false;
    bool forceFresh_ = false;

    // The scan worker of the last scan (a new scan's loop waits for it), the running passes.
    QThreadPool scanPool_;
    QThreadPool passPool_;
    QFuture<void> scanWorker_;
    QFuture<void> streamJudgeTask_;
    bool streamJudging_ = false;
    QFuture<void> rejudgeTask_;
    bool rejudgeRequested_ = false;
    std::atomic<int> passesRun_{0};

    std::unique_ptr<Command> analyse_, rescan_, loadStored_, cancel_, clearScan_, setFilter_, setView_;
    // The star database, a child object (MainViewModelHosts.cpp).
    class MainStarDatabaseHost;  // the window as the star database sees it
    StarDatabaseViewModel* MakeStarDatabaseModel();
    StarDatabaseViewModel* starDatabaseModel_ = MakeStarDatabaseModel();

    FrameMoves* moves_ = nullptr;  // a child object, made on first read
    class MainMovesWindow;  // the window as the move dialog sees it
    FolderPickerViewModel* folderPicker_ = nullptr;  // a child object, made on first read
    ManualVerdictMap manualVerdicts_;
    std::vector<std::shared_ptr<FrameRow>> selectedRows_;
    Async ManualPassAsync(std::vector<engine::FramePtr> changed);
    Async OpenFilesRoad(QStringList paths);
    std::string pathToSelect_;  // an opened file whose row is selected as soon as the scan lists it
    std::function<void(const QString&)> openTiffInEditor_;
    std::function<void(const QStringList&)> openPictures_;

    PublishViewModel* MakePublish();
    PublishViewModel* publish_ = MakePublish();  // a child object
    ConfirmViewModel* MakeConfirmation();
    ConfirmViewModel* confirmation_ = MakeConfirmation();  // a child object

    void OpenStores();
    // The stacking view model (a child object) and its session, which parts of this class still
    // read; made with the view model.
    std::shared_ptr<StackingSession> stacking_;
    class MainStackingWindow;  // the window as the stacking view model sees it
    StackingViewModel* MakeStackingModel();
    StackingViewModel* stackingModel_ = MakeStackingModel();
    // Stored stacks on screen and their comparison, kept by the stacking view model
    // (MainViewModelStoredStacks.cpp, MainViewModelCompare.cpp); made on first use.
    StoredStackState& Stored();
    StoredStackState* StoredIfMade() const;
    // Tests put the scan's display states in place without running a scan.
    friend struct MainViewModelTestAccess;

    // The frame inspector: the row pictures' loader and the viewer's state (MainViewModelFrameImages.cpp).
    struct Inspector;
    class MainViewerHost;  // the window as the frame viewer sees it
    std::shared_ptr<Inspector> MakeInspector();
    std::shared_ptr<Inspector> inspector_ = MakeInspector();

    // Stored-scan upkeep (a child object; its workers end before the scan cache goes) and the
    // window as it sees it (MainViewModelHosts.cpp).
    class MainUpkeepHost;
    ScanUpkeepViewModel* MakeUpkeepModel();
    ScanUpkeepViewModel* upkeepModel_ = MakeUpkeepModel();

    // The summary view model (a child object) and the window it sees.
    class MainSummaryWindow;
    SummaryViewModel* MakeSummaryModel();
    SummaryViewModel* summaryModel_ = MakeSummaryModel();
    void OnViewModeChanged();

    // The navigation rail, a child object, and the window it sees (MainViewModelRailMenu.cpp).
    class MainRailWindow;
    RailViewModel* MakeRailModel();
    RailViewModel* railModel_ = MakeRailModel();
    // The rail's node changed: a focus opened from the summary ends and the rows are filtered again.
    void OnRailSelectionChanged();
    std::vector<std::string> joinedTargetNames_;  // the workflows' joined targets (SetJoinedTargetNames)

    // The screening rules (a child object, made in the constructor) and the window as they see it
    // (MainViewModelHosts.cpp).
    class MainRulesHost;
    ScreeningRulesViewModel* MakeRules();
    ScreeningRulesViewModel* rules_ = nullptr;

    // The night report's view model (a child object) and the window as it sees it.
    class MainReportHost;
    NightReportViewModel* MakeReportModel();
    NightReportViewModel* reportModel_ = MakeReportModel();
    // The scan's notices (a child object) and the window as they see it (MainViewModelHosts.cpp).
    class MainNoticesHost;
    NoticesViewModel* MakeNoticesModel();
    NoticesViewModel* noticesModel_ = MakeNoticesModel();

    // The panels over the window (a child object) and the window they see (MainViewModelFrameImages.cpp).
    class MainPanelsWindow;
    PanelsViewModel* MakePanelsModel();
    PanelsViewModel* panelsModel_ = MakePanelsModel();
    // The thumbnails' commands, and the reason texts following the selection, wired as the view
    // model is made (MainViewModelFrameImages.cpp).
    std::unique_ptr<Command> setStretch_, setSheetContent_;
    std::unique_ptr<Command> approveFrame_, rejectFrame_, clearFrameVerdict_;
    std::unique_ptr<Command> setLibraryStackFilter_, setStartGallery_, openRecentStack_;
    bool WireSelectedReasons();
    bool reasonsWired_ = WireSelectedReasons();

    // Network scoring, a child object (MainViewModelHosts.cpp).
    class MainAiScoreHost;  // the window as network scoring sees it
    AiScoreViewModel* MakeAiScoreModel();
    AiScoreViewModel* aiScoreModel_ = MakeAiScoreModel();

    // "Open with" and the FITS-viewer row, a child object (MainViewModelHosts.cpp).
    class MainOpenWithHost;  // the window as "Open with" sees it
    OpenWithViewModel* MakeOpenWithModel();
    OpenWithViewModel* openWithModel_ = MakeOpenWithModel();
    // The sky, a child object (MainViewModelHosts.cpp).
    class MainSkyHost;  // the window as the sky sees it
    SkyViewModel* MakeSkyModel();
    SkyViewModel* skyModel_ = MakeSkyModel();
    // The editor hand-off, a child object made last (MainViewModelHosts.cpp).
    class MainEditorHost;  // the window as the editor hand-off sees it
    EditorHandOff* MakeEditorHandOff();
    EditorHandOff* editorHandOff_ = MakeEditorHandOff();
    QObject* annotate_ = MakeAnnotateTool(this);
};

}  // namespace halvora::app
