// The broker record: its client slot, selected account and shutdown flag.
#include "velquor/ibkr/ibkr_broker.hpp"

#include <atomic>
#include <thread>

#include "ibkr_fixture.hpp"

namespace velquor::ibkr_test {
namespace {

// The broker hands out the one client in its slot until disconnect empties it; a reference taken
// earlier keeps the object alive but not its connection.
TEST(IbkrBroker, ClientSlotUntilDisconnect) {
    GatewaySession s;
    auto broker = s.broker();
    std::weak_ptr<tws::TwsClient> weak = s.client;
    s.client.reset();  // the broker's slot holds the only reference now
    auto a = broker->ib_client();
    auto b = broker->ib_client();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get(), b->get());
    auto updates = (*a)->order_updates();
    ASSERT_TRUE(updates);
    // Overwriting b with an error drops its client reference, leaving only the broker's slot and a
    // as holders.
    b = unexpected(BrokerError::config(""));
    EXPECT_FALSE(broker->shutdown_flag()->load());

    StderrLines err;
    // Called twice: each call logs setting the shutdown flag, but only the first finds a client to
    // drop, so the second reports it already gone.
    broker->disconnect();
    broker->disconnect();
    EXPECT_EQ(err.take(), (std::vector<std::string>{"[ibkr] disconnect: setting shutdown flag",
                                                    "[ibkr] disconnect: client dropped, subscriptions will unblock",
                                                    "[ibkr] disconnect: setting shutdown flag",
                                                    "[ibkr] disconnect: client already gone"}));
    EXPECT_TRUE(broker->shutdown_flag()->load());
    auto gone = broker->ib_client();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "config error: IBKR client disconnected");

    // A reference taken before still holds the client, but not the link:
    // disconnect closed it for every holder, its streams and requests end.
    EXPECT_FALSE((*a)->connected());
    EXPECT_FALSE((*a)->managed_accounts());
    EXPECT_FALSE(updates->next());
    EXPECT_TRUE(updates->ended());
    EXPECT_FALSE(weak.expired());
    // Dropping a, the last holder after disconnect, is what frees the client, which the weak
    // pointer then shows as expired.
    a = unexpected(BrokerError::config(""));
    EXPECT_TRUE(weak.expired());
}

// A reader thread polls selected_account while the main thread switches 2000 times between a
// 64-character and a 3-character id; any value other than those and the initial DU111 counts as
// torn.
TEST(IbkrBroker, SelectedAccountIsReadWholeWhileSwitched) {
    GatewaySession s;
    auto broker = s.broker("DU111");
    EXPECT_EQ(broker->connect_account(), "DU111");
    const std::string a(64, 'A'), b(3, 'B');
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            auto v = broker->selected_account();
            if (v != a && v != b && v != "DU111") ++torn;
        }
    });
    // Even i picks b and odd i picks a, so the last switch, i = 1999, leaves a selected.
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(broker->switch_account(i % 2 ? a : b));
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(broker->selected_account(), a);
    EXPECT_EQ(broker->connect_account(), "DU111");
    broker->disconnect();
}

TEST(IbkrBroker, PlacedOrdersAreRemembered) {
    GatewaySession s;
    auto broker = s.broker();
    EXPECT_FALSE(broker->placed_order(1));
    Order o;
    o.instrument = "AAPL";
    broker->remember_placed(1, o);
    EXPECT_EQ(broker->placed_order(1), o);
    broker->disconnect();
}

}  // namespace
}  // namespace velquor::ibkr_test
