#include "journal/journal_failure.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(JournalFailureText, CountAndSqliteWordsForTheKind) {
    const struct {
        JournalFailure failure;
        const char* text;
    } cases[] = {
        {{SQLITE_FULL, 12}, "Order journal: 12 updates not saved — database or disk is full"},
        {{SQLITE_IOERR_WRITE, 1}, "Order journal: 1 update not saved — disk I/O error"},
        {{SQLITE_CONSTRAINT_TRIGGER, 2}, "Order journal: 2 updates not saved — constraint failed"},
        {{SQLITE_CANTOPEN, 0}, "Order journal: updates not saved — unable to open database file"},
    };
    for (const auto& c : cases) EXPECT_EQ(journal_failure_text(c.failure), c.text);
}

// A full disk fails every batch after the first: one line per kind, until a
// write goes through and the next failure is news again.
TEST(JournalFailureReporter, TellsEachKindOnceUntilAWriteGoesThrough) {
    auto [tx, rx] = make_channel<JournalFailure>();
    JournalFailureReporter reporter(std::move(tx));
    ::testing::internal::CaptureStderr();
    reporter.failed(SQLITE_FULL, 3);
    reporter.failed(SQLITE_FULL, 5);
    reporter.failed(SQLITE_IOERR_WRITE, 1);
    reporter.failed(SQLITE_IOERR_FSYNC, 4);  // another I/O error: the same kind
    reporter.wrote();
    reporter.failed(SQLITE_FULL, 7);
    const std::string log = ::testing::internal::GetCapturedStderr();

    std::vector<std::string> told;
    while (auto got = rx.try_recv().value) told.push_back(journal_failure_text(*got));
    const std::vector<std::string> want = {
        "Order journal: 3 updates not saved — database or disk is full",
        "Order journal: 1 update not saved — disk I/O error",
        "Order journal: 7 updates not saved — database or disk is full",
    };
    EXPECT_EQ(told, want);
    EXPECT_EQ(log, "[journal] " + want[0] + "\n[journal] " + want[1] + "\n[journal] " + want[2] + "\n");
}

}  // namespace
}  // namespace velquor
