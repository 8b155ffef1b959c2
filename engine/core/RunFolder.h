#pragma once
// Scratch folders for one operation: private (mode 0700) folders "<prefix>-<12 hex>" under the
// temporary root, removed with everything in them when the operation ends, however it ends.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvora::engine::core {

// The folder that per-operation scratch folders go in, and that child processes get as TMPDIR.
// The application points it at the user's chosen temporary folder; until then it is TMPDIR as
// the process started with it, else /tmp. Safe to read and set from any thread.
class TemporaryRoot {
public:
    static std::filesystem::path Current();
    // An empty path goes back to the start-up folder.
    static void Set(const std::filesystem::path& folder);
    // The folder set with Set, or nullopt when none is.
    static std::optional<std::filesystem::path> Chosen();
};

class ScratchClaim;

class RunFolder {
public:
    // Creates root/"<prefix>-<12 hex>" with mode 0700 (the root itself is created when missing).
    // Throws IoError when it cannot.
    RunFolder(const std::filesystem::path& root, std::string_view prefix);
    // Removes the folder and its contents; errors are ignored.
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    std::unique_ptr<ScratchClaim> claim_;  // tells a later start that the operation goes on
};

}  // namespace halvora::engine::core
