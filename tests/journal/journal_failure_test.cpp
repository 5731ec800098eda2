/*
 * Tests the text shown for unsaved journal updates and `JournalFailureReporter`, which throttles
 * the reports. A writer calls `lost(code, n)` for failed batches and `wrote()` once a row is
 * saved. The reporter adds losses up and sends `JournalFailure` words on a channel at most once
 * per interval, with `flush()` sending what is still held. `add_journal_failure` folds each word
 * into one running total and returns the text for it.
 */
#include "journal/journal_failure.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velquor {
namespace {

// Counts of 1,000 and up get thousands separators, 1 takes the singular and 0 drops the number.
// Extended SQLite codes use the words of their primary code, e.g. `SQLITE_IOERR_WRITE` reads as a
// disk I/O error.
TEST(JournalFailureText, TotalAndSqliteWordsForTheKind) {
    const struct {
        std::string text;
        const char* want;
    } cases[] = {
        {journal_unsaved_text(12, SQLITE_FULL), "Order journal: 12 updates not saved — database or disk is full"},
        {journal_unsaved_text(1, SQLITE_IOERR_WRITE), "Order journal: 1 update not saved — disk I/O error"},
        {journal_unsaved_text(37677, SQLITE_CONSTRAINT_TRIGGER),
         "Order journal: 37,677 updates not saved — constraint failed"},
        {journal_unsaved_text(1234567, SQLITE_FULL),
         "Order journal: 1,234,567 updates not saved — database or disk is full"},
        {journal_unsaved_text(0, SQLITE_CANTOPEN), "Order journal: updates not saved — unable to open database file"},
        {journal_saving_again_text(37677), "Order journal: saving again — 37,677 updates were not saved"},
        {journal_saving_again_text(1), "Order journal: saving again — 1 update was not saved"},
        {journal_saving_again_text(999), "Order journal: saving again — 999 updates were not saved"},
        {journal_updates_text(1000), "1,000 updates"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.want);
}

// The UI adds every word of every writer into one total for the run.
TEST(JournalFailureText, TheRunsTotalGrowsWithEveryWordAndOutlivesSavingAgain) {
    // The total adds each word's updates: 0, then 6, then 994 gives 1,000. A saving-again word
    // changes only the text and keeps the count, and the code follows the latest word.
    JournalUnsaved total;
    EXPECT_EQ(add_journal_failure(total, {SQLITE_CANTOPEN, 0}),
              "Order journal: updates not saved — unable to open database file");
    EXPECT_EQ(add_journal_failure(total, {SQLITE_CANTOPEN, 6}),
              "Order journal: 6 updates not saved — unable to open database file");
    EXPECT_EQ(add_journal_failure(total, {SQLITE_FULL, 994}), "Order journal: 1,000 updates not saved — database or disk is full");
    EXPECT_EQ(add_journal_failure(total, {SQLITE_FULL, 0, true}), "Order journal: saving again — 1,000 updates were not saved");
    EXPECT_EQ(add_journal_failure(total, {SQLITE_IOERR_FSYNC, 2}), "Order journal: 1,002 updates not saved — disk I/O error");
    EXPECT_EQ(total.updates, 1002u);
    EXPECT_EQ(total.code, SQLITE_IOERR_FSYNC);
}

// Drains every report already queued without waiting; `try_recv` yields an empty value once the
// channel is empty.
std::vector<JournalFailure> reports_in(Receiver<JournalFailure>& rx) {
    std::vector<JournalFailure> got;
    while (auto f = rx.try_recv().value) got.push_back(*f);
    return got;
}

std::size_t updates_in(const std::vector<JournalFailure>& reports) {
    std::size_t n = 0;
    for (const auto& r : reports) n += r.updates;
    return n;
}

// A full disk fails every batch: the losses add up and go out at most once
// per interval; what is left goes at the flush, and "saving again" once a
// row reaches the disk.
TEST(JournalFailureReporter, AddsUpLossesAndTellsThemAtMostOncePerInterval) {
    auto [tx, rx] = make_channel<JournalFailure>();
    // A one-hour interval: apart from the first word, nothing goes out during the test except at a
    // flush.
    JournalFailureReporter reporter(std::move(tx), std::chrono::hours(1));
    EXPECT_FALSE(reporter.untold());
    reporter.lost(SQLITE_FULL, 3);  // the first word goes at once
    // 5,000 held updates plus the 1 below give the 5,001 seen at the flush.
    for (int i = 0; i < 1000; ++i) reporter.lost(SQLITE_FULL, 5);
    reporter.lost(SQLITE_IOERR_WRITE, 1);
    auto told = reports_in(rx);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].updates, 3u);
    EXPECT_TRUE(reporter.untold());
    // The next report is not due until nearly the full hour has passed since the first word.
    EXPECT_GT(reporter.until_due(), std::chrono::minutes(59));

    reporter.flush();
    told = reports_in(rx);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].updates, 5001u);
    EXPECT_EQ(told[0].code, SQLITE_IOERR_WRITE) << "the latest kind";
    EXPECT_FALSE(told[0].saving_again);
    EXPECT_FALSE(reporter.untold());

    // Two writes after a loss still make only one saving-again word, with no updates.
    reporter.wrote();
    reporter.wrote();
    EXPECT_TRUE(reporter.untold());
    reporter.flush();
    told = reports_in(rx);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].saving_again);
    EXPECT_EQ(told[0].updates, 0u);
    reporter.wrote();
    EXPECT_FALSE(reporter.untold()) << "saving again is told once";
}

// The order of events within one interval decides what the flush sends. A loss followed by a write
// gives a loss word and then a saving-again word. A write followed by a new loss gives one loss
// word of 2 + 4 = 6 updates, with no saving-again word.
TEST(JournalFailureReporter, LossAndRecoveryWithinOneIntervalAreToldInTheirOrder) {
    const struct {
        const char* name;
        bool write_last;
        std::vector<bool> saving_again;  // of the words at the flush
    } cases[] = {
        {"lost, then written", true, {false, true}},
        {"written, then lost again", false, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = make_channel<JournalFailure>();
        JournalFailureReporter reporter(std::move(tx), std::chrono::hours(1));
        reporter.lost(SQLITE_FULL, 1);
        (void)reports_in(rx);
        reporter.lost(SQLITE_FULL, 2);
        reporter.wrote();
        if (!c.write_last) reporter.lost(SQLITE_FULL, 4);
        EXPECT_TRUE(reports_in(rx).empty()) << "nothing before the interval is over";
        reporter.flush();
        const auto told = reports_in(rx);
        std::vector<bool> saving_again;
        for (const auto& f : told) saving_again.push_back(f.saving_again);
        EXPECT_EQ(saving_again, c.saving_again);
        EXPECT_EQ(updates_in(told), c.write_last ? 2u : 6u);
    }
}

// With no interval every loss is told as it comes; a set-up failure is told
// though nothing was lost yet.
TEST(JournalFailureReporter, WithoutAnIntervalEveryLossIsToldAtOnce) {
    auto [tx, rx] = make_channel<JournalFailure>();
    // A zero interval sends each `lost` call immediately, including one with no updates, so
    // nothing is left untold.
    JournalFailureReporter reporter(std::move(tx), std::chrono::milliseconds(0));
    reporter.lost(SQLITE_CANTOPEN, 0);
    reporter.lost(SQLITE_CANTOPEN, 2);
    reporter.lost(SQLITE_CANTOPEN, 1);
    const auto told = reports_in(rx);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].updates, 0u);
    EXPECT_EQ(told[0].code, SQLITE_CANTOPEN);
    EXPECT_EQ(updates_in(told), 3u);
    EXPECT_FALSE(reporter.untold());
}

}  // namespace
}  // namespace velquor
