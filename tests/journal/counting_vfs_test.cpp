#include "journal/counting_vfs.hpp"

#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "journal/order_row.hpp"
#include "journal/sqlite.hpp"
#include "journal_fixture.hpp"

namespace velquor {
namespace {

using testing_journal::count_rows;
using testing_journal::query;
using testing_journal::Row;
using testing_journal::TempDir;

// Opens `path` through `vfs` in WAL mode, as the writer does, and commits
// `rows` rows of about 1 kB in one transaction.
void commit_rows_through(const std::string& vfs, const std::string& path, int rows) {
    auto db = SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs.c_str());
    ASSERT_TRUE(db.has_value()) << db.error().message;
    ASSERT_TRUE(db->exec_batch("PRAGMA journal_mode=WAL;"));
    ASSERT_TRUE(db->exec_batch(kOrdersTableSql));
    ASSERT_TRUE(db->exec_batch("BEGIN IMMEDIATE"));
    for (int i = 0; i < rows; ++i) {
        const std::string sql = "INSERT INTO orders (order_id, version, raw_json) VALUES ('" + std::to_string(i) +
                                "', 1, '" + std::string(1000, 'x') + "')";
        ASSERT_TRUE(db->exec_batch(sql));
    }
    ASSERT_TRUE(db->exec_batch("COMMIT"));
}

// The counting VFS changes nothing in the file, and counts the writes and
// syncs of a commit and of the checkpoint at closing, only on the thread
// that counts: another thread's connections are left alone.
TEST(CountingVfs, CountsTheCommitAndCheckpointOfTheCountingThreadOnly) {
    const std::optional<std::string> vfs = counting_vfs();
    ASSERT_TRUE(vfs);
    EXPECT_EQ(counting_vfs("unix"), vfs) << "the default, by its name";
    EXPECT_EQ(counting_vfs("no-such-vfs"), std::nullopt);

    TempDir dir;
    constexpr int kRows = 300;  // some 300 kB
    DiskWriteCounts counts;
    {
        const CountDiskWrites counting(counts);
        ASSERT_NO_FATAL_FAILURE(commit_rows_through(*vfs, dir.file("counted.db"), kRows));
    }
    EXPECT_EQ(count_rows(dir.file("counted.db")), kRows);
    EXPECT_EQ(query(dir.file("counted.db"), "PRAGMA integrity_check"), (std::vector<Row>{{std::string("ok")}}));
    // Written twice: into the log at the commit, into the file at closing.
    EXPECT_GE(counts.bytes.load(), 2u * kRows * 1000u);
    EXPECT_GT(counts.writes.load(), 2u * kRows * 1000u / 4096u) << "each page a write of its own, and syncs";

    const std::uint64_t writes = counts.writes.load();
    const std::uint64_t bytes = counts.bytes.load();
    std::thread other([&] { commit_rows_through(*vfs, dir.file("other.db"), kRows); });
    {
        const CountDiskWrites counting(counts);
        other.join();
    }
    EXPECT_EQ(count_rows(dir.file("other.db")), kRows);
    EXPECT_EQ(counts.writes.load(), writes);
    EXPECT_EQ(counts.bytes.load(), bytes);
}

}  // namespace
}  // namespace velquor
