/*
 * Computes the viewer's zoom and offsets for fitting, actual size, zooming about a point and
 * restoring a remembered view. CaptureView stores the view as fractions of the picture, and
 * RestoreView turns them back into zoom and offsets for a picture or viewer of another size. Both
 * rest on the same mapping, viewer = offset + zoom * picture.
 */
#include "views/ViewerTransform.h"

#include <algorithm>
#include <cmath>

#include "core/NumberFormat.h"

namespace halvora::app::views {

// The tighter side decides: a 3000 x 2000 picture in a 1200 x 1000 viewer gives min(0.4, 0.5) =
// 0.4.
double ViewerSize::Fit() const { return std::min(ViewerWidth / PictureWidth, ViewerHeight / PictureHeight); }

bool ViewerTransform::FitImage(const ViewerSize& size) {
    if (!size.IsUsable()) return false;
    // Small pictures are enlarged too: there is no cap at 1.
    FitZoom = Zoom = size.Fit();
    // Half the spare room goes on each side. In that example the picture is 1200 x 800, so the
    // offsets are 0 and 100.
    OffsetX = (size.ViewerWidth - size.PictureWidth * Zoom) / 2;
    OffsetY = (size.ViewerHeight - size.PictureHeight * Zoom) / 2;
    ViewKept = false;
    return true;
}

bool ViewerTransform::ActualSize(const ViewerSize& size) {
    if (!size.IsUsable()) return false;
    FitZoom = size.Fit();
    Zoom = 1;
    OffsetX = (size.ViewerWidth - size.PictureWidth) / 2;
    OffsetY = (size.ViewerHeight - size.PictureHeight) / 2;
    // Must follow the new zoom and offsets, since those are what it records.
    CaptureView(size);
    return true;
}

bool ViewerTransform::CaptureView(const ViewerSize& size) {
    if (!(size.PictureWidth > 0 && size.PictureHeight > 0) || !(Zoom > 0)) return false;
    // The share of the width in view: 1200 / (1 * 3000) = 0.4 at full size. The lower bound keeps
    // RestoreView from dividing by zero.
    KeptVisibleWidth = std::clamp(size.ViewerWidth / (Zoom * size.PictureWidth), 0.0001, 1.0);
    KeptCentreX = std::clamp((size.ViewerWidth / 2 - OffsetX) / Zoom / size.PictureWidth, 0.0, 1.0);
    KeptCentreY = std::clamp((size.ViewerHeight / 2 - OffsetY) / Zoom / size.PictureHeight, 0.0, 1.0);
    ViewKept = true;
    return true;
}

bool ViewerTransform::RestoreView(const ViewerSize& size) {
    if (!size.IsUsable()) return false;
    FitZoom = size.Fit();
    // A picture far smaller than the viewer fits above the usual upper limit; its quarter-fit then
    // bounds the zoom from both sides.
    const double low = FitZoom / 4;
    // std::clamp needs low <= high. A fit of 200 gives low 50, above 40, so high becomes 50 as
    // well.
    const double high = std::max(MaxRestoredZoom, low);
    // The same share of the width is shown again: a kept 0.4 of 3000 pixels in a viewer 2400 wide
    // gives zoom 2.
    Zoom = std::clamp(size.ViewerWidth / (KeptVisibleWidth * size.PictureWidth), low, high);
    OffsetX = size.ViewerWidth / 2 - KeptCentreX * size.PictureWidth * Zoom;
    OffsetY = size.ViewerHeight / 2 - KeptCentreY * size.PictureHeight * Zoom;
    return true;
}

bool ViewerTransform::ZoomAt(double px, double py, double factor) {
    const double next = std::clamp(Zoom * factor, MinZoom, MaxZoom);
    if (std::fabs(next - Zoom) < 0.000001) return false;
    // The picture point under px stays put: px 300, offset 100 and zoom 1 to 2 give 300 - 200 * 2
    // = -100. Both offsets need the old zoom, so Zoom is assigned last.
    OffsetX = px - (px - OffsetX) / Zoom * next;
    OffsetY = py - (py - OffsetY) / Zoom * next;
    Zoom = next;
    return true;
}

std::optional<double> ViewerTransform::WheelFactor(double notches) {
    const double d = std::clamp(notches, -3.0, 3.0);
    if (d == 0 || std::isnan(d)) return std::nullopt;
    // Turns under one notch count half, so fine scrolling zooms gently: 0.5 gives 1.15^0.25, 1
    // gives 1.15, and -1 gives 1 / 1.15.
    return std::pow(1.15, std::fabs(d) < 1 ? d / 2 : d);
}

std::string ViewerTransform::ZoomText() const {
    if (std::fabs(Zoom - FitZoom) < 0.001) return "Fit";
    return engine::core::NumberFormat::Format(Zoom * 100, "0", engine::core::FormatCulture::Invariant()) + "%";
}

std::optional<std::pair<double, double>> ViewerTransform::FractionAt(double x, double y, const ViewerSize& size) const {
    if (!(size.PictureWidth > 0 && size.PictureHeight > 0) || !(Zoom > 0)) return std::nullopt;
    const double fx = (x - OffsetX) / Zoom / size.PictureWidth;
    const double fy = (y - OffsetY) / Zoom / size.PictureHeight;
    if (fx < 0 || fx > 1 || fy < 0 || fy > 1) return std::nullopt;
    return std::pair{fx, fy};
}

}  // namespace halvora::app::views
