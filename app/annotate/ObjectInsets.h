#pragma once
// Close-ups of chosen catalogue objects beside a solved picture: the picture is set on a larger
// canvas with a panel on one side, and each object gets an enlarged square, rounded or round tile
// with a caption, tied to its place on the picture by number badges or a fine line. Every length is
// a multiple of a hundredth of the picture's shorter side, so a preview and the full-size picture
// look alike. Pure functions of their arguments: safe on any thread for distinct canvases.
#include "catalog/SkyAnnotations.h"
#include "framing/GlyphText.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

namespace halvora::app::annotate {

enum class InsetSide { Right = 0, Left = 1, Below = 2, Above = 3 };
enum class InsetShape { Square = 0, Rounded = 1, Circle = 2 };
enum class InsetLinks { None = 0, Numbers = 1, Lines = 2 };
enum class InsetPaper { Night = 0, Black = 1, Charcoal = 2, Paper = 3, Sky = 4 };

struct InsetStyle
{
    InsetSide Side = InsetSide::Right;
    int Lines = 0; // columns beside the picture, rows above or below; 0 automatic
    double Zoom = 1.6;     // used clamped to 1..4
    double TileSize = 1;   // used clamped to 0.4..1
    InsetShape Shape = InsetShape::Rounded;
    bool FrameLine = true;
    InsetLinks Links = InsetLinks::Numbers;
    InsetPaper Paper = InsetPaper::Night;
    bool CommonNames = true;
    bool Details = true;
    bool HeadingOn = true;
    QString Heading = QStringLiteral("In this field");
    QString Font;          // empty: the first installed sans-serif family
    double TextSize = 1;   // used clamped to 0.5..2
    QString AccentHex = QStringLiteral("F3EEE2");
    QString TextHex = QStringLiteral("F3EEE2");
    bool SpacedNames = false;
    bool ByKind = false;

    // Floats compare with NaN equal to NaN, texts ordinally.
    bool operator==(const InsetStyle& other) const;
};

struct InsetLayout
{
    int Width = 0;
    int Height = 0;
    QRectF Picture;
    QRectF Panel;
    std::vector<QRectF> Tiles;
    float Caption = 0;
    QRectF Heading;
    float Unit = 0;
};

struct InsetColours
{
    QColor Panel;
    bool Light = false;
    QColor Text;
    QColor Accent;
};

class ObjectInsets
{
public:
    using Mark = engine::catalog::DsoMark;
    using Measurer = orvella::framing::GlyphMeasurer;

    static const QStringList& SideNames();
    static const QStringList& ShapeNames();
    static const QStringList& LinkNames();
    static const QStringList& PaperNames();

    // Right and left: top of the picture first (Y descending); below and above: left to right.
    static std::vector<Mark> InOrder(std::vector<Mark> marks, InsetSide side);
    // `marks` holds at least one mark, in tile order.
    static InsetLayout Layout(int width, int height, const std::vector<Mark>& marks, const InsetStyle& style,
                              const Measurer& measurer = orvella::framing::InstalledGlyphs());
    // Paints the panel, heading, links, tiles, captions and badges; the picture is already on the
    // canvas at the layout's Picture rectangle, 1:1.
    static void Draw(QPainter& canvas, const QImage& picture, const InsetLayout& layout,
                     const engine::catalog::SkyAnnotations& sky, const std::vector<Mark>& marks,
                     const InsetStyle& style, const Measurer& measurer = orvella::framing::InstalledGlyphs());

    static QString NameOf(const Mark& mark);
    static QString DetailOf(const Mark& mark);
    static QString Extent(double arcmin);
    static float CaptionHeight(const InsetStyle& style, float u, float t);
    static float CaptionWidth(const std::vector<Mark>& marks, const InsetStyle& style, float u, float t,
                              const Measurer& measurer);
    static QString Fit(const QString& text, const orvella::framing::GlyphFont& font, double tracking, double maxWidth,
                       const Measurer& measurer);
    static InsetColours Colours(const InsetStyle& style, const QImage& picture);
    static QColor Parse(const QString& hex);
    static QColor SkyOf(const QImage& picture);
    static double MarkHalf(const Mark& mark, double sx, double u);
    static QPainterPath TileOutline(InsetShape shape, const QRectF& tile);
};

} // namespace halvora::app::annotate
