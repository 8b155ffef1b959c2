// Every format the editor writes, through its own save commands, read back by a reader that is not
// the program's: tifffile for 16-bit and float TIFF, ImageMagick for 16-bit PNG, PIL for JPEG,
// astropy for FITS and libjxl's own decoder for JPEG XL. The finished picture is compared with the
// pipeline's full render, the linear layers with the layer planes.
#include <gtest/gtest.h>

#include <jxl/decode.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "EditorFixtures.h"

using namespace halvora::app;
using namespace halvora::app::testing;
namespace fs = std::filesystem;

namespace {

void FinishSaving(QFuture<void> step) { ASSERT_TRUE(QTest::qWaitFor([&] { return step.isFinished(); }, 60000)); }

template <typename T>
void WriteRaw(const fs::path& file, const std::vector<T>& values) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(T)));
}

// The outside reader: prints the largest difference between the file and the truth, or a reason.
double OutsideReaderDifference(const QString& reader, const fs::path& file, const fs::path& truth, int width, int height,
                               int channels) {
    static const char* const script = R"(
import subprocess, sys
import numpy as np
reader, path, truth, w, h, c = sys.argv[1:7]
w, h, c = int(w), int(h), int(c)
if reader in ('tiff16', 'png16', 'jpeg'):
    t = np.fromfile(truth, dtype='<u2').reshape(h, w, c).astype(np.float64)
    if reader == 'tiff16':
        import tifffile
        d = tifffile.imread(path)
    elif reader == 'png16':
        raw = subprocess.run(['convert', path, '-depth', '16', '-endian', 'MSB', 'rgb:-'], check=True,
                             capture_output=True).stdout
        d = np.frombuffer(raw, dtype='>u2').reshape(h, w, 3)[:, :, :c]
    else:
        from PIL import Image
        d = np.asarray(Image.open(path).convert('RGB' if c == 3 else 'L'))
        t = np.floor(t / 257.0 + 0.5)
    d = np.asarray(d, dtype=np.float64).reshape(h, w, c)
else:
    t = np.fromfile(truth, dtype='<f4').reshape(c, h, w).astype(np.float64)
    if reader == 'fits':
        from astropy.io import fits
        hdu = fits.open(path)[0]
        assert hdu.header['ROWORDER'] == 'BOTTOM-UP'
        d = hdu.data.astype(np.float64).reshape(c, h, w) * float(hdu.header['HVSCALE'])
    else:
        import tifffile
        d = tifffile.imread(path).astype(np.float64).reshape(h, w, c).transpose(2, 0, 1)[:, ::-1, :]
        d *= max(1.0, float(t.max()))  # the layers are divided by their largest value
print(float(np.abs(d - t).max()))
)";
    QProcess python;
    python.setProgram(QStringLiteral(ORVELLA_PYTHON));
    python.setArguments({QStringLiteral("-c"), QString::fromUtf8(script), reader, QString::fromStdString(file.string()),
                         QString::fromStdString(truth.string()), QString::number(width), QString::number(height),
                         QString::number(channels)});
    python.start();
    EXPECT_TRUE(python.waitForFinished(60000));
    bool ok = false;
    const double difference = QString::fromUtf8(python.readAllStandardOutput()).trimmed().toDouble(&ok);
    EXPECT_TRUE(ok) << QString::fromUtf8(python.readAllStandardError()).toStdString();
    return ok ? difference : -1;
}

// libjxl's own decoder, at 16 bits, rows top first.
std::vector<uint16_t> DecodeJxlPicture(const fs::path& file, uint32_t channels, uint32_t& width, uint32_t& height) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint16_t> pixels;
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(decoder, stream.data(), stream.size());
    JxlDecoderCloseInput(decoder);
    const JxlPixelFormat format{channels, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info{};
            JxlDecoderGetBasicInfo(decoder, &info);
            width = info.xsize;
            height = info.ysize;
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            pixels.resize(size_t(width) * height * channels);
            JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), pixels.size() * 2);
        } else if (status == JXL_DEC_SUCCESS) {
            break;
        } else if (status != JXL_DEC_FULL_IMAGE) {
            ADD_FAILURE() << "libjxl decoder status " << status;
            pixels.clear();
            break;
        }
    }
    JxlDecoderDestroy(decoder);
    return pixels;
}

TEST(EditorSaveFormats, EveryPictureFormatHoldsTheFinishedPicture) {
    QTemporaryDir dir;
    EditorViewModel vm(SourceOf(3, false));
    ASSERT_TRUE(WaitForRender(vm));  // the first fit neutralises the sky's colour once, in place
    const halvora::engine::stacking::StretchedImage truth = vm.Pipeline().RenderFull();
    ASSERT_EQ(truth.Channels, 3);
    const fs::path truthFile = fs::path(dir.path().toStdString()) / "truth.raw";
    WriteRaw(truthFile, truth.Samples);
    // name, outside reader, the largest difference allowed in the reader's own units (JPEG: 8-bit
    // steps of a lossy file; JPEG XL: 16-bit steps at the writer's distance 0.1).
    const struct {
        const char* Name;
        const char* Reader;
        double Allowed;
    } cases[] = {{"M42.tif", "tiff16", 0}, {"M42.png", "png16", 0}, {"M42.jpg", "jpeg", 12}, {"M42.jxl", "jxl", 2500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path file = fs::path(dir.path().toStdString()) / c.Name;
        FinishSaving(vm.SavePictureAsync(QString::fromStdString(file.string())));
        ASSERT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
        ASSERT_TRUE(fs::exists(file));
        if (std::string(c.Reader) == "jxl") {
            uint32_t width = 0, height = 0;
            const std::vector<uint16_t> decoded = DecodeJxlPicture(file, 3, width, height);
            ASSERT_EQ(width, uint32_t(truth.Width));
            ASSERT_EQ(height, uint32_t(truth.Height));
            ASSERT_EQ(decoded.size(), truth.Samples.size());
            int largest = 0;
            double sum = 0;
            for (size_t i = 0; i < decoded.size(); ++i) {
                const int difference = std::abs(int(decoded[i]) - int(truth.Samples[i]));
                largest = std::max(largest, difference);
                sum += difference;
            }
            EXPECT_LE(largest, c.Allowed);
            EXPECT_LE(sum / double(decoded.size()), 257.0);  // below one step of an 8-bit picture
        } else {
            const double difference =
                OutsideReaderDifference(QString::fromUtf8(c.Reader), file, truthFile, truth.Width, truth.Height, 3);
            EXPECT_GE(difference, 0);
            EXPECT_LE(difference, c.Allowed);
        }
    }
}

TEST(EditorSaveFormats, BothLayerFormatsHoldTheLinearPlanes) {
    QTemporaryDir dir;
    EditorSource source = SourceOf(3, false);
    (*source.Picture.Planes[1])[5] = 4.0f;  // a value above 1, so the FITS layer carries a scale
    EditorViewModel vm(source);
    ASSERT_TRUE(WaitForRender(vm));  // the first fit neutralises the sky's colour once, in place
    std::vector<float> planes;
    for (const auto& plane : vm.Pipeline().SkyLayer()->Planes()) planes.insert(planes.end(), plane->begin(), plane->end());
    const fs::path truthFile = fs::path(dir.path().toStdString()) / "layers.raw";
    WriteRaw(truthFile, planes);
    for (const auto& [name, reader] : {std::pair{"M42_linear.fits", "fits"}, std::pair{"M42_linear.tif", "tiff32"}}) {
        SCOPED_TRACE(name);
        const fs::path file = fs::path(dir.path().toStdString()) / name;
        FinishSaving(vm.SaveLayersAsync(QString::fromStdString(file.string())));
        ASSERT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
        const double difference = OutsideReaderDifference(QString::fromUtf8(reader), file, truthFile, 64, 48, 3);
        EXPECT_GE(difference, 0);
        // Both hold the values divided by the largest, 4: a power of two, so exact.
        EXPECT_EQ(difference, 0.0);
    }
}

}  // namespace
