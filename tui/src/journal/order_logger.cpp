#include "journal/order_logger.hpp"

#include <fcntl.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "journal/order_row.hpp"
#include "velquor/private_file.hpp"

namespace velquor {
namespace {

// No SQLITE_OPEN_URI: the path comes from HOME and is a file name only.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;

// Debian's SQLite reads "file:..." names as URIs even without the open flag,
// so such a relative name is anchored at the current folder instead.
std::string plain_file_name(const std::string& path) {
    if (path.rfind("file:", 0) == 0) return "./" + path;
    return path;
}

SqliteResult<SqliteConnection> set_up(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        const std::error_code ec = create_private_folders(parent);
        if (ec) return unexpected(SqliteError{SQLITE_CANTOPEN, ec.message()});
    }
    // The order history is private. Made 0600 before SQLite opens it, since
    // SQLite gives its -wal and -shm files the database file's mode.
    if (auto made = open_regular_file(path, O_RDONLY | O_CREAT); !made)
        return unexpected(SqliteError{SQLITE_CANTOPEN, made.error().text()});
    auto db = SqliteConnection::open(plain_file_name(path), kOpenFlags);
    if (!db) return db;
    if (auto r = db->busy_timeout(kJournalBusyTimeoutMs); !r) return unexpected(std::move(r).error());
    // The answer names the mode now in force; a database that stays in another
    // mode is written all the same.
    if (auto r = db->exec_batch("PRAGMA journal_mode=WAL;"); !r) return unexpected(std::move(r).error());
    if (auto r = db->exec_batch(kOrdersTableSql); !r) return unexpected(std::move(r).error());
    return db;
}

// A batch is one transaction: one sync of the log instead of one per row.
// BEGIN IMMEDIATE takes the write lock at once, so the busy time-out covers
// the whole wait for another writer.
void write_batch(SqliteConnection& db, std::optional<SqliteStatement>& row, const JournalMsg::Batch& batch) {
    if (!row) {
        auto prepared = db.prepare(kOrderRowSql, SQLITE_PREPARE_PERSISTENT);
        if (!prepared) return;  // the next batch tries again
        row.emplace(std::move(*prepared));
    }
    if (!db.exec_batch("BEGIN IMMEDIATE")) return;
    for (const Order& order : batch.orders) {
        // The rows before it are kept; the rest of this batch is given up.
        if (!write_order_row(*row, batch.account_id, order)) break;
    }
    row->clear_bindings();
    // A full disk, an I/O error or a lock lost mid-way may already have
    // rolled the whole transaction back; then there is nothing to commit.
    if (sqlite3_get_autocommit(db.handle())) return;
    if (!db.exec_batch("COMMIT")) (void)db.exec_batch("ROLLBACK");  // the batch is dropped
}

}  // namespace

void journal_orders(const Sender<JournalMsg>& journal, std::string_view account_id, const std::vector<Order>& orders) {
    if (orders.empty()) return;
    (void)journal.send(JournalMsg{JournalMsg::Batch{std::string(account_id), orders}});
}

void journal_orders(const Sender<JournalMsg>& journal, std::string_view account_id, std::vector<Order>&& orders) {
    if (orders.empty()) return;
    (void)journal.send(JournalMsg{JournalMsg::Batch{std::string(account_id), std::move(orders)}});
}

SqliteResult<void> run_order_logger(Receiver<JournalMsg> journal, const std::string& path, JournalProgress& progress) {
    auto db = set_up(path);
    if (!db) return unexpected(std::move(db).error());
    std::optional<SqliteStatement> row;  // finalized before the connection closes
    while (std::optional<JournalMsg> msg = journal.recv()) {
        const auto* batch = std::get_if<JournalMsg::Batch>(&msg->body);
        if (!batch) break;  // Stop
        progress.writing = true;
        write_batch(*db, row, *batch);
        progress.writing = false;
    }
    return {};
}

SqliteResult<void> run_order_logger(Receiver<JournalMsg> journal, const std::string& path) {
    JournalProgress unwatched;
    return run_order_logger(std::move(journal), path, unwatched);
}

void order_logger_main(Receiver<JournalMsg> journal, std::string path, JournalProgress* progress) {
    JournalProgress unwatched;
    JournalProgress& p = progress ? *progress : unwatched;
    try {
        (void)run_order_logger(std::move(journal), path, p);
    } catch (...) {
        // Out of memory at worst; the journal must not take the terminal down.
    }
    p.writing = false;
}

}  // namespace velquor
