// Opening the push channel on the stand-in and its initial sync.
#include "velquor/dxtrade/ws/connect_ws.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/test_ca.hpp"
#include "push_rig.hpp"
#include "support/temp_dir.hpp"

namespace velquor {
namespace {

using fake::ClientMessage;
using testing::PushServer;
using testing::short_timings;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Three distinct tracking ids; the tests only compare which one a sync ends up keeping.
const std::string kId1 = "0ee6d4a6-5c9e-4a5b-9d3a-2f1e0c7b8a91";
const std::string kId2 = "11111111-2222-3333-4444-555555555555";
const std::string kId3 = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

// The stand-in's close or drop ends these syncs, however late a loaded
// machine gets its frames through; the tests of the phases' own ends
// shorten them.
PushConnectOptions quick() {
    PushConnectOptions o{short_timings(), {}};
    // Both phases get a minute, longer than any test here runs. Tests that time one phase override
    // that phase on their own copy.
    o.timings.sync_first_phase = 60s;
    o.timings.sync_after_accounts = 60s;
    return o;
}

// An accounts message whose current account is D1 and whose list holds D1 and L1, with the flag
// true for D1 and false for L1.
std::string demo_accounts() {
    return fake::accounts_message("D1", {fake::account_json("D1", true), fake::account_json("L1", false)});
}

// The upgrade request appends /client/connector and the fixed Atmosphere query to the base URL's
// path. Its seven headers come in exactly this order, with the cookie passed through unchanged and
// Origin set to the base URL itself.
TEST(ConnectWs, HandshakeHeadersInWireOrder) {
    fake::DxTradeServer server;
    fake::PushChannel push(server, "/app/client/connector");
    // The server closes at once; connect_ws still succeeds, because a close ends the sync rather
    // than failing it.
    push.on_open([](fake::WsSession& peer, std::size_t) { peer.send_close(); });
    auto session = connect_ws(server.base_url() + "/app", "JSESSIONID=s1; lb=a", quick());
    ASSERT_TRUE(session) << session.error().display();

    auto req = server.wait_request("/app/client/connector");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "GET");
    EXPECT_EQ(req->target,
              "/app/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
              "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
              "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new"
              "&guest-mode=false");
    EXPECT_THAT(req->header_names(), ::testing::ElementsAre("Host", "Cookie", "Origin", "Connection", "Upgrade",
                                                            "Sec-WebSocket-Version", "Sec-WebSocket-Key"));
    // Host includes the port because the fake server's base URL has one.
    EXPECT_EQ(req->header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(req->header("Cookie"), "JSESSIONID=s1; lb=a");
    EXPECT_EQ(req->header("Origin"), server.base_url() + "/app");
}

// An empty cookie string still yields exactly one Cookie header, with an empty value, rather than
// no header.
TEST(ConnectWs, EmptyCookieStillSendsTheHeader) {
    PushServer s;
    s.push.on_open([](fake::WsSession& peer, std::size_t) { peer.send_close(); });
    ASSERT_TRUE(connect_ws(s.base_url(), "", quick()));
    auto req = s.server.wait_request("/client/connector");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->header_values("Cookie"), std::vector<std::string>{""});
}

// An https base URL opens a wss connection. The server's certificate is accepted only through the
// CA file written into the temporary directory.
TEST(ConnectWs, TlsBaseUrlOpensWss) {
    fake::DxTradeServer server(fake::DxTradeServer::Options{.tls = true});
    fake::PushChannel push(server);
    velquor::testing::TempDir dir("velquor-connect-ws");
    PushConnectOptions options = quick();
    options.tls.ca_file = fake::TestCa::instance().write_ca_file(dir.path().string());
    push.on_open([](fake::WsSession& peer, std::size_t) {
        // Both messages travel in one push frame; the sync still takes the tracking id and the
        // current account out of it.
        peer.send_text(fake::push_frame({fake::opening_message(kId1), demo_accounts()}));
        peer.send_close();
    });
    ASSERT_EQ(server.base_url().substr(0, 8), "https://");
    auto session = connect_ws(server.base_url(), "a=b", options);
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(session->tracking_id, kId1);
    EXPECT_EQ(current_account_id(session->state), "D1");

    // Not trusted without the test's authority: the system's roots decide.
    auto refused = connect_ws(server.base_url(), "a=b", quick());
    ASSERT_FALSE(refused);
    // A rejected certificate is reported with the same WebSocket kind as the other connect
    // failures.
    EXPECT_EQ(refused.error().kind(), BrokerError::Kind::WebSocket);
}

// In phase one, before accounts arrive, each opening message replaces the last. The accounts
// message starts phase two, where an id is taken only if none was seen yet, and then only the
// first one. With no opening message at all, the id stays empty.
TEST(ConnectWs, TrackingIdRules) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;  // the server closes after the last
        std::string expected;
    } cases[] = {
        {"none", {demo_accounts()}, ""},
        {"last of phase one wins",
         {fake::opening_message(kId1), fake::opening_message(kId2), demo_accounts()},
         kId2},
        {"same frame as the accounts", {fake::opening_message(kId1) + demo_accounts()}, kId1},
        {"phase two keeps one seen before", {fake::opening_message(kId1), demo_accounts(), fake::opening_message(kId2)}, kId1},
        {"phase two takes the first when none was seen",
         {demo_accounts(), fake::opening_message(kId2), fake::opening_message(kId3)},
         kId2},
    };
    for (const Case& c : cases) {
        // A fresh PushServer per case, so handlers and sessions never carry over between cases.
        PushServer s;
        s.push.on_open([&](fake::WsSession& peer, std::size_t) {
            for (const auto& f : c.frames) peer.send_text(f);
            peer.send_close();
        });
        auto session = connect_ws(s.base_url(), "", quick());
        ASSERT_TRUE(session) << c.name;
        EXPECT_EQ(session->tracking_id, c.expected) << c.name;
        EXPECT_EQ(current_account_id(session->state), "D1") << c.name;
    }
}

// With no frames at all, the first phase runs out its 300 ms and connect_ws still succeeds, with
// an empty id and no accounts. Afterwards the socket reads with hold_read_timeout instead of any
// sync timeout.
TEST(ConnectWs, SilentServerEndsTheSyncAfterItsDeadline) {
    PushServer s;
    PushConnectOptions options = quick();
    options.timings.sync_first_phase = 300ms;
    const auto start = Clock::now();
    auto session = connect_ws(s.base_url(), "", options);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_GE(took, options.timings.sync_first_phase);
    EXPECT_EQ(session->tracking_id, "");
    EXPECT_TRUE(session->state.account_list.empty());
    EXPECT_FALSE(session->state.current_account);
    EXPECT_EQ(session->socket.read_timeout(), options.timings.hold_read_timeout);

    // The socket stays open and usable.
    auto peer = s.push.wait_session(0);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->send_text("late"));
    auto m = session->socket.read();
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->payload, "late");
}

TEST(ConnectWs, AccountsStartTheShortSecondPhase) {
    std::atomic<bool> stop{false};  // outlives the server, whose thread reads it
    std::atomic<int> sent{0};
    PushServer s;
    PushConnectOptions options = quick();  // the first phase must not be what ends this sync
    options.timings.sync_after_accounts = 300ms;
    s.push.on_open([&](fake::WsSession& peer, std::size_t) {
        peer.send_text(fake::push_frame({fake::opening_message(kId1), demo_accounts()}));
        // The server keeps pushing: the sync ends at the first read after the deadline.
        while (!stop && peer.send_text(fake::push_frame({fake::quote_message("AAPL", 1.0 + sent, 2.0)}))) {
            ++sent;
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto start = Clock::now();
    auto session = connect_ws(s.base_url(), "", options);
    const auto took = Clock::now() - start;
    // Stops the server's push loop now that the connect has returned; the loop also ends on its
    // own once a send fails.
    stop = true;
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_GE(took, options.timings.sync_after_accounts);
    // Returning well before the first phase's minute shows that the accounts deadline, not the
    // first phase, ended the sync.
    EXPECT_LT(took, options.timings.sync_first_phase);
    EXPECT_EQ(current_account_id(session->state), "D1");
    EXPECT_EQ(session->state.account_list.size(), 2u);
    ASSERT_TRUE(session->state.quotes_by_symbol.contains("AAPL")) << "pushes of phase two are applied";
    // The first quote has bid 1.0 and each later one has 1.0 plus the count already sent. A bid
    // above 1.0 therefore shows that a quote after the first was applied.
    EXPECT_GT(session->state.quotes_by_symbol.at("AAPL").bid, 1.0);
}

// Run once with a clean close and once with a dropped connection. Either way, every frame before
// the end is applied, a binary frame does not fail the sync, and a ping during the sync gets a
// pong echoing its payload.
TEST(ConnectWs, EverythingBeforeACloseOrADropIsKept) {
    for (bool drop : {false, true}) {
        PushServer s;
        std::optional<ClientMessage> answer;
        s.push.on_open([&](fake::WsSession& peer, std::size_t) {
            peer.send_text(fake::push_frame({fake::opening_message(kId1)}));
            peer.send_ping("hb");
            // The pong is awaited before the close: sent after the close it
            // would come too late for the server to read.
            answer = peer.wait_message();
            peer.send_binary("\x01\x02");
            peer.send_text(fake::push_frame({fake::destinations_message({"LOC1", "LOC2"}), demo_accounts()}));
            peer.send_text(fake::push_frame({fake::routes_message("D1", "ARCA")}));
            if (drop)
                peer.drop();
            else
                peer.send_close();
        });
        auto session = connect_ws(s.base_url(), "", quick());
        ASSERT_TRUE(session) << session.error().display();
        EXPECT_EQ(session->tracking_id, kId1);
        EXPECT_EQ(session->state.short_locate_destinations, (std::vector<std::string>{"LOC1", "LOC2"}));
        // A routes message for D1 and ARCA is stored under account D1 and instrument type STOCK.
        EXPECT_EQ(session->state.default_routes.at("D1").at("STOCK"), "ARCA");
        ASSERT_TRUE(answer) << "the ping is answered during the sync";
        EXPECT_EQ(answer->kind, ClientMessage::Kind::Pong);
        EXPECT_EQ(answer->payload, "hb");
    }
}

// Every failure here has kind WebSocket. A base URL without a scheme, or a cookie holding a line
// break, cannot become a request, and the error text leaves the cookie out. A refused upgrade
// keeps its status in the text, and a connection nobody accepts fails as well.
TEST(ConnectWs, Failures) {
    PushServer s;
    // A request that cannot be built.
    auto bad = connect_ws("127.0.0.1:1", "", quick());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), BrokerError::Kind::WebSocket);
    EXPECT_THAT(bad.error().display(), ::testing::StartsWith("WebSocket error: Failed to build WS request: "));
    auto bad_cookie = connect_ws(s.base_url(), "a=b\nX: y", quick());
    ASSERT_FALSE(bad_cookie);
    EXPECT_THAT(bad_cookie.error().text(), ::testing::StartsWith("Failed to build WS request: "));
    EXPECT_THAT(bad_cookie.error().text(), ::testing::Not(::testing::HasSubstr("a=b"))) << "no cookie in the text";

    // The server refuses the upgrade: the client's own text.
    s.push.push_reply(fake::HandshakeReply::refuse(403));
    auto refused = connect_ws(s.base_url(), "", quick());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), BrokerError::Kind::WebSocket);
    EXPECT_THAT(refused.error().text(), ::testing::HasSubstr("403"));

    // Nobody listens.
    auto nobody = connect_ws("http://127.0.0.1:1", "", quick());
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().kind(), BrokerError::Kind::WebSocket);
}

// The server accepts the connection but never answers the upgrade, so connect_ws fails only after
// handshake_timeout has passed, with 'timed out' in its text.
TEST(ConnectWs, SilentHandshakeTimesOut) {
    PushServer s;
    fake::HandshakeReply silent;
    silent.silent = true;
    s.push.push_reply(silent);
    PushConnectOptions options = quick();
    options.timings.ws.handshake_timeout = 300ms;
    const auto start = Clock::now();
    auto r = connect_ws(s.base_url(), "", options);
    ASSERT_FALSE(r);
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_THAT(r.error().text(), ::testing::HasSubstr("timed out"));
}

TEST(ConnectWs, RealDefaultTimings) {
    // The sync with these clocks runs in the whole connect's real-defaults
    // test (DxConnect.RealDefaults); the tests above run each with short ones.
    const DxTimings t;
    // Pins the defaults: 15 s for the handshake and for reads while holding, 12 s for the first
    // sync phase, and 3 s once accounts have arrived.
    EXPECT_EQ(t.ws.handshake_timeout, 15s);
    EXPECT_EQ(t.sync_first_phase, 12s);
    EXPECT_EQ(t.sync_after_accounts, 3s);
    EXPECT_EQ(t.hold_read_timeout, 15s);
}

}  // namespace
}  // namespace velquor
