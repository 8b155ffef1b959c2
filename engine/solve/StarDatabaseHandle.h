#pragma once
// The open star database and its installed version, held together. Solves take a snapshot (one
// shared_ptr) and keep it for their whole run; closing or replacing the database only swaps the
// pointer, so the mapping is released when the last running solve lets go of it.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "solve/StarDatabase.h"

namespace halvora::engine::solve {

struct LoadedStarDatabase {
    std::shared_ptr<const StarDatabase> Database;
    std::optional<std::string> Version;
};

class StarDatabaseHandle {
public:
    // The current database, or null when none is open.
    std::shared_ptr<const LoadedStarDatabase> Snapshot() const { return current_.load(); }

    void Replace(std::shared_ptr<const StarDatabase> database, std::optional<std::string> version) {
        current_.store(std::make_shared<const LoadedStarDatabase>(
            LoadedStarDatabase{std::move(database), std::move(version)}));
    }

    // Drops this handle's reference; solves holding a snapshot keep reading safely.
    void Close() { current_.store(nullptr); }

    bool IsOpen() const { return current_.load() != nullptr; }

private:
    std::atomic<std::shared_ptr<const LoadedStarDatabase>> current_;
};

}  // namespace halvora::engine::solve
