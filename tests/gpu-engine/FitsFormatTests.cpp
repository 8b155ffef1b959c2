// Fast header parsing, payload reads, the GPU Bayer layout, calibration masters and the option
// record defaults.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "GpuTestSupport.h"
#include "gpu-engine/FitsFormat.h"
#include "gpu-engine/GpuCalibrationMasters.h"
#include "gpu-engine/GpuRecords.h"

namespace halvora::engine::gpu {
namespace {

// Writes small FITS files into the temporary folder, reads them back through the parser and
// payload reader, and checks the exact values, defaults and error messages that come out. Other
// tests work on in-memory data: Bayer layouts are checked directly and against a synthetic mosaic,
// and calibration masters are built from short host vectors on the shared test device, then
// downloaded through stream 0 for comparison. The arrays are tiny or follow a simple pattern, so
// that each expected number can be worked out by hand. Many checks compare notes and messages word
// for word, so a change of wording in the engine shows up here too. The last test pins the
// defaults of the option and result records.
std::string Card(const std::string& text) {
    std::string c = text;
    // Longer text is cut as well as shorter text padded, so a card takes exactly 80 bytes and the
    // next one starts where the parser looks for it.
    c.resize(80, ' ');
    return c;
}
// Puts the equals sign in the ninth column and a blank in the tenth, as a FITS value card needs:
// "EXPTIME" becomes "EXPTIME = 120". Cases that test a malformed or lower-case card call Card
// directly instead.
std::string Value(const std::string& key, const std::string& value) {
    std::string k = key;
    k.resize(8, ' ');
    return Card(k + "= " + value);
}

// Writes the cards (END appended unless `end` is false), padded to whole blocks, then `payload`.
std::filesystem::path WriteFits(const std::string& name, std::vector<std::string> cards, bool end = true,
                                const std::string& payload = "", bool pad = true) {
    // The process id keeps test programs running side by side apart. Within one process the same
    // name gives the same path, so a file has to be used before the next call with that name
    // overwrites it.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("gpu-fits-" + std::to_string(::getpid()) + "-" + name + ".fits");
    std::string text;
    for (const std::string& c : cards) text += c;
    if (end) text += Card("END");
    // Rounds up to whole 2880-byte blocks: 41 cards are 3280 bytes, (3280 + 2879) / 2880 is 2, so
    // the header becomes 5760 bytes. A full block gains nothing and empty text stays empty.
    if (pad) text.resize((text.size() + 2879) / 2880 * 2880, ' ');
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned. The payload follows the header directly and is not padded
    // itself.
    std::ofstream(path, std::ios::binary) << text << payload;
    return path;
}

// Each case writes only the cards it is about, so a field without a card must show its default.
// The two size cases expect -1 from TotalPixels: 2147483647 cubed is about 9.9e27, far beyond 64
// bits, and a negative axis has no valid count.
TEST(FitsFormat, HeaderTable) {
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        std::function<void(const FitsMetadata&)> check;
    };
    std::vector<std::string> forty = {Value("SIMPLE", "T"), Value("BITPIX", "16")};
    // Forty value cards and END make 41, five more than the 36 that fit in a block. END therefore
    // lies in the second block and the data offset must be 5760, not 2880.
    for (int i = 0; i < 38; ++i) forty.push_back(Value("KEY" + std::to_string(i), std::to_string(i)));
    const std::vector<Case> cases = {
        {"forty cards", forty, [](const FitsMetadata& m) { EXPECT_EQ(m.DataOffset, 5760); }},
        {"no exposure", {Value("BITPIX", "-32")},
         [](const FitsMetadata& m) {
             EXPECT_EQ(m.Exposure, 1.0);
             EXPECT_EQ(m.Bitpix, -32);
             EXPECT_EQ(m.DataOffset, 2880);
         }},
        {"zero exposure", {Value("EXPTIME", "0")}, [](const FitsMetadata& m) { EXPECT_EQ(m.Exposure, 1.0); }},
        {"last exposure wins", {Value("EXPTIME", "120"), Value("EXPOSURE", "60")},
         [](const FitsMetadata& m) { EXPECT_EQ(m.Exposure, 60.0); }},
        {"comment after value", {Value("EXPTIME", "120.5 / seconds")},
         [](const FitsMetadata& m) {
             // The slash comment has to go from both the parsed number and the stored text.
             EXPECT_EQ(m.Exposure, 120.5);
             EXPECT_EQ(m.Header.ValueOr("EXPTIME"), "120.5");
         }},
        {"naxis3 zero", {Value("NAXIS3", "0"), Value("BAYERPAT", "'RGGB'")},
         [](const FitsMetadata& m) {
             // An axis length of 0 counts as one plane, so the pattern card still makes the frame
             // a mosaic.
             EXPECT_EQ(m.Naxis3, 1);
             EXPECT_TRUE(m.IsMosaic());
         }},
        {"naxis3 three", {Value("NAXIS3", "3"), Value("BAYERPAT", "'RGGB'"), Value("NAXIS1", "10"),
                          Value("NAXIS2", "4")},
         [](const FitsMetadata& m) {
             EXPECT_EQ(m.Naxis3, 3);
             // Three planes are already separate colours, so a pattern card alone must not make
             // the frame a mosaic. The count covers all planes: 10 × 4 × 3 = 120.
             EXPECT_FALSE(m.IsMosaic());
             EXPECT_EQ(m.TotalPixels(), 120);
         }},
        {"padded string", {Value("BAYERPAT", "'  RGGB    '")},
         [](const FitsMetadata& m) {
             // Blanks inside the quotes are trimmed too; otherwise the pattern would not be
             // recognised. The layout lists row and column of red, then row and column of blue.
             EXPECT_EQ(m.Header.ValueOr("BAYERPAT"), "RGGB");
             ASSERT_TRUE(m.Layout.has_value());
             EXPECT_EQ(*m.Layout, (BayerLayout{0, 0, 1, 1}));
         }},
        {"lower-case keyword", {Card("exptime = 30")},
         [](const FitsMetadata& m) {
             // The card is well formed, so the header table finds it under the upper-case name,
             // but the exposure field is filled only from an upper-case keyword and stays at 1.
             EXPECT_EQ(m.Header.ValueOr("EXPTIME"), "30");
             EXPECT_EQ(m.Exposure, 1.0);
         }},
        {"no space after equals", {Card("EXPTIME =30"), Card("GAIN    =100")},
         [](const FitsMetadata& m) {
             // An equals sign without a blank after it does not mark a value card, so neither the
             // table nor the exposure field takes the 30 or the 100.
             EXPECT_FALSE(m.Header.Contains("GAIN"));
             EXPECT_EQ(m.Exposure, 1.0);
         }},
        {"saturate zero", {Value("SATURATE", "0")}, [](const FitsMetadata& m) { EXPECT_FALSE(m.HasSaturate); }},
        {"saturate", {Value("SATURATE", "65535")},
         [](const FitsMetadata& m) {
             EXPECT_TRUE(m.HasSaturate);
             EXPECT_EQ(m.Saturate, 65535.0);
         }},
        {"scaling", {Value("BZERO", "32768"), Value("BSCALE", "+1.5E0"), Value("NAXIS", " 2 ")},
         [](const FitsMetadata& m) {
             EXPECT_EQ(m.Bzero, 32768.0f);
             // A leading plus sign and an exponent are accepted for real values, and blanks around
             // the integer are ignored. The expected values are exact in float, so plain equality
             // works.
             EXPECT_EQ(m.Bscale, 1.5f);
             EXPECT_EQ(m.Naxis, 2);
         }},
        {"unparsable values keep defaults", {Value("BITPIX", "'sixteen'"), Value("NAXIS1", "1e3"),
                                             Value("NAXIS2", "99999999999")},
         [](const FitsMetadata& m) {
             // Quoted text is no number, an integer card does not accept an exponent, and
             // 99999999999 does not fit in 32 bits. Each leaves its field at the default without
             // an error.
             EXPECT_EQ(m.Bitpix, 16);
             EXPECT_EQ(m.Width, 0);
             EXPECT_EQ(m.Height, 0);
         }},
        {"hostile sizes", {Value("NAXIS1", "2147483647"), Value("NAXIS2", "2147483647"), Value("NAXIS3", "2147483647")},
         [](const FitsMetadata& m) { EXPECT_EQ(m.TotalPixels(), -1); }},
        {"negative size", {Value("NAXIS1", "-4"), Value("NAXIS2", "4")},
         [](const FitsMetadata& m) { EXPECT_EQ(m.TotalPixels(), -1); }},
        {"comment and history skipped", {Card("COMMENT = not a value"), Card("HISTORY = nor this"), Card(""),
                                         Value("OBJECT", "'M 31'")},
         [](const FitsMetadata& m) {
             // This COMMENT card has its equals sign in the value position and must be skipped all
             // the same. The blank card must not end the parse, since OBJECT comes after it; its
             // inner space is kept and the lookup ignores case.
             EXPECT_FALSE(m.Header.Contains("COMMENT"));
             EXPECT_EQ(m.Header.ValueOr("object"), "M 31");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = WriteFits("table", c.cards);
        const FitsMetadata m = FitsFormat::ParseHeaderFast(path);
        // The file goes before the checks run, so a failing check leaves nothing behind and the
        // metadata has to stand without its file.
        std::filesystem::remove(path);
        EXPECT_EQ(m.Path, path.string());
        c.check(m);
    }
}

TEST(FitsFormat, ExtractValueString) {
    EXPECT_EQ(FitsFormat::ExtractValueString("   "), "");
    EXPECT_EQ(FitsFormat::ExtractValueString(" 'O''Brien' / x"), "O");
    // Without a closing quote the rest of the text is the value, less its trailing blanks.
    EXPECT_EQ(FitsFormat::ExtractValueString(" 'unclosed  "), "unclosed");
    EXPECT_EQ(FitsFormat::ExtractValueString("  42   / the answer"), "42");
    EXPECT_EQ(FitsFormat::ExtractValueString("T"), "T");
}

// None of these files holds an END card, and all must fail with the same message, whether the data
// stop within a block, at its end or before the first byte.
TEST(FitsFormat, TruncatedAndHostileFiles) {
    const struct {
        const char* name;
        std::vector<std::string> cards;
        bool end, pad;
    } cases[] = {
        {"cut inside the header", {Value("SIMPLE", "T"), Value("BITPIX", "16")}, false, false},
        {"no END in a whole block", {Value("SIMPLE", "T")}, false, true},
        {"empty file", {}, false, false},
        {"binary junk", {std::string(80, '\xff'), std::string(80, '\0')}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = WriteFits("cut", c.cards, c.end, "", c.pad);
        try {
            FitsFormat::ParseHeaderFast(path);
            ADD_FAILURE() << "parsed";
        } catch (const InvalidDataError& e) {
            EXPECT_EQ(std::string(e.what()), "Unexpected EOF while parsing FITS header: " + path.string());
        }
        std::filesystem::remove(path);
    }
    // A file that cannot be opened is an IoError, distinct from the InvalidDataError for bad
    // content.
    EXPECT_THROW(FitsFormat::ParseHeaderFast("/nonexistent/frame.fits"), IoError);
}

TEST(FitsFormat, PayloadReads) {
    const std::string payload = "0123456789";
    const auto path = WriteFits("payload", {Value("BITPIX", "16")}, true, payload);
    std::vector<uint8_t> buffer(8);
    // The header fills one block, so the payload starts at 2880 and offset 2 is the digit 2. Six
    // bytes into a buffer of eight shows that the count, not the buffer size, sets the length
    // read.
    FitsFormat::ReadRawPayloadBytes(path, 2880 + 2, buffer, 6);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), "234567");
    try {
        // Eight bytes from payload offset 4 would end at 12, but there are only 10. The message
        // gives the place where the data ran out, 2880 + 10 = 2890, not the offset asked for.
        FitsFormat::ReadRawPayloadBytes(path, 2880 + 4, buffer, 8);
        ADD_FAILURE() << "read past the end";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unexpected EOF reading FITS payload from " + path.string() + " at offset 2890");
    }
    // The payload has ten bytes, so nine could be read; it is the eight-byte buffer that is too
    // small. This is refused as a bad argument, like the negative offset below.
    EXPECT_THROW(FitsFormat::ReadRawPayloadBytes(path, 2880, buffer, 9), ArgumentError);
    EXPECT_THROW(FitsFormat::ReadRawPayloadBytes(path, -1, buffer, 1), ArgumentError);
    std::filesystem::remove(path);
}

TEST(GpuBayerLayout, GreenPositionsAndOffsets) {
    using P = std::pair<int32_t, int32_t>;
    EXPECT_EQ((BayerLayout{0, 0, 1, 1}.GreenPositions()), std::make_pair(P{0, 1}, P{1, 0}));
    EXPECT_EQ((BayerLayout{0, 1, 1, 0}.GreenPositions()), std::make_pair(P{0, 0}, P{1, 1}));
    // Red and blue on one cell is no real pattern, yet the answer is fixed: (0, 1) and (1, 1), not
    // the first two free cells in reading order.
    EXPECT_EQ((BayerLayout{0, 0, 0, 0}.GreenPositions()), std::make_pair(P{0, 1}, P{1, 1}));
    // A red site lies half a raw pixel from the centre of its 2 × 2 cell, which is a quarter of
    // the cell's width. Blue lies as far the other way, and the two greens average to the centre.
    const auto rggb = BayerLayout::PlaneOffsets(BayerLayout{0, 0, 1, 1}, true);
    EXPECT_EQ(rggb[0], std::make_pair(-0.25, -0.25));
    EXPECT_EQ(rggb[1], std::make_pair(0.0, 0.0));
    EXPECT_EQ(rggb[2], std::make_pair(0.25, 0.25));
    for (const auto& o : BayerLayout::PlaneOffsets(BayerLayout{0, 0, 1, 1}, false)) EXPECT_EQ(o, std::make_pair(0.0, 0.0));
    for (const auto& o : BayerLayout::PlaneOffsets(std::nullopt, true)) EXPECT_EQ(o, std::make_pair(0.0, 0.0));
}

TEST(GpuBayerLayout, ValidateFlipsRowsWithNote) {
    // RGGB declared, but the data are stored bottom-up: the greens of the declared diagonal differ
    // by 8 %, those of the other diagonal by 1 %.
    const int32_t w = 256, h = 256;
    std::vector<float> mosaic(size_t(w * h));
    const float cell[4] = {1000.0f, 1087.0f, 1000.0f, 1010.0f};  // positions 0..3 as stored
    // The fixed seed repeats the same noise on each run, and a deviation of 0.5 is small beside
    // the 10 ADU that separate the closest pair of unequal levels.
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0, 0.5f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mosaic[size_t(x + w * y)] = cell[2 * (y % 2) + x % 2] + noise(rng);
    const auto checked = BayerLayout::Validate({0, 0, 1, 1}, mosaic, w, h);
    // Flipping the rows moves red from (0, 0) to (1, 0) and blue from (1, 1) to (0, 1), which puts
    // the greens on the closely matching positions 0 and 3.
    EXPECT_EQ(checked.Layout, (BayerLayout{1, 0, 0, 1}));
    EXPECT_EQ(checked.Note,
              "Bayer pattern is stored bottom-up relative to header (green positions differ by 8% as declared vs "
              "1% on opposite diagonal): rows flipped");
    // The corrected layout must pass without a note; otherwise a second validation would flip the
    // rows back.
    EXPECT_EQ(BayerLayout::Validate({1, 0, 0, 1}, mosaic, w, h).Note, "");
}

TEST(GpuMasters, NeutralAndPrepared) {
    GpuDeviceContext& c = testing::Processor();
    GpuCalibrationMasters none(c, 4, 2);
    EXPECT_TRUE(none.Notes.empty());
    EXPECT_FALSE(none.BiasUsed || none.HasDark || none.HasFlat || none.DarkFlatUsed);
    // With no masters the buffers still exist and are neutral: a reciprocal of 1 and a dark of 0
    // leave a frame unchanged.
    EXPECT_EQ(none.FlatReciprocalBuffer.Download(c.Stream(0)), std::vector<float>(8, 1.0f));
    EXPECT_EQ(none.DarkBuffer.Download(c.Stream(0)), std::vector<float>(8, 0.0f));
    EXPECT_THROW(GpuCalibrationMasters(c, 3, 3), ArgumentError);
    // A flat pixel of 0: reciprocal 0 from raw masters, 1 from prepared ones.
    const std::vector<float> flat = {0, 1, 1, 1, 1, 1, 1, 1};
    GpuCalibrationMasters raw(c, 4, 2, nullptr, nullptr, &flat, false, std::nullopt, false, nullptr, nullptr);
    EXPECT_EQ(raw.FlatReciprocalBuffer.Download(c.Stream(0))[0], 0.0f);
    const std::vector<float> nanFlat = {std::numeric_limits<float>::quiet_NaN(), 2, 0.5f, 1, 1, 1, 1, 1};
    const auto prepared = GpuCalibrationMasters::FromPreNormalized(c, 4, 2, false, nullptr, &flat, nullptr, false,
                                                                   false, nullptr, false);
    EXPECT_EQ(prepared.FlatReciprocalBuffer.Download(c.Stream(0))[0], 1.0f);
    const auto preparedNan = GpuCalibrationMasters::FromPreNormalized(c, 4, 2, false, nullptr, &nanFlat, nullptr,
                                                                      false, false, nullptr, false);
    const auto r = preparedNan.FlatReciprocalBuffer.Download(c.Stream(0));
    EXPECT_EQ(r[0], 1.0f);
    // A prepared flat is inverted as it stands, without a new normalisation: 2 gives 0.5 and 0.5
    // gives 2. The NaN beside them becomes 1, which leaves that pixel unscaled.
    EXPECT_EQ(r[1], 0.5f);
    EXPECT_EQ(r[2], 2.0f);
    // Mismatched lengths name the master.
    const std::vector<float> shortDark(7, 0.0f);
    try {
        GpuCalibrationMasters(c, 4, 2, nullptr, &shortDark, nullptr, false, std::nullopt, false, nullptr, nullptr);
        ADD_FAILURE();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Master dark length (7) does not match frame pixels (8).");
    }
    const std::vector<float> shortBias(4, 0.0f);
    EXPECT_THROW(GpuCalibrationMasters(c, 4, 2, &shortBias, nullptr, nullptr, false, std::nullopt, false, nullptr,
                                       nullptr),
                 ArgumentError);
}

TEST(GpuMasters, MosaicFlatClampAndHotPixels) {
    GpuDeviceContext& c = testing::Processor();
    const int32_t w = 64, h = 64;
    // Central medians 1000, 2000, 2000, 1000 per cell position.
    std::vector<float> flat(size_t(w * h));
    const float level[4] = {1000, 2000, 2000, 1000};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) flat[size_t(x + w * y)] = level[2 * (y % 2) + x % 2];
    flat[1 + w * 0] = 400;  // position 1: q = 0.2 → clamped to 0.25, counted
    flat[3 + w * 0] = 500;  // q = 0.25 exactly: not counted
    std::vector<float> dark(size_t(w * h), 50.0f);
    dark[100] = 50.0f + 6.5f;  // all central samples equal: threshold 12 × 0.5 = 6 ADU
    // 5.5 ADU above the median stays below the threshold of 6, so only pixel 100 may be flagged.
    dark[200] = 50.0f + 5.5f;
    GpuCalibrationMasters m(c, w, h, nullptr, &dark, &flat, true, 30.0, false, nullptr, nullptr);
    const auto r = m.FlatReciprocalBuffer.Download(c.Stream(0));
    // Both pixels end at 1 / 0.25 = 4, one through the clamp and one by its own value. Only the
    // count in the last note tells them apart.
    EXPECT_EQ(r[1], 4.0f);
    EXPECT_EQ(r[3], 4.0f);
    EXPECT_EQ(m.HotPixelCount, 1);
    EXPECT_EQ(m.HotPixelMaskBuffer.Download(c.Stream(0))[100], 1);
    const std::vector<std::string> expected = {
        "dark: 1 hot pixels (> 6 ADU above median) flagged for GPU cosmetic replacement",
        "flat: reciprocal precomputed per CFA position (norms: 1000, 2000, 2000, 1000)",
        "flat: 1 vignetted pixels below 0.25 clamped"};
    // The whole list is compared, so the order of the notes matters as well: dark first, then
    // flat.
    EXPECT_EQ(m.Notes, expected);
    // A dark with a dark flat and no bias: the offset is the dark flat, no exposure scaling.
    const std::vector<float> darkFlat(size_t(w * h), 20.0f);
    GpuCalibrationMasters df(c, w, h, nullptr, &dark, nullptr, true, 30.0, true, nullptr, &darkFlat);
    EXPECT_FALSE(df.BiasUsed);
    // 50 less the dark flat's 20. BiasUsed stays false although an offset was subtracted.
    EXPECT_EQ(df.DarkBuffer.Download(c.Stream(0))[0], 30.0f);
    EXPECT_EQ(df.Notes.front(), "dark: dark flat subtracted to isolate thermal signal for exposure scaling");
}

TEST(GpuMasters, MonoMeanNormalisationSmallDarkSamplesAndLengthErrors) {
    GpuDeviceContext& c = testing::Processor();
    // A mono flat is normalised by its mean (2 here), not by a central median (which would be 1).
    const std::vector<float> flat = {1, 1, 1, 1, 3, 3, 3, 3};
    GpuCalibrationMasters mono(c, 4, 2, nullptr, nullptr, &flat, false, std::nullopt, false, nullptr, nullptr);
    const auto r = mono.FlatReciprocalBuffer.Download(c.Stream(0));
    // The first half is 1 / 2 of the mean, reciprocal 2; the second half is 3 / 2, reciprocal 1 /
    // 1.5.
    EXPECT_FLOAT_EQ(r[0], 2.0f);
    EXPECT_FLOAT_EQ(r[4], 1.0f / 1.5f);
    EXPECT_EQ(mono.Notes, std::vector<std::string>{"flat: reciprocal precomputed (norm: 2)"});

    // A 4 × 4 dark: the median sample is the single pixel (0, 0) and the deviation sample the single
    // pixel (1, 1), so MAD = 2 and the threshold is 12 × 1.4826 × 2 = 35.58 ADU above 10.
    std::vector<float> dark(16, 10.0f);
    dark[1 + 4 * 1] = 12;
    dark[3 + 4 * 2] = 46;  // above 45.58: hot
    dark[2 + 4 * 3] = 45;  // below: kept
    GpuCalibrationMasters small(c, 4, 4, nullptr, &dark, nullptr, false, std::nullopt, false, nullptr, nullptr);
    EXPECT_EQ(small.HotPixelCount, 1);
    const auto mask = small.HotPixelMaskBuffer.Download(c.Stream(0));
    EXPECT_EQ(mask[3 + 4 * 2], 1);
    EXPECT_EQ(mask[2 + 4 * 3], 0);
    EXPECT_EQ(small.Notes, std::vector<std::string>{
                               "dark: 1 hot pixels (> 35.6 ADU above median) flagged for GPU cosmetic replacement"});

    // A bias subtracted from a dark that holds it, and a dark flat taken off the flat.
    const std::vector<float> bias(8, 5.0f), darkFlat(8, 0.5f), fullDark(8, 25.0f);
    // With a bias present the dark loses only the bias, 25 - 5 = 20, and the dark flat goes to the
    // flat alone: its mean of 2 drops by 0.5 to the norm of 1.5 in the notes.
    GpuCalibrationMasters both(c, 4, 2, &bias, &fullDark, &flat, false, 60.0, true, nullptr, &darkFlat);
    EXPECT_EQ(both.DarkBuffer.Download(c.Stream(0)), std::vector<float>(8, 20.0f));
    EXPECT_EQ(both.Notes, (std::vector<std::string>{"dark: bias subtracted to isolate thermal signal for exposure scaling",
                                                    "dark flat: subtracted from master flat before normalisation",
                                                    "flat: reciprocal precomputed (norm: 1.5)"}));

    struct Case {
        const std::vector<float>* bias;
        const std::vector<float>* dark;
        const std::vector<float>* flat;
        const std::vector<float>* darkFlat;
        const char* error;  // nullptr: accepted
    };
    const std::vector<float> six(6, 1.0f);
    const Case cases[] = {
        {nullptr, nullptr, &six, nullptr, "Master flat length (6) does not match frame pixels (8)."},
        {nullptr, nullptr, &flat, &six, "Master dark flat length (6) does not match frame pixels (8)."},
        {nullptr, &fullDark, nullptr, &six, "Master dark flat length (6) does not match frame pixels (8)."},
        {nullptr, &six, &flat, nullptr, "Master dark length (6) does not match frame pixels (8)."},
        // Beside a bias and without a flat the dark flat is not read at all.
        {&bias, &fullDark, nullptr, &six, nullptr},
    };
    for (const Case& k : cases) {
        try {
            GpuCalibrationMasters m(c, 4, 2, k.bias, k.dark, k.flat, false, std::nullopt, false, nullptr, k.darkFlat);
            // Reached only when the constructor accepted the masters, which is right just for the
            // case without an expected message.
            EXPECT_EQ(k.error, nullptr) << "accepted";
        } catch (const ArgumentError& e) {
            // Stops the test before the string comparison when no error was expected, and prints
            // the message that came.
            ASSERT_NE(k.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), k.error);
        }
    }
}

TEST(GpuRecords, Defaults) {
    const GpuStackOptions o;
    EXPECT_EQ(o.KappaLow, 2.5);
    EXPECT_EQ(o.KappaHigh, 2.0);
    EXPECT_EQ(o.WinsorizedIterations, 3);
    EXPECT_EQ(o.DebayerMode, 0);
    EXPECT_EQ(o.Interpolation, 0);
    EXPECT_EQ(o.SlabRows, 0);
    EXPECT_FALSE(o.AutoReference);
    EXPECT_FALSE(o.FrameMasters.has_value());
    // Both callbacks start empty, so each has to be tested before it is called.
    EXPECT_FALSE(o.OnReferenceReady || o.OnFrameWarped);
    // The options hold these modes as plain integers, so the numbers themselves matter to callers;
    // renumbering a mode shows up here.
    EXPECT_EQ(DebayerModeOf(5), GpuDebayerMode::MalvarHeCutler);
    EXPECT_EQ(InterpolationOf(2), GpuInterpolation::Bicubic);
    StackResult r;
    EXPECT_EQ(r.ChannelGains, std::vector<double>{1.0});
    StackFrameInfo used, refused;
    used.Path = "a";
    used.Used = true;
    refused.Path = "b";
    refused.Reason = "not processed";
    r.Frames = {used, refused};
    // Only the frame marked as used counts, though the refused one stays in the list with its
    // reason.
    EXPECT_EQ(r.UsedFrames(), 1);
    // The returned record has the new count and carries the path over.
    const StackFrameInfo changed = r.Frames[0].WithRejectedPixels(12);
    EXPECT_EQ(changed.RejectedPixels, 12);
    EXPECT_EQ(changed.Path, "a");
}

}  // namespace
}  // namespace halvora::engine::gpu
