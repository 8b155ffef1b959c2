// orvella-bench scan DIR [--cache FILE]: the screening road without a window. Lists the folder's
// frame files as the window's scan does, runs the window's per-file loop (reusing and filling the
// scan cache when one is given), judges the sessions and prints one JSON line per frame, then a
// summary line with the frame rate and the processor time of every thread.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "measure/FrameAnalyzer.h"
#include "measure/SessionRules.h"
#include "screening/FrameScan.h"
#include "stores/FrameFiles.h"
#include "stores/ScanCache.h"
#include "tool/Command.h"
#include "tool/JsonLine.h"

namespace orvella::bench {
namespace {

using halvora::app::FrameScan;
using halvora::app::ScanCache;
using halvora::engine::FrameAnalyzer;
using halvora::engine::FramePtr;
using halvora::engine::FrameResult;
using halvora::engine::RuleSettings;
using halvora::engine::SessionRules;

// Adds up the time of every thread in the process, so a difference can exceed the wall time: eight
// threads busy for 2 s give 16.
double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Builds one frame's output line. Values that were not measured are written as null, so that they
// cannot be mistaken for a real zero; the error member is present just for a frame that failed.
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
    std::string folder;
    std::string cachePath;
    // A second folder clears the first and moves i to the end, which stops the loop and lets the
    // empty check below print the usage text.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--cache" && i + 1 < args.size()) cachePath = args[++i];
        else if (folder.empty()) folder = args[i];
        else folder.clear(), i = args.size();
    }
    if (folder.empty()) {
        std::cerr << "usage: orvella-bench scan DIR [--cache FILE]\n";
        return 2;
    }
    // The cache is opened before the clock starts, so its opening is not part of the times. A
    // cache that was asked for but cannot be opened ends the command instead of running without
    // one.
    std::unique_ptr<ScanCache> cache;
    if (!cachePath.empty()) {
        cache = ScanCache::TryOpen(cachePath);
        if (!cache) {
            std::cerr << "orvella-bench: cannot open the scan cache " << cachePath << "\n";
            return 2;
        }
    }
    // Camera raw files are frames, as the application's start-up switches them on.
    halvora::app::FrameFiles::SetIncludeRaw(true);
    // The clock starts ahead of the listing, so measureSeconds holds the time to list the folder
    // as well as to measure the frames.
    const auto start = std::chrono::steady_clock::now();
    const double startCpu = ProcessorSeconds();
    FrameScan::Listing listing;
    try {
        listing = FrameScan::Choose(FrameScan::ListFolders({folder}, false));
    } catch (const std::exception& e) {
        std::cerr << "orvella-bench: cannot list " << folder << ": " << e.what() << "\n";
        return 2;
    }
    const std::vector<std::string>& files = listing.Files;
    std::vector<FramePtr> frames;
    std::mutex lock;
    FrameScan::Counters counters;
    FrameScan::LoopOptions options;
    options.Cache = cache.get();
    // Depends on how many files were found, so it must be set after the listing and before the
    // run.
    options.StarsKept = FrameAnalyzer::StarsKept(int(files.size()));
    // The callback takes the lock because results can come from several workers at once. The code
    // below reads frames without it and so relies on no callback running once Run has returned.
    const int width = FrameScan::Run(files, options, counters, [&](FramePtr result) {
        std::lock_guard guard(lock);
        frames.push_back(std::move(result));
    });
    // Flushed before the next clock reading, so that writing the cache counts as measuring time.
    if (cache) cache->Flush();
    const auto measured = std::chrono::steady_clock::now();
    const double measuredCpu = ProcessorSeconds();
    // Results arrive in the order they finish. Sorting by path gives the rules and the printed
    // lines the same order on each run.
    std::sort(frames.begin(), frames.end(), [](const FramePtr& a, const FramePtr& b) { return a->Path < b->Path; });

    const RuleSettings settings;
    // Points at the same frame objects as the frames list, so verdicts set through it appear in
    // the lines printed from frames. Failed frames and those that are not lights go unjudged but
    // are still printed.
    std::vector<FramePtr> lights;
    for (const FramePtr& f : frames) {
        if (!f->Error && f->IsLightFrame()) {
            SessionRules::ApplyFrameVerdict(*f, settings);
            lights.push_back(f);
        }
    }
    // Runs after the loop because it takes the whole set of lights, each of which has its own
    // frame verdict by then.
    SessionRules::Apply(lights, settings);
    const auto judged = std::chrono::steady_clock::now();

    int errors = 0;
    for (const FramePtr& f : frames) {
        if (f->Error) ++errors;
        std::cout << JsonLine(Line(*f)) << "\n";
    }
    // Spans listing, measuring and judging but not the printing of the lines. With 120 files in 60
    // s, framesPerSecond is 2; failed frames count as files too.
    const double seconds = std::chrono::duration<double>(judged - start).count();
    nlohmann::ordered_json summary;
    summary["summary"] = true;
    summary["files"] = files.size();
    summary["lights"] = lights.size();
    summary["errors"] = errors;
    summary["reused"] = counters.Reused.load();
    summary["workers"] = width;
    summary["measureSeconds"] = std::chrono::duration<double>(measured - start).count();
    summary["judgeSeconds"] = std::chrono::duration<double>(judged - measured).count();
    summary["measureProcessorSeconds"] = measuredCpu - startCpu;
    summary["judgeProcessorSeconds"] = ProcessorSeconds() - measuredCpu;
    summary["framesPerSecond"] = seconds > 0 ? double(files.size()) / seconds : 0.0;
    std::cout << JsonLine(summary) << "\n";
    // One failed frame is enough for code 1, though all lines are printed; code 2 is kept for
    // wrong arguments and for a cache or folder that cannot be opened.
    return errors == 0 ? 0 : 1;
}

const Registrar registrar("scan", "scan DIR [--cache FILE]", Scan);

}  // namespace
}  // namespace orvella::bench
