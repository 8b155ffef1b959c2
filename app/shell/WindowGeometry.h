#pragma once
// Size, place and maximised state of the main window across runs: restored from the settings
// before the window shows, tracked while it is in the normal state, written back 0.5 s after the
// last move or resize and on close.
#include <optional>
#include <vector>

namespace halvora::app {

class AppSettings;

class WindowGeometry {
public:
    static constexpr double MinWidth = 900;
    static constexpr double MinHeight = 560;

    struct Area {
        double Left = 0, Top = 0, Width = 0, Height = 0;  // a screen's working area, screen pixels
    };
    struct Restored {
        double Width = 0, Height = 0;
        std::optional<int> X, Y;
        bool Maximized = false;
    };

    static Restored Restore(const AppSettings& settings, const std::vector<Area>& screens);
    // A corner a little off the left or top edge still counts; one within 120 px of the right or
    // 80 px of the bottom does not.
    static bool IsOnScreen(double x, double y, const std::vector<Area>& screens);

    // Each size or position change.
    void OnGeometryChanged(bool normalState, double width, double height, int x, int y);
    // Writes Width, Height, X, Y and Maximized into the settings (the caller saves).
    void Persist(AppSettings& settings, double width, double height, int x, int y, bool maximized) const;

private:
    bool haveNormal_ = false;
    double width_ = 0, height_ = 0;
    int x_ = 0, y_ = 0;
};

}  // namespace halvora::app
