/*
 * Holds the process-wide default service address and the JSON descriptions of the two service
 * records. The address lives behind a mutex, and constructing a SyncSettings reads it through the
 * BaseUrl initialiser, so a later SetDefaultBaseUrl does not alter existing records.
 */
#include "base/ServiceRecords.h"

#include <mutex>

namespace halvora::app {

namespace {
// Function-local statics are created on first use, so the mutex and the string exist even when a
// SyncSettings is constructed during static initialisation.
std::mutex& UrlMutex() {
    static std::mutex m;
    return m;
}
std::string& UrlStorage() {
    static std::string url;
    return url;
}
}  // namespace

void SyncSettings::SetDefaultBaseUrl(std::string url) {
    std::lock_guard lock(UrlMutex());
    UrlStorage() = std::move(url);
}

std::string SyncSettings::DefaultBaseUrl() {
    std::lock_guard lock(UrlMutex());
    // The copy is made while the lock is still held, so the caller's string is independent of
    // later changes.
    return UrlStorage();
}

const RecordDescription<SyncSettings>& SyncSettings::JsonDescription() {
    static const RecordDescription<SyncSettings> description = [] {
        using R = SyncSettings;
        RecordDescription<R> d;
        d.Add("BaseUrl", &R::BaseUrl)
            .Add("LocationId", &R::LocationId)
            .Add("EquipmentId", &R::EquipmentId)
            .Add("Labels", &R::Labels)
            .Add("Folder", &R::Folder)
            .Add("InstallId", &R::InstallId);
        return d;
    }();
    return description;
}

const RecordDescription<StoredCredential>& StoredCredential::JsonDescription() {
    static const RecordDescription<StoredCredential> description = [] {
        using R = StoredCredential;
        RecordDescription<R> d;
        d.Add("apiToken", &R::ApiToken)
            .Add("username", &R::Username)
            .Add("baseUrl", &R::BaseUrl)
            .Add("savedUtc", &R::SavedUtc);
        return d;
    }();
    return description;
}

}  // namespace halvora::app
