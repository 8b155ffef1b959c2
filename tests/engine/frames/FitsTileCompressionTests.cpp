/*
 * Checks the RICE_1 decoder and the reader for tile-compressed FITS tables, first in memory and
 * then on whole files. Bit streams written by hand go straight to RiceDecode, and expected pixels
 * worked out by hand are compared with what comes out. The table tests load a good fixture, change
 * a few bytes of a copy, write it to a scratch folder and check how the read fails. Each change
 * keeps the other bytes at their offsets, so the reader meets one planned kind of damage at a
 * time.
 */
#include <gtest/gtest.h>

#include "FitsTestFiles.h"
#include "core/Error.h"
#include "frames/FitsReader.h"

using namespace halvora::engine;
using namespace orvella::test;
namespace fs = std::filesystem;

namespace {

// Most-significant-bit-first writer for hand-made Rice streams.
class BitWriter {
public:
    // Takes the lowest count bits of value, highest first, so Bits(2, 4) appends 0010. Fields
    // follow one another with no alignment to bytes.
    void Bits(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1);
    }
    // A new zero byte starts whenever used_ is back at 0, so only set bits need writing and the
    // unused tail of the last byte stays zero. The first bit of a byte lands on 0x80, the eighth
    // on 0x01.
    void Bit(int bit) {
        if (used_ == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) % 8;
    }
    std::vector<uint8_t> bytes_;

private:
    int used_ = 0;
};

// Folds signed differences into non-negative numbers with the sign in the lowest bit: 0, -1, 1,
// -2, 2 become 0, 1, 2, 3, 4. Small differences of either sign thus get short codes, and 30000
// becomes 60000, which still fits a 16-bit raw field.
uint64_t Fold(int64_t difference) { return difference >= 0 ? uint64_t(difference) * 2 : uint64_t(-difference) * 2 - 1; }

// Replaces the value of the n-th card with this keyword (counted over the whole file).
void PatchCard(std::string& file, const std::string& keyword, const std::string& value, int occurrence) {
    // Padding to eight characters and adding the equals sign makes the match exact: NAXIS cannot
    // match the NAXIS1 card. Header blocks are 2880 bytes, or 36 cards, so steps of 80 stay
    // aligned from one header to the next.
    std::string key = keyword;
    key.resize(8, ' ');
    key += "=";
    size_t at = 0;
    for (int seen = 0;; at += 80) {
        ASSERT_LT(at, file.size()) << keyword;
        if (file.compare(at, key.size(), key) == 0 && ++seen == occurrence) break;
    }
    // Card returns exactly 80 characters, so the file keeps its length and the data after the
    // header does not move.
    file.replace(at, 80, Card(keyword, value));
}

}  // namespace

TEST(RiceDecode, ConstantRawAndCodedBlocks) {
    // 16-bit pixels: start value 100; block 1 is constant (code 0); block 2 stores raw differences
    // (code 15); block 3 codes differences with fs = 1 (code 2).
    BitWriter w;
    w.Bits(100, 16);
    w.Bits(0, 4);
    w.Bits(15, 4);
    const int64_t rawDiffs[] = {1, -2, 30000};
    for (int64_t d : rawDiffs) w.Bits(Fold(d), 16);
    w.Bits(2, 4);
    // The differences fold to 6, 1 and 0. With fs = 1 the upper part is written as that many zeros
    // and a closing 1, then the lowest bit follows: 00010, 11 and 10.
    const int64_t codedDiffs[] = {3, -1, 0};
    for (int64_t d : codedDiffs) {
        const uint64_t folded = Fold(d);
        for (uint64_t z = 0; z < (folded >> 1); ++z) w.Bit(0);
        w.Bit(1);
        w.Bits(folded & 1, 1);
    }
    std::vector<int32_t> out(9);
    // The last three arguments are 9 pixels, blocks of 3 and 2 bytes per pixel. The start value is
    // no pixel of its own; the first pixel is the start value plus the first difference, here 100
    // + 0.
    FitsReader::RiceDecode(w.bytes_.data(), w.bytes_.size(), out.data(), 9, 3, 2);
    // 100+1 = 101, 101-2 = 99, 99+30000 = 30099, then +3 -1 +0.
    EXPECT_EQ(out, (std::vector<int32_t>{100, 100, 100, 101, 99, 30099, 30102, 30101, 30101}));

    // The same stream cut short fails rather than reading past its bytes.
    EXPECT_THROW(FitsReader::RiceDecode(w.bytes_.data(), 6, out.data(), 9, 3, 2), InvalidDataError);
    // One byte does not even hold the 16-bit start value. The 6 bytes above hold 48 bits and end
    // inside the second raw difference, which runs from bit 40 to bit 56.
    EXPECT_THROW(FitsReader::RiceDecode(w.bytes_.data(), 1, out.data(), 9, 3, 2), InvalidDataError);
    try {
        FitsReader::RiceDecode(w.bytes_.data(), w.bytes_.size(), out.data(), 9, 3, 3);
        ADD_FAILURE();
    } catch (const NotSupportedError& e) {
        EXPECT_STREQ(e.what(), "RICE_1 with 3-byte pixels");
    }
}

TEST(RiceDecode, EightBitWrapsToUnsigned) {
    BitWriter w;
    // One-byte pixels use an 8-bit start value and a 3-bit block code, against 16 and 4 bits for
    // two-byte pixels. The block size passed is 32 but only 2 pixels are asked for, so this also
    // covers a short last block.
    w.Bits(250, 8);
    w.Bits(7, 3);  // raw block for 1-byte pixels: code 7 (fs 6)
    w.Bits(Fold(10), 8);
    w.Bits(Fold(-20), 8);
    std::vector<int32_t> out(2);
    FitsReader::RiceDecode(w.bytes_.data(), w.bytes_.size(), out.data(), 2, 32, 1);
    EXPECT_EQ(out, (std::vector<int32_t>{4, 240}));  // 260 wraps to 4, then 4 − 20 wraps to 240
}

TEST(RiceDecode, WrapAndNarrow) {
    struct Case { int64_t value; int bytes; int64_t wrapped; int32_t narrowed; };
    const Case cases[] = {
        {256 + 7, 1, 7, 7}, {-1, 1, 255, 255}, {40000, 2, 40000 - 65536, 40000 - 65536},
        {-32769, 2, 32767, 32767}, {4294967295LL, 4, 4294967295LL, -1}, {-5, 4, 4294967291LL, -5},
    };
    // Narrow must give the same pixel whether or not the value was wrapped first. One-byte results
    // are unsigned (-1 gives 255), while two-byte and four-byte results are signed: 40000 gives
    // -25536, and -32769 comes round to 32767.
    for (const auto& c : cases) {
        EXPECT_EQ(FitsReader::Narrow(FitsReader::Wrap(c.value, c.bytes), c.bytes), c.narrowed) << c.value;
        EXPECT_EQ(FitsReader::Narrow(c.value, c.bytes), c.narrowed) << c.value;
    }
}

TEST(TileCompression, FieldWidths) {
    struct Case { const char* tform; int64_t bytes; };
    // X counts bits and rounds up to whole bytes, so 9X takes 2. P and Q columns hold only a
    // descriptor in the row, 8 or 16 bytes, whatever length stands in the brackets. A missing
    // repeat count means 1.
    const Case cases[] = {{"16X", 2}, {"1QB(400)", 16}, {"1PB(12)", 8}, {"3A", 3}, {"J", 4}, {"2E", 8},
                          {"1K", 8}, {"2D", 16}, {"L", 1}, {"9X", 2}, {"1M", 16}, {"3I", 6}, {"C", 8}};
    for (const auto& c : cases) EXPECT_EQ(FitsReader::FieldWidth(c.tform), c.bytes) << c.tform;
    try {
        FitsReader::FieldWidth("2Z");
        ADD_FAILURE();
    } catch (const NotSupportedError& e) {
        EXPECT_STREQ(e.what(), "FITS table field format 2Z");
    }
}

TEST(TileCompression, PeekPixelCountUsesImageSize) {
    // The table's NAXIS1 × NAXIS2 would be bytes per row × tiles; the scan needs the pixels.
    const fs::path file = FitsFixtures() / "rice_u16.fits";
    EXPECT_EQ(FitsReader::PeekPixelCount(file), 100 * 77);
    const FitsImage header = FitsReader::ReadHeaderOnly(file);
    EXPECT_EQ(header.Width, 100);
    EXPECT_EQ(header.Height, 77);
}

// Damaged tables from a real fpack file (100 × 100 pixels in 32 × 32 tiles: 16 rows).
TEST(TileCompression, DamagedTablesFailWithSentences) {
    const std::string original = ReadBytes(FitsFixtures() / "rice_100.fits");
    ASSERT_FALSE(original.empty());
    const fs::path folder = ScratchFolder("rice-bad");
    struct Case {
        std::string name;
        std::function<void(std::string&)> damage;
        std::string message;  // empty: only the kind is checked
        std::string kind;
    };
    // Several values are chosen to get past one check and reach another. With 40000 × 40000 pixels
    // in 10000 × 10000 tiles there are still 4 × 4 = 16 tiles, matching the 16 rows, so the
    // complaint is about the table's size and not the tile count. The truncated case drops 3000
    // bytes because block padding is at most 2879, so real data is lost too.
    const std::vector<Case> cases{
        {"tile-count", [](std::string& f) { PatchCard(f, "NAXIS2", "15", 1); },
         "compressed FITS: tile count does not match the table", "InvalidDataException"},
        {"gzip", [](std::string& f) { PatchCard(f, "ZCMPTYPE", "'GZIP_1'", 1); },
         "compressed FITS (GZIP_1) - only RICE_1 is supported; decompress it first", "NotSupportedException"},
        {"float", [](std::string& f) { PatchCard(f, "ZBITPIX", "-32", 1); },
         "compressed floating-point FITS - a processed file (e.g. Siril's pp_/r_ or a stack), not a camera frame",
         "NotSupportedException"},
        {"no-data-column", [](std::string& f) { PatchCard(f, "TTYPE1", "'OTHER'", 1); },
         "compressed FITS without a COMPRESSED_DATA column", "InvalidDataException"},
        {"zero-tile", [](std::string& f) { PatchCard(f, "ZTILE1", "0", 1); }, "", "InvalidDataException"},
        {"negative-tile", [](std::string& f) { PatchCard(f, "ZTILE2", "-32", 1); }, "", "InvalidDataException"},
        {"huge-tile", [](std::string& f) { PatchCard(f, "ZTILE1", "2000000000", 1); }, "",
         "InvalidDataException"},
        {"heap-past-file", [](std::string& f) { PatchCard(f, "PCOUNT", "900000000", 1); }, "Truncated FITS data",
         "IOException"},
        {"huge-heap", [](std::string& f) { PatchCard(f, "PCOUNT", "9000000000000", 1); }, "Frame too large",
         "NotSupportedException"},
        {"theap-outside", [](std::string& f) { PatchCard(f, "NAXIS1", "4000", 1); }, "", "IOException"},
        {"huge-image", [](std::string& f) { PatchCard(f, "ZNAXIS1", "2000000000", 1); }, "Frame too large",
         "NotSupportedException"},
        {"image-too-big-for-table",
         [](std::string& f) {
             PatchCard(f, "ZNAXIS1", "40000", 1);
             PatchCard(f, "ZNAXIS2", "40000", 1);
             PatchCard(f, "ZTILE1", "10000", 1);
             PatchCard(f, "ZTILE2", "10000", 1);
         },
         "compressed FITS: the table is too small for the image it declares", "InvalidDataException"},
        {"block-size", [](std::string& f) { PatchCard(f, "ZVAL1", "1000000", 1); }, "", "InvalidDataException"},
        {"truncated", [](std::string& f) { f.resize(f.size() - 3000); }, "", "IOException"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy; otherwise the changes would pile up and a later case
        // could fail for an earlier reason.
        std::string bytes = original;
        c.damage(bytes);
        const fs::path path = folder / (c.name + ".fits");
        WriteBytes(path, bytes);
        try {
            FitsReader::Read(path);
            ADD_FAILURE() << "read should fail";
        } catch (const Error& e) {
            // Catching the common base class lets one loop check every kind of error. The kind is
            // compared by the name KindName reports, not by the C++ type.
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            EXPECT_EQ(std::string(e.KindName()), c.kind) << e.what();
        }
    }
    fs::remove_all(folder);
}

// A tile stored without Rice compression has no element count in its descriptor.
TEST(TileCompression, AnUncompressedTileIsRefused) {
    std::string bytes = ReadBytes(FitsFixtures() / "rice_100.fits");
    // If XTENSION is not found, npos becomes the start of the second search, which then also
    // returns npos, so the single assertion below covers both searches and an empty fixture.
    const size_t tableStart = bytes.find("END     ", bytes.find("XTENSION"));
    ASSERT_NE(tableStart, std::string::npos);
    // END sits in the last block of its header, so the data starts at the next multiple of 2880.
    // An END card at byte 5000, for example, gives (1 + 1) × 2880 = 5760.
    const size_t data = (tableStart / 2880 + 1) * 2880;
    for (int i = 0; i < 4; ++i) bytes[data + static_cast<size_t>(i)] = '\0';  // row 0: element count 0
    const fs::path folder = ScratchFolder("rice-uncompressed");
    WriteBytes(folder / "a.fits", bytes);
    try {
        FitsReader::Read(folder / "a.fits");
        ADD_FAILURE() << "read should fail";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "compressed FITS with uncompressed tiles");
        EXPECT_STREQ(e.KindName(), "NotSupportedException");
    }
    fs::remove_all(folder);
}

TEST(TileCompression, DescriptorsPointingOutsideTheHeapFail) {
    std::string bytes = ReadBytes(FitsFixtures() / "rice_100.fits");
    // The table rows start after the two headers; the first row's descriptor is (count, offset).
    const size_t tableStart = bytes.find("END     ", bytes.find("XTENSION"));
    ASSERT_NE(tableStart, std::string::npos);
    const size_t data = (tableStart / 2880 + 1) * 2880;
    // The count in bytes 0 to 3 stays as it was, so the tile does not pass for an uncompressed
    // one. The offset becomes 0x7f7f7f7f, about 2.1 billion, which is still positive as a signed
    // 32-bit number.
    for (int i = 4; i < 8; ++i) bytes[data + static_cast<size_t>(i)] = '\x7f';  // heap offset far away
    const fs::path folder = ScratchFolder("rice-descriptor");
    WriteBytes(folder / "a.fits", bytes);
    EXPECT_THROW(FitsReader::Read(folder / "a.fits"), InvalidDataError);
    fs::remove_all(folder);
}
