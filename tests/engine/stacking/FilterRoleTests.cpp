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
