/*
 * Tests the main-screen keys by pressing them on a Harness-driven App and checking status text,
 * mode, table selection and the calls the fake broker records. Each case builds a fresh Harness.
 * When a broker is wanted, connect() installs the fake and clears its call list. fill_tables,
 * merge_order_history and apply_app_event put rows into the state, and update_turn drains pushed
 * events so the highlight and the active symbol follow the rows. Most tests loop over a table of
 * cases under SCOPED_TRACE. Refresh tests also read journal batches from a channel and the text of
 * a per-test debug log.
 */
#include "keys/main_keys.hpp"

#include <gtest/gtest.h>

#include "app/session.hpp"
#include "keys_harness.hpp"

namespace velquor {
namespace {

using namespace test;
using Calls = std::vector<std::string>;

// Three positions and three orders (newest first: o3, o2, o1).
void fill_tables(Harness& h, std::size_t positions, std::size_t orders) {
    // Positions are named P0, P1 and so on, each with the default quantity of 10; a count of zero
    // leaves the list empty.
    for (std::size_t i = 0; i < positions; ++i) h.app.state.position_list.push_back(position("P" + std::to_string(i)));
    for (std::size_t i = 0; i < orders; ++i) {
        // Ids start at o1 and each later id gets a later minute, so the newest-first orders table
        // puts the highest id at row 0. With 3 orders, row 0 is o3 and row 2 is o1.
        auto o = order("o" + std::to_string(i + 1), "S", "2025-01-01T10:0" + std::to_string(i) + ":00Z");
        // Orders go into order_history, keyed by order id, which is what the orders table reads
        // here; state.order_list is left untouched.
        h.app.order_history.emplace(*o.orderId, o);
    }
}

// Up and Down (or k and j) move only the focused table's highlight and wrap at both ends. An empty
// table keeps no selection. Ctrl+Down still moves, because fixed keys ignore modifiers.
TEST(MainKeys, SelectionMovesWithWrapAround) {
    struct Case {
        bool orders;
        std::size_t rows;
        std::optional<std::size_t> selected;
        KeyEvent key;
        std::optional<std::size_t> expected;
    };
    // Worked wrap: 3 rows, row 2 selected, Down gives (2+1) mod 3 = 0. With nothing selected, Up
    // counts from row 0, so 0-1 wraps to 2, and Down gives 1.
    const Case cases[] = {
        {false, 3, std::nullopt, named(Key::Up), 2},  // nothing selected counts as row 0
        {false, 3, 0, ch('k'), 2},
        {false, 3, 2, named(Key::Up), 1},
        {false, 3, std::nullopt, named(Key::Down), 1},
        {false, 1, std::nullopt, ch('j'), 0},
        {false, 3, 2, named(Key::Down), 0},
        {false, 0, std::nullopt, named(Key::Down), std::nullopt},
        {false, 0, std::nullopt, named(Key::Up), std::nullopt},
        {true, 3, std::nullopt, named(Key::Up), 2},
        {true, 3, 1, ch('j'), 2},
        {true, 0, std::nullopt, ch('k'), std::nullopt},
        {false, 3, 1, named(Key::Down, Modifiers::CONTROL), 2},  // fixed keys ignore modifiers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "orders=" << c.orders << " rows=" << c.rows);
        Harness h;
        if (c.orders)
            fill_tables(h, 2, c.rows);
        else
            fill_tables(h, c.rows, 2);
        h.app.focus_orders = c.orders;
        auto& table = c.orders ? h.app.orders_table : h.app.positions_table;
        auto& other = c.orders ? h.app.positions_table : h.app.orders_table;
        table.select(c.selected);
        // Navigation keys return false, which is the "do not quit" answer that q gives as true.
        EXPECT_FALSE(h.press(c.key));
        EXPECT_EQ(table.selected(), c.expected);
        EXPECT_EQ(other.selected(), std::nullopt) << "only the focused table moves";
    }
}

// Tab flips focus between the tables. An unselected table with rows gets row 0, an empty one stays
// unselected, and an existing selection such as row 2 is kept.
TEST(MainKeys, TabSelectsTheFirstRowOfAnUnselectedTable) {
    struct Case {
        std::size_t order_rows;
        std::optional<std::size_t> order_selection;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {{0, std::nullopt, std::nullopt}, {3, std::nullopt, 0}, {3, 2, 2}};
    for (const auto& c : cases) {
        Harness h;
        fill_tables(h, 2, c.order_rows);
        h.app.orders_table.select(c.order_selection);
        // The first Tab moves focus from positions to orders, since focus starts on positions.
        h.press(named(Key::Tab));
        EXPECT_TRUE(h.app.focus_orders);
        EXPECT_EQ(h.app.orders_table.selected(), c.expected);
        EXPECT_EQ(h.app.positions_table.selected(), std::nullopt) << "the table left keeps its state";
        // Back on positions, which has 2 rows and nothing selected, so row 0 is chosen.
        h.press(named(Key::Tab));
        EXPECT_FALSE(h.app.focus_orders);
        EXPECT_EQ(h.app.positions_table.selected(), 0u);
    }
}

// With no broker, fixed keys that need one set a "Not connected" status; b and s also hint at c.
// Non-fixed keys, such as hotkey candidates, Enter and Backspace, leave the status alone. The mode
// always stays Main, so b and s open no form.
TEST(MainKeys, KeysThatNeedABrokerSayNotConnected) {
    struct Case {
        KeyEvent key;
        bool focus_orders;
        std::string status;
    };
    const Case cases[] = {
        {ch('a'), false, "Not connected"},
        {ch('d'), false, "Not connected"},
        {ch('r'), false, "Not connected"},
        {ch('x'), false, "Not connected"},
        {ch('x'), true, "Not connected"},
        {ch('b'), false, "Not connected — press c to connect"},
        {ch('s'), true, "Not connected — press c to connect"},
        // Not fixed keys: without a broker they do nothing at all.
        {ch('Q', Modifiers::SHIFT), false, "before"},
        {ch('!'), false, "before"},
        {ch('1', Modifiers::ALT), false, "before"},
        {named(Key::Enter), false, "before"},
        {named(Key::Backspace), false, "before"},
    };
    for (const auto& c : cases) {
        Harness h;
        fill_tables(h, 1, 1);
        // An active symbol is set so that the missing broker, not a missing symbol, is what stops
        // each key.
        h.app.active_symbol = "P0";
        h.app.focus_orders = c.focus_orders;
        h.app.status = "before";
        EXPECT_FALSE(h.press(c.key));
        EXPECT_EQ(h.app.status, c.status);
        EXPECT_EQ(h.app.mode, UiMode::Main);
    }
}

// q quits with or without Alt. Ctrl+q and Shift+Q are different keys and do not quit.
TEST(MainKeys, QuitIsLowerCaseQOnly) {
    Harness h;
    EXPECT_TRUE(h.press(ch('q')));
    EXPECT_TRUE(h.press(ch('q', Modifiers::ALT)));
    EXPECT_FALSE(h.press(ch('q', Modifiers::CONTROL))) << "Ctrl+Q is not q";
    EXPECT_FALSE(h.press(ch('Q', Modifiers::SHIFT)));
    // Releases and repeats never reach a handler.
    EXPECT_FALSE(h.press(KeyEvent{KeyKind::Release, KeyCode::character('q'), {}}));
    EXPECT_FALSE(h.press(KeyEvent{KeyKind::Repeat, KeyCode::character('q'), {}}));
}

// Esc switches to the configuration form and rebuilds it from the saved config and the credential
// store. Unsaved typing is dropped, the client id -5 is shown as the text "-5", focus returns to
// the Broker field and the old error is cleared.
TEST(MainKeys, EscRebuildsTheConfigurationForm) {
    Harness h;
    h.app.config.broker.base_url = "https://dx.example";
    h.app.config.broker.client_id = -5;
    // This must hold, because the username and password checks below read from this store.
    ASSERT_TRUE(save_credentials(*h.store, "trader", "s3cret"));
    h.app.config_form.url = "typed but never saved";
    h.app.config_form.focus = ConfigField::DebugLog;
    h.app.config_form.error = "old complaint";

    h.press(named(Key::Esc));

    EXPECT_EQ(h.app.mode, UiMode::Configuration);
    EXPECT_EQ(h.app.config_form.url, "https://dx.example");
    EXPECT_EQ(h.app.config_form.client_id, "-5");
    EXPECT_EQ(h.app.config_form.username, "trader");
    EXPECT_EQ(h.app.config_form.password, "s3cret");
    EXPECT_EQ(h.app.config_form.focus, ConfigField::Broker);
    EXPECT_EQ(h.app.config_form.error, "");
}

// The account popup opens with its index on the current account. C is found at index 2; an unknown
// current account gives 0; no current account keeps the previous index (1). An empty list refuses
// with a status and leaves both mode and index as they were. No case calls the broker.
TEST(MainKeys, AccountPopupOpensOnTheCurrentAccount) {
    struct Case {
        std::vector<Account> accounts;
        std::optional<std::string> current;
        std::size_t index_before;
        std::string status;
        UiMode mode;
        std::size_t index;
    };
    const std::vector<Account> three = {account("A", true), account("B", true), account("C", false)};
    const Case cases[] = {
        {{}, std::nullopt, 4, "No accounts available", UiMode::Main, 4},
        {three, "C", 0, "", UiMode::AccountPopup, 2},
        {three, "Z", 2, "", UiMode::AccountPopup, 0},  // current account not in the list
        {three, std::nullopt, 1, "", UiMode::AccountPopup, 1},
    };
    for (const auto& c : cases) {
        Harness h;
        h.connect();
        h.app.state.account_list = c.accounts;
        if (c.current) h.app.state.current_account = account(*c.current, true);
        h.app.popup_index = c.index_before;
        h.press(ch('a'));
        EXPECT_EQ(h.app.status, c.status);
        EXPECT_EQ(h.app.mode, c.mode);
        EXPECT_EQ(h.app.popup_index, c.index);
        EXPECT_TRUE(h.calls().empty());
    }
}

// c starts one attempt through start_connect and names the broker type in the status. A second c
// while connecting starts nothing. d drops the attempt's receiver, and a later c may start a fresh
// attempt.
TEST(MainKeys, ConnectAndDisconnect) {
    Harness h;
    h.app.config.broker.base_url = "https://dx.example";
    h.press(ch('c'));
    EXPECT_TRUE(h.app.connecting);
    EXPECT_TRUE(h.app.connect_rx);
    EXPECT_EQ(h.app.status, "Connecting to dxTrade…");
    ASSERT_EQ(h.attempts.size(), 1u);
    // The attempt's Config compares equal to the app's config at the time of the press.
    EXPECT_EQ(h.attempts[0].second, h.app.config) << "the thread gets a copy of the settings";

    // A second press while the first attempt runs starts nothing.
    h.press(ch('c'));
    EXPECT_EQ(h.app.status, "Already connected — press d to disconnect");
    EXPECT_EQ(h.attempts.size(), 1u);

    // "d" while connecting ends the attempt from the UI's side.
    h.press(ch('d'));
    EXPECT_EQ(h.app.status, "Disconnected");
    EXPECT_FALSE(h.app.connecting);
    EXPECT_FALSE(h.app.connect_rx);
    // After d, the app holds no receiver for this attempt, so a late result sent on the first
    // sender is refused.
    EXPECT_FALSE(h.attempts[0].first.send(unexpected(BrokerError::login("late")))) << "nobody receives any more";

    // A new attempt may start while the old thread still runs.
    h.app.config.broker.broker_type = BrokerType::ibkr;
    h.press(ch('c'));
    EXPECT_EQ(h.app.status, "Connecting to IBKR…");
    ASSERT_EQ(h.attempts.size(), 2u);
    EXPECT_TRUE(h.attempts[1].first.send(unexpected(BrokerError::login("x"))));
    // The second attempt's result reaches the receiver that the app now holds.
    EXPECT_EQ(h.app.connect_rx->try_recv().status, RecvStatus::Value);

    // Connected: "c" refuses, "d" tells the broker.
    Harness connected;
    auto& broker = connected.connect();
    connected.press(ch('c'));
    EXPECT_EQ(connected.app.status, "Already connected — press d to disconnect");
    EXPECT_TRUE(connected.attempts.empty());
    connected.press(ch('d'));
    EXPECT_EQ(broker.calls(), Calls{"disconnect()"});
    EXPECT_EQ(connected.app.status, "Disconnected");
    EXPECT_FALSE(connected.app.broker);
}

// The stream ended under a held broker: "c" still refuses, "d" ends the
// session as usual and "c" after it connects anew.
TEST(MainKeys, AfterALostConnectionDisconnectThenConnect) {
    Harness h;
    auto& broker = h.connect();
    {
        // The sender is dropped at the end of this block while the receiver stays with the app, so
        // update_turn then sees a closed stream.
        auto [events, receiver] = make_channel<BrokerEvent>();
        h.app.events.emplace(std::move(receiver));
    }  // the back-end's last sender is gone
    // This turn marks the connection lost but keeps the broker, which is why c still refuses
    // below.
    update_turn(h.app);
    ASSERT_TRUE(h.app.connection_lost);

    h.press(ch('c'));
    EXPECT_EQ(h.app.status, "Already connected — press d to disconnect");
    EXPECT_TRUE(h.attempts.empty());
    h.press(ch('d'));
    EXPECT_EQ(broker.calls(), Calls{"disconnect()"});
    EXPECT_EQ(h.app.status, "Disconnected");
    EXPECT_FALSE(h.app.broker);
    // Disconnecting also clears connection_lost, so the next c starts an attempt normally.
    EXPECT_FALSE(h.app.connection_lost);
    h.press(ch('c'));
    EXPECT_EQ(h.app.status, "Connecting to dxTrade…");
    EXPECT_EQ(h.attempts.size(), 1u);
}

// With no starter function, c still sets up a receiver, but its sender is already gone, so the
// first try_recv reports Disconnected.
TEST(MainKeys, ConnectWithoutAStarterReportsADeadAttempt) {
    Harness h;
    h.app.start_connect = nullptr;
    h.press(ch('c'));
    ASSERT_TRUE(h.app.connect_rx);
    EXPECT_EQ(h.app.connect_rx->try_recv().status, RecvStatus::Disconnected);
}

// A refresh calls fetch_positions, then fetch_orders, then request_order_history, and stops at the
// first failing fetch. A positions failure leaves 1 call and changes nothing. An orders failure
// leaves 2 calls with positions applied. A history failure still reads "Refreshed" and writes one
// debug-log line. A journal batch goes out only when orders were applied, under the current
// account id or "" without one.
TEST(MainKeys, RefreshStopsAtTheFirstFailure) {
    struct Case {
        std::string fail;  // operation that fails, "" for none
        std::optional<std::string> current;
        std::string status;
        std::size_t calls;
        bool positions_applied;
        bool orders_applied;
        std::string debug_line;
    };
    const Case cases[] = {
        {"", "ACC", "Refreshed", 3, true, true, ""},
        {"", std::nullopt, "Refreshed", 3, true, true, ""},
        {"fetch_positions", "ACC", "Refresh error: HTTP error: down", 1, false, false, ""},
        {"fetch_orders", "ACC", "Refresh error: HTTP error: down", 2, true, false, ""},
        {"request_order_history", "ACC", "Refreshed", 3, true, true,
         "request_order_history failed: HTTP error: down\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        // Each case gets its own debug-log file, so the exact text compared at the end holds that
        // case's lines only.
        DebugLogFile log;
        Harness h;
        auto& broker = h.connect();
        if (c.current) {
            h.app.state.account_list = {account(*c.current, true)};
            h.app.state.current_account = account(*c.current, true);
        }
        // The single OLD row shows whether fetched positions replaced the list: 2 rows means
        // applied, 1 means kept.
        h.app.state.position_list = {position("OLD")};
        broker.positions = {position("AAPL"), position("MSFT")};
        broker.orders = {order("1", "AAPL", "2025-01-01T10:00:00Z")};
        auto [journal_tx, journal_rx] = make_channel<JournalMsg>();
        h.app.journal.emplace(std::move(journal_tx));
        // The fake broker fails only the next call of the named operation, with this error.
        if (!c.fail.empty()) broker.fail_next(c.fail, BrokerError::http("down"));

        h.press(ch('r'));

        EXPECT_EQ(h.app.status, c.status);
        const Calls all = {"fetch_positions()", "fetch_orders()"};
        const auto calls = broker.calls();
        ASSERT_EQ(calls.size(), c.calls);
        for (std::size_t i = 0; i < std::min<std::size_t>(c.calls, 2); ++i) EXPECT_EQ(calls[i], all[i]);
        if (c.calls == 3) {
            // From New York's midnight to now: at most a day and a bit wide.
            std::int64_t from = 0, to = 0;
            // Both arguments are read back as integers; their gap must be positive and no more
            // than 25 * 3600 * 1000 = 90,000,000 ms.
            ASSERT_EQ(std::sscanf(calls[2].c_str(), "request_order_history(%ld, %ld)", &from, &to), 2) << calls[2];
            EXPECT_LT(from, to);
            EXPECT_LE(to - from, 25 * 3600 * 1000LL);
        }
        EXPECT_EQ(h.app.state.position_list.size(), c.positions_applied ? 2u : 1u);
        EXPECT_EQ(h.app.state.order_list.size(), c.orders_applied ? 1u : 0u);
        EXPECT_EQ(h.app.order_history.size(), c.orders_applied ? 1u : 0u);
        auto batch = journal_rx.try_recv();
        if (c.orders_applied) {
            ASSERT_EQ(batch.status, RecvStatus::Value);
            const auto& body = std::get<JournalMsg::Batch>(batch.value->body);
            EXPECT_EQ(body.account_id, c.current.value_or(""));
            EXPECT_EQ(body.orders, broker.orders);
        } else {
            EXPECT_EQ(batch.status, RecvStatus::Empty);
        }
        EXPECT_EQ(log.text(), c.debug_line);
    }
}

// DXtrade fetches nothing on refresh (its lists come by push): what the
// pushes brought stays, and "x" still finds the position.
TEST(MainKeys, RefreshKeepsWhatTheBackEndDoesNotFetch) {
    // With fetches off, the fake broker still records the three refresh calls, but the lists that
    // pushes brought stay as they were, and no journal batch is sent.
    Harness h;
    auto& broker = h.connect("dxtrade");
    broker.fetches = false;
    h.app.state.current_account = account("ACC", true);
    h.app.state.position_list = {position("SPY", 10, "u-spy")};
    h.app.positions_table.select(0);
    h.app.state.order_list = {order("7", "SPY", "2025-01-01T10:00:00Z")};
    // This fills the order history from the order list as a push would have done, so the counts
    // below compare against one order.
    merge_order_history(h.app.order_history, h.app.state.order_list);
    auto [journal_tx, journal_rx] = make_channel<JournalMsg>();
    h.app.journal.emplace(std::move(journal_tx));

    h.press(ch('r'));

    EXPECT_EQ(h.app.status, "Refreshed");
    const auto calls = broker.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].rfind("request_order_history(", 0), 0u) << "the history still comes by push";
    ASSERT_EQ(h.app.state.position_list.size(), 1u);
    EXPECT_EQ(h.app.state.position_list[0].symbol, "SPY");
    EXPECT_EQ(h.app.state.order_list.size(), 1u);
    EXPECT_EQ(h.app.order_history.size(), 1u);
    EXPECT_EQ(journal_rx.try_recv().status, RecvStatus::Empty) << "nothing fetched, nothing to journal";

    broker.clear_calls();
    // The position row stays highlighted through the refresh, so x closes it by uid and symbol.
    h.press(ch('x'));
    EXPECT_EQ(h.app.status, "Closing SPY");
    EXPECT_EQ(broker.calls(), Calls{"close_position(u-spy, SPY)"});
}

// Every journal row names the account its order belongs to: a fetched order
// that names another account goes under that one, and only the shown
// account's orders reach its list.
TEST(MainKeys, RefreshFilesEachOrderUnderItsOwnAccount) {
    // Fetched orders are journalled per account. Orders whose account is absent or empty go under
    // the shown account, DU111111, together with its own order 2, in fetch order. Order 6 goes to
    // U222222 in its own batch and never reaches the shown list or history, which keeps 3 orders.
    Harness h;
    auto& broker = h.connect("ibkr");
    h.app.state.account_list = {account("DU111111", true), account("U222222", false)};
    h.app.state.current_account = h.app.state.account_list[0];
    const auto owned = [](std::string id, std::optional<std::string> owner) {
        Order o = order(std::move(id), "AAPL", "2025-01-01T10:00:00Z");
        o.account = std::move(owner);
        return o;
    };
    broker.orders = {owned("1", std::nullopt), owned("6", "U222222"), owned("2", "DU111111"), owned("7", "")};
    auto [journal_tx, journal_rx] = make_channel<JournalMsg>();
    h.app.journal.emplace(std::move(journal_tx));

    h.press(ch('r'));

    EXPECT_EQ(h.app.status, "Refreshed");
    std::vector<std::pair<std::string, std::vector<std::string>>> batches;
    // Drains every batch waiting in the channel, stopping at the first receive that brings no
    // value.
    for (auto got = journal_rx.try_recv(); got.status == RecvStatus::Value; got = journal_rx.try_recv()) {
        const auto& b = std::get<JournalMsg::Batch>(got.value->body);
        std::vector<std::string> ids;
        for (const auto& o : b.orders) ids.push_back(*o.orderId);
        batches.emplace_back(b.account_id, ids);
    }
    EXPECT_EQ(batches, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                           {"DU111111", {"1", "2", "7"}}, {"U222222", {"6"}}}));
    EXPECT_EQ(h.app.state.order_list.size(), 3u);
    EXPECT_EQ(h.app.order_history.count("6"), 0u);
}

// x on the focused orders table cancels the highlighted order under the current account id. No
// selection, a selection past the rows and an empty history all refuse. An upper-case final status
// such as FILLED refuses, while "Cancelled" or a missing status does not. A chain id is used in
// place of the order id, and a broker error shows as "Cancel error".
TEST(MainKeys, CancelTheSelectedOrder) {
    struct Case {
        std::string name;
        std::vector<Order> orders;  // history, newest first by time
        std::optional<std::size_t> selected;
        std::string fail;
        std::string status;
        Calls calls;
    };
    auto chained = order("5", "AAPL", "2025-01-01T12:00:00Z");
    chained.orderChainId = "chain-9";
    const auto working = order("1", "AAPL", "2025-01-01T09:00:00Z");
    // In the two-order cases, order 2 at 10:00 is newer than order 1 at 09:00, so row 0 is order
    // 2.
    const Case cases[] = {
        {"nothing selected cancels nothing", {working, order("2", "MSFT", "2025-01-01T10:00:00Z")}, std::nullopt, "",
         "No order selected — use ↑↓ to select", {}},
        {"the newest row", {working, order("2", "MSFT", "2025-01-01T10:00:00Z")}, 0, "", "Cancelling 2",
         {"cancel_order(ACC, 2)"}},
        {"selection past the rows", {working}, 3, "", "No order selected — use ↑↓ to select", {}},
        {"empty history", {}, std::nullopt, "", "No order selected — use ↑↓ to select", {}},
        {"final status", {order("1", "AAPL", "t", "FILLED")}, 0, "", "Order already FILLED", {}},
        {"mixed case is not final", {order("1", "AAPL", "t", "Cancelled")}, 0, "", "Cancelling 1",
         {"cancel_order(ACC, 1)"}},
        {"absent status is not final", {order("1", "AAPL", "t", std::nullopt)}, 0, "", "Cancelling 1",
         {"cancel_order(ACC, 1)"}},
        {"chain id wins", {chained}, 0, "", "Cancelling chain-9", {"cancel_order(ACC, chain-9)"}},
        {"broker refuses", {working}, 0, "cancel_order", "Cancel error: HTTP error: nope", {"cancel_order(ACC, 1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto& broker = h.connect();
        h.app.state.current_account = account("ACC", true);
        merge_order_history(h.app.order_history, c.orders);
        h.app.focus_orders = true;
        h.app.orders_table.select(c.selected);
        if (!c.fail.empty()) broker.fail_next(c.fail, BrokerError::http("nope"));
        h.press(ch('x'));
        EXPECT_EQ(h.app.status, c.status);
        EXPECT_EQ(broker.calls(), c.calls);
    }

    // A row without any id cannot be cancelled.
    Harness h;
    auto& broker = h.connect();
    h.app.order_history.emplace("k", Order{});
    h.app.focus_orders = true;
    h.app.orders_table.select(0);
    h.press(ch('x'));
    EXPECT_EQ(h.app.status, "No order ID");
    EXPECT_TRUE(broker.calls().empty());
}

// "x" on TSLA cancels it; its update moves TSLA to the top of the newest-
// first rows. The highlight goes with it, so a second "x" meets the same,
// now cancelled, order and MSFT is never cancelled.
TEST(MainKeys, SecondCancelHitsTheSameOrderAfterItMoved) {
    Harness h;
    auto& broker = h.connect();
    auto [events, receiver] = make_channel<BrokerEvent>();
    h.app.events.emplace(std::move(receiver));
    h.app.state.current_account = account("ACC", true);
    // MSFT (10:00) is newer than TSLA (09:00), so the rows are MSFT then TSLA. Tab highlights row
    // 0, Down moves to TSLA, and the next turn makes TSLA the active symbol.
    events.send(events::Orders{"ACC", {order("11", "MSFT", "2025-01-01T10:00:00Z"),
                                       order("12", "TSLA", "2025-01-01T09:00:00Z")}});
    update_turn(h.app);
    h.press(named(Key::Tab));
    h.press(named(Key::Down));
    update_turn(h.app);
    ASSERT_EQ(h.app.active_symbol, "TSLA");
    broker.clear_calls();

    h.press(ch('x'));
    EXPECT_EQ(h.app.status, "Cancelling 12");
    // TSLA's update carries a later time, 10:00:01, so it becomes row 0, and the highlight follows
    // it there.
    events.send(events::Orders{"ACC", {order("11", "MSFT", "2025-01-01T10:00:00Z"),
                                       order("12", "TSLA", "2025-01-01T10:00:01Z", "CANCELLED")}});
    update_turn(h.app);
    EXPECT_EQ(h.app.orders_table.selected(), 0u);
    EXPECT_EQ(h.app.active_symbol, "TSLA");

    // The highlighted order now reads CANCELLED, so no second cancel is sent.
    h.press(ch('x'));
    EXPECT_EQ(h.app.status, "Order already CANCELLED");
    EXPECT_EQ(broker.calls(), Calls{"cancel_order(ACC, 12)"});

    // A refresh that brings a newer order keeps the highlight on TSLA too.
    broker.orders = {order("13", "NVDA", "2025-01-01T11:00:00Z")};
    h.press(ch('r'));
    update_turn(h.app);
    EXPECT_EQ(h.app.orders_table.selected(), 1u);
    EXPECT_EQ(h.app.order_history.row(1).instrument, "TSLA");
}

// Closing passes the uid, or else the position key's code, or else an empty string, together with
// the symbol, or else the code. Example: no symbol and no uid but code pc1 gives
// close_position(pc1, pc1). With a uid but neither symbol nor code, the close refuses with "No
// symbol for position".
TEST(MainKeys, CloseTheSelectedPosition) {
    struct Case {
        std::string name;
        std::vector<Position> positions;
        std::optional<std::size_t> selected;
        std::string fail;
        std::string status;
        Calls calls;
    };
    const Case cases[] = {
        {"uid and symbol", {position("AAPL", 5, "u1", "pc1")}, 0, "", "Closing AAPL", {"close_position(u1, AAPL)"}},
        {"nothing selected closes nothing", {position("AAPL", 5, "u1")}, std::nullopt, "",
         "No position selected — use ↑↓ to select", {}},
        {"position code stands in for both", {position(std::nullopt, 5, std::nullopt, "pc1")}, 0, "", "Closing pc1",
         {"close_position(pc1, pc1)"}},
        {"code from the key without uid", {position("AAPL", 5, std::nullopt, "pc1")}, 0, "", "Closing AAPL",
         {"close_position(pc1, AAPL)"}},
        {"empty code is passed on", {position("AAPL")}, 0, "", "Closing AAPL", {"close_position(, AAPL)"}},
        {"no symbol at all", {position(std::nullopt, 5, "u1")}, 0, "", "No symbol for position", {}},
        {"selection past the rows", {position("AAPL")}, 1, "", "No position selected — use ↑↓ to select", {}},
        {"no positions", {}, std::nullopt, "", "No position selected — use ↑↓ to select", {}},
        {"second row", {position("AAPL", 5, "u1"), position("MSFT", 5, "u2")}, 1, "", "Closing MSFT",
         {"close_position(u2, MSFT)"}},
        {"broker refuses", {position("AAPL", 5, "u1")}, 0, "close_position", "Close error: HTTP error: nope",
         {"close_position(u1, AAPL)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto& broker = h.connect();
        h.app.state.position_list = c.positions;
        h.app.positions_table.select(c.selected);
        if (!c.fail.empty()) broker.fail_next(c.fail, BrokerError::http("nope"));
        // Alt+x acts like x, in the same way that Alt+q acts like q.
        h.press(ch('x', Modifiers::ALT));
        EXPECT_EQ(h.app.status, c.status);
        EXPECT_EQ(broker.calls(), c.calls);
    }
}

// Keys that close or cancel act only on the row the trader highlighted. The
// book: MSFT -50 and AAPL 100, an AAPL and a MSFT order, AAPL active (as
// after an earlier highlight). "A row that just left": MSFT was highlighted
// and closed, or the orders table was emptied by another account whose
// order then arrived; rows remain, none highlighted.
TEST(MainKeys, CloseAndCancelOnlyTheHighlightedRow) {
    // None has no highlight. Row highlights MSFT and m1. JustLeft had those highlights, and then
    // the rows they pointed at went away.
    enum class Sel { None, Row, JustLeft };
    struct Case {
        Sel sel;
        bool orders;
        KeyEvent key;
        Calls calls;
    };
    const Calls none;
    // Half close on MSFT -50 buys back 25 at the ask of 401 as a DAY limit order. With orders
    // focused, x cancels m1 under A1, while Shift+X still closes the highlighted position.
    const Case cases[] = {
        {Sel::None, false, ch('x'), none},
        {Sel::None, false, ch('X', SHIFT), none},
        {Sel::None, false, ch('C', SHIFT), none},
        {Sel::None, true, ch('x'), none},
        {Sel::None, true, ch('X', SHIFT), none},
        {Sel::Row, false, ch('x'), {"close_position(u-msft, MSFT)"}},
        {Sel::Row, false, ch('X', SHIFT), {"close_position(u-msft, MSFT)"}},
        {Sel::Row, false, ch('C', SHIFT), {"place_order(MSFT, BUY, LIMIT, 25, 401, -, DAY, -, -)"}},
        {Sel::Row, true, ch('x'), {"cancel_order(A1, m1)"}},
        {Sel::Row, true, ch('X', SHIFT), {"close_position(u-msft, MSFT)"}},
        {Sel::JustLeft, false, ch('x'), none},
        {Sel::JustLeft, false, ch('X', SHIFT), none},
        {Sel::JustLeft, false, ch('C', SHIFT), none},
        {Sel::JustLeft, true, ch('x'), none},
        {Sel::JustLeft, true, ch('C', SHIFT), none},
    };
    const Position msft = position("MSFT", -50, "u-msft");
    const Position aapl = position("AAPL", 100, "u-aapl");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "selection " << static_cast<int>(c.sel) << (c.orders ? " orders " : " positions ")
                                          << static_cast<char>(c.key.code.ch));
        Harness h;
        auto& broker = h.connect("dxtrade");
        const std::vector<Account> accounts = {account("A1", true), account("A2", true)};
        // apply_app_event applies each event directly, without a channel, setting up account A1
        // and its book.
        apply_app_event(h.app, events::Accounts{accounts, accounts[0]});
        apply_app_event(h.app, events::Positions{"A1", {msft, aapl}});
        apply_app_event(h.app, events::Orders{"A1", {order("a1", "AAPL", "2025-01-01T09:00:00Z"),
                                                    order("m1", "MSFT", "2025-01-01T10:00:00Z")}});
        h.add_quote(quote("MSFT", 399, 401));
        h.add_quote(quote("AAPL", 199, 201));
        // AAPL is active but never highlighted, so a key that used the active symbol instead of
        // the highlight would act on AAPL and the case would fail.
        h.app.active_symbol = "AAPL";
        h.app.focus_orders = c.orders;
        if (c.sel != Sel::None) {
            h.app.positions_table.select(0);  // MSFT
            h.app.orders_table.select(0);     // m1, the newest
        }
        // After this turn, the active symbol follows the MSFT highlight.
        update_turn(h.app);
        if (c.sel == Sel::JustLeft) {
            apply_app_event(h.app, events::Positions{"A1", {aapl}});
            if (c.orders) {
                apply_app_event(h.app, events::Accounts{accounts, accounts[1]});
                apply_app_event(h.app, events::Orders{"A2", {order("n1", "NVDA", "2025-01-01T11:00:00Z")}});
            }
            update_turn(h.app);
            // Rows must remain here, so that the refusal below comes from the missing highlight
            // and not from an empty table.
            ASSERT_FALSE((c.orders ? h.app.order_history.empty() : h.app.state.position_list.empty()));
            EXPECT_EQ(h.app.active_symbol, "MSFT") << "the symbol stays as it was";
        }
        broker.clear_calls();

        h.press(c.key);

        EXPECT_EQ(broker.calls(), c.calls);
        // Only the refusing cases have a status to check; the others are judged by the calls made.
        if (c.calls.empty()) {
            EXPECT_EQ(h.app.status, c.orders ? "No order selected — use ↑↓ to select"
                                             : "No position selected — use ↑↓ to select");
        }
    }
}

// IBKR closes no position by itself; its orders still cancel.
TEST(MainKeys, IbkrSaysClosingIsNotAvailable) {
    // With IBKR, x on a position refuses with a hint to use the order form and calls nothing. With
    // orders focused, x still cancels, and since no current account is set, the account argument
    // is empty.
    Harness h;
    auto& broker = h.connect("ibkr");
    h.app.state.position_list = {position("MSFT", 10, "u1")};
    merge_order_history(h.app.order_history, {order("5", "MSFT", "2025-01-01T10:00:00Z")});
    h.app.positions_table.select(0);
    h.app.orders_table.select(0);
    h.press(ch('x'));
    EXPECT_EQ(h.app.status, "Closing a position is not available with IBKR — use the order form (b/s)");
    EXPECT_TRUE(broker.calls().empty());

    h.app.focus_orders = true;
    h.press(ch('x'));
    EXPECT_EQ(h.app.status, "Cancelling 5");
    EXPECT_EQ(broker.calls(), Calls{"cancel_order(, 5)"});
}

// Cancels and closes reduce exposure: they still go out after the stream
// was lost, and a close whose answer cannot be read is not called refused.
TEST(MainKeys, CancelAndCloseAfterALostConnection) {
    // Even with connection_lost set, both the close and the cancel are sent, in that order. A
    // close that fails with an unknown outcome is reported as "may be closing" instead of as a
    // refusal.
    Harness h;
    auto& broker = h.connect();
    h.app.connection_lost = true;
    h.app.state.position_list = {position("AAPL", 10, "u1")};
    merge_order_history(h.app.order_history, {order("5", "AAPL", "2025-01-01T10:00:00Z")});
    h.app.positions_table.select(0);
    h.app.orders_table.select(0);

    broker.fail_next("close_position", BrokerError::unknown_outcome(BrokerError::io("transfer closed")));
    h.press(ch('x'));
    EXPECT_EQ(h.app.status, "Close AAPL: no readable answer — the position may be closing; check the positions table");
    h.app.focus_orders = true;
    h.press(ch('x'));
    EXPECT_EQ(h.app.status, "Cancelling 5");
    EXPECT_EQ(broker.calls(), (Calls{"close_position(u1, AAPL)", "cancel_order(, 5)"}));
}

// Hotkey bindings for keys that are also fixed keys, such as Alt+r as r, never run; the fixed
// action runs instead. Ctrl+r, Shift+Q and Enter are not fixed keys, so their limit_buy and
// close_position bindings run. Each one stops at the missing active symbol without calling the
// broker.
TEST(MainKeys, FixedKeysWinOverHotkeysAndOthersReachThem) {
    Harness h;
    auto& broker = h.connect();
    h.app.config.hotkeys = {
        {"Alt+r", "limit_buy", std::nullopt, std::nullopt},
        {"Ctrl+r", "limit_buy", std::nullopt, std::nullopt},
        {"Shift+Q", "limit_buy", std::nullopt, std::nullopt},
        {"Enter", "close_position", std::nullopt, std::nullopt},
    };
    h.press(ch('r', Modifiers::ALT));
    EXPECT_EQ(h.app.status, "Refreshed") << "Alt+r refreshes";
    // The refresh starts with fetch_positions, as in the refresh test above.
    EXPECT_EQ(broker.calls().front(), "fetch_positions()");

    // Ctrl+r is no r: its binding runs.
    broker.clear_calls();
    h.press(ch('r', Modifiers::CONTROL));
    EXPECT_EQ(h.app.status, "No active symbol — navigate to a position or order first");
    EXPECT_TRUE(broker.calls().empty());

    // Clearing the status between presses shows that each binding sets the message anew.
    h.app.status.clear();
    h.press(ch('Q', Modifiers::SHIFT));
    EXPECT_EQ(h.app.status, "No active symbol — navigate to a position or order first");
    h.app.status.clear();
    h.press(named(Key::Enter));
    EXPECT_EQ(h.app.status, "No active symbol — navigate to a position or order first");
    EXPECT_TRUE(broker.calls().empty());
}

}  // namespace
}  // namespace velquor
