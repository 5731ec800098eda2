// The order stream thread against the stand-in gateway.
#include "velquor/ibkr/order_stream.hpp"

#include <thread>

#include "ibkr_fixture.hpp"

namespace velquor::ibkr_test {
namespace {

// The stream thread on a connected session; stops it at the end.
struct StreamRun {
    // Declared first among the members, so the session is built before the broker and thread that
    // use it. Members are destroyed in reverse order after the destructor body has joined the
    // thread, so the session outlives the running stream.
    GatewaySession s{gateway_at(kSv)};
    std::shared_ptr<IbkrBroker> broker = s.broker("DU111");
    // Stays empty until the constructor has made the channel. The receiver only exists once
    // make_channel has run, so it is emplaced there.
    std::optional<Events> events;
    std::thread thread;

    // Subscribes to order updates before the thread starts, so messages a test sends after
    // construction reach the stream. The sender goes to the thread and the receiver stays here for
    // orders() and event().
    StreamRun() {
        auto sub = s.client->order_updates();
        EXPECT_TRUE(sub);
        auto [tx, r] = make_channel<BrokerEvent>();
        events.emplace(std::move(r));
        thread = std::thread(run_order_stream, std::move(tx), std::move(*sub), broker, broker->shutdown_flag());
    }
    // The shared shutdown flag is what makes run_order_stream return, so it is set before join;
    // otherwise join would wait on a loop that keeps running.
    ~StreamRun() {
        broker->shutdown_flag()->store(true);
        thread.join();
    }
    // Expects the next event to be an Orders event. If it is not, the test records the failure and
    // gets an empty Orders value, so the checks that follow fail as expectations rather than
    // reading a missing value.
    events::Orders orders() {
        auto e = events->next<events::Orders>();
        EXPECT_TRUE(e);
        return e ? *e : events::Orders{};
    }
    // Takes the next event of any kind. A Tick stands in when none arrives, so callers that use
    // std::get fail on the kind rather than on an empty optional.
    BrokerEvent event() {
        auto e = next_event(events->receiver());
        EXPECT_TRUE(e);
        return e ? std::move(*e) : BrokerEvent(events::Tick{});
    }
};

// The static empty Order lets a failed size check still return a valid reference instead of
// indexing an empty vector.
const Order& only(const events::Orders& e) {
    static const Order none;
    EXPECT_EQ(e.orders.size(), 1u);
    return e.orders.empty() ? none : e.orders[0];
}

TEST(OrderStream, StatusesJoinTheirOpenOrder) {
    StreamRun r;
    r.s.gw.send(fake::order_status(kSv, 7, "Submitted", "40", "60", "150.1"));  // before its open order: no event
    r.s.gw.send(fake::open_order(kSv, order(7)));
    // This first event already carries the status that arrived before its open order: 40 filled
    // and 60 remaining.
    auto first = r.orders();
    EXPECT_EQ(first.account_id, "DU111");
    EXPECT_EQ(only(first).orderId, "7");
    EXPECT_EQ(only(first).filledQuantity, 40.0);
    EXPECT_EQ(only(first).remainingQuantity, 60.0);

    // Each status for a known order yields its own Orders event, so these two identical statuses
    // give two events.
    r.s.gw.send(fake::order_status(kSv, 7, "Filled", "100", "0", "150.2"));
    r.s.gw.send(fake::order_status(kSv, 7, "Filled", "100", "0", "150.2"));
    auto second = r.orders();
    auto third = r.orders();
    EXPECT_EQ(only(second).status, "FILLED");
    EXPECT_EQ(only(second).averagePrice, 150.2);
    EXPECT_EQ(second.orders, third.orders);  // no de-duplication

    // Reports and notes give nothing; a modified order replaces the first one.
    r.s.gw.send(fake::execution_report(kSv, -1, 7, "0001.01"));
    r.s.gw.send(fake::commission_report("0001.01", "1.0"));
    r.s.gw.send(fake::error_message(kSv, 7, 399, "Order message: warning"));
    // The execution report, the commission report and the 399 note yield no events, so the next
    // event must come from this modified open order. Its quantity of 250 replaces the first one,
    // and FILLED is kept from the statuses above.
    auto modified = order(7);
    modified.quantity = "250";
    r.s.gw.send(fake::open_order(kSv, modified));
    auto fourth = std::get<events::Orders>(r.event());
    EXPECT_EQ(only(fourth).quantity, 250.0);
    EXPECT_EQ(only(fourth).status, "FILLED");  // with the latest status
}

TEST(OrderStream, AnOpenOrderWithoutStatusAndEachOrdersOwnAccount) {
    StreamRun r;
    // Order 8 names DU222, and it has no status yet, so it shows as WORKING with no quantities or
    // price.
    r.s.gw.send(fake::open_order(kSv, order(8, "DU222")));
    auto other = r.orders();
    EXPECT_EQ(other.account_id, "DU222");  // journalled and dropped under its own account
    EXPECT_EQ(only(other).status, "WORKING");
    EXPECT_FALSE(only(other).filledQuantity || only(other).remainingQuantity || only(other).averagePrice);
    r.s.gw.send(fake::open_order(kSv, order(9, "")));
    EXPECT_EQ(r.orders().account_id, "DU111");  // no account named: the selected one
}

TEST(OrderStream, AnAccountSwitchReachesTheScreen) {
    StreamRun r;
    // After the switch, the stream's first event is AccountSwitched. Later orders that name no
    // account fall under DU222 instead of DU111.
    ASSERT_TRUE(r.broker->switch_account("DU222"));
    auto switched = std::get<events::AccountSwitched>(r.event());
    EXPECT_EQ(switched.account_id, "DU222");
    r.s.gw.send(fake::open_order(kSv, order(10, "")));
    EXPECT_EQ(r.orders().account_id, "DU222");
}

TEST(OrderStream, AnOrderTwsRefusesWithAMessageAloneShowsAsRejected) {
    StreamRun r;
    // Only AAPL is known and nothing fills, so the NOPE order gets only TWS error 200 and no open
    // order or status. The rejected order checked below matches, field by field, what place_order
    // sent.
    r.s.trading.set_known_symbols({"AAPL"});
    r.s.trading.set_fill_orders(false);
    auto placed = r.broker->place_order("NOPE", "SELL", "LIMIT", 25, 10.5, std::nullopt, "GTC", {}, {});
    ASSERT_TRUE(placed);  // TWS answers error 200 for it
    auto rejected = r.orders();
    EXPECT_EQ(rejected.account_id, "DU111");
    const Order& o = only(rejected);
    // Id 1 is the first id the session hands out, and the chain id equals it.
    EXPECT_EQ(o.orderId, "1");
    EXPECT_EQ(o.orderChainId, "1");
    EXPECT_EQ(o.instrument, "NOPE");
    EXPECT_EQ(o.side, "SELL");
    EXPECT_EQ(o.type, "LIMIT");
    EXPECT_EQ(o.quantity, 25.0);
    EXPECT_EQ(o.limitPrice, 10.5);
    EXPECT_EQ(o.tif, "GTC");
    EXPECT_EQ(o.status, "REJECTED");
    EXPECT_EQ(o.rejectReason, "No security definition has been found for the request");

    // Once per order; warnings, orders TWS already reported and orders of
    // other sessions give nothing.
    r.s.gw.send(fake::error_message(kSv, 1, 201, "Order rejected - reason: again"));
    ASSERT_TRUE(r.broker->place_order("AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY", {}, {}));
    for (int i = 0; i < 2; ++i) {  // order 2, known to TWS: its open order and its status
        auto working = r.orders();
        EXPECT_EQ(only(working).orderId, "2");
        EXPECT_EQ(only(working).status, "WORKING");
    }
    // A rejection code for an order TWS already reported as working gives no REJECTED event.
    r.s.gw.send(fake::error_message(kSv, 2, 201, "Order rejected - reason: late"));
    ASSERT_TRUE(r.broker->place_order("AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY", {}, {}));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(only(r.orders()).orderId, "3");  // no rejection of 1 or 2 before it
    r.s.gw.send(fake::error_message(kSv, 3, 2109, "Order Event Warning: outside regular trading hours"));
    r.s.gw.send(fake::error_message(kSv, 99, 201, "Order rejected - reason: not ours"));
    // Code 2109 was sent with a warning text, and id 99 belongs to no order this session placed.
    // The next event being order 50's shows that neither of them produced one.
    r.s.gw.send(fake::open_order(kSv, order(50)));
    auto last = std::get<events::Orders>(r.event());
    EXPECT_EQ(only(last).orderId, "50");
}

TEST(OrderStream, EndsOnShutdownOnAGoneReceiverAndOnALostConnectionWithOneLine) {
    enum class End { Shutdown, ReceiverGone, ConnectionLost };
    // Each of the three ways the thread can end must still print the exit line exactly once.
    for (End how : {End::Shutdown, End::ReceiverGone, End::ConnectionLost}) {
        SCOPED_TRACE(static_cast<int>(how));
        StderrLines err;
        {
            GatewaySession s(gateway_at(kSv));
            auto broker = s.broker();
            auto sub = s.client->order_updates();
            ASSERT_TRUE(sub);
            auto [tx, rx] = make_channel<BrokerEvent>();
            // The receiver is held in an optional so the ReceiverGone case can destroy it while
            // the thread still holds the sender. The open order sent next then makes the thread's
            // send fail.
            std::optional<Receiver<BrokerEvent>> receiver(std::move(rx));
            std::thread t(run_order_stream, std::move(tx), std::move(*sub), broker, broker->shutdown_flag());
            switch (how) {
                case End::Shutdown: broker->shutdown_flag()->store(true); break;
                case End::ReceiverGone:
                    receiver.reset();
                    s.gw.send(fake::open_order(kSv, order(7)));  // the send that fails
                    break;
                case End::ConnectionLost: s.gw.drop_client(); break;
            }
            // This check runs only where the receiver still exists; in the ReceiverGone case it
            // was reset.
            if (receiver) {
                EXPECT_TRUE(wait_closed(*receiver));  // the thread dropped its sender
            }
            t.join();
        }
        // The session and thread are gone by here, so every line the thread printed has been
        // captured.
        auto lines = err.take();
        EXPECT_EQ(count_lines(lines, "[ibkr] order stream thread exited"), 1u);
    }
}

// What TWS sent before the stop still goes out, in order: the screen
// journals it at "q" or "d".
TEST(OrderStream, UpdatesWaitingAtShutdownAreHandedOver) {
    GatewaySession s(gateway_at(kSv));
    auto broker = s.broker();
    auto sub = s.client->order_updates();
    ASSERT_TRUE(sub);
    s.gw.send(fake::open_order(kSv, order(7)));
    ASSERT_TRUE(sub->next_for(20s));  // one consumed here...
    // The three messages go out as one burst, so they all wait in the subscription together.
    ASSERT_TRUE(s.gw.send_burst({fake::open_order(kSv, order(8)),
                                 fake::order_status(kSv, 8, "Filled", "100", "0", "150.2", "1234567890"),
                                 fake::open_order(kSv, order(9, "DU222"))}));
    ASSERT_TRUE(s.client->managed_accounts());  // a round trip: the burst now waits in the stream
    // The flag is set before the loop starts. The loop therefore meets shutdown at once and must
    // still hand over the queued burst.
    broker->shutdown_flag()->store(true);
    auto [tx, rx] = make_channel<BrokerEvent>();
    // The loop runs on this thread rather than through run_order_stream. It returns once it has
    // handed over the burst, and the channel can then be read with no other thread running.
    ib_order_stream_loop(std::move(*sub), *broker, tx, *broker->shutdown_flag());
    std::vector<std::pair<std::string, std::string>> got;  // account, "id status"
    // try_recv does not block, so this reads exactly what the loop sent before it returned.
    for (auto e = rx.try_recv(); e.status == RecvStatus::Value; e = rx.try_recv()) {
        const auto& orders = std::get<events::Orders>(*e.value);
        ASSERT_EQ(orders.orders.size(), 1u);
        const Order& o = orders.orders[0];
        got.emplace_back(orders.account_id, o.orderId.value_or("?") + " " + o.status.value_or("?"));
    }
    // Order 7 was taken from the subscription above, so it does not appear. Order 8 gives two
    // events, its open order and then its status, and order 9 goes under DU222.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"DU111", "8 WORKING"}, {"DU111", "8 FILLED"}, {"DU222", "9 WORKING"}}));
}

TEST(OrderStream, RejectionCodes) {
    // The codes used elsewhere in this file fall on both sides: 200 and 201 count as rejections,
    // while 202, 399 and 2109 do not.
    for (int code : {200, 201, 103, 110, 10268}) EXPECT_TRUE(is_order_rejection(code)) << code;
    for (int code : {202, 399, 404, 161, 10147, 10148, 2104, 2109, 2158}) EXPECT_FALSE(is_order_rejection(code)) << code;
}

}  // namespace
}  // namespace velquor::ibkr_test
