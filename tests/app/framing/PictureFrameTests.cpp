/*
 * Checks the measures, tables and value types behind a picture frame, without painting anything.
 * LookOf builds a look, and LayoutOf turns it, together with the picture size and a text measurer,
 * into a unit, text sizes and margins. FixedMeasurer stands in for real fonts, so the expected
 * margins can be worked out by hand. The remaining tests pin the style defaults, the picker lists,
 * font choice, colour parsing and mixing, equality of looks and their text form.
 */
#include "FramingFixtures.h"

#include <gtest/gtest.h>

using namespace orvella::framing;
using orvella::framing::fixtures::FixedMeasurer;

namespace {

// Fixed metrics: the line rises 0.8 of the size above the baseline and drops 0.2 below, so a line
// is exactly its size high.
FrameLook LookOf(FrameStyle style, double border = 1, QString title = {}, QString subtitle = {})
{
    // Colours, alignment and text size keep the defaults of FrameLook itself; the defaults of the
    // style are not applied here.
    FrameLook look;
    look.Style = style;
    look.BorderWidth = border;
    look.Title = std::move(title);
    look.Subtitle = std::move(subtitle);
    return look;
}

} // namespace

TEST(PictureFrame, SizesFollowTheLongerSide)
{
    const FixedMeasurer measurer;
    // The unit is a hundredth of the longer side, 6000 / 100 = 60, in landscape and portrait
    // alike. Title, subtitle and gap are 3, 1.45 and 0.9 units.
    for (const auto& [w, h] : {std::pair{6000, 4000}, std::pair{4000, 6000}}) {
        const auto layout = PictureFrame::LayoutOf(LookOf(FrameStyle::Gallery), w, h, measurer);
        EXPECT_DOUBLE_EQ(layout.Unit, 60);
        EXPECT_DOUBLE_EQ(layout.TitleSize, 180);
        EXPECT_DOUBLE_EQ(layout.SubtitleSize, 87);
        EXPECT_DOUBLE_EQ(layout.Gap, 54);
    }
}

TEST(PictureFrame, MarginsTable)
{
    struct Case
    {
        const char* name;
        FrameLook look;
        int w, h;
        FrameMargins margins;
    };
    // Margins run left, top, right, bottom. A text block widens only the bottom: for Gallery to
    // 420 + 321 + 3.5 × 60 = 951, for Museum to 636 + 321 + 210 = 1167, and for Caption from 0 to
    // 321 + 4.5 × 60 = 591. Instant already has 12 units there and Overlay puts its text on the
    // picture, so neither grows. With border 1.5 and a unit of 1, the sides are 10.5, rounded to
    // the even 10, and the bottom 12.3 becomes 12.
    const FixedMeasurer measurer;
    // With text, title 180 + gap 54 + subtitle 87 = 321 high at u = 60.
    const Case cases[] = {
        {"gallery", LookOf(FrameStyle::Gallery), 6000, 4000, {420, 420, 420, 492}},
        {"museum", LookOf(FrameStyle::Museum), 6000, 4000, {636, 636, 636, 696}},
        {"instant", LookOf(FrameStyle::Instant), 6000, 4000, {210, 210, 210, 720}},
        {"caption", LookOf(FrameStyle::Caption), 6000, 4000, {0, 0, 0, 0}},
        {"overlay", LookOf(FrameStyle::Overlay), 6000, 4000, {0, 0, 0, 0}},
        {"gallery 1.5 at 100 px rounds half to even", LookOf(FrameStyle::Gallery, 1.5), 100, 60, {10, 10, 10, 12}},
        {"border below 0 counts as 0", LookOf(FrameStyle::Gallery, -1), 6000, 4000, {0, 0, 0, 0}},
        {"border above 3 counts as 3", LookOf(FrameStyle::Gallery, 7), 6000, 4000, {1260, 1260, 1260, 1476}},
        {"gallery with text", LookOf(FrameStyle::Gallery, 1, "M 51", "Whirlpool"), 6000, 4000, {420, 420, 420, 951}},
        {"museum with text", LookOf(FrameStyle::Museum, 1, "M 51", "Whirlpool"), 6000, 4000, {636, 636, 636, 1167}},
        {"instant keeps its 12 units", LookOf(FrameStyle::Instant, 1, "M 51", "Whirlpool"), 6000, 4000, {210, 210, 210, 720}},
        {"caption with text", LookOf(FrameStyle::Caption, 1, "M 51", "Whirlpool"), 6000, 4000, {0, 0, 0, 591}},
        {"overlay with text", LookOf(FrameStyle::Overlay, 1, "M 51", "Whirlpool"), 6000, 4000, {0, 0, 0, 0}},
        {"blank title is no text", LookOf(FrameStyle::Caption, 1, "   ", ""), 6000, 4000, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureFrame::LayoutOf(c.look, c.w, c.h, measurer).Margins, c.margins) << c.name;
}

TEST(PictureFrame, TextHeightAndScale)
{
    const FixedMeasurer measurer;
    // A title of spaces counts as missing, so the subtitle stands alone and its 87 is the whole
    // height.
    const auto subtitleOnly = PictureFrame::LayoutOf(LookOf(FrameStyle::Gallery, 1, " ", "Whirlpool"), 6000, 4000, measurer);
    EXPECT_FALSE(subtitleOnly.HasTitle);
    EXPECT_TRUE(subtitleOnly.HasSubtitle);
    EXPECT_DOUBLE_EQ(subtitleOnly.TextHeight, 87); // no gap without a title
    EXPECT_DOUBLE_EQ(subtitleOnly.SubtitleAscent, 0.8 * 87);

    const auto titleOnly = PictureFrame::LayoutOf(LookOf(FrameStyle::Gallery, 1, "M 51"), 6000, 4000, measurer);
    EXPECT_DOUBLE_EQ(titleOnly.TextHeight, 180);
    EXPECT_DOUBLE_EQ(titleOnly.TitleAscent, 144);

    // The text size is held between 0.3 and 3: 10 gives a title of 540 instead of 1800, and 0
    // gives 54 and not a title without height.
    auto look = LookOf(FrameStyle::Gallery);
    look.TextSize = 10;
    EXPECT_DOUBLE_EQ(PictureFrame::LayoutOf(look, 6000, 4000, measurer).TitleSize, 3 * 60 * 3.0);
    look.TextSize = 0;
    EXPECT_DOUBLE_EQ(PictureFrame::LayoutOf(look, 6000, 4000, measurer).TitleSize, 3 * 60 * 0.3);
}

TEST(PictureFrame, DefaultsTable)
{
    struct Case
    {
        FrameStyle style;
        StyleDefaults defaults;
    };
    // Given in the order frame, line and text colour, alignment, spaced title. A value outside the
    // enumeration gets the same defaults as Overlay.
    const Case cases[] = {
        {FrameStyle::Gallery, {"0A0A0C", "C9A55C", "F3EEE2", 1, true}},
        {FrameStyle::Museum, {"1D1F24", "F3EEE2", "F3EEE2", 1, true}},
        {FrameStyle::Instant, {"F3EEE2", "B5AEA2", "1D1F24", 0, false}},
        {FrameStyle::Caption, {"0A0A0C", "C9A55C", "FFFFFF", 0, false}},
        {FrameStyle::Overlay, {"0A0A0C", "FFFFFF", "FFFFFF", 0, false}},
        {static_cast<FrameStyle>(9), {"0A0A0C", "FFFFFF", "FFFFFF", 0, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureFrame::DefaultsOf(c.style), c.defaults) << static_cast<int>(c.style);
}

// The position in a list equals the numeric value of its entry, so a list index can be converted
// straight to the enumeration. Inserting or moving an entry in only one of the two would break
// that.
TEST(PictureFrame, PickerTablesKeepTheirOrder)
{
    ASSERT_EQ(PictureFrame::Styles().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(static_cast<std::size_t>(PictureFrame::Styles()[i].second), i);
    ASSERT_EQ(PictureFrame::LogoPlaces().size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(static_cast<std::size_t>(PictureFrame::LogoPlaces()[i].second), i);
    EXPECT_EQ(PictureFrame::Styles()[4].first, "Title on the picture");
    EXPECT_EQ(PictureFrame::Colours().size(), 13u);
    EXPECT_EQ(PictureFrame::Colours()[9], (std::pair<QString, QString>{"Gold", "C9A55C"}));
    EXPECT_EQ(PictureFrame::SerifFamilies().size(), 8);
    EXPECT_EQ(PictureFrame::SansFamilies().size(), 12);
    // ColourOf answers black for text it cannot read, so a mistyped hex value in the list would
    // show up here. It also means that pure black cannot be an entry.
    for (const auto& [name, hex] : PictureFrame::Colours()) EXPECT_NE(PictureFrame::ColourOf(hex), QColor(Qt::black)) << name.toStdString();
}

TEST(PictureFrame, FirstFoundTable)
{
    struct Case
    {
        const char* name;
        QStringList wanted;
        QStringList installed;
        QString found;
    };
    // The order of the wanted list decides, not that of the installed one: DejaVu Serif wins
    // although Arial is installed first. When nothing matches, the first installed family is used,
    // and with none installed the result is empty.
    const Case cases[] = {
        {"first installed of the list", {"Cinzel", "DejaVu Serif", "Arial"}, {"Arial", "DejaVu Serif"}, "DejaVu Serif"},
        {"case ignored, list spelling kept", {"dejavu serif"}, {"Arial", "DejaVu Serif"}, "dejavu serif"},
        {"none installed: first installed", {"Cinzel"}, {"Arial", "DejaVu Serif"}, "Arial"},
        {"no families", {"Cinzel"}, {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureFrame::FirstFound(c.wanted, c.installed), c.found) << c.name;
}

TEST(PictureFrame, ColourOfTable)
{
    struct Case
    {
        QString hex;
        int alpha;
        QColor colour;
    };
    // Text that is not a full hex colour gives black, but the requested alpha is kept, as in the
    // row with 90. Colour names and five digits count as unreadable too.
    const Case cases[] = {
        {"C9A55C", 205, QColor(0xC9, 0xA5, 0x5C, 205)},
        {"c9a55c", 255, QColor(0xC9, 0xA5, 0x5C, 255)},
        {"not hex", 90, QColor(0, 0, 0, 90)},
        {"red", 255, QColor(0, 0, 0, 255)},
        {"", 255, QColor(0, 0, 0, 255)},
        {"C9A55", 255, QColor(0, 0, 0, 255)},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureFrame::ColourOf(c.hex, c.alpha), c.colour) << c.hex.toStdString();
}

TEST(PictureFrame, MixTable)
{
    struct Case
    {
        QColor a, b;
        double t;
        QColor mixed;
    };
    // The last two rows show that only red, green and blue are mixed: alpha stays that of the
    // first colour, 77, even at t = 1, where the rest comes wholly from the second.
    const Case cases[] = {
        {QColor(0, 0, 0), QColor(255, 255, 255), 0.5, QColor(128, 128, 128)}, // 127.5 to even
        {QColor(1, 1, 1), QColor(2, 2, 2), 0.5, QColor(2, 2, 2)},             // 1.5 to even
        {QColor(2, 2, 2), QColor(3, 3, 3), 0.5, QColor(2, 2, 2)},             // 2.5 to even
        {QColor(10, 20, 30, 77), QColor(255, 255, 255), 0, QColor(10, 20, 30, 77)},
        {QColor(10, 20, 30, 77), QColor(0, 0, 0, 255), 1, QColor(0, 0, 0, 77)},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureFrame::Mix(c.a, c.b, c.t), c.mixed) << c.t;
}

TEST(PictureFrame, LooksCompareByValue)
{
    auto a = LookOf(FrameStyle::Gallery, 1, "M 51");
    auto b = a;
    EXPECT_EQ(a, b);
    b.Logo = FrameLogo{"logo.png", LogoPlace::FrameBelowLeft, 10, 0.8};
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.HasText());
    // Spaces and tabs alone do not count as text, in the title or the subtitle.
    EXPECT_FALSE(LookOf(FrameStyle::Gallery, 1, " \t", " ").HasText());
}

TEST(PictureFrame, TextFormsListEveryMemberInOrder)
{
    const FrameLogo logo{"logo.png", LogoPlace::FrameBelowLeft, 10, 0.8};
    EXPECT_EQ(logo.Describe(), "FrameLogo { Path = logo.png, Place = FrameBelowLeft, Size = 10, Opacity = 0.8 }");
    EXPECT_EQ((FrameMargins{12, 0, 12.5, 240}).Describe(),
              "FrameMargins { Left = 12, Top = 0, Right = 12.5, Bottom = 240 }");
    // Numbers in their shortest form that reads back the same.
    EXPECT_EQ((FrameMargins{0.1 + 0.2, 1e-05, 1e15, -2.5}).Describe(),
              "FrameMargins { Left = 0.30000000000000004, Top = 1E-05, Right = 1E+15, Bottom = -2.5 }");

    // Title and border differ from the defaults and the subtitle is empty, which shows that an
    // empty text still keeps its name and separator.
    FrameLook look = LookOf(FrameStyle::Museum, 1.5, "M 51", "");
    look.TitleFont = "Georgia";
    look.FrameHex = "0A0A0C";
    look.LineHex = "C9A55C";
    look.TextHex = "FFFFFF";
    look.TextSize = 0.75;
    look.Align = 2;
    look.SpacedTitle = true;
    const struct
    {
        const char* name;
        std::optional<FrameLogo> logo;
        const char* ending;
    } cases[] = {
        {"without a logo", std::nullopt, "Notes = , Logo = , HasText = True }"},
        {"with a logo", logo,
         "Notes = , Logo = FrameLogo { Path = logo.png, Place = FrameBelowLeft, Size = 10, Opacity = 0.8 }, "
         "HasText = True }"},
    };
    for (const auto& c : cases) {
        // One look serves both cases, and only its logo is replaced. An absent logo prints as
        // nothing after the equals sign, while a present one is nested in its own full form.
        look.Logo = c.logo;
        EXPECT_EQ(look.Describe(), std::string("FrameLook { Style = Museum, Title = M 51, Subtitle = , TitleFont = Georgia, "
                                               "SubtitleFont = , FrameHex = 0A0A0C, LineHex = C9A55C, TextHex = FFFFFF, "
                                               "TextSize = 0.75, BorderWidth = 1.5, Align = 2, SpacedTitle = True, ") +
                                       c.ending)
            << c.name;
    }
    EXPECT_NE(LookOf(FrameStyle::Overlay, 1, " ").Describe().find("Style = Overlay,"), std::string::npos);
    // HasText is worked out from the texts, so a title of one space prints as False.
    EXPECT_NE(LookOf(FrameStyle::Overlay, 1, " ").Describe().find("HasText = False }"), std::string::npos);
}
