#pragma once
// Writes the batches the writer took off its channel in one transaction, each
// batch under a savepoint of its own: one disk sync for all of them, while a
// failing row still ends only its own batch. A failure that takes the whole
// transaction with it (a full disk, an I/O error) gives up every batch of it:
// nothing is written twice, so the work stays in step with the rows however
// often the disk fails.

#include <optional>
#include <vector>

#include "journal/journal_failure.hpp"
#include "journal/order_logger.hpp"
#include "journal/sqlite.hpp"

namespace velquor {

class JournalTransaction {
public:
    // `progress`, when given, counts every row written, and takes the rows
    // committed or given up out of its rows in hand, each before the
    // reporter hears of them.
    JournalTransaction(SqliteConnection& db, JournalFailureReporter& reporter, JournalProgress* progress = nullptr)
        : db_(db), reporter_(reporter), progress_(progress) {}

    // True once every batch is written or given up, in order; each row given
    // up is told to the reporter. False when another connection's lock held
    // the write up: nothing is given up for that, and the next call (the same
    // batches, more may be appended) goes again. A batch cut at a failed row
    // keeps only the rows before it, so that its lost rows are told once.
    bool write(std::vector<JournalMsg::Batch>& batches);

private:
    struct Statements {
        SqliteStatement row;  // the journal's one row statement
        SqliteStatement savepoint;
        SqliteStatement release;
    };

    // Rolls back; false for a lock (the batches wait), else every row still
    // in `batches` is given up and true.
    bool give_up(int code, const std::vector<JournalMsg::Batch>& batches);
    void settle(std::size_t rows);
    SqliteResult<void> prepare();
    void roll_back();

    SqliteConnection& db_;
    JournalFailureReporter& reporter_;
    JournalProgress* progress_;
    std::optional<Statements> statements_;  // finalized before the connection closes
};

// The order rows the batches hold.
std::size_t journal_rows_of(const std::vector<JournalMsg::Batch>& batches);
// The order rows a message holds: a batch's, none for Stop.
std::size_t journal_rows_of(const JournalMsg& msg);

}  // namespace velquor
