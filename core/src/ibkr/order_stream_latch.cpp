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

bool OrderStreamLatch::wait_end(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, timeout, [this] { return stage_ != Stage::Running; });
}

}  // namespace velquor
