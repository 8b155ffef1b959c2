#pragma once
// Grey and RGB TIFF files (classic and BigTIFF, strips or tiles, chunky or planar samples,
// uncompressed, LZW, Deflate or PackBits) read into a FitsImage. Only the first image directory
// is read. Planes start with the bottom row of the picture, as FITS frames do.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frames/FitsImage.h"
#include "frames/HeaderMap.h"

namespace halvora::engine {

namespace core {
class InputFile;
}

class TiffReader {
public:
    // What the reader takes from the first image file directory.
    struct Directory {
        int32_t Width = 0;
        int32_t Height = 0;
        int32_t BitsPerSample = 1;
        int32_t Compression = 1;
        int32_t Photometric = 1;
        std::string Description;
        std::vector<uint64_t> Offsets;
        int32_t SamplesPerPixel = 1;
        int32_t RowsPerStrip = 0;
        std::vector<uint64_t> ByteCounts;
        int32_t Planar = 1;
        std::string Software;
        int32_t Predictor = 1;
        int64_t TileWidth = 0;
        int64_t TileLength = 0;
        int32_t SampleFormat = 1;
    };

    // True when the path ends in ".tif" or ".tiff", letters in any case.
    static bool IsTiff(const std::filesystem::path& path);
    static FitsImage Read(const std::filesystem::path& path);
    static FitsImage ReadHeaderOnly(const std::filesystem::path& path);
    // Width × height from the directory; 0 on any failure.
    static int64_t PeekPixelCount(const std::filesystem::path& path);

    // Parses and validates the file header and the first directory.
    static Directory ReadDirectory(core::InputFile& file, bool& bigEndian);
    static HeaderMap HeaderOf(const Directory& directory);

    // Decodes one stored block to exactly `expected` bytes (shorter data are padded with zeros).
    static std::vector<uint8_t> Decompress(const std::vector<uint8_t>& stored, int32_t compression, size_t expected);
    static std::vector<uint8_t> Lzw(const std::vector<uint8_t>& stored, size_t expected);
    static std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stored, size_t expected);
    static std::vector<uint8_t> PackBits(const std::vector<uint8_t>& stored, size_t expected);
    // Undoes a predictor in place, row by row. `block` holds at least rowBytes × rows bytes.
    static void Unpredict(std::vector<uint8_t>& block, int32_t predictor, size_t rowBytes, int64_t rows,
                          int64_t blockWidth, int32_t samplesPerPixel, int32_t bytesPerSample, bool bigEndian);
    // One sample at `offset`, on the 16-bit scale for integers.
    static double Sample(const uint8_t* block, size_t offset, const Directory& directory, bool bigEndian);
};

}  // namespace halvora::engine
