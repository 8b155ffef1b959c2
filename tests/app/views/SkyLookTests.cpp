// The look of the sky annotations: colour texts, clamped scales, label boxes, the glow under
// constellation lines, the italic family and night vision.
#include <gtest/gtest.h>

#include <QFontInfo>

#include "shell/NightVision.h"
#include "views/SkyLook.h"

namespace halvora::app::views {
namespace {

using engine::catalog::ObjectFamily;
using Rgb = std::array<uint8_t, 3>;

// An empty Expected means the text must be refused; otherwise it holds red, green and blue in that
// order.
struct ParseCase {
    const char* Text;
    std::optional<Rgb> Expected;
};

// Space around the text is dropped and one, two or no number signs may lead it, but then exactly
// six hex digits must remain. "+12345" has the right length, and a number conversion that takes a
// sign would accept it, so length and conversion together are not enough to refuse it.
TEST(SkyLook, ParsesHexColourTexts) {
    const ParseCase cases[] = {
        {" ##c9d4ff ", Rgb{0xC9, 0xD4, 0xFF}},
        {"#C9D4FF", Rgb{0xC9, 0xD4, 0xFF}},
        {"\t8cf08c\n", Rgb{0x8C, 0xF0, 0x8C}},
        {"c9d4f", std::nullopt},       // five digits
        {"0xC9D4FF", std::nullopt},    // a prefix
        {"0x12AB", std::nullopt},      // six characters, not all digits
        {"#C9D4FF0", std::nullopt},    // seven digits
        {"# C9D4FF", std::nullopt},    // space after the sign
        {"+12345", std::nullopt},
        {"", std::nullopt},
        {"#GGGGGG", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SkyLook::Parse(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
    EXPECT_EQ(SkyLook::Parse(std::nullopt), std::nullopt);
}

// A refused text costs only its own layer the choice: galaxy is still read, while cluster, one
// digit short, falls back to 8FB8F5. Star and detected have no entry in the map and get their
// defaults too, the detected one with its own alpha of 217.
TEST(SkyLook, UnreadableColoursKeepTheLayerDefault) {
    const QMap<QString, QString> colours = {{"galaxy", " ##c9d4ff "}, {"nebula", "0xF08FA8"}, {"cluster", "12345"}};
    const SkyLook look = SkyLook::From(std::nullopt, colours, 1, 0.6);
    EXPECT_EQ(look.GalaxyBrush, QColor(0xC9, 0xD4, 0xFF));
    EXPECT_EQ(look.NebulaBrush, QColor(0xF0, 0x8F, 0xA8));
    EXPECT_EQ(look.ClusterBrush, QColor(0x8F, 0xB8, 0xF5));
    EXPECT_EQ(look.StarBrush, QColor(0x8C, 0xF0, 0x8C));
    EXPECT_EQ(look.DetectedBrush, QColor(0x7F, 0xD6, 0xA8, 217));
}

TEST(SkyLook, ClampsScaleAndBackground) {
    struct Case {
        double Scale, Background, ExpectedScale, ExpectedOpacity;
        int ExpectedAlpha;
    };
    // Scale is held to 0.5 to 3 and background to 0 to 1. The label box's alpha is the clamped
    // opacity times 255, so 0.6 gives 153 and 1.5 gives 255.
    const Case cases[] = {
        {5, 1.5, 3, 1, 255},
        {0.1, -1, 0.5, 0, 0},
        {1, 0.6, 1, 0.6, 153},
        {2, 0.5, 2, 0.5, 128},  // 127.5 rounds to even
    };
    for (const auto& c : cases) {
        const SkyLook look = SkyLook::From(std::nullopt, std::nullopt, c.Scale, c.Background);
        EXPECT_DOUBLE_EQ(look.TextScale, c.ExpectedScale);
        EXPECT_DOUBLE_EQ(look.BackgroundOpacity, c.ExpectedOpacity);
        EXPECT_EQ(look.LabelBackground.alpha(), c.ExpectedAlpha);
        // QColor::rgb() sets the top byte to opaque, so the mask leaves the three colour channels,
        // which must not change with the opacity.
        EXPECT_EQ(look.LabelBackground.rgb() & 0xFFFFFF, 0x07090Du);
    }
    const SkyLook& d = SkyLook::Default();
    EXPECT_DOUBLE_EQ(d.TextScale, 1);
    EXPECT_DOUBLE_EQ(d.BackgroundOpacity, 0.6);
    EXPECT_EQ(d.LabelBackground.alpha(), 153);
}

// A chosen colour replaces only red, green and blue: the line keeps alpha 199 and the glow 41.
// With an unreadable text the glow returns to its own default, 96AAFF, and not to the line's
// default, C9D4FF.
TEST(SkyLook, GlowFollowsAChosenLinesColourOnly) {
    const SkyLook red = SkyLook::From(std::nullopt, QMap<QString, QString>{{"lines", "FF0000"}}, 1, 0.6);
    EXPECT_EQ(red.LinesBrush, QColor(255, 0, 0, 199));
    EXPECT_EQ(red.LineGlowBrush, QColor(255, 0, 0, 41));
    const SkyLook plain = SkyLook::From(std::nullopt, QMap<QString, QString>{{"lines", "nonsense"}}, 1, 0.6);
    EXPECT_EQ(plain.LinesBrush, QColor(0xC9, 0xD4, 0xFF, 199));
    EXPECT_EQ(plain.LineGlowBrush, QColor(0x96, 0xAA, 0xFF, 41));
}

TEST(SkyLook, FamiliesLayersAndNamedColours) {
    const SkyLook& look = SkyLook::Default();
    EXPECT_EQ(look.Of(ObjectFamily::Galaxy), QColor(0xE6, 0xC2, 0x7A));
    EXPECT_EQ(look.Of(ObjectFamily::Nebula), look.NebulaBrush);
    EXPECT_EQ(look.Of(ObjectFamily::Planetary), QColor(0x6F, 0xDC, 0xC6));
    EXPECT_EQ(look.Of(ObjectFamily::Cluster), look.ClusterBrush);
    EXPECT_EQ(look.Of(ObjectFamily::Other), QColor(0xB7, 0xBC, 0xCD));
    // The size is asserted first because front() and back() on an empty list are undefined; the
    // same holds for the index 10 below.
    ASSERT_EQ(SkyLook::Layers().size(), 10u);
    EXPECT_EQ(SkyLook::Layers().front(), (SkyLook::Layer{"galaxy", "Galaxies", "E6C27A"}));
    EXPECT_EQ(SkyLook::Layers().back(), (SkyLook::Layer{"detected", "Detected stars", "7FD6A8"}));
    ASSERT_EQ(SkyLook::NamedColours().size(), 15u);
    EXPECT_EQ(SkyLook::NamedColours()[10], (std::pair<QString, QString>{"Sky blue", "7DB8FF"}));
    // Each offered colour must be readable by Parse, or choosing it would silently give the
    // layer's default.
    for (const auto& [name, hex] : SkyLook::NamedColours()) EXPECT_TRUE(SkyLook::Parse(hex)) << name.toStdString();
}

TEST(SkyLook, TypefacesAndTheSerifFallback) {
    const SkyLook look = SkyLook::Default();
    EXPECT_EQ(look.Face.weight(), QFont::Medium);
    EXPECT_FALSE(look.Face.italic());
    EXPECT_TRUE(look.ItalicFace.italic());
    ASSERT_FALSE(look.ItalicFace.families().isEmpty());
    // families() is the list asked for, with the serif as its last resort; QFontInfo below tells
    // which font was really matched.
    EXPECT_EQ(look.ItalicFace.families().back(), QStringLiteral("DejaVu Serif"));
    // Neither Georgia nor Times is on this platform: the list must land on the serif it carries.
    EXPECT_EQ(QFontInfo(look.ItalicFace).family(), QStringLiteral("DejaVu Serif"));
    // A chosen family replaces the whole list in both faces, so no serif follows it. A name of
    // spaces only counts as none.
    const SkyLook named = SkyLook::From(QStringLiteral("DejaVu Sans Mono"), std::nullopt, 1, 0.6);
    EXPECT_EQ(named.Face.families(), QStringList{"DejaVu Sans Mono"});
    EXPECT_EQ(named.ItalicFace.families(), QStringList{"DejaVu Sans Mono"});
    const SkyLook blank = SkyLook::From(QStringLiteral("   "), std::nullopt, 1, 0.6);
    EXPECT_EQ(blank.ItalicFace.families().back(), QStringLiteral("DejaVu Serif"));
}

// Night vision is a process-wide switch: it goes on before the look is built and off before the
// first check, so that later tests get day colours. The colours are copied in between, including
// those from Default() and OutlinePen(), which are called while it is on.
TEST(SkyLook, NightModeIsRedOnly) {
    NightVision::SetEnabled(true);
    const SkyLook look = SkyLook::From(std::nullopt, QMap<QString, QString>{{"lines", "4C8DFF"}}, 1, 0.6);
    const QColor brushes[] = {look.GalaxyBrush, look.NebulaBrush, look.PlanetaryBrush, look.ClusterBrush,
                              look.OtherBrush,  look.StarBrush,   look.GridBrush,      look.LinesBrush,
                              look.LineGlowBrush, look.NamesBrush, look.DetectedBrush, look.LabelBackground,
                              SkyLook::Default().GridBrush, SkyLook::OutlinePen().color()};
    NightVision::SetEnabled(false);
    for (const QColor& c : brushes) {
        EXPECT_EQ(c.green(), 0) << c.name(QColor::HexArgb).toStdString();
        EXPECT_EQ(c.blue(), 0) << c.name(QColor::HexArgb).toStdString();
        // Some red must remain, even in the nearly black label box, so plain black does not pass.
        EXPECT_GT(c.red(), 0);
    }
    // Night vision changes the hue only; the alphas are those of the day look.
    EXPECT_EQ(look.LinesBrush.alpha(), 199);
    EXPECT_EQ(look.LineGlowBrush.alpha(), 41);
    EXPECT_GT(SkyLook::Default().GridBrush.green(), 0);  // the day look again
}

}  // namespace
}  // namespace halvora::app::views
