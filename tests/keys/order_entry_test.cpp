/*
 * Tests the order-entry form through key presses on a Harness with a fake broker. Pressing b or s
 * opens the form with the symbol and price filled from the selected row or the active symbol.
 * Typed keys edit the focused field, Tab moves the focus and subscribes quotes when it leaves the
 * symbol, and Enter checks the fields and then calls place_order. Each case builds a fresh
 * Harness, seeds it with positions, orders and quotes, presses keys, and compares the form, the
 * status line and the broker's recorded calls. parse_decimal is also checked directly, as is the
 * refusal of numbers a back end cannot carry as typed.
 */
#include "keys/order_entry.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "keys_harness.hpp"

namespace velquor {
namespace {

using namespace test;
using Calls = std::vector<std::string>;

// The price comes from the ask for b and the bid for s, and from the last price when neither is
// quoted. The row's symbol wins over the active symbol. The focus lands on Qty whenever a symbol
// was filled, and on Symbol otherwise.
TEST(OrderEntry, OpensPrefilledFromTheSelectedRow) {
    struct Case {
        std::string name;
        bool focus_orders;
        std::optional<std::size_t> selected;
        std::optional<std::string> active;
        KeyEvent key;
        OrderEntryForm expected;
        Calls calls;
    };
    // Only symbol, price, side and focus are set, so quantity, message and tif keep their
    // defaults. Comparing whole forms therefore proves that the leftovers set below were reset.
    auto form = [](std::string symbol, std::string price, OrderSide side, OrderEntryField focus) {
        OrderEntryForm f;
        f.symbol = std::move(symbol);
        f.price = std::move(price);
        f.side = side;
        f.focus = focus;
        return f;
    };
    const Case cases[] = {
        {"buy at the ask", false, 0, std::nullopt, ch('b'), form("AAPL", "101.50", OrderSide::Buy, OrderEntryField::Qty),
         {"subscribe_quotes([AAPL])"}},
        {"sell at the bid", false, 0, std::nullopt, ch('s'),
         form("AAPL", "101.25", OrderSide::Sell, OrderEntryField::Qty), {"subscribe_quotes([AAPL])"}},
        {"last price for both sides", false, 1, std::nullopt, ch('s'),
         form("MSFT", "99.00", OrderSide::Sell, OrderEntryField::Qty), {"subscribe_quotes([MSFT])"}},
        {"no quote", false, 2, std::nullopt, ch('b'), form("IBM", "", OrderSide::Buy, OrderEntryField::Qty),
         {"subscribe_quotes([IBM])"}},
        {"nothing selected, no active symbol", false, std::nullopt, std::nullopt, ch('b'),
         form("", "", OrderSide::Buy, OrderEntryField::Symbol), {}},
        {"nothing selected takes the active symbol", false, std::nullopt, "AAPL", ch('b'),
         form("AAPL", "101.50", OrderSide::Buy, OrderEntryField::Qty), {"subscribe_quotes([AAPL])"}},
        {"row without a symbol takes the active symbol", false, 3, "MSFT", ch('b'),
         form("MSFT", "99.00", OrderSide::Buy, OrderEntryField::Qty), {"subscribe_quotes([MSFT])"}},
        {"order row keeps its lower case", true, 0, "AAPL", ch('s'),
         form("tsla", "", OrderSide::Sell, OrderEntryField::Qty), {"subscribe_quotes([tsla])"}},
        {"order row out of range", true, 7, std::nullopt, ch('s'),
         form("", "", OrderSide::Sell, OrderEntryField::Symbol), {}},
        {"an ask that is not a number reads as the screen shows it", false, 4, std::nullopt, ch('b'),
         form("ODD", "NaN", OrderSide::Buy, OrderEntryField::Qty), {"subscribe_quotes([ODD])"}},
        {"an infinite bid too", false, 4, std::nullopt, ch('s'),
         form("ODD", "-inf", OrderSide::Sell, OrderEntryField::Qty), {"subscribe_quotes([ODD])"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto& broker = h.connect();
        // Row 3 has an empty symbol, which exercises the fallback to the active symbol. Row 7 lies
        // past these five rows and past the single order row.
        h.app.state.position_list = {position("AAPL"), position("MSFT"), position("IBM"), position(""),
                                     position("ODD")};
        // The only order row carries a lower-case symbol, and opening the form from it keeps that
        // case, both in the form and in the subscription.
        merge_order_history(h.app.order_history, {order("1", "tsla", "2025-01-01T10:00:00Z")});
        // The arguments are bid, ask and then the optional last price. Buying from row 0 therefore
        // shows the ask 101.5 as "101.50".
        h.add_quote(quote("AAPL", 101.25, 101.5, 101.4));
        h.add_quote(quote("MSFT", std::nullopt, std::nullopt, 99));
        // ODD's bid is negative infinity and its ask is NaN; the prefill writes them as text
        // ("-inf", "NaN") rather than leaving the price empty.
        h.add_quote(quote("ODD", -std::numeric_limits<double>::infinity(), std::nan("")));
        h.app.focus_orders = c.focus_orders;
        (c.focus_orders ? h.app.orders_table : h.app.positions_table).select(c.selected);
        h.app.active_symbol = c.active;
        // Left-overs of an earlier order are gone.
        h.app.order_form.quantity = "7";
        h.app.order_form.message = "Sent: earlier";
        h.app.order_form.tif = OrderTif::Gtc;
        // The status is set so the check after the key proves that opening the form leaves the
        // status line alone.
        h.app.status = "kept";

        h.press(c.key);

        EXPECT_EQ(h.app.mode, UiMode::OrderEntry);
        EXPECT_EQ(h.app.order_form, c.expected);
        // A quote subscription is made only when a symbol was filled, so the cases with an empty
        // symbol expect no calls.
        EXPECT_EQ(broker.calls(), c.calls);
        EXPECT_EQ(h.app.status, "kept");
    }
}

// Keys typed into a form for AAPL (quote bid 10, ask 11) starting on `focus`.
TEST(OrderEntry, TypingEditsTheFocusedField) {
    // Several rules are shown here. Symbol letters are upper-cased while other characters,
    // including Alt-modified ones, are kept. Any Ctrl key is ignored. Qty takes digits and points
    // only. Left, Right and space toggle side, type and tif but do nothing in text fields. The
    // focus cycles Symbol, Qty, Price, Side, …, Tif, and Tif wraps to Symbol.
    struct Case {
        std::string name;
        OrderEntryField focus;
        std::vector<KeyEvent> keys;
        std::string symbol, quantity, price;
        OrderSide side;
        OrderKind type;
        OrderTif tif;
        OrderEntryField end_focus;
    };
    using F = OrderEntryField;
    const auto B = OrderSide::Buy, S = OrderSide::Sell;
    const auto L = OrderKind::Limit, M = OrderKind::Market;
    const auto DAY = OrderTif::Day, GTC = OrderTif::Gtc;
    // In "backspace removes a whole character", é takes more than one UTF-8 byte, yet one
    // Backspace removes all of it. The second Backspace then takes the L, leaving "AAP".
    const Case cases[] = {
        {"symbol upper-cases letters only", F::Symbol, {ch('x'), ch('-'), ch('1'), ch(' '), ch('z', Modifiers::ALT)},
         "AAPLX-1 Z", "", "11.00", B, L, DAY, F::Symbol},
        {"ctrl+letter types nothing", F::Symbol, {ch('z', Modifiers::CONTROL), ch('1', Modifiers::CONTROL)}, "AAPL",
         "", "11.00", B, L, DAY, F::Symbol},
        {"ctrl+digit is no quantity", F::Qty, {ch('5', Modifiers::CONTROL)}, "AAPL", "", "11.00", B, L, DAY, F::Qty},
        {"ctrl+space toggles nothing", F::Side, {ch(' ', Modifiers::CONTROL)}, "AAPL", "", "11.00", B, L, DAY,
         F::Side},
        {"backspace removes a whole character", F::Symbol, {ch(U'é'), named(Key::Backspace), named(Key::Backspace)},
         "AAP", "", "11.00", B, L, DAY, F::Symbol},
        {"quantity takes digits and points", F::Qty, {ch('1'), ch('a'), ch('.'), ch(' '), ch('5'), ch('-')}, "AAPL",
         "1.5", "11.00", B, L, DAY, F::Qty},
        {"emptied price stays empty", F::Price, {named(Key::Backspace), named(Key::Backspace), named(Key::Backspace),
                                                 named(Key::Backspace), named(Key::Backspace), named(Key::Tab)},
         "AAPL", "", "", B, L, DAY, F::Side},
        {"price takes digits", F::Price, {named(Key::Backspace), ch('x'), ch('3')}, "AAPL", "", "11.03", B, L, DAY,
         F::Price},
        {"space and arrows toggle side", F::Side, {ch(' '), ch('x'), named(Key::Left), named(Key::Right)}, "AAPL", "",
         "11.00", S, L, DAY, F::Side},
        {"space toggles type", F::Type, {ch(' ')}, "AAPL", "", "11.00", B, M, DAY, F::Type},
        {"right toggles tif", F::Tif, {named(Key::Right), named(Key::Backspace)}, "AAPL", "", "11.00", B, L, GTC,
         F::Tif},
        {"arrows do nothing on texts", F::Qty, {named(Key::Left), named(Key::Up), named(Key::Delete)}, "AAPL", "",
         "11.00", B, L, DAY, F::Qty},
        {"tab walks forwards", F::Symbol, {named(Key::Tab), named(Key::Tab), named(Key::Tab)}, "AAPL", "", "11.00", B,
         L, DAY, F::Side},
        {"tab wraps", F::Tif, {named(Key::Tab)}, "AAPL", "", "11.00", B, L, DAY, F::Symbol},
        {"back-tab walks backwards", F::Symbol, {named(Key::BackTab, Modifiers::SHIFT)}, "AAPL", "", "11.00", B, L,
         DAY, F::Tif},
        {"shift+tab walks backwards", F::Qty, {named(Key::Tab, Modifiers::SHIFT), named(Key::Tab, Modifiers::SHIFT)},
         "AAPL", "", "11.00", B, L, DAY, F::Tif},
        {"side changed, price kept", F::Side, {ch(' ')}, "AAPL", "", "11.00", S, L, DAY, F::Side},
    };
    // In "emptied price stays empty", five Backspaces clear "11.00". Tabbing away does not refill
    // it from the ask, because the field was touched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.connect();
        // The preset price "11.00" equals the ask. In "side changed, price kept", switching to
        // Sell does not replace it with the bid of 10.
        h.add_quote(quote("AAPL", 10, 11));
        h.app.mode = UiMode::OrderEntry;
        h.app.order_form.symbol = "AAPL";
        h.app.order_form.price = "11.00";
        h.app.order_form.focus = c.focus;
        for (const auto& k : c.keys) h.press(k);
        const auto& f = h.app.order_form;
        EXPECT_EQ(f.symbol, c.symbol);
        EXPECT_EQ(f.quantity, c.quantity);
        EXPECT_EQ(f.price, c.price);
        EXPECT_EQ(f.side, c.side);
        EXPECT_EQ(f.order_type, c.type);
        EXPECT_EQ(f.tif, c.tif);
        EXPECT_EQ(f.focus, c.end_focus);
        EXPECT_EQ(h.app.mode, UiMode::OrderEntry);
    }
}

// "b" on AAPL (ask 187.00), quantity 1, then the keys, then Enter: the
// price sent is the one typed; the quote fills only a price never touched.
TEST(OrderEntry, ThePriceTypedIsThePriceSent) {
    // Case by case: to_price tabs from Qty to Price. Six Backspaces clear the six characters of
    // "187.00", and a seventh on an empty field does nothing. In the symbol-change case, "<<"
    // reaches Symbol, Backspace and M make "AAPM", which is quoted, yet the emptied price stays
    // empty.
    struct Case {
        std::string name;
        std::optional<std::size_t> selected;  // the AAPL row, or none (the symbol typed)
        std::u32string keys;                  // '\b' Backspace, '\t' Tab, '<' Shift+Tab
        std::string price;                    // the field before Enter
        std::string sent;                     // the place_order call, or the form's complaint
    };
    const std::u32string to_price = U"\t";
    const std::u32string empty_it = U"\b\b\b\b\b\b";
    const Case cases[] = {
        {"untouched prefill", 0, U"", "187.00", "place_order(AAPL, BUY, LIMIT, 1, 187, -, DAY, -, -)"},
        {"emptied, then 150", 0, to_price + empty_it + U"150", "150",
         "place_order(AAPL, BUY, LIMIT, 1, 150, -, DAY, -, -)"},
        {"emptied, then 1234.56", 0, to_price + empty_it + U"1234.56", "1234.56",
         "place_order(AAPL, BUY, LIMIT, 1, 1234.56, -, DAY, -, -)"},
        {"one backspace too many", 0, to_price + empty_it + U"\b" + U"9", "9",
         "place_order(AAPL, BUY, LIMIT, 1, 9, -, DAY, -, -)"},
        {"emptied stays empty across fields", 0, to_price + empty_it + U"\t<", "", "Enter valid price"},
        {"edited, then emptied", 0, to_price + U"5" + empty_it + U"\b\b", "", "Enter valid price"},
        {"emptied, then the symbol changed", 0, to_price + empty_it + U"<<\bM\t\t", "", "Enter valid price"},
        {"the price fills once the symbol is typed", std::nullopt, U"aapl\t1", "187.00",
         "place_order(AAPL, BUY, LIMIT, 1, 187, -, DAY, -, -)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto& broker = h.connect();
        h.app.state.position_list = {position("AAPL")};
        h.app.positions_table.select(c.selected);
        h.add_quote(quote("AAPL", 186.9, 187.0));
        h.add_quote(quote("AAPM", 20.0, 21.0));
        h.press(ch('b'));
        // Only with a row selected does the form open on Qty. Otherwise the focus is on Symbol and
        // this "1" would be typed into the symbol.
        if (c.selected) h.type(U"1");
        for (char32_t k : c.keys) {
            if (k == U'\b')
                h.press(named(Key::Backspace));
            else if (k == U'\t')
                h.press(named(Key::Tab));
            else if (k == U'<')
                h.press(named(Key::Tab, Modifiers::SHIFT));
            else
                h.press(ch(k));
        }
        EXPECT_EQ(h.app.order_form.price, c.price);
        h.press(named(Key::Enter));
        const Calls calls = broker.calls();
        // If the last call is not a place_order, the form refused the order, so its message is
        // compared instead.
        const bool sent = !calls.empty() && calls.back().starts_with("place_order(");
        // The call shows numbers without trailing zeros: "187.00" goes out as 187.
        EXPECT_EQ(sent ? calls.back() : h.app.order_form.message, c.sent);
    }
}

// The symbol is subscribed each time the focus leaves it with text in it, even when unchanged.
// Here Tab leaves MSFT for Qty, and BackTab later leaves it for Tif, hence two identical calls.
TEST(OrderEntry, LeavingTheSymbolSubscribesItsQuote) {
    Harness h;
    auto& broker = h.connect();
    h.app.mode = UiMode::OrderEntry;
    h.press(named(Key::Tab));  // empty symbol: nothing to subscribe
    h.press(named(Key::BackTab, Modifiers::SHIFT));
    h.type(U"msft");
    h.press(named(Key::Tab));
    h.press(named(Key::Tab));  // leaving Qty subscribes nothing
    h.press(named(Key::Tab, Modifiers::SHIFT));
    h.press(named(Key::Tab, Modifiers::SHIFT));
    h.press(named(Key::BackTab, Modifiers::SHIFT));
    EXPECT_EQ(broker.calls(), (Calls{"subscribe_quotes([MSFT])", "subscribe_quotes([MSFT])"}));

    // The quote arrives later: the empty price fills on the next key.
    h.add_quote(quote("MSFT", 20, 21));
    // The focus is on Tif, so '!' edits nothing. The key still lets the empty price take the newly
    // arrived ask, 21, as the side is Buy by default.
    h.press(ch('!'));
    EXPECT_EQ(h.app.order_form.price, "21.00");

    h.press(named(Key::Esc));
    EXPECT_EQ(h.app.mode, UiMode::Main);
    EXPECT_EQ(h.app.order_form.symbol, "MSFT") << "Esc keeps the form";
}

// The checks run in this order: connection, symbol, quantity, then price for limit orders only.
// The symbol is trimmed of blanks, Unicode ones included, and upper-cased only in the call. Market
// orders send "-" for the price whatever the field holds. A refused call is still recorded, and
// the broker's error goes into the form's message.
TEST(OrderEntry, SubmitChecksThenSends) {
    struct Case {
        std::string name;
        bool connected;
        std::string symbol, quantity, price;
        OrderSide side;
        OrderKind type;
        OrderTif tif;
        std::string fail;
        std::string message;
        Calls calls;
    };
    const auto B = OrderSide::Buy, S = OrderSide::Sell;
    const auto L = OrderKind::Limit, M = OrderKind::Market;
    const auto DAY = OrderTif::Day, GTC = OrderTif::Gtc;
    const Case cases[] = {
        {"not connected", false, "AAPL", "1", "10", B, L, DAY, "", "Not connected", {}},
        {"blank symbol", true, "  ", "1", "10", B, L, DAY, "", "Enter symbol", {}},
        {"symbol of unicode blanks", true, "\u00a0\u3000\t", "1", "10", B, L, DAY, "", "Enter symbol", {}},
        {"no-break space pasted around the symbol", true, "\u00a0aapl\u00a0", "1", "10", B, L, DAY, "",
         "Sent: order placed", {"place_order(AAPL, BUY, LIMIT, 1, 10, -, DAY, -, -)"}},
        {"zero quantity", true, "AAPL", "0", "10", B, L, DAY, "", "Enter valid quantity", {}},
        {"lone point", true, "AAPL", ".", "10", B, L, DAY, "", "Enter valid quantity", {}},
        {"two points", true, "AAPL", "1.2.3", "10", B, L, DAY, "", "Enter valid quantity", {}},
        {"empty quantity", true, "AAPL", "", "10", B, L, DAY, "", "Enter valid quantity", {}},
        {"huge quantity", true, "AAPL", std::string(400, '9'), "10", B, L, DAY, "", "Enter valid quantity", {}},
        {"zero price", true, "AAPL", "1", "0.00", B, L, DAY, "", "Enter valid price", {}},
        {"empty price", true, "AAPL", "1", "", B, L, DAY, "", "Enter valid price", {}},
        {"limit", true, " aapl ", ".5", "5.", S, L, GTC, "", "Sent: order placed",
         {"place_order(AAPL, SELL, LIMIT, 0.5, 5, -, GTC, -, -)"}},
        {"market ignores the price", true, "msft", "3", "", B, M, DAY, "", "Sent: order placed",
         {"place_order(MSFT, BUY, MARKET, 3, -, -, DAY, -, -)"}},
        {"market with garbage price", true, "msft", "3", "1.2.3", S, M, GTC, "", "Sent: order placed",
         {"place_order(MSFT, SELL, MARKET, 3, -, -, GTC, -, -)"}},
        {"refused", true, "AAPL", "2", "10.25", B, L, DAY, "place_order", "Error: HTTP error: closed",
         {"place_order(AAPL, BUY, LIMIT, 2, 10.25, -, DAY, -, -)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.connected) h.connect();
        // fail_next makes the named operation fail once with the given error, so the call is
        // recorded but answered with "HTTP error: closed".
        if (!c.fail.empty()) h.broker->fail_next(c.fail, BrokerError::http("closed"));
        h.app.mode = UiMode::OrderEntry;
        h.app.status = "kept";
        auto& f = h.app.order_form;
        f.symbol = c.symbol;
        f.quantity = c.quantity;
        f.price = c.price;
        f.side = c.side;
        f.order_type = c.type;
        f.tif = c.tif;
        f.focus = OrderEntryField::Price;
        // A snapshot is taken before Enter so the check below can show that submitting changes
        // only the message. In particular, the trimmed and upper-cased symbol is not written back
        // into the form.
        const OrderEntryForm before = f;

        h.press(named(Key::Enter));

        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(h.calls(), c.calls);
        EXPECT_EQ(h.app.status, "kept");
        EXPECT_EQ(h.app.mode, UiMode::OrderEntry);
        OrderEntryForm unchanged = f;
        unchanged.message = before.message;
        EXPECT_EQ(unchanged, before) << "the form keeps its fields";
    }

    // Enter again sends the same order again.
    Harness h;
    // Nothing guards against a repeat: two Enters with an unchanged form make two identical
    // place_order calls.
    auto& broker = h.connect();
    h.app.mode = UiMode::OrderEntry;
    h.app.order_form.symbol = "AAPL";
    h.app.order_form.quantity = "1";
    h.app.order_form.price = "2";
    h.press(named(Key::Enter));
    h.press(named(Key::Enter));
    EXPECT_EQ(broker.calls().size(), 2u);
    EXPECT_EQ(broker.calls()[0], broker.calls()[1]);
}

// A number goes out only when the back-end's wire carries it as typed.
TEST(OrderEntry, NumbersTheBackEndCannotCarryAreRefused) {
    // Refusal depends on the back end named in connect. dxtrade accepts fifteen digits but not
    // twenty, nor prices with sixteen significant digits. ibkr sends 1e-06 and 1e+16 where dxtrade
    // refuses them. Trailing zeros such as "1.50000000000000000000" are dropped and the order is
    // sent.
    struct Case {
        std::string broker;
        std::string quantity, price;
        std::string result;  // the place_order call, or the form's complaint
    };
    const std::string twenty = "12345678901234567890";
    const Case cases[] = {
        {"dxtrade", twenty, "10", "Enter valid quantity"},
        {"ibkr", twenty, "10", "Enter valid quantity"},
        {"dxtrade", "123456789012345", "10", "place_order(AAPL, BUY, LIMIT, 123456789012345, 10, -, DAY, -, -)"},
        {"dxtrade", "1", "1.000000000000001", "Enter valid price"},  // 16 digits
        {"ibkr", "1", "100000.0000000001", "Enter valid price"},
        {"dxtrade", "0.000001", "10", "Enter valid quantity"},  // JSON would read 1e-6
        {"ibkr", "0.000001", "10", "place_order(AAPL, BUY, LIMIT, 1e-06, 10, -, DAY, -, -)"},
        {"dxtrade", "10000000000000000", "10", "Enter valid quantity"},  // past the JSON writer's plain form
        {"ibkr", "1", "10000000000000000", "place_order(AAPL, BUY, LIMIT, 1, 1e+16, -, DAY, -, -)"},
        {"dxtrade", "1.50000000000000000000", "0.00100", "place_order(AAPL, BUY, LIMIT, 1.5, 0.001, -, DAY, -, -)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broker + " " + c.quantity + " @ " + c.price);
        Harness h;
        auto& broker = h.connect(c.broker);
        h.app.mode = UiMode::OrderEntry;
        h.app.order_form.symbol = "AAPL";
        h.app.order_form.quantity = c.quantity;
        h.app.order_form.price = c.price;
        h.press(named(Key::Enter));
        const Calls calls = broker.calls();
        const bool sent = !calls.empty() && calls.back().starts_with("place_order(");
        EXPECT_EQ(sent ? calls.back() : h.app.order_form.message, c.result);
    }
}

TEST(OrderEntry, SubmitAfterALostConnectionOrWithoutAReadableAnswer) {
    // The form's line says it, not an earlier "Sent: …".
    Harness lost;
    lost.connect();
    // With connection_lost set, Enter makes no call. Its message replaces the earlier "Sent: …" in
    // the form and is also copied to the status line.
    lost.app.connection_lost = true;
    lost.app.mode = UiMode::OrderEntry;
    lost.app.order_form.symbol = "MSFT";
    lost.app.order_form.quantity = "1";
    lost.app.order_form.price = "415.42";
    lost.app.order_form.message = "Sent: order placed";
    lost.press(named(Key::Enter));
    EXPECT_TRUE(lost.calls().empty());
    EXPECT_EQ(lost.app.order_form.message, "Connection lost — press d, then c to reconnect");
    EXPECT_EQ(lost.app.status, "Connection lost — press d, then c to reconnect");

    struct Case {
        OrderSide side;
        std::string quantity;
        std::string message;
    };
    // An unknown outcome names the side, the upper-cased symbol and the quantity in its shortest
    // form ("2.50" shows as ×2.5), and warns that the order may exist.
    const Case cases[] = {
        {OrderSide::Buy, "1", "Buy AAPL ×1: no readable answer — the order may have been placed; check the orders table"},
        {OrderSide::Sell, "2.50",
         "Sell AAPL ×2.5: no readable answer — the order may have been placed; check the orders table"},
    };
    for (const auto& c : cases) {
        Harness h;
        auto& broker = h.connect();
        broker.fail_next("place_order", BrokerError::unknown_outcome(BrokerError::io("transfer closed")));
        h.app.mode = UiMode::OrderEntry;
        h.app.order_form.symbol = "aapl";
        h.app.order_form.quantity = c.quantity;
        h.app.order_form.price = "10";
        h.app.order_form.side = c.side;
        h.press(named(Key::Enter));
        EXPECT_EQ(h.app.order_form.message, c.message);
        // The failed call is still the one recorded, so a single place_order went out and nothing
        // retried it.
        EXPECT_EQ(broker.calls().size(), 1u);
    }
}

TEST(OrderEntry, DecimalTexts) {
    // parse_decimal accepts only digits with at most one point and at least one digit, so ".5" and
    // "5." pass. Signs, exponents, surrounding blanks, words like nan and inf, and the empty
    // string all give nullopt.
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"5", 5.0},          {"0.25", 0.25}, {".5", 0.5},          {"5.", 5.0},          {"007", 7.0},
        {"", std::nullopt},  {".", std::nullopt}, {"1.2.3", std::nullopt}, {"-1", std::nullopt},
        {"+1", std::nullopt}, {"1e5", std::nullopt}, {" 1", std::nullopt}, {"nan", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_decimal(text), expected) << text;
}

}  // namespace
}  // namespace velquor
