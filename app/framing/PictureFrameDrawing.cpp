/*
 * Paints the border of a framed picture in one of several styles. DrawFrame derives the outer size
 * and the picture rectangle from the layout, then paints the chosen style with the helpers, sizing
 * details in multiples of the layout's unit. It finally clears the picture area to transparency,
 * except for the overlay style, whose marks lie on the picture itself. Shadow works in device
 * pixels, while the other helpers paint through the canvas's transform.
 */
#include "framing/BoxBlur.h"
#include "framing/PictureFrame.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvella::framing {

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

QColor Toward(const QColor& colour, const QColor& target, double t) { return PictureFrame::Mix(colour, target, t); }

void FillQuad(QPainter& canvas, const QColor& colour, QPointF a, QPointF b, QPointF c, QPointF d)
{
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    path.lineTo(d);
    path.closeSubpath();
    canvas.fillPath(path, colour);
}

} // namespace

// Each side moves out by the amount, so a width of 100 grown by 2 becomes 104. A negative amount
// shrinks the rectangle, which the museum and overlay styles use to draw inside an edge.
QRectF PictureFrame::Inflate(const QRectF& rect, double amount)
{
    return QRectF(QPointF(rect.left() - amount, rect.top() - amount), QPointF(rect.right() + amount, rect.bottom() + amount));
}

void PictureFrame::Stroke(QPainter& canvas, const QColor& colour, const QRectF& rect, double lineWidth)
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(colour, lineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(rect);
    canvas.restore();
}

// Darker frames get the stronger shadow: a grey of 126 sums to 378 and gives 140, a grey of 127
// sums to 381 and gives 70.
int PictureFrame::ShadowAlpha(const QColor& frame)
{
    return frame.red() + frame.green() + frame.blue() <= 380 ? 140 : 70;
}

void PictureFrame::Shadow(QPainter& canvas, const QColor& frame, const QRectF& picture, double unit)
{
    const QRectF area(QPointF(picture.left(), picture.top() + 0.35 * unit), QPointF(picture.right(), picture.bottom() + 0.55 * unit));
    // The blur is made in device pixels: map the area and the sigma through the canvas's scale.
    const QTransform toDevice = canvas.transform();
    const QRectF device = toDevice.mapRect(area);
    // The root of the area factor is the length factor: a canvas scaled by 2 both ways has
    // determinant 4 and scale 2.
    const double scale = std::sqrt(std::abs(toDevice.determinant()));
    const double sigma = 0.9 * unit * scale;
    const double reach = std::ceil(3 * sigma) + 1;
    // Only what can blur onto the device matters: a band of a large frame blurs its own rows.
    QRect bounds = Inflate(device, reach).toAlignedRect();
    // Shadow just outside the device still blurs inwards, so the limit is widened by the reach:
    // with a reach of 10, an 800 by 600 device allows a mask of 820 by 620.
    if (canvas.device())
        bounds &= QRect(0, 0, canvas.device()->width(), canvas.device()->height()).adjusted(-reach, -reach, reach, reach);
    if (bounds.isEmpty()) return;
    QImage mask(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(device.translated(-bounds.topLeft()), QColor(0, 0, 0, ShadowAlpha(frame)));
    }
    // The mask is already in device pixels; with the canvas's transform still set it would be
    // scaled a second time.
    canvas.save();
    canvas.resetTransform();
    canvas.drawImage(bounds.topLeft(), BlurImage(mask, sigma));
    canvas.restore();
}

// Four trapezoids fill the ring between the rectangles and meet along its corner diagonals. White
// in the top and left and black in the right and bottom read as light from the upper left.
void PictureFrame::Bevel(QPainter& canvas, const QColor& line, const QRectF& inner, const QRectF& outer)
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    const QRectF& o = outer;
    const QRectF& i = inner;
    FillQuad(canvas, Toward(line, kWhite, 0.25), o.topLeft(), o.topRight(), i.topRight(), i.topLeft());
    FillQuad(canvas, Toward(line, kWhite, 0.1), o.topLeft(), i.topLeft(), i.bottomLeft(), o.bottomLeft());
    FillQuad(canvas, Toward(line, kBlack, 0.12), o.topRight(), o.bottomRight(), i.bottomRight(), i.topRight());
    FillQuad(canvas, Toward(line, kBlack, 0.22), o.bottomLeft(), i.bottomLeft(), i.bottomRight(), o.bottomRight());
    canvas.restore();
}

void PictureFrame::DrawFrame(QPainter& canvas, const FrameLook& look, int width, int height, const Layout& layout)
{
    const FrameMargins& m = layout.Margins;
    const double W = m.Left + width + m.Right;
    const double H = m.Top + height + m.Bottom;
    const QRectF whole(0, 0, W, H);
    const QRectF P(m.Left, m.Top, width, height);
    const double u = layout.Unit;
    const QColor F = ColourOf(look.FrameHex);
    const QColor K = ColourOf(look.LineHex);

    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    switch (look.Style) {
    case FrameStyle::Gallery: {
        QLinearGradient fill(0, 0, 0, H);
        fill.setColorAt(0, Toward(F, kWhite, 0.035));
        fill.setColorAt(1, Toward(F, kBlack, 0.04));
        canvas.fillRect(whole, fill);
        Shadow(canvas, F, P, u);
        // The border width moves this line rather than thickening it: clamped to 0.4..1.5, it lies
        // 0.44 to 1.65 units outside the picture.
        Stroke(canvas, K, Inflate(P, 1.1 * u * std::clamp(look.BorderWidth, 0.4, 1.5)), 0.13 * u);
        break;
    }
    case FrameStyle::Museum: {
        canvas.fillRect(whole, F);
        const double mould = 1.6 * u;
        QPainterPath moulding;
        // The odd-even rule leaves the inner rectangle out, so the gradient colours just the outer
        // band.
        moulding.setFillRule(Qt::OddEvenFill);
        moulding.addRect(whole);
        moulding.addRect(Inflate(whole, -mould));
        QLinearGradient fill(0, 0, W, H);
        fill.setColorAt(0, Toward(F, kWhite, 0.22));
        fill.setColorAt(1, Toward(F, kBlack, 0.45));
        canvas.fillPath(moulding, fill);
        Stroke(canvas, Toward(F, kBlack, 0.6), Inflate(whole, -mould), 0.12 * u);
        Stroke(canvas, Toward(F, kWhite, 0.3), Inflate(whole, -0.06 * u), 0.12 * u);
        Bevel(canvas, K, P, Inflate(P, 0.55 * u));
        break;
    }
    case FrameStyle::Instant:
        canvas.fillRect(whole, F);
        // Shifted out by half its width, the line starts at the picture's edge, so the clearing
        // below does not cut into it.
        Stroke(canvas, Toward(F, kBlack, 0.18), Inflate(P, 0.05 * u), 0.1 * u);
        break;
    case FrameStyle::Caption:
        canvas.fillRect(QRectF(QPointF(0, P.bottom()), QPointF(W, H)), F);
        canvas.fillRect(QRectF(QPointF(0, P.bottom()), QPointF(W, P.bottom() + 0.22 * u)), K);
        break;
    case FrameStyle::Overlay: {
        const double t = layout.TextHeight;
        if (t > 0) {
            // The shade is 1.6 times as high as the text plus 9 units: text of 6 units gives a
            // fade of 24 units.
            const double top = P.bottom() - (t + 9 * u) * 1.6;
            QLinearGradient fill(0, top, 0, P.bottom());
            QColor shade = F;
            shade.setAlpha(0);
            fill.setColorAt(0, shade);
            shade.setAlpha(110);
            fill.setColorAt(0.55, shade);
            shade.setAlpha(190);
            fill.setColorAt(1, shade);
            canvas.fillRect(QRectF(QPointF(P.left(), top), QPointF(P.right(), P.bottom())), fill);
        }
        // At 0.05 or less there is no line at all; the clamp alone would still draw one 0.52 units
        // inside the picture.
        if (look.BorderWidth > 0.05) {
            QColor line = K;
            line.setAlpha(170);
            Stroke(canvas, line, Inflate(P, -2.6 * u * std::clamp(look.BorderWidth, 0.2, 2.0)), 0.11 * u);
        }
        break;
    }
    }
    // This comes last, to cut away the shadow and fills that spread under the picture. Without
    // antialiasing the hole gets no half-transparent rim. Clearing would erase everything the
    // overlay style drew.
    if (look.Style != FrameStyle::Overlay) {
        canvas.setRenderHint(QPainter::Antialiasing, false);
        canvas.setCompositionMode(QPainter::CompositionMode_Clear);
        canvas.fillRect(P, Qt::transparent);
    }
    canvas.restore();
}

} // namespace orvella::framing
