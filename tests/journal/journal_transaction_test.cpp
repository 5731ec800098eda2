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

std::vector<std::string> failure_texts(Receiver<JournalFailure>& failures) {
    std::vector<std::string> texts;
    while (auto got = failures.try_recv().value) texts.push_back(journal_failure_text(*got));
    return texts;
}

// Every batch is queued before the writer starts, so all of them share one
// transaction; a trigger refuses the rows named "bad", by ending the row's
// statement (ABORT) or, as a full disk may, the whole transaction (ROLLBACK).
TEST(JournalTransaction, AFailingRowEndsOnlyItsOwnBatchAmongTheQueuedOnes) {
    const struct {
        const char* name;
        const char* raise;
        std::vector<std::vector<std::string>> batches;
        std::vector<std::string> kept;
        std::vector<std::string> told;
    } cases[] = {
        {"first row of the first batch", "ABORT",
         {{"bad", "1"}, {"2", "3"}, {"4"}},
         {"2", "3", "4"},
         {"Order journal: 2 updates not saved — constraint failed"}},
        {"inside a middle batch", "ABORT",
         {{"1", "2"}, {"3", "bad", "5"}, {"6"}},
         {"1", "2", "3", "6"},
         {"Order journal: 2 updates not saved — constraint failed"}},
        {"inside a middle batch, taking the transaction with it", "ROLLBACK",
         {{"1", "2"}, {"3", "bad", "5"}, {"6"}},
         {"1", "2", "3", "6"},
         {"Order journal: 2 updates not saved — constraint failed"}},
        {"last row of the last batch, taking the transaction with it", "ROLLBACK",
         {{"1"}, {"2"}, {"3", "bad"}},
         {"1", "2", "3"},
         {"Order journal: 1 update not saved — constraint failed"}},
        {"last row of the last batch", "ABORT", {{"1"}, {"2"}, {"3", "bad"}}, {"1", "2", "3"},
         {"Order journal: 1 update not saved — constraint failed"}},
        {"two failing batches: told once, nothing was written in between", "ABORT",
         {{"bad"}, {"1"}, {"2", "bad", "3"}},
         {"1", "2"},
         {"Order journal: 1 update not saved — constraint failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("orders.db");
        exec_sql(path, std::string(kOrdersTableSql));
        exec_sql(path, std::string("CREATE TRIGGER refuse BEFORE INSERT ON orders WHEN NEW.order_id = 'bad' "
                                   "BEGIN SELECT RAISE(") +
                           c.raise + ", 'refused'); END;");
        auto [tx, rx] = make_channel<JournalMsg>();
        auto [failures_tx, failures_rx] = make_channel<JournalFailure>();
        JournalWriterSettings settings;
        settings.failures.emplace(std::move(failures_tx));
        for (const auto& ids : c.batches) journal_orders(tx, "A", orders_named(ids));
        tx.send(JournalMsg{JournalMsg::Stop{}});

        JournalProgress progress;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(run_order_logger(std::move(rx), path, progress, settings).has_value());
        (void)::testing::internal::GetCapturedStderr();

        std::vector<Row> want;
        for (const auto& id : c.kept) want.push_back({std::string(id)});
        EXPECT_EQ(query(path, "SELECT order_id FROM orders ORDER BY id"), want);
        EXPECT_EQ(failure_texts(failures_rx), c.told);
    }
}

// A tmpfs of its own, filled to the last byte on demand. Mounting needs
// root; elsewhere the test is skipped.
class SmallDisk {
public:
    SmallDisk() {
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") == 0;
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

TEST(JournalTransaction, AFullDiskIsToldOnceUntilAWriteGoesThroughAgain) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string path = disk.file("orders.db");
    auto [failures_tx, failures_rx] = make_channel<JournalFailure>();
    JournalFailureReporter reporter(std::move(failures_tx));
    auto db = SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec_batch("PRAGMA journal_mode=WAL;"));
    ASSERT_TRUE(db->exec_batch(kOrdersTableSql));
    JournalTransaction transaction(*db, reporter);
    // Written straight through the transaction, one call each, so each step
    // has ended before the disk changes under the next.
    const auto write = [&](std::vector<Order> orders) {
        std::vector<JournalMsg::Batch> batches{JournalMsg::Batch{"A", std::move(orders)}};
        EXPECT_TRUE(transaction.write(batches));
    };
    const auto told = [&] { return failures_rx.try_recv(); };

    ::testing::internal::CaptureStderr();
    write(orders_named({"1"}));
    disk.fill();
    write(big_orders("2"));
    auto first = told();
    ASSERT_EQ(first.status, RecvStatus::Value);
    EXPECT_EQ(journal_failure_text(*first.value), "Order journal: 1 update not saved — database or disk is full");
    write(big_orders("3"));
    EXPECT_EQ(told().status, RecvStatus::Empty) << "the same kind again, nothing written since";

    disk.free_space();
    write(orders_named({"4"}));
    EXPECT_EQ(told().status, RecvStatus::Empty);
    disk.fill();
    write(big_orders("5"));
    auto second = told();
    ASSERT_EQ(second.status, RecvStatus::Value) << "a write went through in between";
    EXPECT_EQ(second.value->code & 0xff, SQLITE_FULL);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string line = "[journal] Order journal: 1 update not saved — database or disk is full\n";
    EXPECT_EQ(log, line + line);

    disk.free_space();
    EXPECT_EQ(query(path, "SELECT order_id FROM orders ORDER BY id"),
              (std::vector<Row>{{std::string("1")}, {std::string("4")}}));
    EXPECT_EQ(query(path, "PRAGMA integrity_check"), (std::vector<Row>{{std::string("ok")}}));
}

}  // namespace
}  // namespace velquor
