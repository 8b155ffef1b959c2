// The stacks popup's list rebuilt on every keystroke of its search over 1,000 stored stacks, and the
// rail menu of a line holding 500 sessions (goal for both: under 16 ms, one frame).
#include <benchmark/benchmark.h>

#include <QString>

#include "views/RailMenus.h"
#include "app/stacking/StacksMenuModel.h"

namespace {

using halvora::app::views::StackMenuItem;
using halvora::app::views::StacksMenuModel;

// Each item keeps a pointer into the caller's vector, so that vector must outlive the items and
// whatever holds them, and must not be resized afterwards.
std::vector<StackMenuItem> ThousandStacks(std::vector<int>& sessions) {
    // Sized before the first address is taken, because growing it later could move the ints and
    // leave the Session pointers dangling.
    sessions.resize(400);
    std::vector<StackMenuItem> items;
    for (int i = 0; i < 1000; ++i) {
        StackMenuItem item;
        item.Session = &sessions[size_t(i % 400)];
        // 400 is a multiple of 4, so a session is met with the same set each time: stacks 5, 405
        // and 805 share session 5 and set 1 and differ by Key.
        item.Set = i % 4;
        item.Key = QStringLiteral("key %1").arg(i);
        item.Kept = i % 7 == 0;
        item.Target = QStringLiteral("NGC %1").arg(i % 120);
        item.Title = item.Target + QStringLiteral(" · Ha · %1 Oct").arg(1 + i % 28);
        item.Detail = QStringLiteral("%1 frames").arg(10 + i % 50);
        item.Integration = QStringLiteral("1 h %1 min").arg(i % 60);
        if (i % 3 == 0) item.RotationDeg = i * 0.37;
        items.push_back(item);
    }
    return items;
}

void BM_StacksMenuRefillPerKeystroke(benchmark::State& state) {
    std::vector<int> sessions;
    StacksMenuModel model(ThousandStacks(sessions), {}, QString(), {});
    const QString typed = QStringLiteral("ngc 1 ha oct");
    int n = 0;
    for (auto _ : state) {
        // The typed text has 12 characters, so the prefix grows from "n" to the whole text and
        // starts again at n = 12. It is never empty, and no two passes in a row search for the
        // same text.
        model.SetSearch(typed.left(1 + n % typed.size()));
        benchmark::DoNotOptimize(model.Lines().size());
        ++n;
    }
}
BENCHMARK(BM_StacksMenuRefillPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_RailMenuOf500Sessions(benchmark::State& state) {
    using namespace halvora::app::views;
    RailMenuInput in;
    in.NodeLabel = QStringLiteral("All frames");
    for (int i = 0; i < 500; ++i) {
        RailSession s;
        s.Target = QStringLiteral("NGC %1").arg(i % 60);
        s.Filter = QStringLiteral("Ha");
        s.Night = QStringLiteral("2024-10-%1").arg(1 + i % 28);
        s.Label = s.Target + QLatin1Char(' ') + s.Night;
        s.Lights = 20;
        // Good and Bad add up to the 20 Lights, so each session counts as fully judged.
        s.Good = 15;
        s.Bad = 5;
        s.Measured = true;
        in.Sessions.push_back(s);
    }
    in.ScanTargets = 60;
    // Reads g[0], so it may only be called with a group that holds at least one session.
    in.AllNights = [](const std::vector<RailSession>& g) { return JoinedNights{g[0].Filter, int(g.size()), 15, 5, false}; };
    in.BaseMosaicTargetName = [](const QString& t) { return t; };
    in.MosaicSiblingPanels = [](const QString&) { return 0; };
    for (auto _ : state) {
        MenuPlan menu = BuildRailMenu(in, {});
        benchmark::DoNotOptimize(menu.Items.size());
    }
}
BENCHMARK(BM_RailMenuOf500Sessions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
