#pragma once
// One instance per user. The first start holds an exclusive flock on "instance.lock" in the local
// data folder and listens on the per-user Unix socket "Halvora_Pipe" (mode 0600, created before the
// UI starts); a second start finds the lock held, forwards its callback and files one UTF-8 line
// each, and exits once the first has answered that it has them; one that does not answer is
// taken over (the second start opens its own window). Only "lock already held" means a second instance: any other failure to take the
// lock is an IoError the caller reports. The kernel drops the lock when a process dies, so a lock
// file left behind by a crash never blocks the next start.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace halvora::app {

class SingleInstance {
public:
    static constexpr const char* PipeName = "Halvora_Pipe";
    static constexpr std::chrono::milliseconds ConnectTimeout{1500};
    // A client that stops sending is dropped after this long, so it cannot block the listener.
    static constexpr std::chrono::milliseconds ReadTimeout{2000};
    static constexpr size_t MaxConnectionBytes = 1 << 20;
    // What the listener sends back once it has the texts, and how long a sender waits for it.
    static constexpr const char* Answer = "received\n";
    static constexpr std::chrono::milliseconds AnswerTimeout{3000};

    SingleInstance() = default;
    ~SingleInstance() { Dispose(); }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True: this is the first instance (lock held, listener running). False: another process holds
    // the lock. Throws IoError for any other failure (folder or lock file unusable).
    bool Start();
    bool IsPrimary() const { return primary_; }
    // The listener could not be opened (the instance still runs, it just cannot receive forwards).
    const std::string& ListenerError() const { return listenerError_; }
    void Dispose();

    // Sends the texts to the running instance (none: only asks whether it answers). Returns true
    // only when that instance answered that it has them; false with a sentence in `error` when
    // not (no listener within ConnectTimeout, broken connection, no answer within AnswerTimeout, a
    // listener of another user: SO_PEERCRED is checked before a byte is sent).
    static bool Forward(const std::vector<std::string>& texts, std::string* error = nullptr);

    static std::filesystem::path LockPath();
    // In the local data folder; when that path is too long for a socket, in XDG_RUNTIME_DIR when
    // that is private to the user, else in "<temp>/halvora-<uid>", a 0700 folder of the user's own.
    static std::filesystem::path SocketPath();
    // Makes the pipe's folder when it is not the data folder; a sentence when it is not private.
    static std::string PreparePipeFolder(const std::filesystem::path& socket);
    // Splits a received byte stream into lines: a leading BOM is skipped, "\n", "\r\n" and "\r" end
    // lines, text after the last line end is a last line.
    static std::vector<std::string> SplitLines(const std::string& bytes);
    // Routes the lines of one connection: callbacks at once, the rest through FilesIn as one list.
    static void Deliver(const std::vector<std::string>& lines);

private:
    void StartListener();
    void Listen();
    void Serve(int client);

    bool primary_ = false;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::string listenerError_;
    std::thread listener_;
};

}  // namespace halvora::app
