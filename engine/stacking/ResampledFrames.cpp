/*
 * Keeps resampled float planes in one scratch file, with a fixed-size slot for each frame that got
 * room. A frame goes through Reserve, Write and Finish, after which Holds and Read can use it
 * until Forget. Writes are copied to a bounded queue that one background thread empties, or are
 * made on the calling thread when the queue is full or there is no thread. An atomic state for
 * each frame links these steps, while the queue and its counters are guarded by queueLock_. All of
 * a frame's Write calls must have returned before Finish is called for it.
 */
#include "engine/stacking/ResampledFrames.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <new>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "core/AtomicFile.h"
#include "core/Identifier.h"
#include "core/RunFolder.h"

namespace halvora::engine::stacking {

namespace fs = std::filesystem;

namespace {

// Reserve moves a frame from kNoRoom to kWriting, Finish to kFinishing, and Settle to kHeld or
// kFailed. A failed write or Forget also leads to kFailed, which nothing leaves. Only kHeld frames
// can be read.
constexpr uint8_t kNoRoom = 0, kWriting = 1, kHeld = 2, kFailed = 3, kFinishing = 4;
// At most this much waits for the writer thread; beyond it a write is made by its caller.
constexpr int64_t kQueueBytes = int64_t(16) << 20;

int64_t FreeFolderBytes(const fs::path& folder) {
    std::error_code error;
    const fs::space_info info = fs::space(folder, error);
    if (error) return -1;
    return info.available > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(info.available);
}

// The number after `key` at the start of a line ("key value" or "key: value kB"), if any.
std::optional<int64_t> Field(std::string_view text, std::string_view key) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() <= key.size() || line.substr(0, key.size()) != key) continue;
        size_t i = key.size();
        if (line[i] == ':') ++i;
        // A separator must follow the key; otherwise "nr_dirty" would also match the line of
        // "nr_dirty_background_threshold".
        if (i >= line.size() || (line[i] != ' ' && line[i] != '\t')) continue;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        int64_t value = 0;
        const auto [ptr, error] = std::from_chars(line.data() + i, line.data() + line.size(), value);
        if (error != std::errc() || value < 0) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// Reads to the end of the stream rather than asking for a size, since files under /proc report a
// size of 0. An unreadable file gives empty text, in which Field finds nothing.
std::string Slurp(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Half of what may still become dirty before the kernel starts background writeback, and at most a
// quarter of available memory. With 4096-byte pages, a threshold of 100,000 pages and 25,000 busy
// ones, 75,000 remain, so the allowance is 153,600,000 bytes if at least four times that is
// available.
int64_t ResampledFrames::MemoryAllowance(std::string_view vmstat, std::string_view meminfo, int64_t pageSize) {
    constexpr int64_t kFallback = int64_t(256) << 20;
    const std::optional<int64_t> available = Field(meminfo, "MemAvailable");
    // meminfo counts in units of 1024 bytes, whereas the vmstat values used below are pages.
    const int64_t availableBytes = available ? *available * 1024 : -1;
    int64_t threshold = -1;
    if (const auto pages = Field(vmstat, "nr_dirty_background_threshold"); pages && pageSize > 0)
        threshold = *pages * pageSize;
    else if (availableBytes >= 0)
        threshold = availableBytes / 10;  // the kernel's default background ratio
    // Reached only when neither text gave a usable figure.
    if (threshold < 0) return kFallback;
    int64_t busy = 0;
    if (pageSize > 0)
        for (const char* key : {"nr_dirty", "nr_writeback"})
            if (const auto pages = Field(vmstat, key)) busy += *pages * pageSize;
    int64_t allowance = std::max<int64_t>(threshold - busy, 0) / 2;
    if (availableBytes >= 0) allowance = std::min(allowance, availableBytes / 4);
    return allowance;
}

int64_t ResampledFrames::MemoryAllowance() {
    return MemoryAllowance(Slurp("/proc/vmstat"), Slurp("/proc/meminfo"), int64_t(::sysconf(_SC_PAGESIZE)));
}

std::unique_ptr<ResampledFrames> ResampledFrames::Open(fs::path root, int32_t frames, int32_t planes, int64_t pixels,
                                                       FreeSpaceProbe freeSpace, int64_t budget) {
    if (frames <= 0 || planes <= 0 || pixels <= 0) return nullptr;
    if (root.empty()) root = core::TemporaryRoot::Current();
    if (!freeSpace) freeSpace = FreeFolderBytes;
    const int64_t frameBytes = int64_t(planes) * pixels * int64_t(sizeof(float));
    if (frameBytes / planes / int64_t(sizeof(float)) != pixels) return nullptr;  // overflow
    // The store may hold fewer frames than asked for: 3 planes of 1,000,000 pixels take 12,000,000
    // bytes, so a budget of 100,000,000 gives 8 slots even for 10 frames. Dividing the budget also
    // keeps the product below within it, so it cannot overflow.
    const int32_t capacity = int32_t(std::min<int64_t>(frames, std::max<int64_t>(budget, 0) / frameBytes));
    if (capacity <= 0) return nullptr;
    const int64_t bytes = int64_t(capacity) * frameBytes;
    std::unique_ptr<ResampledFrames> store(new ResampledFrames());
    store->folder_ = root / ("Halvora-resampled-" + core::NewId12());
    std::error_code error;
    fs::create_directories(store->folder_, error);
    if (error) return nullptr;
    store->claim_ = std::make_unique<core::ScratchClaim>(store->folder_);
    const int64_t free = freeSpace(store->folder_);
    // Wants twice the file's full size free. Halving the free space avoids an overflow from
    // doubling the size, and a negative figure means the probe failed.
    if (free < 0 || free / 2 < bytes) {
        fs::remove_all(store->folder_, error);
        return nullptr;
    }
    const fs::path file = store->folder_ / "frames.f32";
    store->fd_ = core::CreateExclusive(file, O_RDWR, 0600);
    if (store->fd_ < 0) return nullptr;  // the destructor removes the folder
    store->frames_ = frames;
    store->planes_ = planes;
    store->pixels_ = pixels;
    store->capacity_ = capacity;
    // -1 marks a frame without a slot; Offset must not be used for it.
    store->slot_.assign(size_t(frames), -1);
    store->state_ = std::make_unique<std::atomic<uint8_t>[]>(size_t(frames));
    for (int32_t f = 0; f < frames; ++f) store->state_[size_t(f)].store(kNoRoom);
    ResampledFrames* const made = store.get();
    try {
        // Started last, because the thread uses the descriptor and the states set above. The plain
        // pointer stays valid when the unique_ptr is moved, and the destructor joins the thread
        // before the object goes.
        store->writer_ = std::thread([made] { made->WriteQueued(); });
    } catch (const std::system_error&) {
        // Without a thread of its own the store writes on its callers' threads.
    }
    return store;
}

ResampledFrames::~ResampledFrames() {
    if (writer_.joinable()) {
        {
            std::lock_guard lock(queueLock_);
            // Set under the lock so that the writer cannot check the flag, miss the change and
            // then sleep through the notification.
            stopping_ = true;
        }
        changed_.notify_all();
        // The writer empties its queue before it ends, and the descriptor must stay open until
        // then.
        writer_.join();
    }
    if (fd_ >= 0) ::close(fd_);
    std::error_code error;
    if (!folder_.empty()) fs::remove_all(folder_, error);  // a folder that cannot go is left behind
}

// Slots follow one another, and so do the planes within a slot. With 3 planes of 1000 pixels, slot
// 2, plane 1, pixel 10 is at ((2 * 3 + 1) * 1000 + 10) * 4 = 28,040 bytes.
int64_t ResampledFrames::Offset(int32_t frame, int32_t plane, int64_t first) const {
    return ((int64_t(slot_[size_t(frame)]) * planes_ + plane) * pixels_ + first) * int64_t(sizeof(float));
}

bool ResampledFrames::Reserve(int32_t frame) {
    if (frame < 0 || frame >= frames_) return false;
    std::lock_guard lock(reserving_);
    if (slot_[size_t(frame)] >= 0) return true;
    if (reserved_ >= capacity_) return false;
    // Slots are handed out in order of request, not by frame number, and are not reused, even
    // after Forget.
    slot_[size_t(frame)] = reserved_++;
    // Stored after the slot with release order, so a thread that sees kWriting through the acquire
    // load in Write also sees the slot number.
    state_[size_t(frame)].store(kWriting, std::memory_order_release);
    return true;
}

void ResampledFrames::Write(int32_t frame, int32_t plane, int64_t first, std::span<const float> values) {
    if (frame < 0 || frame >= frames_ || plane < 0 || plane >= planes_ || first < 0 ||
        first + int64_t(values.size()) > pixels_)
        return;
    // A frame written without asking for room first gets it now, if any is left.
    if (state_[size_t(frame)].load(std::memory_order_acquire) == kNoRoom && !Reserve(frame)) return;
    // Data for a frame that has failed or been finished is dropped without a word; callers learn
    // of it through Holds.
    if (state_[size_t(frame)].load(std::memory_order_acquire) != kWriting) return;
    const int64_t at = Offset(frame, plane, first);
    const int64_t bytes = int64_t(values.size() * sizeof(float));
    if (writer_.joinable()) {
        std::unique_lock lock(queueLock_);
        // Counts the block being written as well as those waiting. A block above the limit by
        // itself is always written directly.
        if (queuedBytes_ + bytes <= kQueueBytes) {
            try {
                // The values are copied, so the caller may reuse its buffer as soon as Write
                // returns.
                queue_.push_back(Queued{frame, at, std::vector<float>(values.begin(), values.end())});
            } catch (const std::bad_alloc&) {
                // Unlocked first so that the disk write does not hold up the writer thread or
                // other callers.
                lock.unlock();
                WriteNow(frame, at, values);
                return;
            }
            queuedBytes_ += bytes;
            ++pending_;
            lock.unlock();
            changed_.notify_all();
            return;
        }
    }
    WriteNow(frame, at, values);
}

void ResampledFrames::WriteNow(int32_t frame, int64_t at, std::span<const float> values) {
    const auto* data = reinterpret_cast<const char*>(values.data());
    size_t size = values.size() * sizeof(float);
    while (size > 0) {
        // pwrite takes its own offset and leaves the file position alone, so callers and the
        // writer thread can use the descriptor at once. After a partial write the loop continues
        // with the rest.
        const ssize_t n = ::pwrite(fd_, data, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            state_[size_t(frame)].store(kFailed);
            return;
        }
        data += n;
        size -= size_t(n);
        at += n;
    }
}

// A finished frame's state once its writes are in the file.
void ResampledFrames::Settle(int32_t frame, bool complete) {
    uint8_t expected = kFinishing;
    // Changes only a frame still in kFinishing, so a kFailed set by one of its writes is not
    // overwritten with kHeld.
    state_[size_t(frame)].compare_exchange_strong(expected, complete ? kHeld : kFailed);
}

void ResampledFrames::WriteQueued() {
    std::unique_lock lock(queueLock_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Stopping alone does not end the loop; entries still queued are dealt with first.
        if (queue_.empty()) return;  // stopping
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        if (next.Finish) Settle(next.Frame, next.Complete);
        else WriteNow(next.Frame, next.At, next.Values);
        const int64_t bytes = int64_t(next.Values.size() * sizeof(float));
        // Frees the copied values before the byte count falls, so the count does not understate
        // the memory in use.
        next = Queued();
        lock.lock();
        queuedBytes_ -= bytes;
        --pending_;
        // Wakes Holds as well as the writer. Settle ran without the lock, but the lock has been
        // taken since, so a waiter that saw the old state is already asleep and gets this call.
        changed_.notify_all();
    }
}

void ResampledFrames::Finish(int32_t frame, bool complete) {
    if (frame < 0 || frame >= frames_) return;
    uint8_t expected = kWriting;
    // Only the first Finish of a frame being written gets through; a frame that has failed or has
    // no room stays as it is.
    if (!state_[size_t(frame)].compare_exchange_strong(expected, kFinishing)) return;
    {
        std::lock_guard lock(queueLock_);
        // pending_ is tested rather than the queue, because the writer may have taken this frame's
        // last block off the queue and still be writing it.
        if (pending_ > 0) {
            Queued mark;
            mark.Frame = frame;
            mark.Finish = true;
            mark.Complete = complete;
            queue_.push_back(std::move(mark));  // behind the frame's own writes
            ++pending_;
            changed_.notify_all();
            return;
        }
    }
    // Nothing waits to be written: a failed write has already marked the frame.
    Settle(frame, complete);
}

// A frame still being written, with Finish not yet called, gives false at once without waiting.
bool ResampledFrames::Holds(int32_t frame) const {
    if (frame < 0 || frame >= frames_) return false;
    if (state_[size_t(frame)].load() == kFinishing) {
        std::unique_lock lock(queueLock_);
        changed_.wait(lock, [&] { return state_[size_t(frame)].load() != kFinishing; });
    }
    return state_[size_t(frame)].load() == kHeld;
}

void ResampledFrames::Forget(int32_t frame) {
    if (!Holds(frame)) return;
    // Set before the pages are released, so a Read that starts later is refused instead of
    // returning zeros. The change is final: further writes to the frame are dropped.
    state_[size_t(frame)].store(kFailed);
    // Where holes cannot be made the pages simply stay until the file goes.
    const int64_t bytes = int64_t(planes_) * pixels_ * int64_t(sizeof(float));
    (void)::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(Offset(frame, 0, 0)), off_t(bytes));
}

// All or nothing for the caller: on false, values may already be partly overwritten and must not
// be used. Gaps inside the file read as zeros and are not detected here, so the complete flag
// given to Finish has to be right.
bool ResampledFrames::Read(int32_t frame, int32_t plane, int64_t first, std::span<float> values) const {
    if (!Holds(frame) || plane < 0 || plane >= planes_ || first < 0 || first + int64_t(values.size()) > pixels_)
        return false;
    auto* data = reinterpret_cast<char*>(values.data());
    size_t size = values.size() * sizeof(float);
    int64_t at = Offset(frame, plane, first);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, data, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        // 0 means the file ends before the range does, which happens when the last part of it was
        // not written.
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

}  // namespace halvora::engine::stacking
