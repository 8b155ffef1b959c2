#pragma once
// The picture cards of the library pages: one stored mosaic recipe (MosaicCard) and one stored
// stack (RecentStackCard). Every text is fixed when the card is made; only the thumbnail (and a
// stack card's tick) changes, once its picture has been decoded in the background.
#include <QColor>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <filesystem>

#include "projects/MosaicRecipes.h"
#include "shell/ObservableObject.h"
#include "stores/StackStore.h"
#include "app/stacking/StoredStacks.h"
#include "viewmodels/OpenableStack.h"

namespace halvora::app::views {

class MosaicCard : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Cards are made from stored mosaics.")
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Subtitle READ Subtitle CONSTANT)
    Q_PROPERTY(QString Badge READ Badge CONSTANT)
    Q_PROPERTY(bool HasMissing READ HasMissing CONSTANT)
    Q_PROPERTY(QString Tip READ Tip CONSTANT)
    Q_PROPERTY(QStringList Panels READ Panels CONSTANT)
    Q_PROPERTY(QImage Thumbnail READ Thumbnail WRITE SetThumbnail NOTIFY ThumbnailChanged)

public:
    explicit MosaicCard(MosaicRecipe recipe, QObject* parent = nullptr);

    const MosaicRecipe& Recipe() const { return recipe_; }
    QString Title() const;
    QString Subtitle() const { return subtitle_; }
    QString Badge() const { return badge_; }
    bool HasMissing() const { return hasMissing_; }
    QString Tip() const { return tip_; }
    QStringList Panels() const;
    QImage Thumbnail() const { return thumbnail_; }
    void SetThumbnail(const QImage& value);

    // Decodes the recipe's preview on a library worker; a missing or broken preview leaves the card
    // without a thumbnail.
    QFuture<void> LoadThumbnailAsync();

signals:
    void ThumbnailChanged();

private:
    MosaicRecipe recipe_;
    QString subtitle_, badge_, tip_;
    bool hasMissing_ = false;
    QImage thumbnail_;
};

// The library's stack cards tell saved from temporary; the rail's tell colour pictures apart and
// invite ticking; the start page's name the frame set or the palette and invite opening.
enum class StackCardUse { Library, Rail, Start };

class RecentStackCard : public ObservableObject, public OpenableStack {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Cards are made from stored stacks.")
    Q_PROPERTY(QString Target READ Target CONSTANT)
    Q_PROPERTY(QString Filter READ Filter CONSTANT)
    Q_PROPERTY(QColor FilterBrush READ FilterBrush CONSTANT)
    Q_PROPERTY(bool HasFilter READ HasFilter CONSTANT)
    Q_PROPERTY(QString Subtitle READ Subtitle CONSTANT)
    Q_PROPERTY(QString Badge READ Badge CONSTANT)
    Q_PROPERTY(QString Tip READ Tip CONSTANT)
    Q_PROPERTY(QString Path READ Path CONSTANT)
    Q_PROPERTY(bool IsSaved READ IsSaved CONSTANT)
    Q_PROPERTY(QImage Thumbnail READ Thumbnail WRITE SetThumbnail NOTIFY ThumbnailChanged)
    Q_PROPERTY(bool Ticked READ Ticked WRITE SetTicked NOTIFY TickedChanged)

public:
    static constexpr int kThumbnailWidth = 380;

    RecentStackCard(StackEntry entry, const StackEntryFacts& facts, QObject* parent = nullptr,
                    StackCardUse use = StackCardUse::Library);

    const StackEntry& Entry() const override { return entry_; }
    QString Target() const override { return target_; }
    QString Filter() const override { return filter_; }
    QColor FilterBrush() const;
    bool HasFilter() const { return !filter_.trimmed().isEmpty(); }
    QString Subtitle() const { return subtitle_; }
    QString Badge() const { return badge_; }
    QString Tip() const { return tip_; }
    QString Path() const;
    bool IsSaved() const { return entry_.Kept; }
    // What the search looks in: target, filter, details and the file's name, kept apart by U+001F so
    // a word never matches across two of them.
    QString SearchText() const { return searchText_; }
    QImage Thumbnail() const { return thumbnail_; }
    void SetThumbnail(const QImage& value);
    bool Ticked() const { return ticked_; }
    void SetTicked(bool value);

    // The cached preview's file: "stack-previews" in the local data folder, named by the first 20
    // upper-case hex digits of the SHA-1 of the path, "|" and the creation ticks, so a stack made
    // again gets a new one.
    static std::filesystem::path CachePath(const StackEntry& entry);
    // The cached preview, else a preview rendered from the stack file and cached; a null image when
    // the stack file is gone or cannot be read.
    static QImage LoadOrRenderThumbnail(const StackEntry& entry);
    QFuture<void> LoadThumbnailAsync();

signals:
    void ThumbnailChanged();
    void TickedChanged();

private:
    StackEntry entry_;
    QString target_, filter_, subtitle_, badge_, tip_, searchText_;
    QImage thumbnail_;
    bool ticked_ = false;
};

// At most two stack thumbnails are decoded or rendered at once, whatever the page.
QFuture<QImage> LoadLibraryThumbnail(std::function<QImage()> load);

}  // namespace halvora::app::views
