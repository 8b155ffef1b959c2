/*
 * Maps a whole regular file read-only and owns that view until Close, destruction or a move. The
 * constructor opens, sizes and maps the file, and closes the descriptor on each path after a
 * successful open, as the view does not need it.
 */
#include "core/MappedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Error.h"
#include "core/InputFile.h"

namespace halvora::engine::core {

namespace {
[[noreturn]] void ThrowOpenError(const std::filesystem::path& path, int error) {
    throw IoError("Could not open " + path.string() + " (" + std::strerror(error) + ").");
}
}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
    const int fd = OpenRegularFile(path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd);
        ThrowOpenError(path, error);
    }
    // mmap rejects a length of zero, so an empty file skips it and keeps the null view.
    if (info.st_size > 0) {
        // The mapping keeps the inode alive after close; a replaced file (rename over it) leaves
        // this view intact.
        void* view = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (view == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            ThrowOpenError(path, error);
        }
        data_ = static_cast<const unsigned char*>(view);
        size_ = static_cast<size_t>(info.st_size);
    }
    ::close(fd);
}

MappedFile::~MappedFile() { Close(); }

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    // The source must forget the view, or both destructors would unmap it.
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this test a self-move would unmap its own view.
    if (this != &other) {
        Close();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void MappedFile::Close() noexcept {
    // The null test makes repeated calls harmless.
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace halvora::engine::core
