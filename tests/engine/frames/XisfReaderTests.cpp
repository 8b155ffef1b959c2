// XISF reading checked against a matrix of files written from known arrays, their blocks made by
// zlib, liblz4 and libzstd themselves; broken variants must give their one sentence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "support/GeneratedFixtures.h"
#include "frames/XisfReader.h"

namespace fs = std::filesystem;
using halvora::engine::FitsImage;
using halvora::engine::XisfReader;

namespace {

// Checks the XISF reader against generated files: a list of good ones, two Bayer frames and a set
// of broken ones, then two of its helpers on small inputs. Each good file has a .truth array of
// doubles, which must match the decoded floats exactly once narrowed. Read, ReadHeaderOnly and
// PeekPixelCount are asked about the same Bayer files, so they must agree on the binned size.
fs::path FixtureDir() {
    static const fs::path dir = orvella::test::GeneratedFixtures("xisf_matrix.py");
    return dir;
}

std::vector<double> Truth(const std::string& name) { return orvella::test::ReadDoubles(FixtureDir() / (name + ".truth")); }

}  // namespace

TEST(XisfReader, EveryMatrixFileDecodesExactly) {
    std::ifstream list(FixtureDir() / "cases.txt");
    // Counts the names really tested. If the list cannot be opened the loop never runs, and only
    // the minimum checked after it shows that.
    int count = 0;
    for (std::string name; std::getline(list, name);) {
        if (name.empty()) continue;
        SCOPED_TRACE(name);
        ++count;
        const std::vector<double> truth = Truth(name);
        const FitsImage image = XisfReader::Read(FixtureDir() / (name + ".xisf"));
        ASSERT_EQ(image.Width, 19);
        ASSERT_EQ(image.Height, 11);
        const size_t n = 19 * 11;
        // With 19 * 11 = 209 samples in a plane, 627 values mean colour and 209 mean grey. The
        // file's known content decides which checks apply, not what the reader returned.
        if (truth.size() == 3 * n) {
            ASSERT_TRUE(image.Planes.has_value());
            for (int k = 0; k < 3; ++k)
                for (size_t i = 0; i < n; ++i) ASSERT_EQ((*image.Planes)[k][i], float(truth[k * n + i])) << k << " " << i;
            for (size_t i = 0; i < n; ++i) {
                // Repeats the rounding expected of the reader: float samples, a weighted sum in
                // double, then float again. The comparison allows no tolerance, so the steps
                // cannot be reordered freely.
                const double y = 0.2126 * float(truth[i]) + 0.7152 * float(truth[n + i]) + 0.0722 * float(truth[2 * n + i]);
                ASSERT_EQ(image.Pixels[i], float(y));
            }
            EXPECT_EQ(image.Header.ValueOr("NAXIS3"), "3");
        } else {
            ASSERT_EQ(truth.size(), n);
            EXPECT_FALSE(image.Planes.has_value());
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(image.Pixels[i], float(truth[i])) << i;
            // A grey image must have no third axis at all, not one of length 1.
            EXPECT_FALSE(image.Header.Contains("NAXIS3"));
        }
        EXPECT_FALSE(image.RawMosaic.has_value());
        EXPECT_EQ(XisfReader::PeekPixelCount(FixtureDir() / (name + ".xisf")), int64_t(n));
    }
    EXPECT_GE(count, 150);
}

TEST(XisfReader, KeywordsAndPropertiesFillTheHeader) {
    const FitsImage image = XisfReader::ReadHeaderOnly(FixtureDir() / "UInt16_1_pl_zstd_sh_attached.xisf");
    EXPECT_TRUE(image.Pixels.empty());
    EXPECT_EQ(image.Header.ValueOr("OBJECT"), "NGC '7000'");
    EXPECT_EQ(image.Header.ValueOr("EXPTIME"), "120");  // the keyword wins over the property
    EXPECT_EQ(image.Header.ValueOr("FILTER"), "Ha");
    EXPECT_FALSE(image.Header.Contains("COMMENT"));
    EXPECT_FALSE(image.Header.Contains("HISTORY"));
    // BZERO is the FITS offset for stored values. Pixels already equal the true values, so code
    // that applied such a card would shift them a second time.
    EXPECT_FALSE(image.Header.Contains("BZERO"));
    EXPECT_EQ(image.Header.ValueOr("BITPIX"), "16");
    EXPECT_EQ(image.Header.ValueOr("NAXIS"), "2");
    EXPECT_EQ(XisfReader::ReadHeaderOnly(FixtureDir() / "Float64_3_int_none_attached.xisf").Header.ValueOr("BITPIX"),
              "-64");
}

// A 12 × 8 mosaic comes back twice: whole in RawMosaic, and averaged over 2 × 2 cells in Pixels as
// 6 × 4. Width and Height give the binned size, RawWidth the mosaic's.
TEST(XisfReader, BayerImagesAreBinnedWithTheMosaicKept) {
    const std::vector<double> truth = Truth("special_bayer");
    const FitsImage image = XisfReader::Read(FixtureDir() / "special_bayer.xisf");
    ASSERT_EQ(image.Width, 6);
    ASSERT_EQ(image.Height, 4);
    ASSERT_TRUE(image.RawMosaic.has_value());
    EXPECT_EQ(image.RawWidth, 12);
    EXPECT_EQ(image.Header.ValueOr("BAYERPAT"), "RGGB");
    // The card keeps the mosaic's width of 12, although Width is 6.
    EXPECT_EQ(image.Header.ValueOr("NAXIS1"), "12");
    for (size_t i = 0; i < truth.size(); ++i) ASSERT_EQ((*image.RawMosaic)[i], float(truth[i]));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // Pixel x = 2, y = 1 takes the mosaic samples 28 and 29 from row 2, and 40 and 41 from
            // row 3. All four colour sites weigh the same, so the result is a grey mean.
            const double sum = truth[(2 * y) * 12 + 2 * x] + truth[(2 * y) * 12 + 2 * x + 1] +
                               truth[(2 * y + 1) * 12 + 2 * x] + truth[(2 * y + 1) * 12 + 2 * x + 1];
            EXPECT_EQ(image.Pixels[y * 6 + x], float(sum * 0.25));
        }
    // The peek counts binned pixels, 6 * 4 = 24, not the 96 mosaic samples.
    EXPECT_EQ(XisfReader::PeekPixelCount(FixtureDir() / "special_bayer.xisf"), 24);
    const FitsImage header = XisfReader::ReadHeaderOnly(FixtureDir() / "special_bayer.xisf");
    EXPECT_EQ(header.Width, 6);
    EXPECT_EQ(header.Height, 4);

    // A COLORTYP keyword alone makes a mono image a Bayer frame too; no BAYERPAT is made up.
    const FitsImage colortyp = XisfReader::Read(FixtureDir() / "special_colortyp.xisf");
    EXPECT_EQ(colortyp.Width, 6);
    EXPECT_EQ(colortyp.Height, 4);
    EXPECT_EQ(colortyp.RawWidth, 12);
    ASSERT_TRUE(colortyp.RawMosaic.has_value());
    // Both files must give the same mosaic and the same binned pixels although the colour pattern
    // is declared in different ways; the pattern does not enter into the averaging.
    EXPECT_EQ(*colortyp.RawMosaic, *image.RawMosaic);
    EXPECT_EQ(colortyp.Pixels, image.Pixels);
    EXPECT_EQ(colortyp.Header.ValueOr("COLORTYP"), "GRBG");
    EXPECT_FALSE(colortyp.Header.Contains("BAYERPAT"));
    EXPECT_EQ(XisfReader::PeekPixelCount(FixtureDir() / "special_colortyp.xisf"), 24);
    EXPECT_EQ(XisfReader::ReadHeaderOnly(FixtureDir() / "special_colortyp.xisf").Width, 6);
}

TEST(XisfReader, BrokenFilesGiveTheirSentence) {
    struct Case {
        const char* name;
        const char* kind;
        const char* message;
    };
    // A null message leaves the text open, so that only the kind of error is compared.
    const Case cases[] = {
        {"geometry2", "NotSupportedException", "XISF image of 1 dimensions"},
        {"nogeometry", "InvalidDataException", "XISF image without a geometry"},
        {"nolocation", "InvalidDataException", "XISF image without a location"},
        {"format", "NotSupportedException", "XISF sample format Int16"},
        {"truncated", "InvalidDataException", "Truncated XISF data"},
        {"pastend", "IOException", nullptr},
        {"toolarge", "NotSupportedException", "Frame too large"},
        {"negative", "InvalidDataException", nullptr},
        {"encoding", "NotSupportedException", "XISF inline encoding base85"},
        {"location", "NotSupportedException", "XISF data location url(http://example.com)"},
        {"codec", "NotSupportedException", "XISF compression brotli"},
        {"subblocks", "InvalidDataException", "XISF sub-blocks do not add up to the data size"},
        {"lz4", "InvalidDataException", "Corrupt LZ4 data in XISF file"},
        {"zstdsize", "InvalidDataException", "Corrupt zstd data in XISF file"},
        {"zlibshort", "IOException", nullptr},
        {"bomb", "IOException", nullptr},
        {"noimage", "InvalidDataException", "XISF file without an image"},
        {"signature", "InvalidDataException", "Not an XISF 1.0 file"},
        {"headerlength", "IOException", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The std::string comes first because two C strings cannot be joined with +. The row "lz4"
        // reads bad_lz4.xisf.
        const fs::path path = FixtureDir() / (std::string("bad_") + c.name + ".xisf");
        try {
            XisfReader::Read(path);
            ADD_FAILURE() << "no failure";
        } catch (const halvora::engine::Error& e) {
            // The message is printed when the kind differs, which also helps in the rows that do
            // not compare it.
            EXPECT_STREQ(e.KindName(), c.kind) << e.what();
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
    // A file that is not XISF counts as 0 pixels in the peek, whereas Read throws for it.
    EXPECT_EQ(XisfReader::PeekPixelCount(FixtureDir() / "bad_signature.xisf"), 0);
}

TEST(XisfReader, UnquoteAndUnshuffleFollowTheirRules) {
    // Blanks go both outside and inside the quotes, and a doubled quote becomes one.
    EXPECT_EQ(XisfReader::Unquote("  'it''s here '  "), "it's here");
    // A lone quote is no quoted pair, so it stays as it is.
    EXPECT_EQ(XisfReader::Unquote("'"), "'");
    EXPECT_EQ(XisfReader::Unquote(" plain "), "plain");
    // Items of 2 bytes: all first bytes, then all second bytes; the odd byte at the end stays.
    const std::vector<uint8_t> shuffled = {1, 3, 5, 2, 4, 6, 9};
    // Seven bytes hold 7 / 2 = 3 whole items. Item 0 joins bytes 0 and 3 (1, 2), item 1 bytes 1
    // and 4 (3, 4), item 2 bytes 2 and 5 (5, 6), and the 9 is copied to the end.
    EXPECT_EQ(XisfReader::Unshuffle(shuffled, 2), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 9}));
}
