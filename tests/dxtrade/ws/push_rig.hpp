#pragma once
// The stand-in DXtrade server with its push channel, and short timings, for
// the push channel's tests.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/dxtrade_push.hpp"
#include "fakes/dxtrade_server.hpp"
#include "velquor/channel.hpp"
#include "velquor/dxtrade/ws/dx_timings.hpp"
#include "velquor/model/broker_event.hpp"

namespace velquor::testing {

using namespace std::chrono_literals;

// Waits that must not run out in a passing test are long; the ones a test
// waits out on purpose are short.
inline DxTimings short_timings() {
    DxTimings t;
    t.ws.handshake_timeout = 20s;
    t.ws.write_timeout = 20s;
    t.sync_first_phase = 300ms;
    t.sync_after_accounts = 300ms;
    t.hold_read_timeout = 200ms;
    t.after_switch = 50ms;
    t.drain = 200ms;
    t.drain_read_timeout = 50ms;
    t.after_settings_message = 20ms;
    t.reader_read_timeout = 100ms;
    t.keepalive_every = 300ms;
    t.refresh_every = 600ms;
    t.first_refresh = 400ms;
    t.refresh_request_timeout = 5000ms;
    return t;
}

inline constexpr auto kLongWait = std::chrono::seconds(60);

struct PushServer {
    fake::DxTradeServer server;
    fake::PushChannel push{server};

    std::string base_url() const { return server.base_url(); }
};

// The next event that is not a Tick, or nothing after `timeout`.
inline std::optional<BrokerEvent> next_event(Receiver<BrokerEvent>& events, std::chrono::milliseconds timeout = kLongWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return std::nullopt;
        auto got = events.recv_for(left);
        if (got.status != RecvStatus::Value) return std::nullopt;
        if (!std::holds_alternative<events::Tick>(*got.value)) return std::move(got.value);
    }
}

// True once every sender of the channel is gone; events still queued are dropped.
inline bool wait_closed(Receiver<BrokerEvent>& events, std::chrono::milliseconds timeout = kLongWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        if (events.recv_for(left).status == RecvStatus::Disconnected) return true;
    }
}

}  // namespace velquor::testing
