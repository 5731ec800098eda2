#include "journal/journal_transaction.hpp"

#include <atomic>
#include <utility>
#include <variant>

#include "journal/order_row.hpp"

namespace velquor {
namespace {

// The disk refused the write: every later row of the transaction would fail
// the same way, and SQLite may have rolled it back already.
bool disk_refused(int code) {
    const int kind = code & 0xff;
    return kind == SQLITE_FULL || kind == SQLITE_IOERR;
}

}  // namespace

std::size_t journal_rows_of(const std::vector<JournalMsg::Batch>& batches) {
    std::size_t rows = 0;
    for (const auto& batch : batches) rows += batch.orders.size();
    return rows;
}

std::size_t journal_rows_of(const JournalMsg& msg) {
    const auto* batch = std::get_if<JournalMsg::Batch>(&msg.body);
    return batch ? batch->orders.size() : 0;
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

void JournalTransaction::settle(std::size_t rows) {
    if (progress_) progress_->rows_in_hand -= rows;
}

bool JournalTransaction::give_up(int code, const std::vector<JournalMsg::Batch>& batches) {
    roll_back();
    if (progress_) progress_->rows_in_transaction = 0;
    if (is_lock_conflict(code)) return false;
    // Not written again: on a full disk that would cost every batch again
    // for each one that fails. The next batches to come try the disk anew.
    settle(journal_rows_of(batches));
    reporter_.lost(code, journal_rows_of(batches));
    return true;
}

bool JournalTransaction::write(std::vector<JournalMsg::Batch>& batches) {
    if (journal_rows_of(batches) == 0) return true;
    if (auto prepared = prepare(); !prepared) return give_up(prepared.error().code, batches);
    // BEGIN IMMEDIATE takes the write lock at once, so the busy time-out
    // covers the whole wait for another writer.
    if (auto begun = db_.exec_batch("BEGIN IMMEDIATE"); !begun) return give_up(begun.error().code, batches);

    std::size_t written = 0;
    bool cut = false;
    for (JournalMsg::Batch& batch : batches) {
        if (batch.orders.empty()) continue;
        if (auto opened = statements_->savepoint.run(); !opened) return give_up(opened.error().code, batches);
        std::size_t rows = 0;
        SqliteResult<void> row_result;
        while (rows < batch.orders.size() &&
               (row_result = write_order_row(statements_->row, batch.account_id, batch.orders[rows]))) {
            ++rows;
            if (progress_) {
                progress_->rows_written.fetch_add(1, std::memory_order_relaxed);
                ++progress_->rows_in_transaction;
            }
        }
        statements_->row.clear_bindings();
        if (!row_result) {
            const int code = row_result.error().code;
            if (is_lock_conflict(code) || disk_refused(code) || sqlite3_get_autocommit(db_.handle()))
                return give_up(code, batches);
            // The rows before it are kept; it and the rest of its batch are given up.
            settle(batch.orders.size() - rows);
            reporter_.lost(code, batch.orders.size() - rows);
            cut = true;
            batch.orders.erase(batch.orders.begin() + static_cast<std::ptrdiff_t>(rows), batch.orders.end());
        }
        if (auto released = statements_->release.run(); !released) return give_up(released.error().code, batches);
        written += rows;
    }
    if (auto committed = db_.exec_batch("COMMIT"); !committed) return give_up(committed.error().code, batches);
    if (progress_) {
        progress_->rows_in_transaction = 0;
        settle(written);
        // Looked at once these rows are out of hand: a wait that gives up
        // from now on does not count them, and one that gave up before
        // said they were not saved.
        if (progress_->given_up.exchange(false)) reporter_.given_up_on();
    }
    // Saving again is news only from a transaction that lost nothing.
    if (written > 0 && !cut) reporter_.wrote();
    return true;
}

}  // namespace velquor
