#pragma once
// Whether the order stream thread still runs, for disconnect to wait on: the
// updates that thread hands over at shutdown must be on the event channel
// before the screen takes in what is left there.

#include <condition_variable>
#include <mutex>

namespace velquor {

class OrderStreamLatch {
public:
    // The stream is about to start; only the first call counts.
    void start();
    // The stream has ended, or will never run.
    void end();
    // Waits for a started stream to end; returns at once when it has ended
    // or never started.
    void wait_end();

private:
    enum class Stage { NotStarted, Running, Ended };
    std::mutex mutex_;
    std::condition_variable ended_;
    Stage stage_ = Stage::NotStarted;
};

}  // namespace velquor
