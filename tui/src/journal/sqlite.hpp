#pragma once
// Small owners for an SQLite connection and its prepared statements. Every
// failure comes back as the result code and SQLite's message; nothing throws.

#include <cstdint>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "velquor/expected.hpp"

namespace velquor {

struct SqliteError {
    int code = SQLITE_ERROR;
    std::string message;
};

template <class T>
using SqliteResult = Expected<T, SqliteError>;

// Another connection holds the lock (busy) or a table of this one is in use
// (locked): the same work goes through once it lets go.
inline bool is_lock_conflict(int code) {
    const int kind = code & 0xff;  // extended codes keep their kind in the low byte
    return kind == SQLITE_BUSY || kind == SQLITE_LOCKED;
}

class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    ~SqliteStatement();

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* handle() const { return stmt_; }

    // Parameters count from 1. Texts are copied by SQLite.
    SqliteResult<void> bind_text(int index, std::string_view text);
    SqliteResult<void> bind_int64(int index, std::int64_t value);
    SqliteResult<void> bind_double(int index, double value);
    SqliteResult<void> bind_null(int index);

    // SQLITE_ROW or SQLITE_DONE; anything else is an error.
    SqliteResult<int> step();
    SqliteResult<void> reset();
    // A statement without result rows: step, then reset for the next run.
    SqliteResult<void> run();
    void clear_bindings();

private:
    SqliteResult<void> check(int rc) const;

    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
};

class SqliteConnection {
public:
    // Opens through the VFS named `vfs` (null: the default); a handle SQLite
    // hands back on failure is closed.
    static SqliteResult<SqliteConnection> open(const std::string& path, int flags, const char* vfs = nullptr);

    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    SqliteConnection(SqliteConnection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    ~SqliteConnection();  // sqlite3_close; statements must be finalized first

    sqlite3* handle() const { return db_; }

    SqliteResult<void> busy_timeout(int ms);
    // Prepares, steps once and finalizes each statement of `sql` in turn.
    SqliteResult<void> exec_batch(std::string_view sql);
    SqliteResult<SqliteStatement> prepare(std::string_view sql, unsigned prep_flags);

private:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    SqliteError error(int rc) const;

    sqlite3* db_ = nullptr;
};

}  // namespace velquor
