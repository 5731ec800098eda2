// IbkrBroker's operations against the stand-in gateway.
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "ibkr_fixture.hpp"
#include "velquor/ibkr/ibkr_broker.hpp"
#include "velquor/number_text.hpp"

namespace velquor::ibkr_test {
namespace {


// Fills the three trailing optional arguments with nullopt; tif defaults to "DAY".
Result<std::string> place(IbkrBroker& b, const std::string& symbol, const std::string& side, const std::string& type,
                          double qty, std::optional<double> limit, const std::string& tif = "DAY") {
    return b.place_order(symbol, side, type, qty, limit, std::nullopt, tif, std::nullopt, std::nullopt);
}

// A hotkey price is the sum of quote and offset taken to their places; the
// order's limit field carries it as that decimal, not the binary tail of the
// plain sum.
TEST(BrokerOperations, ARoundedPriceGoesOutAsItsDecimal) {
    // Each case pairs a price with the exact text expected in the limit field. The last case shows
    // the field is the double's own decimal form, so the unrounded sum goes out as
    // 187.32000000000002.
    const struct {
        double price;
        std::string field;
    } cases[] = {
        {round_to_places(187.27 + 0.05, 2), "187.32"},
        {round_to_places(0.1 + 0.2, 1), "0.3"},
        {round_to_places(1.08347 + 0.001, 5), "1.08447"},
        {round_to_places(3.3 - 0.0001, 4), "3.2999"},
        {round_to_places(187.0 + 1.0, 0), "188"},
        // What the plain sum would have sent.
        {187.27 + 0.05, "187.32000000000002"},
    };
    GatewaySession s(gateway_at(kSv));
    // Orders are left unfilled, so only the outgoing place requests matter to this test.
    s.trading.set_fill_orders(false);
    auto broker = s.broker("DU222");
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_TRUE(place(*broker, "AAPL", "SELL", "LIMIT", 1, c.price));
        // `wait_request(3, ++n)` waits for the n-th request of that kind; n counts the orders
        // placed, so each case reads its own request.
        EXPECT_EQ(fake::read_place_order(s.gw.wait_request(3, ++n), kSv).limit_price, c.field);
    }
    broker->disconnect();
}

TEST(BrokerOperations, PlaceOrderSendsAStockOrderOfTheSelectedAccount) {
    struct Case {
        std::string side, type;
        std::optional<double> limit;
        std::string tif;
        std::string want_action, want_type, want_limit, want_tif;
    };
    // A MARKET order sends an empty limit even when a price is given. GTD and an empty tif both go
    // out as DAY, and a limit of 3.0 is written "3".
    std::vector<Case> cases = {
        {"BUY", "LIMIT", 10.5, "DAY", "BUY", "LMT", "10.5", "DAY"},
        {"SELL", "MARKET", 99.0, "GTC", "SELL", "MKT", "", "GTC"},  // a market order's price is ignored
        {"BUY", "MARKET", std::nullopt, "IOC", "BUY", "MKT", "", "IOC"},
        {"SELL", "LIMIT", 1.25, "GTD", "SELL", "LMT", "1.25", "DAY"},
        {"BUY", "LIMIT", 3.0, "", "BUY", "LMT", "3", "DAY"},
    };
    GatewaySession s(gateway_at(kSv));
    s.trading.set_fill_orders(false);
    auto broker = s.broker("DU222");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side + " " + c.type + " " + c.tif);
        auto r = place(*broker, "AAPL", c.side, c.type, 100, c.limit, c.tif);
        ASSERT_TRUE(r) << r.error().display();
        // Order ids start at 1 in this session and rise by one with each order.
        EXPECT_EQ(*r, fmt::format("Order {} submitted", n + 1));  // consecutive ids
        auto req = s.gw.wait_request(3, static_cast<std::size_t>(++n));
        auto p = fake::read_place_order(req, kSv);
        EXPECT_EQ(p.order_id, n);
        EXPECT_EQ(p.symbol, "AAPL");
        // Fields 4, 9 and 11 are read straight from the raw request: they are fixed to STK, SMART
        // and USD in every case.
        EXPECT_EQ(req[4], "STK");
        EXPECT_EQ(req[9], "SMART");
        EXPECT_EQ(req[11], "USD");
        EXPECT_EQ(p.action, c.want_action);
        EXPECT_EQ(p.order_type, c.want_type);
        EXPECT_EQ(p.limit_price, c.want_limit);
        EXPECT_EQ(p.tif, c.want_tif);
        EXPECT_EQ(p.account, "DU222");
        EXPECT_EQ(p.quantity, "100");
    }
    // After a switch, to any text, orders carry the new account.
    ASSERT_TRUE(broker->switch_account("DU999"));
    ASSERT_TRUE(place(*broker, "AAPL", "BUY", "MARKET", 1, std::nullopt));
    // This is the sixth request of that kind, after the five from the cases.
    EXPECT_EQ(fake::read_place_order(s.gw.wait_request(3, 6), kSv).account, "DU999");
    broker->disconnect();
}

TEST(BrokerOperations, PlaceOrderRefusals) {
    GatewaySession s(gateway_at(kSv));
    auto broker = s.broker();
    struct Case {
        std::string side, type;
        std::optional<double> limit;
        std::string error;
    };
    // Side and type are matched case-sensitively. Only BUY/SELL and LIMIT/MARKET pass, and LIMIT
    // also needs a price.
    std::vector<Case> cases = {
        {"buy", "MARKET", std::nullopt, "config error: Unsupported side: buy"},
        {"", "MARKET", std::nullopt, "config error: Unsupported side: "},
        {"SELL_SHORT", "LIMIT", 1.0, "config error: Unsupported side: SELL_SHORT"},
        {"BUY", "STOP", 1.0, "config error: Unsupported order type: STOP"},
        {"BUY", "market", std::nullopt, "config error: Unsupported order type: market"},
        {"BUY", "LIMIT", std::nullopt, "config error: Limit price required for LIMIT orders"},
    };
    // The same refusals come after disconnect, so the arguments are checked before the client is.
    for (bool after_disconnect : {false, true}) {
        if (after_disconnect) broker->disconnect();
        for (const auto& c : cases) {
            auto r = place(*broker, "AAPL", c.side, c.type, 1, c.limit);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().display(), c.error);
        }
    }
    // Only a valid order reaches the client check, which fails once disconnected.
    auto gone = place(*broker, "AAPL", "BUY", "MARKET", 1, std::nullopt);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "config error: IBKR client disconnected");
    // No order request of any case ever reached the gateway.
    EXPECT_TRUE(s.gw.requests(3).empty());
}

TEST(BrokerOperations, AnOrderThatIsNotSentStillUsesUpItsId) {
    GatewaySession s(gateway_at(kSv));
    auto broker = s.broker();
    // A NaN quantity passes the side, type and price checks, then fails when the order is built.
    auto bad = place(*broker, "AAPL", "BUY", "LIMIT", std::numeric_limits<double>::quiet_NaN(), 1.0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "config error: Failed to place order: order quantity is not a finite number");
    using namespace std::string_literals;
    // The `s` literal keeps the embedded NUL; a plain char pointer would end the text at it.
    auto nul = place(*broker, "AA\0PL"s, "BUY", "MARKET", 1, std::nullopt);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().display(), "config error: Failed to place order: symbol holds a NUL character");
    auto good = place(*broker, "AAPL", "BUY", "MARKET", 1, std::nullopt);
    ASSERT_TRUE(good);
    // Both failed orders took ids 1 and 2, so the first order actually sent gets 3.
    EXPECT_EQ(*good, "Order 3 submitted");
    broker->disconnect();
}

TEST(BrokerOperations, CancelOrderIdTexts) {
    GatewaySession s(gateway_at(kSv));
    auto broker = s.broker();
    // The whole text must be a decimal integer in the 32-bit signed range: 2147483648 and
    // -2147483649 are one past each end. Spaces, hex and lone or doubled signs are refused.
    for (std::string bad : {" 42", "42 ", "42a", "", "-", "+", "2147483648", "-2147483649", "0x10", "++1", "4 2"}) {
        auto r = broker->cancel_order("DU111", bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().display(), "config error: Invalid order ID: " + bad);
    }
    broker->disconnect();
    // The id is parsed before the client is looked at, so a bad id after disconnect still reports
    // the id.
    EXPECT_EQ(broker->cancel_order("", "x").error().display(), "config error: Invalid order ID: x");  // before the client
    EXPECT_EQ(broker->cancel_order("", "7").error().display(), "config error: IBKR client disconnected");
    EXPECT_TRUE(s.gw.requests(4).empty());
}

TEST(BrokerOperations, ACancelIsReportedOnlyWhenItHappened) {
    GatewaySession s(gateway_at(kSv));
    auto t = s.timings;
    // A 300ms cancel timeout bounds the cases below that get no answer.
    t.cancel_timeout = 300ms;
    auto broker = std::make_shared<IbkrBroker>(s.client, "DU111", t);
    fake::FakeOpenOrder working;
    working.order_id = 42;
    s.trading.add_working(working);

    // A leading plus is accepted, and the request carries the id as plain "42".
    auto done = broker->cancel_order("DU111", "+42");
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(*done, "Order 42 cancelled");
    EXPECT_EQ(s.gw.wait_request(4)[2], "42");

    auto unknown = broker->cancel_order("DU111", "99");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().display(), "config error: OrderId 99 that needs to be cancelled is not found.");
    // A cancel the gateway reports as not found is a definite answer, so the outcome is known.
    EXPECT_FALSE(unknown.error().outcome_unknown());

    // A cancel refused, filled or done is a plain answer; one without a
    // readable answer went out and may still be carried out, so it is marked
    // as such (the keys then hold the order's row) and says what happened.
    struct Case {
        const char* name;
        std::vector<Fields> replies;
        std::string want;  // display text; empty: success
        bool unknown = false;
    };
    std::vector<Case> cases = {
        {"ApiCancelled", {fake::order_status(kSv, 5, "ApiCancelled", "0", "1", "0")}, ""},
        {"notice 202 alone", {fake::error_message(kSv, 5, 202, "Order Canceled - reason:")}, ""},
        {"filled first", {fake::order_status(kSv, 5, "Filled", "1", "0", "10")},
         "config error: Order 5 was filled before it could be cancelled"},
        {"already final", {fake::error_message(kSv, 5, 10148, "OrderId 5 that needs to be cancelled cannot be cancelled, state: Filled.")},
         "config error: OrderId 5 that needs to be cancelled cannot be cancelled, state: Filled."},
        {"pending, then silence", {fake::order_status(kSv, 5, "PendingCancel", "0", "1", "0"),
                                   fake::error_message(kSv, 5, 399, "Order message: warning")},
         "IO error: cancel of order 5 not confirmed: no answer from TWS", true},
        {"no reply at all", {}, "IO error: cancel of order 5 not confirmed: no answer from TWS", true},
        {"unreadable status", {{"3", "5", "Cancelled", "x"}},
         "IO error: cancel of order 5 not confirmed: unreadable reply (message 3): bad number \"x\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the gateway's reply to the cancel request, so the same order 5 is
        // cancelled again and again.
        s.gw.on(4, [&](const Fields&) { return c.replies; });
        auto r = broker->cancel_order("DU111", "5");
        if (c.want.empty()) {
            ASSERT_TRUE(r) << r.error().display();
            EXPECT_EQ(*r, "Order 5 cancelled");
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().display(), c.want);
            EXPECT_EQ(r.error().outcome_unknown(), c.unknown);
        }
    }
    // The connection is lost while waiting.
    s.gw.on(4, [&](const Fields&) {
        s.gw.drop_client();
        return std::vector<Fields>{};
    });
    auto lost = broker->cancel_order("DU111", "5");
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().display(), "IO error: cancel of order 5 not confirmed: the connection to TWS was lost");
    EXPECT_TRUE(lost.error().outcome_unknown());
    broker->disconnect();
}

TEST(BrokerOperations, TheOperationsWithoutTheClient) {
    GatewaySession s(gateway_at(kSv));
    auto broker = s.broker();
    // Each operation below gives the same answer before and after disconnect, so none of them uses
    // the client.
    for (bool after_disconnect : {false, true}) {
        SCOPED_TRACE(after_disconnect);
        if (after_disconnect) broker->disconnect();
        auto close = broker->close_position("265598", "AAPL");
        ASSERT_FALSE(close);
        EXPECT_EQ(close.error().display(), "config error: Use close_symbol_position for AAPL instead");
        EXPECT_TRUE(broker->subscribe_quotes({"AAPL"}));
        EXPECT_TRUE(broker->subscribe_depth({"AAPL"}, {}));
        EXPECT_TRUE(broker->subscribe_time_and_sales({}, {"AAPL"}));
        EXPECT_TRUE(broker->request_order_history(0, 1));
        // An empty account is accepted, and selected_account then reads back empty.
        EXPECT_TRUE(broker->switch_account(""));
        EXPECT_EQ(broker->selected_account(), "");
        EXPECT_EQ(broker->broker_name(), "ibkr");
        for (auto r : {broker->issue_short_locate("AAPL", 100), broker->accept_short_locate("x"),
                       broker->decline_short_locate("y")}) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind(), BrokerError::Kind::Http);
            EXPECT_EQ(r.error().display(), "HTTP error: Short locate not supported");
        }
    }
    // The two fetches need the client, so they fail once disconnected.
    EXPECT_EQ(broker->fetch_positions().error().display(), "config error: IBKR client disconnected");
    EXPECT_EQ(broker->fetch_orders().error().display(), "config error: IBKR client disconnected");
}

TEST(BrokerOperations, RefreshFetchesGiveTheSelectedAccountsWholeLists) {
    GatewaySession s(gateway_at(kSv));
    s.trading.add_holding({"DU111", 1, "IBM", 10, 100});
    s.trading.add_holding({"DU222", 2, "MSFT", 5, 300});
    fake::FakeOpenOrder mine, theirs;
    mine.order_id = 5;
    theirs.order_id = 6;
    theirs.account = "DU222";
    s.trading.add_working(mine);
    s.trading.add_working(theirs);
    auto broker = s.broker("DU222");
    auto positions = broker->fetch_positions();
    // Only the selected DU222 account's holdings and orders are returned, not DU111's.
    ASSERT_TRUE(positions && *positions);
    ASSERT_EQ((*positions)->size(), 1u);
    EXPECT_EQ((**positions)[0].symbol, "MSFT");
    auto orders = broker->fetch_orders();
    ASSERT_TRUE(orders && *orders);
    ASSERT_EQ((*orders)->size(), 1u);
    EXPECT_EQ((**orders)[0].orderId, "6");

    // One well-formed position row is followed by a malformed one, which makes the whole fetch
    // fail rather than return a partial list.
    s.gw.on(61, [](const Fields&) { return std::vector<Fields>{fake::position("DU222", 2, "MSFT", "5", "1"), {"61", "x"}}; });
    s.gw.on(16, [](const Fields&) { return std::vector<Fields>{{"5", "6", "garbage"}}; });
    // The failing fetches write to stderr; err gathers those lines so they stay out of the test's
    // output.
    StderrLines err;
    auto broken_positions = broker->fetch_positions();
    auto broken_orders = broker->fetch_orders();
    err.take();
    ASSERT_FALSE(broken_positions);
    // `rfind` at position 0 tests only the prefix, since the rest of the message depends on the
    // bad field.
    EXPECT_EQ(broken_positions.error().display().rfind("config error: Failed to fetch positions: unreadable reply", 0), 0u)
        << broken_positions.error().display();
    ASSERT_FALSE(broken_orders);
    EXPECT_EQ(broken_orders.error().display().rfind("config error: Failed to fetch open orders: unreadable reply", 0), 0u)
        << broken_orders.error().display();
    broker->disconnect();
}

}  // namespace
}  // namespace velquor::ibkr_test
