// Outside-program runs: the exchange around an rc-astro run of a large colour picture (writing
// in.fits, the stand-in copying it, reading out.fits back, sky levels), and the bare cost of
// starting and reaping a program.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/ChildProcess.h"
#include "core/Identifier.h"
#include "core/RunFolder.h"
#include "engine/edit/tools/RcAstro.h"

namespace {

namespace fs = std::filesystem;
using namespace halvora::engine;

// Removed when the program ends.
struct BenchFolder {
    fs::path Path;
    ~BenchFolder() {
        std::error_code ec;
        // The overload with an error code does not throw; an exception leaving this destructor
        // would end the program.
        fs::remove_all(Path, ec);
    }
};

fs::path Folder() {
    static const BenchFolder folder{[] {
        const fs::path f = fs::temp_directory_path() / ("orvella outside bench " + core::NewId12());
        fs::create_directories(f / "tmp");
        // For `rc-astro bxt IN -o OUT`, `$2` is the input and `$4` the output. The stream is a
        // temporary, closed at the end of the statement, so the script is complete before anything
        // starts it.
        std::ofstream(f / "rc-astro") << "#!/bin/sh\n# rc-astro TOOL IN -o OUT ...: hands the picture back as it is\ncp \"$2\" \"$4\"\n";
        std::ofstream(f / "noop") << "#!/bin/sh\nexit 0\n";
        // Newly written files are not executable, and starting them would fail.
        for (const char* name : {"rc-astro", "noop"}) fs::permissions(f / name, fs::perms::owner_all);
        core::TemporaryRoot::Set(f / "tmp");
        return f;
    }()};
    return folder.Path;
}

void RcAstroRoundTrip(benchmark::State& state) {
    const int w = 6000, h = 4000;
    edit::PlaneSet planes(3, std::vector<float>(size_t(w) * size_t(h)));
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    for (int p = 0; p < 3; ++p)
        for (size_t k = 0; k < planes[p].size(); ++k) planes[p][k] = 0.05f + 0.01f * float(p) + noise(random);
    // Runs before the first round trip, and its call of `Folder()` also puts the temporary root in
    // place.
    edit::RcAstro::SetChosenPath((Folder() / "rc-astro").string());
    for (auto _ : state) {
        auto result = edit::RcAstro::RunAsync("bxt", planes, w, h, {}, false, {}, {});
        benchmark::DoNotOptimize(result.Planes.data());
    }
}
BENCHMARK(RcAstroRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void SpawnToExit(benchmark::State& state) {
    // The program is a shell script, so the measured time includes the start of `sh`.
    const fs::path program = Folder() / "noop";
    for (auto _ : state) {
        const auto outcome = core::ChildProcess::Run({program, {}, {}, std::nullopt}, {});
        if (outcome.ExitCode != 0) state.SkipWithError("the no-op stand-in failed");
    }
}
BENCHMARK(SpawnToExit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
