// The My Stacks page's previews of 1000 stored stacks, as its cards load them through the two
// thumbnail slots: first rendered from the stack files (and cached as PNG), then decoded from the
// cache. Each run reports the time for all 1000, the process's peak resident memory during it and
// the memory the 1000 kept previews hold. Also one keystroke in the page's search over the cards.
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <QCoreApplication>
#include <QFuture>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "base/SyncPaths.h"
#include "engine/stacking/FitsWriter.h"
#include "app/viewmodels/StackingFakes.h"
#include "app/views/FakeWindowModel.h"
#include "stores/StackStore.h"
#include "views/LibraryCards.h"
#include "views/LibraryViewModel.h"

namespace {

namespace fs = std::filesystem;
using namespace halvora::app;
using namespace halvora::app::views;

constexpr int kStacks = 1000;

// The process's peak resident memory since the last reset (VmHWM), so each benchmark reports its
// own peak rather than the largest of those before it.
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// 1000 small mono stacks of a noisy sky with a few stars, written once.
const std::vector<StackEntry>& Stacks(const fs::path& root) {
    static const std::vector<StackEntry> entries = [&] {
        std::vector<StackEntry> out;
        fs::create_directories(root);
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0, 4);
        const int w = 480, h = 320;
        for (int i = 0; i < kStacks; ++i) {
            std::vector<float> plane(size_t(w) * h);
            for (auto& v : plane) v = 300 + noise(rng);
            for (int s = 0; s < 20; ++s) plane[size_t((s * 37 + i) % h) * w + (s * 53 + i) % w] += 3000;
            StackEntry e;
            e.Key = "stack" + std::to_string(i);
            e.Path = (root / ("s" + std::to_string(i) + ".fits")).string();
            e.Created.Ticks = 638'000'000'000'000'000 + i;
            const std::vector<std::vector<float>> planes{std::move(plane)};
            halvora::engine::stacking::FitsWriter::WritePlanes(e.Path, planes, w, h, {},
                                                               halvora::engine::core::Durability::Scratch);
            out.push_back(e);
        }
        return out;
    }();
    return entries;
}

// Loads every preview as the page's cards do, and keeps them as the cards keep theirs; gives the
// megabytes the kept pictures hold.
double LoadAll(const std::vector<StackEntry>& entries) {
    std::vector<QFuture<QImage>> loads;
    loads.reserve(entries.size());
    for (const StackEntry& e : entries) loads.push_back(LoadLibraryThumbnail([e] { return RecentStackCard::LoadOrRenderThumbnail(e); }));
    double bytes = 0;
    for (auto& f : loads) bytes += double(f.result().sizeInBytes());
    return bytes / (1024.0 * 1024.0);
}

void BM_ThumbnailsFirstRendered(benchmark::State& state) {
    const auto& entries = Stacks(fs::path(qEnvironmentVariable("ORVELLA_BENCH_ROOT").toStdString()) / "stacks");
    double held = 0;
    ResetPeak();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(SyncPaths::LocalDirectory() / "stack-previews");
        state.ResumeTiming();
        held = LoadAll(entries);
    }
    state.counters["peak_MB"] = PeakMegabytes();
    state.counters["held_MB"] = held;
    state.counters["thumbnails"] = kStacks;
}

void BM_ThumbnailsDecoded(benchmark::State& state) {
    const auto& entries = Stacks(fs::path(qEnvironmentVariable("ORVELLA_BENCH_ROOT").toStdString()) / "stacks");
    LoadAll(entries);  // every preview cached
    double held = 0;
    ResetPeak();
    for (auto _ : state) held = LoadAll(entries);
    state.counters["peak_MB"] = PeakMegabytes();
    state.counters["held_MB"] = held;
    state.counters["thumbnails"] = kStacks;
}

// One keystroke in the page's search over 1000 stored stacks (goal under 2 ms). The page reads the
// stored stacks through stacking's view model, here on the tests' stand-ins for the window.
void BM_LibrarySearchKeystroke(benchmark::State& state) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    stacking_fakes::FakeStacking stacking((root / "scans.db").string());
    fakes::FakeWindowModel vm;
    vm.Carry("Stacking", &stacking.Model);
    StackStore* stacks = stacking.Model.Stacks();
    if (!stacks) {
        state.SkipWithError("no stack store");
        return;
    }
    const char* targets[] = {"M31", "M33", "M42", "NGC 7000", "IC 1805"};
    const char* filters[] = {"L", "R", "G", "B", "Ha", "OIII", "SII"};
    fs::create_directories(root / "made");
    for (int i = 0; i < kStacks; ++i) {
        StackEntry e;
        const std::string target = targets[i % 5], filter = filters[(i / 5) % 7];
        e.Key = "cam\x1F" + target + "\x1F" + filter + "\x1F" "300\x1F" "2024-10-" + std::to_string(10 + i % 20) +
                "\x1F" + std::to_string(i);
        e.Path = (root / "made" / ("s" + std::to_string(i) + ".fits")).string();
        std::ofstream(e.Path) << "x";
        e.Frames = 10 + i % 40;
        e.Created = *DateTime::FromParts(2024, 10, 1 + i % 28, 21, i % 60, 0);
        stacks->Put(e);
    }
    LibraryViewModel library;
    library.SetViewModel(&vm);
    auto refresh = library.RefreshLibraryStacksAsync();
    while (!refresh.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    bool longer = false;
    for (auto _ : state) {
        library.SetLibraryStackSearch(longer ? QStringLiteral("m31 ha") : QStringLiteral("m31 h"));
        longer = !longer;
        benchmark::DoNotOptimize(library.LibraryStackList().size());
    }
    state.counters["shown"] = double(library.LibraryStackList().size());
}

BENCHMARK(BM_LibrarySearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailsFirstRendered)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ThumbnailsDecoded)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("ORVELLA_BENCH_ROOT", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
