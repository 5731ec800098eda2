#include "journal/order_logger_thread.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

#include "velquor/background_thread.hpp"

namespace velquor {

struct OrderLoggerExit::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    JournalProgress progress;
};

OrderLoggerExit::OrderLoggerExit() : state_(std::make_shared<State>()) {}

bool OrderLoggerExit::wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, timeout, [&] { return state_->ended; });
}

void OrderLoggerExit::mark_ended() const {
    {
        std::lock_guard lock(state_->mutex);
        state_->ended = true;
    }
    state_->cv.notify_all();
}

JournalProgress& OrderLoggerExit::progress() const { return state_->progress; }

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

std::size_t StoppedJournal::wait(std::chrono::milliseconds stuck_after) const {
    const std::atomic<std::uint64_t>& rows = exit_.progress().rows_written;
    std::uint64_t seen = rows.load();
    // The end wakes the wait at once; a stretch with rows written starts
    // another.
    for (;;) {
        if (exit_.wait_for(stuck_after)) return 0;
        const std::uint64_t written = rows.load();
        if (written == seen) break;
        seen = written;
    }
    // Nothing is sent after the Stop, so while anything is queued the Stop
    // is its last entry.
    const std::size_t queued = journal_.queued();
    const std::size_t batches = queued > 0 ? queued - 1 : 0;
    return batches + exit_.progress().batches_in_hand.load();
}

std::optional<StoppedJournal> stop_order_logger(Sender<JournalMsg> journal, std::optional<OrderLoggerExit> exit) {
    // A failed send means the writer's receiver is gone: it has ended, and
    // the wait for it takes no time.
    (void)journal.send(JournalMsg{JournalMsg::Stop{}});
    if (!exit) return std::nullopt;
    return StoppedJournal(std::move(journal), std::move(*exit));
}

}  // namespace velquor
