// Connecting, the handshake, the end of a connection and the order-id counter.
#include "velquor/ibkr/tws/client.hpp"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <future>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_rig.hpp"
#include "fakes/loopback_listener.hpp"
#include "fakes/tws_gateway.hpp"

namespace velquor::tws {
namespace {

using namespace rig;

// Runs the whole handshake at four server versions with default Timings rather than the rig's
// quick ones, and checks what the client keeps from it: the version, the connection time, one
// start-API request, the order-id counter and the account list.
TEST(TwsClient, HandshakeAtEachServerVersionWithDefaultTimings) {
    for (int sv : {120, 135, 169, 176}) {
        SCOPED_TRACE(sv);
        auto opts = at(sv);
        // The trailing comma must not produce an empty third account: "DU111,DU222," is expected
        // to split into exactly two names.
        opts.accounts = "DU111,DU222,";  // advisor logins end with a comma
        opts.next_valid_id = 41;
        TwsGateway gw(opts);
        auto client = connect_to(gw, 2001, Timings{});
        ASSERT_TRUE(client);
        EXPECT_EQ(client->server_version(), sv);
        EXPECT_EQ(client->connection_time(), "20240102 09:30:00 EST");
        // The start-API request (71) is expected as version 2, the client id, then one empty
        // field. The count on the next line shows it was sent only once.
        EXPECT_EQ(gw.wait_request(71), (Fields{"71", "2", "2001", ""}));
        EXPECT_EQ(gw.requests(71).size(), 1u);
        // next_order_id hands out the gateway's next valid id and then counts up by one per call:
        // 41, then 42.
        EXPECT_EQ(client->next_order_id(), 41);
        EXPECT_EQ(client->next_order_id(), 42);
        auto accounts = client->managed_accounts();
        ASSERT_TRUE(accounts);
        EXPECT_EQ(*accounts, (std::vector<std::string>{"DU111", "DU222"}));
        EXPECT_TRUE(client->connected());
    }
}

// Each failed handshake must carry a phrase naming what went wrong, and never "Connection
// refused", because the gateway did accept the TCP connection.
TEST(TwsClient, ConnectFailuresCarryTheirPhrases) {
    struct Case {
        const char* name;
        TwsGateway::Handshake mode;
        // The case passes if the message holds at least one of these phrases. The reset case
        // accepts two phrasings.
        std::vector<std::string> any_of;
    };
    std::vector<Case> cases = {
        {"reset during the handshake", TwsGateway::Handshake::ResetOnHello, {"connection reset", "fill whole buffer"}},
        {"client id in use", TwsGateway::Handshake::ClientIdInUse, {"connection reset"}},
    };
    for (const auto& c : cases) {
        auto opts = at(176);
        opts.handshake = c.mode;
        TwsGateway gw(opts);
        auto r = TwsClient::connect(gw.address(), 7, quick());
        ASSERT_FALSE(r) << c.name;
        bool found = false;
        // Once one phrase has matched, the later ones are not searched.
        for (const auto& phrase : c.any_of) found = found || r.error().message.find(phrase) != std::string::npos;
        EXPECT_TRUE(found) << c.name << ": " << r.error().message;
        EXPECT_EQ(r.error().message.find("Connection refused"), std::string::npos) << c.name;
    }
    {
        // The client-id-in-use case again, this time for the gateway's own error: code 326 and its
        // text must reach the caller, not only the reset.
        auto opts = at(176);
        opts.handshake = TwsGateway::Handshake::ClientIdInUse;
        TwsGateway gw(opts);
        auto r = TwsClient::connect(gw.address(), 7, quick());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, 326);
        EXPECT_NE(r.error().message.find("client id is already in use"), std::string::npos);
    }
}

// The gateway's first answer reaches the status line and the logs: what it
// hides there is shown escaped, never sent to the terminal.
TEST(TwsClient, AnUnusableServerVersionIsQuotedEscaped) {
    // A bare listener rather than TwsGateway, so that the reply to the hello can be any bytes at
    // all.
    fake::LoopbackListener listener;
    listener.start([](int fd) {
        char hello[64];
        (void)::recv(fd, hello, sizeof hello, 0);
        // Two NUL-terminated fields: a server version made of control characters and text, then a
        // connection time.
        const std::string body = std::string("\x1b]2;owned\x07") + '\0' + "20240101 10:00:00 EST" + '\0';
        // Frames the body as a 4-byte big-endian length followed by the body. Here the body is 10
        // + 1 + 21 + 1 = 33 bytes, so the prefix is 00 00 00 21.
        const std::uint32_t n = htonl(static_cast<std::uint32_t>(body.size()));
        std::string frame(reinterpret_cast<const char*>(&n), 4);
        frame += body;
        (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        ::close(fd);
    });
    auto r = TwsClient::connect("127.0.0.1:" + std::to_string(listener.port()), 7, quick());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "TWS answered the handshake with an unusable server version \"\\u{1b}]2;owned\\u{7}\"");
}

TEST(TwsClient, NothingListeningIsConnectionRefused) {
    // Binding to port 0 on loopback makes the kernel pick a free port. Closing the socket without
    // listen() leaves nobody on that port, so a connect there must be refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // the port is free and nobody listens on it
    auto r = TwsClient::connect("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), 1, quick());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("Connection refused"), std::string::npos) << r.error().message;

    // Malformed addresses must fail as invalid before any connect is tried: empty, no port, an
    // empty port, and no host.
    for (const char* bad : {"", "localhost", "127.0.0.1:", ":4002"}) {
        auto b = TwsClient::connect(bad, 1, quick());
        ASSERT_FALSE(b) << bad;
        EXPECT_NE(b.error().message.find("invalid address"), std::string::npos) << b.error().message;
    }
}

// A gateway that accepts and never replies must end in Kind::Timeout once handshake_timeout (cut
// here to 300ms) runs out, not after the rig's 20s.
TEST(TwsClient, SilentGatewayTimesOut) {
    auto opts = at(176);
    opts.handshake = TwsGateway::Handshake::Silent;
    TwsGateway gw(opts);
    auto t = quick();
    t.handshake_timeout = 300ms;
    auto r = TwsClient::connect(gw.address(), 1, t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, TwsError::Kind::Timeout);
}

TEST(TwsClient, CloseMidStreamEndsEveryStream) {
    TwsGateway gw;
    // The gateway answers the positions request (61) with one IBM position, so that stream holds
    // one item before the drop.
    gw.on(61, [](const Fields&) { return std::vector<Fields>{fake::position("DU1", 1, "IBM", "10", "1")}; });
    auto client = connect_to(gw);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    auto positions = client->positions();
    ASSERT_TRUE(updates && positions);
    EXPECT_EQ(get<Position>(positions->next()).contract.symbol, "IBM");
    gw.drop_client();
    // Once the link is gone, both streams yield nothing more instead of blocking, and new requests
    // fail with NotConnected.
    EXPECT_FALSE(positions->next());
    EXPECT_FALSE(updates->next());
    EXPECT_TRUE(updates->ended());
    EXPECT_FALSE(client->connected());
    auto again = client->positions();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, TwsError::Kind::NotConnected);
    // place_order on a lost link must fail even with an empty contract and order.
    EXPECT_FALSE(client->place_order(1, {}, {}));
    EXPECT_FALSE(client->managed_accounts());
}

// Dropping the last shared_ptr to the client must wake a thread blocked in next() on one of its
// streams.
TEST(TwsClient, ReleasingTheLastReferenceWakesWaitingStreams) {
    TwsGateway gw;
    auto client = connect_to(gw);
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU111", "");
    auto updates = client->order_updates();
    ASSERT_TRUE(pnl && updates);
    auto waiter = std::async(std::launch::async, [&] { return pnl->next().has_value(); });
    // Shows that the waiter really is blocked (nothing arrives within 100ms) before the client is
    // released.
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    client.reset();
    EXPECT_FALSE(waiter.get());
    EXPECT_FALSE(updates->next());
    // Released after the client: nothing left to cancel at.
    { auto gone = std::move(*pnl); }
}

// "q" while another thread still holds the client, waiting on a list TWS
// never finishes: close() ends the link for every holder at once. The reader
// takes what had reached the socket, nothing sent after, and every stream
// ends after what it was given.
TEST(TwsClient, CloseEndsTheLinkForEveryHolderAfterWhatHadArrived) {
    TwsGateway gw;  // answers no positions request
    auto client = connect_to(gw);
    ASSERT_TRUE(client);
    // A second holder of the same client. It is used after close() to show that the closed state
    // is seen through every reference.
    const auto holder = client;
    auto updates = client->order_updates();
    auto positions = client->positions();
    ASSERT_TRUE(updates && positions);
    // Waits until the positions request has reached the gateway, so that the waiter below blocks
    // on a list that was really asked for.
    ASSERT_FALSE(gw.wait_request(61).empty());
    auto waiting = std::async(std::launch::async, [&] { return positions->next().has_value(); });

    // 2000 open orders with ids 100 to 2099 go out in one burst. All of them must come out of
    // order_updates, in order, even though close() follows.
    constexpr int kArrived = 2000;
    std::vector<Fields> burst;
    for (int i = 0; i < kArrived; ++i) {
        fake::FakeOpenOrder o;
        o.order_id = 100 + i;
        burst.push_back(fake::open_order(176, o));
    }
    ASSERT_TRUE(gw.send_burst(burst));
    // wait_delivered before close() puts the whole first burst on the client's socket. That is the
    // line between what the reader takes and what it drops.
    ASSERT_TRUE(gw.wait_delivered());
    client->close();
    (void)gw.send_burst(burst);  // too late: the link is closed

    EXPECT_FALSE(waiting.get());
    EXPECT_TRUE(positions->ended());
    int taken = 0;
    while (auto item = updates->next()) {
        // Items come out in the order they were sent: the n-th taken has id 100 + n.
        ASSERT_EQ(get<OpenOrder>(item).order_id, 100 + taken);
        ++taken;
    }
    EXPECT_EQ(taken, kArrived);
    EXPECT_FALSE(holder->connected());
    auto later = holder->managed_accounts();
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().kind, TwsError::Kind::NotConnected);
    EXPECT_NE(later.error().message.find("closed by the client"), std::string::npos) << later.error().message;
    client->close();  // a second close finds it closed
}

// raise_next_order_id only moves the counter up, to one past the given id. From 10, raising to 3
// changes nothing. After 10 is handed out, raising to 41 makes the next id 42. INT32_MAX has no id
// above it, so the counter just continues at 43.
TEST(TwsClient, NextOrderIdIsRaisedNeverLowered) {
    auto opts = at(176);
    opts.next_valid_id = 10;
    TwsGateway gw(opts);
    auto client = connect_to(gw);
    ASSERT_TRUE(client);
    client->raise_next_order_id(3);
    EXPECT_EQ(client->next_order_id(), 10);
    client->raise_next_order_id(41);
    EXPECT_EQ(client->next_order_id(), 42);
    client->raise_next_order_id(std::numeric_limits<std::int32_t>::max());  // no room above: unchanged
    EXPECT_EQ(client->next_order_id(), 43);
}

}  // namespace
}  // namespace velquor::tws
