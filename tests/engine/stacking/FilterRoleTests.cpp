#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/stacking/colour/FilterRole.h"

using halvora::engine::stacking::FilterRole;

namespace {

struct RoleCase {
    const char* Name;
    std::optional<char> Role;
};

TEST(FilterRole, RolesOfCommonAndOddSpellings) {
    const RoleCase cases[] = {
        {"Red", 'R'},        {"lum", 'L'},        {"Clear", 'L'},        {"Luminance", 'L'},   {"G", 'G'},
        {"Blue", 'B'},       {"OIII", 'O'},       {"O3", 'O'},           {"H\xCE\xB1", 'H'},  {"H\xCE\x91", 'H'},
        {"Ha 7nm", 'H'},     {"SII 6.5nm", 'S'},  {"Sulfur", 'S'},       {"Sulphur", 'S'},     {"H-alpha", 'H'},
        {"Halpha 3nm", 'H'}, {"Ha 656", 'H'},     {"H-alpha 3.5nm", 'H'}, {"OIII 6564a", 'O'}, {"s2", 'S'},
        {"oxygen", 'O'},     {"Ha OIII", {}},     {"L-eXtreme", {}},     {"UV/IR cut", {}},    {"", {}},
        {"   ", {}},         {"Ha7x", {}},        {"Redish", {}},        {"Ha 7x9", {}},       {"-", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilterRole::Of(c.Name), c.Role) << c.Name;
    }
}

// Every script's letters stay in the word and every script's digits count as digits; marks,
// symbols and other numbers are dropped like spaces.
TEST(FilterRole, LettersAndDigitsOfEveryScript) {
    const RoleCase cases[] = {
        {"Ha \u7EA2", {}},              // a CJK letter makes the rest no wavelength
        {"Ha \u0E01", {}},              // Thai letter
        {"Ha \u05D0", {}},              // Hebrew letter
        {"Ha\u02B0", {}},               // modifier letter (Lm)
        {"Ha \uFF17nm", 'H'},           // full-width seven
        {"Ha \u096Dnm", 'H'},           // Devanagari seven
        {"OIII \U0001D7D5nm", 'O'},     // mathematical bold seven
        {"Ha\u00B2", 'H'},              // superscript two is no decimal digit: dropped
        {"Ha \u2166", 'H'},             // Roman numeral seven (a letter number): dropped
        {"H\u0301a", 'H'},              // combining accent dropped
        {"\uFF28\uFF41", {}},          // full-width "Ha" lower-cases to full-width letters
        {"\u0397\u0391", {}},          // Greek capitals eta alpha: no Latin h
        {"R\u00C9D", {}},               // "red" with an accent is another word
        {"\u212Alum", {}},              // Kelvin sign lower-cases to k: "klum"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilterRole::Of(c.Name), c.Role) << c.Name;
    }
    EXPECT_TRUE(FilterRole::IsWavelength("\u0667\u0665\u0666"));   // Arabic-Indic 756
    EXPECT_TRUE(FilterRole::IsWavelength("6.\u0665nm"));
    EXPECT_FALSE(FilterRole::IsWavelength("\u00B2nm"));
}

struct KindCase {
    const char* Name;
    int Plain;   // without the colour-camera flag
    int Colour;  // with it
};

TEST(FilterRole, DualBandKinds) {
    const KindCase cases[] = {
        {"Optolong L-eXtreme", 1, 1},
        {"Antlia ALP-T 5nm", 1, 1},
        {"SII-OIII", 2, 2},
        {"S2O3", 2, 2},
        {"Hb OIII", 2, 2},
        {"Ha-OIII 7nm", 1, 1},
        {"ColourMagic D2", 2, 2},
        {"Askar D1", 1, 1},
        {"Optolong", 0, 0},
        {"SVBony SV220", 0, 0},
        {"L-Enhance", 1, 1},
        {"IDAS NBZ", 1, 1},
        {"Ha", 0, 1},
        {"OIII", 0, 1},
        {"SII", 0, 2},
        {"Red", 0, 0},
        {"", 0, 0},
        {"HO3 12nm", 1, 1},
        {"hoiii7nm", 1, 1},
        {"SIIO3 extra", 2, 2},
        {"Baader Hb-OIII", 2, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilterRole::DualBandOf(c.Name, false), c.Plain) << c.Name;
        EXPECT_EQ(FilterRole::DualBandOf(c.Name, true), c.Colour) << c.Name;
    }
}

TEST(FilterRole, ColourCameraBehindALineFilterHasNoSingleRole) {
    EXPECT_EQ(FilterRole::Of("Ha", false), std::optional<char>('H'));
    EXPECT_EQ(FilterRole::Of("Ha", true), std::nullopt);
    EXPECT_EQ(FilterRole::Of("Red", true), std::optional<char>('R'));
}

TEST(FilterRole, WavelengthWords) {
    for (const char* w : {"7", "7nm", "6.5nm", "656", "6563a", "3.5"}) EXPECT_TRUE(FilterRole::IsWavelength(w)) << w;
    for (const char* w : {"", "nm", "7.", ".5", "7mm", "7nma", "a"}) EXPECT_FALSE(FilterRole::IsWavelength(w)) << w;
}

TEST(FilterRole, MalformedUtf8NeverFails) {
    const std::string broken = std::string("H") + char(0xCE);  // truncated two-byte sequence
    EXPECT_EQ(FilterRole::Of(broken), std::optional<char>('H'));
    EXPECT_EQ(FilterRole::DualBandOf(std::string(1, char(0xFF)), true), 0);
}

}  // namespace
