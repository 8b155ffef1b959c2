#include "core/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Error.h"

namespace halvora::engine::core {

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw IoError("Could not open " + path.string() + " (" + std::strerror(errno) + ").");
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw IoError("Could not open " + path.string() + " (it is a folder).");
    }
}

void InputFile::ReadAhead(const std::filesystem::path& path) noexcept {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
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
