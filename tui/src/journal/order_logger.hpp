#pragma once
// The journal channel and the "order-logger" thread body that writes every
// batch it receives into orders.db. The journal never reports anything: its
// failures end the thread or drop a batch, silently.

#include <atomic>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "journal/sqlite.hpp"
#include "velquor/channel.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

struct JournalMsg {
    struct Batch {
        std::string account_id;  // may be empty
        std::vector<Order> orders;
    };
    struct Stop {};

    std::variant<Batch, Stop> body;
};

inline constexpr int kJournalBusyTimeoutMs = 5000;

// What the writer is doing, for a caller that waits on it.
struct JournalProgress {
    std::atomic<bool> writing{false};  // a batch taken off the channel is being written
};

// Sends one batch of copies without waiting; an empty list sends nothing, and a
// batch whose writer is gone is dropped.
void journal_orders(const Sender<JournalMsg>& journal, std::string_view account_id, const std::vector<Order>& orders);
// The same, taking the orders instead of copying them.
void journal_orders(const Sender<JournalMsg>& journal, std::string_view account_id, std::vector<Order>&& orders);

// Sets up the database at `path`, then writes batches until Stop or until
// every sender is gone, each batch in one transaction. Fails only when the
// set-up fails.
SqliteResult<void> run_order_logger(Receiver<JournalMsg> journal, const std::string& path);
SqliteResult<void> run_order_logger(Receiver<JournalMsg> journal, const std::string& path, JournalProgress& progress);

// The thread body: run_order_logger with its result discarded, and with
// `progress` kept up to date when given.
void order_logger_main(Receiver<JournalMsg> journal, std::string path, JournalProgress* progress = nullptr);

}  // namespace velquor
