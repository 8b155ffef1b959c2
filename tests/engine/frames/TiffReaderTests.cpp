// TIFF reading checked against files made by hand from known arrays and re-saved by libtiff's
// tiffcp in every layout and compression: each variant must give the known values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "support/GeneratedFixtures.h"
#include "frames/TiffReader.h"

namespace fs = std::filesystem;
using halvora::engine::FitsImage;
using halvora::engine::TiffReader;

namespace {

// Checks the TIFF reader on generated files first, then checks its decoding steps one by one on
// byte arrays small enough to work out by hand. One generator script supplies the pictures and
// their .truth arrays: FixtureDir gives the folder, Variants the names and Truth the expected
// numbers. Pixels are compared with the truth exactly, after each expected double is narrowed to
// float. Broken files must end in an engine error of a given kind, while PeekPixelCount must still
// answer with a number for them.
fs::path FixtureDir() {
    // A function-local static is set on the first call, so the fixtures are asked for once per
    // test process and later calls reuse the path.
    static const fs::path dir = orvella::test::GeneratedFixtures("tiff_variants.py");
    return dir;
}

std::vector<double> Truth(const std::string& base) { return orvella::test::ReadDoubles(FixtureDir() / (base + ".truth")); }

// A list that cannot be opened gives an empty vector and no error, so the caller has to check the
// size.
std::vector<std::string> Variants() {
    std::ifstream in(FixtureDir() / "variants.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

}  // namespace

TEST(TiffReader, EveryVariantReadsToTheKnownValues) {
    const auto variants = Variants();
    // Without this floor a missing list would leave the loop below with nothing to do, and the
    // test would pass.
    ASSERT_GE(variants.size(), 100u);
    for (const std::string& name : variants) {
        SCOPED_TRACE(name);
        // Variants of one picture share a truth file: "gray16__lzw2" is compared with
        // "gray16.truth". In a name without "__", find gives npos and substr keeps the whole name.
        const std::string base = name.substr(0, name.find("__"));
        const std::vector<double> truth = Truth(base);
        const FitsImage image = TiffReader::Read(FixtureDir() / (name + ".tif"));
        ASSERT_EQ(image.Width, 37);
        ASSERT_EQ(image.Height, 23);
        const size_t n = 37 * 23;
        // A plane has 37 * 23 = 851 samples, so 2553 values mean three planes one after the other.
        // The truth picks the branch, not the image, so a colour file that comes back without
        // planes fails instead of passing as grey.
        if (truth.size() == 3 * n) {
            ASSERT_TRUE(image.Planes.has_value());
            for (int k = 0; k < 3; ++k)
                for (size_t i = 0; i < n; ++i) ASSERT_EQ((*image.Planes)[k][i], float(truth[k * n + i])) << k << " " << i;
            for (size_t i = 0; i < n; ++i) {
                // For colour, Pixels holds the luminance. Samples are narrowed to float, weighted
                // in double and narrowed once more; rounding in another order could change the
                // last bit, which the exact comparison would reject.
                const double y = 0.2126 * float(truth[i]) + 0.7152 * float(truth[n + i]) + 0.0722 * float(truth[2 * n + i]);
                ASSERT_EQ(image.Pixels[i], float(y));
            }
            EXPECT_EQ(image.Header.ValueOr("NAXIS"), "3");
            EXPECT_EQ(image.Header.ValueOr("NAXIS3"), "3");
        } else {
            ASSERT_EQ(truth.size(), n);
            EXPECT_FALSE(image.Planes.has_value());
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(image.Pixels[i], float(truth[i])) << i;
            EXPECT_EQ(image.Header.ValueOr("NAXIS"), "2");
        }
        EXPECT_FALSE(image.RawMosaic.has_value());
        EXPECT_EQ(image.RawWidth, 0);
        // The count is of picture elements, not samples: 851 for the colour files as well.
        EXPECT_EQ(TiffReader::PeekPixelCount(FixtureDir() / (name + ".tif")), int64_t(n));
    }
}

TEST(TiffReader, SamplesBeyondTheColoursAreNeverReadAndAShortDeflateStripEndsInZeros) {
    // Grey with alpha (every layout is among the variants above): the grey plane alone.
    const FitsImage grey = TiffReader::Read(FixtureDir() / "grayalpha8.tif");
    EXPECT_FALSE(grey.Planes.has_value());
    const std::vector<double> greyTruth = Truth("grayalpha8");
    ASSERT_EQ(grey.Pixels.size(), greyTruth.size());
    for (size_t i = 0; i < greyTruth.size(); ++i) ASSERT_EQ(grey.Pixels[i], float(greyTruth[i])) << i;
    // Planar RGBA whose alpha strips lie past the end of the file: the colour planes read whole.
    const FitsImage rgba = TiffReader::Read(FixtureDir() / "rgba8_alpha_past_end.tif");
    // Only indexes below 3 * 851 = 2553 are compared, so alpha plays no part in the expected
    // values.
    const std::vector<double> rgbaTruth = Truth("rgba8");
    ASSERT_TRUE(rgba.Planes.has_value());
    const size_t n = 37 * 23;
    for (size_t k = 0; k < 3; ++k)
        for (size_t i = 0; i < n; ++i) ASSERT_EQ((*rgba.Planes)[k][i], float(rgbaTruth[k * n + i])) << k << " " << i;
    // Deflate strips that end early, with the stream's end or cut off: what they hold, then zeros.
    for (const std::string name : {"deflate_short", "deflate_cut"}) {
        SCOPED_TRACE(name);
        const FitsImage shortStrip = TiffReader::Read(FixtureDir() / (name + ".tif"));
        const std::vector<double> shortTruth = Truth(name);
        // An early end must not shorten the image, and the loop below indexes Pixels by the
        // truth's size.
        ASSERT_EQ(shortStrip.Pixels.size(), shortTruth.size());
        for (size_t i = 0; i < shortTruth.size(); ++i) ASSERT_EQ(shortStrip.Pixels[i], float(shortTruth[i])) << i;
        EXPECT_GT(shortStrip.Pixels.back(), 0);  // the top row, stored first, is among those kept
        // Rows lie bottom first in memory, so front() is in the bottom row, which is stored last
        // and is lost when the strip ends early.
        EXPECT_EQ(shortStrip.Pixels.front(), 0);
    }
}

// A header-only read sets the size and the cards but leaves Pixels empty. Cards come from the
// description's lines and from the directory itself, such as BITPIX and the NAXIS values.
TEST(TiffReader, HeaderTakesFitsLinesFromTheDescription) {
    const FitsImage image = TiffReader::ReadHeaderOnly(FixtureDir() / "gray16__lzw2.tif");
    EXPECT_TRUE(image.Pixels.empty());
    EXPECT_EQ(image.Width, 37);
    EXPECT_EQ(image.Header.ValueOr("OBJECT"), "M 31");
    EXPECT_EQ(image.Header.ValueOr("exptime"), "300");
    // Ten characters are more than the eight a FITS keyword may have, so no such card may appear.
    EXPECT_FALSE(image.Header.Contains("TOOLONGKEY"));
    EXPECT_EQ(image.Header.ValueOr("SWCREATE"), "Capture");  // the description wins over the Software tag
    EXPECT_EQ(image.Header.ValueOr("ROWORDER"), "BOTTOM-UP");
    EXPECT_EQ(image.Header.ValueOr("BITPIX"), "16");
    EXPECT_EQ(image.Header.ValueOr("NAXIS1"), "37");
    EXPECT_EQ(image.Header.ValueOr("NAXIS2"), "23");
    // FITS marks floating-point samples by a negative BITPIX, so the sample format counts here as
    // well as the number of bits.
    EXPECT_EQ(TiffReader::ReadHeaderOnly(FixtureDir() / "float64.tif").Header.ValueOr("BITPIX"), "-64");
    EXPECT_EQ(TiffReader::ReadHeaderOnly(FixtureDir() / "float32.tif").Header.ValueOr("BITPIX"), "-32");
}

// Works on a Directory filled in by hand, so the rules for cards are tested without a file.
TEST(TiffReader, DescriptionLinesFollowTheCardRules) {
    TiffReader::Directory d;
    d.Width = 4;
    d.Height = 2;
    d.BitsPerSample = 16;
    d.Software = "Writer 1.0";
    // The text mixes the three line endings \r\n, \r and \n, and each must end a card. It also
    // holds a key with a space, a line without a key, a key the directory sets itself, and a
    // repeated key.
    d.Description = "OBJECT = 'it''s'\r\nNOTE = 'a / b' / comment\rFILTER= Ha / narrow\nBAD KEY = 1\n=x\nNAXIS1 = 99\n"
                    "GAIN = 1\nGAIN = 2";
    const auto h = TiffReader::HeaderOf(d);
    EXPECT_EQ(h.ValueOr("OBJECT"), "it''s");
    EXPECT_EQ(h.ValueOr("NOTE"), "a / b' / comment");
    EXPECT_EQ(h.ValueOr("FILTER"), "Ha");
    EXPECT_FALSE(h.Contains("BAD KEY"));
    // The directory's width of 4 beats the 99 in the description; otherwise a stray line could
    // make the header contradict the pixels.
    EXPECT_EQ(h.ValueOr("NAXIS1"), "4");
    // Of two lines with the same key, the later one counts.
    EXPECT_EQ(h.ValueOr("GAIN"), "2");
    // The description has no SWCREATE here, so the Software tag fills it.
    EXPECT_EQ(h.ValueOr("SWCREATE"), "Writer 1.0");
}

TEST(TiffReader, IsTiffLooksAtTheEndingOnly) {
    const std::pair<const char*, bool> cases[] = {{"a.TIF", true}, {"a.Tiff", true}, {"dir/b.tiff", true},
                                                  {"a.tif.bak", false}, {"a.fits", false}, {"tif", false}};
    // Case does not matter and only the last ending counts, so "a.tif.bak" is refused. A bare
    // "tif" has no dot and therefore no ending.
    for (const auto& [path, expected] : cases) EXPECT_EQ(TiffReader::IsTiff(path), expected) << path;
}

TEST(TiffReader, BrokenFilesGiveOneSentence) {
    using namespace halvora::engine;
    struct Case {
        const char* file;
        const char* kind;
        const char* message;
        int64_t peek;  // the directory alone may still be readable
    };
    // A null message means that only the kind is compared. The cast in the row for the huge frame
    // makes the product 64 bits wide, since 2000000 * 2000000 does not fit in an int.
    const Case cases[] = {
        {"bad_offset_past_end.tif", "IOException", nullptr, 64},
        {"bad_huge_dims.tif", "NotSupportedException", "Frame too large", int64_t(2000000) * 2000000},
        {"bad_bomb_dims.tif", "InvalidDataException", "The TIFF file's strips or tiles are not all there.", 400000000},
        {"bad_shared_strips.tif", "InvalidDataException", "The TIFF file's strips or tiles are not all there.",
         400000000},
        {"bad_sample_count.tif", "NotSupportedException",
         "TIFF files with 65535 samples per pixel cannot be read; grey and RGB pictures have at most 8.", 0},
        {"bad_hidden_samples.tif", "InvalidDataException", "The TIFF file's strips or tiles are not all there.",
         16000000},
        {"bad_negative_width.tif", "InvalidDataException", "The TIFF file has no image Orvella can read.", 0},
        {"bad_no_samples.tif", "InvalidDataException", "The TIFF file has no image Orvella can read.", 0},
        {"bad_palette.tif", "NotSupportedException",
         "Only grey and RGB TIFF files can be read (not palette, CMYK or YCbCr).", 0},
        {"bad_bits.tif", "NotSupportedException", "TIFF samples of 12 bits (format 1) cannot be read.", 0},
        {"bad_jpeg_compression.tif", "NotSupportedException",
         "TIFF compression 7 cannot be read; save it uncompressed, LZW or ZIP.", 0},
        {"bad_missing_strips.tif", "InvalidDataException", "The TIFF file's strips or tiles are not all there.", 64},
        {"bad_short_strip.tif", "InvalidDataException", "The TIFF file's strips or tiles are not all there.", 64},
        {"bad_short_last_strip.tif", "InvalidDataException", "The TIFF file's strips or tiles are not all there.", 64},
        {"bad_not_tiff.tif", "InvalidDataException", "This is not a TIFF file.", 0},
        {"bad_truncated_header.tif", "IOException", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            TiffReader::Read(FixtureDir() / c.file);
            // ADD_FAILURE records the failure without throwing, so the loop goes on to the peek
            // check and the remaining files.
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_STREQ(e.KindName(), c.kind);
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        // Stands outside the try block: for a broken file the peek has to return its number, 0 if
        // need be, and not throw.
        EXPECT_EQ(TiffReader::PeekPixelCount(FixtureDir() / c.file), c.peek);
    }
}

// A header h below 128 copies h + 1 bytes, and one above 128 repeats the next byte 257 - h times,
// so 0xFD (253) gives four sevens. Seven bytes are then out, and the last header announces two
// more; with an output size of 8 only the 20 fits.
TEST(TiffReader, PackBitsFollowsItsRuns) {
    // literal run of 3, repeat run of 4, the no-op header, then a literal cut short by the output
    const std::vector<uint8_t> stored = {2, 10, 11, 12, 0xFD, 7, 0x80, 1, 20, 21};
    const auto out = TiffReader::PackBits(stored, 8);
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 11, 12, 7, 7, 7, 7, 20}));
    // A short stream leaves zeros; a repeat header as the last byte is skipped.
    EXPECT_EQ(TiffReader::PackBits({0, 5, 0xFF}, 4), (std::vector<uint8_t>{5, 0, 0, 0}));
}

// Codes are packed from the high bit down: the first nine bits of 0x96 0x00 are 100101100, which
// is 300. Codes above 257 stand for table entries built from earlier output, and here there is
// none.
TEST(TiffReader, LzwCodeWithoutPreviousIsDamage) {
    // 9-bit code 300 straight after the start: nothing to extend.
    const std::vector<uint8_t> stored = {0x96, 0x00};
    try {
        TiffReader::Lzw(stored, 4);
        ADD_FAILURE();
    } catch (const halvora::engine::InvalidDataError& e) {
        EXPECT_STREQ(e.what(), "The TIFF file's LZW data is damaged.");
    }
}

TEST(TiffReader, HorizontalPredictorWrapsPerSampleWidth) {
    std::vector<uint8_t> block = {0xFF, 0x02, 0x00, 0x00, 0x01, 0x00};  // 16-bit little-endian: 0x02FF, 0, 1
    // Each sample is the sum of the differences so far, added as whole 16-bit numbers: 0x02FF,
    // 0x02FF + 0, 0x02FF + 1 = 0x0300. Adding byte by byte would lose the carry into the high
    // byte.
    TiffReader::Unpredict(block, 2, 6, 1, 3, 1, 2, false);
    EXPECT_EQ(block, (std::vector<uint8_t>{0xFF, 0x02, 0xFF, 0x02, 0x00, 0x03}));
    std::vector<uint8_t> bytes8 = {250, 10, 1};
    // With one byte per sample the sum wraps at 256: 250 + 10 = 260 becomes 4, and 4 + 1 = 5.
    TiffReader::Unpredict(bytes8, 2, 3, 1, 3, 1, 1, false);
    EXPECT_EQ(bytes8, (std::vector<uint8_t>{250, 4, 5}));
}

TEST(TiffReader, FloatingPointPredictorRestoresBothByteOrders) {
    // Two 32-bit samples, 1.5f (0x3FC00000) and -2.25f (0xC0100000), stored as byte planes
    // (most significant first) and differenced byte by byte.
    const uint8_t planes[8] = {0x3F, 0xC0, 0xC0, 0x10, 0x00, 0x00, 0x00, 0x00};
    std::vector<uint8_t> encoded(8);
    encoded[0] = planes[0];
    // Differences run on across the plane borders and wrap at 256: 0x10 - 0xC0 is stored as 0x50.
    for (int i = 1; i < 8; ++i) encoded[i] = uint8_t(planes[i] - planes[i - 1]);
    for (bool bigEndian : {false, true}) {
        // Unpredict changes the block in place, so each byte order needs its own copy.
        std::vector<uint8_t> block = encoded;
        // The stored planes are the same for both byte orders. Unpredict lays each sample out in
        // the order asked for, so Sample must be given the same flag to get 1.5 and -2.25 back.
        TiffReader::Unpredict(block, 3, 8, 1, 2, 1, 4, bigEndian);
        TiffReader::Directory d;
        d.SampleFormat = 3;
        d.BitsPerSample = 32;
        EXPECT_EQ(TiffReader::Sample(block.data(), 0, d, bigEndian), 1.5) << bigEndian;
        EXPECT_EQ(TiffReader::Sample(block.data(), 4, d, bigEndian), -2.25) << bigEndian;
    }
}
