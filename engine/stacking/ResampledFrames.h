#pragma once
// The frames of a processor stacking run as resampled onto the reference grid in its first pass,
// kept in one scratch file so the rejection pass reads them back instead of reading, calibrating,
// normalising and resampling every frame a second time. The values come back bit for bit. The
// file lives in "<root>/Halvora-resampled-<12 hex>/frames.f32" and goes with its folder when the
// store does. A frame whose rows could not all be written, or that found no room left, is simply
// not held: the rejection pass prepares that one again.
//
// The store is a speed-up for sets whose resampled frames fit in the page cache while they are
// still dirty: past the kernel's background writeback threshold every write waits for the disk,
// and preparing a frame again costs less than that wait. So it holds at most a byte budget
// (MemoryAllowance), given to the frames in the order they ask for room.
//
// Writes to one file wait for each other in the kernel, so the store's own writer thread makes
// them: Write copies the values into a queue of a few megabytes and returns (when the queue is
// full it writes them itself), and a frame becomes held once its queued writes are in the file.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "core/Leftovers.h"

namespace halvora::engine::stacking {

class ResampledFrames {
public:
    // Free bytes of the volume holding a folder; replaceable for tests.
    using FreeSpaceProbe = std::function<int64_t(const std::filesystem::path&)>;

    // A store for up to `frames` frames of `planes` planes of `pixels` values under `root` (the
    // temporary folder in force when empty), holding as many of them as `budget` bytes allow; none
    // when not one frame fits the budget, the volume lacks twice the room for what it may hold or
    // the file cannot be made.
    static std::unique_ptr<ResampledFrames> Open(std::filesystem::path root, int32_t frames, int32_t planes,
                                                 int64_t pixels, FreeSpaceProbe freeSpace = {},
                                                 int64_t budget = std::numeric_limits<int64_t>::max());
    // The bytes a run may keep without its writes being held back to the disk's speed: half of
    // what the kernel lets become dirty before background writeback starts, less what is dirty or
    // under writeback already, and at most a quarter of the available memory.
    static int64_t MemoryAllowance();
    // The same from the texts of /proc/vmstat and /proc/meminfo and the page size; when the
    // threshold is missing, a tenth of the available memory stands for it, and with neither
    // 256 MiB.
    static int64_t MemoryAllowance(std::string_view vmstat, std::string_view meminfo, int64_t pageSize);
    ~ResampledFrames();
    ResampledFrames(const ResampledFrames&) = delete;
    ResampledFrames& operator=(const ResampledFrames&) = delete;

    // Gives a frame room in the store if any is left; true when the frame has (or already had)
    // room. Writing a frame's first rows asks for it too.
    bool Reserve(int32_t frame);
    // How many frames the store can hold.
    int32_t Capacity() const { return capacity_; }

    // Stores values first … first + values.size() − 1 of plane `plane` of frame `frame`. Safe from
    // several threads at once for different ranges; a frame without room is ignored, a failure marks
    // the frame as not held.
    void Write(int32_t frame, int32_t plane, int64_t first, std::span<const float> values);
    // Marks a frame as complete once all its rows were written (or as not held); later writes of
    // it are ignored.
    void Finish(int32_t frame, bool complete);
    // Whether the frame is held, once its queued writes are in the file.
    bool Holds(int32_t frame) const;
    // Reads a range back; false when it cannot.
    bool Read(int32_t frame, int32_t plane, int64_t first, std::span<float> values) const;
    // Lets go of a held frame that has been read for the last time: its part of the file becomes a
    // hole, so its pages leave the page cache now rather than all frames' at once when the store
    // goes. The frame is no longer held, and its room is not given again. Safe beside reads of
    // other frames.
    void Forget(int32_t frame);

    const std::filesystem::path& Folder() const { return folder_; }

private:
    // A write or a frame's finish, queued for the writer thread.
    struct Queued {
        int32_t Frame = 0;
        int64_t At = 0;
        std::vector<float> Values;
        bool Finish = false, Complete = false;
    };

    ResampledFrames() = default;
    int64_t Offset(int32_t frame, int32_t plane, int64_t first) const;
    void WriteNow(int32_t frame, int64_t at, std::span<const float> values);
    void Settle(int32_t frame, bool complete);
    void WriteQueued();

    std::filesystem::path folder_;
    std::unique_ptr<core::ScratchClaim> claim_;  // tells a later start that this run still goes on
    int fd_ = -1;
    int32_t frames_ = 0, planes_ = 0, capacity_ = 0;
    std::mutex reserving_;
    int32_t reserved_ = 0;  // guarded by reserving_
    int64_t pixels_ = 0;
    std::vector<int32_t> slot_;  // per frame: its place in the file, −1 without room (set under reserving_)
    // per frame: 0 no room, 1 writing, 2 held, 3 failed, 4 finished with writes still queued
    std::unique_ptr<std::atomic<uint8_t>[]> state_;

    mutable std::mutex queueLock_;
    mutable std::condition_variable changed_;  // something queued, or a frame settled
    std::deque<Queued> queue_;                 // guarded by queueLock_
    int64_t queuedBytes_ = 0;                  // guarded by queueLock_
    int64_t pending_ = 0;                      // queued or being written; guarded by queueLock_
    bool stopping_ = false;                    // guarded by queueLock_
    std::thread writer_;
};

}  // namespace halvora::engine::stacking
