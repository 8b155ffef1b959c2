#pragma once
// The single entry through which frame and picture files are read. Each entry hands the file to
// the reader FrameReaders chooses by its name (XISF, TIFF, camera raw, ordinary
// picture, FITS); the FITS reader, including tile-compressed (RICE_1) images, lives here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frames/FitsImage.h"

namespace halvora::engine {

namespace core {
class InputFile;
}

class FitsReader {
public:
    // Returns nullopt when the file is not a picture it can decode.
    using Decoder = std::function<std::optional<FitsImage>(const std::filesystem::path&)>;

    // The application's picture decoders, a constant set installed at start-up; until then pictures
    // are not recognised. The reader calls only Luminance; the mosaic stitcher uses Colour.
    struct PictureDecoders {
        Decoder Luminance;
        Decoder Colour;
    };
    // Installs `decoders` (which must outlive every read; null removes them) and returns the set
    // installed before. Reads on other threads see either set whole, never a half-written one.
    static const PictureDecoders* InstallPictureDecoders(const PictureDecoders* decoders);
    static const PictureDecoders* InstalledPictureDecoders();
    static const std::vector<std::string>& PictureExtensions();  // ".jpg", ".jpeg", ".png", ".bmp", ".webp"

    // Whole file. `pooled` takes the pixel array from FrameBuffers for single-plane, uncompressed
    // FITS images; the caller then calls Release() when done with the pixels.
    static FitsImage Read(const std::filesystem::path& path, bool pooled = false);
    // As Read, but an ordinary picture in colour comes with its red, green and blue planes beside
    // the luminance, for the roads that show it in colour; a grey one has the luminance alone.
    static FitsImage ReadInColour(const std::filesystem::path& path);
    static FitsImage ReadHeaderOnly(const std::filesystem::path& path);
    static std::vector<HeaderCard> ReadCards(const std::filesystem::path& path);
    // Pixels the analysis will handle, from the header only; 0 for a header that cannot be read.
    static int64_t PeekPixelCount(const std::filesystem::path& path);

    // The FITS reader's own entries, whatever the file's name (the table's FITS row).
    static FitsImage ReadFits(const std::filesystem::path& path, bool pooled);
    static FitsImage ReadFitsHeaderOnly(const std::filesystem::path& path);
    static std::vector<HeaderCard> ReadFitsCards(const std::filesystem::path& path);
    static int64_t PeekFitsPixelCount(const std::filesystem::path& path);

    static bool IsPicture(const std::filesystem::path& path);
    static bool IsBayer(const HeaderMap& header);
    static int AnalysisBin(const FitsImage& image);

    struct Binned {
        std::vector<float> Values;
        int32_t Width = 0;
        int32_t Height = 0;
    };
    static Binned Bin2x2(const std::vector<float>& values, int32_t width, int32_t height);

    // The binary table holding a tile-compressed image.
    struct CompressedTable {
        int32_t RowBytes = 0;
        int32_t Rows = 0;
        int64_t HeapSize = 0;
        bool operator==(const CompressedTable&) const = default;
        std::string Describe() const;
    };

    // Header steps, exposed for the tile decoder, the writer's tests and the fuzzer.
    struct HeaderRead {
        HeaderMap Header;
        int64_t DataStart = 0;
    };
    static HeaderRead ReadHeader(core::InputFile& file);
    static HeaderRead ReadImageHeader(core::InputFile& file);
    static CompressedTable DescribeImageFromZKeys(HeaderMap& header);
    static int32_t IntKey(const HeaderMap& header, std::string_view keyword);
    static std::string CleanValue(std::string_view text);
    struct SplitText {
        std::string Value;
        std::string Comment;
    };
    static SplitText SplitValue(std::string_view text);

    // Tile compression (RICE_1). The file stands at the start of the table's data.
    static std::vector<float> ReadTileCompressed(core::InputFile& file, const HeaderMap& header,
                                                 const CompressedTable& table, const std::vector<int64_t>& axes,
                                                 double bzero, double bscale);
    static int64_t FieldWidth(std::string_view tform);
    // Decodes `count` pixels from bytes[0, length) into output; throws when the bytes run out.
    static void RiceDecode(const uint8_t* bytes, size_t length, int32_t* output, int64_t count, int blockSize,
                           int bytesPerPixel);
    static int64_t Wrap(int64_t value, int bytesPerPixel);
    static int32_t Narrow(int64_t value, int bytesPerPixel);
};

}  // namespace halvora::engine
