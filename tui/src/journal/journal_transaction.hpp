#pragma once
// Writes the batches the writer took off its channel in one transaction, each
// batch under a savepoint of its own: one disk sync for all of them, while a
// failing row still ends only its own batch.

#include <cstddef>
#include <optional>
#include <vector>

#include "journal/journal_failure.hpp"
#include "journal/order_logger.hpp"
#include "journal/sqlite.hpp"

namespace velquor {

class JournalTransaction {
public:
    JournalTransaction(SqliteConnection& db, JournalFailureReporter& reporter) : db_(db), reporter_(reporter) {}

    // True once every batch is written or given up, in order. False when
    // another connection's lock held the write up: nothing is given up for
    // that, and the next call (the same batches, more may be appended) goes
    // on where this one left off.
    bool write(const std::vector<JournalMsg::Batch>& batches);

private:
    enum class Attempt { Done, Busy, Undone };
    struct Statements {
        SqliteStatement row;  // the journal's one row statement
        SqliteStatement savepoint;
        SqliteStatement release;
    };

    // `rows_left[i]`: the rows of batch i still to be written; a failed row
    // cuts its batch there for every later attempt.
    Attempt attempt(const std::vector<JournalMsg::Batch>& batches, std::vector<std::size_t>& rows_left);
    // Everything of this attempt is given up (or waits, for a lock).
    Attempt abandon(int code, std::size_t rows);
    SqliteResult<void> prepare();
    void roll_back();

    SqliteConnection& db_;
    JournalFailureReporter& reporter_;
    std::optional<Statements> statements_;  // finalized before the connection closes
    std::vector<std::size_t> rows_left_;    // of the batches being written
};

}  // namespace velquor
