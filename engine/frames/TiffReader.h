#pragma once
#include <cstdint>
#include <filesystem>

#include "frames/FitsImage.h"

namespace halvora::engine {

class TiffReader {
public:
    // True when the path ends in ".tif" or ".tiff", letters in any case.
    static bool IsTiff(const std::filesystem::path& path);
    static FitsImage Read(const std::filesystem::path& path);
    static FitsImage ReadHeaderOnly(const std::filesystem::path& path);
    static int64_t PeekPixelCount(const std::filesystem::path& path);
};

}  // namespace halvora::engine
