#include "journal/order_logger.hpp"

#include <chrono>
#include <utility>
#include <map>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "journal/journal_path.hpp"
#include "journal/order_logger_thread.hpp"
#include "journal/order_row.hpp"
#include "journal_fixture.hpp"
#include "support/file_text.hpp"

extern char** environ;

namespace velquor {
namespace {

using testing_journal::count_rows;
using testing_journal::count_rows_or_zero;
using testing_journal::query;
using testing_journal::Row;
using testing_journal::TempDir;
using testing_journal::working_order;

JournalMsg batch(std::string account, std::vector<Order> orders) {
    return JournalMsg{JournalMsg::Batch{std::move(account), std::move(orders)}};
}
JournalMsg stop() { return JournalMsg{JournalMsg::Stop{}}; }

std::vector<Row> accounts_and_ids(const std::string& path) {
    return query(path, "SELECT account_id, order_id FROM orders ORDER BY id");
}

void run_sql(const std::string& path, std::string_view sql) {
    auto db = SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db.has_value());
    auto r = db->exec_batch(sql);
    ASSERT_TRUE(r.has_value()) << r.error().message;
}

TEST(OrderLogger, WritesBatchesQueuedBeforeStopAndNothingAfter) {
    TempDir dir;
    const std::string path = dir.file("a/b/c/orders.db");  // missing ancestors
    auto [tx, rx] = make_channel<JournalMsg>();
    ASSERT_TRUE(tx.send(batch("ACC-1", {working_order("1", 1), working_order("2", 1)})));
    ASSERT_TRUE(tx.send(batch("", {working_order("3", 1)})));
    ASSERT_TRUE(tx.send(stop()));
    ASSERT_TRUE(tx.send(batch("ACC-1", {working_order("4", 1)})));

    auto r = run_order_logger(std::move(rx), path);
    ASSERT_TRUE(r.has_value()) << r.error().message;

    EXPECT_EQ(accounts_and_ids(path), (std::vector<Row>{{std::string("ACC-1"), std::string("1")},
                                                        {std::string("ACC-1"), std::string("2")},
                                                        {std::string(""), std::string("3")}}));
    EXPECT_EQ(query(path, "PRAGMA journal_mode")[0][0], testing_journal::Cell{std::string("wal")});
    EXPECT_FALSE(tx.send(batch("ACC-1", {working_order("5", 1)})));
}

TEST(OrderLogger, EndsWhenEverySenderIsGone) {
    TempDir dir;
    const std::string path = dir.file("orders.db");
    auto [tx, rx] = make_channel<JournalMsg>();
    journal_orders(tx, "ACC-1", {working_order("1", 1)});
    { auto gone = std::move(tx); }

    auto r = run_order_logger(std::move(rx), path);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(count_rows(path), 1);
}

TEST(OrderLogger, FailedRowGivesUpTheRestOfItsBatchOnly) {
    TempDir dir;
    const std::string path = dir.file("orders.db");
    run_sql(path, kOrdersTableSql);
    run_sql(path,
            "CREATE TRIGGER refuse BEFORE INSERT ON orders WHEN NEW.order_id = 'bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto [tx, rx] = make_channel<JournalMsg>();
    journal_orders(tx, "A", {working_order("1", 1), working_order("bad", 1), working_order("3", 1)});
    journal_orders(tx, "A", {working_order("4", 1)});
    tx.send(stop());

    ASSERT_TRUE(run_order_logger(std::move(rx), path).has_value());
    EXPECT_EQ(accounts_and_ids(path),
              (std::vector<Row>{{std::string("A"), std::string("1")}, {std::string("A"), std::string("4")}}));
}

TEST(OrderLogger, TableWithoutAColumnDropsBatchesButKeepsRunning) {
    TempDir dir;
    const std::string path = dir.file("orders.db");
    run_sql(path, "CREATE TABLE orders (id INTEGER PRIMARY KEY, order_id TEXT);");
    auto [tx, rx] = make_channel<JournalMsg>();
    journal_orders(tx, "A", {working_order("1", 1)});
    journal_orders(tx, "A", {working_order("2", 1)});
    tx.send(stop());

    // Reaching the Stop is what "kept running" means: a set-up failure would report.
    ASSERT_TRUE(run_order_logger(std::move(rx), path).has_value());
    EXPECT_EQ(count_rows(path), 0);
}

// A writer that cannot set its database up says so at once, then counts
// every update sent to it as not saved until its Stop: none is dropped
// unseen. It writes nothing to standard output or error itself.
TEST(OrderLogger, SetUpFailureCountsEveryUpdateUntilStop) {
    struct Case {
        const char* name;
        std::string (*make)(const TempDir&);  // returns the database path
        int kind;                             // SQLite's primary result code
    };
    const Case cases[] = {
        {"a file where the folder should be",
         [](const TempDir& d) {
             std::ofstream(d.file("blocker")) << "x";
             return d.file("blocker/orders.db");
         },
         SQLITE_CANTOPEN},
        {"a file that is not a database",
         [](const TempDir& d) {
             std::ofstream(d.file("orders.db")) << std::string(4096, 'n');
             return d.file("orders.db");
         },
         SQLITE_NOTADB},
        {"a folder at the path",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("orders.db"));
             return d.file("orders.db");
         },
         SQLITE_CANTOPEN},
        {"a FIFO at the path",
         [](const TempDir& d) {
             ::mkfifo(d.file("orders.db").c_str(), 0600);
             return d.file("orders.db");
         },
         SQLITE_CANTOPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.make(dir);
        auto [tx, rx] = make_channel<JournalMsg>();
        auto [failures_tx, failures_rx] = make_channel<JournalFailure>();
        JournalWriterSettings settings;
        settings.failures.emplace(std::move(failures_tx));
        journal_orders(tx, "A", {working_order("1", 1), working_order("2", 1)});
        journal_orders(tx, "A", {working_order("3", 1)});
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        std::optional<SqliteResult<void>> result;
        JournalProgress progress;
        std::thread writer([&, rx = std::move(rx), settings = std::move(settings)]() mutable {
            result = run_order_logger(std::move(rx), path, progress, settings);
        });
        std::optional<JournalFailure> first = failures_rx.recv();
        ASSERT_TRUE(first) << "told before the writer waits for more";
        EXPECT_EQ(first->code & 0xff, c.kind);
        for (int i = 0; i < 100; ++i) journal_orders(tx, "A", {working_order("later-" + std::to_string(i), 1)});
        tx.send(stop());
        journal_orders(tx, "A", {working_order("after-stop", 1)});  // never read
        writer.join();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

        ASSERT_TRUE(result);
        ASSERT_FALSE(result->has_value());
        EXPECT_EQ(result->error().code & 0xff, c.kind);
        JournalUnsaved total;
        std::string said = add_journal_failure(total, *first);
        while (auto told = failures_rx.try_recv().value) said = add_journal_failure(total, *told);
        EXPECT_EQ(said, journal_unsaved_text(103, first->code));
        EXPECT_EQ(failures_rx.try_recv().status, RecvStatus::Disconnected) << "the writer is gone";
        EXPECT_FALSE(tx.send(batch("A", {working_order("4", 1)})));
    }
    TempDir dir;
    const std::string text_path = cases[1].make(dir);
    auto [tx, rx] = make_channel<JournalMsg>();
    tx.send(stop());
    (void)run_order_logger(std::move(rx), text_path);
    EXPECT_EQ(testing::file_text(text_path), std::string(4096, 'n'));  // left as it was
}

// Account ids and the whole order history: readable by the user only. SQLite
// gives its -wal and -shm files the database file's mode, so they follow.
TEST(OrderLogger, DatabaseItsWalFilesAndFoldersArePrivate) {
    TempDir dir;
    const std::string path = dir.file("share/velquor/orders.db");
    const mode_t old_umask = ::umask(022);
    auto [tx, rx] = make_channel<JournalMsg>();
    std::thread writer([rx = std::move(rx), path]() mutable { (void)run_order_logger(std::move(rx), path); });
    journal_orders(tx, "A", {working_order("1", 1)});
    // The WAL files exist while the writer holds the database open.
    namespace fs = std::filesystem;
    for (int i = 0; i < 1000 && !(fs::exists(path + "-wal") && fs::exists(path + "-shm")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto mode = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(path + "-wal"), 0600u);
    EXPECT_EQ(mode(path + "-shm"), 0600u);
    EXPECT_EQ(mode(dir.file("share/velquor")), 0700u);
    EXPECT_EQ(mode(dir.file("share")), 0700u);
    tx.send(stop());
    writer.join();
    ::umask(old_umask);
    EXPECT_EQ(count_rows(path), 1);
}

// Restores the working folder on the way out.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(p);
    }
    ~InFolder() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

TEST(OrderLogger, HomeThatLooksLikeAUriIsAPlainFolder) {
    TempDir dir;
    InFolder here(dir.path());
    const std::string path = journal_path_for_home("file:h?mode=ro");
    auto [tx, rx] = make_channel<JournalMsg>();
    journal_orders(tx, "A", {working_order("1", 1)});
    tx.send(stop());

    auto r = run_order_logger(std::move(rx), path);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    const std::string literal = (dir.path() / "file:h?mode=ro/.local/share/velquor/orders.db").string();
    ASSERT_TRUE(std::filesystem::is_regular_file(literal));
    EXPECT_EQ(count_rows(literal), 1);
}

TEST(JournalPath, UnderHomeWhenItIsTextElseTheCurrentFolder) {
    const std::pair<const char*, std::string> cases[] = {
        {"/home/trader", "/home/trader/.local/share/velquor/orders.db"},
        {"/home/trader/", "/home/trader/.local/share/velquor/orders.db"},
        {nullptr, ".local/share/velquor/orders.db"},
        {"/home/tr\xe4" "der", ".local/share/velquor/orders.db"},  // Latin-1, not UTF-8
        {"/home/\xc3", ".local/share/velquor/orders.db"},       // cut short
        {"/home/tr\xc3\xa4" "der", "/home/tr\xc3\xa4" "der/.local/share/velquor/orders.db"},
    };
    for (const auto& [home, want] : cases) EXPECT_EQ(journal_path_for_home(home), want);
}

TEST(JournalOrders, SendsOneBatchOfCopiesOrNothing) {
    auto [tx, rx] = make_channel<JournalMsg>();
    journal_orders(tx, "ACC-1", {});
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);

    std::vector<Order> orders{working_order("1", 1), working_order("2", 5)};
    journal_orders(tx, "ACC-1", orders);
    orders[0].status = "CHANGED";  // the batch holds its own copies
    auto got = rx.try_recv();
    ASSERT_EQ(got.status, RecvStatus::Value);
    const auto& b = std::get<JournalMsg::Batch>(got.value->body);
    EXPECT_EQ(b.account_id, "ACC-1");
    EXPECT_EQ(b.orders, (std::vector<Order>{working_order("1", 1), working_order("2", 5)}));
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);

    { auto gone = std::move(rx); }
    journal_orders(tx, "ACC-1", orders);  // dropped without notice
}

bool has_thread_named(const std::string& name) {
    DIR* d = opendir("/proc/self/task");
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) found = true;
    }
    closedir(d);
    return found;
}

TEST(OrderLoggerThread, QuitWaitSeesEveryQueuedRowWritten) {
    TempDir dir;
    const std::string path = dir.file("velquor/orders.db");
    auto started = start_order_logger(path);
    ASSERT_TRUE(started);
    OrderLogger logger = std::move(*started);
    EXPECT_TRUE(has_thread_named("order-logger"));
    EXPECT_FALSE(logger.exit.wait_for(std::chrono::milliseconds(20)));  // waiting for batches

    std::vector<Order> orders;
    for (int i = 0; i < 200; ++i) orders.push_back(working_order(std::to_string(i), 1));
    journal_orders(logger.journal, "ACC-1", orders);
    logger.journal.send(stop());

    ASSERT_TRUE(logger.exit.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ(count_rows(path), 200);
    EXPECT_EQ(logger.exit.progress().rows_written, 200u) << "what a quit wait watches";
    // Its receiver goes once the database is closed, which may come later.
    for (int i = 0; i < 6000 && logger.journal.receiver_alive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));  // closed: the log was folded in
    EXPECT_FALSE(logger.journal.send(batch("ACC-1", {working_order("x", 1)})));
}

// Killed in the middle of a batch, the writer leaves every batch whole or
// not there at all: each batch is one transaction.
TEST(OrderLoggerThread, KilledWriterLeavesWholeBatchesInADatabaseThatOpensAgain) {
    constexpr std::int64_t kBatch = 2000;
    TempDir dir;
    std::string path = dir.file("orders.db");
    std::string exe = JOURNAL_WRITER_CHILD;
    std::string size = std::to_string(kBatch);
    char* argv[] = {exe.data(), path.data(), size.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);

    std::int64_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (seen < 3 * kBatch && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        try {
            if (std::filesystem::exists(path)) seen = count_rows(path);
        } catch (const std::exception&) {
            // the table is not there yet
        }
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);  // it was still writing
    ASSERT_GE(seen, 3 * kBatch);

    EXPECT_EQ(query(path, "PRAGMA integrity_check"), (std::vector<Row>{{std::string("ok")}}));
    const std::int64_t kept = count_rows(path);
    EXPECT_GE(kept, seen);
    EXPECT_EQ(kept % kBatch, 0);
    EXPECT_EQ(query(path, "SELECT account_id, count(*) FROM orders GROUP BY account_id HAVING count(*) <> " +
                              std::to_string(kBatch)),
              std::vector<Row>{})
        << "a batch was cut";

    auto [tx, rx] = make_channel<JournalMsg>();
    journal_orders(tx, "ACC-1", {working_order("after-crash", 1)});
    tx.send(stop());
    ASSERT_TRUE(run_order_logger(std::move(rx), path).has_value());
    EXPECT_EQ(count_rows(path), kept + 1);
    EXPECT_EQ(query(path, "PRAGMA integrity_check"), (std::vector<Row>{{std::string("ok")}}));
}

// Another connection holds the write lock for a while: the batch waits for
// it (the busy time-out covers the transaction) and is then written whole.
TEST(OrderLogger, BatchWaitsForAnotherWriterWithinTheBusyTimeout) {
    TempDir dir;
    const std::string path = dir.file("orders.db");
    run_sql(path, "PRAGMA journal_mode=WAL;");  // as the writer leaves it
    run_sql(path, kOrdersTableSql);
    auto other = SqliteConnection::open(path, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(other->exec_batch("BEGIN IMMEDIATE"));

    auto [tx, rx] = make_channel<JournalMsg>();
    std::vector<Order> orders;
    for (int i = 0; i < 50; ++i) orders.push_back(working_order(std::to_string(i), 1));
    journal_orders(tx, "A", orders);
    tx.send(stop());
    std::thread writer([rx = std::move(rx), path]() mutable { (void)run_order_logger(std::move(rx), path); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(other->exec_batch("COMMIT"));
    writer.join();
    EXPECT_EQ(count_rows(path), 50);
}

// Another program holds the database (BEGIN EXCLUSIVE) through many busy
// time-outs: nothing is given up, nothing is told, and once it lets go every
// row is written. Meanwhile the writer writes nothing, to the disk neither,
// so that a wait at quitting sees it stuck.
TEST(OrderLogger, ALockHeldPastTheBusyTimeoutLosesNothing) {
    const struct {
        const char* name;
        const char* before;  // how the database looks when the lock is taken
    } cases[] = {
        {"locked while the writer writes", "PRAGMA journal_mode=WAL;"},
        {"locked while the writer sets up", "PRAGMA journal_mode=DELETE;"},  // WAL is yet to be set
    };
    JournalTimings timings;
    timings.busy_timeout = std::chrono::milliseconds(20);
    timings.busy_pause = std::chrono::milliseconds(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("orders.db");
        run_sql(path, c.before);
        run_sql(path, kOrdersTableSql);
        auto other = SqliteConnection::open(path, SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(other.has_value());
        ASSERT_TRUE(other->exec_batch("BEGIN EXCLUSIVE"));
        ASSERT_TRUE(other->exec_batch("INSERT INTO orders (order_id, version) VALUES ('theirs', 1)"));

        auto [tx, rx] = make_channel<JournalMsg>();
        auto [failures_tx, failures_rx] = make_channel<JournalFailure>();
        JournalWriterSettings settings;
        settings.timings = timings;
        settings.failures.emplace(std::move(failures_tx));
        journal_orders(tx, "A", {working_order("1", 1), working_order("2", 1)});
        JournalProgress progress;
        std::thread writer([rx = std::move(rx), path, settings = std::move(settings), &progress]() mutable {
            (void)run_order_logger(std::move(rx), path, progress, settings);
        });
        std::this_thread::sleep_for(10 * timings.busy_timeout);
        const std::uint64_t rows_before = progress.rows_written;
        const std::uint64_t writes_before = progress.disk.writes;
        journal_orders(tx, "A", {working_order("3", 1)});
        std::this_thread::sleep_for(10 * timings.busy_timeout);
        EXPECT_EQ(failures_rx.try_recv().status, RecvStatus::Empty) << "being kept waiting is no failure";
        EXPECT_EQ(progress.rows_written, rows_before);
        EXPECT_EQ(progress.disk.writes, writes_before);

        ASSERT_TRUE(other->exec_batch("COMMIT"));
        tx.send(stop());
        writer.join();
        EXPECT_EQ(query(path, "SELECT order_id FROM orders ORDER BY id"),
                  (std::vector<Row>{{std::string("theirs")}, {std::string("1")}, {std::string("2")}, {std::string("3")}}));
        EXPECT_EQ(query(path, "PRAGMA journal_mode")[0][0], testing_journal::Cell{std::string("wal")});
        EXPECT_EQ(failures_rx.try_recv().status, RecvStatus::Disconnected);
    }
}

// A writer whose database is set up (its first row is in), and another
// connection that then holds the write lock: what is sent next waits.
struct HeldUpWriter {
    OrderLogger logger;
    SqliteConnection other;
};

void start_held_up_writer(const std::string& path, const JournalTimings& timings, std::optional<HeldUpWriter>& out) {
    auto started = start_order_logger(path, timings);
    ASSERT_TRUE(started);
    journal_orders(started->journal, "A", {working_order("first", 1)});  // the set-up is done once this is in
    for (int i = 0; i < 600 && count_rows_or_zero(path) < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(count_rows_or_zero(path), 1);
    auto other = SqliteConnection::open(path, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(other->busy_timeout(60'000));  // should the writer still hold the lock
    ASSERT_TRUE(other->exec_batch("BEGIN IMMEDIATE"));
    out.emplace(HeldUpWriter{std::move(*started), std::move(*other)});
}

// One order per message makes a batch per order, queued far faster than a
// transaction per batch could sync them; here another program's lock holds
// the writer up while they queue. Every waiting batch goes into the one
// transaction (a reader never sees part of them), and a Stop right after
// still finds every row written.
TEST(OrderLoggerThread, OneOrderBatchesOfABurstGoInOneTransactionAndAreAllKept) {
    constexpr int kBatches = 3000;
    TempDir dir;
    const std::string path = dir.file("orders.db");
    JournalTimings timings;
    timings.busy_timeout = std::chrono::milliseconds(20);
    timings.busy_pause = std::chrono::milliseconds(5);
    std::optional<HeldUpWriter> held;
    ASSERT_NO_FATAL_FAILURE(start_held_up_writer(path, timings, held));
    OrderLogger& logger = held->logger;
    SqliteConnection& other = held->other;
    for (int i = 0; i < kBatches; ++i) journal_orders(logger.journal, "A", {working_order(std::to_string(i), 1)});
    JournalProgress& progress = logger.exit.progress();
    auto stopped = stop_order_logger(std::move(logger.journal), logger.exit);
    ASSERT_TRUE(stopped);
    for (int i = 0; i < 6000 && progress.rows_in_hand < kBatches; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(progress.rows_in_hand, std::size_t{kBatches}) << "every waiting batch is in hand at once";

    ASSERT_TRUE(other.exec_batch("COMMIT"));
    std::set<std::int64_t> seen;
    // How fast is the benchmark's business; a sanitizer build on a busy
    // machine may take a while.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!stopped->settled() && std::chrono::steady_clock::now() < give_up) {
        seen.insert(count_rows(path));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(stopped->wait(std::chrono::milliseconds(0)), 0u) << "the writer ended with its queue written";
    EXPECT_EQ(count_rows(path), kBatches + 1);
    for (const std::int64_t n : seen) EXPECT_TRUE(n == 1 || n == kBatches + 1) << n << " rows seen: batch by batch";
    EXPECT_EQ(query(path, "SELECT order_id FROM orders WHERE id = (SELECT max(id) FROM orders)"),
              (std::vector<Row>{{std::to_string(kBatches - 1)}}))
        << "in the order sent";
}

// Stopping a writer: what is left to wait for, and how much of it.
TEST(OrderLoggerThread, StopLeavesSomethingToWaitForOnlyWhileTheWriterRuns) {
    {
        // Set-up fails: the writer counts what comes until its Stop, holding
        // no batch, so the wait after the Stop is only for the queue.
        TempDir dir;
        std::filesystem::create_directory(dir.file("orders.db"));
        auto logger = start_order_logger(dir.file("orders.db"));
        ASSERT_TRUE(logger && logger->failures);
        ASSERT_TRUE(logger->failures->recv()) << "the failure is told";
        EXPECT_FALSE(logger->exit.wait_for(std::chrono::milliseconds(20))) << "still taking batches";
        journal_orders(logger->journal, "A", {working_order("1", 1)});
        auto stopped = stop_order_logger(std::move(logger->journal), logger->exit);
        ASSERT_TRUE(stopped) << "it may have ended already: it is waited for all the same";
        EXPECT_EQ(stopped->wait(std::chrono::seconds(60)), 0u);
        EXPECT_TRUE(stopped->settled());
    }
    {
        // A writer that has ended: the Stop finds no receiver, and the wait
        // takes no time.
        auto [tx, rx] = make_channel<JournalMsg>();
        { auto gone = std::move(rx); }
        OrderLoggerExit exit;
        exit.mark_ended();
        auto stopped = stop_order_logger(std::move(tx), exit);
        ASSERT_TRUE(stopped);
        EXPECT_TRUE(stopped->settled());
        EXPECT_EQ(stopped->wait(std::chrono::hours(1)), 0u);
    }
    {
        // A writer that cannot be watched is not waited for either.
        auto [tx, rx] = make_channel<JournalMsg>();
        EXPECT_FALSE(stop_order_logger(std::move(tx), std::nullopt));
        auto got = rx.try_recv();
        ASSERT_EQ(got.status, RecvStatus::Value);
        EXPECT_TRUE(std::holds_alternative<JournalMsg::Stop>(got.value->body)) << "Stop is still sent";
    }
    // A writer held up by another connection's lock: the three updates sent
    // meanwhile are counted as not saved, not the one saved before; once the
    // lock goes, all are saved, and the writer tells so: the wait said they
    // were not.
    TempDir dir;
    const std::string path = dir.file("orders.db");
    std::optional<HeldUpWriter> held;
    ASSERT_NO_FATAL_FAILURE(start_held_up_writer(path, JournalTimings{}, held));
    OrderLogger& logger = held->logger;
    SqliteConnection& other = held->other;
    journal_orders(logger.journal, "A", {working_order("1", 1)});
    journal_orders(logger.journal, "A", {working_order("2", 1), working_order("3", 1)});
    OrderLoggerExit exit = logger.exit;
    auto stopped = stop_order_logger(std::move(logger.journal), logger.exit);
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->settled());
    // While the lock holds, the writer takes whatever waits: both batches.
    for (int i = 0; i < 600 && logger.exit.progress().rows_in_hand < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(stopped->wait(std::chrono::milliseconds(50)), 3u);
    EXPECT_EQ(logger.failures->try_recv().status, RecvStatus::Empty);

    ASSERT_TRUE(other.exec_batch("COMMIT"));
    EXPECT_EQ(stopped->wait(std::chrono::seconds(60)), 0u);
    EXPECT_TRUE(stopped->settled());
    EXPECT_EQ(count_rows(path), 4);
    const std::optional<JournalFailure> word = logger.failures->try_recv().value;
    ASSERT_TRUE(word);
    EXPECT_TRUE(word->saving_again);
    EXPECT_EQ(word->updates, 0u);
    EXPECT_FALSE(logger.failures->recv()) << "nothing more before the writer's end";
}

// A writer on a slow disk or a busy machine takes longer than the wait's
// limit but keeps writing, rows or (in a commit) only to the disk, or waits
// on one disk call all that time: it is waited for to the end, nothing given
// up. Only a writer that writes nothing, with no call under way, for the
// limit is left behind, and what it has not saved is counted in updates:
// those still queued and those in hand.
TEST(OrderLoggerThread, QuitWaitFollowsAWriterThatKeepsWriting) {
    constexpr auto kStuckAfter = std::chrono::milliseconds(1000);
    using Step = void (*)(JournalProgress&, int);
    const struct {
        const char* name;
        Step step;  // every 5 ms
    } cases[] = {
        {"rows", [](JournalProgress& p, int) { ++p.rows_written; }},
        {"a commit", [](JournalProgress& p, int) { ++p.disk.writes; }},
        {"one sync that runs on", [](JournalProgress& p, int i) {
             if (i == 0) p.disk.call_began(DiskCall::Sync);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = make_channel<JournalMsg>();
        OrderLoggerExit exit;
        exit.progress().rows_in_hand = 5;
        auto stopped = stop_order_logger(std::move(tx), exit);
        ASSERT_TRUE(stopped);
        std::thread writer([exit, step = c.step] {
            JournalProgress& p = exit.progress();
            // Three times the limit.
            for (int i = 0; i < 600; ++i) {
                step(p, i);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            p.disk.call_ended();
            p.rows_in_hand = 0;
            exit.mark_ended();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(stopped->wait(kStuckAfter), 0u);
        EXPECT_TRUE(stopped->settled());
        EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * kStuckAfter) << "waited past the limit";
        writer.join();
    }

    // The same writer, now writing nothing: given up after the limit, its
    // rows in hand and those queued counted.
    auto [tx, rx] = make_channel<JournalMsg>();
    OrderLoggerExit still;
    still.progress().rows_in_hand = 3;
    journal_orders(tx, "A", {working_order("1", 1), working_order("2", 1)});
    auto stuck = stop_order_logger(std::move(tx), still);
    ASSERT_TRUE(stuck);
    const auto stuck_start = std::chrono::steady_clock::now();
    EXPECT_EQ(stuck->wait(std::chrono::milliseconds(200)), 3u + 2u);
    EXPECT_GE(std::chrono::steady_clock::now() - stuck_start, std::chrono::milliseconds(200));
    EXPECT_TRUE(still.progress().given_up) << "the writer is to tell if it saves them after all";
}

// A disk for the tests under SQLite's default VFS, with the methods of the
// files it opens swapped for ones that may pause first: every write and sync
// a little, as a network folder may; and one call held long, as the sync
// that writes out a page cache holds on a USB stick, or until the test lets
// go, as a disk that stops. Its syncs only pause: a real one on a loaded machine's disk
// may stall for longer than any wait's limit, and what happens then is the
// test's to choose.
namespace test_disk {

enum class Call { LogSync, FileWrite };  // a sync of the write-ahead log; a write to the database file

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::milliseconds pause{0};  // before every write and sync
    std::optional<Call> armed;           // the next such call is held
    std::chrono::milliseconds hold_for{0};  // or until let go
    bool holding = false;
    bool let_go = false;
    std::map<const sqlite3_file*, int> opened;  // each open file's flags
};
State g;

sqlite3_vfs* g_base = nullptr;

// The default VFS gives the database and its logs methods of their own.
struct Methods {
    sqlite3_io_methods slow;  // first: what a file's methods point at
    const sqlite3_io_methods* fast;
};
std::list<Methods> g_methods;  // not moved once made; under g.mutex

const sqlite3_io_methods& fast_methods(sqlite3_file* f) { return *reinterpret_cast<const Methods*>(f->pMethods)->fast; }

// Pauses, and holds the call when it is the one armed.
void take_time(const sqlite3_file* f, Call call) {
    std::unique_lock lock(g.mutex);
    const auto pause = g.pause;
    const auto it = g.opened.find(f);
    const int kind = call == Call::LogSync ? SQLITE_OPEN_WAL : SQLITE_OPEN_MAIN_DB;
    const bool held = g.armed == call && it != g.opened.end() && (it->second & kind);
    if (held) {
        g.armed.reset();
        g.holding = true;
        g.changed.notify_all();
        g.changed.wait_for(lock, g.hold_for, [] { return g.let_go; });
        g.holding = false;
        g.changed.notify_all();
    }
    lock.unlock();
    std::this_thread::sleep_for(pause);
}

int slow_write(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
    take_time(f, Call::FileWrite);
    return fast_methods(f).xWrite(f, data, n, at);
}
int slow_sync(sqlite3_file* f, int) {
    take_time(f, Call::LogSync);
    return SQLITE_OK;
}
int slow_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    const int rc = g_base->xOpen(g_base, name, f, flags, out_flags);
    if (!f->pMethods) return rc;
    std::lock_guard lock(g.mutex);
    g.opened[f] = flags;  // a file opened later at the same place replaces it
    auto it = std::find_if(g_methods.begin(), g_methods.end(), [&](const Methods& m) { return m.fast == f->pMethods; });
    if (it == g_methods.end()) {
        it = g_methods.insert(g_methods.end(), Methods{*f->pMethods, f->pMethods});
        it->slow.xWrite = slow_write;
        it->slow.xSync = slow_sync;
    }
    f->pMethods = &it->slow;
    return rc;
}

// Registered once; its name. Set to pause `pause` before every write and
// sync, with nothing held.
std::string vfs(std::chrono::milliseconds pause) {
    static const std::string name = [] {
        static sqlite3_vfs slow;
        g_base = sqlite3_vfs_find(nullptr);
        slow = *g_base;
        slow.pNext = nullptr;
        slow.zName = "velquor-test-slow-disk";
        slow.xOpen = slow_open;
        if (sqlite3_vfs_register(&slow, 0) != SQLITE_OK) throw std::runtime_error("slow VFS not registered");
        return std::string(slow.zName);
    }();
    std::lock_guard lock(g.mutex);
    g.pause = pause;
    g.armed.reset();
    g.let_go = false;
    return name;
}

// The next `call` is held for `hold_for`, or until let_go().
void arm(Call call, std::chrono::milliseconds hold_for) {
    std::lock_guard lock(g.mutex);
    g.armed = call;
    g.hold_for = hold_for;
    g.let_go = false;
}

bool wait_holding(std::chrono::milliseconds timeout) {
    std::unique_lock lock(g.mutex);
    return g.changed.wait_for(lock, timeout, [] { return g.holding; });
}

void let_go() {
    std::lock_guard lock(g.mutex);
    g.let_go = true;
    g.armed.reset();
    g.changed.notify_all();
}

}  // namespace test_disk

// A writer on the test disk in a thread of the test's own, its first row
// saved; the test sends the rest and the Stop.
struct WriterOnTestDisk {
    TempDir dir;
    std::string path = dir.file("orders.db");
    std::optional<Sender<JournalMsg>> journal;
    OrderLoggerExit exit;
    std::pair<Sender<JournalFailure>, Receiver<JournalFailure>> told = make_channel<JournalFailure>();
    Receiver<JournalFailure>& failures = told.second;  // what the writer tells
    std::thread thread;

    explicit WriterOnTestDisk(std::chrono::milliseconds pause) {
        JournalWriterSettings settings;
        settings.vfs = test_disk::vfs(pause);
        settings.failures.emplace(std::move(told.first));
        auto [tx, rx] = make_channel<JournalMsg>();
        journal.emplace(std::move(tx));
        thread = std::thread([rx = std::move(rx), path = path, settings = std::move(settings), exit = exit]() mutable {
            order_logger_main(std::move(rx), path, &exit.progress(), std::move(settings));
            exit.mark_ended();
        });
    }
    ~WriterOnTestDisk() {
        test_disk::let_go();
        journal.reset();
        if (thread.joinable()) thread.join();
    }

    // Sets up and saves one row before the test's own.
    ::testing::AssertionResult first_row_saved() {
        journal_orders(*journal, "A", {working_order("first", 1)});
        for (int i = 0; i < 2400 && (count_rows_or_zero(path) < 1 || exit.progress().rows_in_hand > 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (count_rows_or_zero(path) != 1) return ::testing::AssertionFailure() << "the first row is not saved";
        return ::testing::AssertionSuccess();
    }

    // Sends `rows` orders in one batch.
    void send(std::size_t rows) {
        std::vector<Order> orders;
        for (std::size_t i = 0; i < rows; ++i) orders.push_back(working_order(std::to_string(i), 1));
        journal_orders(*journal, "A", std::move(orders));
    }
    StoppedJournal stop() { return *stop_order_logger(std::exchange(journal, std::nullopt).value(), exit); }
    StoppedJournal send_and_stop(std::size_t rows) {
        send(rows);
        return stop();
    }
};

// On a slow disk the rows go into the transaction at once, then the commit
// writes them into the log, with no row moving, for longer than the wait's
// limit twice over. The wait follows it, every row is saved, and what it
// shows meanwhile moves through the commit.
TEST(OrderLoggerThread, QuitWaitFollowsALongCommitOnASlowDisk) {
    constexpr auto kStuckAfter = std::chrono::milliseconds(2000);
    constexpr std::size_t kRows = 1500;  // some 300 pages, each page a write of its frame and one of its header
    using Clock = std::chrono::steady_clock;
    WriterOnTestDisk writer(std::chrono::milliseconds(8));
    ASSERT_TRUE(writer.first_row_saved());

    StoppedJournal stopped = writer.send_and_stop(kRows);
    std::vector<JournalSaveProgress> shown;
    std::optional<std::size_t> all_in;  // the first of `shown` with every row in the transaction
    std::optional<Clock::time_point> all_in_at;
    const std::size_t left = stopped.wait(kStuckAfter, std::chrono::milliseconds(50), [&](const JournalSaveProgress& p) {
        shown.push_back(p);
        if (!all_in && p.updates_done == p.updates) {
            all_in = shown.size() - 1;
            all_in_at = Clock::now();
        }
    });
    const auto ended_at = Clock::now();

    EXPECT_EQ(left, 0u);
    EXPECT_EQ(count_rows(writer.path), static_cast<std::int64_t>(kRows) + 1);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().updates, kRows);
    ASSERT_TRUE(all_in);
    EXPECT_GE(ended_at - *all_in_at, 2 * kStuckAfter) << "the commit alone outlasts the limit";
    EXPECT_GT(shown.back().bytes_written, shown[*all_in].bytes_written) << "the disk moves after the rows";
    EXPECT_GE(shown.back().bytes_written, kRows * 500) << "into the log";
}

// One disk call that runs on with nothing else moving: the commit's sync of
// the log, as a page cache in front of a slow disk makes it, is the disk at
// work, and the wait follows it past its limit. The rows are saved once that
// sync is done: a copy of the log into the file is not waited for, however
// long it takes, whether it follows the rows or is under way when the Stop
// comes, and nothing is said unsaved. The burst fills the log past the size
// at which SQLite would copy it inside the commit.
TEST(OrderLoggerThread, QuitWaitFollowsOneLongDiskCallAndEndsAtTheCommit) {
    constexpr auto kStuckAfter = std::chrono::milliseconds(1000);
    constexpr auto kForGood = std::chrono::seconds(60);  // let go after the wait, or by itself for a wait that follows it
    constexpr std::size_t kRows = 6000;                  // some 1,500 pages
    const struct {
        const char* name;
        test_disk::Call held;
        std::chrono::milliseconds hold_for;
        bool stop_while_held;  // else the rows and the Stop come together
    } cases[] = {
        {"the commit's sync, three times the limit", test_disk::Call::LogSync, 3 * kStuckAfter, false},
        {"the copy into the file after the commit, for good", test_disk::Call::FileWrite, kForGood, false},
        {"a copy under way at the Stop, for good", test_disk::Call::FileWrite, kForGood, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterOnTestDisk writer(std::chrono::milliseconds(0));
        ASSERT_TRUE(writer.first_row_saved());
        test_disk::arm(c.held, c.hold_for);

        if (c.stop_while_held) {
            writer.send(kRows);
            ASSERT_TRUE(test_disk::wait_holding(std::chrono::seconds(60))) << "the writer copies once idle";
        }
        StoppedJournal stopped = c.stop_while_held ? writer.stop() : writer.send_and_stop(kRows);
        std::optional<DiskCallUnderWay> longest;
        const auto start = std::chrono::steady_clock::now();
        const std::size_t left = stopped.wait(kStuckAfter, std::chrono::milliseconds(50), [&](const JournalSaveProgress& p) {
            if (p.disk_call && (!longest || p.disk_call->running > longest->running)) longest = p.disk_call;
        });
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(left, 0u);
        EXPECT_FALSE(writer.exit.progress().given_up);
        EXPECT_EQ(writer.failures.try_recv().status, RecvStatus::Empty) << "nothing said unsaved";
        if (c.held == test_disk::Call::LogSync) {
            EXPECT_GE(took, c.hold_for) << "waited out the sync";
            ASSERT_TRUE(longest);
            EXPECT_EQ(longest->kind, DiskCall::Sync);
            EXPECT_GE(longest->running, kStuckAfter) << "shown while it ran";
        } else {
            // Held now, or about to be: the wait ended before the copy.
            EXPECT_LT(took, kForGood) << "waited for the copy";
            if (took < kForGood) {
                EXPECT_TRUE(test_disk::wait_holding(std::chrono::seconds(60))) << "the copy came first";
            }
            test_disk::let_go();
        }
        writer.journal.reset();
        writer.thread.join();
        EXPECT_EQ(count_rows(writer.path), static_cast<std::int64_t>(kRows) + 1);
        EXPECT_EQ(writer.failures.try_recv().status, RecvStatus::Disconnected) << "and nothing lost at its end";
    }
}

}  // namespace
}  // namespace velquor
