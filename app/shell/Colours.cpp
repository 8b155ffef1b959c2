/*
 * Resolves theme colour keys by decoding the hex digits in the key itself. Lookup first requires
 * the key to be in one of the two lists, then decodes it with Spelled and passes the result
 * through NightVision::Map. The lists are built once on first use and do not change afterwards.
 */
#include "shell/Colours.h"

#include <algorithm>

#include "shell/NightVision.h"

namespace halvora::app {

const std::vector<std::string_view>& Colours::BrushKeys() {
    static const std::vector<std::string_view> keys{
        "C_07090D",   "C_0A0D13",   "C_0C1017",   "C_0D1118",   "C_0E131B",   "C_11151D",   "C_141A23",
        "C_141A2A",   "C_151A23",   "C_151C27",   "C_16140F",   "C_161C26",   "C_171C25",   "C_1A1530",
        "C_1A2029",   "C_1A212C",   "C_1B212B",   "C_1B2230",   "C_1C2230",   "C_1E2632",   "C_1E2A3C",
        "C_1F2632",   "C_222A36",   "C_232B38",   "C_232C42",   "C_262B3A",   "C_26313F",   "C_2A2140",
        "C_2A3340",   "C_2C3644",   "C_2E3A55",   "C_2E3A57",   "C_39424F",   "C_3A1A1C",   "C_3A2A12",
        "C_3A3220",   "C_3A3350",   "C_3A4452",   "C_3A8FD6",   "C_3B2F66",   "C_3B4A6B",   "C_3CE63C",
        "C_3E4855",   "C_4A2024",   "C_5A4690",   "C_5A6370",   "C_5AAAD2",   "C_6B5520",   "C_6B7683",
        "C_737C5CBF", "C_7A2E31",   "C_7C5CBF",   "C_7E8CA0",   "C_7FB2D8",   "C_8B949E",   "C_8B96A3",
        "C_8E6FD0",   "C_8FA6BF",   "C_9A3A3E",   "C_9AA6B4",   "C_9FC2DC",   "C_9FC3E6",   "C_A48BE6",
        "C_A9B4C0",   "C_AAB4C0",   "C_AEB8C4",   "C_B0000000", "C_B9C6D4",   "C_C0AEE8",   "C_C9D3DD",
        "C_CC0E131B", "C_D1383A",   "C_E5484A",   "C_E6040609", "C_E60E131B", "C_E6EDF3",   "C_F20E131B",
        "C_FF4040",   "C_FF8A84",   "C_FFFFFF"};
    return keys;
}

const std::vector<std::string_view>& Colours::ColourKeys() {
    static const std::vector<std::string_view> keys{
        "CC_000000",   "CC_0B0E14", "CC_11151D", "CC_1A11151D", "CC_222A36",   "CC_3FB950",
        "CC_4C8DFF",   "CC_4D11151D", "CC_5E8BD6", "CC_7C5CBF", "CC_8B949E",   "CC_8E6FD0",
        "CC_D911151D", "CC_E3B341", "CC_E6EDF3", "CC_F211151D", "CC_F711151D", "CC_F85149"};
    return keys;
}

// The digits after the first underscore are RRGGBB or AARRGGBB; the prefix itself is not checked.
// "C_07090D" gives 0xFF07090D, opaque, while "C_B0000000" gives black with alpha 0xB0.
std::optional<QColor> Colours::Spelled(std::string_view key) {
    const size_t underscore = key.find('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    const std::string_view hex = key.substr(underscore + 1);
    if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : hex) {
        int digit;
        // Only upper-case hex is accepted, so "C_07090d" counts as malformed.
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // Each digit shifts the earlier ones up four bits; the length check above caps this at
        // eight digits, which exactly fill 32 bits.
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    if (hex.size() == 6) value |= 0xFF000000u;
    // fromRgba keeps the alpha byte, whereas QColor's constructor from a QRgb ignores it.
    return QColor::fromRgba(value);
}

std::optional<QColor> Colours::Lookup(std::string_view key) {
    const auto& brushes = BrushKeys();
    const auto& colours = ColourKeys();
    const bool known = std::find(brushes.begin(), brushes.end(), key) != brushes.end() ||
                       std::find(colours.begin(), colours.end(), key) != colours.end();
    // A well-formed key that is not listed, such as "C_123456", still yields nothing.
    if (!known) return std::nullopt;
    const auto colour = Spelled(key);
    if (!colour) return std::nullopt;
    return NightVision::Map(*colour);
}

}  // namespace halvora::app
