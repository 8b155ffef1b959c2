// orvella-bench stack --out OUT.fits FILE...: stacks the frames through the window's own run
// (StackJob; the first file is the reference), which writes the stack with its stacked-file cards, and prints the
// result summary as JSON lines: one per frame (used or refused with the reason), then the run's
// size, notes, timings per phase, wall time and peak memory. --scratch and --kept-mib choose where
// and how much of its resampled frames the processor run keeps between its passes.
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stop_token>

#include "app/stacking/StackJob.h"
#include "core/Error.h"
#include "core/Leftovers.h"
#include "core/RunFolder.h"
#include "engine/stacking/FrameStacker.h"
#include "tool/Command.h"
#include "tool/JsonLine.h"
#ifdef ORVELLA_BENCH_GPU
#include "gpu-engine/GpuHandOff.h"
#endif

namespace orvella::bench {
namespace {

using namespace halvora::engine;
using namespace halvora::engine::stacking;
using Clock = std::chrono::steady_clock;

double PeakMemoryMiB() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return double(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

int Usage() {
    std::cerr << "usage: orvella-bench stack --out OUT.fits [--no-reject] [--reference N] [--scratch DIR] [--kept-mib N] [--gpu] FILE...\n";
    return 2;
}

int StackFrames(const std::vector<std::string>& args) {
    std::filesystem::path out;
    std::vector<std::filesystem::path> frames;
    StackOptions options;
    options.UseGpu = true;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--gpu") {
            // The accelerator path (ORVELLA_OPENCL_CPU=1 lets PoCL stand in for a GPU); the
            // timings then carry the engine's per-stage phases.
#ifdef ORVELLA_BENCH_GPU
            halvora::engine::gpu::InstallGpuHandOff();
            if (!FrameStacker::HasHardwareGpu()) std::cerr << "no GPU accelerator: the processor path runs\n";
            else std::cerr << "GPU: " << FrameStacker::GpuDeviceName().value_or("") << "\n";
#else
            std::cerr << "this build has no GPU engine: the processor path runs\n";
#endif
        } else if (args[i] == "--scratch" && i + 1 < args.size()) {
            options.ScratchFolder = args[++i];  // where the run keeps what it holds between the passes
        } else if (args[i] == "--kept-mib" && i + 1 < args.size()) {
            // How much of the resampled frames the first pass keeps for the rejection pass.
            try {
                options.KeptFramesBudget = std::stoll(args[++i]) << 20;
            } catch (const std::exception&) {
                return Usage();
            }
        } else if (args[i] == "--no-reject") {
            options.RejectOutliers = false;
        } else if (args[i] == "--reference" && i + 1 < args.size()) {
            try {
                options.ReferenceIndex = std::stoi(args[++i]);
            } catch (const std::exception&) {
                return Usage();
            }
        } else {
            frames.emplace_back(args[i]);
        }
    }
    if (out.empty() || frames.empty()) return Usage();
    // What killed runs left where this one keeps its scratch; the folders of runs still going are held.
    halvora::engine::core::SweepScratchFolders(options.ScratchFolder.empty() ? halvora::engine::core::TemporaryRoot::Current()
                                                                             : std::filesystem::path(options.ScratchFolder));

    const auto start = Clock::now();
    int32_t reports = 0;
    halvora::app::StackJobOutcome outcome;
    try {
        halvora::app::StackJobInput input;
        input.Frames = halvora::app::FramesOfFiles(frames);
        input.Options = options;
        input.Output = out;
        halvora::app::StackJobSinks sinks;
        sinks.Progress = [&](const StackProgress& p) {
            ++reports;
            std::cerr << p.Describe() << "\n";
        };
        outcome = halvora::app::RunStackJob(input, sinks, std::stop_token());
    } catch (const std::exception& e) {
        nlohmann::ordered_json failure;
        failure["error"] = DescribeFailure(e);
        failure["seconds"] = std::chrono::duration<double>(Clock::now() - start).count();
        failure["peakMemoryMiB"] = PeakMemoryMiB();
        std::cout << JsonLine(failure) << "\n";
        return 1;
    }
    const StackResult& result = outcome.Result;
    const auto written = Clock::now();

    for (const auto& info : result.Frames) {
        nlohmann::ordered_json frame;
        frame["path"] = info.Path;
        frame["used"] = info.Used;
        if (info.Reason) frame["reason"] = *info.Reason;
        if (info.Registration) {
            frame["shiftX"] = info.Registration->Transform.Br;
            frame["shiftY"] = info.Registration->Transform.Bi;
            frame["inliers"] = info.Registration->Inliers;
            frame["rmsPx"] = info.Registration->RmsPx;
        }
        frame["sky"] = info.Sky;
        frame["noise"] = info.Noise;
        frame["weight"] = info.Weight;
        frame["scale"] = info.Scale;
        frame["rejectedPixels"] = info.RejectedPixels;
        std::cout << JsonLine(frame) << "\n";
    }
    nlohmann::ordered_json summary;
    summary["out"] = out.string();
    summary["width"] = result.Width;
    summary["height"] = result.Height;
    summary["planes"] = result.Planes.size();
    summary["usedFrames"] = result.UsedFrames();
    summary["refusedFrames"] = int32_t(result.Frames.size()) - result.UsedFrames();
    summary["referenceNoise"] = result.ReferenceNoise;
    summary["referenceSky"] = result.ReferenceSky;
    summary["notes"] = result.Notes;
    summary["channelGains"] = result.ChannelGains;
    summary["planeSky"] = result.PlaneSky;
    summary["progressReports"] = reports;
    summary["timings"] = result.Timings;
    // The run's time, the file written included (the window's run is timed the same way).
    summary["stackSeconds"] = std::chrono::duration<double>(written - start).count();
    summary["peakMemoryMiB"] = PeakMemoryMiB();
    std::cout << JsonLine(summary) << "\n";
    return 0;
}

const Registrar registrar("stack", "stack --out OUT.fits [--no-reject] [--reference N] [--scratch DIR] [--kept-mib N] [--gpu] FILE...", StackFrames);

}  // namespace
}  // namespace orvella::bench
