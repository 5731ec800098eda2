// The positions of one account, read from the stand-in gateway.
#include "velquor/ibkr/positions_fetch.hpp"

#include <atomic>
#include <thread>

#include "ibkr_fixture.hpp"

namespace velquor::ibkr_test {
namespace {

// Only DU2 rows are kept. The account match is case-sensitive, so the du2 row is dropped, and the
// SPY row with quantity 0 is dropped too.
TEST(PositionsFetch, OneAccountsNonZeroPositionsInReplyOrder) {
    GatewaySession s;
    s.gw.on(61, [](const Fields&) {
        return std::vector<Fields>{
            fake::position("DU1", 1, "IBM", "10", "120"),     fake::position("DU2", 8314, "AAPL", "-100", "25.5"),
            fake::position("du2", 2, "MSFT", "5", "300"),     fake::position("DU2", 3, "SPY", "0", "400"),
            fake::position("DU2", -7, "XYZ", "3", "1.5"),     fake::position_end()};
    });
    StderrLines err;
    auto list = ib_positions(*s.client, "DU2", s.timings.list_timeout);
    // A successful fetch prints nothing, even though it skipped rows of other accounts and a zero
    // row.
    EXPECT_TRUE(err.take().empty());
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    const auto& p = (*list)[0];
    // uid joins the account and the contract id with a dash, so the negative id -7 gives DU2--7.
    EXPECT_EQ(p.uid, "DU2-8314");
    EXPECT_EQ(p.accountId, "DU2");
    EXPECT_EQ(p.positionKey, (PositionKey{"8314", "AAPL"}));
    EXPECT_EQ(p.quantity, -100.0);
    // cost is the size of quantity times average cost: 100 × 25.5 = 2550, positive although the
    // quantity is -100.
    EXPECT_EQ(p.cost, 2550.0);
    EXPECT_EQ(p.costBasis, 25.5);
    EXPECT_EQ(p.symbol, "AAPL");
    // Fields that the position reply does not carry stay empty.
    EXPECT_FALSE(p.openCost || p.marginRate || p.time || p.modifiedTime || p.userLogin || p.takeProfit || p.stopLoss);
    EXPECT_EQ((*list)[1].uid, "DU2--7");
    EXPECT_EQ((*list)[1].positionKey->instrumentId, "-7");
}

// Rows are keyed by contract id. IBM id 1 takes the later quantity of 15 and keeps its first
// place, and MSFT id 2 is removed when it drops to 0. MSFT id 4 stays a separate row despite the
// same symbol.
TEST(PositionsFetch, ALaterReplyForTheSameContractReplacesTheEarlierOne) {
    GatewaySession s;
    s.gw.on(61, [](const Fields&) {
        return std::vector<Fields>{fake::position("DU1", 1, "IBM", "10", "120"),
                                   fake::position("DU1", 2, "MSFT", "5", "300"),
                                   fake::position("DU1", 1, "IBM", "15", "121"),   // same contract id
                                   fake::position("DU1", 4, "MSFT", "7", "299"),   // same symbol, other contract
                                   fake::position("DU1", 2, "MSFT", "0", "300"),   // closed
                                   fake::position_end()};
    });
    auto list = ib_positions(*s.client, "DU1", s.timings.list_timeout);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].uid, "DU1-1");
    EXPECT_EQ((*list)[0].quantity, 15.0);
    EXPECT_EQ((*list)[1].uid, "DU1-4");
}

TEST(PositionsFetch, OnlyAWholeListCounts) {
    // drop makes the gateway push the replies itself and then cut the connection; whole marks the
    // one case expected to succeed.
    struct Case {
        const char* name;
        std::vector<Fields> replies;
        bool drop = false;
        bool whole = false;
    };
    std::vector<Case> cases = {
        {"empty list", {fake::position_end()}, false, true},
        {"unreadable reply", {fake::position("DU1", 1, "IBM", "10", "1"), {"61", "3", "DU1", "x"}, fake::position_end()}},
        {"stalls before its end marker", {fake::position("DU1", 1, "IBM", "10", "1")}},
        {"connection lost mid-list", {fake::position("DU1", 1, "IBM", "10", "1")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = quick_timings();
        if (!c.whole) t.list_timeout = 300ms;  // a whole list ends at its marker
        GatewaySession s(gateway_at(176), t);
        s.gw.on(61, [&](const Fields&) {
            // In the drop case the replies go out before the drop and the handler returns nothing.
            // The list therefore breaks mid-way instead of stalling until its deadline.
            if (c.drop) {
                for (const auto& m : c.replies) s.gw.send(m);
                s.gw.drop_client();
            }
            return c.drop ? std::vector<Fields>{} : c.replies;
        });
        StderrLines err;
        auto list = ib_positions(*s.client, "DU1", t.list_timeout);
        auto lines = err.take();
        // An empty list that ends at its marker is a success and prints nothing.
        if (c.whole) {
            ASSERT_TRUE(list);
            EXPECT_TRUE(list->empty());
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_FALSE(list);
        // Each failed case prints exactly one line, carrying the same text as the returned error.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "[ibkr] failed to fetch positions: " + list.error());
    }
}

// Position changes that keep coming never end a list: its deadline does, and
// its end marker sent late, ahead of the next list, leaves that list whole.
TEST(PositionsFetch, AListEndsAtItsDeadlineAndItsLateEndMarkerEndsNoOtherList) {
    auto t = quick_timings();
    t.list_timeout = 500ms;
    t.client.request_timeout = 300ms;  // how long the next request waits for the late marker
    GatewaySession s(gateway_at(kSv), t);
    std::atomic<int> asked{0};
    s.gw.on(61, [&](const Fields&) {
        // The first request gets one row and no end marker, so it can only end at its deadline.
        if (asked++ == 0) return std::vector<Fields>{fake::position("DU1", 1, "IBM", "10", "120")};
        // The second reply opens with the marker owed to the first list and then brings a whole
        // list. The fetch must not end at that stale marker.
        return std::vector<Fields>{fake::position_end(), fake::position("DU1", 2, "MSFT", "5", "300"),
                                   fake::position("DU1", 3, "SPY", "1", "400"), fake::position_end()};
    });
    StderrLines err;
    Expected<std::vector<Position>, std::string> hung = std::vector<Position>{};
    std::chrono::steady_clock::duration took{};
    {
        // While this block runs, an IBM change arrives every 50 ms. The fetch still ends at its
        // 500 ms deadline instead of waiting while changes keep coming.
        Pulse changes(s.gw, fake::position("DU1", 1, "IBM", "11", "120"), 50ms);
        const auto start = std::chrono::steady_clock::now();
        hung = ib_positions(*s.client, "DU1", t.list_timeout);
        took = std::chrono::steady_clock::now() - start;
    }
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), "TWS did not finish the positions list within 500 ms");
    EXPECT_LT(took, 10s);  // the changes would have kept it for their whole 15 s

    auto next = ib_positions(*s.client, "DU1", quick_timings().list_timeout);
    ASSERT_TRUE(next) << next.error();
    std::vector<std::string> uids;
    for (const auto& p : *next) uids.push_back(p.uid.value_or(""));
    // The IBM row and the changes pulsed during the failed fetch do not leak into this list.
    EXPECT_EQ(uids, (std::vector<std::string>{"DU1-2", "DU1-3"}));
    EXPECT_EQ(err.take()[0], "[ibkr] failed to fetch positions: " + hung.error());
}

TEST(PositionsFetch, RequestThatCannotBeSent) {
    GatewaySession s;
    s.gw.drop_client();
    // Waits up to 5 s (500 × 10 ms) for the client to notice the drop, so the request meets a
    // closed connection.
    for (int i = 0; i < 500 && s.client->connected(); ++i) std::this_thread::sleep_for(10ms);
    StderrLines err;
    auto list = ib_positions(*s.client, "DU1", s.timings.list_timeout);
    auto lines = err.take();
    ASSERT_FALSE(list);
    EXPECT_NE(list.error().find("not connected to TWS"), std::string::npos) << list.error();
    ASSERT_EQ(lines.size(), 1u);
    // rfind at position 0 checks a prefix, so more text may follow the not-connected message.
    EXPECT_EQ(lines[0].rfind("[ibkr] failed to fetch positions: not connected to TWS", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace velquor::ibkr_test
