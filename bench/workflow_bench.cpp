// Workflow engine speed: freshness of a recipe-sized graph, spilling and reading back a full-size
// colour work picture, and one render of the live step reviews of a full-size picture. Not run by
// CTest; compare runs on the same machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fstream>

#include <cmath>
#include <random>

#include "core/Identifier.h"
#include "engine/edit/colour/SpccOptions.h"
#include "engine/stacking/colour/NarrowbandOptions.h"
#include "workflow/ColorCalibrationReview.h"
#include "workflow/StepReviews.h"
#include "workflow/Workflow.h"
#include "engine/edit/tools/RcAstro.h"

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
    // Rounding the division up keeps the preview no wider than previewWidth: 6000 pixels for a
    // preview of 1200 give 7199 / 1200 = 5, so a 6000 × 4000 picture becomes 1200 × 800. The
    // height uses the same step, which keeps the proportions.
    const int32_t step = std::max(1, (width + previewWidth - 1) / previewWidth);
    drawn.Image.Width = width / step;
    drawn.Image.Height = height / step;
    // Every byte starts at 255, which makes the pixels opaque; the loop below writes only the
    // first byte of each pixel's four.
    drawn.Image.Bgra.resize(static_cast<size_t>(drawn.Image.Width) * drawn.Image.Height * 4, 255);
    float peak = 0;
    for (int32_t y = 0; y < drawn.Image.Height; ++y)
        for (int32_t x = 0; x < drawn.Image.Width; ++x) {
            // One pixel of plane 0 is read for each step × step block, its top left one, so the
            // work grows with the preview's size and not with the picture's.
            const float v = planes[0][static_cast<size_t>(y) * step * width + static_cast<size_t>(x) * step];
            peak = std::max(peak, v);
            drawn.Image.Bgra[(static_cast<size_t>(y) * drawn.Image.Width + x) * 4] = static_cast<uint8_t>(v);
        }
    // A curve given as the reference is handed back unchanged; only without one does the sampled
    // peak go into a new curve.
    drawn.Curve = reference.value_or(Stretch::Curve{peak, 0, 0.5, 1, 0.1, 0.01, 0, 0});
    return drawn;
}

// A stand-in rc-astro program for the tool routing to find: freshness asks it on every tool step.
void PlaceStandInTools() {
    const fs::path program = BenchFolder() / "bin" / "rc-astro";
    fs::create_directories(program.parent_path());
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before its permissions change and before anything can start it.
    std::ofstream(program) << "#!/bin/sh\necho '{\"products\":[]}'\n";
    // A file made by a stream has no execute permission; without this the script could not be run
    // as a program.
    fs::permissions(program, fs::perms::owner_all);
    edit::RcAstro::SetChosenPath(program.string());
}

// 21 steps in a chain with side inputs, three of them outside-tool steps, all run.
Workflow RecipeSizedGraph() {
    Workflow workflow;
    // One 4 × 4 single-plane picture serves as the output of all 21 steps, so hardly any pixel
    // data is involved.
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
        // Both edges point to earlier steps, so the graph has no cycle: step10 reads step9 and
        // step5. The side input starts at step3 because for step2 the half, step1, is already its
        // main input.
        if (i > 2) step.Inputs.Set("ref", {"step" + std::to_string(i / 2), "main"});
        step.Options = std::string("Options { Strength = 0.5, Iterations = ") + std::to_string(i) + " }";
        workflow.Nodes.push_back(step);
    }
    // Stamping goes in chain order after all steps exist. When a step is stamped, the steps it
    // reads from are already done, with their outputs and stamps in place, and its own state and
    // outputs are set too.
    for (auto& step : workflow.Nodes) {
        step.State = NodeState::Done;
        step.Outputs = PictureMap{{"main", picture}};
        step.Stamp = workflow.StampOf(step);
    }
    return workflow;
}

// One timed pass is 21 freshness checks. The same checks run once beforehand, and a stale step
// marks the benchmark as failed, which also keeps the timed loop from running.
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

// 24 million pixels: 96 MB for one float plane and 288 MB for three.
constexpr int32_t kWidth = 6000, kHeight = 4000;

PlaneList FullSizeRgb() {
    PlaneList planes(3, std::vector<float>(static_cast<size_t>(kWidth) * kHeight));
    // The values look scattered but are the same in every run. The multiplier is odd, so each
    // stretch of 65536 pixels holds every value from 0 to 65535 once: plane 0 begins 0, 31153,
    // 62306, 27923, and planes 1 and 2 are the same plus 1 and plus 2.
    for (size_t p = 0; p < 3; ++p)
        for (size_t i = 0; i < planes[p].size(); ++i) planes[p][i] = static_cast<float>((i * 2654435761u) % 65536) + p;
    return planes;
}

// Argument 0: a plain binned thumbnail; 1: the editing pipeline's thumbnail, when it is built in.
void BM_SpillFullSizeRgb(benchmark::State& state) {
    const PlaneList planes = FullSizeRgb();
    Thumbnailer thumbnailer = PlainThumbnail;
    if (state.range(0) == 1) thumbnailer = WorkflowServices::Default().Thumbnail;
    // An empty function means there is no such thumbnailer, and calling it would throw.
    if (!thumbnailer) {
        state.SkipWithError("the editing pipeline is not built in");
        return;
    }
    for (auto _ : state) {
        // Copying 288 MB into a new picture is kept out of the time. Each pass needs its own
        // picture so that every timed spill starts from planes in memory.
        state.PauseTiming();
        auto picture = WorkPicture::Of("stack", planes, kWidth, kHeight, false);
        state.ResumeTiming();
        picture->Spill(BenchFolder(), std::nullopt, thumbnailer);
        state.PauseTiming();
        // Deleted untimed in the same pass; otherwise each iteration would leave another full-size
        // picture's cache behind.
        picture->DeleteCache();
        state.ResumeTiming();
    }
}
// Real time is used because waiting for the disk or for other threads does not show in the calling
// thread's CPU time.
BENCHMARK(BM_SpillFullSizeRgb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The editing pipeline's thumbnail alone, the part of a spill that is not file writing.
void BM_PipelineThumbnailFullSizeRgb(benchmark::State& state) {
    const Thumbnailer thumbnailer = WorkflowServices::Default().Thumbnail;
    // Checked before the planes are made, so a skipped run does not fill 288 MB for nothing.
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
    // Spilled once before the loop, so writing is not timed; the plain thumbnail lets this run
    // without the editing pipeline. The cache has to stay until the last read, which is why it is
    // deleted after the loop.
    picture->Spill(BenchFolder(), std::nullopt, PlainThumbnail);
    for (auto _ : state) {
        auto planes = picture->GetPlanes();
        benchmark::DoNotOptimize(planes->front().data());
    }
    picture->DeleteCache();
}
BENCHMARK(BM_GetPlanesFullSizeRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 6000 × 4000 sky for the step reviews: colour planes with noise and stars, and an Ha plane with
// the same stars at 0.3 and a large round nebula.
struct ReviewField {
    PictureRef Rgb;
    PictureRef Ha;
};

// Built on the first call and then shared by the review benchmarks. Each of them asks for it
// before its timed loop, so the building is never part of a result. The fixed seed gives the same
// sky within a run and from one run to the next on the same build.
const ReviewField& FullSizeField() {
    static const ReviewField field = [] {
        const size_t n = static_cast<size_t>(kWidth) * kHeight;
        PlaneList rgb(3, std::vector<float>(n));
        std::vector<float> ha(n);
        std::mt19937 random(17);
        std::normal_distribution<float> noise(0, 0.002f);
        const float skies[3] = {0.08f, 0.1f, 0.11f};
        for (size_t i = 0; i < n; ++i) {
            for (size_t c = 0; c < 3; ++c) rgb[c][i] = skies[c] + noise(random);
            const double dx = static_cast<double>(i % kWidth) - kWidth / 2.0, dy = static_cast<double>(i / kWidth) - kHeight / 2.0;
            // The nebula is a Gaussian around the picture's centre with a sigma of 800 pixels: it
            // lifts the 0.05 sky to 0.10 in the middle and to about 0.08 at 800 pixels from it.
            ha[i] = 0.05f + noise(random) + static_cast<float>(0.05 * std::exp(-(dx * dx + dy * dy) / (2 * 800.0 * 800.0)));
        }
        for (int s = 0; s < 3000; ++s) {
            // Centres lie from 10 to 5989 across and, on the next line, from 10 to 3989 down. The
            // 9 × 9 stamp reaches 4 pixels further, so it stays inside the picture and the index
            // below needs no bounds check.
            const int32_t x = static_cast<int32_t>(10 + (random() % (kWidth - 20)));
            const int32_t y = static_cast<int32_t>(10 + (random() % (kHeight - 20)));
            const float peak = 0.02f + 0.5f * static_cast<float>(random() % 1000) / 1000.0f;
            for (int32_t yy = -4; yy <= 4; ++yy)
                for (int32_t xx = -4; xx <= 4; ++xx) {
                    // The star falls to 0.72 of its peak one pixel away and to about 0.00002 in
                    // the stamp's corners, so cutting it off there leaves no visible edge.
                    const float v = peak * std::exp(-static_cast<float>(xx * xx + yy * yy) / 3.0f);
                    const size_t i = static_cast<size_t>(y + yy) * kWidth + (x + xx);
                    // Added and not assigned, so overlapping stars sum and the sky's noise stays
                    // underneath.
                    rgb[0][i] += v;
                    rgb[1][i] += 0.9f * v;
                    rgb[2][i] += 0.7f * v;
                    ha[i] += 0.3f * v;
                }
        }
        return ReviewField{WorkPicture::Of("RGB", std::move(rgb), kWidth, kHeight, false),
                           WorkPicture::Of("Ha", {std::move(ha)}, kWidth, kHeight, false)};
    }();
    return field;
}

// One live render of the blend review: the plan applied to the 1200-pixel copy and drawn.
void BM_BlendReviewRender(benchmark::State& state) {
    // Preparing the review happens here, outside the loop; only the renders are timed.
    const auto review = Reviews::BlendReviewAsync({{"rgb", FullSizeField().Rgb}, {"ha", FullSizeField().Ha}}, {});
    const WorkOptions options = stacking::HaBlendOptions{};
    for (auto _ : state) benchmark::DoNotOptimize(review->RenderAsync(options, {}, {}).After.get());
    // One more render after the timing, to report how wide the drawn picture really is.
    state.counters["width"] = static_cast<double>(review->RenderAsync(options, {}, {}).After->Width);
}
BENCHMARK(BM_BlendReviewRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmoothingReviewRender(benchmark::State& state) {
    // The first call picks the palette and returns a function; the second gives that function the
    // picture and makes the review.
    const auto review = Reviews::NarrowbandSmoothReviewOf(stacking::ColourPalette::Hoo)({{"in", FullSizeField().Rgb}}, {});
    stacking::NarrowbandCombineOptions tuning;
    tuning.SmoothOiii = 0.6;
    tuning.SmoothHa = 0.3;
    tuning.GainOiii = 2;
    const WorkOptions options = tuning;
    for (auto _ : state) benchmark::DoNotOptimize(review->RenderAsync(options, {}, {}).After.get());
}
BENCHMARK(BM_SmoothingReviewRender)->Unit(benchmark::kMillisecond)->UseRealTime();

// A render refits the gains over the measured stars and recolours the reduced copy.
void BM_ColourCalibrationReviewRender(benchmark::State& state) {
    Reviews::ColorCalibrationReview::Gathered gathered;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> colour(-0.3, 0.3);
    gathered.Samples.emplace();
    // The offset c raises one value and lowers the other, so their sum stays 1.7: c = 0.2 gives
    // 1.0 and 0.7. This spreads the 400 stars over a range of colours, and the fixed seed repeats
    // them in each run.
    for (int s = 0; s < 400; ++s) {
        const double c = colour(random);
        gathered.Samples->push_back({static_cast<double>(random() % kWidth), static_cast<double>(random() % kHeight),
                                     0.8 + c, 0.9 - c, 1000.0 + s});
    }
    // The measured stars are handed in ready-made, so neither finding nor measuring them is part
    // of this benchmark.
    Reviews::ColorCalibrationReview review(*FullSizeField().Rgb->GetPlanes(), kWidth, kHeight, std::move(gathered));
    const WorkOptions options = edit::SpccOptions{};
    for (auto _ : state) benchmark::DoNotOptimize(review.RenderAsync(options, {}, {}).After.get());
}
BENCHMARK(BM_ColourCalibrationReviewRender)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Written out instead of using the library's ready-made main, because the folder must be removed
// after the last benchmark. The error code overload keeps a failed removal from throwing or
// changing the exit code.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(BenchFolder(), ignored);
    return 0;
}
