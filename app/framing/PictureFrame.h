#pragma once

#include "framing/SkyNotes.h"
#include "engine/stacking/StretchedImage.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <stop_token>
#include <string>
#include <optional>
#include <utility>
#include <vector>

namespace orvella::framing {

enum class FrameStyle { Gallery = 0, Museum = 1, Instant = 2, Caption = 3, Overlay = 4 };

enum class LogoPlace { BottomRight = 0, BottomLeft = 1, TopRight = 2, TopLeft = 3, FrameBelowRight = 4, FrameBelowLeft = 5 };

struct FrameLogo
{
    QString Path;
    LogoPlace Place = LogoPlace::BottomRight;
    double Size = 0;    // longer edge, percent of the picture's longer side (1 … 50 when drawn)
    double Opacity = 1; // 0 … 1 when drawn
    bool operator==(const FrameLogo&) const = default;
    // "FrameLogo { Path = …, Place = …, Size = …, Opacity = … }".
    std::string Describe() const;
};

struct FrameMargins
{
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    bool operator==(const FrameMargins&) const = default;
    // "FrameMargins { Left = …, Top = …, Right = …, Bottom = … }".
    std::string Describe() const;
};

// What a picture frame looks like. Colours are six hex digits RRGGBB without "#".
struct FrameLook
{
    FrameStyle Style = FrameStyle::Gallery;
    QString Title;
    QString Subtitle;
    QString TitleFont;    // empty: the serif fallback
    QString SubtitleFont; // empty: the sans-serif fallback
    QString FrameHex;
    QString LineHex;
    QString TextHex;
    double TextSize = 1;
    double BorderWidth = 1;
    int Align = 1; // 0 left, 2 right, anything else centred
    bool SpacedTitle = false;
    std::optional<FrameLogo> Logo;
    std::optional<SkyNotes> Notes; // sky annotations over the picture

    bool HasText() const { return !Title.trimmed().isEmpty() || !Subtitle.trimmed().isEmpty(); }
    bool operator==(const FrameLook&) const = default;
    // Every member in constructor order (the notes before the logo), then HasText; an absent
    // nested record reads as nothing.
    std::string Describe() const;
};

struct StyleDefaults
{
    QString FrameHex;
    QString LineHex;
    QString TextHex;
    int Align = 1;
    bool SpacedTitle = false;
    bool operator==(const StyleDefaults&) const = default;
};

// Ascent (negative, above the baseline) and descent of a font at a size, as font metrics give them.
struct LineMetrics
{
    double Ascent = 0;
    double Descent = 0;
};

// Text measuring stays behind this so layouts can be checked with fixed metrics.
class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;
    // `title` picks the serif fallback for an empty family, the sans-serif one otherwise.
    virtual LineMetrics Metrics(const QString& family, bool title, double size) const = 0;
};

class PictureFrame
{
public:
    struct Layout
    {
        double Unit = 0;
        double TitleSize = 0;
        double SubtitleSize = 0;
        double Gap = 0;
        double TextHeight = 0;
        double TitleAscent = 0;
        double SubtitleAscent = 0;
        double TitleHeight = 0;
        double SubtitleHeight = 0;
        bool HasTitle = false;
        bool HasSubtitle = false;
        FrameMargins Margins;
    };

    // The editor's pickers select from these by index, so their order is fixed.
    static const std::vector<std::pair<QString, FrameStyle>>& Styles();
    static const std::vector<std::pair<QString, QString>>& Colours();
    static const QStringList& SerifFamilies();
    static const QStringList& SansFamilies();
    static const std::vector<std::pair<QString, LogoPlace>>& LogoPlaces();
    // The member's own name ("Gallery", "BottomRight"): the settings and the text forms use it.
    static QString StyleKey(FrameStyle style);
    static QString PlaceKey(LogoPlace place);

    static StyleDefaults DefaultsOf(FrameStyle style);

    // The first of `wanted` found in `installed` (ignoring case, returned as spelled in `wanted`),
    // else the first installed family, else empty.
    static QString FirstFound(const QStringList& wanted, const QStringList& installed);

    // "#" + hex as a colour, black when it does not parse, with the given alpha.
    static QColor ColourOf(const QString& hex, int alpha = 255);
    // a toward b by t per colour channel, rounded half to even; keeps a's alpha.
    static QColor Mix(const QColor& a, const QColor& b, double t);

    static Layout LayoutOf(const FrameLook& look, int width, int height, const TextMeasurer& measurer);

    // Paints the style's frame on a canvas of the picture plus its margins (in the painter's
    // units), then clears the picture area except for Overlay, whose marks lie on the picture.
    // The whole frame on a canvas of the picture plus its margins: the style, the cleared picture
    // area, the title and subtitle, and the logo.
    static void Draw(QPainter& canvas, const FrameLook& look, int width, int height, const Layout& layout);

    // The frame alone for a preview whose longer side is at most `maxSide`: premultiplied ARGB
    // (BGRA bytes in memory), transparent over the picture, with the full-size margins.
    struct Overlay
    {
        QImage Pixels;
        FrameMargins Margins;
    };
    static Overlay RenderOverlay(const FrameLook& look, int width, int height, int maxSide);

    // The framed picture at full size, 16-bit RGB, drawn in bands of 512 rows so memory stays at
    // about one band of the frame besides the output. Throws CancelledError when stopped.
    static halvora::engine::stacking::StretchedImage Apply(const halvora::engine::stacking::StretchedImage& picture,
                                                           const FrameLook& look,
                                                           const std::function<void(double)>& progress,
                                                           std::stop_token stop);

    static void DrawFrame(QPainter& canvas, const FrameLook& look, int width, int height, const Layout& layout);

    static QRectF Inflate(const QRectF& rect, double amount);
    static void Stroke(QPainter& canvas, const QColor& colour, const QRectF& rect, double lineWidth);
    // Black at ShadowAlpha, blurred with sigma 0.9 u, filling just below the picture rectangle.
    static void Shadow(QPainter& canvas, const QColor& frame, const QRectF& picture, double unit);
    static int ShadowAlpha(const QColor& frame);
    static void Bevel(QPainter& canvas, const QColor& line, const QRectF& inner, const QRectF& outer);

    // The decoded logo, or none for a missing or undecodable file. Results are kept per file and
    // write time, so a file is decoded again only after it changes.
    static std::optional<QImage> LogoImage(const QString& path);
    // Where a logo of the given pixel size lands for a picture rectangle and layout.
    static QRectF LogoRect(const FrameLogo& logo, QSize image, const Layout& layout, const QRectF& picture);
    static void DrawLogo(QPainter& canvas, const FrameLogo& logo, const Layout& layout, const QRectF& picture);

    // Where a line of text goes: the size and spacing after shrinking it to fit, its width and x.
    struct LineFit
    {
        double Size = 0;
        double Spacing = 0;
        double Width = 0;
        double X = 0;
    };
    // `advance` measures a piece of text at a size; elements are the user-perceived characters.
    static LineFit FitLine(const QStringList& elements, const std::function<double(const QString&, double)>& advance,
                           double size, double spacing, int align, double left, double right);
    static QStringList TextElements(const QString& text);
    // The text block's top and its inset from the picture's sides, per style.
    static std::pair<double, double> TextArea(FrameStyle style, const Layout& layout, const QRectF& picture);

    // One line as plain, unshaped glyphs, shrunk to fit between left and right.
    static void Line(QPainter& canvas, const QString& text, const QFont& typeface, const QColor& colour, int align,
                     bool shadow, double size, double spacing, double left, double right, double baseline, double unit);
    static void DrawText(QPainter& canvas, const FrameLook& look, const Layout& layout, const QColor& colour,
                         const QRectF& picture);
};

} // namespace orvella::framing
