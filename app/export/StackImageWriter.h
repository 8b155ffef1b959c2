#pragma once
// Writes finished, display-stretched pictures as JPEG (libjpeg-turbo: quality 95, colour at full
// chroma resolution, grey as one channel, no colour profile) or as 16-bit JPEG XL (libjxl, found
// at run time). The writers write exactly the path given: callers write "<target>.part" and move
// it over the target, so a failed save leaves the earlier file alone.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/stacking/StretchedImage.h"

namespace halvora::app {

class StackImageWriter {
public:
    static constexpr int kJpegQuality = 95;
    static constexpr float kJxlDistance = 0.1f;

    // By the last extension, letter case ignored: ".jpg"/".jpeg", and ".jxl".
    static bool IsJpeg(const std::filesystem::path& path);
    static bool IsJxl(const std::filesystem::path& path);

    static void WriteJpeg(const engine::stacking::StretchedImage& picture, const std::filesystem::path& path);
    static void WriteJxl(const engine::stacking::StretchedImage& picture, const std::filesystem::path& path);

    // The JPEG bytes without touching any file.
    static std::vector<uint8_t> EncodeJpeg(const engine::stacking::StretchedImage& picture, int quality = kJpegQuality);

    // A 16-bit display value as the nearest 8-bit one, integers only.
    static constexpr uint8_t ToByte(uint16_t v) { return uint8_t((uint32_t(v) * 255u + 32767u) / 65535u); }
};

// Creates `path` as a new file (a name already there is replaced, never followed as a link) and
// writes `bytes`; IoError naming the file on failure.
void WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace halvora::app
