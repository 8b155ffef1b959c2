#pragma once
// The program's own temporary files that a killed run leaves behind, found by their names only:
// scratch folders of runs ("Halvora-resampled-<12 hex>" and the like), "<file>.<pid>.tmp" of a
// process that is gone, and "<file>.part" nobody has touched for a while. Files of other names,
// and anything not owned by this user, are never touched.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace halvora::engine::core {

struct LeftoverSweep {
    int Removed = 0;
    int64_t Bytes = 0;
};

// Long enough that no live run of this program leaves its scratch untouched for so long.
inline constexpr std::chrono::minutes kLeftoverAge{30};

// Marks a run's scratch folder as in use for as long as it lives: a lock on a file in the folder,
// which the system lets go when the process ends, however it ends. The sweep removes a marked
// folder that nobody holds at once, whatever its age, and never one that is held. Made right
// after the folder; a folder that cannot be marked keeps only the age rule.
class ScratchClaim {
public:
    explicit ScratchClaim(const std::filesystem::path& folder);
    ~ScratchClaim();
    ScratchClaim(const ScratchClaim&) = delete;
    ScratchClaim& operator=(const ScratchClaim&) = delete;

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// True for the name of a run's scratch folder: one of the program's prefixes, "-", 12 hex digits.
bool IsScratchFolderName(const std::string& name);

// Scratch folders directly under `root`, owned by this user, removed with their contents: a
// marked folder whose mark no running process holds, and an unmarked one with nothing in it
// changed for `minAge`.
LeftoverSweep SweepScratchFolders(const std::filesystem::path& root,
                                  std::chrono::seconds minAge = kLeftoverAge);

// In one of the program's own folders (and its subfolders, `depth` levels down): "<name>.<pid>.tmp"
// of processes that no longer run, and "<name>.part" unchanged for `minAge`.
LeftoverSweep SweepOwnTemporaries(const std::filesystem::path& folder,
                                  std::chrono::seconds minAge = kLeftoverAge, int depth = 2);

// "<target>.<pid>.tmp" beside `target` of processes that no longer run (an earlier writer of the
// same file that was killed).
void SweepProcessTemporaries(const std::filesystem::path& target);

}  // namespace halvora::engine::core
