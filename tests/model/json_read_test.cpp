/*
 * Tests the readers that turn JSON into Order, Instrument, Position and AccountMetrics records,
 * both from an already parsed nlohmann value and straight from text through JsonReader. Most order
 * checks go through orders_both_ways, which runs both paths on one text and demands the same
 * success, the same records and the same error message, so a change to one path must be mirrored
 * in the other. Where the paths differ on purpose, as with repeated keys or over-long arrays, each
 * path is checked alone. Errors are compared as exact text, so message wording and the text path's
 * line and column suffix are part of what is tested.
 */
#include "velquor/model/json_read.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace velquor {
namespace {

using nlohmann::json;

// Collapses a result into "ok" or its error's display text so one string comparison covers both
// outcomes; as the expectations show, only text-path errors carry a position in that text.
std::string error_of(const auto& result) { return result ? std::string("ok") : result.error().display(); }

// Reads an order list both ways and expects the same outcome.
JsonResult<std::vector<Order>> orders_both_ways(const std::string& text) {
    // json::parse throws on malformed text, so this helper only takes well-formed JSON; syntax
    // failures are tested through the text readers alone.
    auto from_value = read_orders(json::parse(text));
    auto from_text = orders_from_text(text);
    EXPECT_EQ(bool(from_value), bool(from_text)) << text;
    if (from_value && from_text) {
        EXPECT_EQ(*from_value, *from_text) << text;
    } else if (!from_value && !from_text) {
        // Only the message is compared, because the text path's display adds a line and column
        // that the value path has no way to know.
        EXPECT_EQ(from_value.error().message, from_text.error().message) << text;
    }
    // The value-path result is returned; the text-path one has already been checked equal to it.
    return from_value;
}

TEST(ReadOrders, EmptyListAndEmptyOrder) {
    auto none = orders_both_ways("[]");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // The unknown key holds a nested object and array, so the reader must step over a whole value,
    // not just a scalar, and still leave every field unset.
    auto one = orders_both_ways(R"([{"OrderId":"x","unknown":{"deep":[1,2]}}])");
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front(), Order{});  // a key in another case is not `orderId`
}

TEST(ReadOrders, FullOrderObject) {
    const std::string text = R"([{
        "account": "acc1", "orderId": 42, "orderCode": "C1", "version": 3, "clientOrderId": "cl",
        "actionCode": "NEW", "legCount": 1, "type": "LIMIT", "instrument": "AAPL", "status": "WORKING",
        "finalStatus": false, "side": "BUY", "tif": "DAY",
        "legs": [{"instrument": "AAPL", "positionEffect": "OPENING", "price": 1.5, "quantity": "10"}],
        "issueTime": "2024-01-02T03:04:05Z", "orderChainId": "chain", "quantity": 10, "limitPrice": 101.25,
        "averagePrice": null, "filledQuantity": 0, "remainingQuantity": 10, "rejectReason": "",
        "timeInForce": "DAY", "instruments": {"AAPL": {"id": 5}}, "createdTime": 1700000000000,
        "modifiedTime": -1, "lastFillTime": null
    }])";
    auto orders = orders_both_ways(text);
    ASSERT_TRUE(orders) << orders.error().display();
    const Order& o = orders->at(0);
    EXPECT_EQ(o.account, "acc1");
    // orderId is a lenient text field: the number 42 becomes the text "42" rather than an error.
    EXPECT_EQ(o.orderId, "42");
    EXPECT_EQ(o.version, 3);
    EXPECT_EQ(o.finalStatus, false);
    ASSERT_TRUE(o.legs);
    ASSERT_EQ(o.legs->size(), 1u);
    EXPECT_EQ(o.legs->at(0).price, 1.5);
    EXPECT_EQ(o.legs->at(0).quantity, std::nullopt);  // a string is not a lenient number
    EXPECT_EQ(o.quantity, 10.0);
    EXPECT_EQ(o.limitPrice, 101.25);
    EXPECT_EQ(o.averagePrice, std::nullopt);
    EXPECT_EQ(o.rejectReason, "");
    // instruments is kept as a raw JSON value, not read into a record.
    EXPECT_EQ(o.instruments, json::parse(R"({"AAPL":{"id":5}})"));
    EXPECT_EQ(o.createdTime, 1700000000000);
    EXPECT_EQ(o.modifiedTime, -1);
    EXPECT_EQ(o.lastFillTime, std::nullopt);
}

TEST(ReadOrders, ArrayForm) {
    // In array form fields are taken by position, here account, orderId and orderCode, with the
    // numeric orderId again turned into text.
    auto three = orders_both_ways(R"([["acc", 7, "code"]])");
    ASSERT_TRUE(three);
    Order expected;
    expected.account = "acc";
    expected.orderId = "7";
    expected.orderCode = "code";
    EXPECT_EQ(three->at(0), expected);

    // Builds the 28-element row "a" followed by 27 nulls (i runs 2 to 28), the longest row the
    // order reader accepts.
    std::string all = "[\"a\"";
    for (int i = 2; i <= 28; ++i) all += ",null";
    all += "]";
    auto full = orders_both_ways("[" + all + "]");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->at(0).account, "a");

    // 29 elements: a parsed array reports its length, a text the first extra element.
    const std::string too_long = "[" + all.substr(0, all.size() - 1) + ", 9]]";
    // too_long swaps the final bracket of the row for ", 9]", making 29 elements; the parsed value
    // is rejected by its counted length.
    EXPECT_EQ(error_of(read_orders(json::parse(too_long))), "invalid length 29, expected fewer elements in array");
    // The text path stops after the 28th field and finds ", 9" where the row should close;
    // too_long.size() - 2 is the 1-based column of that 9.
    EXPECT_EQ(error_of(orders_from_text(too_long)),
              fmt::format("trailing characters at line 1 column {}", too_long.size() - 2));
    // A failing element among the first ones is reported instead.
    const std::string bad_first = R"([[7)" + all.substr(4, all.size() - 5) + ", 9]]";
    EXPECT_EQ(error_of(read_orders(json::parse(bad_first))), "invalid type: integer `7`, expected a string");
}

TEST(ReadOrders, LenientAndStrictFields) {
    struct Case {
        std::string order;  // one order object
        std::string field;  // what to show
        std::string expected;
    };
    // orderId and orderChainId take any value as text, with floats keeping their ".0", booleans
    // spelled out and arrays as compact JSON; quantity takes only numbers and treats a string as
    // absent; legs treats null as absent but rejects an object; version, account and createdTime
    // are strict and fail the whole read.
    const Case cases[] = {
        {R"({"orderId": 42})", "orderId", "42"},
        {R"({"orderId": 1.0})", "orderId", "1.0"},
        {R"({"orderId": true})", "orderId", "true"},
        {R"({"orderId": [1, "a"]})", "orderId", R"([1,"a"])"},
        {R"({"orderChainId": -5})", "orderChainId", "-5"},
        {R"({"quantity": "10"})", "quantity", "-"},
        {R"({"quantity": 10})", "quantity", "10.0"},
        {R"({"legs": []})", "legs", "0 legs"},
        {R"({"legs": null})", "legs", "-"},
        {R"({"legs": {}})", "legs", "error: invalid type: map, expected a sequence"},
        {R"({"version": 1.0})", "version", "error: invalid type: floating point `1.0`, expected i64"},
        {R"({"account": 7})", "account", "error: invalid type: integer `7`, expected a string"},
        {R"({"createdTime": "1700000000000"})", "createdTime",
         "error: invalid type: string \"1700000000000\", expected i64"},
    };
    for (const auto& c : cases) {
        // The failing order sits second, so the whole list must go.
        auto orders = orders_both_ways("[{}, " + c.order + "]");
        std::string got;
        if (!orders) {
            // message is used rather than display so the expectation holds for both paths.
            got = "error: " + orders.error().message;
        } else {
            const Order& o = orders->at(1);
            // Only four fields are printed; rows for strict fields expect an error, so they never
            // reach these lines.
            if (c.field == "orderId") got = o.orderId.value_or("-");
            if (c.field == "orderChainId") got = o.orderChainId.value_or("-");
            if (c.field == "quantity") got = o.quantity ? fmt::format("{:.1f}", *o.quantity) : "-";
            if (c.field == "legs") got = o.legs ? fmt::format("{} legs", o.legs->size()) : "-";
        }
        EXPECT_EQ(got, c.expected) << c.order;
    }
}

TEST(ReadOrders, WholeListOrNothing) {
    // A null element is no order, and the value path names no position.
    EXPECT_EQ(error_of(read_orders(json::parse("[{}, null]"))), "invalid type: null, expected struct Order");
    // The text path reports column 9, the last character of the null.
    EXPECT_EQ(error_of(orders_from_text("[{}, null]")), "invalid type: null, expected struct Order at line 1 column 9");
    // The top level must be an array; a single object is not accepted as a one-order list.
    EXPECT_EQ(error_of(read_orders(json::parse(R"({"a":1})"))), "invalid type: map, expected a sequence");
    EXPECT_EQ(error_of(read_orders(json::parse("[5]"))), "invalid type: integer `5`, expected struct Order");
}

TEST(ReadRecords, RepeatedKeyFailsOnlyStraightFromText) {
    const std::string text = R"({"symbol":"A","symbol":"B"})";
    // Reading straight from text rejects a known field that appears twice.
    auto from_text = instrument_from_text(text);
    ASSERT_FALSE(from_text);
    // Column 22 is the closing quote of the second "symbol" key, so the error points at the key,
    // not at its value.
    EXPECT_EQ(from_text.error().display(), "duplicate field `symbol` at line 1 column 22");
    // Wrapping in BrokerError::json prefixes the text with "JSON error: " and keeps the position.
    EXPECT_EQ(BrokerError::json(from_text.error()).display(),
              "JSON error: duplicate field `symbol` at line 1 column 22");

    auto from_value = instrument_from_value(json::parse(text));  // a push message keeps the last value
    ASSERT_TRUE(from_value);
    EXPECT_EQ(from_value->symbol, "B");

    // Repeated unknown keys, and repeats inside a text map, are no failure.
    auto ok = instrument_from_text(R"({"x":1,"x":2,"additionalFields":{"k":"1","k":"2"}})");
    ASSERT_TRUE(ok) << ok.error().display();
    // Inside a text map a repeated key is not an error; the last value, "2", is kept.
    EXPECT_EQ(ok->additionalFields, (TextMap{{"k", "2"}}));
}

TEST(ReadRecords, InstrumentFields) {
    // precision holds the lowest i32 value, and the numeric id must come back as the text "1234".
    const std::string text = R"({
  "id": 1234, "symbol": "AAPL", "currencyPrecision": 2, "precision": -2147483648,
  "pipsSize": 0.01, "quantityIncrement": 1, "open": true, "tradingHours": "9-16",
  "additionalFields": {"exchange": "NASDAQ"}
})";
    auto i = instrument_from_text(text);
    ASSERT_TRUE(i) << i.error().display();
    EXPECT_EQ(i->id, "1234");
    EXPECT_EQ(i->precision, -2147483648);
    EXPECT_EQ(i->quantityIncrement, 1.0);
    EXPECT_EQ(i->additionalFields, (TextMap{{"exchange", "NASDAQ"}}));
    auto same = instrument_from_value(json::parse(text));
    ASSERT_TRUE(same);
    // Both reading paths must build equal records from the same text.
    EXPECT_EQ(*same, *i);

    EXPECT_EQ(error_of(instrument_from_text("{\n  \"precision\": 3000000000\n}")),
              "invalid value: integer `3000000000`, expected i32 at line 2 column 25");
    // Text map values must be strings on the value path too; the integer 5 fails the whole
    // instrument.
    EXPECT_EQ(error_of(instrument_from_value(json::parse(R"({"additionalFields":{"a":"x","b":5}})"))),
              "invalid type: integer `5`, expected a string");
    // A top-level string is refused; the column is the string's closing quote.
    EXPECT_EQ(error_of(instrument_from_text(R"("AAPL")")), "invalid type: string \"AAPL\", expected struct Instrument at line 1 column 6");
    EXPECT_EQ(error_of(instrument_from_text(R"({"symbol":"A"} x)")), "trailing characters at line 1 column 16");
    EXPECT_EQ(error_of(instrument_from_text(R"({"symbol":"A",)")), "EOF while parsing a value at line 1 column 14");

    // An instrument list may mix object and array forms; the array ["9","B"] fills id and then
    // symbol.
    auto list = instruments_from_text(R"([{"symbol":"A"},["9","B"]])");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(1).id, "9");
    EXPECT_EQ(list->at(1).symbol, "B");
}

TEST(ReadRecords, PositionsAndKeys) {
    const std::string text = R"([{"uid":"u1","positionKey":{"instrumentId":77,"positionCode":"P"},"quantity":-100,
        "time":1,"takeProfit":{"price":5},"stopLoss":null,"symbol":"AAPL"},
        ["u2","acc",null,1.5]])";
    auto from_value = positions_from_value(json::parse(text));
    auto from_text = positions_from_text(text);
    ASSERT_TRUE(from_value);
    ASSERT_TRUE(from_text);
    EXPECT_EQ(*from_value, *from_text);
    const Position& p = from_value->at(0);
    // instrumentId 77 is a number in the text but is stored as "77".
    EXPECT_EQ(p.positionKey, (PositionKey{"77", "P"}));
    EXPECT_EQ(p.quantity, -100.0);
    EXPECT_EQ(p.takeProfit, json::parse(R"({"price":5})"));
    // A null stopLoss is read as absent, while takeProfit keeps its raw JSON object.
    EXPECT_FALSE(p.stopLoss);
    EXPECT_EQ(from_value->at(1).quantity, 1.5);
    EXPECT_FALSE(from_value->at(1).positionKey);

    // Position quantity is strict, unlike order quantity: a string fails instead of being dropped.
    EXPECT_EQ(error_of(position_from_value(json::parse(R"({"quantity":"1"})"))),
              "invalid type: string \"1\", expected f64");

    // A null key is a successful read of nothing; the outer result is ok and the inner optional is
    // empty.
    auto absent = read_position_key(json(nullptr));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    EXPECT_EQ(error_of(read_position_key(json("k"))), "invalid type: string \"k\", expected struct PositionKey");
    // A position key in array form takes at most two elements.
    EXPECT_EQ(error_of(read_position_key(json::parse(R"(["1","2","3"])"))), "invalid length 3, expected fewer elements in array");
}

TEST(ReadRecords, AccountMetrics) {
    // Null metrics read as absent, not as an error.
    auto absent = read_account_metrics(json(nullptr));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);

    // Unknown keys such as "other" are ignored.
    auto m = read_account_metrics(json::parse(R"({"equity": 1000, "openPl": -2.5, "other": "x"})"));
    ASSERT_TRUE(m);
    ASSERT_TRUE(*m);
    EXPECT_EQ((*m)->equity, 1000.0);
    EXPECT_EQ((*m)->openPl, -2.5);

    // Array form takes up to 12 numbers, and the twelfth fills dayOpenPl; a thirteenth is
    // rejected.
    auto arr = read_account_metrics(json::parse("[1,2,3,4,5,6,7,8,9,10,11,12]"));
    ASSERT_TRUE(arr);
    EXPECT_EQ((*arr)->dayOpenPl, 12.0);
    EXPECT_EQ(error_of(read_account_metrics(json::parse("[1,2,3,4,5,6,7,8,9,10,11,12,13]"))),
              "invalid length 13, expected fewer elements in array");
    EXPECT_EQ(error_of(read_account_metrics(json::parse(R"({"equity":"1000"})"))),
              "invalid type: string \"1000\", expected f64");
    EXPECT_EQ(error_of(read_account_metrics(json(true))), "invalid type: boolean `true`, expected struct AccountMetrics");
}

TEST(ReadRecords, TextListsAndMapsFromValues) {
    // The empty string is kept as a list element, not dropped.
    auto list = read_opt_text_list(json::parse(R"(["a",""])"));
    ASSERT_TRUE(list);
    EXPECT_EQ(**list, (std::vector<std::string>{"a", ""}));
    EXPECT_FALSE(*read_opt_text_list(json(nullptr)));
    EXPECT_EQ(error_of(read_opt_text_list(json::parse("[1]"))), "invalid type: integer `1`, expected a string");

    auto map = read_opt_text_map(json::parse(R"({"b":"1","a":"2"})"));
    ASSERT_TRUE(map);
    EXPECT_EQ(**map, (TextMap{{"a", "2"}, {"b", "1"}}));
    EXPECT_EQ(error_of(read_opt_text_map(json("x"))), "invalid type: string \"x\", expected a map");

    // An order leg in array form is instrument, positionEffect and price, in that order.
    auto legs = read_order_legs(json::parse(R"([["AAPL","OPENING",1.5]])"));
    ASSERT_TRUE(legs);
    EXPECT_EQ((*legs)->at(0).positionEffect, "OPENING");
    EXPECT_EQ(error_of(read_order_legs(json(1))), "invalid type: integer `1`, expected a sequence");
}

TEST(StringOrNumber, EveryValueKind) {
    struct Case {
        std::string json_text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"null", std::nullopt},
        {R"("x y")", "x y"},
        {"0", "0"},
        {"-12", "-12"},
        {"18446744073709551615", "18446744073709551615"},
        {"1.0", "1.0"},
        {"100.0", "100.0"},
        {"2.50", "2.5"},
        {"1e16", "1e+16"},
        {"1.5e-7", "1.5e-7"},
        {"0.00001", "0.00001"},
        {"123456789012345.6", "123456789012345.6"},
        {"true", "true"},
        {"false", "false"},
        {R"({"b":1,"a":{"d":[],"c":"\u0007"}})", R"({"a":{"c":"\u0007","d":[]},"b":1})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(string_or_number(json::parse(c.json_text)), c.expected) << c.json_text;
        // The same text read through JsonReader must give the same string, so both paths render
        // numbers and objects alike.
        JsonReader r(c.json_text);
        auto from_text = string_or_number_from_reader(r);
        ASSERT_TRUE(from_text) << c.json_text;
        EXPECT_EQ(*from_text, c.expected) << c.json_text;
    }
    JsonReader broken("[1,");
    // Column 3 is the end of the input, after the comma.
    EXPECT_EQ(error_of(string_or_number_from_reader(broken)), "EOF while parsing a value at line 1 column 3");
}

TEST(NumberOrNone, OnlyNumbers) {
    EXPECT_EQ(number_or_none(json::parse("7")), 7.0);
    EXPECT_EQ(number_or_none(json::parse("-7")), -7.0);
    EXPECT_EQ(number_or_none(json::parse("0.25")), 0.25);
    // Only JSON numbers count: numeric-looking strings, including "NaN", are absent and not
    // errors.
    for (const char* t : {"null", "\"7\"", "\"NaN\"", "true", "[1]", "{}"})
        EXPECT_EQ(number_or_none(json::parse(t)), std::nullopt) << t;
}

TEST(ReadFromReader, KindReadersSkipSpaceAndTakeNullAsAbsent) {
    // The spaces around and inside the array test that each reader skips whitespace before its
    // value.
    JsonReader r(R"( [ "a", null, 2.5, 7, true, {"x":[1]}, {"k":"v"}, "s" ] )");
    ASSERT_TRUE(r.begin_array());
    bool first = true;
    // next_element returns whether another element follows and clears first after the first call,
    // so the same flag must be passed every time.
    auto next = [&] { ASSERT_TRUE(*r.next_element(first)); };
    next();
    EXPECT_EQ(*read_opt_text_from_reader(r), "a");
    next();
    EXPECT_EQ(*read_opt_f64_from_reader(r), std::nullopt);
    next();
    EXPECT_EQ(*read_opt_f64_from_reader(r), 2.5);
    next();
    EXPECT_EQ(*read_opt_i32_from_reader(r), 7);
    next();
    EXPECT_EQ(*read_opt_bool_from_reader(r), true);
    next();
    EXPECT_EQ(*read_opt_json_from_reader(r), json::parse(R"({"x":[1]})"));
    next();
    EXPECT_EQ(*read_opt_text_map_from_reader(r), (TextMap{{"k", "v"}}));
    next();
    EXPECT_EQ(*read_text_from_reader(r), "s");
    // After the last element next_element answers false, and finish then finds only trailing
    // spaces.
    EXPECT_FALSE(*r.next_element(first));
    EXPECT_TRUE(r.finish());
}

TEST(ReadFromReader, RequiredTextFailures) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // Scalars are reported at their last character and EOF at the end of input, while a map is
    // reported at column 0, the column before its opening brace.
    const Case cases[] = {
        {"  ", "EOF while parsing a value at line 1 column 2"},
        {"null", "invalid type: null, expected a string at line 1 column 4"},
        {"12", "invalid type: integer `12`, expected a string at line 1 column 2"},
        {"{\"a\":1}", "invalid type: map, expected a string at line 1 column 0"},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        EXPECT_EQ(error_of(read_text_from_reader(r)), c.expected) << c.text;
    }
    JsonReader f("1.5");
    // The i32 reader rejects a float even when it is a valid number; column 3 is its last digit.
    EXPECT_EQ(error_of(read_opt_i32_from_reader(f)), "invalid type: floating point `1.5`, expected i32 at line 1 column 3");
}

}  // namespace
}  // namespace velquor
