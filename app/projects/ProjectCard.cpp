/*
 * Presents one saved project's listing entry as the texts and thumbnail of a card. The constructor
 * resolves the input paths once, so SizeText keeps counting the files found then, while the texts
 * are put together from the held entry at each read. LoadThumbnailAsync has a worker decode the
 * preview and passes the image to SetThumbnail back on the card's thread.
 */
#include "projects/ProjectCard.h"
#include "shell/UiContinuation.h"

#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include <unistd.h>

#include "core/Error.h"
#include "core/InputFile.h"

namespace halvora::app {

namespace {
constexpr int64_t kTicksPerDay = 864'000'000'000;
constexpr int64_t kJulianDayOfYearOne = 1721426;  // 0001-01-01 of the proleptic Gregorian calendar
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

ProjectCard::ProjectCard(ProjectInfo info, QObject* parent) : ObservableObject(parent), info_(std::move(info)) {
    for (const auto& p : ProjectStore::InputPaths(info_.Folder, info_.Data)) inputs_.push_back(FromUtf8(p.string()));
}

QString ProjectCard::Folder() const { return FromUtf8(info_.Folder.string()); }
QString ProjectCard::Name() const { return FromUtf8(info_.Data.Name); }
bool ProjectCard::IsMosaic() const { return info_.Data.Kind == "mosaic"; }

QString ProjectCard::Badge() const {
    if (IsMosaic()) return QStringLiteral("Mosaic");
    return info_.Data.HasStars ? QStringLiteral("Starless + stars") : QStringLiteral("Picture");
}

QString ProjectCard::Subtitle() const { return FromUtf8(info_.Data.Title); }

// Ticks are 100 ns steps from 0001-01-01, so 900'000'000'000 is day 1 with 36'000'000'000 left
// over, or 3'600'000 ms: 0001-01-02 01:00. Digits below a millisecond are dropped, and the stored
// offset is not applied: the wall-clock time stays as saved.
QDateTime ProjectCard::ToDateTime(const DateTime& t) {
    const int64_t day = t.Ticks / kTicksPerDay;
    const int64_t msecs = (t.Ticks % kTicksPerDay) / 10'000;
    return QDateTime(QDate::fromJulianDay(kJulianDayOfYearOne + day), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

QString ProjectCard::SavedText() const {
    if (info_.Data.Saved.Ticks == 0) return {};
    return QStringLiteral("Saved ") + QLocale().toString(ToDateTime(info_.Data.Saved), QStringLiteral("MMM d, yyyy HH:mm"));
}

QString ProjectCard::Size(int64_t bytes, const QLocale& locale) {
    constexpr int64_t kGiB = 1073741824, kMiB = 1048576;
    // Whole division, so 1.9 MiB reads "1 MB"; the lower bound of 1 keeps tiny or empty projects
    // from showing "0 MB". 1610612736 bytes take the other way and give 1.5.
    if (bytes < kGiB) return QString::number(std::max<int64_t>(1, bytes / kMiB)) + QStringLiteral(" MB");
    // "0.0" rounds half away from zero.
    const double tenths = std::round(double(bytes) / double(kGiB) * 10.0) / 10.0;
    return locale.toString(tenths, 'f', 1) + QStringLiteral(" GB");
}

QString ProjectCard::SizeText() const {
    const qsizetype n = inputs_.size();
    return Size(info_.Bytes) + QStringLiteral(" · ") + QString::number(n) +
           (IsMosaic() ? QStringLiteral(" panel") : QStringLiteral(" stack")) + (n == 1 ? QString() : QStringLiteral("s"));
}

QString ProjectCard::Tip() const {
    return (Subtitle() + QLatin1Char('\n') + FromUtf8(info_.Data.Detail) + QLatin1Char('\n') + Folder()).trimmed();
}

void ProjectCard::SetThumbnail(const QImage& value) {
    SetProperty(thumbnail_, value, Note<ProjectCard>{"Thumbnail", &ProjectCard::ThumbnailChanged});
}

QImage ProjectCard::DecodeAtWidth(const QString& path, int width) {
    // Through a descriptor checked to be a regular file: a pipe named like a picture would hold
    // the reading thread for good.
    QFile file;
    try {
        const int fd = halvora::engine::core::OpenRegularFile(path.toStdString());
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return QImage();
        }
    } catch (const halvora::engine::Error&) {
        return QImage();
    }
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0) {
        // A 6000 x 4000 picture at width 480 gets height 320; a 10000 x 5 strip would round to 0,
        // hence the minimum of 1. The size has to be set before read().
        const int height = std::max(1, int(std::lround(double(size.height()) * width / size.width())));
        reader.setScaledSize(QSize(width, height));
    }
    reader.setQuality(100);
    return reader.read();
}

QImage ProjectCard::DecodeThumbnail(const QString& path) { return DecodeAtWidth(path, kThumbnailWidth); }

QFuture<void> ProjectCard::LoadThumbnailAsync() {
    if (!info_.Preview) return QtFuture::makeReadyFuture();
    const QString path = FromUtf8(info_.Preview->string());
    // The card may be destroyed while the worker runs, so the worker holds just a copy of the path
    // and the continuation checks this pointer first.
    QPointer<ProjectCard> self(this);
    return ThenOnUi(QtConcurrent::run([path] { return DecodeThumbnail(path); }), this, [self](const QImage& image) {
        if (self && !image.isNull()) self->SetThumbnail(image);
    });
}

}  // namespace halvora::app
