#include "shell/UriSchemeRegistrar.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>

#include <unistd.h>

#include <QThreadPool>

#include "base/SyncPaths.h"
#include "core/AtomicFile.h"
#include "core/ChildProcess.h"
#include "core/Error.h"
#include "core/Text.h"

namespace halvora::app {

namespace fs = std::filesystem;
using engine::core::ChildProcess;
using engine::core::ChildStart;
using engine::core::ChildStream;

namespace {

// xdg-mime is a shell script that may scan every desktop entry; it never takes this long unless
// something hangs.
constexpr std::chrono::seconds kXdgMimeTimeout{20};

// Follows Linux's link to the running binary, which does not depend on argv[0] or the working
// directory. On failure the path is empty, and EnsureRegistered then stops at its file name check.
fs::path RunningProgram() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
}

fs::path OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // Empty and relative entries are passed over, so the result does not depend on the working
        // directory.
        if (!folder.empty() && folder.front() == '/') {
            const fs::path candidate = fs::path(folder) / name;
            std::error_code error;
            if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

struct XdgMimeRun {
    int ExitCode = -1;
    std::string Output;
    std::string Errors;
};

XdgMimeRun RunXdgMime(const fs::path& program, std::vector<std::string> arguments) {
    XdgMimeRun run;
    const auto outcome = ChildProcess::Run(
        ChildStart{program, std::move(arguments), {}, std::nullopt},
        [&run](ChildStream stream, std::string_view line) {
            std::string& into = stream == ChildStream::Output ? run.Output : run.Errors;
            if (!into.empty()) into += '\n';
            into += line;
        },
        {}, kXdgMimeTimeout);
    // A timeout becomes -1 whatever code the child left, and Explain words a negative code as a
    // timeout.
    run.ExitCode = outcome.TimedOut ? -1 : outcome.ExitCode;
    return run;
}

std::string Explain(const XdgMimeRun& run) {
    const std::string said(engine::core::Trim(run.Errors));
    if (run.ExitCode < 0) return "it did not answer in time";
    return "it ended with code " + std::to_string(run.ExitCode) + (said.empty() ? "" : " (" + said + ")");
}

}  // namespace

UriSchemeRegistrar::Setup UriSchemeRegistrar::ForThisProcess() {
    return {RunningProgram(), SyncPaths::UserFolder(SyncPaths::UserFolderKind::LocalApplicationData) / "applications",
            OnPath("xdg-mime")};
}

bool UriSchemeRegistrar::IsInstalled(const fs::path& executable) {
    std::error_code error;
    const fs::path prefix = executable.parent_path().parent_path();
    // For /usr/bin/orvella the prefix is /usr, so the entry is looked for in
    // /usr/share/applications.
    return executable.parent_path().filename() == "bin" &&
           fs::is_regular_file(prefix / "share" / "applications" / InstalledEntryName, error);
}

// The order of the passes matters: percent signs are doubled, then the word is quoted if needed,
// then every backslash is doubled, including those the quoting added. So /a$b gains quotes and one
// backslash before the $, and that backslash ends up as two.
std::optional<std::string> UriSchemeRegistrar::ExecArgument(const std::string& argument) {
    static constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
    static constexpr std::string_view kEscapedInQuotes = "\"`$\\";
    // A line break would end the Exec line early, so such a path gets no encoding and Register
    // reports a failure.
    if (argument.find_first_of("\n\r") != std::string::npos) return std::nullopt;
    std::string word;
    for (char c : argument) {
        if (c == '%') word += '%';  // field codes start with "%"
        word += c;
    }
    if (word.empty() || word.find_first_of(kReserved) != std::string::npos) {
        std::string quoted = "\"";
        for (char c : word) {
            if (kEscapedInQuotes.find(c) != std::string_view::npos) quoted += '\\';
            quoted += c;
        }
        word = quoted + '"';
    }
    // The Exec value is itself a string value, whose own escape character is the backslash.
    std::string value;
    for (char c : word) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// Undoes ExecArgument's passes in reverse: string escapes, then quotes, then doubled percent
// signs. No Exec line gives nullopt, while an empty one gives an empty path; Register treats both
// as unknown.
std::optional<fs::path> UriSchemeRegistrar::ExecProgram(const std::string& entry) {
    std::string_view rest = entry;
    std::string_view value;
    bool found = false;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.rfind("Exec=", 0) == 0) {
            value = line.substr(5);
            found = true;
            break;
        }
    }
    if (!found) return std::nullopt;
    // The string type's escapes first, then the quoting of the one argument.
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const char next = value[++i];
        // Any other escaped character stands for itself, which is how a doubled backslash becomes
        // one.
        text += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    std::string word;
    if (!text.empty() && text.front() == '"') {
        for (size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            word += text[i];
        }
    } else {
        word = text.substr(0, text.find_first_of(" \t"));
    }
    std::string program;
    for (size_t i = 0; i < word.size(); ++i) {
        program += word[i];
        if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') ++i;
    }
    return fs::path(program);
}

std::optional<std::string> UriSchemeRegistrar::UserEntry(const fs::path& executable) {
    const auto exec = ExecArgument(executable.string());
    if (!exec) return std::nullopt;
    // The %u stays outside the quoted path, as it is the field code that the desktop replaces with
    // the opened link. NoDisplay keeps the entry out of the menus.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvella (build folder)\n"
           "Comment=Receives Tavirel sign-in links for the Orvella run from its build folder\n"
           "Exec=" + *exec + " %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" + SchemeType + ";\n";
}

UriSchemeRegistrar::Outcome UriSchemeRegistrar::Register(const Setup& setup, std::string* error) {
    auto fail = [error](std::string sentence) {
        if (error) *error = std::move(sentence);
        return Outcome::Failed;
    };
    if (IsInstalled(setup.Executable)) return Outcome::Installed;
    const fs::path entry = setup.Applications / UserEntryName;
    std::error_code ignored;
    // An entry written before stands while its program does; one left behind by a build folder
    // that is gone is replaced by this program's.
    bool stale = false;
    if (fs::exists(entry, ignored)) {
        std::ifstream in(entry, std::ios::binary);
        const std::string earlier((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto program = ExecProgram(earlier);
        // An entry whose program cannot be read is left alone too; only one naming a program that
        // is gone may be replaced.
        if (!program || program->empty() || fs::exists(*program, ignored)) return Outcome::AlreadyRegistered;
        stale = true;
    }
    if (setup.XdgMime.empty()) return Outcome::NoXdgMime;
    const auto text = UserEntry(setup.Executable);
    if (!text) return fail("The program's path " + setup.Executable.string() + " cannot be written in a desktop entry.");
    try {
        const XdgMimeRun query = RunXdgMime(setup.XdgMime, {"query", "default", SchemeType});
        const std::string handler(engine::core::Trim(query.Output));
        // Another handler keeps its place. If the default is our own stale entry, its name alone
        // proves nothing, so the work goes on, as it does when the query fails.
        if (query.ExitCode == 0 && !handler.empty() && !(stale && handler == UserEntryName))
            return Outcome::AlreadyRegistered;

        SyncPaths::CreateFolder(setup.Applications, false);
        engine::core::AtomicFile file(entry);
        file.Write(*text);
        file.Commit();
        // The entry is named by file name, so it has to be in the applications folder before this
        // call.
        const XdgMimeRun made = RunXdgMime(setup.XdgMime, {"default", UserEntryName, SchemeType});
        if (made.ExitCode != 0) {
            // Without the default the entry would only stop the next start from trying again.
            fs::remove(entry, ignored);
            return fail("xdg-mime could not make " + std::string(UserEntryName) + " the handler of tavirel:// links: " +
                        Explain(made) + ".");
        }
    } catch (const std::exception& e) {
        // The exception may have come before or after the entry was written; removing a file that
        // is absent does no harm here.
        fs::remove(entry, ignored);
        return fail(std::string("The tavirel:// link handler could not be registered: ") + e.what());
    }
    return Outcome::Registered;
}

void UriSchemeRegistrar::EnsureRegistered() {
    static std::once_flag once;
    // One attempt per process, even if it fails. It runs on the pool because the two xdg-mime
    // calls may each take up to 20 seconds.
    std::call_once(once, [] {
        Setup setup = ForThisProcess();
        if (setup.Executable.filename() != "orvella") return;
        QThreadPool::globalInstance()->start([setup = std::move(setup)] {
            std::string error;
            if (Register(setup, &error) == Outcome::Failed)
                std::fprintf(stderr, "%s Sign-in links from the browser will not reach Orvella.\n", error.c_str());
        });
    });
}

}  // namespace halvora::app
