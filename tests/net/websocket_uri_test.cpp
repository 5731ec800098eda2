#include "velquor/net/websocket_uri.hpp"

#include <gtest/gtest.h>

namespace velquor::net {
namespace {

TEST(WsUri, ParsesWhatTheClientConnectsTo) {
    struct Case {
        const char* text;
        bool tls;
        const char* host;
        int port;
        const char* authority;
        const char* target;
    };
    const Case cases[] = {
        {"wss://trade.example.com/client/connector?a=1&b=text%2Fx", true, "trade.example.com", 443, "trade.example.com",
         "/client/connector?a=1&b=text%2Fx"},
        {"ws://127.0.0.1:8080", false, "127.0.0.1", 8080, "127.0.0.1:8080", "/"},
        {"ws://host:81?q", false, "host", 81, "host:81", "/?q"},
        {"WSS://[::1]:9443/p#frag", true, "::1", 9443, "[::1]:9443", "/p"},
        {"ws://[::1]/", false, "::1", 80, "[::1]", "/"},
        {"ws://h/base/path/client/connector", false, "h", 80, "h", "/base/path/client/connector"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto uri = parse_ws_uri(c.text);
        ASSERT_TRUE(uri) << uri.error().text;
        EXPECT_EQ(uri->tls, c.tls);
        EXPECT_EQ(uri->host, c.host);
        EXPECT_EQ(uri->port, c.port);
        EXPECT_EQ(uri->authority, c.authority);
        EXPECT_EQ(uri->target, c.target);
    }
}

TEST(WsUri, RefusesWhatIsNoWebSocketUri) {
    const char* cases[] = {
        "https://example.com/",  // the caller maps the scheme, not the client
        "example.com/path",
        "ws://",
        "ws://:80/",
        "ws://user:pw@example.com/",
        "ws://example.com:0/",
        "ws://example.com:65536/",
        "ws://example.com:8a/",
        "ws://example.com:/",
        "ws://[::1/",
        "ws://example.com/a b",
        "ws://example.com/a\r\nX-Injected: 1",
        "ws://example.com/%zz",
        "ws://example.com/%4",
        "ws://exa mple.com/",
        "ws://example.com/\xc3\xa9",
    };
    for (const char* text : cases) {
        auto uri = parse_ws_uri(text);
        EXPECT_FALSE(uri) << text;
        if (!uri) {
            EXPECT_EQ(uri.error().kind, NetError::Kind::Request);
            for (char ch : uri.error().text) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << text;  // never a raw control
        }
    }
}

TEST(WsUri, UserInformationIsNeverRepeated) {
    auto uri = parse_ws_uri("wss://trader:hunter2@trade.example.com/");
    ASSERT_FALSE(uri);
    EXPECT_EQ(uri.error().text, "invalid URI: user information is not allowed");
}

TEST(WsUri, ResolvesRedirectLocations) {
    auto base = parse_ws_uri("wss://a.example:8443/client/connector?x=1");
    ASSERT_TRUE(base);
    struct Case {
        const char* location;
        const char* expected;  // text() of the result
    };
    const Case cases[] = {
        {"wss://b.example/next", "wss://b.example/next"},
        {"ws://b.example:81/next", "ws://b.example:81/next"},
        {"https://b.example/next?y=2", "wss://b.example/next?y=2"},
        {"http://b.example/", "ws://b.example/"},
        {"//c.example:9000/x", "wss://c.example:9000/x"},
        {"/moved?z=3#f", "wss://a.example:8443/moved?z=3"},
    };
    for (const auto& c : cases) {
        auto to = resolve_ws_location(*base, c.location);
        ASSERT_TRUE(to) << c.location << ": " << to.error().text;
        EXPECT_EQ(to->text(), c.expected) << c.location;
    }
    for (const char* bad : {"ftp://b.example/", "relative/path", "", "wss://b.example/\x01"})
        EXPECT_FALSE(resolve_ws_location(*base, bad)) << bad;
}

TEST(WsUri, SameHostIgnoresCaseAndPort) {
    auto a = *parse_ws_uri("ws://Example.COM:80/");
    EXPECT_TRUE(same_host(a, *parse_ws_uri("wss://example.com:443/x")));
    EXPECT_FALSE(same_host(a, *parse_ws_uri("ws://example.org/")));
    EXPECT_FALSE(same_host(*parse_ws_uri("ws://127.0.0.1/"), *parse_ws_uri("ws://localhost/")));
}

}  // namespace
}  // namespace velquor::net
