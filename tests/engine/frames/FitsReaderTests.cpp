/*
 * Checks how FITS files become float images, headers and card lists, and how frame buffers are
 * pooled and given back. The fixture test compares whole files with stored values from other FITS
 * tools; the others write small files into a scratch folder, read them and remove the folder.
 * Damaged files must fail with a set kind of error, and often a set sentence. The buffer pool and
 * the installed picture decoders are shared by the whole process, so tests that depend on them
 * clear the pool first or put the earlier decoders back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "FitsTestFiles.h"
#include "core/Error.h"
#include "core/Invariant.h"
#include "frames/FitsReader.h"
#include "frames/FrameBuffers.h"

using namespace halvora::engine;
using namespace orvella::test;
namespace fs = std::filesystem;

namespace {

std::vector<float> ReadFloats(const fs::path& path) {
    const std::string bytes = ReadBytes(path);
    // Whole division drops trailing bytes that do not fill a float. The values are taken in the
    // machine's own byte order.
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// Bit-exact comparison where NaN equals NaN; reports the first difference.
::testing::AssertionResult SameFloats(const float* actual, const float* expected, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // NaN differs even from itself, so a pair of NaNs has to be recognised before the values
        // are compared.
        const bool bothNan = std::isnan(actual[i]) && std::isnan(expected[i]);
        if (!bothNan && actual[i] != expected[i])
            return ::testing::AssertionFailure() << "pixel " << i << ": " << actual[i] << " != " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

// Walks the expected keys, so further keys in the header go unnoticed. It returns void because
// ASSERT_NE leaves the function with a plain return, which ends this helper but not the test that
// called it.
void ExpectHeaderMatches(const HeaderMap& header, const nlohmann::json& oracle, bool compressed) {
    for (const auto& [key, spec] : oracle.items()) {
        // A compressed file's own header describes the table; only the image keys are rewritten.
        static const std::set<std::string> imageKeys{"BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "BZERO", "BSCALE"};
        if (compressed && !imageKeys.count(key)) continue;
        const std::string* value = header.Find(key);
        ASSERT_NE(value, nullptr) << key;
        const std::string type = spec["type"];
        if (type == "str" || type == "bool") {
            EXPECT_EQ(*value, spec["value"].get<std::string>()) << key;
        } else if (type == "int") {
            // Numbers are compared after parsing, so another spelling of the same value, such as
            // 1.0 and 1.00 for a real number, still matches. Strings and logical values must match
            // as text.
            EXPECT_EQ(core::ParseInt64(*value), spec["value"].get<int64_t>()) << key;
        } else {
            EXPECT_EQ(core::ParseDouble(*value), spec["value"].get<double>()) << key;
        }
    }
}

}  // namespace

// Every fixture read both ways (plain and pooled) against astropy's and funpack's values.
TEST(FitsReader, MatchesAstropyAndFunpack) {
    const fs::path folder = FitsFixtures();
    std::ifstream in(folder / "manifest.json");
    const nlohmann::json manifest = nlohmann::json::parse(in);
    // Without a lower bound, an empty or shortened manifest would let the test pass after checking
    // little or nothing.
    ASSERT_GT(manifest.size(), 30u);
    for (const auto& entry : manifest) {
        const std::string name = entry["file"];
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        // Such an entry ends at the continue below: it has no stored values, and its header is not
        // read on its own.
        if (entry["expect"] == "error") {
            try {
                FitsReader::Read(path);
                ADD_FAILURE() << "read should fail";
            } catch (const NotSupportedError& e) {
                EXPECT_EQ(e.what(), entry["error"].get<std::string>());
            }
            continue;
        }
        // The stored floats begin with the image's n pixels. After them come three colour planes
        // of n each, or the raw mosaic, or nothing.
        const std::vector<float> expected = ReadFloats(folder / (name + ".f32"));
        // Both ways must give the same values; a pooled buffer may still hold an earlier frame, so
        // each pixel has to be written.
        for (bool pooled : {false, true}) {
            FitsImage image = FitsReader::Read(path, pooled);
            ASSERT_EQ(image.Width, entry["width"].get<int>());
            ASSERT_EQ(image.Height, entry["height"].get<int>());
            ASSERT_EQ(image.RawWidth, entry["rawWidth"].get<int>());
            const size_t n = static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height);
            ASSERT_EQ(image.Pixels.size(), n);
            EXPECT_TRUE(SameFloats(image.Pixels.data(), expected.data(), n));
            if (entry["planes"] == 3) {
                ASSERT_TRUE(image.Planes.has_value());
                for (size_t p = 0; p < 3; ++p) {
                    ASSERT_EQ((*image.Planes)[p].size(), n);
                    // Plane p starts behind the n pixels and the p planes before it: with n = 8
                    // the planes start at 8, 16 and 24.
                    EXPECT_TRUE(SameFloats((*image.Planes)[p].data(), expected.data() + n * (p + 1), n));
                }
            } else {
                EXPECT_FALSE(image.Planes.has_value());
            }
            if (image.RawWidth > 0) {
                ASSERT_TRUE(image.RawMosaic.has_value());
                // Also shows that the stored file holds nothing beyond pixels and mosaic, and
                // keeps the next comparison within its length.
                ASSERT_EQ(expected.size(), n + image.RawMosaic->size());
                EXPECT_TRUE(SameFloats(image.RawMosaic->data(), expected.data() + n, image.RawMosaic->size()));
            }
            ExpectHeaderMatches(image.Header, entry["header"], entry.contains("compressed"));
            // Comes last, because releasing may take the pixels away from the image.
            image.Release();
        }

        const FitsImage header = FitsReader::ReadHeaderOnly(path);
        EXPECT_TRUE(header.Pixels.empty());
        // Size and pixel count from the header alone are compared just for entries without colour
        // planes.
        if (entry["planes"] == 0) {
            EXPECT_EQ(header.Width, entry["width"].get<int>());
            EXPECT_EQ(header.Height, entry["height"].get<int>());
            EXPECT_EQ(FitsReader::PeekPixelCount(path), entry["width"].get<int>() * entry["height"].get<int>());
        }
    }
    // Drops the buffers the pooled reads gave back, so they do not stay in memory for the
    // remaining tests.
    FrameBuffers::Clear();
}

TEST(FitsReader, ZeroBasedUnsignedSixteenBit) {
    // BITPIX 16, BZERO 32768: raw -32768 is 0 and raw 32767 is 65535.
    const fs::path folder = ScratchFolder("fits-u16");
    const std::string file = HeaderBlock({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"),
                                          Card("NAXIS1", "2"), Card("NAXIS2", "1"), Card("BZERO", "32768"),
                                          Card("BSCALE", "1")}) +
                             PadData(BigEndian16({-32768, 32767}));
    WriteBytes(folder / "a.fits", file);
    const FitsImage image = FitsReader::Read(folder / "a.fits");
    ASSERT_EQ(image.Pixels.size(), 2u);
    EXPECT_EQ(image.Pixels[0], 0.0f);
    EXPECT_EQ(image.Pixels[1], 65535.0f);
    fs::remove_all(folder);
}

TEST(FitsReader, HeaderMapRules) {
    const fs::path folder = ScratchFolder("fits-header");
    // The cards cover a doubled quote, trailing blanks, comments, a card without a value, empty
    // and unparsable values, and a repeated keyword.
    const std::string file =
        HeaderBlock({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"), Card("NAXIS1", "2"),
                     Card("NAXIS2", "1"), Card("BZERO", "'abc'"), Card("OBSERVER", "'O''Neil  ' / who"),
                     RawCard("HISTORY processed"), Card("FILTER", "''"), Card("FILTER1", "'Ha'"),
                     Card("EXPTIME", "'abc'"), Card("EXPOSURE", "30"), Card("GAIN", "100 / first"),
                     Card("GAIN", "120 / later wins")}) +
        PadData(BigEndian16({5, 7}));
    WriteBytes(folder / "a.fits", file);
    const FitsImage image = FitsReader::Read(folder / "a.fits");
    // BZERO that is not a number counts as 0.
    EXPECT_EQ(image.Pixels[0], 5.0f);
    // Keywords are found in any case, a doubled quote becomes one, and blanks before the closing
    // quote are dropped.
    EXPECT_EQ(image.Header.ValueOr("observer"), "O'Neil");
    EXPECT_EQ(image.Header.ValueOr("naxis1"), "2");
    // A repeated keyword keeps its last value, without the comment behind the slash.
    EXPECT_EQ(image.Header.ValueOr("GAIN"), "120");
    EXPECT_FALSE(image.Header.Contains("HISTORY"));
    // An empty value counts as missing, so the search goes on to the next keyword.
    EXPECT_EQ(image.Get({"FILTER", "FILTER1"}), "Ha");
    EXPECT_EQ(image.Get({"MISSING"}), std::nullopt);
    // Here the search does not go on: EXPTIME has a value, so its failure to parse gives no number
    // and EXPOSURE is not tried.
    EXPECT_EQ(image.GetDouble({"EXPTIME", "EXPOSURE"}), std::nullopt);
    EXPECT_EQ(image.GetDouble({"EXPOSURE"}), 30.0);

    const auto cards = FitsReader::ReadCards(folder / "a.fits");
    auto find = [&](const std::string& keyword) {
        for (const auto& c : cards)
            if (c.Keyword == keyword) return c;
        // A keyword that is not found gives a card that equals none of the expected ones, so the
        // comparison fails with a readable message.
        return HeaderCard{"<none>", "", ""};
    };
    EXPECT_EQ(find("OBSERVER"), (HeaderCard{"OBSERVER", "O'Neil", "who"}));
    // A card without a value keeps its text as the comment.
    EXPECT_EQ(find("HISTORY"), (HeaderCard{"HISTORY", "", "processed"}));
    EXPECT_EQ(find("NAXIS1"), (HeaderCard{"NAXIS1", "2", ""}));
    // The list keeps what the map drops: both GAIN cards and HISTORY are among the fourteen. The
    // END mark is not counted.
    EXPECT_EQ(cards.size(), 14u);
    fs::remove_all(folder);
}

TEST(FitsReader, ImageBehindEmptyPrimaryOverridesPrimaryKeys) {
    const fs::path folder = ScratchFolder("fits-ext");
    // With NAXIS 0 the primary header has no data behind it, so the extension's header follows at
    // once.
    const std::string file =
        HeaderBlock({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "0"), Card("EXTEND", "T"),
                     Card("OBJECT", "'primary'"), Card("TELESCOP", "'kept'")}) +
        HeaderBlock({Card("XTENSION", "'IMAGE   '"), Card("BITPIX", "16"), Card("NAXIS", "2"), Card("NAXIS1", "1"),
                     Card("NAXIS2", "1"), Card("OBJECT", "'extension'")}) +
        PadData(BigEndian16({42}));
    WriteBytes(folder / "a.fits", file);
    const FitsImage image = FitsReader::Read(folder / "a.fits");
    EXPECT_EQ(image.Pixels, std::vector<float>{42.0f});
    // Where both headers hold a keyword the extension wins; one found only in the primary header
    // stays.
    EXPECT_EQ(image.Header.ValueOr("OBJECT"), "extension");
    EXPECT_EQ(image.Header.ValueOr("TELESCOP"), "kept");
    const auto cards = FitsReader::ReadCards(folder / "a.fits");
    // The card list joins both headers, with a card of empty keyword between them as a divider.
    const auto separator = std::find(cards.begin(), cards.end(), HeaderCard{"", "", "image extension"});
    // Must stop the test here, since the next line steps past the found card.
    ASSERT_NE(separator, cards.end());
    EXPECT_EQ(std::next(separator)->Keyword, "XTENSION");
    fs::remove_all(folder);
}

// Damaged and hostile files: each gives its sentence (and kind), never a crash or a huge allocation.
TEST(FitsReader, DamagedAndHostileFilesFailWithSentences) {
    const fs::path folder = ScratchFolder("fits-bad");
    // Describes 100 by 100 pixels of two bytes, so 20000 bytes of data belong behind this header.
    const std::vector<std::string> base{Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"),
                                        Card("NAXIS1", "100"), Card("NAXIS2", "100")};
    // Returns its argument unchanged; it only gives the braced lists below a type.
    auto with = [&](std::vector<std::string> cards) { return cards; };
    const std::string goodData = PadData(std::string(20000, '\1'));
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;  // empty: only the kind is checked
        std::string kind;
    };
    // The two huge sizes meet different limits. 2000000000 squared is 4e18, which fits 64 bits but
    // is refused as a frame. 40000 squared is 1.6e9, which fits a signed 32-bit count; that file
    // fails because the 12.8e9 bytes it promises are not there. In short-data, 100 of the 20000
    // bytes are missing.
    std::vector<Case> cases{
        {"no-end", std::string(2880 * 2, ' '), "Truncated FITS header", "InvalidDataException"},
        {"short-header", HeaderBlock(base).substr(0, 2000), "Truncated FITS header", "InvalidDataException"},
        {"short-data", HeaderBlock(base) + std::string(20000 - 100, '\1'), "Truncated FITS data", "InvalidDataException"},
        {"bitpix64", HeaderBlock(with({Card("SIMPLE", "T"), Card("BITPIX", "64"), Card("NAXIS", "2"),
                                       Card("NAXIS1", "1"), Card("NAXIS2", "1")})) + PadData("12345678"),
         "BITPIX 64", "NotSupportedException"},
        {"huge", HeaderBlock(with({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"),
                                   Card("NAXIS1", "2000000000"), Card("NAXIS2", "2000000000")})),
         "Frame too large", "NotSupportedException"},
        {"huge-but-fits-count", HeaderBlock(with({Card("SIMPLE", "T"), Card("BITPIX", "-64"), Card("NAXIS", "2"),
                                                  Card("NAXIS1", "40000"), Card("NAXIS2", "40000")})),
         "Truncated FITS data", "InvalidDataException"},
        {"negative-axis", HeaderBlock(with({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"),
                                            Card("NAXIS1", "-5"), Card("NAXIS2", "10")})),
         "", "InvalidDataException"},
        {"naxis-huge", HeaderBlock(with({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "100000")})), "",
         "InvalidDataException"},
        {"missing-naxis1", HeaderBlock(with({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2")})), "",
         "KeyNotFoundException"},
        {"bad-naxis1", HeaderBlock(with({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"),
                                         Card("NAXIS1", "1.5"), Card("NAXIS2", "1")})),
         "", "FormatException"},
        {"no-image", HeaderBlock(with({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "0")})), "",
         "InvalidDataException"},
        {"empty-file", "", "Truncated FITS header", "InvalidDataException"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / (c.name + ".fits");
        WriteBytes(path, c.bytes);
        try {
            FitsReader::Read(path);
            ADD_FAILURE() << "read should fail";
        } catch (const Error& e) {
            // Where no sentence is given the wording is left free, and the kind alone is compared.
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            EXPECT_EQ(std::string(e.KindName()), c.kind) << e.what();
        }
        // Peeking trusts the header, so it gives a count even where the data is short, the type
        // unsupported or the frame too large. For the other files here it gives 0 and does not
        // throw.
        EXPECT_EQ(FitsReader::PeekPixelCount(path), c.name == "short-data"            ? 10000
                                                    : c.name == "huge"                ? 4000000000000000000LL
                                                    : c.name == "huge-but-fits-count" ? 1600000000LL
                                                    : c.name == "bitpix64"            ? 1
                                                                                      : 0);
    }
    // A file that is not there makes Read throw, while peeking answers 0 as it does for a broken
    // header.
    EXPECT_THROW(FitsReader::Read(folder / "missing.fits"), IoError);
    EXPECT_EQ(FitsReader::PeekPixelCount(folder / "missing.fits"), 0);
    fs::remove_all(folder);
}

// A zero-length axis used to let the reader cut planes from an empty array.
TEST(FitsReader, ZeroLengthAxisHasNoPixels) {
    const fs::path folder = ScratchFolder("fits-zero-axis");
    for (const char* axis : {"NAXIS1", "NAXIS2", "NAXIS3"}) {
        SCOPED_TRACE(axis);
        std::vector<std::string> cards{Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "3")};
        // One axis at a time is zero and the other two are 4, so each position of the zero is
        // tried.
        for (const char* key : {"NAXIS1", "NAXIS2", "NAXIS3"})
            cards.push_back(Card(key, std::string(key) == axis ? "0" : "4"));
        const fs::path path = folder / (std::string(axis) + ".fits");
        // The data would be enough for 4 by 4 by 4 pixels of two bytes, 128 bytes, so a failure
        // cannot come from a truncated file.
        WriteBytes(path, HeaderBlock(cards) + PadData(std::string(4 * 4 * 4 * 2, '\1')));
        try {
            FitsReader::Read(path);
            ADD_FAILURE() << "read should fail";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "The FITS image has no pixels.");
            EXPECT_EQ(std::string(e.KindName()), "InvalidDataException");
        }
    }
    fs::remove_all(folder);
}

TEST(FitsReader, BayerFrameIsBinnedAndHeaderOnlyHalves) {
    const fs::path folder = ScratchFolder("fits-bayer");
    std::vector<int16_t> mosaic;
    // Each sample holds its own index, so the means below can be worked out from positions: row 1
    // starts at 5.
    for (int i = 0; i < 5 * 4; ++i) mosaic.push_back(static_cast<int16_t>(i));
    const std::string file = HeaderBlock({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"),
                                          Card("NAXIS1", "5"), Card("NAXIS2", "4"), Card("COLORTYP", "'RGGB'")}) +
                             PadData(BigEndian16(mosaic));
    WriteBytes(folder / "a.fits", file);
    const FitsImage image = FitsReader::Read(folder / "a.fits");
    // Whole division of 5 by 2: the odd last column belongs to no cell and is left out of the
    // binned image.
    EXPECT_EQ(image.Width, 2);
    EXPECT_EQ(image.Height, 2);
    // The raw size and the mosaic keep all five columns, the unbinned one included.
    EXPECT_EQ(image.RawWidth, 5);
    ASSERT_TRUE(image.RawMosaic.has_value());
    EXPECT_EQ(image.RawMosaic->size(), 20u);
    // Cell (0,0) covers samples 0, 1, 5, 6; cell (1,1) covers 12, 13, 17, 18.
    EXPECT_EQ(image.Pixels, (std::vector<float>{3.0f, 5.0f, 13.0f, 15.0f}));
    EXPECT_EQ(FitsReader::AnalysisBin(image), 2);
    const FitsImage header = FitsReader::ReadHeaderOnly(folder / "a.fits");
    // The header-only read and the peek give the binned size, so they agree with what a full read
    // returns.
    EXPECT_EQ(header.Width, 2);
    EXPECT_EQ(header.Height, 2);
    EXPECT_EQ(FitsReader::PeekPixelCount(folder / "a.fits"), 4);
    fs::remove_all(folder);
}

TEST(FitsReader, AnalysisBinAndBayerTests) {
    FitsImage image;
    image.Header.Set("NAXIS", "2");
    EXPECT_EQ(FitsReader::AnalysisBin(image), 1);
    image.Header.Set("colortyp", "");  // present, whatever its value
    EXPECT_TRUE(FitsReader::IsBayer(image.Header));
    EXPECT_EQ(FitsReader::AnalysisBin(image), 2);
    image.Header.Set("NAXIS", "3");
    // The colour key is still set, but an image with three axes is not binned.
    EXPECT_EQ(FitsReader::AnalysisBin(image), 1);
}

TEST(FitsReader, PooledReadReturnsItsBuffer) {
    // The counts below are absolute, so buffers left by earlier tests would spoil them.
    FrameBuffers::Clear();
    const fs::path folder = ScratchFolder("fits-pool");
    // 1024 squared is 1048576, the smallest length the pool keeps; a smaller frame would not come
    // back to it.
    const int side = 1024;
    std::vector<int16_t> values(static_cast<size_t>(side) * side, 7);
    WriteBytes(folder / "a.fits", HeaderBlock({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"),
                                               Card("NAXIS1", std::to_string(side)), Card("NAXIS2", std::to_string(side))}) +
                                      PadData(BigEndian16(values)));
    FitsImage image = FitsReader::Read(folder / "a.fits", true);
    ASSERT_TRUE(static_cast<bool>(image.ReleaseAction));
    // Kept as an address to recognise the storage later. Moving a vector hands its storage on, so
    // the address holds through the move below.
    const float* data = image.Pixels.data();
    FitsImage moved = std::move(image);  // the action follows the image
    moved.Release();
    // The second call must do nothing; giving the buffer back twice would show in the pool's
    // count.
    moved.Release();
    EXPECT_TRUE(moved.Pixels.empty());
    EXPECT_EQ(FrameBuffers::PooledCount(), 1);
    const std::vector<float> again = FrameBuffers::Rent(side * side);
    // The same address proves that the released buffer itself is rented again, not another of
    // equal length.
    EXPECT_EQ(again.data(), data);
    EXPECT_EQ(FrameBuffers::PooledCount(), 0);

    // A three-plane file never takes a pooled buffer.
    WriteBytes(folder / "rgb.fits", HeaderBlock({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "3"),
                                                 Card("NAXIS1", "4"), Card("NAXIS2", "2"), Card("NAXIS3", "3")}) +
                                        PadData(BigEndian16(std::vector<int16_t>(24, 1))));
    // Pooling is asked for, yet no release action is set. The 24 samples give three planes of 4 *
    // 2 = 8.
    const FitsImage rgb = FitsReader::Read(folder / "rgb.fits", true);
    EXPECT_FALSE(static_cast<bool>(rgb.ReleaseAction));
    ASSERT_TRUE(rgb.Planes.has_value());
    EXPECT_EQ((*rgb.Planes)[2].size(), 8u);
    fs::remove_all(folder);
}

TEST(FitsReader, PicturesNeedAnInstalledDecoder) {
    // Installing gives back the decoders that were in place; they are put back at the end so that
    // other tests find them.
    const auto* saved = FitsReader::InstallPictureDecoders(nullptr);
    // Without decoders even a known picture extension does not count as a picture.
    EXPECT_FALSE(FitsReader::IsPicture("/x/a.JPG"));
    // Installed by address, so this object has to live until the earlier decoders are back in
    // place.
    const FitsReader::PictureDecoders failing{[](const fs::path&) -> std::optional<FitsImage> { return std::nullopt; },
                                              nullptr};
    FitsReader::InstallPictureDecoders(&failing);
    EXPECT_TRUE(FitsReader::IsPicture("/x/a.JPG"));
    EXPECT_TRUE(FitsReader::IsPicture("b.webp"));
    EXPECT_FALSE(FitsReader::IsPicture("b.fits"));
    try {
        // No such file is needed: the extension, in any case, sends the read to the decoder, and
        // its empty result becomes the error.
        FitsReader::Read("/x/a.JPG");
        ADD_FAILURE();
    } catch (const InvalidDataError& e) {
        EXPECT_STREQ(e.what(), "The picture could not be decoded.");
    }
    FitsReader::InstallPictureDecoders(saved);
}

TEST(FrameBuffersTest, PoolRules) {
    FrameBuffers::Clear();
    EXPECT_TRUE(FrameBuffers::Rent(0).empty());
    FrameBuffers::Return(std::vector<float>());
    // One float below the smallest pooled length, so it is dropped, like the empty vector before
    // it.
    FrameBuffers::Return(std::vector<float>(1048575));
    EXPECT_EQ(FrameBuffers::PooledCount(), 0);
    // Thirteen are given back and twelve stay: the pool is full at twelve and lets the next one
    // go.
    for (int i = 0; i < 13; ++i) FrameBuffers::Return(std::vector<float>(1048576));
    EXPECT_EQ(FrameBuffers::PooledCount(), 12);
    FrameBuffers::Clear();
    EXPECT_EQ(FrameBuffers::PooledCount(), 0);
    // The pool is empty here, so this one is newly made, in exactly the length asked for.
    EXPECT_EQ(FrameBuffers::Rent(1048576).size(), 1048576u);
    // A rent that is refused takes nothing out of the pool, and a later rent of a pooled length
    // takes the pooled array.
    FrameBuffers::Return(std::vector<float>(1048576));
    try {
        // 2147483648 is one more than the largest signed 32-bit number.
        FrameBuffers::Rent(2147483648LL);
        ADD_FAILURE();
    } catch (const NotSupportedError& e) {
        EXPECT_STREQ(e.what(), "Frame too large");
    }
    EXPECT_EQ(FrameBuffers::PooledCount(), 1);
    EXPECT_EQ(FrameBuffers::Rent(1048576).size(), 1048576u);
    EXPECT_EQ(FrameBuffers::PooledCount(), 0);
}

TEST(FitsImageTest, ReleaseRunsOnce) {
    // Declared before the image, so the counter that the action refers to outlives the image
    // holding the action.
    int runs = 0;
    FitsImage image;
    image.ReleaseAction = [&](FitsImage&) { ++runs; };
    image.Release();
    image.Release();
    EXPECT_EQ(runs, 1);
}
