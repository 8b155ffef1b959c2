// Speed of the frame analysis on a 24-megapixel frame: the whole Analyze on a 16-bit mono frame
// and on a Bayer frame (analysed 2×2-binned, the mosaic kept for the Moffat fit), and each stage.
// Not run by CTest; compare runs on the same machine. CPU is the whole process's processor time,
// every worker thread included, so it reads beside the wall time on a busy machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "measure/Ghost.h"
#include "measure/Halo.h"
#include "measure/Hfr.h"
#include "measure/MoffatPsf.h"
#include "measure/Photometry.h"
#include "measure/StarDetector.h"
#include "measure/Stats.h"

namespace {

using namespace halvora::engine;

// Sky with read and shot noise and 3,000 Gaussian stars, rounded to 16-bit values.
std::vector<float> Scene(int width, int height, double fwhm) {
    std::vector<float> pixels(size_t(width) * height);
    // The fixed seed gives the same frame in every run, so timings of two builds compare the same
    // work.
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(0, 25);
    for (float& v : pixels) v = 1000 + noise(rng);
    // Centres stay at least 20 pixels from the edges and a star is drawn 12 pixels out, so no
    // write leaves the frame. Peaks are drawn evenly in the logarithm, which makes faint stars
    // common: half lie below sqrt(200 × 40000), about 2,828.
    std::uniform_real_distribution<double> ux(20, width - 21), uy(20, height - 21), lf(std::log(200.0), std::log(40000.0));
    // Turns the full width at half maximum of a Gaussian into its sigma: 3.5 pixels give about
    // 1.49. The 12-pixel reach is then some 8 sigma, and still over 5 for a width of 5.0, so the
    // cut-off edge is invisible.
    const double s = fwhm / 2.3548;
    for (int k = 0; k < 3000; ++k) {
        const double x = ux(rng), y = uy(rng), peak = std::exp(lf(rng));
        for (int r = int(y) - 12; r <= int(y) + 12; ++r)
            for (int c = int(x) - 12; c <= int(x) + 12; ++c)
                pixels[size_t(r) * width + c] += float(peak * std::exp(-((c - x) * (c - x) + (r - y) * (r - y)) / (2 * s * s)));
    }
    // Overlapping stars can add up past the 16-bit range and are cut at 65535, as in a saturated
    // frame.
    for (float& v : pixels) v = std::min(65535.0f, std::max(0.0f, std::nearbyint(v)));
    return pixels;
}

// Rendered on the first call and kept until the program ends; later calls return the same image.
// Whoever calls it first pays for the rendering, so that call belongs before a timed loop.
const FitsImage& Mono() {
    static const FitsImage image = [] {
        FitsImage im;
        im.Width = 6000;
        im.Height = 4000;
        im.Pixels = Scene(im.Width, im.Height, 3.5);
        im.Header.Set("BITPIX", "16");
        im.Header.Set("NAXIS", "2");
        return im;
    }();
    return image;
}

const FitsImage& Bayer() {
    static const FitsImage image = [] {
        FitsImage im;
        im.Header.Set("BITPIX", "16");
        im.Header.Set("NAXIS", "2");
        im.Header.Set("BAYERPAT", "RGGB");
        // The stars are drawn 5.0 pixels wide because binning halves their width in the analysed
        // picture, to about 2.5.
        std::vector<float> mosaic = Scene(6000, 4000, 5.0);
        const auto binned = FitsReader::Bin2x2(mosaic, 6000, 4000);
        im.Pixels = binned.Values;
        im.Width = binned.Width;
        im.Height = binned.Height;
        im.RawWidth = 6000;
        // The mosaic is moved last: binning reads it first, and afterwards the local vector no
        // longer holds the pixels. `RawWidth` gives the row length of this full-size plane, while
        // `Width` and `Height` describe the binned one.
        im.RawMosaic = std::move(mosaic);
        return im;
    }();
    return image;
}

const FitsImage& Frame(int which) { return which == 0 ? Mono() : Bayer(); }

void BM_Analyze(benchmark::State& state) {
    // Fetching the frame here keeps its rendering out of the loop. Argument 0 is the mono frame, 1
    // the Bayer one.
    const FitsImage& image = Frame(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(FrameAnalyzer::Analyze(image, "", nullptr).NStars);
}
// Wall time decides how many iterations run, since the analysis may spend its effort on threads
// other than the calling one.
BENCHMARK(BM_Analyze)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_MaxOrZero(benchmark::State& state) {
    Mono();  // render the scene before timing
    // Once the image exists, `Mono()` costs only the check of a static variable, so calling it
    // inside the loop does not disturb the timing.
    for (auto _ : state) benchmark::DoNotOptimize(Stats::MaxOrZero(Mono().Pixels));
}
BENCHMARK(BM_MaxOrZero)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_TileBackground(benchmark::State& state) {
    Mono();  // render the scene before timing
    for (auto _ : state) benchmark::DoNotOptimize(StarDetector::ComputeTileBackground(Mono(), 256).Rows);
}
BENCHMARK(BM_TileBackground)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Detect(benchmark::State& state) {
    // Computed outside the loop, so that only detection is timed; the background has its own
    // benchmark.
    const auto bg = StarDetector::ComputeTileBackground(Mono(), 256);
    for (auto _ : state) benchmark::DoNotOptimize(StarDetector::Detect(Mono(), bg, 5, 5000, 58981.5, 5, 0.4).size());
}
BENCHMARK(BM_Detect)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PixelNoise(benchmark::State& state) {
    Mono();  // render the scene before timing
    for (auto _ : state) benchmark::DoNotOptimize(FrameAnalyzer::PixelNoise(Mono()));
}
BENCHMARK(BM_PixelNoise)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Detects afresh on each call, which the callers do before their loops, and gives each its own
// vector to change. The arguments match those of `BM_Detect`; keep the two in step so the later
// stages work on the stars that benchmark finds.
std::vector<Star> Stars() {
    const auto bg = StarDetector::ComputeTileBackground(Mono(), 256);
    return StarDetector::Detect(Mono(), bg, 5, 5000, 58981.5, 5, 0.4);
}

void BM_Hfr(benchmark::State& state) {
    const auto stars = Stars();
    for (auto _ : state) benchmark::DoNotOptimize(Hfr::Measure(Mono(), stars, 1000, 5).Median);
}
BENCHMARK(BM_Hfr)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_WeightedShapes(benchmark::State& state) {
    auto stars = Stars();
    for (auto _ : state) benchmark::DoNotOptimize(FrameAnalyzer::MeasureWeightedShapes(Mono(), stars, 300, 5).size());
}
BENCHMARK(BM_WeightedShapes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Photometry(benchmark::State& state) {
    // Not const, and shared by all iterations: each pass starts from the stars as the pass before
    // left them.
    auto stars = Stars();
    for (auto _ : state) Photometry::Measure(Mono(), stars, 3.5);
}
BENCHMARK(BM_Photometry)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Moffat(benchmark::State& state) {
    const auto stars = Stars();
    for (auto _ : state) benchmark::DoNotOptimize(MoffatPsf::Measure(Mono(), stars, 58981.5).Fwhm);
}
BENCHMARK(BM_Moffat)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_GhostStacks(benchmark::State& state) {
    const auto stars = Stars();
    for (auto _ : state) {
        // Two stacks with different arguments form one iteration, so the time is their sum.
        benchmark::DoNotOptimize(Ghost::Stack(Mono(), stars, 45, 60, 0).has_value());
        benchmark::DoNotOptimize(Ghost::Stack(Mono(), stars, 128, 40, 0).has_value());
    }
}
BENCHMARK(BM_GhostStacks)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Halo(benchmark::State& state) {
    Mono();  // render the scene before timing
    for (auto _ : state) benchmark::DoNotOptimize(Halo::Measure(Mono(), 1.0, 1000, 25).HaloSpread);
}
BENCHMARK(BM_Halo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
