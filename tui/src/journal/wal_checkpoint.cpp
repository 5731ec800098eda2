/*
 * Takes over the automatic checkpoint on one connection. The constructor reads the limit and
 * installs on_commit as the WAL hook, which only records the log size after each commit. due()
 * compares that size with the limit, and run() copies the log with a passive checkpoint. The
 * destructor removes the hook through the connection, so this object must be destroyed before the
 * connection.
 */
#include "journal/wal_checkpoint.hpp"

namespace velquor {
namespace {

constexpr int kSqliteDefaultLimit = 1000;

int wal_limit(SqliteConnection& db) {
    auto asked = db.prepare("PRAGMA wal_autocheckpoint", 0);
    if (!asked) return kSqliteDefaultLimit;
    auto row = asked->step();
    if (!row || *row != SQLITE_ROW) return kSqliteDefaultLimit;
    return sqlite3_column_int(asked->handle(), 0);
}

}  // namespace

WalCheckpoint::WalCheckpoint(SqliteConnection& db) : db_(db), limit_(wal_limit(db)) {
    // The hook takes the place of SQLite's own copy after a commit.
    sqlite3_wal_hook(db_.handle(), &WalCheckpoint::on_commit, this);
}

WalCheckpoint::~WalCheckpoint() { sqlite3_wal_hook(db_.handle(), nullptr, nullptr); }

// The hook must return SQLITE_OK, otherwise the commit would report an error.
int WalCheckpoint::on_commit(void* self, sqlite3*, const char*, int frames) {
    static_cast<WalCheckpoint*>(self)->frames_ = frames;
    return SQLITE_OK;
}

void WalCheckpoint::run() {
    // With the count cleared, due() stays false until the next commit reports the log size again.
    frames_ = 0;
    (void)sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}  // namespace velquor
