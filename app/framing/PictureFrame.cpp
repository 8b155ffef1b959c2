/*
 * Supplies the fixed choices, text forms and measurements behind a picture frame, without painting
 * anything itself. LayoutOf turns a look and a picture size into text sizes and margins, and the
 * drawing methods declared in the header take the resulting Layout. The Describe methods write the
 * settings records as text, with the nested logo and notes describing themselves inside the look.
 * The lists are constant tables built on first use, the only state kept here, and the colours in
 * DefaultsOf repeat entries of Colours.
 */
#include "framing/PictureFrame.h"

#include "core/Invariant.h"
#include "core/Rounding.h"

#include <algorithm>

namespace orvella::framing {

using halvora::engine::core::RoundHalfEven;

namespace {

// The shortest form that reads back as the same number, as the nested sky notes write theirs.
QString DescribedNumber(double v) { return QString::fromStdString(halvora::engine::core::FormatShortest(v)); }
QString DescribedFlag(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }

} // namespace

// These words reach FrameLook::Describe and the settings, so renaming one changes text that may
// already be stored.
QString PictureFrame::StyleKey(FrameStyle style)
{
    switch (style) {
    case FrameStyle::Gallery: return QStringLiteral("Gallery");
    case FrameStyle::Museum: return QStringLiteral("Museum");
    case FrameStyle::Instant: return QStringLiteral("Instant");
    case FrameStyle::Caption: return QStringLiteral("Caption");
    case FrameStyle::Overlay: return QStringLiteral("Overlay");
    }
    // Reached only by a number outside the enum, such as one cast from an int: FrameStyle(7) gives
    // "7". With no default case above, compilers can warn when a new style lacks a name.
    return QString::number(int(style));
}

QString PictureFrame::PlaceKey(LogoPlace place)
{
    switch (place) {
    case LogoPlace::BottomRight: return QStringLiteral("BottomRight");
    case LogoPlace::BottomLeft: return QStringLiteral("BottomLeft");
    case LogoPlace::TopRight: return QStringLiteral("TopRight");
    case LogoPlace::TopLeft: return QStringLiteral("TopLeft");
    case LogoPlace::FrameBelowRight: return QStringLiteral("FrameBelowRight");
    case LogoPlace::FrameBelowLeft: return QStringLiteral("FrameBelowLeft");
    }
    return QString::number(int(place));
}


std::string FrameLogo::Describe() const
{
    // Path goes in as it stands, without quotes or escapes.
    return (QStringLiteral("FrameLogo { Path = ") + Path + QStringLiteral(", Place = ") + PictureFrame::PlaceKey(Place) +
            QStringLiteral(", Size = ") + DescribedNumber(Size) + QStringLiteral(", Opacity = ") + DescribedNumber(Opacity) +
            QStringLiteral(" }"))
        .toStdString();
}

std::string FrameMargins::Describe() const
{
    return (QStringLiteral("FrameMargins { Left = ") + DescribedNumber(Left) + QStringLiteral(", Top = ") + DescribedNumber(Top) +
            QStringLiteral(", Right = ") + DescribedNumber(Right) + QStringLiteral(", Bottom = ") + DescribedNumber(Bottom) +
            QStringLiteral(" }"))
        .toStdString();
}

// The list is kept by hand: a new field joins the defaulted operator== by itself but has to be
// added here too.
std::string FrameLook::Describe() const
{
    // An absent record leaves an empty value while its label stays, so a look with neither reads
    // "Notes = , Logo = , HasText = ...".
    const QString notes = Notes ? QString::fromStdString(Notes->Describe()) : QString();
    const QString logo = Logo ? QString::fromStdString(Logo->Describe()) : QString();
    return (QStringLiteral("FrameLook { Style = ") + PictureFrame::StyleKey(Style) + QStringLiteral(", Title = ") + Title +
            QStringLiteral(", Subtitle = ") + Subtitle + QStringLiteral(", TitleFont = ") + TitleFont +
            QStringLiteral(", SubtitleFont = ") + SubtitleFont + QStringLiteral(", FrameHex = ") + FrameHex +
            QStringLiteral(", LineHex = ") + LineHex + QStringLiteral(", TextHex = ") + TextHex +
            QStringLiteral(", TextSize = ") + DescribedNumber(TextSize) + QStringLiteral(", BorderWidth = ") +
            DescribedNumber(BorderWidth) + QStringLiteral(", Align = ") + QString::number(Align) +
            QStringLiteral(", SpacedTitle = ") + DescribedFlag(SpacedTitle) + QStringLiteral(", Notes = ") + notes +
            QStringLiteral(", Logo = ") + logo + QStringLiteral(", HasText = ") + DescribedFlag(HasText()) +
            QStringLiteral(" }"))
        .toStdString();
}

// Entries stand in the order of the enum's values, so an index here equals the int of its style.
// The reference stays valid until the program ends.
const std::vector<std::pair<QString, FrameStyle>>& PictureFrame::Styles()
{
    static const std::vector<std::pair<QString, FrameStyle>> styles = {
        {QStringLiteral("Gallery mat"), FrameStyle::Gallery},
        {QStringLiteral("Museum frame"), FrameStyle::Museum},
        {QStringLiteral("Instant print"), FrameStyle::Instant},
        {QStringLiteral("Caption band"), FrameStyle::Caption},
        {QStringLiteral("Title on the picture"), FrameStyle::Overlay},
    };
    return styles;
}

// Each hex that DefaultsOf returns is also listed here with the same spelling. Changing one in
// only one place would leave that default without a matching entry.
const std::vector<std::pair<QString, QString>>& PictureFrame::Colours()
{
    static const std::vector<std::pair<QString, QString>> colours = {
        {QStringLiteral("Black"), QStringLiteral("0A0A0C")},     {QStringLiteral("Charcoal"), QStringLiteral("1D1F24")},
        {QStringLiteral("Slate"), QStringLiteral("2C3542")},     {QStringLiteral("Midnight"), QStringLiteral("0F1A2E")},
        {QStringLiteral("Graphite"), QStringLiteral("45474C")},  {QStringLiteral("Warm grey"), QStringLiteral("B5AEA2")},
        {QStringLiteral("Silver"), QStringLiteral("C3C9D1")},    {QStringLiteral("Ivory"), QStringLiteral("F3EEE2")},
        {QStringLiteral("White"), QStringLiteral("FFFFFF")},     {QStringLiteral("Gold"), QStringLiteral("C9A55C")},
        {QStringLiteral("Copper"), QStringLiteral("B87340")},    {QStringLiteral("Sky blue"), QStringLiteral("86B6E8")},
        {QStringLiteral("Rose"), QStringLiteral("D98C95")},
    };
    return colours;
}

// Order is preference: passed as `wanted` to FirstFound, an earlier name beats a later one
// whatever the order of the installed families.
const QStringList& PictureFrame::SerifFamilies()
{
    static const QStringList families = {
        QStringLiteral("Cinzel"),          QStringLiteral("Playfair Display"), QStringLiteral("Cambria"),
        QStringLiteral("Baskerville"),     QStringLiteral("Times New Roman"),  QStringLiteral("Liberation Serif"),
        QStringLiteral("DejaVu Serif"),    QStringLiteral("C059"),
    };
    return families;
}

const QStringList& PictureFrame::SansFamilies()
{
    static const QStringList families = {
        QStringLiteral("Montserrat"),   QStringLiteral("Inter"),        QStringLiteral("Lato"),
        QStringLiteral("Helvetica Neue"), QStringLiteral("Segoe UI"),   QStringLiteral("Avenir Next"),
        QStringLiteral("Calibri"),      QStringLiteral("Adwaita Sans"), QStringLiteral("Cantarell"),
        QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Arial"),
    };
    return families;
}

const std::vector<std::pair<QString, LogoPlace>>& PictureFrame::LogoPlaces()
{
    static const std::vector<std::pair<QString, LogoPlace>> places = {
        {QStringLiteral("Picture, bottom right"), LogoPlace::BottomRight},
        {QStringLiteral("Picture, bottom left"), LogoPlace::BottomLeft},
        {QStringLiteral("Picture, top right"), LogoPlace::TopRight},
        {QStringLiteral("Picture, top left"), LogoPlace::TopLeft},
        {QStringLiteral("Frame, below right"), LogoPlace::FrameBelowRight},
        {QStringLiteral("Frame, below left"), LogoPlace::FrameBelowLeft},
    };
    return places;
}

// Gives the three colours, the alignment and the title spacing a style starts from. The values are
// positional, in the field order of StyleDefaults, so reordering that struct would silently swap
// colours.
StyleDefaults PictureFrame::DefaultsOf(FrameStyle style)
{
    switch (style) {
    case FrameStyle::Gallery: return {QStringLiteral("0A0A0C"), QStringLiteral("C9A55C"), QStringLiteral("F3EEE2"), 1, true};
    case FrameStyle::Museum: return {QStringLiteral("1D1F24"), QStringLiteral("F3EEE2"), QStringLiteral("F3EEE2"), 1, true};
    case FrameStyle::Instant: return {QStringLiteral("F3EEE2"), QStringLiteral("B5AEA2"), QStringLiteral("1D1F24"), 0, false};
    case FrameStyle::Caption: return {QStringLiteral("0A0A0C"), QStringLiteral("C9A55C"), QStringLiteral("FFFFFF"), 0, false};
    // Covers Overlay and also numbers outside the enum, so there is always a usable set.
    default: return {QStringLiteral("0A0A0C"), QStringLiteral("FFFFFF"), QStringLiteral("FFFFFF"), 0, false};
    }
}

QString PictureFrame::FirstFound(const QStringList& wanted, const QStringList& installed)
{
    for (const QString& name : wanted)
        if (installed.contains(name, Qt::CaseInsensitive)) return name;
    // None of the wanted names is installed, so any real family is preferred to an empty name.
    return installed.isEmpty() ? QString() : installed.front();
}

QColor PictureFrame::ColourOf(const QString& hex, int alpha)
{
    // Only plain RRGGBB counts: QColor would also take names and other lengths.
    static const QString digits = QStringLiteral("0123456789abcdefABCDEF");
    // An empty or short string fails here and ends up black; the loop then only has to rule out
    // characters that are not hex digits.
    bool plain = hex.size() == 6;
    for (const QChar c : hex) plain = plain && digits.contains(c);
    QColor colour = plain ? QColor(QStringLiteral("#") + hex) : QColor(Qt::black);
    // Clamped first because QColor accepts only 0 to 255 here.
    colour.setAlpha(std::clamp(alpha, 0, 255));
    return colour;
}

QColor PictureFrame::Mix(const QColor& a, const QColor& b, double t)
{
    const auto channel = [t](int from, int to) {
        // t itself is not limited, so the clamp keeps an overshoot valid: from 100 to 200 at t = 2
        // gives 300, stored as 255. At t = 0.5, 0 to 255 gives 127.5 and rounds to 128.
        return std::clamp(static_cast<int>(RoundHalfEven(from + (to - from) * t)), 0, 255);
    };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()), a.alpha());
}

// Works in picture pixels. For 6000 x 4000 with both factors at 1, the unit is 60, the title size
// 180, the subtitle size 87 and the gap 54. Swapping width and height changes nothing, since only
// the longer side counts.
PictureFrame::Layout PictureFrame::LayoutOf(const FrameLook& look, int width, int height, const TextMeasurer& measurer)
{
    Layout layout;
    const double u = std::max(width, height) / 100.0;
    // The clamps limit the text factor to 0.3 to 3 and the border factor to 0 to 3, whatever the
    // look holds.
    const double s = std::clamp(look.TextSize, 0.3, 3.0);
    const double b = std::clamp(look.BorderWidth, 0.0, 3.0);
    layout.Unit = u;
    layout.HasTitle = !look.Title.trimmed().isEmpty();
    layout.HasSubtitle = !look.Subtitle.trimmed().isEmpty();
    layout.TitleSize = 3 * u * s;
    layout.SubtitleSize = 1.45 * u * s;
    layout.Gap = 0.9 * u * s;

    // Measured even when there is no title, so TitleHeight can be non-zero then; HasTitle tells
    // whether it counts. The size has to be set before this call.
    const LineMetrics title = measurer.Metrics(look.TitleFont, true, layout.TitleSize);
    // Font ascent is negative, so the sign is turned: ascent -160 and descent 40 give 160 above
    // the baseline and a height of 200.
    layout.TitleAscent = -title.Ascent;
    layout.TitleHeight = title.Descent - title.Ascent;
    const LineMetrics subtitle = measurer.Metrics(look.SubtitleFont, false, layout.SubtitleSize);
    layout.SubtitleAscent = -subtitle.Ascent;
    layout.SubtitleHeight = subtitle.Descent - subtitle.Ascent;

    // The gap counts only between two lines, so a title or subtitle alone adds just its own height
    // and a look without text gives 0.
    const double t = (layout.HasTitle ? layout.TitleHeight + (layout.HasSubtitle ? layout.Gap : 0) : 0)
                     + (layout.HasSubtitle ? layout.SubtitleHeight : 0);
    layout.TextHeight = t;

    // d is the left, top and right margin, e the whole bottom margin. Overlay leaves both at 0, as
    // its marks lie on the picture.
    double d = 0;
    double e = 0;
    switch (look.Style) {
    case FrameStyle::Gallery:
        d = 7 * u * b;
        // With u = 60 and b = 1, d is 420. Text 300 high makes the bottom 420 + 300 + 210 = 930;
        // without text it is 420 + 72 = 492.
        e = d + (t > 0 ? t + 3.5 * u : 1.2 * u * b);
        break;
    case FrameStyle::Museum:
        // The 1.6 u part ignores the border factor, so this style keeps a margin even at a border
        // width of 0.
        d = 9 * u * b + 1.6 * u;
        e = d + (t > 0 ? t + 3.5 * u : u * b);
        break;
    case FrameStyle::Instant:
        d = 3.5 * u * b;
        // The bottom is at least 12 u and grows only once the text is higher than 6 u. At u = 60
        // it stays 720 up to a text height of 360, whatever the border width.
        e = std::max(12 * u, t + 6 * u);
        break;
    case FrameStyle::Caption:
        // Only a band below the picture, and none at all without text; the border width has no
        // effect.
        e = t > 0 ? t + 4.5 * u : 0;
        break;
    case FrameStyle::Overlay: break;
    }
    // Whole margins keep the picture on whole pixels. Halves go to the even number: an Instant
    // frame with u = 11 has d = 38.5, which becomes 38. The bottom is rounded from its own
    // unrounded sum, not built on the rounded side.
    const double side = RoundHalfEven(d);
    layout.Margins = {side, side, side, RoundHalfEven(e)};
    return layout;
}

} // namespace orvella::framing
