// JPEG writing, read back with libjpeg's decoder as the independent reader.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/Error.h"
#include "export/StackImageWriter.h"

namespace fs = std::filesystem;
using halvora::app::StackImageWriter;
using halvora::engine::stacking::StretchedImage;

namespace {

// Carries the decoder's findings out of Decode as plain values, so a test can inspect them after
// the libjpeg structures are destroyed. Pixels holds 8-bit samples, interleaved by component and
// packed row by row without padding.
struct Decoded {
    int Components = 0;
    int Width = 0, Height = 0;
    std::vector<std::pair<int, int>> Sampling;
    bool HasApp2 = false;
    long Warnings = 0;  // libjpeg's count of corrupt-data warnings
    std::vector<uint8_t> Pixels;
};

// Follows the call order libjpeg demands: error manager, create, marker request, source, header,
// start, rows, finish, destroy. A file that cannot be opened fails the expectation and gives back
// the zeroed defaults.
Decoded Decode(const fs::path& path) {
    Decoded d;
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return d;
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before jpeg_create_decompress, which may already report
    // through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    // libjpeg drops APPn markers unless asked beforehand, so this must precede jpeg_read_header.
    // APP2 is the segment that ICC profiles travel in.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_stdio_src(&info, f);
    jpeg_read_header(&info, TRUE);
    d.Components = info.num_components;
    d.Width = int(info.image_width);
    d.Height = int(info.image_height);
    for (int c = 0; c < info.num_components; ++c)
        d.Sampling.emplace_back(info.comp_info[c].h_samp_factor, info.comp_info[c].v_samp_factor);
    for (auto* m = info.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 2) d.HasApp2 = true;
    jpeg_start_decompress(&info);
    // The output sizes are set by jpeg_start_decompress, so they are read after it. A row is
    // counted in bytes: 37 colour pixels take 37 × 3 = 111.
    const size_t row = size_t(info.output_width) * size_t(info.output_components);
    d.Pixels.resize(row * info.output_height);
    // jpeg_read_scanlines advances output_scanline itself, which both moves the target row on and
    // ends the loop.
    while (info.output_scanline < info.output_height) {
        JSAMPROW r = d.Pixels.data() + size_t(info.output_scanline) * row;
        jpeg_read_scanlines(&info, &r, 1);
    }
    jpeg_finish_decompress(&info);
    // Read after jpeg_finish_decompress, so warnings raised at the end of the data are counted
    // too.
    d.Warnings = err.num_warnings;
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    return d;
}

// The process id keeps parallel runs apart, yet the path stays the same within one run, so the
// clean-up finds what TempFile created.
fs::path TempDir() { return fs::temp_directory_path() / ("orvella-export-" + std::to_string(::getpid())); }

fs::path TempFile(const std::string& name) {
    fs::create_directories(TempDir());
    return TempDir() / name;
}

// The run's files go with the run.
struct RemoveTempDir : ::testing::Environment {
    void TearDown() override {
        // With an error_code, remove_all reports a failure without throwing, so a folder that
        // cannot be deleted does not upset the test run.
        std::error_code ec;
        fs::remove_all(TempDir(), ec);
    }
};
// Static initialisation registers the environment before the tests start. GoogleTest takes
// ownership of the pointer and deletes it.
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new RemoveTempDir);

// Repeats `value` sample by sample, so one entry per channel gives a flat picture. The list must
// not be empty, because its size is the divisor.
StretchedImage Flat(int w, int h, int channels, std::vector<uint16_t> value) {
    std::vector<uint16_t> s(size_t(w) * size_t(h) * size_t(channels));
    for (size_t i = 0; i < s.size(); ++i) s[i] = value[i % value.size()];
    return StretchedImage(std::move(s), w, h, channels);
}

}  // namespace

TEST(StackImageWriter, SixteenToEightBitRoundsToNearest) {
    // The pairs straddle rounding points. The scale is 65535 / 255 = 257, so 128 / 257 = 0.498
    // goes to 0 and 129 / 257 = 0.502 goes to 1.
    const std::pair<uint16_t, uint8_t> table[] = {{0, 0},       {128, 0},     {129, 1},     {32767, 127},
                                                  {32768, 128}, {65406, 254}, {65407, 255}, {65535, 255}};
    for (const auto& [in, out] : table) EXPECT_EQ(StackImageWriter::ToByte(in), out) << in;
    // Every value lands on the nearest 8-bit level (exact ties cannot occur: 65535 is odd).
    for (uint32_t v = 0; v <= 65535; ++v) {
        const double exact = v * 255.0 / 65535.0;
        EXPECT_LE(std::abs(StackImageWriter::ToByte(uint16_t(v)) - exact), 0.5) << v;
    }
}

TEST(StackImageWriter, PicksTheFormatByTheLastExtension) {
    const std::tuple<const char*, bool, bool> table[] = {
        {"a.jpg", true, false},  {"a.JPG", true, false},   {"b.JpEg", true, false}, {"c.jxl", false, true},
        {"c.JXL", false, true},  {"a.jpg.part", false, false}, {"noext", false, false}, {"a.tif", false, false},
        {"dir.jpg/x", false, false}};
    for (const auto& [name, jpeg, jxl] : table) {
        EXPECT_EQ(StackImageWriter::IsJpeg(name), jpeg) << name;
        EXPECT_EQ(StackImageWriter::IsJxl(name), jxl) << name;
    }
}

TEST(StackImageWriter, ColourJpegHasThreeFullResolutionComponentsAndNoProfile) {
    const fs::path file = TempFile("colour.jpg");
    // Neither 37 nor 21 is a multiple of 8, so the last block in each direction is only partly
    // filled.
    StackImageWriter::WriteJpeg(Flat(37, 21, 3, {65535, 32768, 0}), file);
    const Decoded d = Decode(file);
    EXPECT_EQ(d.Components, 3);
    EXPECT_EQ(d.Width, 37);
    EXPECT_EQ(d.Height, 21);
    // Factors of 1 in both directions mean that the colour components are stored unreduced.
    for (const auto& [h, v] : d.Sampling) {
        EXPECT_EQ(h, 1);
        EXPECT_EQ(v, 1);
    }
    EXPECT_FALSE(d.HasApp2);
    // A flat colour survives quality 95 within a level or two.
    EXPECT_NEAR(d.Pixels[0], 255, 2);
    EXPECT_NEAR(d.Pixels[1], 128, 2);
    EXPECT_NEAR(d.Pixels[2], 0, 2);
}

TEST(StackImageWriter, GreyJpegHasOneComponent) {
    const fs::path file = TempFile("grey.jpg");
    StackImageWriter::WriteJpeg(Flat(16, 9, 1, {32768}), file);
    const Decoded d = Decode(file);
    EXPECT_EQ(d.Components, 1);
    EXPECT_FALSE(d.HasApp2);
    // Exact despite lossy coding: JPEG subtracts 128 before its transform, so this flat grey
    // becomes all zeros and quantisation has nothing to change.
    EXPECT_EQ(d.Pixels[0], 128);
}

TEST(StackImageWriter, JpegReplacesAnEarlierFileOfTheName) {
    const fs::path file = TempFile("replace.jpg");
    { std::ofstream(file) << std::string(500000, 'x'); }
    StackImageWriter::WriteJpeg(Flat(8, 8, 1, {0}), file);
    // A decoder stops at the end-of-image marker and would not notice old bytes left behind it, so
    // the size is checked as well.
    EXPECT_LT(fs::file_size(file), 500000u);
    EXPECT_EQ(Decode(file).Components, 1);
}

TEST(StackImageWriter, UnwritablePathFailsWithTheFileNamed) {
    // A try block is used because the message is examined too; FAIL covers the case where nothing
    // is thrown.
    try {
        StackImageWriter::WriteJpeg(Flat(4, 4, 1, {0}), "/nonexistent-folder/x.jpg");
        FAIL();
    } catch (const halvora::engine::IoError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/x.jpg"), std::string::npos);
    }
}

TEST(StackImageWriter, PicturesOfManyBandsDecodeAsOnePicture) {
    // Odd sizes: bands of 64 rows and a short last one, a width that ends inside a block.
    const std::pair<int, int> sizes[] = {{203, 150}, {37, 64}, {37, 65}, {1000, 200}};
    for (const auto& [w, h] : sizes) {
        for (const int channels : {1, 3}) {
            std::vector<uint16_t> s(size_t(w) * size_t(h) * size_t(channels));
            // One pixel to the right adds 200, less than one 8-bit level, until the value wraps: x
            // = 327 gives 65400 (level 254), x = 328 gives 64 (level 0). Wide pictures thus hold
            // hard edges as well as smooth slopes.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < channels; ++c)
                        s[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels) + size_t(c)] =
                            uint16_t((x * 200 + y * 150 + c * 9000) % 65536);
            const fs::path file = TempFile("bands.jpg");
            StackImageWriter::WriteJpeg(StretchedImage(s, w, h, channels), file);
            const Decoded d = Decode(file);
            // These are assertions because the loop below indexes d.Pixels by the source's sample
            // count, which fits only if the dimensions agree.
            ASSERT_EQ(d.Width, w);
            ASSERT_EQ(d.Height, h);
            ASSERT_EQ(d.Components, channels);
            // libjpeg can recover from damaged data and still deliver a picture, so a clean decode
            // needs this count as well as matching pixels.
            EXPECT_EQ(d.Warnings, 0);
            double sum = 0, worst = 0;
            for (size_t i = 0; i < s.size(); ++i) {
                const double e = std::abs(double(d.Pixels[i]) - StackImageWriter::ToByte(s[i]));
                sum += e;
                worst = std::max(worst, e);
            }
            // Away from the wraps, rows placed 64 too far are off by 64 × 150 / 257, about 37
            // levels. That passes the limit of 40 below, but raises the mean.
            EXPECT_LT(sum / double(s.size()), 2.0) << w << "x" << h << "x" << channels;
            EXPECT_LT(worst, 40) << w << "x" << h << "x" << channels;
        }
    }
}
