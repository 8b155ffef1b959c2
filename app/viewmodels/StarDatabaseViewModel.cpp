// The star database behind plate solving, the sky overlay and the target checks: opened once at
// start (an installed one, else a copy beside the program), downloaded from the address the
// environment gives (no address is built in), or installed from a file the user picks. The open
// database is closed for an install; every failure and cancellation opens the best one there is
// again before it is reported, so a failed update keeps the old database working. Solves already
// running keep the database they started with (the engine hands each solve its own reference).
#include "viewmodels/StarDatabaseViewModel.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include "base/SyncPaths.h"
#include "catalog/PlateSolving.h"
#include "core/Error.h"
#include "core/HttpClient.h"
#include "solve/SolverDatabaseStore.h"
#include "shell/Command.h"
#include "shell/WorkerFailure.h"
#include "sync/ClientIdentity.h"

namespace halvora::app {

namespace fs = std::filesystem;
using engine::solve::PlateSolving;
using engine::solve::SolverDatabaseException;
using engine::solve::SolverDatabaseHttpClient;
using engine::solve::SolverDatabaseManifest;
using engine::solve::SolverDatabaseStore;

namespace {

// Where the download's listing is: only the environment says, read afresh each time.
std::optional<std::string> StarDatabaseUrl() {
    const char* value = std::getenv("HALVORA_STARDB_URL");
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

QString PromptText(bool missing) {
    if (!missing) return {};
    return StarDatabaseUrl()
               ? QStringLiteral("The sky overlay and target checks need the star database (about 63 MB) - not installed.")
               : QStringLiteral("This build has no star database, so the sky overlay and target checks are off - "
                                "choose a file to install one.");
}

}  // namespace

bool StarDatabaseViewModel::CanDownloadStarDatabase() const { return StarDatabaseUrl().has_value(); }

namespace {

constexpr const char* kNotOpened = "The installed star database could not be opened.";

// Every end of a download or install: a failure or cancellation first opens the best database
// there is again, then says what happened; the busy flag and the cancellation go last. Failures
// of other kinds are faults and go on to the caller.
void EndStarDatabaseWork(StarDatabaseHost& host, const SolverDatabaseStore& store, std::exception_ptr failure,
                         bool download, const std::function<void()>& finish) {
    if (!failure) {
        finish();
        return;
    }
    const auto report = [&](const std::string& message) {
        StarDatabaseViewModel::LoadAvailableStarDatabase(store);
        host.SetStatus(QStringLiteral("The star database could not be installed: ") + QString::fromUtf8(message.c_str()), true);
    };
    try {
        std::rethrow_exception(failure);
    } catch (const engine::CancelledError&) {
        StarDatabaseViewModel::LoadAvailableStarDatabase(store);
        host.SetStatus(download ? QStringLiteral("Star database download cancelled.")
                                : QStringLiteral("Star database install cancelled."),
                       false);
    } catch (const SolverDatabaseException& error) {
        report(error.what());
    } catch (const engine::IoError& error) {  // transfers and files alike
        report(error.what());
    } catch (const engine::InvalidDataError& error) {
        report(error.what());
    } catch (const engine::FormatError& error) {
        report(error.what());
    } catch (const engine::ArgumentError& error) {  // a malformed address
        if (!download) {
            finish();
            throw;
        }
        report(error.what());
    } catch (const fs::filesystem_error& error) {  // a file that cannot be read or copied
        report(error.what());
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace

StarDatabaseViewModel::StarDatabaseViewModel(std::unique_ptr<StarDatabaseHost> host, QObject* parent)
    : ObservableObject(parent),
      host_(std::move(host)),
      store_(std::make_unique<SolverDatabaseStore>(SyncPaths::LocalDirectory() / "stardb")) {}

StarDatabaseViewModel::~StarDatabaseViewModel() = default;

bool StarDatabaseViewModel::LoadAvailableStarDatabase(const SolverDatabaseStore& store) {
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return LoadAvailableStarDatabase(store, dir.isEmpty() ? fs::path() : fs::path(dir.toStdString()));
}

bool StarDatabaseViewModel::LoadAvailableStarDatabase(const SolverDatabaseStore& store, const fs::path& programFolder) {
    if (PlateSolving::Load(store)) return true;
    // A copy shipped beside the program counts only when none is installed.
    if (programFolder.empty()) return false;
    const fs::path shipped = programFolder / SolverDatabaseStore::kDatabaseFile;
    std::error_code error;
    return fs::is_regular_file(shipped, error) && PlateSolving::LoadFile(shipped);
}

void StarDatabaseViewModel::LoadStarDatabase() {
    const bool missing = !LoadAvailableStarDatabase(StarDatabaseStore());
    host_->SetMissing(missing);
    host_->SetPromptText(PromptText(missing));
    if (!missing) return;
    const char* file = std::getenv("HALVORA_STARDB_FILE");
    std::error_code error;
    if (file && *file && fs::is_regular_file(file, error)) InstallStarDatabaseFromFileAsync(QString::fromUtf8(file));
}

Async StarDatabaseViewModel::DownloadStarDatabaseAsync() {
    const std::optional<std::string> url = StarDatabaseUrl();
    // The busy flag lives on the UI thread only, which makes it the guard against a second start.
    if (host_->IsBusy() || !url) co_return;
    host_->SetBusy(true);
    host_->SetProgress(0);
    host_->SetStatus(QString(), false);  // an earlier attempt's failure does not speak for this one
    const SolverDatabaseStore store = StarDatabaseStore();
    auto cancel = std::make_shared<std::stop_source>();
    cancel_ = cancel;
    SolverDatabaseHttpClient client;  // no overall time-out: a slow line still finishes
    sync::HeaderList identity;
    sync::ClientIdentity::Apply(identity);
    client.Headers = identity;
    const std::string listing = *url;
    QPointer<StarDatabaseViewModel> target(this);
    auto progress = [target](double fraction) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [target, fraction] { if (target) target->host_->SetProgress(fraction); },
            Qt::QueuedConnection);
    };
    std::exception_ptr failure;
    try {
        const std::stop_token stop = cancel->get_token();
        const QFuture<SolverDatabaseManifest> fetch = QtConcurrent::run(
            [client, listing, stop] { return SolverDatabaseStore::FetchManifestAsync(client, listing, stop); });
        const SolverDatabaseManifest manifest = co_await Await(this, fetch);
        PlateSolving::Close();  // so that its file can be replaced
        const QFuture<void> install = QtConcurrent::run([store, client, listing, manifest, progress, stop] {
            store.InstallAsync(client, listing, manifest, progress, stop);
        });
        co_await Await(this, install);
        if (!PlateSolving::Load(store)) throw engine::InvalidDataError(kNotOpened);
        host_->SetMissing(false);
        host_->SetStatus(QStringLiteral("Star database installed - checking target names against the sky."), false);
        const QFuture<void> solving = host_->SolveScannedFrames();
        co_await Await(this, solving);
        host_->SetStatus(QStringLiteral("Star database installed."), false);
    } catch (...) {
        failure = WorkerFailure(std::current_exception());
    }
    EndStarDatabaseWork(*host_, StarDatabaseStore(), failure, true, [this, cancel] {
        host_->SetBusy(false);
        if (cancel_ == cancel) cancel_.reset();
    });
}

Async StarDatabaseViewModel::InstallStarDatabaseFromFileAsync(QString path) {
    if (host_->IsBusy()) co_return;
    host_->SetBusy(true);
    host_->SetProgress(0);  // a file install reports no progress
    host_->SetStatus(QString(), false);
    const SolverDatabaseStore store = StarDatabaseStore();
    auto cancel = std::make_shared<std::stop_source>();
    cancel_ = cancel;
    const QDateTime written = QFileInfo(path).lastModified();
    const std::string label =
        "file " + (written.isValid() ? written.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")).toStdString()
                                     : std::string("unknown"));
    const fs::path file = path.toStdString();
    std::exception_ptr failure;
    try {
        PlateSolving::Close();
        const std::stop_token stop = cancel->get_token();
        const QFuture<void> install =
            QtConcurrent::run([store, file, label, stop] { store.InstallFromFileAsync(file, label, stop); });
        co_await Await(this, install);
        if (!PlateSolving::Load(store)) throw engine::InvalidDataError(kNotOpened);
        host_->SetMissing(false);
        host_->SetStatus(QStringLiteral("Star database installed - solving the frames on screen."), false);
        const QFuture<void> solving = host_->SolveScannedFrames();
        co_await Await(this, solving);
        host_->SetStatus(QStringLiteral("Star database installed."), false);
    } catch (...) {
        failure = WorkerFailure(std::current_exception());
    }
    EndStarDatabaseWork(*host_, StarDatabaseStore(), failure, false, [this, cancel] {
        host_->SetBusy(false);
        if (cancel_ == cancel) cancel_.reset();
    });
}

void StarDatabaseViewModel::InstallStarDatabaseFromFile(const QString& path) {
    const QUrl url(path);
    InstallStarDatabaseFromFileAsync(url.isLocalFile() ? url.toLocalFile() : path);
}

void StarDatabaseViewModel::CancelStarDatabase() {
    if (cancel_) cancel_->request_stop();
}

Command* StarDatabaseViewModel::DownloadStarDatabaseCommand() {
    if (!download_) download_ = std::make_unique<Command>([this](const QVariant&) { return DownloadStarDatabaseAsync().Future; });
    return download_.get();
}

Command* StarDatabaseViewModel::CancelStarDatabaseCommand() {
    if (!cancelCommand_) cancelCommand_ = std::make_unique<Command>([this](const QVariant&) { CancelStarDatabase(); });
    return cancelCommand_.get();
}

}  // namespace halvora::app
