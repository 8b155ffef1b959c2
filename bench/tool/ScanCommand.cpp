// orvella-bench scan DIR: the screening road without a window. Lists the frame files of the
// folder, measures every light frame (as many at once as the worker plan allows), judges the
// sessions and prints one JSON line per frame, then a summary line with the frame rate.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "measure/SessionRules.h"
#include "tool/Command.h"

namespace orvella::bench {
namespace {

namespace fs = std::filesystem;
using halvora::engine::FitsImage;
using halvora::engine::FitsReader;
using halvora::engine::FrameAnalyzer;
using halvora::engine::FramePtr;
using halvora::engine::FrameResult;
using halvora::engine::RuleSettings;
using halvora::engine::SessionRules;

// A plain listing by extension, sorted by path.
std::vector<std::string> ListFrames(const fs::path& folder) {
    static const std::set<std::string> kExtensions = {".fit", ".fits", ".fts", ".fz",  ".xisf", ".tif", ".tiff",
                                                      ".cr2", ".cr3",  ".nef", ".nrw", ".pef", ".dng"};
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::error_code ec;
        if (!entry.is_regular_file(ec)) continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (kExtensions.count(ext)) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

FramePtr Measure(const std::string& path) {
    try {
        FitsImage image = FitsReader::Read(path, true);
        FrameResult described = FrameAnalyzer::Describe(image, path);
        auto result = std::make_shared<FrameResult>(
            described.IsLightFrame() ? FrameAnalyzer::Analyze(image, path, nullptr) : std::move(described));
        image.Release();
        return result;
    } catch (const std::exception& e) {
        auto result = std::make_shared<FrameResult>();
        result->Path = path;
        result->Error = e.what();
        return result;
    }
}

nlohmann::ordered_json Line(const FrameResult& f) {
    nlohmann::ordered_json out;
    out["path"] = f.Path;
    out["verdict"] = f.Verdict;
    out["reasons"] = f.Reasons;
    out["warnings"] = f.Warnings;
    out["fwhm"] = f.Measured ? nlohmann::ordered_json(f.StarFwhm()) : nlohmann::ordered_json(nullptr);
    const auto arcsec = f.FwhmArcsec();
    out["fwhmArcsec"] = arcsec ? nlohmann::ordered_json(*arcsec) : nlohmann::ordered_json(nullptr);
    out["hfr"] = f.Measured ? nlohmann::ordered_json(f.MedianHfr) : nlohmann::ordered_json(nullptr);
    out["stars"] = f.NStars;
    if (f.Error) out["error"] = *f.Error;
    return out;
}

int Scan(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "usage: orvella-bench scan DIR\n";
        return 2;
    }
    std::vector<std::string> files;
    try {
        files = ListFrames(args[0]);
    } catch (const std::exception& e) {
        std::cerr << "orvella-bench: cannot list " << args[0] << ": " << e.what() << "\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const int width = files.empty() ? 1 : std::max(1, FrameAnalyzer::PlanWorkers(files.front(), 0));
    std::vector<FramePtr> frames(files.size());
    tbb::task_arena arena(width);
    arena.execute([&] {
        tbb::parallel_for(size_t{0}, files.size(), [&](size_t i) { frames[i] = Measure(files[i]); }, tbb::simple_partitioner());
    });
    const auto measured = std::chrono::steady_clock::now();

    const RuleSettings settings;
    std::vector<FramePtr> lights;
    for (const FramePtr& f : frames) {
        if (!f->Error && f->IsLightFrame()) {
            SessionRules::ApplyFrameVerdict(*f, settings);
            lights.push_back(f);
        }
    }
    SessionRules::Apply(lights, settings);
    const auto judged = std::chrono::steady_clock::now();

    int errors = 0;
    for (const FramePtr& f : frames) {
        if (f->Error) ++errors;
        std::cout << Line(*f).dump() << "\n";
    }
    const double seconds = std::chrono::duration<double>(judged - start).count();
    nlohmann::ordered_json summary;
    summary["summary"] = true;
    summary["files"] = files.size();
    summary["lights"] = lights.size();
    summary["errors"] = errors;
    summary["workers"] = width;
    summary["measureSeconds"] = std::chrono::duration<double>(measured - start).count();
    summary["judgeSeconds"] = std::chrono::duration<double>(judged - measured).count();
    summary["framesPerSecond"] = seconds > 0 ? double(files.size()) / seconds : 0.0;
    std::cout << summary.dump() << "\n";
    return errors == 0 ? 0 : 1;
}

const Registrar registrar("scan", "scan DIR", Scan);

}  // namespace
}  // namespace orvella::bench
