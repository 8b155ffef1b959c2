#pragma once
// XISF 1.0 files: the first image of the file, its data block (attached, inline or embedded; raw or
// compressed with zlib, LZ4, LZ4HC or zstd, optionally byte-shuffled and split into sub-blocks),
// its properties and FITS keywords. Mono images with a colour-filter pattern are binned 2×2 with
// the mosaic kept beside. Rows stay in the stored order (top row first).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frames/FitsImage.h"
#include "frames/HeaderMap.h"

namespace halvora::engine {

namespace core {
class InputFile;
}

class XisfReader {
public:
    struct ImageInfo {
        int32_t Width = 0;
        int32_t Height = 0;
        int32_t Channels = 0;
        std::string SampleFormat;
        bool BigEndian = false;
        bool Interleaved = false;
        std::string Location;
        std::optional<std::string> Compression;
        std::optional<std::string> Subblocks;
        std::optional<std::string> InlineData;
        double BoundsLow = 0;
        double BoundsHigh = 1;
        HeaderMap Header{HeaderMap::Keys::IgnoreCase};
        bool IsBayer = false;

        // Bytes of one sample; fails for an unknown sample format.
        int SampleBytes() const;
    };

    static FitsImage Read(const std::filesystem::path& path);
    static FitsImage ReadHeaderOnly(const std::filesystem::path& path);
    // Width × height, halved in each direction for Bayer images; 0 on any failure.
    static int64_t PeekPixelCount(const std::filesystem::path& path);

    static ImageInfo ReadHeader(core::InputFile& file);
    // The image's data block, decoded, decompressed and unshuffled.
    static std::vector<uint8_t> ReadBlock(core::InputFile& file, const ImageInfo& info);
    static void Decompress(std::string_view codec, const uint8_t* compressed, size_t compressedLength,
                           uint8_t* destination, size_t destinationLength);
    static std::vector<uint8_t> Unshuffle(const std::vector<uint8_t>& bytes, int64_t itemSize);
    static std::vector<float> Plane(const std::vector<uint8_t>& bytes, const ImageInfo& info, int channel);
    static std::string Unquote(std::string_view text);
};

}  // namespace halvora::engine
