// TBB before Qt: Qt's "emit" keyword would break TBB's headers.
#include <tbb/parallel_for.h>

#include "pictures/PictureFiles.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QPixelFormat>
#include <QString>

#include "core/Error.h"
#include "core/InputFile.h"
#include "frames/FitsReader.h"
#include "frames/Preview.h"
#include "frames/Stretch.h"
#include "pictures/IncompletePng.h"

namespace halvora::app {

namespace {

// Decodes the file to RGBA bytes and spreads them to the 16-bit scale: 257 takes 255 to exactly
// 65535. The luminance plane is filled in either case, the three colour planes only when asked
// for; without `colour`, Planes stays as the image was made.
engine::FitsImage Load(const std::filesystem::path& path, bool colour) {
    const QImage picture = PictureFiles::Decode(path);
    const int32_t width = picture.width(), height = picture.height();
    engine::FitsImage image;
    image.Width = width;
    image.Height = height;
    image.Header = engine::HeaderMap(engine::HeaderMap::Keys::Exact);
    image.Header.Set("IMAGETYP", "LIGHT");
    image.Header.Set("NAXIS1", std::to_string(width));
    image.Header.Set("NAXIS2", std::to_string(height));
    const size_t n = size_t(width) * size_t(height);
    image.Pixels.resize(n);
    std::array<std::vector<float>, 3> planes;
    if (colour)
        for (auto& p : planes) p.resize(n);
    // Each row writes its own stretch of the presized vectors, so the parallel rows need no lock.
    tbb::parallel_for(int32_t(0), height, [&](int32_t y) {
        const uchar* row = picture.constScanLine(y);
        // Turns the picture over, since the decoder gives the top row first: with a height of 4,
        // row 0 lands in row 3 and row 3 in row 0.
        const size_t target = size_t(height - 1 - y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const int r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2];
            // Plain mean of the three channels, rounded to the nearest whole number by the + 1.
            // For 10, 20, 31 the sum is 61, 61 * 257 + 1 = 15678, and a third of that is 5226
            // (exactly 5225.67).
            image.Pixels[target + size_t(x)] = float(((r + g + b) * 257 + 1) / 3);
            if (colour) {
                planes[0][target + size_t(x)] = float(r * 257);
                planes[1][target + size_t(x)] = float(g * 257);
                planes[2][target + size_t(x)] = float(b * 257);
            }
        }
    });
    if (colour) image.Planes = std::move(planes);
    return image;
}

}  // namespace

void PictureFiles::Install() {
    // Static, because the reader is given its address, which must stay valid after this call
    // returns.
    static const engine::FitsReader::PictureDecoders decoders{&PictureFiles::LoadLuminance, &PictureFiles::LoadColour};
    engine::FitsReader::InstallPictureDecoders(&decoders);
}

bool PictureFiles::IsPicture(const std::filesystem::path& path) { return engine::FitsReader::IsPicture(path); }

namespace {

// Through a descriptor checked to be a regular file: Qt would open a pipe named like a picture
// and wait on it for good.
void OpenForReading(QFile& file, const std::filesystem::path& path) {
    // A descriptor belongs to this function until QFile has accepted it. AutoCloseHandle passes it
    // on only when open succeeds; after a failure it must be closed here or it would leak.
    const int fd = engine::core::OpenRegularFile(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw engine::IoError("The file could not be opened (" + file.errorString().toStdString() + ").");
    }
}

// More than 8 bits in a channel: 16-bit and floating-point pictures.
bool IsDeep(QImage::Format format) {
    // The reader gives Format_Invalid when it cannot tell the format; that counts as not deep.
    // Otherwise the widest channel decides, so ten bits in one channel are enough.
    if (format == QImage::Format_Invalid) return false;
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    return std::max({pixel.redSize(), pixel.greenSize(), pixel.blueSize(), pixel.brightnessSize()}) > 8;
}

// The decoder's failure by the names users and logs know for picture decoding results: the
// reader's own messages vary with the format plug-in and the Qt version.
const char* DecodeResultName(QImageReader::ImageReaderError error) {
    switch (error) {
        case QImageReader::InvalidDataError: return "ErrorInInput";
        case QImageReader::UnsupportedFormatError: return "Unimplemented";
        case QImageReader::FileNotFoundError:
        case QImageReader::DeviceError: return "CouldNotRewind";
        case QImageReader::UnknownError: break;
    }
    return "InternalError";
}

}  // namespace

QImage PictureFiles::Decode(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    // The file is declared before the reader and opened first, since the reader works on this
    // device and must not outlive it.
    OpenForReading(file, path);
    QImageReader reader(&file);
    reader.setAutoTransform(true);  // the stored orientation turns the picture upright
    if (!reader.canRead()) throw engine::InvalidDataError("This is not a picture Orvella can decode.");
    QImage picture = reader.read();
    // The failed read has moved the position, so the file goes back to the start. peek leaves it
    // there, and readAll below then includes the signature that Complete looks for.
    if (picture.isNull() && file.seek(0) && file.peek(8) == QByteArray("\x89PNG\r\n\x1a\n", 8)) {
        // A PNG that ends early is shown with what arrived, as other formats' readers do.
        if (std::optional<QByteArray> whole = IncompletePng::Complete(file.readAll())) {
            // The buffer reads straight from the bytes in `whole`, so both stay within this block
            // until the second read is done.
            QBuffer buffer(&*whole);
            buffer.open(QIODevice::ReadOnly);
            QImageReader completed(&buffer, "png");
            completed.setAutoTransform(true);
            picture = completed.read();
        }
    }
    // Also reached when the completed PNG could not be read; the reason given is still that of the
    // first reader.
    if (picture.isNull())
        throw engine::InvalidDataError("The picture could not be decoded (" + std::string(DecodeResultName(reader.error())) +
                                       ").");
    // One fixed layout for the callers, which index the bytes as red, green, blue, alpha, four to
    // a pixel.
    return picture.convertToFormat(QImage::Format_RGBA8888);
}

engine::FitsImage PictureFiles::LoadLuminance(const std::filesystem::path& path) { return Load(path, false); }

engine::FitsImage PictureFiles::LoadColour(const std::filesystem::path& path) { return Load(path, true); }

bool PictureFiles::IsDisplayReady(const std::filesystem::path& path, const engine::FitsImage& image) {
    QFile file(QString::fromStdString(path.string()));
    OpenForReading(file, path);
    QImageReader reader(&file);
    // Returns before any sampling for files of 8 bits per channel, so `image` matters only for
    // deep ones.
    if (!reader.canRead() || !IsDeep(reader.imageFormat())) return true;
    std::vector<float> samples;
    const size_t width = size_t(std::max(image.Width, 0)), height = size_t(std::max(image.Height, 0));
    // An image with fewer pixels than its size claims is not sampled; the empty list then counts
    // as ready. A 6000 x 4000 image gives 2000 * 1334 samples.
    if (image.Pixels.size() >= width * height)
        for (size_t y = 0; y < height; y += 3)
            for (size_t x = 0; x < width; x += 3) samples.push_back(image.Pixels[y * width + x]);
    if (samples.empty()) return true;
    const auto middle = samples.begin() + std::ptrdiff_t(samples.size() / 2);
    // Only the middle element has to be in its sorted place, which is cheaper than a full sort.
    // With an even count this is the upper of the two middle values.
    std::nth_element(samples.begin(), middle, samples.end());
    // The limit lies at 3276.75 on the 16-bit scale: a median of 3000 (0.046) still needs
    // stretching, 3300 (0.0504) does not.
    return *middle / 65535.0 > 0.05;
}

engine::PreviewImage PictureFiles::ColourPreview(const std::filesystem::path& path, int32_t width,
                                                 const engine::FitsImage& image) {
    if (width <= 0) throw engine::ArgumentError("The preview width must be above 0.");
    std::optional<engine::Stretch::Curve> curve;
    // The curve stays empty for a display-ready picture; the pixel loop below takes that as the
    // sign to copy the means unchanged.
    if (!IsDisplayReady(path, image)) curve = engine::Preview::Curve(image, width, 0.1, -2.8, 1.0);
    const QImage picture = Decode(path);
    // Rounded up so that the result never exceeds `width`: 6000 pixels for a width of 800 give
    // step 8 and a preview 750 wide. A picture narrower than `width` gets step 1 and is not
    // enlarged. Columns and rows left over after the last whole step are not shown.
    const int32_t step = std::max(1, (picture.width() + width - 1) / width);
    engine::PreviewImage preview;
    preview.Width = picture.width() / step;
    preview.Height = picture.height() / step;
    preview.Bgra.resize(size_t(preview.Width) * size_t(preview.Height) * 4);
    const double scale = 1.0 / (double(step) * double(step));
    tbb::parallel_for(int32_t(0), preview.Height, [&](int32_t row) {
        uint8_t* out = preview.Bgra.data() + size_t(row) * size_t(preview.Width) * 4;
        for (int32_t column = 0; column < preview.Width; ++column) {
            double sum[3] = {0, 0, 0};
            for (int32_t dy = 0; dy < step; ++dy) {
                const uchar* in = picture.constScanLine(row * step + dy) + size_t(column) * size_t(step) * 4;
                for (int32_t dx = 0; dx < step; ++dx, in += 4)
                    for (int c = 0; c < 3; ++c) sum[c] += in[c];
            }
            for (int c = 0; c < 3; ++c) {
                // The mean is on the 8-bit scale, while the curve was made from the 0..65535
                // luminance; hence the 257 before Map. All three channels share the one curve.
                const double mean = sum[c] * scale;
                // Red, green, blue in; blue, green, red out.
                out[2 - c] = curve ? engine::Stretch::Map(*curve, mean * 257.0) : uint8_t(std::nearbyint(mean));
            }
            out[3] = 255;
            out += 4;
        }
    });
    return preview;
}

}  // namespace halvora::app
