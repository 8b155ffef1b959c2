// Ordinary pictures through the frame reader: values, row order, orientation and failures.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/Error.h"
#include "frames/FitsReader.h"
#include "pictures/PictureFiles.h"

namespace fs = std::filesystem;
using halvora::app::PictureFiles;
using halvora::engine::FitsReader;

namespace {

fs::path Folder() {
    const fs::path dir = fs::current_path() / "picture_files";
    fs::create_directories(dir);
    return dir;
}

// 3 × 2 picture: top row red, green, blue; bottom row black, white, grey 100.
QImage Known() {
    QImage image(3, 2, QImage::Format_RGB888);
    const QColor colours[6] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                               QColor(0, 0, 0),   QColor(255, 255, 255), QColor(100, 100, 100)};
    for (int i = 0; i < 6; ++i) image.setPixelColor(i % 3, i / 3, colours[i]);
    return image;
}

// A 16 × 8 picture: left half white, right half black.
QImage HalfWhite() {
    QImage image(16, 8, QImage::Format_RGB888);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) image.setPixelColor(x, y, x < 8 ? Qt::white : Qt::black);
    return image;
}

// The picture as a JPEG with an EXIF orientation.
fs::path OrientedJpeg(int orientation, const QImage& image = HalfWhite(), const std::string& name = "oriented") {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 100);
    // APP1 "Exif" with one little-endian IFD entry: Orientation (0x0112), SHORT, 1 value.
    const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                                  1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, (unsigned char)orientation, 0, 0, 0, 0, 0, 0, 0};
    jpeg.insert(2, reinterpret_cast<const char*>(exif), sizeof exif);
    const fs::path path = Folder() / (name + std::to_string(orientation) + ".jpg");
    std::ofstream(path, std::ios::binary).write(jpeg.constData(), jpeg.size());
    return path;
}

}  // namespace

TEST(PictureFiles, InstallMakesPicturesReadLikeFrames) {
    const fs::path path = Folder() / "known.png";
    ASSERT_TRUE(Known().save(QString::fromStdString(path.string()), "PNG"));
    PictureFiles::Install();
    ASSERT_TRUE(FitsReader::IsPicture(path));
    const auto image = FitsReader::Read(path);
    ASSERT_EQ(image.Width, 3);
    ASSERT_EQ(image.Height, 2);
    // Plane row 0 is the picture's bottom row.
    const float expected[6] = {0, 65535, float((300 * 257 + 1) / 3), 21845, 21845, 21845};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(image.Pixels[i], expected[i]) << i;
    EXPECT_EQ(image.Header.ValueOr("IMAGETYP"), "LIGHT");
    EXPECT_EQ(image.Header.ValueOr("NAXIS1"), "3");
    EXPECT_EQ(image.Header.ValueOr("NAXIS2"), "2");
    EXPECT_EQ(image.Header.Size(), 3u);
    EXPECT_FALSE(image.Planes.has_value());
    const auto colour = PictureFiles::LoadColour(path);
    ASSERT_TRUE(colour.Planes.has_value());
    EXPECT_EQ((*colour.Planes)[0][3], 65535);  // red, top-left
    EXPECT_EQ((*colour.Planes)[1][3], 0);
    EXPECT_EQ((*colour.Planes)[2][5], 65535);  // blue, top-right
    EXPECT_EQ((*colour.Planes)[1][2], 100 * 257);
}

TEST(PictureFiles, StoredOrientationIsHonoured) {
    // Orientation 6 turns the 16 × 8 picture a quarter turn clockwise: 8 wide, 16 high, the white
    // half (the original left) now on top.
    const auto turned = PictureFiles::LoadLuminance(OrientedJpeg(6));
    ASSERT_EQ(turned.Width, 8);
    ASSERT_EQ(turned.Height, 16);
    EXPECT_GT(turned.Pixels[15 * 8 + 4], 60000);  // last plane row: picture top
    EXPECT_LT(turned.Pixels[0 * 8 + 4], 5000);
    const auto plain = PictureFiles::LoadLuminance(OrientedJpeg(1));
    EXPECT_EQ(plain.Width, 16);
    EXPECT_GT(plain.Pixels[2], 60000);
}

TEST(PictureFiles, UndecodableFilesGiveOneSentence) {
    const fs::path text = Folder() / "not-a-picture.png";
    std::ofstream(text) << "hello";
    try {
        PictureFiles::LoadLuminance(text);
        ADD_FAILURE();
    } catch (const halvora::engine::InvalidDataError& e) {
        EXPECT_STREQ(e.what(), "This is not a picture Orvella can decode.");
    }
    EXPECT_THROW(PictureFiles::LoadLuminance(Folder() / "missing.png"), halvora::engine::IoError);
}

TEST(PictureFiles, EveryStoredOrientationPutsEachPixelInItsPlace) {
    // 24 × 16 grey picture of six flat 8 × 8 blocks (exact in a JPEG): levels 20, 60, ... 220, row by row.
    constexpr int W = 24, H = 16;
    QImage source(W, H, QImage::Format_Grayscale8);
    const auto level = [](int x, int y) { return 20 + 40 * ((y / 8) * 3 + x / 8); };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) source.scanLine(y)[x] = uchar(level(x, y));
    struct Case {
        int Orientation;
        bool Swapped;  // width and height exchanged
        int (*Row)(int x, int y);
        int (*Column)(int x, int y);
    };
    // Where the source pixel at row y, column x of a W × H picture ends up.
    const Case cases[] = {
        {1, false, [](int, int y) { return y; }, [](int x, int) { return x; }},
        {2, false, [](int, int y) { return y; }, [](int x, int) { return W - 1 - x; }},
        {3, false, [](int, int y) { return H - 1 - y; }, [](int x, int) { return W - 1 - x; }},
        {4, false, [](int, int y) { return H - 1 - y; }, [](int x, int) { return x; }},
        {5, true, [](int x, int) { return x; }, [](int, int y) { return y; }},
        {6, true, [](int x, int) { return x; }, [](int, int y) { return H - 1 - y; }},
        {7, true, [](int x, int) { return W - 1 - x; }, [](int, int y) { return H - 1 - y; }},
        {8, true, [](int x, int) { return W - 1 - x; }, [](int, int y) { return y; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.Orientation));
        const QImage upright = PictureFiles::Decode(OrientedJpeg(c.Orientation, source, "blocks"));
        ASSERT_EQ(upright.width(), c.Swapped ? H : W);
        ASSERT_EQ(upright.height(), c.Swapped ? W : H);
        for (int y = 4; y < H; y += 8)
            for (int x = 4; x < W; x += 8) {
                const uchar* pixel = upright.constScanLine(c.Row(x, y)) + 4 * c.Column(x, y);
                EXPECT_NEAR(pixel[0], level(x, y), 2) << "block at column " << x << ", row " << y;
            }
    }
}

TEST(PictureFiles, ATruncatedJpegStillDecodes) {
    QImage image(64, 48, QImage::Format_RGB888);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) image.setPixelColor(x, y, QColor(x * 4, y * 5, (x + y) % 256));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG", 90));
    const fs::path path = Folder() / "truncated.jpg";
    std::ofstream(path, std::ios::binary).write(jpeg.constData(), jpeg.size() * 2 / 3);
    const auto luminance = PictureFiles::LoadLuminance(path);
    EXPECT_EQ(luminance.Width, 64);
    EXPECT_EQ(luminance.Height, 48);
    EXPECT_EQ(luminance.Pixels.size(), size_t(64 * 48));
}

void PngChunk(std::string& png, const char* type, const std::string& data) {
    const uint32_t n = uint32_t(data.size());
    png += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    const std::string body = std::string(type, 4) + data;
    png += body;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    png += {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
}

std::string PngHeader(int width, int height) {  // 8-bit RGB, not interlaced
    return {char(width >> 24), char(width >> 16), char(width >> 8), char(width), char(height >> 24), char(height >> 16),
            char(height >> 8), char(height), 8, 2, 0, 0, 0};
}

// A PNG that every decoder recognises (signature and header) but whose pixel data is damaged.
fs::path DamagedPng() {
    std::string png = "\x89PNG\r\n\x1a\n";
    PngChunk(png, "IHDR", PngHeader(3, 2));
    PngChunk(png, "IDAT", "these bytes are no deflate stream");
    PngChunk(png, "IEND", "");
    const fs::path path = Folder() / "damaged.png";
    std::ofstream(path, std::ios::binary).write(png.data(), std::streamsize(png.size()));
    return path;
}

// The level of channel c at (x, y) of the noisy 64 × 48 test picture (noise keeps it from
// compressing to almost nothing, so a cut file still holds a good part of its rows).
uint8_t NoisyLevel(int x, int y, int c) { return uint8_t((x * 37 + y * 101 + c * 59 + (x * y * 7919) % 97) & 0xFF); }

TEST(PictureFiles, AFailedDecodeNamesItsResult) {
    try {
        PictureFiles::Decode(DamagedPng());
        ADD_FAILURE() << "a damaged picture decoded";
    } catch (const halvora::engine::InvalidDataError& e) {
        EXPECT_STREQ(e.what(), "The picture could not be decoded (ErrorInInput).");
    }
}

TEST(PictureFiles, WithoutTheLoadersNoPathIsAPicture) {
    PictureFiles::Install();
    const auto* installed = FitsReader::InstallPictureDecoders(nullptr);
    ASSERT_NE(installed, nullptr);
    for (const char* name : {"a.jpg", "b.JPEG", "c.png", "d.bmp", "e.webp", "f.fits"})
        EXPECT_FALSE(PictureFiles::IsPicture(name)) << name;
    FitsReader::InstallPictureDecoders(installed);
    for (const char* name : {"a.jpg", "b.JPEG", "c.png", "d.bmp", "e.webp"}) EXPECT_TRUE(PictureFiles::IsPicture(name)) << name;
    EXPECT_FALSE(PictureFiles::IsPicture("f.fits"));
}

// A PNG cut off before its end shows the rows its surviving data holds, black below them; each
// row is either wholly the picture's or wholly black.
TEST(PictureFiles, APngCutShortShowsTheRowsThatArrived) {
    constexpr int W = 64, H = 48;
    std::string raw;
    for (int y = 0; y < H; ++y) {
        raw += '\0';
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) raw += char(NoisyLevel(x, y, c));
    }
    std::vector<Bytef> packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size())), Z_OK);
    std::string png = "\x89PNG\r\n\x1a\n";
    PngChunk(png, "IHDR", PngHeader(W, H));
    PngChunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    PngChunk(png, "IEND", "");
    const fs::path path = Folder() / "cut-short.png";
    std::ofstream(path, std::ios::binary).write(png.data(), std::streamsize(png.size() * 2 / 3));

    const QImage picture = PictureFiles::Decode(path);
    ASSERT_EQ(picture.size(), QSize(W, H));
    int whole = 0, black = 0;
    for (int y = 0; y < H; ++y) {
        bool same = true, dark = true;
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint8_t level = picture.constScanLine(y)[4 * x + c];
                same = same && level == NoisyLevel(x, y, c);
                dark = dark && level == 0;
            }
        EXPECT_TRUE(same || dark) << "row " << y;
        if (same) {
            EXPECT_EQ(black, 0) << "row " << y << " after a black row";
        }
        whole += same;
        black += dark && !same;
    }
    EXPECT_GT(whole, H / 3);
    EXPECT_GT(black, 0);
    // The whole file still decodes as it is, and a complete but damaged one still fails.
    std::ofstream(path, std::ios::binary).write(png.data(), std::streamsize(png.size()));
    EXPECT_EQ(PictureFiles::Decode(path).pixel(5, 7), qRgb(NoisyLevel(5, 7, 0), NoisyLevel(5, 7, 1), NoisyLevel(5, 7, 2)));
    EXPECT_THROW(PictureFiles::Decode(DamagedPng()), halvora::engine::InvalidDataError);
}
