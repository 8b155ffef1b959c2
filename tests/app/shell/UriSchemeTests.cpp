// tavirel:// links on a freedesktop desktop: the user desktop entry a build-folder program writes
// (checked by the desktop's own tools), when it is written and when not, against a stand-in
// xdg-mime, and a link opened with the real xdg-open reaching the running instance.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>

#include "base/SyncPaths.h"
#include "shell/AuthCallbackRouter.h"
#include "shell/FileOpenRouter.h"
#include "shell/SingleInstance.h"
#include "shell/UriSchemeRegistrar.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using Outcome = UriSchemeRegistrar::Outcome;

// An empty folder under HOME, cleared at the start and not at the end, so files of an earlier run
// cannot affect a test and those of the last run stay for inspection. HOME must be set, and two
// uses of one name would wipe each other.
fs::path Scratch(const std::string& name) {
    const fs::path dir = fs::path(std::getenv("HOME")) / "scratch-uri" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A file that does not exist reads as empty text, which lets callers poll for one that is still to
// be written.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteExecutable(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary and closes at the end of this statement. It has to be closed
    // before the file is run, as Linux refuses to execute a file that is open for writing.
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, fs::perms::owner_all);
}

std::optional<fs::path> Tool(const char* name) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const fs::path p = fs::path(folder) / name;
        if (fs::exists(p)) return p;
    }
    return std::nullopt;
}

// Runs a program to its end; exit code and merged output.
std::pair<int, std::string> RunTool(const QString& program, const QStringList& args,
                                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    // The default environment is evaluated at each call, so it includes what a ScopedEnv has set
    // by then. A program that cannot be started ends in the same branch as one that runs over 30
    // seconds, with code -1. After kill() the second wait lets the process really end before the
    // QProcess is destroyed.
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {-1, "did not finish"};
    }
    return {p.exitCode(), p.readAll().toStdString()};
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // unset variable is kept as nullopt, apart from one set to empty text, so that the destructor
    // can remove it again.
    void Set(const char* name, const std::string& value) {
        if (const char* old = std::getenv(name)) saved_.emplace_back(name, std::string(old));
        else saved_.emplace_back(name, std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        if (const char* old = std::getenv(name)) saved_.emplace_back(name, std::string(old));
        else saved_.emplace_back(name, std::nullopt);
        ::unsetenv(name);
    }
    ~ScopedEnv() {
        // Goes backwards so that a name set twice ends at its first value: if X is "a" and is set
        // to "b" and then "c", the saved values are "a" and "b", restored as "b" and then "a".
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Two layers of escaping meet in an Exec line. Inside quotes a backslash goes before $, " and \,
// and the file format then doubles every backslash. So $ becomes \\$ in the file, and one
// backslash becomes four. A percent sign is doubled because it starts a field code, and a line
// break cannot be written at all.
TEST(UriSchemeRegistrar, ExecArgumentTable) {
    struct Case {
        std::string Argument;
        std::optional<std::string> Expected;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/orvella", "/usr/bin/orvella"},
        {"/home/ann/my builds/orvella", "\"/home/ann/my builds/orvella\""},
        {"/srv/100%/orvella", "/srv/100%%/orvella"},
        {"/srv/$HOME/orvella", "\"/srv/\\\\$HOME/orvella\""},
        {"/srv/a\"b/orvella", "\"/srv/a\\\\\"b/orvella\""},
        {"/srv/a\\b/orvella", "\"/srv/a\\\\\\\\b/orvella\""},
        {"/srv/it's/orvella", "\"/srv/it's/orvella\""},
        {"/srv/line\nbreak/orvella", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UriSchemeRegistrar::ExecArgument(c.Argument), c.Expected) << c.Argument;
        // Read back by the same rules, the line names the program again.
        if (c.Expected) {
            // The " %u" after the program is the place for the link and must not be read as part
            // of the path.
            EXPECT_EQ(UriSchemeRegistrar::ExecProgram("[Desktop Entry]\nName=x\nExec=" + *c.Expected + " %u\n"),
                      fs::path(c.Argument));
            EXPECT_EQ(UriSchemeRegistrar::ExecProgram(*UriSchemeRegistrar::UserEntry(c.Argument)), fs::path(c.Argument));
        }
    }
    EXPECT_EQ(UriSchemeRegistrar::ExecProgram("[Desktop Entry]\nName=x\n"), std::nullopt);
}

// The desktop's own parser runs the entry's Exec line: a program at an awkward path is started
// with the link as its one argument.
TEST(UriSchemeRegistrar, UserEntryStartsTheProgramThroughTheDesktopsParser) {
    const auto validate = Tool("desktop-file-validate");
    const auto gio = Tool("gio");
    if (!validate || !gio) GTEST_SKIP() << "needs desktop-file-utils and libglib2.0-bin";
    const fs::path dir = Scratch("parser");
    // GLib looks for the program before it undoes "%%", so a path with "%" is left to the table above.
    for (const std::string folder : {"plain", "with space", "dollar $HOME", "quote \" and ' both", "back\\slash"}) {
        const fs::path program = dir / folder / "orvella";
        // Named by a hash because the folder names contain quotes, and a single quote would end
        // the quoted path in the shell script below.
        const fs::path out = dir / (std::to_string(std::hash<std::string>{}(folder)) + ".out");
        // Prints its own path and then each argument on a line of its own. A link that was split,
        // or any extra argument, would show as an additional line.
        WriteExecutable(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + out.string() + "'\n");
        const auto entry = UriSchemeRegistrar::UserEntry(program);
        ASSERT_TRUE(entry) << folder;
        const fs::path file = dir / UriSchemeRegistrar::UserEntryName;
        std::ofstream(file) << *entry;
        const auto [code, said] = RunTool(QString::fromStdString(validate->string()), {QString::fromStdString(file.string())});
        EXPECT_EQ(code, 0) << folder << ": " << said;
        // The validator can print warnings and still end with 0, so its output has to be empty
        // too.
        EXPECT_EQ(said, "") << folder;
        const auto [launched, launchSaid] = RunTool(QString::fromStdString(gio->string()),
                                                {"launch", QString::fromStdString(file.string()), "tavirel://callback?x=1"});
        ASSERT_EQ(launched, 0) << folder << ": " << launchSaid;
        const std::string expected = program.string() + "\ntavirel://callback?x=1\n";
        // gio may return before the program has written its file, hence up to 250 tries of 20 ms,
        // five seconds in all. The whole text is compared and not just the file's existence,
        // because the shell creates the file before printf fills it.
        for (int i = 0; i < 250 && Read(out) != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Read(out), expected) << folder;
    }
}

// A stand-in xdg-mime: records every call in "calls", answers a query with the file "answer" and
// ends "default" with the code in "default-code".
fs::path StandInXdgMime(const fs::path& dir, const std::string& answer, int defaultCode) {
    // The script finds its data files beside itself through $0, so each test folder has its own
    // answer and its own record. It calls dirname and cat, so PATH must include the system's
    // folders when it runs.
    const fs::path program = dir / "bin" / "xdg-mime";
    WriteExecutable(program, "#!/bin/sh\n"
                             "here=$(dirname \"$0\")\n"
                             "echo \"$*\" >> \"$here/calls\"\n"
                             "case \"$1\" in\n"
                             "  query) cat \"$here/answer\" ;;\n"
                             "  default) echo 'stand-in refuses' >&2; exit $(cat \"$here/default-code\") ;;\n"
                             "esac\n");
    std::ofstream(dir / "bin" / "answer") << answer;
    std::ofstream(dir / "bin" / "default-code") << defaultCode;
    return program;
}

TEST(UriSchemeRegistrar, RegistersOnceAndOnlyWhenNothingHandlesTheScheme) {
    // What the user's applications folder holds beforehand.
    enum class Earlier { None, NoExecLine, ThisProgram, GoneProgram };
    // Calls is the complete list in order, so an unneeded call to xdg-mime fails the row just as a
    // missing one does. EntryAfter tells whether the user's entry file exists at the end.
    struct Case {
        std::string Name;
        bool Installed;
        Earlier EntryThere;
        bool HaveXdgMime;
        std::string Answer;
        int DefaultCode;
        Outcome Expected;
        std::vector<std::string> Calls;
        bool EntryAfter;
    };
    const std::string query = "query default x-scheme-handler/tavirel";
    const std::string makeDefault = "default org.orvella.Orvella.Devel.desktop x-scheme-handler/tavirel";
    const std::string ours = "org.orvella.Orvella.Devel.desktop\n";
    const std::string other = "org.example.Other.desktop\n";
    // An entry whose program still exists, or that has no Exec line, settles the matter without
    // any call. If its program is gone, xdg-mime is asked: the answer "ours" leads to a new
    // registration, while another handler leaves the stale entry as it is. When xdg-mime refuses
    // the default, no entry may remain.
    const std::vector<Case> cases = {
        {"fresh", false, Earlier::None, true, "", 0, Outcome::Registered, {query, makeDefault}, true},
        {"other_handler", false, Earlier::None, true, other, 0, Outcome::AlreadyRegistered, {query}, false},
        {"written_before", false, Earlier::ThisProgram, true, ours, 0, Outcome::AlreadyRegistered, {}, true},
        {"not_ours_to_read", false, Earlier::NoExecLine, true, "", 0, Outcome::AlreadyRegistered, {}, true},
        {"build_folder_gone", false, Earlier::GoneProgram, true, ours, 0, Outcome::Registered, {query, makeDefault}, true},
        {"gone_but_other_handler", false, Earlier::GoneProgram, true, other, 0, Outcome::AlreadyRegistered, {query}, true},
        {"installed", true, Earlier::None, true, "", 0, Outcome::Installed, {}, false},
        {"no_xdg_mime", false, Earlier::None, false, "", 0, Outcome::NoXdgMime, {}, false},
        {"default_refused", false, Earlier::None, true, "", 5, Outcome::Failed, {query, makeDefault}, false},
    };
    for (const Case& c : cases) {
        const fs::path dir = Scratch("register-" + c.Name);
        ScopedEnv env;
        env.Set("XDG_DATA_HOME", (dir / "data").string());
        // The stand-in needs the system's small tools; without it nothing else may answer.
        env.Set("PATH", c.HaveXdgMime ? (dir / "bin").string() + ":/usr/bin:/bin" : (dir / "bin").string());
        const fs::path xdgMime = StandInXdgMime(dir, c.Answer, c.DefaultCode);
        if (!c.HaveXdgMime) fs::remove(xdgMime);
        // The file has to exist, since an entry counts as this program's or as stale by whether
        // the program it names is there. The "gone" path further down is never created.
        const fs::path program = dir / "prefix" / "bin" / "orvella";
        WriteExecutable(program, "#!/bin/sh\n");
        if (c.Installed) {
            fs::create_directories(dir / "prefix" / "share" / "applications");
            std::ofstream(dir / "prefix" / "share" / "applications" / UriSchemeRegistrar::InstalledEntryName) << "x";
        }
        const fs::path entry = dir / "data" / "applications" / UriSchemeRegistrar::UserEntryName;
        std::string earlier;
        if (c.EntryThere == Earlier::NoExecLine) earlier = "[Desktop Entry]\nName=hand-made\n";
        if (c.EntryThere == Earlier::ThisProgram) earlier = *UriSchemeRegistrar::UserEntry(program);
        if (c.EntryThere == Earlier::GoneProgram) earlier = *UriSchemeRegistrar::UserEntry(dir / "gone" / "orvella");
        if (c.EntryThere != Earlier::None) {
            fs::create_directories(entry.parent_path());
            std::ofstream(entry) << earlier;
        }

        // Reads the environment, so it comes after PATH and XDG_DATA_HOME are set. The executable
        // is then replaced, because the process itself is the test program. A missing xdg-mime
        // shows as an empty path.
        UriSchemeRegistrar::Setup setup = UriSchemeRegistrar::ForThisProcess();
        EXPECT_EQ(setup.Applications, dir / "data" / "applications") << c.Name;
        EXPECT_EQ(setup.XdgMime, c.HaveXdgMime ? xdgMime : fs::path()) << c.Name;
        setup.Executable = program;
        std::string error;
        EXPECT_EQ(UriSchemeRegistrar::Register(setup, &error), c.Expected) << c.Name << ": " << error;

        std::vector<std::string> calls;
        // If xdg-mime was never called there is no such file; the loop then ends at once and
        // leaves the empty list those rows expect.
        std::ifstream in(dir / "bin" / "calls");
        for (std::string line; std::getline(in, line);) calls.push_back(line);
        EXPECT_EQ(calls, c.Calls) << c.Name;
        EXPECT_EQ(fs::exists(entry), c.EntryAfter) << c.Name;
        if (c.EntryThere != Earlier::None && c.Expected != Outcome::Registered) {
            EXPECT_EQ(Read(entry), earlier) << c.Name;
        }
        if (c.Expected == Outcome::Registered) {
            // For the row with the vanished build folder this shows that the old entry was
            // replaced by one naming the present program. The unquoted Exec line below holds only
            // while the scratch path has no characters that need quoting.
            EXPECT_EQ(Read(entry), *UriSchemeRegistrar::UserEntry(program)) << c.Name;
            EXPECT_NE(Read(entry).find("Exec=" + program.string() + " %u\n"), std::string::npos);
        }
        if (c.Expected == Outcome::Failed) {
            EXPECT_EQ(error, "xdg-mime could not make org.orvella.Orvella.Devel.desktop the handler of tavirel:// links: "
                             "it ended with code 5 (stand-in refuses).");
        } else {
            EXPECT_EQ(error, "") << c.Name;
        }
    }
}

TEST(UriSchemeRegistrar, AProgramBesideItsSharedDesktopEntryIsInstalled) {
    const fs::path dir = Scratch("installed");
    fs::create_directories(dir / "usr" / "bin");
    fs::create_directories(dir / "usr" / "share" / "applications");
    fs::create_directories(dir / "build" / "app" / "main");
    std::ofstream(dir / "usr" / "share" / "applications" / UriSchemeRegistrar::InstalledEntryName) << "x";
    // The entry is looked for in share/applications beside the bin folder that holds the program.
    EXPECT_TRUE(UriSchemeRegistrar::IsInstalled(dir / "usr" / "bin" / "orvella"));
    // A build folder whose parent happens to hold a share folder is still not an installation.
    fs::create_directories(dir / "build" / "app" / "share" / "applications");
    std::ofstream(dir / "build" / "app" / "share" / "applications" / UriSchemeRegistrar::InstalledEntryName) << "x";
    // The share folder is in the right place here, but the program lies in "main" and not in
    // "bin", and that alone has to rule it out.
    EXPECT_FALSE(UriSchemeRegistrar::IsInstalled(dir / "build" / "app" / "main" / "orvella"));
    EXPECT_FALSE(UriSchemeRegistrar::IsInstalled(dir / "elsewhere" / "bin" / "orvella"));
}

// The whole road: the build's program registers itself with the real xdg-mime, and a link opened
// with xdg-open starts it as a second instance, which forwards the link to this process, the
// first instance.
TEST(UriSchemeRegistrar, XdgOpenHandsTheLinkToTheRunningInstance) {
    const auto xdgOpen = Tool("xdg-open");
    const auto xdgMime = Tool("xdg-mime");
    if (!xdgOpen || !xdgMime) GTEST_SKIP() << "needs xdg-utils";
    const fs::path dir = Scratch("xdg-open");
    ScopedEnv env;
    env.Set("XDG_DATA_HOME", (dir / "data").string());
    env.Set("XDG_CONFIG_HOME", (dir / "config").string());
    // Nothing of the machine's own desktop entries or defaults takes part.
    env.Set("XDG_DATA_DIRS", (dir / "system-data").string());
    env.Set("XDG_CONFIG_DIRS", (dir / "system-config").string());
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "BROWSER", "WAYLAND_DISPLAY"})
        env.Unset(name);
    // xdg-open passes links to handlers only when it believes a display is there; the second
    // instance never opens a window.
    env.Set("DISPLAY", ":none");

    // The routers keep their state for the whole process, so subscribers and links left by other
    // tests are cleared first.
    FileOpenRouter::ResetForTests();
    AuthCallbackRouter::ResetForTests();
    std::mutex lock;
    std::vector<std::string> callbacks;
    // Subscribed before the first instance starts, so no link can arrive unheard. The mutex is
    // there because the callback may run on another thread than the loop that waits for it. The
    // lambda refers to local variables, so the reset at the end has to drop it before they go.
    AuthCallbackRouter::Subscribe([&](const std::string& c) {
        std::lock_guard l(lock);
        callbacks.push_back(c);
    });
    {
        // Has to be running before the link is opened, or the program started by xdg-open would
        // itself become the first instance. The block ends it before the router is reset.
        SingleInstance first;
        ASSERT_TRUE(first.Start());
        UriSchemeRegistrar::Setup setup = UriSchemeRegistrar::ForThisProcess();
        setup.Executable = ORVELLA_EXECUTABLE;
        std::string error;
        ASSERT_EQ(UriSchemeRegistrar::Register(setup, &error), Outcome::Registered) << error;
        const auto [queried, handler] = RunTool(QString::fromStdString(xdgMime->string()),
                                            {"query", "default", "x-scheme-handler/tavirel"});
        EXPECT_EQ(handler, std::string(UriSchemeRegistrar::UserEntryName) + "\n");

        // The "?" and "&" mean something to a shell, so the link also shows that it passes through
        // the xdg-open script and the entry unchanged.
        const std::string link = "tavirel://callback?token=stand-in-token&state=s1";
        const auto [code, said] = RunTool(QString::fromStdString(xdgOpen->string()), {QString::fromStdString(link)});
        EXPECT_EQ(code, 0) << said;
        // xdg-open can return before the link has been forwarded, so this waits up to five
        // seconds. The lock is released before each sleep, otherwise the callback could not add
        // its link.
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard l(lock);
                if (!callbacks.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard l(lock);
        // Comparing the whole list also catches a link that was delivered twice by then.
        EXPECT_EQ(callbacks, std::vector<std::string>{link});
    }
    AuthCallbackRouter::ResetForTests();
}

}  // namespace
}  // namespace halvora::app
