// What the keys that trade check before they send: an open outcome of an
// order against a real DXtrade broker on a stand-in server, and the account
// the requests would name against the one the screen shows.
#include "keys/trading_checks.hpp"

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/session.hpp"
#include "dxtrade/broker_fixture.hpp"
#include "dxtrade/ws/push_rig.hpp"
#include "fakes/dxtrade_trading.hpp"
#include "keys_harness.hpp"
#include "velquor/dxtrade/dx_connect.hpp"

namespace velquor {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

TEST(TradingChecks, AnOrderAnswerThatBreaksOffReachesTheStatusAsAnOpenOutcome) {
    struct Case {
        const char* name;
        bool form;  // the order form's Enter, else the limit-buy hotkey
        std::string expected;
    };
    const Case cases[] = {
        {"hotkey", false, "Buy AAPL ×1: no readable answer — the order may have been placed; check the orders table"},
        {"order form", true, "Buy AAPL ×3: no readable answer — the order may have been placed; check the orders table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::BrokerFixture f;
        f.server.on("POST", "/api/prospectiveMetrics/orders/single",
                    [](const fake::RecordedRequest&) { return fake::Reply{200, {}, "{}"}; });
        f.server.on("POST", "/api/orders/single", [](const fake::RecordedRequest&) {
            fake::Reply r;
            r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"orderId\"";
            return r;
        });
        Harness h;
        h.app.broker = f.broker();
        h.app.broker_name = "dxtrade";
        h.app.state.current_account = account("ACC-1", true);  // the fixture's account
        h.add_quote(quote("AAPL", 99.5, 100.5));
        h.app.active_symbol = "AAPL";
        h.app.config.hotkeys = {{"Shift+!", "limit_buy", std::nullopt, std::nullopt}};
        testing::StderrCapture err;
        if (c.form) {
            h.press(ch('b'));
            h.type(U"3");
            h.press(named(Key::Enter));
            EXPECT_EQ(h.app.order_form.message, c.expected);
        } else {
            h.press(ch('!'));
            EXPECT_EQ(h.app.status, c.expected);
        }
        err.finish();
        EXPECT_EQ(f.server.requests("/api/orders/single").size(), 1u);
    }
}

// Presses each trading key, then "r": none sends anything, each says why.
void expect_every_key_refused(Harness& h, const std::function<Calls()>& calls, const std::string& orders_text,
                              const std::string& refresh_text) {
    for (const auto& k : trading_keys()) {
        SCOPED_TRACE(k.name);
        h.app.focus_orders = k.orders;
        h.app.orders_table.select(0);
        h.app.positions_table.select(0);
        update_turn(h.app);  // the highlighted row's symbol becomes the active one
        h.app.status.clear();
        const auto before = trading_calls(calls()).size();
        for (const auto& key : k.keys) h.press(key);
        EXPECT_EQ(trading_calls(calls()).size(), before);
        EXPECT_EQ(h.app.status, orders_text);
        if (k.keys.size() > 1) {
            EXPECT_EQ(h.app.order_form.message, orders_text) << "the form's own line says it too";
        }
        EXPECT_EQ(h.app.mode, UiMode::Main);
    }
    h.app.focus_orders = false;
    const auto before = trading_calls(calls()).size();
    h.press(ch('r'));
    EXPECT_EQ(trading_calls(calls()).size(), before);
    EXPECT_EQ(h.app.status, refresh_text);
}

// The broker's requests name one account while the screen shows another (or
// none): on either back-end no key trades or refreshes until they agree.
TEST(TradingChecks, NothingGoesOutForAnAccountTheScreenDoesNotShow) {
    struct Case {
        const char* name;
        std::optional<std::string> named;  // the broker's account
        std::optional<std::string> shown;  // the screen's
        std::string orders_text;           // "" when the keys trade
        std::string refresh_text;
    };
    const Case cases[] = {
        {"another account", "D-PAPER-1", "D-LIVE-2",
         "Orders would go to D-PAPER-1 but D-LIVE-2 shows — press d, then c to reconnect",
         "Refresh would fetch for D-PAPER-1 but D-LIVE-2 shows — press d, then c to reconnect"},
        {"the broker names none", std::nullopt, "D-LIVE-2",
         "Orders would go to no account but D-LIVE-2 shows — press d, then c to reconnect",
         "Refresh would fetch for no account but D-LIVE-2 shows — press d, then c to reconnect"},
        {"the screen shows none", "D-PAPER-1", std::nullopt,
         "Orders would go to D-PAPER-1 but no account shows — press d, then c to reconnect",
         "Refresh would fetch for D-PAPER-1 but no account shows — press d, then c to reconnect"},
        {"the same account", "D-LIVE-2", "D-LIVE-2", "", "Refreshed"},
    };
    for (const std::string backend : {"dxtrade", "ibkr"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(backend + ": " + c.name);
            Harness h;
            auto& broker = h.connect(backend);
            broker.in_step_with = nullptr;
            broker.account = c.named;
            h.app.config.hotkeys = {{"Shift+!", "limit_buy", std::nullopt, std::nullopt},
                                    {"Alt+1", "limit_sell", std::nullopt, std::nullopt},
                                    {"Shift+X", "close_position", std::nullopt, std::nullopt},
                                    {"Shift+C", "close_half", std::nullopt, std::nullopt}};
            if (c.shown) {
                h.app.state.account_list = {account(*c.shown, false)};
                h.app.state.current_account = h.app.state.account_list[0];
            }
            h.app.state.position_list = {position("NVDA", 20, "p-live")};
            merge_order_history(h.app.order_history, {order("6001", "NVDA", "2025-01-01T10:00:00Z")});
            h.add_quote(quote("NVDA", 879.5, 880.5));
            h.app.active_symbol = "NVDA";
            if (c.orders_text.empty()) {
                h.press(ch('!'));
                EXPECT_EQ(trading_calls(broker.calls()),
                          Calls{"place_order(NVDA, BUY, LIMIT, 1, 880.5, -, DAY, -, -)"});
                h.press(ch('r'));
                EXPECT_EQ(h.app.status, c.refresh_text);
                continue;
            }
            expect_every_key_refused(h, [&] { return broker.calls(); }, c.orders_text, c.refresh_text);
        }
    }
}

// Main-loop turns until `done`, or false at a generous deadline.
bool turn_until(App& app, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        update_turn(app);  // at least one, as the main loop has after a connect
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// The server carries a switch to the live account out, pushes its account,
// position and order, and then answers the switch with 500, or only after
// the client stopped waiting. The popup says the outcome is open; the screen
// shows L1 while the broker still names D1; no key sends anything in D1's
// name for L1's rows.
TEST(TradingChecks, ASwitchWhoseAnswerFailedLeavesNothingToTradeUnderTheOldAccount) {
    struct Case {
        const char* name;
        int status;
        std::chrono::milliseconds delay;
        std::chrono::milliseconds request_timeout;
        std::string reason;  // how the status's reason begins
    };
    const Case cases[] = {
        {"answered 500", 500, 0ms, 10s, "HTTP error: HTTP 500)"},
        {"answered after the time-out", 200, 4s, 1s, "HTTP error: Timeout was reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::DxTradingStandIn::Options options{"trader", "pw-1"};
        options.carries_out_switches = true;
        options.switch_status = c.status;
        options.switch_delay = c.delay;
        fake::DxTradingStandIn server(options);
        MemoryCredentialStore store;
        ASSERT_TRUE(save_credentials(store, "trader", "pw-1"));
        Config config;
        config.broker.base_url = server.base_url() + "/";
        config.account.id = "D1";
        config.account.allow_live = true;
        DxConnectOptions connect_options;
        connect_options.timings = testing::short_timings();
        connect_options.agent.request_timeout = c.request_timeout;
        connect_options.agent.connect_timeout = 5s;

        testing::StderrCapture err;
        auto connected = dx_connect(config, store, connect_options);
        ASSERT_TRUE(connected) << connected.error().display();
        Harness h;
        h.app.config = config;
        h.app.config.hotkeys = {{"Shift+!", "limit_buy", std::nullopt, std::nullopt},
                                {"Alt+1", "limit_sell", std::nullopt, std::nullopt},
                                {"Shift+X", "close_position", std::nullopt, std::nullopt},
                                {"Shift+C", "close_half", std::nullopt, std::nullopt}};
        // As install_connection does, but with the push reader kept, so that
        // it is seen to its end before the stand-in goes.
        StartedStream stream = connected->start_stream->run();
        h.app.broker = connected->broker;
        h.app.broker_name = h.app.broker->broker_name();
        h.app.state = std::move(connected->state);
        h.app.events.emplace(std::move(stream.events));
        h.app.order_list_changed = true;
        ASSERT_TRUE(turn_until(h.app, [&] { return !h.app.state.position_list.empty(); }));
        ASSERT_EQ(current_account_id(h.app.state), "D1");

        h.press(ch('a'));
        ASSERT_EQ(h.app.state.account_list.at(h.app.popup_index + 1).id, "L1");
        h.press(named(Key::Down));
        h.press(named(Key::Enter));
        const std::string failed = h.app.status;
        EXPECT_TRUE(failed.starts_with("Switch to L1 failed — the server may have switched; press d, then c to "
                                       "reconnect (" + c.reason) && failed.ends_with(")"))
            << failed;
        EXPECT_EQ(h.app.mode, UiMode::Main);
        EXPECT_EQ(h.app.broker->trading_account(), "D1") << "the broker does not follow the pushes";

        ASSERT_TRUE(turn_until(h.app, [&] {
            return current_account_id(h.app.state) == "L1" && !h.app.state.position_list.empty() &&
                   h.app.state.position_list[0].symbol == "NVDA" && h.app.order_history.size() == 1;
        })) << "the live account shows";
        EXPECT_EQ(h.app.status, failed);
        EXPECT_EQ(h.app.broker->trading_account(), "D1");
        // The stand-in quotes no NVDA: a price, so that the hotkeys and the
        // form would have an order to send.
        h.add_quote(quote("NVDA", 879.5, 880.5));

        expect_every_key_refused(
            h, [&] { return Calls{}; }, "Orders would go to D1 but L1 shows — press d, then c to reconnect",
            "Refresh would fetch for D1 but L1 shows — press d, then c to reconnect");
        EXPECT_TRUE(server.server().requests("/api/orders/single").empty());
        EXPECT_TRUE(server.server().requests("/api/positions/close").empty());
        EXPECT_TRUE(server.server().requests("/api/orders/cancel").empty());
        EXPECT_TRUE(server.server().requests("/api/orders/historyToOrders").empty());
        disconnect_session(h.app);
        server.close_push_channels();
        stream.thread.join();
        (void)err.finish();
    }
}

}  // namespace
}  // namespace velquor
