/*
 * Checks the conversion of tws open-order, order-status and account records into the model's
 * text-based Order and Account types. open_order builds an open order with a fixed symbol,
 * quantity and account, and order_status builds the optional status record that order_from_ib
 * merges in. Without that record, the open order's own state status sets the model status. The
 * tests pin the mapping of action, order type, time in force and status, including which inputs
 * pass through unchanged.
 */
#include "velquor/model/tws_convert.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velquor {
namespace {

tws::OpenOrder open_order(std::int32_t id, tws::Action action, std::string type, tws::TimeInForce tif,
                          std::optional<double> limit, std::string state_status = "PreSubmitted") {
    tws::OpenOrder o;
    o.order_id = id;
    o.contract.symbol = "AAPL";
    o.order.action = action;
    o.order.order_type = std::move(type);
    o.order.tif = tif;
    o.order.total_quantity = 100;
    o.order.limit_price = limit;
    o.order.account = "DU42";
    o.state.status = std::move(state_status);
    return o;
}

tws::OrderStatus order_status(std::string status, double filled, double remaining, double avg) {
    tws::OrderStatus s;
    s.status = std::move(status);
    s.filled = filled;
    s.remaining = remaining;
    s.average_fill_price = avg;
    return s;
}

TEST(TwsConvert, LimitOrderWithoutStatus) {
    // PreSubmitted maps to PENDING. The numeric id becomes text and is reused as orderChainId, and
    // tif and timeInForce receive the same text.
    const Order o = order_from_ib(open_order(42, tws::Action::Buy, "LMT", tws::TimeInForce::Day, 10.5));
    Order want;
    want.account = "DU42";
    want.orderId = "42";
    want.type = "LIMIT";
    want.instrument = "AAPL";
    want.status = "PENDING";
    want.side = "BUY";
    want.tif = "DAY";
    want.orderChainId = "42";
    want.quantity = 100;
    want.limitPrice = 10.5;
    want.timeInForce = "DAY";
    EXPECT_EQ(o, want);
}

// The status record's status overrides the open order's Submitted state, and its filled and
// remaining quantities are copied. The average fill price is kept for 10.4 but dropped for 0.0,
// NaN and -1.0. Unmapped statuses such as PendingCancel pass through as given.
TEST(TwsConvert, StatusRecordFillsQuantitiesAndPrice) {
    const auto open = open_order(42, tws::Action::Buy, "LMT", tws::TimeInForce::Day, 10.5, "Submitted");
    struct Case {
        tws::OrderStatus status;
        OptF64 average;
        const char* model_status;
    };
    const Case cases[] = {
        {order_status("Filled", 100, 0, 10.4), 10.4, "FILLED"},
        {order_status("Filled", 100, 0, 0.0), std::nullopt, "FILLED"},
        {order_status("Submitted", 40, 60, std::nan("")), std::nullopt, "WORKING"},
        {order_status("PendingCancel", 0, 100, -1.0), std::nullopt, "PendingCancel"},
    };
    for (const auto& c : cases) {
        const Order o = order_from_ib(open, &c.status);
        EXPECT_EQ(o.status, c.model_status);
        EXPECT_EQ(o.filledQuantity, c.status.filled);
        EXPECT_EQ(o.remainingQuantity, c.status.remaining);
        EXPECT_EQ(o.averagePrice, c.average) << c.status.status;
    }
}

// SellShort and SellLong both become SELL, and ids cover both int32 extremes. Only exact type
// strings are translated, so "lmt", "" and "MKT " pass through. AtTheOpening, FillOrKill,
// DayTillCancelled and Auction all fall back to DAY, and the limit price is copied unchanged.
TEST(TwsConvert, OrderVocabulary) {
    struct Case {
        std::int32_t id;
        tws::Action action;
        std::string type;
        tws::TimeInForce tif;
        std::optional<double> limit;
        const char* order_id;
        const char* side;
        const char* model_type;
        const char* model_tif;
    };
    using A = tws::Action;
    using T = tws::TimeInForce;
    const Case cases[] = {
        {-7, A::Sell, "MKT", T::GoodTillCancelled, std::nullopt, "-7", "SELL", "MARKET", "GTC"},
        {0, A::SellShort, "STP", T::ImmediateOrCancel, std::nullopt, "0", "SELL", "STOP", "IOC"},
        {2147483647, A::SellLong, "STP LMT", T::GoodTillDate, 1.0, "2147483647", "SELL", "STOP_LIMIT", "GTD"},
        {-2147483647 - 1, A::Buy, "TRAIL", T::AtTheOpening, std::nullopt, "-2147483648", "BUY", "TRAIL", "DAY"},
        {1, A::Buy, "lmt", T::FillOrKill, std::nullopt, "1", "BUY", "lmt", "DAY"},
        {1, A::Buy, "", T::DayTillCancelled, std::nullopt, "1", "BUY", "", "DAY"},
        {1, A::Buy, "MKT ", T::Auction, std::nullopt, "1", "BUY", "MKT ", "DAY"},
    };
    for (const auto& c : cases) {
        const Order o = order_from_ib(open_order(c.id, c.action, c.type, c.tif, c.limit));
        EXPECT_EQ(o.orderId, c.order_id);
        EXPECT_EQ(o.orderChainId, c.order_id);
        EXPECT_EQ(o.side, c.side);
        EXPECT_EQ(o.type, c.model_type) << c.type;
        EXPECT_EQ(o.tif, c.model_tif);
        EXPECT_EQ(o.timeInForce, c.model_tif);
        EXPECT_EQ(o.limitPrice, c.limit);
    }
}

// Statuses map only on an exact, case-sensitive match. Any other text, including "", lowercase
// "filled" and a trailing space, is returned as given.
TEST(TwsConvert, StatusTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"ApiPending", "PENDING"},   {"PendingSubmit", "PENDING"}, {"PreSubmitted", "PENDING"},
        {"Submitted", "WORKING"},    {"Filled", "FILLED"},         {"Cancelled", "CANCELLED"},
        {"ApiCancelled", "CANCELLED"}, {"Inactive", "REJECTED"},   {"PendingCancel", "PendingCancel"},
        {"", ""},                    {"filled", "filled"},         {"Filled ", "Filled "},
    };
    for (const auto& [tws_status, model] : cases) EXPECT_EQ(map_ib_status(tws_status), model) << tws_status;
}

// Each account is built from its id alone, with currency USD and the id doubling as account code.
// paper_money is true only for ids beginning with uppercase "DU", and the cash type and asset
// types stay absent.
TEST(TwsConvert, AccountsFromIds) {
    struct Case {
        const char* id;
        bool paper;
    };
    const Case cases[] = {{"DU123", true}, {"DU", true}, {"du123", false}, {"U123", false}, {"", false}, {"XDU1", false}};
    for (const auto& c : cases) {
        const Account a = account_from_ib_id(c.id);
        EXPECT_EQ(a.id, c.id);
        EXPECT_EQ(a.account_code, c.id);
        EXPECT_EQ(a.currency, "USD");
        EXPECT_EQ(a.paper_money, c.paper) << c.id;
        EXPECT_FALSE(a.cash_type);
        EXPECT_FALSE(a.trade_asset_types);
    }
}

TEST(TwsConvert, SmallHelpers) {
    const AccountSummary summary{{"NetLiquidation", 1000.5}, {"BuyingPower", 0.0}};
    // summary_lookup needs an exact key. A stored 0.0 comes back as a present value, while other
    // casing or an empty key gives nullopt.
    EXPECT_EQ(summary_lookup(summary, "NetLiquidation"), 1000.5);
    EXPECT_EQ(summary_lookup(summary, "BuyingPower"), 0.0);
    EXPECT_EQ(summary_lookup(summary, "netliquidation"), std::nullopt);
    EXPECT_EQ(summary_lookup(summary, ""), std::nullopt);

    EXPECT_EQ(int_to_text(0), "0");
    EXPECT_EQ(int_to_text(-5), "-5");
    // int_to_text handles the int32 minimum, and display_to_text accepts both a string and an
    // integer.
    EXPECT_EQ(int_to_text(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    EXPECT_EQ(display_to_text(std::string("BRK B")), "BRK B");
    EXPECT_EQ(display_to_text(12), "12");
}

}  // namespace
}  // namespace velquor
