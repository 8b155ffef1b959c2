#pragma once
// The scan cache: the measured result of every frame file ever scanned, in the frames table of
// scans.db, so a rescan reuses stored results and measures only new or changed files. It owns
// the database file that the other local stores share.
//
// Writes are queued and stored by one background writer in transactions of up to 500 rows.
// A row records the file's size and time as they were before the frame was read; the writer
// skips a row whose file changed since (a frame still being written is never cached stale).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "measure/FrameResult.h"
#include "measure/Grid.h"
#include "measure/Star.h"

namespace halvora::app {

// A file's length and last-write time (UTC, 100-ns ticks since 0001-01-01).
struct FileStamp {
    int64_t Size = 0;
    int64_t MtimeTicks = 0;
    bool operator==(const FileStamp&) const = default;

    static constexpr int64_t kUnixEpochTicks = 621355968000000000;
    // nullopt when the path is not an existing regular file (or cannot be examined).
    static std::optional<FileStamp> Of(const std::string& path);
};

class ScanCache {
public:
    static constexpr int kVersion = 14;
    static constexpr size_t kBatchSize = 500;
    static constexpr int kMaxBlobStars = 1000;

    struct PendingWrite {
        std::string Path;
        bool Complete = false;
        bool Cnn = false;
        std::string Result;
        std::string Header;
        std::optional<std::vector<uint8_t>> Stars;
        std::optional<std::vector<uint8_t>> BackgroundMap;
        // Size and time taken before the frame was read.
        std::optional<FileStamp> Stamp;
        bool operator==(const PendingWrite&) const = default;
    };

    struct WriteFailure {
        std::string Path;
        std::string Message;
        bool operator==(const WriteFailure&) const = default;
    };

    struct Options {
        // Called on the writer's thread for every row that could not be stored.
        std::function<void(const WriteFailure&)> OnWriteFailed;
        // Called on the writer's thread after each row inside a batch's transaction (tests).
        std::function<void(const std::string& path)> AfterRowInBatch;
    };

    // nullptr when the database cannot be created or opened. Default: scans.db in the local
    // data folder (created when missing). A file that is not a sound database is moved aside as
    // "scans.db.bad-<yyyyMMdd-HHmmss>" (with its -wal and -shm files) and a new one started: the
    // store is a cache that the next scans fill again.
    static std::unique_ptr<ScanCache> TryOpen(std::optional<std::filesystem::path> path = std::nullopt,
                                              Options options = {});
    // What the last TryOpen of this process met: why it failed, or the damaged file it moved
    // aside. One sentence each, naming the file; empty when the open went well.
    struct OpenReport {
        std::string Problem;
        std::string Notice;
        std::filesystem::path MovedAside;
    };
    static OpenReport LastOpen();
    // "The scan store is not available." and, when known, why.
    static std::string UnavailableText();
    ~ScanCache();
    ScanCache(const ScanCache&) = delete;
    ScanCache& operator=(const ScanCache&) = delete;

    const std::string& DatabasePath() const;

    std::optional<engine::FrameResult> TryGet(const std::string& path, bool measured, bool scored,
                                              const std::optional<std::string>& model);

    // Queues the result; `readStamp` is the file's stamp taken before it was read.
    void Put(const engine::FrameResult& result, bool scored, std::optional<FileStamp> readStamp);
    // As above with the stamp taken now.
    void Put(const engine::FrameResult& result, bool scored);

    // Waits until every queued write has been handled; false when the timeout passed first.
    bool Flush(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    std::future<void> FlushAsync();
    int32_t PendingCount() const;
    // Rows the writer could not store (also after a row-by-row retry), oldest first.
    std::vector<WriteFailure> WriteFailures() const;

    std::vector<engine::FrameResult> LoadMeasured();
    std::vector<engine::FrameResult> LoadAllStored(const std::optional<std::vector<std::string>>& folders,
                                                   bool beneath);
    void Moved(const std::string& from, const std::string& to);
    int ForgetMissingUnder(const std::vector<std::string>& folders, bool beneath,
                           const std::unordered_set<std::string>& keep);
    // Forgets rows of missing files whose folder is on a mounted disk (IsReachableFolder), keeps
    // and counts the others. (removed, unreachable). Throws SqliteError for a database failure.
    std::pair<int, int> ForgetMissing(const std::function<void(double)>& progress = nullptr);
    int ForgetOtherVersions();
    void Compact();
    void Clear();
    std::pair<int64_t, int64_t> Stats();
    // Completes the queue and waits at most 5 s for the writer to store what is queued.
    void Dispose();

    // The first path component after the root ("/Volumes" for "/Volumes/Disk/a.fits").
    static std::string Anchor(const std::string& path);
    // Where the storage of a missing file is decided: the mount point of its folder, or nullopt
    // when the folder is gone or empty (a disk that is not mounted leaves nothing to look at).
    static std::optional<std::string> MountAnchor(const std::string& path);
    // Whether a missing file of this folder may be forgotten. The folder is there and not empty;
    // or it is gone, but the nearest folder above it that is still there is not empty and holds
    // no mount point, so the folder was removed from a disk that is mounted. An empty folder, or a
    // folder gone from where disks are mounted, stands for a disk that is not mounted: its rows stay.
    static bool IsReachableFolder(const std::string& folder);

    static std::vector<uint8_t> WriteStars(std::span<const engine::Star> stars);
    static std::vector<engine::Star> ReadStars(std::span<const uint8_t> blob);  // InvalidDataError
    static std::vector<uint8_t> WriteGrid(const engine::Grid& grid);
    static std::shared_ptr<engine::Grid> ReadGrid(std::span<const uint8_t> blob);  // InvalidDataError

    static const char* TableSql();

    struct State;

private:
    ScanCache(std::string path, Options options);
    void Enqueue(PendingWrite write);
    std::shared_ptr<State> state_;
};

}  // namespace halvora::app
