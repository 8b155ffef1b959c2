/*
 * Picks the root for scratch folders and ties one private folder to the life of a RunFolder
 * object. The root is the folder chosen at run time, guarded by a mutex, or else the start-up one.
 * A RunFolder creates its directory and then claims it; its destructor removes the directory
 * before dropping the claim.
 */
#include "core/RunFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

#include "core/Error.h"
#include "core/Identifier.h"
#include "core/Leftovers.h"

namespace halvora::engine::core {

namespace fs = std::filesystem;

namespace {

std::mutex gRootLock;
std::optional<fs::path> gChosen;

// Reads TMPDIR on the first call and keeps the answer; an empty value counts as unset. Set calls
// this before storing a choice, so later changes to the variable have no effect.
const fs::path& StartupRoot() {
    static const fs::path root = [] {
        const char* v = std::getenv("TMPDIR");
        return (v && *v) ? fs::path(v) : fs::path("/tmp");
    }();
    return root;
}

}  // namespace

fs::path TemporaryRoot::Current() {
    if (auto chosen = Chosen()) return *chosen;
    return StartupRoot();
}

void TemporaryRoot::Set(const fs::path& folder) {
    (void)StartupRoot();
    std::lock_guard lock(gRootLock);
    if (folder.empty()) gChosen.reset();
    else gChosen = folder;
}

std::optional<fs::path> TemporaryRoot::Chosen() {
    std::lock_guard lock(gRootLock);
    return gChosen;
}

RunFolder::RunFolder(const fs::path& root, std::string_view prefix) {
    std::error_code ec;
    // The error is left to mkdir below, which fails and sets errno when the root is missing.
    fs::create_directories(root, ec);
    // A name is new with overwhelming odds; a collision simply takes another one.
    for (int attempt = 0; attempt < 4; ++attempt) {
        fs::path candidate = root / (std::string(prefix) + "-" + NewId12());
        // mkdir tests and creates in one step, so an existing folder is not taken over.
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            ::chmod(candidate.c_str(), 0700);  // whatever the umask left
            path_ = std::move(candidate);
            claim_ = std::make_unique<ScratchClaim>(path_);
            return;
        }
        if (errno != EEXIST)
            throw IoError("Cannot create a working folder in " + root.string() + ": " + std::strerror(errno) + ".");
    }
    throw IoError("Cannot create a working folder in " + root.string() + ".");
}

RunFolder::~RunFolder() {
    std::error_code ec;
    // Removed while still claimed, so the folder is not up for grabs during the deletion.
    fs::remove_all(path_, ec);
    claim_.reset();
}

}  // namespace halvora::engine::core
