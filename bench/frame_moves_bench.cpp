// Moving 1,000 rejected frames into their "rejected" subfolder on one file system through the move
// dialog's view model (on a small screening source and window), with the scan cache learning every
// new path: the goal is at least 500 files a second.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include "app/viewmodels/FrameMovesFakes.h"
#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameMoves.h"

namespace {

namespace fs = std::filesystem;
using halvora::app::FrameRow;

// Sets up a night of small files with rows judged bad, then opens and confirms the move as a user
// would and times it until the files are moved and the cache is flushed. Each round has its own
// folder, cache and fake window, built while the timer is paused. The fake owns the window state,
// the rows and the view model, so the references taken from it end with it.
constexpr int kFrames = 1000;

void BM_MoveRejectedFrames(benchmark::State& state) {
    // The shared settings object, so both values stay set for the rest of the process. main has
    // already pointed the settings folders at a temporary place.
    halvora::app::AppSettings& settings = halvora::app::AppSettings::Current();
    settings.MoveMode = std::string("subfolder");
    settings.RejectedSubfolder = std::string("rejected");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const fs::path night = fs::path(dir.path().toStdString()) / "night";
        fs::create_directories(night);
        auto fake = std::make_unique<halvora::app::moves_fakes::FakeMoves>();
        halvora::app::moves_fakes::WindowState& window = *fake->Window;
        window.Cache = halvora::app::ScanCache::TryOpen(fs::path(dir.path().toStdString()) / ("cache-" + std::to_string(++round) + ".db"));
        window.Roots = {night.string()};
        for (int i = 0; i < kFrames; ++i) {
            char name[32];
            // Names run from M31_0001.fits to M31_1000.fits; the check after the move looks for
            // the last one.
            std::snprintf(name, sizeof name, "M31_%04d.fits", i + 1);
            const fs::path file = night / name;
            // Just 2880 spaces, a file to move and not a readable frame. The temporary stream
            // closes at the end of the statement, so the file is complete before the move.
            std::ofstream(file) << std::string(2880, ' ');
            auto r = std::make_shared<halvora::engine::FrameResult>();
            r->Path = file.string();
            r->ImageType = "LIGHT";
            r->DateObs = "2024-10-05T22:00:00";
            r->Measured = true;
            r->NStars = 100;
            r->Verdict = "bad";
            r->Reasons = {"trailed stars"};
            window.Cache->Put(*r, false);
            fake->Screening.Rows.push_back(halvora::app::moves_fakes::JudgedRow(r, "bad"));
        }
        window.Bad = kFrames;
        // Comes before the timer resumes, so whatever the 1,000 Put calls still have to write is
        // not charged to the move.
        window.Cache->Flush(std::chrono::seconds(60));
        halvora::app::FrameMoves* moves = &fake->Moves;
        moves->OpenMoveRejected();
        if (!moves->IsMoveVisible()) {
            state.SkipWithError("the move dialog did not open");
            return;
        }
        state.ResumeTiming();

        moves->ConfirmMove();
        // Runs the event loop while it waits, so that events for this thread are still delivered.
        // Gives false after two minutes.
        const bool finished = QTest::qWaitFor([&] { return !moves->IsMoving(); }, 120000);
        // Inside the timed part: the rate includes writing the new paths to the cache.
        window.Cache->Flush(std::chrono::seconds(60));

        state.PauseTiming();
        // A round counts only if the move ended in time, no row is left and the last file is in
        // the subfolder.
        if (!finished || !fake->Screening.Rows.empty() || !fs::exists(night / "rejected" / "M31_1000.fits")) {
            const std::string why = "not every frame moved: " + window.Status.toStdString();
            state.SkipWithError(why.c_str());
            return;
        }
        // Destroyed while the timer is paused, and before the temporary folder that holds its
        // cache file is removed.
        fake.reset();
        state.ResumeTiming();
    }
    // Divides by the measured real time: 3 rounds are 3,000 files, so 6 seconds would give 500
    // files a second.
    state.counters["files/s"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MoveRejectedFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Own per-user folders, so the settings read are not the real ones.
    QTemporaryDir home;
    // Set before the application and the settings are first used. The folder object is declared
    // before the application, so it is removed after it.
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    // A platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
