// The DXtrade stream start: the connect's push socket handed to the reader
// thread, and the event channel closing when that thread ends.
#include "velquor/dxtrade/dx_start_stream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/child_process.hpp"
#include "connect_site.hpp"
#include "support/private_network.hpp"
#include "support/stderr_lines.hpp"
#include "velquor/dxtrade/ws/push_request.hpp"

namespace velquor {
namespace {

using testing::accounts;
using testing::ConnectSite;
using testing::kLongWait;
using testing::next_event;
using testing::PushScript;
using testing::StderrCapture;
using testing::wait_closed;
using namespace std::chrono_literals;

// A connect on the stand-in whose push connection `peer` stays open.
struct Connected {
    ConnectSite site;
    std::optional<Connection> connection;
    std::shared_ptr<fake::WsSession> peer;
    StderrCapture err;

    Connected() {
        site.scripts = {PushScript{{fake::push_frame({accounts("D1"), fake::user_settings_message()})}}};
        auto r = site.connect(site.config("D1"));
        EXPECT_TRUE(r) << r.error().display();
        connection.emplace(std::move(*r));
        peer = site.push.wait_session(0);
        // The settings message the connect sent.
        EXPECT_TRUE(peer->wait_message());
    }
};

TEST(DxStartStream, PushesReachTheChannelUntilTheServerCloses) {
    Connected c;
    StartedStream stream = c.connection->start_stream->run();
    ASSERT_TRUE(stream.thread.joinable());
    ASSERT_TRUE(c.peer->send_text(fake::push_frame({fake::envelope("ORDERS", R"([{"orderId":7,"status":"WORKING"}])", "D1")})));
    auto e = next_event(stream.events);
    ASSERT_TRUE(e && std::holds_alternative<events::Orders>(*e));
    EXPECT_EQ(std::get<events::Orders>(*e).orders.at(0).orderId, "7");

    // The server ends the channel: the reader's sender was the only one, so
    // the UI side sees the channel closed.
    ASSERT_TRUE(c.peer->send_close());
    EXPECT_TRUE(wait_closed(stream.events));
    stream.thread.join();
    EXPECT_THAT(testing::stderr_lines(c.err.finish()), ::testing::Contains("[ws] Server sent Close frame — stream ending"));
    // The broker outlives the stream; nothing it holds keeps the channel open.
    EXPECT_TRUE(c.connection->broker);
}

TEST(DxStartStream, ChannelClosesWhenTheServerVanishes) {
    Connected c;
    StartedStream stream = c.connection->start_stream->run();
    c.peer->drop();
    EXPECT_TRUE(wait_closed(stream.events));
    stream.thread.join();
    EXPECT_THAT(testing::stderr_lines(c.err.finish()),
                ::testing::Contains(::testing::StartsWith("[ws] Stream error (closing): ")));
}

TEST(DxStartStream, ReaderGetsItsOwnReadTimeOut) {
    testing::PushServer s;
    auto client = net::WsClient::connect(*build_push_request(s.base_url(), ""), {});
    ASSERT_TRUE(client);
    (void)client->set_read_timeout(600s);  // as the connect might have left it
    DxTimings t = testing::short_timings();
    DxStartStream start(std::move(*client), PushSession{s.base_url(), "", "", CookieJar(), nullptr, nullptr}, t,
                        net::AgentSettings{});
    StartedStream stream = start.run();
    // Ticks come at the reader's time-out, not the one the socket had.
    for (int i = 0; i < 2; ++i) {
        auto got = stream.events.recv_for(kLongWait);
        ASSERT_EQ(got.status, RecvStatus::Value);
        EXPECT_TRUE(std::holds_alternative<events::Tick>(*got.value));
    }
    // One-shot: a second run starts nothing.
    StartedStream again = start.run();
    EXPECT_FALSE(again.thread.joinable());
    EXPECT_EQ(again.events.try_recv().status, RecvStatus::Disconnected);

    stream.events = std::move(again.events);  // the first receiver goes: the reader ends
    stream.thread.join();
}

TEST(DxStartStream, DroppedUnrunClosesTheSocket) {
    Connected c;
    c.connection->start_stream.reset();
    EXPECT_TRUE(c.peer->wait_disconnected());
}

TEST(DxStartStream, ANetworkDropClosesTheChannel) {
    // The link vanishes (packets to and from the server dropped in a network
    // of the test's own): the keepalive "X" goes unacknowledged and the
    // socket gives up, so the reader ends instead of ticking on forever.
    testing::PrivateNetwork net;
    if (!net.available()) GTEST_SKIP() << "no private network for this test: " << net.why_not();
    ConnectSite site;
    site.scripts = {PushScript{{fake::push_frame({accounts("D1"), fake::user_settings_message()})}}};
    DxConnectOptions options = site.options();
    options.timings.ws.keepalive.idle = 1s;
    options.timings.ws.keepalive.interval = 1s;
    options.timings.ws.keepalive.probes = 2;
    options.timings.ws.keepalive.user_timeout = 3s;
    options.timings.first_refresh = options.timings.refresh_every = 1h;  // no HTTP in the way
    StderrCapture err;
    auto r = dx_connect(site.config("D1"), site.store, options);
    ASSERT_TRUE(r) << r.error().display();
    StartedStream stream = r->start_stream->run();
    ASSERT_TRUE(net.drop_port(site.server.port()));
    const auto dropped = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_closed(stream.events, 60s));
    const auto took = std::chrono::steady_clock::now() - dropped;
    ::testing::Test::RecordProperty(
        "closed_after_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    stream.thread.join();
    EXPECT_THAT(testing::stderr_lines(err.finish()),
                ::testing::Contains(::testing::StartsWith("[ws] Stream error (closing): ")));
}

}  // namespace
}  // namespace velquor
