// Messages reaching the right reply streams: order messages to every
// subscriber, unreadable replies ending their list, the tail of a broken list.
#include "velquor/ibkr/tws/client.hpp"

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_rig.hpp"
#include "fakes/tws_gateway.hpp"

namespace velquor::tws {
namespace {

using namespace rig;

// The reply to an all-open-orders request (message 16) feeds both the list subscription and the
// order update stream. Only the list gets the end marker and then finishes; the update stream sees
// the three order messages and keeps running.
TEST(TwsClient, AllOpenOrdersAndTheUpdateStreamSeeTheSameMessages) {
    const int sv = 169;
    TwsGateway gw(at(sv));
    fake::FakeOpenOrder o1;
    o1.order_id = 7;
    fake::FakeOpenOrder o2;
    o2.order_id = 8;
    o2.account = "DU222";
    // The handler's return value is what the gateway sends, in order, when request 16 arrives.
    gw.on(16, [&](const Fields&) {
        return std::vector<Fields>{fake::order_status(sv, 8, "Submitted", "0", "5", "0"), fake::open_order(sv, o1),
                                   fake::open_order(sv, o2), fake::open_order_end()};
    });
    auto client = connect_to(gw);
    ASSERT_TRUE(client);
    // Subscribed before the list request, so the stream already exists when the reply comes.
    auto updates = client->order_updates();
    ASSERT_TRUE(updates);
    {
        auto orders = client->all_open_orders();
        ASSERT_TRUE(orders);
        // The request sent is message 16 with a second field of "1".
        EXPECT_EQ(gw.wait_request(16), (Fields{"16", "1"}));
        EXPECT_EQ(get<OrderStatus>(orders->next()).order_id, 8);
        EXPECT_EQ(get<OpenOrder>(orders->next()).order_id, 7);
        EXPECT_EQ(get<OpenOrder>(orders->next()).order.account, "DU222");
        get<OpenOrdersEnd>(orders->next());
        // After the end marker the list returns nothing.
        EXPECT_FALSE(orders->next());
    }
    EXPECT_EQ(get<OrderStatus>(updates->next_for(10s)).order_id, 8);
    EXPECT_EQ(get<OpenOrder>(updates->next_for(10s)).order_id, 7);
    EXPECT_EQ(get<OpenOrder>(updates->next_for(10s)).order_id, 8);
    // The end marker is not passed to the update stream, and the stream does not end with the
    // list.
    EXPECT_FALSE(updates->try_next());
    EXPECT_FALSE(updates->ended());
}

// Order messages sent without a request reach each update subscriber in arrival order. A notice
// with id -1 and an unreadable order message are skipped.
TEST(TwsClient, UnsolicitedOrderMessagesReachEveryUpdateSubscriber) {
    const int sv = 176;
    TwsGateway gw(at(sv));
    auto client = connect_to(gw);
    ASSERT_TRUE(client);
    auto a = client->order_updates();
    auto b = client->order_updates();
    ASSERT_TRUE(a && b);
    fake::FakeOpenOrder o;
    o.order_id = 12;
    gw.send(fake::error_message(sv, -1, 2104, "Market data farm connection is OK"));  // not about an order
    gw.send(fake::open_order(sv, o));
    gw.send(fake::order_status(sv, 12, "Filled", "100", "0", "150.2"));
    gw.send({"5", "12", "garbage"});  // unreadable: skipped
    // The execution report arrives with request id -1, yet it still goes to the update stream.
    gw.send(fake::execution_report(sv, -1, 12, "0001.01"));
    gw.send(fake::commission_report("0001.01", "1.0"));
    // A notice with an order id, unlike the -1 notice above, is order news and is passed on.
    gw.send(fake::error_message(sv, 12, 399, "Order message: warning"));
    // Both subscribers must see the same five messages in the same order.
    for (auto* sub : {&*a, &*b}) {
        EXPECT_EQ(get<OpenOrder>(sub->next_for(10s)).order_id, 12);
        auto st = get<OrderStatus>(sub->next_for(10s));
        EXPECT_EQ(st.status, "Filled");
        EXPECT_EQ(st.average_fill_price, 150.2);
        EXPECT_EQ(get<ExecutionReport>(sub->next_for(10s)).order_id, 12);
        EXPECT_EQ(get<CommissionReport>(sub->next_for(10s)).exec_id, "0001.01");
        auto n = get<Notice>(sub->next_for(10s));
        EXPECT_EQ(n.id, 12);
        EXPECT_EQ(n.code, 399);
        // Nothing is left: the -1 notice and the unreadable message never arrived.
        EXPECT_FALSE(sub->try_next());
    }
}

// In each list reply an unreadable message arrives between good ones. The list must yield one
// `Protocol` error and then end, dropping the good messages after it. A cancel's status stream
// ends the same way.
TEST(TwsClient, AnUnreadableReplyEndsItsListWithAnError) {
    const int sv = 176;
    TwsGateway gw(at(sv));
    // The second reply is a position message with too few fields.
    gw.on(61, [](const Fields&) {
        return std::vector<Fields>{fake::position("DU1", 1, "IBM", "10", "1"), {"61", "3", "DU1", "x"},
                                   fake::position("DU1", 2, "MSFT", "5", "1"), fake::position_end()};
    });
    gw.on(16, [&](const Fields&) {
        return std::vector<Fields>{fake::open_order(sv, {}), {"5", "8", "garbage"}, fake::open_order_end()};
    });
    // `req[2]` is the request id the client chose; the broken row uses it so it lands in this
    // list.
    gw.on(62, [](const Fields& req) {
        int id = std::stoi(req[2]);
        return std::vector<Fields>{fake::account_summary(id, "DU1", "NetLiquidation", "1", "USD"),
                                   {"63", "1", req[2], "DU1"}, fake::account_summary_end(id)};
    });
    // The cancel's reply is an order status whose number field is not a number.
    gw.on(4, [&](const Fields& req) {
        return std::vector<Fields>{{"3", req[2], "Cancelled", "not-a-number"}};
    });
    auto client = connect_to(gw);
    ASSERT_TRUE(client);

    auto positions = client->positions();
    ASSERT_TRUE(positions);
    EXPECT_EQ(get<Position>(positions->next()).contract.symbol, "IBM");
    EXPECT_EQ(get<TwsError>(positions->next()).kind, TwsError::Kind::Protocol);
    EXPECT_FALSE(positions->next());  // the rest of that list never looks like a whole one

    auto orders = client->all_open_orders();
    ASSERT_TRUE(orders);
    get<OpenOrder>(orders->next());
    EXPECT_EQ(get<TwsError>(orders->next()).kind, TwsError::Kind::Protocol);
    EXPECT_FALSE(orders->next());

    auto summary = client->account_summary("All", "NetLiquidation");
    ASSERT_TRUE(summary);
    get<AccountSummaryRow>(summary->next());
    EXPECT_EQ(get<TwsError>(summary->next()).kind, TwsError::Kind::Protocol);
    EXPECT_FALSE(summary->next());

    // The status stream of a cancel gets the error, then nothing, and reports itself ended.
    auto cancel = client->cancel_order(77);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(get<TwsError>(cancel->next_for(10s)).kind, TwsError::Kind::Protocol);
    EXPECT_FALSE(cancel->next_for(10s));
    EXPECT_TRUE(cancel->ended());
}

// A list that broke before its end marker keeps its slot until the gateway finishes sending it. A
// new request of the same kind is held back until then, so the old tail never shows up in the new
// list. This is checked for positions and for open orders.
TEST(TwsClient, TheTailOfABrokenListNeverPassesForTheNextOne) {
    const int sv = 176;
    TwsGateway gw(at(sv));
    std::atomic<int> positions_asked{0}, orders_asked{0};
    // The first request gets IBM and an unreadable row but no end marker; any later request gets
    // SPY and an end marker.
    gw.on(61, [&](const Fields&) {
        if (positions_asked++ == 0)  // breaks off; its tail follows later
            return std::vector<Fields>{fake::position("DU1", 1, "IBM", "10", "1"), {"61", "3", "DU1", "x"}};
        return std::vector<Fields>{fake::position("DU1", 3, "SPY", "1", "1"), fake::position_end()};
    });
    gw.on(16, [&](const Fields&) {
        fake::FakeOpenOrder o;
        o.order_id = orders_asked++ == 0 ? 7 : 9;
        if (o.order_id == 7) return std::vector<Fields>{fake::open_order(sv, o)};  // no end marker yet
        return std::vector<Fields>{fake::open_order(sv, o), fake::open_order_end()};
    });
    auto client = connect_to(gw);
    ASSERT_TRUE(client);

    {
        auto first = client->positions();
        ASSERT_TRUE(first);
        get<Position>(first->next());
        get<TwsError>(first->next());
    }
    // Run on another thread because the second request blocks until the first list's tail has
    // ended.
    auto second = std::async(std::launch::async, [&] {
        std::vector<std::string> symbols;
        auto sub = client->positions();
        while (sub) {
            auto item = sub->next();
            if (!item || !std::holds_alternative<Position>(*item)) break;
            symbols.push_back(std::get<Position>(*item).contract.symbol);
        }
        return symbols;
    });
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);  // waits for the first list's end
    // MSFT and this end marker finish the first list. Only after them does the client send the
    // second request, whose reply is SPY alone.
    gw.send(fake::position("DU1", 2, "MSFT", "5", "1"));
    gw.send(fake::position_end());
    EXPECT_EQ(second.get(), std::vector<std::string>{"SPY"});

    {
        // The first reply has order 7 but no end marker.
        auto first = client->all_open_orders();
        ASSERT_TRUE(first);
        EXPECT_EQ(get<OpenOrder>(first->next()).order_id, 7);
    }  // released before its end marker
    // As with positions, the second request waits while the first list is still open.
    auto next = std::async(std::launch::async, [&] {
        std::vector<int> ids;
        auto sub = client->all_open_orders();
        while (sub) {
            auto item = sub->next();
            if (!item || !std::holds_alternative<OpenOrder>(*item)) break;
            ids.push_back(std::get<OpenOrder>(*item).order_id);
        }
        return ids;
    });
    EXPECT_EQ(next.wait_for(200ms), std::future_status::timeout);
    // The default order plus an end marker close the first list; the second list then holds only
    // order 9.
    gw.send(fake::open_order(sv, {}));
    gw.send(fake::open_order_end());
    EXPECT_EQ(next.get(), std::vector<int>{9});
}

// When an end marker never comes, the held slot is released once the request timeout passes, and
// the next request then goes out normally.
TEST(TwsClient, AnEndMarkerThatNeverComesHoldsTheSlotOnlyForTheRequestTimeout) {
    const int sv = 176;
    TwsGateway gw(at(sv));
    std::atomic<int> orders_asked{0};
    gw.on(16, [&](const Fields&) {
        fake::FakeOpenOrder o;
        o.order_id = orders_asked++ == 0 ? 7 : 9;
        if (o.order_id == 7) return std::vector<Fields>{fake::open_order(sv, o)};  // no end marker, ever
        return std::vector<Fields>{fake::open_order(sv, o), fake::open_order_end()};
    });
    // `short_requests()` gives a request timeout short enough for the held slot to expire during
    // the test.
    auto client = connect_to(gw, 2001, short_requests());
    ASSERT_TRUE(client);
    {
        auto first = client->all_open_orders();
        ASSERT_TRUE(first);
        EXPECT_EQ(get<OpenOrder>(first->next()).order_id, 7);
    }
    // Succeeds only after the first list's timeout, and reads the reply to the second request.
    auto late = client->all_open_orders();
    ASSERT_TRUE(late) << late.error().message;
    EXPECT_EQ(get<OpenOrder>(late->next()).order_id, 9);
}

}  // namespace
}  // namespace velquor::tws
