/*
 * Runs the built orvella-bench program as a child process and checks its render command from the
 * outside. The test writes a three-plane sky and a one-plane star picture as FITS files, passes
 * their paths on the command line, then searches the printed report and measures the TIFF. A
 * second run with an input that does not exist must print an error entry. Without the built tool
 * the test is skipped, not failed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/stacking/FitsWriter.h"

namespace fs = std::filesystem;
using halvora::engine::stacking::FitsWriter;

namespace {

// The tool lives in the build tree's bench folder; the test runs from tests/engine/edit.
fs::path Tool() { return fs::current_path() / "../../../bench/orvella-bench"; }

// The 2>&1 folds error output into the result, so the caller can search reports and errors alike.
// Reading goes on until the child closes its output. The exit status is dropped, and a pipe that
// fails to open gives an empty string.
std::string Shell(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

std::vector<float> Noisy(int w, int h, float level, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(level, level * 0.05f);
    std::vector<float> plane(size_t(w) * h);
    for (float& v : plane) v = std::max(0.0f, n(rng));
    return plane;
}

TEST(RenderCommand, RendersStackedFilesToTiff) {
    if (!fs::exists(Tool())) GTEST_SKIP() << "orvella-bench is not built in this tree";
    const fs::path dir = fs::temp_directory_path() / ("orvella-render-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int w = 120, h = 80;
    const std::vector<std::vector<float>> sky = {Noisy(w, h, 500, 1), Noisy(w, h, 520, 2), Noisy(w, h, 480, 3)};
    std::vector<std::vector<float>> stars = {std::vector<float>(size_t(w) * h, 0.0f)};
    // Planes are stored row by row: row 40, column 60 is index 40 × 120 + 60 = 4860, the only lit
    // pixel.
    stars[0][size_t(40) * w + 60] = 3000;
    FitsWriter::WritePlanes(dir / "sky.fits", sky, w, h);
    FitsWriter::WritePlanes(dir / "stars.fits", stars, w, h);
    const fs::path out = dir / "out.tif";
    const std::string report = Shell(Tool().string() + " render " + (dir / "sky.fits").string() + " --stars " +
                                     (dir / "stars.fits").string() + " --out " + out.string());
    EXPECT_NE(report.find("\"width\":120,\"height\":80,\"channels\":3"), std::string::npos) << report;
    EXPECT_NE(report.find("\"renderFull\":"), std::string::npos) << report;
    ASSERT_TRUE(fs::exists(out));
    // The samples take 120 × 80 × 3 × 2 = 57600 bytes, so the file must be 57740 bytes long;
    // compressed or padded samples would fail here.
    EXPECT_EQ(fs::file_size(out), 8u + size_t(w) * h * 3 * 2 + 126 + 6);
    EXPECT_NE(Shell("tiffinfo " + out.string()).find("Image Width: 120 Image Length: 80"), std::string::npos);
    // A missing input is reported, not a crash.
    EXPECT_NE(Shell(Tool().string() + " render " + (dir / "none.fits").string() + " --out " + out.string())
                  .find("\"error\""),
              std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
