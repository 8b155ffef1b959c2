// The Mosaic Stitcher window's interactive paths, as its view model runs them: the footprint
// preview of 8 ticked targets planned on the UI thread (goal under 16 ms), one trim change to a
// preview 1800 pixels wide (goal under 100 ms) and one full-resolution crop of 4 MP (goal under
// 200 ms on 8 cores). The trim path is also timed in its two halves (the re-blend, then the
// editor's render of its planes); "/1" runs each on one thread, which measures the work itself on
// a shared machine, and cpu_all_ms counts every thread's CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include <sys/resource.h>
#include <tbb/global_control.h>

#include "app/mosaic/MosaicViewModel.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/MosaicSkyFit.h"
#include "frames/ScratchBuffers.h"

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

// CPU time of all the process's threads, in ms: with the machine shared, wall time says more
// about the load than about the code.
double ProcessCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Adds the all-threads CPU per iteration as the counter "cpu_all_ms".
class AllThreads {
public:
    // With the argument 1 the work runs on one thread: the time is then the work itself,
    // whatever else the machine does.
    explicit AllThreads(benchmark::State& state)
        : state_(state),
          limit_(tbb::global_control::max_allowed_parallelism, state.range(0) == 1 ? 1 : 64),
          start_(ProcessCpuMs()) {}
    ~AllThreads() {
        state_.counters["cpu_all_ms"] = (ProcessCpuMs() - start_) / double(std::max<int64_t>(1, state_.iterations()));
    }

private:
    benchmark::State& state_;
    tbb::global_control limit_;
    double start_;
};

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
            MosaicStitcher::BuildBinnedPreviewCache(m.panels, m.W, m.H, m.planes, 1800,
                                                    halvora::engine::edit::MosaicPreviewSkyFit));
        return m;
    }();
    return s;
}

void BM_TrimToPreview(benchmark::State& state) {
    const Stitched& m = Mosaic();
    double b = 0;
    AllThreads cpu(state);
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
    AllThreads cpu(state);
    for (auto _ : state) {
        PlaneSet planes = MosaicStitcher::ComposeBinnedPreviewPlanes(*m.cache, true);
        benchmark::DoNotOptimize(planes);
        // As the window's preview does once it has rendered them.
        for (auto& p : planes) halvora::engine::ScratchBuffers::Return(std::move(p));
    }
}

void BM_TrimRenderOnly(benchmark::State& state) {
    const Stitched& m = Mosaic();
    static const PlaneSet planes = MosaicStitcher::ComposeBinnedPreviewPlanes(*m.cache, true);
    AllThreads cpu(state);
    for (auto _ : state) {
        halvora::engine::edit::LayerPlanes shared;
        for (const auto& p : planes) {
            auto copy = halvora::engine::ScratchBuffers::Shared(p.size());
            std::copy(p.begin(), p.end(), copy->begin());
            shared.push_back(copy);
        }
        auto layer = std::make_shared<halvora::engine::edit::EditLayer>(std::move(shared), m.cache->BinnedWidth,
                                                                        m.cache->BinnedHeight, m.cache->BinnedWidth, false);
        halvora::engine::edit::EditPipeline pipeline(layer);
        pipeline.SetPinnedSkyFit(m.cache->SkyFits.front());
        benchmark::DoNotOptimize(pipeline.RenderPreview());
    }
}

void BM_FullSizeCrop4MP(benchmark::State& state) {
    const Stitched& m = Mosaic();
    static const auto preview = MosaicViewModel::RenderPreviewBitmap(m.planes, m.W, m.H, m.cache->SkyFits.front());
    int x = 0;
    AllThreads cpu(state);
    for (auto _ : state) {
        x = (x + 97) % 2000;
        benchmark::DoNotOptimize(MosaicViewModel::BitmapOf(preview.Pipeline->RenderCrop(1000 + x, 800, 2000, 2000)));
    }
}

}  // namespace

BENCHMARK(BM_FootprintOfEightTargets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimToPreview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimReblendOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimRenderOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSizeCrop4MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
