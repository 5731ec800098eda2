/*
 * Checks how ibkr_order turns a tws::OpenOrder, plus an optional status, into the model's order:
 * the limit price is dropped for MKT while other types keep it, MKT becomes MARKET, and an order
 * with id 0 is chained by its permanent id, which order_key also uses only when the id is 0.
 */
#include "velquor/ibkr/ibkr_order.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

// Builds a Submitted AAPL order of 10 for DU111 with a fixed permanent id, so cases differ only in
// id, type and limit.
tws::OpenOrder open_order(std::int32_t id, std::string type, std::optional<double> limit) {
    tws::OpenOrder o;
    o.order_id = id;
    o.contract.symbol = "AAPL";
    o.order.order_id = id;
    o.order.order_type = std::move(type);
    o.order.limit_price = limit;
    o.order.total_quantity = 10;
    o.order.account = "DU111";
    o.order.perm_id = 1234567890123;
    o.state.status = "Submitted";
    return o;
}

TEST(IbkrOrder, MarketOrdersCarryNoLimitPrice) {
    EXPECT_FALSE(ibkr_order(open_order(5, "MKT", 0.0)).limitPrice);
    EXPECT_FALSE(ibkr_order(open_order(5, "MKT", std::nullopt)).limitPrice);
    EXPECT_EQ(ibkr_order(open_order(5, "LMT", 150.25)).limitPrice, 150.25);
    EXPECT_EQ(ibkr_order(open_order(5, "STP LMT", 9.5)).limitPrice, 9.5);
    auto o = ibkr_order(open_order(5, "MKT", 0.0));
    EXPECT_EQ(o.type, "MARKET");
    EXPECT_EQ(o.orderId, "5");
    EXPECT_EQ(o.orderChainId, "5");
}

TEST(IbkrOrder, OrdersPlacedByHandAreToldApartByTheirPermanentId) {
    auto a = open_order(0, "LMT", 1.0);
    auto b = open_order(0, "LMT", 2.0);
    b.order.perm_id = 77;
    EXPECT_EQ(ibkr_order(a).orderChainId, "perm:1234567890123");
    EXPECT_EQ(ibkr_order(b).orderChainId, "perm:77");
    EXPECT_EQ(ibkr_order(a).orderId, "0");
    EXPECT_NE(order_key(0, 77), order_key(0, 1234567890123));
    EXPECT_EQ(order_key(5, 77), order_key(5, 99));  // a real id alone is the key
    tws::OrderStatus st;
    st.status = "Filled";
    st.filled = 10;
    st.average_fill_price = 2.0;
    // Passing the status makes Filled read as FILLED and takes averagePrice from
    // average_fill_price.
    auto filled = ibkr_order(b, &st);
    EXPECT_EQ(filled.status, "FILLED");
    EXPECT_EQ(filled.averagePrice, 2.0);
}

}  // namespace
}  // namespace velquor
