// File routing, sign-in callbacks, the single-instance lock and pipe, and real start-ups of the
// program: a second start forwards and exits, a killed first instance leaves no stale lock.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "base/SyncPaths.h"
#include "frames/FitsReader.h"
#include "pictures/PictureFiles.h"
#include "shell/AuthCallbackRouter.h"
#include "shell/CrashReports.h"
#include "shell/FileOpenRouter.h"
#include "shell/Program.h"
#include "shell/SingleInstance.h"
#include "stores/FrameFiles.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// Wipes the folder before making it, so leftovers of an earlier run cannot satisfy a check. A
// second call with the same name deletes what the first one's caller put there, so each test
// passes a name of its own.
fs::path Scratch(const std::string& name) {
    const fs::path dir = fs::path(std::getenv("HOME")) / "scratch" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The parent folder must exist already: an ofstream makes no folders, and a failed open goes
// unnoticed here. An existing file is cut down to the single "x".
void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Collects what the routers hand out, from any thread.
struct Collector {
    // Guards both lists, since handlers may run on a listener's thread while the test polls.
    // Count() takes it too and the mutex is not recursive, so a test must finish WaitFor() before
    // it locks this to compare the lists.
    std::mutex Lock;
    std::vector<std::vector<std::string>> FileLists;
    std::vector<std::string> Callbacks;

    // Resets both routers first, because what an earlier test left queued would be handed over at
    // the moment of subscribing. The handlers keep a pointer to this object, so the tests reset
    // the routers again before their Collector goes out of scope.
    void Subscribe() {
        FileOpenRouter::ResetForTests();
        AuthCallbackRouter::ResetForTests();
        FileOpenRouter::Subscribe([this](const std::vector<std::string>& p) {
            std::lock_guard l(Lock);
            FileLists.push_back(p);
        });
        AuthCallbackRouter::Subscribe([this](const std::string& c) {
            std::lock_guard l(Lock);
            Callbacks.push_back(c);
        });
    }
    // Counts single files, not lists: one callback and one list of two files give 3.
    size_t Count() {
        std::lock_guard l(Lock);
        size_t n = Callbacks.size();
        for (const auto& list : FileLists) n += list.size();
        return n;
    }
    // Polls for about two seconds (200 times 10 ms) and returns as soon as at least n texts are
    // there. More than n also passes, so the tests compare the exact lists afterwards.
    bool WaitFor(size_t n) {
        for (int i = 0; i < 200; ++i) {
            if (Count() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST(FileOpenRouter, FilesInTable) {
    const fs::path dir = Scratch("filesin");
    fs::create_directories(dir / "with space");
    Touch(dir / "a.fits");
    Touch(dir / "with space" / "b.FIT");
    Touch(dir / "c.xisf");
    Touch(dir / "d.CR2");
    Touch(dir / "e.tiff");
    Touch(dir / "notes.txt");
    Touch(dir / "--night");
    // A folder with a frame file's extension: the name alone must not get it into the result.
    fs::create_directories(dir / "folder.fits");
    FileOpenRouter::SetIncludeRaw(true);
    const std::string a = (dir / "a.fits").string();
    const std::vector<std::string> args{
        "--night", "--server", "   ", "", "tavirel://signin?code=1", a,
        "FILE://" + (dir / "with%20space" / "b.FIT").string(), "file://" + a,
        (dir / "missing.fits").string(), (dir / "notes.txt").string(), (dir / "folder.fits").string(),
        (dir / "c.xisf").string(), (dir / "d.CR2").string(), (dir / "e.tiff").string(), (dir / "." / "c.xisf").string()};
    const auto files = FileOpenRouter::FilesIn(args);
    const std::vector<std::string> expected{a, (dir / "with space" / "b.FIT").string(), (dir / "c.xisf").string(),
                                            (dir / "d.CR2").string(), (dir / "e.tiff").string()};
    EXPECT_EQ(files, expected);
    // The switch is static, so it stays as set until the next call. With it off the same existing
    // d.CR2 is refused, which shows that the result above came from the switch and not from the
    // extension alone.
    FileOpenRouter::SetIncludeRaw(false);
    EXPECT_TRUE(FileOpenRouter::FilesIn({(dir / "d.CR2").string()}).empty());
    FileOpenRouter::SetIncludeRaw(true);
    // A dash-named file is an option even when it exists.
    const fs::path old = fs::current_path();
    // Inside the folder "--night" names a real file, so its refusal cannot come from a missing
    // one. The relative "a.fits" must come back as the full path. The working folder belongs to
    // the whole process, so it is put back for the tests that follow.
    fs::current_path(dir);
    EXPECT_TRUE(FileOpenRouter::FilesIn({"--night"}).empty());
    EXPECT_EQ(FileOpenRouter::FilesIn({"a.fits"}), std::vector<std::string>{a});
    fs::current_path(old);
}

// Pictures are openable only once their loaders are installed; TIFF and frames always are.
TEST(FileOpenRouter, PicturesOnlyAfterTheirLoadersAreInstalled) {
    const fs::path dir = Scratch("filesin-pictures");
    const std::vector<std::string> pictures{(dir / "m31.jpg").string(), (dir / "m42.JPEG").string(),
                                            (dir / "m45.png").string(), (dir / "m51.bmp").string(),
                                            (dir / "m57.webp").string()};
    for (const std::string& p : pictures) Touch(p);
    Touch(dir / "m81.tif");
    const std::string tiff = (dir / "m81.tif").string();
    // Installing null takes the picture decoders away and returns the ones that were there. They
    // are put back at the end, since other tests in this process share them.
    const auto* installed = engine::FitsReader::InstallPictureDecoders(nullptr);
    EXPECT_EQ(FileOpenRouter::FilesIn(pictures), std::vector<std::string>{});
    EXPECT_EQ(FileOpenRouter::FilesIn({tiff}), std::vector<std::string>{tiff});
    PictureFiles::Install();
    // The same five paths that were all refused a moment ago now pass, in the same order, the
    // upper-case .JPEG included. Only the installed decoders have changed in between.
    EXPECT_EQ(FileOpenRouter::FilesIn(pictures), pictures);
    engine::FitsReader::InstallPictureDecoders(installed);
}

TEST(FileOpenRouter, QueuesUntilSubscribedThenDeliversDirectly) {
    FileOpenRouter::ResetForTests();
    // With no subscriber yet, the empty list leaves nothing behind and the next two are merged
    // into one with a.fits kept once. The subscriber therefore gets a single list of two files,
    // not three lists.
    FileOpenRouter::Dispatch({});
    FileOpenRouter::Dispatch({"/x/a.fits", "/x/b.fits"});
    FileOpenRouter::Dispatch({"/x/a.fits"});
    std::vector<std::vector<std::string>> got;
    FileOpenRouter::Subscribe([&](const std::vector<std::string>& p) { got.push_back(p); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<std::string>{"/x/a.fits", "/x/b.fits"}));
    // Once somebody is subscribed nothing is merged or held back: the same file sent twice arrives
    // twice, making 1 + 2 = 3 lists.
    FileOpenRouter::Dispatch({"/x/a.fits"});
    FileOpenRouter::Dispatch({"/x/a.fits"});
    EXPECT_EQ(got.size(), 3u);
    // The handler refers to the local vector, so it has to be dropped before the test returns.
    FileOpenRouter::ResetForTests();
}

TEST(AuthCallbackRouter, PrefixAndPending) {
    struct Case {
        const char* Text;
        bool IsCallback;
    };
    for (const Case& c : {Case{"tavirel://cb", true}, Case{"TAVIREL://cb", true}, Case{"tavirel:/cb", false},
                          Case{"tavirel:", false}, Case{"xtavirel://", false}, Case{"tavirel://", true}})
        EXPECT_EQ(AuthCallbackRouter::IsAuthCallback(c.Text), c.IsCallback) << c.Text;
    AuthCallbackRouter::ResetForTests();
    // Only one callback waits for a subscriber, and a newer one replaces it: of 1, 2 and 3 only
    // the last is delivered. Files differ here, as their router gathers all that came before.
    for (const char* t : {"tavirel://1", "tavirel://2", "not one", "tavirel://3"}) AuthCallbackRouter::Dispatch(t);
    std::vector<std::string> got;
    AuthCallbackRouter::Subscribe([&](const std::string& t) { got.push_back(t); });
    EXPECT_EQ(got, std::vector<std::string>{"tavirel://3"});
    AuthCallbackRouter::ResetForTests();
}

TEST(SingleInstance, SplitLines) {
    // The byte order mark is a literal of its own because a hex escape runs on over every hex
    // digit: "\xBFa" would be read as one escape. The mark is dropped, "\r\n", "\r" and "\n" each
    // end one line, the doubled "\n" gives an empty line, and "last" counts without an ending.
    EXPECT_EQ(SingleInstance::SplitLines("\xEF\xBB\xBF" "a\r\nb\rc\n\nlast"),
              (std::vector<std::string>{"a", "b", "c", "", "last"}));
    // An empty text has no lines at all, rather than one empty line.
    EXPECT_TRUE(SingleInstance::SplitLines("").empty());
}

TEST(SingleInstance, OnlyAHeldLockMeansSecondAndForwardsArrive) {
    const fs::path dir = Scratch("instance");
    Touch(dir / "one.fits");
    Touch(dir / "two.fits");
    Collector collector;
    collector.Subscribe();
    {
        // Lives only inside this block: its destructor has to free the lock and the pipe before
        // the start after the block can succeed.
        SingleInstance first;
        ASSERT_TRUE(first.Start());
        EXPECT_TRUE(first.ListenerError().empty()) << first.ListenerError();
        struct stat info {};
        ASSERT_EQ(::stat(SingleInstance::SocketPath().c_str(), &info), 0);
        // Only the owner may read or write the socket, so other users cannot connect to it.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        SingleInstance second;
        EXPECT_FALSE(second.Start());  // flock is per open file: a second open in this process is refused too
        EXPECT_FALSE(second.IsPrimary());

        // A silent client is dropped after the read time-out and does not block the next one.
        const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, SingleInstance::SocketPath().c_str());
        ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

        std::string error;
        // Five texts are sent and three arrive: the callback and the two files that exist. The
        // empty text and gone.fits are dropped on the receiving side, which is why the wait below
        // is for 3.
        ASSERT_TRUE(SingleInstance::Forward({"tavirel://done", (dir / "one.fits").string(), "",
                                             (dir / "two.fits").string(), (dir / "gone.fits").string()},
                                            &error))
            << error;
        ASSERT_TRUE(collector.WaitFor(3)) << "forward did not arrive";
        ::close(silent);
        // Held while the lists are compared, as the listener could still be delivering. Being
        // declared after the first instance, it is released before that instance is destroyed.
        std::lock_guard l(collector.Lock);
        EXPECT_EQ(collector.Callbacks, std::vector<std::string>{"tavirel://done"});
        ASSERT_EQ(collector.FileLists.size(), 1u);
        EXPECT_EQ(collector.FileLists[0], (std::vector<std::string>{(dir / "one.fits").string(), (dir / "two.fits").string()}));
    }
    // Disposed: the lock is free again and nobody listens.
    SingleInstance again;
    EXPECT_TRUE(again.Start());
    // Gives the lock and the pipe up while the object still exists. A forward then finds nobody,
    // returns false and says why in the error text.
    again.Dispose();
    std::string error;
    EXPECT_FALSE(SingleInstance::Forward({"x"}, &error));
    EXPECT_FALSE(error.empty());
    FileOpenRouter::ResetForTests();
    AuthCallbackRouter::ResetForTests();
}

// A listener that takes the texts but never answers, as an instance held up on its way out does:
// the texts count as not handed over.
TEST(SingleInstance, AForwardCountsOnlyWhenTheInstanceAnswers) {
    const fs::path dir = Scratch("unanswered");
    const fs::path path = SingleInstance::SocketPath();
    // The result is an error text, so an empty one means that the folder can be used.
    ASSERT_EQ(SingleInstance::PreparePipeFolder(path), "");
    fs::create_directories(path.parent_path());
    // bind() fails when the name already exists, even if the process that made the socket is gone.
    fs::remove(path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the thread and the forward do. A connection made before accept()
    // runs waits in the queue, so the order in which the two threads get going does not matter.
    ASSERT_EQ(::listen(listener, 4), 0);
    std::string received;
    std::thread mute([&] {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) return;
        char buffer[256];
        // Reads until the sender closes its sending side or the connection, when read() returns 0.
        // A failed read ends the loop as well.
        for (ssize_t n; (n = ::read(client, buffer, sizeof buffer)) > 0;) received.append(buffer, size_t(n));
        // Holds the connection open past the sender's patience, saying nothing.
        std::this_thread::sleep_for(SingleInstance::AnswerTimeout + std::chrono::milliseconds(500));
        ::close(client);
    });
    std::string error;
    EXPECT_FALSE(SingleInstance::Forward({(dir / "m31.fits").string()}, &error));
    // The wording is checked because a refused connection would make the forward fail too. The
    // listener keeps the connection open 500 ms longer than the answer time-out, so that silence
    // is the reason and not a hang-up.
    EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
    // The thread writes the received text without a lock, so it may be read only after the join.
    mute.join();
    EXPECT_EQ(received, (dir / "m31.fits").string() + "\n");  // the texts went; no answer came
    ::close(listener);
    fs::remove(path);
}

TEST(SingleInstance, AnUnusableLockFileIsAnErrorNotASecondInstance) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    const fs::path dir = Scratch("lockerror");
    // A folder cannot be opened for writing even by root, so this fails whoever runs the tests,
    // which taking away permissions would not.
    fs::create_directories(dir / "Halvora" / "instance.lock");  // a folder where the lock file should be
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    SingleInstance guard;
    // A false result would mean that another instance holds the lock, and the program would then
    // try to hand its files to nobody. A lock file that cannot be used has to be told apart from
    // that by an exception.
    EXPECT_THROW(guard.Start(), std::exception);
    ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
}

// Sets environment variables for one test and puts the old values back.
struct EnvironmentFor {
    // One entry for each Set(), in order, holding the value from before it. No value means that
    // the variable was not set, which is different from set but empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void Set(const std::string& name, const std::optional<std::string>& value) {
        // The old value is copied before the variable changes, because the pointer from getenv()
        // may not outlive the change.
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    ~EnvironmentFor() {
        // Goes backwards so that a variable set several times ends at its first value. If
        // XDG_RUNTIME_DIR is removed, then set to "run", then to a folder, the saved values are
        // the original, none and "run". Undone from the end they give "run", none and the
        // original; forwards it would stay at "run".
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }
};

// A short folder of its own under /tmp, so that socket paths in it stay within their limit.
fs::path ShortFolder() {
    // mkdtemp() writes the chosen name over the X's, so it needs this writable string. The folder
    // it makes is open to its owner alone, and the chmod lets other users walk through it. When it
    // cannot be made the result is an empty path, which callers check before building on it.
    std::string pattern = "/tmp/oi-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    ::chmod(pattern.c_str(), 0755);
    return pattern;
}

TEST(SingleInstance, ADeepDataFolderPutsThePipeInAPrivateFolderOfTheUser) {
    const fs::path dir = ShortFolder();
    ASSERT_FALSE(dir.empty());
    // A Unix socket's address holds 108 bytes on Linux, so a folder name of 120 letters alone
    // rules out a pipe inside the data folder.
    const fs::path data = Scratch("deep") / std::string(120, 'd');
    const fs::path temp = dir / "tmp";
    fs::create_directories(temp);
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);  // a shared temporary folder
    EnvironmentFor env;
    env.Set("XDG_DATA_HOME", data.string());
    env.Set("TMPDIR", temp.string());
    struct Case {
        const char* what;
        std::optional<std::string> runtime;
    };
    const fs::path openRuntime = dir / "open-runtime";
    fs::create_directories(openRuntime);
    fs::permissions(openRuntime, fs::perms::all);
    // None of the three runtime folders may be used for the pipe: there is none, it is relative,
    // or its mode lets everyone in. Each time the pipe has to land in a folder of its own, neither
    // directly in the shared temporary folder nor in the open runtime folder.
    for (const Case& c : {Case{"no runtime folder", std::nullopt}, Case{"a relative one", std::string("run")},
                          Case{"one others may enter", openRuntime.string()}}) {
        SCOPED_TRACE(c.what);
        // Set before the path is asked for, since the path follows from the environment at the
        // time of the call. Start() and Forward() below have to see the same value to meet at the
        // same socket.
        env.Set("XDG_RUNTIME_DIR", c.runtime);
        const fs::path socket = SingleInstance::SocketPath();
        EXPECT_NE(socket.parent_path(), temp);
        EXPECT_NE(socket.parent_path(), openRuntime);
        // Made anew in each round and destroyed at its end, so that the lock, whose data folder
        // stays the same for all three cases, is free for the next one.
        SingleInstance first;
        ASSERT_TRUE(first.Start());
        EXPECT_TRUE(first.ListenerError().empty()) << first.ListenerError();
        struct stat info {};
        // lstat() does not follow links, so a link to a folder elsewhere would fail the folder
        // check that follows.
        ASSERT_EQ(::lstat(socket.parent_path().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::getuid());
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        std::string error;
        EXPECT_TRUE(SingleInstance::Forward({"tavirel://x"}, &error)) << error;
    }
    fs::remove_all(dir);
}

TEST(SingleInstance, APipeFolderTakenByAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
    const fs::path dir = ShortFolder();
    ASSERT_FALSE(dir.empty());
    const fs::path temp = dir / "tmp";
    fs::create_directories(temp);
    EnvironmentFor env;
    env.Set("XDG_DATA_HOME", (Scratch("taken") / std::string(120, 'd')).string());
    env.Set("TMPDIR", temp.string());
    env.Set("XDG_RUNTIME_DIR", std::nullopt);
    // The name can be worked out beforehand from the environment, so the folder can be made and
    // given away before the instance starts.
    const fs::path planted = SingleInstance::SocketPath().parent_path();
    fs::create_directories(planted);
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    ::chmod(planted.c_str(), 0777);
    SingleInstance first;
    // The lock lies in the data folder and is not affected, so this is still the first instance.
    // Only its listener fails, and that shows in ListenerError() and not in the result of Start().
    ASSERT_TRUE(first.Start());
    EXPECT_EQ(first.ListenerError(), "The folder of the instance pipe " + planted.string() + " is not private to this user.");
    std::string error;
    // The sender makes the same check by itself and does not rely on the listener having made it.
    // The texts stay with the caller, who gets the reason.
    EXPECT_FALSE(SingleInstance::Forward({"tavirel://auth?token=t&state=s"}, &error));
    EXPECT_EQ(error, "The folder of the instance pipe " + planted.string() + " is not private to this user.");
    fs::remove_all(dir);
}

// A listener of another user at the pipe's name gets nothing: not the callback, not a file name.
TEST(SingleInstance, ForwardSendsNothingToAListenerOfAnotherUser) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // Under /tmp, which the other user can walk through, short enough for the pipe to be in it.
    const fs::path dir = ShortFolder();
    ASSERT_FALSE(dir.empty());
    EnvironmentFor env;
    env.Set("XDG_DATA_HOME", dir.string());
    // Worked out before the fork, so both processes use the same path.
    const fs::path socket = SingleInstance::SocketPath();
    fs::create_directories(socket.parent_path());
    ::chmod(socket.parent_path().c_str(), 0777);
    ::chmod(dir.c_str(), 0777);
    // Two pipes join the test and its child: this one brings back the number of bytes the listener
    // got, the other a single byte once it listens. Without that byte the forward could run before
    // the socket exists and fail for the wrong reason.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed before the user, since after giving up root the process may no longer
    // change its group. The child leaves only through _exit(), so it runs neither the destructors
    // copied from the parent, which would touch the environment, nor the rest of the tests.
    if (child == 0) {
        // The other user: binds the name, takes one connection and reports how many bytes came.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) ::_exit(4);
        [[maybe_unused]] ssize_t w = ::write(ready[1], "r", 1);
        const int client = ::accept(fd, nullptr, nullptr);
        std::string got;
        char buffer[256];
        ssize_t n;
        while (client >= 0 && (n = ::read(client, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
        // Sent even when nothing came, so the parent gets a definite 0 and not just silence.
        const uint32_t size = uint32_t(got.size());
        w = ::write(report[1], &size, sizeof size);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(report[1]);
    // The parent has closed its own writing ends by now. If the child ends early, the read
    // therefore returns 0 and the test fails instead of waiting for ever.
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1) << "the other user's listener did not come up";
    std::string error;
    EXPECT_FALSE(SingleInstance::Forward({"tavirel://auth?token=t0k&state=s", "/home/me/frame.fits"}, &error));
    EXPECT_EQ(error, "The instance pipe " + socket.string() + " is held by another user; nothing was sent.");
    // Starts at a value other than the expected one, so that the 0 can only have come from the
    // child.
    uint32_t received = 99;
    ASSERT_EQ(::read(report[0], &received, sizeof received), ssize_t(sizeof received));
    EXPECT_EQ(received, 0u);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    ::close(ready[0]);
    fs::remove_all(dir);
}

TEST(Program, SoftwareRenderingAndForwardList) {
    EXPECT_TRUE(Program::SoftwareRendering({"--software-rendering"}, nullptr));
    EXPECT_TRUE(Program::SoftwareRendering({}, "1"));
    // Only the exact text "1" switches it on, without trimming and without other words for yes.
    // The option with a single dash does not count either, as each of these cases passes it too.
    for (const char* v : {"true", " 1", "1 ", "0", ""}) EXPECT_FALSE(Program::SoftwareRendering({"-software-rendering"}, v)) << v;
    // The first callback goes in front, followed by all the files; options, other words and the
    // second callback are left out. Six candidates and words thus become four texts or fewer, and
    // with neither callback nor file the list is empty.
    EXPECT_EQ(Program::ForwardList({"--night", "tavirel://a", "x", "tavirel://b"}, {"/f1", "/f2", "/f3"}),
              (std::vector<std::string>{"tavirel://a", "/f1", "/f2", "/f3"}));
    EXPECT_TRUE(Program::ForwardList({"--night"}, {}).empty());
}

// The program's names: the desktop entry's, and no display name of its own, which the desktop
// would add to every window's title after the title that already names the program.
TEST(Program, NamesTheApplicationWithoutADisplayNameOfItsOwn) {
    // Both names belong to the whole test process, so they are kept here and put back at the end.
    const QString name = QCoreApplication::applicationName(), desktop = QGuiApplication::desktopFileName();
    Program::NameApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Orvella"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.orvella.Orvella"));
    // Without a display name of its own the shown name follows the application's name.
    QCoreApplication::setApplicationName(QStringLiteral("Orvella probe"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Orvella probe"));
    QCoreApplication::setApplicationName(name);
    QGuiApplication::setDesktopFileName(desktop);
}

// Real start-ups of the program, each with its own per-user folders.
class StartUp : public testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, so no two tests here share a lock, a pipe or
        // settings.
        root_ = Scratch(testing::UnitTest::GetInstance()->current_test_info()->name());
        // A copy that only the launched programs get. The test's own environment stays as it was,
        // which is why it needs UseChildFolders() to meet them at the same pipe.
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", QString::fromStdString(root_.string()));
        env_.insert("XDG_DATA_HOME", QString::fromStdString((root_ / "data").string()));
        env_.insert("XDG_CONFIG_HOME", QString::fromStdString((root_ / "config").string()));
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        env_.insert("QT_QUICK_BACKEND", "software");
    }
    void TearDown() override {
        // Ends what a test left running, also after a failed assertion, and waits for it before
        // deleting the object. Tests must not delete the processes they get from Launch().
        for (QProcess* p : started_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }
    QProcess* Launch(const QStringList& args) {
        auto* p = new QProcess;
        p->setProcessEnvironment(env_);
        p->setProgram(QStringLiteral(ORVELLA_EXECUTABLE));
        p->setArguments(args);
        // Returns before the program is up, so callers wait for its start or its end themselves.
        p->start();
        started_.push_back(p);
        return p;
    }
    fs::path SocketPath() {
        // The path follows from this process's XDG_DATA_HOME, which is switched to the child's for
        // just this call.
        UseChildFolders();
        const fs::path path = SingleInstance::SocketPath();
        RestoreFolders();
        return path;
    }
    bool WaitForSocket() {
        // Waits up to about ten seconds (500 times 20 ms). It sees only that the file exists,
        // which one left by a killed process would satisfy too, so it suits a first start in a
        // fresh folder.
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(SocketPath())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Runs the test's own first instance against the child's folders.
    void UseChildFolders() {
        // There is one place for the old value. A second call before RestoreFolders() would store
        // the child's folder as the old one, so SocketPath(), which makes this pair of calls
        // itself, must not be used in between.
        saved_ = std::getenv("XDG_DATA_HOME");
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    void RestoreFolders() { ::setenv("XDG_DATA_HOME", saved_.c_str(), 1); }

    fs::path root_;
    QProcessEnvironment env_;
    std::vector<QProcess*> started_;
    std::string saved_;
};

TEST_F(StartUp, SecondStartForwardsThreeLinesAndExits) {
    Touch(root_ / "m31.fits");
    Touch(root_ / "m42.xisf");
    Collector collector;
    collector.Subscribe();
    // Has to come before Start(): the test then holds the lock in the child's data folder, and the
    // program launched below finds itself second.
    UseChildFolders();
    {
        SingleInstance first;
        ASSERT_TRUE(first.Start());
        // Of six arguments three are handed over: the first callback and the two files, the second
        // of them turned from an address into a path. The other callback and both options stay
        // behind.
        QProcess* second = Launch({"--software-rendering", "tavirel://signin?code=7", "tavirel://other",
                                   QString::fromStdString((root_ / "m31.fits").string()), "--night",
                                   QString::fromStdString("file://" + (root_ / "m42.xisf").string())});
        ASSERT_TRUE(second->waitForFinished(2000)) << "the second start did not end within 2 s";
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
        ASSERT_TRUE(collector.WaitFor(3));
        std::lock_guard l(collector.Lock);
        EXPECT_EQ(collector.Callbacks, std::vector<std::string>{"tavirel://signin?code=7"});
        ASSERT_EQ(collector.FileLists.size(), 1u);
        EXPECT_EQ(collector.FileLists[0],
                  (std::vector<std::string>{(root_ / "m31.fits").string(), (root_ / "m42.xisf").string()}));
    }
    RestoreFolders();
    FileOpenRouter::ResetForTests();
    AuthCallbackRouter::ResetForTests();
}

TEST_F(StartUp, StartUpTurnsCameraRawOnForTheFrameFileRules) {
    // The second start filters its arguments before forwarding: the raw file reaches this process
    // (which filters again, raw on) only when the program's start-up switch reached the frame-file
    // rules that its file-open router reads.
    FrameFiles::SetIncludeRaw(true);
    Touch(root_ / "light_001.cr2");
    Touch(root_ / "notes.txt");
    Collector collector;
    collector.Subscribe();
    UseChildFolders();
    {
        SingleInstance first;
        ASSERT_TRUE(first.Start());
        QProcess* second = Launch({QString::fromStdString((root_ / "notes.txt").string()),
                                   QString::fromStdString((root_ / "light_001.cr2").string())});
        // The exit code alone would not show a missing raw switch: with both files filtered out
        // there is nothing to forward, and such a start also ends with 0. What the collector
        // received decides.
        ASSERT_TRUE(second->waitForFinished(5000));
        EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
        ASSERT_TRUE(collector.WaitFor(1));
        std::lock_guard l(collector.Lock);
        ASSERT_EQ(collector.FileLists.size(), 1u);
        EXPECT_EQ(collector.FileLists[0], std::vector<std::string>{(root_ / "light_001.cr2").string()});
    }
    FrameFiles::SetIncludeRaw(false);
    RestoreFolders();
    FileOpenRouter::ResetForTests();
    AuthCallbackRouter::ResetForTests();
}

TEST_F(StartUp, AnInstanceThatDoesNotAnswerIsTakenOver) {
    Touch(root_ / "m31.fits");
    // Hold the lock without listening, as a process whose window is gone but which has not ended.
    fs::create_directories(root_ / "data" / "Halvora");
    const int fd = ::open((root_ / "data" / "Halvora" / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The lock belongs to this open file and lasts until it is closed after the loop. LOCK_NB
    // makes an unexpected holder fail the test at once instead of blocking it.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // With files or a callback: the start opens its own window with them instead of losing them.
    for (const QStringList& args : {QStringList{QString::fromStdString((root_ / "m31.fits").string())},
                                    QStringList{"--night", "tavirel://signin?code=3"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess* second = Launch(args);
        ASSERT_TRUE(second->waitForStarted(5000));
        // The wait is meant to run out. It lasts four seconds longer than the connection time-out,
        // so a program that gave up and ended after trying to connect would still be noticed.
        EXPECT_FALSE(second->waitForFinished(SingleInstance::ConnectTimeout.count() + 4000))
            << second->readAllStandardError().toStdString();
        EXPECT_EQ(second->state(), QProcess::Running);
        EXPECT_NE(second->readAllStandardError().toStdString().find("does not answer"), std::string::npos);
        // Ended and waited for in each round, so that the window of the first round is no longer
        // there when the second begins.
        second->kill();
        second->waitForFinished(5000);
    }
    ::close(fd);
}

TEST_F(StartUp, ASecondStartWithNothingToForwardConnectsToNoOneAndEnds) {
    // The lock is held and a listener is bound that never accepts: a connection would stay queued.
    fs::create_directories(root_ / "data" / "Halvora");
    const int fd = ::open((root_ / "data" / "Halvora" / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const fs::path socketPath = SocketPath();
    // Non-blocking, so that accept() returns -1 at once when nobody has connected. A blocking one
    // would hang in exactly the case the test wants to see.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.string().size(), sizeof(address.sun_path));
    // Copies at most one byte less than the field holds, and the structure starts zeroed, so the
    // path always ends in a zero.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    fs::remove(socketPath);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listener, 4), 0);
    // Options only, and an argument that is no callback and no file.
    for (const QStringList& args : {QStringList{}, QStringList{"--night", "--software-rendering", "notes"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess* second = Launch(args);
        ASSERT_TRUE(second->waitForFinished(10000)) << "the second start did not end";
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
        // The program has ended by now, and a connection it made would still wait in the queue
        // even though it is closed. An empty queue therefore proves that it never connected.
        const int client = ::accept(listener, nullptr, nullptr);
        EXPECT_EQ(client, -1) << "the second start connected to the running instance";
        if (client >= 0) ::close(client);
    }
    ::close(listener);
    fs::remove(socketPath);
    ::close(fd);
}

TEST_F(StartUp, VersionIsPrintedWithoutTouchingTheUsersFolders) {
    QProcess* p = Launch({"--night", "--version"});
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitCode(), 0);
    // The whole output is compared, so any other line on standard output fails the test.
    EXPECT_EQ(p->readAllStandardOutput().toStdString(), "Orvella " + CrashReports::Version() + "\n");
    EXPECT_FALSE(fs::exists(root_ / "data" / "Halvora"));
    EXPECT_FALSE(fs::exists(root_ / "config" / "Halvora"));
}

TEST_F(StartUp, AfterKillNineTheNextStartIsFirst) {
    QProcess* first = Launch({});
    ASSERT_TRUE(first->waitForStarted(5000));
    ASSERT_TRUE(WaitForSocket()) << first->readAllStandardError().toStdString();
    Touch(root_ / "m31.fits");
    // The first process is shown to work before it is killed: this start hands its file over and
    // ends with 0 instead of staying open.
    QProcess* second = Launch({QString::fromStdString((root_ / "m31.fits").string())});
    ASSERT_TRUE(second->waitForFinished(5000));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();

    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(5000));
    // SIGKILL leaves no time for tidying up, so the file stays, but the system drops the lock with
    // the process that held it. The next start must go by the lock and not by the file.
    ASSERT_TRUE(fs::exists(root_ / "data" / "Halvora" / "instance.lock"));  // left behind by the crash

    QProcess* next = Launch({});
    ASSERT_TRUE(next->waitForStarted(5000));
    // The first-instance path: it keeps running and listens (a stale socket file is replaced).
    EXPECT_FALSE(next->waitForFinished(1500));
    EXPECT_EQ(next->state(), QProcess::Running) << next->readAllStandardError().toStdString();
    std::string error;
    // Forward() looks for the socket through this process's environment, so the child's folders
    // are set for the call and put back before the result is checked.
    UseChildFolders();
    const bool delivered = SingleInstance::Forward({}, &error);
    RestoreFolders();
    EXPECT_TRUE(delivered) << error;
}

}  // namespace
}  // namespace halvora::app
