// The frame viewer's preview of one 6000 × 4000 16-bit frame, stage by stage: reading, the
// automatic curve, the 2400-pixel render, the grey copy for the sky overlay, the histogram's
// sample and its stretched form, the star profile, the field map and the region profiles; then a
// slider's re-stretch of the kept frame (curve, render, histogram; no read) and a playback render
// at 1400 pixels.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "catalog/SkyAnnotations.h"
#include "frames/FitsReader.h"
#include "frames/Histogram.h"
#include "frames/HistogramLevels.h"
#include "frames/Preview.h"
#include "measure/FieldMapper.h"
#include "measure/FrameAnalyzer.h"
#include "measure/StarProfile.h"

namespace fs = std::filesystem;
using namespace halvora::engine;

namespace {

const fs::path& BigFrame() {
    static const fs::path file = [] {
        const fs::path stem = fs::temp_directory_path() / "orvella-frame-preview-bench";
        const fs::path out = stem.string() + ".fits";
        if (!fs::exists(out)) {
            const std::string command = "PYENV_VERSION=system python3 " ORVELLA_SOURCE_DIR
                                        "/tests/fixtures/starfield.py --out '" + stem.string() +
                                        "' --width 6000 --height 4000 --stars 600 --separation 40 > /dev/null";
            if (std::system(command.c_str()) != 0) std::abort();
        }
        return out;
    }();
    return file;
}

const FitsImage& Image() {
    static const FitsImage image = FitsReader::Read(BigFrame(), false);
    return image;
}

const FrameResult& Result() {
    static const FrameResult result = FrameAnalyzer::Analyze(Image(), BigFrame().string(), nullptr);
    return result;
}

constexpr double kTarget = 0.1, kClip = -2.8;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void BM_Read(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(FitsReader::Read(BigFrame(), false).Pixels.data());
}

void BM_Curve(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Preview::Curve(Image(), 2400, kTarget, kClip, 1.0));
}

void BM_Render2400(benchmark::State& state) {
    const auto curve = Preview::Curve(Image(), 2400, kTarget, kClip, 1.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(Preview::Render(Image(), {}, 2400, false, false, &curve, 0.15, kTarget, kClip).Bgra.data());
}

void BM_SkyGreyCopy(benchmark::State& state) {
    const auto curve = Preview::Curve(Image(), 2400, kTarget, kClip, 1.0);
    const PreviewImage preview = Preview::Render(Image(), {}, 2400, false, false, &curve, 0.15, kTarget, kClip);
    for (auto _ : state) benchmark::DoNotOptimize(catalog::DsoVisibility::Luminance(preview, 2048).Pixels.data());
}

void BM_HistogramSample(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(HistogramSource::From(Image().Pixels, Image().Width, Image().Height).Samples.data());
}

void BM_HistogramLevels(benchmark::State& state) {
    const auto source = HistogramSource::From(Image().Pixels, Image().Width, Image().Height);
    for (auto _ : state) benchmark::DoNotOptimize(HistogramLevels::Of(source).Values.data());
}

void BM_HistogramStretched(benchmark::State& state) {
    const auto source = HistogramSource::From(Image().Pixels, Image().Width, Image().Height);
    const auto curve = Preview::Curve(Image(), 2400, kTarget, kClip, 1.0);
    for (auto _ : state) benchmark::DoNotOptimize(HistogramSource::With(source, &curve, 65535).Counts.data());
}

void BM_StarProfile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(StarProfile::Stack(Image(), Result().Stars, 12, 14, 300).second);
    state.counters["stars"] = double(Result().Stars.size());
}

void BM_FieldMap(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(FieldMapper::Map(Result().Stars, Image().Width, Image().Height, std::nullopt, 6));
}

void BM_RegionProfiles(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(FieldMapper::Regions(Image(), Result().Stars, 10, 6).size());
}

void BM_CurveStatistics(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Preview::CurveStatistics(Image(), 2400).Median);
}

// A stretch slider moved: the kept frame redrawn at 2400 pixels with its histogram, the curve
// refitted from the frame's figures and the histogram counted by value, both kept from when the
// frame was first shown (goal: under 40 ms).
void BM_Restretch2400(benchmark::State& state) {
    const auto source = HistogramSource::From(Image().Pixels, Image().Width, Image().Height);
    const auto statistics = Preview::CurveStatistics(Image(), 2400);
    const auto levels = HistogramLevels::Of(source);
    double strength = 0.1;
    // The work of all threads together: on a busy machine the wall time waits for cores, this
    // does not.
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        strength = strength > 0.3 ? 0.1 : strength + 0.01;
        const auto curve = Preview::Curve(statistics, strength, kClip, 1.0);
        benchmark::DoNotOptimize(Preview::Render(Image(), {}, 2400, false, false, &curve, 0.15, kTarget, kClip).Bgra.data());
        benchmark::DoNotOptimize(HistogramLevels::With(source, levels, curve, 65535).Counts.data());
    }
    state.counters["all_threads_cpu_ms"] =
        benchmark::Counter(1000 * (ProcessCpuSeconds() - cpuBefore) / double(state.iterations()));
}

// One frame of a playing series: read and drawn at 1400 pixels.
void BM_PlaybackRender1400(benchmark::State& state) {
    for (auto _ : state) {
        const FitsImage image = FitsReader::Read(BigFrame(), false);
        const auto curve = Preview::Curve(image, 1400, kTarget, kClip, 1.0);
        benchmark::DoNotOptimize(Preview::Render(image, {}, 1400, false, false, &curve, 0.15, kTarget, kClip).Bgra.data());
    }
}

}  // namespace

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render2400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkyGreyCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramStretched)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StarProfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionProfiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Restretch2400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlaybackRender1400)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
