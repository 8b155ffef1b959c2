// Feeds arbitrary bytes to the readers of the settings files: app.json, sync.json and
// sync-token.json, through the strict JSON reader, the reader of damaged files, and the loaders that read the files
// from the per-user folders. The readers may refuse with their own error only; the loaders never
// throw. What a reader accepted is written back and read again: a second write must give the
// same text, so a save of settings that loaded never changes them.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "base/AppSettings.h"
#include "base/ServiceRecords.h"
#include "base/SettingsJson.h"
#include "base/SyncPaths.h"
#include "core/Error.h"
#include "sync/CredentialStore.h"
#include "sync/SyncSettingsFile.h"

using namespace halvora::app;
using orvella::fuzz::Check;

namespace {

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <class R>
void RoundTrip(std::string_view text, const char* what) {
    std::shared_ptr<R> record;
    try {
        record = SettingsJsonContext::Deserialize<R>(text);
    } catch (const halvora::engine::Error&) {
        return;
    }
    if (!record) return;
    std::vector<std::string> repairs;
    const std::string first = SettingsJsonContext::Serialize(*record, &repairs);
    std::shared_ptr<R> again;
    try {
        again = SettingsJsonContext::Deserialize<R>(first);
    } catch (const halvora::engine::Error& e) {
        Check(false, std::string(what) + ": a written file does not read back", e.what());
    }
    Check(again != nullptr, std::string(what) + ": a written record reads back as null");
    const std::string second = SettingsJsonContext::Serialize(*again, &repairs);
    Check(first == second, std::string(what) + ": writing what was read changes the file", first + "\n" + second);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvella::fuzz::PrivateHome();
    SyncPaths::EnsureDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A damaged file is read as far as it goes; a whole document must read whole that way too.
    bool whole = false;
    try {
        const JsonValue root = ParseJson(text);
        whole = root.type == JsonValue::Type::Object || root.type == JsonValue::Type::Array;
    } catch (const halvora::engine::Error&) {
    }
    bool closed = false;
    const auto prefix = ParseJsonPrefix(text, &closed);
    if (whole) Check(prefix && closed, "settings JSON: a whole document does not read whole as a prefix");
    RoundTrip<AppSettings>(text, "app.json");
    RoundTrip<SyncSettings>(text, "sync.json");
    RoundTrip<StoredCredential>(text, "sync-token.json");

    // The loaders on the files themselves; an unusable app.json is kept aside, so the folder is
    // emptied after each input.
    const std::filesystem::path folder = SyncPaths::Directory();
    WriteFile(folder / "app.json", text);
    SettingsLoadReport report;
    AppSettings::LoadFrom(folder / "app.json", &report);
    WriteFile(folder / "sync.json", text);
    sync::SyncSettingsFile::ReadFile();
    WriteFile(folder / "sync-token.json", text);
    sync::CredentialStore::Load();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(entry.path(), ec);
    return 0;
}
