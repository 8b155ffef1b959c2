/*
 * Reads and updates sync.json and works out the settings one run uses. Load takes the stored
 * record from ReadFile, has Update store an install id if there is none, and then settles the
 * service address: the default, a stored address in a preview build, and above both the
 * environment variable. The chosen address lives in the returned copy and is not written back.
 * Update keeps its read, change and write together under a mutex, whereas ReadFile takes no lock.
 * The preview flag must be set before Load, which reads it once per call.
 */
#include "sync/SyncSettingsFile.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <random>

#include "base/SyncPaths.h"
#include "core/Text.h"
#include "sync/SyncFiles.h"
#include "sync/SyncLog.h"

namespace halvora::app::sync {

namespace {

std::atomic<bool> gPreviewServerBuild{false};

std::filesystem::path SettingsPath() { return SyncPaths::Directory() / "sync.json"; }

// Null, empty and all-white-space strings count alike as not set.
bool IsBlank(const NullableString& s) {
    if (!s) return true;
    for (unsigned char c : *s)
        if (!std::isspace(c)) return false;
    return true;
}

std::string TrimmedSetting(const std::string& s) { return std::string(engine::core::Trim(s)); }

std::string LowerSetting(const std::string& s) { return engine::core::ToLowerInvariant(s); }

}  // namespace

void SetPreviewServerBuild(bool value) { gPreviewServerBuild = value; }
bool PreviewServerBuild() { return gPreviewServerBuild; }

SyncSettings SyncSettingsFile::ReadFile() {
    try {
        const auto text = ReadWholeFile(SettingsPath(), kMaxSettingsFileBytes);
        if (!text) return {};
        auto record = SettingsJsonContext::Deserialize<SyncSettings>(*text);
        if (record) return *record;
    } catch (const std::exception&) {
    }
    return {};
}

void SyncSettingsFile::Update(const std::function<void(SyncSettings&)>& change) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    try {
        SyncSettings settings = ReadFile();
        // `change` runs with the lock held, so it must not call Update or Load itself. If it
        // throws a standard exception, nothing is written.
        change(settings);
        SyncPaths::EnsureDirectory();
        ReplaceFile(SettingsPath(), SettingsJsonContext::Serialize(settings), 0600);
    } catch (const std::exception&) {
    }
}

std::string SyncSettingsFile::NewInstallId() {
    std::random_device random;
    static const char* digits = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 4; ++i) {
        const uint32_t word = random();
        // Takes each word four bits at a time from the top, which keeps leading zeros: 0x2A gives
        // "0000002a". Four words of eight digits make the 32.
        for (int shift = 28; shift >= 0; shift -= 4) id += digits[(word >> shift) & 0xF];
    }
    return id;
}

bool SyncSettingsFile::IsAcceptableServiceUrl(const std::string& url) {
    const std::string lower = LowerSetting(url);
    if (lower.rfind("https://", 0) == 0) return lower.size() > 8;
    if (lower.rfind("http://", 0) != 0) return false;
    std::string authority = lower.substr(7);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // With user information in front, the text before the ":" is not the host: "localhost:x@other"
    // would pass for localhost below but connect to "other".
    if (authority.find('@') != std::string::npos) return false;
    std::string host;
    // Brackets keep the colons of an IPv6 address out of the port split: "[::1]:8080" gives
    // "[::1]". Without a closing bracket the host comes out empty and is refused further down.
    if (!authority.empty() && authority[0] == '[') host = authority.substr(0, authority.find(']') + 1);
    else host = authority.substr(0, authority.find(':'));
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 written as four decimal parts.
    int parts = 0;
    size_t pos = 0;
    if (host.rfind("127.", 0) != 0) return false;
    // The "<=" lets the empty part after a trailing dot be seen, so "127.0.0.1." is refused. At
    // most three digits per part also keeps std::stoi in range.
    while (pos <= host.size()) {
        const size_t dot = std::min(host.find('.', pos), host.size());
        const std::string part = host.substr(pos, dot - pos);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255)
            return false;
        ++parts;
        pos = dot + 1;
    }
    // Short forms are refused: "127.1" has only two parts.
    return parts == 4;
}

SyncSettings SyncSettingsFile::Load() {
    SyncSettings settings = ReadFile();
    if (IsBlank(settings.InstallId)) {
        const std::string fresh = NewInstallId();
        // The id is tested again under Update's lock, so one stored by another thread since the
        // first read wins. Reading back afterwards picks up that id; if none was stored, the fresh
        // one serves this run.
        Update([&](SyncSettings& stored) {
            if (IsBlank(stored.InstallId)) stored.InstallId = fresh;
        });
        const SyncSettings again = ReadFile();
        settings.InstallId = (again.InstallId && !again.InstallId->empty()) ? *again.InstallId : fresh;
    }
    const std::string defaultUrl = SyncSettings::DefaultBaseUrl();
    if (!PreviewServerBuild() || IsBlank(settings.BaseUrl) || *settings.BaseUrl == defaultUrl) {
        settings.BaseUrl = defaultUrl;
        settings.ServerSource = std::string("default");
    } else {
        settings.ServerSource = std::string("settings");
    }
    // Applies to any build. A blank value counts as unset, and a refused one leaves the address
    // chosen above in place.
    if (const char* env = std::getenv("TAVIREL_BASE_URL")) {
        const std::string value = TrimmedSetting(env);
        if (!value.empty()) {
            if (IsAcceptableServiceUrl(value)) {
                settings.BaseUrl = value;
                settings.ServerSource = std::string("TAVIREL_BASE_URL");
            } else {
                // A plain-http address elsewhere would carry the token in the clear.
                SyncLog::Write("Ignored TAVIREL_BASE_URL: only https addresses, or http on this machine, are used.");
            }
        }
    }
    return settings;
}

}  // namespace halvora::app::sync
