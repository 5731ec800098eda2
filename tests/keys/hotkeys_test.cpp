/*
 * Exercises hotkeys from key text to the order that goes out. It covers parsing binding texts,
 * matching presses against them with an optional Shift, and choosing the first matching binding
 * among the defaults or a custom list. The press tests run through a harness with a mock broker
 * and check the status text, the broker calls and the debug log together. They also cover deriving
 * a limit price from the quote plus an offset, and formatting whole numbers and shortest decimals.
 * Each case sets the active symbol, positions and quote before the one press it checks.
 */
#include "keys/hotkeys.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/order_history_map.hpp"
#include "keys_harness.hpp"

namespace velquor {
namespace {

using namespace test;
using Calls = std::vector<std::string>;

// Named to sit beside SHIFT, CTRL and ALT from the test namespace in the key tables.
constexpr Modifiers NONE = Modifiers::NONE;

// Modifier words count only in their exact case ("shift+a" gives a bare 'a') and repeats collapse.
// Named keys also need exact case ("enter" fails). Keys outside the accepted set, such as F1,
// PageUp or a non-ASCII character, give nullopt, as does a text with no key after the last '+'.
TEST(Hotkeys, KeyTextsParse) {
    struct Case {
        std::string text;
        std::optional<HotkeyKey> expected;
    };
    const Case cases[] = {
        {"Shift+!", HotkeyKey{KeyCode::character('!'), SHIFT}},
        {"Alt+1", HotkeyKey{KeyCode::character('1'), ALT}},
        {"Shift+C", HotkeyKey{KeyCode::character('C'), SHIFT}},
        {"c", HotkeyKey{KeyCode::character('c'), NONE}},
        {"Ctrl+Alt+x", HotkeyKey{KeyCode::character('x'), CTRL | ALT}},
        {"Alt+Alt+x", HotkeyKey{KeyCode::character('x'), ALT}},
        {"Space", HotkeyKey{KeyCode::character(' '), NONE}},
        {"Ctrl+Enter", HotkeyKey{KeyCode::named(Key::Enter), CTRL}},
        {"Backspace", HotkeyKey{KeyCode::named(Key::Backspace), NONE}},
        {"Left", HotkeyKey{KeyCode::named(Key::Left), NONE}},
        {"Esc", HotkeyKey{KeyCode::named(Key::Esc), NONE}},
        // Unknown or differently cased modifier words are ignored.
        {"shift+a", HotkeyKey{KeyCode::character('a'), NONE}},
        {"Meta++a", HotkeyKey{KeyCode::character('a'), NONE}},
        // No key: the binding never matches.
        {"", std::nullopt},
        {"+", std::nullopt},
        {"Shift+", std::nullopt},
        {"enter", std::nullopt},
        {"F1", std::nullopt},
        {"Shift+é", std::nullopt},
        {"PageUp", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hotkey_key(c.text), c.expected);
    }
}

// A character binding that names Shift also matches the same character without SHIFT. A press
// carrying any modifier the binding lacks fails, and letter case must agree ("Shift+c" never
// matches 'C'). Shift+Enter matches plain Enter, but "Enter" rejects a shifted Enter, and "Tab"
// does not match BackTab.
TEST(Hotkeys, MatchingAllowsAMissingShift) {
    struct Case {
        std::string binding;
        KeyEvent press;
        bool matches;
    };
    const Case cases[] = {
        {"Shift+!", ch('!'), true},
        {"Shift+!", ch('!', SHIFT), true},
        {"Shift+!", ch('!', CTRL), false},
        {"Alt+1", ch('1', ALT), true},
        {"Alt+1", ch('1', ALT | SHIFT), false},
        {"Alt+1", ch('1', ALT | CTRL), false},
        {"Alt+1", ch('1'), false},
        {"Shift+C", ch('C', SHIFT), true},
        {"C", ch('C', SHIFT), false},
        {"Shift+c", ch('C', SHIFT), false},
        {"Space", ch(' '), true},
        {"Shift+Enter", named(Key::Enter), true},
        {"Enter", named(Key::Enter, SHIFT), false},
        {"Tab", named(Key::BackTab, SHIFT), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.binding);
        auto key = parse_hotkey_key(c.binding);
        // Every binding in this table must parse; a failure here stops the case before
        // dereferencing.
        ASSERT_TRUE(key);
        EXPECT_EQ(hotkey_matches(*key, c.press.code, c.press.mods), c.matches);
    }
}

// The expectations show the defaults bind '!' and '@' (with or without Shift) to limit_buy, Alt+1
// and Alt+2 to limit_sell, Shift+C to close_half and Shift+X to close_position; plain '1' and a
// shifted lowercase 'c' find nothing.
TEST(Hotkeys, DefaultBindingsAndFirstMatchWins) {
    const auto defaults = default_hotkeys();
    struct Case {
        KeyEvent press;
        std::optional<std::string> action;
    };
    const Case cases[] = {
        {ch('!'), "limit_buy"},  {ch('@', SHIFT), "limit_buy"}, {ch('1', ALT), "limit_sell"},
        {ch('2', ALT), "limit_sell"}, {ch('C', SHIFT), "close_half"}, {ch('X', SHIFT), "close_position"},
        {ch('1'), std::nullopt}, {ch('c', SHIFT), std::nullopt},
    };
    for (const auto& c : cases) {
        const HotkeyBinding* found = find_hotkey(defaults, c.press.code, c.press.mods);
        // A missing binding must return nullptr exactly when the case expects no action, before
        // the action name is read.
        ASSERT_EQ(found != nullptr, c.action.has_value());
        if (found) {
            EXPECT_EQ(found->action, *c.action);
        }
    }
    // Two bindings on the same key: the returned pointer must be the first element itself, so list
    // order decides.
    const std::vector<HotkeyBinding> twice = {{"Alt+1", "limit_sell", 3.0, std::nullopt},
                                              {"Alt+1", "limit_buy", 1.0, std::nullopt}};
    EXPECT_EQ(find_hotkey(twice, KeyCode::character('1'), ALT), &twice[0]);
}

// One binding on Alt+1, one press, against a book with an AAPL quote.
TEST(Hotkeys, ActionsSendTheirOrders) {
    // The binding fields read as key, action, quantity and price offset; an absent quantity sends
    // 1. fail names the broker operation made to fail once; log is the debug log text expected
    // after the press.
    struct Case {
        std::string name;
        HotkeyBinding binding;
        std::vector<Position> positions;
        std::optional<PriceUpdate> quote;
        std::string fail;
        std::string status;
        Calls calls;
        std::string log;
    };
    // The arguments run bid, ask, last: 99.5, 100.5 and 100.0. A buy takes the ask, so 100.5 +
    // 0.25 sends 100.75. A sell takes the bid, 99.5. Without an ask, the buy falls back to last:
    // 50.0 − 0.5 gives 49.50. A quote with only a bid gives a buy no price at all.
    const auto book = quote("AAPL", 99.5, 100.5, 100.0);
    const Case cases[] = {
        {"buy at ask plus offset", {"Alt+1", "limit_buy", std::nullopt, 0.25}, {}, book, "",
         "Buy AAPL ×1 @ 100.75 → order placed", {"place_order(AAPL, BUY, LIMIT, 1, 100.75, -, DAY, -, -)"},
         "hotkey limit_buy AAPL x1 @ 100.75\n"},
        {"buy at last without an ask", {"Alt+1", "limit_buy", 4.0, -0.5}, {}, quote("AAPL", 99.5, std::nullopt, 50.0),
         "", "Buy AAPL ×4 @ 49.50 → order placed", {"place_order(AAPL, BUY, LIMIT, 4, 49.5, -, DAY, -, -)"},
         "hotkey limit_buy AAPL x4 @ 49.50\n"},
        {"buy with only a bid", {"Alt+1", "limit_buy", std::nullopt, std::nullopt}, {},
         quote("AAPL", 99.5, std::nullopt), "", "No quote for AAPL — press r", {}, ""},
        {"buy without a quote", {"Alt+1", "limit_buy", std::nullopt, std::nullopt}, {}, std::nullopt, "",
         "No quote for AAPL — press r", {}, ""},
        {"sell keeps the fraction in the order", {"Alt+1", "limit_sell", 2.7, std::nullopt}, {}, book, "",
         "Sell AAPL ×2 @ 99.50 → order placed", {"place_order(AAPL, SELL, LIMIT, 2.7, 99.5, -, DAY, -, -)"},
         "hotkey limit_sell AAPL x2.7 @ 99.50\n"},
        {"the status shows every place of the price sent", {"Alt+1", "limit_buy", std::nullopt, std::nullopt}, {},
         quote("AAPL", std::nullopt, 100.123), "", "Buy AAPL ×1 @ 100.123 → order placed",
         {"place_order(AAPL, BUY, LIMIT, 1, 100.123, -, DAY, -, -)"}, "hotkey limit_buy AAPL x1 @ 100.123\n"},
        {"buy refused", {"Alt+1", "limit_buy", std::nullopt, std::nullopt}, {}, book, "place_order",
         "Buy error: HTTP error: no", {"place_order(AAPL, BUY, LIMIT, 1, 100.5, -, DAY, -, -)"},
         "hotkey limit_buy AAPL x1 @ 100.50\n"},
        {"sell refused", {"Alt+1", "limit_sell", std::nullopt, std::nullopt}, {}, book, "place_order",
         "Sell error: HTTP error: no", {"place_order(AAPL, SELL, LIMIT, 1, 99.5, -, DAY, -, -)"},
         "hotkey limit_sell AAPL x1 @ 99.50\n"},
        {"close the first of two", {"Alt+1", "close_position", 5.0, 1.0},
         {position("MSFT", 3, "m"), position("AAPL", 10, "u1"), position("AAPL", 4, "u2")}, book, "", "Closing AAPL",
         {"close_position(u1, AAPL)"}, "hotkey close_position AAPL\n"},
        {"close by position code", {"Alt+1", "close_position", std::nullopt, std::nullopt},
         {position("AAPL", 10, std::nullopt, "pc")}, std::nullopt, "", "Closing AAPL", {"close_position(pc, AAPL)"},
         "hotkey close_position AAPL\n"},
        {"close refused", {"Alt+1", "close_position", std::nullopt, std::nullopt}, {position("AAPL", 10, "u1")}, book,
         "close_position", "Close error: HTTP error: no", {"close_position(u1, AAPL)"},
         "hotkey close_position AAPL\n"},
        {"close without a position", {"Alt+1", "close_position", std::nullopt, std::nullopt},
         {position("MSFT"), position(std::nullopt)}, book, "", "No open position in AAPL", {}, ""},
        {"close on a flat position", {"Alt+1", "close_position", std::nullopt, std::nullopt},
         {position("AAPL", 0, "u1")}, book, "", "No open position in AAPL", {}, ""},
        // The status names the quantity the order carries.
        {"half of a short buys at the ask", {"Alt+1", "close_half", 10.0, 5.0}, {position("AAPL", -7)}, book, "",
         "Close ½ AAPL ×3.5 @ 100.50 → order placed", {"place_order(AAPL, BUY, LIMIT, 3.5, 100.5, -, DAY, -, -)"},
         "hotkey close_half AAPL x3.5 @ 100.50\n"},
        {"half of a long sells at the bid", {"Alt+1", "close_half", std::nullopt, std::nullopt},
         {position("AAPL", 3)}, book, "", "Close ½ AAPL ×1.5 @ 99.50 → order placed",
         {"place_order(AAPL, SELL, LIMIT, 1.5, 99.5, -, DAY, -, -)"}, "hotkey close_half AAPL x1.5 @ 99.50\n"},
        {"half of an odd lot", {"Alt+1", "close_half", std::nullopt, std::nullopt}, {position("AAPL", 105)}, book, "",
         "Close ½ AAPL ×52.5 @ 99.50 → order placed", {"place_order(AAPL, SELL, LIMIT, 52.5, 99.5, -, DAY, -, -)"},
         "hotkey close_half AAPL x52.5 @ 99.50\n"},
        {"half of one is one", {"Alt+1", "close_half", std::nullopt, std::nullopt}, {position("AAPL", 1)}, book, "",
         "Close ½ AAPL ×1 @ 99.50 → order placed", {"place_order(AAPL, SELL, LIMIT, 1, 99.5, -, DAY, -, -)"},
         "hotkey close_half AAPL x1 @ 99.50\n"},
        // A close order on a flat book would open a new position.
        {"half of zero sends nothing", {"Alt+1", "close_half", std::nullopt, std::nullopt}, {position("AAPL", 0)},
         book, "", "No open position in AAPL", {}, ""},
        {"half of an unknown quantity sends nothing", {"Alt+1", "close_half", std::nullopt, std::nullopt},
         {position("AAPL", std::nullopt)}, book, "", "No open position in AAPL", {}, ""},
        {"half without a quote", {"Alt+1", "close_half", std::nullopt, std::nullopt}, {position("AAPL", 4)},
         std::nullopt, "", "No quote for AAPL — press r", {}, ""},
        {"half refused", {"Alt+1", "close_half", std::nullopt, std::nullopt}, {position("AAPL", 4)}, book,
         "place_order", "Close ½ error: HTTP error: no", {"place_order(AAPL, SELL, LIMIT, 2, 99.5, -, DAY, -, -)"},
         "hotkey close_half AAPL x2 @ 99.50\n"},
        {"unknown action", {"Alt+1", "buy_everything", std::nullopt, std::nullopt}, {}, book, "",
         "Unknown hotkey action: buy_everything", {}, ""},
        // A price that is no number goes nowhere; the texts use the screen's
        // words for values without digits.
        {"quantity and price that are not numbers", {"Alt+1", "limit_sell", NAN, std::nullopt}, {},
         quote("AAPL", NAN, 100.5), "",
         "Sell AAPL ×NaN not sent — use the order form (b/s): quote is NaN", {}, ""},
        {"infinite quantity and offset", {"Alt+1", "limit_buy", INFINITY, -INFINITY}, {}, book, "",
         "Buy AAPL ×inf not sent — check the hotkey's price_offset: price is -inf", {}, ""},
        {"half at a price that is not a number", {"Alt+1", "close_half", std::nullopt, std::nullopt},
         {position("AAPL", 4)}, quote("AAPL", NAN, 100.5), "",
         "Close ½ AAPL ×2 not sent — use the order form (b/s): quote is NaN", {}, ""},
    };
    // Each case gets its own log file and harness, so calls, status and log lines never carry over
    // between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugLogFile log;
        Harness h;
        auto& broker = h.connect();
        h.app.config.hotkeys = {c.binding};
        h.app.state.position_list = c.positions;
        // Cases with no quote leave the book empty for AAPL, which the price actions report as "No
        // quote".
        if (c.quote) h.add_quote(*c.quote);
        // The trader highlighted an AAPL order: AAPL is the active symbol.
        merge_order_history(h.app.order_history, {order("o", "AAPL", "2025-01-01T10:00:00Z")});
        // Later presses find the highlighted order row in the focused orders table, and
        // active_symbol is set to AAPL explicitly as well.
        h.app.focus_orders = true;
        h.app.orders_table.select(0);
        h.app.active_symbol = "AAPL";
        // The named operation fails with an HTTP error whose text is "no", which the status shows
        // after "HTTP error:"; the call is still recorded and the log line still written.
        if (!c.fail.empty()) broker.fail_next(c.fail, BrokerError::http("no"));

        // Alt+1 matches the single binding every case installs.
        h.press(ch('1', ALT));

        // The status shows the quantity as a whole number (2.7 shows ×2) and the price with at
        // least two places (49.50, or 100.123 when the quote has three). The broker and log get
        // the full quantity, 2.7. The broker gets the shortest price text, 49.5, while the log
        // keeps the two-place form.
        EXPECT_EQ(h.app.status, c.status);
        EXPECT_EQ(broker.calls(), c.calls);
        EXPECT_EQ(log.text(), c.log);
        // No hotkey leaves the main screen, whatever the outcome.
        EXPECT_EQ(h.app.mode, UiMode::Main);
    }
}

// The back-end took the request and no answer could be read: the order may
// stand, so the text must not invite sending it again.
TEST(Hotkeys, AnOrderWithoutAReadableAnswerIsNotCalledRefused) {
    // The failure wraps an I/O error as an unknown outcome. The status must then say the order or
    // close may stand and name the table to check, rather than reporting a refusal.
    struct Case {
        HotkeyBinding binding;
        std::string operation;
        std::string status;
    };
    const Case cases[] = {
        {{"Alt+1", "limit_buy", std::nullopt, std::nullopt}, "place_order",
         "Buy AAPL ×1: no readable answer — the order may have been placed; check the orders table"},
        {{"Alt+1", "limit_sell", 2.5, std::nullopt}, "place_order",
         "Sell AAPL ×2.5: no readable answer — the order may have been placed; check the orders table"},
        {{"Alt+1", "close_half", std::nullopt, std::nullopt}, "place_order",
         "Close ½ AAPL ×52.5: no readable answer — the order may have been placed; check the orders table"},
        {{"Alt+1", "close_position", std::nullopt, std::nullopt}, "close_position",
         "Close AAPL: no readable answer — the position may be closing; check the positions table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.binding.action);
        Harness h;
        auto& broker = h.connect();
        h.app.config.hotkeys = {c.binding};
        // A long of 105 makes close_half sell 52.5; the selected row supplies the id u1 that
        // close_position sends.
        h.app.state.position_list = {position("AAPL", 105, "u1")};
        h.app.positions_table.select(0);
        h.add_quote(quote("AAPL", 99.5, 100.5));
        h.app.active_symbol = "AAPL";
        broker.fail_next(c.operation, BrokerError::unknown_outcome(BrokerError::io("transfer closed")));
        h.press(ch('1', ALT));
        EXPECT_EQ(h.app.status, c.status);
        // One call and no more: the unknown outcome leads to no second attempt.
        ASSERT_EQ(broker.calls().size(), 1u);
    }
}

// Frozen quotes and answers that would never show: nothing new is placed.
// A close reduces exposure and still goes out.
TEST(Hotkeys, ALostConnectionPlacesNoNewOrder) {
    // With connection_lost set, the three price-based actions send nothing and write no log line,
    // while close_position still sends its close for u1.
    struct Case {
        std::string action;
        std::string status;
        Calls calls;
    };
    const Case cases[] = {
        {"limit_buy", "Connection lost — press d, then c to reconnect", {}},
        {"limit_sell", "Connection lost — press d, then c to reconnect", {}},
        {"close_half", "Connection lost — press d, then c to reconnect", {}},
        {"close_position", "Closing AAPL", {"close_position(u1, AAPL)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        DebugLogFile log;
        Harness h;
        auto& broker = h.connect();
        h.app.connection_lost = true;
        h.app.config.hotkeys = {{"Shift+!", c.action, std::nullopt, std::nullopt}};
        h.app.state.position_list = {position("AAPL", 10, "u1")};
        h.app.positions_table.select(0);
        h.add_quote(quote("AAPL", 99.5, 100.5));
        h.app.active_symbol = "AAPL";
        h.press(ch('!'));
        EXPECT_EQ(h.app.status, c.status);
        EXPECT_EQ(broker.calls(), c.calls);
        if (c.calls.empty()) {
            EXPECT_EQ(log.text(), "") << "no order line either";
        }
    }
}

// IBKR gives this program no quotes and closes no position: the texts point
// at what does help. DXtrade keeps its own.
TEST(Hotkeys, TextsPointAtAKeyThatHelps) {
    // No quote is added here, so each price action fails on the missing quote. Its text depends on
    // the back-end: "ibkr" points at the order form and also refuses close_position outright,
    // while "dxtrade" points at the r key.
    struct Case {
        std::string broker;
        std::string action;
        std::string status;
    };
    const Case cases[] = {
        {"ibkr", "limit_buy", "No quote for MSFT — IBKR sends no quotes here; use the order form (b/s)"},
        {"ibkr", "limit_sell", "No quote for MSFT — IBKR sends no quotes here; use the order form (b/s)"},
        {"ibkr", "close_half", "No quote for MSFT — IBKR sends no quotes here; use the order form (b/s)"},
        {"ibkr", "close_position", "Closing a position is not available with IBKR — use the order form (b/s)"},
        {"dxtrade", "limit_buy", "No quote for MSFT — press r"},
        {"dxtrade", "close_half", "No quote for MSFT — press r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broker + " " + c.action);
        Harness h;
        auto& broker = h.connect(c.broker);
        h.app.config.hotkeys = {{"Shift+X", c.action, std::nullopt, std::nullopt}};
        h.app.state.position_list = {position("MSFT", 10, "u1")};
        h.app.positions_table.select(0);
        h.app.active_symbol = "MSFT";
        h.press(ch('X', SHIFT));
        EXPECT_EQ(h.app.status, c.status);
        // Not even close_position reaches the broker on the "ibkr" back-end.
        EXPECT_TRUE(broker.calls().empty());
    }
}

// With no active symbol set, every action reports the same text and sends nothing, even an unknown
// action and even when an AAPL quote exists.
TEST(Hotkeys, NeedAnActiveSymbolBeforeAnything) {
    for (const char* action : {"limit_buy", "close_half", "no_such_action"}) {
        Harness h;
        auto& broker = h.connect();
        h.app.config.hotkeys = {{"Shift+C", action, std::nullopt, std::nullopt}};
        h.add_quote(quote("AAPL", 1, 2));
        h.press(ch('C', SHIFT));
        EXPECT_EQ(h.app.status, "No active symbol — navigate to a position or order first");
        EXPECT_TRUE(broker.calls().empty());
    }
}

// A buy takes the ask and a sell the bid, each falling back to last when its side is missing: a
// sell with only a last of 12 and offset 1 gives 13. A missing side without a last gives nothing.
// The quote's symbol must match exactly ("aapl" is not AAPL), and no quote means no price whatever
// the offset.
TEST(Hotkeys, PriceComesFromTheSidesQuote) {
    struct Case {
        std::optional<PriceUpdate> quote;
        OrderSide side;
        std::optional<double> offset;
        std::optional<double> price;
    };
    const Case cases[] = {
        {quote("AAPL", 10, 11, 12), OrderSide::Buy, std::nullopt, 11},
        {quote("AAPL", 10, 11, 12), OrderSide::Sell, -0.5, 9.5},
        {quote("AAPL", std::nullopt, std::nullopt, 12), OrderSide::Sell, 1, 13},
        {quote("AAPL", 10, std::nullopt), OrderSide::Buy, std::nullopt, std::nullopt},
        {quote("aapl", 10, 11), OrderSide::Buy, std::nullopt, std::nullopt},  // exact symbol text
        {std::nullopt, OrderSide::Buy, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h;
        if (c.quote) h.add_quote(*c.quote);
        EXPECT_EQ(hotkey_price(h.app, "AAPL", c.side, c.offset), c.price);
    }
}

// What goes out is what the status shows: the sum taken to the places of
// the quote and of the offset, with no binary tail (187.27 + 0.05 is
// 187.32000000000002 in doubles, which a server checking the tick refuses).
TEST(Hotkeys, ThePriceSentIsThePriceShown) {
    // sent is the shortest decimal text the broker receives; shown is the status text, padded to
    // at least two places.
    struct Case {
        std::string action;
        std::optional<double> offset;
        PriceUpdate quote;
        std::vector<Position> positions;
        std::string sent;  // the limit price as the broker got it
        std::string shown;
    };
    // close_half needs an open position: a long of 4 makes it sell 2 at the bid.
    const std::vector<Position> none;
    const std::vector<Position> long_4 = {position("AAPL", 4, "u1")};
    const Case cases[] = {
        {"limit_sell", 0.05, quote("AAPL", 187.27, 187.30), none, "187.32", "187.32"},
        {"limit_sell", -0.05, quote("AAPL", 187.27, 187.30), none, "187.22", "187.22"},
        {"limit_buy", 0.001, quote("AAPL", 1.08, 1.08347), none, "1.08447", "1.08447"},
        {"limit_buy", 0.0001, quote("AAPL", 1.08, 1.08345), none, "1.08355", "1.08355"},
        {"limit_buy", 0.2, quote("AAPL", std::nullopt, std::nullopt, 0.1), none, "0.3", "0.30"},
        {"limit_sell", -0.1, quote("AAPL", 187.3, 188), none, "187.2", "187.20"},
        {"limit_sell", 0.1, quote("AAPL", 4.35, 4.4), none, "4.45", "4.45"},
        // The offset has more places than the quote.
        {"limit_buy", 0.005, quote("AAPL", 10, 10.3), none, "10.305", "10.305"},
        {"limit_sell", -0.0001, quote("AAPL", 3.3, 3.4), none, "3.2999", "3.2999"},
        // Whole numbers.
        {"limit_buy", 0.05, quote("AAPL", 186, 187), none, "187.05", "187.05"},
        {"limit_buy", 1.0, quote("AAPL", 186, 187), none, "188", "188.00"},
        {"limit_buy", 0.01, quote("AAPL", 99, 99.99), none, "100", "100.00"},
        // No offset: the quote itself, all its places shown.
        {"limit_buy", std::nullopt, quote("AAPL", 1.08, 1.0835), none, "1.0835", "1.0835"},
        {"close_half", std::nullopt, quote("AAPL", 1.08345, 1.0836), long_4, "1.08345", "1.08345"},
        {"close_half", std::nullopt, quote("AAPL", 187.5, 188), long_4, "187.5", "187.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action + " " + c.sent);
        Harness h;
        auto& broker = h.connect();
        h.app.config.hotkeys = {{"Alt+1", c.action, std::nullopt, c.offset}};
        h.app.state.position_list = c.positions;
        // Only close_half cases carry positions, and their row is selected so the position is
        // found.
        if (!c.positions.empty()) h.app.positions_table.select(0);
        h.add_quote(c.quote);
        h.app.active_symbol = "AAPL";
        h.press(ch('1', ALT));
        // The expected side and quantity follow the action: close_half on the long of 4 sells 2,
        // and limit orders carry the default quantity of 1.
        const bool buy = c.action == "limit_buy";
        const std::string side = c.action == "close_half" ? "SELL" : buy ? "BUY" : "SELL";
        const std::string quantity = c.action == "close_half" ? "2" : "1";
        EXPECT_EQ(broker.calls(), Calls{"place_order(AAPL, " + side + ", LIMIT, " + quantity + ", " + c.sent +
                                        ", -, DAY, -, -)"});
        // Worked cases: 187.27 + 0.05 goes out as "187.32", not the binary sum. 0.1 + 0.2 goes out
        // as "0.3" and shows "0.30". 10.3 + 0.005 keeps the offset's three places, "10.305". 99.99
        // + 0.01 becomes "100" and shows "100.00".
        const std::string lead = c.action == "close_half" ? "Close ½ AAPL ×2" : buy ? "Buy AAPL ×1" : "Sell AAPL ×1";
        EXPECT_EQ(h.app.status, lead + " @ " + c.shown + " → order placed");
    }
}

// A price at or below zero, or no number, is one the order form refuses,
// and so is any price made from such a quote, whatever the offset adds: the
// hotkey sends nothing, on either back-end, and says where to look first,
// the number last, so an 80-column status line cuts at most an extreme
// number's tail. The offset is named only when it spoiled a good quote. The
// smallest price above zero still goes out, and so does the other side of a
// half-empty book.
TEST(Hotkeys, APriceNotAboveZeroIsNotSent) {
    // Named locals for the non-finite quotes and offsets in the table below.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string action;
        std::optional<double> offset;
        PriceUpdate quote;
        // With an empty status the case must send; sent is then the side, type, quantity and price
        // section of the expected place_order text.
        std::string status;  // empty: sent as `sent` says
        std::string sent = "";
    };
    // check_offset is used when the quote was good and the offset pushed the price to zero or
    // below, or made it non-finite. use_form is used when the quote itself is zero, negative or
    // not a number, so no offset can rescue it.
    const std::string check_offset = " not sent — check the hotkey's price_offset: ";
    const std::string use_form = " not sent — use the order form (b/s): ";
    // Worked cases: 415.38 − 1000 gives −584.62, and a buy at ask 0.05 − 0.05 shows "0.00 ≤ 0". A
    // bid of 0 does not stop a buy at ask 187.30 + 0.05 = 187.35. At the low end, 415.38 − 415.37
    // still sends 0.01.
    const Case cases[] = {
        {"limit_sell", -1000.0, quote("AAPL", 415.38, 415.40), "Sell AAPL ×1" + check_offset + "price -584.62 ≤ 0"},
        {"limit_sell", -1e9, quote("AAPL", 415.38, 415.40),
         "Sell AAPL ×1" + check_offset + "price -999999584.62 ≤ 0"},
        {"limit_sell", -0.1, quote("AAPL", 0.058, 0.06), "Sell AAPL ×1" + check_offset + "price -0.042 ≤ 0"},
        {"limit_buy", -0.05, quote("AAPL", 0.04, 0.05), "Buy AAPL ×1" + check_offset + "price 0.00 ≤ 0"},
        {"limit_buy", inf, quote("AAPL", 1, 2), "Buy AAPL ×1" + check_offset + "price is inf"},
        {"limit_sell", nan, quote("AAPL", 1, 2), "Sell AAPL ×1" + check_offset + "price is NaN"},
        // The quote itself is unusable: no offset is to blame.
        {"limit_buy", std::nullopt, quote("AAPL", 0, 0), "Buy AAPL ×1" + use_form + "quote 0.00 ≤ 0"},
        {"limit_sell", -0.05, quote("AAPL", 0, 1), "Sell AAPL ×1" + use_form + "quote 0.00 ≤ 0"},
        {"limit_sell", 0.05, quote("AAPL", -0.5, 1), "Sell AAPL ×1" + use_form + "quote -0.50 ≤ 0"},
        {"limit_sell", 0.05, quote("AAPL", nan, 1), "Sell AAPL ×1" + use_form + "quote is NaN"},
        // An empty side of the book: no offset lifts it into a price.
        {"limit_sell", 0.05, quote("AAPL", 0, 187.30), "Sell AAPL ×1" + use_form + "quote 0.00 ≤ 0"},
        {"limit_sell", 1000.0, quote("AAPL", -0.5, 187.30), "Sell AAPL ×1" + use_form + "quote -0.50 ≤ 0"},
        {"limit_buy", 0.05, quote("AAPL", 187.27, 0), "Buy AAPL ×1" + use_form + "quote 0.00 ≤ 0"},
        {"limit_buy", 0.05, quote("AAPL", 0, 187.30), "", "BUY, LIMIT, 1, 187.35"},
        {"close_half", std::nullopt, quote("AAPL", 0, 0.01), "Close ½ AAPL ×2" + use_form + "quote 0.00 ≤ 0"},
        {"close_half", std::nullopt, quote("AAPL", -inf, 0.01), "Close ½ AAPL ×2" + use_form + "quote is -inf"},
        {"limit_sell", -415.37, quote("AAPL", 415.38, 415.40), "", "SELL, LIMIT, 1, 0.01"},
    };
    // The same table runs on both back-ends, and the refusal texts must not differ between them.
    for (const std::string broker_name : {"dxtrade", "ibkr"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(broker_name + " " + c.action + " " + c.status);
            Harness h;
            auto& broker = h.connect(broker_name);
            h.app.config.hotkeys = {{"Alt+1", c.action, std::nullopt, c.offset}};
            h.app.state.position_list = {position("AAPL", 4, "u1")};
            h.app.positions_table.select(0);
            h.add_quote(c.quote);
            h.app.active_symbol = "AAPL";
            h.press(ch('1', ALT));
            // A sending case only checks the call text and skips the status check.
            if (c.status.empty()) {
                EXPECT_EQ(broker.calls(), Calls{"place_order(AAPL, " + c.sent + ", -, DAY, -, -)"});
                continue;
            }
            EXPECT_EQ(h.app.status, c.status);
            EXPECT_TRUE(broker.calls().empty());
        }
    }
}

// Every two-decimal bid from 100 to 600 with the default Alt+1 offset: the
// price is the double of the decimal sum, the one both wires write as it.
TEST(Hotkeys, EveryCentBidPlusTheDefaultOffsetIsItsDecimal) {
    // The loop installs a new AAPL quote for each step with the same harness, and each
    // hotkey_price call is expected to price that latest quote.
    Harness h;
    int tails = 0;
    for (long cents = 10000; cents <= 60000; ++cents) {
        // The bid is parsed from its two-place text, so it is the double nearest that decimal:
        // 10005 gives "100.05".
        const double bid = std::stod(fmt::format("{}.{:02}", cents / 100, cents % 100));
        h.add_quote(quote("AAPL", bid, bid + 1));
        // The expected price is the text of the cents plus five, so the carry is exact: 10095
        // gives 10100, "101.00".
        const std::string want_text = fmt::format("{}.{:02}", (cents + 5) / 100, (cents + 5) % 100);
        const double want = std::stod(want_text);
        // Counts bids where the plain double sum misses that decimal; these are the steps where
        // the rounding in hotkey_price is what passes.
        if (bid + 0.05 != want) ++tails;
        const auto price = hotkey_price(h.app, "AAPL", OrderSide::Sell, 0.05);
        ASSERT_TRUE(price);
        // ASSERT ends the sweep at the first wrong cent, with the expected text and the bid in the
        // message.
        ASSERT_EQ(*price, want) << want_text << " from the bid " << cents;
    }
    // Without at least one such tail the sweep would not show that any rounding takes place.
    EXPECT_GT(tails, 0) << "the plain sums carry tails: the sweep shows the rounding";
}

TEST(Hotkeys, NumberTexts) {
    // whole_number truncates toward zero (2.7 → 2, −2.7 → −2) and maps NaN to 0. It saturates at
    // the int64 limits, including at 2^63, one past the largest value, and at both infinities.
    // 9.2e18 is in range and converts exactly.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const std::pair<double, std::int64_t> whole[] = {
        {2.7, 2}, {-2.7, -2}, {0.5, 0}, {std::nan(""), 0}, {1e19, max}, {-1e19, min}, {0x1p63, max},
        {-0x1p63, min}, {INFINITY, max}, {-INFINITY, min}, {9.2e18, 9200000000000000000}};
    for (auto [v, expected] : whole) EXPECT_EQ(whole_number(v), expected) << v;

    // shortest_decimal never writes an exponent: 1e-7 becomes "0.0000001" and 1e20 all twenty-one
    // digits. NaN of either sign prints "NaN", and the infinities print "inf" and "-inf".
    const std::pair<double, std::string> decimal[] = {
        {1.0, "1"}, {2.5, "2.5"}, {0.1, "0.1"}, {-3.5, "-3.5"}, {1e-7, "0.0000001"}, {1e20, "100000000000000000000"},
        {NAN, "NaN"}, {-NAN, "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}};
    for (const auto& [v, expected] : decimal) EXPECT_EQ(shortest_decimal(v), expected);
}

}  // namespace
}  // namespace velquor
