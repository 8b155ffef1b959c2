// Session judging speed: 5,000 measured frames in one session and spread over 50 sessions,
// with the transparency memo warm (a re-judging after a settings change) and cold (new frames).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "measure/SessionRules.h"

namespace {

using halvora::engine::FramePtr;
using halvora::engine::FrameResult;
using halvora::engine::RuleSettings;
using halvora::engine::SessionRules;
using halvora::engine::Star;

// The seed is fixed, so every call yields the same pattern of stars, merely shifted by dx and dy
// and scaled in flux by the ratio. That gives the frames of a session stars that correspond one to
// one.
std::vector<Star> Field(int count, double dx, double dy, double ratio) {
    std::vector<Star> stars;
    uint32_t state = 777;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves a 24-bit number, and dividing by 2^24 puts it in the
        // range from 0 up to but not including 1. The multiplication above wraps at 32 bits, which
        // is well defined for unsigned values.
        return (state >> 8) / double(1 << 24);
    };
    for (int i = 0; i < count; ++i) {
        Star s;
        s.X = 20 + 2000 * next() + dx;
        s.Y = 20 + 1400 * next() + dy;
        s.Flux = s.ApertureFlux = (1000 + 50000 * next()) * ratio;
        s.Fwhm = 3;
        stars.push_back(s);
    }
    return stars;
}

std::vector<FramePtr> Frames(int count, int sessions) {
    std::vector<FramePtr> frames;
    for (int i = 0; i < count; ++i) {
        auto f = std::make_shared<FrameResult>();
        // Frames are dealt out to the sessions in turn, and n counts within a session: with 50
        // sessions, frame 123 is number 2 of session 23.
        const int session = i % sessions;
        const int n = i / sessions;
        f->Measured = true;
        f->NStars = f->UnsaturatedStars = 80 + (i * 7) % 40;
        f->MedianFwhm = 2.5 + 0.3 * std::sin(i * 0.37);
        f->PixelScale = 1.1;
        f->CoherentEllip = 0.05 + 0.12 * std::fabs(std::sin(i * 1.3));
        f->TrailAngle = 40;
        f->SkyLevel = 1000 + 50 * std::sin(i * 0.11);
        f->SkyNoise = 10 + std::sin(i * 0.7);
        f->HaloSpread = 1 + 0.02 * std::sin(i * 0.5);
        f->HaloGlow = 5 + std::sin(i * 0.9);
        f->WingShare = 0.1 + 0.01 * std::sin(i * 0.3);
        // The range depends on the session's length: up to 1.199 with 100 frames, but about 6.1
        // with all 5000 in one.
        f->Airmass = 1.1 + 0.001 * n;
        f->Altitude = 60;
        f->Instrument = "CamA";
        f->Object = "Target " + std::to_string(session);
        f->Filter = "L";
        f->ExpTime = "120";
        // Hours run from 20 to 23 and minutes from 10 to 59, so times do not follow n: 0 gives
        // 20:10, 1 gives 21:11, 4 gives 20:14. They repeat after 100 frames, so they are unique
        // within a session only when there are 50 sessions.
        f->DateObs = "2024-03-01T2" + std::to_string(n % 4) + ":" + std::to_string(10 + n % 50) + ":00";
        f->ShapeSignature = std::vector<double>(12, 0.01 * std::sin(i));
        // The shift grows to 9.5 and -5.7 pixels over 20 frames and then starts again; the flux
        // ratio stays between 0.95 and 1.
        f->Stars = Field(60, 0.5 * (n % 20), -0.3 * (n % 20), 1 - 0.05 * std::fabs(std::sin(i * 0.21)));
        frames.push_back(f);
    }
    return frames;
}

// Each frame is first judged on its own, then the whole list goes through the session pass. The
// const covers the vector only; the frames it points to are written to.
void Judge(const std::vector<FramePtr>& frames, const RuleSettings& settings) {
    for (const FramePtr& f : frames) SessionRules::ApplyFrameVerdict(*f, settings);
    SessionRules::Apply(frames, settings);
}

void BM_JudgeWarm(benchmark::State& state) {
    const auto frames = Frames(5000, static_cast<int>(state.range(0)));
    const RuleSettings settings;
    Judge(frames, settings);  // fills the memo
    for (auto _ : state) Judge(frames, settings);
    state.SetItemsProcessed(state.iterations() * 5000);
}

void BM_JudgeCold(benchmark::State& state) {
    const auto frames = Frames(5000, static_cast<int>(state.range(0)));
    const RuleSettings settings;
    for (auto _ : state) {
        state.PauseTiming();
        // New frame objects: the memo cannot know them.
        std::vector<FramePtr> fresh;
        // The copies come from frames that are themselves never judged, so every pass starts
        // without verdicts from an earlier one. Copying is kept out of the timing.
        for (const FramePtr& f : frames) fresh.push_back(std::make_shared<FrameResult>(*f));
        state.ResumeTiming();
        Judge(fresh, settings);
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}

// The argument is the number of sessions: 1 puts all 5000 frames together, 50 gives 100 frames
// each. Real time is used so that work on other threads would count as well.
BENCHMARK(BM_JudgeWarm)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JudgeCold)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
