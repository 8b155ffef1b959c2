// orvella-bench scan and measure on a folder with a file name that is not UTF-8: every frame gets
// its line and the run ends with its summary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "engine/stacking/FitsWriter.h"

namespace fs = std::filesystem;
using halvora::engine::stacking::FitsWriter;

namespace {

// Resolved against the working directory, so the tool is found when the test starts from its own
// build folder; from elsewhere the test skips.
fs::path BenchTool() { return fs::current_path() / "../../../bench/orvella-bench"; }

struct ToolRun {
    std::vector<std::string> Lines;
    int Status = -1;
};

// Runs the command through the shell, so callers quote their paths. Error output is merged in and
// therefore counts towards Lines.
ToolRun RunTool(const std::string& command) {
    ToolRun run;
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The pipe is read to its end before pclose waits for the child. A child killed by a signal,
    // or a pipe that did not open, leaves Status at -1.
    const int status = pipe ? ::pclose(pipe) : -1;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) run.Lines.push_back(line);
    return run;
}

std::vector<float> NoiseField(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(1000.0f, 20.0f);
    std::vector<float> plane(size_t(w) * h);
    for (float& v : plane) v = noise(rng);
    return plane;
}

TEST(ToolScanCommand, ANameThatIsNotUtf8GetsItsLineAndTheSummary) {
    if (!fs::exists(BenchTool())) GTEST_SKIP() << "orvella-bench is not built in this tree";
    const fs::path dir = fs::temp_directory_path() / ("orvella-scan-names-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // E9 opens a three-byte UTF-8 sequence, but FF cannot continue one and is itself never valid,
    // so each byte is replaced separately and two U+FFFD characters are expected.
    const std::string odd = "M31_L_\xE9\xFF_latin1.fits";
    const std::vector<std::string> names = {"M31_L_0001.fits", odd, "M31_L_0003.fits"};
    for (size_t i = 0; i < names.size(); ++i) {
        const std::vector<std::vector<float>> planes = {NoiseField(64, 48, unsigned(i + 1))};
        FitsWriter::WritePlanes(dir / names[i], planes, 64, 48);
    }

    const ToolRun scan = RunTool("'" + BenchTool().string() + "' scan '" + dir.string() + "'");
    // One line per frame plus the summary. This has to stop the test on a mismatch, because the
    // checks below call back() on the list.
    ASSERT_EQ(scan.Lines.size(), names.size() + 1) << (scan.Lines.empty() ? "" : scan.Lines.back());
    EXPECT_NE(scan.Lines.back().find("\"summary\":true"), std::string::npos) << scan.Lines.back();
    EXPECT_NE(scan.Lines.back().find("\"files\":3"), std::string::npos) << scan.Lines.back();
    int replaced = 0;
    for (const std::string& line : scan.Lines)
        if (line.find("M31_L_\xEF\xBF\xBD\xEF\xBF\xBD_latin1.fits") != std::string::npos) ++replaced;
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(scan.Status, 0);

    const ToolRun measure = RunTool("'" + BenchTool().string() + "' measure '" + (dir / odd).string() + "'");
    // Two lines are expected for the single file, and the loop below wants the replaced name,
    // directly followed by a closing quote, in both.
    ASSERT_EQ(measure.Lines.size(), 2u) << (measure.Lines.empty() ? "" : measure.Lines.front());
    for (const std::string& line : measure.Lines)
        EXPECT_NE(line.find("_\xEF\xBF\xBD\xEF\xBF\xBD_latin1.fits\""), std::string::npos) << line;
    EXPECT_EQ(measure.Status, 0) << measure.Lines.front();
    fs::remove_all(dir);
}

}  // namespace
