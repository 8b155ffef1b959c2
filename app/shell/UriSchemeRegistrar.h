#pragma once
// Makes tavirel:// sign-in links reach this program on a freedesktop desktop. An installed
// program needs nothing: its package ships the desktop entry that claims the scheme. A program run
// from its build folder writes a user desktop entry for the scheme once, when no other program
// handles it yet, and makes that entry the scheme's handler through xdg-mime.
#include <filesystem>
#include <optional>
#include <string>

namespace halvora::app {

class UriSchemeRegistrar {
public:
    static constexpr const char* SchemeType = "x-scheme-handler/tavirel";
    // The entry an installed program has in <prefix>/share/applications.
    static constexpr const char* InstalledEntryName = "org.orvella.Orvella.desktop";
    // The user's entry for a build-folder program; its own name, so it never hides the installed
    // one from the menu.
    static constexpr const char* UserEntryName = "org.orvella.Orvella.Devel.desktop";

    enum class Outcome {
        Installed,          // the package's entry handles the scheme; nothing done
        AlreadyRegistered,  // the user's entry starts an existing program, or another handler is registered
        NoXdgMime,          // xdg-mime is not on PATH: the desktop cannot be told
        Registered,         // the user's entry was written and made the handler
        Failed,             // see the error sentence
    };

    struct Setup {
        std::filesystem::path Executable;    // the running program
        std::filesystem::path Applications;  // the user's applications folder
        std::filesystem::path XdgMime;       // the xdg-mime program; empty when there is none
    };

    // Reads the running program, $XDG_DATA_HOME (or ~/.local/share) and PATH.
    static Setup ForThisProcess();
    // What EnsureRegistered does, on the calling thread. Never throws; `error` gets one sentence
    // when the outcome is Failed.
    static Outcome Register(const Setup& setup, std::string* error = nullptr);
    // The program lies in <prefix>/bin with its desktop entry in <prefix>/share/applications.
    static bool IsInstalled(const std::filesystem::path& executable);
    // The user entry for a program at `executable`; nullopt when its path cannot be written in
    // an Exec line (a line break in it).
    static std::optional<std::string> UserEntry(const std::filesystem::path& executable);
    // One Exec argument written as the desktop entry rules ask: quoted when it holds a reserved
    // character, "%" doubled, and escaped for the entry's string type.
    static std::optional<std::string> ExecArgument(const std::string& argument);
    // The program an entry's Exec line starts (its first argument, read back by the same rules);
    // nullopt when the entry has no Exec line.
    static std::optional<std::filesystem::path> ExecProgram(const std::string& entry);

    // Once per process, on a background thread so that the start is not held up by the desktop's
    // scripts; only the program itself registers (a test program that opens the window does not).
    static void EnsureRegistered();
};

}  // namespace halvora::app
