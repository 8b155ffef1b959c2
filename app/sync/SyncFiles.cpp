#include "sync/SyncFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Error.h"

namespace halvora::app::sync {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file, int error) {
    throw engine::IoError("Could not " + what + " " + file.string() + ": " + std::strerror(error) + ".");
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, size_t maxBytes) {
    Fd f{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (f.fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes)
        return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > maxBytes) return std::nullopt;
    }
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

void ReplaceFile(const std::filesystem::path& file, std::string_view text, unsigned mode) {
    std::filesystem::path temp = file;
    temp += "." + std::to_string(::getpid()) + ".tmp";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Fd f{::open(temp.c_str(), flags, static_cast<mode_t>(mode))};
    if (f.fd < 0 && errno == EEXIST) {
        // A temporary left by an earlier crash of this process id (or planted): unlink removes
        // the name itself, never what a symlink points to.
        ::unlink(temp.c_str());
        f.fd = ::open(temp.c_str(), flags, static_cast<mode_t>(mode));
    }
    if (f.fd < 0) Fail("create", temp, errno);
    // The umask may have narrowed the mode; never let it be wider than asked either.
    if (::fchmod(f.fd, static_cast<mode_t>(mode)) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        Fail("set the mode of", temp, error);
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(f.fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::unlink(temp.c_str());
            Fail("write", temp, error);
        }
        done += static_cast<size_t>(n);
    }
    // The descriptor is closed whether or not the flush worked; the first failure is the one said.
    int error = ::fsync(f.fd) != 0 ? errno : 0;
    if (::close(f.fd) != 0 && error == 0) error = errno;
    f.fd = -1;
    if (error != 0) {
        ::unlink(temp.c_str());
        Fail("write", temp, error);
    }
    // rename replaces a symlink at the final name instead of writing through it.
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        Fail("replace", file, error);
    }
}

}  // namespace halvora::app::sync
