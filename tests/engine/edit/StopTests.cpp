// A stop ends every long editing operation after the bands of rows that were already running:
// measured as the count of bands that finish after the stop, never as a time.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>

#include "core/Error.h"
#include "engine/edit/Deconvolution.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/RowLoop.h"
#include "engine/edit/ToolOptions.h"
#include "engine/edit/WaveletDenoise.h"

using halvora::engine::CancelledError;
using namespace halvora::engine::edit;

namespace {

constexpr int kWidth = 640, kHeight = 480;

// Noisy sky with stars in three planes; the stars layer has the stars alone.
LayerPlanes Planes(bool starsOnly, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0, 0.004f);
    std::uniform_int_distribution<int> px(6, kWidth - 7), py(6, kHeight - 7);
    LayerPlanes planes;
    for (int c = 0; c < 3; ++c) {
        auto p = std::make_shared<Plane>(size_t(kWidth) * kHeight);
        for (float& v : *p) v = starsOnly ? std::fabs(noise(rng)) * 0.1f : 0.05f + 0.01f * c + noise(rng);
        planes.push_back(p);
    }
    for (int s = 0; s < 200; ++s) {
        const int cx = px(rng), cy = py(rng);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                for (auto& p : planes) (*p)[size_t(cy + dy) * kWidth + cx + dx] += 0.5f * std::exp(-(dx * dx + dy * dy) / 2.5f);
    }
    return planes;
}

struct Outcome {
    // More bands were left at the stop than the running workers could finish: the work had to see
    // the stop. Judged by bands, not by whether the thread had returned, since a loaded machine may
    // finish the last bands long before the thread says it is done.
    bool StoppedBeforeTheEnd = false;
    bool Cancelled = false;
    int64_t BandsAfterStop = 0;
};

int64_t Bound();

// Runs the work of `total` bands on a thread of its own and stops it once `bandsBeforeStop` bands
// have finished.
Outcome StopAfter(const std::function<void(std::stop_token)>& work, int64_t total, int64_t bandsBeforeStop) {
    std::stop_source source;
    std::atomic<bool> finished{false};
    Outcome outcome;
    const int64_t start = RowBandsDone.load();
    std::thread worker([&] {
        try {
            work(source.get_token());
        } catch (const CancelledError&) {
            outcome.Cancelled = true;
        }
        finished = true;
    });
    while (!finished && RowBandsDone.load() - start < bandsBeforeStop) std::this_thread::yield();
    source.request_stop();
    const int64_t atStop = RowBandsDone.load();
    outcome.StoppedBeforeTheEnd = !finished && total - (atStop - start) > Bound();
    worker.join();
    outcome.BandsAfterStop = RowBandsDone.load() - atStop;
    return outcome;
}

int64_t BandsOf(const std::function<void(std::stop_token)>& work) {
    const int64_t start = RowBandsDone.load();
    work({});
    return RowBandsDone.load() - start;
}

// Bands that may still finish after a stop: one per worker that had already started one.
int64_t Bound() { return tbb::this_task_arena::max_concurrency(); }

struct Stage {
    std::string Name;
    std::function<void(std::stop_token)> Work;
};

std::vector<Stage> Stages() {
    const LayerPlanes sky = Planes(false, 1), stars = Planes(true, 2);
    const auto pipeline = [sky, stars](bool heavy) {
        auto p = std::make_shared<EditPipeline>(std::make_shared<EditLayer>(sky, kWidth, kHeight, 200, false));
        p->SetStars(std::make_shared<EditLayer>(stars, kWidth, kHeight, 200, true));
        if (heavy) {
            LayerLook look = LayerLook::Default(LayerKind::Sky);
            look.Shadows = 0.4;
            look.FineDetail = 0.3;
            look.DarkStructures = 0.3;
            look.HighlightCompress = 0.6;
            p->SetSkyLayerLook(look);
            LayerLook starsLook = LayerLook::Default(LayerKind::Stars);
            starsLook.StarReduce = 0.6;
            p->SetStarsLayerLook(starsLook);
        }
        p->RenderPreview();  // the fits and the tone mask are made before the stop is timed
        return p;
    };
    const auto full = pipeline(false), heavy = pipeline(true), merged = pipeline(true);
    DenoiseOptions denoise;
    return {
        {"RenderFull", [full](std::stop_token stop) { full->RenderFull({}, stop); }},
        {"RenderFullHeavy", [heavy](std::stop_token stop) { heavy->RenderFull({}, stop); }},
        {"RenderMergedPlanes", [merged](std::stop_token stop) { merged->RenderMergedPlanes({}, stop); }},
        {"Denoise", [sky, denoise](std::stop_token stop) { WaveletDenoise::Apply(sky, kWidth, kHeight, denoise, {}, stop); }},
        {"Deconvolution", [sky](std::stop_token stop) { Deconvolution::Apply(sky, kWidth, kHeight, 1, 2.5, {}, stop); }},
    };
}

// Each operation stopped early, in the middle and near its end (masks come before the render's
// own bands, the luminance split before a denoise's layers).
TEST(Stops, EndEveryStageAfterTheRunningBands) {
    for (const Stage& stage : Stages()) {
        const int64_t total = BandsOf(stage.Work);
        ASSERT_GT(total, 10 * Bound()) << stage.Name << ": too little work to see a stop";
        int measured = 0;
        for (double fraction : {0.05, 0.3, 0.6, 0.9}) {
            SCOPED_TRACE(stage.Name + " stopped at " + std::to_string(fraction));
            const Outcome outcome = StopAfter(stage.Work, total, static_cast<int64_t>(fraction * total));
            if (!outcome.StoppedBeforeTheEnd) continue;  // the work outran the stop: nothing to measure
            ++measured;
            EXPECT_TRUE(outcome.Cancelled);
            EXPECT_LE(outcome.BandsAfterStop, Bound()) << "of " << total << " bands";
        }
        // The early stops come long before the end, whatever the machine's load.
        EXPECT_GE(measured, 2) << stage.Name;
    }
}

}  // namespace
