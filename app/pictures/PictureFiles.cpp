#include "pictures/PictureFiles.h"

#include <QFile>
#include <QImageReader>
#include <QString>

#include "core/Error.h"
#include "frames/FitsReader.h"

namespace halvora::app {

namespace {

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
    for (int32_t y = 0; y < height; ++y) {
        const uchar* row = picture.constScanLine(y);
        const size_t target = size_t(height - 1 - y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const int r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2];
            image.Pixels[target + size_t(x)] = float(((r + g + b) * 257 + 1) / 3);
            if (colour) {
                planes[0][target + size_t(x)] = float(r * 257);
                planes[1][target + size_t(x)] = float(g * 257);
                planes[2][target + size_t(x)] = float(b * 257);
            }
        }
    }
    if (colour) image.Planes = std::move(planes);
    return image;
}

}  // namespace

void PictureFiles::Install() {
    static const engine::FitsReader::Decoder luminance = &PictureFiles::LoadLuminance;
    static const engine::FitsReader::Decoder colour = &PictureFiles::LoadColour;
    engine::FitsReader::PictureDecoder = luminance;
    engine::FitsReader::ColourPictureDecoder = colour;
}

bool PictureFiles::IsPicture(const std::filesystem::path& path) { return engine::FitsReader::IsPicture(path); }

QImage PictureFiles::Decode(const std::filesystem::path& path) {
    const QString name = QString::fromStdString(path.string());
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw engine::IoError("Could not open " + path.string() + " (" + file.errorString().toStdString() + ").");
    QImageReader reader(&file);
    reader.setAutoTransform(true);  // the stored orientation turns the picture upright
    if (!reader.canRead()) throw engine::InvalidDataError("This is not a picture Orvella can decode.");
    QImage picture = reader.read();
    if (picture.isNull())
        throw engine::InvalidDataError("The picture could not be decoded (" + reader.errorString().toStdString() + ").");
    return picture.convertToFormat(QImage::Format_RGBA8888);
}

engine::FitsImage PictureFiles::LoadLuminance(const std::filesystem::path& path) { return Load(path, false); }

engine::FitsImage PictureFiles::LoadColour(const std::filesystem::path& path) { return Load(path, true); }

}  // namespace halvora::app
