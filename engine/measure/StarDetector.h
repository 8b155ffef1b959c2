#pragma once
// Finds the stars of a frame: tile background and noise, saturation level, thresholding against
// the background, 2 × 2 opening, region labelling, and one Star per accepted region.
#include <span>
#include <vector>

#include "frames/FitsImage.h"
#include "measure/Star.h"

namespace halvora::engine {

// The background of one frame on square tiles. Tile (tr, tc) covers rows tr·TileSize … and
// columns tc·TileSize …; the last row and column of tiles may be narrower.
struct TileBackground {
    std::vector<float> Levels;  // median per tile, row-major Rows × Cols
    std::vector<float> Noise;   // robust noise per tile, after the floor
    int Rows = 0;
    int Cols = 0;
    int TileSize = 0;
};

class StarDetector {
public:
    // A frame whose pixel array is smaller than Width × Height gives an empty background.
    static TileBackground ComputeTileBackground(const FitsImage& image, int tileSize);
    // Pixel level above which a star counts as saturated; +∞ for normalised data.
    static double SaturationLevel(const FitsImage& image, double maximum);
    // `fraction` is accepted for callers' sake and has no influence.
    static std::vector<Star> Detect(const FitsImage& image, const TileBackground& background, int minArea,
                                    int maxArea, double saturation, double threshold, double fraction);
    // Whether the image holds Width × Height pixels of a usable size.
    static bool HasPixels(const FitsImage& image);
};

}  // namespace halvora::engine
