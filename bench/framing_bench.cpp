// Framed pictures: the full-size framed picture of a 6000 × 4000 picture, composed in bands.
// Reports the peak resident memory of the process next to the time.
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <QGuiApplication>

#include "framing/PictureFrame.h"

namespace {

using namespace orvella::framing;

void FramedPicture(benchmark::State& state)
{
    const int w = 6000;
    const int h = 4000;
    halvora::engine::stacking::StretchedImage picture(std::vector<uint16_t>(static_cast<std::size_t>(w) * h * 3, 21000), w, h, 3);
    const auto d = PictureFrame::DefaultsOf(FrameStyle::Gallery);
    FrameLook look;
    look.Style = FrameStyle::Gallery;
    look.Title = "Whirlpool Galaxy";
    look.Subtitle = "M 51 · 14 hours";
    look.FrameHex = d.FrameHex;
    look.LineHex = d.LineHex;
    look.TextHex = d.TextHex;
    look.SpacedTitle = true;
    for (auto _ : state) {
        auto framed = PictureFrame::Apply(picture, look, {}, {});
        benchmark::DoNotOptimize(framed.Samples.data());
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(FramedPicture)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv); // fonts for the titles
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
