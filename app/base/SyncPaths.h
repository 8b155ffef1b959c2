#pragma once
// The per-user folders of the application, on the XDG base directories:
//   Directory()          roaming data: $XDG_CONFIG_HOME/<FolderName> (default ~/.config/<FolderName>)
//                        app.json, sync.json, sync-token.json
//   LocalDirectory()     local data:   $XDG_DATA_HOME/<FolderName>   (default ~/.local/share/<FolderName>)
//                        instance.lock, signin.log, scans.db, crash-reports, mosaics, gaia-cache
//   ProjectsDirectory()  $XDG_DOCUMENTS_DIR/Orvella (default ~/Documents/Orvella)
// Paths are worked out on every call, so tests steer them with HOME and the XDG variables.
#include <filesystem>
#include <string>

namespace halvora::app {

class SyncPaths {
public:
    enum class UserFolderKind { ApplicationData, LocalApplicationData, Documents };

    // The last path element of both data folders; start-up sets it first thing.
    static void SetFolderName(std::string name);
    static std::string FolderName();

    // The system's per-user folder of that kind (not created here). Relative XDG values are
    // ignored, as the XDG rules ask.
    static std::filesystem::path UserFolder(UserFolderKind kind);
    // The user's home folder: $HOME, else the password database.
    static std::filesystem::path Home();

    static std::filesystem::path Directory();
    static std::filesystem::path LocalDirectory();
    static std::filesystem::path ProjectsDirectory();

    // Creates a folder and its missing parents. Folders that may hold secrets (both data folders
    // hold sign-in state or logs) are created owner-only, 0700; an existing folder keeps its mode.
    // Throws IoError with a sentence naming the folder.
    static void CreateFolder(const std::filesystem::path& folder, bool ownerOnly);
    static std::filesystem::path EnsureDirectory();       // Directory(), created 0700
    static std::filesystem::path EnsureLocalDirectory();  // LocalDirectory(), created 0700
};

}  // namespace halvora::app
