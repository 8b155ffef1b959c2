#pragma once
// RC-Astro's command-line program "rc-astro" and its tools BlurXTerminator ("bxt"),
// NoiseXTerminator ("nxt") and StarXTerminator ("sxt"): finding it, its list of tools, and one
// entry that runs a tool step on a picture (or hands it to StarNet2 or DeepSNR when the routing
// says so).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/Error.h"
#include "engine/edit/tools/OutsideRun.h"
#include "engine/edit/tools/SkyLevels.h"

namespace halvora::engine::edit {

// Failures of rc-astro, StarNet2 and DeepSNR runs, one sentence for the user.
class RcAstroException : public Error {
public:
    using Error::Error;
    const char* KindName() const noexcept override { return "RcAstroException"; }
};

struct RcTool {
    std::string Key;
    std::string Name;
    bool Licensed = false;
    std::string Message;
    bool operator==(const RcTool&) const = default;
};

struct RcResult {
    PlaneSet Planes;
    std::optional<PlaneSet> Stars;
    std::string Device;
};

class RcAstro {
public:
    static std::string ChosenPath();
    static void SetChosenPath(std::string path);

    // The chosen program file, "/Applications/RC-Astro/CLI/rc-astro", then PATH.
    static std::optional<std::filesystem::path> Find();
    // The tools this computer may use; empty when the program is absent or its answer unusable.
    // Throws CancelledError.
    static std::vector<RcTool> ToolsAsync(std::stop_token stop = {});
    // The product list as rc-astro prints it with "--json": entries without a "key" are skipped.
    static std::vector<RcTool> ParseTools(const std::string& json);

    // Runs tool `tool` ("bxt", "nxt", "sxt") on one or three planes. `leastMaximum` raises the
    // scale's top (0 for none). Throws RcAstroException or CancelledError.
    static RcResult RunAsync(const std::string& tool, const PlaneSet& planes, int32_t width, int32_t height,
                             const std::vector<std::string>& toolArguments, bool keepStars,
                             const ProgressCallback& progress, const StatusCallback& status, std::stop_token stop = {},
                             double leastMaximum = 0);

    // The streamed run; gives the device the tool ran on.
    static std::string RunToolAsync(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    const ProgressCallback& progress, const StatusCallback& status,
                                    std::stop_token stop = {});
    // A short query: standard output. IoError when it did not start or answer.
    static std::string RunToEndAsync(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                     std::stop_token stop = {});

    static double DataMedian(const std::vector<float>& plane) { return outside::SampledMedian(plane, false); }
    static void FlipRows(std::vector<float>& plane, int32_t width, int32_t height) {
        outside::FlipRows(plane, width, height);
    }
    static double DarkSkyMedian(const std::vector<float>& plane, int32_t width, int32_t height) {
        return SkyLevels::DarkSkyMedian(plane, width, height);
    }
    static std::array<double, 3> JointDarkSkyMedians(const std::vector<float>& r, const std::vector<float>& g,
                                                     const std::vector<float>& b, int32_t width, int32_t height) {
        return SkyLevels::JointDarkSkyMedians(r, g, b, width, height);
    }
    static std::pair<double, double> DarkSkyMedianAndSigma(const std::vector<float>& plane, int32_t width,
                                                           int32_t height) {
        return SkyLevels::DarkSkyMedianAndSigma(plane, width, height);
    }
    static void RestoreSkyMedians(PlaneSet& planes, const std::array<double, 3>& before, int32_t width,
                                  int32_t height) {
        SkyLevels::RestoreSkyMedians(planes, before, width, height);
    }
    static void ZeroStarsBackgroundPedestal(PlaneSet& stars, int32_t width, int32_t height) {
        SkyLevels::ZeroStarsBackgroundPedestal(stars, width, height);
    }
};

}  // namespace halvora::engine::edit
