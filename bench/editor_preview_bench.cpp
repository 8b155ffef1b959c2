// The picture editor's preview on the real pipeline: a 6000 × 4000 colour picture with a stars
// layer. A brightness change goes from the setter to the new preview on screen (histograms and
// bitmap included); the UI thread's share of that is its own CPU time over the same round; and
// the edit canvas paints a 1920 × 1080 view with the software painter.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

#include "app/edit/EditCanvas.h"
#include "app/edit/EditorViewModel.h"

namespace {

using halvora::app::EditCanvas;
using halvora::app::EditorSource;
using halvora::app::EditorViewModel;
using halvora::app::LinearPicture;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A sky with a gradient and noise (or, for the stars layer, a few thousand round stars on black).
LinearPicture Picture(bool stars) {
    LinearPicture picture{{}, kWidth, kHeight};
    std::mt19937 random(stars ? 11 : 5);
    std::normal_distribution<float> noise(0, 0.003f);
    std::uniform_real_distribution<double> where(8, kWidth - 8);
    for (int p = 0; p < 3; ++p) {
        auto plane = std::make_shared<halvora::engine::edit::Plane>(size_t(kWidth) * kHeight, 0.0f);
        if (!stars)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    (*plane)[size_t(y) * kWidth + x] = 0.04f + 1e-6f * float(x + y * (p + 1)) + noise(random);
        picture.Planes.push_back(plane);
    }
    if (stars) {
        for (int s = 0; s < 4000; ++s) {
            const double cx = where(random), cy = where(random) * kHeight / kWidth;
            const double peak = 0.05 + 0.9 * std::pow(double(s % 97) / 97, 3);
            for (int dy = -6; dy <= 6; ++dy)
                for (int dx = -6; dx <= 6; ++dx) {
                    const int x = int(cx) + dx, y = int(cy) + dy;
                    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
                    const float v = float(peak * std::exp(-(dx * dx + dy * dy) / 4.0));
                    for (auto& plane : picture.Planes) (*plane)[size_t(y) * kWidth + x] += v;
                }
        }
    }
    return picture;
}

EditorViewModel& Editor() {
    static std::unique_ptr<EditorViewModel> vm = [] {
        EditorSource source;
        source.Title = QStringLiteral("Bench");
        source.FileStem = QStringLiteral("Bench");
        source.Picture = Picture(false);
        source.Stars = Picture(true);
        auto editor = std::make_unique<EditorViewModel>(source);
        // The first render also fits both layers.
        while (editor->Rendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (editor->Preview().IsNull()) {
            std::fprintf(stderr, "No preview: %s\n", qPrintable(editor->Status()));
            std::exit(1);
        }
        return editor;
    }();
    return *vm;
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// One brightness change, from the setter to the new preview; reports the UI thread's CPU time.
void ChangeBrightness(EditorViewModel& vm, double& uiSeconds) {
    // Every call a value the look does not have yet (benchmark runs start over several times).
    static int step = 0;
    ++step;
    QEventLoop loop;
    const auto connection = QObject::connect(&vm, &EditorViewModel::PreviewChanged, &loop, &QEventLoop::quit);
    const auto failed = QObject::connect(&vm, &EditorViewModel::StatusChanged, &loop, &QEventLoop::quit);
    const double ui0 = ThreadSeconds();
    vm.SetBrightness(step % 2 ? 0.16 : 0.14);
    loop.exec();
    uiSeconds = ThreadSeconds() - ui0;
    QObject::disconnect(connection);
    QObject::disconnect(failed);
    if (vm.StatusIsError()) {
        std::fprintf(stderr, "%s\n", qPrintable(vm.Status()));
        std::exit(1);
    }
}

void BM_BrightnessToPreview(benchmark::State& state) {
    EditorViewModel& vm = Editor();
    int step = 0;
    double ui = 0, uiTotal = 0;
    for (auto _ : state) {
        ChangeBrightness(vm, ui);
        ++step;
        uiTotal += ui;
        state.PauseTiming();
        while (vm.Rendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        state.ResumeTiming();
    }
    state.counters["ui_ms"] = benchmark::Counter(uiTotal * 1000 / double(step));
}
BENCHMARK(BM_BrightnessToPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The UI thread's own work per change: the setter (look copy, history merge, notifications) and
// the hand-over of the finished render (histogram, bitmap, notifications), as manual time.
void BM_BrightnessUiThread(benchmark::State& state) {
    EditorViewModel& vm = Editor();
    for (auto _ : state) {
        double ui = 0;
        ChangeBrightness(vm, ui);
        state.SetIterationTime(ui);
        while (vm.Rendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}
BENCHMARK(BM_BrightnessUiThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_CanvasPaint(benchmark::State& state) {
    EditorViewModel& vm = Editor();
    EditCanvas canvas;
    canvas.setSize(QSizeF(1920, 1080));
    canvas.SetPreview(vm.Preview().Image());
    canvas.SetImageWidth(kWidth);
    canvas.SetImageHeight(kHeight);
    if (state.range(0) == 1) {
        canvas.SetIsCropping(true);
        canvas.SetCropSelection(QRectF(800, 600, 4000, 2600));
        canvas.SetCropRotation(3.5);
    }
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        canvas.paint(&painter);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_CanvasPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
