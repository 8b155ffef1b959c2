// Scan cache throughput: rows per second through Put and the background writer, and the latency
// of TryGet on a database of 100,000 frames; also the listing of a 10,000-file tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Identifier.h"
#include "stores/FrameFiles.h"
#include "stores/ScanCache.h"

namespace {

namespace fs = std::filesystem;
using halvora::app::FrameFiles;
using halvora::app::ScanCache;
using halvora::engine::FrameResult;

// A folder of its own for each instance, named with a new id so that runs do not meet in the same
// place.
struct Scratch {
    fs::path root = fs::temp_directory_path() / ("orvella-bench-" + halvora::engine::core::NewId12());
    Scratch() { fs::create_directories(root); }
    ~Scratch() {
        std::error_code ec;
        // The error code overload is used because an exception leaving a destructor would end the
        // program; a folder that cannot be removed is left behind.
        fs::remove_all(root, ec);
    }
};

std::vector<std::string> MakeFiles(const fs::path& folder, int count) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const fs::path dir = folder / ("n" + std::to_string(i / 1000));
        // Each folder is made when its first file is due, so the loop has to count upwards from 0.
        // File 2345 becomes n2/L_2345.fits.
        if (i % 1000 == 0) fs::create_directories(dir);
        paths.push_back((dir / ("L_" + std::to_string(i) + ".fits")).string());
        if (FILE* f = std::fopen(paths.back().c_str(), "w")) std::fclose(f);
    }
    return paths;
}

// Carries as many stars as NStars states, so a row has the bulk of a real one. Path stays empty,
// and callers set it before each Put.
FrameResult Typical() {
    FrameResult r;
    r.Measured = true;
    r.NStars = 400;
    r.MedianFwhm = 2.75;
    r.Width = 3000;
    r.Height = 2000;
    r.Instrument = "ASI2600MM";
    r.Object = "M 31";
    r.ImageType = "Light";
    for (int i = 0; i < 400; ++i) {
        halvora::engine::Star s;
        s.X = i;
        s.Y = i * 0.5;
        s.Flux = 1000 + i;
        r.Stars.push_back(s);
    }
    r.Header.Set("EXPTIME", "300");
    return r;
}

void BM_PutRows(benchmark::State& state) {
    Scratch scratch;
    const int rows = static_cast<int>(state.range(0));
    const auto paths = MakeFiles(scratch.root / "frames", rows);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every iteration opens a new database, so each Put adds a row and never replaces one from
        // an earlier round.
        auto cache = ScanCache::TryOpen(scratch.root / ("scans" + std::to_string(round++) + ".db"));
        FrameResult r = Typical();
        state.ResumeTiming();
        for (const std::string& p : paths) {
            // One result is reused and only its path changes, which keeps the building of 400
            // stars out of the measured time.
            r.Path = p;
            cache->Put(r, false);
        }
        // Put leaves the writing to a background thread, so without this wait the loop would time
        // little more than the queueing.
        cache->Flush();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PutRows)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TryGetAt100k(benchmark::State& state) {
    // The library calls this function several times while it settles on an iteration count, and
    // the statics spare it from refilling 100,000 rows each time. They are destroyed in reverse
    // order, so the cache goes before its folder is removed.
    static Scratch scratch;
    static std::vector<std::string> paths;
    static std::unique_ptr<ScanCache> cache;
    if (!cache) {
        paths = MakeFiles(scratch.root / "frames", 100000);
        cache = ScanCache::TryOpen(scratch.root / "scans.db");
        FrameResult r = Typical();
        for (const std::string& p : paths) {
            r.Path = p;
            cache->Put(r, false);
        }
        cache->Flush();
    }
    size_t i = 0;
    for (auto _ : state) {
        auto r = cache->TryGet(paths[i % paths.size()], true, false, std::nullopt);
        benchmark::DoNotOptimize(r);
        // The step shares no factor with 100,000, so every path is read once before one repeats,
        // and neighbouring reads lie far apart: 0, 7919, 15838, and after 95028 comes 2947.
        i += 7919;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TryGetAt100k)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(4);

void BM_ListTenThousandFiles(benchmark::State& state) {
    Scratch scratch;
    // Makes ten folders of 1000 empty files. The returned paths are not needed, since the listing
    // has to find the files itself.
    MakeFiles(scratch.root / "tree", 10000);
    for (auto _ : state) {
        auto files = FrameFiles::List({(scratch.root / "tree").string()}, true);
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_ListTenThousandFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
