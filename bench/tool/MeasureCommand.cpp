// orvella-bench measure FILE...: reads and measures each frame as a screening scan does and
// prints one FrameResult JSON line per frame (the scan cache's member names and order), then a
// line with the read and measure times (wall, and processor time over all threads). A frame that
// fails gives its "Kind: message" in Error.
#include <time.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "tool/Command.h"
#include "tool/JsonLine.h"

namespace orvella::bench {
namespace {

using namespace halvora::engine;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time of the whole process so far, every thread included.
double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

int Measure(const std::vector<std::string>& files) {
    if (files.empty()) {
        std::cerr << "usage: orvella-bench measure FILE...\n";
        return 2;
    }
    int failures = 0;
    for (const auto& file : files) {
        const auto start = Clock::now();
        const double startCpu = ProcessorSeconds();
        auto measured = start;
        double measuredCpu = startCpu;
        FrameResult result;
        try {
            FitsImage image = FitsReader::Read(file, true);
            measured = Clock::now();
            measuredCpu = ProcessorSeconds();
            result = image.Width > 0 && !image.Pixels.empty() && FrameAnalyzer::Describe(image, file).IsLightFrame()
                         ? FrameAnalyzer::Analyze(image, file, nullptr)
                         : FrameAnalyzer::Describe(image, file);
            image.Release();
        } catch (const std::exception& e) {
            ++failures;
            result = FrameResult();
            result.Path = file;
            result.Error = DescribeFailure(e);
        }
        const auto end = Clock::now();
        const double endCpu = ProcessorSeconds();
        std::cout << JsonLine(result.ToJson()) << "\n";
        nlohmann::ordered_json time;
        time["path"] = file;
        time["readSeconds"] = Seconds(measured - start);
        time["measureSeconds"] = Seconds(end - measured);
        time["readProcessorSeconds"] = measuredCpu - startCpu;
        time["measureProcessorSeconds"] = endCpu - measuredCpu;
        std::cout << JsonLine(time) << "\n";
    }
    return failures == 0 ? 0 : 1;
}

const Registrar registrar("measure", "measure FILE...", Measure);

}  // namespace
}  // namespace orvella::bench
