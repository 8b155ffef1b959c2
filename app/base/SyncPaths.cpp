/*
 * Works out the per-user configuration, data and document folders from the environment, with
 * fallbacks under the home folder, and creates folders on request. UserFolder picks the base
 * folder for a kind, starting from Home; the two data folders append the shared folder name to it,
 * and the Ensure methods hand the result to CreateFolder as owner-only. The folder name is the one
 * piece of state kept between calls and sits behind a mutex. It has to be set before a data path
 * is asked for, or that path carries the default name.
 */
#include "base/SyncPaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/Error.h"

namespace halvora::app {
namespace fs = std::filesystem;

namespace {

// Function-local statics are built on first use, so the name does not depend on the initialisation
// order of other source files.
std::mutex& NameMutex() {
    static std::mutex m;
    return m;
}
std::string& NameStorage() {
    static std::string name = "Halvora";
    return name;
}

// An absolute value of an environment variable, or empty.
fs::path AbsoluteEnv(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return {};
    fs::path p(value);
    return p.is_absolute() ? p : fs::path();
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Documents" or an
// absolute path.
fs::path DocumentsFromUserDirs(const fs::path& configHome, const fs::path& home) {
    // If the file cannot be opened, the first getline fails and the result is empty, which sends
    // UserFolder to its default.
    std::ifstream in(configHome / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        static constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
        // rfind at position 0 is a starts-with test, so commented or indented lines are skipped.
        if (line.rfind(kKey, 0) != 0) continue;
        std::string value = line.substr(kKey.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            // Drops the five characters of $HOME. With home /home/u, "$HOME/Docs" leaves "/Docs"
            // and gives /home/u/Docs; the slash is cut because joining an absolute path would
            // replace home. "$HOMEX/Docs" names another variable and is skipped.
            const std::string rest = value.substr(5);
            if (!rest.empty() && rest[0] != '/') continue;
            return rest.empty() || rest == "/" ? home : home / rest.substr(1);
        }
        if (!value.empty() && value[0] == '/') return fs::path(value);
    }
    return {};
}

}  // namespace

void SyncPaths::SetFolderName(std::string name) {
    std::lock_guard lock(NameMutex());
    NameStorage() = std::move(name);
}

std::string SyncPaths::FolderName() {
    std::lock_guard lock(NameMutex());
    return NameStorage();
}

fs::path SyncPaths::Home() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report, hence the fallback size. The strings in
    // entry point into this buffer, so it must live until pw_dir is copied into the path.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r also returns 0 when the user has no entry; result is null then.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return fs::path(result->pw_dir);
    return fs::path("/");
}

fs::path SyncPaths::UserFolder(UserFolderKind kind) {
    const fs::path home = Home();
    fs::path configHome = AbsoluteEnv("XDG_CONFIG_HOME");
    if (configHome.empty()) configHome = home / ".config";
    switch (kind) {
        case UserFolderKind::ApplicationData:
            return configHome;
        case UserFolderKind::LocalApplicationData: {
            fs::path dataHome = AbsoluteEnv("XDG_DATA_HOME");
            return dataHome.empty() ? home / ".local" / "share" : dataHome;
        }
        case UserFolderKind::Documents: {
            fs::path docs = AbsoluteEnv("XDG_DOCUMENTS_DIR");
            if (docs.empty()) docs = DocumentsFromUserDirs(configHome, home);
            return docs.empty() ? home / "Documents" : docs;
        }
    }
    return configHome;
}

fs::path SyncPaths::Directory() { return UserFolder(UserFolderKind::ApplicationData) / FolderName(); }

fs::path SyncPaths::LocalDirectory() { return UserFolder(UserFolderKind::LocalApplicationData) / FolderName(); }

fs::path SyncPaths::ProjectsDirectory() { return UserFolder(UserFolderKind::Documents) / "Orvella"; }

void SyncPaths::CreateFolder(const fs::path& folder, bool ownerOnly) {
    const mode_t mode = ownerOnly ? 0700 : 0755;
    // Walk down from the first missing ancestor so every folder made here gets the mode.
    std::vector<fs::path> missing;
    // For /a/b/c with only /a present this collects /a/b/c, then /a/b; the loop below runs
    // backwards so that parents are made first.
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st{};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw engine::IoError("Could not create the folder " + folder.string() + " (" + p.string() +
                                      " is not a folder).");
            break;
        }
        missing.push_back(p);
        // The root is its own parent, so without this the walk would not end.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) != 0) {
            if (errno == EEXIST) continue;  // made meanwhile by another process
            throw engine::IoError("Could not create the folder " + folder.string() + " (" + std::strerror(errno) +
                                  ").");
        }
        // The umask may have narrowed the mode; owner-only must hold exactly.
        if (ownerOnly) ::chmod(it->c_str(), mode);
    }
}

fs::path SyncPaths::EnsureDirectory() {
    fs::path dir = Directory();
    CreateFolder(dir, true);
    return dir;
}

fs::path SyncPaths::EnsureLocalDirectory() {
    fs::path dir = LocalDirectory();
    CreateFolder(dir, true);
    return dir;
}

}  // namespace halvora::app
