// The push reader's session refresh against the stand-in server.
#include "velquor/dxtrade/ws/session_refresh.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/child_process.hpp"
#include "push_rig.hpp"
#include "support/stderr_lines.hpp"
#include "velquor/dxtrade/auth/header_sets.hpp"

namespace velquor {
namespace {

using fake::RecordedRequest;
using fake::Reply;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct RefreshRig {
    fake::DxTradeServer server;
    CookieJar jar{CookieMap{{"JSESSIONID", "s1"}, {"lb", "a"}}};
    PushSession session{server.base_url(), "tok-1", "trk-1", jar, std::make_shared<CurrentAccount>("D1"), nullptr};

    // Runs one refresh; its standard-error lines.
    std::vector<std::string> refresh(std::chrono::milliseconds timeout = 10s) {
        // The capture starts before the refresh, so it holds every line that `refresh_session`
        // writes to standard error.
        velquor::testing::StderrCapture err;
        refresh_session(session, refresh_agent_settings(timeout));
        auto text = err.finish();
        // Drops the last character, the newline after the final line, before splitting, so one
        // line of output gives one element rather than a trailing empty one. Output with no text
        // gives an empty vector.
        return text.empty() ? std::vector<std::string>{} : velquor::testing::stderr_lines(text.substr(0, text.size() - 1));
    }
};

// The loop also runs with an empty tracking id. The X-Atmosphere-tracking-id header is still sent
// in its place in the order, carrying one empty value rather than being left out.
TEST(SessionRefresh, RequestHeadersInOrder) {
    for (const std::string tracking : {"trk-1", ""}) {
        RefreshRig r;
        r.session.tracking_id = tracking;
        r.server.on("GET", "/api/users/settings", [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
        // A 200 answer without Set-Cookie headers writes no line at all.
        EXPECT_THAT(r.refresh(), ElementsAre());
        auto req = r.server.wait_request("/api/users/settings");
        ASSERT_TRUE(req);
        EXPECT_EQ(req->target, "/api/users/settings");
        EXPECT_THAT(req->header_names(),
                    ElementsAre("Host", "User-Agent", "Accept", "X-Requested-With", "X-CSRF-Token",
                                "X-Atmosphere-tracking-id", "Cookie", "Sec-Fetch-Dest", "Sec-Fetch-Mode",
                                "Sec-Fetch-Site"));
        EXPECT_EQ(req->header("User-Agent"), std::string(kDxUserAgent));
        EXPECT_EQ(req->header("Accept"), "application/json");
        EXPECT_EQ(req->header("X-Requested-With"), "XMLHttpRequest");
        EXPECT_EQ(req->header("X-CSRF-Token"), "tok-1");
        // `header_values` must hold exactly one entry, so a duplicated header fails here just as a
        // missing one does.
        EXPECT_EQ(req->header_values("X-Atmosphere-tracking-id"), std::vector<std::string>{tracking});
        EXPECT_EQ(req->header("Cookie"), "JSESSIONID=s1; lb=a");
        EXPECT_EQ(req->header("Sec-Fetch-Dest"), "empty");
        EXPECT_EQ(req->header("Sec-Fetch-Mode"), "cors");
        EXPECT_EQ(req->header("Sec-Fetch-Site"), "same-origin");
        EXPECT_EQ(req->body, "");
    }
}

// The count in the line covers every Set-Cookie header, whatever the case of its name. "flag;
// Secure" is not merged yet still counts, giving 2. An answer of 401 or 403 is reported FAILED
// with its status, yet its cookies are still merged: in the 403 case `lb` goes from a to b, and
// the line says "cookies updated: true". A 204 with no cookies writes nothing.
TEST(SessionRefresh, AnswersAndTheirLines) {
    struct Case {
        const char* name;
        Reply reply;
        std::vector<std::string> lines;
        CookieMap jar;
    } cases[] = {
        {"two cookies", Reply{200, {{"Set-Cookie", "JSESSIONID=s2; Path=/"}, {"set-cookie", "new=1"}}},
         {"[ws] HTTP session refresh: 2 Set-Cookie headers merged"},
         {{"JSESSIONID", "s2"}, {"lb", "a"}, {"new", "1"}}},
        {"a skipped value still counts", Reply{200, {{"Set-Cookie", "flag; Secure"}, {"Set-Cookie", "x=1"}}},
         {"[ws] HTTP session refresh: 2 Set-Cookie headers merged"},
         {{"JSESSIONID", "s1"}, {"lb", "a"}, {"x", "1"}}},
        {"none", Reply{204}, {}, {{"JSESSIONID", "s1"}, {"lb", "a"}}},
        {"refused", Reply{401, {}, "who?"}, {"[ws] HTTP session refresh FAILED: HTTP 401 (cookies updated: false)"},
         {{"JSESSIONID", "s1"}, {"lb", "a"}}},
        {"refused with a cookie", Reply{403, {{"Set-Cookie", "lb=b"}}},
         {"[ws] HTTP session refresh FAILED: HTTP 403 (cookies updated: true)"},
         {{"JSESSIONID", "s1"}, {"lb", "b"}}},
    };
    for (const Case& c : cases) {
        RefreshRig r;
        r.server.on("GET", "/api/users/settings", [&](const RecordedRequest&) { return c.reply; });
        EXPECT_EQ(r.refresh(), c.lines) << c.name;
        EXPECT_EQ(*r.jar.lock(), c.jar) << c.name;
    }
}

// Port 1 on the loopback address refuses the connect. The line's middle is the client's own error
// text, so only its frame is matched, and the jar keeps both seeded cookies.
TEST(SessionRefresh, NoAnswerLeavesTheJar) {
    RefreshRig r;
    r.session.base_url = "http://127.0.0.1:1";
    auto lines = r.refresh();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::MatchesRegex(R"(\[ws\] HTTP session refresh FAILED: .+ \(connection/timeout error\))"));
    EXPECT_EQ(*r.jar.lock(), (CookieMap{{"JSESSIONID", "s1"}, {"lb", "a"}}));

    // An answer slower than the request's time-out.
    RefreshRig slow;
    Reply late{200, {{"Set-Cookie", "late=1"}}};
    // The reply is held until the server stops, so the 300 ms request time-out always ends the
    // wait first and the late cookie is never merged.
    late.delay = fake::kUntilStop;
    slow.server.on("GET", "/api/users/settings", [late](const RecordedRequest&) { return late; });
    lines = slow.refresh(300ms);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::EndsWith(" (connection/timeout error)"));
    EXPECT_EQ(slow.jar.lock()->count("late"), 0u);
}

// The request time-out is the one passed in, and the connect time-out is at most that. Without a
// second argument `ca_file` stays empty; with one, its `ca_file` comes through.
TEST(SessionRefresh, AgentKeepsTheSessionRules) {
    const auto s = refresh_agent_settings(10s);
    EXPECT_EQ(s.user_agent, std::string(kDxUserAgent));
    EXPECT_EQ(s.request_timeout, 10s);
    EXPECT_LE(s.connect_timeout, 10s);
    EXPECT_EQ(s.max_redirects, 5);
    EXPECT_EQ(s.ca_file, "");
    net::AgentSettings with_ca;
    with_ca.ca_file = "/tmp/ca.pem";
    EXPECT_EQ(refresh_agent_settings(10s, with_ca).ca_file, "/tmp/ca.pem");
}

}  // namespace
}  // namespace velquor
