// The rows' picture loader: the work of one 6000 × 4000 16-bit frame read from the page cache
// (220-pixel thumbnail and a 300-star profile) on one core, the UI-thread side of a hand-over in a
// table of 3,000 rows, and the memory of the held pictures (600 thumbnails, 3,000 profiles).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QGuiApplication>
#include <tbb/global_control.h>

#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "screening/FrameImages.h"
#include "screening/FrameRowsModel.h"

namespace fs = std::filesystem;
using halvora::app::FrameImages;
using halvora::app::FrameRow;

namespace {

// Measures the picture loader on one real, analysed frame and the table's hand-over on rows with
// made-up results. BigRow generates the frame file if it is not there yet, then reads and analyses
// it once per process; the load and memory benchmarks share the row it returns. The hand-over
// needs neither the file nor the loader, as it passes the same two blank images to every row.
std::shared_ptr<FrameRow> BigRow() {
    static const std::shared_ptr<FrameRow> row = [] {
        const fs::path stem = fs::temp_directory_path() / "orvella-frame-images-bench";
        const fs::path file = stem.string() + ".fits";
        if (!fs::exists(file)) {
            // ORVELLA_SOURCE_DIR has to be a string literal, as it is joined with its neighbours
            // at compile time. The script gets the stem without an extension, and the code then
            // expects its output at stem + ".fits".
            const std::string command = "PYENV_VERSION=system python3 " ORVELLA_SOURCE_DIR
                                        "/tests/fixtures/starfield.py --out '" + stem.string() +
                                        "' --width 6000 --height 4000 --stars 600 --separation 40 > /dev/null";
            if (std::system(command.c_str()) != 0) std::abort();
        }
        const auto image = halvora::engine::FitsReader::Read(file);
        return std::make_shared<FrameRow>(std::make_shared<halvora::engine::FrameResult>(
            halvora::engine::FrameAnalyzer::Analyze(image, file.string(), nullptr)));
    }();
    return row;
}

void BM_LoadOneFrameOnOneCore(benchmark::State& state) {
    // Holds TBB to one thread for as long as this object lives, so it must stay in scope for the
    // whole loop.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    FrameImages images(4);
    const auto row = BigRow();
    int profiles = 0;
    for (auto _ : state) {
        const auto made = images.Load(row, std::nullopt, false);
        // Counts the rounds that yielded a profile. With five rounds, anything below 5 means that
        // part of the work was missing from the time.
        profiles += !made.Profile.isNull();
        benchmark::DoNotOptimize(made.Thumbnail.constBits());
    }
    state.counters["stars"] = double(row->Result().Stars.size());
    state.counters["profiles"] = profiles;
    // Speed-ups must not change a pixel: ORVELLA_BENCH_DUMP names a file for the pictures, to
    // compare between builds.
    if (const char* dump = std::getenv("ORVELLA_BENCH_DUMP")) {
        // Loaded again after the loop, so the dump adds nothing to the measured time. A value of
        // "x" gives x.thumb.png, x.profile.png and x.detail.png.
        const auto made = images.Load(row, std::nullopt, false);
        const auto detail = images.Load(row, std::nullopt, true);
        made.Thumbnail.save(QString::fromUtf8(dump) + QStringLiteral(".thumb.png"));
        made.Profile.save(QString::fromUtf8(dump) + QStringLiteral(".profile.png"));
        detail.Thumbnail.save(QString::fromUtf8(dump) + QStringLiteral(".detail.png"));
    }
}
BENCHMARK(BM_LoadOneFrameOnOneCore)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the UI thread does when a row's pictures arrive: store them and tell the table.
void BM_HandOverInATableOf3000Rows(benchmark::State& state) {
    halvora::app::FrameRowsModel model;
    std::vector<std::shared_ptr<FrameRow>> rows;
    for (int i = 0; i < 3000; ++i) {
        auto result = std::make_shared<halvora::engine::FrameResult>();
        // Each row gets its own path; the rest of the result keeps its defaults.
        result->Path = "/night/frame_" + std::to_string(i) + ".fits";
        rows.push_back(std::make_shared<FrameRow>(result));
    }
    model.ReplaceAll(rows);
    // 220 × 147 is the shape of a 6000 × 4000 frame at that width: 220 · 4000 / 6000 = 146.7.
    const QImage thumbnail(220, 147, QImage::Format_RGB32), profile(105, 105, QImage::Format_RGB32);
    size_t i = 0;
    for (auto _ : state) {
        // 7919 shares no factor with 3000, so the steps jump about the table (rows 0, 1919, 838,
        // …) and reach every row once before one repeats.
        const auto& row = rows[(i++ * 7919) % rows.size()];
        row->SetImages(thumbnail, profile, true);
        model.ImagesChanged(row.get());
    }
}
BENCHMARK(BM_HandOverInATableOf3000Rows)->Unit(benchmark::kMicrosecond);

void BM_HeldPicturesMemory(benchmark::State& state) {
    const auto row = BigRow();
    FrameImages images(4);
    const auto made = images.Load(row, std::nullopt, false);
    double bytes = 0;
    for (auto _ : state) {
        std::vector<QImage> held;
        held.reserve(3600);
        // copy() gives each entry its own pixels; a plain QImage copy would share them and hold
        // next to no memory.
        for (int i = 0; i < FrameImages::kHeldThumbnails; ++i) held.push_back(made.Thumbnail.copy());
        for (int i = 0; i < FrameImages::kHeldProfiles; ++i) held.push_back(made.Profile.copy());
        // Reset each round, so the counter shows one set of pictures however many rounds run.
        bytes = 0;
        for (const QImage& image : held) bytes += double(image.sizeInBytes());
    }
    state.counters["held_MB"] = bytes / 1e6;
    // Packs both sides into one number: 220 × 147 reads as 220147.
    state.counters["thumbnail_px"] = made.Thumbnail.width() * 1000.0 + made.Thumbnail.height();
}
BENCHMARK(BM_HeldPicturesMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
