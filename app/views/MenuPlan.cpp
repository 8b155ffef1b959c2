/*
 * Makes the nodes of a menu plan and tidies its separators. Each maker starts from a default node,
 * whose kind is an entry, and sets just the fields its kind needs, so the others keep the header's
 * defaults.
 */
#include "views/MenuPlan.h"

namespace halvora::app::views {

MenuNode MenuItem(const QString& label, std::function<void()> action, const QString& hint) {
    MenuNode node;
    node.Label = label;
    node.Hint = hint;
    node.Action = std::move(action);
    return node;
}

MenuNode MenuRow(MenuNode main, std::vector<SideButton> extras) {
    for (SideButton& b : extras) {
        MenuNode side = MenuItem(b.Label, std::move(b.Action));
        side.Tip = b.Tip;
        main.Extras.push_back(std::move(side));
    }
    return main;
}

MenuNode MenuHeading(const QString& text) {
    MenuNode node;
    node.Type = MenuNode::Kind::Heading;
    node.Label = text;
    return node;
}

MenuNode MenuNote(const QString& text) {
    MenuNode node;
    node.Type = MenuNode::Kind::Note;
    node.Label = text;
    return node;
}

MenuNode MenuWrappedNote(const QString& text, int topMargin, int bottomMargin, double maximumWidth) {
    MenuNode node = MenuNote(text);
    node.TopMargin = topMargin;
    node.BottomMargin = bottomMargin;
    node.Wrap = true;
    node.MaximumWidth = maximumWidth;
    return node;
}

MenuNode MenuSeparator() {
    MenuNode node;
    node.Type = MenuNode::Kind::Separator;
    return node;
}

void TidySeparators(std::vector<MenuNode>& items) {
    // Going backwards keeps the indices still to be visited valid after an erase. For entry,
    // separator, separator the last one goes first; the one before it is then the last child and
    // goes too, which leaves the entry alone.
    for (size_t i = items.size(); i-- > 0;) {
        if (!items[i].IsSeparator()) continue;
        // The last child at this moment: earlier removals may have made it so.
        const bool last = i + 1 == items.size();
        if (i == 0 || last || items[i - 1].IsSeparator()) items.erase(items.begin() + std::ptrdiff_t(i));
    }
}

}  // namespace halvora::app::views
