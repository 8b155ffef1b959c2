#pragma once
// The raw frame cache between the two passes of a processor stacking run: the first pass keeps
// each camera raw frame's mosaic as 16-bit samples in "<temp>/Halvora-stack-<12 hex>/<n>.raw16",
// and the second pass reads that instead of decoding the raw file again. The folder belongs to one
// run and is removed with everything in it when the cache object goes away, whether the run
// succeeded, failed or was cancelled.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/Leftovers.h"
#include "frames/FitsImage.h"

namespace halvora::engine::stacking {

class RawCache {
public:
    static constexpr size_t kChunkSamples = 524288;
    static constexpr int64_t kBytesPerSampleNeeded = 8;  // four times the file's payload

    // Free bytes of the volume holding a folder; replaceable for tests.
    using FreeSpaceProbe = std::function<int64_t(const std::filesystem::path&)>;

    // A cache under `root` (the temporary folder in force when empty). Nothing is created on disk yet.
    explicit RawCache(std::filesystem::path root = {}, FreeSpaceProbe freeSpace = {});
    ~RawCache();
    RawCache(const RawCache&) = delete;
    RawCache& operator=(const RawCache&) = delete;

    // A cache when at least one path is a camera raw file, otherwise none.
    static std::unique_ptr<RawCache> For(std::span<const std::filesystem::path> framePaths,
                                         std::filesystem::path root = {}, FreeSpaceProbe freeSpace = {});

    // Writes the image's mosaic as "<index>.raw16" and returns its path; none when the image has no
    // mosaic, the cache is disposed, the disk is short of space or the write fails (a failed write
    // leaves no file behind).
    std::optional<std::filesystem::path> Write(int32_t index, const FitsImage& image);

    struct CachedFrame {
        FitsImage Image;  // empty plane, the given header, the mosaic from the frame-buffer pool
        int32_t Width = 0;
        int32_t Height = 0;
    };
    // Reads a cache file back. Throws IoError when it cannot be read and InvalidDataError when it
    // is damaged.
    static CachedFrame Read(const std::filesystem::path& path, const HeaderMap& header);

    // Ends the cache and deletes its folder; later writes give none. Safe to call twice.
    void Dispose() noexcept;

    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<core::ScratchClaim> claim_;  // made with the first frame's file
    FreeSpaceProbe freeSpace_;
    std::mutex lock_;
    bool disposed_ = false;
};

}  // namespace halvora::engine::stacking
