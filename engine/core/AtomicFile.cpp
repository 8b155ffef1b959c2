/*
 * Writes files so that the target name shows either its old content or the complete new one.
 * AtomicFile creates a temporary beside the target, Write appends to it, and Commit syncs, closes
 * and renames it over the target. Destruction without a successful Commit deletes the temporary.
 * The same exclusive create also serves CopyToNewFile, which writes straight to its destination
 * and removes it on failure.
 */
#include "core/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/Error.h"
#include "core/InputFile.h"
#include "core/Leftovers.h"

namespace halvora::engine::core {
namespace fs = std::filesystem;

namespace {
[[noreturn]] void ThrowWriteError(const fs::path& target, int error) {
    throw IoError("Could not write " + target.string() + " (" + std::strerror(error) + ").");
}
}  // namespace

// The temporary stays in the target's directory because a rename cannot cross file systems. With
// process naming, process 812 writes "a.fits" through "a.fits.812.tmp".
fs::path AtomicFile::TempPathFor(const fs::path& target, TempNaming naming) {
    fs::path temp = target;
    if (naming == TempNaming::Part) temp += ".part";
    else temp += "." + std::to_string(::getpid()) + ".tmp";
    return temp;
}

int CreateExclusive(const fs::path& path, int flags, unsigned mode) {
    const int all = flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // A few tries: a name planted again between the unlink and the create is refused, not followed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.c_str(), all, static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EEXIST) return fd;
        // ENOENT means the name vanished by itself, which suits the next try equally well. Other
        // failures return with unlink's errno for the caller to report.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    }
    errno = EEXIST;
    return -1;
}

AtomicFile::AtomicFile(fs::path target, TempNaming naming, Durability durability)
    : target_(std::move(target)), temp_(TempPathFor(target_, naming)), durability_(durability), naming_(naming) {
    fd_ = CreateExclusive(temp_, O_WRONLY, 0644);
    // A throwing constructor runs no destructor, and none is needed as no file was created.
    if (fd_ < 0) ThrowWriteError(target_, errno);
}

AtomicFile::~AtomicFile() {
    if (!committed_) Discard();
}

void AtomicFile::Discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    ::unlink(temp_.c_str());
}

void AtomicFile::Write(const void* data, size_t size) {
    if (fd_ < 0) throw IoError("Could not write " + target_.string() + " (the file is already closed).");
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // The system may accept fewer bytes than asked, so the loop goes on from where it stopped.
        // An interrupted call is simply repeated.
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            ThrowWriteError(target_, errno);
        }
        bytes += written;
        size -= static_cast<size_t>(written);
        written_ += static_cast<uint64_t>(written);
    }
}

void AtomicFile::SyncSoFar() {
    if (fd_ < 0 || durability_ != Durability::Synced) return;
    if (::fdatasync(fd_) != 0) ThrowWriteError(target_, errno);
    flushed_ = written_;
}

void AtomicFile::StartFlush() {
    if (fd_ < 0 || durability_ != Durability::Synced || written_ == flushed_) return;
#if defined(__linux__)
    // Advice only: a refusal leaves the bytes to Commit's sync, as without it.
    ::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_),
                      SYNC_FILE_RANGE_WRITE);
#endif
    // Marks how far writeback was requested, not what is durable; Commit's fsync is still needed.
    // With 8 MB marked and 12 MB written, the call above covers the last 4 MB.
    flushed_ = written_;
}

void AtomicFile::Commit() {
    if (committed_) return;
    if (fd_ < 0) throw IoError("Could not write " + target_.string() + " (the file is already closed).");
    // Must come before the rename, or a crash could leave the target name on a file whose data
    // never reached the disk.
    if (durability_ == Durability::Synced && ::fsync(fd_) != 0) ThrowWriteError(target_, errno);
    const int fd = fd_;
    // Cleared before closing, so that after a failed close the destructor does not close a number
    // that may already belong to another file. It still removes the temporary.
    fd_ = -1;
    if (::close(fd) != 0) ThrowWriteError(target_, errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) ThrowWriteError(target_, errno);
    committed_ = true;
    // Temporaries of earlier writers of this file that were killed are swept with this write.
    if (naming_ == TempNaming::ProcessTmp) SweepProcessTemporaries(target_);
    if (durability_ == Durability::Scratch) return;
    // Make the rename itself durable.
    const fs::path parent = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const int dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void CopyToNewFile(const fs::path& source, const fs::path& destination) {
    InputFile in(source);
    // An existing file of this name is unlinked and replaced.
    int fd = CreateExclusive(destination, O_WRONLY, 0644);
    if (fd < 0) ThrowWriteError(destination, errno);
    try {
        std::string buffer(1 << 20, '\0');
        while (true) {
            const size_t got = in.Read(buffer.data(), buffer.size());
            if (got == 0) break;
            size_t done = 0;
            while (done < got) {
                const ssize_t n = ::write(fd, buffer.data() + done, got - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    ThrowWriteError(destination, errno);
                }
                done += size_t(n);
            }
        }
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0) ThrowWriteError(destination, errno);
    } catch (...) {
        // The descriptor is already -1 if the close itself failed, which avoids closing it twice.
        if (fd >= 0) ::close(fd);
        ::unlink(destination.c_str());
        throw;
    }
    // The source's modification time is carried over when possible; a failure here does not fail
    // the copy.
    std::error_code ec;
    const auto time = fs::last_write_time(source, ec);
    if (!ec) fs::last_write_time(destination, time, ec);
}

void WriteFileAtomically(const fs::path& target, std::string_view bytes, TempNaming naming) {
    // If Write or Commit throws, the destructor drops the temporary and the previous target stays
    // as it was.
    AtomicFile file(target, naming);
    file.Write(bytes);
    file.Commit();
}

std::string ReadWholeFile(const fs::path& path) {
    InputFile file(path);
    const int64_t size = file.Size();
    std::string bytes(static_cast<size_t>(size), '\0');
    const size_t got = file.Read(bytes.data(), bytes.size());
    // Cuts the string to what was read, so a file that shrank after its size was taken leaves no
    // trailing zero bytes.
    bytes.resize(got);
    return bytes;
}

}  // namespace halvora::engine::core
