#pragma once
// What kind of filter a target was shot through with a colour camera (broadband, or a dual-band
// filter passing H-alpha with OIII or SII with OIII), in the filter_types table with a copy in
// memory. A change reaches memory only after the database accepted it.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "stores/Sqlite.h"

namespace halvora::app {

enum class CameraFilterType : int32_t { Broadband = 0, HaOiii = 1, SiiOiii = 2 };

std::string_view CameraFilterTypeName(CameraFilterType type);
// The exact name or the number; nullopt otherwise.
std::optional<CameraFilterType> ParseCameraFilterType(std::string_view text);

class FilterTypeStore {
public:
    // Creates the table when missing and loads it. Throws SqliteError.
    explicit FilterTypeStore(const std::string& databasePath);

    // Target and filter trimmed and lower-cased, joined by U+001F.
    static std::string Key(std::string_view target, std::string_view filter);
    std::optional<CameraFilterType> Get(std::string_view target, std::string_view filter) const;
    void Set(std::string_view target, std::string_view filter, CameraFilterType type);

private:
    ConnectionPool pool_;
    mutable std::mutex lock_;
    std::mutex writeLock_;
    std::unordered_map<std::string, CameraFilterType> map_;
};

}  // namespace halvora::app
