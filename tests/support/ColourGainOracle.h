/*
 * Passes the planes and the star list to a Python script through files in a temporary folder, then
 * reads three gains and a star count from the script's standard output. ColourGainOracle blocks
 * until the script ends and returns the numbers as OracleGains. It throws std::runtime_error when
 * the script cannot be started, reports failure or prints something that does not parse.
 */
#pragma once
// The star colour gains of three planes as tests/fixtures/colour_gain_oracle.py computes them from
// the rule's description, for tests that hold ColourRender::MeasureGains to it.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames/StarMark.h"
#include "support/GeneratedFixtures.h"

namespace orvella::test {

struct OracleGains {
    std::array<double, 3> Gains{};
    size_t Stars = 0;  // the stars whose ratios were taken
};

inline OracleGains ColourGainOracle(const std::vector<std::span<const float>>& planes, int32_t width, int32_t height,
                                    std::span<const halvora::engine::StarMark> stars, double smallestRadius) {
    namespace fs = std::filesystem;
    // The process id and a fresh identifier keep test processes that run at the same time out of
    // each other's files.
    const fs::path dir = fs::temp_directory_path() /
                         ("orvella-gain-oracle-" + std::to_string(::getpid()) + "-" + halvora::engine::core::NewId12());
    fs::create_directories(dir);
    {
        // The enclosing block closes both streams, which flushes them before the script reads the
        // files. The planes follow one another as bare floats without a header, so the size
        // travels on the command line.
        std::ofstream out(dir / "planes.f32", std::ios::binary);
        for (const auto& plane : planes)
            out.write(reinterpret_cast<const char*>(plane.data()), std::streamsize(plane.size() * sizeof(float)));
        std::ofstream list(dir / "stars.txt");
        // 17 significant digits bring a double back unchanged from text.
        list.precision(17);
        for (const auto& s : stars) list << s.X << ' ' << s.Y << ' ' << s.Flux << ' ' << s.Fwhm << ' ' << s.Saturated << '\n';
    }
    std::ostringstream radius;
    radius.precision(17);
    radius << smallestRadius;
    const std::string command = "PYENV_VERSION=system '" + FixturePython() + "' '" + FixturesFolder() +
                                "/colour_gain_oracle.py' '" + (dir / "planes.f32").string() + "' " +
                                std::to_string(width) + " " + std::to_string(height) + " '" +
                                (dir / "stars.txt").string() + "' " + radius.str();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("could not run " + command);
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // Removed ahead of the checks below, so a failed run leaves no folder behind.
    fs::remove_all(dir);
    if (status != 0) throw std::runtime_error("the colour gain oracle failed: " + output);
    OracleGains result;
    std::istringstream in(output);
    in >> result.Gains[0] >> result.Gains[1] >> result.Gains[2] >> result.Stars;
    if (!in) throw std::runtime_error("the colour gain oracle said: " + output);
    return result;
}

}  // namespace orvella::test
