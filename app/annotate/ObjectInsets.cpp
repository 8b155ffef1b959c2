// oneTBB before Qt: Qt's emit macro clashes with a TBB member name.
#include <tbb/parallel_for.h>

#include "annotate/ObjectInsets.h"

#include "framing/BoxBlur.h"
#include "framing/MitchellResample.h"
#include "framing/PictureAnnotations.h"
#include "framing/Typefaces.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

namespace halvora::app::annotate {

using engine::catalog::ObjectKinds;
using engine::catalog::SkyAnnotations;
using orvella::framing::DrawGlyphs;
using orvella::framing::GlyphFont;
using orvella::framing::Measure;
using orvella::framing::PictureAnnotations;
using orvella::framing::WithAlpha;

namespace {

// NaN is unequal to itself under ==, so two NaN values are matched explicitly here; otherwise a
// style holding one would differ from its own copy.
bool SameFloat(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// v kept between lo and hi; the middle when a picture is too small to hold the range.
double Within(double v, double lo, double hi) { return lo > hi ? (lo + hi) / 2 : std::clamp(v, lo, hi); }

// std::clamp would hand NaN straight back, as its comparisons with NaN are false; nanValue takes
// its place before it can spread into sizes and positions.
double Clamped(double v, double lo, double hi, double nanValue) { return std::isnan(v) ? nanValue : std::clamp(v, lo, hi); }

// "0.#" with a decimal point.
QString OneDecimal(double v)
{
    // Rounds first and then drops a bare ".0": 12.96 becomes "13" and 2.34 becomes "2.3".
    // QString::number ignores the user's locale, which keeps the decimal a point.
    QString text = QString::number(std::round(v * 10) / 10, 'f', 1);
    if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
    return text;
}

// The caption's three fonts, sized in canvas pixels. Tracking is extra letter spacing for the name
// line alone; the other two lines are measured and drawn with none.
struct Fonts
{
    GlyphFont Name, Common, Detail;
    double Tracking = 0;
};

Fonts FontsOf(const InsetStyle& style, double u, double t)
{
    const QFont face = orvella::framing::TypefaceOf(style.Font, false);
    Fonts f{{face, 1.75 * u * t, true}, {face, 1.4 * u * t}, {face, 1.2 * u * t}};
    f.Tracking = style.SpacedNames ? 0.14 * f.Name.Size : 0;
    return f;
}

// Both CaptionWidth and DrawCaption take the name from here, so the width reserved is that of the
// capitals really drawn, which usually run wider than the label.
QString NameText(const ObjectInsets::Mark& mark, const InsetStyle& style)
{
    const QString name = ObjectInsets::NameOf(mark);
    return style.SpacedNames ? QLocale().toUpper(name) : name;
}

// Limits the text to half or double size; NaN counts as 1. Layout and Draw both call this, which
// keeps measured and painted captions at one scale.
double TextScale(const InsetStyle& style) { return Clamped(style.TextSize, 0.5, 2, 1); }

// Draws a numbered disc centred on (x, y). Its radius of 1.15 · u · t is repeated as K in Draw,
// which uses it to keep the disc inside the picture.
void Badge(QPainter& canvas, int number, const QFont& face, const QColor& fill, const QColor& ring,
           const QColor& text, double x, double y, double u, double t, const ObjectInsets::Measurer& measurer)
{
    const double r = 1.15 * u * t;
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(WithAlpha(fill, 215));
    canvas.drawEllipse(QPointF(x, y), r, r);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(WithAlpha(ring, 210), 0.1 * u));
    canvas.drawEllipse(QPointF(x, y), r, r);
    const QString digits = QString::number(number);
    const GlyphFont font{face, 1.15 * r, true};
    const QRectF bounds = measurer.Bounds(font, digits);
    const double w = measurer.Advance(font, digits);
    // Centred sideways by the advance, but vertically by the bounds of these digits, because the
    // font's full line height would leave them off the middle. Bounds with top -16 and height 16
    // put the baseline at y + 8.
    DrawGlyphs(canvas, measurer, font, text, digits, x - w / 2, y - (bounds.top() + bounds.height() / 2), 0);
}

// A soft shadow of the path alone, below it.
void ShadowOnly(QPainter& canvas, const QPainterPath& path, double dy, double sigma, int alpha)
{
    const QTransform toDevice = canvas.transform();
    // The square root of the determinant is the canvas's mean scale, which turns dy and sigma into
    // device pixels; a canvas scaled by 2 both ways has determinant 4 and scale 2.
    const double scale = std::sqrt(std::abs(toDevice.determinant()));
    // A Gaussian has almost faded out at three sigma, so this margin keeps the blur from being cut
    // off at the mask's edge; the 2 extra pixels leave room for antialiasing.
    const double margin = 3 * sigma * scale + 2;
    const QRect bounds = toDevice.map(path).boundingRect().translated(0, dy * scale)
                             .adjusted(-margin, -margin, margin, margin).toAlignedRect();
    if (bounds.isEmpty()) return;
    QImage mask(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(-bounds.topLeft());
        p.translate(0, dy * scale);
        // Combined with the two translations above instead of replacing them: the path goes
        // through the canvas transform first and is then moved into the mask, so the mask matches
        // the device pixel for pixel.
        p.setTransform(toDevice, true);
        p.fillPath(path, QColor(0, 0, 0, alpha));
    }
    canvas.save();
    // The mask is already in device pixels, so the canvas transform must be off here or it would
    // apply twice. The save and restore around it bring it back for the caller.
    canvas.resetTransform();
    canvas.drawImage(bounds.topLeft(), orvella::framing::BlurImage(mask, sigma * scale));
    canvas.restore();
}

// The picture halved again and again, made only when a tile first shrinks its crop a lot: tiles
// then sample the level nearest above their size with linear filtering, as mipmaps do.
class Levels
{
public:
    // Keeps a reference to the picture, which has to outlive this object. The levels passed in
    // must be halvings of that same picture, the half-size one first.
    Levels(const QImage& picture, std::vector<QImage> made) : picture_(picture), levels_(std::move(made)) {}
    const std::vector<QImage>& Made() const { return levels_; }
    // The level at which a crop of `side` pixels is still at least `target` pixels, and its scale.
    std::pair<const QImage*, double> For(double side, double target)
    {
        double scale = 1;
        std::size_t level = 0;
        // Halves only while the result still covers the target, so the final draw shrinks by less
        // than two unless a picture becomes too small to halve. For a side of 1000 and a target of
        // 200: 500 and 250 pass, 125 does not, which gives the second level at scale 0.25. The
        // returned pointer is good until a later call adds a level, as the vector may then move
        // its images.
        while (side * scale / 2 >= target) {
            if (level == levels_.size()) {
                const QImage& above = level == 0 ? picture_ : levels_.back();
                if (above.width() < 2 || above.height() < 2) break;
                levels_.push_back(Halved(above));
            }
            ++level;
            scale /= 2;
        }
        return {level == 0 ? &picture_ : &levels_[level - 1], scale};
    }

private:
    // Each pixel the mean of a 2 × 2 block, on premultiplied colours.
    static QImage Halved(const QImage& above)
    {
        // Averaging premultiplied values weights each colour by its alpha, so transparent pixels
        // do not tint their neighbours. Only the first halving can need the conversion, since the
        // levels made here already have this format.
        const QImage source = above.format() == QImage::Format_ARGB32_Premultiplied
                                  ? above
                                  : above.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Integer division drops the last row or column of an odd size, so 2 · y + 1 and the byte
        // 8 · x + 7 stay inside the source: a width of 5 gives 2 pixels made from columns 0 to 3.
        QImage half(source.width() / 2, source.height() / 2, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < half.height(); ++y) {
            const uchar* a = source.constScanLine(2 * y);
            const uchar* b = source.constScanLine(2 * y + 1);
            uchar* out = half.scanLine(y);
            for (int x = 0; x < half.width(); ++x)
                for (int c = 0; c < 4; ++c)
                    out[4 * x + c] = static_cast<uchar>(
                        (a[8 * x + c] + a[8 * x + 4 + c] + b[8 * x + c] + b[8 * x + 4 + c] + 2) / 4);
        }
        return half;
    }

    const QImage& picture_;
    std::vector<QImage> levels_;
};

// What a tile shows of the picture: the crop square of side S around the object, the whole picture
// pixels of it that exist, where they land in the tile, and whether they are enlarged or mildly
// shrunk (cubic) rather than shrunk a lot (halved levels).
struct TileCrop
{
    // S, Crop and Pixels are in picture pixels, Dest in canvas coordinates. Empty starts true, so
    // the early return in CropOf leaves a tile that shows only its dark ground.
    double S = 0;
    QRectF Crop;
    QRect Pixels;
    QRectF Dest;
    bool Cubic = false;
    bool Empty = true;
};

TileCrop CropOf(const QImage& picture, const ObjectInsets::Mark& mark, const QRectF& tile, const QPointF& O,
                const QRectF& place, const InsetStyle& style, double sx)
{
    TileCrop c;
    const double M = std::min(picture.width(), picture.height());
    const double z = Clamped(style.Zoom, 1, 4, 1);
    // The crop is 3.4 times the enlarged object size divided by the zoom, with a floor for tiny
    // objects and the picture's short side as the limit. With M = 2000, SizePx = 100 and sx = 1,
    // the object counts as 115 and S is 391, or 195.5 at zoom 2. A star of size 10 is raised to
    // 60, giving 204.
    c.S = std::clamp(std::max(1.15 * mark.SizePx * sx, 0.03 * M) * 3.4 / z, 0.012 * M, std::max(M, 0.012 * M));
    // O is a canvas position; taking off the picture's corner turns it into picture pixels, which
    // matters when the panel lies left or above and the picture is shifted.
    const QPointF centre = O - place.topLeft();
    c.Crop = QRectF(centre.x() - c.S / 2, centre.y() - c.S / 2, c.S, c.S);
    // Near a border the crop reaches past the picture. It is not pushed back inside, so the object
    // stays in the middle of its tile and the missing part shows the dark ground.
    const QRectF source = c.Crop & QRectF(0, 0, picture.width(), picture.height());
    if (source.isEmpty()) return c;
    const double f = tile.width() / c.S;
    // Whole source pixels, the destination widened to match.
    c.Pixels = source.toAlignedRect() & picture.rect();
    // Measured from the crop's corner, so widening to whole pixels does not shift the object. With
    // a crop from 10.4 at factor 2, pixel 10 lands 0.8 left of the tile, where the clip in
    // DrawTile hides the surplus.
    c.Dest = QRectF(tile.left() + (c.Pixels.left() - c.Crop.left()) * f, tile.top() + (c.Pixels.top() - c.Crop.top()) * f,
                    c.Pixels.width() * f, c.Pixels.height() * f);
    // A tile 200 wide takes the cubic path for crops up to 300 pixels; larger ones are sampled
    // from the halved levels.
    c.Cubic = c.S <= 1.5 * tile.width();
    c.Empty = c.Pixels.isEmpty();
    return c;
}

using CubicKey = std::array<int, 6>;

// Names a resampled crop by its source pixels and its rounded target size. The exact place in the
// tile is left out, as it changes only where the image is painted, so tiles that merely moved
// still find their entry.
CubicKey CubicKeyOf(const TileCrop& c)
{
    const int dw = std::max(1, static_cast<int>(std::lround(c.Dest.width())));
    const int dh = std::max(1, static_cast<int>(std::lround(c.Dest.height())));
    return {c.Pixels.x(), c.Pixels.y(), c.Pixels.width(), c.Pixels.height(), dw, dh};
}

QImage Cubic(const QImage& picture, const TileCrop& c)
{
    // The target size is read from the key itself, so an image stored under a key has the size
    // that key states.
    const CubicKey key = CubicKeyOf(c);
    return orvella::framing::ResampleMitchell(picture.copy(c.Pixels), key[4], key[5]);
}

// The halved levels and resampled crops of the last picture drawn. A redraw of the same preview
// (a layer switched, a colour or caption changed) then only paints: the tiles' pixels are the same.
// Keyed by the picture's cache key, which changes whenever its pixels do.
class TileCache
{
public:
    static TileCache& Shared()
    {
        static TileCache cache;
        return cache;
    }
    // What is kept for `key`; anything kept of another picture is dropped.
    std::pair<std::vector<QImage>, std::map<CubicKey, QImage>> Take(qint64 key)
    {
        // Draws may run on several threads, so both cache methods lock. What goes back are copies
        // that the caller can use without the lock; QImage shares its pixels, so this copies no
        // image data.
        const std::lock_guard lock(mutex_);
        if (key != key_) {
            key_ = key;
            levels_.clear();
            cubic_.clear();
        }
        return {levels_, cubic_};
    }
    void Keep(qint64 key, const std::vector<QImage>& levels, const std::map<CubicKey, QImage>& cubic)
    {
        const std::lock_guard lock(mutex_);
        if (key != key_) return; // another picture is drawn meanwhile
        // Levels of one picture are the same halvings in the same order, so the longer list
        // contains the shorter one and can replace it whole.
        if (levels.size() > levels_.size()) levels_ = levels;
        for (const auto& [k, image] : cubic) cubic_.emplace(k, image);
        // Each zoom or tile size adds new keys, and past 96 crops the whole set goes instead of
        // single entries. The halved levels stay, since they do not depend on the zoom.
        if (cubic_.size() > kMostTiles) cubic_.clear(); // zoom dragged far: start over
    }

private:
    static constexpr std::size_t kMostTiles = 96;
    std::mutex mutex_;
    qint64 key_ = 0;
    std::vector<QImage> levels_;
    std::map<CubicKey, QImage> cubic_;
};

// `cubic` is the crop already resampled when the tile needs cubic sampling.
void DrawTile(QPainter& canvas, Levels& levels, const TileCrop& c, const QImage& cubic,
              const QRectF& tile, const QColor& edge, const InsetStyle& style, const InsetColours& colours, double u)
{
    const QPainterPath outline = ObjectInsets::TileOutline(style.Shape, tile);
    // Painted before the clip is set, because the shadow lies mainly outside the outline. Dark
    // papers get none.
    if (colours.Light) ShadowOnly(canvas, outline, 0.45 * u, 1.1 * u, 80);

    canvas.save();
    canvas.setClipPath(outline, Qt::IntersectClip);
    // Laid under the pixels first, so a crop that reaches past the picture shows this near-black
    // and not the panel.
    canvas.fillRect(tile, QColor(0x05, 0x06, 0x08));
    if (!c.Empty) {
        if (c.Cubic) {
            canvas.drawImage(c.Dest, cubic);
        } else {
            const auto [level, scale] = levels.For(c.S, tile.width());
            canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
            // Pixels is given in full-size picture coordinates, so it is scaled down to the
            // level's own: at scale 0.25, a left edge of 800 reads from 200. The smoothing hint
            // set above ends with the restore below.
            canvas.drawImage(c.Dest, *level,
                             QRectF(c.Pixels.left() * scale, c.Pixels.top() * scale, c.Pixels.width() * scale,
                                    c.Pixels.height() * scale));
        }
    }
    canvas.restore();
    // Stroked after the clip is gone; inside it, the outer half of the line would be cut away.
    if (style.FrameLine) canvas.strokePath(outline, QPen(WithAlpha(edge, colours.Light ? 150 : 120), 0.12 * u));
}

// Writes up to three centred lines below the tile. The steps of y follow the sums in
// CaptionHeight, so a spacing changed here has to change there too.
void DrawCaption(QPainter& canvas, const ObjectInsets::Mark& mark, const QRectF& tile, const InsetStyle& style,
                 const InsetColours& colours, double u, double t, const ObjectInsets::Measurer& measurer)
{
    const Fonts fonts = FontsOf(style, u, t);
    const double cx = tile.left() + tile.width() / 2;
    const double mw = std::max(tile.width() + 1.6 * u,
                               static_cast<double>(ObjectInsets::CaptionWidth({mark}, style, static_cast<float>(u),
                                                                              static_cast<float>(t), measurer)));
    double y = tile.bottom() + 1.2 * u;
    const QString name = ObjectInsets::Fit(NameText(mark, style), fonts.Name, fonts.Tracking, mw, measurer);
    const double v = Measure(measurer, fonts.Name, name, fonts.Tracking);
    DrawGlyphs(canvas, measurer, fonts.Name, colours.Text, name, cx - v / 2, y + 0.9 * fonts.Name.Size, fonts.Tracking);
    y += 1.2 * fonts.Name.Size;
    if (style.CommonNames) {
        if (mark.CommonName && !mark.CommonName->empty()) {
            const QString common = ObjectInsets::Fit(QString::fromStdString(*mark.CommonName), fonts.Common, 0, mw, measurer);
            const double w = measurer.Advance(fonts.Common, common);
            DrawGlyphs(canvas, measurer, fonts.Common, WithAlpha(colours.Text, 215), common, cx - w / 2,
                       y + 0.95 * fonts.Common.Size, 0);
        }
        // Moves down even when this mark has no common name, so the detail lines of neighbouring
        // tiles stay level.
        y += 1.35 * fonts.Common.Size;
    }
    if (style.Details) {
        const QString detail = ObjectInsets::Fit(ObjectInsets::DetailOf(mark), fonts.Detail, 0, mw, measurer);
        const double w = measurer.Advance(fonts.Detail, detail);
        DrawGlyphs(canvas, measurer, fonts.Detail, WithAlpha(colours.Text, 150), detail, cx - w / 2,
                   y + 1.05 * fonts.Detail.Size, 0);
    }
}

// Fits the heading to the box in stages: wide letter spacing, then narrow, then smaller type, and
// finally an ellipsis through Fit.
void DrawHeading(QPainter& canvas, const QRectF& box, const InsetStyle& style, const InsetColours& colours, double u,
                 double t, const ObjectInsets::Measurer& measurer)
{
    const double f = 1.5 * u * t;
    GlyphFont font{orvella::framing::TypefaceOf(style.Font, false), f};
    const QString text = QLocale().toUpper(style.Heading.trimmed());
    const double a = box.width();
    double tracking = 0.32 * f;
    if (Measure(measurer, font, text, tracking) > a) tracking = 0.1 * f;
    // Four steps of 0.88 take the type down to about 60 %: a size of 20 goes to 17.6, 15.5, 13.6
    // and 12.0. The tracking shrinks along with it to keep its proportion.
    for (int i = 0; i < 4 && Measure(measurer, font, text, tracking) > a; ++i) {
        font.Size *= 0.88;
        tracking *= 0.88;
    }
    const QString fitted = ObjectInsets::Fit(text, font, tracking, a, measurer);
    const double v = Measure(measurer, font, fitted, tracking);
    DrawGlyphs(canvas, measurer, font, WithAlpha(colours.Text, 225), fitted, box.left() + a / 2 - v / 2,
               box.top() + 0.9 * f, tracking);
    // Placed by the unshrunk size f, so the short rule stays put however far the text was reduced.
    // Layout reserves f + 3.4 · u, which leaves 2.1 · u between the rule and the tiles.
    const double y = box.top() + f + 1.3 * u;
    canvas.setPen(QPen(WithAlpha(colours.Text, 90), 0.08 * u));
    canvas.drawLine(QPointF(box.left() + a / 2 - 3.5 * u, y), QPointF(box.left() + a / 2 + 3.5 * u, y));
}

} // namespace

// Zoom, TileSize and TextSize go through SameFloat, so a style with NaN in one of them still
// equals its copy. The fields are listed by hand: a new one takes no part in the comparison until
// it is added.
bool InsetStyle::operator==(const InsetStyle& o) const
{
    return Side == o.Side && Lines == o.Lines && SameFloat(Zoom, o.Zoom) && SameFloat(TileSize, o.TileSize) &&
           Shape == o.Shape && FrameLine == o.FrameLine && Links == o.Links && Paper == o.Paper &&
           CommonNames == o.CommonNames && Details == o.Details && HeadingOn == o.HeadingOn && Heading == o.Heading &&
           Font == o.Font && SameFloat(TextSize, o.TextSize) && AccentHex == o.AccentHex && TextHex == o.TextHex &&
           SpacedNames == o.SpacedNames && ByKind == o.ByKind;
}

// Built on the first call and shared from then on, as are the three lists below, so the returned
// reference stays valid for later callers.
const QStringList& ObjectInsets::SideNames()
{
    static const QStringList names = {QStringLiteral("Right"), QStringLiteral("Left"), QStringLiteral("Below"),
                                      QStringLiteral("Above")};
    return names;
}

const QStringList& ObjectInsets::ShapeNames()
{
    static const QStringList names = {QStringLiteral("Square"), QStringLiteral("Rounded"), QStringLiteral("Circle")};
    return names;
}

const QStringList& ObjectInsets::LinkNames()
{
    static const QStringList names = {QStringLiteral("None"), QStringLiteral("Numbers"), QStringLiteral("Lines")};
    return names;
}

const QStringList& ObjectInsets::PaperNames()
{
    static const QStringList names = {QStringLiteral("Night"), QStringLiteral("Black"), QStringLiteral("Charcoal"),
                                      QStringLiteral("Paper"), QStringLiteral("Sky of the picture")};
    return names;
}

// Puts the marks in the order in which their tiles run: top to bottom beside the picture, left to
// right above or below it. Y grows upwards in the marks, hence the descending sort. Marks with
// equal positions keep their order. Layout and Draw do not sort and pair mark i with tile i, so
// both need the same ordered list.
std::vector<ObjectInsets::Mark> ObjectInsets::InOrder(std::vector<Mark> marks, InsetSide side)
{
    if (side == InsetSide::Right || side == InsetSide::Left)
        std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.Y > b.Y; });
    else
        std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.X < b.X; });
    return marks;
}

// Cuts a common name off the end of the label, since the caption gives it its own line: "M 31
// Andromeda Galaxy" with "Andromeda Galaxy" becomes "M 31". A label that ends otherwise is
// returned whole.
QString ObjectInsets::NameOf(const Mark& mark)
{
    const QString label = QString::fromStdString(mark.Label);
    if (mark.CommonName) {
        const QString common = QString::fromStdString(*mark.CommonName);
        if (label.endsWith(common)) return label.chopped(common.size()).trimmed();
    }
    return label;
}

// Takes arcminutes and picks the unit by size: 90 gives 1.5°, 12.34 gives 12.3′ and 0.5 gives 30″.
// The unit is chosen before rounding, so 59.97 reads 60′ and not 1°.
QString ObjectInsets::Extent(double x)
{
    if (x >= 60) return OneDecimal(x / 60) + QStringLiteral("°");
    if (x >= 1) return OneDecimal(x) + QStringLiteral("′");
    return QString::number(std::round(x * 60), 'f', 0) + QStringLiteral("″");
}

// Joins only what is known, so a mark without a type, size or magnitude leaves no stray separator.
// Unlike sizes, magnitudes keep their decimal: 8 reads "mag 8.0".
QString ObjectInsets::DetailOf(const Mark& mark)
{
    QStringList parts;
    const QString type = QString::fromStdString(ObjectKinds::NameOf(mark.Detail));
    if (!type.isEmpty()) parts << type;
    if (std::isfinite(mark.MajorArcmin) && mark.MajorArcmin > 0) parts << Extent(mark.MajorArcmin);
    if (mark.Magnitude && std::isfinite(*mark.Magnitude))
        parts << QStringLiteral("mag ") + QString::number(std::round(*mark.Magnitude * 10) / 10, 'f', 1);
    return parts.join(QStringLiteral("  ·  "));
}

// Has to agree with the steps in DrawCaption and the sizes in FontsOf. With u = 10, t = 1 and both
// extra lines on, it is 21 + 12 + 18.9 + 17.4 = 69.3. The common-name line counts whenever it is
// switched on, even if no mark has such a name.
float ObjectInsets::CaptionHeight(const InsetStyle& style, float u, float t)
{
    const float fn = 1.75f * u * t;
    const float fc = 1.4f * u * t;
    const float fd = 1.2f * u * t;
    return 1.2f * fn + 1.2f * u + (style.CommonNames ? 1.35f * fc : 0.0f) + (style.Details ? 1.45f * fd : 0.0f);
}

// The widest line among all the given marks, plus a little air. Layout passes the full list to get
// one column width, DrawCaption a single mark to get that caption's own width.
float ObjectInsets::CaptionWidth(const std::vector<Mark>& marks, const InsetStyle& style, float u, float t,
                                 const Measurer& measurer)
{
    const Fonts fonts = FontsOf(style, u, t);
    double widest = 0;
    for (const Mark& m : marks) {
        widest = std::max(widest, Measure(measurer, fonts.Name, NameText(m, style), fonts.Tracking));
        if (style.CommonNames && m.CommonName && !m.CommonName->empty())
            widest = std::max(widest, measurer.Advance(fonts.Common, QString::fromStdString(*m.CommonName)));
        if (style.Details) widest = std::max(widest, measurer.Advance(fonts.Detail, DetailOf(m)));
    }
    return static_cast<float>(widest) + 0.6f * u;
}

QString ObjectInsets::Fit(const QString& text, const GlyphFont& font, double tracking, double maxWidth,
                          const Measurer& measurer)
{
    if (Measure(measurer, font, text, tracking) <= maxWidth) return text;
    const QString ellipsis(QChar(0x2026));
    // Drops one character at a time from the end and keeps at least two before the ellipsis; if
    // even that is too wide, the ellipsis stands alone, whatever its width. Blanks at the cut go
    // first, so "Whirlpool Galaxy" cut after the space reads "Whirlpool…".
    for (qsizetype k = text.size() - 1; k >= 2; --k) {
        QString shorter = text.left(k);
        while (!shorter.isEmpty() && shorter.back().isSpace()) shorter.chop(1);
        shorter += ellipsis;
        if (Measure(measurer, font, shorter, tracking) <= maxWidth) return shorter;
    }
    return ellipsis;
}

// Works out the enlarged canvas, the picture's place, the panel, the heading box and one square
// tile per mark, all scaled from the picture's short side so that a preview and the full size look
// alike. Expects at least one mark, as the row count is divided by the number of lines in use.
InsetLayout ObjectInsets::Layout(int W, int H, const std::vector<Mark>& marks, const InsetStyle& style,
                                 const Measurer& measurer)
{
    const float Wf = static_cast<float>(W);
    const float Hf = static_cast<float>(H);
    const int n = static_cast<int>(marks.size());
    const float u = std::min(Wf, Hf) / 100.0f;
    const float t = static_cast<float>(TextScale(style));
    const float m = 3.4f * u;
    const float gx = 2.6f * u;
    const float gy = 2.4f * u;
    const float c = CaptionHeight(style, u, t);
    // A blank heading reserves nothing; the heading box then has height 0, which is what Draw
    // tests before painting one.
    const float h = style.HeadingOn && !style.Heading.trimmed().isEmpty() ? 1.5f * u * t + 3.4f * u : 0.0f;
    const float k = static_cast<float>(Clamped(style.TileSize, 0.4, 1, 1));
    const float w = CaptionWidth(marks, style, u, t, measurer);
    // Link lines force a single row or column, so each tile has a free edge towards the picture.
    // Otherwise a value below 1 means that the number is chosen below from the count of marks.
    int L = style.Links == InsetLinks::Lines ? 1 : style.Lines;

    InsetLayout layout;
    layout.Caption = c;
    layout.Unit = u;
    if (style.Side == InsetSide::Right || style.Side == InsetSide::Left) {
        if (L < 1) L = n <= 4 ? 1 : n <= 9 ? 2 : 3;
        const int q = std::min(n, L);
        // Division rounded up: 5 marks in 2 columns need 3 rows.
        const int r = (n + q - 1) / q;
        const float rf = static_cast<float>(r);
        // The height left after margins, heading, gaps and captions is shared among the rows,
        // capped at 42 % of the picture's height, scaled by the tile size and kept at 6 · u or
        // more. For a 3000 × 2000 picture with 5 marks, no heading and captions of 138.6, that is
        // (2000 - 136 - 96 - 415.8) / 3, about 451.
        const float s = std::max(6 * u, std::min((Hf - 2 * m - h - (rf - 1) * gy - rf * c) / rf, 0.42f * Hf) * k);
        // Beside the picture the panel can grow sideways, so a column takes the full width of the
        // widest caption and the tile is centred in it.
        const float cw = std::max(s, w);
        const float rh = s + c;
        const float P = 2 * m + static_cast<float>(q) * cw + static_cast<float>(q - 1) * gx;
        // Centres heading and tiles in the height, but starts no higher than the margin when they
        // fill it.
        const float y0 = std::max(m, (Hf - (rf * rh + h + (rf - 1) * gy)) / 2);
        layout.Width = static_cast<int>(std::ceil(Wf + P));
        layout.Height = H;
        if (style.Side == InsetSide::Right) {
            layout.Picture = QRectF(0, 0, Wf, Hf);
            layout.Panel = QRectF(QPointF(Wf, 0), QPointF(Wf + P, Hf));
        } else {
            layout.Panel = QRectF(0, 0, P, Hf);
            layout.Picture = QRectF(QPointF(P, 0), QPointF(P + Wf, Hf));
        }
        const float left = static_cast<float>(layout.Panel.left());
        const float right = static_cast<float>(layout.Panel.right());
        layout.Heading = QRectF(QPointF(left + m, y0), QPointF(right - m, y0 + h));
        for (int i = 0; i < n; ++i) {
            const int row = i / q;
            const int j = i % q;
            const int e = std::min(q, n - row * q);
            // A short last row is centred: with 2 columns and 5 marks, row 2 has e = 1 and moves
            // right by half a column step.
            const float x = left + m + static_cast<float>(q - e) * (cw + gx) / 2 + (cw - s) / 2 + static_cast<float>(j) * (cw + gx);
            const float y = y0 + h + static_cast<float>(row) * (rh + gy);
            layout.Tiles.emplace_back(QPointF(x, y), QPointF(x + s, y + s));
        }
    } else {
        if (L < 1) L = n <= 6 ? 1 : 2;
        // Here q counts rows and p the tiles in each: 7 marks make 2 rows, the first of 4 and the
        // second of 3.
        const int q = std::min(n, L);
        const int p = (n + q - 1) / q;
        const float pf = static_cast<float>(p);
        // The panel is exactly as wide as the picture, so a is the share of one tile. For 3000 ×
        // 2000 and 4 per row it is (3000 - 136 - 156) / 4 = 677.
        const float a = (Wf - 2 * m - (pf - 1) * gx) / pf;
        const float s = std::max(6 * u, std::min(a, 0.34f * Hf) * k);
        // The caption width counts only up to the share a, since wider columns would push the row
        // past the panel; the height is what grows here instead.
        const float cw = std::max(s, std::min(w, a));
        const float rh = s + c;
        const float P = 2 * m + h + static_cast<float>(q) * rh + static_cast<float>(q - 1) * gy;
        layout.Width = W;
        layout.Height = static_cast<int>(std::ceil(Hf + P));
        if (style.Side == InsetSide::Below) {
            layout.Picture = QRectF(0, 0, Wf, Hf);
            layout.Panel = QRectF(QPointF(0, Hf), QPointF(Wf, Hf + P));
        } else {
            layout.Panel = QRectF(0, 0, Wf, P);
            layout.Picture = QRectF(QPointF(0, P), QPointF(Wf, P + Hf));
        }
        const float top = static_cast<float>(layout.Panel.top());
        layout.Heading = QRectF(QPointF(m, top + m), QPointF(Wf - m, top + m + h));
        for (int i = 0; i < n; ++i) {
            const int row = i / p;
            const int j = i % p;
            const float e = static_cast<float>(std::min(p, n - row * p));
            const float x = (Wf - (e * cw + (e - 1) * gx)) / 2 + (cw - s) / 2 + static_cast<float>(j) * (cw + gx);
            const float y = top + m + h + static_cast<float>(row) * (rh + gy);
            layout.Tiles.emplace_back(QPointF(x, y), QPointF(x + s, y + s));
        }
    }
    return layout;
}

// Gives a light default for text that starts with "#", has blanks around it or yields no colour in
// ParseHex, so a mistyped setting still draws.
QColor ObjectInsets::Parse(const QString& hex)
{
    // No trimming here: "#" and the text as they are.
    if (hex.startsWith(QLatin1Char('#')) || hex != hex.trimmed()) return QColor(0xF3, 0xEE, 0xE2);
    return PictureAnnotations::ParseHex(hex).value_or(QColor(0xF3, 0xEE, 0xE2));
}

// Estimates the background from a grid of samples, about 64 along the short side: a 640 × 480
// picture is read at every 7th pixel. A picture without pixels gives black.
QColor ObjectInsets::SkyOf(const QImage& picture)
{
    const int g = std::max(1, std::min(picture.width(), picture.height()) / 64);
    std::vector<int> r, gr, b;
    for (int y = g / 2; y < picture.height(); y += g)
        for (int x = g / 2; x < picture.width(); x += g) {
            const QColor c = picture.pixelColor(x, y);
            r.push_back(c.red());
            gr.push_back(c.green());
            b.push_back(c.blue());
        }
    if (r.empty()) return QColor(0, 0, 0);
    // The median ignores the few samples that hit stars, which a mean would not. Taking 80 % sets
    // the panel slightly darker than the sky: a median of 50 gives 40. Channels are sorted apart,
    // so the result keeps the sky's tint but need not occur in the picture.
    const auto upper = [](std::vector<int>& v) {
        std::sort(v.begin(), v.end());
        return static_cast<int>(0.8 * v[v.size() / 2]);
    };
    return QColor(upper(r), upper(gr), upper(b));
}

// Paper is the one light choice: it replaces the style's text and accent with dark ones and sets
// the flag that turns on tile shadows and stronger lines. Night leaves the switch and takes the
// last return.
InsetColours ObjectInsets::Colours(const InsetStyle& style, const QImage& picture)
{
    const QColor text = Parse(style.TextHex);
    const QColor accent = Parse(style.AccentHex);
    switch (style.Paper) {
    case InsetPaper::Black: return {QColor(0, 0, 0), false, text, accent};
    case InsetPaper::Charcoal: return {QColor(0x1A, 0x1C, 0x21), false, text, accent};
    case InsetPaper::Paper: return {QColor(0xEF, 0xEB, 0xE3), true, QColor(0x1F, 0x1E, 0x22), QColor(0x3A, 0x38, 0x40)};
    case InsetPaper::Sky: return {SkyOf(picture), false, text, accent};
    case InsetPaper::Night: break;
    }
    return {QColor(0x0B, 0x0E, 0x14), false, text, accent};
}

// How far from the object's centre the link line starts and the badge keeps clear. With u = 20, a
// size of 200 and an outline give 72, the same size without an outline 114, and a size of 10 the
// minimum of 34.
double ObjectInsets::MarkHalf(const Mark& mark, double sx, double u)
{
    const float D = static_cast<float>(mark.SizePx * sx);
    if (D >= 7 * u && mark.Outline.size() > 2) return D * 0.5 * 0.72;
    return std::max(D * 0.5 + 0.7 * u, 1.7 * u);
}

// Shadow, clip and frame all use this one path, which keeps their edges together.
QPainterPath ObjectInsets::TileOutline(InsetShape shape, const QRectF& tile)
{
    QPainterPath path;
    switch (shape) {
    case InsetShape::Rounded: path.addRoundedRect(tile, 0.06 * tile.width(), 0.06 * tile.width()); break;
    case InsetShape::Circle: path.addEllipse(tile); break;
    case InsetShape::Square: path.addRect(tile); break;
    }
    return path;
}

// Paints the panel, links, tiles and captions, but not the picture itself, which has to be on the
// canvas at layout.Picture beforehand because lines and badges go on top of it. The layout must
// come from the same marks in the same order.
void ObjectInsets::Draw(QPainter& canvas, const QImage& picture, const InsetLayout& layout, const SkyAnnotations& sky,
                        const std::vector<Mark>& marks, const InsetStyle& style, const Measurer& measurer)
{
    if (sky.SensorWidth < 1 || sky.SensorHeight < 1) return;
    const InsetColours colours = Colours(style, picture);
    const double u = layout.Unit;
    const double t = TextScale(style);
    const QFont face = orvella::framing::TypefaceOf(style.Font, false);
    const double sx = static_cast<double>(picture.width()) / sky.SensorWidth;
    const double sy = static_cast<double>(picture.height()) / sky.SensorHeight;
    const QRectF& place = layout.Picture;
    const auto pointOf = [&](const Mark& m) {
        // The halves aim at the middle of a sensor pixel, and Y is turned over because it counts
        // from the bottom: with 4000 sensor rows shown in 2000, Y = 0 lands at 1999.75.
        return QPointF(place.left() + (m.X + 0.5) * sx, place.top() + (sky.SensorHeight - m.Y - 0.5) * sy);
    };
    const auto edgeOf = [&](const Mark& m) {
        return style.ByKind ? PictureAnnotations::KindColour(ObjectKinds::FamilyOf(m.Detail)) : colours.Accent;
    };

    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    const QRectF& panel = layout.Panel;
    canvas.fillRect(panel, colours.Panel);
    canvas.setPen(QPen(WithAlpha(colours.Text, colours.Light ? 60 : 45), 0.08 * u));
    switch (style.Side) {
    case InsetSide::Right: canvas.drawLine(QPointF(panel.left(), 0), QPointF(panel.left(), panel.bottom())); break;
    case InsetSide::Left: canvas.drawLine(QPointF(panel.right(), 0), QPointF(panel.right(), panel.bottom())); break;
    case InsetSide::Below: canvas.drawLine(QPointF(0, panel.top()), QPointF(panel.right(), panel.top())); break;
    case InsetSide::Above: canvas.drawLine(QPointF(0, panel.bottom()), QPointF(panel.right(), panel.bottom())); break;
    }
    if (layout.Heading.height() > 0) DrawHeading(canvas, layout.Heading, style, colours, u, t, measurer);

    const std::size_t count = std::min(marks.size(), layout.Tiles.size());
    if (style.Links == InsetLinks::Lines) {
        // Drawn before the tiles, so a tile or caption covers any line that passes beneath it.
        for (std::size_t i = 0; i < count; ++i) {
            const QRectF& tile = layout.Tiles[i];
            const QPointF O = pointOf(marks[i]);
            QPointF A;
            switch (style.Side) {
            case InsetSide::Right: A = QPointF(tile.left(), tile.center().y()); break;
            case InsetSide::Left: A = QPointF(tile.right(), tile.center().y()); break;
            case InsetSide::Below: A = QPointF(tile.center().x(), tile.top()); break;
            case InsetSide::Above: A = QPointF(tile.center().x(), tile.bottom()); break;
            }
            const double d = std::hypot(A.x() - O.x(), A.y() - O.y());
            // Leaves out lines too short to see and keeps the division by d below away from zero.
            if (d < 1) continue;
            // Moves from the object towards the tile by the mark's half size: from (100, 100) to
            // (400, 500) d is 500, and a half size of 50 starts the line at (130, 140).
            const QPointF S = O + (A - O) * (MarkHalf(marks[i], sx, u) / d);
            const QColor edge = edgeOf(marks[i]);
            canvas.setPen(QPen(WithAlpha(edge, 130), 0.09 * u, Qt::SolidLine, Qt::RoundCap));
            canvas.drawLine(S, A);
            canvas.setPen(Qt::NoPen);
            canvas.setBrush(WithAlpha(edge, 220));
            canvas.drawEllipse(S, 0.35 * u, 0.35 * u);
            canvas.setBrush(Qt::NoBrush);
        }
    }
    // The cubic crops are resampled side by side before any tile is drawn.
    std::vector<TileCrop> crops;
    for (std::size_t i = 0; i < count; ++i)
        crops.push_back(CropOf(picture, marks[i], layout.Tiles[i], pointOf(marks[i]), place, style, sx));
    // Only previews are kept: a full-size picture is drawn once, for its file.
    const bool keep = static_cast<qint64>(picture.width()) * picture.height() <= 3000 * 3000;
    const qint64 pictureKey = picture.cacheKey();
    // Take makes this picture the cached one, and Keep at the end stores only while that is still
    // so; the two calls need the same key. Larger pictures start with empty sets and leave the
    // cache untouched.
    auto [madeLevels, madeCubic] = keep ? TileCache::Shared().Take(pictureKey)
                                        : std::pair<std::vector<QImage>, std::map<CubicKey, QImage>>{};
    std::vector<int> cubicTiles;
    std::vector<QImage> cubic(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!crops[i].Cubic || crops[i].Empty) continue;
        if (const auto found = madeCubic.find(CubicKeyOf(crops[i])); found != madeCubic.end()) cubic[i] = found->second;
        else cubicTiles.push_back(static_cast<int>(i));
    }
    // Drawn inside a task on Qt's pool: TBB, not a blocking map on that same pool, which can wait for
    // ever for threads its callers hold.
    tbb::parallel_for(std::size_t(0), cubicTiles.size(), [&](std::size_t k) {
        // Each run writes only its own element of the presized vector and just reads the picture,
        // so no lock is needed.
        const auto i = static_cast<std::size_t>(cubicTiles[k]);
        cubic[i] = Cubic(picture, crops[i]);
    });
    // Added after the parallel loop, because a std::map cannot take inserts from several threads
    // at once. Two tiles with equal keys keep the first image.
    for (const int i : cubicTiles) madeCubic.emplace(CubicKeyOf(crops[static_cast<std::size_t>(i)]), cubic[static_cast<std::size_t>(i)]);
    Levels levels(picture, std::move(madeLevels));
    // Tiles are painted one after another: they share the painter, and Levels may add a level
    // while one is drawn.
    for (std::size_t i = 0; i < count; ++i) {
        const Mark& mark = marks[i];
        const QRectF& tile = layout.Tiles[i];
        const QPointF O = pointOf(mark);
        const QColor edge = edgeOf(mark);
        DrawTile(canvas, levels, crops[i], cubic[i], tile, edge, style, colours, u);
        DrawCaption(canvas, mark, tile, style, colours, u, t, measurer);
        if (style.Links == InsetLinks::Numbers) {
            const int number = static_cast<int>(i) + 1;
            Badge(canvas, number, face, colours.Panel, edge, colours.Text, tile.left() + 2 * u, tile.top() + 2 * u, u, t,
                  measurer);
            const double K = 1.15 * u * t;
            const double half = MarkHalf(mark, sx, u);
            // Sets the badge up and to the left of the mark, with Within keeping the whole disc in
            // the picture. For u = 20, t = 1, O.x = 50 and a half size of 34, 50 - 34 - 26.45
            // falls outside and becomes 23, the disc's radius.
            const double x = Within(O.x() - half - 1.15 * K, place.left() + K, place.right() - K);
            const double y = Within(O.y() - half - 1.15 * K, place.top() + K, place.bottom() - K);
            // Lies on the picture and not on the panel, so its colours are fixed and do not follow
            // the paper.
            Badge(canvas, number, face, QColor(0x0B, 0x0E, 0x14), edge, QColor(0xF3, 0xEE, 0xE2), x, y, u, t, measurer);
        }
    }
    canvas.restore();
    if (keep) TileCache::Shared().Keep(pictureKey, levels.Made(), madeCubic);
}

} // namespace halvora::app::annotate
