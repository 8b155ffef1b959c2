/*
 * Records stacked files in one SQLite table and checks the rows against the disk: lookups leave
 * out rows whose file is gone, and Find deletes such a row as well. Database work leases a
 * connection for each piece of work, so the store keeps no open query between calls. Times are
 * DateTime values outside and whole Unix seconds in the table. Pruning goes first from rows to
 * files, then from the files in the temporary folder back to the rows.
 */
#include "stores/StackStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>

#include <openssl/evp.h>

#include "core/Text.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

// Ticks of 100 ns from the start of year 1 to 1970-01-01: 719162 days * 86400 s * 10,000,000.
constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;

constexpr const char* kStacksTable =
    "CREATE TABLE IF NOT EXISTS stacks (\n"
    "    key     TEXT PRIMARY KEY,\n"
    "    path    TEXT NOT NULL,\n"
    "    kept    INTEGER NOT NULL,\n"
    "    frames  INTEGER NOT NULL,\n"
    "    caption TEXT NOT NULL,\n"
    "    created INTEGER NOT NULL\n"
    ");";
const std::string kFind = "SELECT path, kept, frames, caption, created FROM stacks WHERE key=$key";
const std::string kExisting = "SELECT key, path, kept FROM stacks";
const std::string kRecent = "SELECT key, path, kept, frames, caption, created FROM stacks ORDER BY created DESC";
const std::string kStackUpsert =
    "INSERT INTO stacks (key, path, kept, frames, caption, created) VALUES ($key, $path, $kept, $frames, $caption, "
    "$created)\n"
    "ON CONFLICT(key) DO UPDATE SET path=$path, kept=$kept, frames=$frames, caption=$caption, created=$created;";
const std::string kRemove = "DELETE FROM stacks WHERE key=$key";
// PruneTemporary counts rows as they arrive to find the newest ones, so it depends on this
// descending order.
const std::string kTemporary = "SELECT key, path, created FROM stacks WHERE kept=0 ORDER BY created DESC";
const std::string kCountPath = "SELECT COUNT(*) FROM stacks WHERE path=$path";

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t StackNowUnix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// C++ division rounds toward zero, while times before 1970 must round down: for -1 and 10 the
// quotient is 0, the remainder is -1 and the signs differ, giving -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string StackEntry::Describe() const {
    return "StackEntry { Key = " + Key + ", Path = " + Path + ", Kept = " + (Kept ? "True" : "False") +
           ", Frames = " + std::to_string(Frames) + ", Caption = " + Caption + ", Created = " + Created.ToIso() + " }";
}

int64_t StackStore::ToUnixSeconds(const DateTime& time) {
    switch (time.TimeKind) {
        case DateTime::Kind::Utc: return FloorDiv(time.Ticks - kUnixEpochTicks, DateTime::kTicksPerSecond);
        case DateTime::Kind::Local:
            // Local ticks hold the wall clock, so the offset is taken off: 1970-01-01 02:00 at 120
            // minutes gives 7200 - 7200 = 0.
            return FloorDiv(time.Ticks - kUnixEpochTicks, DateTime::kTicksPerSecond) -
                   int64_t(time.OffsetMinutes) * 60;
        case DateTime::Kind::Unspecified: break;
    }
    // A clock reading without zone is the machine's local time.
    const int64_t wall = FloorDiv(time.Ticks - kUnixEpochTicks, DateTime::kTicksPerSecond);
    std::time_t t = static_cast<std::time_t>(wall);
    std::tm parts{};
    // gmtime_r only splits the wall clock reading into fields, without shifting it; mktime then
    // reads those fields in the machine's zone.
    gmtime_r(&t, &parts);
    // gmtime_r sets this to 0, which would read summer times as standard time; -1 lets mktime
    // decide.
    parts.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&parts));
}

DateTime StackStore::FromUnixSeconds(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    DateTime d;
    d.TimeKind = DateTime::Kind::Local;
    d.OffsetMinutes = static_cast<int32_t>(local.tm_gmtoff / 60);
    // The offset in force at that moment is added to get wall clock ticks, the reverse of the
    // Local case above. With an offset of 3600 s, second 0 becomes 01:00 with OffsetMinutes 60,
    // and converts back to 0.
    d.Ticks = kUnixEpochTicks + (seconds + local.tm_gmtoff) * DateTime::kTicksPerSecond;
    return d;
}

StackStore::StackStore(const std::string& databasePath, std::string temporaryDirectory)
    : pool_(databasePath, ConnectionPool::kBusyTimeout), temporaryDirectory_(std::move(temporaryDirectory)) {
    auto connection = pool_.Acquire();
    // The table must exist before the cached queries are prepared, as preparing against a missing
    // table fails.
    connection->Execute(kStacksTable);
}

std::optional<StackEntry> StackStore::Find(const std::string& key) {
    std::optional<StackEntry> entry;
    {
        // The inner block returns the lease before Remove takes a connection of its own; an
        // unfinished SELECT held open here could block that delete.
        auto connection = pool_.Acquire();
        Statement& q = connection->Cached(kFind);
        q.Bind("$key", key);
        if (q.Step()) {
            entry = StackEntry{key, q.Text(0), q.Int64(1) != 0, static_cast<int32_t>(q.Int64(2)), q.Text(3),
                               FromUnixSeconds(q.Int64(4))};
        }
    }
    if (!entry) return std::nullopt;
    if (FileExists(entry->Path)) return entry;
    Remove(key);
    return std::nullopt;
}

// The value tells whether the stack is kept. A database error ends the search quietly with
// whatever was collected so far.
std::unordered_map<std::string, bool> StackStore::Existing() {
    std::unordered_map<std::string, bool> out;
    try {
        auto connection = pool_.Acquire();
        Statement& q = connection->Cached(kExisting);
        while (q.Step()) {
            if (FileExists(q.Text(1))) out[q.Text(0)] = q.Int64(2) != 0;
        }
    } catch (const std::exception&) {
    }
    return out;
}

std::vector<StackEntry> StackStore::Recent(int count) {
    std::vector<StackEntry> out;
    if (count <= 0) return out;
    try {
        auto connection = pool_.Acquire();
        Statement& q = connection->Cached(kRecent);
        // The limit counts entries with a file, not rows, which a LIMIT in the SQL could not do.
        // With count 2 and the newest of three files gone, the second and third are returned.
        while (static_cast<int>(out.size()) < count && q.Step()) {
            const std::string path = q.Text(1);
            if (!FileExists(path)) continue;
            out.push_back(StackEntry{q.Text(0), path, q.Int64(2) != 0, static_cast<int32_t>(q.Int64(3)), q.Text(4),
                                     FromUnixSeconds(q.Int64(5))});
        }
    } catch (const std::exception&) {
    }
    return out;
}

// An existing key has all its other columns replaced. Created loses its fraction of a second on
// the way into the table.
void StackStore::Put(const StackEntry& entry) {
    auto connection = pool_.Acquire();
    connection->Cached(kStackUpsert)
        .Bind("$key", entry.Key)
        .Bind("$path", entry.Path)
        .Bind("$kept", entry.Kept)
        .Bind("$frames", entry.Frames)
        .Bind("$caption", entry.Caption)
        .Bind("$created", ToUnixSeconds(entry.Created))
        .Run();
}

void StackStore::Remove(const std::string& key) {
    auto connection = pool_.Acquire();
    connection->Cached(kRemove).Bind("$key", key).Run();
}

// The first 8 bytes of the key's SHA-256 become 16 hex digits (0x3F gives "3F"), so any key yields
// a file name of fixed length without separators, and the same key yields the same path.
std::string StackStore::TemporaryPathFor(const std::string& key) const {
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(key.data(), key.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* kHex = "0123456789ABCDEF";
    std::string name;
    for (int i = 0; i < 8; ++i) {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 15];
    }
    return (fs::path(temporaryDirectory_) / (name + ".fits")).string();
}

// True when any row names this exact path, whatever its kept flag says.
bool StackStore::IsKeptElsewhere(const std::string& path) {
    auto connection = pool_.Acquire();
    Statement& q = connection->Cached(kCountPath);
    q.Bind("$path", path);
    return q.Step() && q.Int64(0) > 0;
}

void StackStore::TryDelete(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

void StackStore::PruneTemporary(int keep, double maxAgeDays, const std::set<std::string>& inUse) {
    try {
        const int64_t now = StackNowUnix();
        // Fractions of a day count: 1.5 days puts the cutoff 129600 s back.
        const int64_t cutoff = now - static_cast<int64_t>(std::llround(maxAgeDays * 86400.0));
        // A file still being written or just finished is never pruned. A part file ("x.part",
        // and the writer's own "x.part.part") is being written only while it changes: one left
        // unchanged for long is what a killed stack left.
        auto busy = [&](const std::string& path) {
            if (inUse.contains(path)) return true;
            struct stat st {};
            // A missing file is not busy, so its row can be dropped.
            if (::stat(path.c_str(), &st) != 0) return false;
            const bool part = engine::core::EndsWithIgnoreCase(path, ".part");
            // A file changed 700 s ago is free at the 600 s limit, while a part file of the same
            // age stays busy until 21600 s.
            return now - st.st_mtim.tv_sec < (part ? kStalePartSeconds : kYoungSeconds);
        };
        std::set<std::string, engine::core::LessIgnoreCase> staying;
        struct Doomed {
            std::string Key;
            std::string Path;
        };
        std::vector<Doomed> doomed;
        {
            auto connection = pool_.Acquire();
            Statement& q = connection->Cached(kTemporary);
            int number = 0;
            while (q.Step()) {
                // Rows whose file is missing are counted too and use up one of the `keep` places.
                ++number;
                const std::string key = q.Text(0);
                const std::string path = q.Text(1);
                const int64_t created = q.Int64(2);
                // Being busy saves a row whatever its rank or age; otherwise it must be new
                // enough, among the first `keep` and have its file.
                if ((number <= keep && created >= cutoff && FileExists(path)) || busy(path)) staying.insert(path);
                else doomed.push_back({key, path});
            }
            q.Reset();
            // Deleting starts only after the SELECT is finished, so the table does not change
            // while it is read.
            Statement& del = connection->Cached(kRemove);
            for (const Doomed& d : doomed) {
                // SQLite refuses to bind to a statement that has run and has not been reset.
                del.Reset();
                del.Bind("$key", d.Key).Run();
            }
        }
        for (const Doomed& d : doomed) {
            // Asked again because the file may have started to change since its row was read. A
            // file left behind here can still be found by a later folder scan.
            if (!busy(d.Path)) TryDelete(d.Path);
        }
        std::error_code ec;
        if (!fs::is_directory(temporaryDirectory_, ec)) return;
        // The error_code forms end the loop on a folder error instead of throwing.
        for (fs::directory_iterator it(temporaryDirectory_, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError)) continue;
            const std::string path = it->path().string();
            if (staying.contains(path) || busy(path)) continue;
            // `staying` covers only rows that are not kept, so a kept stack inside this folder, or
            // a row added meanwhile, is found only by this query.
            if (IsKeptElsewhere(path)) continue;
            TryDelete(path);
        }
    } catch (const std::exception&) {
        // Pruning is housekeeping: it stops quietly where it failed.
    }
}

}  // namespace halvora::app
