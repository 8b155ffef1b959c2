// One keystroke in the rail's search over the 500 cards the rail takes of 1000 stored stacks: the
// lists are narrowed at once (the session tree waits for the pause). The goal is under 2 ms. The
// lists read the rail's and stacking's view models, here on the tests' stand-ins for the window.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "app/viewmodels/RailFakes.h"
#include "app/viewmodels/StackingFakes.h"
#include "app/views/FakeWindowModel.h"
#include "stores/StackStore.h"
#include "viewmodels/RailViewModel.h"
#include "views/RailLists.h"

namespace {

namespace fs = std::filesystem;
using namespace halvora::app;

// All the costly setup comes before the loop: 1000 entries are stored, the layout is set to stacks
// and the refresh is run to its end. An iteration then pays only for setting the search text and
// reading the narrowed list.
void BM_RailSearchKeystroke(benchmark::State& state) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    rail_fakes::FakeRail rail;
    stacking_fakes::FakeStacking stacking((root / "scans.db").string());
    fakes::FakeWindowModel vm;
    // The window model is handed the addresses of the two models, so it is declared after their
    // owners and destroyed before them.
    vm.Carry("Rail", &rail.Model);
    vm.Carry("Stacking", &stacking.Model);
    StackStore* stacks = stacking.Model.Stacks();
    if (!stacks) {
        state.SkipWithError("no stack store");
        return;
    }
    const char* targets[] = {"M31", "M33", "M42", "NGC 7000", "IC 1805"};
    const char* filters[] = {"L", "R", "G", "B", "Ha", "OIII", "SII"};
    fs::create_directories(root / "made");
    for (int i = 0; i < 1000; ++i) {
        StackEntry e;
        // The target changes with each entry and the filter every five, so all 35 pairs occur
        // before one repeats: entry 0 is M31 in L, 5 is M31 in R, 20 is M31 in Ha and 35 is M31 in
        // L again.
        const std::string target = targets[i % 5], filter = filters[(i / 5) % 7];
        // The literals are split after \x1F because a hex escape takes in every hex digit that
        // follows, so "\x1F300" would be read as one oversized character. The index at the end
        // keeps keys unique: entries 0 and 140 share target, filter and date.
        e.Key = "cam\x1F" + target + "\x1F" + filter + "\x1F" "300\x1F" "2024-10-" + std::to_string(10 + i % 20) +
                "\x1F" + std::to_string(i);
        e.Path = (root / "made" / ("s" + std::to_string(i) + ".fits")).string();
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // the entry is put in the store.
        std::ofstream(e.Path) << "x";
        e.Frames = 10 + i % 40;
        // Times do not rise with the index, and they repeat after 420 entries: entry 61 gets day 6
        // at 21:01.
        e.Created = *DateTime::FromParts(2024, 10, 1 + i % 28, 21, i % 60, 0);
        stacks->Put(e);
    }
    views::RailLists lists;
    lists.SetViewModel(&vm);
    rail.Model.SetRailLayout(QStringLiteral("stacks"));
    auto refresh = lists.RefreshRailStacksAsync();
    while (!refresh.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more pass, for events still queued when the future reported its end.
    QCoreApplication::processEvents();
    // The rail lists the newest 500 of them.
    if (lists.AllRailStacks().size() != views::RailLists::kMostStacks) {
        // Without this stop, a short or empty list would be timed and would pass for a quick
        // search.
        state.SkipWithError("the cards were not made");
        return;
    }
    bool longer = false;
    for (auto _ : state) {
        // The text differs on every pass, as if one letter were typed and then deleted, so no call
        // repeats the search already set.
        rail.Model.SetRailSearch(longer ? QStringLiteral("m31 ha") : QStringLiteral("m31 h"));
        longer = !longer;
        benchmark::DoNotOptimize(lists.RailStackList().size());
    }
    // The count belongs to the last text set: "m31 h" after an odd number of iterations, "m31 ha"
    // after an even one.
    state.counters["shown"] = double(lists.RailStackList().size());
}
BENCHMARK(BM_RailSearchKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    // A platform chosen by the caller is kept. The variable has to be set before the application
    // object, which loads its platform plugin as it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
