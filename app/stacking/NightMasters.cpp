/*
 * Builds the entries of the master lists, turns a chosen entry into a pick, and keeps the texts,
 * flags and actions of a night's row. Entries have no setters and are compared by value, so a
 * rebuilt list can keep the current choice. The row does no copying or searching itself: its owner
 * installs callbacks, and the invokable methods forward to them.
 */
#include "app/stacking/NightMasters.h"

namespace halvora::app {

MasterOption::MasterOption(QString path, QString display, bool automatic, QString shortText, QObject* parent)
    : QObject(parent), path_(std::move(path)), display_(std::move(display)), automatic_(automatic),
      short_(std::move(shortText)) {}

MasterOption* MasterOption::None(QObject* parent) {
    return new MasterOption(QString(), QStringLiteral("None"), false, QString(), parent);
}

// The full text names `what`, while the short text stays "Automatic". Since Same compares the
// display text too, automatic entries with a different `what` count as different choices.
MasterOption* MasterOption::AutomaticEntry(const QString& what, QObject* parent) {
    return new MasterOption(QString(), QStringLiteral("Automatic: ") + what, true, QStringLiteral("Automatic"), parent);
}

MasterOption* MasterOption::File(const QString& path, const QString& display, const QString& shortText,
                                 QObject* parent) {
    return new MasterOption(path, display, false, shortText, parent);
}

MasterPick MasterOption::Pick() const {
    MasterPick pick;
    pick.Automatic = automatic_;
    // The path is set only when it is not null, so "None" and the automatic entry both leave it
    // untouched and differ in the flag alone.
    if (!path_.isNull()) pick.Path = path_.toStdString();
    return pick;
}

bool MasterOption::Same(const MasterOption* a, const MasterOption* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    // QString's == treats null and empty as equal, so nullness is compared separately: a null
    // short text shows the display text, an empty one shows nothing.
    return a->path_ == b->path_ && a->path_.isNull() == b->path_.isNull() && a->display_ == b->display_ &&
           a->automatic_ == b->automatic_ && a->short_ == b->short_ && a->short_.isNull() == b->short_.isNull();
}

QVariantList MasterOption::ListOf(const QList<MasterOption*>& list) {
    QVariantList items;
    for (MasterOption* option : list) items.append(QVariant::fromValue(static_cast<QObject*>(option)));
    return items;
}

NightMastersRow::NightMastersRow(QString nightKey, QString label, QString detail, QObject* parent)
    : ObservableObject(parent), nightKey_(std::move(nightKey)), label_(std::move(label)), detail_(std::move(detail)) {}

void NightMastersRow::SetWarning(const QString& value) {
    // HasWarning is computed from this text and has its own signal, so it must be listed as a
    // dependent or bindings to it would go stale.
    SetProperty(warning_, value, Note<NightMastersRow>{"Warning", &NightMastersRow::WarningChanged},
                {.Dependents = {{"HasWarning", &NightMastersRow::HasWarningChanged}}});
}

void NightMastersRow::SetWarningShort(const QString& value) {
    SetProperty(warningShort_, value, Note<NightMastersRow>{"WarningShort", &NightMastersRow::WarningShortChanged});
}

void NightMastersRow::SetNote(const QString& value) {
    SetProperty(note_, value, Note<NightMastersRow>{"Note", &NightMastersRow::NoteChanged},
                {.Dependents = {{"HasNote", &NightMastersRow::HasNoteChanged}}});
}

void NightMastersRow::SetIsDone(bool value) {
    SetProperty(isDone_, value, Note<NightMastersRow>{"IsDone", &NightMastersRow::IsDoneChanged});
}

void NightMastersRow::SetIsFinding(bool value) {
    SetProperty(isFinding_, value, Note<NightMastersRow>{"IsFinding", &NightMastersRow::IsFindingChanged});
}

void NightMastersRow::SetCopyPrevious(std::function<void()> action) {
    // std::function has no comparison between two callables, so each call announces a change, even
    // when the same action is set again.
    copyPrevious_ = std::move(action);
    emit ActionsChanged();
}

void NightMastersRow::SetFindIn(FindAction action) {
    findIn_ = std::move(action);
    emit ActionsChanged();
}

void NightMastersRow::SetStartFolder(const QString& folder) {
    if (startFolder_ == folder) return;
    startFolder_ = folder;
    // The start folder shares this signal with CanCopyPrevious and CanFind, so bindings to all
    // three are read again.
    emit ActionsChanged();
}

void NightMastersRow::copyPrevious() {
    // Calling an empty std::function throws, hence the test before the call.
    if (copyPrevious_) copyPrevious_();
}

void NightMastersRow::findIn(const QString& folder) {
    if (findIn_ && !folder.isEmpty()) findIn_(folder);
}

}  // namespace halvora::app
