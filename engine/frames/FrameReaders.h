#pragma once
// The one table of file readers behind FitsReader's entries. A reader is chosen by the file's
// first bytes, with the name's extension breaking ties (TIFF-based camera raw files share TIFF's
// signature) and deciding alone when the bytes match no reader (an empty, unreadable or foreign
// file then gets the sentence of the reader its name promises). A file that matches nothing is
// read as FITS, as frames without an extension always were.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "frames/FitsImage.h"

namespace halvora::engine {

struct FrameReader {
    std::string_view Name;  // "FITS", "XISF", "TIFF", "raw", "picture"
    bool (*MatchesContent)(std::span<const uint8_t> head);
    bool (*MatchesName)(const std::filesystem::path& path);
    FitsImage (*ReadHeaderOnly)(const std::filesystem::path& path);
    FitsImage (*Read)(const std::filesystem::path& path, bool pooled);
    // 0 when the header cannot be read.
    int64_t (*PeekPixelCount)(const std::filesystem::path& path);
    std::vector<HeaderCard> (*ReadCards)(const std::filesystem::path& path);
};

namespace FrameReaders {

// Bytes of the file's start the content matches look at.
inline constexpr size_t kHeadBytes = 16;

// Every reader, in the order content matches are tried; the table is constant.
std::span<const FrameReader> All();
// The reader for `path`, from its first bytes and its name. Safe from any thread.
const FrameReader& For(const std::filesystem::path& path);
// The same choice from bytes already read (fewer than kHeadBytes when the file is shorter; none
// when it could not be opened).
const FrameReader& Choose(std::span<const uint8_t> head, const std::filesystem::path& path);

}  // namespace FrameReaders

}  // namespace halvora::engine
