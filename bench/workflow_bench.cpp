// Workflow engine speed: freshness of a recipe-sized graph, and spilling and reading back a
// full-size colour work picture. Not run by CTest; compare runs on the same machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fstream>

#include "core/Identifier.h"
#include "workflow/Workflow.h"
#if __has_include("tools/ToolRouting.h")
#include "edit/tools/RcAstro.h"
#define WORKFLOW_BENCH_TOOL_ROUTING 1
#endif

namespace {

namespace fs = std::filesystem;
using namespace halvora::engine;
using namespace halvora::engine::workflow;

fs::path BenchFolder() {
    static const fs::path folder = fs::temp_directory_path() / ("orvella-bench-workflow-" + core::NewId12());
    return folder;
}

// The thumbnail's own cost belongs to the editing pipeline's benchmarks: a plain binned preview
// stands in for it here.
DrawnThumbnail PlainThumbnail(const PlaneList& planes, int32_t width, int32_t height, int32_t previewWidth, bool,
                              const std::optional<Stretch::Curve>& reference) {
    DrawnThumbnail drawn;
    const int32_t step = std::max(1, (width + previewWidth - 1) / previewWidth);
    drawn.Image.Width = width / step;
    drawn.Image.Height = height / step;
    drawn.Image.Bgra.resize(static_cast<size_t>(drawn.Image.Width) * drawn.Image.Height * 4, 255);
    float peak = 0;
    for (int32_t y = 0; y < drawn.Image.Height; ++y)
        for (int32_t x = 0; x < drawn.Image.Width; ++x) {
            const float v = planes[0][static_cast<size_t>(y) * step * width + static_cast<size_t>(x) * step];
            peak = std::max(peak, v);
            drawn.Image.Bgra[(static_cast<size_t>(y) * drawn.Image.Width + x) * 4] = static_cast<uint8_t>(v);
        }
    drawn.Curve = reference.value_or(Stretch::Curve{peak, 0, 0.5, 1, 0.1, 0.01, 0, 0});
    return drawn;
}

// A stand-in rc-astro program for the tool routing to find: freshness asks it on every tool step.
void PlaceStandInTools() {
#ifdef WORKFLOW_BENCH_TOOL_ROUTING
    const fs::path program = BenchFolder() / "bin" / "rc-astro";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\necho '{\"products\":[]}'\n";
    fs::permissions(program, fs::perms::owner_all);
    edit::RcAstro::SetChosenPath(program.string());
#endif
}

// 21 steps in a chain with side inputs, three of them outside-tool steps, all run.
Workflow RecipeSizedGraph() {
    Workflow workflow;
#ifndef WORKFLOW_BENCH_TOOL_ROUTING
    workflow.Services.Routing.CanRun = [](const std::string&) { return true; };
    workflow.Services.Routing.NameOf = [](const std::string& key) { return key == "sxt" ? "StarNet2" : "RC-Astro"; };
#endif
    auto picture = WorkPicture::Of("p", PlaneList{std::vector<float>(16, 1.0f)}, 4, 4, false);
    for (int i = 0; i < 21; ++i) {
        WorkNode step;
        step.Id = "step" + std::to_string(i);
        step.Title = step.Id;
        step.Kind = i == 0 ? NodeKind::Input : (i == 20 ? NodeKind::Result : NodeKind::Process);
        if (i == 6 || i == 10 || i == 14) {
            step.Kind = NodeKind::Tool;
            step.Tool = i == 6 ? "bxt" : (i == 10 ? "sxt" : "nxt");
            step.Optional = true;
        }
        if (i > 0) step.Inputs.Set("in", {"step" + std::to_string(i - 1), "main"});
        if (i > 2) step.Inputs.Set("ref", {"step" + std::to_string(i / 2), "main"});
        step.Options = std::string("Options { Strength = 0.5, Iterations = ") + std::to_string(i) + " }";
        workflow.Nodes.push_back(step);
    }
    for (auto& step : workflow.Nodes) {
        step.State = NodeState::Done;
        step.Outputs = PictureMap{{"main", picture}};
        step.Stamp = workflow.StampOf(step);
    }
    return workflow;
}

void BM_IsFreshEveryStep(benchmark::State& state) {
    PlaceStandInTools();
    const Workflow workflow = RecipeSizedGraph();
    for (const auto& step : workflow.Nodes)
        if (!workflow.IsFresh(step)) state.SkipWithError("every step should be fresh");
    for (auto _ : state) {
        int fresh = 0;
        for (const auto& step : workflow.Nodes) fresh += workflow.IsFresh(step);
        benchmark::DoNotOptimize(fresh);
    }
}
BENCHMARK(BM_IsFreshEveryStep)->Unit(benchmark::kMillisecond);

constexpr int32_t kWidth = 6000, kHeight = 4000;

PlaneList FullSizeRgb() {
    PlaneList planes(3, std::vector<float>(static_cast<size_t>(kWidth) * kHeight));
    for (size_t p = 0; p < 3; ++p)
        for (size_t i = 0; i < planes[p].size(); ++i) planes[p][i] = static_cast<float>((i * 2654435761u) % 65536) + p;
    return planes;
}

// Argument 0: a plain binned thumbnail; 1: the editing pipeline's thumbnail, when it is built in.
void BM_SpillFullSizeRgb(benchmark::State& state) {
    const PlaneList planes = FullSizeRgb();
    Thumbnailer thumbnailer = PlainThumbnail;
    if (state.range(0) == 1) thumbnailer = WorkflowServices::Default().Thumbnail;
    if (!thumbnailer) {
        state.SkipWithError("the editing pipeline is not built in");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto picture = WorkPicture::Of("stack", planes, kWidth, kHeight, false);
        state.ResumeTiming();
        picture->Spill(BenchFolder(), std::nullopt, thumbnailer);
        state.PauseTiming();
        picture->DeleteCache();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SpillFullSizeRgb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The editing pipeline's thumbnail alone, the part of a spill that is not file writing.
void BM_PipelineThumbnailFullSizeRgb(benchmark::State& state) {
    const Thumbnailer thumbnailer = WorkflowServices::Default().Thumbnail;
    if (!thumbnailer) {
        state.SkipWithError("the editing pipeline is not built in");
        return;
    }
    const PlaneList planes = FullSizeRgb();
    for (auto _ : state) {
        DrawnThumbnail drawn = thumbnailer(planes, kWidth, kHeight, kThumbnailWidth, false, std::nullopt);
        benchmark::DoNotOptimize(drawn.Image.Bgra.data());
    }
}
BENCHMARK(BM_PipelineThumbnailFullSizeRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetPlanesFullSizeRgb(benchmark::State& state) {
    auto picture = WorkPicture::Of("stack", FullSizeRgb(), kWidth, kHeight, false);
    picture->Spill(BenchFolder(), std::nullopt, PlainThumbnail);
    for (auto _ : state) {
        auto planes = picture->GetPlanes();
        benchmark::DoNotOptimize(planes->front().data());
    }
    picture->DeleteCache();
}
BENCHMARK(BM_GetPlanesFullSizeRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(BenchFolder(), ignored);
    return 0;
}
