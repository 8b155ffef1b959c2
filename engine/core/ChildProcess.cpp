/*
 * Runs outside programs through posix_spawn and turns their output into lines for a callback. Run
 * makes one pipe per stream, passes the write ends to Spawn, then loops over poll and read,
 * feeding each chunk to that stream's LineBuffer until both pipes have ended or the drain time
 * after a kill is up. Reap then collects the exit status. A stop request and the time-out both act
 * through killpg, which works because Spawn makes the child the leader of its own group.
 * StartDetached shares Spawn but makes no pipes and leaves Reap to a background thread.
 */
#include "core/ChildProcess.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/RunFolder.h"

extern char** environ;

namespace halvora::engine::core {

namespace {

using Clock = std::chrono::steady_clock;

// After a kill, output is still drained this long; a descendant that left the group and keeps
// the pipes open must not hold the caller forever.
constexpr auto kDrainAfterKill = std::chrono::seconds(2);
// A line longer than this is handed on in pieces rather than growing without bound.
constexpr size_t kMaxLine = size_t(1) << 20;

// Sole owner of one descriptor; -1 means none, so closing twice is harmless. Run also reads a
// negative Get() as "this stream has ended".
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// An inherited TMPDIR is dropped before the new one is appended, so the child never sees two
// entries. Without tmpDir the environment is copied as it is.
std::vector<std::string> ChildEnvironment(const std::optional<std::string>& tmpDir) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (!tmpDir || std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    if (tmpDir) env.push_back("TMPDIR=" + *tmpDir);
    return env;
}

// The pointers lead into the strings of `texts`, which must stay alive and unchanged while they
// are used. The closing null marks the end of the array for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the child; outFd/errFd < 0 leave that stream as this process has it.
pid_t Spawn(const ChildStart& start, int outFd, int errFd) {
    std::vector<std::string> args{start.Program.string()};
    args.insert(args.end(), start.Arguments.begin(), start.Arguments.end());
    std::vector<std::string> env = ChildEnvironment(start.TmpDir ? start.TmpDir : ChildProcess::DefaultTmpDir());
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // File actions run in the child in the order added. dup2 leaves its copies without
    // close-on-exec, so streams 1 and 2 survive the exec, and closing the higher descriptors has
    // to come after it because the pipe ends are among them.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    // Nothing of this process (databases, sockets, other children's pipes) leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!start.WorkingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, start.WorkingFolder.c_str());

    // Blocked and ignored signals would pass through exec to the child. It starts with nothing
    // blocked and with these three signals at their default action, whatever this process has set.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group whose id is the child's own pid, which is why Run can give pid to
    // killpg.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    const int error = ::posix_spawn(&pid, start.Program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw ChildStartError(std::strerror(error));
    return pid;
}

// Waits for the child, starting again when a signal interrupts the wait. A child ended by SIGKILL
// (9) gives 128 + 9 = 137; a failed wait gives -1.
int Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Joins the chunks of one stream into lines: "ab\ncd" followed by "e\n" delivers "ab", then "cde".
// The views handed out point into Pending, so they hold only during the callback.
struct LineBuffer {
    std::string Pending;

    void Feed(const char* data, size_t size, ChildStream stream, const ChildProcess::LineHandler& onLine) {
        Pending.append(data, size);
        size_t from = 0;
        for (;;) {
            const size_t end = Pending.find('\n', from);
            if (end == std::string::npos) break;
            Deliver(std::string_view(Pending).substr(from, end - from), stream, onLine);
            from = end + 1;
        }
        Pending.erase(0, from);
        // What remains here has no line end yet. At 1 MiB or more it goes out as a line of its
        // own, and the rest of that long line follows as another.
        if (Pending.size() >= kMaxLine) {
            Deliver(Pending, stream, onLine);
            Pending.clear();
        }
    }

    // Clearing makes a second call deliver nothing, so Run can finish both streams after its loop
    // even if they ended inside it.
    void Finish(ChildStream stream, const ChildProcess::LineHandler& onLine) {
        if (!Pending.empty()) Deliver(Pending, stream, onLine);
        Pending.clear();
    }

    // Empty lines are passed on too. Without a handler the text is dropped, but the pipe is still
    // emptied and the child does not block on it.
    static void Deliver(std::string_view line, ChildStream stream, const ChildProcess::LineHandler& onLine) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (onLine) onLine(stream, line);
    }
};

}  // namespace

std::optional<std::string> ChildProcess::DefaultTmpDir() {
    if (auto chosen = TemporaryRoot::Chosen()) return chosen->string();
    return std::nullopt;
}

ChildOutcome ChildProcess::Run(const ChildStart& start, const LineHandler& onLine, std::stop_token stop,
                               std::chrono::milliseconds timeout) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw ChildStartError(std::strerror(errno));
    Descriptor outRead(outPipe[0]);
    Descriptor outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) throw ChildStartError(std::strerror(errno));
    Descriptor errRead(errPipe[0]);
    Descriptor errWrite(errPipe[1]);

    const pid_t pid = Spawn(start, outWrite.Get(), errWrite.Get());
    // As long as this process holds a write end, read never reports the end of the stream and the
    // loop below would not see the pipes close.
    outWrite.Close();
    errWrite.Close();

    ChildOutcome outcome;
    std::atomic<bool> cancelled{false};
    bool timedOut = false;
    {
        // The leader is reaped only after this registration is gone, so its group id cannot have
        // been reused when the callback kills it.
        std::stop_callback onStop(stop, [&] {
            // Runs on the thread that requests the stop, or right here if the stop came earlier,
            // hence the atomic flag.
            cancelled.store(true);
            ::killpg(pid, SIGKILL);
        });
        const auto started = Clock::now();
        std::optional<Clock::time_point> drainUntil;
        // Indexed by the value of ChildStream: Output is 0, Error is 1.
        LineBuffer lines[2];
        char buffer[65536];
        for (;;) {
            pollfd fds[2];
            nfds_t count = 0;
            ChildStream streams[2];
            if (outRead.Get() >= 0) {
                fds[count] = {outRead.Get(), POLLIN, 0};
                streams[count++] = ChildStream::Output;
            }
            if (errRead.Get() >= 0) {
                fds[count] = {errRead.Get(), POLLIN, 0};
                streams[count++] = ChildStream::Error;
            }
            if (count == 0) break;

            const auto now = Clock::now();
            if (!timedOut && timeout.count() > 0 && now - started >= timeout) {
                timedOut = true;
                ::killpg(pid, SIGKILL);
            }
            // Set once, in the first round that sees the kill: noticed at 10 s, the loop stops at
            // the first check from 12 s on.
            if ((timedOut || cancelled.load()) && !drainUntil) drainUntil = now + kDrainAfterKill;
            if (drainUntil && now >= *drainUntil) break;

            // Wake now and then to notice the time-out and a kill whose descendants hold the pipes.
            const int waitMs = (timeout.count() > 0 || cancelled.load() || stop.stop_possible()) ? 50 : -1;
            const int ready = ::poll(fds, count, waitMs);
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (nfds_t i = 0; i < count; ++i) {
                // A hang-up is read as well, since the pipe may still hold data; only a read of 0
                // bytes shows that it is empty and closed.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Descriptor& fd = streams[i] == ChildStream::Output ? outRead : errRead;
                const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
                if (got > 0) {
                    lines[static_cast<int>(streams[i])].Feed(buffer, static_cast<size_t>(got), streams[i], onLine);
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    lines[static_cast<int>(streams[i])].Finish(streams[i], onLine);
                    fd.Close();
                }
            }
        }
        // Delivers an unfinished last line when the loop was left with a pipe still open.
        lines[0].Finish(ChildStream::Output, onLine);
        lines[1].Finish(ChildStream::Error, onLine);
    }
    if (cancelled.load() || timedOut) ::killpg(pid, SIGKILL);
    outcome.ExitCode = Reap(pid);
    outcome.Cancelled = cancelled.load();
    outcome.TimedOut = timedOut;
    return outcome;
}

void ChildProcess::StartDetached(const ChildStart& start) {
    const pid_t pid = Spawn(start, -1, -1);
    // The wait only keeps the ended child from staying a zombie; its exit status is dropped.
    std::thread([pid] { Reap(pid); }).detach();
}

}  // namespace halvora::engine::core
