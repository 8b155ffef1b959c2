#pragma once
// What every layer over the viewer's picture knows of it: the shown bitmap's size in pixels and
// the viewer's zoom and pan. A bitmap pixel (x, y) shows at (x × Zoom + OffsetX, y × Zoom + OffsetY).
namespace halvora::app::views {

struct PictureView {
    double BitmapWidth = 0;
    double BitmapHeight = 0;
    double Zoom = 1;
    double OffsetX = 0;
    double OffsetY = 0;

    // Whether the size changed.
    bool SetBitmap(double width, double height) {
        if (width == BitmapWidth && height == BitmapHeight) return false;
        BitmapWidth = width;
        BitmapHeight = height;
        return true;
    }
    void SetView(double zoom, double offsetX, double offsetY) {
        Zoom = zoom;
        OffsetX = offsetX;
        OffsetY = offsetY;
    }
};

}  // namespace halvora::app::views
