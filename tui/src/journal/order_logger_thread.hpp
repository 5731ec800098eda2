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
// after sending Stop: no row, nothing to the disk, and no disk call under
// way. A writer that keeps writing, or whose disk is busy with a call, is
// waited for until every row queued before the Stop is committed.
inline constexpr std::chrono::milliseconds kJournalSaveWait{10000};

class OrderLoggerExit {
public:
    OrderLoggerExit();

    // True once every row the writer took before its Stop is committed, or
    // given up and told (it may still be copying its log into the file and
    // closing it), or the thread has ended; false at the timeout.
    bool wait_for(std::chrono::milliseconds timeout) const;
    // The thread has ended: nothing of it is left to wait for.
    void mark_ended() const;
    // What the thread is doing now, for a count of what it has left.
    JournalProgress& progress() const;

private:
    std::shared_ptr<JournalProgress> progress_;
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
    std::optional<DiskCallUnderWay> disk_call = std::nullopt;  // the write or sync the disk is busy with
};

// A writer that was sent Stop and may still be writing the batches queued
// before it.
class StoppedJournal {
public:
    StoppedJournal(Sender<JournalMsg> journal, OrderLoggerExit exit)
        : journal_(std::move(journal)), exit_(std::move(exit)) {}

    // Waits until every row queued before the Stop is committed (or given
    // up and told), for as long as the writer writes: rows, or its commit to
    // the disk, however long one disk call takes. It does not wait for a
    // copy of the log into the file, whether after those rows or under way
    // when the wait began with every row already past the queue. Gives up
    // once the writer has written nothing, with no disk call under way, for
    // `stuck_after` (held by another program's lock, say). `show`, when
    // given, hears how far it has come at the start and every `show_every`.
    // Returns the updates not committed when given up on, those still
    // queued and those in hand: 0 once all are settled.
    std::size_t wait(std::chrono::milliseconds stuck_after,
                     std::chrono::milliseconds show_every = std::chrono::milliseconds(250),
                     const std::function<void(const JournalSaveProgress&)>& show = {}) const;
    // Nothing is left to wait for.
    bool settled() const { return exit_.wait_for(std::chrono::milliseconds(0)); }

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
