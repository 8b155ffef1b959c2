#pragma once
// The C++ twin of every engine kernel: the same values computed in the same order in 32-bit floats.
// The stages run these on the processor fallback, and the kernel tests hold the OpenCL results
// against them. Each function covers the kernel's whole index space.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu-engine/BayerKernelParams.h"

namespace halvora::engine::gpu::reference {

struct CalibrationPlanes {
    std::span<const float> Bias, Dark, FlatReciprocal;
};
struct CalibrationScalars {
    float Bscale = 1, Bzero = 0, DarkScale = 1, Pedestal = 0;
    bool ClampNegative = false;
};

// Pixels 2i and 2i + 1 from the big-endian 16-bit samples of word i, for i in [0, pairs).
void FusedFits16Calibrate(std::span<const uint8_t> payload, const CalibrationPlanes& masters, std::span<float> output,
                          int32_t pairs, const CalibrationScalars& scalars);
void FusedFits32FloatCalibrate(std::span<const uint8_t> payload, const CalibrationPlanes& masters,
                               std::span<float> output, int32_t n, const CalibrationScalars& scalars);

// The fixed 19-step compare-exchange network (min/max with the NaN rules of fmin/fmax).
void Sort8(float* q);
void CosmeticCorrection3x3(std::span<const float> input, std::span<const uint8_t> mask, std::span<float> output,
                           int32_t width, int32_t height, int32_t stride, float k);

struct DebayerPlanes {
    std::span<float> Red, Green, Blue, Luminance;
};
void SuperPixelDebayer(std::span<const float> mosaic, const DebayerPlanes& out, const BayerKernelParams& p);
void BilinearDebayer(std::span<const float> mosaic, const DebayerPlanes& out, const BayerKernelParams& p);
void MalvarHeCutlerDebayer(std::span<const float> mosaic, const DebayerPlanes& out, const BayerKernelParams& p);

void GaussianHorizontal(std::span<const float> input, std::span<const float> weights, std::span<float> output,
                        int32_t width, int32_t height);
void GaussianVertical(std::span<const float> input, std::span<const float> weights, std::span<float> output,
                      int32_t width, int32_t height);

// One record per detected star in raster order of the peak pixel: cx, cy, flux, sigma major,
// sigma minor, ellipticity, FWHM, HFR, background, aperture flux, saturated (0/1), 0.
using StarRecord = std::array<float, 12>;
struct DetectionParams {
    float K = 5, Saturation = 59000, Radius = 8;
    int32_t Width = 0, Height = 0, Cols = 1, TileCount = 1, TileSize = 64, MinPixels = 4;
};
std::vector<StarRecord> DetectAndExtractStars(std::span<const float> plane, std::span<const float> smoothed,
                                              std::span<const float> medians, std::span<const float> noises,
                                              const DetectionParams& p);

// Ascending sort of 256 values by the bitonic network the tile kernel runs (no NaN inside).
void BitonicSort256(float* s);
void TileMedianAndMad(std::span<const float> plane, int32_t width, int32_t height, int32_t cols, int32_t tileSize,
                      int32_t tiles, std::span<float> medians, std::span<float> noises);

// The clipped sky level of every tile from its median and noise (the sky fit's tile values).
void TileClippedLevel(std::span<const float> plane, int32_t width, int32_t height, int32_t cols, int32_t tileSize,
                      int32_t tiles, std::span<const float> medians, std::span<const float> noises,
                      std::span<float> levels);

void NormalizePlaneInPlace(std::span<float> plane, int32_t n, float offset, float scale);
struct PolynomialArgs {
    float C[6] = {0, 0, 0, 0, 0, 0};
    float ScaleX = 0, ScaleY = 0;
};
void SubtractPolynomialGradientInPlace(std::span<float> plane, int32_t width, int32_t height,
                                       const PolynomialArgs& poly);

struct IntegrationArgs {
    int32_t Frames = 0, Pixels = 0;
    float KappaLow = 2.5f, KappaHigh = 2.0f, Offset = 0, SigmaFloor = 1e-4f;
    int32_t Iterations = 3, Mode = 0;  // kernel mode: 0 plain, 1 winsorized, 2 leave-one-out
};
// Adds each frame's refused values to `rejected` (which must hold Frames entries).
void IntegrateSlab(std::span<const float> slab, std::span<const float> weights, std::span<float> output,
                   std::span<uint8_t> coverage, std::span<int64_t> rejected, const IntegrationArgs& a);

}  // namespace halvora::engine::gpu::reference
