/*
 * Deletes what killed runs left on disk, going by name, owner and signs of life. Scratch folders
 * are judged by a lock on a claim file inside them, which ScratchClaim takes and ClaimOf probes,
 * and by age when there is no claim. Loose files are judged by whether the process id in their
 * name still runs, or by age for ".part" files. Candidates are listed while a directory is read
 * and deleted afterwards, except abandoned folders, which go at once under their lock. Failed
 * removals are neither reported nor counted.
 */
#include "core/Leftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cctype>
#include <vector>

namespace halvora::engine::core {
namespace fs = std::filesystem;

namespace {

// Upper-case hex digits do not match, so a folder named with them is left alone.
bool IsHex12(std::string_view text) {
    return text.size() == 12 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
           });
}

// "<name>.<digits>.tmp": the process id, or 0 when the name has another form.
pid_t ProcessOfTemporary(const std::string& name) {
    // Seven characters is the shortest possible match, "a.1.tmp".
    if (name.size() < 7 || name.compare(name.size() - 4, 4, ".tmp") != 0) return 0;
    const size_t end = name.size() - 4;
    size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(name[begin - 1]))) --begin;
    // There must be a digit run with a dot and at least one character before it. The limit of nine
    // digits keeps the value within a 32-bit pid. "log.482.tmp" has end 7 and begin 4, which gives
    // 482.
    if (begin == end || begin < 2 || name[begin - 1] != '.' || end - begin > 9) return 0;
    return static_cast<pid_t>(std::stol(name.substr(begin, end - begin)));
}

constexpr const char* kClaimName = ".in-use";
// The claim is locked under this name and then renamed, so a claim file is held from the moment
// it bears its name.
constexpr const char* kClaimTakingName = ".in-use-taking";

enum class Claim { None, Held, Abandoned };

// Whether the folder's claim is held; an abandoned one stays locked by `lockFd` (closed by the
// caller) so that nobody takes it while the folder goes.
Claim ClaimOf(const fs::path& folder, int& lockFd) {
    lockFd = -1;
    const fs::path file = folder / kClaimName;
    struct stat st {};
    // Anything but a regular file under the claim name, a symbolic link included, counts as no
    // claim, and the folder falls back to the age rule.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Claim::None;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Claim::Held;  // cannot tell: leave it
    // LOCK_NB makes this a probe: a live owner makes it fail at once instead of stalling the
    // sweep. Success means that no one holds the claim, and the probe now holds it itself.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Claim::Held;
    }
    lockFd = fd;
    return Claim::Abandoned;
}

// Signal 0 only tests for existence. Errors other than ESRCH, such as a lack of permission, count
// as running, so doubt keeps the file.
bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool OwnedByUs(const struct stat& st) { return st.st_uid == ::getuid(); }

// The newest change of the folder and of what lies directly in it.
std::chrono::system_clock::time_point NewestChange(const fs::path& folder, const struct stat& st) {
    // Starts from the folder's own time, so an empty folder still has an age. Only direct entries
    // are added; a write to a file deeper down does not show here.
    int64_t newest = st.st_mtim.tv_sec;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) == 0) newest = std::max<int64_t>(newest, entry.st_mtim.tv_sec);
    }
    return std::chrono::system_clock::from_time_t(static_cast<time_t>(newest));
}

int64_t SizeOf(const fs::path& path) {
    int64_t bytes = 0;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a file does not add its target's size
    // to the tally.
    if (fs::is_regular_file(fs::symlink_status(path, ec))) return int64_t(fs::file_size(path, ec));
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeEc;
        if (it->is_regular_file(sizeEc) && !it->is_symlink(sizeEc)) bytes += int64_t(it->file_size(sizeEc));
    }
    return bytes;
}

void Remove(const fs::path& path, LeftoverSweep& sweep) {
    // Measured first, since nothing is left to measure after the removal. A removal that fails
    // halfway adds nothing to the tally.
    const int64_t bytes = SizeOf(path);
    std::error_code ec;
    if (fs::remove_all(path, ec) > 0 && !ec) {
        ++sweep.Removed;
        sweep.Bytes += bytes;
    }
}

void SweepIn(const fs::path& folder, std::chrono::system_clock::time_point before, int depth, LeftoverSweep& sweep) {
    std::error_code ec;
    // Deleting and descending wait until the listing is finished, so the directory does not change
    // under its iterator.
    std::vector<fs::path> doomed, below;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        struct stat st {};
        // lstat does not follow links, so a link is neither a directory nor a regular file below:
        // it is not descended into and not deleted.
        if (::lstat(path.c_str(), &st) != 0 || !OwnedByUs(st)) continue;
        if (S_ISDIR(st.st_mode)) {
            // With depth 2 the sweep covers the folder, its subfolders and their subfolders; at 0
            // it stays in the folder.
            if (depth > 0) below.push_back(path);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        if (const pid_t pid = ProcessOfTemporary(name); pid > 0) {
            if (pid != ::getpid() && !ProcessRuns(pid)) doomed.push_back(path);
        } else if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0 &&
                   std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) < before) {
            doomed.push_back(path);
        }
    }
    for (const fs::path& path : doomed) Remove(path, sweep);
    for (const fs::path& sub : below) SweepIn(sub, before, depth - 1, sweep);
}

}  // namespace

bool IsScratchFolderName(const std::string& name) {
    static const char* const prefixes[] = {"Halvora-resampled-", "Halvora-stack-", "Corvath-slabs-", "orvella-"};
    for (const char* prefix : prefixes) {
        const std::string p = prefix;
        // Requires at least 12 characters after the prefix.
        if (name.size() <= p.size() + 12 - 1 || name.compare(0, p.size(), p) != 0) continue;
        const std::string rest = name.substr(p.size());
        // "orvella-<tool>-<12 hex>": a run folder of an outside tool.
        if (p == "orvella-") {
            // The last dash is the one that counts, so the tool part may hold dashes itself:
            // "orvella-a-b-0123456789ab" matches. A dash at position 0 would mean an empty tool
            // part.
            const size_t dash = rest.rfind('-');
            if (dash == std::string::npos || dash == 0) continue;
            if (IsHex12(rest.substr(dash + 1))) return true;
            continue;
        }
        if (IsHex12(rest)) return true;
    }
    return false;
}

LeftoverSweep SweepScratchFolders(const fs::path& root, std::chrono::seconds minAge) {
    LeftoverSweep sweep;
    const auto before = std::chrono::system_clock::now() - minAge;
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (!IsScratchFolderName(path.filename().string())) continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !OwnedByUs(st)) continue;
        int lockFd = -1;
        const Claim claim = ClaimOf(path, lockFd);
        if (claim == Claim::Abandoned) {
            // The folder goes before lockFd is closed; in the other order the claim would be free
            // while its folder is still being deleted.
            Remove(path, sweep);
            ::close(lockFd);
        } else if (claim == Claim::None && NewestChange(path, st) < before) {
            doomed.push_back(path);
        }
    }
    for (const fs::path& path : doomed) Remove(path, sweep);
    return sweep;
}

ScratchClaim::ScratchClaim(const fs::path& folder) {
    const fs::path taking = folder / kClaimTakingName;
    // O_EXCL lets only one of two simultaneous claimants create the file. The loser keeps fd_ at
    // -1, so Held() is false.
    const int fd = ::open(taking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // The lock belongs to the open file and survives the rename. Renaming first would leave a
    // moment in which a sweep could lock the claim, take it for abandoned and delete a folder in
    // use.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(taking.c_str(), (folder / kClaimName).c_str()) != 0) {
        ::unlink(taking.c_str());
        ::close(fd);
        return;
    }
    fd_ = fd;
}

ScratchClaim::~ScratchClaim() {
    // Closing drops the lock but leaves the claim file, so a folder still there afterwards is
    // removed by the next sweep without regard to age.
    if (fd_ >= 0) ::close(fd_);
}

LeftoverSweep SweepOwnTemporaries(const fs::path& folder, std::chrono::seconds minAge, int depth) {
    LeftoverSweep sweep;
    SweepIn(folder, std::chrono::system_clock::now() - minAge, depth, sweep);
    return sweep;
}

// Age plays no part here, only the process id. For the target "out.dat", "out.dat.12.tmp"
// qualifies once process 12 is gone, while "out.dat.old.12.tmp" does not, because its next dot
// after the stem is not the one before "tmp".
void SweepProcessTemporaries(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string stem = target.filename().string() + ".";
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
        // Only "<target>.<digits>.tmp" itself, not a longer name that happens to start the same.
        if (name.find('.', stem.size()) != name.size() - 4) continue;
        const pid_t pid = ProcessOfTemporary(name);
        struct stat st {};
        if (pid <= 0 || pid == ::getpid() || ProcessRuns(pid)) continue;
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !OwnedByUs(st)) continue;
        doomed.push_back(it->path());
    }
    for (const fs::path& path : doomed) fs::remove(path, ec);
}

}  // namespace halvora::engine::core
