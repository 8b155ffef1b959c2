#pragma once
// Camera raw files (Canon, Nikon, Pentax, DNG) read through LibRaw into a frame that looks like a
// mono Bayer frame: the undebayered mosaic as RawMosaic (bottom row first), its 2×2 mean as
// Pixels, and a FITS-like header.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "frames/FitsImage.h"

namespace halvora::engine::raw {

class RawReader {
public:
    // ".cr2", ".cr3", ".nef", ".nrw", ".pef" or ".dng", letters in any case.
    static bool IsRaw(const std::filesystem::path& path);
    // full: the mosaic too; otherwise the header, width and height only (nothing is unpacked).
    static FitsImage Load(const std::filesystem::path& path, bool full);
    // Width × height of a header-only read; 0 when that fails for input/output, invalid-data or
    // not-supported reasons.
    static int64_t PeekPixelCount(const std::filesystem::path& path);
    static HeaderMap Describe(void* handle, const std::filesystem::path& path, const std::string& make,
                              const std::string& model, int32_t width, int32_t height, const std::string& bayerPattern,
                              bool full);
    // Sensor width in millimetres for cameras whose sensor size is known.
    static std::optional<double> SensorWidthMm(const std::string& make, const std::string& model);
    // IMAGETYP and the target from a file name without folder and extension.
    struct NameInfo {
        std::string ImageType;
        std::optional<std::string> Object;
    };
    static NameInfo FromFileName(const std::string& stem);
};

}  // namespace halvora::engine::raw
