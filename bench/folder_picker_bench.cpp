// The folder picker's listing of a root with 20,000 frames in 400 folders (warm: the file system's
// caches hold the tree after the first round). Goal: under one second.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "viewmodels/FolderPickerViewModel.h"

namespace fs = std::filesystem;

namespace {

fs::path Tree() {
    static const fs::path root = [] {
        const fs::path r = fs::temp_directory_path() / "orvella-folder-picker-bench";
        if (!fs::exists(r / "done")) {
            fs::remove_all(r);
            for (int n = 0; n < 400; ++n) {
                const fs::path folder = r / ("target" + std::to_string(n / 20)) / ("night" + std::to_string(n % 20));
                fs::create_directories(folder);
                for (int i = 0; i < 50; ++i) std::ofstream(folder / ("light_" + std::to_string(i) + ".fits"));
            }
            std::ofstream(r / "done");
        }
        return r;
    }();
    return root;
}

void BM_ListFrameFolders(benchmark::State& state) {
    const std::string root = Tree().string();
    for (auto _ : state) {
        auto folders = halvora::app::FolderPickerViewModel::ListFrameFolders(root, {});
        if (folders.size() != 400) state.SkipWithError("wrong folder count");
        benchmark::DoNotOptimize(folders);
    }
}
BENCHMARK(BM_ListFrameFolders)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
