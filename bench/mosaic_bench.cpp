// Live trim preview of a mosaic: one binned re-blend of a 2×2 colour mosaic about 3000 × 2200
// pixels, as the mosaic window does on every trim change (goal: well under 200 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "engine/stacking/mosaic/MosaicStitcher.h"

using namespace halvora::engine::stacking;

namespace {

struct Mosaic {
    WarpedList panels;
    MosaicStitcher::BinnedMosaicPreviewCache cache;
};

Mosaic Make(int channels) {
    const int W = 3000, H = 2200, pw = 1800, ph = 1320;
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0, 6);
    Mosaic m;
    for (int k = 0; k < 4; ++k) {
        auto p = std::make_shared<WarpedPanel>();
        p->Panel = std::make_shared<MosaicPanel>();
        p->X0 = k % 2 ? W - pw : 0;
        p->Y0 = k / 2 ? H - ph : 0;
        p->Width = pw;
        p->Height = ph;
        p->Weight.resize(size_t(pw) * ph);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const double d = std::min({x, pw - 1 - x, y, ph - 1 - y}) / 300.0;
                p->Weight[size_t(y) * pw + x] = float(std::max(1e-4, 0.5 - 0.5 * std::cos(M_PI * std::min(d, 1.0))));
            }
        for (int c = 0; c < channels; ++c) {
            std::vector<float> plane(size_t(pw) * ph);
            for (auto& v : plane) v = 800 + 20 * k + noise(rng);
            p->Planes.push_back(std::move(plane));
        }
        m.panels.push_back(p);
    }
    PlaneSet mosaic = MosaicStitcher::RecomposeFromWarped(m.panels, W, H, true, false);
    m.cache = MosaicStitcher::BuildBinnedPreviewCache(m.panels, W, H, mosaic, 1800);
    m.panels[1]->Panel->Brightness = 0.2;
    m.panels[2]->Panel->RedCyan = 0.1;
    return m;
}

void BM_BinnedReblend(benchmark::State& state) {
    // Built once per channel count: setting up the full-resolution mosaic is not what is timed.
    static const Mosaic colour = Make(3), mono = Make(1);
    const Mosaic& m = state.range(0) == 3 ? colour : mono;
    const bool multiBand = state.range(1) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(MosaicStitcher::ComposeBinnedPreviewPlanes(m.cache, multiBand));
    state.SetLabel(std::to_string(m.cache.BinnedWidth) + "x" + std::to_string(m.cache.BinnedHeight));
}

}  // namespace

BENCHMARK(BM_BinnedReblend)->Args({3, 1})->Args({3, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
