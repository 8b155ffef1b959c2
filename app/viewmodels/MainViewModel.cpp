/*
 * Takes scanned frames from the workers into the frame table and keeps verdicts, order, filter,
 * sessions and targets in step with them. DrainPending feeds InsertRow, which places a row in
 * allRows_ by path and in the shown rows_ by the chosen sort. A verdict pass is gathered by
 * PrepareVerdicts on the UI thread, judged by RunPass on one worker thread and written back to the
 * rows by ShowVerdicts or ShowVerdictsInSteps. scanGeneration_ tells results of the current scan
 * from earlier ones, and filterPasses_ tells whether the table was refilled in the meantime.
 */
#include "viewmodels/MainViewModel.h"
#include "viewmodels/VerdictPassHook.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/NoticesViewModel.h"
#include "viewmodels/ScanUpkeepViewModel.h"
#include "viewmodels/TimeLeft.h"
#include "viewmodels/UserNumbers.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainModelFactory.h"
#include "viewmodels/NightReportViewModel.h"
#include "viewmodels/SummaryViewModel.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/OpenableStack.h"
#include "app/stacking/StackingViewModel.h"

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <map>
#include <unordered_map>

#include <QtConcurrent/QtConcurrentRun>

#include "base/AppSettings.h"
#include "catalog/PlateSolving.h"
#include "core/Invariant.h"
#include "core/NanOrder.h"
#include "core/NumberFormat.h"
#include "measure/SessionRules.h"
#include "screening/ProfileItem.h"
#include "screening/ScreeningRulesViewModel.h"
#include "shell/FilterColours.h"
#include "shell/NightVision.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "shell/UiContinuation.h"
#include "sync/PublishViewModel.h"

namespace halvora::app {

using engine::FramePtr;
using engine::FrameResult;
using engine::SessionRules;
using engine::core::NumberFormat;

// The pass gathered on the UI thread: settings, the light results it judges and the history.
struct MainViewModel::Prepared {
    engine::RuleSettings Settings;
    std::vector<FramePtr> Judged;
    // Passed to the session rules beside the judged frames; the outcome of the pass has no entry
    // for these.
    std::vector<FramePtr> History;
    ManualVerdictMap Manual;  // laid over the automatic verdicts
};

MainViewModel::MainViewModel(QObject* parent) : ShellViewModel(parent), rows_(this) {
    // One thread per pool makes its jobs run one after another, in the order they were started.
    scanPool_.setMaxThreadCount(1);
    passPool_.setMaxThreadCount(1);
    AppSettings& settings = AppSettings::Current();
    // Written to the field and not through the setter, which would save the settings again.
    calculateMetrics_ = settings.CalculateMetrics;
    rules_ = MakeRules();
    ShellViewModel::SetStatus(QStringLiteral("Choose a folder and press Scan."));
    // A setting that app.json could not give back is said once, in place of the greeting.
    if (const std::string& notice = AppSettings::CurrentLoadReport().Notice; !notice.empty())
        SetStatus(QString::fromStdString(notice), true);
    RefreshRecentFolders();
    // The stored scans of LoadStoredScansAtStart load in SetCache: the program opens the scan
    // cache after making this model.
    starDatabaseModel_->LoadStarDatabase();
    ConnectWorkflowOffer();
    // What screening's readers listen to: the table's rows and the busy state.
    ScreeningEvents* events = &Events();
    // The loop works for these two signals because their parameters are the same. The others have
    // different signatures and need a connect of their own.
    for (auto signal : {&FrameRowsModel::rowsInserted, &FrameRowsModel::rowsRemoved})
        connect(&rows_, signal, events, &ScreeningEvents::RowsChanged);
    connect(&rows_, &FrameRowsModel::modelReset, events, &ScreeningEvents::RowsChanged);
    // SelectionChanged has two sources: this signal for the one selected row, and SetSelectedRows
    // for the set of marked rows.
    connect(this, &MainViewModel::SelectedRowChanged, events, &ScreeningEvents::SelectionChanged);
    // Every change of the shown rows lays the contact sheet out again.
    for (auto signal : {&FrameRowsModel::rowsInserted, &FrameRowsModel::rowsRemoved})
        connect(&rows_, signal, this, [this] { ScheduleSheet(); });
    // The lambdas drop the signals' arguments, since the sheet is laid out for all rows whatever
    // has moved.
    connect(&rows_, &FrameRowsModel::rowsMoved, this, [this] { ScheduleSheet(); });
    connect(&rows_, &FrameRowsModel::modelReset, this, [this] { ScheduleSheet(); });
    connect(&rows_, &FrameRowsModel::layoutChanged, this, [this] { ScheduleSheet(); });
    connect(this, &MainViewModel::IsBusyChanged, events, &ScreeningEvents::BusyChanged);
    // The notice strip also carries the star database's prompt.
    connect(Viewer(), &FrameViewer::HasStarDbPromptChanged, noticesModel_, &NoticesViewModel::AnnounceNotices);
}

MainViewModel::~MainViewModel() {
    // Workers must not outlive what they report to.
    scanCancel_.request_stop();
    // The stop is requested first because waitForDone blocks until the pool's jobs have ended.
    scanPool_.waitForDone();
    // A pass counts itself in passesRun_ through this, so its pool must be empty before the
    // members are destroyed.
    passPool_.waitForDone();
    upkeepModel_->WaitForWorkers();
}

void MainViewModel::WindowActivated() { openWithModel_->RefreshFitsViewerAsync(); }

void MainViewModel::Closing() {
    // Only asks the scan to stop. The waiting is left to the destructor.
    scanCancel_.request_stop();
    ShellViewModel::Closing();
}

ShellViewModel* NewMainViewModel(QObject* parent) { return new MainViewModel(parent); }

void MainViewModel::SetSelectedRows(std::vector<std::shared_ptr<FrameRow>> rows) {
    // Compares the row pointers in order, so the same rows in another order count as a change and
    // are announced.
    if (rows == selectedRows_) return;
    selectedRows_ = std::move(rows);
    emit Events().SelectionChanged();
}

// ---- properties ----

void MainViewModel::SetFolderPath(const QString& value) {
    // Results on screen belong to the old folder once the path really changes, so they are marked
    // dirty. Without results there is nothing to mark.
    if (SetProperty(folderPath_, value, Note<Self>{"FolderPath", &Self::FolderPathChanged}) && hasResults_)
        SetIsDirty(true);
}

void MainViewModel::SetStatus(const QString& text, bool isError) {
    // The base class takes the text; the error flag, which sets the colour, is kept here.
    ShellViewModel::SetStatus(text);
    SetIsError(isError);
}

QColor MainViewModel::StatusBrush() const { return isError_ ? Palette::Bad() : NightVision::Map(QColor(0x8B, 0x94, 0x9E)); }

void MainViewModel::SetIsError(bool value) {
    // StatusBrush is computed from isError_ and has no field of its own, so its change has to be
    // announced along with the flag.
    if (SetProperty(isError_, value, Note<Self>{"IsError", &Self::IsErrorChanged}))
        Raise(Note<Self>{"StatusBrush", &Self::StatusBrushChanged});
}
void MainViewModel::SetProgress(double value) { SetProperty(progress_, value, Note<Self>{"Progress", &Self::ProgressChanged}); }
void MainViewModel::SetIsRunning(bool value) {
    // The shared atomic is set before the property is announced, so whatever reads it during the
    // notifications already finds the new state.
    scanRunning_->store(value);
    SetProperty(isRunning_, value, Note<Self>{"IsRunning", &Self::IsRunningChanged},
                {.Dependents = {{"IsBusy", &Self::IsBusyChanged}, {"ShowPercent", &Self::ShowPercentChanged}},
                 .Changed = &Self::OnIsRunningChanged});
}
void MainViewModel::SetIsListing(bool value) {
    SetProperty(isListing_, value, Note<Self>{"IsListing", &Self::IsListingChanged},
                {.Dependents = {{"ShowPercent", &Self::ShowPercentChanged}}});
}
void MainViewModel::SetIsCancelling(bool value) {
    SetProperty(isCancelling_, value, Note<Self>{"IsCancelling", &Self::IsCancellingChanged});
}
void MainViewModel::SetIsRejudging(bool value) {
    // IsBusy is announced from here as well as from SetIsRunning, so listeners hear of it when
    // either state changes.
    SetProperty(isRejudging_, value, Note<Self>{"IsRejudging", &Self::IsRejudgingChanged},
                {.Dependents = {{"IsBusy", &Self::IsBusyChanged}}});
}
void MainViewModel::SetScanHeadline(const QString& value) {
    SetProperty(scanHeadline_, value, Note<Self>{"ScanHeadline", &Self::ScanHeadlineChanged});
}
void MainViewModel::SetScanDetail(const QString& value) {
    SetProperty(scanDetail_, value, Note<Self>{"ScanDetail", &Self::ScanDetailChanged});
}
void MainViewModel::SetHasResults(bool value) {
    SetProperty(hasResults_, value, Note<Self>{"HasResults", &Self::HasResultsChanged},
                {.Changed = &Self::OnHasResultsChanged});
}
void MainViewModel::SetIsDirty(bool value) { SetProperty(isDirty_, value, Note<Self>{"IsDirty", &Self::IsDirtyChanged}); }
void MainViewModel::SetResultSummary(const QString& value) {
    SetProperty(resultSummary_, value, Note<Self>{"ResultSummary", &Self::ResultSummaryChanged});
}
void MainViewModel::SetFrameCount(int value) { SetProperty(frameCount_, value, Note<Self>{"FrameCount", &Self::FrameCountChanged}); }
void MainViewModel::SetGoodCount(int value) { SetProperty(goodCount_, value, Note<Self>{"GoodCount", &Self::GoodCountChanged}); }
void MainViewModel::SetBadCount(int value) { SetProperty(badCount_, value, Note<Self>{"BadCount", &Self::BadCountChanged}); }
void MainViewModel::SetScanSubfolders(bool value) {
    SetProperty(scanSubfolders_, value, Note<Self>{"ScanSubfolders", &Self::ScanSubfoldersChanged});
}
void MainViewModel::SetCalculateMetrics(bool value) {
    // Setting the value it already has ends here and does not write the settings file.
    if (!SetProperty(calculateMetrics_, value, Note<Self>{"CalculateMetrics", &Self::CalculateMetricsChanged})) return;
    AppSettings::Current().CalculateMetrics = value;
    AppSettings::Current().Save();
}
void MainViewModel::SetSortIndex(int value) {
    SetProperty(sortIndex_, value, Note<Self>{"SortIndex", &Self::SortIndexChanged}, {.Changed = &Self::OnSortChanged});
}
void MainViewModel::SetSortDescending(bool value) {
    SetProperty(sortDescending_, value, Note<Self>{"SortDescending", &Self::SortDescendingChanged},
                {.Changed = &Self::OnSortChanged});
}
void MainViewModel::SetVerdictFilter(int value) {
    SetProperty(verdictFilter_, value, Note<Self>{"VerdictFilter", &Self::VerdictFilterChanged},
                {.Changed = &Self::OnVerdictFilterChanged});
}
void MainViewModel::SetNameFilter(const QString& value) {
    // Shares the hook of the verdict filter: a new name filter also rebuilds the rail and refills
    // the table once.
    SetProperty(nameFilter_, value, Note<Self>{"NameFilter", &Self::NameFilterChanged},
                {.Changed = &Self::OnVerdictFilterChanged});
}
void MainViewModel::SetViewerMode(bool value) {
    SetProperty(viewerMode_, value, Note<Self>{"ViewerMode", &Self::ViewerModeChanged}, {.Changed = &Self::OnViewerModeChanged});
}
void MainViewModel::SetViewMode(int value) {
    SetProperty(viewMode_, value, Note<Self>{"ViewMode", &Self::ViewModeChanged}, {.Changed = &Self::OnViewModeChanged});
}

bool MainViewModel::ShowEmptyPlaceholder() const {
    // Mixes this model's state with the stacking model's and is not stored. Whoever changes one of
    // the parts has to call AnnounceEmptyPlaceholder, or the window keeps the old answer.
    return !hasResults_ && !isRunning_ && !stackingModel_->ShowingStandaloneStack() && !IsLibraryView();
}
void MainViewModel::AnnounceEmptyPlaceholder() {
    Raise(Note<Self>{"ShowEmptyPlaceholder", &Self::ShowEmptyPlaceholderChanged});
}

// Mode 0 is the frames view, which SetView also picks for a name it does not know.
bool MainViewModel::ShowFramesPane() const { return viewMode_ == 0 && !stackingModel_->ShowingStandaloneStack(); }
void MainViewModel::AnnounceFramesPane() { Raise(Note<Self>{"ShowFramesPane", &Self::ShowFramesPaneChanged}); }

void MainViewModel::OnIsRunningChanged() {
    // A scan replaces a stack shown on its own.
    if (isRunning_ && stackingModel_->ShowingStandaloneStack()) stackingModel_->ShowFrame();
    // Commands are made on first request, so the pointer is null until something has asked for the
    // command.
    if (clearScan_) clearScan_->RaiseCanExecuteChanged();
    summaryModel_->ScanRunningChanged();
    AnnounceEmptyPlaceholder();
}
void MainViewModel::OnHasResultsChanged() {
    // New results take the place of a stack shown on its own, as a starting scan does.
    if (hasResults_ && stackingModel_->ShowingStandaloneStack()) stackingModel_->ShowFrame();
    if (clearScan_) clearScan_->RaiseCanExecuteChanged();
    if (moves_) moves_->AnnounceMoveActions();
    AnnounceEmptyPlaceholder();
    // The empty window offers the recent stacks: their cards are read again.
    if (!hasResults_) emit RecentStacksWanted();
}
void MainViewModel::OnSortChanged() {
    // While sortGuard_ is set, the sort fields can change without a refill for each of them.
    if (!sortGuard_) ApplyFilter();
}
void MainViewModel::OnVerdictFilterChanged() {
    // The rail's rebuild re-filters the table when it picks its session again: filter once.
    const int passes = filterPasses_;
    railModel_->BuildRail(false);
    if (filterPasses_ == passes) ApplyFilter();
}

void MainViewModel::SetSelectedRow(std::shared_ptr<FrameRow> row) {
    // Compares pointers, so another row object for the same file counts as a new selection.
    if (row == selectedRow_) return;
    selectedRow_ = std::move(row);
    Raise(Note<Self>{"SelectedRow", &Self::SelectedRowChanged});
}

QStringList MainViewModel::SortLabels() const {
    return {"Name", "Verdict", "Trailing", "Angle", "FWHM", "Stars", "Cloud glow", "Altitude", "Reasons"};
}

// ---- commands ----

Command* MainViewModel::MakeCommand(std::unique_ptr<Command>& slot, Command::Handler handler, Command::Predicate can) {
    // Made on the first call and owned by the slot. Later calls drop the handlers they bring and
    // return the same command.
    if (!slot) slot = std::make_unique<Command>(std::move(handler), std::move(can));
    return slot.get();
}

Command* MainViewModel::MakeAsyncCommand(std::unique_ptr<Command>& slot, std::function<Async()> handler) {
    if (!slot) {
        // Hands the coroutine's future to the command, so the command has the end of the work and
        // not just its start.
        slot = std::make_unique<Command>([handler = std::move(handler)](const QVariant&) { return handler().Future; });
    }
    return slot.get();
}

Command* MainViewModel::AnalyseCommand() { return MakeAsyncCommand(analyse_, [this] { return AnalyseAsync(); }); }
Command* MainViewModel::RescanCommand() { return MakeAsyncCommand(rescan_, [this] { return RescanAsync(); }); }
Command* MainViewModel::LoadStoredScansCommand() {
    return MakeAsyncCommand(loadStored_, [this] { return LoadStoredScansAsync(); });
}
Command* MainViewModel::CancelCommand() { return MakeCommand(cancel_, [this](const QVariant&) { Cancel(); }); }
Command* MainViewModel::ClearScanCommand() {
    // The predicate depends on state that changes elsewhere; the running and results hooks call
    // RaiseCanExecuteChanged to have it asked again.
    return MakeCommand(clearScan_, [this](const QVariant&) { ClearScan(); }, [this](const QVariant&) { return CanClearScan(); });
}
Command* MainViewModel::SetFilterCommand() {
    return MakeCommand(setFilter_, [this](const QVariant& p) { SetFilter(p.toString()); });
}
Command* MainViewModel::SetViewCommand() {
    return MakeCommand(setView_, [this](const QVariant& p) { SetView(p.toString()); });
}
Command* MainViewModel::SetLibraryStackFilterCommand() {
    return MakeCommand(setLibraryStackFilter_, [this](const QVariant& p) { SetLibraryStackFilter(p.toString()); });
}
Command* MainViewModel::SetStartGalleryCommand() {
    return MakeCommand(setStartGallery_, [this](const QVariant& p) { SetStartGallery(p.toString()); });
}
Command* MainViewModel::OpenRecentStackCommand() {
    // Built by hand because MakeAsyncCommand's handlers take no parameter, and this one needs the
    // card that was clicked.
    if (!openRecentStack_)
        openRecentStack_ = std::make_unique<Command>(
            [this](const QVariant& p) { return OpenRecentStackAsync(p.value<QObject*>()).Future; });
    return openRecentStack_.get();
}

// ---- library and start page ----

void MainViewModel::SetLibraryStackFilter(const QString& word) { emit LibraryStackFilterChosen(word); }
void MainViewModel::SetStartGallery(const QString& word) { emit StartGalleryChosen(word); }

Async MainViewModel::OpenRecentStackAsync(QObject* object) {
    // A null object or one that is not an OpenableStack gives null here, and the command does
    // nothing.
    const auto* card = dynamic_cast<const OpenableStack*>(object);
    if (!card) co_return;
    // Copied: the card may be replaced while the stack opens.
    const StackEntry entry = card->Entry();
    std::error_code error;
    // The error_code form does not throw. A check that fails returns false, so an unreachable file
    // counts as gone.
    const bool gone = !std::filesystem::exists(entry.Path, error);
    co_await Await(this, stackingModel_->OpenRecentStackAsync(entry, card->Target(), card->Filter()).Future);
    // The file was already missing before the open was tried, so the cards are read again to bring
    // the list up to date.
    if (gone) emit RecentStacksWanted();
}

void MainViewModel::SetCache(std::unique_ptr<ScanCache> cache) {
    ShellViewModel::SetCache(std::move(cache));
    PruneTemporaryStacks();
    // Tested again because the cache passed in may be null. Stored scans then have nowhere to come
    // from.
    if (Cache() && AppSettings::Current().LoadStoredScansAtStart) LoadRigHistoryAsync();
}

void MainViewModel::ApplyKeptRecentStacks() {
    PruneTemporaryStacks();
    emit RecentStacksWanted();
}

void MainViewModel::PruneTemporaryStacks() {
    StackStore* store = Stacks();
    if (!store) return;
    // The stack on screen may still be saved from its temporary file.
    std::set<std::string> inUse;
    // The set stays empty when no stack is on screen.
    if (const std::optional<StackEntry> shown = stackingModel_->ShownStackEntry()) inUse.insert(shown->Path);
    store->PruneTemporary(AppSettings::Current().KeptRecentStacksInRange(), kTemporaryStackDays, inUse);
}

// ---- status ----

void MainViewModel::UpdateScanStatus(int done, int total) {
    const auto now = std::chrono::steady_clock::now();
    // Each entry pairs a finished count with its time. Entries older than 20 seconds are dropped
    // from the front, but two always remain, so a stalled scan still has an earlier point to
    // measure from.
    rateWindow_.emplace_back(done, now);
    while (rateWindow_.size() > 2 && now - rateWindow_.front().second > std::chrono::seconds(20)) rateWindow_.pop_front();
    const double oldest = std::chrono::duration<double>(now - rateWindow_.front().second).count();
    const double sinceStart = std::chrono::duration<double>(now - scanStart_).count();
    double rate = 0;
    // Uses the window once it spans 2 seconds: from 40 to 90 frames in 10 seconds is 5 frames/s,
    // and with 300 in total 210 / 5 = 42 seconds are left. Before that the average since the start
    // is used, and below 0.2 seconds the rate stays 0.
    if (oldest >= 2) rate = (done - rateWindow_.front().first) / oldest;
    else if (sinceStart > 0.2) rate = done / sinceStart;
    const QString left = TimeLeft(rate > 0 ? (total - done) / rate : 0);
    const QString rateText = QString::fromStdString(NumberFormat::Format(rate, "0.0"));
    // A rate of 0 leaves the time out instead of showing an estimate that has no basis.
    ShellViewModel::SetStatus(QStringLiteral("Scanning %1 / %2 \u00B7 %3 frames/s").arg(done).arg(total).arg(rateText) +
                              (rate > 0 ? QStringLiteral(" \u00B7 ~") + left + QStringLiteral(" left") : QString()));
    SetScanHeadline((calculateMetrics_ ? QStringLiteral("Scanning") : QStringLiteral("Reading headers of")) +
                    QStringLiteral(" ") + N0(done) + QStringLiteral(" of ") + N0(total) + QStringLiteral(" frames"));
    // Gathers only the parts that apply, so the join leaves no stray separators.
    QStringList parts;
    const int reused = counters_->Reused.load();
    if (reused > 0) parts << N0(reused) + QStringLiteral(" from earlier scans");
    if (rate > 0) {
        parts << rateText + QStringLiteral(" frames/s");
        if (done < total) parts << QStringLiteral("about ") + left + QStringLiteral(" left");
    }
    SetScanDetail(parts.join(QStringLiteral("  \u00B7  ")));
}

void MainViewModel::ShowScanProgress() {
    // Capped at the total so that the bar cannot pass 100 percent.
    const int done = std::min(received_, total_);
    // A total of 0 gives 0 and avoids a division by zero.
    SetProgress(total_ > 0 ? done * 100.0 / total_ : 0);
    // During a cancel the bar still moves, but the texts are left as they are.
    if (!isCancelling_) UpdateScanStatus(done, total_);
}

void MainViewModel::SetView(const QString& name) {
    static const std::map<QString, int> views = {{"grid", 1},     {"table", 2},    {"report", 3},
                                                 {"summary", 4},  {"mosaics", 5},  {"annotate", 6},
                                                 {"stacks", 7},   {"projects", 8}};
    const auto it = views.find(name);
    // Choosing a view answers the offer even when the view chosen is the one on screen.
    summaryModel_->EndNextStepsOffer();
    // A name missing from the map gives 0, the frames view.
    SetViewMode(it == views.end() ? 0 : it->second);
}

// ---- order and filter ----

namespace {

// Ascending with NaN before every number; a missing value counts as +infinity.
int CompareNumbers(double a, double b) { return engine::core::CompareNanFirst(a, b); }
// Puts frames without the value last in ascending order. Because CompareRows negates its result,
// they come first in descending order.
double OrInf(const std::optional<double>& v) { return v ? *v : std::numeric_limits<double>::infinity(); }
int CompareText(const std::string& a, const std::string& b) { return a < b ? -1 : (b < a ? 1 : 0); }

std::optional<double> ExposureSeconds(const FrameResult& r) {
    // An absent exposure stays empty, and OrInf then sorts it behind the known ones.
    if (!r.ExpTime) return std::nullopt;
    return engine::core::ParseDouble(*r.ExpTime);
}

int CompareTime(const FrameRow& a, const FrameRow& b) {
    const auto ta = a.CaptureTime(), tb = b.CaptureTime();
    if (ta && tb) return *ta < *tb ? -1 : (*tb < *ta ? 1 : 0);
    // A row with a capture time comes before one without, and two rows without are equal here.
    if (ta) return -1;
    if (tb) return 1;
    return 0;
}

int CompareFilter(const FrameRow& a, const FrameRow& b) {
    const std::string fa = a.Result().Filter.value_or(""), fb = b.Result().Filter.value_or("");
    const int ra = FilterColours::Rank(fa), rb = FilterColours::Rank(fb);
    // The filter's rank decides first. Filters of equal rank are ordered by trimmed upper-case
    // name, so "Ha" and " ha" compare as equal.
    if (ra != rb) return ra < rb ? -1 : 1;
    const QString qa = QString::fromStdString(fa).trimmed().toUpper(), qb = QString::fromStdString(fb).trimmed().toUpper();
    return qa < qb ? -1 : (qb < qa ? 1 : 0);
}

}  // namespace

// The one ordering behind both the full sort in ApplyFilter and the binary search in SortedIndex.
// The two must agree, or rows streamed in during a scan would land in the wrong places.
int MainViewModel::CompareRows(const FrameRow& a, const FrameRow& b) const {
    const FrameResult& ra = a.Result();
    const FrameResult& rb = b.Result();
    int c = 0;
    switch (Sort()) {
        case Verdict: c = a.VerdictRank() - b.VerdictRank(); break;
        case Trailing: c = CompareNumbers(ra.CoherentEllip, rb.CoherentEllip); break;
        case Angle: c = CompareNumbers(ra.TrailAngle, rb.TrailAngle); break;
        case Fwhm: {
            // Arcseconds decide first. Two frames without them are both infinite and so tie, and
            // the plain star width below orders them.
            c = CompareNumbers(OrInf(ra.FwhmArcsec()), OrInf(rb.FwhmArcsec()));
            if (c == 0) {
                auto forSort = [this](const FrameResult& r) {
                    const double f = r.StarFwhm();
                    // In viewer mode a width of zero or less sorts as infinite, so such frames do
                    // not lead the list as the sharpest.
                    return viewerMode_ && f <= 0 ? std::numeric_limits<double>::infinity() : f;
                };
                c = CompareNumbers(forSort(ra), forSort(rb));
            }
            break;
        }
        case Stars: c = ra.NStars < rb.NStars ? -1 : (ra.NStars > rb.NStars ? 1 : 0); break;
        case CloudGlow: c = CompareNumbers(OrInf(a.CloudLoss()), OrInf(b.CloudLoss())); break;
        case Altitude: c = CompareNumbers(OrInf(ra.Altitude), OrInf(rb.Altitude)); break;
        case Reasons: {
            const QString &x = a.ReasonsText(), &y = b.ReasonsText();
            c = x < y ? -1 : (y < x ? 1 : 0);
            break;
        }
        case AiScore: c = CompareNumbers(OrInf(a.AiScore()), OrInf(b.AiScore())); break;
        case CaptureTime: c = CompareTime(a, b); break;
        case FilterThenTime:
            // Each further key is compared only when the one before it ties: filter, then time,
            // and with targets the target name ahead of both.
            c = CompareFilter(a, b);
            if (c == 0) c = CompareTime(a, b);
            break;
        case TargetFilterTime: {
            const QString x = a.TargetName().toUpper(), y = b.TargetName().toUpper();
            c = x < y ? -1 : (y < x ? 1 : 0);
            if (c == 0) c = CompareFilter(a, b);
            if (c == 0) c = CompareTime(a, b);
            break;
        }
        case Exposure: c = CompareNumbers(OrInf(ExposureSeconds(ra)), OrInf(ExposureSeconds(rb))); break;
        default: break;
    }
    // The path breaks every remaining tie, which keeps the order the same from one sort to the
    // next.
    if (c == 0) c = CompareText(ra.Path, rb.Path);
    // Negating at the very end turns the tie-break round too, so descending is the exact reverse
    // of ascending.
    return sortDescending_ ? -c : c;
}

std::optional<std::string> MainViewModel::CurrentVerdict() const {
    if (verdictFilter_ == 1) return "good";
    if (verdictFilter_ == 2) return "bad";
    // No value means that the verdict does not limit the rows.
    return std::nullopt;
}

void MainViewModel::SetFilter(const QString& verdict) {
    // Any word other than "good" or "bad" gives 0, which switches the verdict filter off.
    SetVerdictFilter(verdict == QLatin1String("good") ? 1 : verdict == QLatin1String("bad") ? 2 : 0);
}

int MainViewModel::SortedIndex(const std::shared_ptr<FrameRow>& row) const {
    const auto& items = rows_.Items();
    // Binary search for the place after all rows that sort at or before this one. With keys 1, 3,
    // 3, 5 and a new 3 the answer is 3. It needs rows_ to be in CompareRows order already.
    int low = 0, high = int(items.size());
    while (low < high) {
        const int middle = (low + high) / 2;
        if (CompareRows(*items[size_t(middle)], *row) <= 0) low = middle + 1;
        else high = middle;
    }
    return low;
}

int MainViewModel::SortedIndexByPath(const std::shared_ptr<FrameRow>& row) const {
    // Finds the first row whose path is not smaller: for a, c, e and a new d the answer is 2. It
    // relies on allRows_ being sorted by path.
    int low = 0, high = int(allRows_.size());
    while (low < high) {
        const int middle = (low + high) / 2;
        if (allRows_[size_t(middle)]->Result().Path < row->Result().Path) low = middle + 1;
        else high = middle;
    }
    return low;
}

void MainViewModel::InsertRow(const FramePtr& result) {
    bool manual = false;
    // Failed frames and frames that are not lights get no verdict here, but still become rows.
    if (!result->Error && result->IsLightFrame()) {
        // A first verdict from this frame alone. The session rules, which weigh frames against
        // each other, follow in the next pass.
        SessionRules::ApplyFrameVerdict(*result, rules_->CurrentSettings());
        // Laid on after the automatic verdict, because the user's own choice has to win.
        manual = LayManualVerdict(*result, manualVerdicts_);
    }
    auto row = std::make_shared<FrameRow>(result);
    if (manual) {
        // The fields are copied, changed and set back as a whole, so the other judged values are
        // kept.
        FrameRow::Judged judged = row->Verdicts();
        judged.Manual = true;
        row->SetVerdicts(std::move(judged));
    }
    allRows_.insert(allRows_.begin() + SortedIndexByPath(row), row);
    bool shown = false;
    // allRows_ receives each frame; the shown list receives it only if the name and verdict
    // filters let it through.
    if (row->Matches(nameFilter_.trimmed(), CurrentVerdict())) {
        rows_.Insert(SortedIndex(row), row);
        shown = true;
    }
    if (shown && !pathToSelect_.empty() && result->Path == pathToSelect_) {
        // Cleared once it is found, so the wanted path selects a row a single time and does not
        // pull the selection back later.
        pathToSelect_.clear();
        SetSelectedRow(row);
    } else if (!selectedRow_ && shown && row->Verdicts().Verdict == "bad") {
        // With nothing selected yet, the first rejected frame on show is selected.
        SetSelectedRow(row);
    }
}

void MainViewModel::DrainPending() {
    int counted = 0, inserted = 0;
    std::pair<FramePtr, int> item;
    // The batch limit bounds the work of one call, and the rest waits for the next. Results of
    // earlier scans are skipped without counting towards it.
    while (counted < kDrainBatch && pendingResults_.try_pop(item)) {
        if (item.second != scanGeneration_) continue;  // an earlier scan's result: never shown
        ++counted;
        // A frame that could not be read is shown as a row as well; other frames that are not
        // lights are only counted.
        if (item.first->Error || item.first->IsLightFrame()) {
            InsertRow(item.first);
            ++inserted;
        } else {
            ++notLight_;
        }
    }
    received_ += counted;
    const int done = counters_->Done.load(), reused = counters_->Reused.load();
    const int doneDelta = done - doneSnapshot_, reusedDelta = reused - reusedSnapshot_;
    // The snapshots move on in every call, even one that took nothing from the queue, so the
    // differences cover just the time since the last drain.
    doneSnapshot_ = done;
    reusedSnapshot_ = reused;
    if (counted == 0) return;
    // Only calibration or other non-light frames came in: the progress moves, but the list and its
    // summary need no update.
    if (inserted == 0) {
        ShowScanProgress();
        return;
    }
    UpdateListCommon();
    SetFrameCount(int(allRows_.size()));
    SetHasResults(true);
    SetResultSummary(rows_.Count() == int(allRows_.size())
                         ? N0(double(allRows_.size())) + QStringLiteral(" frame") + Plural(int(allRows_.size()))
                         : N0(rows_.Count()) + QStringLiteral(" of ") + N0(double(allRows_.size())) + QStringLiteral(" shown"));
    if (isCancelling_) return;
    ShowScanProgress();
    const double sinceLast = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lastStreamJudge_).count();
    // No pass is started while all newly finished frames come from earlier scans: 40 done with 40
    // reused waits, 40 done with 10 reused may start one. The gap and streamJudging_ keep passes
    // from crowding the scan.
    if (isRunning_ && !streamJudging_ && (reusedDelta != doneDelta || doneDelta == 0) && sinceLast > streamGapMs_)
        streamJudgeTask_ = StreamJudgeAsync(scanGeneration_).Future;
}

void MainViewModel::ApplyFilter() {
    // Tells others that the table was refilled: OnVerdictFilterChanged then skips its own pass,
    // and VerdictShow takes the row positions again.
    ++filterPasses_;
    // The selection is carried over by path, so it also survives when the row object for that file
    // is a new one.
    const std::string selectedPath = selectedRow_ ? selectedRow_->Result().Path : std::string();
    const bool hadSelection = selectedRow_ != nullptr;
    const auto verdict = CurrentVerdict();
    const QString name = nameFilter_.trimmed();
    std::vector<std::shared_ptr<FrameRow>> inSession, shown;
    for (const auto& row : allRows_) {
        if (!row->IsLight() || !Admits(*row)) continue;
        // Counted before the name and verdict filters, so the summary can say how many of the
        // session's frames are shown.
        inSession.push_back(row);
        if (row->Matches(name, verdict)) shown.push_back(row);
    }
    std::stable_sort(shown.begin(), shown.end(), [this](const auto& a, const auto& b) { return CompareRows(*a, *b) < 0; });
    rows_.ReplaceAll(shown);
    ScheduleSheet();
    if (allRows_.empty()) SetResultSummary(QString());
    else if (shown.size() == inSession.size())
        SetResultSummary(N0(double(inSession.size())) + QStringLiteral(" frame") + Plural(int(inSession.size())));
    else SetResultSummary(N0(double(shown.size())) + QStringLiteral(" of ") + N0(double(inSession.size())) + QStringLiteral(" shown"));
    std::shared_ptr<FrameRow> keep;
    for (const auto& row : shown)
        if (row->Result().Path == selectedPath) keep = row;
    // Falls back to the first shown row only if something was selected before. Without an earlier
    // selection, or with an empty list, nothing is selected.
    if (!keep && hadSelection && !shown.empty()) keep = shown.front();
    SetSelectedRow(keep);
    UpdateListCommon();
}

void MainViewModel::UpdateListCommon() {
    std::set<QString> filters, exposures;
    for (const auto& row : rows_.Items()) {
        filters.insert(row->Pieces().Filter);
        exposures.insert(row->Pieces().Exp);
    }
    auto common = [&](const std::set<QString>& values) {
        // A value counts as common when at least two rows are shown, all of them have it and it is
        // not blank. With file names on show nothing is pulled out of the rows.
        return !FrameRow::ShowFileNames && rows_.Count() >= 2 && values.size() == 1 && !values.begin()->isEmpty();
    };
    const bool filterCommon = common(filters), exposureCommon = common(exposures);
    QStringList shared;
    // With ten rows that share one filter but have two exposures, only the filter goes into the
    // shared line, and the rows go on showing their exposures.
    if (filterCommon) shared << *filters.begin();
    if (exposureCommon) shared << *exposures.begin();
    SetProperty(listCommon_, shared.join(QStringLiteral(" \u00B7 ")), Note<Self>{"ListCommon", &Self::ListCommonChanged});
    // The switches are shared by all rows, so a change has to repaint the list from its first row
    // to its last. An empty list has no last row to name.
    if (FrameRow::SetListShows(!filterCommon, !exposureCommon) && rows_.Count() > 0)
        emit rows_.dataChanged(rows_.index(0), rows_.index(rows_.Count() - 1));
}

// ---- verdict passes ----

std::shared_ptr<MainViewModel::Prepared> MainViewModel::PrepareVerdicts(const std::vector<FramePtr>* changed) {
    auto pass = std::make_shared<Prepared>();
    // Settings and manual verdicts are copied into the pass, so the worker does not read members
    // that the UI may change meanwhile.
    pass->Settings = rules_->CurrentSettings();
    pass->Manual = manualVerdicts_;
    std::unordered_set<std::string_view> lightPaths;  // the rows' own paths, not copies
    lightPaths.reserve(allRows_.size());
    std::vector<FramePtr> lights;
    lights.reserve(allRows_.size());
    for (const auto& row : allRows_) {
        if (row->HasError() || !row->IsLight()) continue;
        lights.push_back(row->Shared());
        lightPaths.insert(row->Result().Path);
    }
    for (const FramePtr& h : rigHistory_)
        if (!lightPaths.count(h->Path)) pass->History.push_back(h);
    if (changed && !changed->empty()) {
        std::unordered_set<std::string> keys;
        std::unordered_set<const FrameResult*> direct;
        for (const FramePtr& c : *changed) {
            // A change touches its whole session, since the session rules compare its frames with
            // one another.
            keys.insert(SessionRules::SessionKey(*c));
            direct.insert(c.get());
        }
        for (const FramePtr& l : lights) {
            // Of three sessions with 50 measured frames each, one changed frame has its 50 judged
            // again and the other 100 handed over as history. Frames without a measurement or
            // without stars are left out of the history.
            if (direct.count(l.get()) || keys.count(SessionRules::SessionKey(*l))) pass->Judged.push_back(l);
            else if (l->Measured && l->NStars > 0) pass->History.push_back(l);
        }
    } else {
        // Without a list of changes, or with an empty one, all readable light frames are judged.
        pass->Judged = std::move(lights);
    }
    return pass;
}

std::function<void()>& VerdictPassHook() {
    // A function-local static is made on first use, and the returned reference lets a caller
    // install a hook. RunPass copies it on the calling thread, so a pass keeps the hook it started
    // with.
    static std::function<void()> hook;
    return hook;
}

QFuture<MainViewModel::PassOutcome> MainViewModel::RunPass(std::shared_ptr<Prepared> pass) {
    // One worker thread for every pass: passes never overlap, whoever starts them.
    return QtConcurrent::run(&passPool_, [this, pass, hook = VerdictPassHook()]() -> PassOutcome {
        if (hook) hook();
        // The order matters: each frame by itself, then the sessions against the history, then the
        // target checks. Manual verdicts come last, in the loop below, so that no rule overwrites
        // them.
        for (const FramePtr& r : pass->Judged) SessionRules::ApplyFrameVerdict(*r, pass->Settings);
        SessionRules::Apply(pass->Judged, pass->Settings, pass->History);
        engine::solve::PlateSolving::ApplyTargetChecks(pass->Judged);
        PassOutcome outcome;
        outcome.reserve(pass->Judged.size());
        for (const FramePtr& r : pass->Judged) {
            const bool manual = LayManualVerdict(*r, pass->Manual);
            // The verdict fields are copied out here, so the UI thread can hand them to the rows
            // from the outcome.
            FrameRow::Judged judged = FrameRow::Judged::Of(*r);
            judged.Manual = manual;
            outcome.emplace_back(r, std::move(judged));
        }
        passesRun_.fetch_add(1);
        return outcome;
    });
}

namespace {

// Where a pass's judged copies go: the judged fields by result, and the shown position of each
// row (taken again when the shown list was refilled or grew in between).
class VerdictShow {
public:
    // Keeps pointers into the outcome, which therefore must neither move nor be destroyed while
    // this object is in use.
    explicit VerdictShow(const MainViewModel::PassOutcome& outcome) {
        judged_.reserve(outcome.size());
        for (const auto& [result, fields] : outcome) judged_.emplace(result.get(), &fields);
    }
    void Show(const std::shared_ptr<FrameRow>& row, FrameRowsModel& rows, int filterPasses) {
        // Row positions are looked up once and reused until the table is refilled or its length
        // changes, which saves a search of the whole list for each row.
        if (filterPasses != filterPasses_ || rows.Count() != shownCount_) {
            shownAt_.clear();
            for (int i = 0; i < rows.Count(); ++i) shownAt_.emplace(rows.At(i).get(), i);
            filterPasses_ = filterPasses;
            shownCount_ = rows.Count();
        }
        // Matched by the address of the result. A row that arrived after the pass was gathered has
        // no entry and keeps its verdict.
        if (const auto it = judged_.find(&row->Result()); it != judged_.end()) row->SetVerdicts(*it->second);
        // The table is told only about rows whose Refresh reports a change and that are on show.
        if (row->Refresh())
            if (const auto at = shownAt_.find(row.get()); at != shownAt_.end()) rows.RowChanged(at->second);
    }

private:
    std::unordered_map<const FrameResult*, const FrameRow::Judged*> judged_;
    std::unordered_map<const FrameRow*, int> shownAt_;
    // No real count is negative, so the first Show always fills the positions.
    int filterPasses_ = -1;
    int shownCount_ = -1;
};

}  // namespace

void MainViewModel::ShowVerdicts(const PassOutcome& outcome) {
    if (allRows_.empty()) return;
    VerdictShow show(outcome);
    // Refreshes all rows in one go, without returning to the event loop in between.
    for (const auto& row : allRows_) show.Show(row, rows_, filterPasses_);
    ShowVerdictCounts();
}

Async MainViewModel::ShowVerdictsInSteps(PassOutcome outcome) {
    // Thousands of rows are refreshed a slice at a time, so the window keeps drawing in between.
    constexpr size_t kSlice = 500;
    if (!allRows_.empty()) {
        VerdictShow show(outcome);
        // A copy, because rows can be added or cleared while the coroutine is suspended between
        // slices.
        const std::vector<std::shared_ptr<FrameRow>> rows = allRows_;
        for (size_t i = 0; i < rows.size(); ++i) {
            show.Show(rows[i], rows_, filterPasses_);
            // With 1200 rows it pauses after 500 and after 1000. With exactly 500 the second test
            // avoids a pause after the last row.
            if ((i + 1) % kSlice == 0 && i + 1 < rows.size()) co_await Yield(this);
        }
        co_await Yield(this);
        ShowVerdictCounts();
    }
    // The outcome is given up only here, after show, which points into it, has gone out of scope.
    ReleaseAside(std::move(outcome));
}

void MainViewModel::ShowVerdictCounts() {
    SetFrameCount(int(allRows_.size()));
    int good = 0, bad = 0;
    for (const auto& row : allRows_) {
        // A failed frame is not counted as good, but a "bad" verdict counts whether or not the
        // frame failed. The two numbers need not add up to the frame count.
        if (!row->HasError() && row->Verdicts().Verdict == "good") ++good;
        if (row->Verdicts().Verdict == "bad") ++bad;
    }
    SetGoodCount(good);
    SetBadCount(bad);
    noticesModel_->UpdateMixedRigNotice();
    noticesModel_->UpdateCheckGapNotice();
    UpdateSelectedReasons();
    railModel_->BuildRail(false);
    summaryModel_->RefreshStorage();
    // The night report on screen follows every verdict pass but the provisional ones of a scan.
    if (viewMode_ == 3 && !isRunning_) reportModel_->RefreshReport();
}

Async MainViewModel::StreamJudgeAsync(int generation) {
    // Keeps DrainPending from starting a second pass beside this one. It is cleared on every way
    // out, also before an exception is passed on, or judging would stop for the rest of the scan.
    streamJudging_ = true;
    const auto start = std::chrono::steady_clock::now();
    PassOutcome outcome;
    try {
        outcome = co_await Await(this, RunPass(PrepareVerdicts()));
    } catch (...) {
        streamJudging_ = false;
        throw;
    }
    // While the pass ran, the scan may have ended, been cancelled or given way to a newer one. Its
    // verdicts are then dropped.
    if (generation == scanGeneration_ && isRunning_ && !isCancelling_) {
        try {
            co_await Await(this, ShowVerdictsInSteps(std::move(outcome)).Future);
        } catch (...) {
            streamJudging_ = false;
            throw;
        }
    }
    streamJudging_ = false;
    lastStreamJudge_ = std::chrono::steady_clock::now();
    // The next pass waits at least as long as this one took, with 400 ms as the minimum. After a
    // pass of 1.5 seconds the gap is 1500 ms, so large scans are judged less often.
    streamGapMs_ = std::max(400.0, std::chrono::duration<double, std::milli>(lastStreamJudge_ - start).count());
}

void MainViewModel::Rejudge() {
    if (allRows_.empty()) return;
    if (isRunning_) {
        // Resetting the time makes the gap look long, so a coming drain can judge with the new
        // settings without waiting.
        lastStreamJudge_ = {};
        ApplyFilter();
        return;
    }
    if (isRejudging_) {
        // No second run is started: the loop in RejudgeAsync sees the flag and goes round once
        // more with the newest settings.
        rejudgeRequested_ = true;
        return;
    }
    rejudgeTask_ = RejudgeAsync().Future;
}

namespace {
QString Delta(int now, int before) {
    // No text when nothing changed; 12 now against 15 before gives a minus sign and 3 in brackets.
    if (now == before) return QString();
    return QStringLiteral(" (") + (now > before ? QStringLiteral("+") : QStringLiteral("\u2212")) + N0(std::abs(now - before)) +
           QStringLiteral(")");
}
}  // namespace

Async MainViewModel::RejudgeAsync() {
    SetIsRejudging(true);
    // Taken before the pass, because ShowVerdicts overwrites both counts and the closing status
    // reports the difference.
    const int goodBefore = goodCount_, badBefore = badCount_;
    const auto start = std::chrono::steady_clock::now();
    try {
        PassOutcome outcome;
        rejudgeRequested_ = true;
        while (rejudgeRequested_) {
            // Lowered before the pass starts, so a request that comes in during the wait raises it
            // again. Outcomes of overtaken rounds are not shown.
            rejudgeRequested_ = false;
            int n = 0;
            for (const auto& row : allRows_)
                if (!row->HasError() && row->IsLight()) ++n;
            const ProfileItem* profile = rules_->SelectedProfile();
            SetScanHeadline(QStringLiteral("Applying ") + (profile ? profile->Name() : QStringLiteral("the new")) +
                            QStringLiteral(" screening to ") + N0(n) + QStringLiteral(" frame") + Plural(n));
            SetScanDetail(QStringLiteral("stored measurements only - no frames are read again"));
            outcome = co_await Await(this, RunPass(PrepareVerdicts()));
        }
        ShowVerdicts(outcome);
        // Must follow ShowVerdicts: the new verdicts can change both which rows pass the filter
        // and how they sort.
        ApplyFilter();
    } catch (const std::exception& e) {
        // A failed pass must not leave the window busy for ever.
        SetIsRejudging(false);
        SetStatus(QStringLiteral("Screening could not be applied: ") + QString::fromUtf8(e.what()), true);
        co_return;
    }
    SetIsRejudging(false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SetStatus(QStringLiteral("Screening applied in ") + QString::fromStdString(NumberFormat::Format(seconds, "0.0")) +
                  QStringLiteral("s: ") + N0(goodCount_) + QStringLiteral(" good") + Delta(goodCount_, goodBefore) +
                  QStringLiteral(", ") + N0(badCount_) + QStringLiteral(" rejected") + Delta(badCount_, badBefore) +
                  QStringLiteral("."),
              false);
}

QFuture<void> MainViewModel::RefreshVerdicts() {
    // With no rows there is nothing to judge, and the caller gets a future that is already
    // finished.
    if (allRows_.empty()) return QtFuture::makeReadyFuture();
    // Through the one pass worker, never beside a running pass.
    return ThenOnUi(RunPass(PrepareVerdicts()), this, [this](const PassOutcome& outcome) { ShowVerdicts(outcome); });
}

// ---- sessions and targets ----

std::string MainViewModel::SessionKeyOf(const FrameRow& row) const {
    const FrameResult& r = row.Result();
    std::string key = r.Instrument.value_or("");
    // The separator keeps neighbouring fields apart: without it "ab" and "c" would give the same
    // key as "a" and "bc".
    key += '\x1f';
    // The key uses the row's target name, so the targets have to be applied before the sessions
    // are built, or frames are grouped under old names.
    key += row.TargetName().toStdString();
    key += '\x1f';
    key += r.Filter.value_or("");
    key += '\x1f';
    key += r.ExpTime.value_or("");
    key += '\x1f';
    key += row.Night();
    return key;
}

void MainViewModel::RebuildSessions() {
    std::map<std::string, std::shared_ptr<SessionGroup>> groups;
    for (const auto& row : allRows_) {
        if (!row->IsLight() || row->HasError()) continue;
        const std::string key = SessionKeyOf(*row);
        // A new key yields a null pointer here, and the group is then made from the first row that
        // has it. The map also leaves the groups sorted by key.
        auto& group = groups[key];
        if (!group) {
            group = std::make_shared<SessionGroup>();
            group->Key = key;
            group->Target = row->TargetName();
            group->Filter = row->Result().Filter.value_or("");
            group->Night = row->Night();
        }
        group->Frames.push_back(row);
        row->SetSession(group);
    }
    sessionGroups_.clear();
    for (auto& [key, group] : groups) sessionGroups_.push_back(group);
    Raise(Note<Self>{"SessionCount", &Self::SessionsChanged});
    railModel_->BuildRail(false);
    railModel_->AnnounceVisibility();
    // The stretch references belong to sessions: the new groups need theirs.
    Viewer()->UpdateStretchReferences();
}

void MainViewModel::RebuildTargets() {
    std::map<std::string, int> objects;
    // Frames without an object name are gathered under the empty text and get a mapping like the
    // others.
    for (const auto& row : allRows_)
        if (row->IsLight() && !row->HasError()) ++objects[row->Result().Object.value_or("")];
    targetMappings_.clear();
    const auto& overrides = AppSettings::Current().TargetOverrides;
    for (const auto& [text, count] : objects) {
        QString canonical;
        // A saved name wins over the cleaned one, but a null or empty entry counts as not saved.
        if (const NullableString* saved = overrides.Find(text); saved && *saved && !(*saved)->empty())
            canonical = QString::fromStdString(**saved);
        if (canonical.isEmpty()) canonical = TargetCleanser::Canonical(QString::fromStdString(text));
        targetMappings_.emplace_back(text, canonical);
    }
    ApplyTargets();
}

void MainViewModel::ApplyTargets() {
    std::map<std::string, QString> map(targetMappings_.begin(), targetMappings_.end());
    for (const auto& row : allRows_) {
        if (!row->IsLight()) continue;
        // Rows are matched by the object text as it stands in the file. A text without a mapping
        // leaves the row's target name as it was.
        if (const auto it = map.find(row->Result().Object.value_or("")); it != map.end()) row->SetTargetName(it->second);
    }
}

// The new model has this one as its Qt parent, which deletes it in the end.
PublishViewModel* MainViewModel::MakePublish() { return new PublishViewModel(this); }

}  // namespace halvora::app
