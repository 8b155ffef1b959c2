// Speed of the picture editing engine on a 6000 × 4000 RGB picture: building a layer with its
// 1600-wide preview, turning it by 10°, finding the auto-trim rectangle, rendering the preview
// and the full picture of a sky plus stars pair with default and heavy looks (warm caches), and
// writing the 16-bit TIFF.
// Not run by CTest; compare runs on the same machine. The CPU column is the whole process's
// processor time, so on a busy machine CPU ÷ cores estimates the time on idle cores.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

#include "edit/EditLayer.h"
#include "edit/EditPipeline.h"
#include "edit/TiffWriter.h"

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
BENCHMARK(BM_EditLayerWithPreview)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_RotatePlanes10(benchmark::State& state) {
    const LayerPlanes& planes = Picture();
    for (auto _ : state) {
        SizedPlanes turned = EditLayer::RotatePlanes(planes, kWidth, kHeight, false, 10);
        benchmark::DoNotOptimize(turned.Planes[0]->data());
    }
}
BENCHMARK(BM_RotatePlanes10)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FindAutoCropBounds(benchmark::State& state) {
    const LayerPlanes& planes = Picture();
    for (auto _ : state) benchmark::DoNotOptimize(EditLayer::FindAutoCropBounds(planes, kWidth, kHeight));
}
BENCHMARK(BM_FindAutoCropBounds)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Stars on black: a few thousand small Gaussian stars.
const LayerPlanes& StarPlanes() {
    static const LayerPlanes planes = [] {
        LayerPlanes p;
        for (int c = 0; c < 3; ++c) p.push_back(std::make_shared<Plane>(size_t(kWidth) * kHeight, 0.0f));
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> ux(10, kWidth - 11), uy(10, kHeight - 11);
        std::uniform_real_distribution<float> peak(0.01f, 1.0f);
        for (int s = 0; s < 4000; ++s) {
            const int cx = ux(rng), cy = uy(rng);
            const float a = peak(rng);
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    for (int c = 0; c < 3; ++c)
                        (*p[c])[size_t(cy + dy) * kWidth + cx + dx] +=
                            a * (0.8f + 0.1f * c) * std::exp(-(dx * dx + dy * dy) / 3.0f);
        }
        return p;
    }();
    return planes;
}

LayerLook HeavySky() {
    LayerLook look = LayerLook::Default(LayerKind::Sky);
    look.Shadows = 0.4;
    look.Highlights = -0.3;
    look.FineDetail = 0.3;
    look.DarkStructures = 0.3;
    look.HighlightCompress = 0.6;
    look.HueRed = 0.3;
    look.LumBlue = 1.2;
    look.SatGreen = 0.7;
    return look;
}

LayerLook HeavyStars() {
    LayerLook look = LayerLook::Default(LayerKind::Stars);
    look.StarReduce = 0.6;
    return look;
}

EditPipeline& Pipeline(bool heavy) {
    static EditPipeline* pipelines[2] = {nullptr, nullptr};
    EditPipeline*& p = pipelines[heavy ? 1 : 0];
    if (!p) {
        auto sky = std::make_shared<EditLayer>(Picture(), kWidth, kHeight, 1600, false);
        auto stars = std::make_shared<EditLayer>(StarPlanes(), kWidth, kHeight, 1600, true);
        p = new EditPipeline(sky);
        p->SetStars(stars);
        if (heavy) {
            p->SetSkyLayerLook(HeavySky());
            p->SetStarsLayerLook(HeavyStars());
        }
        p->RenderPreview();  // warms the fits and the tone mask
    }
    return *p;
}

void BM_RenderPreview(benchmark::State& state) {
    EditPipeline& pipeline = Pipeline(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(pipeline.RenderPreview().Bgra.data());
}
BENCHMARK(BM_RenderPreview)->Arg(0)->Arg(1)->ArgName("heavy")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_RenderFull(benchmark::State& state) {
    EditPipeline& pipeline = Pipeline(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(pipeline.RenderFull().Samples.data());
}
BENCHMARK(BM_RenderFull)->Arg(0)->Arg(1)->ArgName("heavy")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_TiffWrite16(benchmark::State& state) {
    static const halvora::engine::stacking::StretchedImage image = Pipeline(false).RenderFull();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("orvella-edit-bench-" + std::to_string(::getpid()) + ".tif");
    for (auto _ : state) TiffWriter::Write(path, image);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.Samples.size() * 2));
    std::filesystem::remove(path);
}
BENCHMARK(BM_TiffWrite16)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
