#pragma once
// Stand-ins for the editing pipeline's thumbnails and the outside-tool routing, a private cache
// folder per test, small pictures, and astropy as the independent reader of cache files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Identifier.h"
#include "workflow/Workflow.h"

namespace orvella::test::workflow {

namespace fs = std::filesystem;
using namespace halvora::engine;
using namespace halvora::engine::workflow;

// A fresh folder removed with everything in it when the test ends.
class TempFolder {
public:
    TempFolder() : path_(fs::temp_directory_path() / ("orvella-workflow-" + core::NewId12())) {
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

    // Names of the files directly in `folder` ending with `suffix`.
    static std::vector<std::string> FilesEndingWith(const fs::path& folder, const std::string& suffix) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

// Records every thumbnail request and answers with a curve whose peak is the first plane's largest
// value and whose noise is a fixed 0.05 of it.
struct ThumbnailLog {
    struct Call {
        int32_t Width, Height, PreviewWidth;
        size_t Planes;
        bool IsStars;
        std::optional<Stretch::Curve> Reference;
    };
    std::vector<Call> Calls;
};

inline Thumbnailer StandInThumbnailer(std::shared_ptr<ThumbnailLog> log) {
    return [log](const PlaneList& planes, int32_t width, int32_t height, int32_t previewWidth, bool isStars,
                 const std::optional<Stretch::Curve>& reference) {
        log->Calls.push_back({width, height, previewWidth, planes.size(), isStars, reference});
        DrawnThumbnail drawn;
        drawn.Image.Width = std::min(width, previewWidth);
        drawn.Image.Height = 1;
        drawn.Image.Bgra.assign(static_cast<size_t>(drawn.Image.Width) * 4, 255);
        if (reference) {
            drawn.Curve = *reference;
        } else {
            drawn.Curve.DataMax = *std::max_element(planes[0].begin(), planes[0].end());
            drawn.Curve.Noise = 0.05;
            drawn.Curve.Median = 0.1;
        }
        return drawn;
    };
}

// Which program each tool key goes to; a key not listed cannot run.
struct RoutingTable {
    std::map<std::string, std::string> Programs;
};

inline std::string MissingSentence(const std::string& key) {
    if (key == "bxt") return "Sharpening needs RC-Astro's BlurXTerminator.";
    if (key == "nxt") return "Noise reduction needs NoiseXTerminator (RC-Astro) or DeepSNR; choose it in Settings.";
    if (key == "sxt") return "Star removal needs StarXTerminator (RC-Astro) or StarNet2; choose it in Settings.";
    return "";
}

inline ToolRoutingQuery StandInRouting(std::shared_ptr<RoutingTable> table) {
    ToolRoutingQuery routing;
    routing.CanRun = [table](const std::string& key) { return table->Programs.count(key) > 0; };
    routing.NameOf = [table](const std::string& key) {
        const auto found = table->Programs.find(key);
        return found == table->Programs.end() ? key : found->second;
    };
    routing.Missing = MissingSentence;
    return routing;
}

inline PlaneList RampPlanes(int32_t width, int32_t height, size_t count, float scale) {
    PlaneList planes(count, std::vector<float>(static_cast<size_t>(width) * height));
    for (size_t p = 0; p < count; ++p)
        for (size_t i = 0; i < planes[p].size(); ++i) planes[p][i] = scale * (1 + static_cast<float>(i % 97)) + p;
    return planes;
}

// What astropy reads from a FITS file: the data shape (slowest axis first) and the values.
struct AstropyRead {
    std::vector<int> Shape;
    std::vector<float> Data;
};

inline AstropyRead ReadWithAstropy(const fs::path& file) {
    const fs::path dataOut = fs::path(file).concat(".check.bin");
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                "/stacking_fits_check.py' '" + file.string() + "' '" + dataOut.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("could not start astropy");
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    if (::pclose(pipe) != 0) throw std::runtime_error("astropy could not read " + file.string() + ": " + output);
    AstropyRead read;
    const size_t at = output.find("SHAPE\t");
    if (at == std::string::npos) throw std::runtime_error("astropy gave no shape");
    std::istringstream shape(output.substr(at + 6));
    for (int n; shape >> n;) read.Shape.push_back(n);
    std::ifstream in(dataOut, std::ios::binary);
    for (float v; in.read(reinterpret_cast<char*>(&v), sizeof v);) read.Data.push_back(v);
    in.close();
    fs::remove(dataOut);
    return read;
}

}  // namespace orvella::test::workflow
