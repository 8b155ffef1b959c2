/*
 * Wraps SQLite connections and prepared statements in owning objects and reports failures to open,
 * prepare, bind, step or execute as SqliteError. A pool hands out a Lease on a Connection, which
 * prepares each cached SQL text once; callers then bind parameters, step and read columns. When
 * the Lease ends, the statements are reset and the connection goes back to the idle list with its
 * cache intact. References to cached statements must therefore not be used after the lease they
 * came from.
 */
#include "stores/Sqlite.h"

#include <sqlite3.h>

namespace halvora::app {

namespace {

// The connection's message describes its latest failed call, so this must run before anything else
// uses that connection.
[[noreturn]] void Fail(sqlite3* db, int code) {
    throw SqliteError(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Statement

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    // The length is passed along, so the view needs no terminating zero. Only the first statement
    // of the text is compiled; scripts of several go through Connection::Execute.
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) Fail(db, rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

int Statement::Index(const char* name) const {
    const int index = sqlite3_bind_parameter_index(stmt_, name);
    // SQLite numbers parameters from 1, which leaves 0 to mean an unknown name. The name includes
    // its prefix, as in "$key".
    if (index == 0) throw SqliteError(SQLITE_RANGE, std::string("Unknown statement parameter ") + name + ".");
    return index;
}

Statement& Statement::Bind(const char* name, int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, Index(name), value);
    if (rc != SQLITE_OK) Fail(db_, rc);
    return *this;
}

Statement& Statement::Bind(const char* name, double value) {
    const int rc = sqlite3_bind_double(stmt_, Index(name), value);
    if (rc != SQLITE_OK) Fail(db_, rc);
    return *this;
}

Statement& Statement::Bind(const char* name, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text before returning, so the caller's buffer may be
    // a temporary.
    const int rc =
        sqlite3_bind_text64(stmt_, Index(name), text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) Fail(db_, rc);
    return *this;
}

Statement& Statement::BindBlob(const char* name, std::span<const uint8_t> bytes) {
    // An empty span still binds a zero-length blob, not NULL.
    static const uint8_t kEmpty = 0;
    // SQLite binds NULL for a null pointer whatever the length, and an empty span may hold one,
    // hence the address of a real byte.
    const int rc = sqlite3_bind_blob64(stmt_, Index(name), bytes.empty() ? &kEmpty : bytes.data(), bytes.size(),
                                       SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) Fail(db_, rc);
    return *this;
}

Statement& Statement::BindNull(const char* name) {
    const int rc = sqlite3_bind_null(stmt_, Index(name));
    if (rc != SQLITE_OK) Fail(db_, rc);
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is copied before the reset, since later calls on the connection can replace it.
    // The reset ends the failed run so the statement can be used again.
    const SqliteError error(rc, sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    throw error;
}

int Statement::Run() {
    while (Step()) {
    }
    // SQLite counts for the latest INSERT, UPDATE or DELETE on the connection; after another kind
    // of statement this is still the earlier count.
    return sqlite3_changes(db_);
}

void Statement::Reset() {
    sqlite3_reset(stmt_);
    // A reset alone keeps the old bindings. Once cleared, a parameter that is not bound again
    // reads as NULL.
    sqlite3_clear_bindings(stmt_);
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int64_t Statement::Int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::Double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::Text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // Asked for after the text, because reading the text may convert the value and change its byte
    // length.
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

std::optional<std::string> Statement::OptionalText(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Text(column);
}

std::optional<int64_t> Statement::OptionalInt64(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Int64(column);
}

std::optional<double> Statement::OptionalDouble(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Double(column);
}

// The span points into SQLite's own memory, so a Reset ends it as well. NULL and a zero-length
// blob both come back empty; IsNull tells them apart.
std::span<const uint8_t> Statement::Blob(int column) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    if (!p || n <= 0) return {};
    return {p, static_cast<size_t>(n)};
}

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection(const std::string& path, std::string_view setup) {
    // NOMUTEX turns off SQLite's locking per connection, so one connection must not be used by two
    // threads at once.
    const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const SqliteError error(rc, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        // SQLite can hand out a handle even when opening fails, and the destructor does not run
        // after a constructor throws.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw error;
    }
    // Codes now carry detail above the low byte: a unique violation is 2067, which is 8 * 256 +
    // 19, instead of plain 19.
    sqlite3_extended_result_codes(db_, 1);
    try {
        if (!setup.empty()) Execute(setup);
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Connection::~Connection() {
    cache_.clear();  // statements first, so the close below finds none
    if (db_) sqlite3_close_v2(db_);
}

void Connection::Execute(std::string_view sql) {
    std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string why = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError(rc, why);
    }
}

// Statements are held by pointer, so a returned reference survives growth of the map. Two users of
// the same SQL text share one statement, and the second call resets the first one's rows.
Statement& Connection::Cached(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) it = cache_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
    it->second->Reset();
    return *it->second;
}

int Connection::Changes() const { return sqlite3_changes(db_); }
bool Connection::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Connection::ResetStatements() {
    for (auto& [sql, statement] : cache_) statement->Reset();
}

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.Execute("BEGIN IMMEDIATE;"); }

Transaction::~Transaction() {
    if (done_) return;
    try {
        // SQLite rolls back by itself after some errors, and a second ROLLBACK would then fail.
        if (connection_.InTransaction()) connection_.Execute("ROLLBACK;");
    } catch (...) {
        // The connection is dropped by its pool when it stays inside a transaction.
    }
}

void Transaction::Commit() {
    connection_.Execute("COMMIT;");
    // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
    done_ = true;
}

// ---------------------------------------------------------------------------------------------
// ConnectionPool

ConnectionPool::ConnectionPool(std::string path, std::string setup, size_t maxIdle)
    : path_(std::move(path)), setup_(std::move(setup)), maxIdle_(maxIdle) {}

ConnectionPool::Lease::~Lease() {
    // A moved-from lease keeps its pool pointer but has no connection, so nothing is returned
    // twice. The pool must outlive its leases.
    if (pool_ && connection_) pool_->Return(std::move(connection_));
}

ConnectionPool::Lease ConnectionPool::Acquire() {
    {
        std::lock_guard guard(lock_);
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(connection));
        }
    }
    // Opened outside the lock, so slow file access does not hold up other threads. maxIdle limits
    // only the idle list, not how many connections are open.
    return Lease(this, std::make_unique<Connection>(path_, setup_));
}

void ConnectionPool::Return(std::unique_ptr<Connection> connection) {
    // A connection left inside a transaction (a failure while rolling back) is not reused.
    connection->ResetStatements();
    if (connection->InTransaction()) return;
    std::lock_guard guard(lock_);
    // A surplus connection closes when the parameter is destroyed, after the lock is released.
    if (idle_.size() < maxIdle_) idle_.push_back(std::move(connection));
}

void ConnectionPool::Clear() {
    // Declared before the guard and so destroyed after it: the connections close with the lock
    // already released. Leased ones are not affected.
    std::vector<std::unique_ptr<Connection>> dropped;
    std::lock_guard guard(lock_);
    dropped.swap(idle_);
}

}  // namespace halvora::app
