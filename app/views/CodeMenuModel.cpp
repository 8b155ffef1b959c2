/*
 * Holds one menu plan, hands its items to QML as maps and runs the action of the item picked by
 * position. Positions refer to the plan held at that moment, so setting a new plan signals a
 * change for the bound properties to be read again.
 */
#include "views/CodeMenuModel.h"

#include <QVariantMap>

namespace halvora::app::views {

namespace {

QString KindWord(MenuNode::Kind kind) {
    switch (kind) {
    case MenuNode::Kind::Entry: return QStringLiteral("entry");
    case MenuNode::Kind::Heading: return QStringLiteral("heading");
    case MenuNode::Kind::Note: return QStringLiteral("note");
    case MenuNode::Kind::Separator: return QStringLiteral("separator");
    }
    return {};
}

// Side buttons are converted by the same function, so each of them carries every key too,
// including its own list of extras.
QVariantMap AsMap(const MenuNode& node) {
    QVariantMap map{{QStringLiteral("kind"), KindWord(node.Type)},
                    {QStringLiteral("label"), node.Label},
                    {QStringLiteral("hint"), node.Hint},
                    {QStringLiteral("tip"), node.Tip},
                    {QStringLiteral("checked"), node.Checked},
                    {QStringLiteral("top"), node.TopMargin},
                    {QStringLiteral("bottom"), node.BottomMargin},
                    {QStringLiteral("wrap"), node.Wrap},
                    {QStringLiteral("maxWidth"), node.MaximumWidth}};
    QVariantList extras;
    for (const MenuNode& side : node.Extras) extras.push_back(AsMap(side));
    map.insert(QStringLiteral("extras"), extras);
    return map;
}

}  // namespace

void CodeMenuModel::SetSpec(MenuPlan spec) {
    spec_ = std::move(spec);
    emit menuChanged();
}

QVariantList CodeMenuModel::Items() const {
    QVariantList out;
    out.reserve(qsizetype(spec_.Items.size()));
    for (const MenuNode& node : spec_.Items) out.push_back(AsMap(node));
    return out;
}

void CodeMenuModel::run(int index, int extra) {
    // An index outside the current plan is ignored.
    if (index < 0 || size_t(index) >= spec_.Items.size()) return;
    const MenuNode& node = spec_.Items[size_t(index)];
    // A copy: the action may replace this very menu.
    std::function<void()> action;
    // A negative extra picks the item itself. One past the last side button leaves the action
    // empty, and so does nothing.
    if (extra < 0)
        action = node.Action;
    else if (size_t(extra) < node.Extras.size())
        action = node.Extras[size_t(extra)].Action;
    if (action) action();
}

}  // namespace halvora::app::views
