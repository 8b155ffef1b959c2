#pragma once
// sync-token.json: the API token of the signed-in user, readable by its owner only.
#include <optional>
#include <string>

#include "base/ServiceRecords.h"

namespace halvora::app::sync {

class CredentialStore {
public:
    // The stored sign-in, or none when there is none or it cannot be used. Never fails.
    static std::optional<StoredCredential> Load();
    // Writes a fresh 0600 file in the owner-only folder and renames it into place, so the token is
    // never readable by others and a planted symlink is replaced, not followed. Throws IoError.
    static void Save(const std::string& apiToken, const std::string& username, const std::string& baseUrl);
    // Removes the stored sign-in; failures are silent.
    static void Delete();
};

}  // namespace halvora::app::sync
