#pragma once
// Connects through ibkr_connect to a stand-in gateway with a paper book.

#include <atomic>
#include <memory>

#include "ibkr_fixture.hpp"
#include "velquor/ibkr/event_threads.hpp"
#include "velquor/ibkr/ibkr_connect.hpp"

namespace velquor::ibkr_test {

inline Config ibkr_config(const std::string& address, std::optional<std::string> account = std::nullopt) {
    Config c;
    c.broker.broker_type = BrokerType::ibkr;
    c.broker.gateway_address = address;
    c.broker.client_id = 7;
    c.account.id = std::move(account);
    return c;
}

// A gateway with a book of two paper accounts, connected and streaming.
struct Connected {
    explicit Connected(fake::TwsGateway::Options options = gateway_at(176), IbkrTimings t = quick_timings())
        : gw(std::move(options)), trading(gw), timings(t) {
        trading.add_holding({"DU111", 265598, "AAPL", 100, 150});
        trading.add_holding({"DU222", 8314, "IBM", -5, 120});
        trading.set_summary({{"DU111", "NetLiquidation", "100000", "USD"}, {"DU222", "NetLiquidation", "5", "USD"}});
        trading.set_pnl({"12.5", "-4", "2.5"});
    }
    // Leaves no thread behind for the next test.
    ~Connected() {
        if (broker) broker->disconnect();
        if (events) wait_closed(events->receiver());
        gw.stop();  // before the book its handlers use goes
    }
    // Connects and runs the stream start; false when the connect failed.
    bool connect(Config config) {
        auto r = ibkr_connect(config, timings, counter);
        EXPECT_TRUE(r) << (r ? "" : r.error().display());
        if (!r) return false;
        state = std::move(r->state);
        broker = std::dynamic_pointer_cast<IbkrBroker>(r->broker);
        auto started = r->start_stream->run();
        if (started.thread.joinable()) started.thread.detach();
        events.emplace(std::move(started.events));
        return true;
    }
    bool connect() { return connect(ibkr_config(gw.address())); }

    // The requests after the handshake's and the managed-accounts request.
    std::vector<Fields> client_requests_after_accounts() {
        std::vector<Fields> out;
        for (auto& f : gw.log())
            if (!f.empty() && f[0] != "API" && f[0] != "71" && f[0] != "17") out.push_back(f);
        return out;
    }

    fake::TwsGateway gw;
    fake::TwsTrading trading;
    IbkrTimings timings;
    std::atomic<std::uint32_t> counter{0};
    TradingState state;
    std::shared_ptr<IbkrBroker> broker;
    std::optional<Events> events;
};

}  // namespace velquor::ibkr_test
