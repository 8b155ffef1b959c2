// The workflow view model taking a running step's reports on the UI thread: 10,000 intermediate
// fractions must be handled in under 20 ms and refresh no graph.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/workflows/WorkflowViewModel.h"
#include "workflow/WorkflowSetup.h"

using namespace halvora::engine::workflow;

namespace {

// The single step is also the result. Its id must stay the same as the one in the events sent
// below.
std::shared_ptr<Workflow> OneStep() {
    auto workflow = std::make_shared<Workflow>();
    workflow->Id = "bench";
    workflow->Title = "Bench";
    WorkNode step;
    step.Id = "grad";
    step.Title = "Remove the gradient";
    step.Kind = NodeKind::Process;
    workflow->Nodes.push_back(step);
    workflow->ResultId = "grad";
    return workflow;
}

void BM_IntermediateProgress(benchmark::State& state) {
    WorkflowSetup setup;
    setup.Target = "M 31";
    setup.Workflows = {OneStep()};
    setup.TemporaryDirectory = std::filesystem::temp_directory_path() / "orvella-workflow-view-bench";
    halvora::app::WorkflowViewModel vm(setup);
    int refreshes = 0;
    QObject::connect(&vm, &halvora::app::WorkflowViewModel::GraphChanged, [&refreshes] { ++refreshes; });
    const auto workflow = setup.Workflows.front();
    // The step is first reported as running at 0. The count is reset afterwards, so a refresh
    // caused by the start is not held against the intermediate reports.
    vm.HandleRunEvent(workflow, NodeEvent{"grad", NodeState::Running, 0, {}});
    refreshes = 0;
    for (auto _ : state) {
        // The fractions run from about 0.0001 to 0.9999 and never reach 0 or 1, so each one is a
        // report from the middle of the step.
        for (int i = 1; i <= 10'000; ++i)
            vm.HandleRunEvent(workflow, NodeEvent{"grad", NodeState::Running, i / 10'001.0, {}});
    }
    if (refreshes != 0) state.SkipWithError("an intermediate report refreshed the graph");
    state.counters["events"] = benchmark::Counter(10'000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    vm.Dispose();
}
BENCHMARK(BM_IntermediateProgress)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The platform is read when the application object is made, so it has to be set before. The
    // final 0 in setenv leaves a platform already chosen in the environment alone.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
