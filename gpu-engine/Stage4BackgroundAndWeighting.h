#pragma once
// Stage 4: a plane's background and robust noise on a grid of tiles (one 256-thread group per tile
// sorting a 16 × 16 sub-grid in group-shared memory), its sky level, the subtraction of a sky
// surface, and in-place normalising. The host-side weight and sky fit are the stacking engine's.
#include <cstdint>
#include <tuple>
#include <vector>

#include "gpu-engine/GpuBuffer.h"
#include "engine/stacking/SkyPolynomial2D.h"
#include "engine/stacking/Stage4BackgroundAndWeighting.h"

namespace halvora::engine::gpu {

struct GpuStar;
using SkyPolynomial2D = stacking::SkyPolynomial2D;

// Tile statistics of one plane; tile (r, c) has index r × Cols + c.
struct GpuTileBackground {
    int32_t Rows = 0;
    int32_t Cols = 0;
    int32_t TileSize = 0;
    float SkyLevel = 0;
    float NoiseLevel = 0;
    std::vector<float> HostMedians;  // NaN for a tile with a non-finite sample
    std::vector<float> HostNoise;    // floored
    DeviceFloats MedianBuffer;
    DeviceFloats NoiseBuffer;
};

class Stage4BackgroundAndWeighting {
public:
    explicit Stage4BackgroundAndWeighting(GpuDeviceContext& context);

    GpuTileBackground ComputeTileBackground(GpuStream& stream, const DeviceFloats& plane, int32_t width,
                                            int32_t height, int32_t tileSize);
    // The sky level of every tile for the sky fit (tile-index order, NaN where the tile's median is):
    // the tile statistics refined by a clipped mean of all the tile's pixels.
    std::vector<float> ComputeSkyTiles(GpuStream& stream, const DeviceFloats& plane, int32_t width, int32_t height,
                                       int32_t tileSize);
    double MeasureSkyLevel(GpuStream& stream, const DeviceFloats& plane, int32_t width, int32_t height,
                           int32_t tileSize);
    void SubtractSkyPolynomialInPlace(GpuStream& stream, DeviceFloats& plane, int32_t width, int32_t height,
                                      const SkyPolynomial2D& polynomial);
    // (v − offset) × scale for every non-NaN pixel of the first n.
    void NormalizePlaneInPlace(GpuStream& stream, DeviceFloats& plane, int32_t n, float offset, float scale);

    // Median FWHM, median ellipticity and effective FWHM of up to 200 usable stars (brightest
    // first); (0, 0, 0) with fewer than 5.
    static std::tuple<double, double, double> MeasureFramePsfQuality(const std::vector<GpuStar>& stars);

    static double ComputeQualityWeight(bool enabled, double referenceNoise, double noise, double scale,
                                       double referenceFwhm, double frameFwhm) {
        return stacking::Stage4BackgroundAndWeighting::ComputeQualityWeight(enabled, referenceNoise, noise, scale,
                                                                            referenceFwhm, frameFwhm);
    }
    static SkyPolynomial2D FitDifferentialSkyPolynomial(std::span<const float> frameMedians,
                                                        std::span<const float> referenceMedians, int32_t rows,
                                                        int32_t cols, int32_t tileSize, int32_t width,
                                                        int32_t height) {
        return stacking::Stage4BackgroundAndWeighting::FitDifferentialSkyPolynomial(
            frameMedians, referenceMedians, rows, cols, tileSize, width, height);
    }
    static float MedianInPlace(std::vector<float>& values, float fallback) {
        return stacking::Stage4BackgroundAndWeighting::MedianInPlace(values, fallback);
    }

private:
    GpuDeviceContext& context_;
    cl::Kernel tile_, level_, normalize_, gradient_;
};

}  // namespace halvora::engine::gpu
