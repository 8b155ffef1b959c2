#pragma once
// One press-drag-release of the clone/heal stamp on a layer: soft circular dabs along the path
// copy pixels from a fixed offset into the full-resolution planes in place. Pre-stroke values of
// every touched 64 × 64 tile are kept, so sources always read the unpainted picture and the
// finished stroke can hand back the touched rectangle before and after for undo and redo.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/edit/EditLayer.h"

namespace halvora::engine::edit {

// The rectangle (stored coordinates) a stroke changed, with its pixels before and after.
struct StampPatch {
    using PixelSet = std::shared_ptr<const std::vector<Plane>>;  // per plane, row by row

    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    PixelSet Before;  // compared by identity
    PixelSet After;

    // Writes the set (Before for undo, After for redo) back into the planes.
    void Apply(const LayerPlanes& planes, int32_t pictureWidth, const std::vector<Plane>& pixels) const;
    bool operator==(const StampPatch&) const = default;
    std::string ToString() const;
};

struct StampBrush {
    double Radius = 20;
    double Hardness = 0.5;  // share of the radius painted at full strength
    double Opacity = 1;     // the largest coverage a dab gives
    bool Heal = false;
};

class StampStroke {
public:
    // offsetX/offsetY: the source position minus the press position, display pixels. The radius is
    // raised to 1 at the least; hardness and opacity are clamped to 0…1.
    StampStroke(LayerPtr layer, const StampBrush& brush, int32_t offsetX, int32_t offsetY);

    // Extends the stroke to a display point; the first call places one dab there.
    void MoveTo(double x, double y);
    // Re-bins the preview over what changed since the last call; false when nothing did.
    bool Refresh();
    // Ends the stroke (healing first in heal mode); none when nothing was painted.
    std::optional<StampPatch> Finish();

    // Dabs placed so far (including ones that painted nothing).
    int32_t DabCount() const { return dabs_; }
    // Smoothstep from full strength inside hardness × radius down to 0 at the rim.
    static double Falloff(double r, double hardness);

private:
    static constexpr int32_t kTile = 64;
    static constexpr int32_t kTileArea = kTile * kTile;

    struct Tile {
        std::vector<float> Coverage;
        std::vector<std::vector<float>> Original;  // per plane, the pre-stroke values
    };
    struct Rect {
        int32_t MinX = INT32_MAX, MinY = INT32_MAX, MaxX = -1, MaxY = -1;
        bool Empty() const { return MaxX < MinX || MaxY < MinY; }
        void Widen(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    };

    Tile* TileAt(int32_t x, int32_t y) const;
    float Cover(int32_t x, int32_t y) const;
    float Original(size_t plane, int32_t x, int32_t y) const;
    void Reserve(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void Dab(double cx, double cy);
    void Dirty(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void Heal();
    float Median5(size_t plane, int32_t x, int32_t y) const;
    bool SourceInside(int32_t x, int32_t y) const;

    LayerPtr layer_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t tilesAcross_ = 0;
    std::vector<std::unique_ptr<Tile>> tiles_;
    int32_t dx_ = 0;
    int32_t sy_ = 0;
    double radius_ = 1;
    double hardness_ = 0;
    double opacity_ = 0;
    bool heal_ = false;
    bool started_ = false;
    double lastX_ = 0;
    double lastY_ = 0;
    double carried_ = 0;
    int32_t dabs_ = 0;
    Rect painted_;
    Rect dirty_;
};

}  // namespace halvora::engine::edit
