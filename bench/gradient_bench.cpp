// Speed of the built-in gradient removal on a 6000 × 4000 RGB picture: the removal with the spline
// correction (three distinct planes, joint sky mask, subtraction) and the nebula assessment.
// Not run by CTest; compare runs on the same machine. The CPU column is the whole process's
// processor time, so on a busy machine CPU ÷ cores estimates the time on idle cores.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/edit/Gradients.h"

namespace {

using namespace halvora::engine::edit;
namespace stacking = halvora::engine::stacking;

constexpr int kWidth = 6000, kHeight = 4000;

// Sky with a curved gradient of its own in each colour, noise, scattered stars and a zero border.
const stacking::PlaneSet& Picture() {
    static const stacking::PlaneSet planes = [] {
        stacking::PlaneSet p(3, std::vector<float>(size_t(kWidth) * kHeight));
        std::mt19937 rng(42);
        std::normal_distribution<float> noise(0.0f, 0.004f);
        std::uniform_int_distribution<int> px(0, kWidth - 1), py(0, kHeight - 1);
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < kHeight; ++y) {
                const float v = 2.0f * y / (kHeight - 1) - 1;
                for (int x = 0; x < kWidth; ++x) {
                    const float u = 2.0f * x / (kWidth - 1) - 1;
                    const bool border = x < 40 || y < 40 || x >= kWidth - 40 || y >= kHeight - 40;
                    p[c][size_t(y) * kWidth + x] =
                        border ? 0.0f : 0.05f + 0.01f * c + 0.01f * u - 0.008f * v + 0.006f * u * u + noise(rng);
                }
            }
        }
        for (int s = 0; s < 20000; ++s) {
            const size_t i = size_t(py(rng)) * kWidth + px(rng);
            for (int c = 0; c < 3; ++c)
                if (p[c][i] != 0) p[c][i] += 0.5f;
        }
        return p;
    }();
    return planes;
}

void BM_RemoveLocal(benchmark::State& state) {
    const auto& planes = Picture();
    GradientOptions options;
    options.Degree = 2;
    options.Local = true;
    for (auto _ : state) benchmark::DoNotOptimize(Gradients::Remove(planes, kWidth, kHeight, options));
}
BENCHMARK(BM_RemoveLocal)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Assess(benchmark::State& state) {
    const auto& planes = Picture();
    for (auto _ : state) benchmark::DoNotOptimize(GradientFit::Assess(planes, kWidth, kHeight));
}
BENCHMARK(BM_Assess)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
