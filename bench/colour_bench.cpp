// Speed of star colour calibration on a 6000 × 4000 RGB picture with 3000 stars of known colour:
// the whole run (measuring, catalogue fit against a cached cone, applying the gains to new
// layers). Goal: under 1 s on 8 cores. Not run by CTest; compare runs on the same machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "core/AtomicFile.h"
#include "engine/edit/colour/StarColorCalibration.h"

namespace {

using namespace halvora::engine;
using namespace halvora::engine::edit;

constexpr int kWidth = 6000, kHeight = 4000;
constexpr double kArcsec = 1.5;

solve::PlateSolution Solution() {
    HeaderMap header;
    const double cd = kArcsec / 3600;
    for (const auto& [k, v] : std::map<std::string, std::string>{{"CRVAL1", "210.5"},
                                                                 {"CRVAL2", "54.3"},
                                                                 {"CRPIX1", std::to_string((kWidth + 1) / 2.0)},
                                                                 {"CRPIX2", std::to_string((kHeight + 1) / 2.0)},
                                                                 {"CD1_1", std::to_string(-cd)},
                                                                 {"CD1_2", "0"},
                                                                 {"CD2_1", "0"},
                                                                 {"CD2_2", std::to_string(cd)}})
        header.Set(k, v);
    return *solve::PlateSolution::FromFitsHeader(header, kWidth, kHeight);
}

struct Field {
    LayerPtr Sky;
    solve::PlateSolution Plate;
};

// Stars drawn with the model's colours, red and blue off by 1.2 and 0.85; their cone is written
// to a cache folder so the run reads the catalogue from disk.
const Field& Picture() {
    // Built on the first call and kept, so the drawing and the cache file are made once, however
    // often the benchmark function is entered.
    static const Field field = [] {
        Field f;
        f.Plate = Solution();
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 2e-4f);
        std::uniform_real_distribution<double> u(0, 1);
        LayerPlanes planes;
        for (int c = 0; c < 3; ++c) {
            auto plane = std::make_shared<Plane>(size_t(kWidth) * kHeight);
            for (float& v : *plane) v = 0.05f + noise(rng);
            planes.push_back(plane);
        }
        const SpccOptions options;
        std::string reply = "#\nRA_ICRS\tDE_ICRS\tGmag\tBP-RP\tTeff\tE(BP-RP)\ndeg\tdeg\tmag\tmag\tK\tmag\n---\n";
        const solve::Wcs wcs = f.Plate.ToWcs();
        for (int i = 0; i < 3000; ++i) {
            // The 30-pixel margin keeps the 17 × 17 stamp below inside the picture without a
            // bounds check: the smallest x of 30 starts at column 22.
            const double x = 30 + u(rng) * (kWidth - 60), y = 30 + u(rng) * (kHeight - 60);
            // The square root favours faint stars: magnitudes run from 9 to 13, and half of them
            // are fainter than about 11.8.
            const double bpRp = 0.3 + 1.2 * u(rng), mag = 9 + 4 * std::sqrt(u(rng));
            // Five magnitudes are a factor of 100, so a star of magnitude 9 peaks at 0.9 and one
            // of magnitude 13 at about 0.023.
            const double peak = 0.9 * std::pow(10.0, -0.4 * (mag - 9));
            const auto [rg, bg] = SpccCalibration::ExpectedRatios(options, bpRp);
            // Green is the reference. Red is drawn at its expected ratio divided by 1.2, so a red
            // gain of 1.2 brings it back; blue works the same way with 0.85.
            const double colour[3] = {rg / 1.2, 1, bg / 0.85};
            for (int yy = int(y) - 8; yy <= int(y) + 8; ++yy)
                for (int xx = int(x) - 8; xx <= int(x) + 8; ++xx) {
                    const double p = peak * std::exp(-((xx - x) * (xx - x) + (yy - y) * (yy - y)) / (2 * 1.5 * 1.5));
                    for (int c = 0; c < 3; ++c) (*planes[size_t(c)])[size_t(yy) * kWidth + size_t(xx)] += float(p * colour[c]);
                }
            // The other 1200 stars are in the picture but not in the catalogue, so the matching
            // also meets stars that have no entry.
            if (i < 1800) {
                const auto [ra, dec] = wcs.PixelToSky(x, y);
                // The two empty fields at the end stand for Teff and E(BP-RP); the tabs must stay
                // so that each row has the six columns of the heading.
                char line[160];
                std::snprintf(line, sizeof line, "%.8f\t%.8f\t%.4f\t%.4f\t\t\n", ra * 180 / std::numbers::pi,
                              dec * 180 / std::numbers::pi, mag, bpRp);
                reply += line;
            }
        }
        f.Sky = std::make_shared<EditLayer>(planes, kWidth, kHeight, 1600, false);
        GaiaCatalogSettings settings;
        // The process id keeps two runs at the same time out of each other's folder.
        settings.CacheFolder = std::filesystem::temp_directory_path() / ("orvella-colour-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(settings.CacheFolder);
        // std::atexit takes a plain function, so the lambda below cannot capture the path and
        // needs a static. It is constructed before the handler is registered, so it is destroyed
        // only after the handler has run.
        static const std::filesystem::path cacheFolder = settings.CacheFolder;
        std::atexit([] {
            // With an error code, a failed removal does not throw while the process is exiting.
            std::error_code error;
            std::filesystem::remove_all(cacheFolder, error);
        });
        // The folder is set before the cache path is asked for. The path is built from the centre
        // and cone radius of the plate that the benchmark later passes in.
        SpccCalibration::ConfigureGaia(settings);
        core::WriteFileAtomically(
            *SpccCalibration::GetCachePath(f.Plate.RaDeg, f.Plate.DecDeg, SpccCalibration::ConeRadius(f.Plate)), reply);
        return f;
    }();
    return field;
}

// User and system time added up for the whole process, in seconds; only the difference between two
// calls is of use.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// "all_cpu" is the processor time of every thread per run: on a busy machine the wall time
// says little, all_cpu / 8 is the floor on eight free cores.
void BM_CalibrateWithCachedCatalogue(benchmark::State& state) {
    // Fetched before the loop, so drawing the stars and writing the cone are not timed.
    const Field& field = Picture();
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        const auto result = StarColorCalibration::Calibrate(field.Sky, nullptr, 1600, &field.Plate, nullptr, {});
        // If the run used another mode, its time would describe different work, so it is reported
        // as an error.
        if (!result || result->UsedMode != ColorCalibrationMode::Spcc) state.SkipWithError("catalogue fit not used");
        benchmark::DoNotOptimize(result);
        if (result) {
            // Overwritten on each pass, so the report shows the last run's gains, to be held
            // against the planted 1.2 and 0.85.
            state.counters["red"] = result->RedGain;
            state.counters["blue"] = result->BlueGain;
            state.counters["matches"] = result->StarCount;
        }
        cpu += ProcessCpuSeconds() - before;
    }
    state.counters["all_cpu"] = cpu / double(state.iterations());
}
// Wall time decides the number of iterations, because the main thread's processor time would miss
// work done on other threads.
BENCHMARK(BM_CalibrateWithCachedCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
