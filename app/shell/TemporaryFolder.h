#pragma once
// Where the program, the engine and the programs it starts put temporary files. The chosen folder
// is kept in the engine's temporary root, handed to child processes as TMPDIR and to stacking as
// its scratch folder; the process environment itself is never changed, because setenv is not safe
// once threads run.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>

#include "engine/stacking/StackOptions.h"

namespace halvora::app {

class TemporaryFolder {
public:
    // Blank: back to the folder the process started with. Otherwise the folder is created and
    // probed with a small file; on failure "Cannot use <folder>: <reason>" and nothing changes.
    static std::optional<std::string> Apply(const std::string& folder);
    // The user's choice of folder (blank: the system's), from whichever window offers it: applied,
    // and on success written into `saved` (the caller saves the settings) and announced to every
    // listener, so each window showing the folder shows the new one. On a problem the saved
    // folder stays in force and the problem text comes back.
    static std::optional<std::string> Choose(const std::string& folder, std::optional<std::string>& saved);
    // Called on the thread that chose, after each successful choice.
    static int Listen(std::function<void()> changed);
    static void StopListening(int id);
    // The folder in force: the applied one, else TMPDIR at start, else /tmp. It is the one folder
    // the program hands on: to child processes as TMPDIR, and to the engine as the scratch folder
    // of its own files (the raw-frame cache of stacking, the GPU row slabs).
    static std::filesystem::path Current();
    // Stacking options whose scratch folder (processor and accelerator runs alike) is the folder in
    // force, handed in rather than looked up by the engine.
    static engine::stacking::StackOptions ForStacking(engine::stacking::StackOptions options);
    // TMPDIR for a child process: the applied folder, or nullopt to inherit the start value.
    static std::optional<std::string> ChildTmpDir();
    static int64_t FreeBytes(const std::filesystem::path& folder);  // -1 when unknown
    static std::string Gigabytes(int64_t bytes);                     // "1.5 GB" in the user's format
    static bool IsOutOfSpace(const std::exception_ptr& error);
};

class MemoryTrim {
public:
    // Debounced: a new request replaces a waiting one. The condition (if any) is asked when the
    // delay is over. Never blocks the caller: the wait and the trim run on the thread pool, and
    // dropping the future does not wait for them. The future says whether a trim ran.
    static std::future<bool> Soon(std::function<bool()> condition, int delayMs);
    // Ends a waiting trim without trimming (the program is closing).
    static void Cancel();
    // Empties the frame-buffer pool and returns freed heap to the system, on this thread.
    static void Now();
};

}  // namespace halvora::app
