/*
 * Runs the WebSocket client over TLS against a fake server whose certificate comes from a test
 * authority; for each test, the fixture writes that authority to a CA file in a temporary
 * directory. trusting() points the client at the file, while plain test_options() leaves only the
 * system roots, so that choice alone decides whether the same server is accepted or refused.
 * Besides a working exchange by address and by name, the tests cover name mismatches, a missing CA
 * file, read and handshake time-outs, a vanished peer and a redirect that would leave TLS.
 */
#include "velquor/net/tls_stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/test_ca.hpp"
#include "fakes/ws_server.hpp"
#include "support/temp_dir.hpp"
#include "velquor/net/tcp_connect.hpp"
#include "velquor/net/websocket_client.hpp"
#include "ws_test_support.hpp"

namespace velquor::net {
namespace {

using fake::WsServer;
using fake::WsSession;
using testing::kShortWait;
using testing::push_request;
using testing::test_options;

class TlsTest : public ::testing::Test {
protected:
    WsConnectOptions trusting() const {
        auto o = test_options();
        o.tls.ca_file = ca_file_;
        return o;
    }

    WsServer server_{WsServer::Options{true}};
    velquor::testing::TempDir dir_{"velquor-tls"};
    // Declared after dir_ so the directory exists before the CA file is written into it; members
    // are initialised in declaration order.
    std::string ca_file_ = fake::TestCa::instance().write_ca_file(dir_.path().string());
};

TEST_F(TlsTest, WssWithTheTrustedAuthority) {
    // An address is checked against the certificate's IP entries, a name
    // against its DNS entries (and sent as SNI).
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto client = WsClient::connect(push_request(server_.url("/client/connector", host)), trusting());
        ASSERT_TRUE(client) << client.error().text;
        // The loop runs twice on one server, so session_count() - 1 picks the session this pass
        // just opened.
        auto session = server_.wait_session(server_.session_count() - 1);
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->send_text("over TLS"));
        auto m = client->read();
        ASSERT_TRUE(m) << m.error().text;
        EXPECT_EQ(m->payload, "over TLS");
        ASSERT_TRUE(client->send_text("X"));
        EXPECT_EQ(session->wait_message()->payload, "X");
    }
}

TEST_F(TlsTest, RefusedWithoutTheAuthority) {
    // The system's roots do not hold the test authority.
    auto client = WsClient::connect(push_request(server_.url()), test_options());
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, NetError::Kind::Tls);
    EXPECT_EQ(client.error().text,
              "TLS handshake with 127.0.0.1 failed: certificate verify failed (unable to get local issuer certificate)");
}

TEST_F(TlsTest, RefusedForAnotherName) {
    // Each name is one the certificate does not hold, checked on a raw TCP connection to the same
    // server: a DNS name, an IPv4 address and an IPv6 address.
    for (const char* name : {"trade.example.com", "127.0.0.2", "::2"}) {
        auto socket = tcp_connect("127.0.0.1", server_.port(), deadline_after(std::chrono::seconds(20)));
        ASSERT_TRUE(socket) << socket.error().text;
        TlsOptions options{ca_file_};
        auto tls = TlsStream::connect(std::move(*socket), name, options, deadline_after(std::chrono::seconds(20)));
        ASSERT_FALSE(tls) << name;
        EXPECT_EQ(tls.error().kind, NetError::Kind::Tls);
        // A name made only of digits, dots and colons counts as an address and expects the IP
        // mismatch reason; trade.example.com has letters and expects the hostname one.
        const bool address = std::string_view(name).find_first_not_of("0123456789.:") == std::string_view::npos;
        EXPECT_EQ(tls.error().text, fmt::format("TLS handshake with {} failed: certificate verify failed ({})", name,
                                                address ? "IP address mismatch" : "hostname mismatch"));
    }
}

TEST_F(TlsTest, MissingCaFileIsAnError) {
    auto o = test_options();
    o.tls.ca_file = dir_.file("absent.pem");
    auto client = WsClient::connect(push_request(server_.url()), o);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, NetError::Kind::Tls);
    EXPECT_NE(client.error().text.find("cannot load the CA file"), std::string::npos);
}

TEST_F(TlsTest, ReadTimeOutKeepsAHalfReceivedRecord) {
    auto client = WsClient::connect(push_request(server_.url()), trusting());
    ASSERT_TRUE(client) << client.error().text;
    auto session = server_.wait_session(0);
    ASSERT_TRUE(client->set_read_timeout(kShortWait));
    const std::string frame = WsSession::frame(0x1, std::string(20000, 'x'));  // more than one TLS record
    // The first 17000 of the frame's bytes leave the message unfinished, so the first read times
    // out. The rest must join what was kept, and the next read returns all 20000 bytes.
    ASSERT_TRUE(session->send_raw(frame.substr(0, 17000)));
    auto early = client->read();
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, NetError::Kind::TimedOut);
    ASSERT_TRUE(session->send_raw(frame.substr(17000)));
    auto m = client->read();
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->payload.size(), 20000u);
}

TEST_F(TlsTest, VanishedServerGivesErrorsNotSignals) {
    auto client = WsClient::connect(push_request(server_.url()), trusting());
    ASSERT_TRUE(client) << client.error().text;
    auto session = server_.wait_session(0);
    session->drop();
    // Write before reading, so the writes reach the socket the peer reset.
    bool failed = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!failed && std::chrono::steady_clock::now() < give_up) failed = !client->send_text("X");
    EXPECT_TRUE(failed);
    auto r = client->read();
    ASSERT_FALSE(r);
    // Either kind is accepted, since the failure may show as an orderly close or as an I/O error.
    EXPECT_TRUE(r.error().kind == NetError::Kind::Closed || r.error().kind == NetError::Kind::Io) << r.error().text;
}

TEST_F(TlsTest, TlsHandshakeTimesOut) {
    // A TCP listener that never speaks TLS.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in addr lets the kernel choose a free port, which getsockname reads back for the URL.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    auto o = trusting();
    o.timings.handshake_timeout = kShortWait;
    // The listener's backlog takes the TCP connection, but nothing ever answers the TLS handshake,
    // so only handshake_timeout can end the connect; the listener is closed only after connect
    // returns.
    auto client = WsClient::connect(push_request("wss://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"), o);
    ::close(fd);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, NetError::Kind::TimedOut);
}

TEST_F(TlsTest, RedirectMayNotLeaveTls) {
    WsServer plain;
    server_.push_reply(fake::HandshakeReply::redirect(plain.url("/plain")));
    auto client = WsClient::connect(push_request(server_.url()), trusting());
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, NetError::Kind::Handshake);
    EXPECT_EQ(client.error().text, "the handshake redirect leaves TLS");
    EXPECT_EQ(plain.session_count(), 0u);  // the cookie never went out in the clear
}

}  // namespace
}  // namespace velquor::net
