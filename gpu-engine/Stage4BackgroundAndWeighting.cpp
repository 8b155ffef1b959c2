/*
 * Measures a plane tile by tile and subtracts from it or rescales it in place; each plane
 * operation has a host path and an OpenCL path, chosen by IsProcessor. ComputeTileBackground is
 * the base: it fills the median and noise buffers, copies them to the host, floors the noise and
 * derives the plane-wide levels. ComputeSkyTiles feeds that result into a second pass over the
 * same pixels, while MeasureSkyLevel keeps a single number from it. The kernels are shared members
 * whose arguments are set anew before every launch. The star quality measure stands apart and runs
 * on the host alone.
 */
#include "gpu-engine/Stage4BackgroundAndWeighting.h"

#include <algorithm>
#include <cmath>

#include "gpu-engine/KernelReference.h"
#include "gpu-engine/Stage2StarDetector.h"

namespace halvora::engine::gpu {

Stage4BackgroundAndWeighting::Stage4BackgroundAndWeighting(GpuDeviceContext& context) : context_(context) {
    // On a processor context the kernels stay default-constructed, so a method must branch on
    // IsProcessor before touching them.
    if (!context.IsProcessor()) {
        tile_ = context.Kernel("TileMedianAndMadBitonicKernel");
        level_ = context.Kernel("TileClippedLevelKernel");
        normalize_ = context.Kernel("NormalizePlaneInPlaceKernel");
        gradient_ = context.Kernel("SubtractPolynomialGradientInPlaceKernel");
    }
}

GpuTileBackground Stage4BackgroundAndWeighting::ComputeTileBackground(GpuStream& stream, const DeviceFloats& plane,
                                                                      int32_t width, int32_t height,
                                                                      int32_t tileSize) {
    if (tileSize <= 0) throw ArgumentError("The tile size must be at least 1 pixel.");
    if (width <= 0 || height <= 0) throw ArgumentError("A plane to measure needs at least one pixel.");
    // The product is taken in size_t so that a large frame does not overflow 32 bits; a buffer
    // longer than the plane is accepted.
    if (plane.Length() < size_t(width) * size_t(height))
        throw ArgumentError("The plane holds fewer pixels than its size says.");
    GpuTileBackground bg;
    bg.TileSize = tileSize;
    // Rounds up so that a partial tile at the edge still counts: a height of 1000 with tiles of
    // 256 gives 1255 / 256 = 4 rows. The 64-bit sum keeps height + tileSize from overflowing.
    bg.Rows = int32_t((int64_t(height) + tileSize - 1) / tileSize);
    bg.Cols = int32_t((int64_t(width) + tileSize - 1) / tileSize);
    const int32_t tiles = bg.Rows * bg.Cols;
    bg.MedianBuffer = DeviceFloats(context_, size_t(tiles));
    bg.NoiseBuffer = DeviceFloats(context_, size_t(tiles));
    if (context_.IsProcessor()) {
        // Writes straight into the host memory of the two buffers, so the downloads below serve
        // both paths.
        reference::TileMedianAndMad({plane.Host(), plane.Length()}, width, height, bg.Cols, tileSize, tiles,
                                    bg.MedianBuffer.HostSpan(), bg.NoiseBuffer.HostSpan());
    } else {
        try {
            tile_.setArg(0, plane.Cl());
            tile_.setArg(1, bg.MedianBuffer.Cl());
            tile_.setArg(2, bg.NoiseBuffer.Cl());
            tile_.setArg(3, cl_int(width));
            tile_.setArg(4, cl_int(height));
            tile_.setArg(5, cl_int(bg.Cols));
            tile_.setArg(6, cl_int(tileSize));
        } catch (const cl::Error& e) {
            ThrowRuntime(e);
        }
        Launch(stream, tile_, cl::NDRange(size_t(tiles) * 256), cl::NDRange(256));
        stream.Synchronize();
    }
    bg.HostMedians = bg.MedianBuffer.Download(stream);
    bg.HostNoise = bg.NoiseBuffer.Download(stream);
    std::vector<float> medians, noises;
    for (int32_t t = 0; t < tiles; ++t) {
        // A non-finite median stays in HostMedians but is kept out of the sky median. Zero and
        // non-finite noises are likewise left out, so flat tiles do not pull the noise floor down.
        if (std::isfinite(bg.HostMedians[size_t(t)])) medians.push_back(bg.HostMedians[size_t(t)]);
        const float n = bg.HostNoise[size_t(t)];
        if (n > 0 && std::isfinite(n)) noises.push_back(n);
    }
    const float medianNoise = MedianInPlace(noises, 1.0f);
    // With a median noise of 4 the floor is 2: a tile at 0.5 is raised to 2 and one at 3 is left
    // alone. The 1e-6 bound keeps the floor above zero when the median is tiny.
    const float floor = std::max(0.5f * medianNoise, 1e-6f);
    bool changed = false;
    // NaN fails every comparison and so needs its own test; positive infinity is not below the
    // floor and stays.
    for (float& n : bg.HostNoise)
        if (n < floor || std::isnan(n)) {
            n = floor;
            changed = true;
        }
    // The buffer must match the floored vector, because ComputeSkyTiles hands the buffer to its
    // kernel but the vector to the host path.
    if (changed) bg.NoiseBuffer.Upload(stream, bg.HostNoise);
    bg.SkyLevel = MedianInPlace(medians, 0.0f);
    // The floor is the larger of half the median and 1e-6, so this differs from the median only
    // when the median is below 1e-6.
    bg.NoiseLevel = std::max(medianNoise, floor);
    return bg;
}

std::vector<float> Stage4BackgroundAndWeighting::ComputeSkyTiles(GpuStream& stream, const DeviceFloats& plane,
                                                                 int32_t width, int32_t height, int32_t tileSize) {
    // This call also makes the size checks, so bad arguments throw before the levels buffer is
    // allocated.
    GpuTileBackground bg = ComputeTileBackground(stream, plane, width, height, tileSize);
    const int32_t tiles = bg.Rows * bg.Cols;
    DeviceFloats levels(context_, size_t(tiles));
    if (context_.IsProcessor()) {
        reference::TileClippedLevel({plane.Host(), plane.Length()}, width, height, bg.Cols, tileSize, tiles,
                                    bg.HostMedians, bg.HostNoise, levels.HostSpan());
    } else {
        try {
            level_.setArg(0, plane.Cl());
            level_.setArg(1, bg.MedianBuffer.Cl());
            level_.setArg(2, bg.NoiseBuffer.Cl());
            level_.setArg(3, levels.Cl());
            level_.setArg(4, cl_int(width));
            level_.setArg(5, cl_int(height));
            level_.setArg(6, cl_int(bg.Cols));
            level_.setArg(7, cl_int(tileSize));
        } catch (const cl::Error& e) {
            ThrowRuntime(e);
        }
        Launch(stream, level_, cl::NDRange(size_t(tiles) * 256), cl::NDRange(256));
        stream.Synchronize();
    }
    return levels.Download(stream);
}

double Stage4BackgroundAndWeighting::MeasureSkyLevel(GpuStream& stream, const DeviceFloats& plane, int32_t width,
                                                     int32_t height, int32_t tileSize) {
    return double(ComputeTileBackground(stream, plane, width, height, tileSize).SkyLevel);
}

void Stage4BackgroundAndWeighting::SubtractSkyPolynomialInPlace(GpuStream& stream, DeviceFloats& plane, int32_t width,
                                                                int32_t height, const SkyPolynomial2D& poly) {
    // A zero polynomial or an empty size returns before the length check, so such a call does not
    // throw over a short plane.
    if (!poly.IsNonZero() || width <= 0 || height <= 0) return;
    if (plane.Length() < size_t(width) * size_t(height))
        throw ArgumentError("The plane holds fewer pixels than its size says.");
    if (context_.IsProcessor()) {
        reference::PolynomialArgs args{{poly.C0, poly.C1, poly.C2, poly.C3, poly.C4, poly.C5}, poly.ScaleX, poly.ScaleY};
        reference::SubtractPolynomialGradientInPlace(plane.HostSpan(), width, height, args);
        return;
    }
    try {
        gradient_.setArg(0, plane.Cl());
        gradient_.setArg(1, cl_int(width));
        gradient_.setArg(2, cl_int(height));
        const float c[6] = {poly.C0, poly.C1, poly.C2, poly.C3, poly.C4, poly.C5};
        // The six coefficients take arguments 3 to 8, which is why the scales follow at 9 and 10.
        for (int i = 0; i < 6; ++i) gradient_.setArg(cl_uint(3 + i), c[i]);
        gradient_.setArg(9, poly.ScaleX);
        gradient_.setArg(10, poly.ScaleY);
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
    // Dimension 0 spans the width and dimension 1 the height. No Synchronize follows here, unlike
    // in the tile passes, which read their results back at once.
    Launch(stream, gradient_, cl::NDRange(size_t(width), size_t(height)));
}

void Stage4BackgroundAndWeighting::NormalizePlaneInPlace(GpuStream& stream, DeviceFloats& plane, int32_t n,
                                                         float offset, float scale) {
    if (n <= 0) return;
    if (plane.Length() < size_t(n)) throw ArgumentError("The plane holds fewer pixels than the count says.");
    if (context_.IsProcessor()) {
        reference::NormalizePlaneInPlace(plane.HostSpan(), n, offset, scale);
        return;
    }
    try {
        normalize_.setArg(0, plane.Cl());
        normalize_.setArg(1, cl_int(n));
        normalize_.setArg(2, offset);
        normalize_.setArg(3, scale);
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
    Launch(stream, normalize_, cl::NDRange(size_t(n)));
}

std::tuple<double, double, double> Stage4BackgroundAndWeighting::MeasureFramePsfQuality(
    const std::vector<GpuStar>& stars) {
    std::vector<float> fwhms, ells;
    for (const GpuStar& s : stars) {
        if (s.Saturated != 0) continue;
        // A width of exactly 1 is dropped and one of exactly 25 is kept. Both lists grow together,
        // so the single count check after the loop covers them both.
        if (!std::isfinite(s.Fwhm) || s.Fwhm <= 1.0 || s.Fwhm > 25.0) continue;
        fwhms.push_back(float(s.Fwhm));
        ells.push_back(float(std::clamp(s.Ellipticity, 0.0, 0.9)));
        // Only accepted stars count towards the 200, and the order of the list decides which ones
        // are used.
        if (fwhms.size() >= 200) break;
    }
    if (fwhms.size() < 5) return {0.0, 0.0, 0.0};
    const double f = MedianInPlace(fwhms, 3.5f);
    const double e = MedianInPlace(ells, 0.0f);
    // A FWHM of 3 with ellipticity 0.4 gives 3 / 0.8 = 3.75. An ellipticity capped at 0.9 keeps
    // the divisor near 0.55 or above, so the 0.5 bound does not come into play.
    return {f, e, f / std::max(1.0 - e / 2.0, 0.5)};
}

}  // namespace halvora::engine::gpu
