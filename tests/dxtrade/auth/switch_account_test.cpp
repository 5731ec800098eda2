#include "velquor/dxtrade/auth/switch_account.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/child_process.hpp"
#include "fakes/dxtrade_server.hpp"
#include "velquor/dxtrade/auth/session_settings.hpp"

namespace velquor {
namespace {

using fake::DxTradeServer;
using fake::RecordedRequest;
using fake::Reply;
using ::testing::ElementsAre;

net::HttpAgent agent() {
    auto s = dx_agent_settings();
    s.request_timeout = std::chrono::seconds(120);  // room for a loaded machine
    return net::HttpAgent(s);
}

TEST(SwitchAccount, SendsTheSwitchHeadersBuiltFromTheGivenMap) {
    DxTradeServer server;
    server.on("POST", "/api/accounts/switch",
              [](const RecordedRequest&) { return Reply{200, {{"Set-Cookie", "acct=2; Path=/"}}, "ignored"}; });
    CookieMap jar{{"JSESSIONID", "s1"}};
    testing::StderrCapture err;
    auto accepted = switch_account(agent(), server.base_url(), "tok", "ACC 2&x=1", jar);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(*accepted, std::nullopt) << "no refusal";
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(jar, (CookieMap{{"JSESSIONID", "s1"}, {"acct", "2"}}));
    auto req = server.wait_request("/api/accounts/switch");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/api/accounts/switch?accountId=ACC%202%26x%3D1");
    EXPECT_EQ(req->body, "");
    EXPECT_EQ(req->header("Content-Length"), "0");
    EXPECT_THAT(req->header_names(),
                ElementsAre("Host", "User-Agent", "Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
                            "X-Requested-With", "X-CSRF-Token", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
                            "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer", "Cookie",
                            "Content-Length"));
    EXPECT_EQ(req->header("X-CSRF-Token"), "tok");
    EXPECT_EQ(req->header("Cookie"), "JSESSIONID=s1");
}

TEST(SwitchAccount, ARefusalIsReportedAndHandedBack) {
    DxTradeServer server;
    server.on("POST", "/api/accounts/switch",
              [](const RecordedRequest&) { return Reply{403, {{"Set-Cookie", "seen=1"}}, "not yours"}; });
    CookieMap jar;
    testing::StderrCapture err;
    auto r = switch_account(agent(), server.base_url(), "", "ACC-9", jar);
    const auto lines = err.finish();
    ASSERT_TRUE(r);
    ASSERT_TRUE(*r);
    EXPECT_EQ(http_error(**r).text(),
              "HTTP 403 from " + server.base_url() + "/api/accounts/switch?accountId=ACC-9: not yours");
    EXPECT_EQ(lines, "[auth] switch_account got 403 for account ACC-9: not yours\n");
    EXPECT_EQ(jar, (CookieMap{{"seen", "1"}}));
}

// A refusal's body came from the server: it must not reach the terminal as
// sequences it would obey (clipboard, title, clear screen) or forge lines.
TEST(SwitchAccount, ARefusalBodyIsWrittenAsEscapes) {
    struct Case {
        std::string body;
        std::string shown;
    };
    const Case cases[] = {
        {"\x1b]52;c;cm0gLXJmIH4=\x07", "\\u{1b}]52;c;cm0gLXJmIH4=\\u{7}"},
        {"\x1b]2;owned\x07" "denied", "\\u{1b}]2;owned\\u{7}denied"},
        {"\x1b[2Jgone", "\\u{1b}[2Jgone"},
        {"no\r\n[auth] switch_account got 200 for account X: ok", "no\\u{d}\\u{a}[auth] switch_account got 200 for account X: ok"},
        {"\xc2\x9b" "31m \u2067Konto gesperrt\u2069", "\\u{9b}31m \\u{2067}Konto gesperrt\\u{2069}"},
        // The body is read as text: stray bytes are U+FFFD before the line is made.
        {"bad \xff\xfe", "bad \uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        DxTradeServer server;
        server.on("POST", "/api/accounts/switch", [&](const RecordedRequest&) { return Reply{403, {}, c.body}; });
        CookieMap jar;
        testing::StderrCapture err;
        EXPECT_TRUE(switch_account(agent(), server.base_url(), "", "ACC-9\x1b[2J", jar));
        EXPECT_EQ(err.finish(), "[auth] switch_account got 403 for account ACC-9\\u{1b}[2J: " + c.shown + "\n");
    }
}

TEST(SwitchAccount, OnlyNoAnswerFails) {
    CookieMap jar{{"a", "1"}};
    auto r = switch_account(agent(), "http://127.0.0.1:1", "", "ACC", jar);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), BrokerError::Kind::Http);
    EXPECT_EQ(jar, (CookieMap{{"a", "1"}}));
}

}  // namespace
}  // namespace velquor
