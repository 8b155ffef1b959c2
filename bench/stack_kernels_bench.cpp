// The processor stacking run's per-pixel kernels on one thread, over one 3000-pixel-wide frame of
// sky noise: Lanczos-3 resampling under a 0.3 degree turn, the first pass's clamped running mean,
// the rejection pass's leave-one-out test and the isolated-defect scan. Items are output pixels.
// Argument 1 takes the eight-lane loops where the processor has them, 0 the baseline ones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <tbb/global_control.h>

#include "engine/stacking/FrameStacker.h"
#include "engine/stacking/Resampler.h"
#include "engine/stacking/WideLanes.h"

using namespace halvora::engine::stacking;

namespace {

// The sizes make one iteration 3000 × 256 = 768,000 output pixels, the count that the benchmarks
// below report as items.
constexpr int32_t kWidth = 3000;
constexpr int32_t kRows = 256;

// The same seed gives the same plane again, so the runs for argument 0 and argument 1 work on
// equal data. Values are rounded to whole numbers around a mean of 500.
std::vector<float> SkyNoise(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(500, 20);
    std::vector<float> v(size_t(w) * size_t(h));
    for (float& x : v) x = std::round(noise(rng));
    return v;
}

// Over 3000 columns a 0.3 degree turn drifts by 3000 × sin(0.3°), about 15.7 rows. That is more
// than the 8 spare rows ResampleRows leaves above and below, so the ends of its outermost rows can
// map outside the plane.
SimilarityTransform Turned(double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    return Resampler::SourceOf(
        SimilarityTransform::FromMatrix(std::cos(a), -std::sin(a), std::sin(a), std::cos(a), 7.37, -4.61), 0, 0);
}

void ResampleRows(benchmark::State& state) {
    // Argument 0 passes true here and argument 1 false. Each benchmark sets the switch itself
    // before any other work, so its result does not depend on which one ran before.
    WideLanes::SwitchOff(state.range(0) == 0);
    const int32_t h = kRows + 16;
    const std::vector<float> plane = SkyNoise(kWidth, h, 1);
    const SimilarityTransform map = Turned(0.3);
    // One row's buffer serves all rows, which keeps allocation out of the timed loop.
    std::vector<float> out(static_cast<size_t>(kWidth));
    for (auto _ : state) {
        for (int32_t y = 8; y < 8 + kRows; ++y) {
            Resampler::Row(plane, kWidth, h, map, y, 0, kWidth, out, 60.0f, 0);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kRows);
}
BENCHMARK(ResampleRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Frame f takes seed 10 + f, so ten frames use seeds 10 to 19 and no two share their noise.
FrameStacker::RunningSums FilledSums(int32_t frames) {
    FrameStacker::RunningSums sums;
    sums.Allocate(kWidth, kRows, 1);
    for (int32_t f = 0; f < frames; ++f) {
        std::vector<float> frame = SkyNoise(kWidth, kRows, 10 + uint32_t(f));
        // Takes off the mean SkyNoise draws around, leaving values scattered about zero; the two
        // numbers must change together.
        for (float& v : frame) v -= 500;
        // The view only points into the frame, so the frame must outlive it and must not be
        // resized meanwhile.
        FrameStacker::Buffers views{std::span<float>(frame)};
        FrameStacker::Accumulate(views, 0, int64_t(frame.size()), sums, 1.0f, 10.0f);
    }
    return sums;
}

void AccumulateFirstPass(benchmark::State& state) {
    WideLanes::SwitchOff(state.range(0) == 0);
    const FrameStacker::RunningSums start = FilledSums(10);
    // Seed 99 lies outside the 10 to 19 already summed, so the timed frame is new to the sums.
    std::vector<float> frame = SkyNoise(kWidth, kRows, 99);
    for (float& v : frame) v -= 500;
    FrameStacker::Buffers views{std::span<float>(frame)};
    for (auto _ : state) {
        state.PauseTiming();
        // Every iteration adds an eleventh frame to the same ten. Without the fresh copy the sums
        // would grow with the iteration count; the copying itself is not timed.
        FrameStacker::RunningSums sums = start;
        state.ResumeTiming();
        FrameStacker::Accumulate(views, 0, int64_t(frame.size()), sums, 1.0f, 10.0f);
        benchmark::DoNotOptimize(sums.S[0].data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(frame.size()));
}
BENCHMARK(AccumulateFirstPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void AccumulateRejecting(benchmark::State& state) {
    WideLanes::SwitchOff(state.range(0) == 0);
    const FrameStacker::RunningSums sums = FilledSums(20);
    std::vector<float> frame = SkyNoise(kWidth, kRows, 98);
    for (float& v : frame) v -= 500;
    FrameStacker::Buffers views{std::span<float>(frame)};
    FrameStacker::KeptSums kept;
    // Allocated once, ahead of the loop, so that the timing holds only the kernel's work.
    kept.Allocate(frame.size(), 1);
    for (auto _ : state) {
        const int64_t rejected = FrameStacker::AccumulateLeaveOneOut(views, 0, int64_t(frame.size()), sums, kept,
                                                                     1.0f, 2.5f, 2.2f, 10.0f, nullptr);
        benchmark::DoNotOptimize(rejected);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(frame.size()));
}
BENCHMARK(AccumulateRejecting)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void DefectScan(benchmark::State& state) {
    WideLanes::SwitchOff(state.range(0) == 0);
    // The limit holds only while this object lives, so it has to stay in the scope around the
    // loop.
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);  // the scan's rows run in parallel
    const std::vector<float> plane = SkyNoise(kWidth, kRows, 3);
    for (auto _ : state) {
        state.PauseTiming();
        // Each scan gets its own copy and so starts from the same noise, whatever the scan before
        // changed in its plane.
        std::vector<float> copy = plane;
        state.ResumeTiming();
        benchmark::DoNotOptimize(FrameStacker::CleanIsolatedDefectsCpu(copy, kWidth, kRows, 1, 6.0));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(plane.size()));
}
BENCHMARK(DefectScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
