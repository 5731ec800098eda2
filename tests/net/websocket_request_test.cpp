#include "velquor/net/websocket_request.hpp"

#include <set>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace velquor::net {
namespace {

std::vector<WsHeader> push_headers(std::string cookie) {
    return {{"Host", "trade.example.com"},
            {"Cookie", std::move(cookie)},
            {"Origin", "https://trade.example.com"},
            {"Connection", "Upgrade"},
            {"Upgrade", "websocket"},
            {"Sec-WebSocket-Version", "13"},
            {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
}

TEST(WsRequest, WireTextIsTheCallersListInOrder) {
    auto req = WsRequest::build("wss://trade.example.com/client/connector?X-Atmosphere-tracking-id=0&a=b", push_headers(""));
    ASSERT_TRUE(req) << req.error().text;
    EXPECT_EQ(req->wire_text(),
              "GET /client/connector?X-Atmosphere-tracking-id=0&a=b HTTP/1.1\r\n"
              "Host: trade.example.com\r\n"
              "Cookie: \r\n"  // sent even when empty
              "Origin: https://trade.example.com\r\n"
              "Connection: Upgrade\r\n"
              "Upgrade: websocket\r\n"
              "Sec-WebSocket-Version: 13\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "\r\n");
}

TEST(WsRequest, RefusesHeadersThatCouldAddLines) {
    const std::string secret = "JSESSIONID=s3cr3t";
    struct Case {
        std::vector<WsHeader> headers;
        const char* error;
    };
    auto with = [&](std::size_t i, WsHeader h) {
        auto list = push_headers(secret);
        list[i] = std::move(h);
        return list;
    };
    const Case cases[] = {
        {with(1, {"Cookie", secret + "\r\nX-Evil: 1"}), "invalid character in the value of header Cookie"},
        {with(1, {"Cookie", secret + "\n"}), "invalid character in the value of header Cookie"},
        {with(1, {"Cookie", secret + std::string(1, '\0')}), "invalid character in the value of header Cookie"},
        {with(1, {"Cookie", secret + "\x7f"}), "invalid character in the value of header Cookie"},
        {with(2, {"Ori gin", "x"}), "invalid header name \"Ori gin\""},
        {with(2, {"", "x"}), "invalid header name \"\""},
        {with(6, {"X-Other", "k"}), "no Sec-WebSocket-Key header"},
    };
    for (const auto& c : cases) {
        auto req = WsRequest::build("ws://h/", c.headers);
        ASSERT_FALSE(req) << c.error;
        EXPECT_EQ(req.error().kind, NetError::Kind::Request);
        EXPECT_EQ(req.error().text, c.error);
        EXPECT_EQ(req.error().text.find("s3cr3t"), std::string::npos);  // a value never shows
    }
    // Tabs and bytes above ASCII may stand in a value.
    EXPECT_TRUE(WsRequest::build("ws://h/", with(1, {"Cookie", "a=\tb\xc3\xa9"})));
}

TEST(WsRequest, RedirectDropsTheCookieOnlyForAnotherHost) {
    auto req = *WsRequest::build("wss://a.example/client/connector", push_headers("sid=1"));
    req.redirect(*parse_ws_uri("wss://A.EXAMPLE:8443/other"));
    ASSERT_NE(req.header("Cookie"), nullptr);
    EXPECT_EQ(*req.header("Cookie"), "sid=1");
    EXPECT_EQ(*req.header("Host"), "A.EXAMPLE:8443");
    EXPECT_EQ(req.uri().target, "/other");

    req.redirect(*parse_ws_uri("wss://b.example/x"));
    EXPECT_EQ(req.header("Cookie"), nullptr);
    EXPECT_EQ(*req.header("Host"), "b.example");
    EXPECT_EQ(*req.header("Origin"), "https://trade.example.com");  // the page's origin stays
    EXPECT_EQ(req.wire_text().find("Cookie"), std::string::npos);
}

TEST(WsRequest, KeysAreFreshSixteenByteBase64) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto key = ws_generate_key();
        ASSERT_TRUE(key);
        ASSERT_EQ(key->size(), 24u);
        EXPECT_EQ(key->substr(22), "==");
        unsigned char raw[32];
        EXPECT_EQ(EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(key->data()), 24), 18);  // 16 + padding
        seen.insert(*key);
    }
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace velquor::net
