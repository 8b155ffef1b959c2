// Per-kernel timings of the GPU engine on PoCL (the OpenCL device forced in) and on the C++
// reference the processor fallback runs: calibration, debayering, tile sort and star detection.
#include <benchmark/benchmark.h>

#include <random>

#include "gpu-engine/GpuCalibrationMasters.h"
#include "gpu-engine/Stage1GpuCalibrator.h"
#include "gpu-engine/Stage2StarDetector.h"
#include "gpu-engine/Stage4BackgroundAndWeighting.h"

using namespace halvora::engine::gpu;

namespace {

constexpr int32_t kW = 2048, kH = 1536;

// Both contexts are function-local statics, so the first call builds the two of them whichever one
// it asks for, and every benchmark afterwards shares them. The callers fetch their context before
// the timed loop, which keeps that set-up out of the figures.
GpuDeviceContext& Context(bool opencl) {
    static GpuDeviceContext pocl(GpuContextOptions{AcceleratorKind::OpenCL, true});
    static GpuDeviceContext cpu(GpuContextOptions{std::nullopt, false});
    return opencl ? pocl : cpu;
}

// The generator is seeded by the caller, so both devices get the same plane for the same seed and
// their times can be compared.
std::vector<float> Field(uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(1000, 10);
    std::vector<float> plane(size_t(kW) * kH);
    for (float& v : plane) v = noise(rng);
    // Centres keep 20 pixels from the edges because the star patch below reaches 6 pixels each way
    // and writes without a bounds check: the smallest column touched is 20 - 6 = 14, the largest
    // 2028 + 6 = 2034 of 2047.
    std::uniform_int_distribution<int> x(20, kW - 20), y(20, kH - 20);
    for (int s = 0; s < 400; ++s) {
        const int cx = x(rng), cy = y(rng);
        // The divisor 4.5 is 2σ² for σ = 1.5 pixels. At 6 pixels along an axis the star adds 2000
        // · exp(-8), about 0.7, well under the noise of 10, so cutting the patch there leaves no
        // visible edge. Overlapping stars add up.
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                plane[size_t(cx + dx) + size_t(kW) * size_t(cy + dy)] += 2000.0f * std::exp(-(dx * dx + dy * dy) / 4.5f);
    }
    return plane;
}

// Without this check, a run labelled OpenCL would time the processor when no device was found.
// SkipWithError does not leave the benchmark function, so the caller must return on true.
bool Skip(benchmark::State& state, GpuDeviceContext& c, bool opencl) {
    if (opencl && c.IsProcessor()) {
        state.SkipWithError("no OpenCL device");
        return true;
    }
    return false;
}

void BM_Calibrate(benchmark::State& state) {
    const bool opencl = state.range(0) != 0;
    GpuDeviceContext& c = Context(opencl);
    if (Skip(state, c, opencl)) return;
    GpuCalibrationMasters masters(c, kW, kH);
    Stage1GpuCalibrator stage(c, masters);
    FitsMetadata meta;
    // In FITS, 16-bit samples are signed, and an offset of 32768 maps -32768..32767 to 0..65535.
    meta.Width = kW, meta.Height = kH, meta.Bitpix = 16, meta.Bzero = 32768;
    DeviceFloats out(c, size_t(kW) * kH);
    for (auto _ : state) {
        stage.CalibratePreloadedSlotOnGpu(meta, 0, out, &c.Stream(0), {}, false, nullptr, 0.0f, 0.0f);
        // Waiting inside the loop counts work still queued on the stream towards its own
        // iteration.
        c.Stream(0).Synchronize();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_Debayer(benchmark::State& state) {
    const bool opencl = state.range(0) != 0;
    GpuDeviceContext& c = Context(opencl);
    if (Skip(state, c, opencl)) return;
    GpuCalibrationMasters masters(c, kW, kH);
    Stage1GpuCalibrator stage(c, masters);
    const size_t n = size_t(kW) * kH;
    DeviceFloats mosaic(c, n), r(c, n), g(c, n), b(c, n), l(c, n);
    mosaic.Upload(c.Stream(0), Field(1));
    for (auto _ : state) {
        stage.LaunchDebayer(c.Stream(0), mosaic, r, g, b, l, BayerLayout{}, int32_t(state.range(1)));
        c.Stream(0).Synchronize();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

void BM_TileSort(benchmark::State& state) {
    const bool opencl = state.range(0) != 0;
    GpuDeviceContext& c = Context(opencl);
    if (Skip(state, c, opencl)) return;
    Stage4BackgroundAndWeighting stage(c);
    DeviceFloats plane(c, size_t(kW) * kH);
    plane.Upload(c.Stream(0), Field(2));
    for (auto _ : state) benchmark::DoNotOptimize(stage.ComputeTileBackground(c.Stream(0), plane, kW, kH, 64).SkyLevel);
}

void BM_Detect(benchmark::State& state) {
    const bool opencl = state.range(0) != 0;
    GpuDeviceContext& c = Context(opencl);
    if (Skip(state, c, opencl)) return;
    Stage4BackgroundAndWeighting s4(c);
    Stage2StarDetector s2(c, 3.5f);
    const size_t n = size_t(kW) * kH;
    DeviceFloats plane(c, n), a(c, n), b(c, n);
    plane.Upload(c.Stream(0), Field(3));
    // Computed once ahead of the loop, so the iterations call the detection alone.
    const GpuTileBackground bg = s4.ComputeTileBackground(c.Stream(0), plane, kW, kH, 64);
    for (auto _ : state)
        benchmark::DoNotOptimize(s2.DetectStars(c.Stream(0), plane, kW, kH, bg, a, b, 5.0f, 59000.0f, 8.0f, 4).size());
}

}  // namespace

// Argument 0: 1 for the OpenCL kernels on PoCL, 0 for the C++ reference.
BENCHMARK(BM_Calibrate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// The second argument goes unchanged to LaunchDebayer as its last parameter; each value runs on
// both devices in turn.
BENCHMARK(BM_Debayer)->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1})->Args({1, 2})->Args({0, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileSort)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detect)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
