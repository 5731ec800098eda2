#include "journal/journal_transaction.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "journal/order_logger_thread.hpp"
#include "journal/order_row.hpp"
#include "journal_fixture.hpp"

namespace velquor {
namespace {

using testing_journal::count_rows;
using testing_journal::exec_sql;
using testing_journal::query;
using testing_journal::Row;
using testing_journal::TempDir;
using testing_journal::working_order;

std::vector<Order> orders_named(const std::vector<std::string>& ids) {
    std::vector<Order> orders;
    for (const auto& id : ids) orders.push_back(working_order(id, 1));
    return orders;
}

// What the writer told, added up as the UI adds it.
struct ToldTotal {
    JournalUnsaved total;
    std::vector<std::string> texts;
};

ToldTotal told_total(Receiver<JournalFailure>& failures) {
    ToldTotal told;
    while (auto got = failures.try_recv().value) told.texts.push_back(add_journal_failure(told.total, *got));
    return told;
}

// Every batch is queued before the writer starts, so all of them share one
// transaction; a trigger refuses the rows named "bad", by ending the row's
// statement (ABORT): that batch is cut there and the others are kept; or, as
// a full disk may, by ending the whole transaction (ROLLBACK): every batch of
// it is given up, none written twice.
TEST(JournalTransaction, AFailingRowEndsItsOwnBatchOrTheTransactionItTookWithIt) {
    const struct {
        const char* name;
        const char* raise;
        std::vector<std::vector<std::string>> batches;
        std::vector<std::string> kept;
        std::size_t lost;
    } cases[] = {
        {"first row of the first batch", "ABORT", {{"bad", "1"}, {"2", "3"}, {"4"}}, {"2", "3", "4"}, 2},
        {"inside a middle batch", "ABORT", {{"1", "2"}, {"3", "bad", "5"}, {"6"}}, {"1", "2", "3", "6"}, 2},
        {"last row of the last batch", "ABORT", {{"1"}, {"2"}, {"3", "bad"}}, {"1", "2", "3"}, 1},
        {"two failing batches", "ABORT", {{"bad"}, {"1"}, {"2", "bad", "3"}}, {"1", "2"}, 3},
        {"inside a middle batch, taking the transaction with it", "ROLLBACK",
         {{"1", "2"}, {"3", "bad", "5"}, {"6"}}, {}, 6},
        {"last row of the last batch, taking the transaction with it", "ROLLBACK", {{"1"}, {"2"}, {"3", "bad"}}, {}, 4},
        {"a cut batch, then one taking the transaction with it", "ABORT-THEN-ROLLBACK",
         {{"1", "bad", "2"}, {"3"}, {"4", "worse"}}, {}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("orders.db");
        exec_sql(path, std::string(kOrdersTableSql));
        const std::string raise = c.raise;
        const auto refuse = [&](const char* name, const char* how) {
            exec_sql(path, std::string("CREATE TRIGGER refuse_") + name + " BEFORE INSERT ON orders WHEN NEW.order_id = '" +
                               name + "' BEGIN SELECT RAISE(" + how + ", 'refused'); END;");
        };
        if (raise == "ABORT-THEN-ROLLBACK") {
            refuse("bad", "ABORT");
            refuse("worse", "ROLLBACK");
        } else {
            refuse("bad", c.raise);
        }
        auto [tx, rx] = make_channel<JournalMsg>();
        auto [failures_tx, failures_rx] = make_channel<JournalFailure>();
        JournalWriterSettings settings;
        settings.failures.emplace(std::move(failures_tx));
        for (const auto& ids : c.batches) journal_orders(tx, "A", orders_named(ids));
        tx.send(JournalMsg{JournalMsg::Stop{}});

        JournalProgress progress;
        ASSERT_TRUE(run_order_logger(std::move(rx), path, progress, settings).has_value());

        std::vector<Row> want;
        for (const auto& id : c.kept) want.push_back({std::string(id)});
        EXPECT_EQ(query(path, "SELECT order_id FROM orders ORDER BY id"), want);
        const ToldTotal told = told_total(failures_rx);
        EXPECT_EQ(told.total.updates, c.lost);
        EXPECT_EQ(told.total.code & 0xff, SQLITE_CONSTRAINT);
        EXPECT_EQ(told.texts.back(), journal_unsaved_text(c.lost, told.total.code));
    }
}

// A tmpfs of its own, filled to the last byte on demand. Mounting needs
// root; elsewhere the test is skipped.
class SmallDisk {
public:
    explicit SmallDisk(const char* size = "2m") {
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           (std::string("size=") + size + ",mode=0700").c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

    void fill() {
        const int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const int err = errno;
        ::close(fd);
        ASSERT_EQ(err, ENOSPC);
    }
    void free_space() { std::filesystem::remove(file("filler")); }
    // Room enough for a reader's own files.
    void grow() {
        ASSERT_EQ(::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=64m"), 0);
    }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// A row bigger than the whole disk: the space the database file or its WAL
// kept from an earlier failed attempt can never take it.
std::vector<Order> big_orders(const std::string& id) {
    Order o = working_order(id, 1);
    o.rejectReason = std::string(3 * 1024 * 1024, 'r');  // kept in raw_json
    return {o};
}

TEST(JournalTransaction, AFullDiskCountsEveryRowAndWritingAgainIsTold) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string path = disk.file("orders.db");
    auto [failures_tx, failures_rx] = make_channel<JournalFailure>();
    // No interval: each step's word is out before the next step.
    JournalFailureReporter reporter(std::move(failures_tx), std::chrono::milliseconds(0));
    auto db = SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec_batch("PRAGMA journal_mode=WAL;"));
    ASSERT_TRUE(db->exec_batch(kOrdersTableSql));
    JournalTransaction transaction(*db, reporter);
    // Written straight through the transaction, one call each, so each step
    // has ended before the disk changes under the next.
    const auto write = [&](std::vector<std::vector<Order>> lists) {
        std::vector<JournalMsg::Batch> batches;
        for (auto& orders : lists) batches.push_back(JournalMsg::Batch{"A", std::move(orders)});
        EXPECT_TRUE(transaction.write(batches));
    };

    write({orders_named({"1"})});
    disk.fill();
    // The batch before the big one went with the transaction.
    write({orders_named({"2", "3"}), big_orders("4")});
    write({big_orders("5")});
    disk.free_space();
    write({orders_named({"6"})});
    disk.fill();
    write({big_orders("7")});

    const ToldTotal told = told_total(failures_rx);
    EXPECT_EQ(told.texts, (std::vector<std::string>{
                              "Order journal: 3 updates not saved — database or disk is full",
                              "Order journal: 4 updates not saved — database or disk is full",
                              "Order journal: saving again — 4 updates were not saved",
                              "Order journal: 5 updates not saved — database or disk is full",
                          }));
    disk.free_space();
    EXPECT_EQ(query(path, "SELECT order_id FROM orders ORDER BY id"),
              (std::vector<Row>{{std::string("1")}, {std::string("6")}}));
    EXPECT_EQ(query(path, "PRAGMA integrity_check"), (std::vector<Row>{{std::string("ok")}}));
}

// One order per message on a disk that holds a few hundred rows: every row
// is kept or counted, and the writer gets through them all and ends after
// its Stop. Writing every other batch again for each one that failed took
// minutes for this many; the test's time limit is the check on that.
TEST(JournalTransaction, ManyOneOrderBatchesOnATinyDiskAreKeptOrCountedOnce) {
    constexpr std::size_t kBatches = 20000;
    SmallDisk disk("1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string path = disk.file("orders.db");
    auto started = start_order_logger(path);
    ASSERT_TRUE(started);
    OrderLogger logger = std::move(*started);
    for (std::size_t i = 0; i < kBatches; ++i)
        journal_orders(logger.journal, "A", {working_order(std::to_string(i), 1)});
    auto stopped = stop_order_logger(std::move(logger.journal), logger.exit);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->wait(std::chrono::hours(1)), 0u);
    ASSERT_TRUE(stopped->settled());

    ASSERT_TRUE(logger.failures);
    const ToldTotal told = told_total(*logger.failures);
    EXPECT_GT(told.total.updates, 0u);
    EXPECT_EQ(told.total.code & 0xff, SQLITE_FULL);
    ASSERT_NO_FATAL_FAILURE(disk.grow());
    const auto kept = static_cast<std::size_t>(count_rows(path));
    EXPECT_EQ(kept + told.total.updates, kBatches) << kept << " kept";
}

}  // namespace
}  // namespace velquor
