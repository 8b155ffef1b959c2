#include "stores/FilterTypeStore.h"

#include "core/Invariant.h"
#include "core/Text.h"

namespace halvora::app {

namespace {
constexpr const char* kTable =
    "CREATE TABLE IF NOT EXISTS filter_types (target TEXT NOT NULL, filter TEXT NOT NULL, kind TEXT NOT NULL, "
    "PRIMARY KEY (target, filter));";
const std::string kLoad = "SELECT target, filter, kind FROM filter_types;";
const std::string kUpsert =
    "INSERT INTO filter_types (target, filter, kind) VALUES ($t, $f, $k) ON CONFLICT(target, filter) DO UPDATE SET "
    "kind = $k;";

std::string Clean(std::string_view text) { return engine::core::ToLowerInvariant(engine::core::Trim(text)); }
}  // namespace

std::string_view CameraFilterTypeName(CameraFilterType type) {
    switch (type) {
        case CameraFilterType::Broadband: return "Broadband";
        case CameraFilterType::HaOiii: return "HaOiii";
        case CameraFilterType::SiiOiii: return "SiiOiii";
    }
    return "Broadband";
}

std::optional<CameraFilterType> ParseCameraFilterType(std::string_view text) {
    for (auto t : {CameraFilterType::Broadband, CameraFilterType::HaOiii, CameraFilterType::SiiOiii}) {
        if (text == CameraFilterTypeName(t)) return t;
    }
    if (auto n = engine::core::ParseInt32(text); n && *n >= 0 && *n <= 2) return static_cast<CameraFilterType>(*n);
    return std::nullopt;
}

FilterTypeStore::FilterTypeStore(const std::string& databasePath) : pool_(databasePath, ConnectionPool::kBusyTimeout) {
    auto connection = pool_.Acquire();
    connection->Execute(kTable);
    Statement& q = connection->Cached(kLoad);
    while (q.Step()) {
        if (auto type = ParseCameraFilterType(q.Text(2))) map_[Key(q.Text(0), q.Text(1))] = *type;
    }
    q.Reset();
}

std::string FilterTypeStore::Key(std::string_view target, std::string_view filter) {
    return Clean(target) + '\x1F' + Clean(filter);
}

std::optional<CameraFilterType> FilterTypeStore::Get(std::string_view target, std::string_view filter) const {
    const std::string key = Key(target, filter);
    std::lock_guard guard(lock_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

void FilterTypeStore::Set(std::string_view target, std::string_view filter, CameraFilterType type) {
    std::lock_guard writing(writeLock_);
    {
        auto connection = pool_.Acquire();
        connection->Cached(kUpsert)
            .Bind("$t", Clean(target))
            .Bind("$f", Clean(filter))
            .Bind("$k", CameraFilterTypeName(type))
            .Run();
    }
    std::lock_guard guard(lock_);
    map_[Key(target, filter)] = type;
}

}  // namespace halvora::app
