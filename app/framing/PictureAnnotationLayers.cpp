// The reference layers of the sky annotations: grid, constellations, scale bar and compass.
#include "framing/PictureAnnotations.h"

#include <QLocale>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace orvella::framing {

using halvora::engine::catalog::CompassVectors;
using halvora::engine::catalog::PixelPoint;
using halvora::engine::catalog::SkyAnnotations;

namespace {

// Maps sensor points to canvas points and joins them in order, leaving the path open. An empty
// list gives an empty path.
QPainterPath Polyline(const std::vector<PixelPoint>& points, const PictureAnnotations::Mapping& P)
{
    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPointF p = P(points[i][0], points[i][1]);
        if (i == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    return path;
}

// Shared edges count as inside, so a label may touch the picture's border.
bool Inside(const QRectF& box, const QRectF& rect)
{
    return rect.left() <= box.left() && box.right() <= rect.right() && rect.top() <= box.top() &&
           box.bottom() <= rect.bottom();
}

// "0.#" in the current culture: one decimal at most, none when it is 0.
QString OneDecimal(double v)
{
    // Formatting and the search for the trailing zero use the same locale, so a decimal comma
    // works as well: "2,0" becomes "2" while "2,5" stays as it is.
    QString text = QLocale().toString(v, 'f', 1);
    const QString zero = QLocale().decimalPoint() + QLatin1Char('0');
    if (text.endsWith(zero)) text.chop(zero.size());
    return text;
}

} // namespace

// Strokes the grid lines, then labels each where there is room. A label that meets an occupied box
// is dropped, but its line stays. Draw runs this layer first, so the boxes it adds to occupied
// also hold back later names and labels.
void PictureAnnotations::DrawGrid(QPainter& canvas, const SkyAnnotations& sky, const Mapping& P, const QColor& text,
                                  const QFont& typeface, std::vector<QRectF>& occupied, const QRectF& rect, double u,
                                  double s, const GlyphMeasurer& measurer, AnnotationPaint& out)
{
    const QPen line(WithAlpha(text, 60), 0.06 * u);
    const QColor label = WithAlpha(text, 150);
    const GlyphFont font{typeface, 0.95 * u * s};
    const double f = font.Size;
    for (const auto& g : sky.Grid) {
        // A single point has no line to stroke, and such an entry gets no label either.
        if (g.Points.size() < 2) continue;
        canvas.strokePath(Polyline(g.Points, P), line);
        const QPointF p = P(g.LabelX, g.LabelY);
        // Right ascension labels hang below the top edge, beside their line; the others start at
        // the left edge, just above theirs. The max calls pull a label point beyond that edge back
        // into the picture.
        const double x = g.IsRightAscension ? p.x() + 0.4 * u : std::max(p.x(), rect.left()) + 0.6 * u;
        const double y = g.IsRightAscension ? std::max(p.y(), rect.top()) + 1.5 * u : p.y() - 0.5 * u;
        const QString name = QString::fromStdString(g.Label);
        // The box spans one font size above the baseline and a fifth of it below, leaving room for
        // descenders.
        const QRectF box(QPointF(x, y - f), QPointF(x + measurer.Advance(font, name), y + 0.2 * f));
        if (std::any_of(occupied.begin(), occupied.end(), [&](const QRectF& o) { return Meet(box, o); })) continue;
        occupied.push_back(box);
        DrawGlyphs(canvas, measurer, font, label, name, x, y, 0);
        out.GridLabels.push_back(name);
    }
}

// Works in two passes: figures and star dots for all constellations first, then the names, so no
// figure is painted over a name.
void PictureAnnotations::DrawConstellations(QPainter& canvas, const SkyAnnotations& sky, const Mapping& P,
                                            const QColor& mark, const QColor& text, const QFont& typeface,
                                            std::vector<QRectF>& occupied, bool spaced, const QRectF& rect, double u,
                                            double s, const GlyphMeasurer& measurer, AnnotationPaint& out)
{
    const QPen figure(WithAlpha(mark, 95), 0.09 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QColor dot = WithAlpha(mark, 150);
    for (const auto& c : sky.Constellations) {
        for (const auto& piece : c.Lines)
            if (piece.size() >= 2) canvas.strokePath(Polyline(piece, P), figure);
        // The dots are filled without an outline. The brush is cleared afterwards so that later
        // shapes on this canvas aren't filled by accident.
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(dot);
        for (const auto& star : c.Stars) canvas.drawEllipse(P(star[0], star[1]), 0.28 * u, 0.28 * u);
        canvas.setBrush(Qt::NoBrush);
    }

    const GlyphFont font{typeface, 1.6 * u * s};
    const double f = font.Size;
    const QColor name = WithAlpha(text, 120);
    std::vector<std::size_t> order(sky.Constellations.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Names are placed greedily, so the order decides who wins a contested spot: the largest
    // Visible value goes first, and equal values keep their order in the list.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return sky.Constellations[a].Visible > sky.Constellations[b].Visible;
    });
    for (const std::size_t i : order) {
        const auto& c = sky.Constellations[i];
        QString text = QString::fromStdString(c.Name);
        double tracking = 0;
        if (spaced) {
            text = QLocale().toUpper(text);
            tracking = 0.3 * f;
        }
        const QPointF at = P(c.LabelAt[0], c.LabelAt[1]);
        // Measured with the same tracking that DrawGlyphs gets below; otherwise the name would be
        // off centre and its box would not match the ink.
        const double half = Measure(measurer, font, text, tracking) / 2;
        const QRectF box(QPointF(at.x() - half, at.y() - f), QPointF(at.x() + half, at.y() + 0.3 * f));
        // A name that would be cut by the picture's edge is left out rather than shifted.
        if (!Inside(box, rect)) continue;
        if (std::any_of(occupied.begin(), occupied.end(), [&](const QRectF& o) { return Meet(box, o); })) continue;
        occupied.push_back(box);
        DrawGlyphs(canvas, measurer, font, name, text, at.x() - half, at.y(), tracking);
        out.ConstellationNames.push_back(text);
    }
}

// Picks the longest listed length that is at most 1.2 times a seventh of the picture's width, and
// returns it in arcseconds with its label. At 2100 wide and 2 arcseconds per pixel the target is
// 600 and the limit 720, so 600 is chosen and labelled 10′.
std::pair<double, QString> PictureAnnotations::ScaleBarLength(double width, double arcsecPerPixel)
{
    static constexpr std::array<double, 11> lengths = {10, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 18000};
    const double target = width / 7 * arcsecPerPixel;
    // The shortest length is the fallback when even it exceeds the limit, so at very fine scales
    // the bar can be longer than a seventh of the width.
    double chosen = lengths.front();
    for (const double l : lengths)
        if (l <= 1.2 * target) chosen = l;
    QString text;
    // The thresholds choose the largest unit that gives at least 1: 7200 becomes 2°, 1800 becomes
    // 30′ and 30 stays 30″.
    if (chosen >= 3600) text = OneDecimal(chosen / 3600) + QStringLiteral("°");
    else if (chosen >= 60) text = QLocale().toString(std::lround(chosen / 60)) + QStringLiteral("′");
    else text = QLocale().toString(std::lround(chosen)) + QStringLiteral("″");
    return {chosen, text};
}

// The bar is anchored by its right end and grows to the left. It neither checks nor adds to the
// occupied boxes, so labels don't make way for it.
void PictureAnnotations::DrawScaleBar(QPainter& canvas, const QColor& text, const QFont& typeface,
                                      double arcsecPerPixel, const QRectF& rect, double u, double s,
                                      const GlyphMeasurer& measurer, AnnotationPaint& out)
{
    const auto [arcsec, label] = ScaleBarLength(rect.width(), arcsecPerPixel);
    // Divides by the scale, so arcsecPerPixel must be above zero; Draw checks that before calling.
    const double length = arcsec / arcsecPerPixel;
    const double xR = rect.right() - 4 * u;
    const double xL = xR - length;
    const double y = rect.bottom() - 3.6 * u;
    const QColor colour = WithAlpha(text, 220);
    canvas.setPen(QPen(colour, 0.13 * u, Qt::SolidLine, Qt::FlatCap));
    canvas.drawLine(QPointF(xL, y), QPointF(xR, y));
    canvas.drawLine(QPointF(xL, y - 0.55 * u), QPointF(xL, y + 0.55 * u));
    canvas.drawLine(QPointF(xR, y - 0.55 * u), QPointF(xR, y + 0.55 * u));
    const GlyphFont font{typeface, 1.05 * u * s};
    const double w = measurer.Advance(font, label);
    DrawGlyphs(canvas, measurer, font, colour, label, (xL + xR) / 2 - w / 2, y - 0.9 * u, 0);
    out.ScaleBar = AnnotationPaint::Bar{arcsec, label, xL, xR, y};
}

// Draws both arrows from one origin near the top right corner. Like the scale bar, it takes no
// part in the occupied boxes.
void PictureAnnotations::DrawCompass(QPainter& canvas, const QColor& text, const QFont& typeface,
                                     const CompassVectors& compass, const QRectF& rect, double u, double s,
                                     const GlyphMeasurer& measurer, AnnotationPaint& out)
{
    const QPointF O(rect.right() - 6.5 * u, rect.top() + 6.5 * u);
    const QColor colour = WithAlpha(text, 220);
    const QPen pen(colour, 0.11 * u, Qt::SolidLine, Qt::RoundCap);
    const GlyphFont font{typeface, 1.15 * u * s};
    struct Arrow
    {
        QString Letter;
        double Dx, Dy, K;
    };
    // The y components are negated because sensor y grows upwards and canvas y downwards: a north
    // of (0, 1) gives the direction (0, -1), which points up. The last value shortens the east
    // arrow to 0.72 of the north one.
    for (const Arrow& a : {Arrow{QStringLiteral("N"), compass.NorthX, -compass.NorthY, 1.0},
                           Arrow{QStringLiteral("E"), compass.EastX, -compass.EastY, 0.72}}) {
        const double L = 3.6 * u * a.K;
        const QPointF tip(O.x() + a.Dx * L, O.y() + a.Dy * L);
        canvas.setPen(pen);
        canvas.drawLine(O, tip);
        const double angle = std::atan2(a.Dy, a.Dx);
        // The barbs turn 2.6 radians, about 149 degrees, from the arrow's direction, so they slant
        // back from the tip on both sides.
        for (const double turn : {2.6, -2.6})
            canvas.drawLine(tip, tip + 0.7 * u * QPointF(std::cos(angle + turn), std::sin(angle + turn)));
        // The letter is centred on a point 1.4 u past the tip: half its width to the left, and
        // 0.35 of the font size down because text is placed by its baseline.
        const double w = measurer.Advance(font, a.Letter);
        DrawGlyphs(canvas, measurer, font, colour, a.Letter, O.x() + a.Dx * (L + 1.4 * u) - w / 2,
                   O.y() + a.Dy * (L + 1.4 * u) + 0.35 * font.Size, 0);
    }
    out.CompassOrigin = O;
}

} // namespace orvella::framing
