// The annotate tool: one preview redraw at 2400 pixels with every sky-note layer and six object
// close-ups (the composition Redraw runs on the thread pool), reported with its 95th percentile.
#include <algorithm>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <QGuiApplication>

#include "annotate/AnnotateViewModel.h"
#include "catalog/SkyAnnotations.h"

namespace {

using namespace halvora::app::annotate;

// The three inputs of AnnotateViewModel::Compose, kept together so that they can be built once
// outside the timed loops.
struct Scene
{
    QImage Preview;
    std::optional<orvella::framing::SkyNotes> Notes;
    InsetRequest Insets;
};

// Orion's sword on a 6000 × 4000 picture at 1.2″ a pixel, previewed at 2400 × 1600.
Scene MakeScene()
{
    halvora::engine::solve::PlateSolution s;
    s.RaDeg = 83.82;
    s.DecDeg = -5.39;
    s.PixelScaleArcsec = 1.2;
    s.SensorWidth = 6000;
    s.SensorHeight = 4000;
    s.FovWidthDeg = 2;
    // 4000 pixels × 1.2″ / 3600 gives 1.33°, matching the 2° that 6000 pixels span.
    s.FovHeightDeg = 4000 * 1.2 / 3600;
    // The matrix terms are in radians: 1.2″ is about 5.82e-6 rad.
    const double perPixel = 1.2 / 3600 * std::numbers::pi / 180;
    s.CdXX = -perPixel;
    s.CdYY = perPixel;
    auto sky = std::make_shared<const halvora::engine::catalog::SkyAnnotations>(
        halvora::engine::catalog::SkyAnnotations::Build(s));

    Scene scene;
    scene.Preview = QImage(2400, 1600, QImage::Format_RGBA8888);
    // The fixed seed gives the same noise in every run, so timings compare like with like.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(10, 40);
    for (int y = 0; y < 1600; ++y) {
        uchar* row = scene.Preview.scanLine(y);
        for (int x = 0; x < 2400; ++x) {
            const int v = noise(random);
            row[4 * x] = static_cast<uchar>(v);
            row[4 * x + 1] = static_cast<uchar>(v);
            // A slight blue cast; the noise ends at 40, so this reaches 45 at most and cannot
            // wrap.
            row[4 * x + 2] = static_cast<uchar>(v + 5);
            row[4 * x + 3] = 255;
        }
    }
    scene.Preview = scene.Preview.convertToFormat(QImage::Format_ARGB32_Premultiplied); // as the tool keeps it
    orvella::framing::SkyNotes notes;
    notes.Sky = sky;
    // The scale of the preview, not of the sensor: 1.2 × 6000 / 2400 = 3″ per preview pixel.
    notes.ArcsecPerPixel = 1.2 * 6000 / 2400;
    notes.Objects = notes.Stars = notes.Constellations = notes.Grid = notes.Compass = notes.ScaleBar = true;
    notes.Density = 1;
    notes.MarkHex = notes.TextHex = QStringLiteral("F3EEE2");
    notes.SpacedNames = true;
    scene.Notes = notes;

    std::vector<halvora::engine::catalog::DsoMark> marks;
    // Keeps the first six objects whose centre lies inside the picture, in list order. The upper
    // bounds are exclusive, so a centre at X = 6000 is left out.
    for (const auto& m : sky->Objects)
        if (m.X >= 0 && m.X < 6000 && m.Y >= 0 && m.Y < 4000 && marks.size() < 6) marks.push_back(m);
    // Must read marks before the next statement moves them away. With no object in the picture the
    // close-ups are off.
    scene.Insets.On = !marks.empty();
    scene.Insets.Marks = ObjectInsets::InOrder(std::move(marks), scene.Insets.Style.Side);
    scene.Insets.Sky = sky;
    return scene;
}

void Redraw2400(benchmark::State& state)
{
    // Static because each repetition calls this function again; the scene is built on the first
    // call only, before the timed loop.
    static const Scene scene = MakeScene();
    for (auto _ : state) {
        QImage composed = AnnotateViewModel::Compose(scene.Preview, scene.Notes, scene.Insets);
        benchmark::DoNotOptimize(composed.constBits());
    }
    // Shows how much was really drawn, since fewer than six objects may have qualified.
    state.counters["insets"] = static_cast<double>(scene.Insets.Marks.size());
    state.counters["objects"] = static_cast<double>(scene.Notes->Sky->Objects.size());
}
// One iteration per repetition makes each of the 40 samples a single redraw, so the percentile is
// not taken over averages.
BENCHMARK(Redraw2400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(40)
    ->ComputeStatistics("p95",
                        [](const std::vector<double>& v) {
                            std::vector<double> sorted = v;
                            std::sort(sorted.begin(), sorted.end());
                            // Rounds down to an existing sample without interpolating: 0.95 × 39 =
                            // 37.05 picks index 37, the 38th of 40.
                            return sorted[static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size() - 1))];
                        })
    ->ReportAggregatesOnly(true);

// The parts alone: the bare picture, sky notes only, close-ups only.
void ComposeParts(benchmark::State& state)
{
    static const Scene scene = MakeScene();
    // The argument is a bit mask: bit 0 turns the notes on, bit 1 the close-ups. Arg 2 is
    // therefore close-ups without notes.
    const bool notes = state.range(0) & 1;
    const bool insets = state.range(0) & 2;
    // A named const optional gives both branches of the choice below the same type, so the notes
    // are referred to and not copied.
    const std::optional<orvella::framing::SkyNotes> none;
    for (auto _ : state) {
        QImage composed = AnnotateViewModel::Compose(scene.Preview, notes ? scene.Notes : none,
                                                     insets ? scene.Insets : InsetRequest{});
        benchmark::DoNotOptimize(composed.constBits());
    }
}
BENCHMARK(ComposeParts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Reads the platform when constructed, so the variable has to be set first. The final 0 in
    // setenv keeps a platform the caller already chose.
    QGuiApplication app(argc, argv); // fonts for the labels
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
