// Showing a stored stack again: a 6000 × 4000 float stack read from disk against the whole road of
// the stack view's worker (read, no alignment or the cached alignment onto an anchor, 2400 px
// preview). Warm: the file is in the page cache and the alignment was found once. Not run by CTest.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "frames/FitsReader.h"
#include "engine/stacking/FitsWriter.h"
#include "app/stacking/StoredStackPictures.h"

namespace {

namespace fs = std::filesystem;
using halvora::app::StackEntry;

constexpr int kWidth = 6000, kHeight = 4000;

// A star field of the given shift, written once per run.
StackEntry Stack(const std::string& name, double dx) {
    const fs::path path = fs::temp_directory_path() / ("orvella-bench-stored-" + name + ".fits");
    if (!fs::exists(path)) {
        std::vector<float> plane(size_t(kWidth) * kHeight);
        std::mt19937 random(5);
        std::normal_distribution<float> noise(0, 10);
        for (float& v : plane) v = 1000 + noise(random);
        std::mt19937 stars(11);
        for (int s = 0; s < 3000; ++s) {
            const double x = std::uniform_real_distribution<double>(20, kWidth - 20)(stars) + dx;
            const double y = std::uniform_real_distribution<double>(20, kHeight - 20)(stars);
            const double peak = std::uniform_real_distribution<double>(100, 5000)(stars);
            for (int yy = int(y) - 6; yy <= int(y) + 6; ++yy)
                for (int xx = int(x) - 6; xx <= int(x) + 6; ++xx) {
                    if (xx < 0 || yy < 0 || xx >= kWidth || yy >= kHeight) continue;
                    const double r2 = (xx - x) * (xx - x) + (yy - y) * (yy - y);
                    plane[size_t(yy) * kWidth + xx] += float(peak * std::exp(-r2 / (2 * 1.6 * 1.6)));
                }
        }
        halvora::engine::stacking::FitsWriter::WritePlanes(path, std::vector<std::vector<float>>{plane}, kWidth, kHeight);
    }
    return {name == "good" ? "k" : "k\x1E" "all", path.string(), false, 10, "", {}};
}

void BM_ReadStackFile(benchmark::State& state) {
    const StackEntry entry = Stack("good", 0);
    for (auto _ : state) benchmark::DoNotOptimize(halvora::engine::FitsReader::Read(entry.Path));
}
BENCHMARK(BM_ReadStackFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShowStoredStack(benchmark::State& state) {
    const StackEntry entry = Stack("good", 0);
    halvora::app::StackMeasureCaches measures;
    halvora::app::StackAlignmentCache alignments;
    for (auto _ : state)
        benchmark::DoNotOptimize(halvora::app::LoadStoredStack(measures, alignments, entry, std::nullopt, 2400));
}
BENCHMARK(BM_ShowStoredStack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShowStoredStackLinedUp(benchmark::State& state) {
    const StackEntry anchor = Stack("good", 0);
    const StackEntry entry = Stack("all", 3.4);
    halvora::app::StackMeasureCaches measures;
    halvora::app::StackAlignmentCache alignments;
    halvora::app::AlignOf(measures, alignments, anchor, entry);  // warm: found once per pair of versions
    for (auto _ : state)
        benchmark::DoNotOptimize(halvora::app::LoadStoredStack(measures, alignments, entry, anchor, 2400));
}
BENCHMARK(BM_ShowStoredStackLinedUp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
