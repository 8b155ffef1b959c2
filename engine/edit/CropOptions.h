#pragma once
// The saved form of a crop: a rectangle as fractions of the picture, a turn of the crop box, an
// aspect choice and whether to start from the auto-trim rectangle. Resolved against each
// picture's own size, so one saved crop fits pictures of other sizes.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/edit/EditLayer.h"

namespace halvora::engine::edit {

struct ResolvedCrop {
    double CentreX = 0;  // edge coordinates, y from the top
    double CentreY = 0;
    double AngleDegrees = 0;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    bool IsTurned() const;
    bool operator==(const ResolvedCrop&) const = default;
};

// A rectangle in doubles, as FitRotatedBounds returns it.
struct CropBox {
    double X = 0;
    double Y = 0;
    double Width = 0;
    double Height = 0;
    bool operator==(const CropBox&) const = default;
};

struct CropOptions {
    double X = 0;
    double Y = 0;
    double Width = 1;
    double Height = 1;
    double RotationDegrees = 0;
    int32_t AspectIndex = 0;
    bool AutoTrim = false;
    bool Transposed90 = false;

    bool HasRotation() const;
    bool IsFullFrame() const;

    // Width ÷ height of aspect choice index (0 free, 1 the picture's own, then 1:1, 4:3, 3:2,
    // 16:9, 3:4, 2:3, 9:16); 0 for free or an unknown index.
    static double AspectRatioOf(int32_t index, double width, double height);
    ResolvedCrop Resolve(int32_t width, int32_t height, std::optional<PixelRect> bounds) const;
    // The rectangle shrunk until, turned by degrees, its outline fits the bounds, and moved to
    // stay inside them.
    static CropBox FitRotatedBounds(double x, double y, double w, double h, double degrees, double bx, double by,
                                    double bw, double bh);
    // The overlap of two auto-trim rectangles limited to the picture; a when they overlap by
    // less than 64 pixels. ArgumentError when the picture has under 64 pixels right of or below
    // the overlap's origin.
    static PixelRect IntersectBounds(const PixelRect& a, const PixelRect& b, int32_t pictureWidth,
                                     int32_t pictureHeight);

    bool operator==(const CropOptions& other) const;  // NaN equals NaN
    size_t Hash() const;
    // "CropOptions { X = 0, Y = 0, … , HasRotation = False, IsFullFrame = True }".
    std::string ToString() const;
};

}  // namespace halvora::engine::edit
