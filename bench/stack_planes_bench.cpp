// The editor's planes of a stack: blanks to the sky and three colour planes moved onto the green
// sky with the header's gains (Balance, in memory), and a raw mosaic demosaiced on the way. Bytes
// are the input planes' floats.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "frames/FitsImage.h"
#include "engine/stacking/StackPlanes.h"

using namespace halvora::engine;

namespace {

FitsImage ColourStack(int32_t w, int32_t h) {
    // The noise is drawn once and copied into each plane, so the planes are equal before the
    // gains.
    const std::vector<float> base = [&] {
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(1000, 30);
        std::vector<float> v(size_t(w) * size_t(h));
        for (float& x : v) x = noise(rng);
        return v;
    }();
    FitsImage image;
    image.Width = w;
    image.Height = h;
    image.Planes.emplace();
    for (auto& p : *image.Planes) p = base;
    image.Header.Set("HVGAINR", "1.3");
    image.Header.Set("HVGAINB", "0.8");
    return image;
}

void BM_BalanceColourStack(benchmark::State& state) {
    // Multiplying before dividing keeps the ratio in integers: 2000 gives 1333 rows, 6000 gives
    // 4000.
    const int32_t w = int32_t(state.range(0)), h = w * 2 / 3;
    for (auto _ : state) {
        state.PauseTiming();
        // Balance is handed the image by move, so each iteration builds another one while the
        // clock is stopped.
        FitsImage image = ColourStack(w, h);
        state.ResumeTiming();
        benchmark::DoNotOptimize(stacking::StackPlaneReader::Balance(std::move(image)));
    }
    // Widening first keeps the product in 64 bits: at 6000 × 4000 an iteration is 288,000,000
    // bytes, and eight of them already pass the 32-bit range.
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 3 * int64_t(sizeof(float)));
}
// Wall time is reported because the main thread's processor time would leave out work done on
// other threads.
BENCHMARK(BM_BalanceColourStack)->Arg(2000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BalanceBayerMosaic(benchmark::State& state) {
    const int32_t w = int32_t(state.range(0)), h = w * 2 / 3;
    std::vector<float> mosaic(size_t(w) * size_t(h), 900.0f);
    // With 6000 columns the remainder by 7 is 1, so the raised pixels shift one column left on
    // each row and reach all four places of the 2 × 2 colour pattern.
    for (size_t i = 0; i < mosaic.size(); i += 7) mosaic[i] = 1100.0f;
    for (auto _ : state) {
        state.PauseTiming();
        FitsImage image;
        // The image is half the mosaic's size each way, 3000 × 2000 for 6000 × 4000 raw pixels.
        image.Width = w / 2;
        image.Height = h / 2;
        image.RawWidth = w;
        // Copied, not moved, because the next iteration needs the mosaic again.
        image.RawMosaic = mosaic;
        image.Header.Set("BAYERPAT", "RGGB");
        state.ResumeTiming();
        benchmark::DoNotOptimize(stacking::StackPlaneReader::Balance(std::move(image)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * int64_t(sizeof(float)));
}
BENCHMARK(BM_BalanceBayerMosaic)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
