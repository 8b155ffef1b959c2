// The build-up panel's drawings: the noise curve of a 5,000-frame stack painted at 400×160 (goal:
// under 4 ms) and the rejection tint over a 6000×4000 crop (goal: 100 Mpix/s or more, one core).
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "app/stacking/NoiseCurve.h"
#include "app/stacking/RejectionOverlay.h"

namespace {

using halvora::app::views::BuildUpPoint;
using halvora::app::views::NoiseCurve;
using halvora::app::views::RejectionOverlay;

void BM_NoiseCurveOf5000Points(benchmark::State& state) {
    std::vector<BuildUpPoint> points;
    for (int i = 1; i <= 5000; ++i) {
        BuildUpPoint p;
        // Noise falls with the square root of the frame count: 40 at one frame, 4 at 100, about
        // 0.57 at 5,000.
        p.Ideal = 40.0 / std::sqrt(double(i));
        // The factor swings between 1.02 and 1.08, so the measured curve stays above the ideal
        // one.
        p.Measured = p.Ideal * (1.05 + 0.03 * std::sin(i * 0.1));
        p.Channels = std::vector<double>{p.Measured * 1.1, p.Measured, p.Measured * 0.9};
        points.push_back(p);
    }
    points.back().Final = true;
    QImage image(400, 160, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Cleared on each pass, or antialiased strokes would pile up on the last drawing; the
        // clear is part of the measured time.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        NoiseCurve::Paint(painter, points, 2500, 400, 160);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_NoiseCurveOf5000Points)->Unit(benchmark::kMillisecond);

// A crop of 6000×4000 with about one pixel in twenty rejected, most of them in clumps.
void BM_RejectionTintOfACrop(benchmark::State& state) {
    constexpr int W = 6000, H = 4000;
    std::vector<uint8_t> map(size_t(W) * H, 0);
    std::mt19937 random(7);
    for (size_t i = 0; i < map.size(); ++i) map[i] = random() % 20 == 0;
    halvora::engine::stacking::BuildUpRejection rejection;
    rejection.CropWidth = W;
    rejection.CropHeight = H;
    rejection.CropMap = map;
    // Worked out once before the loop, so only the tinting itself is timed.
    const std::vector<uint8_t> significant = RejectionOverlay::Significant(rejection).CropMap;
    // Four bytes a pixel, 96 MB in all; reused by each pass so that refilling it does not count.
    std::vector<uint8_t> pixels(size_t(W) * H * 4, 90);
    for (auto _ : state) {
        RejectionOverlay::Crop(pixels, map, &significant);
        benchmark::DoNotOptimize(pixels.data());
    }
    // Counts pixels, so the reported items per second compare directly with the goal; 100 Mpix/s
    // means 240 ms a pass. The 64-bit cast comes first because 90 passes of 24 million would
    // overflow an int.
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_RejectionTintOfACrop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Replaces any platform set in the environment, and must come before the application is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
