#pragma once
// Moving frames on disk without ever replacing or deleting a file: the planning of where each frame
// goes (beside itself in a subfolder, below a destination keeping the folder structure, or flat in
// one folder) and the move itself, which also works across file systems.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvora::engine::core {

enum class MoveMode { Subfolder, Tree, Flat };

// "tree" and "flat" name their modes; any other text means the subfolder beside each frame.
MoveMode ParseMoveMode(std::string_view text);
const char* MoveModeName(MoveMode mode);

struct MoveChoice {
    MoveMode mode = MoveMode::Subfolder;
    std::string subfolder;    // subfolder mode: the plain name of the folder beside each frame
    std::string destination;  // tree and flat modes: an absolute folder
};

struct MoveTargetResult {
    std::optional<std::string> target;
    std::string error;  // set when there is no target
};

// The folder part of a '/'-separated path ("" when it has none, "/" for a file in the root).
std::string FolderOf(const std::string& path);
// Whether path is folder itself or lies inside it (ordinal, case-sensitive).
bool IsUnder(std::string_view path, std::string_view folder);
// The deepest folder that holds every folder of a non-empty list ("" when they share none).
std::string CommonFolder(const std::vector<std::string>& folders);
// Where one file goes; roots are the folders the tree mode keeps the structure below.
MoveTargetResult MoveTarget(const std::string& path, const std::vector<std::string>& roots,
                            const MoveChoice& choice);
// The scanned roots, plus the common folder of the frames' folders that lie under none of them.
std::vector<std::string> MoveRoots(const std::vector<std::string>& scannedRoots,
                                   const std::vector<std::string>& framePaths);
// Whether the file lies in a folder named subfolder anywhere below the scanned folder.
bool InRejectedSubfolder(const std::string& path, const std::string& scannedFolder,
                         const std::string& subfolder);

// path itself when no file is there, else the first free "stem_k.ext" for k = 2, 3, …
std::filesystem::path UniquePath(const std::filesystem::path& path);

// Moves source to target, refusing when anything exists at target. On another file system the
// bytes go to "<target>.part", are synced and their size checked, the part file is renamed without
// replacing, and only then is the source unlinked. Throws IoError; on failure the source is intact
// and no part file is left behind.
void MoveFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& target);
// The cross-file-system road of MoveFileNoReplace, callable on its own.
void CopyThenUnlink(const std::filesystem::path& source, const std::filesystem::path& target);

struct PlannedMove {
    std::string source;
    std::string target;
};

struct MoveOutcome {
    std::vector<size_t> moved;          // indices into the plan, in order
    std::vector<std::string> failures;  // "{file name}: {message}"
    std::vector<std::string> landed;    // the final path of each moved file, parallel to moved
};

// Moves each planned file in turn into a free name at or beside its target, creating folders as
// needed; a failure is noted and the next file follows. onMoved(from, to) runs after each move.
MoveOutcome MoveFiles(const std::vector<PlannedMove>& plan,
                      const std::function<void(const std::string&, const std::string&)>& onMoved = {});

}  // namespace halvora::engine::core
