// The editor window's own costs: a slider drag of 300 ticks over a history of 500 steps (the
// model work of one tick: the look change, the history rows and the property notifications,
// timed as UI-thread CPU time), and the time from creating the window to its first frame with
// the software renderer.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include "app/edit/EditorViewModel.h"
#include "app/edit/EditorWindowController.h"

// Times the editor on synthetic pictures, with each benchmark taking its own clock readings and
// passing them on as manual time. Source makes the picture, the view model renders it, and Settle
// runs the event loop until that render is over, so that leftover work does not run into the next
// measurement. The drag keeps one view model, and so one growing history, through all its rounds.
// The first-frame benchmark builds view model, controller and window anew each round and shares
// just the QML engine and the dialogs.
Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_EditPlugin)

namespace {

using namespace halvora::app;

// One generator runs on through the three planes, so their noise differs, while the fixed seed
// gives the same picture in every run.
EditorSource Source(int width, int height) {
    EditorSource source;
    source.Title = QStringLiteral("bench");
    LinearPicture picture{{}, width, height};
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0, 0.003f);
    for (int p = 0; p < 3; ++p) {
        auto plane = std::make_shared<halvora::engine::edit::Plane>(size_t(width) * size_t(height));
        for (float& v : *plane) v = 0.05f + noise(random);
        picture.Planes.push_back(plane);
    }
    source.Picture = picture;
    return source;
}

// CPU time of the calling thread alone: work on other threads and time spent asleep do not count.
// 2 s and 500,000,000 ns give 2500 ms.
double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Has to run on the thread of the view model's event loop. Returns at once when nothing is
// rendering.
void Settle(EditorViewModel& vm) {
    while (vm.Rendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

void BM_DragOverLongHistory(benchmark::State& state) {
    EditorViewModel vm(Source(400, 300));
    Settle(vm);
    // 500 steps: two looks changed in turn, each change its own step.
    for (int i = 0; i < 500; ++i) {
        // Odd i sets the contrast and even i the shadows, so no two calls in a row touch the same
        // setting. The value wraps at 200: i = 199 gives 0.199, i = 201 gives 0.001.
        if (i % 2) vm.SetContrast(0.001 * (i % 200));
        else vm.SetShadows(0.001 * (i % 200));
    }
    Settle(vm);
    // Declared outside the loop: the worst and the mean cover the ticks of all rounds.
    double worst = 0, total = 0;
    int ticks = 0;
    for (auto _ : state) {
        for (int i = 0; i < 300; ++i) {
            const double start = ThreadMs();
            // Runs from 1.0 to 1.598 (i = 299), a new value at every tick of a round.
            vm.SetSaturation(1.0 + 0.002 * i);
            const double spent = ThreadMs() - start;
            worst = std::max(worst, spent);
            total += spent;
            ++ticks;
            // Lets finished renders come in between ticks. It stands after the second clock
            // reading, so its cost is in neither the worst nor the mean.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        state.SetIterationTime(total / 1e3);
        Settle(vm);
    }
    state.counters["history_rows"] = vm.History()->rowCount();
    state.counters["worst_tick_ms"] = worst;
    state.counters["mean_tick_ms"] = total / std::max(ticks, 1);
}
BENCHMARK(BM_DragOverLongHistory)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// Answers with futures that are already finished, so no step of the controller can wait for a
// user.
class NoDialogs : public IEditorDialogs {
public:
    QFuture<bool> AskStopStep(const QString&) override { return QtFuture::makeReadyFuture(false); }
    QFuture<std::optional<EditorCloseChoice>> AskSaveProject(const std::optional<QString>&, const QString&) override {
        return QtFuture::makeReadyFuture(std::optional<EditorCloseChoice>());
    }
};

void BM_FirstFrame(benchmark::State& state) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    NoDialogs dialogs;
    double worstCpu = 0;
    for (auto _ : state) {
        // Built before the timer starts, so making the picture is not measured. Window, controller
        // and view model are destroyed in that order, which keeps the pointers given to the window
        // valid for its whole life.
        EditorViewModel vm(Source(1200, 800));
        EditorWindowController controller(&vm, &dialogs, [](const std::optional<QString>&) {
            return QtFuture::makeReadyFuture(false);
        });
        QElapsedTimer timer;
        timer.start();
        // The offscreen platform renders on this thread, so its CPU time is the work of the
        // first frame on a machine that is not shared.
        const double cpuStart = ThreadMs();
        // Inside the timed span: loading the QML counts towards the first frame.
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Edit/EditorWindow.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{"vm", QVariant::fromValue(&vm)}, {"controller", QVariant::fromValue(&controller)}})));
        if (!window) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        bool swapped = false;
        // Nothing here calls show(), so the QML has to make the window visible itself; without a
        // swapped frame the loop below would not end.
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
        while (!swapped) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // The benchmark's time is wall time; the CPU time goes only into the counter and the
        // verbose line.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        worstCpu = std::max(worstCpu, ThreadMs() - cpuStart);
        if (std::getenv("ORVELLA_BENCH_VERBOSE")) std::fprintf(stderr, "first frame: %.1f ms CPU\n", ThreadMs() - cpuStart);
        window->hide();
        // The render must be over before the view model goes out of scope at the end of the round.
        Settle(vm);
    }
    state.counters["worst_cpu_ms"] = worstCpu;
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // Platform, backend and style must be set before the application and the first QML that uses
    // them, as later changes have no effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
