// Reading a screened night, headless: the navigation rail built over 2,000 sessions in each of its
// three layouts (goal under 50 ms each) and the storage summary of 50,000 frames (under 50 ms).
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "screening/FrameRow.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/StorageSummary.h"

namespace {

using halvora::app::FrameRow;
using halvora::app::MainViewModel;
using halvora::engine::FramePtr;

FramePtr Light(const std::string& path, int target, int filter, int night, bool bad) {
    static const char* filters[] = {"L", "R", "G", "B", "Ha", "OIII", "SII"};
    auto r = std::make_shared<halvora::engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    r->Object = "T" + std::to_string(target);
    r->Filter = filters[filter % 7];
    r->DateObs = "2024-" + std::to_string(1 + night / 28 % 12) + "-" + std::to_string(1 + night % 28) + "T23:00:00";
    r->ExpTime = "300";
    r->FileSize = 50'000'000;
    r->Verdict = bad ? "bad" : "good";
    r->Unusable = bad && night % 2 == 0;
    return r;
}

// Rows as a scan's drain hands them over, with their verdicts shown.
void Load(MainViewModel& vm, const std::vector<FramePtr>& results) {
    for (const FramePtr& r : results) vm.Enqueue(r, vm.ScanGeneration());
    while (vm.Rows()->Count() < int(results.size())) vm.DrainPending();
    MainViewModel::PassOutcome outcome;
    for (const FramePtr& r : results) {
        FrameRow::Judged judged = FrameRow::Judged::Of(*r);
        judged.Verdict = r->Verdict;
        outcome.emplace_back(r, judged);
    }
    vm.ShowVerdicts(outcome);
    // The verdicts as the pass would have left them.
    for (const auto& row : vm.AllRows()) {
        FrameRow::Judged judged = row->Verdicts();
        judged.Verdict = row->Result().Verdict;
        row->SetVerdicts(judged);
    }
    vm.RebuildSessions();
    vm.ApplyFilter();
}

// 2,000 sessions: 50 targets × 5 filters × 8 nights, two frames each, in a folder per night.
void BM_BuildRail(benchmark::State& state) {
    MainViewModel vm;
    std::vector<FramePtr> results;
    for (int t = 0; t < 50; ++t)
        for (int f = 0; f < 5; ++f)
            for (int n = 0; n < 8; ++n)
                for (int k = 0; k < 2; ++k)
                    results.push_back(Light("/data/night" + std::to_string(n) + "/T" + std::to_string(t) + "/f" +
                                                std::to_string(f) + "_" + std::to_string(k) + ".fits",
                                            t, f, n, k == 1));
    Load(vm, results);
    const int layout = int(state.range(0));
    vm.RailModel()->SetRailByTarget(layout == 2);
    vm.RailModel()->SetSessionsAsTree(layout == 1);
    for (auto _ : state) vm.RailModel()->BuildRail(false);
    state.counters["sessions"] = double(vm.SessionCount());
    state.SetLabel(layout == 0 ? "flat" : layout == 1 ? "folder tree" : "target tree");
}
BENCHMARK(BM_BuildRail)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_StorageSummary(benchmark::State& state) {
    std::vector<std::shared_ptr<FrameRow>> rows;
    for (int i = 0; i < 50'000; ++i) {
        auto row = std::make_shared<FrameRow>(Light("/d/f" + std::to_string(i) + ".fits", i % 40, i % 7, i % 30, i % 5 == 0));
        FrameRow::Judged judged = row->Verdicts();
        judged.Verdict = row->Result().Verdict;
        row->SetVerdicts(judged);
        rows.push_back(std::move(row));
    }
    for (auto _ : state) {
        auto summary = halvora::app::StorageSummary::Build(rows, halvora::app::MovePolicy::WeakerAndUnusable);
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_StorageSummary)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Own per-user folders, so the view model reads no real settings or scan cache.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
