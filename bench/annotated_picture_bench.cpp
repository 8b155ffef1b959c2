// The picture on screen exported with its annotations (Save picture…, Copy picture): a 6000 × 4000
// picture under a heavy sky (40 outlined objects, 300 named stars, 2,000 detected stars, every
// figure and grid line of a wide field) rendered at full size with the signature; and a 108 MP
// picture (12,728 × 8,485), with the process's peak memory as a counter. NO_DETECTED, NO_HORIZON or
// NO_MARKS in the environment leave that part out, to see where the time goes.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include <QGuiApplication>
#include <QImage>

#include "catalog/SkyAnnotations.h"
#include "solve/PlateSolution.h"
#include "views/PictureSaving.h"

namespace {

using namespace halvora;

std::shared_ptr<const engine::catalog::SkyAnnotations> Scene(int w, int h) {
    engine::solve::PlateSolution s;
    s.RaDeg = 83.8;
    s.DecDeg = 2;
    s.SensorWidth = w;
    s.SensorHeight = h;
    const double arcsec = 20.0 * 3600 / w;  // 20° across
    s.PixelScaleArcsec = arcsec;
    s.FovWidthDeg = w * arcsec / 3600.0;
    s.FovHeightDeg = h * arcsec / 3600.0;
    const double scale = arcsec / 3600.0 * std::numbers::pi / 180;
    s.CdXX = -scale;
    s.CdYY = scale;
    auto a = std::make_shared<engine::catalog::SkyAnnotations>(engine::catalog::SkyAnnotations::Build(s));
    std::mt19937 random(1054);
    std::uniform_real_distribution<double> x(0, w), y(0, h);
    a->Objects.clear();
    for (int i = 0; i < 40; ++i) {
        engine::catalog::DsoMark o;
        o.Label = "NGC " + std::to_string(1000 + i) + " Example Nebula";
        o.Detail = "EmN";
        o.X = x(random);
        o.Y = y(random);
        o.SizePx = 80 + 3 * i;
        for (int k = 0; k < 48; ++k) {
            const double t = 2 * std::numbers::pi * k / 48;
            o.Outline.push_back({o.X + o.SizePx / 2 * std::cos(t), o.Y + o.SizePx / 3 * std::sin(t)});
        }
        a->Objects.push_back(o);
    }
    a->Stars.clear();
    for (int i = 0; i < 300; ++i) a->Stars.push_back({"HD " + std::to_string(30000 + i), x(random), y(random), 5});
    a->Detected.clear();
    for (int i = 0; i < 2000; ++i) a->Detected.push_back({x(random), y(random)});
    return a;
}

void Export(benchmark::State& state, int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(QColor(30, 32, 36));
    app::views::SkyOverlayState layer;
    layer.Annotations = Scene(w, h);
    layer.ShowDetected = !qEnvironmentVariableIsSet("NO_DETECTED");
    layer.HorizonOn = !qEnvironmentVariableIsSet("NO_HORIZON");
    if (qEnvironmentVariableIsSet("NO_MARKS")) layer.Annotations = std::make_shared<engine::catalog::SkyAnnotations>();
    for (auto _ : state) {
        const QImage out = app::views::RenderAnnotated(picture, layer);
        benchmark::DoNotOptimize(out.constBits());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["megapixels"] = double(w) * h / 1e6;
}

}  // namespace

BENCHMARK_CAPTURE(Export, picture_6000x4000, 6000, 4000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Export, picture_108MP, 12728, 8485)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
