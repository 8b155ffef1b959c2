/*
 * Keeps the chosen master paths and the notes of each night in two SQLite tables, mirrored in two
 * maps. The constructor fills the maps once; from then on Get and Note answer from memory alone.
 * Set and SetNote hold writeLock_ for the whole change and take lock_ just for the map update at
 * its end, in that order, so a database error leaves the maps as they were.
 */
#include "stores/NightMastersStore.h"

namespace halvora::app {

namespace {
// The key (night, kind) leaves room for one path per kind and night; the ON CONFLICT clause of the
// upsert depends on it.
constexpr const char* kTables =
    "CREATE TABLE IF NOT EXISTS night_masters (night TEXT NOT NULL, kind TEXT NOT NULL, path TEXT NOT NULL, "
    "PRIMARY KEY (night, kind));CREATE TABLE IF NOT EXISTS night_notes (night TEXT PRIMARY KEY, note TEXT NOT NULL);";
const std::string kLoadNotes = "SELECT night, note FROM night_notes;";
const std::string kLoadMasters = "SELECT night, kind, path FROM night_masters;";
const std::string kUpsertMaster =
    "INSERT INTO night_masters (night, kind, path) VALUES ($n, $k, $p) ON CONFLICT(night, kind) DO UPDATE SET path = "
    "$p;";
const std::string kDeleteMaster = "DELETE FROM night_masters WHERE night = $n AND kind = $k;";
const std::string kUpsertNote =
    "INSERT INTO night_notes (night, note) VALUES ($n, $t) ON CONFLICT(night) DO UPDATE SET note = $t;";
const std::string kDeleteNote = "DELETE FROM night_notes WHERE night = $n;";
}  // namespace

NightMastersStore::NightMastersStore(const std::string& databasePath)
    : pool_(databasePath, ConnectionPool::kBusyTimeout) {
    auto connection = pool_.Acquire();
    connection->Execute(kTables);
    Statement& notes = connection->Cached(kLoadNotes);
    while (notes.Step()) notes_[notes.Text(0)] = notes.Text(1);
    notes.Reset();
    Statement& masters = connection->Cached(kLoadMasters);
    while (masters.Step()) {
        // A row whose kind cannot be parsed is left out of memory, but stays in the table.
        const std::optional<MasterKind> kind = ParseMasterKind(masters.Text(1));
        if (!kind) continue;
        masters_[masters.Text(0)][*kind] = masters.Text(2);
    }
    masters.Reset();
}

std::optional<std::string> NightMastersStore::Get(const std::string& night, MasterKind kind) const {
    std::lock_guard guard(lock_);
    auto it = masters_.find(night);
    if (it == masters_.end()) return std::nullopt;
    auto k = it->second.find(kind);
    if (k == it->second.end()) return std::nullopt;
    return k->second;
}

void NightMastersStore::Set(const std::string& night, MasterKind kind, const std::optional<std::string>& path) {
    // Readers do not wait for the disk: lock_ is not held during the database call, and the
    // connection goes back at the end of the inner block.
    std::lock_guard writing(writeLock_);
    {
        auto connection = pool_.Acquire();
        if (path) {
            connection->Cached(kUpsertMaster).Bind("$n", night).Bind("$k", MasterKindName(kind)).Bind("$p", *path).Run();
        } else {
            connection->Cached(kDeleteMaster).Bind("$n", night).Bind("$k", MasterKindName(kind)).Run();
        }
    }
    std::lock_guard guard(lock_);
    if (path) {
        masters_[night][kind] = *path;
    } else if (auto it = masters_.find(night); it != masters_.end()) {
        // This can leave an empty inner map for the night, which Get handles with its second
        // lookup.
        it->second.erase(kind);
    }
}

std::optional<std::string> NightMastersStore::Note(const std::string& night) const {
    std::lock_guard guard(lock_);
    auto it = notes_.find(night);
    if (it == notes_.end()) return std::nullopt;
    return it->second;
}

void NightMastersStore::SetNote(const std::string& night, const std::optional<std::string>& note) {
    std::lock_guard writing(writeLock_);
    {
        auto connection = pool_.Acquire();
        if (note) connection->Cached(kUpsertNote).Bind("$n", night).Bind("$t", *note).Run();
        else connection->Cached(kDeleteNote).Bind("$n", night).Run();
    }
    std::lock_guard guard(lock_);
    if (note) notes_[night] = *note;
    else notes_.erase(night);
}

void NightMastersStore::Clear(const std::string& night) {
    // Set and SetNote lock writeLock_ themselves and std::mutex is not recursive, so it must not
    // be held here. The five removals are separate changes: if one throws, the earlier ones stay
    // done.
    for (MasterKind k : {MasterKind::Dark, MasterKind::Flat, MasterKind::DarkFlat, MasterKind::Bias})
        Set(night, k, std::nullopt);
    SetNote(night, std::nullopt);
}

}  // namespace halvora::app
