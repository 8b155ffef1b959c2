#pragma once
// Every stack the program made: under a text key, the stacked FITS file, whether the user kept
// it, its frame count, caption and time, in the stacks table. Stacks not kept live in a folder
// of their own and are pruned to the newest few of a recent period.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/SettingsJson.h"
#include "stores/Sqlite.h"

namespace halvora::app {

struct StackEntry {
    std::string Key;
    std::string Path;
    bool Kept = false;
    int32_t Frames = 0;
    std::string Caption;
    DateTime Created;  // local time; an unspecified time counts as local

    bool operator==(const StackEntry&) const = default;
    std::string Describe() const;
};

class StackStore {
public:
    // Creates the table when missing. Throws SqliteError. The temporary folder is not created.
    StackStore(const std::string& databasePath, std::string temporaryDirectory);

    const std::string& TemporaryDirectory() const { return temporaryDirectory_; }
    std::optional<StackEntry> Find(const std::string& key);
    std::unordered_map<std::string, bool> Existing();
    std::vector<StackEntry> Recent(int count);
    void Put(const StackEntry& entry);
    void Remove(const std::string& key);
    // Deletes temporary stacks beyond the newest `keep` or older than `maxAgeDays`, and stray
    // files of the temporary folder. Never touches files still being written ("*.part", files
    // changed in the last ten minutes) nor the paths in `inUse`. Never fails.
    void PruneTemporary(int keep, double maxAgeDays, const std::set<std::string>& inUse = {});
    std::string TemporaryPathFor(const std::string& key) const;

    static constexpr int64_t kYoungSeconds = 600;
    static constexpr int64_t kStalePartSeconds = 6 * 3600;
    static int64_t ToUnixSeconds(const DateTime& time);
    static DateTime FromUnixSeconds(int64_t seconds);

private:
    bool IsKeptElsewhere(const std::string& path);
    static void TryDelete(const std::string& path);
    ConnectionPool pool_;
    std::string temporaryDirectory_;
};

}  // namespace halvora::app
