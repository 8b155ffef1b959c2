#pragma once
// The one table of file readers behind FitsReader's entries. A reader is chosen by the file's
// name: XISF, TIFF, camera raw and ordinary pictures by their extensions, in that order, and FITS
// for every other name, whatever the file's bytes are.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "frames/FitsImage.h"

namespace halvora::engine {

struct FrameReader {
    std::string_view Name;  // "FITS", "XISF", "TIFF", "raw", "picture"
    bool (*MatchesName)(const std::filesystem::path& path);
    FitsImage (*ReadHeaderOnly)(const std::filesystem::path& path);
    FitsImage (*Read)(const std::filesystem::path& path, bool pooled);
    // 0 when the header cannot be read.
    int64_t (*PeekPixelCount)(const std::filesystem::path& path);
    std::vector<HeaderCard> (*ReadCards)(const std::filesystem::path& path);
};

namespace FrameReaders {

// Every reader, in the order their names are tried; the table is constant.
std::span<const FrameReader> All();
// The reader for `path`, by its name alone. Safe from any thread.
const FrameReader& For(const std::filesystem::path& path);

}  // namespace FrameReaders

}  // namespace halvora::engine
