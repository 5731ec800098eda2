#include "journal/journal_transaction.hpp"

#include <numeric>
#include <utility>

#include "journal/order_row.hpp"

namespace velquor {

bool JournalTransaction::write(const std::vector<JournalMsg::Batch>& batches) {
    while (rows_left_.size() < batches.size()) rows_left_.push_back(batches[rows_left_.size()].orders.size());
    for (;;) {
        switch (attempt(batches, rows_left_)) {
            case Attempt::Done:
                rows_left_.clear();
                return true;
            case Attempt::Undone:
                // Each undone attempt cut a batch shorter, so this ends.
                continue;
            case Attempt::Busy:
                return false;
        }
    }
}

SqliteResult<void> JournalTransaction::prepare() {
    if (statements_) return {};
    auto row = db_.prepare(kOrderRowSql, SQLITE_PREPARE_PERSISTENT);
    if (!row) return unexpected(std::move(row).error());
    auto savepoint = db_.prepare("SAVEPOINT journal_batch", SQLITE_PREPARE_PERSISTENT);
    if (!savepoint) return unexpected(std::move(savepoint).error());
    auto release = db_.prepare("RELEASE journal_batch", SQLITE_PREPARE_PERSISTENT);
    if (!release) return unexpected(std::move(release).error());
    statements_.emplace(Statements{std::move(*row), std::move(*savepoint), std::move(*release)});
    return {};
}

// A full disk, an I/O error or a lock may already have rolled the whole
// transaction back; then there is nothing left to roll back.
void JournalTransaction::roll_back() {
    if (!sqlite3_get_autocommit(db_.handle())) (void)db_.exec_batch("ROLLBACK");
}

JournalTransaction::Attempt JournalTransaction::abandon(int code, std::size_t rows) {
    roll_back();
    if (is_lock_conflict(code)) return Attempt::Busy;
    reporter_.failed(code, rows);
    return Attempt::Done;
}

JournalTransaction::Attempt JournalTransaction::attempt(const std::vector<JournalMsg::Batch>& batches,
                                                        std::vector<std::size_t>& rows_left) {
    const auto pending = [&] { return std::accumulate(rows_left.begin(), rows_left.end(), std::size_t{0}); };
    if (pending() == 0) return Attempt::Done;
    if (auto prepared = prepare(); !prepared) return abandon(prepared.error().code, pending());
    // BEGIN IMMEDIATE takes the write lock at once, so the busy time-out
    // covers the whole wait for another writer.
    if (auto begun = db_.exec_batch("BEGIN IMMEDIATE"); !begun) return abandon(begun.error().code, pending());

    std::size_t written = 0;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        if (rows_left[i] == 0) continue;
        const JournalMsg::Batch& batch = batches[i];
        if (auto opened = statements_->savepoint.run(); !opened) return abandon(opened.error().code, pending());
        std::size_t rows = 0;
        SqliteResult<void> row_result;
        while (rows < rows_left[i] && (row_result = write_order_row(statements_->row, batch.account_id, batch.orders[rows])))
            ++rows;
        statements_->row.clear_bindings();
        if (!row_result) {
            const int code = row_result.error().code;
            if (is_lock_conflict(code)) return abandon(code, pending());
            // The rows before it are kept; it and the rest of its batch are given up.
            reporter_.failed(code, rows_left[i] - rows);
            rows_left[i] = rows;
            // The whole transaction went with it: the other batches go again.
            if (sqlite3_get_autocommit(db_.handle())) return Attempt::Undone;
        }
        if (auto released = statements_->release.run(); !released) return abandon(released.error().code, pending());
        written += rows;
    }
    if (auto committed = db_.exec_batch("COMMIT"); !committed) return abandon(committed.error().code, written);
    if (written > 0) reporter_.wrote();
    return Attempt::Done;
}

}  // namespace velquor
