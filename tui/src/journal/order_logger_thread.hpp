#pragma once
// Starts the "order-logger" thread after a connect, and stops it again. The
// thread is detached; the exit handle lets quitting and disconnecting wait
// for it to write what was queued before its Stop.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "journal/order_logger.hpp"
#include "velquor/expected.hpp"

namespace velquor {

// How long quitting or disconnecting waits for a writer that writes nothing
// after sending Stop: no row, and nothing to the disk. A writer that keeps
// writing, its commit and checkpoint included, is waited for to the end.
inline constexpr std::chrono::milliseconds kJournalSaveWait{10000};

class OrderLoggerExit {
public:
    OrderLoggerExit();

    // True once the thread has ended (database closed), false at the timeout.
    bool wait_for(std::chrono::milliseconds timeout) const;
    void mark_ended() const;
    // What the thread is doing now, for a count of what it has left.
    JournalProgress& progress() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct OrderLogger {
    Sender<JournalMsg> journal;
    OrderLoggerExit exit;
    // What the writer could not save, for the status line.
    std::optional<Receiver<JournalFailure>> failures = std::nullopt;
};

// Fails with "Failed to spawn order-logger thread: {}" when the system
// refuses to start the thread.
Expected<OrderLogger, std::string> start_order_logger(std::string path, JournalTimings timings = {});

// How far a stopped writer has come with what was queued before its Stop.
struct JournalSaveProgress {
    std::size_t updates = 0;       // queued or in hand when the wait began
    std::size_t updates_done = 0;  // of those, written into a transaction, committed or given up
    std::uint64_t bytes_written = 0;  // to orders.db and its log since the wait began
};

// A writer that was sent Stop and may still be writing the batches queued
// before it.
class StoppedJournal {
public:
    StoppedJournal(Sender<JournalMsg> journal, OrderLoggerExit exit)
        : journal_(std::move(journal)), exit_(std::move(exit)) {}

    // Waits for the thread to end for as long as it writes: rows, or its
    // commit and checkpoint to the disk. Gives up once it has written
    // nothing for `stuck_after` (held by another program's lock, say).
    // `show`, when given, hears how far it has come at the start and every
    // `show_every`. Returns the updates it had not saved when given up on,
    // those still queued and those in hand: 0 once it has ended.
    std::size_t wait(std::chrono::milliseconds stuck_after,
                     std::chrono::milliseconds show_every = std::chrono::milliseconds(250),
                     const std::function<void(const JournalSaveProgress&)>& show = {}) const;
    bool ended() const { return exit_.wait_for(std::chrono::milliseconds(0)); }

private:
    std::size_t updates_left() const;
    std::size_t updates_to_write() const;

    Sender<JournalMsg> journal_;  // held only to count what is still queued
    OrderLoggerExit exit_;
};

// Sends Stop; returns the writer to wait for, one that has ended already
// included (its wait takes no time), unless it cannot be watched.
std::optional<StoppedJournal> stop_order_logger(Sender<JournalMsg> journal, std::optional<OrderLoggerExit> exit);

}  // namespace velquor
