#pragma once
// Upkeep of the stored scans, as the settings window offers it: what the store holds, the rows of
// older program versions, rows whose files are gone, and forgetting everything after a
// confirmation. It asks the window for the store and the rest through ScanUpkeepHost and asks the
// user through the window's Confirmer. Lives on the UI thread; the store's work runs on a pool
// of its own, which the store outlives.
#include <memory>

#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QtQml/qqmlregistration.h>

#include "shell/Async.h"
#include "shell/ObservableObject.h"

namespace halvora::app {

class Command;
class Confirmer;
class ScanCache;

// What the stored-scan upkeep asks of the window it lives in.
class ScanUpkeepHost {
public:
    virtual ~ScanUpkeepHost() = default;

    // The scan store (null when scans.db could not be opened).
    virtual ScanCache* Cache() const = 0;
    // The window's status line: one sentence, and whether it tells of a failure.
    virtual void SetStatus(const QString& text, bool isError) = 0;
    // The rig baselines read again from the store (stored rows were forgotten).
    virtual Async LoadRigHistoryAsync() = 0;
    // The frames on screen judged again (the baselines they were judged against are gone).
    virtual QFuture<void> RefreshVerdicts() = 0;

protected:
    ScanUpkeepHost() = default;
    ScanUpkeepHost(const ScanUpkeepHost&) = delete;
    ScanUpkeepHost& operator=(const ScanUpkeepHost&) = delete;
};

class ScanUpkeepViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_MOC_INCLUDE("shell/Command.h")
    Q_PROPERTY(bool HasScanCache READ HasScanCache NOTIFY CacheSummaryChanged)
    Q_PROPERTY(QString CacheSummary READ CacheSummary NOTIFY CacheSummaryChanged)
    Q_PROPERTY(bool IsCleaningCache READ IsCleaningCache NOTIFY IsCleaningCacheChanged)
    Q_PROPERTY(halvora::app::Command* ForgetMissingScansCommand READ ForgetMissingScansCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ForgetScanCacheCommand READ ForgetScanCacheCommand CONSTANT)

public:
    ScanUpkeepViewModel(std::unique_ptr<ScanUpkeepHost> host, Confirmer& confirm, QObject* parent = nullptr);
    ~ScanUpkeepViewModel() override;

    bool HasScanCache() const;
    // "empty", or the stored frames and the store's size ("1,234 frames · 56 MB").
    QString CacheSummary() const;
    bool IsCleaningCache() const;
    Async RefreshCacheSummaryAsync();
    // Forgets the rows of other program versions, then shows the summary (done once at start,
    // queued as the view model is made).
    Async ForgetOldScansAsync();
    // Forgets rows whose files are gone; a drive or share not reachable now keeps its rows.
    Async ForgetMissingScansAsync();
    // Asks first; the confirmed action forgets every stored frame.
    void ForgetScanCache();
    // " All from earlier scans - no files read." and the like, for the summary of a cancelled scan
    // of `done` frames, `reused` of them from the store.
    static QString CacheNote(int done, int reused);
    Command* ForgetMissingScansCommand();
    Command* ForgetScanCacheCommand();
    // Waits for the store's workers (before the window lets go of the store).
    void WaitForWorkers();

signals:
    void CacheSummaryChanged();
    void IsCleaningCacheChanged();

private:
    using Self = ScanUpkeepViewModel;
    void SetCacheSummary(const QString& value);
    void SetIsCleaningCache(bool value);
    Async ForgetAllStoredAsync();

    std::unique_ptr<ScanUpkeepHost> host_;
    Confirmer& confirm_;
    struct UpkeepState;
    std::unique_ptr<UpkeepState> upkeep_;
    QThreadPool upkeepPool_;
};

}  // namespace halvora::app
