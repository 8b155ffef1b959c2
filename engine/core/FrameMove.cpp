/*
 * Works out where frame files go and moves them without replacing an existing file. MoveTarget
 * turns a path and a choice into a target, with MoveRoots supplying the roots that the tree mode
 * measures from. MoveFiles takes the planned pairs, makes each folder, has UniquePath pick a free
 * name and calls MoveFileNoReplace, which renames or, across file systems, goes through
 * CopyThenUnlink. Failures rise as exceptions to MoveFiles, which turns them into one message per
 * file. Folder comparisons are on plain text; links and ".." are not resolved.
 */
#include "core/FrameMove.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/Error.h"
#include "core/Text.h"

namespace halvora::engine::core {
namespace fs = std::filesystem;

namespace {

// The root "/" becomes "", which lets IsUnder and RelativeBelow treat it like other folders: the
// character after the prefix is still a slash.
std::string WithoutTrailingSlash(std::string_view folder) {
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    return std::string(folder);
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The relative path from folder to path when path IsUnder folder; "." for the folder itself.
std::string RelativeBelow(const std::string& path, const std::string& folder) {
    // Needs IsUnder to hold, or the cut falls at a meaningless place. For "/a/b/c" below "/a/", f
    // is "/a" and the cut at 3 leaves "b/c".
    const std::string f = WithoutTrailingSlash(folder);
    if (path == f) return ".";
    return path.substr(f.size() + 1);
}

// The error number is a parameter because building the message could change errno.
[[noreturn]] void ThrowMoveError(const fs::path& source, const fs::path& target, int error) {
    // The system's reason first, where a narrow line still shows it.
    throw IoError(std::string(std::strerror(error)) + ", moving " + source.string() + " to " + target.string() + ".");
}

// The kernel checks and renames in one step: EEXIST when the target is taken, EXDEV when the two
// paths are on different file systems.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

// Closes its descriptor on every way out. release() gives it up, so that CopyThenUnlink can close
// the file itself and look at the result.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// A rename is sure to outlast a power cut only once the folder is synced too. This is best effort:
// a failure here is ignored, as the file is already in place.
void SyncFolder(const fs::path& file) {
    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives "". The root is its own parent, so a
// loop climbing with this needs its own stop at "/".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Unknown or empty text means Subfolder.
MoveMode ParseMoveMode(std::string_view text) {
    if (text == "tree") return MoveMode::Tree;
    if (text == "flat") return MoveMode::Flat;
    return MoveMode::Subfolder;
}

const char* MoveModeName(MoveMode mode) {
    switch (mode) {
    case MoveMode::Tree: return "tree";
    case MoveMode::Flat: return "flat";
    case MoveMode::Subfolder: break;
    }
    return "subfolder";
}

// The slash check keeps "/data/m31b" from counting as under "/data/m31". A folder counts as under
// itself.
bool IsUnder(std::string_view path, std::string_view folder) {
    const std::string f = WithoutTrailingSlash(folder);
    if (path == f) return true;
    return path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/';
}

// Shortens the first folder until it holds each of the others: "/a/b/c" with "/a/d" goes to
// "/a/b", then "/a". The result is "" when they share nothing.
std::string CommonFolder(const std::vector<std::string>& folders) {
    if (folders.empty()) return {};
    std::string common = folders.front();
    for (size_t i = 1; i < folders.size(); ++i) {
        while (!common.empty() && !IsUnder(folders[i], common)) {
            // The root's parent is nothing: stop at "" rather than looping on "/".
            common = common == "/" ? std::string() : FolderOf(common);
        }
    }
    return common;
}

// Returns either a target or a sentence for the user. It does not look at the disk, so the target
// may already be taken; MoveFiles settles that.
MoveTargetResult MoveTarget(const std::string& path, const std::vector<std::string>& roots, const MoveChoice& choice) {
    const std::string file = FileNameOf(path);
    const std::string folder = FolderOf(path);
    if (choice.mode == MoveMode::Subfolder) {
        const std::string name(Trim(choice.subfolder));
        // A slash, "." or ".." would lead somewhere other than a direct subfolder, and a zero byte
        // would cut the path short in system calls.
        if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
            name == "." || name == "..")
            return {std::nullopt, "Give the subfolder a plain name, e.g. rejected."};
        return {Join(Join(folder, name), file), {}};
    }
    const std::string dest(Trim(choice.destination));
    if (dest.empty() || dest.front() != '/') return {std::nullopt, "Choose the destination folder."};
    if (choice.mode == MoveMode::Flat) return {Join(dest, file), {}};
    std::string root;
    bool found = false;
    for (const std::string& candidate : roots) {
        // The longest root holding the file wins. With roots "/d" and "/d/n1", "/d/n1/l/x.fits"
        // keeps "l", not "n1/l". `found` is separate because an empty root can match as well.
        if (IsUnder(folder, candidate) && (!found || candidate.size() > root.size())) {
            root = candidate;
            found = true;
        }
    }
    // A file under none of the roots goes straight into the destination.
    const std::string rel = found ? RelativeBelow(folder, root) : ".";
    if (rel == ".") return {Join(dest, file), {}};
    return {Join(Join(dest, rel), file), {}};
}

// Frames outside the scanned roots get one extra root, the common folder of theirs: frames in
// "/x/a" and "/x/b" add "/x", so the tree mode keeps "a" and "b" apart.
std::vector<std::string> MoveRoots(const std::vector<std::string>& scannedRoots,
                                   const std::vector<std::string>& framePaths) {
    std::vector<std::string> roots = scannedRoots;
    std::vector<std::string> outside;
    for (const std::string& path : framePaths) {
        const std::string folder = FolderOf(path);
        bool under = false;
        for (const std::string& root : scannedRoots) under = under || IsUnder(folder, root);
        if (under) continue;
        if (std::find(outside.begin(), outside.end(), folder) == outside.end()) outside.push_back(folder);
    }
    if (!outside.empty()) roots.push_back(CommonFolder(outside));
    return roots;
}

// Looks for the name as a whole folder name anywhere between the scanned folder and the file. With
// "/s" and "rejected", "/s/n1/rejected/a.fits" matches and "/s/rejected2/a.fits" does not; the
// scanned folder's own name does not count.
bool InRejectedSubfolder(const std::string& path, const std::string& scannedFolder, const std::string& subfolder) {
    const std::string name(Trim(subfolder));
    if (name.empty()) return false;
    const std::string folder = FolderOf(path);
    if (!IsUnder(folder, scannedFolder)) return false;
    const std::string rel = RelativeBelow(folder, scannedFolder);
    if (rel == ".") return false;
    size_t start = 0;
    while (start <= rel.size()) {
        const size_t slash = rel.find('/', start);
        const size_t end = slash == std::string::npos ? rel.size() : slash;
        if (rel.compare(start, end - start, name) == 0 && end - start == name.size()) return true;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return false;
}

// A taken "a.fits" leads to "a_2.fits", then "a_3.fits". Links are not followed, so a dangling one
// counts as taken. The name is free only at the time of the check; the rename that refuses to
// replace covers the gap.
fs::path UniquePath(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return path;
    const fs::path folder = path.parent_path();
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    for (int k = 2;; ++k) {
        const fs::path candidate = folder / (stem + "_" + std::to_string(k) + extension);
        if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
    }
}

// The source is removed last, after the copy has been synced, checked and renamed, so a failure at
// any step leaves at least one complete file.
void CopyThenUnlink(const fs::path& source, const fs::path& target) {
    fs::path part = target;
    part += ".part";
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) ThrowMoveError(source, target, errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) ThrowMoveError(source, target, errno);
    if (!S_ISREG(info.st_mode)) throw IoError("Could not move " + source.string() + " (not a file).");
    // O_EXCL: a part file of a copy still running is never taken over or truncated. Each copy
    // holds a lock on its part file for as long as it runs; a part file nobody holds is what a
    // killed copy left, and goes, so that a killed move never blocks the frame's later moves.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int created = ::open(part.c_str(), flags, info.st_mode & 0777);
    if (created < 0 && errno == EEXIST) {
        // O_NONBLOCK keeps the open from hanging if the name belongs to a pipe; the S_ISREG check
        // then refuses it.
        Fd left(::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat leftInfo {};
        if (left.get() >= 0 && ::fstat(left.get(), &leftInfo) == 0 && S_ISREG(leftInfo.st_mode) &&
            ::flock(left.get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlink(part.c_str());
            created = ::open(part.c_str(), flags, info.st_mode & 0777);
        } else {
            // The calls above may have changed errno, and the message below should say that the
            // part file exists.
            errno = EEXIST;
        }
    }
    Fd out(created);
    if (out.get() < 0) ThrowMoveError(source, target, errno);
    ::flock(out.get(), LOCK_EX | LOCK_NB);
    // Until the rename succeeds, each throw below removes the part file. Afterwards that name is
    // no longer this copy's, so the guard must leave it alone.
    bool keepPart = false;
    struct PartGuard {
        const fs::path& part;
        bool& keep;
        ~PartGuard() {
            if (!keep) ::unlink(part.c_str());
        }
    } guard{part, keepPart};

    std::vector<char> buffer(1 << 20);
    off_t copied = 0;
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowMoveError(source, target, errno);
        }
        if (got == 0) break;
        const char* bytes = buffer.data();
        size_t left = static_cast<size_t>(got);
        // write may take fewer bytes than asked, so the rest is sent again from where it stopped.
        while (left > 0) {
            const ssize_t written = ::write(out.get(), bytes, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                ThrowMoveError(source, target, errno);
            }
            bytes += written;
            left -= static_cast<size_t>(written);
        }
        copied += got;
    }
    // Comes before the rename, so that the final name cannot reach the disk ahead of the content.
    if (::fsync(out.get()) != 0) ThrowMoveError(source, target, errno);
    struct stat written {};
    if (::fstat(out.get(), &written) != 0) ThrowMoveError(source, target, errno);
    // Compared with the size at the start: a source that grew or shrank during the copy is refused
    // and stays where it is.
    if (written.st_size != info.st_size || copied != info.st_size)
        throw IoError("Could not move " + source.string() + " (the copy's size differs from the file's).");
    // Some file systems report a write error only at close, so the result is checked while the
    // source still exists.
    if (::close(out.release()) != 0) ThrowMoveError(source, target, errno);
    if (RenameNoReplace(part, target) != 0) ThrowMoveError(source, target, errno);
    keepPart = true;
    SyncFolder(target);
    // Both files exist when this fails. MoveFiles then lists the file as a failure, not as moved.
    if (::unlink(source.c_str()) != 0) {
        const int error = errno;
        throw IoError("Moved " + source.string() + " to " + target.string() + " but could not remove the original (" +
                      std::strerror(error) + ").");
    }
}

void MoveFileNoReplace(const fs::path& source, const fs::path& target) {
    if (RenameNoReplace(source, target) == 0) return;
    const int error = errno;
    // Only a move between file systems falls back to copying; a taken target or a missing
    // permission is reported at once.
    if (error != EXDEV) ThrowMoveError(source, target, error);
    struct stat existing {};
    // Spares a long copy towards a taken name. The rename at the end of the copy checks again.
    if (::lstat(target.c_str(), &existing) == 0) ThrowMoveError(source, target, EEXIST);
    CopyThenUnlink(source, target);
}

// moved and landed run in step: the index in the plan and the path where that file ended up. A
// failure does not stop the files after it.
MoveOutcome MoveFiles(const std::vector<PlannedMove>& plan,
                      const std::function<void(const std::string&, const std::string&)>& onMoved) {
    MoveOutcome outcome;
    for (size_t i = 0; i < plan.size(); ++i) {
        const PlannedMove& move = plan[i];
        try {
            const fs::path target(move.target);
            // The library's own text ("filesystem error: cannot create directories: …") reads as a
            // fault; the system's reason and the folder say what the user can act on.
            std::error_code made;
            // create_directories also returns false when the folder is already there, so only
            // `made` tells a failure from that.
            if (target.has_parent_path() && !fs::create_directories(target.parent_path(), made) && made)
                throw IoError(made.message() + ", making the folder " + target.parent_path().string() + ".");
            // Chosen just before each move, so it sees the earlier ones: two files planned as
            // "a.fits" land as "a.fits" and "a_2.fits".
            const fs::path free = UniquePath(target);
            MoveFileNoReplace(move.source, free);
            outcome.moved.push_back(i);
            outcome.landed.push_back(free.string());
        } catch (const std::exception& e) {
            outcome.failures.push_back(FileNameOf(move.source) + ": " + e.what());
            // Skips the callback, since landed.back() would be an earlier file's path, or nothing
            // at all.
            continue;
        }
        // The file is at its new place whatever the record says: it counts as moved, and the line
        // says that only the record lags behind.
        try {
            if (onMoved) onMoved(move.source, outcome.landed.back());
        } catch (const std::exception& e) {
            outcome.failures.push_back(FileNameOf(move.source) + ": moved, but the scan store was not updated (" +
                                       e.what() + ")");
        }
    }
    return outcome;
}

}  // namespace halvora::engine::core
