/*
 * Finds stars in a plane by smoothing it with a 7-tap Gaussian, extracting candidate records
 * against a tiled background, and filtering and sorting those records on the host. DetectStars
 * runs the steps in that order, and the second scratch plane carries the smoothed image from
 * Smooth to Candidates. The weights are fixed at construction, while the counter and star buffer
 * are reused by each device run. A processor context takes the same path through the reference
 * functions.
 */
#include "gpu-engine/Stage2StarDetector.h"

#include <algorithm>
#include <cmath>

#include "gpu-engine/KernelReference.h"
#include "gpu-engine/Kernels.h"

namespace halvora::engine::gpu {

std::array<float, 7> Stage2StarDetector::BuildGaussianKernel7(float fwhm) {
    // A Gaussian's full width at half maximum is about 2.35482 sigma. The floor of 0.8 takes over
    // below a width of about 1.88. A width of 3 gives sigma 1.274 and, after normalising, a centre
    // weight of about 0.315.
    const float sigma = std::max(fwhm / 2.35482f, 0.8f);
    std::array<float, 7> w{};
    float sum = 0.0f;
    for (int i = -3; i <= 3; ++i) {
        w[size_t(i + 3)] = std::exp(-float(i * i) / (2.0f * sigma * sigma));
        sum += w[size_t(i + 3)];
    }
    // With the weights summing to 1, smoothing leaves the level of a flat area unchanged.
    for (float& v : w) v /= sum;
    return w;
}

Stage2StarDetector::Stage2StarDetector(GpuDeviceContext& context, float fwhmGuess)
    : context_(context),
      weights_(context, 7),
      counter_(context, 1),
      stars_(context, size_t(kCapacity) * kStarRecordFloats) {
    const std::array<float, 7> w = BuildGaussianKernel7(fwhmGuess);
    weights_.Upload(context.Stream(0), w.data(), w.size());
    if (!context.IsProcessor()) {
        horizontal_ = context.Kernel("GaussianHorizontalSharedKernel");
        vertical_ = context.Kernel("GaussianVerticalSharedKernel");
        detect_ = context.Kernel("DetectAndExtractStarsKernel");
    }
}

// The blur is split into a row pass into scratch1 and a column pass from there into scratch2, so a
// pixel costs 7 + 7 samples instead of 49. The three planes must be separate buffers, and the
// column pass must come second because it reads the first one's result.
void Stage2StarDetector::Smooth(GpuStream& stream, const DeviceFloats& plane, int32_t W, int32_t H,
                                DeviceFloats& scratch1, DeviceFloats& scratch2) {
    const size_t n = size_t(W) * size_t(H);
    if (W <= 0 || H <= 0) return;
    if (plane.Length() < n || scratch1.Length() < n || scratch2.Length() < n)
        throw ArgumentError("Detection planes must hold " + std::to_string(n) + " pixels.");
    if (context_.IsProcessor()) {
        const std::span<const float> w(weights_.Host(), 7);
        reference::GaussianHorizontal({plane.Host(), n}, w, {scratch1.Host(), n}, W, H);
        reference::GaussianVertical({scratch1.Host(), n}, w, {scratch2.Host(), n}, W, H);
        return;
    }
    const cl::NDRange global(RoundUp(size_t(W), 16), RoundUp(size_t(H), 16)), local(16, 16);
    try {
        horizontal_.setArg(0, plane.Cl());
        horizontal_.setArg(1, weights_.Cl());
        horizontal_.setArg(2, scratch1.Cl());
        horizontal_.setArg(3, cl_int(W));
        horizontal_.setArg(4, cl_int(H));
        vertical_.setArg(0, scratch1.Cl());
        vertical_.setArg(1, weights_.Cl());
        vertical_.setArg(2, scratch2.Cl());
        vertical_.setArg(3, cl_int(W));
        vertical_.setArg(4, cl_int(H));
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
    Launch(stream, horizontal_, global, local);
    Launch(stream, vertical_, global, local);
}

std::vector<std::array<float, 12>> Stage2StarDetector::Candidates(GpuStream& stream, const DeviceFloats& plane,
                                                                  const DeviceFloats& smoothed, int32_t W, int32_t H,
                                                                  const GpuTileBackground& bg, float k,
                                                                  float saturation, float radius, int32_t minPixels) {
    const int32_t tiles = bg.Rows * bg.Cols;
    if (tiles <= 0 || bg.TileSize <= 0) return {};
    if (context_.IsProcessor()) {
        const size_t n = size_t(W) * size_t(H);
        reference::DetectionParams p{k, saturation, radius, W, H, bg.Cols, tiles, bg.TileSize, minPixels};
        auto all = reference::DetectAndExtractStars({plane.Host(), n}, {smoothed.Host(), n},
                                                    {bg.MedianBuffer.Host(), size_t(tiles)},
                                                    {bg.NoiseBuffer.Host(), size_t(tiles)}, p);
        // The buffer holds kCapacity records: later candidates are dropped, as on a device.
        if (all.size() > size_t(kCapacity)) all.resize(size_t(kCapacity));
        return all;
    }
    // The counter still holds the previous run's total, so without this reset the new count would
    // start from it.
    counter_.Zero(stream);
    try {
        detect_.setArg(0, plane.Cl());
        detect_.setArg(1, smoothed.Cl());
        detect_.setArg(2, bg.MedianBuffer.Cl());
        detect_.setArg(3, bg.NoiseBuffer.Cl());
        detect_.setArg(4, counter_.Cl());
        detect_.setArg(5, stars_.Cl());
        detect_.setArg(6, cl_int(kCapacity));
        detect_.setArg(7, k);
        detect_.setArg(8, saturation);
        detect_.setArg(9, radius);
        detect_.setArg(10, cl_int(W));
        detect_.setArg(11, cl_int(H));
        detect_.setArg(12, cl_int(bg.Cols));
        detect_.setArg(13, cl_int(tiles));
        detect_.setArg(14, cl_int(bg.TileSize));
        detect_.setArg(15, cl_int(minPixels));
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
    Launch(stream, detect_, cl::NDRange(size_t(W), size_t(H)));
    // The count and the records are read back next, so the kernel has to be finished.
    stream.Synchronize();
    int32_t count = 0;
    counter_.Download(stream, &count, 1);
    if (count <= 0) return {};
    // Past kCapacity the kernel wrote nothing: which candidates those were depends on the order
    // the threads reached the counter.
    const size_t n = size_t(std::min(count, kCapacity));
    std::vector<float> raw(n * kStarRecordFloats);
    stars_.Download(stream, raw.data(), raw.size());
    std::vector<std::array<float, 12>> out(n);
    // The literal 12 is the array size in the return type and has to stay equal to
    // kStarRecordFloats, which sets the step between records.
    for (size_t i = 0; i < n; ++i) std::copy_n(raw.begin() + std::ptrdiff_t(i * kStarRecordFloats), 12, out[i].begin());
    return out;
}

std::vector<GpuStar> Stage2StarDetector::DetectStars(GpuStream& stream, const DeviceFloats& plane, int32_t W,
                                                     int32_t H, const GpuTileBackground& bg, DeviceFloats& scratch1,
                                                     DeviceFloats& scratch2, float k, float saturation, float radius,
                                                     int32_t minPixels) {
    if (W <= 0 || H <= 0) return {};
    Smooth(stream, plane, W, H, scratch1, scratch2);
    const std::vector<std::array<float, 12>> records =
        Candidates(stream, plane, scratch2, W, H, bg, k, saturation, radius, minPixels);
    std::vector<GpuStar> stars;
    for (const auto& r : records) {
        // The comparisons are negated so that NaN is dropped too, since any comparison with NaN is
        // false. An r[5] of 0.65 is kept, while 0.7 or NaN is not.
        if (!(r[2] > 0.0f) || !(r[5] <= 0.65f)) continue;
        stars.push_back(GpuStar{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10] != 0.0f ? 1 : 0});
    }
    // Device records arrive in no fixed order and std::sort is not stable, so equal fluxes are
    // ordered by Y and then X to make the list repeatable. Fluxes of 500 at X 10, 500 at X 7 on
    // the same Y, and 900 come out as 900, then X 7, then X 10.
    std::sort(stars.begin(), stars.end(), [](const GpuStar& a, const GpuStar& b) {
        if (a.Flux != b.Flux) return a.Flux > b.Flux;
        if (a.Y != b.Y) return a.Y < b.Y;
        return a.X < b.X;
    });
    return stars;
}

}  // namespace halvora::engine::gpu
