// The night report: building it, painting its timeline, and guessing target names from paths.
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "base/BatchTargetGuess.h"
#include "measure/SessionRules.h"
#include "reports/ReportPaint.h"
#include "reports/SessionReport.h"
#include "reports/TargetPlan.h"

namespace {

using namespace halvora::app::report;

// Passed to SessionReport::Build as the rule that gives a row its night. It reads the row's result
// without a check, so every row must carry one, as those from Rows do.
std::string NightOf(const ReportRow& row) { return halvora::engine::SessionRules::Night(row.Result->DateObs); }

// Spreads the frames evenly over ten hours from 20:00, whatever their number: 1000 frames start 36
// s apart, 2000 start 18 s apart. All values follow from the index, so every run measures the same
// data.
std::vector<RowPtr> Rows(int count) {
    std::vector<RowPtr> rows;
    const UtcTime first = *SessionReport::ParseTime("2024-03-14T20:00:00");
    const double step = 10.0 * 3600 / count;
    for (int i = 0; i < count; ++i) {
        auto r = std::make_shared<halvora::engine::FrameResult>();
        // The offset is cut to whole seconds, which loses nothing for the counts used here (200,
        // 1000 and 2000 divide 36,000 s evenly).
        const auto at = std::chrono::floor<std::chrono::seconds>(first + std::chrono::seconds(int64_t(i * step)));
        // Date and clock are split at midnight because the night crosses it: of 1000 frames,
        // number 400 falls on 2024-03-15T00:00:00.
        const auto day = std::chrono::floor<std::chrono::days>(at);
        const std::chrono::year_month_day ymd(day);
        const std::chrono::hh_mm_ss clock(at - day);
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()), unsigned(ymd.month()),
                      unsigned(ymd.day()), int(clock.hours().count()), int(clock.minutes().count()),
                      int(clock.seconds().count()));
        r->Path = "/data/M31/M31_" + std::to_string(10000 + i) + ".fits";
        r->DateObs = text;
        // The exposure fills nine tenths of the step, so neighbouring frames never overlap: a 36 s
        // step gives "32.400000".
        r->ExpTime = std::to_string(step * 0.9);
        // Ha takes the first of every three blocks: frames 0 to 19 are Ha, 20 to 59 are L, and 60
        // to 79 are Ha again.
        r->Filter = (i / 20) % 3 ? "L" : "Ha";  // filters change every 20 frames
        r->Verdict = i % 9 == 4 ? "bad" : "good";
        // Set on good frames too. The bad ones (4, 13, 22 and so on) alternate between even and
        // odd, so both reasons occur among them: 4 is Soft, 13 is Clouds.
        r->RejectedFor = i % 2 ? halvora::engine::IssueClass::Clouds : halvora::engine::IssueClass::Soft;
        r->Measured = true;
        // A sawtooth from 2.4 to 2.998 that starts again every 300 frames, so the curve has both
        // slopes and jumps.
        r->MedianFwhm = 2.4 + 0.002 * (i % 300);
        r->PixelScale = 1.5;
        r->Transparency = 0.85 + 0.0005 * (i % 200);
        // The side changes once, halfway through: with 1000 frames, at frame 500, which starts at
        // 01:00.
        r->PierSide = i < count / 2 ? "East" : "West";
        r->Header.Set("SITELAT", "51.5");
        r->Header.Set("SITELONG", "-0.1");
        r->Header.Set("RA", "10.68");
        r->Header.Set("DEC", "41.27");
        r->Header.Set("FOCALLEN", "250");
        r->Header.Set("TELESCOP", "Redcat 51");
        rows.push_back(ReportRow::Of(r));
    }
    return rows;
}

void BM_SessionReportBuild(benchmark::State& state) {
    // The rows are made once, before the loop, so only the building of the report is timed.
    const auto rows = Rows(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(SessionReport::Build("M31", "2024-03-14", rows, NightOf));
}
BENCHMARK(BM_SessionReportBuild)->Arg(2000)->Unit(benchmark::kMillisecond);

// A first paint of the ribbon for a report (the sky layer drawn on its own picture beforehand).
void BM_NightRibbonPaint(benchmark::State& state) {
    const auto rows = Rows(int(state.range(0)));
    const auto report = SessionReport::Build("M31", "2024-03-14", rows, NightOf);
    const QSizeF size(1120, 260);
    QImage sky(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the sky is blended over what is there, so the
    // picture is cleared first.
    sky.fill(Qt::transparent);
    {
        // The inner block ends this painter, and with it all drawing on the sky picture, before
        // the loop reads that picture.
        QPainter painter(&sky);
        NightRibbon::PaintSky(painter, size, *report);
    }
    QImage target(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    std::vector<NightRibbon::HitBox> hits;
    for (auto _ : state) {
        QPainter painter(&target);
        // Frame 10 is passed as the selected one, so the report must hold at least 11 frames. The
        // pointer stays good because the report is not changed during the loop.
        NightRibbon::Paint(painter, size, report.get(), &report->Frames[10], &hits, &sky);
    }
}
BENCHMARK(BM_NightRibbonPaint)->Arg(1000)->Unit(benchmark::kMillisecond);

// What the control does on every later paint (selection, hover, window exposure): its picture of
// the report at this size, then the selected bar's outline.
void BM_NightRibbonRepaint(benchmark::State& state) {
    const auto rows = Rows(int(state.range(0)));
    const auto report = SessionReport::Build("M31", "2024-03-14", rows, NightOf);
    const QSizeF size(1120, 260);
    QImage base(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    std::vector<NightRibbon::HitBox> hits;
    {
        QPainter painter(&base);
        // Painted with no selection, since the loop draws the outline on top. This call also fills
        // the hit boxes that the loop steps through.
        NightRibbon::Paint(painter, size, report.get(), nullptr, &hits);
    }
    QImage target(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    int selected = 0;
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(QPointF(0, 0), base);
        // The index is not checked, so there must be at least 1000 hit boxes; this number and the
        // Arg below belong together. Moving to another bar each time keeps one position from
        // standing for all.
        NightRibbon::PaintSelection(painter, hits[size_t(selected++ % 1000)]);
    }
}
BENCHMARK(BM_NightRibbonRepaint)->Arg(1000)->Unit(benchmark::kMillisecond);

// Times the layer that BM_NightRibbonPaint prepares outside its loop, at the same size and with
// the same 1000 rows, so the two results can be set side by side.
void BM_NightRibbonSkyLayer(benchmark::State& state) {
    const auto rows = Rows(1000);
    const auto report = SessionReport::Build("M31", "2024-03-14", rows, NightOf);
    const QSizeF size(1120, 260);
    QImage sky(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&sky);
        NightRibbon::PaintSky(painter, size, *report);
    }
}
BENCHMARK(BM_NightRibbonSkyLayer)->Unit(benchmark::kMillisecond);

void BM_ObjectOrGuess(benchmark::State& state) {
    std::vector<std::string> paths;
    // These are used as printf formats, so each must hold exactly one integer conversion and no
    // other percent sign. Path 2 ends in img_0002.fits, path 3 in _3C.fits.
    const char* shapes[] = {"/home/u/Astro/M31/2024-10-05/Light_M31_300.0s_Bin1_%04d.fit",
                            "/Volumes/data/North America/Pelican/Panel2/frame_%04d.fits",
                            "/home/u/Pictures/2024-03-05 Rosette/lights/Ha/img_%04d.fits",
                            "/mnt/astro/DWARF_RAW_TELE_M 42_EXP_10_GAIN_80_2024-11-02-21-10-05/M42_10s80_Astro_20241102-211005123_%dC.fits"};
    for (int i = 0; i < int(state.range(0)); ++i) {
        char path[256];
        std::snprintf(path, sizeof path, shapes[i % 4], i);
        paths.emplace_back(path);
    }
    // The same object name goes with every path, so the path is the only input that varies.
    const std::optional<std::string> unknown = "Unknown";
    for (auto _ : state)
        for (const auto& p : paths) benchmark::DoNotOptimize(halvora::app::sync::BatchTargetGuess::ObjectOrGuess(unknown, p));
}
BENCHMARK(BM_ObjectOrGuess)->Arg(10000)->Unit(benchmark::kMillisecond);

// A plan with broadband and narrowband frames: two years of nights; each run an hour later, so the
// memo never answers.
void BM_TargetPlanBuild(benchmark::State& state) {
    auto rows = Rows(200);
    std::vector<RowPtr> planRows(rows.begin(), rows.end());
    // This is 08:00 on the morning after, about two hours past the last of the 200 frames, which
    // starts at 05:57.
    auto now = halvora::engine::SkyTime(std::chrono::sys_days(std::chrono::year(2024) / 3 / 15) + std::chrono::hours(8));
    // A frame without a filter counts as broadband. Of the 200 rows, blocks 0, 3, 6 and 9 are Ha,
    // which makes 80 narrowband frames and 120 broadband ones.
    const auto narrow = [](const ReportRow& row) { return row.Result->Filter.value_or("") == "Ha"; };
    for (auto _ : state) {
        benchmark::DoNotOptimize(TargetPlan::Build("M31", planRows, narrow, now));
        now += std::chrono::hours(1);
    }
}
BENCHMARK(BM_TargetPlanBuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Made only after the platform variable is set, because the plugin is chosen during
    // construction. The 0 in that call keeps a value the caller has set.
    QGuiApplication app(argc, argv);  // fonts for the painted labels
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
