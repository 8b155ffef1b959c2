#pragma once
// Display colours and sort ranks of filter names as camera software writes them ("Ha", "OIII 6nm",
// "Lum"): seven colours L, R, G, B, Ha, OIII, SII; multi-band filters get none.
#include <optional>
#include <string_view>

#include <QColor>

namespace halvora::app {

class FilterColours {
public:
    static std::optional<QColor> Of(std::string_view name);  // mapped for night vision
    static bool Has(std::string_view name);
    // 0..6 in the order L, R, G, B, Ha, OIII, SII; 8 without a colour; 9 for a blank name.
    static int Rank(std::string_view name);
    // The colour, or fully transparent.
    static QColor Brush(std::string_view name);
};

}  // namespace halvora::app
