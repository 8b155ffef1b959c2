#pragma once
// The edit canvas's view arithmetic, free of any window: the zoom, where the picture sits on the
// control, the fit, and zooming about a fixed screen point. Screen = offset + picture × scale.
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace halvora::app {

class CanvasView {
public:
    static constexpr double kMaxScale = 16;

    // Inputs, set by the canvas.
    QSizeF Control;          // control size in screen pixels
    int ImageWidth = 0;
    int ImageHeight = 0;
    QMarginsF FrameMargin;   // picture pixels
    bool Cropping = false;

    // State.
    double Scale = 1;
    QPointF Offset;
    bool Fitted = true;

    double CropPadding() const { return Cropping ? 34 : 0; }
    double ContentWidth() const { return ImageWidth + FrameMargin.left() + FrameMargin.right(); }
    double ContentHeight() const { return ImageHeight + FrameMargin.top() + FrameMargin.bottom(); }
    bool HasPicture() const { return ImageWidth > 0 && ImageHeight > 0; }

    double FitScale() const;
    void ApplyFit();
    void Constrain();
    // Zooms keeping the screen point over the same picture point. The zoom stays between the
    // fit and 16, or at the fit when the fit itself is above 16 (a tiny picture).
    void ZoomTo(double target, QPointF screen);
    void PanTo(QPointF offset);
    QPointF ToImage(QPointF screen) const { return (screen - Offset) / Scale; }
    QPointF ToScreen(QPointF picture) const { return Offset + picture * Scale; }
    QRectF PictureRect() const { return {Offset.x(), Offset.y(), ImageWidth * Scale, ImageHeight * Scale}; }
    QRectF VisibleImageRect() const;
    // The zoom at which one picture pixel covers `factor` device pixels, for a window with this
    // many device pixels per screen pixel (device ratio × the item's scale in its scene).
    static double ActualScale(double factor, double renderScaling) {
        return factor / (renderScaling > 0 ? renderScaling : 1);
    }
};

}  // namespace halvora::app
