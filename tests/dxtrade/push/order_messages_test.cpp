/*
 * Tests how ORDERS, POSITIONS and MESSAGE push bodies are read and turned into broker events.
 * Orders are completed during decoding: missing fields are derived from others. The account comes
 * from the envelope, the instrument from an instruments map, and the side from the quantity's
 * sign. Time stamps in milliseconds become text. Positions pass through as read. MESSAGE bodies
 * give order rejections, and each rejection is also written to standard error with control
 * characters escaped. decode_message captures those lines so the tests can compare them exactly.
 */
#include "velquor/dxtrade/push/order_messages.hpp"

#include <gtest/gtest.h>

#include "push_cases.hpp"

namespace velquor {
namespace {

using nlohmann::json;
using push_test::as;
using push_test::decode;
using push_test::unhandled;
namespace pe = push_events;

// The one order of an "ORDERS" message whose body holds `order`.
Order one_order(const std::string& order, const json& account = nullptr) {
    // Wraps the order in a one-entry array. The envelope account defaults to JSON null. If the
    // count is wrong, it reports the failure and returns a default Order instead of indexing an
    // empty list.
    const auto orders = as<pe::Orders>(decode("ORDERS", "[" + order + "]", account)).orders;
    EXPECT_EQ(orders.size(), 1u) << order;
    return orders.empty() ? Order{} : orders[0];
}

// An empty list is still handled. It gives one Orders event carrying the envelope account, so a
// consumer receives an empty order list for that account.
TEST(OrdersMessage, EmptyListStillReplacesTheAccountsOrders) {
    const PushEvent e = decode("ORDERS", "[]", json("acc-1"));
    EXPECT_EQ(as<pe::Orders>(e).account_id, "acc-1");
    EXPECT_TRUE(as<pe::Orders>(e).orders.empty());
    auto events = to_broker_events(e);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<events::Orders>(events[0]).account_id, "acc-1");
    EXPECT_TRUE(std::get<events::Orders>(events[0]).orders.empty());
}

// The numbers for account and orderId become text. The instrument is taken from the instruments
// map, and the quantity of -100 gives SELL. tif is copied from timeInForce. createdTime and
// modifiedTime, in milliseconds, become ISO-8601 UTC text ending in Z. The later stamp is one
// second (1000 ms) after the earlier.
TEST(OrdersMessage, ServerOrderIsCompleted) {
    const Order o = one_order(R"({
        "orderId": 778899001, "orderCode": "01HXA1B2C3", "version": 2, "clientOrderId": "gwt-uid-4821-9f1c2e7a",
        "actionCode": "NEW", "legCount": 1, "type": "LIMIT", "status": "WORKING", "finalStatus": false,
        "legs": [{"instrument": "AAPL", "positionEffect": "OPENING", "price": 187.25, "legRatio": 1,
                  "quantity": 100, "filledQuantity": 0, "remainingQuantity": 100}],
        "orderChainId": 778899001, "quantity": -100, "limitPrice": 187.25, "timeInForce": "GTC",
        "instruments": {"AAPL": {"id": 3412}}, "createdTime": 1714998600000, "modifiedTime": 1714998601000})",
                              json(5005));
    EXPECT_EQ(o.account, "5005");
    EXPECT_EQ(o.orderId, "778899001");
    EXPECT_EQ(o.instrument, "AAPL");
    EXPECT_EQ(o.side, "SELL");
    EXPECT_EQ(o.tif, "GTC");
    EXPECT_EQ(o.timeInForce, "GTC");
    EXPECT_EQ(o.issueTime, "2024-05-06T12:30:00Z");
    EXPECT_EQ(o.transactionTime, "2024-05-06T12:30:01Z");
    EXPECT_EQ(o.legs->at(0).price, 187.25);

    // Even an order holding only an orderId gets the envelope account, both on the event and on
    // the order itself.
    auto events = to_broker_events(decode("ORDERS", "[{\"orderId\": 1}]", json(5005)));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<events::Orders>(events[0]).account_id, "5005");
    EXPECT_EQ(std::get<events::Orders>(events[0]).orders.at(0).account, "5005");
}

// Each case decodes one order and compares one optional text field, chosen by pointer-to-member,
// with the expected value.
TEST(OrdersMessage, CompletionRules) {
    struct Case {
        const char* order;
        json account;
        OptText Order::*field;
        OptText expected;
    } cases[] = {
        // account
        {R"({})", json(5005), &Order::account, "5005"},
        {R"({})", json(), &Order::account, std::nullopt},
        {R"({})", json(""), &Order::account, std::nullopt},
        {R"({"account": ""})", json("acc"), &Order::account, ""},
        {R"({"account": "own"})", json("acc"), &Order::account, "own"},
        {R"({"account": null})", json("acc"), &Order::account, "acc"},
        // instrument: the first key in byte order, values not looked at
        {R"({"instruments": {"MSFT": 1, "AAPL": null}})", json(), &Order::instrument, "AAPL"},
        {R"({"instruments": {"b": 1, "B": 2}})", json(), &Order::instrument, "B"},
        {R"({"instruments": ["AAPL"]})", json(), &Order::instrument, std::nullopt},
        {R"({"instruments": {}})", json(), &Order::instrument, std::nullopt},
        {R"({"instrument": "IBM", "instruments": {"AAPL": 1}})", json(), &Order::instrument, "IBM"},
        // side from the sign of the quantity
        {R"({"quantity": -5})", json(), &Order::side, "SELL"},
        {R"({"quantity": -0.0001})", json(), &Order::side, "SELL"},
        {R"({"quantity": 0})", json(), &Order::side, "BUY"},
        {R"({"quantity": -0.0})", json(), &Order::side, "BUY"},
        {R"({"quantity": 12.5})", json(), &Order::side, "BUY"},
        {R"({})", json(), &Order::side, std::nullopt},
        {R"({"quantity": "5"})", json(), &Order::side, std::nullopt},
        {R"({"side": "SELL", "quantity": 5})", json(), &Order::side, "SELL"},
        // time in force
        {R"({"timeInForce": "DAY"})", json(), &Order::tif, "DAY"},
        {R"({})", json(), &Order::tif, std::nullopt},
        {R"({"tif": "IOC", "timeInForce": "DAY"})", json(), &Order::tif, "IOC"},
        // issue time
        {R"({"createdTime": 0})", json(), &Order::issueTime, "1970-01-01T00:00:00Z"},
        {R"({"createdTime": -1500})", json(), &Order::issueTime, ""},
        {R"({"createdTime": 0, "issueTime": "kept"})", json(), &Order::issueTime, "kept"},
        // transaction time
        {R"({"lastFillTime": 60000, "modifiedTime": 120000})", json(), &Order::transactionTime, "1970-01-01T00:01:00Z"},
        {R"({"modifiedTime": 120000})", json(), &Order::transactionTime, "1970-01-01T00:02:00Z"},
        {R"({"modifiedTime": 120000, "transactionTime": "t"})", json(), &Order::transactionTime, "t"},
        {R"({})", json(), &Order::transactionTime, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(one_order(c.order, c.account).*c.field, c.expected) << c.order;
}

TEST(OrdersMessage, RepeatedKeyKeepsItsLastValue) {
    // The text reader refuses the repeated key; the parsed value decides.
    const Order o = one_order(R"({"status": "WORKING", "quantity": 5, "status": "FILLED"})");
    // The last "status" wins. The quantity of 5 is not negative, so the side is BUY.
    EXPECT_EQ(o.status, "FILLED");
    EXPECT_EQ(o.side, "BUY");
}

// A body that is not a list, or a list with an entry that is not an object, is rejected. So is any
// one bad entry: a fractional or string time, 1e3 (exponent form, read as a float) or a numeric
// status. That entry rejects the whole list, even after a good order.
TEST(OrdersMessage, BodiesThatDoNotFit) {
    const char* bodies[] = {
        R"({})",
        R"(null)",
        R"("ORDERS")",
        R"([{"orderId": 1}, {"modifiedTime": 1.5}])",
        R"([{"createdTime": "1714998600000"}])",
        R"([{"lastFillTime": 1e3}])",
        R"([{"status": 3}])",
        R"([null])",
        R"([7])",
    };
    for (const char* body : bodies) {
        const PushEvent e = decode("ORDERS", body, json("acc"));
        EXPECT_TRUE(unhandled(e)) << body;
        EXPECT_TRUE(to_broker_events(e).empty()) << body;
    }
    // An empty body is unhandled.
    EXPECT_TRUE(unhandled(decode("ORDERS", "")));
}

// The instrumentId number becomes the text "3412". takeProfit is kept as raw JSON. The array form
// is positional, and its fourth value is the quantity.
TEST(PositionsMessage, PositionsComeThroughAsRead) {
    const PushEvent e = decode("POSITIONS", R"([
        {"uid": "p1", "accountId": "5005", "positionKey": {"instrumentId": 3412, "positionCode": "PC1"},
         "quantity": -200, "cost": 37450.0, "time": 1714998600000, "takeProfit": {"price": 190}},
        ["p2", null, null, 5]])",
                               json(5005));
    const auto positions = as<pe::Positions>(e);
    EXPECT_EQ(positions.account_id, "5005");
    ASSERT_EQ(positions.positions.size(), 2u);
    const Position& p = positions.positions[0];
    EXPECT_EQ(p.positionKey->instrumentId, "3412");
    EXPECT_EQ(p.quantity, -200.0);
    EXPECT_EQ(p.takeProfit, json::parse(R"({"price": 190})"));
    EXPECT_EQ(p.symbol, std::nullopt);  // filled later by the trading state, not here
    EXPECT_EQ(positions.positions[1].uid, "p2");
    EXPECT_EQ(positions.positions[1].quantity, 5.0);

    auto events = to_broker_events(e);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<events::Positions>(events[0]).positions, positions.positions);

    // With no envelope account, the event's account_id is "", and one Positions event is still
    // sent.
    auto empty = to_broker_events(decode("POSITIONS", "[]"));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(std::get<events::Positions>(empty[0]).account_id, "");
    EXPECT_TRUE(std::get<events::Positions>(empty[0]).positions.empty());
}

// A string quantity, a numeric uid, a 15-value array, a fractional time, and bodies that are not
// arrays are all rejected.
TEST(PositionsMessage, BodiesThatDoNotFit) {
    const char* bodies[] = {R"({})", R"(null)", R"([{"quantity": "5"}])", R"([{"uid": 1}])",
                            R"([[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]])", R"([{"time": 1.5}])"};
    for (const char* body : bodies) EXPECT_TRUE(unhandled(decode("POSITIONS", body))) << body;
}

// A "MESSAGE" body with the given entries, and the standard-error lines its decoding writes.
struct Decoded {
    PushEvent event;
    std::string err;
};

// Captures everything written to standard error while decoding, using googletest's internal
// capture. The captured text is returned next to the event, so tests can compare the printed lines
// exactly.
Decoded decode_message(const std::string& body) {
    ::testing::internal::CaptureStderr();
    PushEvent e = decode("MESSAGE", body);  // both roads: every line comes twice
    std::string err = ::testing::internal::GetCapturedStderr();
    return {std::move(e), std::move(err)};
}

// Builds a TRADE_LOG / ORDER_STATUS entry. params is spliced in as raw text, so it must itself be
// valid JSON.
std::string rejected(const std::string& params) {
    return R"({"messageCategory": "TRADE_LOG", "messageType": "ORDER_STATUS", "timestamp": 1714998600000,
               "parametersTO": )" +
           params + "}";
}

// One rejection gives one event, one OrderRejection broker event, and a report line that appears
// twice in the capture. The order key is taken from orderKey, so orderCode is ignored here.
TEST(MessageKind, TradeLogRejectionsAreReportedAndTranslated) {
    const Decoded d = decode_message("[" +
                                     rejected(R"({"orderStatus": "REJECTED", "rejectReason": "Insufficient buying power",
                                                  "symbol": "AAPL", "orderKey": "01HXA1B2C3", "orderCode": "X"})") +
                                     "]");
    const auto r = as<pe::OrderRejections>(d.event);
    ASSERT_EQ(r.rejections.size(), 1u);
    EXPECT_EQ(r.rejections[0], (OrderRejectionWire{"01HXA1B2C3", "AAPL", "Insufficient buying power"}));
    const std::string line = "[ws] ORDER REJECTED: symbol=AAPL reason=Insufficient buying power\n";
    EXPECT_EQ(d.err, line + line);

    auto events = to_broker_events(d.event);
    ASSERT_EQ(events.size(), 1u);
    const auto& e = std::get<events::OrderRejection>(events[0]);
    EXPECT_EQ(e.code, "01HXA1B2C3");
    EXPECT_EQ(e.symbol, "AAPL");
    EXPECT_EQ(e.reason, "Insufficient buying power");
}

// orderKey counts only when it is a string. The number 17 and null fall back to orderCode. An
// empty-string orderKey is kept and stops the fallback. A symbol that is not a string becomes "".
TEST(MessageKind, OrderKeyFallsBackToOrderCode) {
    struct Case {
        const char* params;
        const char* key;
        const char* symbol;
    } cases[] = {
        {R"({"orderStatus": "REJECTED", "rejectReason": "r", "orderKey": 17, "orderCode": "C7", "symbol": "X"})", "C7", "X"},
        {R"({"orderStatus": "REJECTED", "rejectReason": "r", "orderKey": null, "orderCode": "C7"})", "C7", ""},
        {R"({"orderStatus": "REJECTED", "rejectReason": "r", "orderKey": "", "orderCode": "C7"})", "", ""},
        {R"({"orderStatus": "REJECTED", "rejectReason": "r", "symbol": 5})", "", ""},
    };
    for (const Case& c : cases) {
        const auto r = as<pe::OrderRejections>(decode_message("[" + rejected(c.params) + "]").event);
        ASSERT_EQ(r.rejections.size(), 1u) << c.params;
        EXPECT_EQ(r.rejections[0].order_key, c.key) << c.params;
        EXPECT_EQ(r.rejections[0].symbol, c.symbol) << c.params;
    }
}

// An entry counts only if it has exactly TRADE_LOG, an object of parameters, exactly "REJECTED"
// and a non-empty string reason. Matching is case-sensitive. Anything else is skipped. A list with
// no qualifying entry, and a body that is not a list, are both unhandled and print nothing.
TEST(MessageKind, EntriesThatDoNotQualifyAreSkippedSilently) {
    const std::string bodies[] = {
        "[" + rejected(R"({"orderStatus": "rejected", "rejectReason": "r"})") + "]",
        "[" + rejected(R"({"orderStatus": "REJECTED", "rejectReason": ""})") + "]",
        "[" + rejected(R"({"orderStatus": "REJECTED", "rejectReason": 5})") + "]",
        "[" + rejected(R"({"orderStatus": "REJECTED"})") + "]",
        "[" + rejected(R"({"orderStatus": "FILLED", "rejectReason": "r"})") + "]",
        "[" + rejected(R"(["REJECTED", "r"])") + "]",
        R"([{"messageCategory": "ALERT", "parametersTO": {"orderStatus": "REJECTED", "rejectReason": "r"}}])",
        R"([{"parametersTO": {"orderStatus": "REJECTED", "rejectReason": "r"}}])",
        R"([{"messageCategory": "TRADE_LOG"}])",
        R"([{"messageCategory": "trade_log", "parametersTO": {"orderStatus": "REJECTED", "rejectReason": "r"}}])",
        R"([null, 5, "x", []])",
        R"([])",
        R"({"messageCategory": "TRADE_LOG", "parametersTO": {"orderStatus": "REJECTED", "rejectReason": "r"}})",
        R"(null)",
    };
    for (const std::string& body : bodies) {
        const Decoded d = decode_message(body);
        EXPECT_TRUE(unhandled(d.event)) << body;
        EXPECT_EQ(d.err, "") << body;
        EXPECT_TRUE(to_broker_events(d.event).empty()) << body;
    }
}

// The ALERT entry between the two rejections is skipped. The rejections keep their message order,
// both in the events and in the printed lines.
TEST(MessageKind, TwoRejectionsAroundAnotherEntryInMessageOrder) {
    const Decoded d = decode_message("[" + rejected(R"({"orderStatus": "REJECTED", "rejectReason": "one", "symbol": "A"})") +
                                     R"(, {"messageCategory": "ALERT", "parametersTO": {}}, )" +
                                     rejected(R"({"orderStatus": "REJECTED", "rejectReason": "two", "symbol": "B"})") + "]");
    auto events = to_broker_events(d.event);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<events::OrderRejection>(events[0]).reason, "one");
    EXPECT_EQ(std::get<events::OrderRejection>(events[1]).reason, "two");
    const std::string lines =
        "[ws] ORDER REJECTED: symbol=A reason=one\n[ws] ORDER REJECTED: symbol=B reason=two\n";
    EXPECT_EQ(d.err, lines + lines);
}

TEST(MessageKind, ServerTextCannotForgeLinesOrControlTheTerminal) {
    struct Case {
        std::string symbol, reason;
        std::string line;  // as standard error shows it
    };
    const Case cases[] = {
        {"AAPL", "Rejected\n[ws] ORDER FILLED", "symbol=AAPL reason=Rejected\\u{a}[ws] ORDER FILLED"},
        {"X\x1b]0;pwned\x07", "r\r", "symbol=X\\u{1b}]0;pwned\\u{7} reason=r\\u{d}"},
        {"\xc2\x9b" "31m", "Kein Kapital für Aktie €", "symbol=\\u{9b}31m reason=Kein Kapital für Aktie €"},
        // Bidi controls would show the reason's text in another order.
        {"AAPL\u202e", "\u2066qty 100\u2069 \u202blimit\u202c\u200f",
         "symbol=AAPL\\u{202e} reason=\\u{2066}qty 100\\u{2069} \\u{202b}limit\\u{202c}\\u{200f}"},
        // A server's own backslash text cannot pass for an escaped ESC.
        {"A\\u{1b}", "r", "symbol=A\\\\u{1b} reason=r"},
    };
    for (const Case& c : cases) {
        // The body is built with nlohmann::json and dump(), so the raw control bytes travel
        // JSON-escaped. Decoding restores them before the line is printed.
        const nlohmann::json params = {{"orderStatus", "REJECTED"}, {"rejectReason", c.reason}, {"symbol", c.symbol}};
        const Decoded d = decode_message("[" + rejected(params.dump()) + "]");
        const std::string line = "[ws] ORDER REJECTED: " + c.line + "\n";
        EXPECT_EQ(d.err, line + line) << c.line;
    }
}

}  // namespace
}  // namespace velquor
