/*
 * Saves, loads and removes the user's sign-in as one JSON file, with no copy held in memory, so
 * each Load reads the disk again.
 */
#include "sync/CredentialStore.h"

#include <unistd.h>

#include "base/SyncPaths.h"
#include "sync/SyncFiles.h"

namespace halvora::app::sync {

namespace {
std::filesystem::path TokenPath() { return SyncPaths::Directory() / "sync-token.json"; }
}  // namespace

std::optional<StoredCredential> CredentialStore::Load() {
    try {
        const auto text = ReadWholeFile(TokenPath(), kMaxSettingsFileBytes);
        if (!text) return std::nullopt;
        auto record = SettingsJsonContext::Deserialize<StoredCredential>(*text);
        // A failed parse or an exception ends in the same empty result as a missing sign-in, so
        // callers cannot tell them apart.
        if (record) return *record;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void CredentialStore::Save(const std::string& apiToken, const std::string& username, const std::string& baseUrl) {
    // The folder has to exist before the file is written into it.
    SyncPaths::EnsureDirectory();
    StoredCredential credential;
    credential.ApiToken = apiToken;
    credential.Username = username;
    credential.BaseUrl = baseUrl;
    credential.SavedUtc = DateTime::UtcNow();
    ReplaceFile(TokenPath(), SettingsJsonContext::Serialize(credential), 0600);
}

void CredentialStore::Delete() { ::unlink(TokenPath().c_str()); }

}  // namespace halvora::app::sync
