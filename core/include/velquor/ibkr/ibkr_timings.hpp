#pragma once
// Every wait of the Interactive Brokers back-end, in one record so tests run
// the real code with short times.

#include <chrono>

#include "velquor/ibkr/tws/client.hpp"

namespace velquor {

struct IbkrTimings {
    tws::Timings client;                                // connect, handshake, requests, writes
    std::chrono::milliseconds reply_timeout{10000};     // longest wait for the next account-summary row or search answer
    std::chrono::milliseconds list_timeout{10000};      // a whole positions or open-orders list, from its request
    std::chrono::milliseconds poll_step{1000};          // the position poller looks at the flag this often
    int poll_steps = 10;                                // steps between two position fetches
    std::chrono::milliseconds order_stream_idle{100};   // sleep of an idle order-stream turn
    std::chrono::milliseconds cancel_timeout{10000};    // a cancel not confirmed by then is reported
};

}  // namespace velquor
