#pragma once
// Short tags for the frame table: one reason or warning sentence of the session rules becomes a
// tag such as "Trailed 34%" or "Cloud −41%"; the full sentences stay in the tooltips.
#include <string>
#include <vector>

#include <QString>

namespace halvora::app {

class ReasonTags {
public:
    static QString Tag(const QString& text);
    static QString Tag(const std::string& text) { return Tag(QString::fromStdString(text)); }
    // Each text's tag in order, repeats left out, joined by " · ".
    static QString Join(const std::vector<std::string>& texts);
};

}  // namespace halvora::app
