/*
 * Turns saved mosaic recipes and stack entries into cards for the library pages. Each constructor
 * works out the card's texts once from its recipe or entry, so later calls only read them. The
 * preview comes separately: a load runs on a worker with copied values, and its continuation hands
 * the picture to SetThumbnail, which raises the change. Stack previews go through a two-slot pool
 * and a PNG cache on disk, while mosaic previews are only decoded from their file.
 */
#include "views/LibraryCards.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <system_error>

#include <unistd.h>

#include "base/SyncPaths.h"
#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/InputFile.h"
#include "projects/ProjectCard.h"
#include "shell/FilterColours.h"
#include "app/stacking/StackListItems.h"
#include "shell/UiContinuation.h"
#include "shell/WorkerPools.h"

namespace halvora::app::views {
namespace fs = std::filesystem;

namespace {

QString LibraryCardText(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Adds an "s" for every number but 1, so 0 gives "0 panels" and 1 gives "1 panel".
QString Plural(qsizetype n, const char* word) {
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

// Runs load on a worker thread, so it must own what it uses and not touch the card. Callers see a
// failure as a null image, never as an exception.
QFuture<QImage> LoadLibraryThumbnail(std::function<QImage()> load) {
    // Thumbnails are read from disk or rendered from whole stacks: two at a time keeps the disk and
    // the memory calm while a page of cards fills.
    return QtConcurrent::run(&WorkerPools::Named("thumbnails", 2), [load = std::move(load)] {
        try {
            return load();
        } catch (...) {
            // A preview that cannot be made leaves its card with the placeholder.
            return QImage();
        }
    });
}

// ---- MosaicCard ----

MosaicCard::MosaicCard(MosaicRecipe recipe, QObject* parent) : ObservableObject(parent), recipe_(std::move(recipe)) {
    const std::vector<std::string> missing = recipe_.MissingPanels();
    hasMissing_ = !missing.empty();
    // With one of four panels gone the badge reads "1 panel missing"; with all present it reads "4
    // panels".
    badge_ = hasMissing_ ? Plural(qsizetype(missing.size()), "panel") + QStringLiteral(" missing")
                         : QString::number(recipe_.Panels.size()) + QStringLiteral(" panels");
    // A recipe without a width shows only its saved time.
    if (recipe_.Width > 0)
        subtitle_ = QString::number(recipe_.Width) + QStringLiteral(" × ") + QString::number(recipe_.Height) +
                    QStringLiteral(" · ");
    // The C locale keeps month names English, like the rest of the card's text, whatever the
    // system language.
    subtitle_ += QLocale::c().toString(ProjectCard::ToDateTime(recipe_.Saved), QStringLiteral("d MMM yyyy HH:mm"));
    tip_ = LibraryCardText(recipe_.Title) + QLatin1Char('\n') + LibraryCardText(recipe_.Options.Describe());
    for (const std::string& panel : recipe_.Panels) {
        const bool gone = std::find(missing.begin(), missing.end(), panel) != missing.end();
        tip_ += (gone ? QStringLiteral("\n  missing: ") : QStringLiteral("\n  ")) + LibraryCardText(panel);
    }
    tip_ += QStringLiteral("\n\nClick to open it in the Mosaic Stitcher and stitch it again.");
}

QString MosaicCard::Title() const { return LibraryCardText(recipe_.Title); }

QStringList MosaicCard::Panels() const {
    QStringList out;
    for (const std::string& p : recipe_.Panels) out.push_back(LibraryCardText(p));
    return out;
}

void MosaicCard::SetThumbnail(const QImage& value) {
    // The cache key tells whether both share the same pixel data, without comparing pixels. Equal
    // pictures decoded twice have different keys and still raise the change; null over null does
    // not.
    if (value.cacheKey() == thumbnail_.cacheKey()) return;
    thumbnail_ = value;
    Raise(Note<MosaicCard>{"Thumbnail", &MosaicCard::ThumbnailChanged});
}

QFuture<void> MosaicCard::LoadThumbnailAsync() {
    const QString path = LibraryCardText(MosaicRecipes::PreviewOf(recipe_.Id).string());
    // The card may be deleted while the file is read. The worker holds only the path, and the
    // continuation checks this pointer before using the card.
    QPointer<MosaicCard> self(this);
    // Recipe previews are small files: they do not wait for the stack thumbnails' two slots.
    return ThenOnUi(
        QtConcurrent::run([path] { return QFile::exists(path) ? ProjectCard::DecodeThumbnail(path) : QImage(); }),
        this, [self](const QImage& image) {
            if (self && !image.isNull()) self->SetThumbnail(image);
        });
}

// ---- RecentStackCard ----

RecentStackCard::RecentStackCard(StackEntry entry, const StackEntryFacts& facts, QObject* parent, StackCardUse use)
    : ObservableObject(parent), entry_(std::move(entry)) {
    const bool rail = use == StackCardUse::Rail;
    target_ = facts.Target.empty() ? QStringLiteral("Stack") : LibraryCardText(facts.Target);
    filter_ = LibraryCardText(facts.Filter);
    // Start cards get their own texts and return early; the code after this block serves the rail
    // and the remaining use.
    if (use == StackCardUse::Start) {
        const QString date = !facts.Night.empty() ? LibraryCardText(facts.Night)
                                                  : QLocale::c().toString(ProjectCard::ToDateTime(entry_.Created),
                                                                          QStringLiteral("d MMM HH:mm"));
        QStringList parts{filter_, QString::number(entry_.Frames) + QStringLiteral(" frames"), date};
        // Empty parts are dropped so that no separator stands alone: without a filter the line
        // begins with the frame count.
        parts.removeAll(QString());
        subtitle_ = parts.join(QStringLiteral(" · "));
        // The first match wins: a colour picture shows its filter text or "Color" even when it is
        // also kept, and a kept stack shows "Saved" whatever its set. The clamp keeps an
        // out-of-range set number inside the table by taking the nearest entry.
        if (facts.IsColour) badge_ = filter_.trimmed().isEmpty() ? QStringLiteral("Color") : filter_;
        else if (entry_.Kept) badge_ = QStringLiteral("Saved");
        else if (facts.Set == StackSets::kGood) badge_ = QStringLiteral("Good");
        else badge_ = QString::fromUtf8(StackSets::Of(std::clamp(facts.Set, 0, StackSets::kCount - 1)).Display);
        // Drops the caption from kKeyPart on. Where that is not found, find returns npos and
        // substr keeps the whole caption.
        const std::string caption = entry_.Caption.substr(0, entry_.Caption.find(kKeyPart));
        tip_ = target_ + (filter_.trimmed().isEmpty() ? QString() : QStringLiteral(" · ") + filter_) + QLatin1Char('\n') +
               LibraryCardText(caption) + QStringLiteral("\nClick to open and annotate this ") +
               (facts.IsColour ? QStringLiteral("color picture") : QStringLiteral("stack")) + QLatin1Char('.');
        // The control character between the fields keeps them apart for a search: target "M31" and
        // filter "Ha" do not run together as "M31Ha".
        searchText_ = QStringList{target_, filter_, subtitle_, QFileInfo(Path()).fileName()}.join(QChar(0x1F));
        return;
    }
    // Changes the filter itself, so the search text and FilterBrush see "Color" too. A rail card
    // keeps its blank filter and says it in the subtitle and badge.
    if (!rail && facts.IsColour && filter_.trimmed().isEmpty()) filter_ = QStringLiteral("Color");
    QStringList parts;
    parts.push_back(QString::number(entry_.Frames) + QStringLiteral(" frames"));
    parts.push_back(!facts.Night.empty() ? LibraryCardText(facts.Night)
                                         : QLocale::c().toString(ProjectCard::ToDateTime(entry_.Created),
                                                                 QStringLiteral("d MMM yyyy")));
    // A good set goes unnamed as the ordinary case; only other sets add their name. Off the rail a
    // colour picture adds nothing here.
    if (rail && facts.IsColour) parts.push_back(QStringLiteral("color"));
    else if (!facts.IsColour && facts.Set != StackSets::kGood)
        parts.push_back(QString::fromUtf8(StackSets::Of(std::clamp(facts.Set, 0, StackSets::kCount - 1)).Display));
    parts.removeAll(QString());
    subtitle_ = parts.join(QStringLiteral(" · "));
    if (rail) {
        badge_ = facts.IsColour ? QStringLiteral("Color") : QString();
        tip_ = Path() + QStringLiteral("\nClick to show it; tick stacks of one target to make a color picture of them.");
    } else {
        badge_ = IsSaved() ? QStringLiteral("Saved") : QStringLiteral("Temporary");
        const std::string caption = entry_.Caption.substr(0, entry_.Caption.find(kKeyPart));
        tip_ = Path() + QLatin1Char('\n') + LibraryCardText(caption) +
               QStringLiteral("\n\nClick to show it; right-click to open it in the editor or show its folder.");
    }
    searchText_ = QStringList{target_, filter_, subtitle_, QFileInfo(Path()).fileName()}.join(QChar(0x1F));
}

QColor RecentStackCard::FilterBrush() const { return FilterColours::Brush(filter_.toStdString()); }

QString RecentStackCard::Path() const { return LibraryCardText(entry_.Path); }

void RecentStackCard::SetThumbnail(const QImage& value) {
    if (value.cacheKey() == thumbnail_.cacheKey()) return;
    thumbnail_ = value;
    Raise(Note<RecentStackCard>{"Thumbnail", &RecentStackCard::ThumbnailChanged});
}

void RecentStackCard::SetTicked(bool value) {
    SetProperty(ticked_, value, Note<RecentStackCard>{"Ticked", &RecentStackCard::TickedChanged});
}

// The creation ticks are part of the key, so a stack made again at the same path gets a new
// preview file instead of the old picture. The hash turns a path of any length or characters into
// a 20-digit file name.
fs::path RecentStackCard::CachePath(const StackEntry& entry) {
    const QByteArray key = QByteArray::fromStdString(entry.Path) + '|' + QByteArray::number(qint64(entry.Created.Ticks));
    const QByteArray hex = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().toUpper().left(20);
    return SyncPaths::LocalDirectory() / "stack-previews" / (hex.toStdString() + ".png");
}

// Works from the entry alone, so it can run off the card's thread. A cached preview is decoded and
// returned at once; otherwise the stack is rendered and the result stored for the next load.
QImage RecentStackCard::LoadOrRenderThumbnail(const StackEntry& entry) {
    const fs::path cache = CachePath(entry);
    std::error_code ec;
    // With the error code, exists does not throw: a path that cannot be checked counts as absent
    // and the stack is rendered.
    if (fs::exists(cache, ec)) return ProjectCard::DecodeAtWidth(LibraryCardText(cache.string()), kThumbnailWidth);
    // The stack's own preview (its sky, colour gains and no-coverage edges), as the viewer shows it.
    const QImage picture = RecentStackThumbnailAtWidth(entry.Path, kThumbnailWidth);
    // A failed render is not cached, so the next load tries again.
    if (picture.isNull()) return {};
    // Written beside its final name and moved over it, so a half-written preview is never read.
    fs::create_directories(cache.parent_path(), ec);
    // Encoding in memory first means a failed PNG encode never creates a cache file.
    QByteArray png;
    QBuffer buffer(&png);
    // ec now holds the result of create_directories, which is no error when the folder already
    // exists. Without a folder the picture is still returned, just not kept.
    if (!ec && buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG")) {
        try {
            engine::core::AtomicFile file(cache, engine::core::TempNaming::Part, engine::core::Durability::Scratch);
            file.Write(png.constData(), size_t(png.size()));
            file.Commit();
        } catch (const engine::Error&) {
            // a thumbnail that cannot be kept is rendered again next time
        }
    }
    return picture;
}

QFuture<void> RecentStackCard::LoadThumbnailAsync() {
    QPointer<RecentStackCard> self(this);
    // The entry is copied into the task because the card may be gone before a pool slot is free.
    return ThenOnUi(LoadLibraryThumbnail([entry = entry_] { return LoadOrRenderThumbnail(entry); }),
        this, [self](const QImage& image) {
            // A null image leaves the present thumbnail or placeholder in place.
            if (self && !image.isNull()) self->SetThumbnail(image);
        });
}

}  // namespace halvora::app::views
