/*
 * Tests the pure builders of DXtrade order JSON: the signed quantity text, instrument id parsing,
 * the place-order body and the close-position body. Each test is a table of inputs and the exact
 * expected text, so any change in number format, key order or escaping fails here. The place-order
 * body draws on the first two: its quantity is signed by side, and its leg carries instrumentId
 * only when the given id parses.
 */
#include "velquor/dxtrade/order_bodies.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velquor {
namespace {

// The side alone decides the sign: the magnitude is taken, and it is made negative only for
// exactly "SELL", so BUY -3 gives 3 and "sell" stays positive. Whole values print without a
// fraction, but zero keeps ".0" and takes the sign for SELL. Non-finite values print null, and
// 1e300 clamps to the int64 limits.
TEST(OrderQuantity, SignedByTheSideAndWrittenInItsForm) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* side;
        double quantity;
        const char* json;
    };
    const Case cases[] = {
        {"BUY", 10, "10"},       {"SELL", 10, "-10"},      {"SELL", -10, "-10"},    {"BUY", 2.5, "2.5"},
        {"SELL", 2.5, "-2.5"},   {"SELL", 0, "-0.0"},      {"BUY", 0, "0.0"},       {"BUY", -3, "3"},
        {"sell", 10, "10"},      {"BUY", std::nan(""), "null"}, {"SELL", inf, "null"}, {"BUY", 1e300, "9223372036854775807"},
        {"SELL", 1e300, "-9223372036854775808"}, {"BUY", 1e-7, "1e-7"},
    };
    for (const auto& c : cases) EXPECT_EQ(order_quantity_json(c.side, c.quantity), c.json) << c.side << " " << c.quantity;
}

// Accepts one optional sign followed only by decimal digits, with leading zeros allowed, inside
// the int64 range. Anything else gives nullopt: a space, a decimal point, a lone or doubled sign,
// letters, empty text, or one past the maximum.
TEST(InstrumentId, OnlySignedDecimalIntegersInRange) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"123", 123},
        {"+5", 5},
        {"-7", -7},
        {"0042", 42},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+-5", std::nullopt},
        {"1.0", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(parse_instrument_id(text), id) << text;
}

// Keys come out sorted at every level. Price keys follow the order type, compared exactly: LIMIT
// takes limitPrice, STOP_MARKET takes stopPrice and STOP_LIMIT takes both. MARKET and "limit" take
// neither. An absent price leaves its key out, while a non-finite one is written as null. A route
// adds additionalParameters, and an absent position effect becomes OPENING while an empty one is
// sent empty.
TEST(PlaceOrderBody, KeysSortedAndPricesByOrderType) {
    struct Case {
        const char* name;
        PlaceOrderArgs args;
        const char* account;
        std::optional<std::string> route;
        const char* json;
    };
    const Case cases[] = {
        {"limit buy with route",
         {"AAPL", "BUY", "LIMIT", 10, 150.0, std::nullopt, "DAY", std::nullopt, std::nullopt},
         "ACC-1",
         "ROUTE1",
         R"({"accountId":"ACC-1","additionalParameters":{"DXBRO_ROUTING":"ROUTE1"},"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":150.0,"orderSide":"BUY","orderType":"LIMIT","quantity":10,"requestId":"gwt-uid-1234-trk","timeInForce":"DAY"})"},
        {"market ignores a limit price; no route; no account",
         {"MSFT", "SELL", "MARKET", 3, 99.5, std::nullopt, "GTC", std::nullopt, std::nullopt},
         "",
         std::nullopt,
         R"({"accountId":"","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"MSFT"}],"orderSide":"SELL","orderType":"MARKET","quantity":-3,"requestId":"gwt-uid-1234-trk","timeInForce":"GTC"})"},
        {"stop limit with both prices, instrument id and empty effect",
         {"X", "BUY", "STOP_LIMIT", 1.5, 10.25, 10.0, "DAY", std::string(""), std::string("+42")},
         "A",
         std::nullopt,
         R"({"accountId":"A","legs":[{"instrumentId":42,"positionEffect":"","ratioQuantity":1,"symbol":"X"}],"limitPrice":10.25,"orderSide":"BUY","orderType":"STOP_LIMIT","quantity":1.5,"requestId":"gwt-uid-1234-trk","stopPrice":10.0,"timeInForce":"DAY"})"},
        {"stop market takes only the stop price",
         {"X", "SELL", "STOP_MARKET", 2, 11.0, 9.0, "DAY", std::string("CLOSING"), std::string("x1")},
         "A",
         std::nullopt,
         R"({"accountId":"A","legs":[{"positionEffect":"CLOSING","ratioQuantity":1,"symbol":"X"}],"orderSide":"SELL","orderType":"STOP_MARKET","quantity":-2,"requestId":"gwt-uid-1234-trk","stopPrice":9.0,"timeInForce":"DAY"})"},
        {"limit without a price sends none; not-finite price is null",
         {"X", "BUY", "LIMIT", 1, std::nullopt, std::nan(""), "DAY", std::nullopt, std::nullopt},
         "A",
         std::nullopt,
         R"({"accountId":"A","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"X"}],"orderSide":"BUY","orderType":"LIMIT","quantity":1,"requestId":"gwt-uid-1234-trk","timeInForce":"DAY"})"},
        {"stop limit price not finite",
         {"X", "BUY", "STOP_LIMIT", 1, std::nan(""), std::numeric_limits<double>::infinity(), "DAY", std::nullopt,
          std::nullopt},
         "A",
         std::nullopt,
         R"({"accountId":"A","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"X"}],"limitPrice":null,"orderSide":"BUY","orderType":"STOP_LIMIT","quantity":1,"requestId":"gwt-uid-1234-trk","stopPrice":null,"timeInForce":"DAY"})"},
        {"texts escaped, type compared exactly",
         {"A\"B", "BUY", "limit", 1, 5.0, std::nullopt, "DAY", std::nullopt, std::nullopt},
         "A\\",
         std::nullopt,
         R"({"accountId":"A\\","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"A\"B"}],"orderSide":"BUY","orderType":"limit","quantity":1,"requestId":"gwt-uid-1234-trk","timeInForce":"DAY"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(place_order_body(c.args, c.account, c.route, "gwt-uid-1234-trk"), c.json) << c.name;
}

// accountId is left out of positionKey when no account is given, but an empty positionCode is
// still written.
TEST(ClosePositionBody, AccountLeftOutWhenThereIsNone) {
    EXPECT_EQ(close_position_body(std::string("ACC-1"), "P1", "AAPL", "gwt-uid-1000-u"),
              R"({"positionKey":{"accountId":"ACC-1","positionCode":"P1","symbol":"AAPL"},"requestId":"gwt-uid-1000-u"})");
    EXPECT_EQ(close_position_body(std::nullopt, "", "AAPL", "r"),
              R"({"positionKey":{"positionCode":"","symbol":"AAPL"},"requestId":"r"})");
}

}  // namespace
}  // namespace velquor
