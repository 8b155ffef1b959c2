/*
 * Remembers the last geometry of the normal state, so that a window closed while maximised still
 * stores the size it returns to.
 */
#include "shell/WindowGeometry.h"

#include <algorithm>
#include <cmath>

#include "base/AppSettings.h"

namespace halvora::app {

bool WindowGeometry::IsOnScreen(double x, double y, const std::vector<Area>& screens) {
    // For a 1920 x 1080 area at 0,0 the corner may lie from -40 to 1800 across and from -20 to
    // 1000 down.
    for (const Area& a : screens)
        if (x >= a.Left - 40 && x <= a.Left + a.Width - 120 && y >= a.Top - 20 && y <= a.Top + a.Height - 80) return true;
    return false;
}

WindowGeometry::Restored WindowGeometry::Restore(const AppSettings& settings, const std::vector<Area>& screens) {
    Restored r;
    // Infinity would win std::max, so a non-finite size becomes the minimum first; a stored 700 is
    // raised to 900.
    r.Width = std::max(MinWidth, std::isfinite(settings.Width) ? settings.Width : MinWidth);
    r.Height = std::max(MinHeight, std::isfinite(settings.Height) ? settings.Height : MinHeight);
    // The 1e7 bound keeps the casts to int in range. If one coordinate fails, both stay empty.
    if (settings.X && settings.Y && std::isfinite(*settings.X) && std::isfinite(*settings.Y) &&
        std::fabs(*settings.X) < 1e7 && std::fabs(*settings.Y) < 1e7 && IsOnScreen(*settings.X, *settings.Y, screens)) {
        r.X = static_cast<int>(std::trunc(*settings.X));
        r.Y = static_cast<int>(std::trunc(*settings.Y));
    }
    r.Maximized = settings.Maximized;
    return r;
}

void WindowGeometry::OnGeometryChanged(bool normalState, double width, double height, int x, int y) {
    if (!normalState) return;
    haveNormal_ = true;
    width_ = width;
    height_ = height;
    x_ = x;
    y_ = y;
}

void WindowGeometry::Persist(AppSettings& settings, double width, double height, int x, int y, bool maximized) const {
    if (haveNormal_ && width_ > 0 && height_ > 0) {
        settings.Width = width_;
        settings.Height = height_;
        settings.X = x_;
        settings.Y = y_;
    } else {
        settings.Width = width;
        settings.Height = height;
        settings.X = x;
        settings.Y = y;
    }
    settings.Maximized = maximized;
}

}  // namespace halvora::app
