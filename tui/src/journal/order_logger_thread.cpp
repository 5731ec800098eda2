#include "journal/order_logger_thread.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

namespace velquor {

struct OrderLoggerExit::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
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

Expected<OrderLogger, std::string> start_order_logger(std::string path) {
    auto [tx, rx] = make_channel<JournalMsg>();
    OrderLoggerExit exit;
    try {
        std::thread writer([rx = std::move(rx), path = std::move(path), exit]() mutable {
            order_logger_main(std::move(rx), std::move(path));
            exit.mark_ended();
        });
        pthread_setname_np(writer.native_handle(), "order-logger");
        writer.detach();
    } catch (const std::system_error& e) {
        // The lambda and its receiver are gone with the failed start.
        return unexpected(std::string("Failed to spawn order-logger thread: ") + e.what());
    }
    return OrderLogger{std::move(tx), std::move(exit)};
}

}  // namespace velquor
