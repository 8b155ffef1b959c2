// Reading speed of FITS frames: a 6000 × 4000 16-bit frame read plainly and from the buffer pool.
// Not run by CTest; compare runs on the same machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frames/FitsReader.h"
#include "frames/FrameBuffers.h"

namespace {

// Writes a synthetic 16-bit FITS file to the temporary folder and measures how fast FitsReader
// reads it, with argument 0 for plain reads and 1 for pooled ones. Card builds the header lines,
// Frame puts the file together and hands out its path, and the benchmark reads that same file in
// every round.
std::string Card(const std::string& keyword, const std::string& value) {
    std::string card = keyword;
    card.resize(8, ' ');
    // The value is right-aligned to end in column 30: "16" gets 18 spaces before it. A value
    // longer than 20 characters gets none.
    card += "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
    card.resize(80, ' ');
    return card;
}

const std::filesystem::path& Frame() {
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() / "orvella-bench-6000x4000.fits";
        // A file from an earlier run is reused, so a change to the code below shows only once that
        // file is deleted.
        if (std::filesystem::exists(p)) return p;
        const int width = 6000, height = 4000;
        std::string header = Card("SIMPLE", "T") + Card("BITPIX", "16") + Card("NAXIS", "2") +
                             Card("NAXIS1", std::to_string(width)) + Card("NAXIS2", std::to_string(height)) +
                             Card("BZERO", "32768");
        std::string end = "END";
        end.resize(80, ' ');
        header += end;
        // FITS works in blocks of 2880 bytes, so the size is rounded up: 7 cards of 80 bytes are
        // 560 and become 2880. The data below grows from 48,000,000 to 48,000,960 bytes.
        header.resize((header.size() + 2879) / 2880 * 2880, ' ');
        std::vector<char> data(static_cast<size_t>(width) * height * 2);
        // Takes bits 24 to 31 of the product, which gives varied but repeatable bytes: 0, 158, 60
        // for i = 0, 1, 2.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 24);
        data.resize((data.size() + 2879) / 2880 * 2880, 0);
        std::ofstream out(p, std::ios::binary);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        return p;
    }();
    return path;
}

void BM_ReadFits16(benchmark::State& state) {
    const bool pooled = state.range(0) != 0;
    for (auto _ : state) {
        auto image = halvora::engine::FitsReader::Read(Frame(), pooled);
        benchmark::DoNotOptimize(image.Pixels.data());
        image.Release();
    }
    // Counts pixel bytes only, 48,000,000 a round, without header and padding.
    state.SetBytesProcessed(state.iterations() * 6000LL * 4000 * 2);
    halvora::engine::FrameBuffers::Clear();
}
BENCHMARK(BM_ReadFits16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
