#pragma once
#include <cstdint>
#include <filesystem>

#include "frames/FitsImage.h"

namespace halvora::engine::raw {

class RawReader {
public:
    static bool IsRaw(const std::filesystem::path& path);
    // full: decode pixels too; otherwise the header, width and height only.
    static FitsImage Load(const std::filesystem::path& path, bool full);
    static int64_t PeekPixelCount(const std::filesystem::path& path);
};

}  // namespace halvora::engine::raw
