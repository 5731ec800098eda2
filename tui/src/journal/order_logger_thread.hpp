#pragma once
// Starts the "order-logger" thread after a connect, and stops it again. The
// thread is detached; the exit handle lets quitting and disconnecting wait
// for it to write what was queued before its Stop.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "journal/order_logger.hpp"
#include "velquor/expected.hpp"

namespace velquor {

// How long quitting or disconnecting waits for a writer that writes nothing
// after sending Stop. A writer that keeps writing is waited for to the end.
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

// A writer that was sent Stop and may still be writing the batches queued
// before it.
class StoppedJournal {
public:
    StoppedJournal(Sender<JournalMsg> journal, OrderLoggerExit exit)
        : journal_(std::move(journal)), exit_(std::move(exit)) {}

    // Waits for the thread to end for as long as it writes rows, giving up
    // after a stretch of `stuck_after` in which it wrote none (held by
    // another program's lock, say). Returns the number of batches it has not
    // finished by then: 0 once it has ended.
    std::size_t wait(std::chrono::milliseconds stuck_after) const;
    bool ended() const { return exit_.wait_for(std::chrono::milliseconds(0)); }

private:
    Sender<JournalMsg> journal_;  // held only to count what is still queued
    OrderLoggerExit exit_;
};

// Sends Stop; returns the writer to wait for, one that has ended already
// included (its wait takes no time), unless it cannot be watched.
std::optional<StoppedJournal> stop_order_logger(Sender<JournalMsg> journal, std::optional<OrderLoggerExit> exit);

}  // namespace velquor
