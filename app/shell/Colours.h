#pragma once
// The colour dictionary: "C_RRGGBB"/"C_AARRGGBB" brush keys and "CC_..." colour keys that the theme
// and the layouts refer to. Only the listed keys exist; there is no rule that makes an entry from a
// key's spelling. Values come back mapped for night vision.
#include <optional>
#include <string_view>
#include <vector>

#include <QColor>
#include <QString>

namespace halvora::app {

class Colours {
public:
    static const std::vector<std::string_view>& BrushKeys();   // 80, in registration order
    static const std::vector<std::string_view>& ColourKeys();  // 18
    static std::optional<QColor> Lookup(std::string_view key);
    // The colour a key spells (no mapping, no membership check); nullopt for a malformed key.
    static std::optional<QColor> Spelled(std::string_view key);
};

}  // namespace halvora::app
