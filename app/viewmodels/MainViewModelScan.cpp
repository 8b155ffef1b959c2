// The scan road: from the folder list to judged frames in the table, and its entry points.
#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include <QUnhandledException>
#include <tbb/parallel_for.h>
#include <QtConcurrent/QtConcurrentRun>

#include "base/AppSettings.h"
#include "catalog/PlateSolving.h"
#include "core/NumberFormat.h"
#include "measure/FrameAnalyzer.h"
#include "measure/SessionRules.h"
#include "shell/TemporaryFolder.h"
#include "core/FrameMove.h"
#include "screening/AiScoreViewModel.h"
#include "screening/ScreeningRulesViewModel.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/NoticesViewModel.h"
#include "viewmodels/ScanUpkeepViewModel.h"
#include "viewmodels/SummaryViewModel.h"
#include "viewmodels/RailViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

namespace fs = std::filesystem;
using engine::solve::PlateSolving;
using engine::FramePtr;
using engine::FrameResult;
using engine::core::NumberFormat;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The sentence of a failure, also when a worker's exception arrives wrapped by the thread pool.
QString FailureText(std::exception_ptr error) {
    try {
        // Throwing it again is the only way to learn its type, so the pointer must not be null.
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        // This handler must stand before the one for std::exception, from which the wrapper
        // derives; otherwise its general text would hide the real cause. The call repeats itself
        // until the innermost exception is reached.
        if (wrapped.exception()) return FailureText(wrapped.exception());
        return QStringLiteral("an unknown error");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown error");
    }
}

// Gives one spelling for a folder however it was typed: "/data/m31/../m42/" becomes "/data/m42".
// The text alone is normalised, links are not followed. If no absolute path can be formed, the
// folder is normalised as given. The size test keeps "/" from becoming empty.
std::string Root(const std::string& folder) {
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(folder), ec);
    std::string text = (ec ? fs::path(folder) : full).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Frames already moved into the rejected-frames subfolder of a scanned folder are not listed.
FrameFiles::Exclusion InRejectedSubfolder() {
    const std::string rejected = AppSettings::Current().RejectedSubfolder.value_or("rejected");
    // An unset name falls back to "rejected", but a name set to empty turns the exclusion off.
    if (rejected.empty()) return nullptr;
    // Anywhere below the scanned folder: a night's own rejected subfolder lies one level down.
    return [rejected](const std::string& file, const std::string& folder) {
        return engine::core::InRejectedSubfolder(file, folder, rejected);
    };
}

}  // namespace

// Everything one scan has to remember between its waits and for its closing sentence. It lives in
// the frame of ScanBody, and ScanSummary and UnsavedScanNote only read it.
struct MainViewModel::ScanRun {
    std::vector<std::string> Folders;
    // The folders joined with "; ". Together with Subfolders it tells whether this scan repeats
    // the last one.
    std::string FolderKey;
    bool Subfolders = true;
    bool Measure = true;
    FrameScan::Listing Listing;
    // The chosen files less those counted in Already: what the loop really reads.
    std::vector<std::string> Files;
    int Already = 0;
    // Rows that stay when the loop starts. The number added by this scan is the size of allRows_
    // less this.
    int PreviousRows = 0;
    // Removed counts rows taken from the results, Forgotten rows taken from the store; one missing
    // file can be in both.
    int Removed = 0;
    int Forgotten = 0;
    bool Cancelled = false;
    // Pieces that each begin with a space, so they can be hung directly on a status sentence.
    QString Note;
    // Rows the scan store had failed to write before this run; those beyond it are this run's.
    size_t StoreFailuresBefore = 0;
};

// The early ends of a scan come through here, so that none of the three flags stays on and blocks
// the next scan.
void MainViewModel::Stop(const QString& text, bool isError) {
    SetIsRunning(false);
    SetIsCancelling(false);
    SetIsListing(false);
    SetStatus(text, isError);
}

// Turns the listing state on again for steps after the loop too; Cancel then shows a plain
// "Stopping" headline without a count.
void MainViewModel::Phase(const QString& headline, const QString& detail) {
    SetIsListing(true);
    SetScanHeadline(headline);
    SetScanDetail(detail);
    SetStatus(headline + QStringLiteral("\u2026"), false);
}

// A failure that leaves ScanBody skips its own ending and would leave the scan shown as running.
// It is caught here and turned into a stop with a sentence, so callers do not get the exception.
Async MainViewModel::ScanAsync(bool measure, bool clearWhenDifferent) {
    std::exception_ptr failure;
    try {
        co_await Await(this, ScanBody(measure, clearWhenDifferent).Future);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Whatever failed outside the per-file step, the scan ends and says so.
        drainTimer_.reset();
        Stop(QStringLiteral("The scan stopped: ") + FailureText(failure), true);
    }
}

// Runs as a coroutine that hands listing, file tests, reading and judging to workers and changes
// the rows itself between the waits. A cancel before the loop leaves without reading a frame; a
// cancel during the loop keeps the frames read so far and still judges and shows them.
Async MainViewModel::ScanBody(bool measure, bool clearWhenDifferent) {
    // One scan at a time: two would share the queue, the counters and the worker. A scan shows as
    // running from before its first wait to its end.
    if (isRunning_) co_return;
    const auto newCancel = [this] {
        // A stop source cannot be reset once stopped, so each scan gets a new one.
        scanCancel_ = std::stop_source();
        hasScanCancel_ = true;
        return scanCancel_.get_token();
    };
    // 1. A running re-judging pass ends first. The scan shows as running meanwhile, so a Cancel
    // during the wait is honoured.
    std::optional<std::stop_token> early;
    if (rejudgeTask_.isValid() && !rejudgeTask_.isFinished()) {
        early = newCancel();
        SetIsRunning(true);
        SetIsListing(true);
        // Only whether the pass ended matters here, not how: its own road reports a failure.
        const bool ended = co_await AwaitEither(this, rejudgeTask_, this, &Self::ScanCancelRequested);
        // Both tests are needed: a cancel can arrive as the pass ends, and then the wait reports
        // the pass as ended.
        if (!ended || early->stop_requested()) {
            Stop(QStringLiteral("Cancelled while looking for frames - nothing was scanned."), false);
            co_return;
        }
    }
    // 2. The folders; a scan already shown as running stops with the refusal.
    const auto refuse = [&](const QString& text) {
        // If the scan already shows as running, the flags have to be dropped as well; otherwise
        // the status line is enough.
        if (early) Stop(text, true);
        else SetStatus(text, true);
    };
    ScanRun run;
    run.Measure = measure;
    run.Folders = FrameFiles::SplitFolders(folderPath_.toStdString());
    if (run.Folders.empty()) {
        refuse(QStringLiteral("Choose a folder first."));
        co_return;
    }
    QStringList missing;
    // All missing folders are collected and named in one message. With the error code a folder
    // that cannot be queried counts as missing instead of throwing.
    for (const std::string& f : run.Folders) {
        std::error_code ec;
        if (!fs::is_directory(f, ec)) missing << Q(f);
    }
    if (!missing.isEmpty()) {
        refuse(QStringLiteral("Folder not found: ") + missing.join(QStringLiteral("; ")));
        co_return;
    }
    // 3. Start.
    for (const std::string& f : run.Folders) run.FolderKey += (run.FolderKey.empty() ? "" : "; ") + f;
    for (const std::string& f : run.Folders) scannedRoots_.insert(Root(f));
    run.Subfolders = scanSubfolders_;
    // The token handed out during the wait for the re-judging pass stays in force. A new one here
    // would lose a cancel already asked for.
    const std::stop_token token = early ? *early : newCancel();
    SetIsCancelling(false);
    // The banner and the pulse of an earlier scan belong to that scan.
    summaryModel_->EndNextStepsOffer();
    SetIsRunning(true);
    SetProgress(0);
    SetIsListing(true);
    SetScanHeadline(QStringLiteral("Looking for FITS and XISF frames\u2026"));
    SetScanDetail(run.Subfolders ? QStringLiteral("in the folders and their subfolders") : QString());
    SetStatus(run.Subfolders ? QStringLiteral("Looking for FITS and XISF frames in the folders and their subfolders\u2026")
                             : QStringLiteral("Looking for FITS and XISF frames\u2026"),
              false);

    // 4. List.
    QFuture<std::vector<std::string>> listing =
        QtConcurrent::run([folders = run.Folders, subfolders = run.Subfolders, token, exclude = InRejectedSubfolder()] {
            return FrameScan::ListFolders(folders, subfolders, token, exclude);
        });
    // After a cancel the worker may still be listing while this coroutine has returned, which is
    // why its lambda holds copies and no references.
    const bool listed = co_await AwaitEither(this, listing, this, &Self::ScanCancelRequested);
    if (!listed || token.stop_requested()) {
        Stop(QStringLiteral("Cancelled while looking for frames - nothing was scanned."), false);
        co_return;
    }
    std::vector<std::string> files;
    try {
        // An exception thrown in the worker comes out here, so that a failed listing gets its own
        // sentence.
        files = listing.result();
    } catch (...) {
        Stop(QStringLiteral("Could not list the folder: ") + FailureText(std::current_exception()), true);
        co_return;
    }

    // 5. Stored rows of files that are gone.
    ScanCache* cache = Cache();
    if (cache) {
        std::vector<std::string> roots;
        for (const std::string& f : run.Folders) roots.push_back(Root(f));
        // Built from the full listing, before copies and processed files are sorted out: those
        // files still exist, so their stored rows are not forgotten.
        std::unordered_set<std::string> keep(files.begin(), files.end());
        // Futures are made before the await: a lambda inside a co_await expression is destroyed
        // twice by this compiler.
        QFuture<int> forgetting = QtConcurrent::run([cache, roots, keep, sub = run.Subfolders] {
            cache->Flush();
            return cache->ForgetMissingUnder(roots, sub, keep);
        });
        run.Forgotten = co_await Await(this, forgetting);
    }
    // 6-7. Copies and processing products.
    QFuture<FrameScan::Listing> choosing =
        QtConcurrent::run([files = std::move(files)]() mutable { return FrameScan::Choose(std::move(files)); });
    // The file list was moved into the worker; from here on only run.Listing holds it.
    run.Listing = co_await Await(this, choosing);
    // The window shows "looking for frames" until the loop starts: a cancel until then keeps the
    // earlier results as they are, however quickly the listing itself ended.
    if (token.stop_requested()) {
        Stop(QStringLiteral("Cancelled while looking for frames - nothing was scanned."), false);
        co_return;
    }
    // A reference into run, which lives as long as the coroutine, so it holds across the waits as
    // long as run.Listing is not assigned again.
    const auto& chosen = run.Listing.Files;
    // 8-9.
    const int processed = run.Listing.Processed;
    if (!chosen.empty()) RememberRecent(run.FolderKey, run.Subfolders, int(chosen.size()));
    if (processed > 0)
        run.Note += QStringLiteral(" Skipped %1 processed file%2 (masters, stacks, Siril/APP intermediates).")
                        .arg(processed)
                        .arg(Plural(processed));
    const auto& copies = run.Listing.Copies;
    // Called with an empty list too, so that the notice of an earlier scan does not outlast it.
    noticesModel_->UpdateCopiesNotice(copies, run.Folders);
    if (!copies.empty()) {
        const int n = int(copies.size());
        run.Note += QStringLiteral(" Left out %1 cop%2 of frames that are in two folders (e.g. %3 has the frames of %4).")
                        .arg(n)
                        .arg(n == 1 ? QStringLiteral("y") : QStringLiteral("ies"))
                        .arg(Q(fs::path(copies.front().first).parent_path().string()))
                        .arg(Q(fs::path(copies.front().second).parent_path().string()));
    }
    // 10.
    if (chosen.empty()) {
        Stop((run.Folders.size() == 1 ? QStringLiteral("No FITS or XISF frames in that folder.")
                                      : QStringLiteral("No FITS or XISF frames in those folders.")) +
                 run.Note,
             true);
        co_return;
    }
    // 11. New or same scan.
    const bool same = run.FolderKey == lastScanKey_ && run.Subfolders == lastSubfolders_;
    // Results of other folders, or of the same folders with another subfolder setting, give way
    // only if the caller asked for that. ClearResults does not touch scannedRoots_, so the roots
    // are emptied here and those of this scan put back.
    if (clearWhenDifferent && hasResults_ && !same) {
        ClearResults();
        scannedRoots_.clear();
        for (const std::string& f : run.Folders) scannedRoots_.insert(Root(f));
    }
    // Set only now, after the comparison. A scan that ended before this point leaves the key of
    // the earlier one, which still fits the results on screen.
    lastScanKey_ = run.FolderKey;
    lastSubfolders_ = run.Subfolders;
    // 12. Rows of files that are gone.
    if (!allRows_.empty()) {
        std::unordered_set<std::string> listedSet(run.Listing.Listed.begin(), run.Listing.Listed.end());
        std::unordered_set<std::string> copyPaths;
        for (const auto& c : copies) copyPaths.insert(c.first);
        std::vector<std::pair<std::string, std::shared_ptr<FrameRow>>> rows;
        // The paths are read out here so that the worker needs neither allRows_ nor the rows'
        // contents.
        for (const auto& row : allRows_) rows.emplace_back(row->Result().Path, row);
        QFuture<std::vector<std::shared_ptr<FrameRow>>> testing = QtConcurrent::run([rows, listedSet, copyPaths] {
            std::vector<std::shared_ptr<FrameRow>> out;
            for (const auto& [path, row] : rows) {
                std::error_code ec;
                // A left-out copy always goes. Any other row goes only if it was not listed and is
                // not on disk, so a frame from another folder stays. The disk is asked only about
                // files missing from the listing.
                if (copyPaths.count(path) || (!listedSet.count(path) && !fs::exists(path, ec))) out.push_back(row);
            }
            return out;
        });
        const auto gone = co_await Await(this, testing);
        if (!gone.empty()) {
            RemoveRows(gone);
            run.Removed = int(gone.size());
        }
    }
    // 13. What is done already.
    std::unordered_set<std::string> doneSet;
    for (const auto& row : allRows_) {
        const FrameResult& r = row->Result();
        // A row counts as done if it has no error and nothing more is wanted from it: it is
        // measured, or this scan does not measure, or it is no light. After a scan without
        // metrics, one with metrics therefore reads the lights again but not the calibration
        // frames.
        if (!r.Error && (r.Measured || !measure || !r.IsLightFrame())) doneSet.insert(r.Path);
    }
    for (const std::string& f : chosen) {
        if (doneSet.count(f)) ++run.Already;
        else run.Files.push_back(f);
    }
    // 14. Nothing left.
    if (run.Files.empty()) {
        // The verdicts of the frames that stay were judged together with those now gone, so they
        // are judged again before the scan ends.
        if (run.Removed > 0) co_await Await(this, RefreshVerdicts());
        Stop((run.Removed > 0 ? QStringLiteral("Removed ") + N0(run.Removed) + QStringLiteral(" frame") + Plural(run.Removed) +
                                    QStringLiteral(" no longer on disk. ")
                              : QString()) +
                 QStringLiteral("Already scanned - all %1 frame%2 in the results. Clear to scan afresh.")
                     .arg(run.Already)
                     .arg(run.Already == 1 ? QStringLiteral(" is") : QStringLiteral("s are")),
             false);
        co_return;
    }
    // 15. Prepare the loop: rows read again leave the lists first.
    {
        const std::unordered_set<std::string> fileSet(run.Files.begin(), run.Files.end());
        std::vector<std::shared_ptr<FrameRow>> again;
        for (const auto& row : allRows_)
            if (fileSet.count(row->Result().Path)) again.push_back(row);
        // If they stayed, each file read again would stand in the list twice, once with its old
        // result and once with the new one.
        if (!again.empty()) {
            RemoveRows(again);
            // The counts follow the rows that stay, not the ones being read again.
            int good = 0, bad = 0;
            for (const auto& row : allRows_) {
                if (!row->HasError() && row->Verdicts().Verdict == "good") ++good;
                if (row->Verdicts().Verdict == "bad") ++bad;
            }
            SetFrameCount(int(allRows_.size()));
            SetGoodCount(good);
            SetBadCount(bad);
        }
    }
    // Taken after the rows to be read again have left, so those count as added. With 200 rows, 30
    // of them read again, and 50 new files, this is 170, and 80 are added if each file gives a
    // row.
    run.PreviousRows = int(allRows_.size());
    run.StoreFailuresBefore = Cache() ? Cache()->WriteFailures().size() : 0;
    SetIsDirty(false);
    scanStart_ = std::chrono::steady_clock::now();
    SetIsListing(false);
    // A new object and not a reset one: the worker of a cancelled scan may still be counting in
    // the old one.
    counters_ = std::make_shared<FrameScan::Counters>();
    pendingResults_.clear();
    received_ = notLight_ = doneSnapshot_ = reusedSnapshot_ = 0;
    rateWindow_.clear();
    total_ = int(run.Files.size());
    UpdateScanStatus(0, total_);
    lastStreamJudge_ = {};
    streamGapMs_ = 400;
    SetStatus((measure ? QStringLiteral("Scanning %1 frames\u2026") : QStringLiteral("Reading %1 headers\u2026")).arg(total_) +
                  run.Note,
              false);
    // Each queued result carries this number. The queue is shared by successive scans, so a late
    // result of a cancelled worker can be told from one of this scan.
    const int generation = ++scanGeneration_;
    FrameScan::LoopOptions options;
    options.Measure = measure;
    options.ForceFresh = forceFresh_;
    options.Cache = cache;
    // Reckoned from the rows that stay plus the files to come, since both will be held in memory
    // together.
    options.StarsKept = engine::FrameAnalyzer::StarsKept(int(allRows_.size() + run.Files.size()));
    // With AI on, every frame measured is also scored by the chosen network model.
    if (measure && aiScoreModel_->UseCnn()) options.CnnModelPath = aiScoreModel_->CnnModelPath().toStdString();
    options.Cancel = token;
    drainTimer_ = std::make_unique<QTimer>();
    drainTimer_->setInterval(kDrainIntervalMs);
    connect(drainTimer_.get(), &QTimer::timeout, this, [this] { DrainPending(); });
    drainTimer_->start();

    // 16. The worker; the previous scan's worker, still finishing its files after a cancel,
    // ends first, so two loops never share the machine.
    if (scanWorker_.isValid() && !scanWorker_.isFinished()) {
        // A failure of that worker belongs to the scan that was cancelled and must not end this
        // one.
        try {
            co_await Await(this, scanWorker_);
        } catch (...) {
        }
    }
    {
        // The counters are shared with the worker, the queue is reached by a plain pointer into
        // the view model. The worker must therefore end before the view model does; it runs on
        // scanPool_, which the destructor waits for.
        auto counters = counters_;
        auto* queue = &pendingResults_;
        scanWorker_ = QtConcurrent::run(&scanPool_, [files = run.Files, options, counters, queue, generation] {
            FrameScan::Run(files, options, *counters, [queue, generation](FramePtr result) {
                // The worker only fills the queue. Rows are made from it by DrainPending, run by
                // the timer, so the lists are not touched from the worker's thread.
                queue->push({std::move(result), generation});
            });
        });
    }
    // 17. Wait for the loop, or stop waiting at once on cancel.
    const bool finished = co_await AwaitEither(this, scanWorker_, this, &Self::ScanCancelRequested);
    // False means a cancel came first. The worker may then still be busy with its last files, and
    // the next scan waits for it before it starts its own.
    if (finished) {
        std::exception_ptr loopFailure;
        try {
            scanWorker_.waitForFinished();
        } catch (...) {
            loopFailure = std::current_exception();
        }
        // Thrown on outside the handler, to be reported by ScanAsync. After a cancel a failure is
        // dropped, and the frames read so far are still shown.
        if (loopFailure && !token.stop_requested()) std::rethrow_exception(loopFailure);
    }
    // 18. Clean up and show everything queued.
    MemoryTrim::Soon([running = scanRunning_] { return !running->load(); }, 1500);
    run.Cancelled = token.stop_requested();
    // The timer goes first, so that from here on only this loop empties the queue. The pause in
    // each round lets the window react while a long queue is worked off.
    drainTimer_.reset();
    while (!pendingResults_.empty()) {
        DrainPending();
        co_await Yield(this);
    }
    // 19.
    if (run.Cancelled) {
        const int added = int(allRows_.size()) - run.PreviousRows;
        SetStatus(QStringLiteral("Stopping - sorting out the %1 frames scanned so far\u2026").arg(added), false);
        SetScanHeadline(QStringLiteral("Stopping - sorting out the ") + N0(added) + QStringLiteral(" frames scanned so far"));
        if (hasResults_) SetIsDirty(true);
        co_await Yield(this);
    }
    // 20.
    upkeepModel_->RefreshCacheSummaryAsync();
    // 21-22.
    if (!run.Cancelled) {
        Phase(QStringLiteral("Saving the scanned frames"),
              QStringLiteral("and loading the earlier scans each rig's baseline is taken from"));
        // Gives the window a chance to paint the new headline before the next step takes over.
        co_await Yield(this);
    }
    // Must come before the verdict pass, which takes each rig's baseline from this history.
    co_await Await(this, LoadRigHistoryAsync().Future);
    // 23.
    if (streamJudging_) {
        Phase(QStringLiteral("Finishing the last verdict pass"),
              QStringLiteral("the session checks that were running while frames loaded"));
        co_await Yield(this);
        try {
            co_await Await(this, streamJudgeTask_);
        } catch (...) {
            // The final pass below judges every frame again.
        }
    }
    // 24-25.
    int lights = 0;
    for (const auto& row : allRows_)
        if (row->IsLight()) ++lights;
    Phase(QStringLiteral("Checking ") + N0(lights) + QStringLiteral(" frames against their sessions"),
          QStringLiteral("clouds, transparency, halos and each rig's best"));
    co_await Yield(this);
    PassOutcome outcome;
    // With no rows the outcome stays as constructed, and the steps below then show empty lists.
    if (!allRows_.empty()) outcome = co_await Await(this, RunPass(PrepareVerdicts()));
    // 26-27.
    Phase(QStringLiteral("Building the lists of ") + N0(double(allRows_.size())) + QStringLiteral(" frames"),
          QStringLiteral("verdicts, sessions, targets and the report"));
    co_await Yield(this);
    // Each step gets its own slice of the UI thread.
    co_await Await(this, ShowVerdictsInSteps(std::move(outcome)).Future);
    RebuildTargets();
    co_await Yield(this);
    RebuildSessions();
    co_await Yield(this);
    ApplyFilter();
    co_await Yield(this);
    // Only now, with the lists complete: while the flag is set, the other entry points refuse to
    // clear or load rows.
    SetIsRunning(false);
    SetIsCancelling(false);
    SetIsListing(false);
    // 28. Results the store could not keep (a full disk) are measured again next time: say so.
    const QString unsaved = UnsavedScanNote(run);
    SetStatus(unsaved.isEmpty() ? ScanSummary(run) : ScanSummary(run) + QLatin1Char(' ') + unsaved, !unsaved.isEmpty());
    // Comes after ApplyFilter, since it chooses among the rows shown.
    SelectAfterScan();
    if (!run.Cancelled) summaryModel_->OfferNextSteps();
}

QString MainViewModel::UnsavedScanNote(const ScanRun& run) const {
    if (!Cache()) return QString();
    const std::vector<ScanCache::WriteFailure> failures = Cache()->WriteFailures();
    // The list covers all the store's failures, so this run's begin at the earlier count. With 2
    // before and 5 now, the note speaks of 3 frames and quotes the message at index 2. The test
    // also keeps the subtraction from wrapping and the index in range.
    if (failures.size() <= run.StoreFailuresBefore) return QString();
    const int n = int(failures.size() - run.StoreFailuresBefore);
    const QString folder = QString::fromStdString(std::filesystem::path(Cache()->DatabasePath()).parent_path().string());
    return N0(n) + QStringLiteral(" frame") + Plural(n) + QStringLiteral(" could not be saved to the scan store in ") + folder +
           QStringLiteral(" (") + QString::fromStdString(failures[run.StoreFailuresBefore].Message) +
           QStringLiteral(") and will be read again at the next scan.");
}

// The counts of lights and unreadable frames cover all rows in the results, while the numbers of
// added, read and stored frames belong to this run alone.
QString MainViewModel::ScanSummary(const ScanRun& run) const {
    int light = 0, unreadable = 0, withoutMetrics = 0;
    for (const auto& row : allRows_) {
        const FrameResult& r = row->Result();
        if (r.IsLightFrame()) ++light;
        if (r.Error) ++unreadable;
        if (r.IsLightFrame() && !r.Error && !r.Measured) ++withoutMetrics;
    }
    // Cannot be taken from run.Files, because after a cancel not all of those were read.
    const int added = int(allRows_.size()) - run.PreviousRows;
    const int files = int(run.Files.size());
    if (run.Cancelled) {
        QString text = QStringLiteral("Cancelled - kept the %1 of %2 frame%3 scanned so far").arg(added).arg(files).arg(Plural(files));
        text += run.PreviousRows == 0 ? QStringLiteral(".") : QStringLiteral(" (%1 in the results).").arg(allRows_.size());
        text += ScanUpkeepViewModel::CacheNote(counters_->Done.load(), counters_->Reused.load());
        if (unreadable > 0) text += QStringLiteral(" %1 could not be read.").arg(unreadable);
        return text + QStringLiteral(" Scan again to finish the rest.");
    }
    QStringList parts;
    if (run.PreviousRows == 0)
        parts << (run.Measure ? QStringLiteral("Analysed ") : QStringLiteral("Read ")) + N0(light) + QStringLiteral(" light frame") + Plural(light);
    else
        parts << QStringLiteral("Added ") + N0(added) + QStringLiteral(" frame") + Plural(added) + QStringLiteral(" - now ") + N0(light) +
                     QStringLiteral(" light frame") + Plural(light);
    // Done includes the reused frames. For a first scan with metrics and without AI, 118 lights,
    // 120 done, 20 reused and 2 calibration files give "Analysed 118 light frames · 100 read, 20
    // stored · skipped 2 calibration files."
    const int done = counters_->Done.load(), reused = counters_->Reused.load();
    if (reused > 0)
        parts << (reused == done ? QStringLiteral("all from stored scans")
                                 : N0(done - reused) + QStringLiteral(" read, ") + N0(reused) + QStringLiteral(" stored"));
    if (unreadable > 0) parts << N0(unreadable) + QStringLiteral(" unreadable");
    if (run.Measure && aiScoreModel_->UseCnn()) parts << QStringLiteral("AI scored");
    if (withoutMetrics > 0) parts << N0(withoutMetrics) + QStringLiteral(" without metrics (turn on Metrics and Scan)");
    if (notLight_ > 0 || run.Listing.Processed > 0) {
        QStringList skipped;
        if (notLight_ > 0) skipped << N0(notLight_) + QStringLiteral(" calibration");
        if (run.Listing.Processed > 0) skipped << N0(run.Listing.Processed) + QStringLiteral(" processed");
        parts << QStringLiteral("skipped ") + skipped.join(QStringLiteral(" + ")) + QStringLiteral(" files");
    }
    // Only one of the two is named: rows removed from the results come first, and forgotten store
    // rows are mentioned only if no row was removed.
    if (run.Removed > 0)
        parts << QStringLiteral("removed ") + N0(run.Removed) + QStringLiteral(" frame") + Plural(run.Removed) + QStringLiteral(" no longer on disk");
    else if (run.Forgotten > 0)
        parts << QStringLiteral("forgot ") + N0(run.Forgotten) + QStringLiteral(" stored frame") + Plural(run.Forgotten) +
                     QStringLiteral(" no longer on disk");
    return parts.join(QStringLiteral(" \u00B7 ")) + QStringLiteral(".");
}

// A selection made while the scan ran is left alone. Otherwise the first readable frame judged bad
// among those shown is selected, and failing that the first row.
void MainViewModel::SelectAfterScan() {
    if (selectedRow_ || rows_.Count() == 0) return;
    for (const auto& row : rows_.Items()) {
        if (row->Verdicts().Verdict == "bad" && !row->HasError()) {
            SetSelectedRow(row);
            return;
        }
    }
    SetSelectedRow(rows_.At(0));
}

// Takes rows out of the full list and the shown one, and clears the selection if it pointed at one
// of them. Counts, sessions and the summary are left to the caller, which knows whether a later
// step renews them anyway.
void MainViewModel::RemoveRows(const std::vector<std::shared_ptr<FrameRow>>& rows) {
    // Rows are recognised by address, so a different row object for the same path stays. The set
    // keeps the work to one pass over each list.
    const std::unordered_set<const FrameRow*> gone = [&] {
        std::unordered_set<const FrameRow*> set;
        for (const auto& r : rows) set.insert(r.get());
        return set;
    }();
    std::erase_if(allRows_, [&](const auto& r) { return gone.count(r.get()) > 0; });
    std::vector<std::shared_ptr<FrameRow>> shown;
    bool changed = false;
    for (const auto& r : rows_.Items()) {
        if (gone.count(r.get())) changed = true;
        else shown.push_back(r);
    }
    // Replaced only if a shown row went, so that removing filtered-out rows does not reset the
    // table.
    if (changed) rows_.ReplaceAll(std::move(shown));
    if (selectedRow_ && gone.count(selectedRow_.get())) SetSelectedRow(nullptr);
}

void MainViewModel::RememberRecent(const std::string& folders, bool subfolders, int frames) {
    AppSettings& settings = AppSettings::Current();
    FrameFiles::RememberRecent(settings.RecentFolders, folders, subfolders, frames);
    settings.Save();
}

// ---- entry points ----

bool MainViewModel::ScanChosenFolders() {
    // A scan would change the rows a running stack reads.
    if (isRunning_ || stackingModel_->IsStacking()) return false;
    // Not waited for: true means that the scan was asked for, not that the folders exist or hold
    // frames.
    AnalyseAsync();
    return true;
}

Async MainViewModel::AnalyseAsync() {
    if (stackingModel_->IsStacking()) co_return;
    SetViewerMode(false);
    co_await Await(this, ScanAsync(calculateMetrics_, true).Future);
}

// With the results cleared no row counts as done, so every chosen file goes to the loop again. The
// flag passed on with the loop's options must hold for this scan alone and is therefore taken back
// on both ways out.
Async MainViewModel::RescanAsync() {
    if (isRunning_ || stackingModel_->IsStacking()) co_return;
    SetViewerMode(false);
    ClearResults();
    forceFresh_ = true;
    try {
        co_await Await(this, ScanAsync(calculateMetrics_, true).Future);
    } catch (...) {
        forceFresh_ = false;
        throw;
    }
    forceFresh_ = false;
}

Async MainViewModel::LoadRigHistoryAsync() {
    ScanCache* cache = Cache();
    if (!cache) co_return;
    // On the scan pool, which the destructor waits for: the worker reads the cache this model owns.
    QFuture<std::vector<FramePtr>> loading = QtConcurrent::run(&scanPool_, [cache] {
        cache->Flush();
        std::vector<FramePtr> out;
        for (FrameResult& r : cache->LoadMeasured()) out.push_back(std::make_shared<FrameResult>(std::move(r)));
        return out;
    });
    auto stored = co_await Await(this, loading);
    // The new history is in place before the old one is handed on, so rigHistory_ is never seen
    // half filled.
    ReleaseAside(std::exchange(rigHistory_, std::move(stored)));
}

Async MainViewModel::LoadStoredScansAsync() {
    if (isRunning_ || stackingModel_->IsStacking()) co_return;
    ScanCache* cache = Cache();
    if (!cache) {
        SetStatus(QString::fromStdString(ScanCache::UnavailableText()), true);
        co_return;
    }
    SetViewerMode(false);
    // The results go before the store is read, so an empty store leaves an empty window with its
    // message.
    ClearResults();
    SetStatus(QStringLiteral("Loading stored scans from the database\u2026"), false);
    QFuture<std::vector<FrameResult>> loading = QtConcurrent::run([cache] {
        cache->Flush();
        std::vector<FrameResult> stored = cache->LoadAllStored(std::nullopt, true);
        // Solved as a scan solves the frames it takes from the store: one without a solution from
        // the open star database gets one and is stored again with it. Off the UI thread, side by side.
        if (PlateSolving::IsAvailable()) {
            const std::string database = PlateSolving::DatabaseVersion();
            tbb::parallel_for(size_t(0), stored.size(), [&](size_t i) {
                FrameResult& result = stored[i];
                // Frames with an error, and those that need no new solution from this database,
                // are passed over, so opening the stored scans again does not solve everything
                // anew.
                if (result.Error || !PlateSolving::NeedsSolve(result, database)) return;
                const auto before = result.PlateVersion;
                // Caught for each frame: an exception leaving the loop body would cancel the
                // frames not yet started. Each round writes only to its own element.
                try {
                    PlateSolving::Solve(result, nullptr);
                } catch (const std::exception&) {
                    return;  // an unsolvable frame keeps what was stored
                }
                // The solution's version tells whether solving changed anything; only then is the
                // frame written back.
                if (result.PlateVersion != before) cache->Put(result, result.CnnBadFraction.has_value());
            });
        }
        return stored;
    });
    auto stored = co_await Await(this, loading);
    if (stored.empty()) {
        SetStatus(QStringLiteral("No stored scans in the database."), true);
        co_return;
    }
    // The limit depends on how many frames are held at once, so it can be set only when the number
    // of stored frames is known.
    const int kept = engine::FrameAnalyzer::StarsKept(int(stored.size()));
    const auto settings = rules_->CurrentSettings();
    for (FrameResult& r : stored) {
        auto result = std::make_shared<FrameResult>(std::move(r));
        result->KeepBrightestStars(kept);
        if (!result->Error && result->IsLightFrame()) engine::SessionRules::ApplyFrameVerdict(*result, settings);
        auto row = std::make_shared<FrameRow>(result);
        // Inserted at its place by path, so the list is in order at every step and the search for
        // the next place can rely on it.
        allRows_.insert(allRows_.begin() + SortedIndexByPath(row), row);
    }
    // The same order as at the end of a scan: history, verdict pass, showing the verdicts,
    // targets, sessions, filter and last the selection.
    co_await Await(this, LoadRigHistoryAsync().Future);
    PassOutcome outcome;
    if (!allRows_.empty()) outcome = co_await Await(this, RunPass(PrepareVerdicts()));
    co_await Await(this, ShowVerdictsInSteps(std::move(outcome)).Future);
    RebuildTargets();
    co_await Yield(this);
    RebuildSessions();
    co_await Yield(this);
    ApplyFilter();
    SetFrameCount(int(allRows_.size()));
    SetHasResults(!allRows_.empty());
    SelectAfterScan();
    SetStatus(QStringLiteral("Showing ") + N0(double(allRows_.size())) + QStringLiteral(" stored frame") +
                  Plural(int(allRows_.size())) + QStringLiteral(" from the database."),
              false);
}

void MainViewModel::Cancel() {
    // A second press while the scan is already stopping does nothing.
    if (!isRunning_ || !hasScanCancel_ || scanCancel_.stop_requested()) return;
    SetIsCancelling(true);
    // Before the loop of the first scan there are no counters yet.
    const int done = counters_ ? counters_->Done.load() : 0;
    SetStatus(QStringLiteral("Stopping - keeping the %1 frame%2 scanned so far\u2026").arg(done).arg(Plural(done)), false);
    SetScanHeadline(isListing_ ? QStringLiteral("Stopping\u2026")
                               : QStringLiteral("Stopping - keeping the ") + N0(done) + QStringLiteral(" frame") + Plural(done) +
                                     QStringLiteral(" scanned so far"));
    SetScanDetail(QString());
    // The stop is requested before the signal, because the signal wakes the waiting scan, which
    // then looks at the token. The other way round it could find no stop requested.
    scanCancel_.request_stop();
    emit ScanCancelRequested();
}

void MainViewModel::ClearScan() {
    noticesModel_->ResetGapNotice();
    SetViewerMode(false);
    ClearResults();
    SetStatus(QStringLiteral("Results cleared. Choose a folder and press Scan."), false);
}

// Empties the lists and all that was derived from them. Verdicts given by hand and the scanned
// roots are not touched here, so a file scanned again finds its manual verdict by its path.
void MainViewModel::ClearResults() {
    allRows_ = {};
    rows_.Clear();
    sheetRows_.Clear();
    sessionGroups_.clear();
    Raise(Note<Self>{"SessionCount", &Self::SessionsChanged});
    // After the session groups are emptied, so that the rail is not built from sessions whose
    // frames are gone.
    railModel_->BuildRail(false);
    noticesModel_->UpdateCopiesNotice({}, {});
    SetBadCount(0);
    SetGoodCount(0);
    SetFrameCount(0);
    SetResultSummary(QString());
    SetHasResults(false);
    // The finished scan's banner spoke of the frames just cleared.
    summaryModel_->EndNextStepsOffer();
    SetSelectedRow(nullptr);
    ClearImageCaches();
    // The pinned reference and the session's stack belonged to frames no longer listed.
    Viewer()->ClearReference();
    StackDialogViewModel& d = *StackDialog();
    // A running stack keeps its dialog state and its view; only a finished one is put away with
    // the frames it came from.
    if (!d.IsStacking()) {
        if (d.HasStack() || d.BuildUpVisible()) {
            d.SetHasStack(false);
            d.SetBuildUpVisible(false);
        }
        stackingModel_->ShowFrame();
    }
}

}  // namespace halvora::app
