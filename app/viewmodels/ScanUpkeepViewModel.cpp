// Upkeep of the stored scans: what the store holds, the rows of older program versions, rows
// whose files are gone, and forgetting everything after a confirmation.
#include "viewmodels/ScanUpkeepViewModel.h"

#include <QtConcurrent/QtConcurrentRun>

#include "core/NumberFormat.h"
#include "shell/Command.h"
#include "shell/Confirmer.h"
#include "shell/UiGuard.h"
#include "stores/ScanCache.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

using engine::core::NumberFormat;

// The fields are used on the UI thread only; workers get the store's pointer and hand back results
// instead of writing here.
struct ScanUpkeepViewModel::UpkeepState {
    QString Summary;
    bool IsCleaning = false;
    std::unique_ptr<Command> ForgetMissingCmd, ForgetCacheCmd;
};

// `confirm` is kept as a reference and must outlive this object. The queued call has this object
// as its context, so Qt drops it if the object is destroyed first.
ScanUpkeepViewModel::ScanUpkeepViewModel(std::unique_ptr<ScanUpkeepHost> host, Confirmer& confirm, QObject* parent)
    : ObservableObject(parent), host_(std::move(host)), confirm_(confirm), upkeep_(std::make_unique<UpkeepState>()) {
    // The program hands over the scan cache right after construction.
    QMetaObject::invokeMethod(this, [this] { ForgetOldScansAsync(); }, Qt::QueuedConnection);
}

// Jobs in the pool use the store's pointer, and the progress report posts to this object, so they
// must finish before any member goes.
ScanUpkeepViewModel::~ScanUpkeepViewModel() { WaitForWorkers(); }

// Blocks the calling thread without a time limit until the pool has no job left.
void ScanUpkeepViewModel::WaitForWorkers() { upkeepPool_.waitForDone(); }

// The host is asked at each read, but bindings read again only on CacheSummaryChanged, the signal
// this property shares with the summary.
bool ScanUpkeepViewModel::HasScanCache() const { return host_->Cache() != nullptr; }
QString ScanUpkeepViewModel::CacheSummary() const { return upkeep_->Summary; }
bool ScanUpkeepViewModel::IsCleaningCache() const { return upkeep_->IsCleaning; }

void ScanUpkeepViewModel::SetCacheSummary(const QString& value) {
    SetProperty(upkeep_->Summary, value, Note<Self>{"CacheSummary", &Self::CacheSummaryChanged});
}

void ScanUpkeepViewModel::SetIsCleaningCache(bool value) {
    SetProperty(upkeep_->IsCleaning, value, Note<Self>{"IsCleaningCache", &Self::IsCleaningCacheChanged});
}

// Made on first use and kept in upkeep_, so the constant property gives the same pointer for the
// life of the view model. The command gets the future of the whole run.
Command* ScanUpkeepViewModel::ForgetMissingScansCommand() {
    if (!upkeep_->ForgetMissingCmd)
        upkeep_->ForgetMissingCmd =
            std::make_unique<Command>([this](const QVariant&) { return ForgetMissingScansAsync().Future; });
    return upkeep_->ForgetMissingCmd.get();
}

Command* ScanUpkeepViewModel::ForgetScanCacheCommand() {
    // Returns no future, since the work starts only once the user has confirmed.
    if (!upkeep_->ForgetCacheCmd)
        upkeep_->ForgetCacheCmd = std::make_unique<Command>([this](const QVariant&) { ForgetScanCache(); });
    return upkeep_->ForgetCacheCmd.get();
}

Async ScanUpkeepViewModel::RefreshCacheSummaryAsync() {
    // The pointer is fetched before the job starts, so the worker never calls the host.
    ScanCache* cache = host_->Cache();
    if (!cache) co_return;
    // Queued writes count too.
    QFuture<std::pair<int64_t, int64_t>> counting = QtConcurrent::run(&upkeepPool_, [cache] {
        cache->Flush();
        return cache->Stats();
    });
    const auto [rows, bytes] = co_await Await(this, counting);
    // No rows reads "empty", whatever size the store still reports.
    if (rows == 0) {
        SetCacheSummary(QStringLiteral("empty"));
        co_return;
    }
    // Bytes are divided by 1,048,576 and shown without decimals: 58,720,256 bytes read "56 MB".
    SetCacheSummary(N0(double(rows)) + (rows == 1 ? QStringLiteral(" frame") : QStringLiteral(" frames")) + QStringLiteral(" \u00B7 ") +
                    QString::fromStdString(NumberFormat::Format(double(bytes) / double(1 << 20), "0")) +
                    QStringLiteral(" MB"));
}

Async ScanUpkeepViewModel::ForgetOldScansAsync() {
    ScanCache* cache = host_->Cache();
    if (!cache) co_return;
    QFuture<int> pruning = QtConcurrent::run(&upkeepPool_, [cache] { return cache->ForgetOtherVersions(); });
    // The pruning has to end first, or the summary would still count the rows being forgotten.
    co_await Await(this, pruning);
    co_await Await(this, RefreshCacheSummaryAsync().Future);
}

Async ScanUpkeepViewModel::ForgetMissingScansAsync() {
    ScanCache* cache = host_->Cache();
    // IsCleaning is both the flag shown and the lock against a second run. Nothing is awaited
    // between this test and setting it, so two calls on the UI thread cannot both get through.
    if (!cache || upkeep_->IsCleaning) co_return;
    SetIsCleaningCache(true);
    // The handlers only note the failure, so success and failure meet again at the end, where the
    // flag is cleared.
    QString failure;
    bool failed = false;
    try {
        const QString checking = QStringLiteral("Checking the stored scans against the disk\u2026");
        host_->SetStatus(checking, false);
        // Rows still waiting to be written are stored first, so that the check covers them as
        // well.
        QFuture<void> flushing = QtConcurrent::run(&upkeepPool_, [cache] { cache->Flush(); });
        co_await Await(this, flushing);
        // The store reports from its worker; each report is shown on the UI thread.
        auto report = [this, checking](double fraction) {
            const QString text = checking + QStringLiteral(" ") + QString::fromStdString(NumberFormat::Format(fraction, "P0"));
            QMetaObject::invokeMethod(this, [this, text] { host_->SetStatus(text, false); }, Qt::QueuedConnection);
        };
        QFuture<std::pair<int, int>> forgetting =
            QtConcurrent::run(&upkeepPool_, [cache, report] { return cache->ForgetMissing(report); });
        const auto [removed, unreachable] = co_await Await(this, forgetting);
        co_await Await(this, RefreshCacheSummaryAsync().Future);
        // Read after the rows are gone, so the baselines no longer count the forgotten frames.
        co_await Await(this, host_->LoadRigHistoryAsync().Future);
        // With 3 removed this reads "Forgot 3 frames no longer on disk."
        QString message = removed > 0 ? QStringLiteral("Forgot ") + N0(removed) + QStringLiteral(" frame") + Plural(removed) +
                                            QStringLiteral(" no longer on disk.")
                                      : QStringLiteral("Every stored frame is still on disk.");
        if (unreachable > 0)
            message += QStringLiteral(" ") + N0(unreachable) +
                       QStringLiteral(" on a drive or share not reachable now were left as they are.");
        host_->SetStatus(message, false);
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
        failure = QStringLiteral("an unexpected error");
    }
    if (failed) host_->SetStatus(QStringLiteral("Could not check the stored scans: ") + failure, true);
    // Reached after a failure too; a flag left set would turn away every later run.
    SetIsCleaningCache(false);
}

void ScanUpkeepViewModel::ForgetScanCache() {
    // Without a store there is nothing to ask about. ForgetAllStoredAsync tests again, because the
    // answer may come much later than the question.
    if (!host_->Cache()) return;
    confirm_.RequestConfirm(QStringLiteral("Forget all stored scans?"),
                            QStringLiteral("Every frame will be read from disk again on its next scan. The results on screen, "
                                           "your approve/reject marks and your uploads are not affected."),
                            [this] {
                                // A failure belongs to the UI thread's error handling, not to a lost task.
                                // The road ends on the UI thread, also when it is dropped with this model:
                                // the handler runs there, with no context object that could be gone.
                                QFuture<void> clearing = ForgetAllStoredAsync().Future;
                                (void)clearing.onFailed([](const std::exception_ptr& error) { UiGuard::Handle(error); });
                            },
                            QStringLiteral("Forget"), true);
}

// Runs its steps strictly one after another. An exception in any of them skips the rest and leaves
// through the future, where the handler attached in ForgetScanCache picks it up.
Async ScanUpkeepViewModel::ForgetAllStoredAsync() {
    ScanCache* cache = host_->Cache();
    if (!cache) co_return;
    // Both calls share one job to keep their order: writes still queued go in first and are
    // cleared with the rest, instead of landing in the emptied store.
    QFuture<void> clearing = QtConcurrent::run(&upkeepPool_, [cache] {
        cache->Flush();
        cache->Clear();
    });
    co_await Await(this, clearing);
    co_await Await(this, RefreshCacheSummaryAsync().Future);
    // Has to come before the verdicts, which would otherwise be judged against the old baselines
    // again.
    co_await Await(this, host_->LoadRigHistoryAsync().Future);
    // The rig baselines came from the store: judge the frames on screen again without them.
    co_await Await(this, host_->RefreshVerdicts());
    // Only reached when every step above has succeeded.
    host_->SetStatus(QStringLiteral("Forgot the stored scans - frames will be read again on their next scan."), false);
}

QString ScanUpkeepViewModel::CacheNote(int done, int reused) {
    // Tested before the comparison with `done`, so a scan cancelled at 0 frames gives no note
    // instead of "All from earlier scans".
    if (reused == 0) return {};
    if (reused == done) return QStringLiteral(" All from earlier scans - no files read.");
    // With 120 done and 100 reused: " 100 from earlier scans, 20 read." The leading space lets the
    // note follow another sentence.
    return QStringLiteral(" %1 from earlier scans, %2 read.").arg(reused).arg(done - reused);
}

}  // namespace halvora::app
