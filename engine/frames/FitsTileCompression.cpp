// Tile-compressed FITS images (the tiled-image convention: compressed tiles in the heap of a binary
// table). Only RICE_1 integer images are decoded; everything is bounds-checked against the table
// and the file before it is used, since the descriptors come straight from the file.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/Error.h"
#include "core/InputFile.h"
#include "core/Invariant.h"
#include "core/Limits.h"
#include "frames/FitsReader.h"

namespace halvora::engine {
namespace {

// Upper bounds on numbers taken from the header. The column limit caps the TFORM and ZNAME scans,
// and the block size limit keeps the pixel bound computed from the table size small enough to
// reject something.
constexpr int kMaxColumns = 999;
constexpr int kMaxTileAxes = 999;
constexpr int64_t kMaxBlockSize = 1024;

// Number of significant bits of each byte value: 0 for 0, 1 for 1, 2 for 2..3, ... 8 for 128..255.
constexpr std::array<uint8_t, 256> MakeBitLengths() {
    // Entry 0 keeps its zero from the value initialisation, because the loop starts at 1. For b =
    // 22 (binary 10110) the inner loop shifts five times, so the entry is 5.
    std::array<uint8_t, 256> table{};
    for (int b = 1; b < 256; ++b) {
        int bits = 0;
        for (int v = b; v; v >>= 1) ++bits;
        table[static_cast<size_t>(b)] = static_cast<uint8_t>(bits);
    }
    return table;
}
constexpr std::array<uint8_t, 256> kBitLengths = MakeBitLengths();

[[noreturn]] void TileEndsEarly() { throw InvalidDataError("compressed FITS: a tile's data end before all its pixels"); }

// Most-significant-bit-first reader over one tile's bytes.
class BitReader {
public:
    BitReader(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}

    // Takes bits in pieces across byte borders. With 3 bits left and count 5, it takes those 3,
    // loads the next byte and appends its top 2. Running out of bytes throws from Load, so a
    // partial value is not returned.
    uint64_t ReadBits(int count) {
        uint64_t value = 0;
        while (count > 0) {
            if (bitsLeft_ == 0) Load();
            const int take = std::min(count, bitsLeft_);
            const uint32_t shifted = current_ >> (bitsLeft_ - take);
            // The mask drops bits of current_ that earlier reads already used; they stay in the
            // byte above the unread ones.
            value = (value << take) | (shifted & ((1u << take) - 1u));
            bitsLeft_ -= take;
            count -= take;
        }
        return value;
    }

    // Counts the 0 bits before the next 1 bit and consumes that 1 bit.
    uint64_t ReadUnary() {
        uint64_t zeros = 0;
        for (;;) {
            if (bitsLeft_ == 0) Load();
            const uint32_t remaining = current_ & ((1u << bitsLeft_) - 1u);
            if (remaining == 0) {
                zeros += static_cast<uint64_t>(bitsLeft_);
                bitsLeft_ = 0;
                continue;
            }
            const int significant = kBitLengths[remaining];
            zeros += static_cast<uint64_t>(bitsLeft_ - significant);
            // One less than the significant bits, since the 1 bit that ends the run is consumed as
            // well.
            bitsLeft_ = significant - 1;
            return zeros;
        }
    }

private:
    // Called just when bitsLeft_ is 0, as it overwrites current_ and would lose unread bits
    // otherwise.
    void Load() {
        if (position_ >= length_) TileEndsEarly();
        current_ = bytes_[position_++];
        bitsLeft_ = 8;
    }

    // Borrowed, not owned: the tile's bytes must outlive the reader.
    const uint8_t* bytes_;
    size_t length_;
    size_t position_ = 0;
    uint32_t current_ = 0;
    // Stays within 0 to 8; the low bitsLeft_ bits of current_ are the ones not yet read.
    int bitsLeft_ = 0;
};

uint64_t BigEndianUnsigned(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

// A missing keyword gives the fallback, but one that is present and not an integer throws, so a
// damaged value is not silently replaced by the default.
int64_t IntOr(const HeaderMap& header, const std::string& key, int64_t fallback) {
    const std::string* text = header.Find(key);
    if (!text) return fallback;
    const auto value = core::ParseInt64(*text);
    if (!value) throw FormatError("The FITS keyword " + key + " is not an integer.");
    return *value;
}

}  // namespace

// Keeps RiceDecode's running pixel value within the pixel width after each difference is added.
// With one-byte pixels 250 + 10 gives 4, and with two-byte pixels 32767 + 1 gives -32768.
int64_t FitsReader::Wrap(int64_t value, int bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1: return value & 255;
        case 2: return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
        // Four-byte pixels wrap modulo 2^32 as unsigned sums do; Narrow gives the signed value.
        default: return value & 0xFFFFFFFFLL;
    }
}

// Turns the running value into the stored pixel: one byte stays unsigned (0 to 255), two and four
// bytes become signed. A four-byte 4294967295 becomes -1.
int32_t FitsReader::Narrow(int64_t value, int bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1: return static_cast<int32_t>(value & 255);
        case 2: return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
        default: return static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFFLL));
    }
}

// Bytes that one table column takes in a row, from its repeat count and type letter; text after
// the letter is ignored. "16A" gives 16, "12X" gives 2 because bits are rounded up to whole bytes,
// and "1PB(200)" gives 8, the size of the descriptor and not of the heap data it points to.
int64_t FitsReader::FieldWidth(std::string_view tform) {
    const std::string_view trimmed = core::Trim(tform);
    size_t i = 0;
    while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') ++i;
    // A format without digits means one element, while an explicit 0 is kept and gives a column of
    // no width.
    int64_t repeat = 1;
    if (i > 0) {
        // Repeat counts beyond this cannot describe a row of a readable table.
        const auto parsed = core::ParseInt64(trimmed.substr(0, i));
        if (!parsed || *parsed > core::kMaxArrayElements)
            throw InvalidDataError("FITS table field format " + std::string(tform) + " is too wide");
        repeat = *parsed;
    }
    if (i >= trimmed.size()) throw NotSupportedError("FITS table field format " + std::string(tform));
    switch (trimmed[i]) {
        case 'A': case 'B': case 'L': return repeat;
        case 'X': return (repeat + 7) / 8;
        case 'I': return 2 * repeat;
        case 'J': case 'E': return 4 * repeat;
        case 'K': case 'D': case 'C': case 'P': return 8 * repeat;
        case 'M': case 'Q': return 16 * repeat;
        default: throw NotSupportedError("FITS table field format " + std::string(tform));
    }
}

// Decodes one tile as differences between neighbouring pixels, block by block, each block starting
// with a code that tells how its differences are stored. The output must have room for count
// pixels. A count of zero or less returns before any byte is read, though the pixel width and
// block size are still checked.
void FitsReader::RiceDecode(const uint8_t* bytes, size_t length, int32_t* output, int64_t count, int blockSize,
                            int bytesPerPixel) {
    int fsBits = 0, rawCode = 0, rawBits = 0;
    switch (bytesPerPixel) {
        case 1: fsBits = 3; rawCode = 6; rawBits = 8; break;
        case 2: fsBits = 4; rawCode = 14; rawBits = 16; break;
        case 4: fsBits = 5; rawCode = 25; rawBits = 32; break;
        default: throw NotSupportedError("RICE_1 with " + std::to_string(bytesPerPixel) + "-byte pixels");
    }
    if (blockSize <= 0) throw InvalidDataError("compressed FITS: the Rice block size must be positive");
    if (count <= 0) return;
    // Must come before the subtraction below, which would wrap to a huge length for a tile shorter
    // than one pixel.
    if (length < static_cast<size_t>(bytesPerPixel)) TileEndsEarly();

    // The tile opens with a plain big-endian pixel value that seeds the prediction. It is not
    // written out itself: the first output pixel is this value plus the first difference.
    int64_t last = static_cast<int64_t>(BigEndianUnsigned(bytes, bytesPerPixel));
    BitReader reader(bytes + bytesPerPixel, length - static_cast<size_t>(bytesPerPixel));
    int64_t done = 0;
    while (done < count) {
        // The last block may be short: 100 pixels in blocks of 32 give 32, 32, 32 and 4.
        const int64_t blockEnd = std::min<int64_t>(count, done + blockSize);
        // The stored code is one higher than the number of low bits, which leaves code 0 free to
        // mark a block without differences.
        const int fs = static_cast<int>(reader.ReadBits(fsBits)) - 1;
        // Every pixel of the block equals the previous one, so nothing more is read and last stays
        // as it is.
        if (fs < 0) {
            const int32_t value = Narrow(last, bytesPerPixel);
            for (; done < blockEnd; ++done) output[done] = value;
            continue;
        }
        for (; done < blockEnd; ++done) {
            uint64_t difference;
            // Differences in this block are stored at full pixel width, without a unary part.
            if (fs == rawCode) {
                difference = reader.ReadBits(rawBits);
            } else {
                const uint64_t top = reader.ReadUnary();
                // The unary count forms the high part and the next fs bits the low part. With fs =
                // 2, three zeros and low bits 01, the result is (3 << 2) | 1 = 13, which unfolds
                // to -7.
                difference = (top << fs) | (fs > 0 ? reader.ReadBits(fs) : 0);
            }
            // Unfold: even → d / 2, odd → −(d + 1) / 2.
            const int64_t unfolded = (difference & 1) ? -static_cast<int64_t>((difference >> 1) + 1)
                                                      : static_cast<int64_t>(difference >> 1);
            // The sum is formed in unsigned arithmetic, where overflow is defined, and then cut to
            // the pixel width.
            last = Wrap(static_cast<int64_t>(static_cast<uint64_t>(last) + static_cast<uint64_t>(unfolded)), bytesPerPixel);
            output[done] = Narrow(last, bytesPerPixel);
        }
    }
}

// Checks the header and table geometry first, allocates only after those checks pass, then decodes
// one tile per table row and copies it into the image. The result holds the scaled pixels with the
// first axis running fastest.
std::vector<float> FitsReader::ReadTileCompressed(core::InputFile& file, const HeaderMap& header,
                                                  const CompressedTable& table, const std::vector<int64_t>& axes,
                                                  double bzero, double bscale) {
    const std::string compression = header.ValueOr("ZCMPTYPE");
    if (compression != "RICE_1")
        throw NotSupportedError("compressed FITS (" + compression + ") - only RICE_1 is supported; decompress it first");
    const int zbitpix = IntKey(header, "ZBITPIX");
    if (zbitpix < 0)
        throw NotSupportedError(
            "compressed floating-point FITS - a processed file (e.g. Siril's pp_/r_ or a stack), not a camera frame");

    // Locate the tile descriptors within a row.
    const int fields = IntKey(header, "TFIELDS");
    if (fields < 0 || fields > kMaxColumns) throw InvalidDataError("compressed FITS: the table declares " + std::to_string(fields) + " columns");
    // Running sum of the column widths so far, so a column's offset is the total of those before
    // it. With "1J" followed by a "1PB" data column, the descriptor starts at byte 4. Columns
    // after the data column are still parsed, and an unsupported format there also throws.
    int64_t offset = 0;
    int64_t descriptorOffset = -1;
    bool wideDescriptors = false;
    for (int n = 1; n <= fields; ++n) {
        const std::string tformKey = "TFORM" + std::to_string(n);
        const std::string* tform = header.Find(tformKey);
        if (!tform) throw MissingKeyError("The FITS header has no " + tformKey + " keyword.");
        if (header.ValueOr("TTYPE" + std::to_string(n)) == "COMPRESSED_DATA") {
            descriptorOffset = offset;
            // The clamp to the text size covers a format of digits alone, where the search finds
            // nothing and substr would throw.
            const std::string_view letters = std::string_view(*tform).substr(
                std::min(tform->find_first_not_of("0123456789"), tform->size()));
            wideDescriptors = !letters.empty() && letters[0] == 'Q';
        }
        offset += FieldWidth(*tform);
    }
    if (descriptorOffset < 0) throw InvalidDataError("compressed FITS without a COMPRESSED_DATA column");
    // A descriptor is a length followed by a heap offset, as two 4-byte numbers for P or two
    // 8-byte numbers for Q.
    const int descriptorBytes = wideDescriptors ? 16 : 8;
    if (descriptorOffset + descriptorBytes > table.RowBytes)
        throw InvalidDataError("compressed FITS: the tile descriptors lie outside the table row");

    // Defaults for a header that names no parameters: the width follows ZBITPIX, so 16 gives 2
    // bytes, and blocks hold 32 pixels. The ZNAME scan stops at the first missing number.
    int bytesPerPixel = zbitpix / 8;
    int64_t blockSize = 32;
    for (int n = 1; n <= kMaxColumns; ++n) {
        const std::string* name = header.Find("ZNAME" + std::to_string(n));
        if (!name) break;
        if (*name == "BLOCKSIZE" || *name == "BYTEPIX") {
            const int value = IntKey(header, "ZVAL" + std::to_string(n));
            if (*name == "BLOCKSIZE") blockSize = value;
            else bytesPerPixel = value;
        }
    }
    // Writers use blocks of 16 or 32 pixels; a bound keeps the smallest possible tile size, and
    // so the check against the table size below, meaningful.
    if (blockSize <= 0 || blockSize > kMaxBlockSize)
        throw InvalidDataError("compressed FITS: the Rice block size " + std::to_string(blockSize) + " is not usable");

    // Read the whole table and heap at once, after checking that the file holds them.
    const auto rowArea = core::CheckedProduct({table.RowBytes, table.Rows});
    if (!rowArea || table.HeapSize < 0) throw InvalidDataError("compressed FITS: the table has an invalid size");
    const int64_t area = *rowArea + table.HeapSize;
    if (area > core::kMaxArrayElements) throw NotSupportedError("Frame too large");
    // THEAP counts from the start of the table data, and without it the heap follows directly
    // after the last row.
    const int64_t heapStart = IntOr(header, "THEAP", *rowArea);
    if (heapStart < 0 || heapStart > area) throw InvalidDataError("compressed FITS: the heap lies outside the table data");
    if (file.Position() + area > file.Size()) throw IoError("Truncated FITS data");

    // Tile geometry; the decode buffer is sized by the tiles' extents within the image, so an
    // absurd ZTILEn cannot force a huge allocation.
    const size_t naxes = axes.size();
    if (naxes == 0 || naxes > static_cast<size_t>(kMaxTileAxes)) throw InvalidDataError("compressed FITS: the image has no axes");
    std::vector<int64_t> tileSize(naxes), tilesPerAxis(naxes), stride(naxes);
    int64_t tileCount = 1;
    int64_t bufferPixels = 1;
    int64_t outputCount = 1;
    for (size_t k = 0; k < naxes; ++k) {
        const int64_t fallback = k == 0 ? axes[0] : 1;
        tileSize[k] = IntOr(header, "ZTILE" + std::to_string(k + 1), fallback);
        if (tileSize[k] <= 0 && axes[k] > 0)
            throw InvalidDataError("compressed FITS: ZTILE" + std::to_string(k + 1) + " must be positive");
        // Rounds up so that a partial tile at the edge counts: 1000 pixels in tiles of 256 need 4.
        // An empty axis is handled apart because its tile size may be 0, which must not be divided
        // by.
        tilesPerAxis[k] = axes[k] == 0 ? 0 : (axes[k] + tileSize[k] - 1) / tileSize[k];
        const auto tiles = core::CheckedProduct({tileCount, tilesPerAxis[k]});
        const auto buffer = core::CheckedProduct({bufferPixels, std::min(tileSize[k], axes[k])}, core::kMaxArrayElements);
        const auto pixels = core::CheckedProduct({outputCount, axes[k]}, core::kMaxArrayElements);
        if (!pixels || !buffer) throw NotSupportedError("Frame too large");
        if (!tiles) throw InvalidDataError("compressed FITS: tile count does not match the table");
        tileCount = *tiles;
        bufferPixels = *buffer;
        outputCount = *pixels;
        // Distance in the output between neighbours along axis k: 1, then the width, then width
        // times height.
        stride[k] = k == 0 ? 1 : stride[k - 1] * axes[k - 1];
    }
    // Each row describes one tile, and the loop below relies on this match to keep tileIndex
    // inside the image.
    if (tileCount != table.Rows) throw InvalidDataError("compressed FITS: tile count does not match the table");
    // Each block costs at least its code bits, so the heap bounds the pixels it can hold. This stops
    // a tiny file from declaring a huge image and forcing a huge allocation before any decoding.
    const int codeBits = bytesPerPixel == 1 ? 3 : bytesPerPixel == 2 ? 4 : 5;
    // For 1000 bytes, 10 rows, 4 code bits and blocks of 32, the limit is (2000 + 10) * 32 = 64320
    // pixels.
    if (outputCount > (area * 8 / codeBits + table.Rows) * blockSize)
        throw InvalidDataError("compressed FITS: the table is too small for the image it declares");

    std::vector<uint8_t> data(static_cast<size_t>(area));
    if (file.Read(data.data(), data.size()) != data.size()) throw IoError("Truncated FITS data");

    std::vector<float> output(static_cast<size_t>(outputCount));
    // Reused for every tile. It fits the largest one, since no extent exceeds the smaller of the
    // tile size and the axis length.
    std::vector<int32_t> work(static_cast<size_t>(bufferPixels));
    std::vector<int64_t> tileIndex(naxes, 0), extent(naxes), position(naxes);
    for (int64_t row = 0; row < table.Rows; ++row) {
        const uint8_t* descriptor = data.data() + row * table.RowBytes + descriptorOffset;
        const int half = descriptorBytes / 2;
        const uint64_t elementCount = BigEndianUnsigned(descriptor, half);
        const uint64_t heapOffset = BigEndianUnsigned(descriptor + half, half);
        int64_t pixelCount = 1;
        for (size_t k = 0; k < naxes; ++k) {
            // Tiles at the far edge are cut to the image: on an axis of 1000 with tiles of 256,
            // tile 3 covers 1000 - 768 = 232 pixels.
            extent[k] = std::min(axes[k] - tileIndex[k] * tileSize[k], tileSize[k]);
            pixelCount *= extent[k];
        }
        if (elementCount == 0) throw NotSupportedError("compressed FITS with uncompressed tiles");
        const uint64_t begin = static_cast<uint64_t>(heapStart) + heapOffset;
        // Offset and length are each compared with the area before their sum, because 64-bit
        // descriptor values could wrap the sum around to a small number.
        if (heapOffset > static_cast<uint64_t>(area) || elementCount > static_cast<uint64_t>(area) ||
            begin + elementCount > static_cast<uint64_t>(area))
            throw InvalidDataError("compressed FITS: a tile's data lie outside the file");

        RiceDecode(data.data() + begin, elementCount, work.data(), pixelCount, static_cast<int>(std::min<int64_t>(blockSize, INT32_MAX)),
                   bytesPerPixel);

        // Scatter the tile into place, first axis fastest.
        std::fill(position.begin(), position.end(), 0);
        int64_t base = 0;
        // Output index of the tile's first pixel. In an image 1000 wide with tiles of 256 by 256,
        // tile (3, 1) starts at 768 + 256 * 1000 = 256768.
        for (size_t k = 0; k < naxes; ++k) base += tileIndex[k] * tileSize[k] * stride[k];
        for (int64_t i = 0; i < pixelCount;) {
            int64_t index = base;
            for (size_t k = 1; k < naxes; ++k) index += position[k] * stride[k];
            // A whole run along the first axis at once.
            float* dest = output.data() + index;
            // Scaling is done in double and rounded to float once at the end. With bzero 32768 and
            // bscale 1, a stored -32768 becomes 0.
            for (int64_t x = 0; x < extent[0]; ++x, ++i)
                dest[x] = static_cast<float>(bzero + static_cast<double>(work[static_cast<size_t>(i)]) * bscale);
            // Steps to the next run like an odometer, carrying into the next axis when one is
            // full. Axis 0 is left out because the run above covered it.
            for (size_t k = 1; k < naxes; ++k) {
                if (++position[k] < extent[k]) break;
                position[k] = 0;
            }
        }
        // Advances to the next tile in the same way, now including the first axis, since table
        // rows list tiles with that axis fastest.
        for (size_t k = 0; k < naxes; ++k) {
            if (++tileIndex[k] < tilesPerAxis[k]) break;
            tileIndex[k] = 0;
        }
    }
    return output;
}

}  // namespace halvora::engine
