#pragma once
// Starts the "order-logger" thread after a connect. The thread is detached;
// the exit handle only lets quitting give it a moment to write what was
// queued before its Stop.

#include <chrono>
#include <memory>
#include <string>

#include "journal/order_logger.hpp"
#include "velquor/expected.hpp"

namespace velquor {

// How long quitting waits for the writer after sending Stop.
inline constexpr std::chrono::milliseconds kJournalQuitWait{2000};

class OrderLoggerExit {
public:
    OrderLoggerExit();

    // True once the thread has ended (database closed), false at the timeout.
    bool wait_for(std::chrono::milliseconds timeout) const;
    void mark_ended() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct OrderLogger {
    Sender<JournalMsg> journal;
    OrderLoggerExit exit;
};

// Fails with "Failed to spawn order-logger thread: {}" when the system
// refuses to start the thread.
Expected<OrderLogger, std::string> start_order_logger(std::string path);

}  // namespace velquor
