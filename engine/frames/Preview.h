#pragma once
// Small 8-bit pictures of frames for the screen: a whole-frame preview shrunk by an integer factor,
// with optional star marks; a full-resolution crop; the choice of a detail window where the stars
// are; and the automatic preview curve. Frames carrying colour (three planes, or a Bayer mosaic
// beside the binned plane) are shown in colour with their skies aligned and their colour balanced.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "frames/FitsImage.h"
#include "frames/Stretch.h"
#include "frames/StarMark.h"

namespace halvora::engine {

class Preview {
public:
    // Colour planes of a frame with their sky levels and gains. Planes point either into the image
    // or into Owned (debayered here).
    struct ColourPlanes {
        std::array<std::vector<float>, 3> Owned;
        std::array<std::span<const float>, 3> Planes;
        std::array<double, 3> Skies{};
        std::array<double, 3> Gains{1, 1, 1};
    };

    static PreviewImage Render(const FitsImage& image, std::span<const StarMark> stars, int32_t width, bool markStars,
                               bool markTrails, const Stretch::Curve* curve, double trailLimit, double target,
                               double shadowClip);
    static Stretch::Curve Curve(const FitsImage& image, int32_t width, double target, double shadowClip, double white);
    // Curve in two steps: the frame's figures for a preview `width` wide, measured once, then the
    // curve for each setting; Curve(image, w, …) == Curve(CurveStatistics(image, w), …).
    static Stretch::Statistics CurveStatistics(const FitsImage& image, int32_t width);
    static Stretch::Curve Curve(const Stretch::Statistics& statistics, double target, double shadowClip, double white);
    // Full-resolution window whose lower-left corner in frame coordinates is (x, y).
    static PreviewImage Crop(const FitsImage& image, int32_t x, int32_t y, int32_t width, int32_t height,
                             const Stretch::Curve& curve);
    static std::pair<int32_t, int32_t> DetailWindow(std::span<const StarMark> stars, int32_t width, int32_t height,
                                                    int32_t windowWidth, int32_t windowHeight);

    static bool TryGetColourPlanes(const FitsImage& image, std::span<const StarMark> stars, ColourPlanes& colour);
    static std::array<double, 3> HeaderOrStarGains(const FitsImage& image, const std::array<std::span<const float>, 3>& planes,
                                                   const std::array<double, 3>& skies, std::span<const StarMark> stars);
    static double SkyMedian(std::span<const float> plane);
    static double UpperSpread(std::span<const float> plane, double sky);
    static void DrawCircle(std::vector<uint8_t>& bgra, int32_t width, int32_t height, uint8_t blue, uint8_t green,
                           uint8_t red, double cx, double cy, double radius);
    static void DrawLine(std::vector<uint8_t>& bgra, int32_t width, int32_t height, uint8_t blue, uint8_t green,
                         uint8_t red, double x0, double y0, double x1, double y1);
};

}  // namespace halvora::engine
