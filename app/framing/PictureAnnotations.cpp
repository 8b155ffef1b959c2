/*
 * Paints the sky annotations over a picture and reports what was drawn and where. Draw sets up the
 * units, the mapping from sensor to canvas and one list of occupied boxes, then runs the layers in
 * a fixed order. Since a label is placed where its box meets none in that list, earlier layers
 * take precedence over later ones. Grid and constellations go straight onto the canvas, while
 * objects, stars, scale bar and compass go through WithDropShadow, which runs their painting
 * twice: once into a reduced mask for the shadow and once for real.
 */
#include "framing/PictureAnnotations.h"

#include "framing/BoxBlur.h"
#include "framing/PixelDashes.h"

#include <QLocale>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvella::framing {

using halvora::engine::catalog::DsoMark;
using halvora::engine::catalog::ObjectFamily;
using halvora::engine::catalog::ObjectKinds;
using halvora::engine::catalog::SkyAnnotations;

namespace {

QPen StrokePen(const QColor& colour, double width, Qt::PenCapStyle cap)
{
    QPen pen(colour, width, Qt::SolidLine, cap, Qt::MiterJoin);
    return pen;
}

// Gives -1 for anything but an ASCII hex digit, which ParseHex takes as a reason to reject the
// whole text.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

} // namespace

// Accepts 3, 4, 6 or 8 hex digits, with or without leading hash signs and outer spaces. In the 4
// and 8 digit forms alpha comes first, so "#80FF0000" is red at alpha 128. Empty text, other
// lengths and foreign characters give no value.
std::optional<QColor> PictureAnnotations::ParseHex(const QString& hex)
{
    QString digits = hex.trimmed();
    while (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
    std::vector<int> v;
    for (const QChar c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        v.push_back(d);
    }
    switch (v.size()) {
    // Multiplying by 17 doubles a digit: A is 10 and becomes 170, which is AA.
    case 3: return QColor(v[0] * 17, v[1] * 17, v[2] * 17);
    case 4: return QColor(v[1] * 17, v[2] * 17, v[3] * 17, v[0] * 17);
    case 6: return QColor(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
    case 8: return QColor(v[2] * 16 + v[3], v[4] * 16 + v[5], v[6] * 16 + v[7], v[0] * 16 + v[1]);
    default: return std::nullopt;
    }
}

// Text that can't be parsed falls back to white, so a bad setting still draws something.
QColor PictureAnnotations::Colour(const QString& hex, int alpha)
{
    return WithAlpha(ParseHex(hex).value_or(QColor(255, 255, 255)), alpha);
}

QColor PictureAnnotations::KindColour(ObjectFamily family)
{
    switch (family) {
    case ObjectFamily::Galaxy: return QColor(0xE8, 0xBE, 0x78);
    case ObjectFamily::Nebula: return QColor(0xF2, 0x96, 0xB0);
    case ObjectFamily::Planetary: return QColor(0x78, 0xD6, 0xC8);
    case ObjectFamily::Cluster: return QColor(0x96, 0xBE, 0xF2);
    case ObjectFamily::Other: break;
    }
    return QColor(0xD8, 0xD8, 0xD8);
}

// The comparisons are strict, so boxes that merely share an edge don't meet and labels may sit
// flush against each other.
bool PictureAnnotations::Meet(const QRectF& a, const QRectF& b)
{
    return a.left() < b.right() && a.right() > b.left() && a.top() < b.bottom() && a.bottom() > b.top();
}

// How many entries from the front of a list to draw at a density from 0 to 1. A higher power thins
// faster: of 200 entries at density 0.5, power 2 keeps 50 and power 1.2 keeps 88. Rounding up
// keeps one entry even at a very low density; a density that is not a number counts as 0.
int PictureAnnotations::Kept(std::size_t count, double density, double power)
{
    const double d = std::clamp(std::isnan(density) ? 0.0 : density, 0.0, 1.0);
    const double kept = std::ceil(std::pow(d, power) * static_cast<double>(count));
    return static_cast<int>(std::min(kept, static_cast<double>(count)));
}

void PictureAnnotations::Brackets(QPainter& canvas, const QPen& pen, double cx, double cy, double r)
{
    const double h = 0.42 * r;
    QPainterPath path;
    for (const auto& [a, b] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
        const QPointF corner(cx + a * r, cy + b * r);
        path.moveTo(corner.x() - a * h, corner.y());
        path.lineTo(corner);
        path.lineTo(corner.x(), corner.y() - b * h);
    }
    canvas.strokePath(path, pen);
}

// Tries four corners around the mark in the order upper right, lower right, upper left, lower
// left, and draws at the first whose padded box lies within bounds and meets no occupied box.
// Returns that corner's index. With no fit it returns nothing and leaves canvas, occupied and out
// untouched, so a caller can try again with another radius.
std::optional<int> PictureAnnotations::Label(QPainter& canvas, const LabelRequest& label, const QFont& typeface,
                                             std::vector<QRectF>& occupied, double u, const QRectF& bounds,
                                             const GlyphMeasurer& measurer, AnnotationPaint* out)
{
    const double f = label.FontSize;
    const GlyphFont main{typeface, f};
    const GlyphFont second{typeface, 0.78 * f};
    const QString text = label.Spaced ? QLocale().toUpper(label.Text) : label.Text;
    const double tracking = label.Spaced ? 0.12 * f : 0;
    // The block is as wide as the wider of its two lines, since both start at the same left edge.
    double W = Measure(measurer, main, text, tracking);
    if (label.Second) W = std::max(W, measurer.Advance(second, *label.Second));
    W = std::max(W, 0.0);
    // A second line adds a gap of 0.25 f and its own 0.78 f, so two lines take 2.03 f.
    const double H = label.Second ? f + 0.25 * f + 0.78 * f : f;
    const double g = label.Leader ? 2.2 * u : 0.5 * u;
    const double e = label.Leader ? 1.2 * u : 0;
    const double r = label.Radius;

    constexpr std::pair<int, int> corners[] = {{1, -1}, {1, 1}, {-1, -1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const auto [a, b] = corners[i];
        // E is where the leader starts, about 1.06 r from the centre along the diagonal and so
        // just clear of a circle of radius r. From there it runs diagonally to K and then level to
        // J, beside the text.
        const QPointF E(label.X + a * 0.75 * r, label.Y + b * 0.75 * r);
        const QPointF K(E.x() + a * g, E.y() + b * g);
        const QPointF J(K.x() + a * e, K.y());
        // To the right of the mark the text starts after J; to the left it ends before J, so the
        // full width is taken off.
        const double left = a > 0 ? J.x() + 0.4 * u : J.x() - 0.4 * u - W;
        // The upper corners place the block's bottom 0.15 f below K and the lower ones its top
        // 0.35 f above K, so the level part of the leader meets the text near its edge line.
        const double top = b < 0 ? K.y() - H + 0.15 * f : K.y() - 0.35 * f;
        const QRectF box = QRectF(left, top, W, H).adjusted(-0.3 * u, -0.3 * u, 0.3 * u, 0.3 * u);
        if (!(bounds.left() <= box.left() && box.right() <= bounds.right() && bounds.top() <= box.top() &&
              box.bottom() <= bounds.bottom()))
            continue;
        if (std::any_of(occupied.begin(), occupied.end(), [&](const QRectF& o) { return Meet(box, o); })) continue;

        // Reserved only once the corner is accepted, so rejected corners don't block later labels.
        occupied.push_back(box);
        if (label.Leader) {
            QPainterPath leader(E);
            leader.lineTo(K);
            leader.lineTo(J);
            canvas.strokePath(leader, StrokePen(WithAlpha(label.Line, 170), 0.07 * u, Qt::FlatCap));
        }
        // Text is placed by its baseline, taken as 0.82 of the font size below the top of the
        // line; the second line uses the same share of its smaller size.
        DrawGlyphs(canvas, measurer, main, label.TextColour, text, left, top + 0.82 * f, tracking);
        if (label.Second)
            DrawGlyphs(canvas, measurer, second, WithAlpha(label.TextColour, 200), *label.Second, left,
                       top + f + 0.25 * f + 0.82 * 0.78 * f, 0);
        if (out) out->Labels.push_back({text, box, i});
        return i;
    }
    return std::nullopt;
}

namespace {

// What the labelling pass needs to know of a mark already drawn. Mark points into the list of
// objects in the annotations, so it must not outlive them.
struct ObjectLabel
{
    const DsoMark* Mark;
    // The radius labels are set off from, which for an outlined object is smaller than half its
    // size.
    double R;
    QPointF At;
    QColor Colour;
};

// Draws all marks first and labels them in a second pass. Were each labelled at once, a label
// could land on the mark of an object further down the list, whose box would not be reserved yet.
void DrawObjects(QPainter& canvas, const SkyNotes& notes, const SkyAnnotations& sky,
                 const PictureAnnotations::Mapping& P, double sx, const QColor& mark, const QColor& text,
                 const QFont& typeface, std::vector<QRectF>& occupied, const QRectF& rect, double u, double s,
                 const GlyphMeasurer& measurer, AnnotationPaint& out)
{
    // Keeps the front of the list, so its order decides which objects survive a low density.
    const int n = PictureAnnotations::Kept(sky.Objects.size(), notes.Density, 2);
    std::vector<ObjectLabel> labels;
    for (int i = 0; i < n; ++i) {
        const DsoMark& o = sky.Objects[static_cast<std::size_t>(i)];
        const QPointF at = P(o.X, o.Y);
        const double D = o.SizePx * sx;
        const QColor colour = notes.ByKind ? PictureAnnotations::KindColour(ObjectKinds::FamilyOf(o.Detail)) : mark;
        QPen pen(WithAlpha(colour, 215), 0.11 * u, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        double r = 0;
        // An outline is used from 7 u, that is 7 percent of the picture's longer side, and needs
        // at least three points to enclose an area. Smaller or outline-less objects get brackets.
        if (D >= 7 * u && o.Outline.size() > 2) {
            std::vector<DashPoint> points;
            points.reserve(o.Outline.size());
            for (const auto& p : o.Outline) {
                const QPointF c = P(p[0], p[1]);
                points.push_back({c.x(), c.y()});
            }
            StrokeDashed(canvas, pen, points, true, {1.2 * u, 0.7 * u}, 0);
            // Gives 0.36 of the size, which draws the label in towards the object, as an outline
            // often doesn't fill the corners of its square.
            r = D * 0.5 * 0.72;
        } else {
            // Keeps the brackets 0.7 u clear of the object and no smaller than 1.7 u: a size of 4
            // u gives 2.7 u, while a size of 1 u gives 1.7 u.
            r = std::max(D * 0.5 + 0.7 * u, 1.7 * u);
            PictureAnnotations::Brackets(canvas, pen, at.x(), at.y(), r);
        }
        // Only small marks are reserved whole. The square of a large one would keep labels out of
        // much of the picture, including those of objects within it.
        if (r < 5 * u) occupied.emplace_back(QPointF(at.x() - r, at.y() - r), QPointF(at.x() + r, at.y() + r));
        labels.push_back({&o, r, at, colour});
        ++out.ObjectsDrawn;
    }
    for (const ObjectLabel& l : labels) {
        const QString name = QString::fromStdString(l.Mark->Label);
        std::optional<QString> second;
        QString first = name;
        // When the label already ends with the common name, that part is cut off so it isn't shown
        // twice: "M 31 Andromeda Galaxy" with "Andromeda Galaxy" becomes "M 31" above "Andromeda
        // Galaxy".
        if (l.Mark->CommonName) {
            const QString common = QString::fromStdString(*l.Mark->CommonName);
            if (name.endsWith(common)) first = name.chopped(common.size()).trimmed();
            second = common;
        }
        // The radius is a parameter because a failed placement may be tried once more with a
        // smaller one; Label has drawn nothing in that case.
        const auto place = [&](double r) {
            return PictureAnnotations::Label(canvas,
                                             {first, second, notes.SpacedNames, l.Colour, text, l.At.x(), l.At.y(), r,
                                              1.35 * u * s, true},
                                             typeface, occupied, u, rect, measurer, &out);
        };
        // An outline larger than the picture (the picture's own target, framed tightly) leaves
        // no corner inside it: the label then sits beside the object's centre, as a small
        // mark's would, so the object that fills the frame is still named.
        if (!place(l.R) && l.R >= 5 * u) place(1.7 * u);
    }
}

// Circles each star and names it where there is room; the circle stays when the name finds no
// place. The circles aren't added to occupied, so a later label may cross one.
void DrawStars(QPainter& canvas, const SkyNotes& notes, const SkyAnnotations& sky, const PictureAnnotations::Mapping& P,
               const QColor& mark, const QColor& text, const QFont& typeface, std::vector<QRectF>& occupied,
               const QRectF& rect, double u, double s, const GlyphMeasurer& measurer, AnnotationPaint& out)
{
    const int n = PictureAnnotations::Kept(sky.Stars.size(), notes.Density, 1.2);
    const QPen pen(WithAlpha(mark, 190), 0.09 * u);
    for (int i = 0; i < n; ++i) {
        const auto& star = sky.Stars[static_cast<std::size_t>(i)];
        const QPointF at = P(star.X, star.Y);
        // Stars outside the picture are skipped but still use up a place in the count from Kept,
        // so fewer than n may be drawn.
        if (!(rect.left() <= at.x() && at.x() < rect.right() && rect.top() <= at.y() && at.y() < rect.bottom())) continue;
        canvas.setPen(pen);
        canvas.setBrush(Qt::NoBrush);
        canvas.drawEllipse(at, 1.1 * u, 1.1 * u);
        ++out.StarsDrawn;
        PictureAnnotations::Label(canvas,
                                  {QString::fromStdString(star.Name), std::nullopt, false, mark, text, at.x(), at.y(),
                                   1.1 * u, 1.05 * u * s, false},
                                  typeface, occupied, u, rect, measurer, &out);
    }
}

} // namespace

// Returns an empty result and draws nothing when there are no annotations or the sensor size is
// below 1, which would otherwise be divided by.
AnnotationPaint PictureAnnotations::Draw(QPainter& canvas, const SkyNotes& notes, const QFont& typeface,
                                         const QRectF& rect, const GlyphMeasurer& measurer)
{
    AnnotationPaint out;
    if (!notes.Sky || notes.Sky->SensorWidth < 1 || notes.Sky->SensorHeight < 1) return out;
    const SkyAnnotations& sky = *notes.Sky;
    // One hundredth of the longer side. Line widths, offsets and font sizes are multiples of it,
    // so the annotations keep their proportions at any picture size: 3000 by 2000 gives 30.
    const double u = std::max(rect.width(), rect.height()) / 100;
    const double s = std::clamp(std::isnan(notes.TextSize) ? 1.0 : notes.TextSize, 0.4, 3.0);
    const double sx = rect.width() / sky.SensorWidth;
    const double sy = rect.height() / sky.SensorHeight;
    const int sensorHeight = sky.SensorHeight;
    // Sensor y grows upwards, so it is flipped here, and the half pixel aims at pixel centres.
    // With a sensor height of 100, sy 2 and the top at 0, row 0 lands at 199 and row 99 at 1.
    const Mapping P = [&rect, sx, sy, sensorHeight](double x, double y) {
        return QPointF(rect.left() + (x + 0.5) * sx, rect.top() + (sensorHeight - y - 0.5) * sy);
    };
    const QColor mark = Colour(notes.MarkHex, 255);
    const QColor text = Colour(notes.TextHex, 255);
    std::vector<QRectF> occupied;

    canvas.save();
    canvas.setClipRect(rect, Qt::IntersectClip);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    if (notes.Grid) DrawGrid(canvas, sky, P, text, typeface, occupied, rect, u, s, measurer, out);
    if (notes.Constellations)
        DrawConstellations(canvas, sky, P, mark, text, typeface, occupied, notes.SpacedNames, rect, u, s, measurer, out);
    // A north vector of zero length gives the compass no direction to show.
    const bool compass = sky.Compass.NorthX != 0 || sky.Compass.NorthY != 0;
    const bool bar = notes.ScaleBar && notes.ArcsecPerPixel > 0;
    if (notes.Objects || notes.Stars || bar || (notes.Compass && compass)) {
        // Painted twice, for the shadow and then for real: each run starts from the same state.
        const std::vector<QRectF> occupiedBefore = occupied;
        const AnnotationPaint outBefore = out;
        WithDropShadow(canvas, rect, 0.22 * u, 190, [&](QPainter& layer) {
            // Without this reset the second run would find the boxes of the first already taken,
            // move or drop its labels away from their shadows, and count the marks twice.
            occupied = occupiedBefore;
            out = outBefore;
            if (notes.Objects) DrawObjects(layer, notes, sky, P, sx, mark, text, typeface, occupied, rect, u, s, measurer, out);
            if (notes.Stars) DrawStars(layer, notes, sky, P, mark, text, typeface, occupied, rect, u, s, measurer, out);
            if (bar) DrawScaleBar(layer, text, typeface, notes.ArcsecPerPixel, rect, u, s, measurer, out);
            if (notes.Compass && compass) DrawCompass(layer, text, typeface, sky.Compass, rect, u, s, measurer, out);
        });
    }
    canvas.restore();
    out.Occupied = std::move(occupied);
    return out;
}

// Calls paint twice, first on the mask and then on the canvas, or not at all when rect falls
// outside the device. The callback must therefore draw the same thing each time and reset any
// state it changes. Sigma is in the canvas's own units.
void WithDropShadow(QPainter& canvas, const QRectF& rect, double sigma, int alpha,
                    const std::function<void(QPainter&)>& paint)
{
    const QTransform toDevice = canvas.transform();
    const QPaintDevice* device = canvas.device();
    // From here on the shadow is worked out in device pixels, cut to what the device can show.
    QRect bounds = toDevice.mapRect(rect).toAlignedRect();
    if (device) bounds &= QRect(0, 0, device->width(), device->height());
    if (bounds.isEmpty()) return;

    // The shadow is soft, so its mask is painted and blurred at a reduced size; a full-size layer
    // of a large picture would cost more than everything drawn on it. Marks and labels cover
    // little of the picture, so only the stretches of rows near something take the shadow.
    const double deviceSigma = sigma * std::sqrt(std::abs(toDevice.determinant()));
    // The mask is smaller by a factor that still leaves the blur about 1.5 mask pixels wide: a
    // device sigma of 6 gives 4. A sigma under 3 keeps the full size.
    const int k = std::clamp(static_cast<int>(deviceSigma / 1.5), 1, 16);
    // Rounded up so the last partial step is covered: 1001 pixels at k 4 need 251.
    const int w = (bounds.width() + k - 1) / k;
    const int h = (bounds.height() + k - 1) / k;
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the mask's pixels are read and rewritten.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // Painter transforms apply in reverse order of the calls: a point goes to device pixels
        // first, then relative to the bounds, then down by k. With bounds at (100, 50) and k 4,
        // device point (140, 90) lands on mask pixel (10, 10).
        painter.scale(1.0 / k, 1.0 / k);
        painter.translate(-bounds.topLeft());
        painter.setTransform(toDevice, true);
        paint(painter);
    }
    constexpr int kBlock = 16; // mask pixels
    const int bw = (w + kBlock - 1) / kBlock;
    const int bh = (h + kBlock - 1) / kBlock;
    std::vector<char> used(static_cast<std::size_t>(bw) * bh, 0);
    std::vector<float> plane(static_cast<std::size_t>(w) * h, 0.0f);
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        float* target = plane.data() + static_cast<std::size_t>(y) * w;
        char* blocks = used.data() + static_cast<std::size_t>(y / kBlock) * bw;
        for (int x = 0; x < w; ++x) {
            // Only coverage matters for a shadow, so the painted colours are dropped.
            const int a = qAlpha(row[x]);
            if (a == 0) continue;
            target[x] = static_cast<float>(a);
            blocks[x / kBlock] = 1;
        }
    }
    BlurPlane(plane, w, h, deviceSigma / k);
    // How many blocks the blur can spread, taking three sigmas and two spare mask pixels. A mask
    // sigma of 1.5 gives 6.5 pixels, which rounds up to one block.
    const int reach = static_cast<int>(std::ceil((3 * deviceSigma / k + 2) / kBlock));
    // Kept apart from used, since growing the marks in place would make freshly set blocks spread
    // again.
    std::vector<char> near(used.size(), 0);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx)
            if (used[static_cast<std::size_t>(by) * bw + bx])
                for (int y = std::max(0, by - reach); y <= std::min(bh - 1, by + reach); ++y)
                    for (int x = std::max(0, bx - reach); x <= std::min(bw - 1, bx + reach); ++x)
                        near[static_cast<std::size_t>(y) * bw + x] = 1;
    // Only blocks near a mark are drawn; beyond the blur's reach the shadow is nought, which the
    // transparent mask already holds.
    for (int y = 0; y < h; ++y) {
        // The mask is reused: the painted marks are replaced by the black shadow. Black has no
        // colour to premultiply, so qRgba values fit the format directly.
        QRgb* row = reinterpret_cast<QRgb*>(mask.scanLine(y));
        const char* blocks = near.data() + static_cast<std::size_t>(y / kBlock) * bw;
        for (int x = 0; x < w; ++x) {
            if (!blocks[x / kBlock]) {
                row[x] = qRgba(0, 0, 0, 0);
                continue;
            }
            // Scales the blurred coverage by the shadow's strength: at alpha 190, full coverage of
            // 255 gives 190 and 128 gives 95.
            const int a = std::clamp(static_cast<int>(std::lround(plane[static_cast<std::size_t>(y) * w + x] * alpha / 255.0f)), 0, 255);
            row[x] = qRgba(0, 0, 0, a);
        }
    }
    canvas.save();
    // The target rectangles below are already in device pixels, so the canvas's own transform must
    // not apply again.
    canvas.resetTransform();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int by = 0; by < bh; ++by) {
        int bx = 0;
        while (bx < bw) {
            if (!near[static_cast<std::size_t>(by) * bw + bx]) {
                ++bx;
                continue;
            }
            // Neighbouring blocks in a row are joined into one stretch, which saves draw calls and
            // avoids seams between them.
            const int start = bx;
            while (bx < bw && near[static_cast<std::size_t>(by) * bw + bx]) ++bx;
            // Trimmed to the mask, because the last block of a row or column may reach past its
            // edge.
            const QRect source = QRect(start * kBlock, by * kBlock, (bx - start) * kBlock, kBlock) & QRect(0, 0, w, h);
            canvas.drawImage(QRectF(bounds.left() + source.left() * k, bounds.top() + source.top() * k,
                                    source.width() * k, source.height() * k),
                             mask, QRectF(source));
        }
    }
    // Brings back the caller's transform before the real painting, which goes on top of the
    // shadow.
    canvas.restore();
    paint(canvas);
}

} // namespace orvella::framing
