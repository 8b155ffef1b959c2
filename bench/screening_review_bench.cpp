// Reading a screened night, headless: the navigation rail built over 2,000 sessions in each of its
// three layouts (goal under 50 ms each) and the storage summary of 50,000 frames (under 50 ms). The
// rail is its own view model over the sessions a scan's grouping leaves, on a stand-in window that
// filters no verdict and has no stack store, as the main window without a scan store.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "app/viewmodels/FakeScreening.h"
#include "app/viewmodels/ScreeningRulesFakes.h"
#include "measure/SessionRules.h"
#include "screening/FrameRow.h"
#include "screening/Sessions.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailWindow.h"
#include "viewmodels/StorageSummary.h"

namespace {

using halvora::app::FrameRow;
using halvora::app::SessionGroup;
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

// The window as the rail sees it: every verdict shown, room for the rail, no stack store.
class StandInWindow final : public halvora::app::RailWindow {
public:
    std::optional<std::string> VerdictShown() const override { return std::nullopt; }
    bool ViewHasRail() const override { return true; }
    halvora::app::StackStore* Stacks() override { return nullptr; }
    void RailSelectionChanged() override {}
};

// Rows as the window makes them of a scan's results (each judged by the screening rules as it
// comes in, its verdicts as the pass would have left them), grouped into sessions as the window
// groups the light frames (camera, target, filter, exposure and night, in key order).
void Load(halvora::app::fakes::FakeScreening& screening, const std::vector<FramePtr>& results) {
    const halvora::app::rules_fakes::FakeRules rules;
    std::map<std::string, std::shared_ptr<SessionGroup>> groups;
    for (const FramePtr& r : results) {
        if (!r->Error && r->IsLightFrame()) halvora::engine::SessionRules::ApplyFrameVerdict(*r, rules.Model.CurrentSettings());
        auto row = std::make_shared<FrameRow>(r);
        row->SetVerdicts(FrameRow::Judged::Of(*r));
        screening.Rows.push_back(row);
        if (!row->IsLight() || row->HasError()) continue;
        const std::string night = row->Night();
        const std::string key = r->Instrument.value_or("") + '\x1f' + row->TargetName().toStdString() + '\x1f' +
                                r->Filter.value_or("") + '\x1f' + r->ExpTime.value_or("") + '\x1f' + night;
        auto& group = groups[key];
        if (!group) {
            group = std::make_shared<SessionGroup>();
            group->Key = key;
            group->Target = row->TargetName();
            group->Filter = r->Filter.value_or("");
            group->Night = night;
        }
        group->Frames.push_back(row);
        row->SetSession(group);
    }
    for (auto& [key, group] : groups) screening.Sessions.push_back(group);
}

// 2,000 sessions: 50 targets × 5 filters × 8 nights, two frames each, in a folder per night.
void BM_BuildRail(benchmark::State& state) {
    halvora::app::fakes::FakeScreening screening;
    std::vector<FramePtr> results;
    for (int t = 0; t < 50; ++t)
        for (int f = 0; f < 5; ++f)
            for (int n = 0; n < 8; ++n)
                for (int k = 0; k < 2; ++k)
                    results.push_back(Light("/data/night" + std::to_string(n) + "/T" + std::to_string(t) + "/f" +
                                                std::to_string(f) + "_" + std::to_string(k) + ".fits",
                                            t, f, n, k == 1));
    Load(screening, results);
    halvora::app::RailViewModel rail(screening, std::make_unique<StandInWindow>(), nullptr);
    // Built once as the window builds it when the rows are grouped, then in the layout measured.
    rail.BuildRail(false);
    const int layout = int(state.range(0));
    rail.SetRailByTarget(layout == 2);
    rail.SetSessionsAsTree(layout == 1);
    for (auto _ : state) rail.BuildRail(false);
    state.counters["sessions"] = double(screening.SessionGroups().size());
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
