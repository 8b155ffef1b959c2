#pragma once
#include <cstdint>
#include <filesystem>

#include "frames/FitsImage.h"

namespace halvora::engine {

class XisfReader {
public:
    static FitsImage Read(const std::filesystem::path& path);
    static FitsImage ReadHeaderOnly(const std::filesystem::path& path);
    static int64_t PeekPixelCount(const std::filesystem::path& path);
};

}  // namespace halvora::engine
