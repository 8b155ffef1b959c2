#pragma once
// A built menu as words, for comparing whole menus in one line of a test: entries by label
// (" | hint" when hinted, "[a, b]" for side buttons), "--" for separators, "# " headings, "~ " notes.
#include <string>
#include <vector>

#include "views/MenuPlan.h"

namespace halvora::app::views::testing {

inline std::vector<std::string> Words(const std::vector<MenuNode>& items) {
    std::vector<std::string> out;
    for (const MenuNode& n : items) {
        std::string w;
        switch (n.Type) {
        case MenuNode::Kind::Separator: w = "--"; break;
        case MenuNode::Kind::Heading: w = "# " + n.Label.toStdString(); break;
        case MenuNode::Kind::Note: w = "~ " + n.Label.toStdString(); break;
        case MenuNode::Kind::Entry:
            w = n.Label.toStdString();
            if (!n.Hint.isEmpty()) w += " | " + n.Hint.toStdString();
            if (!n.Extras.empty()) {
                w += " [";
                for (size_t i = 0; i < n.Extras.size(); ++i) w += (i ? ", " : "") + n.Extras[i].Label.toStdString();
                w += "]";
            }
            break;
        }
        out.push_back(w);
    }
    return out;
}

}  // namespace halvora::app::views::testing
