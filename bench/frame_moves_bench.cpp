// Moving 1,000 rejected frames into their "rejected" subfolder on one file system through the real
// view model, with the scan cache learning every new path: the goal is at least 500 files a second.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"

namespace {

namespace fs = std::filesystem;
using halvora::app::FrameRow;
using halvora::app::MainViewModel;

constexpr int kFrames = 1000;

void BM_MoveRejectedFrames(benchmark::State& state) {
    halvora::app::AppSettings& settings = halvora::app::AppSettings::Current();
    settings.MoveMode = std::string("subfolder");
    settings.RejectedSubfolder = std::string("rejected");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const fs::path night = fs::path(dir.path().toStdString()) / "night";
        fs::create_directories(night);
        auto vm = std::make_unique<MainViewModel>();
        vm->SetCache(halvora::app::ScanCache::TryOpen(fs::path(dir.path().toStdString()) / ("cache-" + std::to_string(++round) + ".db")));
        MainViewModel::PassOutcome outcome;
        for (int i = 0; i < kFrames; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "M31_%04d.fits", i + 1);
            const fs::path file = night / name;
            std::ofstream(file) << std::string(2880, ' ');
            auto r = std::make_shared<halvora::engine::FrameResult>();
            r->Path = file.string();
            r->ImageType = "LIGHT";
            r->DateObs = "2024-10-05T22:00:00";
            r->Measured = true;
            r->NStars = 100;
            r->Verdict = "bad";
            r->Reasons = {"trailed stars"};
            vm->Cache()->Put(*r, false);
            vm->Enqueue(r, vm->ScanGeneration());
            outcome.emplace_back(r, FrameRow::Judged::Of(*r));
        }
        // The view model takes its results in slices, as a scan hands them over.
        while (vm->AllRows().size() < size_t(kFrames)) vm->DrainPending();
        vm->ShowVerdicts(outcome);
        vm->ApplyFilter();
        vm->Cache()->Flush(std::chrono::seconds(60));
        halvora::app::FrameMoves* moves = vm->Moves();
        moves->OpenMoveRejected();
        if (!moves->IsMoveVisible()) {
            state.SkipWithError("the move dialog did not open");
            return;
        }
        state.ResumeTiming();

        moves->ConfirmMove();
        const bool finished = QTest::qWaitFor([&] { return !moves->IsMoving(); }, 120000);
        vm->Cache()->Flush(std::chrono::seconds(60));

        state.PauseTiming();
        if (!finished || vm->FrameCount() != 0 || !fs::exists(night / "rejected" / "M31_1000.fits")) {
            const std::string why = "not every frame moved: " + vm->Status().toStdString();
            state.SkipWithError(why.c_str());
            return;
        }
        vm.reset();
        state.ResumeTiming();
    }
    state.counters["files/s"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MoveRejectedFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
