/*
 * Wraps the SQLite C API in move-only owners that report failures as values: a non-OK code becomes
 * an unexpected SqliteError and nothing throws. A connection opens the database, runs SQL batches
 * and prepares statements. Each statement keeps the raw connection pointer so that its errors
 * carry that connection's message. Statements finalize and connections close in their destructors,
 * so the statements made from a connection must be destroyed before the connection itself.
 */
#include "journal/sqlite.hpp"

#include <utility>

namespace velquor {

namespace {
// The connection's message describes its most recent failed call. Without a handle, for example
// when open could not allocate one, only the generic text for `rc` is available. A null message
// becomes an empty string.
SqliteError make_error(int rc, sqlite3* db) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return {rc, msg ? msg : ""};
}
}  // namespace

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}

// The self-move guard keeps this statement from being finalized and then taken back as its own
// dangling handle.
SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

SqliteStatement::~SqliteStatement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

SqliteResult<void> SqliteStatement::check(int rc) const {
    if (rc == SQLITE_OK) return {};
    return unexpected(make_error(rc, db_));
}

SqliteResult<void> SqliteStatement::bind_text(int index, std::string_view text) {
    // The 64-bit length keeps a huge text from turning into "read up to NUL".
    return check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

SqliteResult<void> SqliteStatement::bind_int64(int index, std::int64_t value) {
    return check(sqlite3_bind_int64(stmt_, index, value));
}

SqliteResult<void> SqliteStatement::bind_double(int index, double value) {
    return check(sqlite3_bind_double(stmt_, index, value));
}

SqliteResult<void> SqliteStatement::bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }

SqliteResult<int> SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
    return unexpected(make_error(rc, db_));
}

SqliteResult<void> SqliteStatement::reset() { return check(sqlite3_reset(stmt_)); }

// Reset runs even when the step failed, so the statement can run again. The step's error takes
// precedence, and the reset's result is reported only after a good step.
SqliteResult<void> SqliteStatement::run() {
    SqliteResult<int> stepped = step();
    SqliteResult<void> reset_done = reset();
    if (!stepped) return unexpected(std::move(stepped).error());
    return reset_done;
}

void SqliteStatement::clear_bindings() { sqlite3_clear_bindings(stmt_); }

// SQLite can hand back a handle even when the open fails. Its message is copied into the error
// before the close frees it.
SqliteResult<SqliteConnection> SqliteConnection::open(const std::string& path, int flags, const char* vfs) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
    if (rc != SQLITE_OK) {
        SqliteError e = make_error(rc, db);
        if (db) sqlite3_close(db);
        return unexpected(std::move(e));
    }
    return SqliteConnection(db);
}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
    if (this != &other) {
        if (db_) sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

SqliteConnection::~SqliteConnection() {
    if (db_) sqlite3_close(db_);
}

SqliteError SqliteConnection::error(int rc) const { return make_error(rc, db_); }

SqliteResult<void> SqliteConnection::busy_timeout(int ms) {
    const int rc = sqlite3_busy_timeout(db_, ms);
    if (rc != SQLITE_OK) return unexpected(error(rc));
    return {};
}

// Each pass compiles the first statement left in `sql` and resumes at the tail SQLite reports. The
// owner finalizes each statement at the end of its pass, including on an error return. Each
// statement is stepped once, so a query that returns rows yields only its first row. A trailing
// "-- note" compiles to no statement and ends the loop.
SqliteResult<void> SqliteConnection::exec_batch(std::string_view sql) {
    const char* p = sql.data();
    const char* const end = sql.data() + sql.size();
    while (p < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v3(db_, p, static_cast<int>(end - p), 0, &raw, &tail);
        if (rc != SQLITE_OK) return unexpected(error(rc));
        if (!raw) break;  // only blanks or comments were left
        SqliteStatement stmt(raw, db_);
        auto stepped = stmt.step();
        if (!stepped) return unexpected(std::move(stepped).error());
        p = tail;
    }
    return {};
}

// A null tail pointer means only the first statement is compiled and any text after it is ignored.
// SQL that is empty or contains only comments prepares without error but yields no statement, so
// it is reported as SQLITE_MISUSE.
SqliteResult<SqliteStatement> SqliteConnection::prepare(std::string_view sql, unsigned prep_flags) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), prep_flags, &raw, nullptr);
    if (rc != SQLITE_OK) {
        if (raw) sqlite3_finalize(raw);
        return unexpected(error(rc));
    }
    if (!raw) return unexpected(SqliteError{SQLITE_MISUSE, "empty statement"});
    return SqliteStatement(raw, db_);
}

}  // namespace velquor
