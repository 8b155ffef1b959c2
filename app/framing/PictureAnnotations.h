#pragma once
// Paints the sky annotations of a solved picture over the rectangle where the picture lies on a
// canvas: the coordinate grid, constellation figures, catalogue objects, named stars, the scale bar
// and the compass, in that order. Every size is a multiple of a hundredth of the rectangle's longer
// side, so the marks look the same on a preview and on the full-size picture. Labels never overlap:
// each takes the first free corner beside its mark (beside the centre of an object larger than the
// picture) or is left out. Free of state: safe on any
// thread for distinct canvases.
#include "catalog/ObjectKinds.h"
#include "framing/GlyphText.h"
#include "framing/SkyNotes.h"

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace orvella::framing {

// What one Draw placed, for callers that lay more on top and for tests.
struct AnnotationPaint
{
    struct PlacedLabel
    {
        QString Text;
        QRectF Box;
        int Corner = 0; // 0 upper right, 1 lower right, 2 upper left, 3 lower left
    };
    int ObjectsDrawn = 0;
    int StarsDrawn = 0;
    std::vector<QRectF> Occupied;     // in the order they were taken
    std::vector<PlacedLabel> Labels;  // object and star labels
    std::vector<QString> GridLabels;
    std::vector<QString> ConstellationNames;
    struct Bar
    {
        double Arcsec = 0;
        QString Text;
        double Left = 0;
        double Right = 0;
        double Y = 0;
    };
    std::optional<Bar> ScaleBar;
    std::optional<QPointF> CompassOrigin;
};

class PictureAnnotations
{
public:
    // Picture pixels (y up, (0, 0) the centre of the bottom-left pixel) to canvas units.
    using Mapping = std::function<QPointF(double x, double y)>;

    static AnnotationPaint Draw(QPainter& canvas, const SkyNotes& notes, const QFont& typeface, const QRectF& rect,
                                const GlyphMeasurer& measurer = InstalledGlyphs());

    // "#" + hex (blanks and leading "#" dropped) as RGB, ARGB, RRGGBB or AARRGGBB; none otherwise.
    static std::optional<QColor> ParseHex(const QString& hex);
    // As ParseHex, white when it does not parse; the alpha replaced by the given one.
    static QColor Colour(const QString& hex, int alpha);
    static QColor KindColour(halvora::engine::catalog::ObjectFamily family);

    // Four L-shaped corners of the square of half size r around (cx, cy).
    static void Brackets(QPainter& canvas, const QPen& pen, double cx, double cy, double r);

    struct LabelRequest
    {
        QString Text;
        std::optional<QString> Second;
        bool Spaced = false;
        QColor Line;
        QColor TextColour;
        double X = 0;
        double Y = 0;
        double Radius = 0;
        double FontSize = 0;
        bool Leader = false;
    };
    // Places one label beside an anchor at the first free corner inside `bounds`, or draws nothing.
    // Returns the corner taken.
    static std::optional<int> Label(QPainter& canvas, const LabelRequest& label, const QFont& typeface,
                                    std::vector<QRectF>& occupied, double u, const QRectF& bounds,
                                    const GlyphMeasurer& measurer, AnnotationPaint* out = nullptr);

    static void DrawGrid(QPainter& canvas, const halvora::engine::catalog::SkyAnnotations& sky, const Mapping& P,
                         const QColor& text, const QFont& typeface, std::vector<QRectF>& occupied, const QRectF& rect,
                         double u, double s, const GlyphMeasurer& measurer, AnnotationPaint& out);
    static void DrawConstellations(QPainter& canvas, const halvora::engine::catalog::SkyAnnotations& sky,
                                   const Mapping& P, const QColor& mark, const QColor& text, const QFont& typeface,
                                   std::vector<QRectF>& occupied, bool spaced, const QRectF& rect, double u, double s,
                                   const GlyphMeasurer& measurer, AnnotationPaint& out);
    // The bar's length in arcseconds and its text for a rectangle width and scale.
    static std::pair<double, QString> ScaleBarLength(double width, double arcsecPerPixel);
    static void DrawScaleBar(QPainter& canvas, const QColor& text, const QFont& typeface, double arcsecPerPixel,
                             const QRectF& rect, double u, double s, const GlyphMeasurer& measurer,
                             AnnotationPaint& out);
    static void DrawCompass(QPainter& canvas, const QColor& text, const QFont& typeface,
                            const halvora::engine::catalog::CompassVectors& compass, const QRectF& rect, double u,
                            double s, const GlyphMeasurer& measurer, AnnotationPaint& out);

    // Whether two boxes overlap; boxes that only touch do not.
    static bool Meet(const QRectF& a, const QRectF& b);
    // How many of `count` marks a density keeps: ceil(d^power × count), d clamped to 0..1.
    static int Kept(std::size_t count, double density, double power);
};

// The colour with its alpha replaced.
inline QColor WithAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// Lays a soft black shadow of what `paint` draws (blur sigma in canvas units, the shadow's alpha at
// full cover) on the canvas within `rect`, then calls `paint` on the canvas itself. `paint` runs
// twice, first into the shadow's mask, and must draw the same both times.
void WithDropShadow(QPainter& canvas, const QRectF& rect, double sigma, int alpha,
                    const std::function<void(QPainter&)>& paint);

} // namespace orvella::framing
