// Speed of the picture editing engine on a 6000 × 4000 RGB picture: building a layer with its
// 1600-wide preview, turning it by 10°, and finding the auto-trim rectangle.
// Not run by CTest; compare runs on the same machine.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "edit/EditLayer.h"

namespace {

using namespace halvora::engine::edit;

constexpr int kWidth = 6000, kHeight = 4000;

// Sky with noise and a black stacking border of 40 pixels round it.
const LayerPlanes& Picture() {
    static const LayerPlanes planes = [] {
        LayerPlanes p;
        std::mt19937 rng(42);
        std::normal_distribution<float> noise(0.05f, 0.004f);
        for (int c = 0; c < 3; ++c) {
            auto plane = std::make_shared<Plane>(size_t(kWidth) * kHeight);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const bool border = x < 40 || y < 40 || x >= kWidth - 40 || y >= kHeight - 40;
                    (*plane)[size_t(y) * kWidth + x] = border ? 0.0f : noise(rng);
                }
            }
            p.push_back(plane);
        }
        return p;
    }();
    return planes;
}

void BM_EditLayerWithPreview(benchmark::State& state) {
    const LayerPlanes& planes = Picture();
    for (auto _ : state) {
        EditLayer layer(planes, kWidth, kHeight, 1600, false);
        benchmark::DoNotOptimize(layer.Peak());
    }
}
BENCHMARK(BM_EditLayerWithPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotatePlanes10(benchmark::State& state) {
    const LayerPlanes& planes = Picture();
    for (auto _ : state) {
        SizedPlanes turned = EditLayer::RotatePlanes(planes, kWidth, kHeight, false, 10);
        benchmark::DoNotOptimize(turned.Planes[0]->data());
    }
}
BENCHMARK(BM_RotatePlanes10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindAutoCropBounds(benchmark::State& state) {
    const LayerPlanes& planes = Picture();
    for (auto _ : state) benchmark::DoNotOptimize(EditLayer::FindAutoCropBounds(planes, kWidth, kHeight));
}
BENCHMARK(BM_FindAutoCropBounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
