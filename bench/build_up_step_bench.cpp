// The build-up as the stack view model shows it: one step's picture at 2400 px and its close-up
// rendered, tinted with the rejection map and turned into bitmaps (the worker's share of a step),
// and a whole 40-frame 3000 × 2000 run with the build-up on, timing the longest gap between two
// ticks of a 5 ms timer on the UI thread and the longest single event it handled. The CPU time
// reported for that case is the UI thread's own. The run is the stacking view model's own, on a
// stand-in screening source and window that keep of a stored stack what the main window keeps of
// it. Not run by CTest.
//   build/<dir>/bench/build_up_step_bench [--benchmark_filter=...]
// The run's frames are made once under the temporary folder (about 480 MB) and removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include "app/viewmodels/FakeScreening.h"
#include "base/AppSettings.h"
#include "frames/ScratchBuffers.h"
#include "engine/stacking/BuildUpDisplay.h"
#include "engine/stacking/BuildUpSnapshots.h"
#include "stores/ScanCache.h"
#include "screening/FrameRow.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingWindow.h"
#include "screening/Sessions.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StoredStacks.h"

namespace {

namespace fs = std::filesystem;
using namespace halvora;
using engine::stacking::BuildUpDisplay;
using engine::stacking::BuildUpStep;
using engine::stacking::BuildUpStretch;

// What the UI thread itself spends: the longest single event it handled (outermost only), so a gap
// made of work tells itself apart from one where the thread waited for a core.
class TimedApplication final : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0 || QThread::currentThread() != thread()) return QGuiApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QGuiApplication::notify(receiver, event);
        longest_ = std::max(longest_, clock.nsecsElapsed());
        --depth_;
        return handled;
    }
    qint64 TakeLongestNs() { return std::exchange(longest_, 0); }

private:
    int depth_ = 0;
    qint64 longest_ = 0;
};

// Per process: two runs at once (another developer's, say) must not remove each other's frames.
const fs::path kFolder = fs::temp_directory_path() / ("orvella-build-up-bench-" + std::to_string(::getpid()));

BuildUpStep Step(int32_t channels = 1) {
    BuildUpStep step;
    step.Added = 12;
    step.Total = 40;
    step.Width = 2400;
    step.Height = 1600;
    step.Channels = channels;
    if (channels == 3) {
        step.Gains = {1.3, 1.0, 0.85};
        step.Skies = {240, 250, 260};
    }
    std::mt19937 random(3);
    std::normal_distribution<float> noise(250, 5);
    step.Preview.resize(size_t(step.Width) * step.Height * size_t(channels));
    for (auto& v : step.Preview) v = engine::stacking::Half(noise(random));
    step.CropWidth = 360;
    step.CropHeight = 240;
    step.Crop.resize(size_t(step.CropWidth) * step.CropHeight * size_t(channels));
    for (auto& v : step.Crop) v = engine::stacking::Half(noise(random));
    engine::Stretch::Curve curve;
    curve.DataMax = 65535 / 4.0;
    curve.Black = 240;
    curve.Midtone = 0.2;
    curve.White = 400;
    step.CropCurves = {curve};
    step.SensorWidth = 4800;
    step.SensorHeight = 3200;
    return step;
}

// The worker's part of showing one step with the rejection map of the second pass drawn over it,
// of a monochrome stack (1 plane) or a colour one (3 planes).
void BM_BuildUpStepPictures(benchmark::State& state) {
    const BuildUpStep step = Step(int32_t(state.range(0)));
    std::vector<int32_t> map(size_t(step.Width) * step.Height, 0);
    for (size_t i = 0; i < map.size(); i += 97) map[i] = 3;
    for (auto _ : state) {
        std::vector<uint8_t> picture = BuildUpStretch::RenderPreview(step, 0);
        std::vector<uint8_t> crop = BuildUpStretch::RenderCrop(step, 0);
        BuildUpDisplay::TintPicture(picture, map, nullptr, 2);
        // As the view model does: the pictures take the bytes over and hand them back when they go.
        const QImage a = app::BgraImage(std::move(picture), step.Width, step.Height);
        const QImage b = app::BgraImage(std::move(crop), step.CropWidth, step.CropHeight);
        benchmark::DoNotOptimize(a.constBits());
        benchmark::DoNotOptimize(b.constBits());
    }
}
BENCHMARK(BM_BuildUpStepPictures)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its parts: the picture's render alone, and the bitmap made of its bytes.
void BM_BuildUpStepRenderOnly(benchmark::State& state) {
    const BuildUpStep step = Step();
    for (auto _ : state) {
        std::vector<uint8_t> picture = BuildUpStretch::RenderPreview(step, 0);
        benchmark::DoNotOptimize(picture.data());
        engine::ScratchBuffers::ReturnBytes(std::move(picture));  // as the picture made of it does
    }
}
BENCHMARK(BM_BuildUpStepRenderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildUpStepBitmapOnly(benchmark::State& state) {
    const BuildUpStep step = Step();
    const std::vector<uint8_t> picture = BuildUpStretch::RenderPreview(step, 0);
    for (auto _ : state) {
        const QImage a = app::BgraImage(picture, step.Width, step.Height);
        benchmark::DoNotOptimize(a.constBits());
    }
}
BENCHMARK(BM_BuildUpStepBitmapOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// One rejection report of a 3000 × 2000 frame (preview binned by 2): the stacking worker makes the
// next tally (its significant part added to new accumulated maps); the UI thread only adopts it.
engine::stacking::BuildUpRejection Report() {
    engine::stacking::BuildUpRejection rejection;
    rejection.Bin = 2;
    rejection.Width = 1500;
    rejection.Height = 1000;
    rejection.Map.assign(size_t(rejection.Width) * rejection.Height, 0);
    std::mt19937 random(9);
    for (auto& v : rejection.Map) v = int32_t(random() % 7 == 0);
    rejection.CropWidth = 360;
    rejection.CropHeight = 240;
    rejection.CropMap.assign(size_t(360) * 240, 0);
    for (auto& v : rejection.CropMap) v = uint8_t(random() % 20 == 0);
    rejection.Rejected = 250000;
    return rejection;
}

void BM_RejectionTallyOnTheWorker(benchmark::State& state) {
    const engine::stacking::BuildUpRejection rejection = Report();
    engine::stacking::RejectionTally tally;
    for (auto _ : state) {
        tally = engine::stacking::RejectionTally::Next(tally, rejection, 1);
        benchmark::DoNotOptimize(tally.Map->data());
    }
}
BENCHMARK(BM_RejectionTallyOnTheWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RejectionReportOnTheUiThread(benchmark::State& state) {
    const engine::stacking::RejectionTally tally = engine::stacking::RejectionTally::Next({}, Report(), 1);
    BuildUpDisplay display;
    display.AddStep(Step());
    for (auto _ : state) benchmark::DoNotOptimize(display.AdoptRejections(tally));
}
BENCHMARK(BM_RejectionReportOnTheUiThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::vector<fs::path> Frames() {
    std::vector<fs::path> frames;
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%02d.fits", i);
        frames.push_back(kFolder / name);
    }
    if (!fs::exists(kFolder / "truth.txt")) {
        const std::string command = "PYENV_VERSION=system python3 '" ORVELLA_SOURCE_DIR
                                    "/tests/fixtures/stacking_run_frames.py' --out '" + kFolder.string() +
                                    "' --count 40 --width 3000 --height 2000 --stars 400 --shift 12 --bitpix 16 "
                                    "--trail-frame 7 > /dev/null";
        if (std::system(command.c_str()) != 0) return {};
    }
    return frames;
}

// The main window as a run sees it, headless: the scan store's database, no scan running, no sky
// overlay; a stored stack is kept as the window keeps it (its session's pictures dropped, this one
// cached). The window's rail, with no sessions in it here, has no marks to follow.
class StandInWindow final : public app::StackingWindow {
public:
    explicit StandInWindow(std::string database) : database_(std::move(database)) {}
    // The view model this window belongs to, once made.
    app::StackingViewModel* Model = nullptr;

    std::string StoresDatabase() const override { return database_; }
    void SetStatus(const QString&, bool) override {}
    bool IsScanRunning() const override { return false; }
    bool ViewerMode() const override { return false; }
    bool FullResolutionDisplay() const override { return false; }
    bool ShowsSkyAnnotations() const override { return false; }
    // The run's frames are measured already: nothing to measure, the run goes on.
    app::Async MeasureStackFramesAsync(std::shared_ptr<bool> goOn) override {
        *goOn = true;
        co_return;
    }
    void StackStored(const std::shared_ptr<app::SessionGroup>& session, const std::string& key, int set,
                     const QImage& picture, bool fullDisplay,
                     const std::shared_ptr<engine::solve::PlateSolution>& solution) override {
        Model->ForgetStackPictures(*session);
        app::StoredStackState& st = Model->StoredState();
        if (set == app::StackSets::kGood) st.Pictures.Put(key, picture, fullDisplay);
        st.Solutions[key] = solution ? std::optional(*solution) : std::nullopt;
        st.LastSet[app::StackKey(*session)] = set;
        st.DiffShown = false;
        st.CurrentColour.reset();
    }
    void RefreshRailStacks() override {}
    bool SelectSessionToStack(const std::shared_ptr<app::SessionGroup>&, bool) override { return true; }
    void ShowSky() override {}
    void ShowSingleView() override {}
    app::Async SaveColourAsync(std::shared_ptr<const app::ColourPicture>, QString) override { co_return; }
    void UpdateSkyOverlay() override {}

private:
    std::string database_;
};

// A 40-frame stack with the build-up and the second pass on: the UI thread only takes the steps.
void BM_UiThreadDuringABuildUpRun(benchmark::State& state) {
    const std::vector<fs::path> frames = Frames();
    if (frames.empty()) {
        state.SkipWithError("the frames could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(kFolder / "scans.db");
        // The scan store the window opens, on whose database the stacks are stored.
        const std::unique_ptr<app::ScanCache> cache = app::ScanCache::TryOpen((kFolder / "scans.db").string());
        app::fakes::FakeScreening screening;
        auto window = std::make_unique<StandInWindow>(cache ? cache->DatabasePath() : std::string());
        StandInWindow* const host = window.get();
        app::StackingViewModel model(screening, std::move(window), nullptr);
        host->Model = &model;
        model.Session().SaveSettings = [] {};
        model.Session().UseGpu = false;
        app::AppSettings::Current().ShowBuildUp = true;
        auto session = std::make_shared<app::SessionGroup>();
        session->Key = "bench";
        session->Target = QStringLiteral("Bench field");
        session->Filter = "L";
        session->Night = "2024-01-05";
        for (size_t i = 0; i < frames.size(); ++i) {
            auto r = std::make_shared<engine::FrameResult>();
            r->Path = frames[i].string();
            r->Measured = true;
            r->NStars = 400;
            r->MedianFwhm = 3 + 0.01 * double(i);
            r->Width = 3000;
            r->Height = 2000;
            r->ExpTime = "60";
            r->Filter = "L";
            auto row = std::make_shared<app::FrameRow>(r);
            app::FrameRow::Judged judged;
            judged.Verdict = "good";
            row->SetVerdicts(judged);
            row->SetSession(session);
            session->Frames.push_back(row);
        }
        model.OpenStackDialog(0, session);
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, worst = 0;
        size_t worstAt = 0;
        bool worstStacking = false;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (now - last > worst) {
                worst = now - last;
                worstAt = model.Session().Display.Steps().size();
                worstStacking = model.StackDialog()->IsStacking();
            }
            last = now;
        });
        tick.start(5);
        auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
        app->TakeLongestNs();
        const QFuture<void> run = model.RunStackAsync().Future;
        // As the application's own loop: the UI thread sleeps until an event (or the tick) comes. A
        // loop that polls without sleeping makes it a busy thread, which the scheduler serves last.
        while (!run.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tick.stop();
        state.counters["longest_ui_event_ms"] = double(app->TakeLongestNs()) / 1e6;
        state.counters["longest_ui_gap_ms"] = double(worst);
        state.counters["steps"] = double(model.Session().Display.Steps().size());
        // Where the longest gap ended: after how many steps, and whether the run was still going.
        state.counters["gap_after_step"] = double(worstAt);
        state.counters["gap_while_running"] = worstStacking ? 1 : 0;
        if (!model.StackDialog()->StackProblem().isEmpty())
            state.SkipWithError(model.StackDialog()->StackProblem().toStdString().c_str());
    }
}
BENCHMARK(BM_UiThreadDuringABuildUpRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const std::string home =
        (fs::temp_directory_path() / ("orvella-build-up-bench-home-" + std::to_string(::getpid()))).string();
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 0);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 0);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(kFolder, ignored);
    fs::remove_all(home, ignored);
    return 0;
}
