#include "core/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/Error.h"
#include "core/InputFile.h"

namespace halvora::engine::core {
namespace fs = std::filesystem;

namespace {
[[noreturn]] void ThrowWriteError(const fs::path& target, int error) {
    throw IoError("Could not write " + target.string() + " (" + std::strerror(error) + ").");
}
}  // namespace

fs::path AtomicFile::TempPathFor(const fs::path& target, TempNaming naming) {
    fs::path temp = target;
    if (naming == TempNaming::Part) temp += ".part";
    else temp += "." + std::to_string(::getpid()) + ".tmp";
    return temp;
}

AtomicFile::AtomicFile(fs::path target, TempNaming naming, Durability durability)
    : target_(std::move(target)), temp_(TempPathFor(target_, naming)), durability_(durability) {
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            ThrowWriteError(target_, errno);
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

void AtomicFile::Commit() {
    if (committed_) return;
    if (fd_ < 0) throw IoError("Could not write " + target_.string() + " (the file is already closed).");
    if (durability_ == Durability::Synced && ::fsync(fd_) != 0) ThrowWriteError(target_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ThrowWriteError(target_, errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) ThrowWriteError(target_, errno);
    committed_ = true;
    if (durability_ == Durability::Scratch) return;
    // Make the rename itself durable.
    const fs::path parent = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const int dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void WriteFileAtomically(const fs::path& target, std::string_view bytes, TempNaming naming) {
    AtomicFile file(target, naming);
    file.Write(bytes);
    file.Commit();
}

std::string ReadWholeFile(const fs::path& path) {
    InputFile file(path);
    const int64_t size = file.Size();
    std::string bytes(static_cast<size_t>(size), '\0');
    const size_t got = file.Read(bytes.data(), bytes.size());
    bytes.resize(got);
    return bytes;
}

}  // namespace halvora::engine::core
