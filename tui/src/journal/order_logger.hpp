#pragma once
// The journal channel and the "order-logger" thread body that writes every
// batch it receives into orders.db. A database that is busy is waited for;
// every row given up is counted and told (journal_failure.hpp), those sent
// after a failed set-up too.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "journal/counting_vfs.hpp"
#include "journal/journal_failure.hpp"
#include "journal/sqlite.hpp"
#include "velquor/channel.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

struct JournalMsg {
    struct Batch {
        std::string account_id;  // may be empty
        std::vector<Order> orders;
    };
    struct Stop {};

    std::variant<Batch, Stop> body;
};

inline constexpr int kJournalBusyTimeoutMs = 5000;

// The writer's waits; tests shorten them.
struct JournalTimings {
    // SQLite's own wait for another connection's lock, per statement.
    std::chrono::milliseconds busy_timeout{kJournalBusyTimeoutMs};
    // The pause before a database still locked after that is tried again.
    std::chrono::milliseconds busy_pause{100};
    // The shortest time between two words to the UI while rows are lost.
    std::chrono::milliseconds report_every{250};
};

// How one writer runs, and whom it tells about failures.
struct JournalWriterSettings {
    JournalTimings timings;
    // How many of the batches waiting on the channel share one transaction;
    // 0: all of them.
    std::size_t batches_per_transaction = 0;
    std::optional<Sender<JournalFailure>> failures;  // the UI's end; absent: the log only
    // The SQLite VFS under the counting one orders.db is written through;
    // empty: SQLite's default. Tests slow the disk down with their own.
    std::string vfs;
};

// What the writer is doing, for a caller that waits on it.
struct JournalProgress {
    // Rows taken off the channel and not yet committed or given up. A row
    // is committed once its commit has written and synced the log, before
    // any copy of the log into the database file.
    std::atomic<std::size_t> rows_in_hand{0};
    // Of those, the rows the transaction under way has written so far.
    std::atomic<std::size_t> rows_in_transaction{0};
    // Rows written, each try of a transaction again. While this or the disk
    // counts move, or a disk call is under way, the writer is not stuck,
    // however slow the disk or the machine: a commit moves only the disk
    // counts, and one sync of it may take many seconds.
    std::atomic<std::uint64_t> rows_written{0};
    DiskWriteCounts disk;  // orders.db and its log, the writer's own writes
    // A wait gave up on the rows in hand and said they were not saved: the
    // writer says so when rows reach the disk after all.
    std::atomic<bool> given_up{false};
    // The writer is copying its log into the database file, every row it
    // took committed, or given up and told: a wait whose rows are all past
    // the queue need not wait for the copy.
    std::atomic<bool> copying_log{false};

    // Every row taken before the Stop (or before every sender went) is
    // committed, or given up and told: what the writer does after, copying
    // the log and closing the file, loses no row. Also at the writer's end.
    void mark_settled();
    // True once settled; false at the timeout.
    bool wait_settled_for(std::chrono::milliseconds timeout);

private:
    std::mutex settled_mutex_;
    std::condition_variable settled_changed_;
    bool settled_ = false;
};

// Sends one batch of copies without waiting; an empty list sends nothing, and a
// batch whose writer is gone is dropped.
void journal_orders(const Sender<JournalMsg>& journal, std::string_view account_id, const std::vector<Order>& orders);
// The same, taking the orders instead of copying them.
void journal_orders(const Sender<JournalMsg>& journal, std::string_view account_id, std::vector<Order>&& orders);

// Sets up the database at `path`, then writes batches until Stop or until
// every sender is gone: whatever is waiting on the channel goes into one
// transaction, each batch under a savepoint of its own. The log is copied
// into the database file only when no batch waits, and after the Stop only
// by the close, once `progress` is settled. When the set-up fails
// for another reason than a lock, every batch that comes until then is
// counted as not saved, and the set-up's failure is returned.
SqliteResult<void> run_order_logger(Receiver<JournalMsg> journal, const std::string& path);
SqliteResult<void> run_order_logger(Receiver<JournalMsg> journal, const std::string& path, JournalProgress& progress,
                                    const JournalWriterSettings& settings = {});

// The thread body: run_order_logger with its result discarded, and with
// `progress` kept up to date when given.
void order_logger_main(Receiver<JournalMsg> journal, std::string path, JournalProgress* progress = nullptr,
                       JournalWriterSettings settings = {});

}  // namespace velquor
