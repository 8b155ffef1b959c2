/*
 * Stores the results of frame scans in a SQLite table, so that a file with unchanged size and
 * modification time need not be measured again. Put turns a result into a row on the calling
 * thread and queues it; one writer thread takes the queue in batches and stores each in a
 * transaction. TryGet and the Load methods read the table directly, so they see a queued result
 * once the writer has stored it, which Flush waits for. TryOpen creates the table before it starts
 * the writer, and Dispose lets the writer drain the queue for a limited time. Most database errors
 * end as an empty answer, because a lost row just means measuring again.
 */
#include "stores/ScanCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/SyncPaths.h"
#include "core/Error.h"
#include "measure/FieldMapper.h"
#include "stores/FrameFiles.h"
#include "stores/ScanCacheJson.h"
#include "stores/Sqlite.h"

#include <sqlite3.h>

namespace halvora::app {

using engine::FrameResult;
using engine::Grid;
using engine::InvalidDataError;
using engine::Star;
namespace fs = std::filesystem;

namespace {

// With the WAL journal that TryOpen sets, NORMAL can lose the last commits in a power cut but does
// not damage the file. A connection that meets a lock waits up to five seconds before it fails.
constexpr const char* kConnectionSetup = "PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000;";

// Header, stars and background map have columns of their own beside the result text, so
// LoadMeasured can read many rows without touching them. The index serves the lookup by name when
// a file has moved.
constexpr const char* kScansTable =
    "CREATE TABLE IF NOT EXISTS frames (\n"
    "    path     TEXT PRIMARY KEY,\n"
    "    name     TEXT NOT NULL,\n"
    "    size     INTEGER NOT NULL,\n"
    "    mtime    INTEGER NOT NULL,\n"
    "    version  INTEGER NOT NULL,\n"
    "    complete INTEGER NOT NULL,  -- measured, or needs no measuring (not a light)\n"
    "    cnn      INTEGER NOT NULL,  -- the AI model ran on it\n"
    "    result   TEXT NOT NULL,\n"
    "    header   TEXT NOT NULL,\n"
    "    stars    BLOB,\n"
    "    bgmap    BLOB,\n"
    "    scanned  INTEGER NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS frames_identity ON frames(name, size, mtime);";

// Finds a file under its own path or, when it was moved, under its name with the same size and
// mtime. The comparison in ORDER BY is 1 for the row of the exact path and 0 otherwise, so DESC
// puts that row first.
const std::string kLookup =
    "SELECT path, complete, cnn, result, header, stars, bgmap FROM frames\n"
    "WHERE size = $size AND mtime = $mtime AND version = $version\n"
    "  AND (path = $path OR name = $name)\n"
    "ORDER BY path = $path DESC LIMIT 1";
const std::string kInsert =
    "INSERT OR REPLACE INTO frames (path, name, size, mtime, version, complete, cnn, result, header, stars, bgmap, "
    "scanned)\n"
    "VALUES ($path, $name, $size, $mtime, $version, $complete, $cnn, $result, $header, $stars, $bgmap, $scanned)";
const std::string kLoadMeasured = "SELECT path, result FROM frames WHERE complete = 1 AND version = $version";
const std::string kLoadAll =
    "SELECT path, size, result, header, stars, bgmap FROM frames WHERE version = $version ORDER BY path";
// OR REPLACE removes a row already stored under the new path, which would otherwise make the
// update fail on the primary key.
const std::string kMoved = "UPDATE OR REPLACE frames SET path = $to, name = $name WHERE path = $from";
// An exact prefix test. With LIKE, a "%" or "_" in a folder name would act as a wildcard.
const std::string kUnder = "SELECT path FROM frames WHERE substr(path, 1, $n) = $prefix";
const std::string kAllPaths = "SELECT path FROM frames";
const std::string kDelete = "DELETE FROM frames WHERE path = $path";
const std::string kOtherVersions = "DELETE FROM frames WHERE version <> $version";
const std::string kCount = "SELECT COUNT(*) FROM frames";

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/x.fits" gives "/a", "/x.fits" gives "/", and a bare "x.fits" gives an empty text.
std::string Directory(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// "/a/b//" becomes "/a/b"; the root "/" is kept, since the loop stops at one character.
std::string WithoutTrailingSeparator(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Counts units of 100 ns on the same scale as FileStamp::MtimeTicks.
int64_t NowTicks() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return FileStamp::kUnixEpochTicks + std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

// Writes the lowest byte first whatever the machine's own order, so 0x01020304 is stored as 04 03
// 02 01. Get32 reads the same order; changing one without the other makes stored blobs unreadable.
template <class T>
void Put32(std::vector<uint8_t>& out, T value) {
    static_assert(sizeof(T) == 4);
    uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Does no range check of its own: ReadStars and ReadGrid compare the blob's length with the counts
// in its first bytes before they read on.
uint32_t Get32(std::span<const uint8_t> blob, size_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(blob[offset + i]) << (8 * i);
    return v;
}

float GetFloat(std::span<const uint8_t> blob, size_t offset) { return std::bit_cast<float>(Get32(blob, offset)); }

// Completes a stored result with the columns it is kept apart from.
void Complete(FrameResult& r, const std::string& path, int64_t size, Statement& row, int headerColumn) {
    r.Path = path;
    r.FileSize = size;
    // Header, stars and background map must be neighbouring columns in this order, because the
    // last two are addressed as headerColumn + 1 and + 2. TryGet passes 4 and LoadAllStored passes
    // 3, matching their SELECT lists.
    engine::HeaderMap header(engine::HeaderMap::Keys::IgnoreCase);
    if (auto stored = ScanCacheJsonContext::ReadHeader(row.Text(headerColumn))) {
        for (const auto& [k, v] : *stored) header.Set(k, v);
    }
    r.Header = std::move(header);
    r.Stars = row.IsNull(headerColumn + 1) ? std::vector<Star>() : ScanCache::ReadStars(row.Blob(headerColumn + 1));
    r.BackgroundMap = row.IsNull(headerColumn + 2) ? nullptr : ScanCache::ReadGrid(row.Blob(headerColumn + 2));
    // The judgement is not taken from the store: a loaded result starts without verdict, reasons
    // or warnings.
    r.Verdict = "unknown";
    r.Reasons.clear();
    r.Warnings.clear();
}

// Returns true only when a field was missing and has now been computed. TryGet uses that to store
// the row again, so the work is not repeated at the next read; LoadAllStored ignores it and writes
// nothing.
bool RebuildField(FrameResult& r) {
    if (r.Field || !r.Measured || r.Stars.empty()) return false;
    // Too few usable stars gives no map; then nothing was rebuilt and nothing is stored again.
    auto shape = engine::FieldMapper::ShapeOf(r.Stars, r.Width, r.Height, 6);
    if (!shape) return false;
    r.Field = std::make_shared<engine::FieldShape>(std::move(*shape));
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<FileStamp> FileStamp::Of(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a frame gets the stamp of its target. Folders, devices and
    // missing files give nullopt.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileStamp s;
    s.Size = st.st_size;
    // Seconds are scaled to 100 ns units and the nanoseconds cut down to them: 1 s and 550 ns
    // after the Unix epoch add 10,000,005. Two times within the same unit count as equal.
    s.MtimeTicks = kUnixEpochTicks + int64_t(st.st_mtim.tv_sec) * 10'000'000 + st.st_mtim.tv_nsec / 100;
    return s;
}

// The writer and everything it touches live here, so a writer still running after Dispose gave
// up waiting keeps valid state.
struct ScanCache::State {
    // Must stay declared before `pool`: members are initialized in declaration order, and the pool
    // is opened with this member after the constructor argument was moved from.
    std::string path;
    Options options;
    ConnectionPool pool;
    // Guards the queue, the three flags and the failures; `changed` is waited on with it.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<PendingWrite> queue;
    // No further writes are accepted. The writer still empties the queue before it ends.
    bool completed = false;
    // Set by the writer as it leaves its loop; Flush and Dispose wait for it.
    bool finished = false;
    // Rows queued or being written. It falls only after a batch has been dealt with, so an empty
    // queue alone does not mean that the work is done.
    std::atomic<int32_t> pending{0};
    std::vector<WriteFailure> failures;  // guarded by lock
    std::thread writer;
    bool disposed = false;

    State(std::string p, Options o) : path(std::move(p)), options(std::move(o)), pool(path, kConnectionSetup) {}

    // The callback runs on the writer thread and outside the lock, so it can call WriteFailures
    // without a deadlock. Past 10,000 entries failures are no longer kept, but the callback still
    // gets them.
    void Report(const std::string& file, const std::string& message) {
        WriteFailure failure{file, message};
        {
            std::lock_guard guard(lock);
            if (failures.size() < 10'000) failures.push_back(failure);
        }
        if (options.OnWriteFailed) options.OnWriteFailed(failure);
    }

    // Stores one row; false when it was skipped (file gone or changed since it was read).
    bool WriteRow(Statement& insert, const PendingWrite& w) {
        const std::optional<FileStamp> now = FileStamp::Of(w.Path);
        if (!now) return false;
        // The result was measured from the file as it was at w.Stamp. If size or mtime differ by
        // now, storing it under the new stamp would pass old measurements off as those of the new
        // content. Without a stamp the present one is taken.
        if (w.Stamp && *w.Stamp != *now) return false;
        // The same prepared statement serves the whole batch and has to be reset before it is
        // bound again.
        insert.Reset();
        insert.Bind("$path", w.Path)
            .Bind("$name", FileName(w.Path))
            .Bind("$size", now->Size)
            .Bind("$mtime", now->MtimeTicks)
            .Bind("$version", kVersion)
            .Bind("$complete", w.Complete)
            .Bind("$cnn", w.Cnn)
            .Bind("$result", w.Result)
            .Bind("$header", w.Header)
            .Bind("$scanned", NowTicks());
        // NULL stands for "none", which Complete turns back into an empty list or a null map.
        // Binding it explicitly keeps a row without stars independent of what the reused statement
        // held for the row before.
        if (w.Stars) insert.BindBlob("$stars", *w.Stars);
        else insert.BindNull("$stars");
        if (w.BackgroundMap) insert.BindBlob("$bgmap", *w.BackgroundMap);
        else insert.BindNull("$bgmap");
        insert.Run();
        return true;
    }

    // The normal way is one commit for the whole batch, far cheaper than one per row. If anything
    // in it throws, the batch is gone through again from the first row; that does no harm, because
    // kInsert replaces a row of the same path.
    void WriteBatch(const std::vector<PendingWrite>& batch) {
        try {
            auto connection = pool.Acquire();
            Transaction transaction(*connection);
            Statement& insert = connection->Cached(kInsert);
            for (const PendingWrite& w : batch) {
                WriteRow(insert, w);
                if (options.AfterRowInBatch) options.AfterRowInBatch(w.Path);
            }
            transaction.Commit();
            return;
        } catch (const std::exception&) {
            // One bad row must not cost the other 499: store them one by one.
        }
        for (const PendingWrite& w : batch) {
            try {
                // Without a surrounding transaction each row commits by itself, so a failure costs
                // that row alone and is reported under its path.
                auto connection = pool.Acquire();
                WriteRow(connection->Cached(kInsert), w);
            } catch (const std::exception& e) {
                Report(w.Path, e.what());
            }
        }
    }

    // Body of the writer thread. It takes a batch under the lock, stores it with the lock released
    // so that Put is not held up by the disk, and then lowers the pending count.
    void Loop() {
        for (;;) {
            std::vector<PendingWrite> batch;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return !queue.empty() || completed; });
                // After the wait the queue can be empty only if `completed` is set, so whatever
                // was queued before Dispose gets its turn first.
                if (queue.empty()) break;
                const size_t n = std::min(queue.size(), kBatchSize);
                batch.reserve(n);
                for (size_t i = 0; i < n; ++i) {
                    batch.push_back(std::move(queue.front()));
                    queue.pop_front();
                }
            }
            try {
                WriteBatch(batch);
            } catch (...) {
                // WriteBatch reports per row; nothing may stop the writer.
            }
            {
                // Lowered under the lock although it is atomic: otherwise a Flush that has just
                // tested the count and is about to sleep could miss the notification. Skipped and
                // failed rows are subtracted too, or Flush would wait for them forever.
                std::lock_guard guard(lock);
                pending.fetch_sub(static_cast<int32_t>(batch.size()));
            }
            changed.notify_all();
        }
        {
            std::lock_guard guard(lock);
            finished = true;
        }
        changed.notify_all();
    }
};

ScanCache::ScanCache(std::string path, Options options)
    : state_(std::make_shared<State>(std::move(path), std::move(options))) {}

namespace {

// Guards LastOpenReport, which is shared by the whole process; hold it for each access.
std::mutex& OpenReportGate() {
    static std::mutex gate;
    return gate;
}
ScanCache::OpenReport& LastOpenReport() {
    static ScanCache::OpenReport report;
    return report;
}

// SQLite keeps the primary code in the low eight bits of an extended one: SQLITE_CORRUPT_INDEX is
// 779, and 779 & 0xFF is 11, SQLITE_CORRUPT.
bool IsDamagedDatabase(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string LocalStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Renames the database and its journal files aside; the new name, or empty when it could not.
fs::path MoveAside(const fs::path& file) {
    fs::path aside = file;
    aside += ".bad-" + LocalStamp();
    std::error_code ec;
    // The stamp counts whole seconds, so a second move within one second would meet the same name;
    // it then gets "-2", "-3" and so on. symlink_status also counts a link that leads nowhere as a
    // name in use.
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        aside = file;
        aside += ".bad-" + LocalStamp() + "-" + std::to_string(n);
    }
    // The database goes first: if it cannot be renamed, the journals stay beside it and nothing
    // has changed.
    fs::rename(file, aside, ec);
    if (ec) return {};
    // The journals belong to the old file. They follow it under the matching name, so its latest
    // commits stay with it and the new database does not start beside a foreign "-wal". A failure
    // here is ignored.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        fs::path from = file, to = aside;
        from += suffix;
        to += suffix;
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(from, ignored))) fs::rename(from, to, ignored);
    }
    return aside;
}

}  // namespace

ScanCache::OpenReport ScanCache::LastOpen() {
    std::lock_guard guard(OpenReportGate());
    return LastOpenReport();
}

std::string ScanCache::UnavailableText() {
    const OpenReport last = LastOpen();
    return last.Problem.empty() ? "The scan store is not available." : "The scan store is not available. " + last.Problem;
}

// Reports failure by a null pointer and the text in LastOpen, not by an exception. A damaged
// database is moved aside and replaced by a new one, once; any other trouble leaves the file where
// it is.
std::unique_ptr<ScanCache> ScanCache::TryOpen(std::optional<fs::path> path, Options options) {
    OpenReport report;
    // The returns below go through here, so LastOpen describes the latest attempt. The report is
    // captured by reference and therefore includes what is filled in later; a trouble-free open
    // stores an empty one and so clears an old problem.
    auto finish = [&](std::unique_ptr<ScanCache> cache) {
        std::lock_guard guard(OpenReportGate());
        LastOpenReport() = report;
        return cache;
    };
    fs::path file;
    auto open = [&]() {
        std::unique_ptr<ScanCache> cache(new ScanCache(file.lexically_normal().string(), options));
        {
            // Damage shows up in these first statements, before a writer exists. The exception
            // destroys the connection and the cache before the handler runs, so this attempt no
            // longer has the file open when MoveAside renames it.
            Connection connection(cache->state_->path, kConnectionSetup);
            // The WAL mode is recorded in the database file, so setting it here also holds for the
            // connections of the pool.
            connection.Execute("PRAGMA journal_mode=WAL;");
            connection.Execute(kScansTable);
        }
        std::shared_ptr<State> state = cache->state_;
        // The thread owns the State, not the cache, so the cache can be destroyed while a detached
        // writer is still at work.
        state->writer = std::thread([state] { state->Loop(); });
        return cache;
    };
    try {
        ScanCacheJsonContext::InstallPlateCodec();
        file = path ? fs::absolute(*path) : SyncPaths::EnsureLocalDirectory() / "scans.db";
        if (file.has_parent_path()) fs::create_directories(file.parent_path());
        try {
            return finish(open());
        } catch (const SqliteError& e) {
            // Only a file that is corrupt or no database at all is replaced. A locked or forbidden
            // one goes to the outer handler, which keeps it and reports the problem.
            if (!IsDamagedDatabase(e.Code())) throw;
            const std::string reason = e.what();
            report.MovedAside = MoveAside(file);
            if (report.MovedAside.empty()) {
                report.Problem = "The scan store " + file.string() + " is damaged (" + reason +
                                 ") and could not be moved aside.";
                return finish(nullptr);
            }
            report.Notice = "The scan store " + file.string() + " was damaged (" + reason + "); it is kept as " +
                            report.MovedAside.filename().string() + " and a new one was started.";
            // A second failure, now with the new file, also ends in the outer handler; there is no
            // further attempt.
            return finish(open());
        }
    } catch (const std::exception& e) {
        // Full stops and blanks at the end are cut because the reason is set in brackets: "disk
        // full." becomes "(disk full).".
        std::string reason = e.what();
        while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
        report.Problem = "The scan store " + (file.empty() ? std::string("scans.db") : file.string()) +
                         " could not be opened (" + reason + ").";
        return finish(nullptr);
    }
}

ScanCache::~ScanCache() { Dispose(); }

const std::string& ScanCache::DatabasePath() const { return state_->path; }

const char* ScanCache::TableSql() { return kScansTable; }

// Can be called repeatedly, and the destructor calls it too: `disposed` lets the first call alone
// do the work. Setting `completed` under the lock makes Enqueue refuse later writes and lets the
// writer end once the queue is empty.
void ScanCache::Dispose() {
    std::shared_ptr<State> s = state_;
    std::unique_lock guard(s->lock);
    if (s->disposed) return;
    s->disposed = true;
    s->completed = true;
    s->changed.notify_all();
    if (!s->writer.joinable()) return;  // opening failed before the writer started
    // wait_for releases the lock while it waits; the writer needs it to take batches and to set
    // `finished`.
    const bool done = s->changed.wait_for(guard, std::chrono::seconds(5), [&] { return s->finished; });
    guard.unlock();
    if (!s->writer.joinable()) return;
    if (done) s->writer.join();
    else s->writer.detach();  // it holds the state; what it has not stored by now is given up
}

// After Dispose a write is dropped silently. Count and queue change under one lock, so Flush
// cannot see a queued row that is not counted yet.
void ScanCache::Enqueue(PendingWrite write) {
    {
        std::lock_guard guard(state_->lock);
        if (state_->completed) return;
        state_->pending.fetch_add(1);
        state_->queue.push_back(std::move(write));
    }
    // The writer and the Flush callers wait on the same condition variable. notify_one might wake
    // a Flush caller and leave the writer asleep.
    state_->changed.notify_all();
}

// Takes the stamp at the time of this call. A caller that stamped the file before reading it
// passes that stamp to the other overload, so a change during the measurement is noticed as well.
void ScanCache::Put(const FrameResult& result, bool scored) { Put(result, scored, FileStamp::Of(result.Path)); }

void ScanCache::Put(const FrameResult& result, bool scored, std::optional<FileStamp> readStamp) {
    if (result.Error) return;
    PendingWrite w;
    try {
        const bool light = result.IsLightFrame();
        w.Path = result.Path;
        // A frame that is not a light needs neither measuring nor the model and counts as done
        // with both. An unmeasured light is stored with complete = 0, which TryGet passes over
        // when a measured result is asked for.
        w.Complete = result.Measured || !light;
        w.Cnn = scored || !light;
        // Written out here, on the caller's thread: the queue holds finished text and bytes, so
        // the caller may change or destroy the result at once.
        w.Result = ScanCacheJsonContext::WriteResult(result);
        w.Header = ScanCacheJsonContext::WriteHeader(&result.Header);
        if (!result.Stars.empty()) w.Stars = WriteStars(result.Stars);
        if (result.BackgroundMap) w.BackgroundMap = WriteGrid(*result.BackgroundMap);
        w.Stamp = readStamp;
    } catch (const std::exception&) {
        return;
    }
    Enqueue(std::move(w));
}

// Returns false when the time ran out. True means the queued rows have been dealt with, which
// includes skipped and failed ones.
bool ScanCache::Flush(std::chrono::milliseconds timeout) {
    std::unique_lock guard(state_->lock);
    auto ready = [&] { return state_->pending.load() <= 0 || state_->finished; };
    // max() means no limit and needs its own branch: wait_for adds the timeout to the current
    // time, which would overflow.
    if (timeout == std::chrono::milliseconds::max()) {
        state_->changed.wait(guard, ready);
        return true;
    }
    return state_->changed.wait_for(guard, timeout, ready);
}

// Holds the State and not the cache, so the wait outlives the cache. A future from std::async
// blocks in its destructor until the task ends, so dropping it unused turns this into a plain
// wait.
std::future<void> ScanCache::FlushAsync() {
    std::shared_ptr<State> s = state_;
    return std::async(std::launch::async, [s] {
        std::unique_lock guard(s->lock);
        s->changed.wait(guard, [&] { return s->pending.load() <= 0 || s->finished; });
    });
}

int32_t ScanCache::PendingCount() const { return state_->pending.load(); }

std::vector<ScanCache::WriteFailure> ScanCache::WriteFailures() const {
    std::lock_guard guard(state_->lock);
    return state_->failures;
}

// Gives a stored result only if the file still has the stored size and mtime and the row is as far
// along as asked for. Anything else, an unreadable row included, is nullopt, and the caller
// measures anew.
std::optional<FrameResult> ScanCache::TryGet(const std::string& path, bool measured, bool scored,
                                             const std::optional<std::string>& model) {
    try {
        const std::optional<FileStamp> stamp = FileStamp::Of(path);
        if (!stamp) return std::nullopt;
        std::optional<FrameResult> result;
        std::string rowPath;
        bool rowCnn = false;
        {
            auto connection = state_->pool.Acquire();
            Statement& q = connection->Cached(kLookup);
            q.Bind("$size", stamp->Size)
                .Bind("$mtime", stamp->MtimeTicks)
                .Bind("$version", kVersion)
                .Bind("$path", path)
                .Bind("$name", FileName(path));
            if (!q.Step()) return std::nullopt;
            rowPath = q.Text(0);
            const bool complete = q.Int64(1) != 0;
            rowCnn = q.Int64(2) != 0;
            if (measured && !complete) return std::nullopt;
            if (scored && !rowCnn) return std::nullopt;
            result = ScanCacheJsonContext::ReadResult(q.Text(3));
            if (!result) return std::nullopt;
            if (scored) {
                // A result without a model name counts as "v4": it satisfies a request for "v4"
                // and no other. Without a requested model any name will do.
                if (model && result->CnnModel.value_or("v4") != *model) return std::nullopt;
                if (result->CnnStretch != 2) return std::nullopt;
            }
            // Has to run while the row is current, since it reads three more columns. It sets the
            // requested path, not the one the row was found under.
            Complete(*result, path, stamp->Size, q, 4);
        }
        const bool rebuilt = RebuildField(*result);
        // Stores the row again when a field was added or the file was found under another path. A
        // row of /a/x.fits that answers for /b/x.fits is thus copied to the new path, and the next
        // lookup hits it directly. rowCnn keeps the model flag as it was.
        if (rebuilt || rowPath != path) Put(*result, rowCnn, stamp);
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Loads neither header, stars nor background map, so these results carry what the result text
// holds plus the path. After an error the rows read until then are returned.
std::vector<FrameResult> ScanCache::LoadMeasured() {
    std::vector<FrameResult> out;
    try {
        auto connection = state_->pool.Acquire();
        Statement& q = connection->Cached(kLoadMeasured);
        q.Bind("$version", kVersion);
        while (q.Step()) {
            auto r = ScanCacheJsonContext::ReadResult(q.Text(1));
            if (!r || !r->Measured || r->NStars <= 0 || !r->IsLightFrame()) continue;
            r->Path = q.Text(0);
            out.push_back(std::move(*r));
        }
    } catch (const std::exception&) {
    }
    return out;
}

// Does not look at the disk: a row whose file is gone is returned too, with its stored size.
// Without folders, or with blank ones only, the whole table of this version is read.
std::vector<FrameResult> ScanCache::LoadAllStored(const std::optional<std::vector<std::string>>& folders,
                                                  bool beneath) {
    std::vector<std::string> roots;
    if (folders) {
        for (const std::string& f : *folders) {
            if (engine::core::Trim(f).empty()) continue;
            roots.push_back(WithoutTrailingSeparator(fs::absolute(f).lexically_normal().string()));
        }
    }
    std::vector<FrameResult> out;
    try {
        auto connection = state_->pool.Acquire();
        Statement& q = connection->Cached(kLoadAll);
        q.Bind("$version", kVersion);
        while (q.Step()) {
            const std::string path = q.Text(0);
            if (!roots.empty()) {
                const std::string folder = WithoutTrailingSeparator(Directory(path));
                const bool match = std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
                    if (folder == root) return true;
                    if (!beneath) return false;
                    // The slash at the end keeps neighbours apart: the root "/data/m3" becomes
                    // "/data/m3/" and does not match the folder "/data/m31". For "/" a second
                    // slash would match nothing.
                    const std::string prefix = root == "/" ? root : root + "/";
                    return folder.compare(0, prefix.size(), prefix) == 0;
                });
                if (!match) continue;
            }
            auto r = ScanCacheJsonContext::ReadResult(q.Text(2));
            if (!r || !r->IsLightFrame()) continue;
            Complete(*r, path, q.Int64(1), q, 3);
            RebuildField(*r);
            out.push_back(std::move(*r));
        }
    } catch (const std::exception&) {
    }
    return out;
}

// Keeps the row attached to a renamed file. If the update fails, TryGet can still find the row as
// long as the file name, size and mtime are unchanged.
void ScanCache::Moved(const std::string& from, const std::string& to) {
    try {
        auto connection = state_->pool.Acquire();
        connection->Cached(kMoved).Bind("$to", to).Bind("$name", FileName(to)).Bind("$from", from).Run();
    } catch (const std::exception&) {
    }
}

namespace {

// One transaction for the whole list, much faster than a commit per path. The result is the number
// of paths given.
int DeleteRows(Connection& connection, const std::vector<std::string>& paths) {
    if (paths.empty()) return 0;
    Transaction transaction(connection);
    Statement& del = connection.Cached(kDelete);
    for (const std::string& p : paths) {
        del.Reset();
        del.Bind("$path", p).Run();
    }
    transaction.Commit();
    return static_cast<int>(paths.size());
}

// lstat looks at the entry itself, so a link whose target is away, perhaps on another disk, still
// exists and keeps its row.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Unlike ForgetMissing, this does not ask whether the disk is mounted: a folder on an absent disk
// would lose its rows. The folder text is compared as given, apart from slashes at the end, so it
// must be written like the stored paths. Paths in `keep` are spared without a look at the disk.
int ScanCache::ForgetMissingUnder(const std::vector<std::string>& folders, bool beneath,
                                  const std::unordered_set<std::string>& keep) {
    try {
        auto connection = state_->pool.Acquire();
        std::vector<std::string> doomed;
        for (const std::string& folder : folders) {
            const std::string bare = WithoutTrailingSeparator(folder);
            const std::string prefix = bare == "/" ? bare : bare + "/";
            // substr counts characters, not bytes.
            int64_t characters = 0;
            // Counts the bytes that begin a UTF-8 character and leaves out continuation bytes,
            // whose top bits are 10. "/é/" has four bytes but three characters; with 4 as the
            // length, substr would take one character too many and match nothing.
            for (unsigned char c : prefix) characters += (c & 0xC0) != 0x80;
            Statement& q = connection->Cached(kUnder);
            q.Bind("$prefix", prefix).Bind("$n", characters);
            std::vector<std::string> found;
            while (q.Step()) found.push_back(q.Text(0));
            q.Reset();
            for (const std::string& p : found) {
                if (keep.contains(p)) continue;
                if (!beneath && WithoutTrailingSeparator(Directory(p)) != bare) continue;
                if (Exists(p)) continue;
                doomed.push_back(p);
            }
        }
        return DeleteRows(*connection, doomed);
    } catch (const std::exception&) {
        return 0;
    }
}

// The first part of the path: "/media/disk/a" gives "/media", "data/a" gives "data", "/a" gives
// "/" and "a" stays "a".
std::string ScanCache::Anchor(const std::string& path) {
    if (path.empty()) return {};
    const bool rooted = path[0] == '/' || path[0] == '\\';
    size_t start = rooted ? 1 : 0;
    const size_t next = path.find_first_of("/\\", start);
    if (next == std::string::npos) return rooted ? "/" : path;
    return path.substr(0, next);
}

// Finds the top folder of the file system that holds the path's parent folder. An empty or missing
// folder gives nullopt, because it may be the mount point of a disk that is not there.
std::optional<std::string> ScanCache::MountAnchor(const std::string& path) {
    std::error_code ec;
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec) || fs::is_empty(folder, ec) || ec) return std::nullopt;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    fs::path mount = fs::absolute(folder, ec).lexically_normal();
    // Climbs while the parent is on the same device. For /media/disk/night/a.fits on a disk
    // mounted at /media/disk, the step to /media changes st_dev, so the answer is /media/disk.
    while (mount.has_relative_path()) {
        const fs::path parent = mount.parent_path();
        struct stat up {};
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        mount = parent;
    }
    if (fs::is_empty(mount, ec) || ec) return std::nullopt;
    return WithoutTrailingSeparator(mount.string());
}

// Tells a folder that was really deleted from one whose disk is absent. In doubt the answer is
// false, since true lets ForgetMissing delete rows.
bool ScanCache::IsReachableFolder(const std::string& folder) {
    std::error_code ec;
    fs::path nearest = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), ec).lexically_normal();
    if (ec) return false;
    if (nearest.has_relative_path() && !nearest.has_filename()) nearest = nearest.parent_path();  // "a/b/"
    const bool whole = fs::is_directory(nearest, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return false;
    // MountAnchor looks at the parent of what it is given, so a made-up child makes it examine
    // this folder itself; "x" need not exist.
    if (whole) return MountAnchor((nearest / "x").string()).has_value();
    // Climbs to the nearest folder that still exists. "Not found" is expected on the way; another
    // error, such as a denied access, proves nothing and ends with false.
    while (true) {
        if (!nearest.has_relative_path()) break;
        nearest = nearest.parent_path();
        ec.clear();
        if (fs::is_directory(nearest, ec)) break;
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return false;
    }
    struct stat here {};
    if (::stat(nearest.c_str(), &here) != 0) return false;
    // Part of the path is gone. A folder holding mount points is where disks are mounted, and one
    // that is empty may be the mount point of a disk that is not mounted: the missing part is then
    // taken for a disk that is not there.
    fs::directory_iterator it(nearest, ec);
    if (ec || it == fs::directory_iterator()) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        struct stat child {};
        // A child folder on another device is a mount point. If /data/old is gone and /data holds
        // ordinary folders, the answer is true; if /media/disk is gone and /media holds another
        // mounted disk, it is false.
        if (::lstat(it->path().c_str(), &child) == 0 && S_ISDIR(child.st_mode) && child.st_dev != here.st_dev)
            return false;
    }
    // A failed increment ends the loop by itself, so the error is visible only here.
    return !ec;
}

// Returns how many rows were picked for deletion and how many were kept because their folder
// cannot be judged. Database errors in reading or deleting reach the caller.
std::pair<int, int> ScanCache::ForgetMissing(const std::function<void(double)>& progress) {
    auto connection = state_->pool.Acquire();
    std::vector<std::string> paths;
    {
        Statement& q = connection->Cached(kAllPaths);
        while (q.Step()) paths.push_back(q.Text(0));
        q.Reset();
    }
    // Decided once per folder: a missing file is forgotten when its folder is on a disk that is
    // mounted, also when the folder itself was removed.
    std::unordered_map<std::string, bool> reachable;
    std::vector<std::string> doomed;
    int unreachable = 0;
    const size_t n = paths.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& p = paths[i];
        const std::string folder = Directory(p);
        auto it = reachable.find(folder);
        if (it == reachable.end()) {
            bool ok = false;
            // An exception counts as unreachable, so the rows of that folder are kept.
            try {
                ok = IsReachableFolder(folder);
            } catch (...) {
                ok = false;
            }
            it = reachable.emplace(folder, ok).first;
        }
        if (!it->second) ++unreachable;
        else if (!Exists(p)) doomed.push_back(p);
        // Reports at the first row and then every 500: 1,200 rows give 0, about 0.42 and about
        // 0.83. A final 1 is not sent.
        if (progress && i % 500 == 0) progress(static_cast<double>(i) / static_cast<double>(n));
    }
    DeleteRows(*connection, doomed);
    Compact();
    return {static_cast<int>(doomed.size()), unreachable};
}

// Lookups and loads ask for kVersion, so rows of another version merely take up room.
int ScanCache::ForgetOtherVersions() {
    try {
        auto connection = state_->pool.Acquire();
        return connection->Cached(kOtherVersions).Bind("$version", kVersion).Run();
    } catch (const std::exception&) {
        return 0;
    }
}

// Deleted rows leave free pages inside the file; VACUUM rewrites it without them. It cannot run
// within a transaction. A failure costs disk space, not data, and is ignored.
void ScanCache::Compact() {
    try {
        auto connection = state_->pool.Acquire();
        connection->Execute("VACUUM");
    } catch (const std::exception&) {
    }
}

// Writes still in the queue are not dropped and can arrive after the table was emptied.
void ScanCache::Clear() {
    try {
        auto connection = state_->pool.Acquire();
        connection->Execute("DELETE FROM frames");
    } catch (const std::exception&) {
    }
    Compact();
}

// Counts the rows of all versions. The "-wal" file is added because recent commits stay there
// until SQLite moves them into the database; if it is absent it adds nothing.
std::pair<int64_t, int64_t> ScanCache::Stats() {
    try {
        int64_t rows = 0;
        {
            auto connection = state_->pool.Acquire();
            Statement& q = connection->Cached(kCount);
            if (q.Step() && !q.IsNull(0)) rows = q.Int64(0);
            q.Reset();
        }
        int64_t bytes = 0;
        for (const std::string& f : {state_->path, state_->path + "-wal"}) {
            struct stat st {};
            if (::stat(f.c_str(), &st) == 0) bytes += st.st_size;
        }
        return {rows, bytes};
    } catch (const std::exception&) {
        return {0, 0};
    }
}

// ---------------------------------------------------------------------------------------------
// Blobs

std::vector<uint8_t> ScanCache::WriteStars(std::span<const Star> stars) {
    std::vector<size_t> order(stars.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Beyond the limit the stars with the largest Flux are kept, brightest first, with equal ones
    // in their old order. Within the limit the list keeps its order.
    if (stars.size() > static_cast<size_t>(kMaxBlobStars)) {
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return stars[a].Flux > stars[b].Flux; });
        order.resize(kMaxBlobStars);
    }
    std::vector<uint8_t> out;
    // A count of 4 bytes, then per star twelve floats and one flag: 12 * 4 + 1 = 49. Two stars
    // take 102 bytes.
    out.reserve(4 + 49 * order.size());
    Put32(out, static_cast<int32_t>(order.size()));
    for (size_t i : order) {
        const Star& s = stars[i];
        // The order of the fields is the format: ReadStars lists the same twelve in the same
        // order. Narrowing to float leaves about seven digits.
        for (double v : {s.X, s.Y, s.Flux, s.SigmaMajor, s.SigmaMinor, s.Ellipticity, s.Fwhm, s.Background,
                         s.WeightedEllip, s.WeightedAngle, s.AdaptiveFwhm, s.ApertureFlux})
            Put32(out, static_cast<float>(v));
        out.push_back(s.Saturated ? 1 : 0);
    }
    return out;
}

std::vector<Star> ScanCache::ReadStars(std::span<const uint8_t> blob) {
    if (blob.size() < 4) throw InvalidDataError("The stored star list is truncated.");
    const int32_t count = static_cast<int32_t>(Get32(blob, 0));
    // Checked before the list is allocated, so a damaged count cannot ask for a huge amount of
    // memory. The product is formed in 64 bits, where 49 times the largest int32 still fits. Extra
    // bytes at the end are ignored.
    if (count < 0 || blob.size() < 4 + 49 * static_cast<uint64_t>(count))
        throw InvalidDataError("The stored star list is truncated.");
    std::vector<Star> stars(static_cast<size_t>(count));
    size_t at = 4;
    for (Star& s : stars) {
        double* fields[] = {&s.X,          &s.Y,          &s.Flux,          &s.SigmaMajor,
                            &s.SigmaMinor, &s.Ellipticity, &s.Fwhm,         &s.Background,
                            &s.WeightedEllip, &s.WeightedAngle, &s.AdaptiveFwhm, &s.ApertureFlux};
        for (double* f : fields) {
            *f = GetFloat(blob, at);
            at += 4;
        }
        s.Saturated = blob[at++] != 0;
    }
    return stars;
}

std::vector<uint8_t> ScanCache::WriteGrid(const Grid& grid) {
    std::vector<uint8_t> out;
    out.reserve(8 + 4 * grid.Values.size());
    Put32(out, static_cast<int32_t>(grid.Rows));
    Put32(out, static_cast<int32_t>(grid.Cols));
    const size_t n = static_cast<size_t>(std::max(grid.Rows, 0)) * static_cast<size_t>(std::max(grid.Cols, 0));
    // Missing values are filled with 0 so that the length agrees with the size written in front: a
    // grid of 2 by 3 with four values gives 8 + 24 = 32 bytes, the last two cells 0.
    for (size_t i = 0; i < n; ++i) Put32(out, i < grid.Values.size() ? grid.Values[i] : 0.0f);
    return out;
}

std::shared_ptr<Grid> ScanCache::ReadGrid(std::span<const uint8_t> blob) {
    if (blob.size() < 8) throw InvalidDataError("The stored background map is truncated.");
    const int32_t rows = static_cast<int32_t>(Get32(blob, 0));
    const int32_t cols = static_cast<int32_t>(Get32(blob, 4));
    if (rows < 0 || cols < 0) throw InvalidDataError("The stored background map has a negative size.");
    // Negative sizes must be ruled out first, as the cast would turn them into huge ones. Two
    // int32 sizes at their maximum still keep 8 + 4 * n just below 2^64, so the length check
    // cannot wrap around.
    const uint64_t n = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
    if (blob.size() < 8 + 4 * n) throw InvalidDataError("The stored background map is truncated.");
    std::vector<float> values(static_cast<size_t>(n));
    for (size_t i = 0; i < n; ++i) values[i] = GetFloat(blob, 8 + 4 * i);
    return Grid::FromArray(std::move(values), rows, cols);
}

}  // namespace halvora::app
