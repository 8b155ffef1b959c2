#pragma once
// A thin RAII layer over the SQLite C API: connections, prepared statements with named
// parameters, transactions and a small pool of idle connections with cached statements.
// Values from outside always go through bound parameters, never into SQL text.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace halvora::app {

// A database failure, with SQLite's own message.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Named parameters ("$path"). An unknown name is a programming error and throws.
    Statement& Bind(const char* name, int64_t value);
    Statement& Bind(const char* name, int value) { return Bind(name, static_cast<int64_t>(value)); }
    Statement& Bind(const char* name, bool value) { return Bind(name, static_cast<int64_t>(value ? 1 : 0)); }
    Statement& Bind(const char* name, double value);
    Statement& Bind(const char* name, std::string_view text);
    Statement& Bind(const char* name, const std::string& text) { return Bind(name, std::string_view(text)); }
    Statement& Bind(const char* name, const char* text) { return Bind(name, std::string_view(text)); }
    Statement& BindBlob(const char* name, std::span<const uint8_t> bytes);
    Statement& BindNull(const char* name);
    template <class T>
    Statement& Bind(const char* name, const std::optional<T>& value) {
        return value ? Bind(name, *value) : BindNull(name);
    }

    // True while a row is available; false when done. Throws SqliteError.
    bool Step();
    // Runs to completion; returns the number of rows changed.
    int Run();
    // Ready for new parameters (clears bindings too).
    void Reset();

    bool IsNull(int column) const;
    int64_t Int64(int column) const;
    double Double(int column) const;
    std::string Text(int column) const;
    std::optional<std::string> OptionalText(int column) const;
    std::optional<int64_t> OptionalInt64(int column) const;
    std::optional<double> OptionalDouble(int column) const;
    std::span<const uint8_t> Blob(int column) const;  // valid until the next Step

private:
    int Index(const char* name) const;
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    // Opens for reading and writing, creating the file; then runs `setup` (pragmas).
    Connection(const std::string& path, std::string_view setup);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Several statements without parameters.
    void Execute(std::string_view sql);
    // A prepared statement kept for the connection's life (reset and cleared on every call).
    Statement& Cached(const std::string& sql);
    int Changes() const;
    bool InTransaction() const;
    // Resets every cached statement, so an idle connection holds no read snapshot.
    void ResetStatements();
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

// BEGIN IMMEDIATE on construction; ROLLBACK unless Commit was called.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Connection& connection_;
    bool done_ = false;
};

// Idle connections of one database, each used by one thread at a time. Every connection waits up
// to 5 s for a busy database instead of failing at once.
class ConnectionPool {
public:
    ConnectionPool(std::string path, std::string setup, size_t maxIdle = 8);

    class Lease {
    public:
        Lease(ConnectionPool* pool, std::unique_ptr<Connection> connection)
            : pool_(pool), connection_(std::move(connection)) {}
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept = default;
        ~Lease();
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

    private:
        ConnectionPool* pool_;
        std::unique_ptr<Connection> connection_;
    };

    Lease Acquire();
    const std::string& Path() const { return path_; }
    // Drops the idle connections (before files are removed or the pool's owner goes).
    void Clear();

    static constexpr const char* kBusyTimeout = "PRAGMA busy_timeout=5000;";

private:
    void Return(std::unique_ptr<Connection> connection);
    std::string path_;
    std::string setup_;
    size_t maxIdle_;
    std::mutex lock_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace halvora::app
