/*
 * Computes the scale and offset that place a picture and its frame margin on the control. ZoomTo
 * and PanTo change the view and end in Constrain, which reads Scale, so a new scale must be stored
 * before it runs. Offset marks the picture's own corner, inside the margin.
 */
#include "app/edit/CanvasView.h"

#include <algorithm>
#include <cmath>

namespace halvora::app {

double CanvasView::FitScale() const {
    if (!HasPicture() || Control.width() <= 0 || Control.height() <= 0) return 1;
    // Cropping keeps 34 pixels free on each side: 4000 × 3000 in 800 × 600 fits at 532 / 3000 =
    // 0.177 instead of 0.2.
    const double pad = CropPadding();
    return std::min(std::max(Control.width() - 2 * pad, 32.0) / ContentWidth(),
                    std::max(Control.height() - 2 * pad, 32.0) / ContentHeight());
}

void CanvasView::ApplyFit() {
    Scale = FitScale();
    Offset = QPointF(FrameMargin.left() * Scale + (Control.width() - ContentWidth() * Scale) / 2,
                     FrameMargin.top() * Scale + (Control.height() - ContentHeight() * Scale) / 2);
}

void CanvasView::Constrain() {
    const double pad = CropPadding();
    auto axis = [&](double control, double content, double margin, double offset) {
        const double cw = content * Scale;
        const double m = margin * Scale;
        double left;
        // Smaller content is centred. Larger content must cover the padded area: 2000 pixels on an
        // 800 pixel control without padding keep left within −1200 to 0.
        if (control >= 2 * pad + cw)
            left = (control - cw) / 2;
        else
            left = std::clamp(offset - m, control - pad - cw, pad);
        return left + m;
    };
    Offset = QPointF(axis(Control.width(), ContentWidth(), FrameMargin.left(), Offset.x()),
                     axis(Control.height(), ContentHeight(), FrameMargin.top(), Offset.y()));
}

void CanvasView::ZoomTo(double target, QPointF screen) {
    const double fit = FitScale();
    // A fit above the largest zoom leaves the clamp no range: the fit wins.
    const double next = fit >= kMaxScale ? fit : std::clamp(target, fit, kMaxScale);
    Fitted = std::abs(next - fit) < 1e-9;
    const double old = Scale;
    // Zooming 1 to 2 at screen 100 with offset 20 gives 100 − 80 × 2 = −60, so picture point 80
    // stays put unless Constrain shifts it.
    Offset = screen - (screen - Offset) / old * next;
    Scale = next;
    Constrain();
}

void CanvasView::PanTo(QPointF offset) {
    Offset = offset;
    Fitted = false;
    Constrain();
}

QRectF CanvasView::VisibleImageRect() const {
    if (!HasPicture() || Scale <= 0) return QRectF(0, 0, 0, 0);
    const QRectF visible(-Offset.x() / Scale, -Offset.y() / Scale, Control.width() / Scale, Control.height() / Scale);
    const QRectF cut = visible.intersected(QRectF(0, 0, ImageWidth, ImageHeight));
    return cut.isValid() ? cut : QRectF(0, 0, 0, 0);
}

}  // namespace halvora::app
