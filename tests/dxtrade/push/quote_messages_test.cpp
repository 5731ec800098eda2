/*
 * Tests how QUOTE, TRADE and SUMMARY bodies become price updates: which fields each kind keeps, in
 * what order, and which bodies send the whole message to Unhandled. It also checks lenient_f64,
 * the one-to-one conversion of updates to broker events, and how successive updates of one symbol
 * merge in the TradingState. Decoding goes through push_test::decode, so each body is also read by
 * the frame parser, and both results must agree.
 */
#include "velquor/dxtrade/push/quote_messages.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "push_cases.hpp"

namespace velquor {
namespace {

using nlohmann::json;
using push_test::as;
using push_test::decode;
using push_test::unhandled;
namespace pe = push_events;

// Arguments follow the field order of PriceUpdate: bid, ask, last, time, volume, then symbol.
PriceUpdate update(OptF64 bid, OptF64 ask, OptF64 last, OptI64 time, OptI64 volume, std::string symbol) {
    return PriceUpdate{bid, ask, last, time, volume, std::move(symbol)};
}

// Every broker event is taken as a price update; any other kind makes std::get throw and the test
// fail.
std::vector<PriceUpdate> broker_updates(const PushEvent& e) {
    std::vector<PriceUpdate> out;
    for (const BrokerEvent& b : to_broker_events(e)) out.push_back(std::get<events::PriceUpdate>(b).update);
    return out;
}

// An entry is either an object or a positional array of symbol, bid, ask, mark price and date.
// markPrice lands in last and date in time. An entry without a symbol, or with a null one, is
// dropped, while an empty symbol is kept. Of a repeated key the later value wins, so bid 1 then
// bid 2 gives 2.
TEST(QuoteMessage, EntriesBecomeUpdatesInBodyOrder) {
    struct Case {
        const char* body;
        std::vector<PriceUpdate> updates;
    } cases[] = {
        {R"([])", {}},
        {R"([{"symbol": "AAPL", "bid": 189.1, "ask": 189.2, "markPrice": 189.15, "date": 170}])",
         {update(189.1, 189.2, 189.15, 170, std::nullopt, "AAPL")}},
        {R"([["AAPL", 189.1, 189.2, 189.15, 170]])", {update(189.1, 189.2, 189.15, 170, std::nullopt, "AAPL")}},
        {R"([["AAPL"]])", {update(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "AAPL")}},
        {R"([{"bid": 1}, {"symbol": "MSFT", "bid": 190}])",
         {update(190.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "MSFT")}},
        {R"([{"symbol": null, "bid": 1}])", {}},
        {R"([{"symbol": "", "ask": 2}])", {update(std::nullopt, 2.0, std::nullopt, std::nullopt, std::nullopt, "")}},
        {R"([{"symbol": "A", "bid": 1, "bid": 2}])", {update(2.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "A")}},
        {R"([{"symbol": "A", "bid": null, "tradingStatus": "OPEN", "date": -5}, {"symbol": "B", "ask": 1e2}])",
         {update(std::nullopt, std::nullopt, std::nullopt, -5, std::nullopt, "A"),
          update(std::nullopt, 100.0, std::nullopt, std::nullopt, std::nullopt, "B")}},
    };
    for (const Case& c : cases) {
        const PushEvent e = decode("QUOTE", c.body);
        // The payload and its broker events must carry the same updates.
        EXPECT_EQ(as<pe::Quotes>(e).updates, c.updates) << c.body;
        EXPECT_EQ(broker_updates(e), c.updates) << c.body;
    }
}

// Trades keep last, volume and time; quantity and lastDirection are read but not kept. The array
// form is symbol, last, volume, quantity, time, direction, and a volume of 0 is kept.
TEST(TradeMessage, EntriesBecomeUpdatesWithoutBidAndAsk) {
    struct Case {
        const char* body;
        std::vector<PriceUpdate> updates;
    } cases[] = {
        {R"([{"symbol": "AAPL", "last": 189.2, "volume": 500, "quantity": 100, "time": 171, "lastDirection": 1}])",
         {update(std::nullopt, std::nullopt, 189.2, 171, 500, "AAPL")}},
        {R"([["AAPL", 189.2, 500, 100, 171, -1]])", {update(std::nullopt, std::nullopt, 189.2, 171, 500, "AAPL")}},
        {R"([{"last": 1}, {"symbol": "B", "volume": 0}])", {update(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, "B")}},
        {R"([])", {}},
    };
    for (const Case& c : cases) {
        const PushEvent e = decode("TRADE", c.body);
        EXPECT_EQ(as<pe::Trades>(e).updates, c.updates) << c.body;
        EXPECT_EQ(broker_updates(e), c.updates) << c.body;
    }
}

// One bad entry or field makes the whole message Unhandled. This includes a body that is not an
// array, a bid given as a string, a float date, or a date of 9223372036854775808, one past the
// largest int64. It also includes an array entry one element too long (six for QUOTE, seven for
// TRADE) and an entry that is neither an object nor an array.
TEST(MarketDataMessages, BodiesThatDoNotFit) {
    struct Case {
        const char* type;
        const char* body;
    } cases[] = {
        {"QUOTE", R"({"symbol": "AAPL"})"},
        {"QUOTE", R"(null)"},
        {"QUOTE", R"([{"symbol": "AAPL", "bid": "189.1"}])"},
        {"QUOTE", R"([{"symbol": "AAPL", "date": 170.0}])"},
        {"QUOTE", R"([{"symbol": "AAPL", "date": 9223372036854775808}])"},
        {"QUOTE", R"([{"symbol": "AAPL", "ask": true}])"},
        {"QUOTE", R"([{"symbol": 5}])"},
        {"QUOTE", R"([["AAPL", 1, 2, 3, 4, 5]])"},
        {"QUOTE", R"([{"symbol": "A"}, "B"])"},
        {"QUOTE", R"([null])"},
        {"TRADE", R"([{"symbol": "AAPL", "volume": 500.0}])"},
        {"TRADE", R"([{"symbol": "AAPL", "quantity": 1.5}])"},
        {"TRADE", R"([{"symbol": "AAPL", "lastDirection": "UP"}])"},
        {"TRADE", R"([["AAPL", 1, 2, 3, 4, 5, 6]])"},
        {"TRADE", R"({})"},
        {"SUMMARY", R"([{"symbol": "AAPL", "dayHigh": "high"}])"},
        {"SUMMARY", R"([{"symbol": "AAPL", "dayLow": true}])"},
        {"SUMMARY", R"([{"symbol": "AAPL", "openInterest": 1.5}])"},
        {"SUMMARY", R"({"symbol": "AAPL"})"},
    };
    for (const Case& c : cases) {
        const PushEvent e = decode(c.type, c.body);
        EXPECT_TRUE(unhandled(e)) << c.type << " " << c.body;
        EXPECT_TRUE(to_broker_events(e).empty());
    }
}

// SUMMARY bodies are read with the lenient float forms (numeric strings, NaN, 1e400), but the
// payload keeps no updates even when it has entries, and it yields no broker events.
TEST(SummaryMessage, ReadButNeverApplied) {
    const char* bodies[] = {
        R"([])",
        R"([{"symbol": "AAPL", "dayHigh": 191.5, "dayLow": "187.25", "dayOpen": "NaN", "dayClosePrice": null,
            "prevDayClose": "nan", "openInterest": 0, "quantity": 1200}])",
        R"([["AAPL", "-inf", "INFINITY", "NAN", "1e400", "+2.5", 1, 2]])",
    };
    for (const char* body : bodies) {
        const PushEvent e = decode("SUMMARY", body);
        EXPECT_TRUE(as<pe::Summaries>(e).updates.empty()) << body;
        EXPECT_TRUE(to_broker_events(e).empty()) << body;
    }
}

// Null and the exact strings NaN and nan give no value, while other spellings such as NAN give a
// NaN. Numeric strings may carry a sign or leave out the digits on one side of the point.
// Out-of-range exponents saturate, so 1e400 gives infinity and 1e-400 gives 0.
TEST(LenientF64, Forms) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        json value;
        OptF64 expected;
    } ok[] = {
        {json(), std::nullopt},        {json("NaN"), std::nullopt},   {json("nan"), std::nullopt},
        {json(12.5), 12.5},            {json(190), 190.0},            {json(-3), -3.0},
        {json("12.5"), 12.5},          {json("-0.5e1"), -5.0},        {json("+7"), 7.0},
        {json(".5"), 0.5},             {json("5."), 5.0},             {json("inf"), inf},
        {json("-Infinity"), -inf},     {json("1e400"), inf},          {json("-1e400"), -inf},
        {json("1e-400"), 0.0},       {json("0.001e-330"), 0.0},
    };
    for (const Case& c : ok) {
        auto r = lenient_f64(c.value);
        ASSERT_TRUE(r) << c.value.dump() << ": " << r.error().display();
        EXPECT_EQ(*r, c.expected) << c.value.dump();
    }
    for (const char* text : {"NAN", "-nan", "nAn"}) {
        auto r = lenient_f64(json(text));
        ASSERT_TRUE(r && *r) << text;
        EXPECT_TRUE(std::isnan(**r)) << text;
    }

    // Rejected inputs include white space around the number, a decimal comma, hex, doubled signs,
    // a bare exponent, partial words, and any JSON type other than number, string or null.
    const json bad[] = {json(""),         json(" 1"),     json("1 "),     json("1,5"),      json("abc"),
                        json("nan(1)"),   json("0x10"),   json("+-1"),    json("--1"),      json("1e"),
                        json("infinit"),  json(true),     json::array(),  json::object(),   json("1.2.3")};
    for (const json& v : bad) EXPECT_FALSE(lenient_f64(v)) << v.dump();
    EXPECT_EQ(lenient_f64(json(true)).error().display(), R"(invalid type: boolean `true`, expected a float or the string "NaN")");
}

TEST(PriceUpdatesToEvents, OneEventPerUpdateInOrder) {
    std::vector<PriceUpdate> updates{update(1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "A"),
                                     update(std::nullopt, 2.0, std::nullopt, std::nullopt, std::nullopt, "B")};
    auto events = price_updates_to_events(updates);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<events::PriceUpdate>(events[0]).update, updates[0]);
    EXPECT_EQ(std::get<events::PriceUpdate>(events[1]).update, updates[1]);
    EXPECT_TRUE(price_updates_to_events({}).empty());
}

// Fields absent from a later update keep their earlier values. The first quote sets bid 1, ask 2,
// and last 1.5 from markPrice. The trade then replaces last with 1.6 and adds volume 900. The
// second quote changes only bid, to 1.1.
TEST(QuoteAndTrade, MergeInTheTradingState) {
    TradingState s = trading_state_new();
    for (const auto& [type, body] : {std::pair{"QUOTE", R"([{"symbol": "AAPL", "bid": 1, "ask": 2, "markPrice": 1.5}])"},
                                     std::pair{"TRADE", R"([{"symbol": "AAPL", "last": 1.6, "volume": 900}])"},
                                     std::pair{"QUOTE", R"([{"symbol": "AAPL", "bid": 1.1}])"}})
        apply_push_event(s, decode(type, body));
    const PriceUpdate& q = s.quotes_by_symbol.at("AAPL");
    EXPECT_EQ(q.bid, 1.1);
    EXPECT_EQ(q.ask, 2.0);
    EXPECT_EQ(q.last, 1.6);
    EXPECT_EQ(q.volume, 900);
}

}  // namespace
}  // namespace velquor
