#pragma once
// The viewer's zoom and pan as plain numbers: a picture pixel (x, y) shows at
// (OffsetX + Zoom × x, OffsetY + Zoom × y) in the viewer. Also the remembered view (centre and
// visible width as fractions of the picture), so the next frame shows the same part of the sky.
#include <optional>
#include <string>
#include <utility>

namespace halvora::app::views {

struct ViewerSize {
    double PictureWidth = 0;
    double PictureHeight = 0;
    double ViewerWidth = 0;
    double ViewerHeight = 0;
    bool IsUsable() const { return PictureWidth > 0 && PictureHeight > 0 && ViewerWidth > 0 && ViewerHeight > 0; }
    double Fit() const;
};

struct ViewerTransform {
    static constexpr double MinZoom = 0.02;
    static constexpr double MaxZoom = 20;
    static constexpr double MaxRestoredZoom = 40;
    static constexpr double ClickTolerance = 4;

    double Zoom = 1;
    double FitZoom = 1;
    double OffsetX = 0;
    double OffsetY = 0;
    double KeptCentreX = 0.5;
    double KeptCentreY = 0.5;
    double KeptVisibleWidth = 1;
    bool ViewKept = false;

    // Each gives false and changes nothing when the sizes are not usable.
    bool FitImage(const ViewerSize& size);
    bool ActualSize(const ViewerSize& size);  // also remembers the view
    bool CaptureView(const ViewerSize& size);
    bool RestoreView(const ViewerSize& size);
    // Zooms by `factor` about (px, py), keeping the picture point there; false when the zoom is
    // already at its limit. The caller remembers the view after a change.
    bool ZoomAt(double px, double py, double factor);
    // The zoom factor of a wheel turn in notches; none for no turn.
    static std::optional<double> WheelFactor(double notches);
    // "Fit", or the zoom as a whole percentage ("150%").
    std::string ZoomText() const;
    // The picture point under (x, y) as fractions of the picture; none outside it.
    std::optional<std::pair<double, double>> FractionAt(double x, double y, const ViewerSize& size) const;
};

}  // namespace halvora::app::views
