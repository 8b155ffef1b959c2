#pragma once
// Uncompressed little-endian baseline TIFF: finished pictures as 16-bit samples, linear layers as
// 32-bit floats. One strip, interleaved samples, the directory after the pixel data, so the file
// is written in one forward pass. The bytes go to "<name>.part", which replaces the target only
// once complete: a failed save leaves an older file as it was.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

#include "engine/edit/EditLayer.h"
#include "engine/stacking/StretchedImage.h"

namespace halvora::engine::edit {

class TiffWriter {
public:
    // IoError "The picture is too big for a TIFF file." before anything is written when the
    // pixel data exceed 2^32 - 1 - 4096 bytes.
    static void Write(const std::filesystem::path& path, const stacking::StretchedImage& image);

    // Told, in order and never two at a time, that the first `rows` rows of a picture being made
    // are complete in `samples` (interleaved, top first); they must stay there until it returns.
    using RowsReady = std::function<void(const uint16_t* samples, int32_t rows)>;
    // Writes a 16-bit picture of the given size while `make` renders it: `make` gets a RowsReady
    // to call as rows complete, which writes them to the file then and there. Returns what `make`
    // returned once the file is complete; a failed make or write leaves the target as it was.
    static stacking::StretchedImage WriteAsMade(
        const std::filesystem::path& path, int32_t width, int32_t height, int32_t channels,
        const std::function<stacking::StretchedImage(const RowsReady&)>& make);
    // Planes with rows bottom first; three planes are RGB, any other count writes the first as
    // grey. Values are divided by the largest finite value when it exceeds 1; NaN and infinities
    // become 0.
    static void WriteFloat(const std::filesystem::path& path, const LayerPlanes& planes, int32_t width,
                           int32_t height);

    // The 11-entry directory of a float file and, for three channels, its trailing values.
    static void WriteDirectory(std::ostream& stream, uint32_t directoryOffset, int32_t width, int32_t height,
                               int32_t channels, uint16_t bitsPerSample, uint16_t sampleFormat, uint32_t dataBytes);

    static constexpr uint64_t kMaxDataBytes = 4294963199ULL;  // 2^32 - 1 - 4096
};

}  // namespace halvora::engine::edit
