/*
 * Loads a logo file, works out where it goes relative to the picture and its bottom margin, and
 * paints it resampled to its final pixel size. DrawLogo runs these steps in order: LogoImage
 * decodes or finds the cached image, LogoRect places it in frame coordinates, and the painter's
 * transform turns that into device pixels. The decoded images are the only shared state, kept for
 * the life of the process behind a mutex.
 */
#include "framing/MitchellResample.h"
#include "framing/PictureFrame.h"

#include "core/Rounding.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace orvella::framing {

namespace {

// 100-nanosecond ticks from 1 January of year 1 to the Unix epoch.
constexpr qint64 kTicksAtUnixEpoch = 621355968000000000LL;

} // namespace

std::optional<QImage> PictureFrame::LogoImage(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile()) return std::nullopt;
    // The modification time is part of the key, so a logo file saved again is decoded afresh under
    // a new key.
    const qint64 ticks = info.lastModified().toMSecsSinceEpoch() * 10000 + kTicksAtUnixEpoch;
    const QString key = path + QLatin1Char('|') + QString::number(ticks);

    static std::mutex guard;
    static QHash<QString, std::optional<QImage>> cache;
    {
        const std::lock_guard lock(guard);
        const auto found = cache.constFind(key);
        // A file that could not be decoded is cached as nullopt too, so it is not read again until
        // its time changes.
        if (found != cache.constEnd()) return *found;
    }
    // Decoding happens outside the lock so a slow file doesn't hold up other threads. Two threads
    // may decode the same file; the later insert just replaces the entry.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    std::optional<QImage> result;
    if (!image.isNull()) result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::lock_guard lock(guard);
    return *cache.insert(key, result);
}

QRectF PictureFrame::LogoRect(const FrameLogo& logo, QSize image, const Layout& layout, const QRectF& P)
{
    const double u = layout.Unit;
    const double p = 2.5 * u;
    const double B = layout.Margins.Bottom;
    // Size counts units along the longer side: an 800 × 400 logo with Size 10 and u = 12 becomes
    // 120 × 60. The division needs a non-empty image, which DrawLogo checks first.
    const double scale = std::clamp(logo.Size, 1.0, 50.0) * u / std::max(image.width(), image.height());
    double gw = image.width() * scale;
    double gh = image.height() * scale;
    LogoPlace place = logo.Place;
    if (place == LogoPlace::FrameBelowRight || place == LogoPlace::FrameBelowLeft) {
        // A bottom margin thinner than the padding has no room for a logo, so it moves to the same
        // side inside the picture.
        if (B < p) {
            place = place == LogoPlace::FrameBelowRight ? LogoPlace::BottomRight : LogoPlace::BottomLeft;
        } else if (gh > 0.7 * B) {
            // The width must be scaled first, while gh still holds the old height. With B = 100, a
            // 200 × 120 logo becomes about 116.7 × 70.
            gw *= 0.7 * B / gh;
            gh = 0.7 * B;
        }
    }
    // Starts from the bottom right corner, which the default case keeps; the other cases override
    // what differs.
    double x = P.right() - p - gw;
    double y = P.bottom() - p - gh;
    switch (place) {
    case LogoPlace::BottomLeft: x = P.left() + p; break;
    case LogoPlace::TopRight: y = P.top() + p; break;
    case LogoPlace::TopLeft:
        x = P.left() + p;
        y = P.top() + p;
        break;
    case LogoPlace::FrameBelowRight:
        x = P.right() - gw;
        y = P.bottom() + (B - gh) / 2;
        break;
    case LogoPlace::FrameBelowLeft:
        x = P.left();
        y = P.bottom() + (B - gh) / 2;
        break;
    default: break;
    }
    return QRectF(x, y, gw, gh);
}

void PictureFrame::DrawLogo(QPainter& canvas, const FrameLogo& logo, const Layout& layout, const QRectF& picture)
{
    const auto image = LogoImage(logo.Path);
    if (!image || image->width() < 1 || image->height() < 1) return;
    const QRectF target = LogoRect(logo, image->size(), layout, picture);
    // Resampled with the Mitchell cubic to the size it covers on the device, then placed 1:1.
    const QRectF device = canvas.transform().mapRect(target);
    const int dw = std::max(1, static_cast<int>(std::lround(device.width())));
    const int dh = std::max(1, static_cast<int>(std::lround(device.height())));
    const QImage scaled = ResampleMitchell(*image, dw, dh);
    canvas.save();
    // The target is already in device pixels, so the canvas transform must not be applied a second
    // time.
    canvas.resetTransform();
    canvas.setOpacity(halvora::engine::core::RoundHalfEven(std::clamp(logo.Opacity, 0.0, 1.0) * 255) / 255.0);
    canvas.drawImage(QRectF(device.topLeft(), QSizeF(dw, dh)), scaled);
    canvas.restore();
}

} // namespace orvella::framing
