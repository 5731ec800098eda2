/*
 * Tests how order-book (LADDER) and trade-print (TIME_AND_SALE) push messages are read and turned
 * into broker events. A body is read as a whole: one record that does not fit makes the entire
 * message unhandled. Among ladder books, only those whose model filter is exactly "ORDER" become
 * Depth events. Trade prints are flattened into one TimeAndSale event per print, in message order.
 * Neither kind of message changes the trading state's quotes.
 */
#include "velquor/dxtrade/push/depth_messages.hpp"

#include <gtest/gtest.h>

#include "push_cases.hpp"

namespace velquor {
namespace {

using nlohmann::json;
using push_test::as;
using push_test::decode;
using push_test::unhandled;
namespace pe = push_events;

// std::get throws if any broker event is not a Depth event. So besides collecting the events, this
// helper also checks that every event is depth.
std::vector<events::Depth> depth_events(const PushEvent& e) {
    std::vector<events::Depth> out;
    for (const BrokerEvent& b : to_broker_events(e)) out.push_back(std::get<events::Depth>(b));
    return out;
}

// All five books decode, but only exact "ORDER" filters give Depth. The lowercase "order",
// "COMPOSITE_REGIONAL" and the empty filter are dropped. The two kept books come out in input
// order.
TEST(LadderMessage, OnlyOrderBooksBecomeDepth) {
    const PushEvent e = decode("LADDER", R"([
        {"orderBookSymbol": {"symbol": "AAPL", "modelFilter": "ORDER"},
         "bids": [{"price": 189.1, "size": 300, "marketMakerTOs": [{"exchangeCode": "NSDQ", "size": 200},
                                                                  {"exchangeCode": "ARCA"}]},
                  {"price": 189, "size": 100}],
         "asks": [[189.2, 50, [["EDGX", 50]]]]},
        {"orderBookSymbol": {"symbol": "AAPL", "modelFilter": "COMPOSITE_REGIONAL"},
         "bids": [{"price": 189.1, "size": 900}]},
        {"orderBookSymbol": ["MSFT", "order"]},
        {"orderBookSymbol": {"symbol": "IBM", "modelFilter": ""}},
        {"orderBookSymbol": ["TSLA", "ORDER"]}])");
    EXPECT_EQ(as<pe::Ladder>(e).books.size(), 5u);

    const auto depth = depth_events(e);
    ASSERT_EQ(depth.size(), 2u);
    EXPECT_EQ(depth[0].symbol, "AAPL");
    ASSERT_EQ(depth[0].bids.size(), 2u);
    // A market maker without a size gets 0.0. Array-form levels read [price, size, makers].
    EXPECT_EQ(depth[0].bids[0], (DepthLevel{189.1, 300.0, {{"NSDQ", 200.0}, {"ARCA", 0.0}}}));
    EXPECT_EQ(depth[0].bids[1], (DepthLevel{189.0, 100.0, {}}));
    ASSERT_EQ(depth[0].asks.size(), 1u);
    EXPECT_EQ(depth[0].asks[0], (DepthLevel{189.2, 50.0, {{"EDGX", 50.0}}}));
    EXPECT_EQ(depth[1].symbol, "TSLA");  // no bids or asks keys: two empty sides
    EXPECT_TRUE(depth[1].bids.empty() && depth[1].asks.empty());

    // An empty list is handled but gives no events.
    const PushEvent empty = decode("LADDER", "[]");
    EXPECT_TRUE(as<pe::Ladder>(empty).books.empty());
    EXPECT_TRUE(to_broker_events(empty).empty());
}

// The good record comes first, yet the bad one still loses the whole body. Level sizes and maker
// sizes must be integers, while prices may have a fraction. A missing maker size is allowed, but a
// null one is not. A level array must have two or three entries, and a symbol array needs both
// entries.
TEST(LadderMessage, OneBadRecordLosesTheBody) {
    const std::string good = R"({"orderBookSymbol": {"symbol": "A", "modelFilter": "ORDER"}})";
    const std::string bad[] = {
        R"({"bids": []})",
        R"({"orderBookSymbol": {"symbol": "A"}})",
        R"({"orderBookSymbol": null})",
        R"({"orderBookSymbol": {"symbol": "A", "modelFilter": null}})",
        R"({"orderBookSymbol": ["A"]})",
        R"({"orderBookSymbol": ["A", "ORDER"], "bids": null})",
        R"({"orderBookSymbol": ["A", "ORDER"], "asks": [{"price": 1}]})",
        R"({"orderBookSymbol": ["A", "ORDER"], "asks": [{"size": 1}]})",
        R"({"orderBookSymbol": ["A", "ORDER"], "asks": [{"price": 1, "size": 10.5}]})",
        R"({"orderBookSymbol": ["A", "ORDER"], "asks": [{"price": "1", "size": 10}]})",
        R"({"orderBookSymbol": ["A", "ORDER"], "asks": [[1]]})",
        R"({"orderBookSymbol": ["A", "ORDER"], "asks": [[1, 2, [], 4]]})",
        R"({"orderBookSymbol": ["A", "ORDER"], "asks": [{"price": 1, "size": 1, "marketMakerTOs": [{"size": 1}]}]})",
        R"({"orderBookSymbol": ["A", "ORDER"], "asks": [{"price": 1, "size": 1, "marketMakerTOs": [{"exchangeCode": "X", "size": null}]}]})",
        R"({"orderBookSymbol": ["A", "ORDER"], "asks": [{"price": 1, "size": 1, "marketMakerTOs": null}]})",
        R"(["A", "ORDER"])",
        R"([["A", "ORDER"], [], [], []])",
    };
    for (const std::string& b : bad) {
        // Builds the body "[good, bad]", so the good record is always checked together with
        // exactly one bad one.
        const PushEvent e = decode("LADDER", "[" + good + ", " + b + "]");
        EXPECT_TRUE(unhandled(e)) << b;
        EXPECT_TRUE(to_broker_events(e).empty()) << b;
    }
    // A body that is not an array is rejected.
    EXPECT_TRUE(unhandled(decode("LADDER", "{}")));
    EXPECT_TRUE(unhandled(decode("LADDER", "null")));
}

// Each print becomes its own event. Group Y has no list and adds nothing, so three prints give
// three events. A null exchange code becomes "". Time is kept as integer milliseconds. Unlike
// ladder sizes, a print size may have a fraction (12.5).
TEST(TimeAndSaleMessage, OneEventPerPrintSymbolBySymbol) {
    const PushEvent e = decode("TIME_AND_SALE", R"([
        {"symbol": "X", "list": [{"time": 1714998600123, "exchangeCode": "NSDQ", "price": 10.5, "size": 100, "type": "REGULAR"},
                                 {"time": 1714998600124, "exchangeCode": null, "price": 10, "size": 12.5}]},
        {"symbol": "Y"},
        {"symbol": "Z", "list": [[5, "ARCA", 1.25, 3]]}])");
    // The push event still keeps all three groups, including the empty one.
    EXPECT_EQ(as<pe::TimeAndSales>(e).groups.size(), 3u);
    const auto events = to_broker_events(e);
    ASSERT_EQ(events.size(), 3u);
    struct Expect {
        const char* symbol;
        const char* exchange;
        std::int64_t time;
        double price, size;
    } expected[] = {{"X", "NSDQ", 1714998600123, 10.5, 100.0}, {"X", "", 1714998600124, 10.0, 12.5}, {"Z", "ARCA", 5, 1.25, 3.0}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& t = std::get<events::TimeAndSale>(events[i]);
        EXPECT_EQ(t.symbol, expected[i].symbol);
        EXPECT_EQ(t.exchange_code, expected[i].exchange);
        EXPECT_EQ(t.time, expected[i].time);
        EXPECT_EQ(t.price, expected[i].price);
        EXPECT_EQ(t.size, expected[i].size);
    }
    EXPECT_TRUE(to_broker_events(decode("TIME_AND_SALE", "[]")).empty());
}

// Rejected are a missing symbol or list, a missing time, price or size, a fractional time, a
// string price, and print arrays of three or six entries. The four-entry form used elsewhere is
// accepted. A group given as an array and a body that is not an array are rejected too.
TEST(TimeAndSaleMessage, BodiesThatDoNotFit) {
    const char* bodies[] = {
        R"([{"list": []}])",
        R"([{"symbol": null}])",
        R"([{"symbol": "X", "list": null}])",
        R"([{"symbol": "X", "list": [{"exchangeCode": "A", "price": 1, "size": 1}]}])",
        R"([{"symbol": "X", "list": [{"time": 1, "size": 1}]}])",
        R"([{"symbol": "X", "list": [{"time": 1, "price": 1}]}])",
        R"([{"symbol": "X", "list": [{"time": 1.5, "price": 1, "size": 1}]}])",
        R"([{"symbol": "X", "list": [{"time": 1, "price": "1", "size": 1}]}])",
        R"([{"symbol": "X", "list": [[1, null, 1]]}])",
        R"([{"symbol": "X", "list": [[1, null, 1, 1, null, "extra"]]}])",
        R"([["X", [], 3]])",
        R"({"symbol": "X"})",
    };
    for (const char* body : bodies) EXPECT_TRUE(unhandled(decode("TIME_AND_SALE", body))) << body;
}

// Valid depth and print events pass through apply_push_event, yet no quote is added for their
// symbol.
TEST(DepthMessages, LeaveTheTradingStateAlone) {
    TradingState s = trading_state_new();
    apply_push_event(s, decode("LADDER", R"([{"orderBookSymbol": ["A", "ORDER"], "bids": [[1, 1]]}])"));
    apply_push_event(s, decode("TIME_AND_SALE", R"([{"symbol": "A", "list": [[1, null, 1, 1]]}])"));
    EXPECT_TRUE(s.quotes_by_symbol.empty());
}

}  // namespace
}  // namespace velquor
