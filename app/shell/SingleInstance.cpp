#include "shell/SingleInstance.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/SyncPaths.h"
#include "core/Error.h"
#include "core/Text.h"
#include "shell/AuthCallbackRouter.h"
#include "shell/FileOpenRouter.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

bool FillAddress(sockaddr_un& address, const fs::path& path) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

fs::path SingleInstance::LockPath() { return SyncPaths::LocalDirectory() / "instance.lock"; }

namespace {

// A folder only this user can enter: a real folder (no link), owned by the user, no access for
// group or others.
bool IsPrivateFolder(const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

fs::path SingleInstance::SocketPath() {
    const fs::path local = SyncPaths::LocalDirectory() / PipeName;
    sockaddr_un probe;
    if (FillAddress(probe, local)) return local;
    // Socket paths are limited to 107 bytes; a deep data folder uses the per-user runtime folder,
    // with a name tied to the data folder so that separate data folders never share a pipe.
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%016zx", std::hash<std::string>{}(SyncPaths::LocalDirectory().string()));
    const std::string name = std::string(PipeName) + suffix;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && IsPrivateFolder(runtime)) return fs::path(runtime) / name;
    // Without one, a folder of the user's own in the temporary folder: a name there alone could be
    // taken first by another user, who would then receive every later start's callback and files.
    return fs::temp_directory_path() / ("halvora-" + std::to_string(::getuid())) / name;
}

std::string SingleInstance::PreparePipeFolder(const fs::path& socket) {
    const fs::path folder = socket.parent_path();
    if (folder == SyncPaths::LocalDirectory()) return {};
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "The folder of the instance pipe " + folder.string() + " could not be made: " + ErrnoText(errno) + ".";
    if (!IsPrivateFolder(folder))
        return "The folder of the instance pipe " + folder.string() + " is not private to this user.";
    return {};
}

bool SingleInstance::Start() {
    const fs::path lockPath = LockPath();
    SyncPaths::CreateFolder(lockPath.parent_path(), true);
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw engine::IoError("The single-instance lock " + lockPath.string() + " could not be opened: " +
                              ErrnoText(errno) + ".");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            primary_ = false;
            return false;
        }
        throw engine::IoError("The single-instance lock " + lockPath.string() + " could not be taken: " +
                              ErrnoText(error) + ".");
    }
    lockFd_ = fd;
    primary_ = true;
    StartListener();
    return true;
}

void SingleInstance::StartListener() {
    const fs::path path = SocketPath();
    sockaddr_un address;
    if (!FillAddress(address, path)) {
        listenerError_ = "The path of the instance pipe is too long: " + path.string() + ".";
        return;
    }
    if (std::string unsafe = PreparePipeFolder(path); !unsafe.empty()) {
        listenerError_ = std::move(unsafe);
        return;
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        listenerError_ = "The instance pipe could not be created: " + ErrnoText(errno) + ".";
        return;
    }
    // We hold the lock, so a socket file left here belongs to a process that is gone.
    ::unlink(path.c_str());
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listenFd_, 8) != 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        listenerError_ = "The instance pipe " + path.string() + " could not be opened: " + ErrnoText(errno) + ".";
        CloseFd(listenFd_);
        CloseFd(wakePipe_[0]);
        CloseFd(wakePipe_[1]);
        return;
    }
    listener_ = std::thread([this] { Listen(); });
}

void SingleInstance::Listen() {
    while (true) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;  // Dispose
        if (!(fds[0].revents & POLLIN)) continue;
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        try {
            Serve(client);
        } catch (...) {
            // A bad connection or a failing subscriber drops this connection only.
        }
        ::close(client);
    }
}

void SingleInstance::Serve(int client) {
    // Only this user's processes may hand us files (the folder is 0700 already; this is belt and braces).
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) return;
    std::string bytes;
    char buffer[4096];
    while (true) {
        pollfd fds[2] = {{client, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(ReadTimeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || fds[1].revents) return;  // silent client or shutting down: drop it
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > MaxConnectionBytes) return;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    Deliver(SplitLines(bytes));
    // The sender takes this as proof that a living instance has the files.
    [[maybe_unused]] const ssize_t sent = ::send(client, Answer, std::strlen(Answer), MSG_NOSIGNAL);
}

std::vector<std::string> SingleInstance::SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t i = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    std::string current;
    bool open = false;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') {
            lines.push_back(current);
            current.clear();
            open = false;
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            current += c;
            open = true;
        }
    }
    if (open) lines.push_back(current);
    return lines;
}

void SingleInstance::Deliver(const std::vector<std::string>& lines) {
    std::vector<std::string> files;
    for (const std::string& line : lines) {
        if (engine::core::Trim(line).empty()) continue;
        if (AuthCallbackRouter::IsAuthCallback(line)) AuthCallbackRouter::Dispatch(line);
        else files.push_back(line);
    }
    if (!files.empty()) FileOpenRouter::Dispatch(FileOpenRouter::FilesIn(files));
}

void SingleInstance::Dispose() {
    if (listener_.joinable()) {
        const char wake = 'x';
        [[maybe_unused]] ssize_t ignored = ::write(wakePipe_[1], &wake, 1);
        listener_.join();
    }
    if (listenFd_ >= 0) {
        CloseFd(listenFd_);
        ::unlink(SocketPath().c_str());
    }
    CloseFd(wakePipe_[0]);
    CloseFd(wakePipe_[1]);
    CloseFd(lockFd_);  // releases the lock; the file stays
}

bool SingleInstance::Forward(const std::vector<std::string>& texts, std::string* error) {
    auto fail = [&](const std::string& sentence) {
        if (error) *error = sentence;
        return false;
    };
    sockaddr_un address;
    const fs::path path = SocketPath();
    if (!FillAddress(address, path)) return fail("The path of the instance pipe is too long: " + path.string() + ".");
    if (path.parent_path() != SyncPaths::LocalDirectory() && !IsPrivateFolder(path.parent_path()))
        return fail("The folder of the instance pipe " + path.parent_path().string() + " is not private to this user.");
    const auto deadline = std::chrono::steady_clock::now() + ConnectTimeout;
    int fd = -1;
    int lastError = 0;
    // The first instance may still be coming up: retry until the time-out.
    while (true) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail("The instance pipe could not be created: " + ErrnoText(errno) + ".");
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        lastError = errno;
        ::close(fd);
        fd = -1;
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("The running Orvella did not answer on " + path.string() + " (" + ErrnoText(lastError) + ").");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The callback (token, state) and the file names go only to a listener of this same user.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return fail("The instance pipe " + path.string() + " is held by another user; nothing was sent.");
    }
    timeval timeout{static_cast<time_t>(ConnectTimeout.count() / 1000),
                    static_cast<suseconds_t>((ConnectTimeout.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string payload;
    for (const std::string& text : texts) payload += text + "\n";
    size_t sent = 0;
    while (sent < payload.size()) {
        const ssize_t n = ::send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = errno;
            ::close(fd);
            return fail("The files could not be handed to the running Orvella: " + ErrnoText(e) + ".");
        }
        sent += static_cast<size_t>(n);
    }
    // The end of the texts; then the listener's answer, which only an instance that received them
    // gives. A process whose window is gone, or that hangs, does not answer, and the caller starts
    // on its own instead of handing its files to it.
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    const auto answerBy = std::chrono::steady_clock::now() + AnswerTimeout;
    while (answer.size() < std::strlen(Answer)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(answerBy - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (answer != Answer) return fail("The running Orvella did not answer on " + path.string() + ".");
    return true;
}

}  // namespace halvora::app
