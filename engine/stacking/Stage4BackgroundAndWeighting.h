#pragma once
// Host-side weighting and sky-gradient fitting shared by both stacking engines: a frame's quality
// weight from its noise and star size against the reference's, and a robust degree-2 surface fitted
// to the difference between a frame's and the reference's sky tile medians.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/stacking/SkyPolynomial2D.h"

namespace halvora::engine::stacking {

class Stage4BackgroundAndWeighting {
public:
    // (reference noise / frame noise after scaling)², times the squared FWHM ratio clamped to
    // [0.15, 4] when both FWHMs are known; 1 when weighting is off.
    static double ComputeQualityWeight(bool enabled, double referenceNoise, double noise, double scale,
                                       double referenceFwhm, double frameFwhm);
    // Tile medians in tile-index order (row × cols + col); NaN tiles are left out. Fewer than 16
    // usable tiles give the zero surface; otherwise all six coefficients of the third solve (a plain
    // least-squares fit, then two Huber-weighted ones that drop tiles beyond 2.5 sigma).
    static SkyPolynomial2D FitDifferentialSkyPolynomial(std::span<const float> frameMedians,
                                                        std::span<const float> referenceMedians, int32_t rows,
                                                        int32_t cols, int32_t tileSize, int32_t width, int32_t height);
    // Gaussian elimination with partial pivoting; overwrites matrix and rhs. False (solution
    // untouched) when a pivot is below 1e-12.
    static bool Solve6x6(double* matrix, double* rhs, double* solution);
    // Sorts the list; the mean of the middle two for an even count; `fallback` for an empty list.
    static float MedianInPlace(std::vector<float>& values, float fallback);

    // The sky level of tile `tile` (row-major, `cols` tiles a row, T × T pixels) of a W × H plane:
    // the mean of its finite pixels within 3 `noise` of the level, taken twice, first around the
    // tile's sparse-grid `median`. A median of a few hundred samples carries a noise of its own that
    // every frame matched against the reference would inherit as a false sky surface; the clipped
    // mean of every pixel is four times steadier and still keeps stars out. The sums run in 256
    // lanes (lane a takes the tile's pixels a, a + 256, … in row order) added pairwise, exactly as
    // the accelerator kernel does, so both engines give the same bits. A NaN median stays NaN; a
    // noise of 0 (a flat tile) keeps the median.
    static float ClippedTileLevel(std::span<const float> plane, int32_t width, int32_t height, int32_t cols,
                                  int32_t tileSize, int32_t tile, float median, float noise);
};

}  // namespace halvora::engine::stacking
