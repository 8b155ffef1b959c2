#pragma once
// Popup menus built in code at the moment they open: a MenuPlan is a plain tree of entries (label,
// dimmed hint, tooltip, side buttons), headings, notes and separators with the frame's placement,
// width and spacing; one builder per menu fills it from the state of that moment, and the QML
// CodeMenu shows it. An entry's action runs after the menu has closed, and whatever asynchronous
// work it starts is not awaited.
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace halvora::app::views {

struct MenuNode {
    enum class Kind { Entry, Heading, Note, Separator };
    Kind Type = Kind::Entry;
    QString Label;  // the entry's label, the heading's or note's text
    QString Hint;   // entries: the dimmed text at the right; empty for none
    QString Tip;    // tooltip; empty for none
    std::function<void()> Action;
    // Side buttons of an entry (MenuRow): each an entry of its own, drawn at the right.
    std::vector<MenuNode> Extras;
    bool Checked = false;  // entries drawn as "on" (the shown stack)
    // Headings and notes: the top and bottom margins the menu gives (left and right are 10), whether
    // the text wraps (else it is trimmed with an ellipsis) and the widest it may be (0: the menu's).
    int TopMargin = 4;
    int BottomMargin = 4;
    bool Wrap = false;
    double MaximumWidth = 0;

    bool IsSeparator() const { return Type == Kind::Separator; }
};

struct MenuPlan {
    enum class Placement { AtPointer, BelowAnchor };
    Placement Place = Placement::AtPointer;
    double MinimumWidth = 220;
    double MaximumWidth = 0;  // 0: none
    double Spacing = 1;
    std::vector<MenuNode> Items;
};

// An entry: the label, the hint when given, and the action run after the menu closed.
MenuNode MenuItem(const QString& label, std::function<void()> action, const QString& hint = {});
// A side button of a MenuRow: label, tooltip and action.
struct SideButton {
    QString Label;
    QString Tip;
    std::function<void()> Action;
};
// The entry with side buttons at its right; with none, the very entry it was given.
MenuNode MenuRow(MenuNode main, std::vector<SideButton> extras);
MenuNode MenuHeading(const QString& text);
MenuNode MenuNote(const QString& text);
// A wrapping note with the given top and bottom margins and widest width (0: the menu's).
MenuNode MenuWrappedNote(const QString& text, int topMargin, int bottomMargin, double maximumWidth = 0);
MenuNode MenuSeparator();
// Removes separators at either end and collapses runs of them to one, walking from the last
// child to the first.
void TidySeparators(std::vector<MenuNode>& items);

}  // namespace halvora::app::views
