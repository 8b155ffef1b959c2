#pragma once
// Reading and writing sync.json, and the settings of one run: the service address (with where it
// came from) and the install id that is made once and then kept.
#include <functional>
#include <string>

#include "base/ServiceRecords.h"

namespace halvora::app::sync {

// Build setting: a preview build honours a stored service address and a stored sign-in for any
// address. Start-up sets it before anything reads it.
void SetPreviewServerBuild(bool value);
bool PreviewServerBuild();

class SyncSettingsFile {
public:
    // The settings for this run. Never fails.
    static SyncSettings Load();
    // sync.json as stored, or defaults when it is missing or unusable. Never fails.
    static SyncSettings ReadFile();
    // Reads afresh, applies `change` and writes sync.json back through a temporary; failures are
    // silent and leave the old file.
    static void Update(const std::function<void(SyncSettings&)>& change);

    static std::string NewInstallId();  // 32 lower-case hexadecimal digits
    // An address the service may be reached at: https anywhere, plain http only on this machine.
    static bool IsAcceptableServiceUrl(const std::string& url);
};

}  // namespace halvora::app::sync
