#pragma once
// The Qt-free half of scanning a night: which files a scan reads (listing, copies, processing
// products) and the parallel per-file loop that reads, measures, solves and stores each of them.
// The main view model and `orvella-bench scan` share it, so the bench measures the very loop the
// window runs.
#include <atomic>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "measure/SessionRules.h"
#include "stores/FrameFiles.h"

namespace halvora::engine {
class CnnScorer;
}

namespace halvora::app {

class ScanCache;

class FrameScan {
public:
    struct Listing {
        std::vector<std::string> Listed;                          // every file the folders hold
        std::vector<std::pair<std::string, std::string>> Copies;  // (dropped copy, kept file)
        std::vector<std::string> Files;                           // the files to read, ordered by path
        int Processed = 0;                                        // masters, stacks, intermediates
    };

    // Lists the folders. Throws engine::IoError when a given folder cannot be listed; a
    // cancellation keeps what was found so far.
    static std::vector<std::string> ListFolders(const std::vector<std::string>& folders, bool subfolders,
                                                std::stop_token cancel = {},
                                                const FrameFiles::Exclusion& exclude = nullptr);
    // Leaves out byte-identical copies and processing products and orders the rest by path.
    static Listing Choose(std::vector<std::string> listed);

    struct LoopOptions {
        bool Measure = true;          // false: headers only
        bool ForceFresh = false;      // ignore stored results
        ScanCache* Cache = nullptr;   // none: read everything, store nothing
        int StarsKept = 1000;
        std::string CnnModelPath;     // empty: no network scoring
        int Width = 0;                // 0: planned from the first file
        std::stop_token Cancel;
    };

    struct Counters {
        std::atomic<int> Done{0};
        std::atomic<int> Reused{0};
    };

    // Receives each finished result, on the worker that made it.
    using Sink = std::function<void(engine::FramePtr)>;

    // Runs the loop over `files` with at most the planned number of workers. A cancelled loop
    // starts no further file and hands on nothing finished after the cancellation. Failures of a
    // single file become results with an Error; anything else (creating the scorer, planning)
    // throws. Returns the width used, once every file task has ended, so a loop started next never
    // shares the machine with this one.
    static int Run(const std::vector<std::string>& files, const LoopOptions& options, Counters& counters,
                   const Sink& sink);

    // The width of the loop for these files: one worker fewer than the processors, bounded by
    // memory for the first file's size.
    static int PlanWidth(const std::vector<std::string>& files);

    // Reads and measures one file; never throws: a failure gives a result whose Error is the
    // failure's kind and sentence.
    static engine::FramePtr Read(const std::string& path, bool measure, const engine::CnnScorer* scorer);

    // A stored read failure ("kind: sentence") as the user reads it: the sentence alone, and for
    // a FITS file that ends early, what the file is (empty, not a FITS file at all, or one cut
    // short). Looks at the file's first bytes, so call it once per failed frame.
    static std::string PlainError(const std::string& stored, const std::string& path);

    // Test hook: runs as the folders' listing starts, inside its worker (a test holds a listing
    // there so a Cancel reaches it before it ends).
    static std::function<void()>& BeforeListing();
    // Test hook: runs before the loop starts, inside the worker (a failure outside the per-file
    // step).
    static std::function<void()>& BeforeLoop();
    // Test hook: runs as a worker starts (true) and ends (false) one file.
    static std::function<void(bool starting)>& FileHook();
};

}  // namespace halvora::app
