// The Mosaic Stitcher window's interactive paths, as its view model runs them: the footprint
// preview of 8 ticked targets planned on the UI thread (goal under 16 ms), one trim change to a
// preview 1800 pixels wide (goal under 100 ms) and one full-resolution crop of 4 MP (goal under
// 200 ms on 8 cores).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "app/mosaic/MosaicViewModel.h"
#include "edit/EditPipeline.h"

using namespace halvora::engine::stacking;
using halvora::app::MosaicViewModel;

namespace {

std::shared_ptr<MosaicPanel> PlacedPanel(double ra, double dec) {
    auto p = std::make_shared<MosaicPanel>();
    p->Name = "panel";
    p->Width = 6000;
    p->Height = 4000;
    halvora::engine::solve::PlateSolution plate;
    plate.RaDeg = ra;
    plate.DecDeg = dec;
    plate.PixelScaleArcsec = 1.2;
    plate.SensorWidth = p->Width;
    plate.SensorHeight = p->Height;
    plate.CdXX = -1.2 / 3600 * std::numbers::pi / 180;
    plate.CdYY = 1.2 / 3600 * std::numbers::pi / 180;
    p->Plate = plate;
    return p;
}

void BM_FootprintOfEightTargets(benchmark::State& state) {
    std::vector<std::shared_ptr<MosaicPanel>> panels;
    for (int k = 0; k < 8; ++k) panels.push_back(PlacedPanel(83 + (k % 4) * 1.8, 22 + (k / 4) * 1.2));
    MosaicOptions options;
    for (auto _ : state) {
        // The view model plans copies: the canvas paints the plan it has meanwhile.
        std::vector<std::shared_ptr<MosaicPanel>> copies;
        for (const auto& p : panels) copies.push_back(std::make_shared<MosaicPanel>(*p));
        benchmark::DoNotOptimize(MosaicStitcher::PlanLayout(copies, options));
    }
}

struct Stitched {
    WarpedList panels;
    PlaneSet planes;
    int W = 0, H = 0;
    std::shared_ptr<MosaicStitcher::BinnedMosaicPreviewCache> cache;
};

// A 2×2 colour mosaic of 7200 × 4800 pixels from four warped panels with feathered weights.
const Stitched& Mosaic() {
    static const Stitched s = [] {
        Stitched m;
        m.W = 7200;
        m.H = 4800;
        const int pw = 4000, ph = 2700;
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0, 6);
        for (int k = 0; k < 4; ++k) {
            auto p = std::make_shared<WarpedPanel>();
            p->Panel = std::make_shared<MosaicPanel>();
            p->X0 = k % 2 ? m.W - pw : 0;
            p->Y0 = k / 2 ? m.H - ph : 0;
            p->Width = pw;
            p->Height = ph;
            p->Weight.resize(size_t(pw) * ph);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    const double d = std::min({x, pw - 1 - x, y, ph - 1 - y}) / 400.0;
                    p->Weight[size_t(y) * pw + x] =
                        float(std::max(1e-4, 0.5 - 0.5 * std::cos(std::numbers::pi * std::min(d, 1.0))));
                }
            for (int c = 0; c < 3; ++c) {
                std::vector<float> plane(size_t(pw) * ph);
                for (auto& v : plane) v = 800 + 20 * k + noise(rng);
                p->Planes.push_back(std::move(plane));
            }
            m.panels.push_back(p);
        }
        m.planes = MosaicStitcher::RecomposeFromWarped(m.panels, m.W, m.H, true, false);
        m.cache = std::make_shared<MosaicStitcher::BinnedMosaicPreviewCache>(
            MosaicStitcher::BuildBinnedPreviewCache(m.panels, m.W, m.H, m.planes, 1800));
        return m;
    }();
    return s;
}

void BM_TrimToPreview(benchmark::State& state) {
    const Stitched& m = Mosaic();
    double b = 0;
    for (auto _ : state) {
        b += 0.01;
        m.cache->Panels[1].Source->Panel->Brightness = b;
        benchmark::DoNotOptimize(MosaicViewModel::ComposeRealtimePreview(*m.cache, true));
    }
    state.SetLabel(std::to_string(m.cache->BinnedWidth) + "x" + std::to_string(m.cache->BinnedHeight));
}

// The two halves of a trim preview: the re-blend alone, then the render of its planes.
void BM_TrimReblendOnly(benchmark::State& state) {
    const Stitched& m = Mosaic();
    for (auto _ : state) benchmark::DoNotOptimize(MosaicStitcher::ComposeBinnedPreviewPlanes(*m.cache, true));
}

void BM_FullSizeCrop4MP(benchmark::State& state) {
    const Stitched& m = Mosaic();
    static const auto preview = MosaicViewModel::RenderPreviewBitmap(m.planes, m.W, m.H, m.cache->SkyFits.front());
    int x = 0;
    for (auto _ : state) {
        x = (x + 97) % 2000;
        benchmark::DoNotOptimize(MosaicViewModel::BitmapOf(preview.Pipeline->RenderCrop(1000 + x, 800, 2000, 2000)));
    }
}

}  // namespace

BENCHMARK(BM_FootprintOfEightTargets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimToPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimReblendOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSizeCrop4MP)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
