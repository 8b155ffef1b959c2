#pragma once
// Starting outside programs safely: posix_spawn with an argument vector (never a shell, so paths
// and options need no quoting and cannot inject commands), the child in its own process group
// (so a cancel kills the whole tree with killpg), standard input from /dev/null, descriptors of
// this process closed in the child, TMPDIR pointing at the chosen temporary folder, and every
// child reaped.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"

namespace halvora::engine::core {

// The operating system refused to start the program; what() is its message ("No such file or
// directory"), for callers to put behind their own "<program> did not start: ".
class ChildStartError : public IoError {
public:
    using IoError::IoError;
};

enum class ChildStream { Output, Error };

struct ChildStart {
    std::filesystem::path Program;
    std::vector<std::string> Arguments;   // after the program itself
    std::filesystem::path WorkingFolder;  // empty: this process's working folder
    std::optional<std::string> TmpDir;    // TMPDIR for the child; nullopt: inherited
};

struct ChildOutcome {
    int ExitCode = -1;       // exit status, or 128 + signal number when a signal ended it
    bool Cancelled = false;  // the token fired while it ran and its group was killed
    bool TimedOut = false;   // the time-out passed and its group was killed
};

class ChildProcess {
public:
    // One line of output, without its line end ("\n", "\r\n"); a last line without a line end
    // is delivered too. Called on the calling thread, lines of one stream in order.
    using LineHandler = std::function<void(ChildStream, std::string_view)>;

    // Starts the program and reads both output streams line by line until they close and the
    // program has exited. When `stop` fires, or `timeout` (if not zero) passes, the program's
    // process group is killed; the outcome says which. Throws ChildStartError when the program
    // cannot be started.
    static ChildOutcome Run(const ChildStart& start, const LineHandler& onLine, std::stop_token stop = {},
                            std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());

    // Starts the program with its output going where this process's goes, and does not wait: a
    // background thread reaps it. Throws ChildStartError.
    static void StartDetached(const ChildStart& start);

    // The TMPDIR handed to children when a start names none (the temporary root's, when set).
    static std::optional<std::string> DefaultTmpDir();
};

}  // namespace halvora::engine::core
