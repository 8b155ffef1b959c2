// The frame viewer's commands and the plain forms of its histogram and field map that QML binds.
#include <QVariantList>

#include "viewmodels/FrameViewer.h"

namespace halvora::app {

namespace {

// Takes any container that has size() and can be walked. Each count becomes one number in a list
// that QML reads as an array.
template <typename Counts>
QVariantList ToList(const Counts& counts) {
    QVariantList list;
    list.reserve(qsizetype(counts.size()));
    for (int32_t c : counts) list.append(c);
    return list;
}

// The command is built on the first request and kept in the slot, which owns it. Later calls
// return the same pointer and ignore the new action, so a binding holds one stable object.
Command* Make(std::unique_ptr<Command>& slot, std::function<void()> action) {
    if (!slot) slot = std::make_unique<Command>([action = std::move(action)](const QVariant&) { action(); });
    return slot.get();
}

}  // namespace

// A missing histogram gives an invalid QVariant, which QML sees as undefined.
QVariant FrameViewer::HistogramValue() const { return histogram_ ? QVariant::fromValue(histogram_) : QVariant(); }

// The file's values: none for a picture.
QVariant FrameViewer::HistogramRaw() const {
    if (!histogram_ || histogram_->IsPicture) return {};
    return ToList(histogram_->LinearCounts);
}

// Unlike the raw counts, these are also given for a picture.
QVariant FrameViewer::HistogramStretched() const { return histogram_ ? QVariant(ToList(histogram_->Counts)) : QVariant(); }

QVariant FrameViewer::HistogramChannels() const {
    if (!histogram_ || !histogram_->ChannelCounts) return {};
    QVariantList channels;
    // The QVariant wrapper keeps each channel as one nested list. Appending the bare list would
    // join all its counts into a single flat list.
    for (const auto& channel : *histogram_->ChannelCounts) channels.append(QVariant(ToList(channel)));
    return channels;
}

QVariant FrameViewer::FieldMapValue() const { return fieldMap_ ? QVariant::fromValue(fieldMap_) : QVariant(); }

Command* FrameViewer::ResetStretchCommand() { return Make(resetStretchCmd_, [this] { ResetStretch(); }); }
Command* FrameViewer::ToggleDisplayPanelCommand() { return Make(toggleDisplayPanelCmd_, [this] { ToggleDisplayPanel(); }); }
Command* FrameViewer::ToggleHeaderCommand() { return Make(toggleHeaderCmd_, [this] { ToggleHeader(); }); }
Command* FrameViewer::SetReferenceCommand() { return Make(setReferenceCmd_, [this] { SetReference(); }); }
Command* FrameViewer::ClearReferenceCommand() { return Make(clearReferenceCmd_, [this] { ClearReference(); }); }
Command* FrameViewer::ResetSkyStyleCommand() { return Make(resetSkyStyleCmd_, [this] { ResetSkyStyle(); }); }
Command* FrameViewer::ToggleSkyStyleCommand() { return Make(toggleSkyStyleCmd_, [this] { ToggleSkyStyle(); }); }

void FrameViewer::ResetSkyStyle() {
    // The flag stays up while the setters run and comes down before the single rebuild, which then
    // sees all the defaults together.
    buildingSkyStyle_ = true;
    SetSkyFont(QStringLiteral("Default"));
    SetSkyTextScale(1);
    SetSkyLabelBackground(0.6);
    for (SkyColourSetting* setting : skyColourSettings_) setting->SetSelectedIndex(0);
    buildingSkyStyle_ = false;
    RebuildSkyLook();
}

}  // namespace halvora::app
