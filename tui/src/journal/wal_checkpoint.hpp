#pragma once
// SQLite copies its write-ahead log into the database file inside the COMMIT
// that grows the log past its limit, so the rows of that commit would wait
// for the copy too: on a slow disk that is as long again as the commit. Here
// the commit only writes and syncs the log, which is all a row needs to be
// saved; the writer copies the log afterwards, when no rows wait.

#include "journal/sqlite.hpp"

namespace velquor {

class WalCheckpoint {
public:
    // Takes the copy out of this connection's commits; the limit is the one
    // SQLite would have used.
    explicit WalCheckpoint(SqliteConnection& db);
    ~WalCheckpoint();
    WalCheckpoint(const WalCheckpoint&) = delete;
    WalCheckpoint& operator=(const WalCheckpoint&) = delete;

    // The log has grown past the limit since the last copy.
    bool due() const { return limit_ > 0 && frames_ >= limit_; }
    // Copies what it can without waiting for a reader or another writer. A
    // failure loses nothing: the rows stay in the log, and the next copy,
    // or the last connection's close, takes them.
    void run();

private:
    static int on_commit(void* self, sqlite3* db, const char* name, int frames);

    SqliteConnection& db_;
    int limit_ = 0;   // pages; 0: SQLite would not copy either
    int frames_ = 0;  // pages in the log after the last commit
};

}  // namespace velquor
