#pragma once
// The open star database and its installed version, held together. Solves take a snapshot (one
// shared_ptr) and keep it for their whole run; closing or replacing the database only swaps the
// pointer, so the mapping is released when the last running solve lets go of it.
#include <memory>
#include <mutex>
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
    std::shared_ptr<const LoadedStarDatabase> Snapshot() const {
        std::lock_guard lock(mutex_);
        return current_;
    }

    void Replace(std::shared_ptr<const StarDatabase> database, std::optional<std::string> version) {
        auto next = std::make_shared<const LoadedStarDatabase>(LoadedStarDatabase{std::move(database), std::move(version)});
        Swap(std::move(next));
    }

    // Drops this handle's reference; solves holding a snapshot keep reading safely.
    void Close() { Swap(nullptr); }

    bool IsOpen() const { return Snapshot() != nullptr; }

private:
    // A short lock rather than std::atomic<std::shared_ptr>: snapshots are taken once per solve,
    // and the lock is understood by the thread sanitizer. The old database is released outside it.
    void Swap(std::shared_ptr<const LoadedStarDatabase> next) {
        {
            std::lock_guard lock(mutex_);
            current_.swap(next);
        }
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const LoadedStarDatabase> current_;
};

}  // namespace halvora::engine::solve
