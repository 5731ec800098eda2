/*
 * Latches a stream's lifecycle under one mutex: start moves NotStarted to Running, end forces
 * Ended and wakes waiters, and wait_end blocks only while Running, so it returns at once if start
 * never ran.
 */
#include "velquor/ibkr/order_stream_latch.hpp"

namespace velquor {

void OrderStreamLatch::start() {
    std::lock_guard lock(mutex_);
    if (stage_ == Stage::NotStarted) stage_ = Stage::Running;
}

void OrderStreamLatch::end() {
    {
        std::lock_guard lock(mutex_);
        stage_ = Stage::Ended;
    }
    ended_.notify_all();
}

void OrderStreamLatch::wait_end() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return stage_ != Stage::Running; });
}

}  // namespace velquor
