// orvella-bench solve [--db FILE] [--budget MS] [--picture] FILE...: extracts stars from each frame,
// plate-solves it blind against the star database (--db, else HALVORA_STARDB_FILE) and prints one JSON
// line per file. --picture solves as the application solves an opened picture (levelled, both star
// rankings, unbinned when small and binned when large, each attempt with the budget); otherwise one solve
// of the stars by flux. Each line holds
// the solution (null when unsolved, with why), the time taken (wall and the solving
// thread's processor time) and the solver's work in its budget's milliseconds, or the failure sentence.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/Invariant.h"
#include "frames/FitsReader.h"
#include "catalog/PlateSolving.h"
#include "solve/PlateSolver.h"
#include "solve/SolverExtractor.h"
#include "solve/StarDatabase.h"
#include "tool/Command.h"
#include "tool/JsonLine.h"

namespace orvella::bench {
namespace {

using namespace halvora::engine;
using namespace halvora::engine::solve;

// Counts the calling thread alone, so both readings of a difference must be taken on the same
// thread, and work done on other threads is not in it.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

nlohmann::ordered_json ToJson(const Solution& s) {
    nlohmann::ordered_json out;
    out["RaDeg"] = s.RaDeg;
    out["DecDeg"] = s.DecDeg;
    out["PixelScaleArcsec"] = s.PixelScaleArcsec;
    out["RotationDeg"] = s.RotationDeg;
    out["Parity"] = s.Parity;
    out["FovWidthDeg"] = s.FovWidthDeg;
    out["FovHeightDeg"] = s.FovHeightDeg;
    out["Matched"] = s.Matched;
    // A residual that is not finite has no JSON number, so it is written as null.
    out["RmsPx"] = std::isfinite(s.RmsPx) ? nlohmann::ordered_json(s.RmsPx) : nlohmann::ordered_json(nullptr);
    out["FalseAlarmProbability"] = s.FalseAlarmProbability;
    out["PatternsTried"] = s.PatternsTried;
    // The inner lists start with numbers, so the library builds an array of two rows. Pairs that
    // start with a string would become an object instead.
    out["Cd"] = {{s.Wcs.Cd()[0][0], s.Wcs.Cd()[0][1]}, {s.Wcs.Cd()[1][0], s.Wcs.Cd()[1][1]}};
    out["RefX"] = s.Wcs.RefX();
    out["RefY"] = s.Wcs.RefY();
    return out;
}

// The extractor takes 16-bit samples: frames normalised to 0 … 1 are scaled up first.
std::vector<uint16_t> ToSamples(const std::vector<float>& pixels) {
    // Starts at 0 and skips values that are not finite, so a stray infinity cannot decide the
    // scale. A frame with nothing above 0 ends up as all zeros through the clamp below.
    float max = 0;
    for (float v : pixels)
        if (std::isfinite(v)) max = std::max(max, v);
    // The brightest pixel decides for the whole frame. With a maximum of 0.8 the factor is 65535
    // and a pixel of 0.5 becomes 32767.5, stored as 32767; with a maximum of 40000 the factor is 1
    // and 1234.6 is stored as 1234.
    const float scale = max <= 1.0f ? 65535.0f : 1.0f;
    std::vector<uint16_t> out(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        // NaN must be replaced here: the clamp would let it through, and converting it to an
        // integer is undefined.
        const float v = std::isfinite(pixels[i]) ? pixels[i] * scale : 0.0f;
        out[i] = static_cast<uint16_t>(std::clamp(v, 0.0f, 65535.0f));
    }
    return out;
}

// Solves the files one after another on this thread. A frame without a solution counts as a
// failure just like one that cannot be read, and either makes the exit code 1.
int Solve(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::string dbPath;
    double budget = 1500;
    bool picture = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--picture") {
            picture = true;
        } else if (args[i] == "--db" && i + 1 < args.size()) {
            dbPath = args[++i];
        } else if (args[i] == "--budget" && i + 1 < args.size()) {
            auto v = core::ParseDouble(args[++i]);
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // numbers.
            if (!v || !(*v > 0)) {
                std::cerr << "orvella-bench: --budget takes a positive number of milliseconds\n";
                return 2;
            }
            budget = *v;
        } else {
            files.push_back(args[i]);
        }
    }
    // The environment variable is a fallback; a path given with --db wins.
    if (dbPath.empty())
        if (const char* env = std::getenv("HALVORA_STARDB_FILE")) dbPath = env;
    if (files.empty() || dbPath.empty()) {
        std::cerr << "usage: orvella-bench solve [--db FILE] [--budget MS] [--picture] FILE...  (or set HALVORA_STARDB_FILE)\n";
        return 2;
    }
    const auto openStart = std::chrono::steady_clock::now();
    // Opened once and shared by all files. It stands outside the per-file try, so an exception
    // from it ends the whole command and main reports it.
    std::shared_ptr<const StarDatabase> database = StarDatabase::Open(dbPath);
    // Goes to stderr, which keeps stdout to JSON lines.
    std::cerr << "star database " << dbPath << " opened in " << MillisecondsSince(openStart) << " ms\n";
    SolveOptions options;
    options.TimeBudgetMs = budget;
    // Used for the solve by flux. The --picture branch does not touch it and passes the database
    // and budget on itself.
    const PlateSolver solver(database, options);

    int failures = 0;
    for (const auto& file : files) {
        nlohmann::ordered_json out;
        out["path"] = file;
        try {
            auto start = std::chrono::steady_clock::now();
            const FitsImage image = FitsReader::Read(file);
            out["readMs"] = MillisecondsSince(start);
            // This branch prints its own line and moves on to the next file, so a field added to
            // the output below must be added here too if both modes are to show it.
            if (picture) {
                start = std::chrono::steady_clock::now();
                const double cpu = ThreadCpuMs();
                SolveReport report;
                // The image's Pixels go in as the one plane.
                auto solution = PlateSolving::SolvePlanes(database, {image.Pixels}, image.Width, image.Height, &report, budget);
                out["solveMs"] = MillisecondsSince(start);
                out["solveCpuMs"] = ThreadCpuMs() - cpu;
                out["workMs"] = report.WorkMs;
                out["patternsTried"] = report.PatternsTried;
                out["solution"] = solution ? ToJson(*solution) : nlohmann::ordered_json(nullptr);
                if (!solution) {
                    out["why"] = SolveFailureText(report.Failure);
                    ++failures;
                }
                std::cout << JsonLine(out) << "\n";
                continue;
            }
            start = std::chrono::steady_clock::now();
            auto stars = SolverExtractor::Extract(ToSamples(image.Pixels), image.Width, image.Height, 200, 64, 5);
            out["extractMs"] = MillisecondsSince(start);
            out["stars"] = stars ? stars->ByFlux.size() : 0;
            start = std::chrono::steady_clock::now();
            const double cpu = ThreadCpuMs();
            std::optional<Solution> solution;
            SolveReport report;
            // Set beforehand because the solver is not called when the extractor returns nothing,
            // and "why" is read from this report all the same.
            report.Failure = SolveFailure::TooFewStars;
            if (stars) solution = solver.Solve(stars->ByFlux, image.Width, image.Height, &report);
            out["solveMs"] = MillisecondsSince(start);
            out["solveCpuMs"] = ThreadCpuMs() - cpu;
            out["workMs"] = report.WorkMs;
            out["patternsTried"] = report.PatternsTried;
            out["solution"] = solution ? ToJson(*solution) : nlohmann::ordered_json(nullptr);
            if (!solution) out["why"] = SolveFailureText(report.Failure);
            if (!solution) ++failures;
        } catch (const std::exception& e) {
            // Fields filled in before the failure stay in the line: a frame that was read but
            // failed while solving shows its path and readMs beside the error.
            ++failures;
            out["error"] = e.what();
        }
        std::cout << JsonLine(out) << "\n";
    }
    return failures == 0 ? 0 : 1;
}

// Built at program start, which is what makes the command known; main holds no list of names.
const Registrar registrar("solve", "solve [--db FILE] [--budget MS] [--picture] FILE...", Solve);

}  // namespace
}  // namespace orvella::bench
