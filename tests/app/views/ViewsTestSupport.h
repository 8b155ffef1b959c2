#pragma once
// What the viewer tests share: a synthetic plate solution (TAN, centred on M31) with engine-built
// annotations, overlays painted into transparent pictures, and pixel probes.
#include <cmath>
#include <memory>
#include <numbers>

#include <QImage>
#include <QPainter>

#include "catalog/SkyAnnotations.h"
#include "solve/PlateSolution.h"
#include "views/SkyOverlay.h"

namespace halvora::app::views::testing {

// A width × height frame at `arcsec` per pixel around M31, turned by 20°.
inline engine::solve::PlateSolution M31Field(int width, int height, double arcsec) {
    engine::solve::PlateSolution s;
    s.RaDeg = 10.6848;
    s.DecDeg = 41.2691;
    s.SensorWidth = width;
    s.SensorHeight = height;
    s.PixelScaleArcsec = arcsec;
    s.FovWidthDeg = width * arcsec / 3600;
    s.FovHeightDeg = height * arcsec / 3600;
    const double scale = arcsec / 3600 * std::numbers::pi / 180, t = 20 * std::numbers::pi / 180;
    s.CdXX = -scale * std::cos(t);
    s.CdXY = scale * std::sin(t);
    s.CdYX = scale * std::sin(t);
    s.CdYY = scale * std::cos(t);
    return s;
}

inline std::shared_ptr<engine::catalog::SkyAnnotations> BuiltAnnotations(int width, int height, double arcsec) {
    return std::make_shared<engine::catalog::SkyAnnotations>(
        engine::catalog::SkyAnnotations::Build(M31Field(width, height, arcsec)));
}

// Annotations with nothing in them but the frame size and, when asked, the projection.
inline std::shared_ptr<engine::catalog::SkyAnnotations> EmptyAnnotations(int width, int height) {
    auto a = std::make_shared<engine::catalog::SkyAnnotations>();
    a->SensorWidth = width;
    a->SensorHeight = height;
    return a;
}

// A state that shows the whole frame 1:1 in a control of the frame's size.
inline SkyOverlayState OneToOne(std::shared_ptr<const engine::catalog::SkyAnnotations> a) {
    SkyOverlayState s;
    s.Annotations = a;
    s.BitmapWidth = s.Width = a->SensorWidth;
    s.BitmapHeight = s.Height = a->SensorHeight;
    s.ShowGrid = s.ShowConstellations = s.ShowCompass = false;
    return s;
}

inline QImage Transparent(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

inline SkyOverlayPaint Paint(QImage& image, const SkyOverlayState& state) {
    QPainter painter(&image);
    return PaintSkyOverlay(painter, state);
}

inline int Alpha(const QImage& image, double x, double y) {
    return qAlpha(image.pixel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))));
}

// The strongest alpha within `radius` pixels of (x, y): robust against antialiasing.
inline int AlphaNear(const QImage& image, double x, double y, int radius = 1) {
    int best = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = static_cast<int>(std::floor(x)) + dx, py = static_cast<int>(std::floor(y)) + dy;
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height())
                best = std::max(best, qAlpha(image.pixel(px, py)));
        }
    return best;
}

}  // namespace halvora::app::views::testing
