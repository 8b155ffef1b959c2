// Speed of the picture editing engine on a 6000 × 4000 RGB picture: building a layer with its
// 1600-wide preview, turning it by 10°, finding the auto-trim rectangle, rendering the preview
// (unchanged, and following a slider of one layer) and the full picture of a sky plus stars pair with default and heavy looks (warm caches), and
// writing the 16-bit TIFF.
// Not run by CTest; compare runs on the same machine. The CPU column is the whole process's
// processor time, so on a busy machine CPU ÷ cores estimates the time on idle cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

#include "engine/edit/EditLayer.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/PictureAlign.h"
#include "engine/edit/TiffWriter.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "engine/stacking/colour/NarrowbandBlend.h"

namespace {

using namespace halvora::engine::edit;

constexpr int kWidth = 6000, kHeight = 4000;

// Sky with noise and a black stacking border of 40 pixels round it.
const LayerPlanes& Picture() {
    // Drawn once and shared: layers built from it get pointers to the same planes, so no benchmark
    // may write into them.
    static const LayerPlanes planes = [] {
        LayerPlanes p;
        std::mt19937 rng(42);
        std::normal_distribution<float> noise(0.05f, 0.004f);
        for (int c = 0; c < 3; ++c) {
            auto plane = std::make_shared<Plane>(size_t(kWidth) * kHeight);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    // The sky lies 12.5 standard deviations above zero, so in practice only the
                    // border is exactly black and its edge is sharp.
                    const bool border = x < 40 || y < 40 || x >= kWidth - 40 || y >= kHeight - 40;
                    (*plane)[size_t(y) * kWidth + x] = border ? 0.0f : noise(rng);
                }
            }
            p.push_back(plane);
        }
        return p;
    }();
    return planes;
}

void BM_EditLayerWithPreview(benchmark::State& state) {
    const LayerPlanes& planes = Picture();
    for (auto _ : state) {
        // A new layer on each pass, so the preview is built again each time; the full-size planes
        // are handed over as pointers.
        EditLayer layer(planes, kWidth, kHeight, 1600, false);
        benchmark::DoNotOptimize(layer.Peak());
    }
}
BENCHMARK(BM_EditLayerWithPreview)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_RotatePlanes10(benchmark::State& state) {
    const LayerPlanes& planes = Picture();
    for (auto _ : state) {
        // The source planes are reused on each pass, so every turn starts from the unrotated
        // picture and the errors of resampling do not add up.
        SizedPlanes turned = EditLayer::RotatePlanes(planes, kWidth, kHeight, false, 10);
        benchmark::DoNotOptimize(turned.Planes[0]->data());
    }
}
BENCHMARK(BM_RotatePlanes10)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FindAutoCropBounds(benchmark::State& state) {
    const LayerPlanes& planes = Picture();
    // The 40-pixel border gives the search something to cut: the sky inside it measures 5920 ×
    // 3920.
    for (auto _ : state) benchmark::DoNotOptimize(EditLayer::FindAutoCropBounds(planes, kWidth, kHeight));
}
BENCHMARK(BM_FindAutoCropBounds)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Stars on black: a few thousand small Gaussian stars.
const LayerPlanes& StarPlanes() {
    static const LayerPlanes planes = [] {
        LayerPlanes p;
        // One allocation per channel; pushing the same pointer three times would add every star's
        // three colours into one buffer.
        for (int c = 0; c < 3; ++c) p.push_back(std::make_shared<Plane>(size_t(kWidth) * kHeight, 0.0f));
        std::mt19937 rng(7);
        // Centres stay 10 pixels from the edge and the stamp reaches 4, so the loops below need no
        // bounds check. The channel factors are 0.8, 0.9 and 1.0, which makes the stars slightly
        // blue, and overlapping stars add up.
        std::uniform_int_distribution<int> ux(10, kWidth - 11), uy(10, kHeight - 11);
        std::uniform_real_distribution<float> peak(0.01f, 1.0f);
        for (int s = 0; s < 4000; ++s) {
            const int cx = ux(rng), cy = uy(rng);
            const float a = peak(rng);
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    for (int c = 0; c < 3; ++c)
                        (*p[c])[size_t(cy + dy) * kWidth + cx + dx] +=
                            a * (0.8f + 0.1f * c) * std::exp(-(dx * dx + dy * dy) / 3.0f);
        }
        return p;
    }();
    return planes;
}

// Starts from the default sky look, so the fields not set here keep their defaults.
LayerLook HeavySky() {
    LayerLook look = LayerLook::Default(LayerKind::Sky);
    look.Shadows = 0.4;
    look.Highlights = -0.3;
    look.FineDetail = 0.3;
    look.DarkStructures = 0.3;
    look.HighlightCompress = 0.6;
    look.HueRed = 0.3;
    look.LumBlue = 1.2;
    look.SatGreen = 0.7;
    return look;
}

// Star reduction is the only setting that differs from the default star look.
LayerLook HeavyStars() {
    LayerLook look = LayerLook::Default(LayerKind::Stars);
    look.StarReduce = 0.6;
    return look;
}

// Hands out one of two pipelines, default or heavy, each built on first use and kept until the
// process ends. All benchmarks with the same flag share one, so a benchmark that changes a look
// must put it back before it returns.
EditPipeline& Pipeline(bool heavy) {
    static EditPipeline* pipelines[2] = {nullptr, nullptr};
    // A reference to the table's slot, so the assignment below is remembered for the next call.
    EditPipeline*& p = pipelines[heavy ? 1 : 0];
    if (!p) {
        auto sky = std::make_shared<EditLayer>(Picture(), kWidth, kHeight, 1600, false);
        // The last argument is true for the star layer and false for the sky layers.
        auto stars = std::make_shared<EditLayer>(StarPlanes(), kWidth, kHeight, 1600, true);
        p = new EditPipeline(sky);
        p->SetStars(stars);
        if (heavy) {
            p->SetSkyLayerLook(HeavySky());
            p->SetStarsLayerLook(HeavyStars());
        }
        p->RenderPreview();  // warms the fits and the tone mask
    }
    return *p;
}

void BM_RenderPreview(benchmark::State& state) {
    EditPipeline& pipeline = Pipeline(state.range(0) != 0);
    // No look changes between passes, so this is the cost of a preview when everything kept from
    // the warm-up still fits.
    for (auto _ : state) benchmark::DoNotOptimize(pipeline.RenderPreview().Bgra.data());
}
BENCHMARK(BM_RenderPreview)->Arg(0)->Arg(1)->ArgName("heavy")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A slider being dragged: each preview follows a new position of one layer's slider, as the
// editor asks for them. Saturation leaves the fit and the masks; brightness makes a new fit and
// new masks of its layer. The other layer's look stays, so its kept values serve again.
template <typename Edit>
void DragSlider(benchmark::State& state, bool stars, const Edit& edit) {
    EditPipeline& pipeline = Pipeline(state.range(0) != 0);
    // Taken before the loop, as the base for each step and to restore the pipeline at the end.
    const LayerLook start = stars ? pipeline.StarsLayerLook() : pipeline.SkyLayerLook();
    int step = 0;
    for (auto _ : state) {
        // Each pass starts from the original look, so the offsets do not pile up over thousands of
        // iterations.
        LayerLook look = start;
        // The step runs from 1 to 100 and then starts again at 1. It is never 0 and never the same
        // twice in a row, so each preview really follows a changed look.
        edit(look, 1 + step++ % 100);
        if (stars) {
            pipeline.SetStarsLayerLook(look);
        } else {
            pipeline.SetSkyLayerLook(look);
        }
        benchmark::DoNotOptimize(pipeline.RenderPreview().Bgra.data());
    }
    // The pipeline is shared, so without this the next benchmark would begin with the last slider
    // position as its starting look.
    if (stars) {
        pipeline.SetStarsLayerLook(start);
    } else {
        pipeline.SetSkyLayerLook(start);
    }
}

void BM_PreviewSkySaturationSlider(benchmark::State& state) {
    // Adds between 0.004 and 0.4 to the starting saturation.
    DragSlider(state, false, [](LayerLook& look, int step) { look.Saturation += 0.004 * step; });
}
BENCHMARK(BM_PreviewSkySaturationSlider)->Arg(0)->Arg(1)->ArgName("heavy")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PreviewSkyBrightnessSlider(benchmark::State& state) {
    // Adds between 0.0005 and 0.05 to the starting brightness; the small step keeps the whole drag
    // near the starting look.
    DragSlider(state, false, [](LayerLook& look, int step) { look.Brightness += 0.0005 * step; });
}
BENCHMARK(BM_PreviewSkyBrightnessSlider)->Arg(0)->Arg(1)->ArgName("heavy")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PreviewStarsSaturationSlider(benchmark::State& state) {
    // The flag must match the layer the edit is meant for, as it picks both the look that is read
    // and the setter that is called.
    DragSlider(state, true, [](LayerLook& look, int step) { look.Saturation += 0.004 * step; });
}
BENCHMARK(BM_PreviewStarsSaturationSlider)->Arg(0)->Arg(1)->ArgName("heavy")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_RenderFull(benchmark::State& state) {
    EditPipeline& pipeline = Pipeline(state.range(0) != 0);
    // Uses the same pipelines as the previews, with the looks that the slider benchmarks have put
    // back.
    for (auto _ : state) benchmark::DoNotOptimize(pipeline.RenderFull().Samples.data());
}
BENCHMARK(BM_RenderFull)->Arg(0)->Arg(1)->ArgName("heavy")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_TiffWrite16(benchmark::State& state) {
    // Rendered once and kept, because the library may enter this function several times while it
    // looks for a good number of iterations.
    static const halvora::engine::stacking::StretchedImage image = Pipeline(false).RenderFull();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("orvella-edit-bench-" + std::to_string(::getpid()) + ".tif");
    // Every pass writes to the same path, so from the second pass on the file already exists.
    for (auto _ : state) TiffWriter::Write(path, image);
    // Two bytes per 16-bit sample: 6000 × 4000 pixels in three channels make 144 million bytes per
    // pass. This counts the samples, not the size of the file.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.Samples.size() * 2));
    std::filesystem::remove(path);
}
BENCHMARK(BM_TiffWrite16)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Picture alignment and the narrowband blend. Star fields: 2500 Gaussian stars on a noisy sky; the
// moving copy is the same field moved by (3.2, 1.7) px and turned 0.3°.
LayerPlanes StarField(int32_t width, int32_t height, double dx, double dy, double turnDeg, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0, 1), brightness(0.02, 0.6);
    std::normal_distribution<float> noise(0.05f, 0.003f);
    std::mt19937 starRng(7);  // the same stars in every copy
    // The turn is about pixel (0, 0), not the middle. With a shift of (3.2, 1.7) and 0.3°, the
    // reference star at (1003.2, 1001.7) is 1000 pixels from the shifted origin on both axes and
    // is drawn near (1005.2, 994.8).
    const double c = std::cos(turnDeg * 3.141592653589793 / 180), s = std::sin(turnDeg * 3.141592653589793 / 180);
    LayerPlanes planes;
    for (int p = 0; p < 3; ++p) {
        auto plane = std::make_shared<Plane>(size_t(width) * height);
        for (float& v : *plane) v = noise(rng);
        planes.push_back(plane);
    }
    for (int i = 0; i < 2500; ++i) {
        // Drawn for every star in the same order, even if the star later falls outside; this keeps
        // the list the same for every copy.
        const double rx = 20 + pos(starRng) * (width - 40), ry = 20 + pos(starRng) * (height - 40);
        const double peak = brightness(starRng);
        // where this reference position lies in the moved picture
        const double x = c * (rx - dx) + s * (ry - dy), y = -s * (rx - dx) + c * (ry - dy);
        // Six pixels are four standard deviations. There the star has dropped to about 0.0003 of
        // its peak, far below the noise, so the cut leaves no visible edge.
        for (int yy = int(y) - 6; yy <= int(y) + 6; ++yy)
            for (int xx = int(x) - 6; xx <= int(x) + 6; ++xx) {
                // The 20-pixel margin holds only in the reference; after the shift and turn a star
                // may lie partly or wholly outside.
                if (xx < 0 || yy < 0 || xx >= width || yy >= height) continue;
                const double r2 = (xx - x) * (xx - x) + (yy - y) * (yy - y);
                const float v = float(peak * std::exp(-r2 / (2 * 1.5 * 1.5)));
                // The channels get 1.0, 0.8 and 0.6 of the star's light.
                for (int p = 0; p < 3; ++p) (*planes[size_t(p)])[size_t(yy) * width + xx] += v * (1.0f - 0.2f * p);
            }
    }
    return planes;
}

void BM_PictureAlignRgb(benchmark::State& state) {
    // Seeds 1 and 2 differ so that the noise does not match between the pictures; only the stars
    // can tie them together.
    static const LayerPlanes reference = StarField(kWidth, kHeight, 0, 0, 0, 1);
    static const LayerPlanes moving = StarField(kWidth, kHeight, 3.2, 1.7, 0.3, 2);
    for (auto _ : state) {
        // Stars are searched in both pictures on each pass, so the time covers the whole way from
        // two pictures to an aligned one.
        const auto refStars = PictureAlign::FindStars(reference, kWidth, kHeight);
        const auto movStars = PictureAlign::FindStars(moving, kWidth, kHeight);
        const auto aligned = PictureAlign::Align(moving, movStars, refStars, kWidth, kHeight);
        // Empty planes mean that no alignment was found; a quick failure must not pass for a fast
        // result.
        if (!aligned.Planes) state.SkipWithError(aligned.Message.c_str());
        benchmark::DoNotOptimize(aligned.Planes);
    }
}
BENCHMARK(BM_PictureAlignRgb)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

using halvora::engine::stacking::NarrowbandBlend;

// The spans only view the planes and own nothing, so the planes must live as long as the spans are
// used. The callers here keep them in statics.
std::vector<std::span<const float>> SpansOf(const LayerPlanes& planes) {
    std::vector<std::span<const float>> spans;
    for (const auto& p : planes) spans.emplace_back(*p);
    return spans;
}

void BM_NarrowbandPrepareHaOiii(benchmark::State& state) {
    // Both fields hold the same stars with different noise, like a colour picture and line
    // pictures of one region.
    static const LayerPlanes rgb = StarField(kWidth, kHeight, 0, 0, 0, 3);
    static const LayerPlanes lines = StarField(kWidth, kHeight, 0, 0, 0, 4);
    const auto spans = SpansOf(rgb);
    for (auto _ : state) {
        // The reduction of 1 stands for full size; the review benchmarks below pass 5 with their
        // smaller pictures.
        auto plan = NarrowbandBlend::Prepare(spans, *lines[0], kWidth, kHeight, 1, std::span<const float>(*lines[1]),
                                             0.3, NAN);
        benchmark::DoNotOptimize(plan.HaCoarse);
    }
}
BENCHMARK(BM_NarrowbandPrepareHaOiii)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The live reviews' size: a picture reduced to 1200 × 800 (reduction 5).
constexpr int32_t kReviewWidth = 1200, kReviewHeight = 800;

void BM_NarrowbandBlendApplyReview(benchmark::State& state) {
    static const LayerPlanes rgb = StarField(kReviewWidth, kReviewHeight, 0, 0, 0, 5);
    static const LayerPlanes lines = StarField(kReviewWidth, kReviewHeight, 0, 0, 0, 6);
    const auto spans = SpansOf(rgb);
    // Prepared once outside the loop, so only Apply is timed, which can be repeated on one plan
    // with new options.
    auto plan = NarrowbandBlend::Prepare(spans, *lines[0], kReviewWidth, kReviewHeight, 5,
                                         std::span<const float>(*lines[1]), 0.3, NAN);
    halvora::engine::stacking::HaBlendOptions options;
    for (auto _ : state) benchmark::DoNotOptimize(plan.Apply(options));
}
BENCHMARK(BM_NarrowbandBlendApplyReview)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_NarrowbandSmoothApplyReview(benchmark::State& state) {
    static const LayerPlanes rgb = StarField(kReviewWidth, kReviewHeight, 0, 0, 0, 7);
    const auto spans = SpansOf(rgb);
    // The three channels go in as they are and the palette is fixed here, in the preparation;
    // Apply only receives the options.
    const auto plan = NarrowbandBlend::PrepareNarrowbandSmooth(spans, halvora::engine::stacking::ColourPalette::Sho,
                                                               kReviewWidth, kReviewHeight, 5);
    // The values are given by position, so changing the order of the struct's fields would
    // silently change what is measured.
    const halvora::engine::stacking::NarrowbandCombineOptions options{0.5, 0.4, 0.6, 1.3, 1.1, 1.6, 0.5};
    for (auto _ : state) benchmark::DoNotOptimize(plan.Apply(options));
}
BENCHMARK(BM_NarrowbandSmoothApplyReview)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
