// The connect sequence against the stand-in gateway.
#include "velquor/ibkr/ibkr_connect.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connect_helpers.hpp"

namespace velquor::ibkr_test {
namespace {

// Hint appended when the connect error suggests the gateway refused the session, as opposed to
// nothing listening (kNotListening).
const std::string kRejected =
    " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). Check that "
    "TWS is running and API connections are enabled.";
const std::string kNotListening = " \u2014 is TWS/Gateway running and accepting API connections?";

// Binding to port 0 on loopback lets the system choose a free port, getsockname reads which one,
// and closing the socket leaves an address where a connect is refused.
std::string free_port_address() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // free now, and nobody listens on it
    return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// Two working orders of different accounts and a two-line summary feed the connect; only DU222's
// order reaches the snapshot and the journal.
TEST(IbkrConnect, FirstSnapshotOfTheConfiguredAccount) {
    const int sv = 176;
    Connected c(gateway_at(sv));
    fake::FakeOpenOrder own;
    own.order_id = 41;
    own.account = "DU222";
    fake::FakeOpenOrder other;
    other.order_id = 42;
    other.account = "DU111";
    c.trading.add_working(own);
    c.trading.add_working(other);
    // NetLiquidation lands in netLiquidation, and RealizedPnL, though in BASE currency, becomes
    // dayClosedPl (1.5).
    c.trading.set_summary({{"DU222", "NetLiquidation", "5000", "USD"}, {"DU222", "RealizedPnL", "1.5", "BASE"}});
    StderrLines err;
    auto r = ibkr_connect(ibkr_config(c.gw.address(), "DU222"), c.timings, c.counter);
    auto lines = err.take();
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(lines, (std::vector<std::string>{"[ibkr] connecting to " + c.gw.address() + " with client_id=7",
                                               "[ibkr] connected successfully (server_version=176)"}));
    const TradingState& s = r->state;
    ASSERT_EQ(s.account_list.size(), 2u);  // TWS's order
    EXPECT_EQ(s.account_list[0].id, "DU111");
    EXPECT_EQ(s.account_list[1].id, "DU222");
    ASSERT_TRUE(s.current_account);
    EXPECT_EQ(s.current_account->id, "DU222");
    ASSERT_EQ(s.position_list.size(), 1u);
    EXPECT_EQ(s.position_list[0].symbol, "IBM");
    ASSERT_EQ(s.order_list.size(), 1u);  // only the selected account's
    EXPECT_EQ(s.order_list[0].orderId, "41");
    // The snapshot's list goes to the journal like any orders event.
    ASSERT_EQ(r->orders_seen.size(), 1u);
    EXPECT_EQ(r->orders_seen[0].account_id, "DU222");
    EXPECT_EQ(r->orders_seen[0].orders, s.order_list);
    ASSERT_TRUE(s.current_metrics);
    EXPECT_EQ(s.current_metrics->netLiquidation, 5000.0);
    EXPECT_EQ(s.current_metrics->dayClosedPl, 1.5);
    EXPECT_EQ(r->broker->broker_name(), "ibkr");
    // The second field is compared with itself, so only the kind, the account DU222 and the
    // trailing empty field are checked.
    EXPECT_EQ(c.gw.wait_request(92), (Fields{"92", c.gw.wait_request(92)[1], "DU222", ""}));
    // Orders placed later never reuse an id the snapshot showed.
    auto placed = r->broker->place_order("AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY", {}, {});
    ASSERT_TRUE(placed);
    // The gateway offered next id 1, yet the first placed order is 43: one past the highest id the
    // snapshot showed, 42, even though 42 belongs to DU111.
    EXPECT_EQ(*placed, "Order 43 submitted");
    r->broker->disconnect();
}

// With no account configured, the first of the managed list DU222,DU111 is taken, and it has no
// working orders.
TEST(IbkrConnect, WithoutAConfiguredAccountTheFirstManagedOne) {
    Connected c(gateway_at(176, "DU222,DU111"));
    auto r = ibkr_connect(ibkr_config(c.gw.address()), c.timings, c.counter);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state.current_account->id, "DU222");
    EXPECT_TRUE(r->state.order_list.empty());
    r->broker->disconnect();
}

// Every failure is a Config error; each case checks only the text's start and end, because connect
// failures carry the address and client id in between.
TEST(IbkrConnect, FailuresAndTheirTexts) {
    struct Case {
        const char* name;
        fake::TwsGateway::Options gateway;
        std::optional<std::string> account;
        std::string want_prefix;  // after the address part for connect failures
        std::string want_suffix;
    };
    auto reset = gateway_at(176);
    reset.handshake = fake::TwsGateway::Handshake::ResetOnHello;
    auto in_use = gateway_at(176);
    in_use.handshake = fake::TwsGateway::Handshake::ClientIdInUse;
    std::vector<Case> cases = {
        {"reset", reset, {}, "Failed to connect to TWS/Gateway at ", kRejected},
        {"client id in use", in_use, {}, "Failed to connect to TWS/Gateway at ", kRejected},
        {"no accounts", gateway_at(176, ""), {}, "No managed accounts returned by TWS", ""},
        {"account not managed", gateway_at(176), "DU999",
         "Account DU999 is not managed by this login (managed: DU111, DU222)", ""},
        {"empty account id", gateway_at(176), "", "Account  is not managed by this login (managed: DU111, DU222)", ""},
        {"P&L below 127", gateway_at(120), {}, "Failed to start P&L stream: P&L request needs server version 127", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Connected c(k.gateway);
        auto r = ibkr_connect(ibkr_config(c.gw.address(), k.account), c.timings, c.counter);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), BrokerError::Kind::Config);
        const std::string text = r.error().text();
        // rfind from position 0 returns 0 only when the text starts with the prefix.
        EXPECT_EQ(text.rfind(k.want_prefix, 0), 0u) << text;
        EXPECT_TRUE(text.size() >= k.want_suffix.size() &&
                    text.compare(text.size() - k.want_suffix.size(), k.want_suffix.size(), k.want_suffix) == 0)
            << text;
    }
    // Nothing listening.
    const auto address = free_port_address();
    std::atomic<std::uint32_t> counter{0};
    // A free port that nobody listens on gives Connection refused and the not-listening hint;
    // client_id=7 is the first attempt on this counter.
    auto refused = ibkr_connect(ibkr_config(address), quick_timings(), counter);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text().rfind("Failed to connect to TWS/Gateway at " + address + " (client_id=7): ", 0), 0u);
    EXPECT_NE(refused.error().text().find("Connection refused"), std::string::npos);
    EXPECT_TRUE(refused.error().text().ends_with(kNotListening)) << refused.error().text();
    // An empty address is tried as it is.
    auto empty = ibkr_connect(ibkr_config(""), quick_timings(), counter);
    ASSERT_FALSE(empty);
    // The empty address is not rejected up front but tried, which fails as the second attempt on
    // the counter, hence client_id=8.
    EXPECT_EQ(empty.error().text().rfind("Failed to connect to TWS/Gateway at  (client_id=8): ", 0), 0u)
        << empty.error().text();
}

// At server version 120 the connect still sends requests 61, 16 and 62, and fails before ever
// sending 92.
TEST(IbkrConnect, ThePnlStreamIsRefusedOnlyAfterTheSnapshot) {
    Connected c(gateway_at(120));
    auto r = ibkr_connect(ibkr_config(c.gw.address()), c.timings, c.counter);
    ASSERT_FALSE(r);
    EXPECT_FALSE(c.gw.wait_request(61).empty());
    EXPECT_FALSE(c.gw.wait_request(16).empty());
    EXPECT_FALSE(c.gw.wait_request(62).empty());
    // requests rather than wait_request, since the check is that none arrived.
    EXPECT_TRUE(c.gw.requests(92).empty());
}

// The first managed account U1234567 is chosen; without allow_live the connect fails with
// LiveAccountGuard, naming it and marking it as not paper, and with allow_live it connects to it.
TEST(IbkrConnect, ALiveAccountNeedsAllowLive) {
    {
        Connected c(gateway_at(176, "U1234567,DU111"));
        auto r = ibkr_connect(ibkr_config(c.gw.address()), c.timings, c.counter);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), BrokerError::Kind::LiveAccountGuard);
        EXPECT_EQ(r.error().account(), "U1234567");
        EXPECT_EQ(r.error().paper_money(), std::optional<bool>(false));
        // Nothing of the snapshot was asked for, and the connection ended.
        EXPECT_TRUE(c.client_requests_after_accounts().empty());
    }
    Connected c(gateway_at(176, "U1234567,DU111"));
    auto config = ibkr_config(c.gw.address());
    config.account.allow_live = true;
    auto r = ibkr_connect(config, c.timings, c.counter);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state.current_account->id, "U1234567");
    r->broker->disconnect();
}

// Attempts count up one per connect from a shared counter: with client_id 7 configured the three
// attempts use 7, 8 and 9; with it unset the counter, now at 3 and 4, is added to 2001, giving
// 2004 and 2005.
TEST(IbkrConnect, ClientIdsCountUpPerAttemptAndWrap) {
    std::atomic<std::uint32_t> counter{0};
    const auto address = free_port_address();
    auto config = ibkr_config(address);
    StderrLines err;
    for (int i = 0; i < 3; ++i) (void)ibkr_connect(config, quick_timings(), counter);
    config.broker.client_id.reset();
    for (int i = 0; i < 2; ++i) (void)ibkr_connect(config, quick_timings(), counter);
    auto lines = err.take();
    for (const char* id : {"7", "8", "9", "2004", "2005"})
        EXPECT_EQ(count_lines(lines, "[ibkr] connecting to " + address + " with client_id=" + id), 1u) << id;

    // The sum wraps in 32 bits: 2147483647 + 1 gives -2147483648, and adding 0xFFFFFFFF to 7 is
    // the same as subtracting 1, giving 6.
    EXPECT_EQ(client_id_for_attempt(2147483647, 1), -2147483648);
    EXPECT_EQ(client_id_for_attempt(2001, 0), 2001);
    EXPECT_EQ(client_id_for_attempt(-5, 2), -3);
    EXPECT_EQ(client_id_for_attempt(7, 0xFFFFFFFFu), 6);
}

// The refused-session hint wins over the not-listening one when both texts appear, and matching is
// case sensitive, so lowercase no connection and Connection Reset get no hint.
TEST(IbkrConnect, Hints) {
    struct Case {
        std::string error;
        std::string hint;
    };
    std::vector<Case> cases = {
        {"TWS closed the connection during the handshake (failed to fill whole buffer)", kRejected},
        {"connection reset and Connection refused", kRejected},
        {"connect to 127.0.0.1:4002 failed: Connection refused", kNotListening},
        {"No connection could be made", kNotListening},
        {"no connection could be made", ""},
        {"Connection Reset", ""},
        {"timed out", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(connect_hint(c.error), c.hint) << c.error;
}

// The handler for request 61 answers with an open order, its Filled status and the end marker, so
// the fill arrives while the connect is still running; it must still come out as an orders event.
TEST(IbkrConnect, NoFillIsLostWhileConnecting) {
    const int sv = 176;
    Connected c(gateway_at(sv));
    // While the connect fetches positions, an order of this login fills.
    fake::FakeOpenOrder o;
    o.order_id = 77;
    o.status = "Filled";
    c.gw.on(61, [&](const Fields&) {
        return std::vector<Fields>{fake::open_order(sv, o), fake::order_status(sv, 77, "Filled", "100", "0", "150.25"),
                                   fake::position_end()};
    });
    ASSERT_TRUE(c.connect());
    for (;;) {
        auto e = c.events->next<events::Orders>();
        ASSERT_TRUE(e);
        // The open order's own event comes first with no filled quantity; the loop waits for the
        // one carrying the status.
        if (!e->orders.at(0).filledQuantity) continue;  // the open order, before its status
        EXPECT_EQ(e->orders[0].orderId, "77");
        EXPECT_EQ(e->orders[0].status, "FILLED");
        EXPECT_EQ(e->orders[0].filledQuantity, 100.0);
        break;
    }
}

TEST(IbkrConnect, AGatewayThatStopsInsideAnAnswerFailsTheConnect) {
    // Half of the positions answer, then nothing: the connect fails with the
    // reason instead of ending on a dead link.
    IbkrTimings t = quick_timings();
    // Message timeout is cut to 1 s so the stall fails quickly.
    t.client.message_timeout = 1s;
    Connected c(gateway_at(176), t);
    std::atomic<std::int64_t> stalled_at{0};
    c.gw.on(61, [&](const Fields&) {
        const std::string whole = fake::framed(fake::position("DU111", 1, "IBM", "10", "1"));
        c.gw.send_raw(whole.substr(0, whole.size() / 2));
        // Stored as a steady_clock tick count so an integer atomic can carry the moment from the
        // handler thread to the test.
        stalled_at = std::chrono::steady_clock::now().time_since_epoch().count();
        c.gw.freeze();
        return std::vector<Fields>{};
    });
    StderrLines err;
    auto r = ibkr_connect(ibkr_config(c.gw.address()), c.timings, c.counter);
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_FALSE(r);
    ASSERT_NE(stalled_at.load(), 0);
    // Rebuilds the stall moment from the stored count; the connect should fail no earlier than the
    // 1 s message timeout less 50 ms of slack and no later than 3 s past it.
    const auto took = ended - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(stalled_at.load()));
    EXPECT_GE(took, t.client.message_timeout - 50ms);
    EXPECT_LE(took, t.client.message_timeout + 3s);
    EXPECT_EQ(r.error().kind(), BrokerError::Kind::Config);
    EXPECT_NE(r.error().display().find("TWS stopped in the middle of a message"), std::string::npos)
        << r.error().display();
}

}  // namespace
}  // namespace velquor::ibkr_test
