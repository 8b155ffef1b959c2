/*
 * Turns a snapshot of stored stacks and ready colour pictures into the flat list of lines the
 * popup draws. The methods that change state end in Refill, which rebuilds the header and the
 * lines and emits Refilled, the one signal behind the QML properties. Lines carry indexes into
 * items_ and colours_, which QML hands back to ShowItem, RemoveItem and MakeColour, so an item
 * index holds only until the next removal. The stores themselves are reached through the callbacks
 * in actions_.
 */
#include "app/stacking/StacksMenuModel.h"

#include <QRegularExpression>
#include <QVariantMap>

namespace halvora::app::views {

namespace {

// The clamp keeps a set number outside 0 to 4 inside the name table: 7 reads as "Matched", -1 as
// "Good".
QString SetName(int set) { return QString::fromLatin1(StacksMenuModel::kSetNames[std::clamp(set, 0, 4)]); }

// Every word occurs in the text, case aside.
bool Matches(const QStringList& words, const QString& text) {
    for (const QString& w : words)
        if (!text.contains(w, Qt::CaseInsensitive)) return false;
    return true;
}

}  // namespace

StacksMenuModel::StacksMenuModel(std::vector<StackMenuItem> items, std::vector<ReadyColourPicture> colours,
                                 const QString& hereTarget, StacksMenuActions actions, QObject* parent)
    : QObject(parent), items_(std::move(items)), colours_(std::move(colours)), here_(hereTarget.trimmed()),
      actions_(std::move(actions)) {
    // Settled once for the popup's life, so the toggle stays on offer even after the last stack of
    // this target is removed. Without such a stack the list starts with all targets.
    hasHereStacks_ = !here_.isEmpty() && std::any_of(items_.begin(), items_.end(), [this](const auto& i) { return Here(i); });
    showAll_ = !hasHereStacks_;
    Refill();
}

// " m31 " and "M31" count as one target. With no target on screen nothing matches, not even a
// stack whose own target is empty.
bool StacksMenuModel::Here(const StackMenuItem& item) const {
    return !here_.isEmpty() && item.Target.trimmed().compare(here_, Qt::CaseInsensitive) == 0;
}

void StacksMenuModel::SetSearch(const QString& text) {
    if (text == search_) return;
    search_ = text;
    Refill();
}

// The search text is kept across the flip but filters only the list of all targets.
void StacksMenuModel::FlipShowAll() {
    showAll_ = !showAll_;
    Refill();
}

// An index outside the list, such as the default -1, is ignored, and so is an unset callback, as
// calling an empty std::function would throw.
void StacksMenuModel::ShowItem(int item) {
    if (item >= 0 && size_t(item) < items_.size() && actions_.Show) actions_.Show(items_[size_t(item)]);
}

void StacksMenuModel::RemoveItem(int item) {
    if (item < 0 || size_t(item) >= items_.size()) return;
    if (items_[size_t(item)].Kept) {
        // Nothing is removed yet. The key is kept rather than the index, since removing another
        // stack meanwhile shifts the indexes; a second request replaces the first.
        pendingDelete_ = items_[size_t(item)].Key;
    } else {
        // Copied first because erase destroys the element. Remove is called with the item already
        // out of items_, while lines_ still holds the old list until Refill.
        const StackMenuItem removed = items_[size_t(item)];
        items_.erase(items_.begin() + item);
        if (actions_.Remove) actions_.Remove(removed);
    }
    Refill();
}

void StacksMenuModel::ConfirmDelete() {
    if (!pendingDelete_) return;
    const QString key = *pendingDelete_;
    pendingDelete_.reset();
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.Key == key; });
    if (it != items_.end()) {
        const StackMenuItem removed = *it;
        items_.erase(it);
        if (actions_.Remove) actions_.Remove(removed);
    }
    Refill();
}

void StacksMenuModel::KeepFile() {
    pendingDelete_.reset();
    Refill();
}

void StacksMenuModel::MakeColour(int colour) {
    // The callback gets the position in the vector given to the constructor, so the receiver must
    // keep that same order.
    if (colour >= 0 && size_t(colour) < colours_.size() && actions_.MakeColour) actions_.MakeColour(colour);
}

void StacksMenuModel::Refill() {
    lines_.clear();
    QStringList words;
    if (showAll_)
        for (const QString& w : search_.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (!w.trimmed().isEmpty()) words.push_back(w.trimmed());

    std::vector<int> shown;
    for (size_t i = 0; i < items_.size(); ++i) {
        const StackMenuItem& item = items_[i];
        // The words may be spread over the two fields: "m31 ha" finds target "M31" with title "Ha
        // night".
        if ((showAll_ || Here(item)) && Matches(words, item.Target + QLatin1Char(' ') + item.Title)) shown.push_back(int(i));
    }
    // For all targets the count ignores the search: with 12 stacks and 3 found it still says 12.
    header_ = showAll_ ? QStringLiteral("ALL STACKS · ") + QString::number(items_.size())
                       : QStringLiteral("STACKS · ") + here_.toUpper() + QStringLiteral(" · ") + QString::number(shown.size());
    if (shown.empty()) {
        StacksMenuLine note;
        note.Text = items_.empty() ? QStringLiteral("No stacks yet.") : QStringLiteral("No stack matches.");
        lines_.push_back(std::move(note));
    }

    // Rows: the shown items grouped by session, groups in order of first appearance.
    std::vector<std::vector<int>> groups;
    // Session pointers are compared, so items of sessions A, B, A become the groups {0, 2} and
    // {1}. No group is ever empty, which makes group[0] valid below.
    for (int i : shown) {
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const std::vector<int>& grp) { return items_[size_t(grp[0])].Session == items_[size_t(i)].Session; });
        if (g == groups.end()) groups.push_back({i});
        else g->push_back(i);
    }
    // Unset until the first header, so a leading group with an empty target still gets its "(no
    // target)" line. Only the header before is compared: sessions of one target must come next to
    // each other to share one.
    std::optional<QString> lastHeader;
    for (const std::vector<int>& group : groups) {
        const StackMenuItem& first = items_[size_t(group[0])];
        if (showAll_ && (!lastHeader || *lastHeader != first.Target)) {
            lastHeader = first.Target;
            StacksMenuLine header;
            header.Type = StacksMenuLine::Kind::TargetHeader;
            header.Text = first.Target.isEmpty() ? QStringLiteral("(no target)") : first.Target;
            header.Detail = QString::number(std::count_if(shown.begin(), shown.end(),
                                                          [&](int i) { return items_[size_t(i)].Target == first.Target; }));
            lines_.push_back(std::move(header));
        }
        StacksMenuLine row;
        row.Type = StacksMenuLine::Kind::Row;
        row.Text = first.Title;
        row.LeftMargin = showAll_ ? 22 : 10;
        QStringList details;
        std::optional<double> rotation;
        for (int i : group) {
            const StackMenuItem& item = items_[size_t(i)];
            if (!item.Integration.isEmpty()) details.push_back(SetName(item.Set) + QLatin1Char(' ') + item.Integration);
            if (!rotation && item.RotationDeg) rotation = item.RotationDeg;
        }
        if (rotation) details.push_back(QStringLiteral("rotation ") + QString::number(*rotation, 'f', 1) + QStringLiteral("°"));
        row.Detail = details.join(QStringLiteral(" · "));
        // Toggles and Removals grow together in this loop: a removal text has no index of its own
        // and belongs to the toggle at the same position.
        for (int i : group) {
            const StackMenuItem& item = items_[size_t(i)];
            const QString name = SetName(item.Set);
            row.Toggles.push_back({(item.Kept ? QStringLiteral("★ ") : QString()) + name,
                                   item.Title + QStringLiteral(": ") + item.Detail + QStringLiteral("\nClick to show it."),
                                   item.Shown,
                                   item.Kept ? QStringLiteral("Remove and delete the saved file")
                                             : QStringLiteral("Remove this stack"),
                                   i});
            row.Removals.push_back(QStringLiteral("Remove the ") + name.toLower() + QStringLiteral(" stack") +
                                   (item.Kept ? QStringLiteral(" and its saved file") : QString()));
        }
        lines_.push_back(std::move(row));
        // The question goes directly under the row of the session that holds the waiting stack,
        // and is hidden along with that row.
        if (pendingDelete_) {
            const auto waiting = std::find_if(group.begin(), group.end(),
                                              [&](int i) { return items_[size_t(i)].Key == *pendingDelete_; });
            if (waiting != group.end()) {
                const StackMenuItem& p = items_[size_t(*waiting)];
                StacksMenuLine confirm;
                confirm.Type = StacksMenuLine::Kind::Confirm;
                confirm.Text = QStringLiteral("Delete the saved file of ") + p.Title + QStringLiteral(" (") +
                               SetName(p.Set).toLower() + QStringLiteral(")?");
                confirm.Item = *waiting;
                lines_.push_back(std::move(confirm));
            }
        }
    }

    // The colour pictures ready from stored stacks.
    bool headed = false;
    for (size_t c = 0; c < colours_.size(); ++c) {
        const ReadyColourPicture& pic = colours_[c];
        const bool here = !here_.isEmpty() && pic.Target.trimmed().compare(here_, Qt::CaseInsensitive) == 0;
        if (!(here || showAll_) || !Matches(words, pic.Target + QLatin1Char(' ') + pic.PaletteName)) continue;
        if (!headed) {
            StacksMenuLine heading;
            heading.Type = StacksMenuLine::Kind::ColourHeading;
            heading.Text = QStringLiteral("COLOR PICTURES");
            lines_.push_back(std::move(heading));
            headed = true;
        }
        StacksMenuLine entry;
        entry.Type = StacksMenuLine::Kind::ColourEntry;
        entry.Text = (pic.Shown ? QStringLiteral("● ") : QString()) +
                     (showAll_ && !pic.Target.isEmpty() ? pic.Target + QStringLiteral(" · ") : QString()) + pic.PaletteName +
                     (pic.AllFrames ? QStringLiteral(" · all frames") : QString());
        entry.Detail = pic.Detail;
        // The position among all colours, not among those shown, as MakeColour expects.
        entry.Colour = int(c);
        lines_.push_back(std::move(entry));
    }
    // Emitted last, since receivers may read the header and the lines right away.
    emit Refilled();
}

QVariantList StacksMenuModel::LinesValue() const {
    // Indexed by StacksMenuLine::Kind, so the names must follow the enum's order: Row is 2 and
    // gives "row". A new kind needs its name at the same place, or the lookup runs past the array.
    static const char* kinds[] = {"note", "target", "row", "confirm", "colourHeading", "colour"};
    QVariantList out;
    for (const StacksMenuLine& line : lines_) {
        QVariantList toggles;
        for (const auto& t : line.Toggles)
            toggles.push_back(QVariantMap{{"label", t.Label}, {"tip", t.Tip}, {"checked", t.Checked},
                                          {"removeLabel", t.RemoveLabel}, {"item", t.Item}});
        QVariantMap map{{"kind", QString::fromLatin1(kinds[int(line.Type)])},
                        {"text", line.Text},
                        {"detail", line.Detail},
                        {"leftMargin", line.LeftMargin},
                        {"toggles", toggles},
                        {"removals", QVariant(QStringList(line.Removals.begin(), line.Removals.end()))},
                        {"item", line.Item},
                        {"colour", line.Colour}};
        out.push_back(map);
    }
    return out;
}

}  // namespace halvora::app::views
