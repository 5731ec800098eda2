/*
 * Reads the orders table of an SQLite journal file, opened read-only, for tests to check.
 * journal_rows flattens each row to "instrument|status|account_id", journal_select returns
 * caller-chosen columns as string cells, and has_row looks for an exact flattened row. Both
 * readers keep id order and return an empty vector when the file won't open or the query fails to
 * prepare, so a failure looks like an empty table.
 */
#include "journal_rows.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace velquor::e2e {
namespace {

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

}  // namespace

std::vector<std::string> journal_rows(const std::filesystem::path& path) {
    std::vector<std::string> rows;
    sqlite3* raw_db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw_db, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, DbClose> db(raw_db);  // a failed open still hands back a handle to close
    if (opened != SQLITE_OK) return rows;
    sqlite3_stmt* raw_st = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT instrument, status, account_id FROM orders ORDER BY id", -1, &raw_st,
                           nullptr) != SQLITE_OK)
        return rows;
    // Declared after db, so it is finalized before the connection is closed.
    std::unique_ptr<sqlite3_stmt, StmtFinalize> st(raw_st);
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        auto col = [&](int i) {
            auto* t = sqlite3_column_text(st.get(), i);
            // SQL NULL arrives as a null pointer and becomes the word NULL, e.g. a row with
            // instrument EURUSD, no status and account D1 gives "EURUSD|NULL|D1".
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("NULL");
        };
        rows.push_back(col(0) + "|" + col(1) + "|" + col(2));
    }
    return rows;
}

std::vector<std::vector<std::string>> journal_select(const std::filesystem::path& path, const std::string& columns) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* raw_db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw_db, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, DbClose> db(raw_db);
    if (opened != SQLITE_OK) return rows;
    sqlite3_stmt* raw_st = nullptr;
    // The column list is pasted into the SQL as given, so any SELECT-list expression works.
    const std::string sql = "SELECT " + columns + " FROM orders ORDER BY id";
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw_st, nullptr) != SQLITE_OK) return rows;
    std::unique_ptr<sqlite3_stmt, StmtFinalize> st(raw_st);
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st.get()); ++i) {
            // The blob is fetched before the byte count so the size matches those bytes, and
            // reading a blob keeps embedded zero bytes.
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st.get(), i));
            const int size = sqlite3_column_bytes(st.get(), i);
            row.push_back(sqlite3_column_type(st.get(), i) == SQLITE_NULL
                              ? std::string("NULL")
                              : std::string(bytes ? bytes : "", static_cast<std::size_t>(size)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Only whole-string equality counts; a partial row never matches.
bool has_row(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

}  // namespace velquor::e2e
