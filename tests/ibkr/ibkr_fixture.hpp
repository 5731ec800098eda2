#pragma once
// A stand-in gateway with a paper book behind it, a client connected to it,
// short timings, and helpers to read events and standard-error lines.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/tws_gateway.hpp"
#include "fakes/tws_trading.hpp"
#include "velquor/channel.hpp"
#include "velquor/ibkr/ibkr_broker.hpp"
#include "velquor/ibkr/ibkr_timings.hpp"
#include "velquor/model/broker_event.hpp"

namespace velquor::ibkr_test {

using namespace std::chrono_literals;
using fake::Fields;

// The server version of a recent gateway.
inline constexpr int kSv = 176;

// An open order the gateway's book can hold.
inline fake::FakeOpenOrder order(int id, std::string account = "DU111", std::string status = "Submitted") {
    fake::FakeOpenOrder o;
    o.order_id = id;
    o.account = std::move(account);
    o.status = std::move(status);
    return o;
}

// Short steps; the waits only bound a test gone wrong, with room for a
// loaded machine, and a test of one of them shortens it.
inline IbkrTimings quick_timings() {
    IbkrTimings t;
    t.client.connect_timeout = 20s;
    t.client.handshake_timeout = 20s;
    t.client.request_timeout = 20s;
    t.client.write_timeout = 20s;
    t.reply_timeout = 20s;
    t.list_timeout = 20s;
    t.poll_step = 20ms;
    t.poll_steps = 5;
    t.order_stream_idle = 5ms;
    t.cancel_timeout = 20s;
    return t;
}

inline fake::TwsGateway::Options gateway_at(int server_version, std::string accounts = "DU111,DU222") {
    fake::TwsGateway::Options o;
    o.server_version = server_version;
    o.accounts = std::move(accounts);
    o.next_valid_id = 1;
    return o;
}

// A gateway, its book and one connected client.
struct GatewaySession {
    explicit GatewaySession(fake::TwsGateway::Options options = gateway_at(176), IbkrTimings t = quick_timings())
        : gw(std::move(options)), trading(gw), timings(t) {
        auto c = tws::TwsClient::connect(gw.address(), 7, timings.client);
        EXPECT_TRUE(c) << (c ? "" : c.error().message);
        if (c) client = *c;
    }
    ~GatewaySession() { gw.stop(); }  // before the book its handlers use goes
    std::shared_ptr<IbkrBroker> broker(std::string account = "DU111") {
        return std::make_shared<IbkrBroker>(client, std::move(account), timings);
    }

    fake::TwsGateway gw;
    fake::TwsTrading trading;
    IbkrTimings timings;
    std::shared_ptr<tws::TwsClient> client;
};

// A gateway that keeps sending one message every `every` while it lives
// (at most `cap`), the way TWS streams order statuses and position changes.
class Pulse {
public:
    Pulse(fake::TwsGateway& gw, Fields message, std::chrono::milliseconds every, std::chrono::milliseconds cap = 15s)
        : thread_([this, &gw, message = std::move(message), every, cap] {
              const auto until = std::chrono::steady_clock::now() + cap;
              std::unique_lock lock(mutex_);
              while (!stop_ && std::chrono::steady_clock::now() < until) {
                  gw.send(message);
                  changed_.wait_for(lock, every, [&] { return stop_; });
              }
          }) {}
    ~Pulse() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::thread thread_;  // last: it uses the members above
};

// The next event, waiting at most `timeout`; nothing when none came or the
// channel closed.
inline std::optional<BrokerEvent> next_event(Receiver<BrokerEvent>& rx, std::chrono::milliseconds timeout = 60s) {
    auto r = rx.recv_for(timeout);
    return std::move(r.value);
}

// The events of a channel as they come, so a test can wait for one kind
// while the others keep their turn.
class Events {
public:
    explicit Events(Receiver<BrokerEvent> rx) : rx_(std::move(rx)) {}

    // The earliest unread event of kind T, waiting at most `timeout`.
    template <class T>
    std::optional<T> next(std::chrono::milliseconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (std::size_t i = 0;; ++i) {
            if (i == kept_.size()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left <= 0ms) return std::nullopt;
                auto e = next_event(rx_, left);
                if (!e) return std::nullopt;
                kept_.push_back(std::move(*e));
            }
            if (auto* v = std::get_if<T>(&kept_[i])) {
                T out = std::move(*v);
                kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
                return out;
            }
        }
    }
    // Every event so far, read or not, by kind index.
    std::size_t count_of(std::size_t index) {
        drain();
        std::size_t n = 0;
        for (const auto& e : kept_) n += e.index() == index;
        return n;
    }
    void drain() {
        for (;;) {
            auto r = rx_.try_recv();
            if (r.status != RecvStatus::Value) return;
            kept_.push_back(std::move(*r.value));
        }
    }
    Receiver<BrokerEvent>& receiver() { return rx_; }

private:
    Receiver<BrokerEvent> rx_;
    std::vector<BrokerEvent> kept_;
};

// Waits until every sender of the channel is gone; false after `timeout`.
inline bool wait_closed(Receiver<BrokerEvent>& rx, std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto r = rx.recv_for(50ms);
        if (r.status == RecvStatus::Disconnected) return true;
    }
    return false;
}

// Standard error of this process while it lives, as lines.
class StderrLines {
public:
    StderrLines() { ::testing::internal::CaptureStderr(); }
    ~StderrLines() {
        if (!taken_) ::testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> take() {
        taken_ = true;
        std::string all = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < all.size()) {
            auto end = all.find('\n', start);
            if (end == std::string::npos) end = all.size();
            lines.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

private:
    bool taken_ = false;
};

inline std::size_t count_lines(const std::vector<std::string>& lines, const std::string& line) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l == line;
    return n;
}

inline std::size_t count_prefixed(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace velquor::ibkr_test
