#include "core/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Error.h"

namespace halvora::engine::core {

namespace {

// What the path is, when it is not a regular file; named by its file name alone, as the frame
// list and the viewer show it beside its folder.
std::string KindSentence(const std::filesystem::path& path, mode_t mode) {
    const std::string name = path.filename().string();
    if (S_ISDIR(mode)) return name + " is a folder, not a file.";
    if (S_ISFIFO(mode)) return name + " is a named pipe, not a file.";
    if (S_ISSOCK(mode)) return name + " is a socket, not a file.";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return name + " is a device, not a file.";
    return name + " is not a regular file.";
}

[[noreturn]] void ThrowOpenFailure(const std::filesystem::path& path, int error) {
    const std::string name = path.filename().string();
    switch (error) {
        case ELOOP: throw IoError(name + " is a symbolic link that leads round in a loop, so it names no file.");
        case ENOENT: {
            struct stat link {};
            if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                throw IoError(name + " is a symbolic link to a file that is not there.");
            throw IoError(name + " is not there any more: it was moved or deleted.");
        }
        case EACCES:
        case EPERM: throw IoError("Orvella is not allowed to read " + name + ".");
        default: throw IoError(name + " could not be opened (" + std::string(std::strerror(error)) + ").");
    }
}

}  // namespace

int OpenRegularFile(const std::filesystem::path& path) {
    // Looked at before it is opened, so opening has no effect on a device; then checked again on
    // the descriptor, opened without waiting, in case the name was swapped in between.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) ThrowOpenFailure(path, errno);
    if (!S_ISREG(named.st_mode)) throw IoError(KindSentence(path, named.st_mode));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) ThrowOpenFailure(path, errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        const mode_t mode = opened.st_mode;
        ::close(fd);
        throw IoError(KindSentence(path, mode));
    }
    // Regular files never wait; the flag goes so the descriptor behaves like any other.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void RequireRegularFile(const std::filesystem::path& path) { ::close(OpenRegularFile(path)); }

InputFile::InputFile(const std::filesystem::path& path) : path_(path), fd_(OpenRegularFile(path)) {}

void InputFile::ReadAhead(const std::filesystem::path& path) noexcept {
    int fd = -1;
    try {
        fd = OpenRegularFile(path);
    } catch (const Error&) {
        return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t InputFile::Size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw IoError("Could not read " + path_.string() + " (" + std::strerror(errno) + ").");
    return static_cast<int64_t>(info.st_size);
}

void InputFile::Seek(int64_t position) {
    if (position < 0) throw IoError("Could not read " + path_.string() + " (negative file position).");
    position_ = position;
}

size_t InputFile::Read(void* buffer, size_t size) {
    const size_t done = ReadAt(buffer, size, position_);
    position_ += static_cast<int64_t>(done);
    return done;
}

size_t InputFile::ReadAt(void* buffer, size_t size, int64_t position) const {
    if (position < 0) throw IoError("Could not read " + path_.string() + " (negative file position).");
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd_, out + done, size - done, static_cast<off_t>(position) + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw IoError("Could not read " + path_.string() + " (" + std::strerror(errno) + ").");
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

}  // namespace halvora::engine::core
