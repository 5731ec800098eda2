#include "velquor/net/websocket_handshake.hpp"

#include <gtest/gtest.h>

namespace velquor::net {
namespace {

constexpr const char* kKey = "dGhlIHNhbXBsZSBub25jZQ==";  // the example key of RFC 6455

TEST(WsHandshake, AcceptValueOfTheProtocolsExample) {
    EXPECT_EQ(ws_accept_for(kKey), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsHandshake, FindsTheEndOfTheHead) {
    EXPECT_EQ(find_answer_end("HTTP/1.1 101 X\r\nA: b\r\n\r\nframes"), 24u);
    EXPECT_EQ(find_answer_end("HTTP/1.1 101 X\nA: b\n\nframes"), 21u);
    EXPECT_FALSE(find_answer_end("HTTP/1.1 101 X\r\nA: b\r\n"));
    EXPECT_FALSE(find_answer_end(""));
}

TEST(WsHandshake, ReadsStatusAndHeaders) {
    auto a = parse_ws_answer("HTTP/1.1 302 Found\r\nLocation:  wss://b/x \r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n");
    ASSERT_TRUE(a) << a.error().text;
    EXPECT_EQ(a->status, 302);
    EXPECT_EQ(a->reason, "Found");
    ASSERT_EQ(a->headers.size(), 3u);
    EXPECT_EQ(*a->header("location"), "wss://b/x");
    EXPECT_TRUE(is_redirect(*a));

    auto odd = parse_ws_answer("HTTP/1.1 400 Bad\x1b[2J\r\n\r\n");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->reason, "Bad?[2J");  // a reason never brings control bytes to the screen

    for (const char* bad : {"", "HTTP/2 101 X\r\n\r\n", "HTTP/1.1 1x1 X\r\n\r\n", "HTTP/1.1 1011\r\n\r\n",
                            "HTTP/1.1 101 X\r\n folded\r\n\r\n", "HTTP/1.1 101 X\r\nno colon\r\n\r\n",
                            "SSH-2.0-OpenSSH\r\n\r\n"}) {
        auto r = parse_ws_answer(bad);
        EXPECT_FALSE(r) << bad;
        if (!r) {
            EXPECT_EQ(r.error().kind, NetError::Kind::Handshake);
        }
    }
}

TEST(WsHandshake, ChecksTheSwitch) {
    const std::string good_accept = ws_accept_for(kKey);
    auto answer = [&](std::string status, std::vector<WsHeader> headers) {
        std::string text = "HTTP/1.1 " + status + "\r\n";
        for (const auto& h : headers) text += h.name + ": " + h.value + "\r\n";
        return *parse_ws_answer(text + "\r\n");
    };
    const std::vector<WsHeader> good = {
        {"Upgrade", "WebSocket"}, {"Connection", "keep-alive, Upgrade"}, {"Sec-WebSocket-Accept", good_accept}};
    EXPECT_TRUE(check_ws_answer(answer("101 Switching Protocols", good), kKey));

    struct Case {
        WsAnswer a;
        const char* error;
    };
    auto without = [&](std::size_t i) {
        auto h = good;
        h.erase(h.begin() + static_cast<long>(i));
        return h;
    };
    auto plus = [&](WsHeader extra) {
        auto h = good;
        h.push_back(std::move(extra));
        return h;
    };
    const Case cases[] = {
        {answer("403 Forbidden", good), "the server refused the upgrade: HTTP 403 Forbidden"},
        {answer("200 OK", good), "the server refused the upgrade: HTTP 200 OK"},
        {answer("101 X", without(0)), "the server's answer has no \"Upgrade: websocket\""},
        {answer("101 X", without(1)), "the server's answer has no \"Connection: Upgrade\""},
        {answer("101 X", without(2)), "the server's answer has no Sec-WebSocket-Accept"},
        {answer("101 X", {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", ws_accept_for("other")}}),
         "Sec-WebSocket-Accept does not match the key"},
        {answer("101 X", plus({"Sec-WebSocket-Extensions", "permessage-deflate"})),
         "the server chose an extension the client did not offer"},
        {answer("101 X", plus({"Sec-WebSocket-Protocol", "chat"})),
         "the server chose a subprotocol the client did not offer"},
    };
    for (const auto& c : cases) {
        auto r = check_ws_answer(c.a, kKey);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().kind, NetError::Kind::Handshake);
        EXPECT_EQ(r.error().text, c.error);
    }
}

}  // namespace
}  // namespace velquor::net
