// Colour previews of pictures: which pictures are shown as they are and which go through the
// automatic curve, block averages, BGRA order and rounding. The PNG files are written here byte by
// byte with zlib, independently of the decoder under test.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "frames/Preview.h"
#include "frames/Stretch.h"
#include "pictures/PictureFiles.h"

namespace fs = std::filesystem;
using halvora::app::PictureFiles;

namespace {

fs::path Folder() {
    const fs::path dir = fs::current_path() / "picture_previews";
    fs::create_directories(dir);
    return dir;
}

void Chunk(std::string& png, const char* type, const std::string& data) {
    const uint32_t n = uint32_t(data.size());
    png += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    const std::string body = std::string(type, 4) + data;
    png += body;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    png += {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
}

// An RGB PNG of 8 or 16 bits per sample; `rgb` holds width × height × 3 samples, top row first.
fs::path WritePng(const std::string& name, int width, int height, int bits, const std::vector<uint16_t>& rgb) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        for (int i = 0; i < width * 3; ++i) {
            const uint16_t v = rgb[size_t(y) * size_t(width) * 3 + size_t(i)];
            if (bits == 16) raw += char(v >> 8);
            raw += char(v & 0xFF);
        }
    }
    std::vector<Bytef> packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    EXPECT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size())), Z_OK);
    std::string png = "\x89PNG\r\n\x1a\n";
    const std::string header = {char(width >> 24), char(width >> 16), char(width >> 8), char(width),
                                char(height >> 24), char(height >> 16), char(height >> 8), char(height),
                                char(bits), 2 /* RGB */, 0, 0, 0};
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    Chunk(png, "IEND", "");
    const fs::path path = Folder() / name;
    std::ofstream(path, std::ios::binary).write(png.data(), std::streamsize(png.size()));
    return path;
}

// 8-bit levels (r, g, b) per pixel, widened to 16 bits as level × 257 when asked.
std::vector<uint16_t> Levels(const std::vector<uint8_t>& rgb8, bool sixteen) {
    std::vector<uint16_t> out;
    for (uint8_t v : rgb8) out.push_back(sixteen ? uint16_t(v * 257) : v);
    return out;
}

// A w × h picture whose red level at (x, y) is base + x + y, green base + 2x, blue base + 3y.
std::vector<uint8_t> Ramp(int w, int h, int base) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rgb.push_back(uint8_t(base + x + y));
            rgb.push_back(uint8_t(base + 2 * x));
            rgb.push_back(uint8_t(base + 3 * y));
        }
    return rgb;
}

// The block mean of one channel, straight from the levels.
double BlockMean(const std::vector<uint8_t>& rgb, int w, int step, int px, int py, int channel) {
    double sum = 0;
    for (int dy = 0; dy < step; ++dy)
        for (int dx = 0; dx < step; ++dx)
            sum += rgb[(size_t(py * step + dy) * size_t(w) + size_t(px * step + dx)) * 3 + size_t(channel)];
    return sum / (step * step);
}

TEST(PicturePreview, DarkSixteenBitRgbGoesThroughTheCurve) {
    // Levels around 5 of 255 (2 % of full scale): linear data that needs a stretch.
    const int w = 7, h = 5;
    const std::vector<uint8_t> levels = Ramp(w, h, 3);
    const fs::path path = WritePng("dark16.png", w, h, 16, Levels(levels, true));
    const auto luminance = PictureFiles::LoadLuminance(path);
    ASSERT_EQ(luminance.Width, w);
    EXPECT_FALSE(PictureFiles::IsDisplayReady(path, luminance));

    // Width 3: step ceil(7 / 3) = 3, so 2 × 1 pixels; the last column and rows are left out.
    const auto preview = PictureFiles::ColourPreview(path, 3, luminance);
    ASSERT_EQ(preview.Width, 2);
    ASSERT_EQ(preview.Height, 1);
    ASSERT_EQ(preview.Bgra.size(), 8u);
    const auto curve = halvora::engine::Preview::Curve(luminance, 3, 0.1, -2.8, 1.0);
    for (int px = 0; px < 2; ++px) {
        const uint8_t* p = &preview.Bgra[size_t(px) * 4];
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(p[2 - c], halvora::engine::Stretch::Map(curve, BlockMean(levels, w, 3, px, 0, c) * 257.0))
                << "pixel " << px << " channel " << c;
        EXPECT_EQ(p[3], 255);
    }
    // The curve lifts faint levels above the sky well above what they are: green of the second
    // pixel has the level 11.
    EXPECT_GT(preview.Bgra[5], 2 * 11);
}

TEST(PicturePreview, BrightSixteenBitRgbIsShownAsItIsRoundedHalfToEven) {
    // Levels well above 5 % of full scale; the first block's sums are chosen to end in .5.
    const int w = 4, h = 2;
    const std::vector<uint8_t> levels = {
        26, 60, 200, 27, 60, 201, /**/ 30, 90, 10, 30, 91, 10,
        26, 61, 200, 27, 61, 201, /**/ 31, 90, 10, 30, 90, 11,
    };
    const fs::path path = WritePng("bright16.png", w, h, 16, Levels(levels, true));
    const auto luminance = PictureFiles::LoadLuminance(path);
    EXPECT_TRUE(PictureFiles::IsDisplayReady(path, luminance));
    const auto preview = PictureFiles::ColourPreview(path, 2, luminance);
    ASSERT_EQ(preview.Width, 2);
    ASSERT_EQ(preview.Height, 1);
    // Means: (26.5, 60.5, 200.5) and (30.25, 90.25, 10.25), halves to the even neighbour.
    const std::vector<uint8_t> expected = {200, 60, 26, 255, 10, 90, 30, 255};
    EXPECT_EQ(preview.Bgra, expected);
}

TEST(PicturePreview, EightBitPicturesAreAlwaysReadyAndOtherFilesCountAsReady) {
    const int w = 6, h = 3;
    const std::vector<uint8_t> levels = Ramp(w, h, 1);
    const fs::path path = WritePng("dark8.png", w, h, 8, Levels(levels, false));
    const auto luminance = PictureFiles::LoadLuminance(path);
    EXPECT_TRUE(PictureFiles::IsDisplayReady(path, luminance));
    // Width above the picture's: step 1, full size, unchanged levels.
    const auto preview = PictureFiles::ColourPreview(path, 2000, luminance);
    ASSERT_EQ(preview.Width, w);
    ASSERT_EQ(preview.Height, h);
    EXPECT_EQ(preview.Bgra[0], levels[2]);
    EXPECT_EQ(preview.Bgra[1], levels[1]);
    EXPECT_EQ(preview.Bgra[2], levels[0]);

    const fs::path text = Folder() / "words.png";
    std::ofstream(text) << "not a picture";
    EXPECT_TRUE(PictureFiles::IsDisplayReady(text, luminance));
    EXPECT_THROW(PictureFiles::IsDisplayReady(Folder() / "missing.png", luminance), halvora::engine::IoError);
    EXPECT_THROW(PictureFiles::ColourPreview(path, 0, luminance), halvora::engine::ArgumentError);
}

}  // namespace
