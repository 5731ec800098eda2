// The push channel's URL, Host and handshake request.
#include "velquor/dxtrade/ws/push_request.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velquor {
namespace {

// The path and query that every push URL ends with; the query is fixed, with the Content-Type
// value percent-encoded.
const std::string kQuery =
    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false";

TEST(PushRequest, UrlAndHostOfBaseUrls) {
    struct Case {
        std::string base;
        std::string url;
        std::string host;
    } cases[] = {
        {"https://trade.example.com", "wss://trade.example.com" + kQuery, "trade.example.com"},
        {"http://trade.example.com:8080/app", "ws://trade.example.com:8080/app" + kQuery, "trade.example.com:8080"},
        {"http://[::1]:81", "ws://[::1]:81" + kQuery, "[::1]:81"},
        // Every occurrence is replaced, as the browser client does.
        {"https://h/x?u=http://y", "wss://h/x?u=ws://y" + kQuery, "h"},
        // Host ends at the next "://" when that comes before any '/'.
        {"https://a://b/c", "wss://a://b/c" + kQuery, "a"},
        {"trade.example.com/app", "trade.example.com/app" + kQuery, "trade.example.com"},
        {"", kQuery, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(push_channel_url(c.base), c.url) << c.base;
        EXPECT_EQ(push_host(c.base), c.host) << c.base;
    }
}

TEST(PushRequest, SevenHeadersInOrder) {
    // The target is the base's path plus kQuery, and an https base marks the URI as TLS.
    auto request = build_push_request("https://trade.example.com:8443/app", "JSESSIONID=s1; lb=a");
    ASSERT_TRUE(request) << request.error().text;
    std::vector<std::string> names;
    for (const auto& h : request->headers()) names.push_back(h.name);
    EXPECT_THAT(names, ::testing::ElementsAre("Host", "Cookie", "Origin", "Connection", "Upgrade",
                                              "Sec-WebSocket-Version", "Sec-WebSocket-Key"));
    EXPECT_EQ(*request->header("Host"), "trade.example.com:8443");
    EXPECT_EQ(*request->header("Cookie"), "JSESSIONID=s1; lb=a");
    EXPECT_EQ(*request->header("Origin"), "https://trade.example.com:8443/app");
    EXPECT_EQ(*request->header("Connection"), "Upgrade");
    EXPECT_EQ(*request->header("Upgrade"), "websocket");
    EXPECT_EQ(*request->header("Sec-WebSocket-Version"), "13");
    EXPECT_EQ(request->uri().target, "/app" + kQuery);
    EXPECT_TRUE(request->uri().tls);

    // A fresh key each time: 16 random bytes in base64 with padding.
    auto again = build_push_request("https://trade.example.com:8443/app", "");
    ASSERT_TRUE(again);
    const std::string key = *request->header("Sec-WebSocket-Key");
    // 16 bytes make 4 * ceil(16 / 3) = 24 base64 characters, the last two being padding. Comparing
    // two keys shows that each build draws a new one.
    EXPECT_EQ(key.size(), 24u);
    EXPECT_EQ(key.substr(22), "==");
    EXPECT_NE(key, *again->header("Sec-WebSocket-Key"));
    EXPECT_EQ(*again->header("Cookie"), "") << "sent also when empty";
}

// Building fails for a base with no scheme or a non-HTTP scheme, for a cookie that would start a
// header line of its own, and for a host containing a space. Each failure carries a non-empty
// error text.
TEST(PushRequest, RequestsThatCannotBeBuilt) {
    EXPECT_FALSE(build_push_request("trade.example.com", "a=b")) << "no scheme";
    EXPECT_FALSE(build_push_request("ftp://trade.example.com", "a=b"));
    EXPECT_FALSE(build_push_request("https://trade.example.com", "a=b\r\nX-Evil: 1")) << "a line of its own";
    auto bad = build_push_request("https://trade example.com", "");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().text, "");
}

}  // namespace
}  // namespace velquor
