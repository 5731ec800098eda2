/*
 * Reads the push socket for a fixed time and applies each text frame's events to the given trading
 * state. It reports whether the deadline, a Close frame or a read error ended the reading.
 */
#include "velquor/dxtrade/ws/push_drain.hpp"

#include <chrono>

#include "velquor/dxtrade/push/push_frame.hpp"
#include "velquor/dxtrade/ws/connect_ws.hpp"

namespace velquor {

DrainEnd drain_push_channel(net::WsClient& socket, TradingState& state, const DxTimings& timings,
                            std::vector<events::Orders>* orders_seen) {
    using Clock = std::chrono::steady_clock;
    // The timeout stays in place on return, so callers that need a different read timeout must set
    // it again.
    set_ws_read_timeout(socket, timings.drain_read_timeout);
    const auto end = Clock::now() + timings.drain;
    while (Clock::now() < end) {
        auto message = socket.read();
        if (!message) {
            if (message.error().timed_out()) continue;
            return DrainEnd::ReadError;
        }
        if (message->kind == net::WsMessageKind::Close) return DrainEnd::Closed;
        if (message->kind != net::WsMessageKind::Text) continue;
        for (PushEvent& event : parse_push_frame(message->payload).events)
            apply_push_event(state, std::move(event), orders_seen);
    }
    return DrainEnd::Deadline;
}

}  // namespace velquor
