// Every format the program opens, through the road a user takes: the file handed to the main view
// model (command line, drop, a second start), listed in its folder, selected and drawn by the frame
// viewer. The same star field in every frame format must draw the same picture as the plain 16-bit
// FITS file, and the same picture in every picture format the same pixels as the PNG that PIL
// wrote; a TIFF goes to the editor, whose source must hold the field's values.
#include <cmath>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <QImage>
#include <QTest>

#include "app/edit/EditorLauncher.h"
#include "viewmodels/EditorHandOff.h"
#include "pictures/PictureFiles.h"
#include "stores/FrameFiles.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

const fs::path& Fixtures() {
    static const fs::path folder = orvella::test::GeneratedFixtures("open_formats.py");
    return folder;
}

// Each file alone in a folder of its own, so that opening it lists and reads that file only.
fs::path Alone(const fs::path& file) {
    static int n = 0;
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("open-format-" + std::to_string(++n));
    fs::create_directories(folder);
    fs::copy_file(file, folder / file.filename());
    return folder / file.filename();
}

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB888); }

// The largest difference of any channel of any pixel; -1 when the sizes differ.
int LargestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return -1;
    const QImage x = Rgb(a), y = Rgb(b);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < 3 * x.width(); ++i) largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    }
    return largest;
}

// What the viewer draws for a file handed to the program, with the status line it shows.
struct Opened {
    QImage Picture;
    QString Status;
    QString Caption;
    bool Error = false;
    int Width = 0, Height = 0;
};

Opened Open(const fs::path& file) {
    MainViewModel vm;
    const QString path = QString::fromStdString(file.string());
    vm.OpenFilesAsync({path});
    FrameViewer* viewer = vm.Viewer();
    const bool shown = QTest::qWaitFor(
        [&] {
            return !vm.IsRunning() && !vm.IsBusy() && !vm.Status().startsWith(QStringLiteral("Reading ")) &&
                   vm.SelectedRow() && vm.SelectedRow()->Result().Path == file.string() &&
                   (viewer->HasPicture() || vm.SelectedRow()->HasError() || vm.IsError() ||
                    viewer->PreviewCaption().startsWith(QStringLiteral("Preview unavailable")));
        },
        60000);
    Opened opened;
    opened.Status = vm.Status();
    opened.Caption = viewer->PreviewCaption();
    opened.Error = vm.IsError() || !shown;
    if (!shown) return opened;
    // The viewer may draw a first picture and refine it: wait until no render is on its way.
    int passes = -1;
    (void)QTest::qWaitFor(
        [&] {
            QTest::qWait(300);
            return std::exchange(passes, viewer->PreviewPasses()) == viewer->PreviewPasses();
        },
        20000);
    opened.Picture = viewer->Preview();
    opened.Width = vm.SelectedRow()->Result().Width;
    opened.Height = vm.SelectedRow()->Result().Height;
    opened.Caption = viewer->PreviewCaption();
    opened.Error = opened.Error || vm.SelectedRow()->HasError() || opened.Picture.isNull();
    return opened;
}

class OpenFormatsTest : public testing::Test {
protected:
    void SetUp() override {
        PictureFiles::Install();
        FrameFiles::SetIncludeRaw(true);
        ASSERT_TRUE(fs::exists(Fixtures() / "frames" / "plain_u16.fits"));
    }
};

TEST_F(OpenFormatsTest, EveryFrameFormatDrawsThePlainFitsFilesPicture) {
    const Opened plain = Open(Alone(Fixtures() / "frames" / "plain_u16.fits"));
    ASSERT_FALSE(plain.Error) << plain.Status.toStdString();
    ASSERT_FALSE(plain.Picture.isNull());
    EXPECT_EQ(plain.Picture.size(), QSize(64, 48));
    EXPECT_EQ(plain.Width, 64);
    EXPECT_EQ(plain.Height, 48);
    const Opened colour = Open(Alone(Fixtures() / "frames" / "colour.fits"));
    ASSERT_FALSE(colour.Error) << colour.Status.toStdString();
    const Opened small = Open(Alone(Fixtures() / "frames" / "bitpix8_as_u16.fits"));
    ASSERT_FALSE(small.Error) << small.Status.toStdString();

    const struct {
        const char* File;
        const Opened& Like;
    } cases[] = {
        {"bitpix32.fits", plain},   {"bitpix_f32.fits", plain}, {"bitpix_f64.fits", plain}, {"bitpix8.fits", small},
        {"rice.fits", plain},       {"xisf_raw.xisf", plain},   {"xisf_zlib.xisf", plain},  {"xisf_lz4.xisf", plain},
        {"xisf_zstd.xisf", plain},  {"xisf_float.xisf", plain}, {"colour.xisf", colour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const Opened opened = Open(Alone(Fixtures() / "frames" / c.File));
        EXPECT_FALSE(opened.Error) << opened.Status.toStdString() << " / " << opened.Caption.toStdString();
        EXPECT_EQ(opened.Width, c.Like.Width);
        EXPECT_EQ(opened.Height, c.Like.Height);
        EXPECT_EQ(LargestDifference(opened.Picture, c.Like.Picture), 0);
    }
    // The grey field draws in grey.
    EXPECT_EQ(plain.Picture.pixelColor(10, 37).red(), plain.Picture.pixelColor(10, 37).blue());
}

TEST_F(OpenFormatsTest, ATileCompressionOtherThanRiceIsRefusedWithItsSentence) {
    // Its header lists it; the picture says why it cannot be drawn.
    const Opened opened = Open(Alone(Fixtures() / "frames" / "gzip.fits"));
    EXPECT_TRUE(opened.Error);
    EXPECT_TRUE(opened.Picture.isNull());
    EXPECT_EQ(opened.Caption.toStdString(),
              "Preview unavailable: compressed FITS (GZIP_1) - only RICE_1 is supported; decompress it first");
}

TEST_F(OpenFormatsTest, AFileThatCannotBeReadIsNamedOnceWithItsReason) {
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "open-unreadable";
    fs::create_directories(folder);
    std::string dng;
    {
        std::ifstream in(orvella::test::GeneratedFixtures("raw_dng.py") / "rggb_12bit.dng", std::ios::binary);
        dng.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(dng.size(), 1000u);
    const struct {
        const char* File;
        std::string Bytes;
        const char* Status;
    } cases[] = {
        {"NGC7000_Light_0007.dng", dng.substr(0, dng.size() / 2),
         "Could not open NGC7000_Light_0007.dng: the file could not be read to its end; it may be cut short."},
        {"empty.fits", "", "Could not open empty.fits: The file is empty (0 bytes): it holds no frame."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const fs::path file = folder / c.File;
        std::ofstream(file, std::ios::binary) << c.Bytes;
        // The sentence comes once the listing of the file's folder has ended.
        MainViewModel vm;
        vm.OpenFilesAsync({QString::fromStdString(Alone(file).string())});
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !vm.IsRunning() && !vm.IsBusy() && vm.Status().startsWith(QStringLiteral("Could not open")); },
            30000));
        EXPECT_EQ(vm.Status().toStdString(), c.Status);
        EXPECT_TRUE(vm.IsError());
        EXPECT_FALSE(vm.Viewer()->HasPicture());
    }
}

TEST_F(OpenFormatsTest, EveryPictureFormatShowsThePixelsPilWrote) {
    const QImage png(QString::fromStdString((Fixtures() / "pictures" / "picture.png").string()));
    const QImage jpeg(QString::fromStdString((Fixtures() / "pictures" / "jpeg_decoded.png").string()));
    ASSERT_EQ(png.size(), QSize(48, 32));
    // name, what PIL wrote or decoded, the largest difference allowed (libjpeg's decoders may
    // differ by a step or two in a channel).
    const struct {
        const char* File;
        const QImage& Truth;
        int Allowed;
    } cases[] = {{"picture.png", png, 0}, {"picture.webp", png, 0}, {"picture.bmp", png, 0}, {"picture.jpg", jpeg, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const Opened opened = Open(Alone(Fixtures() / "pictures" / c.File));
        EXPECT_FALSE(opened.Error) << opened.Status.toStdString();
        EXPECT_EQ(opened.Width, 48);
        EXPECT_EQ(opened.Height, 32);
        const int difference = LargestDifference(opened.Picture, c.Truth);
        EXPECT_GE(difference, 0) << "no picture of the size drawn";
        EXPECT_LE(difference, c.Allowed);
        EXPECT_FALSE(opened.Status.contains(QStringLiteral("not a picture Orvella can decode")))
            << opened.Status.toStdString();
    }
}

// The largest difference, in 8-bit steps, between an editor picture's red, green and blue planes
// (rows bottom-up, 0..65535) and a picture; -1 when it has not three planes of the picture's size.
int LargestColourDifference(const LinearPicture& planes, const QImage& truth) {
    if (planes.Planes.size() != 3 || planes.Width != truth.width() || planes.Height != truth.height()) return -1;
    const QImage rgb = Rgb(truth);
    int largest = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const uchar* pixel = rgb.constScanLine(y) + 3 * x;
            const size_t at = size_t(rgb.height() - 1 - y) * size_t(rgb.width()) + size_t(x);
            for (int c = 0; c < 3; ++c) {
                const float value = (*planes.Planes[size_t(c)])[at];
                largest = std::max(largest, int(std::lround(std::abs(value - 257.0f * pixel[c]) / 257.0f)));
            }
        }
    return largest;
}

TEST_F(OpenFormatsTest, EveryPictureFormatOpensInTheEditorInItsColours) {
    const QImage png(QString::fromStdString((Fixtures() / "pictures" / "picture.png").string()));
    const QImage jpeg(QString::fromStdString((Fixtures() / "pictures" / "jpeg_decoded.png").string()));
    // The picture has colour: a grey reading could not match it.
    ASSERT_NE(Rgb(png).pixelColor(36, 5).red(), Rgb(png).pixelColor(36, 5).green());
    const struct {
        const char* File;
        const QImage& Truth;
        int Allowed;
    } cases[] = {{"picture.png", png, 0}, {"picture.webp", png, 0}, {"picture.bmp", png, 0}, {"picture.jpg", jpeg, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const fs::path file = Alone(Fixtures() / "pictures" / c.File);
        // Create > Open in the editor, through the main view model.
        MainViewModel vm;
        std::optional<EditorSource> handed;
        vm.EditorHandOffModel()->EditorRequested = [&](const EditorSource& source) { handed = source; };
        vm.EditorHandOffModel()->OpenTiffInEditorAsync(QString::fromStdString(file.string()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return handed.has_value() || vm.IsError(); }, 10000));
        ASSERT_TRUE(handed) << vm.Status().toStdString();
        EXPECT_GE(LargestColourDifference(handed->Picture, c.Truth), 0);
        EXPECT_LE(LargestColourDifference(handed->Picture, c.Truth), c.Allowed);
        // The editor's own Open.
        const EditorSource opened = EditorLauncher::SourceFromFile(file);
        EXPECT_GE(LargestColourDifference(opened.Picture, c.Truth), 0);
        EXPECT_LE(LargestColourDifference(opened.Picture, c.Truth), c.Allowed);
    }
}

TEST_F(OpenFormatsTest, ATiffGoesToTheEditorWithTheFieldsValues) {
    const fs::path tiff = Alone(Fixtures() / "frames" / "tiff16.tif");
    MainViewModel vm;
    QStringList edited;
    vm.SetFileOpeners([&](const QString& file) { edited << file; }, {});
    vm.OpenFilesAsync({QString::fromStdString(tiff.string())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edited.isEmpty(); }, 10000));
    ASSERT_EQ(edited, QStringList{QString::fromStdString(tiff.string())});
    // The editor's opener (the program hands the file to it as main.cpp does) against the same
    // field read from the plain FITS file.
    const EditorSource fromTiff = EditorLauncher::SourceFromFile(tiff);
    const EditorSource fromFits = EditorLauncher::SourceFromFile(Fixtures() / "frames" / "plain_u16.fits");
    ASSERT_EQ(fromTiff.Picture.Width, 64);
    ASSERT_EQ(fromTiff.Picture.Height, 48);
    ASSERT_EQ(fromTiff.Picture.Planes.size(), fromFits.Picture.Planes.size());
    for (size_t p = 0; p < fromTiff.Picture.Planes.size(); ++p)
        EXPECT_TRUE(*fromTiff.Picture.Planes[p] == *fromFits.Picture.Planes[p]) << "plane " << p;
}

TEST_F(OpenFormatsTest, ACameraRawFrameOpensWithItsExposure) {
    const fs::path raws = orvella::test::GeneratedFixtures("raw_dng.py");
    fs::path dng;
    for (const auto& entry : fs::directory_iterator(raws))
        if (entry.path().extension() == ".dng" && (dng.empty() || entry.path() < dng)) dng = entry.path();
    ASSERT_FALSE(dng.empty());
    const Opened opened = Open(Alone(dng));
    EXPECT_FALSE(opened.Error) << opened.Status.toStdString();
    EXPECT_FALSE(opened.Picture.isNull());
    EXPECT_GT(opened.Width, 0);
    EXPECT_GT(opened.Height, 0);
}

}  // namespace
}  // namespace halvora::app
