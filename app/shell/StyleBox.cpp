/*
 * Paints rounded boxes with borders and an outer shadow, and blurred copies of a line of text, as
 * Qt Quick items. A setter that gets a new value stores it and calls Changed, which notifies QML
 * and schedules a repaint; paint then works out its geometry afresh from the stored values. Both
 * paint methods share one blur, run over a transparent image the size of the item. Overhang and
 * Reach tell QML how much room to add around the content, and paint counts on the item having been
 * sized with that same figure.
 */
#include "shell/StyleBox.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "shell/Theme.h"

namespace halvora::app {

namespace {

// Each radius is held between 0 and half the shorter side, so 15 on a 100 by 20 box becomes 10 and
// neighbouring arcs cannot overlap. The outer max keeps the upper bound from falling below 0,
// which std::clamp does not allow.
QPainterPath Rounded(const QRectF& r, QVector4D radii) {
    const float most = float(std::max(0.0, std::min(r.width(), r.height()) / 2));
    const double tl = std::clamp(radii.x(), 0.f, most), tr = std::clamp(radii.y(), 0.f, most);
    const double br = std::clamp(radii.z(), 0.f, most), bl = std::clamp(radii.w(), 0.f, most);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt counts arc angles counter-clockwise from three o'clock, so a sweep of -90 follows the
    // clockwise outline.
    if (tr > 0) path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0) path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

// One pass of a box blur of the given radius along rows (or columns), premultiplied ARGB, with
// transparent pixels beyond the edges.
void BoxPass(QImage& image, int radius, bool rows) {
    const int w = image.width(), h = image.height();
    const int lines = rows ? h : w, length = rows ? w : h;
    std::vector<uint32_t> line(static_cast<size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            return rows ? reinterpret_cast<QRgb*>(image.scanLine(l))[i] : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        // The sums run on a copy because the line is overwritten in place, while pixels behind i
        // must still leave the window with their unblurred values.
        for (int i = 0; i < length; ++i) line[static_cast<size_t>(i)] = at(i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) return;
            const uint32_t p = line[static_cast<size_t>(i)];
            for (int c = 0; c < 4; ++c) sum[c] += sign * int((p >> (8 * c)) & 0xFF);
        };
        for (int i = -radius; i <= radius; ++i) add(i, 1);
        for (int i = 0; i < length; ++i) {
            uint32_t out = 0;
            // Adding half the window rounds to nearest: a sum of 13 over 5 pixels gives 3. The
            // divisor stays the full window at the edges too, so the missing pixels there count as
            // transparent.
            for (int c = 0; c < 4; ++c) out |= uint32_t((sum[c] + window / 2) / window) << (8 * c);
            at(i) = out;
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

// Three box passes each way approximate a Gaussian of the given standard deviation.
void GaussianBlur(QImage& image, double sigma) {
    if (sigma <= 0) return;
    const int n = 3;
    // Picks odd box widths whose combined variance comes close to sigma squared; the first m
    // passes take the narrower one. For sigma 5, ideal is 10.05, lower 9, upper 11 and m 2, so the
    // radii are 4, 4 and 5.
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const int m = int(std::lround((12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4)));
    for (int i = 0; i < n; ++i) {
        const int radius = ((i < m ? lower : upper) - 1) / 2;
        // A width of 1 changes nothing. At sigma 0.5 all three widths are 1, so the shape stays
        // sharp.
        if (radius <= 0) continue;
        BoxPass(image, radius, true);
        BoxPass(image, radius, false);
    }
}

}  // namespace

BoxShadowSpec BoxShadowSpec::Parse(const QString& text) {
    BoxShadowSpec spec;
    const QStringList parts = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // With any other number of parts the colour stays invalid, which Reach and paint take as no
    // shadow. The colour must therefore be written without spaces.
    if (parts.size() != 5) return spec;
    spec.OffsetX = parts[0].toDouble();
    spec.OffsetY = parts[1].toDouble();
    spec.Blur = std::max(0.0, parts[2].toDouble());
    spec.Spread = parts[3].toDouble();
    spec.Colour = Theme::colour(parts[4]);
    return spec;
}

double BoxShadowSpec::Reach() const {
    if (!Colour.isValid()) return 0;
    // The blur runs with a sigma of Blur / 2, so 1.5 times Blur is three sigmas. "0 0 10 1" with a
    // colour reaches 0 + 1 + 15 = 16.
    return std::max(std::abs(OffsetX), std::abs(OffsetY)) + std::max(0.0, Spread) + Blur * 1.5;
}

StyleBox::StyleBox(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

// One signal notifies for all properties, so bindings on overhang are also refreshed when the
// margin or shadow changes.
void StyleBox::Changed() {
    emit changed();
    update();
}

void StyleBox::SetFill(const QColor& c) {
    if (c == fill_) return;
    fill_ = c;
    Changed();
}

void StyleBox::SetStroke(const QColor& c) {
    if (c == stroke_) return;
    stroke_ = c;
    Changed();
}

void StyleBox::SetBorderThickness(const QVector4D& v) {
    if (v == border_) return;
    border_ = v;
    Changed();
}

void StyleBox::SetCornerRadius(const QVector4D& v) {
    if (v == radius_) return;
    radius_ = v;
    Changed();
}

void StyleBox::SetMargin(const QVector4D& v) {
    if (v == margin_) return;
    margin_ = v;
    Changed();
}

void StyleBox::SetBoxShadow(const QString& text) {
    if (text == shadowText_) return;
    shadowText_ = text;
    shadow_ = BoxShadowSpec::Parse(text);
    Changed();
}

double StyleBox::Overhang() const {
    // Negative margins push the box out of its slot and need room; positive ones do not count. A
    // left margin of -3 with a shadow reach of 16 gives 19.
    const double outward = std::max({0.f, -margin_.x(), -margin_.y(), -margin_.z(), -margin_.w()});
    return std::ceil(outward + shadow_.Reach());
}

void StyleBox::paint(QPainter* painter) {
    const double o = Overhang();
    // Moving in by the overhang leads back to the slot, and the margin then shrinks that. With an
    // overhang of 16, a 100 wide slot has a 132 wide item, and a left margin of 4 starts the box
    // at 20.
    const QRectF box = QRectF(0, 0, width(), height())
                           .adjusted(o + margin_.x(), o + margin_.y(), -(o + margin_.z()), -(o + margin_.w()));
    if (box.width() <= 0 || box.height() <= 0) return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath outer = Rounded(box, radius_);

    if (shadow_.Colour.isValid() && shadow_.Colour.alpha() > 0) {
        const double s = shadow_.Spread;
        const QRectF shadowRect = box.translated(shadow_.OffsetX, shadow_.OffsetY).adjusted(-s, -s, s, s);
        // The radii grow with the spread so that a ring keeps an even width around the corners;
        // Rounded lifts negative results to 0.
        const QVector4D grown(radius_.x() + float(s), radius_.y() + float(s), radius_.z() + float(s), radius_.w() + float(s));
        QPainterPath outside;
        outside.addRect(QRectF(0, 0, width(), height()));
        // The shadow is cut out under the box, or it would show through a translucent fill or
        // border.
        outside = outside.subtracted(outer);
        painter->save();
        painter->setClipPath(outside);
        if (shadow_.Blur <= 0) {
            painter->fillPath(Rounded(shadowRect, grown), shadow_.Colour);
        } else {
            // Premultiplied, because the blur averages each channel by itself and transparent
            // pixels must add no colour of their own.
            QImage image(int(std::ceil(width())), int(std::ceil(height())), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the blur writes to the pixels directly.
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing, true);
                p.fillPath(Rounded(shadowRect, grown), shadow_.Colour);
            }
            GaussianBlur(image, shadow_.Blur / 2);
            painter->drawImage(QPointF(0, 0), image);
        }
        painter->restore();
    }

    const QRectF innerRect = box.adjusted(border_.x(), border_.y(), -border_.z(), -border_.w());
    // Each inner corner loses the thicker of its two adjoining borders: radius 8 between a left
    // border of 1 and a top border of 3 leaves 5.
    const QVector4D innerRadius(std::max(0.f, radius_.x() - std::max(border_.x(), border_.y())),
                                std::max(0.f, radius_.y() - std::max(border_.z(), border_.y())),
                                std::max(0.f, radius_.z() - std::max(border_.z(), border_.w())),
                                std::max(0.f, radius_.w() - std::max(border_.x(), border_.w())));
    const bool hasInner = innerRect.width() > 0 && innerRect.height() > 0;
    const QPainterPath inner = hasInner ? Rounded(innerRect, innerRadius) : QPainterPath();
    if (fill_.alpha() > 0 && hasInner) painter->fillPath(inner, fill_);
    const bool hasBorder = border_.x() > 0 || border_.y() > 0 || border_.z() > 0 || border_.w() > 0;
    // When the borders use up the whole box there is no inside, and the stroke covers the outer
    // shape entirely.
    if (hasBorder && stroke_.alpha() > 0) painter->fillPath(hasInner ? outer.subtracted(inner) : outer, stroke_);
}

TextShadow::TextShadow(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void TextShadow::Changed() {
    const QFontMetricsF metrics(font_);
    const double r = Reach();
    // The reach is added on both sides even though the offset points one way, so the text keeps
    // the same distance from each edge. An 80 wide text with reach 7 makes the item 94 wide.
    setImplicitSize(metrics.horizontalAdvance(text_) + 2 * r, metrics.height() + 2 * r);
    emit changed();
    update();
}

void TextShadow::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Changed();
}

void TextShadow::SetFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    Changed();
}

void TextShadow::SetColour(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    Changed();
}

void TextShadow::SetBlurRadius(double radius) {
    radius = std::max(0.0, radius);
    if (radius == blur_) return;
    blur_ = radius;
    Changed();
}

void TextShadow::SetOffsetX(double x) {
    if (x == offsetX_) return;
    offsetX_ = x;
    Changed();
}

void TextShadow::SetOffsetY(double y) {
    if (y == offsetY_) return;
    offsetY_ = y;
    Changed();
}

// The same reach a box shadow of this blur and offset has.
double TextShadow::Reach() const {
    return std::ceil(std::max(std::abs(offsetX_), std::abs(offsetY_)) + blur_ * 1.5);
}

void TextShadow::paint(QPainter* painter) {
    if (text_.isEmpty() || !colour_.isValid() || colour_.alpha() == 0 || width() <= 0 || height() <= 0) return;
    const double r = Reach();
    QImage image(int(std::ceil(width())), int(std::ceil(height())), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setFont(font_);
        p.setPen(colour_);
        // drawText places the baseline, so the ascent is added to bring the top of the line to the
        // wanted height.
        p.drawText(QPointF(r + offsetX_, r + offsetY_ + QFontMetricsF(font_).ascent()), text_);
    }
    GaussianBlur(image, blur_ / 2);
    painter->drawImage(QPointF(0, 0), image);
}

}  // namespace halvora::app
