// Ordinary pictures through the frame reader: values, row order, orientation and failures.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <filesystem>
#include <fstream>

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

// A JPEG of a 16 × 8 picture (left half white, right half black) with an EXIF orientation.
fs::path OrientedJpeg(int orientation) {
    QImage image(16, 8, QImage::Format_RGB888);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) image.setPixelColor(x, y, x < 8 ? Qt::white : Qt::black);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 100);
    // APP1 "Exif" with one little-endian IFD entry: Orientation (0x0112), SHORT, 1 value.
    const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                                  1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, (unsigned char)orientation, 0, 0, 0, 0, 0, 0, 0};
    jpeg.insert(2, reinterpret_cast<const char*>(exif), sizeof exif);
    const fs::path path = Folder() / ("oriented" + std::to_string(orientation) + ".jpg");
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
