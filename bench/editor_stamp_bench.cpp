// The clone and heal stamp on the real editor: a 200-dab stroke over a 6000 × 4000 colour
// picture while the render loop redraws the touched area. Each StampMove is timed on the UI
// thread (thread CPU time), the events between moves (render hand-backs) are not; the slowest
// and the mean move are reported.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <QEventLoop>
#include <QGuiApplication>

#include "app/edit/EditorViewModel.h"

namespace {

using halvora::app::EditorSource;
using halvora::app::EditorViewModel;
using halvora::app::LinearPicture;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

LinearPicture Sky() {
    LinearPicture picture{{}, kWidth, kHeight};
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0, 0.003f);
    for (int p = 0; p < 3; ++p) {
        auto plane = std::make_shared<halvora::engine::edit::Plane>(size_t(kWidth) * kHeight);
        for (size_t i = 0; i < plane->size(); ++i) (*plane)[i] = 0.04f + noise(random);
        picture.Planes.push_back(plane);
    }
    return picture;
}

double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_StampMove(benchmark::State& state) {
    EditorSource source;
    source.Title = QStringLiteral("bench");
    source.Picture = Sky();
    EditorViewModel vm(source);
    while (vm.Rendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    vm.SetStampActive(true);
    vm.SetStampRadius(30);
    double worst = 0, total = 0;
    int moves = 0, stroke = 0, over = 0;
    std::vector<double> all;
    for (auto _ : state) {
        const double y = 500 + 40 * (stroke++ % 60);
        vm.StampStart(true, 300, y - 100);
        vm.StampStart(false, 300, y);
        // Dabs every radius / 4 = 7.5 px: one dab per 7.5 px move, 200 of them.
        for (int i = 1; i <= 200; ++i) {
            const double start = ThreadMs();
            vm.StampMove(300 + 7.5 * i, y);
            const double spent = ThreadMs() - start;
            worst = std::max(worst, spent);
            total += spent;
            ++moves;
            over += spent >= 4.0;
            if (spent >= 4.0) std::fprintf(stderr, "move %d: %.2f ms\n", i, spent);
            all.push_back(spent);
            // A pointer event every 4 ms; the render loop hands back in between.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        state.SetIterationTime(total / 1e3);
        vm.StampEnd();
        while (vm.Stroking() || vm.Rendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    state.counters["worst_move_ms"] = worst;
    state.counters["mean_move_ms"] = total / std::max(moves, 1);
    state.counters["moves_over_4ms"] = over;
    std::sort(all.begin(), all.end());
    if (!all.empty()) state.counters["p99_move_ms"] = all[all.size() * 99 / 100];
}
BENCHMARK(BM_StampMove)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
