// Night vision, status and filter colours, the colour dictionary, the theme and its style rules.
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/Colours.h"
#include "shell/FilterColours.h"
#include "shell/NightVision.h"
#include "shell/StyleResolver.h"
#include "shell/Theme.h"
#include "NightMode.h"

namespace halvora::app {
namespace {

// Checks colour code from single values up to whole style rules: the night map and its
// picture-wide form, then palette, filter and dictionary colours, then the theme's keys, icons and
// rules. The colour functions take no day or night argument; a test picks the mode by constructing
// a NightMode object, which has to be alive before the first colour is asked for. The shared
// predicate here is the night criterion, green and blue both zero, with alpha left out of it. Many
// expected values are literal reds, so a change to the night map shows up in the map, palette,
// filter and dictionary tests together.
bool RedOnly(const QColor& c) { return c.green() == 0 && c.blue() == 0; }

TEST(NightVision, DayModeChangesNothing) {
    NightMode day(false);
    for (uint32_t argb : {0xFFFFFFFFu, 0x807C5CBFu, 0x00000000u, 0xFF123456u}) EXPECT_EQ(NightVision::Map(argb), argb);
    const std::vector<uint8_t> buffer{1, 2, 3, 4};
    std::vector<uint8_t> storage;
    // Addresses are compared, not contents: by day the caller gets its own buffer back without a
    // copy, and the storage vector stays empty.
    EXPECT_EQ(&NightVision::MapBgra(buffer, storage), &buffer);
    EXPECT_TRUE(storage.empty());
}

TEST(NightVision, ExamplesMapExactly) {
    // Has to be constructed before the calls below, since Map is told nothing about the mode.
    NightMode night(true);
    struct Case {
        uint32_t In;
        uint32_t Out;
    };
    // Non-red colours go by luminance, so full green gives 160 while full blue gives only 26. Pure
    // reds and black come back unchanged, and alpha is carried over even at 0. The nearly black
    // blue 0xFF000001 is too dark for the first red step and becomes 0.
    const Case cases[] = {
        {0xFFFFFFFF, 0xFFD10000},  // white: red 209
        {0xFF808080, 0xFF780000},  // grey: 120
        {0xFF00FF00, 0xFFA00000},  // green: 160
        {0xFF0000FF, 0xFF1A0000},  // blue: 26
        {0xFF000001, 0xFF000000},  // opaque black
        {0xFF010101, 0xFF020000},  // 2
        {0xFF7C5CBF, 0xFF680000},  // accent: 104
        {0x00FFFFFF, 0x00D10000},  // transparent white stays transparent
        {0x80000000, 0x80000000},  // black at any alpha passes
        {0xFFFF0000, 0xFFFF0000},  // pure red passes
        {0x40C80000, 0x40C80000},
    };
    for (const Case& c : cases) EXPECT_EQ(NightVision::Map(c.In), c.Out) << std::hex << c.In;
    // The named night colours have to equal the table's results for white (209) and for 0x808080
    // (120).
    EXPECT_EQ(NightVision::White(), QColor(209, 0, 0));
    EXPECT_EQ(NightVision::Gray(), QColor(120, 0, 0));
}

TEST(NightVision, MappingIsIdempotentForEveryColour) {
    NightMode night(true);
    // The step 4099 is 0x1003, so each sample moves the low byte by 3 and the green byte by 16.
    // That varies all three channels while testing about 4,100 colours instead of 16.7 million.
    for (uint32_t rgb = 0; rgb < (1u << 24); rgb += 4099) {
        const uint32_t once = NightVision::Map(0xFF000000u | rgb);
        // A colour may pass through the map more than once, for example when a mapped colour is
        // used to build another. This holds because the output is a pure red, and pure reds pass
        // unchanged.
        EXPECT_EQ(NightVision::Map(once), once);
        EXPECT_EQ(once & 0xFFFF, 0u);
        // Red may exceed 209, the level of white, only when green and blue were zero on input,
        // because a pure red keeps its own value up to 255.
        EXPECT_LE((once >> 16) & 0xFF, rgb & 0xFFFF ? 209u : 255u);
    }
}

TEST(NightVision, MapBgraMapsEveryWholePixel) {
    NightMode night(true);
    // Pure red, white, then two stray bytes.
    const std::vector<uint8_t> input{0, 0, 255, 255, 255, 255, 255, 128, 7, 9};
    std::vector<uint8_t> storage;
    const std::vector<uint8_t>& out = NightVision::MapBgra(input, storage);
    ASSERT_NE(&out, &input);
    // Bytes run blue, green, red, alpha. Unlike Map, the picture version does not let pure red
    // through: 255 becomes 61, the level of red's luminance 0.2126. White becomes 209 with its
    // alpha 128 kept, and the two bytes that fill no pixel come out as 0, so the length stays 10.
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 61, 255, 0, 0, 209, 128, 0, 0}));
    const std::vector<uint8_t> empty;
    // The storage was used by the call above, so an empty input must not bring back the earlier
    // picture. The previous result is checked before this call because it may refer to that same
    // storage.
    EXPECT_TRUE(NightVision::MapBgra(empty, storage).empty());
}

// The whole-picture map agrees with the colour map on every colour, the step edges included.
TEST(NightVision, MapBgraAgreesWithTheColourMapEverywhere) {
    NightMode night(true);
    std::vector<uint8_t> input;
    // One pixel for each of the 2^24 colours at 4 bytes makes 2^26 bytes, 64 MiB. Reserving it up
    // front avoids repeated reallocation and copying while the loop appends.
    input.reserve(size_t(1) << 26);
    // Ascending order makes the pixel's index equal to its colour value; the checking loop below
    // relies on that to find a colour's result.
    for (uint32_t rgb = 0; rgb < (1u << 24); ++rgb) {
        const uint8_t b = rgb & 0xFF, g = (rgb >> 8) & 0xFF, r = rgb >> 16;
        input.insert(input.end(), {b, g, r, 0xFF});
    }
    std::vector<uint8_t> storage;
    const std::vector<uint8_t>& out = NightVision::MapBgra(input, storage);
    int wrong = 0;
    for (uint32_t rgb = 0; rgb < (1u << 24); ++rgb) {
        // The weights add up to 1, so white has luminance 1.0. Floating-point sums depend on the
        // order of their terms, and a colour right at a step edge could land on the other level if
        // the terms were rearranged.
        const double luminance =
            ((rgb & 0xFF) * 0.0722 + ((rgb >> 8) & 0xFF) * 0.7152 + (rgb >> 16) * 0.2126) / 255.0;
        // Offset 2 within a pixel is the red byte: for 0x00FF00, index 65280, it is byte 261122.
        // The comparison is with RedLevel, not Map, since Map passes pure reds. The counter rises
        // only on a mismatch and only the first four are printed, so a broken table does not flood
        // the log with millions of lines.
        if (out[4 * size_t(rgb) + 2] != NightVision::RedLevel(luminance) && ++wrong < 5)
            ADD_FAILURE() << "colour " << std::hex << rgb;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Palette, DayAndNightColours) {
    {
        // The inner block ends the day object's life before the night object is constructed, so
        // the two modes never overlap.
        NightMode day(false);
        EXPECT_EQ(Palette::Good(), QColor(0x3F, 0xB9, 0x50));
        // Soft keeps the colour and replaces its alpha: 38 is 0x26, which leads the expected ARGB
        // value.
        EXPECT_EQ(Palette::Soft(Palette::Good(), 38).rgba(), 0x263FB950u);
    }
    NightMode night(true);
    EXPECT_EQ(Palette::Good(), QColor(138, 0, 0));
    EXPECT_EQ(Palette::Warn(), QColor(159, 0, 0));
    EXPECT_EQ(Palette::Bad(), QColor(111, 0, 0));
    EXPECT_EQ(Palette::Info(), QColor(126, 0, 0));
    // Soft is given the already mapped red 138 and must leave it there, changing only the alpha.
    EXPECT_EQ(Palette::Soft(Palette::Good(), 38), QColor(138, 0, 0, 38));
}

TEST(FilterColours, NamesTable) {
    NightMode day(false);
    struct Case {
        const char* Name;
        int Rank;
    };
    // Ranks 0 to 6 are the known filters, 8 is a name that stands for none of them and 9 is a
    // blank name. Case, separators and a bandwidth suffix do not matter. With two filters in one
    // name the first decides, so "Ha/OIII" is 4 and "OIII+Ha" is 5, but a word for a multi-band
    // filter wins over both: "Ha (dual)" is 8. "-_/" is 8 and not 9, because it is not blank.
    const Case cases[] = {
        {"", 9}, {"   ", 9}, {"L", 0}, {"Lum", 0}, {"LUMINANCE", 0}, {"Clear", 0}, {"L-Pro", 0},
        {"Red", 1}, {"r", 1}, {"Green", 2}, {"Blue", 3}, {"Ha", 4}, {"H-alpha", 4}, {"Halpha", 4},
        {"H_Alpha", 4}, {"H", 8}, {"OIII", 5}, {"O3", 5}, {"Oxygen", 5}, {"OIII 6nm", 5}, {"SII", 6},
        {"S2", 6}, {"Sulfur", 6}, {"Sulphur", 6}, {"Ha/OIII", 4}, {"OIII+Ha", 5}, {"L-eXtreme", 8},
        {"L-eNhance", 8}, {"Duo-Band", 8}, {"Triband", 8}, {"UHC", 8}, {"CLS", 8}, {"NBZ", 8},
        {"Multispectral", 8}, {"Strict", 8}, {"Ha (dual)", 8}, {"RGB", 8}, {"OSC", 8}, {"None", 8},
        {"-_/", 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilterColours::Rank(c.Name), c.Rank) << c.Name;
        // Has must agree with Rank: a colour exists exactly for ranks below 7. No case here has
        // rank 7, so the two conditions split the table cleanly.
        EXPECT_EQ(FilterColours::Has(c.Name), c.Rank < 7) << c.Name;
        if (c.Rank > 7) {
            // Names without a colour still get a brush, a fully transparent one, so a caller can
            // paint with it without asking Has first.
            EXPECT_EQ(FilterColours::Brush(c.Name).alpha(), 0) << c.Name;
        }
    }
    EXPECT_EQ(*FilterColours::Of("Ha"), QColor(0xC2, 0x26, 0x4A));
    EXPECT_EQ(FilterColours::Brush("Red"), FilterColours::Brush("R"));
}

TEST(FilterColours, NightColoursStayDistinct) {
    NightMode night(true);
    const char* names[] = {"L", "R", "G", "B", "Ha", "OIII", "SII"};
    // With only the red channel left, seven hues could easily collapse into the same shade. The
    // closest pair here is OIII at 137 and SII at 141, four levels apart.
    const int reds[] = {197, 103, 161, 126, 78, 137, 141};
    std::set<QRgb> seen;
    for (int i = 0; i < 7; ++i) {
        const QColor c = *FilterColours::Of(names[i]);
        EXPECT_EQ(c, QColor(reds[i], 0, 0)) << names[i];
        // The names are listed in rank order, so the array index is also the expected rank.
        EXPECT_EQ(FilterColours::Rank(names[i]), i);
        seen.insert(c.rgba());
    }
    EXPECT_EQ(seen.size(), 7u);
}

TEST(Colours, DictionaryKeysSpellTheirColours) {
    NightMode day(false);
    EXPECT_EQ(Colours::BrushKeys().size(), 80u);
    EXPECT_EQ(Colours::ColourKeys().size(), 18u);
    std::set<std::string_view> all(Colours::BrushKeys().begin(), Colours::BrushKeys().end());
    all.insert(Colours::ColourKeys().begin(), Colours::ColourKeys().end());
    // 80 brush keys plus 18 colour keys give 98 only if no key occurs twice, within a list or
    // across the two.
    EXPECT_EQ(all.size(), 98u);
    for (std::string_view key : Colours::BrushKeys()) ASSERT_TRUE(Colours::Lookup(key)) << key;
    // Eight digits in a key are alpha, red, green and blue, so C_B0000000 is black at alpha 0xB0.
    // Six-digit keys are opaque.
    EXPECT_EQ(Colours::Lookup("C_B0000000")->rgba(), 0xB0000000u);
    EXPECT_EQ(Colours::Lookup("C_737C5CBF")->rgba(), 0x737C5CBFu);
    EXPECT_EQ(Colours::Lookup("CC_1A11151D")->rgba(), 0x1A11151Du);
    EXPECT_FALSE(Colours::Lookup("C_123456"));  // well formed, but not in the dictionary
    // Lookup reports an unknown key as empty, while Theme::colour swallows it and returns mid
    // grey. A misspelt key therefore raises no error where it is used.
    EXPECT_EQ(Theme::colour("C_123456"), QColor(0x80, 0x80, 0x80));
}

TEST(Colours, NightDictionaryIsRed) {
    NightMode night(true);
    EXPECT_EQ(*Colours::Lookup("C_7C5CBF"), QColor(104, 0, 0));
    EXPECT_EQ(*Colours::Lookup("C_FFFFFF"), QColor(209, 0, 0));
    EXPECT_EQ(*Colours::Lookup("CC_E6EDF3"), QColor(197, 0, 0));
    // Black has no light to convert, so the half-transparent shade keeps its exact value at night,
    // alpha included.
    EXPECT_EQ(Colours::Lookup("C_B0000000")->rgba(), 0xB0000000u);
    for (std::string_view key : Colours::BrushKeys()) EXPECT_TRUE(RedOnly(*Colours::Lookup(key))) << key;
    for (std::string_view key : Colours::ColourKeys()) EXPECT_TRUE(RedOnly(*Colours::Lookup(key))) << key;
}

// A key the theme does not know paints grey (the rail's selected line was light grey with its
// counts unreadable): every colour key a QML file of the program names is one it knows.
TEST(Theme, EveryColourKeyTheWindowsNameIsKnown) {
    // The raw string needs its own delimiter because the pattern itself contains a closing bracket
    // followed by a quote. Only keys written as a literal directly inside the call are matched; a
    // key held in a variable or picked by an expression is not seen.
    const std::regex call(R"re(colour\("([^"]+)"\))re");
    int keys = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ORVELLA_APP_SOURCES)) {
        if (entry.path().extension() != ".qml") continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        // The match iterators point into the source string, which is why the text is kept in a
        // named variable for the whole loop.
        for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator(); ++it) {
            const std::string key = (*it)[1];
            ++keys;
            // The test accepts four kinds of key: the word Transparent, anything starting with #,
            // a named theme colour and a dictionary key. The digits after # are not looked at.
            const bool known = key == "Transparent" || key.rfind('#', 0) == 0 || Theme::Named(QString::fromStdString(key)).isValid() ||
                               Colours::Lookup(key).has_value();
            EXPECT_TRUE(known) << key << " in " << entry.path().string();
        }
    }
    // Guards against passing on nothing: a wrong source folder or a pattern that no longer matches
    // would leave the loop without a single key to check.
    EXPECT_GT(keys, 100);
}

TEST(Theme, EveryThemeColourPassesTheMap) {
    NightMode night(true);
    for (const QString& key : Theme::NamedKeys()) EXPECT_TRUE(RedOnly(Theme::Named(key))) << key.toStdString();
    EXPECT_EQ(Theme::Named("AccentBrush"), QColor(104, 0, 0));
    // Every colour any rule can paint, in every state it can be in.
    for (const StyleRule& rule : ThemeRules())
        for (const auto& [name, value] : rule.Settings)
            if (value.rfind("C_", 0) == 0 || value.find("Brush") != std::string::npos)
                if (value != "ButtonForeground") {
                    // Settings are plain strings of many kinds. Only values starting with C_ or
                    // containing Brush are resolved as colours, so a padding such as "14,7,14,7"
                    // or a word such as "underline" is passed over.
                    EXPECT_TRUE(RedOnly(Theme::colour(QString::fromStdString(value)))) << value;
                }
    const QVariantMap look = Theme::style("Button", {"accent"}, {"pointerover"}, true);
    // The expected red is worked out by Map from the day colour of the hovered accent button,
    // which shows that a style's result has gone through the same map.
    EXPECT_EQ(look.value("Background").value<QColor>(), QColor(NightVision::Map(0xFF8E6FD0u)));
}

TEST(Theme, IconSet) {
    EXPECT_EQ(Theme::IconKeys().size(), 29);
    const QString folder = Theme::icon("IconFolder");
    // The move icon's path begins with the whole folder outline, so a change to the folder has to
    // be made in both.
    EXPECT_TRUE(Theme::icon("IconMove").startsWith(folder));
    EXPECT_TRUE(Theme::icon("Nope").isEmpty());
    for (const QString& key : Theme::IconKeys()) {
        const QString path = Theme::icon(key);
        EXPECT_TRUE(path.startsWith(QLatin1Char('M'))) << key.toStdString();
    }
}

// Path data of the icons: absolute M, L, C, A and Z only, and every point on the 24 × 24 design
// grid between 3 and 21 (an arc's radii, rotation and flags are no points).
TEST(Theme, IconPointsStayOnTheDesignGrid) {
    for (const QString& key : Theme::IconKeys()) {
        SCOPED_TRACE(key.toStdString());
        std::string spaced;  // each command letter and each number a token of its own
        // Letters are padded with spaces and commas become spaces, so "M3,4L5,6" splits into M, 3,
        // 4, L, 5 and 6.
        for (const char c : Theme::icon(key).toStdString()) {
            if (std::isalpha(static_cast<unsigned char>(c))) spaced += std::string(" ") + c + " ";
            else spaced += c == ',' ? ' ' : c;
        }
        std::istringstream path(spaced);
        char command = 0;
        int points = 0;
        for (std::string token; path >> token;) {
            if (std::isalpha(static_cast<unsigned char>(token[0]))) {
                command = token[0];
                // Lowercase letters fail here, which rules out relative commands. So does an
                // exponent such as 1e1, whose e is split off as a command of its own.
                ASSERT_NE(std::string("MLCAZ").find(command), std::string::npos) << "command " << command;
                ASSERT_EQ(token.size(), 1u);
                continue;
            }
            // A number needs a command in force: none may come before the first letter, and none
            // may follow Z, which takes no arguments.
            ASSERT_NE(command, 0);
            ASSERT_NE(command, 'Z');
            // The whole token must be consumed, so numbers joined by a sign, such as "3-4", are
            // rejected. The check is an EXPECT because a fatal assertion cannot be used in a
            // function that returns a value.
            const auto number = [](const std::string& text) {
                double value = 0;
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
                EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
                return value;
            };
            std::vector<double> numbers{number(token)};
            // An arc takes seven numbers and the other commands are read as pairs. The command
            // stays in force between numbers, so the three points of a C go through the loop as
            // three pairs and its control points are held to the grid too.
            const int needed = command == 'A' ? 7 : 2;
            for (int i = 1; i < needed; ++i) {
                ASSERT_TRUE(path >> token);
                numbers.push_back(number(token));
            }
            // The last two numbers are the point: indices 5 and 6 for an arc, 0 and 1 for a pair.
            for (size_t i = numbers.size() - 2; i < numbers.size(); ++i) {
                EXPECT_GE(numbers[i], 3.0);
                EXPECT_LE(numbers[i], 21.0);
            }
            ++points;
        }
        // A single point draws no line, and an empty path would otherwise pass without any check.
        EXPECT_GT(points, 1);
    }
}

TEST(StyleResolver, EdgeCasesOfTheRules) {
    const StyleResolver& r = StyleResolver::Instance();
    EXPECT_EQ(r.Rules().size(), 99u);
    // Number is the rule's position counted from 1, so inserting or removing a rule means
    // renumbering those after it.
    for (size_t i = 0; i < r.Rules().size(); ++i) EXPECT_EQ(r.Rules()[i].Number, static_cast<int>(i + 1));

    struct Case {
        const char* What;
        // The path from the outer element to the one being styled, which comes last. Outer nodes
        // matter: a TextBlock inside a hovered colhead button has a Foreground, while a TextBlock
        // alone has none.
        std::vector<StyleNode> Element;
        // Chooses ResolvePart instead of Resolve. The hover box of a plain button, for example, is
        // asked for through ResolvePart.
        bool Part;
        const char* Property;
        const char* Expected;  // nullptr: unset
    };
    const StyleNode plainButton{"Button", {}, {}};
    // The rows pin down how rules combine. A later or narrower rule replaces only what it sets, so
    // colhead turns the background transparent yet keeps radius 6 from the plain button. Disabled
    // takes the underline from a link, and a disabled blink toggle falls back to the plain toggle
    // background unless it is also checked.
    const std::vector<Case> cases{
        {"plain button background", {plainButton}, false, "Background", "C_1A2029"},
        {"plain button border", {plainButton}, false, "BorderBrush", "C_2A3340"},
        {"plain button radius", {plainButton}, false, "CornerRadius", "6"},
        {"plain button padding", {plainButton}, false, "Padding", "14,7,14,7"},
        {"plain button hover box", {{"Button", {}, {"pointerover"}}}, true, "Background", "C_232B38"},
        {"plain button hover border", {{"Button", {}, {"pointerover"}}}, true, "BorderBrush", "C_39424F"},
        {"toggle untouched by button rules", {{"ToggleButton", {}, {}}}, false, "Background", "C_151A23"},
        {"toggle hover is its own", {{"ToggleButton", {}, {"pointerover"}}}, true, "Background", "C_1B212B"},
        {"colhead transparent", {{"Button", {"colhead"}, {}}}, false, "Background", "Transparent"},
        {"colhead keeps radius 6", {{"Button", {"colhead"}, {}}}, false, "CornerRadius", "6"},
        {"colhead keeps text colour", {{"Button", {"colhead"}, {}}}, false, "Foreground", "TextPrimaryBrush"},
        {"colhead hover box", {{"Button", {"colhead"}, {"pointerover"}}}, true, "Background", "C_232B38"},
        {"colhead hover text", {{"Button", {"colhead"}, {"pointerover"}}, {"TextBlock", {}, {}}}, false, "Foreground", "C_E6EDF3"},
        {"link good text", {{"Button", {"link", "good"}, {}}}, true, "Foreground", "GoodBrush"},
        {"link good underline", {{"Button", {"link", "good"}, {}}}, true, "TextDecorations", "underline"},
        {"link size", {{"Button", {"link", "good"}, {}}}, false, "FontSize", "11"},
        {"link hover text", {{"Button", {"link", "good"}, {"pointerover"}}}, true, "Foreground", "C_B9C6D4"},
        {"link hover no box", {{"Button", {"link", "good"}, {"pointerover"}}}, true, "Background", "Transparent"},
        {"link disabled text", {{"Button", {"link", "good"}, {"disabled"}}}, true, "Foreground", "C_5A6370"},
        {"link disabled no underline", {{"Button", {"link", "good"}, {"disabled"}}}, true, "TextDecorations", "none"},
        {"feature hover", {{"Button", {"feature"}, {"pointerover"}}}, true, "Background", "C_1A212C"},
        {"feature hover border", {{"Button", {"feature"}, {"pointerover"}}}, true, "BorderBrush", "C_3E4855"},
        {"seg view padding", {{"ToggleButton", {"seg", "view"}, {}}}, false, "Padding", "11,7,11,7"},
        {"seg view min height", {{"ToggleButton", {"seg", "view"}, {}}}, false, "MinHeight", "34"},
        {"seg view icon", {{"ToggleButton", {"seg", "view"}, {}}, {"Viewbox", {"icon"}, {}}}, false, "Width", "19"},
        {"seg padding", {{"ToggleButton", {"seg"}, {}}}, false, "Padding", "10,5,10,5"},
        {"seg icon", {{"ToggleButton", {"seg"}, {}}, {"Viewbox", {"icon"}, {}}}, false, "Width", "16"},
        {"disabled blink plain look", {{"ToggleButton", {"blink"}, {"disabled"}}}, false, "Background", "C_151A23"},
        {"disabled checked blink", {{"ToggleButton", {"blink"}, {"disabled", "checked"}}}, true, "Background", "AccentBrush"},
        {"enabled blink", {{"ToggleButton", {"blink"}, {}}}, false, "Foreground", "C_C0AEE8"},
        {"side checked marker", {{"ToggleButton", {"side"}, {"checked"}}, {"Border", {"sidemark"}, {}}}, false, "IsVisible", "true"},
        {"side unchecked marker", {{"ToggleButton", {"side"}, {}}, {"Border", {"sidemark"}, {}}}, false, "IsVisible", "false"},
        {"side marker margin", {{"ToggleButton", {"side"}, {}}, {"Border", {"sidemark"}, {}}}, false, "Margin", "0,-7,0,-6"},
        {"side toggle icon via :is", {{"ToggleButton", {"side"}, {}}, {"Viewbox", {"icon"}, {}}}, false, "Width", "20"},
        {"side button label", {{"Button", {"side"}, {}}, {"TextBlock", {"sidelabel"}, {}}}, false, "FontSize", "10.5"},
        {"tab checked line", {{"ToggleButton", {"tab"}, {"checked"}}}, true, "BorderBrush", "AccentBrush"},
        {"tab checked text", {{"ToggleButton", {"tab"}, {"checked"}}}, false, "Foreground", "TextPrimaryBrush"},
        {"tab unchecked keeps border", {{"ToggleButton", {"tab"}, {}}}, false, "BorderThickness", "0,0,0,2"},
        {"tile hover", {{"Border", {"tile"}, {"pointerover"}}}, false, "RenderTransform", "translateY(-2px)"},
        {"selected tile ring", {{"Border", {"tile", "selected"}, {}}}, false, "BoxShadow", "0 0 0 2 #7C5CBF"},
        {"tool hover text", {{"Button", {"tool"}, {"pointerover"}}}, false, "Foreground", "TextPrimaryBrush"},
        {"tool text", {{"Button", {"tool"}, {}}}, false, "Foreground", "TextMutedBrush"},
        {"menuitem no transitions", {{"Button", {"menuitem"}, {}}}, true, "Transitions", "none"},
        {"window", {{"Window", {}, {}}}, false, "FontSize", "13"},
        {"grid cell figures", {{"DataGridCell", {}, {}}, {"TextBlock", {}, {}}}, false, "FontFeatures", "tnum"},
        {"plain text nothing", {{"TextBlock", {}, {}}}, false, "Foreground", nullptr},
    };
    for (const Case& c : cases) {
        const StyleValues values = c.Part ? r.ResolvePart(c.Element) : r.Resolve(c.Element);
        const auto it = values.find(c.Property);
        if (!c.Expected) {
            // Unset means the property is missing from the result, which differs from a rule that
            // sets the text "none".
            EXPECT_EQ(it, values.end()) << c.What;
        } else {
            // Fatal, because the next line dereferences the iterator.
            ASSERT_NE(it, values.end()) << c.What;
            EXPECT_EQ(it->second, c.Expected) << c.What;
        }
    }
}

}  // namespace
}  // namespace halvora::app
