#include "journal/order_logger_thread.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

#include "journal/journal_transaction.hpp"
#include "velquor/background_thread.hpp"

namespace velquor {

OrderLoggerExit::OrderLoggerExit() : progress_(std::make_shared<JournalProgress>()) {}

bool OrderLoggerExit::wait_for(std::chrono::milliseconds timeout) const { return progress_->wait_settled_for(timeout); }

void OrderLoggerExit::mark_ended() const { progress_->mark_settled(); }

JournalProgress& OrderLoggerExit::progress() const { return *progress_; }

Expected<OrderLogger, std::string> start_order_logger(std::string path, JournalTimings timings) {
    auto [tx, rx] = make_channel<JournalMsg>();
    auto [failures_tx, failures_rx] = make_channel<JournalFailure>();
    JournalWriterSettings settings;
    settings.timings = timings;
    settings.failures.emplace(std::move(failures_tx));
    OrderLoggerExit exit;
    try {
        std::thread writer = start_background_thread(
            [rx = std::move(rx), path = std::move(path), settings = std::move(settings), exit]() mutable {
                order_logger_main(std::move(rx), std::move(path), &exit.progress(), std::move(settings));
                exit.mark_ended();
            });
        pthread_setname_np(writer.native_handle(), "order-logger");
        writer.detach();
    } catch (const std::system_error& e) {
        // The lambda and its receiver are gone with the failed start.
        return unexpected(std::string("Failed to spawn order-logger thread: ") + e.what());
    }
    return OrderLogger{std::move(tx), std::move(exit), std::move(failures_rx)};
}

namespace {

// Moves while the writer writes rows or the disk completes its calls.
std::uint64_t writing(const JournalProgress& progress) {
    return progress.rows_written.load() + progress.disk.writes.load();
}

const auto rows_queued = [](const JournalMsg& msg) { return journal_rows_of(msg); };

}  // namespace

std::size_t StoppedJournal::updates_left() const {
    // Read with no take in between: the writer counts a batch in hand as it
    // leaves the queue, under the queue's lock.
    const JournalProgress& progress = exit_.progress();
    return journal_.queued_sum(rows_queued, [&] { return std::size_t{progress.rows_in_hand.load()}; });
}

std::size_t StoppedJournal::updates_to_write() const {
    const JournalProgress& progress = exit_.progress();
    // In hand before in the transaction: a commit in between shows its rows
    // for a moment as still to write, never the other way.
    return journal_.queued_sum(rows_queued, [&] {
        const std::size_t in_hand = progress.rows_in_hand.load();
        const std::size_t in_transaction = progress.rows_in_transaction.load();
        return in_hand > in_transaction ? in_hand - in_transaction : 0;
    });
}

std::size_t StoppedJournal::wait(std::chrono::milliseconds stuck_after, std::chrono::milliseconds show_every,
                                 const std::function<void(const JournalSaveProgress&)>& show) const {
    using Clock = std::chrono::steady_clock;
    JournalProgress& progress = exit_.progress();
    const std::size_t updates = updates_left();
    const std::uint64_t bytes_before = progress.disk.bytes.load();
    const auto tell = [&] {
        if (!show) return;
        const std::size_t to_write = updates_to_write();
        show({updates, updates > to_write ? updates - to_write : 0, progress.disk.bytes.load() - bytes_before,
              progress.disk.call_under_way()});
    };
    // No row left, then a copy under way: the writer took every row before
    // that copy, and told what it lost before it.
    const auto only_copying = [&] { return updates_left() == 0 && progress.copying_log.load(); };
    std::uint64_t seen = writing(progress);
    auto quiet_since = Clock::now();
    for (;;) {
        if (only_copying()) return 0;
        tell();
        if (exit_.wait_for(std::min(show_every, stuck_after))) return 0;
        const std::uint64_t now_seen = writing(progress);
        // A call under way is the disk at work, however long it takes: one
        // sync may write out many megabytes of a page cache.
        if (now_seen != seen || progress.disk.call_under_way()) {
            seen = now_seen;
            quiet_since = Clock::now();
        } else if (Clock::now() - quiet_since >= stuck_after) {
            break;
        }
    }
    // Before the count: rows the writer commits from now on are either not
    // in it, or the writer tells that they reached the disk after all. With
    // no disk call under way, none of the rows counted is in a commit.
    progress.given_up = true;
    return updates_left();
}

std::optional<StoppedJournal> stop_order_logger(Sender<JournalMsg> journal, std::optional<OrderLoggerExit> exit) {
    // A failed send means the writer's receiver is gone: it has ended, and
    // the wait for it takes no time.
    (void)journal.send(JournalMsg{JournalMsg::Stop{}});
    if (!exit) return std::nullopt;
    return StoppedJournal(std::move(journal), std::move(*exit));
}

}  // namespace velquor
