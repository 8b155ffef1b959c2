#pragma once
// The records of the online-service files: sync.json (SyncSettings, PascalCase members) and
// sync-token.json (StoredCredential, camelCase members). Reading and writing the files themselves
// belongs to the service account code; these are their JSON shapes.
#include <cstdint>
#include <optional>
#include <string>

#include "base/SettingsJson.h"

namespace halvora::app {

struct SyncSettings {
    NullableString BaseUrl = DefaultBaseUrl();
    NullableString ServerSource = std::string("default");  // never written or read
    std::optional<int64_t> LocationId;
    std::optional<int64_t> EquipmentId;
    NullableString Labels = std::string();
    NullableString Folder = std::string();
    NullableString InstallId = std::string();

    // The service's default base address; start-up sets it before anything reads it.
    static void SetDefaultBaseUrl(std::string url);
    static std::string DefaultBaseUrl();

    static const RecordDescription<SyncSettings>& JsonDescription();
};

struct StoredCredential {
    NullableString ApiToken = std::string();
    NullableString Username = std::string();
    NullableString BaseUrl = std::string();
    DateTime SavedUtc = DateTime::UtcNow();

    static const RecordDescription<StoredCredential>& JsonDescription();
};

}  // namespace halvora::app
