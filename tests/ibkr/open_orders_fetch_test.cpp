// The open orders, read from the stand-in gateway.
#include "velquor/ibkr/open_orders_fetch.hpp"

#include <atomic>
#include <thread>

#include "ibkr_fixture.hpp"

namespace velquor::ibkr_test {
namespace {


TEST(OpenOrdersFetch, EachOrderTakesTheLatestStatusOfTheWholeList) {
    const int sv = 176;
    GatewaySession s(gateway_at(sv));
    auto mkt = order(9);
    mkt.order_type = "MKT";
    mkt.limit_price = "0.0";
    s.gw.on(16, [&](const Fields&) {
        return std::vector<Fields>{
            fake::open_order(sv, order(7)),                                       // before its status
            fake::order_status(sv, 7, "Submitted", "40", "60", "150.1"),
            fake::order_status(sv, 8, "Submitted", "0", "5", "0"),
            fake::order_status(sv, 8, "Filled", "5", "0", "99.5"),                // two statuses: the later
            fake::open_order(sv, order(8, "DU222")),
            fake::open_order(sv, mkt),                                            // no status at all
            fake::open_order(sv, order(7)),                                       // twice: two records
            fake::open_order_end()};
    });
    auto list = fetch_open_orders(*s.client, s.timings.list_timeout);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 4u);
    const auto& a = (*list)[0];
    EXPECT_EQ(a.orderId, "7");
    EXPECT_EQ(a.status, "WORKING");
    EXPECT_EQ(a.filledQuantity, 40.0);
    EXPECT_EQ(a.remainingQuantity, 60.0);
    EXPECT_EQ(a.averagePrice, 150.1);
    const auto& b = (*list)[1];
    EXPECT_EQ(b.account, "DU222");  // every account's orders
    EXPECT_EQ(b.status, "FILLED");
    EXPECT_EQ(b.filledQuantity, 5.0);
    const auto& c = (*list)[2];
    EXPECT_EQ(c.status, "WORKING");  // from the order state
    EXPECT_FALSE(c.filledQuantity || c.remainingQuantity || c.averagePrice || c.limitPrice);
    EXPECT_EQ((*list)[3].orderId, "7");
}

TEST(OpenOrdersFetch, OrdersPlacedByHandKeepSeparateRows) {
    const int sv = 176;
    GatewaySession s(gateway_at(sv));
    auto a = order(0);
    a.perm_id = "111";
    auto b = order(0);
    b.perm_id = "222";
    s.gw.on(16, [&](const Fields&) {
        return std::vector<Fields>{fake::order_status(sv, 0, "Filled", "100", "0", "1.5", "222"),
                                   fake::open_order(sv, a), fake::open_order(sv, b), fake::open_order_end()};
    });
    auto list = fetch_open_orders(*s.client, s.timings.list_timeout);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].orderChainId, "perm:111");
    EXPECT_EQ((*list)[0].status, "WORKING");  // the status was the other one's
    EXPECT_EQ((*list)[1].orderChainId, "perm:222");
    EXPECT_EQ((*list)[1].status, "FILLED");
}

TEST(OpenOrdersFetch, NextOrderIdIsRaisedAboveEveryIdSeen) {
    const int sv = 176;
    GatewaySession s(gateway_at(sv));  // TWS said 1 at connect
    s.gw.on(16, [&](const Fields&) {
        return std::vector<Fields>{fake::open_order(sv, order(41)), fake::order_status(sv, 57, "Filled", "1", "0", "1"),
                                   fake::open_order_end()};
    });
    ASSERT_TRUE(fetch_open_orders(*s.client, s.timings.list_timeout));
    EXPECT_EQ(s.client->next_order_id(), 58);
    s.gw.on(16, [&](const Fields&) { return std::vector<Fields>{fake::open_order(sv, order(3)), fake::open_order_end()}; });
    ASSERT_TRUE(fetch_open_orders(*s.client, s.timings.list_timeout));
    EXPECT_EQ(s.client->next_order_id(), 59);  // never lowered
}

TEST(OpenOrdersFetch, OnlyAWholeListCounts) {
    const int sv = 176;
    auto t = quick_timings();
    t.list_timeout = 300ms;
    GatewaySession s(gateway_at(sv), t);
    s.gw.on(16, [&](const Fields&) {
        return std::vector<Fields>{fake::open_order(sv, order(7)), {"5", "8", "garbage"}, fake::open_order_end()};
    });
    StderrLines err;
    auto broken = fetch_open_orders(*s.client, t.list_timeout);
    ASSERT_FALSE(broken);
    s.gw.on(16, [&](const Fields&) { return std::vector<Fields>{fake::open_order(sv, order(70))}; });
    auto stalled = fetch_open_orders(*s.client, t.list_timeout);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(s.client->next_order_id(), 71);  // the ids seen count even then
    s.gw.drop_client();
    for (int i = 0; i < 500 && s.client->connected(); ++i) std::this_thread::sleep_for(10ms);
    auto gone = fetch_open_orders(*s.client, t.list_timeout);
    ASSERT_FALSE(gone);
    auto lines = err.take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[ibkr] failed to fetch open orders: " + broken.error());
    EXPECT_EQ(lines[1], "[ibkr] failed to fetch open orders: " + stalled.error());
    EXPECT_EQ(lines[2], "[ibkr] failed to fetch open orders: " + gone.error());
}

// A gateway that never ends the list while statuses keep coming: the request
// ends at its deadline, and the end marker it sends late, ahead of the next
// list, does not cut that list short.
TEST(OpenOrdersFetch, AListEndsAtItsDeadlineAndItsLateEndMarkerEndsNoOtherList) {
    auto t = quick_timings();
    t.list_timeout = 500ms;
    t.client.request_timeout = 300ms;  // how long the next request waits for the late marker
    GatewaySession s(gateway_at(kSv), t);
    std::atomic<int> asked{0};
    s.gw.on(16, [&](const Fields&) {
        if (asked++ == 0) return std::vector<Fields>{fake::open_order(kSv, order(7))};
        return std::vector<Fields>{fake::open_order_end(), fake::open_order(kSv, order(8)),
                                   fake::open_order(kSv, order(9)), fake::open_order_end()};
    });
    StderrLines err;
    Expected<std::vector<Order>, std::string> hung = std::vector<Order>{};
    std::chrono::steady_clock::duration took{};
    {
        Pulse statuses(s.gw, fake::order_status(kSv, 7, "Submitted", "0", "1", "0"), 50ms);
        const auto start = std::chrono::steady_clock::now();
        hung = fetch_open_orders(*s.client, t.list_timeout);
        took = std::chrono::steady_clock::now() - start;
    }
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), "TWS did not finish the open-orders list within 500 ms");
    EXPECT_LT(took, 10s);  // the statuses would have kept it for their whole 15 s

    auto next = fetch_open_orders(*s.client, quick_timings().list_timeout);
    ASSERT_TRUE(next) << next.error();
    std::vector<std::string> ids;
    for (const auto& o : *next) ids.push_back(o.orderId.value_or(""));
    EXPECT_EQ(ids, (std::vector<std::string>{"8", "9"}));
    EXPECT_EQ(err.take()[0], "[ibkr] failed to fetch open orders: " + hung.error());
}

// A gateway that drops an end marker for good: the next list takes its own
// marker for the lost one and fails too, and the one after that is whole
// again rather than every later list ending one marker late.
TEST(OpenOrdersFetch, AnEndMarkerNeverSentCostsOneMoreListAtMost) {
    auto t = quick_timings();
    t.list_timeout = 300ms;
    t.client.request_timeout = 200ms;
    GatewaySession s(gateway_at(kSv), t);
    std::atomic<int> asked{0};
    s.gw.on(16, [&](const Fields&) {
        const int n = asked++;
        if (n == 0) return std::vector<Fields>{fake::open_order(kSv, order(7))};
        return std::vector<Fields>{fake::open_order(kSv, order(10 + n)), fake::open_order_end()};
    });
    StderrLines err;
    EXPECT_FALSE(fetch_open_orders(*s.client, t.list_timeout));
    EXPECT_FALSE(fetch_open_orders(*s.client, t.list_timeout));
    for (int round = 0; round < 2; ++round) {
        auto whole = fetch_open_orders(*s.client, quick_timings().list_timeout);
        ASSERT_TRUE(whole) << round << ": " << whole.error();
        ASSERT_EQ(whole->size(), 1u);
        EXPECT_EQ((*whole)[0].orderId, std::to_string(12 + round));
    }
}

TEST(OpenOrdersFetch, OrdersOfOneAccountKeepThoseWithoutAccount) {
    std::vector<Order> orders(4);
    orders[0].account = "DU111";
    orders[1].account = "DU222";
    orders[2].account = "";
    orders[3].account = std::nullopt;
    auto own = orders_of_account(orders, "DU111");
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[0].account, "DU111");
    EXPECT_EQ(own[1].account, "");
    EXPECT_FALSE(own[2].account);
}

}  // namespace
}  // namespace velquor::ibkr_test
