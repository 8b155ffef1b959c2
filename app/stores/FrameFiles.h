#pragma once
// Which files are frame files, and how folders become lists of frames: extensions, processing
// products, folder listing, byte-identical copies, folder-list texts and recent folders.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/SavedRecords.h"

namespace halvora::app {

class FrameFiles {
public:
    // The one comparison of paths: ordinal, case-sensitive, whole text.
    struct PathComparer {
        bool operator()(std::string_view a, std::string_view b) const { return a < b; }
        static bool Equal(std::string_view a, std::string_view b) { return a == b; }
        static size_t Hash(std::string_view a) { return std::hash<std::string_view>()(a); }
    };

    // Camera raw files count as frames while on; start-up turns it on.
    static bool IncludeRaw();
    static void SetIncludeRaw(bool on);

    // Frame files by name: one of these extensions (any case), or camera raw while IncludeRaw is on.
    static constexpr std::string_view kFrameExtensions[] = {".fits", ".fit", ".fts", ".xisf"};
    static bool IsFitsFile(std::string_view path);
    static bool IsProcessingProduct(std::string_view path);
    static bool IsScannableFrame(std::string_view path);

    // A subfolder that could not be listed.
    struct ListProblem {
        std::string Folder;
        std::string Message;
        bool operator==(const ListProblem&) const = default;
    };
    using Exclusion = std::function<bool(const std::string& file, const std::string& folder)>;

    // Files of the folders (with subfolders: whole trees), frame files only, full paths, each once,
    // in the order the file system gives them. A given folder that cannot be listed throws
    // IoError; a subfolder that cannot be listed is skipped and added to `problems`. Directory
    // links are followed, but no folder is walked twice (no loops). Cancellation keeps what was
    // found so far.
    static std::vector<std::string> List(const std::vector<std::string>& folders, bool subfolders,
                                         std::stop_token cancel = {}, const Exclusion& exclude = nullptr,
                                         std::vector<ListProblem>* problems = nullptr);

    static constexpr size_t kHeadBytes = 8640;
    static constexpr size_t kTailBytes = 65536;
    static constexpr int kReaders = 16;

    // Drops copies: same name (with case), same length, same first 8640 bytes and the same digest
    // of the last 64 KiB. Of a set of copies the path first in ordinal order stays; `copies`
    // receives (dropped copy, kept file). Unreadable files stay and take no part.
    static std::vector<std::string> DropCopies(const std::vector<std::string>& paths,
                                               std::vector<std::pair<std::string, std::string>>& copies);

    // The paths without repeats by PathComparer, each at its first place.
    static std::vector<std::string> Distinct(const std::vector<std::string>& paths);

    static std::vector<std::string> SplitFolders(std::string_view text);
    static bool SameFolders(std::string_view a, std::string_view b);
    static void RememberRecent(std::vector<std::shared_ptr<RecentFolder>>& list, const std::string& folders,
                               bool subfolders, int32_t frames);
    static constexpr size_t kRecentFolders = 12;

private:
    static std::atomic<bool> includeRaw_;
};

}  // namespace halvora::app
