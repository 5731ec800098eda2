/*
 * Drives the WebSocket client against an in-process fake server over plain loopback TCP, and in
 * one test against a scripted in-memory stream. Each test queues HandshakeReply entries on a
 * WsServer to shape its answers to the upgrade and connects with push_request and test_options. It
 * then uses the matching WsSession to send raw or built frames and to read back what the client
 * sent. Connected bundles this setup for tests that need one open connection, and text_of turns
 * any read result into a comparable string.
 */
#include "velquor/net/websocket_client.hpp"

#include <gtest/gtest.h>

#include "fakes/ws_server.hpp"
#include "ws_test_support.hpp"

namespace velquor::net {
namespace {

using fake::ClientMessage;
using fake::HandshakeReply;
using fake::WsServer;
using fake::WsSession;
using testing::kShortWait;
using testing::push_request;
using testing::test_options;

// A client connected to a plain loopback server, and the server's session.
struct Connected {
    WsServer server;
    std::optional<WsClient> client;
    std::shared_ptr<WsSession> session;

    // The reply is queued before connecting so the server uses it for this first upgrade; a
    // default HandshakeReply accepts. If connect fails, client stays empty, so every test checks
    // c.client before using it.
    explicit Connected(HandshakeReply reply = {}) {
        server.push_reply(std::move(reply));
        auto c = WsClient::connect(push_request(server.url("/client/connector")), test_options());
        EXPECT_TRUE(c) << c.error().text;
        if (c) client.emplace(std::move(*c));
        session = server.wait_session(0);
    }
};

// An error becomes "error: " plus its text, and a non-text message becomes "not text", so a failed
// comparison shows what came instead of the payload.
std::string text_of(const NetResult<WsMessage>& m) {
    if (!m) return "error: " + m.error().text;
    return m->kind == WsMessageKind::Text ? m->payload : "not text";
}

TEST(WsClient, HandshakeSendsTheCallersHeadersInWireOrder) {
    WsServer server;
    const std::string url = server.url("/client/connector?X-Atmosphere-tracking-id=0&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8");
    // Runs once with a cookie and once with an empty one on the same server; the empty cookie must
    // still go out as a Cookie header with an empty value.
    for (const std::string cookie : {"JSESSIONID=abc; DXT=1", ""}) {
        WsRequest req = push_request(url, cookie);
        auto client = WsClient::connect(req, test_options());
        ASSERT_TRUE(client) << client.error().text;
        auto session = server.wait_session(server.session_count() - 1);
        ASSERT_TRUE(session);
        const auto& got = session->request();
        EXPECT_EQ(got.method, "GET");
        EXPECT_EQ(got.target, "/client/connector?X-Atmosphere-tracking-id=0&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8");
        fake::HeaderList expected;
        // The expected list is built from the request's own headers, so the server must see them
        // all, in the same order, with nothing added.
        for (const auto& h : req.headers()) expected.emplace_back(h.name, h.value);
        EXPECT_EQ(got.headers, expected);  // exactly these, in this order, Cookie even when empty
        EXPECT_EQ(got.headers[1].first, "Cookie");
        EXPECT_EQ(got.headers[1].second, cookie);
    }
}

TEST(WsClient, RefusedHandshakes) {
    using Accept = HandshakeReply::Accept;
    struct Case {
        HandshakeReply reply;
        const char* error;
    };
    HandshakeReply wrong, missing, extension;
    wrong.accept = Accept::Wrong;
    missing.accept = Accept::Missing;
    extension.headers = {{"Sec-WebSocket-Extensions", "permessage-deflate"}};
    // A 200 counts as refused just like a 403, and a 302 without a Location is refused rather than
    // followed.
    const Case cases[] = {
        {wrong, "Sec-WebSocket-Accept does not match the key"},
        {missing, "the server's answer has no Sec-WebSocket-Accept"},
        {extension, "the server chose an extension the client did not offer"},
        {HandshakeReply::refuse(403), "the server refused the upgrade: HTTP 403 Forbidden"},
        {HandshakeReply::refuse(200), "the server refused the upgrade: HTTP 200 OK"},
        {HandshakeReply::refuse(302), "the server refused the upgrade: HTTP 302 Found without a Location"},
    };
    for (const auto& c : cases) {
        WsServer server;
        server.push_reply(c.reply);
        auto client = WsClient::connect(push_request(server.url()), test_options());
        ASSERT_FALSE(client) << c.error;
        EXPECT_EQ(client.error().kind, NetError::Kind::Handshake);
        EXPECT_EQ(client.error().text, c.error);
    }
}

TEST(WsClient, FollowsThreeRedirectsAndNoMore) {
    WsServer server;
    // Three redirects to relative paths come first, then the default reply accepts: the start
    // request plus three hops makes the 4 sessions checked below.
    for (int i = 1; i <= 3; ++i) server.push_reply(HandshakeReply::redirect("/hop" + std::to_string(i)));
    auto client = WsClient::connect(push_request(server.url("/start")), test_options());
    ASSERT_TRUE(client) << client.error().text;
    ASSERT_EQ(server.session_count(), 4u);
    EXPECT_EQ(server.wait_session(3)->request().target, "/hop3");
    // A relative Location stays on the same host, so the cookie from the start request still goes
    // out on the last hop.
    EXPECT_EQ(*server.wait_session(3)->request().header("Cookie"), "JSESSIONID=abc; DXT=1");  // same host

    WsServer looping;
    // Four absolute 307 redirects point back to the same server. The client sends the start
    // request and three hops, receives the fourth redirect on the fourth session and stops there
    // with the limit error.
    for (int i = 1; i <= 4; ++i) looping.push_reply(HandshakeReply::redirect(looping.url("/hop" + std::to_string(i)), 307));
    auto refused = WsClient::connect(push_request(looping.url("/start")), test_options());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, NetError::Kind::Handshake);
    EXPECT_EQ(refused.error().text, "the handshake was redirected more than 3 times");
    EXPECT_EQ(looping.session_count(), 4u);  // the fourth redirect is not followed
}

TEST(WsClient, RedirectToAnotherHostDropsTheCookie) {
    WsServer server;
    // 127.0.0.1 and localhost are one server but two hosts.
    server.push_reply(HandshakeReply::redirect(server.url("/moved", "localhost")));
    auto client = WsClient::connect(push_request(server.url("/start")), test_options());
    ASSERT_TRUE(client) << client.error().text;
    auto first = server.wait_session(0);
    auto second = server.wait_session(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first->request().header("Cookie"), "JSESSIONID=abc; DXT=1");
    EXPECT_EQ(second->request().header("Cookie"), nullptr);
    EXPECT_EQ(*second->request().header("Host"), "localhost:" + std::to_string(server.port()));
    EXPECT_EQ(second->request().target, "/moved");
    // The second request carries exactly one header fewer than the first: the Cookie it lost.
    EXPECT_EQ(second->request().headers.size(), first->request().headers.size() - 1);
}

TEST(WsClient, HandshakeTimesOutAgainstASilentServer) {
    WsServer server;
    HandshakeReply silent;
    silent.silent = true;
    // The silent reply keeps the server from ever answering the upgrade, so only handshake_timeout
    // can end the connect.
    server.push_reply(silent);
    auto options = test_options();
    options.timings.handshake_timeout = kShortWait;
    auto client = WsClient::connect(push_request(server.url()), options);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, NetError::Kind::TimedOut);
    // The text names host and port and the limit in milliseconds; the 150 holds only while
    // kShortWait is that long.
    EXPECT_EQ(client.error().text,
              "the WebSocket handshake with 127.0.0.1:" + std::to_string(server.port()) + " timed out after 150 ms");
}

TEST(WsClient, HandshakeTimeOutKeepsItsRealDefault) {
    // What a connect without options waits for a silent server; the test
    // above runs the same time-out with a short value.
    EXPECT_EQ(WsConnectOptions{}.timings.handshake_timeout, std::chrono::seconds(15));
}

TEST(WsClient, RefusedConnectionNamesTheEndpoint) {
    // This is the port of a server destroyed at the end of the inner block, so nothing listens
    // there and the connect is refused.
    int port;
    {
        WsServer gone;
        port = gone.port();
    }
    auto client = WsClient::connect(push_request("ws://127.0.0.1:" + std::to_string(port) + "/"), test_options());
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, NetError::Kind::Connect);
    EXPECT_EQ(client.error().text,
              "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused (os error 111)");
}

TEST(WsClient, FramesThatCameWithTheAnswerAreRead) {
    HandshakeReply reply;
    // Two frames arrive together with the handshake answer: a whole "first" and an unfinished
    // "sec". The client must keep the bytes that came after the head, and the continuation "ond"
    // sent later completes "second".
    reply.frames = WsSession::frame(0x1, "first") + WsSession::frame(0x1, "sec", false);
    Connected c(reply);
    ASSERT_TRUE(c.client);
    EXPECT_EQ(text_of(c.client->read()), "first");
    ASSERT_TRUE(c.session->send_raw(WsSession::frame(0x0, "ond")));
    EXPECT_EQ(text_of(c.client->read()), "second");
}

TEST(WsClient, ReadTimeOutKeepsAHalfReceivedFrame) {
    Connected c;
    ASSERT_TRUE(c.client);
    ASSERT_TRUE(c.client->set_read_timeout(kShortWait));
    const std::string message = "{\"type\":\"QUOTE\",\"body\":[" + std::string(3000, '1') + "]}";
    const std::string frame = WsSession::frame(0x1, message);
    // Cut inside the header, then inside the payload.
    for (std::size_t cut : {std::size_t{1}, std::size_t{3}, frame.size() / 2, frame.size() - 1}) {
        SCOPED_TRACE(cut);
        // Each round sends the first cut bytes, sees the read time out, then sends the rest and
        // expects the whole message; cuts 1 and 3 fall inside the frame header, the others inside
        // the payload.
        ASSERT_TRUE(c.session->send_raw(frame.substr(0, cut)));
        auto early = c.client->read();
        ASSERT_FALSE(early);
        EXPECT_EQ(early.error().kind, NetError::Kind::TimedOut);
        EXPECT_EQ(early.error().text, "read timed out");
        ASSERT_TRUE(c.session->send_raw(frame.substr(cut)));
        EXPECT_EQ(text_of(c.client->read()), message);
    }
    EXPECT_EQ(c.client->read().error().kind, NetError::Kind::TimedOut);  // nothing more came
}

// A server stream that always has bytes, none of which ever finish a
// message; it ends after `lasts` so a reader that never stops still returns.
class EndlessFragments final : public TcpStream {
public:
    // The deadline is fixed at construction; once it has passed, each read_some returns Eof.
    explicit EndlessFragments(std::chrono::milliseconds lasts) : end_(Clock::now() + lasts) {}
    IoResult read_some(char* out, std::size_t size) override {
        if (Clock::now() >= end_) return {IoStatus::Eof, 0, {}};
        std::size_t n = 0;
        // The first call with room for two bytes opens a message; later calls only add
        // continuations.
        if (first_ && size >= 2) {
            out[n++] = '\x01';  // text, not final
            out[n++] = '\x00';
            first_ = false;
        }
        // Fills the buffer with two-byte empty frames, leaving the last byte unused when size is
        // odd. Since no frame carries payload or ends the message, the reader never completes one.
        for (; n + 2 <= size; n += 2) {
            out[n] = '\x00';  // continuation, not final, empty
            out[n + 1] = '\x00';
        }
        return {IoStatus::Done, n, {}};
    }
    IoResult write_some(const char*, std::size_t size) override { return {IoStatus::Done, size, {}}; }
    void shutdown() override {}
    int fd() const override { return -1; }

private:
    Clock::time_point end_;
    bool first_ = true;
};

TEST(WsClient, EndlessFragmentsCannotHoldTheReader) {
    WsTimings timings;
    timings.read_timeout = kShortWait;
    // Data keeps coming until the 10 s end, so getting TimedOut rather than an end-of-stream error
    // shows that the limit covers the whole read and does not restart with each chunk.
    auto client = WsClient::adopt(std::make_unique<EndlessFragments>(std::chrono::seconds(10)), timings);
    auto r = client.read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, NetError::Kind::TimedOut) << r.error().text;
}

TEST(WsClient, ReadTimeOutMustBePositive) {
    Connected c;
    ASSERT_TRUE(c.client);
    // Zero is refused, and the refusal leaves the 20 s the connection already had.
    EXPECT_FALSE(c.client->set_read_timeout(std::chrono::nanoseconds::zero()));
    EXPECT_EQ(c.client->read_timeout(), std::chrono::seconds(20));
    ASSERT_TRUE(c.client->set_read_timeout(std::chrono::milliseconds(500)));
    EXPECT_EQ(c.client->read_timeout(), std::chrono::milliseconds(500));
}

TEST(WsClient, PingIsAnsweredWithOnePong) {
    Connected c;
    ASSERT_TRUE(c.client);
    // The reader answers the ping itself; the server sees one pong.
    ASSERT_TRUE(c.session->send_ping("beat-1"));
    auto ping = c.client->read();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->kind, WsMessageKind::Ping);
    EXPECT_EQ(ping->payload, "beat-1");
    ASSERT_TRUE(c.client->send_pong(ping->payload));
    ASSERT_TRUE(c.client->send_text("after"));
    auto pong = c.session->wait_message();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->kind, ClientMessage::Kind::Pong);
    EXPECT_EQ(pong->payload, "beat-1");
    auto next = c.session->wait_message();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind, ClientMessage::Kind::Text);  // no second pong
    EXPECT_EQ(next->payload, "after");

    // A caller that does not answer still leaves the ping answered.
    ASSERT_TRUE(c.session->send_ping("beat-2"));
    ASSERT_EQ(c.client->read()->kind, WsMessageKind::Ping);
    auto auto_pong = c.session->wait_message();
    ASSERT_TRUE(auto_pong);
    EXPECT_EQ(auto_pong->kind, ClientMessage::Kind::Pong);
    EXPECT_EQ(auto_pong->payload, "beat-2");

    // An unsolicited pong goes out as asked.
    ASSERT_TRUE(c.client->send_pong("extra"));
    EXPECT_EQ(c.session->wait_message()->payload, "extra");
    EXPECT_FALSE(c.session->protocol_error());  // every frame was masked
}

TEST(WsClient, ServerCloseIsReturnedThenTheConnectionIsClosed) {
    Connected c;
    ASSERT_TRUE(c.client);
    ASSERT_TRUE(c.session->send_text("last quote"));
    // Text and close are both sent before the client reads, so the text must come out first and
    // the close after it.
    ASSERT_TRUE(c.session->send_close(1000, "bye"));
    EXPECT_EQ(text_of(c.client->read()), "last quote");
    auto close = c.client->read();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->kind, WsMessageKind::Close);
    EXPECT_EQ(close->close_code, std::optional<std::uint16_t>(1000));
    EXPECT_EQ(close->payload, "bye");
    // Reading the close makes the client answer with a close carrying the same code, 1000.
    auto echo = c.session->wait_message();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->kind, ClientMessage::Kind::Close);
    EXPECT_EQ(echo->close_code, std::optional<std::uint16_t>(1000));
    // Every read after the close gives the same Closed error, not just the first.
    for (int i = 0; i < 2; ++i) {
        auto after = c.client->read();
        ASSERT_FALSE(after);
        EXPECT_EQ(after.error().kind, NetError::Kind::Closed);
        EXPECT_EQ(after.error().text, "the connection is closed");
    }
    EXPECT_TRUE(c.client->close());  // already closing: nothing more to send, no failure
    EXPECT_EQ(c.client->send_text("X").error().kind, NetError::Kind::Closed);
}

TEST(WsClient, OwnCloseHasNoCode) {
    Connected c;
    ASSERT_TRUE(c.client);
    ASSERT_TRUE(c.client->close());
    auto close = c.session->wait_message();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->kind, ClientMessage::Kind::Close);
    // A close the client starts on its own carries no status code, unlike its echo of the server's
    // close above.
    EXPECT_FALSE(close->close_code);
    // The server's echo ends the conversation.
    auto echo = c.client->read();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->kind, WsMessageKind::Close);
    c.client.reset();  // dropping it closes the socket
    EXPECT_TRUE(c.session->wait_disconnected());
}

TEST(WsClient, FragmentsAreJoinedAroundAPing) {
    Connected c;
    ASSERT_TRUE(c.client);
    // One text message comes in three fragments, with a ping between the first and the second.
    // Control frames may come between fragments, so the ping is returned first, then the joined
    // text.
    ASSERT_TRUE(c.session->send_raw(WsSession::frame(0x1, "{\"type\":", false) + WsSession::frame(0x9, "mid") +
                                    WsSession::frame(0x0, "\"ORDERS\",", false) + WsSession::frame(0x0, "\"body\":[]}")));
    auto ping = c.client->read();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->kind, WsMessageKind::Ping);
    EXPECT_EQ(text_of(c.client->read()), "{\"type\":\"ORDERS\",\"body\":[]}");
}

TEST(WsClient, MessageOverSixteenMebibytesIsRefused) {
    Connected c;
    ASSERT_TRUE(c.client);
    std::string header = "\x81\x7f";
    const std::uint64_t size = kWsMaxMessage + 1;
    // Eight length bytes follow the two-byte start, most significant first as the shifts from 56
    // down to 0 write them, announcing kWsMaxMessage + 1.
    for (int shift = 56; shift >= 0; shift -= 8) header.push_back(static_cast<char>((size >> shift) & 0xFF));
    // Only 1000 bytes of the announced body are sent, so the refusal must come from the header's
    // length, not from waiting for the payload.
    ASSERT_TRUE(c.session->send_raw(header + std::string(1000, 'a')));
    auto r = c.client->read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, NetError::Kind::Protocol);
    EXPECT_EQ(r.error().text, "the server sent a message longer than 16777216 bytes");
    auto close = c.session->wait_message();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->close_code, std::optional<std::uint16_t>(1009));  // "message too big"
    EXPECT_EQ(c.client->read().error().text, r.error().text);  // for good
}

TEST(WsClient, GarbageFromTheServerEndsTheStream) {
    Connected c;
    ASSERT_TRUE(c.client);
    // Unrecognised bytes sit between two text frames; the first frame is still delivered, then the
    // read fails.
    ASSERT_TRUE(c.session->send_raw(WsSession::frame(0x1, "ok") + "\x83\x02??" + WsSession::frame(0x1, "lost")));
    EXPECT_EQ(text_of(c.client->read()), "ok");
    auto r = c.client->read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, NetError::Kind::Protocol);
    EXPECT_EQ(c.session->wait_message()->close_code, std::optional<std::uint16_t>(1002));
}

TEST(WsClient, ServerVanishingMidFrame) {
    Connected c;
    ASSERT_TRUE(c.client);
    // A long limit, so the error below can only come from the drop and not from a time-out.
    ASSERT_TRUE(c.client->set_read_timeout(std::chrono::seconds(20)));
    const std::string frame = WsSession::frame(0x1, std::string(500, 'q'));
    ASSERT_TRUE(c.session->send_raw(frame.substr(0, 200)));
    c.session->drop();
    auto r = c.client->read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, NetError::Kind::Closed);
    EXPECT_EQ(r.error().text, "the server closed the connection without a close frame");
    EXPECT_EQ(c.client->read().error().kind, NetError::Kind::Closed);
    // Writing to the vanished peer fails, and never raises SIGPIPE.
    bool failed = false;
    // Up to 50 sends, because the first ones after the drop can still be taken by the local socket
    // before the reset is seen.
    for (int i = 0; i < 50 && !failed; ++i) failed = !c.client->send_text("X");
    EXPECT_TRUE(failed);
}

TEST(WsClient, TextGoesOutMaskedAndWhole) {
    Connected c;
    ASSERT_TRUE(c.client);
    const std::string settings = "{\"body\":{\"settings\":{\"DEFAULT_ORDER_ROUTE_A1 STOCK\":\"SMART\"}},\"type\":\"SAVE_USER_SETTINGS\"}";
    // Three frames go out back to back and arrive in order, with the long settings text as one
    // message.
    ASSERT_TRUE(c.client->send_text("X"));
    ASSERT_TRUE(c.client->send_text(settings));
    ASSERT_TRUE(c.client->send_ping("p"));
    EXPECT_EQ(c.session->wait_message()->payload, "X");
    EXPECT_EQ(c.session->wait_message()->payload, settings);
    EXPECT_EQ(c.session->wait_message()->kind, ClientMessage::Kind::Ping);
    EXPECT_FALSE(c.session->protocol_error());
}

TEST(WsClient, RequestThatCannotBeBuilt) {
    auto req = WsRequest::build("http://example.com/", {{"Sec-WebSocket-Key", "k"}});
    ASSERT_FALSE(req);
    EXPECT_EQ(req.error().kind, NetError::Kind::Request);
    // The display of to_broker_error adds the "WebSocket error:" prefix and quotes the URI ahead
    // of the reason.
    EXPECT_EQ(to_broker_error(req.error()).display(),
              "WebSocket error: invalid URI \"http://example.com/\": the scheme must be ws or wss");
}

}  // namespace
}  // namespace velquor::net
