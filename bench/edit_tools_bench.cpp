// The editor's own tools on a 6000 × 4000 colour picture: sharpening, wavelet noise reduction,
// stamp dabs and a healed stroke. Goals (8 cores): sharpening 0.5 / FWHM 3 under 3 s, 1 / FWHM 12
// under 12 s; wavelet reduction under 1.5 s; one radius-50 dab under 0.2 ms; Finish of a healed
// 300 × 300 stroke under 50 ms.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/edit/BackgroundPick.h"
#include "engine/edit/Deconvolution.h"
#include "engine/edit/StampStroke.h"
#include "engine/edit/WaveletDenoise.h"

using namespace halvora::engine::edit;

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// Returns a copy of the list, but its pointers lead to the one static set of planes. A benchmark
// that changes pixels has to copy the planes themselves first.
LayerPlanes Picture() {
    static const LayerPlanes planes = [] {
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 0.003f);
        LayerPlanes out;
        // A slightly different sky level per channel gives the background a colour cast. The stars
        // add 0.8, so a peak reaches about 0.92 and stays below 1.
        for (float level : {0.12f, 0.1f, 0.11f}) {
            auto plane = std::make_shared<Plane>(size_t(kWidth) * kHeight);
            for (float& v : *plane) v = level + noise(rng);
            out.push_back(plane);
        }
        // A grid of Gaussian stars of FWHM 3.
        for (int32_t cy = 20; cy < kHeight - 20; cy += 40)
            for (int32_t cx = 20; cx < kWidth - 20; cx += 40)
                for (int32_t dy = -6; dy <= 6; ++dy)
                    for (int32_t dx = -6; dx <= 6; ++dx) {
                        // 1.274 is the standard deviation for FWHM 3, that is 3 / 2.355. The stars
                        // stand 40 pixels apart and reach 6, so the 149 × 99 stamps neither
                        // overlap nor leave the picture.
                        const float v = 0.8f * std::exp(-float(dx * dx + dy * dy) / (2 * 1.274f * 1.274f));
                        for (auto& p : out) (*p)[size_t(cy + dy) * kWidth + size_t(cx + dx)] += v;
                    }
        return out;
    }();
    return planes;
}

void BM_Sharpen(benchmark::State& state) {
    const LayerPlanes planes = Picture();
    // Benchmark arguments are whole numbers, so the strength comes in hundredths: 50 means 0.5.
    const double strength = double(state.range(0)) / 100, fwhm = double(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(Deconvolution::Apply(planes, kWidth, kHeight, strength, fwhm));
}
// A pass can take seconds, so each pair of arguments runs once instead of leaving the count to the
// library.
BENCHMARK(BM_Sharpen)->Args({50, 3})->Args({100, 12})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Wavelet(benchmark::State& state) {
    const LayerPlanes planes = Picture();
    DenoiseOptions options;
    options.Strength = 0.5;
    for (auto _ : state) benchmark::DoNotOptimize(WaveletDenoise::Apply(planes, kWidth, kHeight, options));
}
BENCHMARK(BM_Wavelet)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Pick(benchmark::State& state) {
    const auto layer = std::make_shared<EditLayer>(Picture(), kWidth, kHeight, 1600, false);
    for (auto _ : state) {
        // Both 3000 and 2000 are multiples of 40 while the stars sit at 20 past one, so the pick
        // lands on plain sky midway between four stars.
        auto result = BackgroundPick::Neutralize(*layer, 3000, 2000, 1600, 0.1, 0.003);
        // The cost depends on the patch, so a different size would make the times impossible to
        // compare.
        if (!result || result->PatchSize != 53) state.SkipWithError("expected a 53-pixel patch");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_Pick)->Unit(benchmark::kMillisecond)->Iterations(2);

// One radius-50 dab per step along a long stroke (tiles already made after the first few).
void BM_Dab(benchmark::State& state) {
    LayerPlanes copy;
    // Copies the pixels and not just the pointers, so nothing the stroke does can reach the
    // picture the other benchmarks use.
    for (const auto& p : Picture()) copy.push_back(std::make_shared<Plane>(*p));
    const auto layer = std::make_shared<EditLayer>(copy, kWidth, kHeight, 1600, false);
    StampStroke stroke(layer, {50, 0.5, 1, false}, -200, 0);
    double x = 1000;
    // The first point is set before the loop, so that each timed move continues a stroke already
    // begun.
    stroke.MoveTo(x, 2000);
    for (auto _ : state) {
        x += 12.5;  // spacing: one dab per move
        if (x > 5500) x = 1000;
        stroke.MoveTo(x, 2000);
    }
}
BENCHMARK(BM_Dab)->Unit(benchmark::kMicrosecond);

void BM_HealFinish(benchmark::State& state) {
    const LayerPlanes source = Picture();
    for (auto _ : state) {
        // Copying three full planes, building the layer and painting the stroke would swamp the
        // few milliseconds of Finish, so they run with the clock stopped. A finished stroke is not
        // used again; each pass paints a new one on a new copy.
        state.PauseTiming();
        LayerPlanes copy;
        for (const auto& p : source) copy.push_back(std::make_shared<Plane>(*p));
        const auto layer = std::make_shared<EditLayer>(copy, kWidth, kHeight, 1600, false);
        StampStroke stroke(layer, {50, 0.5, 1, true}, -400, 0);
        // The centres span 200 pixels each way, and the radius of 50 on both sides makes the 300 ×
        // 300 area. Nine rows of 17 points give 153 moves.
        for (double y = 2050; y <= 2250; y += 25)
            for (double x = 3050; x <= 3250; x += 12.5) stroke.MoveTo(x, y);
        state.ResumeTiming();
        benchmark::DoNotOptimize(stroke.Finish());
    }
}
// A fixed count, because the library judges by the timed part alone and would repeat the slow
// preparation many times.
BENCHMARK(BM_HealFinish)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
