#pragma once
// What the loopback tests of the WebSocket client share: the push channel's
// handshake headers, and short timings.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "velquor/net/websocket_client.hpp"

namespace velquor::net::testing {

// The header list the DXtrade push channel sends, for a URL of the stand-in.
inline WsRequest push_request(const std::string& url, const std::string& cookie = "JSESSIONID=abc; DXT=1") {
    auto uri = parse_ws_uri(url);
    EXPECT_TRUE(uri);
    auto key = ws_generate_key();
    EXPECT_TRUE(key);
    auto req = WsRequest::build(url, {{"Host", uri->authority},
                                      {"Cookie", cookie},
                                      {"Origin", (uri->tls ? "https://" : "http://") + uri->authority},
                                      {"Connection", "Upgrade"},
                                      {"Upgrade", "websocket"},
                                      {"Sec-WebSocket-Version", "13"},
                                      {"Sec-WebSocket-Key", *key}});
    EXPECT_TRUE(req) << req.error().text;
    return *req;
}

// Waits that must not run out in a passing test are long; the ones a test
// waits out on purpose are short.
inline WsConnectOptions test_options() {
    WsConnectOptions o;
    o.timings.handshake_timeout = std::chrono::seconds(20);
    o.timings.read_timeout = std::chrono::seconds(20);
    o.timings.write_timeout = std::chrono::seconds(20);
    return o;
}

inline constexpr auto kShortWait = std::chrono::milliseconds(150);

}  // namespace velquor::net::testing
