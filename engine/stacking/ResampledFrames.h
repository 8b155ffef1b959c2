#pragma once
// The frames of a processor stacking run as resampled onto the reference grid in its first pass,
// kept in one scratch file so the rejection pass reads them back instead of reading, calibrating,
// normalising and resampling every frame a second time. The values come back bit for bit. The
// file lives in "<root>/Halvora-resampled-<12 hex>/frames.f32" and goes with its folder when the
// store does. A frame whose rows could not all be written is simply not held: the rejection pass
// prepares that one again.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace halvora::engine::stacking {

class ResampledFrames {
public:
    // Free bytes of the volume holding a folder; replaceable for tests.
    using FreeSpaceProbe = std::function<int64_t(const std::filesystem::path&)>;

    // A store for `frames` frames of `planes` planes of `pixels` values under `root` (the
    // temporary folder in force when empty); none when the volume lacks twice the room or the file
    // cannot be made.
    static std::unique_ptr<ResampledFrames> Open(std::filesystem::path root, int32_t frames, int32_t planes,
                                                 int64_t pixels, FreeSpaceProbe freeSpace = {});
    ~ResampledFrames();
    ResampledFrames(const ResampledFrames&) = delete;
    ResampledFrames& operator=(const ResampledFrames&) = delete;

    // Stores values first … first + values.size() − 1 of plane `plane` of frame `frame`. Safe from
    // several threads at once for different ranges; a failure marks the frame as not held.
    void Write(int32_t frame, int32_t plane, int64_t first, std::span<const float> values);
    // Marks a frame as complete once all its rows were written (or as not held).
    void Finish(int32_t frame, bool complete);
    bool Holds(int32_t frame) const;
    // Reads a range back; false when it cannot.
    bool Read(int32_t frame, int32_t plane, int64_t first, std::span<float> values) const;

    const std::filesystem::path& Folder() const { return folder_; }

private:
    ResampledFrames() = default;
    int64_t Offset(int32_t frame, int32_t plane, int64_t first) const;

    std::filesystem::path folder_;
    int fd_ = -1;
    int32_t frames_ = 0, planes_ = 0;
    int64_t pixels_ = 0;
    std::unique_ptr<std::atomic<uint8_t>[]> state_;  // per frame: 0 writing, 1 held, 2 failed
};

}  // namespace halvora::engine::stacking
