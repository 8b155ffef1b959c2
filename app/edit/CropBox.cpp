/*
 * Hit-tests the crop box and turns pointer drags into a new box or angle. HitTest brings the
 * pointer into the box's own axes, so a turned box is tested like an upright one, and the handle
 * it finds decides which path Drag takes. Drag keeps no state: each step is computed from the box,
 * angle and pointer at the start of the drag, so rounding does not build up from step to step.
 * Resizing works in the box's axes around its starting centre and is turned back to picture axes
 * at the end.
 */
#include "app/edit/CropBox.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvora::app {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

bool LeftSide(CropHandle h) { return h == CropHandle::TopLeft || h == CropHandle::BottomLeft || h == CropHandle::Left; }
bool RightSide(CropHandle h) {
    return h == CropHandle::TopRight || h == CropHandle::Right || h == CropHandle::BottomRight;
}
bool TopSide(CropHandle h) { return h == CropHandle::TopLeft || h == CropHandle::Top || h == CropHandle::TopRight; }
bool BottomSide(CropHandle h) {
    return h == CropHandle::BottomRight || h == CropHandle::Bottom || h == CropHandle::BottomLeft;
}
bool Corner(CropHandle h) {
    return h == CropHandle::TopLeft || h == CropHandle::TopRight || h == CropHandle::BottomRight ||
           h == CropHandle::BottomLeft;
}
// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
double Round(double v) { return std::nearbyint(v); }

}  // namespace

QRectF CropBox::ScreenRect(const CropGeometry& g) {
    return {g.Box.x() * g.Scale + g.Offset.x(), g.Box.y() * g.Scale + g.Offset.y(), g.Box.width() * g.Scale,
            g.Box.height() * g.Scale};
}

// With y pointing down, a positive angle turns clockwise on screen.
static QPointF Turn(QPointF centre, QPointF p, double degrees) {
    const double a = degrees * kDegree, c = std::cos(a), s = std::sin(a);
    const double dx = p.x() - centre.x(), dy = p.y() - centre.y();
    return {centre.x() + dx * c - dy * s, centre.y() + dx * s + dy * c};
}

QPointF CropBox::FromLocal(const CropGeometry& g, QPointF point) {
    return Turn(ScreenRect(g).center(), point, g.Rotation);
}
QPointF CropBox::ToLocal(const CropGeometry& g, QPointF point) {
    return Turn(ScreenRect(g).center(), point, -g.Rotation);
}

// The order of the tests settles overlaps: the knob comes first, corners come before the sides
// they share, and sides come before the inside. A point 5 pixels inside the left edge therefore
// resizes, and Move starts beyond 10 pixels.
CropHandle CropBox::HitTest(const CropGeometry& g, QPointF point) {
    const QRectF r = ScreenRect(g);
    const QPointF q = ToLocal(g, point);
    const QPointF knob(r.center().x(), r.top() - kKnobDistance);
    if (std::hypot(q.x() - knob.x(), q.y() - knob.y()) <= 12) return CropHandle::Rotate;
    const bool nearLeft = std::abs(q.x() - r.left()) <= 10 && q.y() >= r.top() - 10 && q.y() <= r.bottom() + 10;
    const bool nearRight = std::abs(q.x() - r.right()) <= 10 && q.y() >= r.top() - 10 && q.y() <= r.bottom() + 10;
    const bool nearTop = std::abs(q.y() - r.top()) <= 10 && q.x() >= r.left() - 10 && q.x() <= r.right() + 10;
    const bool nearBottom = std::abs(q.y() - r.bottom()) <= 10 && q.x() >= r.left() - 10 && q.x() <= r.right() + 10;
    if (nearLeft && nearTop) return CropHandle::TopLeft;
    if (nearRight && nearTop) return CropHandle::TopRight;
    if (nearRight && nearBottom) return CropHandle::BottomRight;
    if (nearLeft && nearBottom) return CropHandle::BottomLeft;
    if (nearTop) return CropHandle::Top;
    if (nearRight) return CropHandle::Right;
    if (nearBottom) return CropHandle::Bottom;
    if (nearLeft) return CropHandle::Left;
    if (q.x() >= r.left() && q.x() <= r.right() && q.y() >= r.top() && q.y() <= r.bottom()) return CropHandle::Move;
    // Reached only outside the box and its 10 pixel bands, so this forms a ring around each corner
    // where a drag turns the box.
    for (const QPointF corner : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()})
        if (std::hypot(q.x() - corner.x(), q.y() - corner.y()) <= 24) return CropHandle::Rotate;
    return CropHandle::None;
}

Qt::CursorShape CropBox::CursorFor(CropHandle handle, double rotation) {
    // The direction in which the handle pulls, in degrees clockwise from horizontal, before the
    // box's rotation is added.
    double base = 0;
    switch (handle) {
        case CropHandle::None: return Qt::OpenHandCursor;
        case CropHandle::Move: return Qt::SizeAllCursor;
        case CropHandle::Rotate: return Qt::CrossCursor;
        case CropHandle::TopLeft:
        case CropHandle::BottomRight: base = 45; break;
        case CropHandle::Top:
        case CropHandle::Bottom: base = 90; break;
        case CropHandle::TopRight:
        case CropHandle::BottomLeft: base = 135; break;
        case CropHandle::Left:
        case CropHandle::Right: base = 0; break;
    }
    // A resize cursor looks the same after half a turn, so the angle is reduced to 0 up to 180 and
    // split into four sectors of 45 degrees. The top left handle (45) on a box turned by 45 gives
    // 90, the vertical cursor.
    double a = std::fmod(base + rotation, 180.0);
    if (a < 0) a += 180;
    if (a < 22.5 || a >= 157.5) return Qt::SizeHorCursor;
    if (a < 67.5) return Qt::SizeFDiagCursor;
    if (a < 112.5) return Qt::SizeVerCursor;
    return Qt::SizeBDiagCursor;
}

double CropBox::NormalizeAngle(double degrees) {
    // The inner fmod leaves a value above −360, so adding 540 makes it positive for the outer one:
    // 270 becomes 810, then 90, then −90. An input of 180 comes out as −180, which the next line
    // turns into 180.
    const double r = std::fmod(std::fmod(degrees, 360.0) + 540.0, 360.0) - 180.0;
    return std::abs(r + 180) < 1e-4 ? 180 : r;
}

QString CropBox::AngleText(double degrees) {
    // Rounding before the sign is chosen keeps −0.04 from being shown as "-0.0°".
    const double tenths = std::round(degrees * 10) / 10;
    if (tenths == 0) return QStringLiteral("0.0°");
    return (tenths > 0 ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(std::abs(tenths), 'f', 1) + u'°';
}

CropDragResult CropBox::Drag(const CropDragStart& start, const CropDragInput& in, QPointF pointer) {
    CropDragResult result;
    // Both flags stay false here, which tells the caller that nothing changed; the divisions by
    // the scale below need it above zero.
    if (in.Scale <= 0) return result;
    const double x0 = start.Box.x(), y0 = start.Box.y(), w0 = start.Box.width(), h0 = start.Box.height();
    const double W = in.ImageWidth, H = in.ImageHeight;
    const double theta = in.Rotation * kDegree, c = std::cos(theta), n = std::sin(theta);

    if (start.Handle == CropHandle::Rotate) {
        const QPointF centre(in.Offset.x() + (x0 + w0 / 2) * in.Scale, in.Offset.y() + (y0 + h0 / 2) * in.Scale);
        auto angleOf = [&](QPointF p) { return std::atan2(p.y() - centre.y(), p.x() - centre.x()) / kDegree; };
        // Only the change of the pointer's direction counts, so the box does not jump when it is
        // grabbed beside the knob. NormalizeAngle also removes the full turn that appears when
        // atan2 passes from 180 to −180.
        double a = NormalizeAngle(start.Rotation + angleOf(pointer) - angleOf(start.Pointer));
        if (in.Shift) {
            // Shift gives steps of 15 degrees: 52 becomes 45.
            a = Round(a / 15) * 15;
        } else {
            // Without Shift the angle goes in tenths, but sticks to quarter turns within 0.45
            // degrees: 89.6 becomes 90, while 89.5 stays.
            const double s = Round(a / 90) * 90;
            a = std::abs(a - s) <= 0.45 ? s : Round(a * 10) / 10;
        }
        result.RotationChanged = true;
        result.Rotation = NormalizeAngle(a);
        return result;
    }

    // Keeps the upright rectangle around the turned box inside the picture. A 400 × 200 box at 90
    // degrees has ex = 100 and ey = 200. The inner max keeps the clamp's range valid when the box
    // is larger than the picture.
    auto clampCentre = [&](double cx, double cy, double w, double h) {
        const double ex = (w * std::abs(c) + h * std::abs(n)) / 2;
        const double ey = (w * std::abs(n) + h * std::abs(c)) / 2;
        return QPointF(std::clamp(cx, ex, std::max(ex, W - ex)), std::clamp(cy, ey, std::max(ey, H - ey)));
    };
    const double dx = (pointer.x() - start.Pointer.x()) / in.Scale;
    const double dy = (pointer.y() - start.Pointer.y()) / in.Scale;
    double w = w0, h = h0;
    QPointF centre;
    if (start.Handle == CropHandle::Move) {
        centre = clampCentre(x0 + w0 / 2 + dx, y0 + h0 / 2 + dy, w0, h0);
    } else {
        const CropHandle k = start.Handle;
        // Turns the pointer's movement into the box's axes. At 90 degrees a drag 10 down gives u =
        // 10 and v = 0, so it widens the box at its right handle.
        const double u = dx * c + dy * n, v = -dx * n + dy * c;
        // Alt reverses the setting for as long as it is held.
        const bool centred = in.Centred != in.Alt;
        // Sides relative to the starting centre. Only the dragged ones move, and they stop 32
        // pixels short of the opposite side, so the box cannot turn inside out.
        double L = -w0 / 2, R = w0 / 2, T = -h0 / 2, B = h0 / 2;
        if (!centred) {
            if (LeftSide(k)) L = std::min(L + u, R - kMinimumSide);
            if (RightSide(k)) R = std::max(R + u, L + kMinimumSide);
            if (TopSide(k)) T = std::min(T + v, B - kMinimumSide);
            if (BottomSide(k)) B = std::max(B + v, T + kMinimumSide);
            w = std::max(R - L, kMinimumSide);
            h = std::max(B - T, kMinimumSide);
        } else {
            // Both halves grow together, so the size changes by twice the drag: a width of 200
            // pulled out by 15 becomes 230.
            const double hw = LeftSide(k) ? w0 / 2 - u : RightSide(k) ? w0 / 2 + u : w0 / 2;
            const double hh = TopSide(k) ? h0 / 2 - v : BottomSide(k) ? h0 / 2 + v : h0 / 2;
            w = std::max(2 * hw, kMinimumSide);
            h = std::max(2 * hh, kMinimumSide);
        }
        const double q = in.AspectRatio;
        // A side handle sets its own dimension and the other follows. A corner shortens whichever
        // side is too long: 300 × 100 at ratio 1.5 becomes 150 × 100.
        if (q > 0) {
            if (k == CropHandle::Left || k == CropHandle::Right)
                h = std::max(w / q, kMinimumSide);
            else if (k == CropHandle::Top || k == CropHandle::Bottom)
                w = std::max(h * q, kMinimumSide);
            else if (Corner(k)) {
                if (q < w / h)
                    w = h * q;
                else
                    h = w / q;
            }
        }
        auto quotient = [](double a, double b) { return b <= 1e-6 ? 1.0 : a / b; };
        // The largest factor, at most 1, at which the turned box's upright bounds fit the
        // picture's size; its position is handled later by clampCentre.
        const double fit = std::min({quotient(W, w * std::abs(c) + h * std::abs(n)),
                                     quotient(H, w * std::abs(n) + h * std::abs(c)), 1.0});
        if (fit < 1) {
            // A fixed ratio or a turned box shrinks as a whole. A free upright box is only cut:
            // 1200 × 800 in a 1000 × 1000 picture becomes 1000 × 800.
            if (q > 0 || std::abs(in.Rotation) > 1e-4) {
                w = std::max(w * fit, kMinimumSide);
                h = std::max(h * fit, kMinimumSide);
            } else {
                w = std::min(w, W);
                h = std::min(h, H);
            }
        }
        // The ratio and the fit may have changed w and h, so the sides are placed again from the
        // one opposite the handle. A dimension the handle does not control grows evenly about its
        // middle.
        if (!centred) {
            if (LeftSide(k))
                L = R - w;
            else if (RightSide(k))
                R = L + w;
            else {
                const double mid = (L + R) / 2;
                L = mid - w / 2;
                R = mid + w / 2;
            }
            if (TopSide(k))
                T = B - h;
            else if (BottomSide(k))
                B = T + h;
            else {
                const double mid = (T + B) / 2;
                T = mid - h / 2;
                B = mid + h / 2;
            }
            // The box turns about its own centre, so holding the opposite side still means moving
            // that centre by the turned midpoint. Pulling the right side out by 40 gives mx = 20:
            // the centre goes 20 right at 0 degrees, 20 down at 90.
            const double mx = (L + R) / 2, my = (T + B) / 2;
            centre = clampCentre(x0 + w0 / 2 + mx * c - my * n, y0 + h0 / 2 + mx * n + my * c, w, h);
        } else {
            // A centred crop is placed at the middle of the picture, wherever the box was when the
            // drag began.
            centre = QPointF(W / 2, H / 2);
        }
    }
    // Size is rounded before position, so the corner is derived from the final whole-pixel size.
    const double width = std::max(Round(w), kMinimumSide);
    const double height = std::max(Round(h), kMinimumSide);
    result.BoxChanged = true;
    result.Box = QRectF(Round(centre.x() - width / 2), Round(centre.y() - height / 2), width, height);
    return result;
}

}  // namespace halvora::app
