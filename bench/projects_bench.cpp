// Speed of saved work: listing 200 project folders, writing a 24-megapixel JPEG, and JPEG XL with
// and without libjxl's thread runner.
// Not run by CTest; compare runs on the same machine.
//   projects_bench fixtures N   writes N fixture projects into the projects folder of the current
//                               HOME / XDG_DOCUMENTS_DIR with the program's own writers, and exits.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "base/SyncPaths.h"
#include "export/JxlNative.h"
#include "export/StackImageWriter.h"
#include "projects/ProjectStore.h"
#include "support/ProjectFixtures.h"

namespace {

namespace fs = std::filesystem;
using halvora::app::JxlApi;
using halvora::app::JxlLoader;
using halvora::app::JxlNative;
using halvora::app::ProjectStore;
using halvora::app::StackImageWriter;
using halvora::engine::stacking::StretchedImage;

// A smooth sky with noise and a few bright stars: compresses like a finished astro picture.
StretchedImage Picture(int width, int height, int channels) {
    std::vector<uint16_t> s(size_t(width) * size_t(height) * size_t(channels));
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 600);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                double v = 9000 + 4000.0 * x / width + 3000.0 * y / height + 1500 * c + noise(rng);
                // Lights about one pixel in 9,973, some 2,400 in a 24-megapixel picture. The test
                // leaves out `c`, so a star is bright in all channels and comes out white.
                if ((x * 7919 + y * 104729) % 9973 == 0) v = 60000;
                // Samples are interleaved by channel: at width 6000 with three channels, x = 2, y
                // = 1, c = 1 lands at (6000 + 2) × 3 + 1 = 18007. The clamp comes before the cast
                // because converting a double outside the 16-bit range is undefined.
                s[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)] =
                    uint16_t(std::clamp(v, 0.0, 65535.0));
            }
    return StretchedImage(std::move(s), width, height, channels);
}

// A throwaway home with `count` fixture projects, deleted with the object. It changes the
// environment of the whole process, so it must exist before the store is asked for its list.
class ProjectRoot {
public:
    explicit ProjectRoot(int count) {
        std::string pattern = (fs::temp_directory_path() / "orvella-projects-bench-XXXXXX").string();
        // `mkdtemp` writes the final name over the X's in place, so `pattern` is read only
        // afterwards. On failure the program stops, since going on would write the fixtures under
        // a folder that was never made.
        if (!::mkdtemp(pattern.data())) std::abort();
        base_ = pattern;
        ::setenv("HOME", base_.c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (base_ / "docs").c_str(), 1);
        // The variables above are set before this loop, so the fixtures land in the temporary
        // home. Inputs cycle through 0 to 2 and minutes through 0 to 59: project 125 gets 2 inputs
        // and minute 5.
        for (int i = 0; i < count; ++i)
            orvella::testsupport::WriteFixtureProject(
                {.Name = "Target " + std::to_string(i), .Inputs = i % 3, .Minute = i % 60});
    }
    ~ProjectRoot() {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

private:
    fs::path base_;
};

void BM_ProjectStoreList200(benchmark::State& state) {
    ProjectRoot root(200);
    for (auto _ : state) {
        auto list = ProjectStore::List();
        // Catches a listing that is fast only because it missed projects.
        if (list.size() != 200) state.SkipWithError("not every project was listed");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ProjectStoreList200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Jpeg24Megapixels(benchmark::State& state) {
    const StretchedImage picture = Picture(6000, 4000, 3);
    // The process id keeps two runs at the same time from writing the same file. Every iteration
    // overwrites it, and its size is read before it is removed.
    const fs::path file = fs::temp_directory_path() / ("orvella-bench-" + std::to_string(::getpid()) + ".jpg");
    for (auto _ : state) StackImageWriter::WriteJpeg(picture, file);
    state.counters["bytes"] = double(fs::file_size(file));
    fs::remove(file);
}
BENCHMARK(BM_Jpeg24Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime();

// JPEG XL of a 4-megapixel colour picture: range(0) 1 with the thread runner, 0 without.
void BM_Jxl4Megapixels(benchmark::State& state) {
    JxlLoader loader = JxlLoader::System();
    if (!state.range(0)) {
        // The original function is copied first and captured by value. Were the wrapper to call
        // `loader.Open` itself, it would call itself without end. It answers null for the thread
        // library alone and passes other names on.
        auto open = loader.Open;
        loader.Open = [open](const std::string& name) -> void* {
            return name.find("jxl_threads") != std::string::npos ? nullptr : open(name);
        };
    }
    const auto api = JxlNative::Load(loader);
    if (!api) {
        state.SkipWithError("no libjxl on this system");
        return;
    }
    // 2448 × 1632 is 3,995,136 pixels. The picture is made only once the library has loaded, so a
    // skipped run does not pay for it.
    const StretchedImage picture = Picture(2448, 1632, 3);
    size_t bytes = 0;
    for (auto _ : state)
        bytes = JxlNative::EncodeWith(&*api, picture.Samples, picture.Width, picture.Height, 3, 0.1f).size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_Jxl4Megapixels)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    // Handled before the benchmark library sees the arguments, so this mode runs no benchmark.
    if (argc == 3 && std::strcmp(argv[1], "fixtures") == 0) {
        halvora::app::SyncPaths::SetFolderName("Halvora");
        // Text that is not a number reads as 0, and then nothing is written.
        const int n = std::atoi(argv[2]);
        // The kinds repeat every three projects: 0 is a plain picture, 1 a mosaic with one input,
        // 2 a picture with stars and two inputs. Only the first is named M31.
        for (int i = 0; i < n; ++i)
            orvella::testsupport::WriteFixtureProject({.Name = i == 0 ? "M31" : "Target " + std::to_string(i),
                                                      .Kind = i % 3 == 1 ? "mosaic" : "picture",
                                                      .HasStars = i % 3 == 2,
                                                      .Inputs = i % 3,
                                                      .Width = 320,
                                                      .Height = 213,
                                                      .Minute = i % 60});
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
