// The stand-in's session started on a connection another stand-in accepted
// and whose upgrade request it read, as the DXtrade stand-in does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "fakes/test_ca.hpp"
#include "fakes/ws_server.hpp"
#include "support/temp_dir.hpp"
#include "velquor/net/websocket_client.hpp"
#include "ws_test_support.hpp"

namespace velquor::net {
namespace {

using fake::UpgradeRequest;
using fake::WsSession;

struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    Listener() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// Reads the request head the way an HTTP stand-in would.
UpgradeRequest read_request(int fd, SSL* ssl) {
    std::string head;
    char buf[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
        int n = ssl != nullptr ? SSL_read(ssl, buf, sizeof buf) : static_cast<int>(::recv(fd, buf, sizeof buf, 0));
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    UpgradeRequest r;
    auto end = head.find("\r\n\r\n");
    r.extra = head.substr(end + 4);
    std::string_view text(head.data(), end);
    auto line_end = text.find("\r\n");
    std::string_view first = text.substr(0, line_end);
    r.method = std::string(first.substr(0, first.find(' ')));
    r.target = std::string(first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1));
    text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 2);
    while (!text.empty()) {
        auto nl = text.find("\r\n");
        std::string_view line = text.substr(0, nl);
        auto colon = line.find(':');
        std::string value(line.substr(colon + 1));
        value.erase(0, value.find_first_not_of(' '));
        r.headers.emplace_back(std::string(line.substr(0, colon)), value);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 2);
    }
    return r;
}

TEST(WsServerSession, TakesOverAnAcceptedTlsConnection) {
    Listener listener;
    velquor::testing::TempDir dir("velquor-ws-session");
    auto options = testing::test_options();
    options.tls.ca_file = fake::TestCa::instance().write_ca_file(dir.path().string());
    const std::string url = "wss://localhost:" + std::to_string(listener.port) + "/client/connector?a=1";
    auto connecting = std::async(std::launch::async, [&] { return WsClient::connect(testing::push_request(url), options); });

    int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto ctx = fake::TestCa::instance().server_context();
    SSL* ssl = SSL_new(ctx.get());
    SSL_set_fd(ssl, fd);
    ASSERT_EQ(SSL_accept(ssl), 1);
    UpgradeRequest request = read_request(fd, ssl);
    EXPECT_EQ(request.target, "/client/connector?a=1");
    auto session = WsSession::start(fd, ssl, std::move(request));

    auto client = connecting.get();
    ASSERT_TRUE(client) << client.error().text;
    EXPECT_EQ(*session->request().header("cookie"), "JSESSIONID=abc; DXT=1");
    ASSERT_TRUE(session->send_text("pushed"));
    auto m = client->read();
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->payload, "pushed");
    ASSERT_TRUE(client->send_text("X"));
    EXPECT_EQ(session->wait_message()->payload, "X");
}

TEST(WsServerSession, BytesReadPastTheRequestAreDecoded) {
    Listener listener;
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(listener.port);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A client that does not wait for the answer: a masked "hi" right behind the request.
    const std::string masked_hi = std::string("\x81\x82\x01\x02\x03\x04", 6) + static_cast<char>('h' ^ 1) +
                                  static_cast<char>('i' ^ 2);
    const std::string bytes = "GET /x HTTP/1.1\r\nHost: h\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n" + masked_hi;
    ASSERT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));

    int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(fd, 0);
    UpgradeRequest request = read_request(fd, nullptr);
    auto session = WsSession::start(fd, nullptr, std::move(request));
    auto m = session->wait_message();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload, "hi");

    std::string answer;
    char buf[512];
    while (answer.find("\r\n\r\n") == std::string::npos) {
        auto n = ::recv(client, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        answer.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
    ::close(client);
    EXPECT_TRUE(session->wait_disconnected());
}

}  // namespace
}  // namespace velquor::net
