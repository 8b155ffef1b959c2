// The sky overlay's full repaint at 2560 × 1440 (hover and pan repaint it): 40 objects with
// outlines, 300 named stars, every constellation figure of a wide field, the grid, 2,000 detected
// stars and the hover card; with boxed labels (the default look) and with outlined labels. Pan and
// hover repaints reuse the kept pictures of labels and picture-fixed marks; the first paint of a
// sky makes them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "catalog/SkyAnnotations.h"
#include "solve/PlateSolution.h"
#include "views/SkyOverlay.h"

namespace {

using namespace halvora;

std::shared_ptr<const engine::catalog::SkyAnnotations> Scene() {
    // A 20° × 11° field through Orion at 28″ per pixel, so the figures and the grid are many.
    engine::solve::PlateSolution s;
    s.RaDeg = 83.8;
    s.DecDeg = 2;
    s.SensorWidth = 2560;
    s.SensorHeight = 1440;
    s.PixelScaleArcsec = 28;
    s.FovWidthDeg = 2560 * 28 / 3600.0;
    s.FovHeightDeg = 1440 * 28 / 3600.0;
    const double scale = 28 / 3600.0 * std::numbers::pi / 180;
    s.CdXX = -scale;
    s.CdYY = scale;
    auto a = std::make_shared<engine::catalog::SkyAnnotations>(engine::catalog::SkyAnnotations::Build(s));
    std::mt19937 random(1054);
    std::uniform_real_distribution<double> x(0, 2560), y(0, 1440);
    a->Objects.clear();
    const char* kinds[] = {"G", "EmN", "PN", "OCl", "DrkN"};
    for (int i = 0; i < 40; ++i) {
        engine::catalog::DsoMark o;
        o.Label = "NGC " + std::to_string(1000 + i) + " Example Nebula";
        o.Detail = kinds[i % 5];
        o.X = x(random);
        o.Y = y(random);
        o.SizePx = 30 + i;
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

app::views::SkyOverlayState Full(double labelBackground) {
    app::views::SkyOverlayState st;
    st.Annotations = Scene();
    st.Look = app::views::SkyLook::From(std::nullopt, std::nullopt, 1, labelBackground);
    st.ShowDetected = true;
    st.BitmapWidth = st.Width = 2560;
    st.BitmapHeight = st.Height = 1440;
    st.Hover = QPointF(1280, 720);
    return st;
}

void Count(benchmark::State& state, const app::views::SkyOverlayState& st, size_t placed) {
    state.counters["labels"] = static_cast<double>(placed);
    state.counters["figures"] = static_cast<double>(st.Annotations->Constellations.size());
    state.counters["grid"] = static_cast<double>(st.Annotations->Grid.size());
}

// A pan by whole pixels, one step per repaint: each paint places and draws every label again.
void PanRepaint(benchmark::State& state, double labelBackground) {
    app::views::SkyOverlayState st = Full(labelBackground);
    QImage image(2560, 1440, QImage::Format_ARGB32_Premultiplied);
    size_t placed = 0;
    int step = 0;
    for (auto _ : state) {
        st.OffsetX = (step++ % 2) ? 1 : 0;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        placed = app::views::PaintSkyOverlay(painter, st).Placed.size();
        benchmark::DoNotOptimize(image.constBits());
    }
    Count(state, st, placed);
}

// A zoom step, one per repaint: the picture-fixed marks are drawn again, the labels' pictures kept.
void ZoomRepaint(benchmark::State& state) {
    app::views::SkyOverlayState st = Full(0.6);
    QImage image(2560, 1440, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        st.Zoom = (step++ % 2) ? 0.999 : 1;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        benchmark::DoNotOptimize(app::views::PaintSkyOverlay(painter, st).Placed.size());
    }
}

// The first paint of a new sky: nothing kept from before.
void FirstPaint(benchmark::State& state, double labelBackground) {
    app::views::SkyOverlayState st = Full(labelBackground);
    QImage image(2560, 1440, QImage::Format_ARGB32_Premultiplied);
    size_t placed = 0;
    for (auto _ : state) {
        app::views::ClearSkyOverlayCaches();
        image.fill(Qt::transparent);
        QPainter painter(&image);
        placed = app::views::PaintSkyOverlay(painter, st).Placed.size();
        benchmark::DoNotOptimize(image.constBits());
    }
    Count(state, st, placed);
}

// The overlay item under a moving pointer: its marks come from the last paint.
void HoverRepaint(benchmark::State& state) {
    app::views::SkyOverlay overlay;
    const app::views::SkyOverlayState st = Full(0.6);
    overlay.setSize(QSizeF(2560, 1440));
    overlay.SetAnnotations(st.Annotations);
    overlay.SetShowDetected(true);
    overlay.SetBitmap(2560, 1440);
    QImage image(2560, 1440, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        overlay.SetHover(std::optional<QPointF>(QPointF(1000 + (step++ % 200), 700)));
        image.fill(Qt::transparent);
        QPainter painter(&image);
        overlay.paint(&painter);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PanRepaintBoxedLabels(benchmark::State& state) { PanRepaint(state, 0.6); }
void BM_PanRepaintOutlinedLabels(benchmark::State& state) { PanRepaint(state, 0.2); }
void BM_FirstPaintBoxedLabels(benchmark::State& state) { FirstPaint(state, 0.6); }
void BM_FirstPaintOutlinedLabels(benchmark::State& state) { FirstPaint(state, 0.2); }
void BM_HoverRepaint(benchmark::State& state) { HoverRepaint(state); }
void BM_ZoomRepaint(benchmark::State& state) { ZoomRepaint(state); }
BENCHMARK(BM_PanRepaintBoxedLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanRepaintOutlinedLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaintBoxedLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaintOutlinedLabels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
