/*
 * Holds the rows of the mosaic pages: targets to pick, panels to stitch, and the list model that
 * shows them in QML. The items turn engine data into display texts on each read and announce
 * changes through their own signals. The list exposes each row as one object, so a change inside
 * an item needs no signal from the list, only insertions, removals and resets do.
 */
#include "app/mosaic/MosaicItems.h"

#include <cmath>
#include <filesystem>

#include "core/NumberFormat.h"

namespace halvora::app {

namespace {

QString Formatted(double value, const char* pattern) {
    return QString::fromStdString(engine::core::NumberFormat::Format(value, pattern));
}

}  // namespace

MosaicTargetPickerItem::MosaicTargetPickerItem(MosaicSourceChoice choice, bool alreadyAdded, QObject* parent)
    : ObservableObject(parent), choice_(std::move(choice)), alreadyAdded_(alreadyAdded) {}

void MosaicTargetPickerItem::SetIsSelected(bool value) {
    SetProperty(isSelected_, value, Note<MosaicTargetPickerItem>{"IsSelected", &MosaicTargetPickerItem::IsSelectedChanged});
}

void MosaicTargetPickerItem::SetAlreadyAdded(bool value) {
    SetProperty(alreadyAdded_, value,
                Note<MosaicTargetPickerItem>{"AlreadyAdded", &MosaicTargetPickerItem::AlreadyAddedChanged});
}

// "Added" takes the place of the choice's own badge for as long as the target is in the mosaic.
QString MosaicTargetPickerItem::Badge() const {
    return alreadyAdded_ ? QStringLiteral("Added") : QString::fromStdString(choice_.Badge);
}

MosaicPanelItem::MosaicPanelItem(PanelPtr panel, int index, std::optional<QString> sourceId,
                                 std::optional<QString> targetName, std::optional<MosaicSourceChoice> source,
                                 QObject* parent)
    : ObservableObject(parent),
      panel_(std::move(panel)),
      index_(index),
      sourceId_(std::move(sourceId)),
      targetName_(std::move(targetName)),
      source_(std::move(source)) {}

void MosaicPanelItem::SetIsHighlighted(bool value) {
    SetProperty(isHighlighted_, value, Note<MosaicPanelItem>{"IsHighlighted", &MosaicPanelItem::IsHighlightedChanged});
}

// HasDistanceNote is listed as a dependent so that bindings to it are told along with the note
// itself; the noise note works the same way.
void MosaicPanelItem::SetDistanceNote(const QString& value) {
    SetProperty(distanceNote_, value, Note<MosaicPanelItem>{"DistanceNote", &MosaicPanelItem::DistanceNoteChanged},
                {.Dependents = {{"HasDistanceNote", &MosaicPanelItem::HasDistanceNoteChanged}}});
}

void MosaicPanelItem::SetNoiseNote(const QString& value) {
    SetProperty(noiseNote_, value, Note<MosaicPanelItem>{"NoiseNote", &MosaicPanelItem::NoiseNoteChanged},
                {.Dependents = {{"HasNoiseNote", &MosaicPanelItem::HasNoiseNoteChanged}}});
}

QString MosaicPanelItem::Title() const { return panel_ ? QString::fromStdString(panel_->Name) : QString(); }

// A source takes precedence over the panel's path: such a panel is still to be stacked, so its
// subtitle is shown in place of a file name.
QString MosaicPanelItem::FileName() const {
    if (source_) return QString::fromStdString(source_->Subtitle) + QStringLiteral(" · will stack on stitch");
    if (!panel_) return QString();
    return QString::fromStdString(std::filesystem::path(panel_->Path).filename().string());
}

// The text begins with its own separator so that SizeText can append it directly, and no frames
// leave nothing behind. 120 frames with 9000 seconds give " · 120 frames · 2h 30m".
QString MosaicPanelItem::FramesTextOf(int32_t frames, double exposureSeconds) {
    if (frames <= 0) return QString();
    QString text = QStringLiteral(" · ") + QString::number(frames) + QStringLiteral(" frame");
    if (frames != 1) text += QStringLiteral("s");
    if (exposureSeconds > 0) {
        if (exposureSeconds >= 3600) {
            // Hours and minutes are both cut down, not rounded: 7199 seconds read "1h 59m".
            const int64_t hours = int64_t(std::floor(exposureSeconds / 3600));
            const double minutes = std::floor((exposureSeconds - double(hours) * 3600) / 60);
            text += QStringLiteral(" · ") + QString::number(hours) + QStringLiteral("h ") + Formatted(minutes, "00") +
                    QStringLiteral("m");
        } else {
            // Halves go to the even neighbour: 2.5 minutes read "2 min".
            const double minutes = std::max(1.0, std::nearbyint(exposureSeconds / 60));
            text += QStringLiteral(" · ") + QString::number(int64_t(minutes)) + QStringLiteral(" min");
        }
    }
    return text;
}

QString MosaicPanelItem::FramesText() const {
    return panel_ ? FramesTextOf(panel_->FrameCount, panel_->ExposureSeconds) : QString();
}

// Three channels read as RGB and any other count as Mono, for example "4000×3000 px · RGB · 120
// frames · 2h 30m".
QString MosaicPanelItem::SizeText() const {
    if (!panel_) return QString();
    return QString::number(panel_->Width) + QStringLiteral("×") + QString::number(panel_->Height) +
           QStringLiteral(" px · ") + (panel_->Channels == 3 ? QStringLiteral("RGB") : QStringLiteral("Mono")) +
           FramesText();
}

QString MosaicPanelItem::SolveBadge() const {
    if (!panel_) return QString();
    // The plate is dereferenced on the strength of this test, so HasSkyPosition may be true only
    // when a plate is set. The declination pattern writes the sign both ways, so 41.27 reads
    // "+41.27".
    if (panel_->HasSkyPosition()) {
        const auto& plate = *panel_->Plate;
        return QStringLiteral("RA ") + Formatted(plate.RaDeg, "0.00") + QStringLiteral("° Dec ") +
               Formatted(plate.DecDeg, "+0.00;-0.00") + QStringLiteral("° (") +
               Formatted(plate.PixelScaleArcsec, "0.00") + QStringLiteral("″/px)");
    }
    const QString stars = QString::number(panel_->Stars.size()) + QStringLiteral(" stars");
    // A panel with a WCS but no sky position gets here, hence the note that its stars placed it.
    return panel_->HasWcs() ? stars + QStringLiteral(" · placed by their stars") : stars;
}

// These values have no setter here to announce them; call this after the panel's data has changed
// so that bindings read them again.
void MosaicPanelItem::Refresh() {
    Raise(Note<MosaicPanelItem>{"Number", &MosaicPanelItem::NumberChanged});
    Raise(Note<MosaicPanelItem>{"Title", &MosaicPanelItem::TitleChanged});
    Raise(Note<MosaicPanelItem>{"FileName", &MosaicPanelItem::FileNameChanged});
    Raise(Note<MosaicPanelItem>{"SizeText", &MosaicPanelItem::SizeTextChanged});
    Raise(Note<MosaicPanelItem>{"SolveBadge", &MosaicPanelItem::SolveBadgeChanged});
}

QVariant MosaicItemList::data(const QModelIndex& index, int role) const {
    // Rows out of range and roles other than the single "item" role give an empty variant.
    if (!index.isValid() || index.row() < 0 || index.row() >= items_.size() || role != Qt::UserRole) return {};
    return QVariant::fromValue(items_[index.row()].data());
}

QHash<int, QByteArray> MosaicItemList::roleNames() const { return {{Qt::UserRole, "item"}}; }

// Compares addresses, not contents. The -1 for an absent item can go straight to RemoveAt, which
// ignores it.
int MosaicItemList::IndexOf(const QObject* item) const {
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].data() == item) return i;
    return -1;
}

void MosaicItemList::Append(QObject* item) {
    // The row is announced before the list changes, as Qt's models require: with 3 items the new
    // one is row 3. The count signals follow endInsertRows, so listeners see the finished list.
    beginInsertRows({}, int(items_.size()), int(items_.size()));
    items_.push_back(item);
    endInsertRows();
    emit countChanged();
    emit changed();
}

void MosaicItemList::RemoveAt(int i) {
    if (i < 0 || i >= items_.size()) return;
    beginRemoveRows({}, i, i);
    items_.removeAt(i);
    endRemoveRows();
    emit countChanged();
    emit changed();
}

// A reset makes views rebuild all their rows and lose state such as the current item, so single
// changes go through Append and RemoveAt.
void MosaicItemList::Reset(const QList<QObject*>& items) {
    beginResetModel();
    items_.clear();
    for (QObject* o : items) items_.push_back(o);
    endResetModel();
    emit countChanged();
    emit changed();
}

}  // namespace halvora::app
