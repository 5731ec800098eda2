#include "journal/order_logger.hpp"

#include <fcntl.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "journal/journal_transaction.hpp"
#include "journal/order_row.hpp"
#include "journal/wal_checkpoint.hpp"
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

SqliteResult<SqliteConnection> set_up(const std::string& path, const JournalWriterSettings& settings) {
    // Through the counting VFS: the wait at quitting sees a commit write.
    const std::optional<std::string> vfs = counting_vfs(settings.vfs);
    if (!vfs) return unexpected(SqliteError{SQLITE_ERROR, "no such VFS: " + settings.vfs});
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        const std::error_code ec = create_private_folders(parent);
        if (ec) return unexpected(SqliteError{SQLITE_CANTOPEN, ec.message()});
    }
    // The order history is private. Made 0600 before SQLite opens it, since
    // SQLite gives its -wal and -shm files the database file's mode.
    if (auto made = open_regular_file(path, O_RDONLY | O_CREAT); !made)
        return unexpected(SqliteError{SQLITE_CANTOPEN, made.error().text()});
    auto db = SqliteConnection::open(plain_file_name(path), kOpenFlags, vfs->c_str());
    if (!db) return db;
    if (auto r = db->busy_timeout(static_cast<int>(settings.timings.busy_timeout.count())); !r)
        return unexpected(std::move(r).error());
    // The answer names the mode now in force; a database that stays in another
    // mode is written all the same.
    if (auto r = db->exec_batch("PRAGMA journal_mode=WAL;"); !r) return unexpected(std::move(r).error());
    if (auto r = db->exec_batch(kOrdersTableSql); !r) return unexpected(std::move(r).error());
    return db;
}

// A database another program holds locked is waited for, however long: the
// batches queue up meanwhile and quitting gives up at its own wait.
SqliteResult<SqliteConnection> set_up_when_free(const std::string& path, const JournalWriterSettings& settings) {
    for (;;) {
        auto db = set_up(path, settings);
        if (db || !is_lock_conflict(db.error().code)) return db;
        std::this_thread::sleep_for(settings.timings.busy_pause);
    }
}

// The next message, waiting as long as it takes; what the reporter still has
// to tell goes out once nothing has come for its interval, so the end of a
// burst is told without a word per batch. Nothing: every sender is gone.
std::optional<JournalMsg> next_journal_msg(Receiver<JournalMsg>& journal, JournalFailureReporter& reporter) {
    while (reporter.untold()) {
        TryRecv<JournalMsg> got = journal.recv_for(reporter.until_due());
        if (got.status == RecvStatus::Value) return std::move(got.value);
        if (got.status == RecvStatus::Disconnected) return std::nullopt;
        reporter.flush();
    }
    return journal.recv();
}

// A writer without a database: every batch until Stop is counted as not
// saved, none dropped unseen, and the thread waits without work meanwhile.
void count_until_stop(Receiver<JournalMsg>& journal, JournalFailureReporter& reporter, int code) {
    for (;;) {
        std::optional<JournalMsg> msg = next_journal_msg(journal, reporter);
        const auto* batch = msg ? std::get_if<JournalMsg::Batch>(&msg->body) : nullptr;
        if (!batch) return;
        reporter.lost(code, batch->orders.size());
    }
}

// Adds the batches waiting on the channel to `taken` without blocking, up to
// `limit` batches in all (0: no limit). True when a Stop was among them:
// nothing behind it is read.
bool take_waiting(Receiver<JournalMsg>& journal, std::vector<JournalMsg::Batch>& taken, std::size_t limit) {
    while (limit == 0 || taken.size() < limit) {
        TryRecv<JournalMsg> got = journal.try_recv();
        if (got.status != RecvStatus::Value) return false;
        auto* batch = std::get_if<JournalMsg::Batch>(&got.value->body);
        if (!batch) return true;
        taken.push_back(std::move(*batch));
    }
    return false;
}

// The writer's work; the batches in hand live with the caller, which counts
// them if this throws.
SqliteResult<void> write_until_stop(Receiver<JournalMsg>& journal, const std::string& path, JournalProgress& progress,
                                    const JournalWriterSettings& settings, JournalFailureReporter& reporter,
                                    std::vector<JournalMsg::Batch>& taken) {
    auto db = set_up_when_free(path, settings);
    if (!db) {
        reporter.lost(db.error().code, 0);
        count_until_stop(journal, reporter, db.error().code);
        return unexpected(std::move(db).error());
    }
    JournalTransaction transaction(*db, reporter, &progress);
    WalCheckpoint checkpoint(*db);
    // In hand from the moment a batch leaves the queue, under the channel's
    // lock: a wait that counts the queue and what is in hand never misses it.
    journal.set_on_take([&progress](const JournalMsg& msg) { progress.rows_in_hand += journal_rows_of(msg); });
    bool stop = false;
    while (!stop) {
        std::optional<JournalMsg> msg = next_journal_msg(journal, reporter);
        auto* batch = msg ? std::get_if<JournalMsg::Batch>(&msg->body) : nullptr;
        if (!batch) break;  // Stop, or every sender gone
        taken.push_back(std::move(*batch));
        stop = take_waiting(journal, taken, settings.batches_per_transaction);
        // Held up by another program's lock: what queues meanwhile joins the
        // same transaction.
        while (!transaction.write(taken)) {
            reporter.flush_if_due();
            std::this_thread::sleep_for(settings.timings.busy_pause);
            if (!stop) stop = take_waiting(journal, taken, settings.batches_per_transaction);
        }
        // Written or counted as lost, and no longer in hand.
        taken.clear();
        // Rows first: the log is copied only when none wait, and after the
        // Stop only by the close. What is lost is told first, so that a
        // wait that begins meanwhile has nothing left to wait for.
        if (!stop && checkpoint.due() && journal.queued() == 0) {
            reporter.flush();
            progress.copying_log = true;
            checkpoint.run();
            progress.copying_log = false;
        }
    }
    // Before the close, which may copy the whole log on a slow disk: a wait
    // for this writer ends here.
    reporter.flush();
    progress.mark_settled();
    return {};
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

SqliteResult<void> run_order_logger(Receiver<JournalMsg> journal, const std::string& path, JournalProgress& progress,
                                    const JournalWriterSettings& settings) {
    JournalFailureReporter reporter(settings.failures, settings.timings.report_every);
    std::vector<JournalMsg::Batch> taken;
    SqliteResult<void> result;
    const CountDiskWrites counting(progress.disk);
    try {
        result = write_until_stop(journal, path, progress, settings, reporter, taken);
        journal.set_on_take({});
    } catch (...) {
        // Out of memory at worst: the rows in hand and every batch still to
        // come are counted as not saved.
        result = unexpected(SqliteError{SQLITE_NOMEM, "out of memory"});
        journal.set_on_take({});  // what is counted below is never in hand
        progress.rows_in_transaction = 0;
        progress.rows_in_hand = 0;  // before the word: no wait counts them again
        reporter.lost(SQLITE_NOMEM, journal_rows_of(taken));
        taken.clear();
        count_until_stop(journal, reporter, SQLITE_NOMEM);
    }
    reporter.flush();
    return result;
}

SqliteResult<void> run_order_logger(Receiver<JournalMsg> journal, const std::string& path) {
    JournalProgress unwatched;
    return run_order_logger(std::move(journal), path, unwatched);
}

void order_logger_main(Receiver<JournalMsg> journal, std::string path, JournalProgress* progress,
                       JournalWriterSettings settings) {
    JournalProgress unwatched;
    JournalProgress& p = progress ? *progress : unwatched;
    try {
        (void)run_order_logger(std::move(journal), path, p, settings);
    } catch (...) {
        // Out of memory even for counting; the journal must not take the
        // terminal down.
    }
    p.rows_in_transaction = 0;
    p.rows_in_hand = 0;
    settings.failures.reset();  // everything is told: the UI may see the writer gone
    p.mark_settled();
}

void JournalProgress::mark_settled() {
    {
        std::lock_guard lock(settled_mutex_);
        settled_ = true;
    }
    settled_changed_.notify_all();
}

bool JournalProgress::wait_settled_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(settled_mutex_);
    return settled_changed_.wait_for(lock, timeout, [&] { return settled_; });
}

}  // namespace velquor
