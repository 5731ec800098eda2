#include "keys/account_popup.hpp"

#include "app/session.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "keys_harness.hpp"

namespace velquor {
namespace {

using namespace test;
using Calls = std::vector<std::string>;

TEST(AccountPopup, HighlightWrapsAround) {
    struct Case {
        std::size_t accounts;
        std::size_t index;
        KeyEvent key;
        std::size_t expected;
    };
    const Case cases[] = {
        {3, 2, named(Key::Down), 0},
        {3, 0, ch('j'), 1},
        {3, 0, named(Key::Up), 2},
        {3, 2, ch('k'), 1},
        {3, 1, named(Key::Down, Modifiers::CONTROL), 2},  // modifiers are not looked at
        {0, 5, named(Key::Down), 5},
        {0, 5, named(Key::Up), 5},
        {3, 1, ch('x'), 1},
        {3, 1, named(Key::Tab), 1},
    };
    for (const auto& c : cases) {
        Harness h;
        h.connect();
        for (std::size_t i = 0; i < c.accounts; ++i) h.app.state.account_list.push_back(account(std::to_string(i), true));
        h.app.mode = UiMode::AccountPopup;
        h.app.popup_index = c.index;
        h.press(c.key);
        EXPECT_EQ(h.app.popup_index, c.expected);
        EXPECT_EQ(h.app.mode, UiMode::AccountPopup);
    }
    for (const auto& close : {named(Key::Esc), ch('q')}) {
        Harness h;
        h.app.mode = UiMode::AccountPopup;
        h.press(close);
        EXPECT_EQ(h.app.mode, UiMode::Main);
    }
}

TEST(AccountPopup, EnterSwitchesUnlessTheAccountIsLive) {
    struct Case {
        std::string name;
        bool connected;
        bool allow_live;
        std::size_t index;
        std::string fail;
        std::string status;
        UiMode mode;
        bool history_kept;
        std::size_t calls;
        std::string log;
    };
    const Case cases[] = {
        {"paper account", true, false, 0, "", "Switching to P1", UiMode::Main, false, 2, ""},
        {"live account refused", true, false, 1, "", "Blocked: L1 is a live account (enable allow_live to trade live)",
         UiMode::AccountPopup, true, 0, ""},
        {"unknown paper flag counts as live", true, false, 2, "",
         "Blocked: U1 is a live account (enable allow_live to trade live)", UiMode::AccountPopup, true, 0, ""},
        {"live allowed", true, true, 1, "", "Switching to L1", UiMode::Main, false, 2, ""},
        {"switch not sent", true, false, 0, "switch_account", "Switch error: HTTP error: no", UiMode::Main, true, 1, ""},
        {"switch answer lost", true, false, 0, "switch_account?",
         "Switch to P1 failed — the server may have switched; press d, then c to reconnect (HTTP error: no)",
         UiMode::Main, true, 1, ""},
        {"history request refused", true, false, 0, "request_order_history", "Switching to P1", UiMode::Main, false, 2,
         "request_order_history after switch failed: HTTP error: no\n"},
        {"not connected", false, false, 0, "", "before", UiMode::AccountPopup, true, 0, ""},
        {"index past the list", true, true, 3, "", "before", UiMode::AccountPopup, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugLogFile log;
        Harness h;
        if (c.connected) h.connect();
        // "op?": the request went out and its answer failed.
        if (c.fail.ends_with('?'))
            h.broker->fail_next(c.fail.substr(0, c.fail.size() - 1),
                                BrokerError::unknown_outcome(BrokerError::http("no")));
        else if (!c.fail.empty())
            h.broker->fail_next(c.fail, BrokerError::http("no"));
        h.app.state.account_list = {account("P1", true), account("L1", false), account("U1", std::nullopt)};
        h.app.config.account.allow_live = c.allow_live;
        merge_order_history(h.app.order_history, {order("1", "AAPL", "t")});
        h.app.mode = UiMode::AccountPopup;
        h.app.popup_index = c.index;
        h.app.status = "before";

        h.press(named(Key::Enter));

        EXPECT_EQ(h.app.status, c.status);
        EXPECT_EQ(h.app.mode, c.mode);
        EXPECT_EQ(h.app.order_history.size(), c.history_kept ? 1u : 0u);
        const auto calls = h.calls();
        ASSERT_EQ(calls.size(), c.calls);
        if (c.calls > 0) {
            const auto& id = h.app.state.account_list[c.index].id;
            EXPECT_EQ(calls[0], "switch_account(" + id + ")");
        }
        if (c.calls > 1) {
            EXPECT_EQ(calls[1].rfind("request_order_history(", 0), 0u);
        }
        EXPECT_EQ(log.text(), c.log);
        EXPECT_EQ(h.app.state.current_account, std::nullopt) << "only events change the current account";
    }
}

// The popup switch returns before the back-end's own confirmation: for some
// turns the trading state still follows the old account and may even get
// another list of its orders. None of them may come back into the history,
// where "x" would cancel it from the new account's screen.
TEST(AccountPopup, OldAccountOrdersStayGoneUntilTheSwitchArrives) {
    Harness h;
    auto& broker = h.connect();
    auto [events, receiver] = make_channel<BrokerEvent>();
    h.app.events.emplace(std::move(receiver));
    const std::vector<Account> both = {account("DU111111", true), account("DU333333", true)};
    events.send(events::Accounts{both, both[0]});
    events.send(events::Orders{"DU111111", {order("7", "AAPL", "2025-01-01T10:00:00Z")}});
    update_turn(h.app);
    ASSERT_EQ(h.app.order_history.size(), 1u);
    h.app.focus_orders = true;
    h.app.orders_table.select(0);

    h.press(ch('a'));
    h.press(named(Key::Down));
    h.press(named(Key::Enter));
    EXPECT_EQ(h.app.status, "Switching to DU333333");
    EXPECT_TRUE(h.app.order_history.empty());
    EXPECT_EQ(h.app.orders_table.selected(), std::nullopt);
    update_turn(h.app);

    events.send(events::Orders{"DU111111", {order("7", "AAPL", "2025-01-01T10:00:05Z", "WORKING")}});
    for (int turn = 0; turn < 3; ++turn) {
        update_turn(h.app);
        EXPECT_TRUE(h.app.order_history.empty()) << "turn " << turn;
    }
    broker.clear_calls();
    h.press(ch('x'));
    EXPECT_EQ(h.app.status, "Switching to DU333333 — wait until it shows");
    EXPECT_TRUE(broker.calls().empty());

    events.send(events::AccountSwitched{"DU333333"});
    events.send(events::Orders{"DU111111", {order("7", "AAPL", "2025-01-01T10:00:09Z")}});
    events.send(events::Orders{"DU333333", {order("9", "MSFT", "2025-01-01T11:00:00Z")}});
    update_turn(h.app);
    EXPECT_EQ(h.app.status, "Switched to DU333333") << "the wait it told of is over";
    ASSERT_EQ(h.app.order_history.size(), 1u);
    EXPECT_EQ(h.app.order_history.count("9"), 1u) << "the new account's orders are listed at once";
}

// IBKR sends each order in an event of its own, so the state's list holds
// only the last one: a switch that ends on the account shown (straight away,
// or away and back before the other account showed) must keep every row
// the broker still works, and the status must say where the broker is.
TEST(AccountPopup, ASwitchThatEndsOnTheAccountShownKeepsEveryRow) {
    using Feed = std::function<void(Harness&, Sender<BrokerEvent>&)>;
    // Keys as the main loop takes them: a turn after each.
    const auto keys = [](std::vector<KeyEvent> pressed) -> Feed {
        return [pressed](Harness& h, Sender<BrokerEvent>&) {
            for (const auto& key : pressed) {
                h.press(key);
                update_turn(h.app);
            }
        };
    };
    const auto push = [](std::vector<BrokerEvent> pushed) -> Feed {
        return [pushed](Harness& h, Sender<BrokerEvent>& events) {
            for (const auto& event : pushed) events.send(BrokerEvent(event));
            update_turn(h.app);
        };
    };
    const Feed away = keys({ch('a'), ch('j'), named(Key::Enter)});
    const Feed back = keys({ch('a'), named(Key::Enter)});
    struct Case {
        const char* name;
        std::vector<Feed> steps;
        const char* order8_status;
    };
    const Case cases[] = {
        {"Enter on the account shown", {back}, "WORKING"},
        {"away and back before it shows", {away, back}, "WORKING"},
        {"away, order 8 fills meanwhile, back",
         {away, push({events::Orders{"DU111111", {order("8", "MSFT", "2025-01-01T10:00:08Z", "FILLED")}}}), back},
         "FILLED"},
        {"away, on to a third account, back", {away, keys({ch('a'), ch('j'), ch('j'), named(Key::Enter)}), back},
         "WORKING"},
        // The back-end noticed the switch away before it was taken back.
        {"away and back, then the late report of the away switch",
         {away, back,
          push({events::AccountSwitched{"DU333333"}, events::Positions{"DU333333", {position("IBM", 5, "u-ibm")}},
                events::Orders{"DU333333", {order("6", "IBM", "2025-01-01T09:00:00Z")}},
                events::AccountSwitched{"DU111111"}})},
         "WORKING"},
    };
    for (const std::string backend : {"dxtrade", "ibkr"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(backend + ": " + c.name);
            Harness h;
            auto& broker = h.connect(backend);
            auto [events, receiver] = make_channel<BrokerEvent>();
            h.app.events.emplace(std::move(receiver));
            const std::vector<Account> accounts = {account("DU111111", true), account("DU333333", true),
                                                   account("DU555555", true)};
            events.send(events::Accounts{accounts, accounts[0]});
            events.send(events::Positions{"DU111111", {position("AAPL", 100, "u-aapl")}});
            // Order 7 from the gateway, 8 and 9 from the form: one event each.
            events.send(events::Orders{"DU111111", {order("7", "AAPL", "2025-01-01T10:00:07Z")}});
            events.send(events::Orders{"DU111111", {order("8", "MSFT", "2025-01-01T10:00:08Z")}});
            events.send(events::Orders{"DU111111", {order("9", "IBM", "2025-01-01T10:00:09Z")}});
            update_turn(h.app);
            ASSERT_EQ(h.app.order_history.size(), 3u);
            broker.clear_calls();

            for (const auto& step : c.steps) step(h, events);
            update_turn(h.app);

            EXPECT_EQ(h.app.status, "Switched to DU111111");
            EXPECT_FALSE(h.app.pending_switch);
            EXPECT_EQ(current_account_id(h.app.state), "DU111111");
            std::vector<std::string> rows;
            for (const auto& [key, o] : h.app.order_history) rows.push_back(key + " " + o.status.value_or("?"));
            EXPECT_EQ(rows, (Calls{"7 WORKING", "8 " + std::string(c.order8_status), "9 WORKING"}));
            ASSERT_EQ(h.app.state.position_list.size(), 1u);
            EXPECT_EQ(h.app.state.position_list[0].symbol, "AAPL");
            const auto calls = broker.calls();
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls[calls.size() - 2], "switch_account(DU111111)") << "the broker is told where it trades";

            // Every row is there for "x".
            h.app.focus_orders = true;
            h.app.orders_table.select(h.app.order_history.row_of("7"));
            broker.clear_calls();
            h.press(ch('x'));
            EXPECT_EQ(trading_calls(broker.calls()), Calls{"cancel_order(DU111111, 7)"}) << h.app.status;
        }
    }

    // The report of a switch taken back is passed over only while it may
    // still be on its way, and only until the trader asks for that account
    // again; then it is an account change like any other.
    struct Late {
        const char* name;
        std::chrono::milliseconds confirm;
        std::vector<KeyEvent> keys;
    };
    const std::vector<KeyEvent> away_and_back = {ch('a'), ch('j'), named(Key::Enter), ch('a'), named(Key::Enter)};
    std::vector<KeyEvent> away_again = away_and_back;
    away_again.insert(away_again.end(), {ch('a'), ch('j'), named(Key::Enter)});
    const Late late_cases[] = {
        {"after the confirm time", std::chrono::milliseconds(0), away_and_back},
        {"after a switch away again", std::chrono::seconds(10), away_again},
    };
    for (const auto& c : late_cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.connect("ibkr");
        auto [events, receiver] = make_channel<BrokerEvent>();
        h.app.events.emplace(std::move(receiver));
        const std::vector<Account> accounts = {account("DU111111", true), account("DU333333", true)};
        events.send(events::Accounts{accounts, accounts[0]});
        events.send(events::Orders{"DU111111", {order("7", "AAPL", "2025-01-01T10:00:07Z")}});
        update_turn(h.app);
        h.app.timings.switch_confirm = c.confirm;
        for (const auto& key : c.keys) h.press(key);
        events.send(events::AccountSwitched{"DU333333"});
        update_turn(h.app);
        EXPECT_EQ(current_account_id(h.app.state), "DU333333");
        EXPECT_TRUE(h.app.order_history.empty());
    }
}

// A lost connection shows a screen that no longer follows the broker: the
// popup's Enter switches nothing, paper or live, and says how to go on.
TEST(AccountPopup, NoSwitchWhileTheConnectionIsLost) {
    for (const bool allow_live : {false, true}) {
        for (std::size_t index : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message() << "allow_live " << allow_live << " index " << index);
            Harness h;
            h.connect("dxtrade");
            h.app.connection_lost = true;
            h.app.config.account.allow_live = allow_live;
            h.app.state.account_list = {account("PAPER1", true), account("D-LIVE-2", false)};
            merge_order_history(h.app.order_history, {order("1", "AAPL", "t")});
            h.app.mode = UiMode::AccountPopup;
            h.app.popup_index = index;

            h.press(named(Key::Enter));

            EXPECT_TRUE(h.calls().empty());
            EXPECT_EQ(h.app.status, "Connection lost — press d, then c to reconnect");
            EXPECT_EQ(h.app.mode, UiMode::AccountPopup);
            EXPECT_EQ(h.app.order_history.size(), 1u) << "nothing was switched";
            EXPECT_FALSE(h.app.pending_switch);
        }
    }
}

// Between the switch request and the new account's AccountSwitched the
// broker already names the new account while the tables hold the old one's
// rows: every key that trades sends nothing. Past the confirm time the
// status says the switch was not confirmed, and the keys stay refused until
// the account shows or the trader reconnects.
TEST(AccountPopup, NothingTradesUntilTheNewAccountShows) {
    auto keys = trading_keys();
    // The lists it fetched would be the new account's, filed under the old.
    keys.push_back({"refresh", false, {ch('r')}});
    for (const std::string backend : {"dxtrade", "ibkr"}) {
        SCOPED_TRACE(backend);
        Harness h;
        auto& broker = h.connect(backend);
        auto [events, receiver] = make_channel<BrokerEvent>();
        h.app.events.emplace(std::move(receiver));
        const std::vector<Account> both = {account("PAPER1", true), account("PAPER2", true)};
        events.send(events::Accounts{both, both[0]});
        events.send(events::Positions{"PAPER1", {position("AAPL", 100, "u-aapl")}});
        events.send(events::Orders{"PAPER1", {order("7", "AAPL", "2025-01-01T10:00:00Z")}});
        update_turn(h.app);
        h.add_quote(quote("AAPL", 199, 201));
        h.app.positions_table.select(0);
        update_turn(h.app);

        h.press(ch('a'));
        h.press(named(Key::Down));
        h.press(named(Key::Enter));
        ASSERT_EQ(h.app.status, "Switching to PAPER2");
        update_turn(h.app);

        const auto try_keys = [&](const std::string& expected) {
            for (const auto& k : keys) {
                SCOPED_TRACE(k.name);
                broker.clear_calls();
                h.app.focus_orders = k.orders;
                h.app.status.clear();
                for (const auto& key : k.keys) h.press(key);
                EXPECT_EQ(trading_calls(broker.calls()), Calls{});
                EXPECT_EQ(h.app.status, expected);
                if (k.keys.size() > 1) {
                    EXPECT_EQ(h.app.order_form.message, expected) << "the form's own line says it too";
                }
                EXPECT_EQ(h.app.mode, UiMode::Main);
            }
            h.app.focus_orders = false;
        };
        try_keys("Switching to PAPER2 — wait until it shows");
        // The old account's positions are pushed again: still refused.
        events.send(events::Positions{"PAPER1", {position("AAPL", 100, "u-aapl")}});
        update_turn(h.app);
        h.app.positions_table.select(0);
        update_turn(h.app);
        try_keys("Switching to PAPER2 — wait until it shows");

        h.app.timings.switch_confirm = std::chrono::milliseconds(0);
        h.app.status.clear();
        update_turn(h.app);
        EXPECT_EQ(h.app.status, "Switch to PAPER2 not confirmed — press d, then c to reconnect");
        try_keys("Switch to PAPER2 not confirmed — press d, then c to reconnect");
        h.app.status.clear();
        update_turn(h.app);
        EXPECT_EQ(h.app.status, "") << "said once";

        // The new account shows: the status says so instead of the reconnect
        // it asked for, and its rows trade again.
        events.send(events::AccountSwitched{"PAPER2"});
        events.send(events::Positions{"PAPER2", {position("AAPL", 40, "u-p2")}});
        update_turn(h.app);
        EXPECT_FALSE(h.app.pending_switch);
        EXPECT_EQ(h.app.status, "Switched to PAPER2");
        h.app.positions_table.select(0);
        update_turn(h.app);
        broker.clear_calls();
        h.press(ch('!'));
        EXPECT_EQ(trading_calls(broker.calls()), Calls{"place_order(AAPL, BUY, LIMIT, 1, 201, -, DAY, -, -)"});
    }

    // PAPER1 on screen; Enter on the popup's row `index`.
    const auto switch_in_popup = [](Harness& on, std::size_t index) {
        on.connect("dxtrade");
        on.app.state.account_list = {account("PAPER1", true), account("PAPER2", true)};
        on.app.state.current_account = on.app.state.account_list[0];
        on.app.mode = UiMode::AccountPopup;
        on.app.popup_index = index;
        on.press(named(Key::Enter));
    };

    // A switch that never shows: "d" ends the window with the session.
    Harness h;
    switch_in_popup(h, 1);
    ASSERT_TRUE(h.app.pending_switch);
    h.press(ch('d'));
    EXPECT_FALSE(h.app.pending_switch);

    // Back to the account on screen: nothing to wait for.
    Harness same;
    switch_in_popup(same, 0);
    EXPECT_EQ(same.app.status, "Switched to PAPER1");
    EXPECT_FALSE(same.app.pending_switch);
}

}  // namespace
}  // namespace velquor
