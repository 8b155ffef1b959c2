#pragma once
// The master file of each kind chosen per observing night, and one note per night, in the
// night_masters and night_notes tables with a copy in memory so reading is instant. A change
// reaches memory only after the database accepted it, so the two never disagree.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "stores/MasterRecords.h"
#include "stores/Sqlite.h"

namespace halvora::app {

class NightMastersStore {
public:
    // Creates the tables when missing and loads them. Throws SqliteError.
    explicit NightMastersStore(const std::string& databasePath);

    std::optional<std::string> Get(const std::string& night, MasterKind kind) const;
    void Set(const std::string& night, MasterKind kind, const std::optional<std::string>& path);
    std::optional<std::string> Note(const std::string& night) const;
    void SetNote(const std::string& night, const std::optional<std::string>& note);
    void Clear(const std::string& night);

private:
    ConnectionPool pool_;
    mutable std::mutex lock_;   // guards the maps only
    std::mutex writeLock_;      // one change at a time, so memory follows the table's order
    std::unordered_map<std::string, std::map<MasterKind, std::string>> masters_;
    std::unordered_map<std::string, std::string> notes_;
};

}  // namespace halvora::app
