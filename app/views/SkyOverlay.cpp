/*
 * Draws the sky annotations over a picture and runs the Qt Quick item that shows them. PaintParts
 * builds a Render, which fixes the scale and the visible rectangle, then draws the marks (through
 * the horizon fade if it is on), the compass and the hover card, in that order. What was placed is
 * written to a SkyOverlayPaint, whose claimed rectangles keep labels apart. Two caches save work:
 * one shared layer of picture-fixed marks, and each item's picture of all its marks, kept while
 * SameMarks holds. The item's setters change state_ and ask for a repaint through Redraw.
 */
#include "views/SkyOverlay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTextStream>

#include "core/NumberFormat.h"
#include "shell/NightVision.h"
#include "shell/Dashes.h"
#include "views/LargeImage.h"
#include "views/SpriteCache.h"
#include "views/TextDrawing.h"

namespace halvora::app::views {

namespace {

using engine::catalog::ObjectKinds;
using engine::catalog::SkyAnnotations;
using engine::core::FormatCulture;
using engine::core::NumberFormat;

QString Invariant(double value, const char* pattern) {
    return QString::fromStdString(NumberFormat::Format(value, pattern, FormatCulture::Invariant()));
}

// Night mode is fixed for the life of the process; mapping is cheap, so these are worked out on
// each use.
QColor DarkUnderlay() { return NightVision::Map(QColor(0x07, 0x09, 0x0D, 153)); }
QColor NorthColour() { return NightVision::Map(QColor(0xFF, 0x9A, 0x8A)); }
QColor EastColour() { return NightVision::Map(QColor(0xDC, 0xE4, 0xF5)); }

// Strict comparisons: a label that ends at x 50 and one that starts at x 50 do not collide.
bool Overlaps(const QRectF& a, const QRectF& b) {
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}
// Rectangles that touch count as meeting (the visible part of the picture includes its edges).
bool Meets(const QRectF& a, const QRectF& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}
bool Inside(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

// Takes a diameter, where drawEllipse wants radii. Pen and brush are the caller's.
void Circle(QPainter& p, QPointF centre, double diameter) {
    p.drawEllipse(centre, diameter / 2, diameter / 2);
}

// Text waiting to be drawn. Constellation names are queued already laid out, with their place
// claimed; object and star labels carry only the string in Text.Text, and Label lays them out
// later.
struct Queued {
    TextRun Text;
    QColor Colour;
    QPointF At;
    double Opacity = 1;
};

class Render {
public:
    // Keeps references to the state, its annotations and `out`, so all of them must outlive the
    // Render. Annotations must not be null and BitmapWidth must be above 0; PaintParts checks both
    // before it builds one.
    Render(const SkyOverlayState& state, SkyOverlayPaint& out) : st_(state), a_(*state.Annotations), out_(out) {
        const int b = std::max(state.Bin, 1);
        // The whole-number reduction of the bitmap beyond its bin. A sensor 6001 wide with bin 2
        // and a bitmap of 1500 gives 3000.5 / 1500, rounded to 2, so s_ is 1 / 4. Rounding absorbs
        // the odd pixels lost in binning, and k is never below 1.
        const double k = std::max(1.0, std::nearbyint(a_.SensorWidth / static_cast<double>(b) / state.BitmapWidth));
        s_ = 1.0 / (b * k);
        const QRectF picture(state.OffsetX, state.OffsetY, state.BitmapWidth * state.Zoom,
                             state.BitmapHeight * state.Zoom);
        v_ = picture.intersected(QRectF(0, 0, state.Width, state.Height));
    }

    // Sensor coordinates to item coordinates. The half pixel aims at the pixel's centre, and y is
    // turned over because sensor rows count upwards here: with a height of 4000, row 3999 lands
    // 0.5 sensor pixels below the picture's top. Hover holds the inverse; change both together.
    QPointF Screen(double x, double y) const {
        return {(x + 0.5) * s_ * st_.Zoom + st_.OffsetX, (a_.SensorHeight - y - 0.5) * s_ * st_.Zoom + st_.OffsetY};
    }
    const QRectF& V() const { return v_; }
    double S() const { return s_; }

    void Marks(QPainter& p);
    void PictureMarks(QPainter& p) const;
    // Marks fixed on the picture; `bounds` limits the small marks to what may show.
    void DrawPictureMarks(QPainter& p, const QRectF& bounds) const;
    void Compass(QPainter& p);
    void Hover(QPainter& p, QPointF h);

private:
    // Places one label: dropped outside the visible picture or over an earlier label.
    void Label(QPainter& p, const QString& text, const QColor& colour, bool boxed, double x, double y, double size);

    const SkyOverlayState& st_;
    const SkyAnnotations& a_;
    SkyOverlayPaint& out_;
    // Bitmap pixels per sensor pixel, before the zoom.
    double s_ = 1;
    // The part of the picture inside the item, in item coordinates. Labels, compass, readout and
    // card are all placed by it.
    QRectF v_;
};

void Render::Label(QPainter& p, const QString& text, const QColor& colour, bool boxed, double x, double y,
                   double size) {
    const TextRun run = TextRun::Lay(st_.Look.Face, size, text);
    // The claim is 2 wider than the text on every side, so two labels end up at least 4 apart in
    // one direction.
    const QRectF claim = QRectF(x, y, run.Width, run.Height).adjusted(-2, -2, 2, 2);
    // A label out of view returns before it claims anything, so it cannot push out a visible one.
    if (!Meets(claim, v_)) return;
    for (const QRectF& placed : out_.Placed)
        if (Overlaps(claim, placed)) return;
    out_.Placed.push_back(claim);
    // Between 0.02 and 0.35 a boxed label has both box and outline. From 0.35 on the box alone
    // carries it, and at 0.02 or less only the outline is left.
    const double opacity = st_.Look.BackgroundOpacity;
    // The box travels with the text's picture (both on whole pixels).
    run.Draw(p, colour, {x, y}, !(boxed && opacity >= 0.35),
             boxed && opacity > 0.02 ? st_.Look.LabelBackground : QColor());
}

// Places are claimed in the order grid labels, constellation names, objects, named stars, and the
// earlier claim wins. Drawing follows another order: the constellation names come last, over
// everything else here.
void Render::Marks(QPainter& p) {
    const SkyLook& look = st_.Look;
    // The grid is dashed 2 on, 2 off, starting 1 in (line widths); the dashes are cut here, so an
    // export painted in strips lines them up.
    const QPen gridPen(look.GridBrush, 1, Qt::SolidLine, Qt::FlatCap);
    const QPen starPen(look.StarBrush, 1.6);

    // Grid first: its labels win every later overlap.
    if (st_.ShowGrid) {
        // Multiplied into the painter's own opacity and put back before the labels, so only the
        // lines are dimmed.
        const double before = p.opacity();
        p.setOpacity(before * 0.55);
        p.setPen(gridPen);
        p.setBrush(Qt::NoBrush);
        for (const auto& line : a_.Grid) {
            QPolygonF run;
            for (const auto& point : line.Points) run << Screen(point[0], point[1]);
            QPainterPath dashes;
            for (const QPolygonF& dash : Dashes(run, 2, 2, 1)) dashes.addPolygon(dash);
            p.drawPath(dashes);
        }
        p.setOpacity(before);
        for (const auto& line : a_.Grid) {
            // A label whose point lies above the visible part is held at its top edge, or for
            // declination lines at its left edge: with the visible top at 0, a point at y -40 puts
            // its label at y 3. So the line keeps its label while the picture is panned.
            const QPointF g = Screen(line.LabelX, line.LabelY);
            const QString text = QString::fromStdString(line.Label);
            if (line.IsRightAscension)
                Label(p, text, look.GridBrush, false, g.x() + 3, std::max(g.y(), v_.top()) + 3, 11 * look.TextScale);
            else
                Label(p, text, look.GridBrush, false, std::max(g.x(), v_.left()) + 4, g.y() - 15, 11 * look.TextScale);
        }
    }

    // Figures, detected stars and object marks lie fixed on the picture: kept as one picture
    // while zoom and the sub-pixel phase of the pan stay the same.
    PictureMarks(p);

    std::vector<Queued> names;
    if (st_.ShowConstellations && !a_.Constellations.empty()) {
        std::vector<const engine::catalog::ConstellationMark*> order;
        for (const auto& c : a_.Constellations) order.push_back(&c);
        // The most visible constellations claim their places first. The sort is stable, so equal
        // ones keep their order and the same names survive on every paint. Pointers are sorted
        // because the annotations are shared and const.
        std::stable_sort(order.begin(), order.end(), [](auto* x, auto* y) { return x->Visible > y->Visible; });
        for (const auto* c : order) {
            const QPointF at = Screen(c->LabelAt[0], c->LabelAt[1]);
            if (!Inside(v_, at)) continue;
            // Text grows with visibility from 13 up to 21: at 0.5 it is 0.7 * 8 + 13 = 18.6,
            // rounded to 19 at text scale 1.
            const double size = std::nearbyint((std::min(1.4 * c->Visible, 1.0) * 8 + 13) * look.TextScale);
            TextRun run = TextRun::Lay(look.ItalicFace, size, QString::fromStdString(c->Name));
            // The claim is centred on the label point and takes its height from the font size, not
            // from the laid-out run; 4 is left free at each end.
            const QRectF claim(at.x() - run.Width / 2 - 4, at.y() - 0.7 * size, run.Width + 8, 1.4 * size);
            bool free = true;
            for (const QRectF& placed : out_.Placed) free = free && !Overlaps(claim, placed);
            if (!free) continue;
            out_.Placed.push_back(claim);
            // Has to be worked out before the run is moved into the queue on the next line.
            const QPointF origin(at.x() - run.Width / 2, at.y() - run.Height / 2);
            // The opacity runs from 0.7 to 1: a visibility of 0.25 gives 0.5 * 0.3 + 0.7 = 0.85,
            // and from 0.5 on the name is fully opaque.
            names.push_back({std::move(run), look.NamesBrush, origin, std::min(2 * c->Visible, 1.0) * 0.3 + 0.7});
        }
    }

    std::vector<Queued> labels;
    if (st_.ShowObjects) {
        // The first n objects are taken, so the order of the list decides which ones go as density
        // falls. DrawPictureMarks and Hover ask for the same count, which keeps labels, marks and
        // hover targets in step.
        const int n = SkyOverlay::Shown(static_cast<int>(a_.Objects.size()), true, st_.Density);
        for (int i = 0; i < n; ++i) {
            const auto& o = a_.Objects[static_cast<size_t>(i)];
            const QPointF at = Screen(o.X, o.Y);
            // The object's size on screen. Half of it moves the label down, held to 10 to 14, so
            // the label of a large galaxy stays close to its centre.
            const double d = o.SizePx * s_ * st_.Zoom;
            labels.push_back({TextRun{}, look.Of(ObjectKinds::FamilyOf(o.Detail)),
                              {at.x() + 6, at.y() + std::clamp(d / 2, 10.0, 14.0)}, 1});
            labels.back().Text.Text = QString::fromStdString(o.Label);
        }
    }
    if (st_.ShowNamedStars) {
        const int n = SkyOverlay::Shown(static_cast<int>(a_.Stars.size()), false, st_.Density);
        // The margin of 8 is the ring's radius: a star just outside the view still shows the part
        // of its ring that reaches in.
        const QRectF near = v_.adjusted(-8, -8, 8, 8);
        for (int i = 0; i < n; ++i) {
            const auto& star = a_.Stars[static_cast<size_t>(i)];
            const QPointF at = Screen(star.X, star.Y);
            if (!Inside(near, at)) continue;
            // The ring is drawn at once; its label may still be dropped later for want of room.
            SpriteCache::Ring(p, at, 16, starPen);
            labels.push_back({TextRun{}, look.StarBrush, {at.x() + 11, at.y() - 7}, 1});
            labels.back().Text.Text = QString::fromStdString(star.Name);
        }
    }
    // Objects come before stars in the queue, so an object's label wins over a star's where both
    // want the same place.
    for (const Queued& q : labels) Label(p, q.Text.Text, q.Colour, true, q.At.x(), q.At.y(), 12 * look.TextScale);
    // Each name fades as one piece (box, outline and text together).
    for (const Queued& q : names) {
        const double before = p.opacity();
        p.setOpacity(before * q.Opacity);
        q.Text.Draw(p, q.Colour, q.At, look.BackgroundOpacity < 0.35,
                    look.BackgroundOpacity > 0.02 ? look.LabelBackground : QColor());
        p.setOpacity(before);
    }
}

// Constellation figures and their stars, detected stars and object marks, in that order. Marks
// outside the visible part are clipped away (the figure stars and detected stars left out off
// screen could not reach it), so drawing them for the whole picture gives the same pixels.
void Render::DrawPictureMarks(QPainter& p, const QRectF& bounds) const {
    const SkyLook& look = st_.Look;
    auto screen = [this](double x, double y) { return Screen(x, y); };
    if (st_.ShowConstellations && !a_.Constellations.empty()) {
        const QPen glow(look.LineGlowBrush, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const QPen line(look.LinesBrush, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setBrush(Qt::NoBrush);
        for (const auto& c : a_.Constellations)
            for (const auto& piece : c.Lines) {
                // Glow first, then the thin line on top of it.
                const QPainterPath path = SkyOverlay::Path(piece, false, screen);
                p.strokePath(path, glow);
                p.strokePath(path, line);
            }
        const QPen ring(NightVision::Map(QColor(0xC9, 0xD4, 0xFF, 102)), 1);
        const QColor white = NightVision::White();
        // The ring reaches 4.6 plus half its pen, 5.1 in all, so a margin of 8 loses no visible
        // part.
        const QRectF near = bounds.adjusted(-8, -8, 8, 8);
        for (const auto& c : a_.Constellations)
            for (const auto& star : c.Stars) {
                const QPointF at = Screen(star[0], star[1]);
                if (!Inside(near, at)) continue;
                p.setPen(Qt::NoPen);
                p.setBrush(white);
                Circle(p, at, 3.4);
                p.setPen(ring);
                p.setBrush(Qt::NoBrush);
                Circle(p, at, 9.2);
            }
    }
    if (st_.ShowDetected && !a_.Detected.empty()) {
        // Radius 3.5 plus half the pen is exactly 4; larger rings or a wider pen need a larger
        // margin here.
        const QRectF near = bounds.adjusted(-4, -4, 4, 4);
        const QPen pen(look.DetectedBrush, 1);
        // Looks at the painter's own scale, not at the view's zoom, which is already part of
        // Screen.
        if (p.transform().m11() > 1.5 || p.transform().m22() > 1.5) {
            // Drawn larger (a full-size export): one path of thousands of rings would be stroked
            // and filled as a single shape over the whole picture, so each ring goes on its own,
            // as a sprite at the export's scale.
            for (const auto& d : a_.Detected) {
                const QPointF at = Screen(d[0], d[1]);
                if (Inside(near, at)) SpriteCache::Ring(p, at, 7, pen);
            }
        } else {
            // One path: thin rings share one pass of the stroker.
            QPainterPath rings;
            for (const auto& d : a_.Detected) {
                const QPointF at = Screen(d[0], d[1]);
                if (Inside(near, at)) rings.addEllipse(at, 3.5, 3.5);
            }
            p.strokePath(rings, pen);
        }
    }
    if (st_.ShowObjects) {
        const int n = SkyOverlay::Shown(static_cast<int>(a_.Objects.size()), true, st_.Density);
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < n; ++i) {
            const auto& o = a_.Objects[static_cast<size_t>(i)];
            const QPen pen(look.Of(ObjectKinds::FamilyOf(o.Detail)), 1.6);
            const QPointF at = Screen(o.X, o.Y);
            const double d = o.SizePx * s_ * st_.Zoom;
            // Below 10 on screen the object gets a fixed ring 18 across, so it stays findable when
            // zoomed out. From 10 on its outline is drawn, given at least three points.
            if (d < 10) {
                SpriteCache::Ring(p, at, 18, pen);
            } else if (o.Outline.size() > 2) {
                p.setPen(pen);
                p.drawPath(SkyOverlay::Path(o.Outline, true, screen));
            }
        }
    }
}

// The last layer of picture-fixed marks, shared by every overlay (one is on screen at a time).
struct KeptLayer {
    // Guards the fields below. It is held for looking up and storing, not while marks are drawn.
    std::mutex Lock;
    AnnotationsPtr Annotations;  // held, so a new set can never take its address
    // Holds every setting that changes the layer's pixels; the annotation set is compared beside
    // it.
    QString Key;
    QImage Image;
    QString Asked;  // the view of the last paint that found no layer
    // Only compared as an address and never followed, since nothing here keeps that set alive.
    const void* AskedFor = nullptr;
};
KeptLayer& PictureLayer() {
    static KeptLayer kept;
    return kept;
}

void Render::PictureMarks(QPainter& p) const {
    // With nothing to draw, neither the layer nor the remembered view is touched.
    const bool any = (st_.ShowConstellations && !a_.Constellations.empty()) ||
                     (st_.ShowDetected && !a_.Detected.empty()) || (st_.ShowObjects && !a_.Objects.empty());
    if (!any) return;
    // The layer covers the whole picture with a margin, on the screen's whole-pixel grid; it is
    // kept only for pictures of a few screenfuls at most.
    constexpr int margin = 24;
    const double w = st_.BitmapWidth * st_.Zoom, h = st_.BitmapHeight * st_.Zoom;
    // The layer has one image pixel per unit, so it needs a device pixel ratio of 1. The limit of
    // 16 million pixels is 64 MB at four bytes each: 4000 x 3000 at zoom 1 gives 4048 x 3048,
    // about 12.3 million, and fits; at zoom 2 it is drawn directly.
    if (!SpriteCache::CanBlit(p) || p.device()->devicePixelRatioF() != 1 || (w + 2 * margin) * (h + 2 * margin) > 16e6) {
        DrawPictureMarks(p, v_);
        return;
    }
    // Splits the pan into whole pixels, which only move the layer, and a fraction, which goes into
    // the key. Panning from 10.25 to 13.25 keeps the key and shifts origin by 3. Floor keeps the
    // fraction at 0 or above for negative offsets too: -0.25 becomes -1 and 0.75.
    const double wholeX = std::floor(st_.OffsetX), wholeY = std::floor(st_.OffsetY);
    const QPoint origin(static_cast<int>(wholeX) - margin, static_cast<int>(wholeY) - margin);
    const SkyLook& look = st_.Look;
    QString key;
    // Anything DrawPictureMarks reads must appear here, or an old layer is shown after a change.
    // Density enters through the object count, bin through s_, and the fixed colours through the
    // night vision state. 17 digits tell any two different doubles apart. The star and grid
    // colours are missing because Marks draws those itself.
    QTextStream(&key) << st_.ShowConstellations << st_.ShowDetected << st_.ShowObjects << ' '
                      << SkyOverlay::Shown(static_cast<int>(a_.Objects.size()), true, st_.Density) << ' '
                      << QString::number(s_, 'g', 17) << ' ' << QString::number(st_.Zoom, 'g', 17) << ' '
                      << QString::number(st_.OffsetX - wholeX, 'g', 17) << ' '
                      << QString::number(st_.OffsetY - wholeY, 'g', 17) << ' ' << st_.BitmapWidth << ' '
                      << st_.BitmapHeight << ' ' << look.LinesBrush.rgba() << ' ' << look.LineGlowBrush.rgba() << ' '
                      << look.DetectedBrush.rgba() << ' ' << look.GalaxyBrush.rgba() << ' ' << look.NebulaBrush.rgba()
                      << ' ' << look.PlanetaryBrush.rgba() << ' ' << look.ClusterBrush.rgba() << ' '
                      << look.OtherBrush.rgba() << ' ' << NightVision::Enabled();
    KeptLayer& kept = PictureLayer();
    QImage layer;
    bool drawDirect = false;
    {
        std::lock_guard guard(kept.Lock);
        // Three outcomes: a match takes the kept image; a new view is remembered and drawn
        // directly; a view asked for before leaves `layer` null and is built below.
        if (kept.Annotations == st_.Annotations && kept.Key == key) {
            layer = kept.Image;
        } else if (kept.Asked != key || kept.AskedFor != st_.Annotations.get()) {
            // A view seen once (a zoom step, a first frame) is drawn directly; the layer pays off
            // from the second paint of the same view on (hover, whole-pixel pans).
            kept.Asked = key;
            kept.AskedFor = st_.Annotations.get();
            drawDirect = true;
        }
    }
    if (drawDirect) {
        DrawPictureMarks(p, v_);
        return;
    }
    if (layer.isNull()) {
        // The extra pixel makes room for the fraction of the pan, which shifts the marks right and
        // down inside the layer.
        layer = QImage(static_cast<int>(std::ceil(w)) + 2 * margin + 1, static_cast<int>(std::ceil(h)) + 2 * margin + 1,
                       QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter lp(&layer);
            // Same hints as the target painter, so the layer's edges look like those of direct
            // drawing.
            lp.setRenderHints(p.renderHints());
            // Layer pixel (0, 0) stands for origin, so Screen can be used unchanged.
            lp.translate(-origin.x(), -origin.y());
            // The bounds are the whole layer, not the visible part: a later pan shows areas that
            // are off screen now.
            DrawPictureMarks(lp, QRectF(origin, layer.size()));
        }
        // The lock was free during the drawing, so another painter may have stored a layer
        // meanwhile. The last one stays, which is harmless because image, key and annotations are
        // replaced together.
        std::lock_guard guard(kept.Lock);
        kept.Annotations = st_.Annotations;
        kept.Key = key;
        kept.Image = layer;
    }
    // A whole-pixel position needs no resampling, so the marks stay as crisp as drawn directly.
    // What lies off the picture's visible part is cut by the clip from PaintParts.
    p.drawImage(origin, layer);
}

void Render::Compass(QPainter& p) {
    const auto& c = a_.Compass;
    // A north vector of 0, 0 means that no direction is known.
    if (!st_.ShowCompass || (c.NorthX == 0 && c.NorthY == 0)) return;
    if (!st_.ShowGrid && !st_.ShowObjects && !st_.ShowConstellations) return;
    // Below 160 in either direction the disc, 86 across, would cover too much of the picture.
    if (v_.width() < 160 || v_.height() < 160) return;
    // 52 in from the top right corner; with a radius of 43 that leaves a gap of 9.
    const QPointF centre(v_.right() - 52, v_.top() + 52);
    out_.CompassCentre = centre;
    p.setPen(QPen(NightVision::Map(QColor(0xC9, 0xD4, 0xFF, 56)), 1));
    p.setBrush(NightVision::Map(QColor(0x08, 0x0B, 0x16, 153)));
    Circle(p, centre, 86);
    p.setBrush(Qt::NoBrush);
    // The y parts are negated because screen y grows downwards. The letters sit at 31, past the
    // arms' ends at 22 and still inside the disc.
    const struct {
        double Dx, Dy;
        QColor Colour;
        const char* Letter;
    } arms[] = {{c.NorthX, -c.NorthY, NorthColour(), "N"}, {c.EastX, -c.EastY, EastColour(), "E"}};
    for (const auto& arm : arms) {
        const QPointF end(centre.x() + 22 * arm.Dx, centre.y() + 22 * arm.Dy);
        // A wider dark stroke goes under each arm, so it stands out on a bright picture as well.
        p.setPen(QPen(DarkUnderlay(), 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre, end);
        p.setPen(QPen(arm.Colour, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre, end);
        const TextRun letter = TextRun::Lay(st_.Look.Face, 11, QString::fromLatin1(arm.Letter));
        letter.Draw(p, arm.Colour,
                    {centre.x() + 31 * arm.Dx - letter.Width / 2, centre.y() + 31 * arm.Dy - letter.Height / 2}, false);
    }
}

// Finds the mark nearest to the pointer among objects and named stars, writes the coordinate
// readout whether or not one was hit, and then draws ring and card for a hit. The caller has
// checked that `h` lies in the visible part.
void Render::Hover(QPainter& p, QPointF h) {
    const SkyLook& look = st_.Look;
    double best = std::numeric_limits<double>::max();
    QString title, detail;
    QPointF target;
    if (st_.ShowObjects) {
        const int n = SkyOverlay::Shown(static_cast<int>(a_.Objects.size()), true, st_.Density);
        for (int i = 0; i < n; ++i) {
            const auto& o = a_.Objects[static_cast<size_t>(i)];
            const QPointF at = Screen(o.X, o.Y);
            const double distance = std::hypot(at.x() - h.x(), at.y() - h.y());
            // An object can be hit anywhere within half its size on screen, and within 12 if it is
            // small: 60 across gives a reach of 30.
            const double reach = std::max(o.SizePx * s_ * st_.Zoom / 2, 12.0);
            // `best` runs on into the star loop, so stars compete with objects. At equal distance
            // the earlier one stays, which favours the object.
            if (distance > reach || distance >= best) continue;
            best = distance;
            target = at;
            title = QString::fromStdString(o.Label);
            QStringList parts;
            if (const QString kind = QString::fromStdString(ObjectKinds::NameOf(o.Detail)); !kind.isEmpty())
                parts << kind;
            // A missing or NaN magnitude leaves its part out, and the join then adds no stray
            // separator.
            if (o.Magnitude && !std::isnan(*o.Magnitude)) parts << "mag " + Invariant(*o.Magnitude, "0.0");
            // Sizes from 60 arc minutes on are shown in degrees: 90 gives 1.5°, 45 stays 45′.
            if (!std::isnan(o.MajorArcmin) && o.MajorArcmin > 0)
                parts << (o.MajorArcmin >= 60 ? Invariant(o.MajorArcmin / 60, "0.0") + QStringLiteral("°")
                                              : Invariant(o.MajorArcmin, "0.#") + QStringLiteral("′"));
            detail = parts.join(QStringLiteral(" · "));
        }
    }
    if (st_.ShowNamedStars) {
        const int n = SkyOverlay::Shown(static_cast<int>(a_.Stars.size()), false, st_.Density);
        for (int i = 0; i < n; ++i) {
            const auto& star = a_.Stars[static_cast<size_t>(i)];
            const QPointF at = Screen(star.X, star.Y);
            const double distance = std::hypot(at.x() - h.x(), at.y() - h.y());
            if (distance > 12 || distance >= best) continue;
            best = distance;
            target = at;
            title = QString::fromStdString(star.Name);
            detail = std::isnan(star.Magnitude) ? QStringLiteral("Star")
                                                : QStringLiteral("Star · V ") + Invariant(star.Magnitude, "0.0");
        }
    }

    const QColor soft = NightVision::Map(QColor(0xC9, 0xD1, 0xE6));
    if (a_.Projection && s_ > 0) {
        // Undoes Screen. With zoom 1, no offset and s_ 0.25, a pointer at x 10 is sensor x 10 /
        // 0.25 - 0.5 = 39.5.
        const double px = (h.x() - st_.OffsetX) / st_.Zoom / s_ - 0.5;
        const double py = a_.SensorHeight - 0.5 - (h.y() - st_.OffsetY) / st_.Zoom / s_;
        if (px >= -0.5 && py >= -0.5 && px < a_.SensorWidth && py < a_.SensorHeight) {
            // The angles come back in radians; Hms and Dms take degrees.
            const auto [ra, dec] = a_.Projection->PixelToSky(px, py);
            constexpr double kDegrees = 180 / 3.14159265358979323846;
            // Sensor pixels count from 0 inside and from 1 in the readout, hence the + 1.
            out_.Readout = SkyOverlay::Hms(ra * kDegrees) + "   " + SkyOverlay::Dms(dec * kDegrees) + "   x " +
                           Invariant(px + 1, "0") + "  y " + Invariant(py + 1, "0");
            const TextRun run = TextRun::Lay(look.Face, 11 * look.TextScale, out_.Readout);
            p.setPen(Qt::NoPen);
            p.setBrush(DarkUnderlay());
            out_.ReadoutBox = QRectF(v_.left() + 6, v_.bottom() - run.Height - 10, run.Width + 12, run.Height + 6);
            p.drawRoundedRect(*out_.ReadoutBox, 4, 4);
            run.Draw(p, soft, {v_.left() + 12, v_.bottom() - run.Height - 7}, false);
        }
    }
    // The title is null only when neither loop found a mark in reach.
    if (title.isNull()) return;
    const QColor white = NightVision::White();
    p.setPen(QPen(white, 2));
    p.setBrush(Qt::NoBrush);
    Circle(p, target, 26);
    QFont titleFace = look.Face;
    titleFace.setWeight(QFont::DemiBold);
    titleFace.setItalic(false);
    const TextRun head = TextRun::Lay(titleFace, 13 * look.TextScale, title);
    const TextRun line = TextRun::Lay(look.Face, 11 * look.TextScale, detail);
    const double w = std::max(head.Width, line.Width) + 14, hgt = head.Height + line.Height + 12;
    // The card sits 16 right of and below the pointer and is pushed back to stay 4 inside the
    // visible part. The outer max comes last, so a card too large for the view keeps its top left
    // corner visible.
    const double x = std::max(v_.left() + 4, std::min(h.x() + 16, v_.right() - w - 4));
    const double y = std::max(v_.top() + 4, std::min(h.y() + 16, v_.bottom() - hgt - 4));
    // Tells the caller what was drawn and where; nothing in Render reads these fields back.
    out_.Card = QRectF(x, y, w, hgt);
    out_.Target = target;
    out_.CardTitle = title;
    out_.CardDetail = detail;
    p.setPen(QPen(NightVision::Map(QColor(0xC9, 0xD4, 0xFF, 102)), 1));
    p.setBrush(NightVision::Map(QColor(0x0B, 0x0E, 0x18, 238)));
    p.drawRoundedRect(*out_.Card, 6, 6);
    head.Draw(p, white, {x + 7, y + 5}, false);
    line.Draw(p, soft, {x + 7, y + 6 + head.Height}, false);
}

// The fade's strength at `u`, the place across the fade band (0 at its top, 1 at the horizon).
double FadeAt(double u) {
    // Two straight pieces that meet at 0.75 for u = 0.6: u = 0.3 gives 0.875 and u = 0.8 gives
    // 0.375. MaskedMarks builds the same curve from gradient stops, so a change belongs in both.
    if (u <= 0) return 1;
    if (u >= 1) return 0;
    return u < 0.6 ? 1 - 0.25 * u / 0.6 : 0.75 * (1 - (u - 0.6) / 0.4);
}

// The horizon fade drawn straight into a picture: marks drawn over a pixel P give R, and the
// marks faded by g over P give P + g (R - P) in premultiplied colour, so only the band's pixels
// from before the marks are kept and mixed back. No layer the size of the picture is made (an
// export at full size would make and blend one of hundreds of megabytes).
bool FadeInPlace(QPainter& painter, Render& render, double top, double m, double f) {
    // Every refusal comes before the first stroke, so on false the caller can still draw the marks
    // the other way.
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(device);
    // Both formats have four bytes a pixel with colours already multiplied by alpha (or no alpha
    // at all), which the bytewise mix below depends on.
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) return false;
    const QTransform t = painter.deviceTransform();
    // With only shift and positive scale the horizon stays a level row of the image and the sky
    // stays above it; the loop by rows needs both.
    if (t.type() > QTransform::TxScale || t.m22() <= 0 || t.m11() <= 0) return false;
    const QRectF& v = render.V();
    const QRectF area = t.mapRect(QRectF(v.left(), top, v.width(), m));
    const double bandTop = t.map(QPointF(0, top + m - f)).y(), horizon = area.bottom();
    const int x0 = std::clamp(int(std::floor(area.left())) - 1, 0, image->width());
    const int x1 = std::clamp(int(std::ceil(area.right())) + 1, 0, image->width());
    // Two rows past the horizon: whatever the clip lets through there is put back.
    const int y0 = std::clamp(int(std::floor(bandTop)), 0, image->height());
    const int y1 = std::clamp(int(std::ceil(horizon)) + 2, 0, image->height());
    // Has to be taken before Marks runs: it holds the pixels the fade mixes back in.
    const QImage before = LargeCopy(*image, QRect(x0, y0, x1 - x0, y1 - y0));
    painter.save();
    painter.setClipRect(QRectF(v.left(), top, v.width(), m), Qt::IntersectClip);
    render.Marks(painter);
    painter.restore();
    // The small floor keeps the division below defined when the band has no height.
    const double band = std::max(horizon - bandTop, 1e-9);
    for (int y = y0; y < y1; ++y) {
        // Whole pixels belong to one side of the line, as the fade's pixel centres say.
        const double centre = y + 0.5;
        // The strength in 256ths: full marks at 256, none at 0 from the horizon down, 192 at six
        // tenths of the band.
        const int g = centre >= horizon ? 0 : int(std::lround(256 * FadeAt((centre - bandTop) / band)));
        if (g >= 256) continue;
        auto* row = reinterpret_cast<uchar*>(image->scanLine(y)) + 4 * x0;
        const auto* old = before.constScanLine(y - y0);
        // With g 64, a marked value of 200 over an old 100 gives (12800 + 19200) >> 8 = 125. The
        // largest sum is 255 * 256, so it fits an int and the result fits a byte.
        for (int i = 0; i < 4 * (x1 - x0); ++i) row[i] = uchar((row[i] * g + old[i] * (256 - g)) >> 8);
    }
    return true;
}

// The horizon fade: the marks go into a layer of their own, which a gradient then cuts down
// (opaque to the fade, transparent at the horizon line and below it).
void MaskedMarks(QPainter& painter, Render& render, const SkyOverlayState& st) {
    const QRectF& v = render.V();
    // Horizon is a fraction of the picture's height from its top; the clamp to the visible part
    // follows.
    const double h = st.OffsetY + std::clamp(st.Horizon, 0.0, 1.0) * st.BitmapHeight * st.Zoom;
    const double t = std::clamp(h, v.top(), v.bottom());
    double m = t - v.top();
    // A line at or above the visible top leaves no height for marks. The tiny value keeps the
    // division by m below defined.
    if (m <= 0) m = 0.01;
    // The fade takes a tenth of the picture's height on screen, at least 8, but no more than there
    // is: a picture 1000 high fades over 100, or over 40 if only 40 are visible above the line.
    const double f = std::min(std::max(st.BitmapHeight * st.Zoom * 0.1, 8.0), m);
    if (FadeInPlace(painter, render, v.top(), m, f)) return;

    QPaintDevice* device = painter.device();
    const qreal ratio = device->devicePixelRatioF();
    QImage layer(static_cast<int>(std::ceil(device->width() * ratio)),
                 static_cast<int>(std::ceil(device->height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        // The layer takes over the painter's transform, so the marks land where they would have
        // been drawn directly.
        lp.setTransform(painter.transform());
        lp.setClipRect(v);
        render.Marks(lp);
        // Whole pixels belong to one side of the line: no thin seam of marks left below it.
        lp.setRenderHint(QPainter::Antialiasing, false);
        // From here on the fills do not add colour: DestinationIn keeps the marks and multiplies
        // them by the alpha of what is painted.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // Where the fade starts, as a share of m: 400 high with a fade of 100 gives 0.75, and the
        // middle stop falls at 0.75 + 0.25 * 0.6 = 0.9.
        const double p = (m - f) / m;
        QLinearGradient fade(0, v.top(), 0, v.top() + m);
        fade.setColorAt(0, QColor(0, 0, 0, 255));
        fade.setColorAt(p, QColor(0, 0, 0, 255));
        fade.setColorAt(p + (1 - p) * 0.6, QColor(0, 0, 0, 192));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        lp.fillRect(QRectF(v.left(), v.top(), v.width(), m), fade);
        // Transparent under DestinationIn erases, so this removes the marks below the line.
        lp.fillRect(QRectF(v.left(), v.top() + m, v.width(), v.height() - m), Qt::transparent);
    }
    painter.save();
    // The transform is already in the layer and must not be applied a second time.
    painter.resetTransform();
    painter.drawImage(QPointF(0, 0), layer);
    painter.restore();
}

}  // namespace

namespace {

// The shared way in for all three paint functions. If there is nothing to draw it returns with
// `out` unchanged. The test on BitmapWidth is written as a negation so that NaN is refused as
// well.
void PaintParts(QPainter& painter, const SkyOverlayState& state, bool marks, bool hover, SkyOverlayPaint& out) {
    if (!state.Annotations || state.Annotations->SensorWidth < 1 || !(state.BitmapWidth > 0)) return;
    Render render(state, out);
    const QRectF& v = render.V();
    if (v.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Narrows the clip the caller set instead of replacing it.
    painter.setClipRect(v, Qt::IntersectClip);
    if (marks) {
        if (state.HorizonOn) MaskedMarks(painter, render, state);
        else render.Marks(painter);
        // Drawn after the marks and outside the fade, so the horizon does not dim the compass.
        render.Compass(painter);
    }
    if (hover && state.Hover && Inside(v, *state.Hover)) render.Hover(painter, *state.Hover);
    painter.restore();
}

}  // namespace

// Also lets go of the annotation set the layer held. Afterwards a view has to be painted twice
// again before a layer is built for it.
void ClearSkyOverlayCaches() {
    SpriteCache::Clear();
    KeptLayer& kept = PictureLayer();
    std::lock_guard guard(kept.Lock);
    kept.Annotations.reset();
    kept.Key.clear();
    kept.Asked.clear();
    kept.AskedFor = nullptr;
    kept.Image = QImage();
}

SkyOverlayPaint PaintSkyOverlay(QPainter& painter, const SkyOverlayState& state) {
    SkyOverlayPaint out;
    PaintParts(painter, state, true, true, out);
    return out;
}

SkyOverlayPaint PaintSkyOverlayMarks(QPainter& painter, const SkyOverlayState& state) {
    SkyOverlayPaint out;
    PaintParts(painter, state, true, false, out);
    return out;
}

// Adds readout and card to `out` but clears nothing, so `out` should come fresh from the marks
// paint; otherwise the card of an earlier hover would still be listed.
void PaintSkyOverlayHover(QPainter& painter, const SkyOverlayState& state, SkyOverlayPaint& out) {
    PaintParts(painter, state, false, true, out);
}

// Decides whether an item's picture of the marks can be used again. Hover is left out because it
// is painted separately. A new state field that changes the marks has to be added here, or the
// item goes on showing the old picture. Annotations are compared by pointer, not by content.
bool SameMarks(const SkyOverlayState& a, const SkyOverlayState& b) {
    return a.Annotations == b.Annotations && a.Bin == b.Bin && a.ShowConstellations == b.ShowConstellations &&
           a.ShowObjects == b.ShowObjects && a.ShowGrid == b.ShowGrid && a.ShowNamedStars == b.ShowNamedStars &&
           a.ShowDetected == b.ShowDetected && a.ShowCompass == b.ShowCompass && a.Density == b.Density &&
           a.Look == b.Look && a.HorizonOn == b.HorizonOn && a.Horizon == b.Horizon && a.BitmapWidth == b.BitmapWidth &&
           a.BitmapHeight == b.BitmapHeight && a.Zoom == b.Zoom && a.OffsetX == b.OffsetX && a.OffsetY == b.OffsetY &&
           a.Width == b.Width && a.Height == b.Height;
}

// How many of `count` entries a density lets through. At 0.5, 100 objects (squared) become 25 and
// 100 stars 44, as 0.5 to the power 1.2 is about 0.435. Rounding up keeps at least one entry of a
// filled list for any density above 0; NaN counts as 0.
int SkyOverlay::Shown(int count, bool squared, double density) {
    const double d = std::isnan(density) ? 0 : std::clamp(density, 0.0, 1.0);
    const double f = squared ? d * d : std::pow(d, 1.2);
    return static_cast<int>(std::ceil(count * f));
}

namespace {

struct Sexagesimal {
    int Whole = 0;
    int Minutes = 0;
    double Seconds = 0;
};

// Whole units, minutes and seconds; seconds that would show as 60.0 carry into the minutes.
Sexagesimal Split(double value) {
    Sexagesimal out;
    out.Whole = static_cast<int>(std::floor(value));
    const double minutes = (value - out.Whole) * 60;
    out.Minutes = static_cast<int>(std::floor(minutes));
    out.Seconds = (minutes - out.Minutes) * 60;
    // 59.95 is where one decimal would round to 60.0. For 12.99999 the parts are 12, 59 and
    // 59.964; the carry turns them into 12, 60, 0 and then 13, 0, 0.
    if (out.Seconds >= 59.95) {
        out.Seconds = 0;
        if (++out.Minutes == 60) {
            out.Minutes = 0;
            ++out.Whole;
        }
    }
    return out;
}

}  // namespace

QString SkyOverlay::Hms(double degrees) {
    // The double fmod brings any angle into 0 to 24 hours: -15 degrees is -1 hour, and -1 + 24
    // gives 23.
    const double hours = std::fmod(std::fmod(degrees / 15, 24) + 24, 24);
    Sexagesimal t = Split(hours);
    // The carry in Split can turn 23 hours into 24, which has to read 00.
    t.Whole %= 24;
    return "RA " + Invariant(t.Whole, "00") + "h " + Invariant(t.Minutes, "00") + "m " + Invariant(t.Seconds, "00.0") +
           "s";
}

QString SkyOverlay::Dms(double degrees) {
    // The sign is written apart from the number: -0.5 degrees has 0 whole degrees, and its minus
    // would be lost in them.
    const Sexagesimal t = Split(std::fabs(degrees));
    return QStringLiteral("Dec ") + (degrees < 0 ? QStringLiteral("\u2212") : QStringLiteral("+")) +
           Invariant(t.Whole, "00") + QStringLiteral("° ") + Invariant(t.Minutes, "00") + QStringLiteral("′ ") +
           Invariant(t.Seconds, "00.0") + QStringLiteral("″");
}

SkyOverlay::SkyOverlay(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // The item takes no pointer events of its own, so they reach what lies below. The pointer's
    // place comes in through SetHover.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAntialiasing(true);
}

// A hidden overlay (the viewer behind another page) still follows the selection; it paints once
// when shown again instead of on every change.
void SkyOverlay::Redraw() {
    // Counts requests, including those made while hidden, not actual paints.
    ++redraws_;
    if (!isVisible()) {
        redrawWhenShown_ = true;
        return;
    }
    update();
}

void SkyOverlay::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    // One update makes up for any number of changes made while hidden.
    if (change == ItemVisibleHasChanged && value.boolValue && redrawWhenShown_) {
        redrawWhenShown_ = false;
        update();
    }
}

// The common body of the property setters. An equal value ends here, without a signal or repaint,
// which also stops binding loops. The field is set before the signal goes out, so a handler that
// reads the property gets the new value.
template <typename T, typename Signal>
void SkyOverlay::Store(T& field, const T& value, Signal changed) {
    if (field == value) return;
    field = value;
    emit(this->*changed)();
    Redraw();
}

void SkyOverlay::SetBitmap(double width, double height) {
    if (state_.SetBitmap(width, height)) Redraw();
}

void SkyOverlay::SetView(double zoom, double offsetX, double offsetY) {
    state_.SetView(zoom, offsetX, offsetY);
    // Without annotations nothing is drawn, so zooming and panning the bare picture costs no
    // repaint.
    if (state_.Annotations) Redraw();
}

void SkyOverlay::SetHover(const QVariant& point) {
    // A null variant or one that is no point clears the hover.
    if (point.canConvert<QPointF>() && !point.isNull()) SetHover(std::optional<QPointF>(point.toPointF()));
    else SetHover(std::optional<QPointF>());
}

void SkyOverlay::SetHover(std::optional<QPointF> point) {
    if (point == state_.Hover) return;
    state_.Hover = point;
    if (state_.Annotations) Redraw();
}

void SkyOverlay::SetAnnotations(AnnotationsPtr annotations) { Store(state_.Annotations, annotations, &SkyOverlay::annotationsChanged); }
bool SkyOverlay::HasAnnotations() const { return state_.Annotations != nullptr; }
QVariant SkyOverlay::AnnotationsValue() const { return QVariant::fromValue(state_.Annotations); }
void SkyOverlay::SetAnnotationsValue(const QVariant& value) { SetAnnotations(value.value<AnnotationsPtr>()); }
void SkyOverlay::SetBin(int bin) { Store(state_.Bin, bin, &SkyOverlay::binChanged); }
void SkyOverlay::SetShowConstellations(bool on) { Store(state_.ShowConstellations, on, &SkyOverlay::showConstellationsChanged); }
void SkyOverlay::SetShowObjects(bool on) { Store(state_.ShowObjects, on, &SkyOverlay::showObjectsChanged); }
void SkyOverlay::SetShowGrid(bool on) { Store(state_.ShowGrid, on, &SkyOverlay::showGridChanged); }
void SkyOverlay::SetShowNamedStars(bool on) { Store(state_.ShowNamedStars, on, &SkyOverlay::showNamedStarsChanged); }
void SkyOverlay::SetShowDetected(bool on) { Store(state_.ShowDetected, on, &SkyOverlay::showDetectedChanged); }
void SkyOverlay::SetShowCompass(bool on) { Store(state_.ShowCompass, on, &SkyOverlay::showCompassChanged); }
void SkyOverlay::SetDensity(double density) { Store(state_.Density, density, &SkyOverlay::densityChanged); }
void SkyOverlay::SetLook(const SkyLook& look) { Store(state_.Look, look, &SkyOverlay::lookChanged); }
void SkyOverlay::SetLookValue(const QVariant& value) {
    // A variant that is no SkyLook is ignored and the current look stays.
    if (value.canConvert<SkyLook>()) SetLook(value.value<SkyLook>());
}
void SkyOverlay::SetHorizonOn(bool on) { Store(state_.HorizonOn, on, &SkyOverlay::horizonOnChanged); }
void SkyOverlay::SetHorizon(double horizon) { Store(state_.Horizon, horizon, &SkyOverlay::horizonChanged); }

SkyOverlayState SkyOverlay::State() const {
    // The item's size is filled in on a copy at this moment, so state_ does not have to follow
    // every resize.
    SkyOverlayState state = state_;
    state.Width = width();
    state.Height = height();
    return state;
}

// A hover move changes only the card: the marks come from the picture of the last paint.
void SkyOverlay::paint(QPainter* painter) {
    const SkyOverlayState state = State();
    QPaintDevice* device = painter->device();
    const qreal ratio = device->devicePixelRatioF();
    const QSize size(device->width() * ratio, device->height() * ratio);
    // marks_ is made for an untransformed painter at the item's size. Under any other transform
    // everything is painted directly and the kept picture is left as it is.
    if (!painter->transform().isIdentity()) {
        last_ = PaintSkyOverlay(*painter, state);
        return;
    }
    // The picture is made anew when the marks, the size in pixels or the pixel ratio differ.
    if (!marksValid_ || !SameMarks(state, marksState_) || marks_.size() != size ||
        marks_.devicePixelRatio() != ratio) {
        marks_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        marks_.setDevicePixelRatio(ratio);
        marks_.fill(Qt::transparent);
        // This painter ends with the block, before marks_ is itself drawn below.
        QPainter layer(&marks_);
        marksPaint_ = PaintSkyOverlayMarks(layer, state);
        marksState_ = state;
        marksValid_ = true;
    }
    painter->drawImage(QPointF(0, 0), marks_);
    // Starts from the record of the marks alone, so last_ holds no card from an earlier hover.
    last_ = marksPaint_;
    PaintSkyOverlayHover(*painter, state, last_);
}

}  // namespace halvora::app::views
