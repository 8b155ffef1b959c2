/*
 * Splits a filter name into lower-case tokens and looks them up in a small table whose row number
 * is both the sort rank and the key to the colour. The public methods all rest on that one
 * look-up, so a name has a colour exactly when its rank is below 8.
 */
#include "shell/FilterColours.h"

#include <array>
#include <string>
#include <vector>

#include "core/Text.h"
#include "shell/NightVision.h"

namespace halvora::app {

namespace {

struct FilterEntry {
    std::array<std::string_view, 4> Tokens;
    uint32_t DayRgb;
};

// In rank order.
constexpr std::array<FilterEntry, 7> kFilters{{
    {{"l", "lum", "luminance", "clear"}, 0xE6EDF3},
    {{"r", "red", "", ""}, 0xE5484D},
    {{"g", "green", "", ""}, 0x6CD94F},
    {{"b", "blue", "", ""}, 0x4C8DFF},
    {{"ha", "halpha", "alpha", ""}, 0xC2264A},
    {{"oiii", "o3", "oxygen", ""}, 0x1FB5C9},
    {{"sii", "s2", "sulfur", "sulphur"}, 0xE8903A},
}};

// These match anywhere inside a token, so "L-eXtreme" gives "l" and "extreme" and is turned away
// before "l" can count as luminance.
constexpr std::array<std::string_view, 9> kMultiBandWords{"duo",  "dual", "extreme", "enhance",      "uhc",
                                                           "cls",  "nbz",  "multispectral", "tri"};
constexpr std::string_view kSeparators = " -_/(),.+&:";

bool IsBlank(std::string_view name) { return engine::core::Trim(name).empty(); }

// The rank of the filter the name stands for, or -1.
int FilterIndex(std::string_view name) {
    if (IsBlank(name)) return -1;
    const std::string lower = engine::core::ToLowerInvariant(name);
    // The tokens are views into `lower`, which must stay alive and unchanged while they are used.
    std::vector<std::string_view> tokens;
    size_t start = 0;
    const std::string_view text(lower);
    while (start <= text.size()) {
        const size_t end = text.find_first_of(kSeparators, start);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start) tokens.push_back(text.substr(start, stop - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Every token is checked for a multi-band word before any look-up: "Ha (dual)" has no colour.
    for (std::string_view token : tokens)
        for (std::string_view word : kMultiBandWords)
            if (token.find(word) != std::string_view::npos) return -1;
    // The name's own word order decides, not the table's. A token must match whole: "H-alpha"
    // gives "h", which is unknown, then "alpha", which returns 4.
    for (std::string_view token : tokens)
        for (size_t i = 0; i < kFilters.size(); ++i)
            for (std::string_view known : kFilters[i].Tokens)
                if (!known.empty() && token == known) return static_cast<int>(i);
    return -1;
}

}  // namespace

std::optional<QColor> FilterColours::Of(std::string_view name) {
    const int index = FilterIndex(name);
    if (index < 0) return std::nullopt;
    return NightVision::Map(QColor::fromRgb(kFilters[static_cast<size_t>(index)].DayRgb));
}

bool FilterColours::Has(std::string_view name) { return FilterIndex(name) >= 0; }

int FilterColours::Rank(std::string_view name) {
    // FilterIndex gives -1 for blank and unknown names alike, so blanks are picked out first to
    // sort behind the unknown ones.
    if (IsBlank(name)) return 9;
    const int index = FilterIndex(name);
    return index < 0 ? 8 : index;
}

QColor FilterColours::Brush(std::string_view name) {
    const auto colour = Of(name);
    return colour ? *colour : QColor(Qt::transparent);
}

}  // namespace halvora::app
