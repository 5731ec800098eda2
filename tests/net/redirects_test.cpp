// Redirects followed by the agent against the stand-in web server.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "fakes/dxtrade_server.hpp"
#include "velquor/net/http_agent.hpp"

namespace velquor::net {
namespace {

using fake::DxTradeServer;
using fake::RecordedRequest;
using fake::Reply;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using testing::agent_settings;
using testing::ok;

// The caller's extra headers come first and Location is appended last, with an empty body.
Reply redirect(int status, std::string location, fake::HeaderList extra = {}) {
    Reply r{status, std::move(extra), ""};
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

TEST(Redirects, FollowsRedirectsWithTheCookiesOfEveryHop) {
    DxTradeServer server;
    server.on("POST", "/r1", [](const RecordedRequest&) { return redirect(302, "/r2", {{"Set-Cookie", "h1=1"}}); });
    // The relative "r3?x=1" resolves against /r2, so the next request goes to /r3?x=1.
    server.on("GET", "/r2", [](const RecordedRequest&) { return redirect(307, "r3?x=1", {{"Set-Cookie", "h2=2"}}); });
    server.on("GET", "/r3", [](const RecordedRequest&) { return Reply{200, {{"Set-Cookie", "h3=3"}}, "end"}; });
    HttpAgent agent(agent_settings());
    auto r = agent.post(server.base_url() + "/r1",
                        {{"Content-Type", "application/json"}, {"X-CSRF-Token", "t"}, {"Cookie", "jar=1"}}, "{}");
    ASSERT_TRUE(r) << r.error().description;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "end");
    // The answer reports the final URL and only the last answer's headers. Its redirect field
    // records the first hop, the 302 to /r2.
    EXPECT_EQ(r->url, server.base_url() + "/r3?x=1");
    EXPECT_THAT(r->header_values("Set-Cookie"), ElementsAre("h3=3")) << "the last answer's headers";
    ASSERT_TRUE(r->redirect);
    EXPECT_EQ(r->redirect->status, 302);
    EXPECT_EQ(r->redirect->target, server.base_url() + "/r2");

    auto r2 = server.wait_request("/r2");
    auto r3 = server.wait_request("/r3");
    ASSERT_TRUE(r2 && r3);
    EXPECT_EQ(r2->method, "GET") << "POST becomes GET on 302";
    EXPECT_EQ(r2->body, "");
    EXPECT_EQ(r2->header("Content-Type"), "") << "no body, no content type";
    // Every hop sends the caller's Cookie header first, then the cookies stored so far, so /r3
    // receives both h1 and h2.
    EXPECT_THAT(r2->header_values("Cookie"), ElementsAre("jar=1", "h1=1"));
    EXPECT_EQ(r2->header("X-CSRF-Token"), "t") << "same host keeps the explicit headers";
    EXPECT_EQ(r3->target, "/r3?x=1");
    EXPECT_THAT(r3->header_values("Cookie"), ElementsAre("jar=1", "h1=1;h2=2"));
    // The store has taken the cookie from every hop.
    EXPECT_EQ(agent.stored_cookies_for(server.base_url() + "/"), "h1=1;h2=2;h3=3");
}

TEST(Redirects, RedirectMethodRules) {
    struct Case {
        const char* method;
        int status;
        const char* next_method;
        bool body_kept;
    };
    // 301 and 302 turn POST into GET, and 303 turns every method into GET. 307 and 308 keep POST,
    // and 302 keeps PUT. Whenever the method becomes GET, the body and its Content-Type are
    // dropped.
    const Case cases[] = {
        {"POST", 301, "GET", false}, {"POST", 302, "GET", false}, {"POST", 303, "GET", false},
        {"POST", 307, "POST", true}, {"POST", 308, "POST", true}, {"PUT", 302, "PUT", true},
        {"PUT", 303, "GET", false},  {"DELETE", 303, "GET", false}, {"GET", 301, "GET", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status));
        DxTradeServer server;
        const int status = c.status;
        server.on(c.method, "/from", [status](const RecordedRequest&) { return redirect(status, "/to"); });
        server.on(c.next_method, "/to", [](const RecordedRequest&) { return ok(); });
        HttpAgent agent(agent_settings());
        HttpRequest req{c.method, server.base_url() + "/from", {}, std::nullopt};
        // Every method but GET carries a body and a Content-Type, so the table can check whether
        // they are kept.
        if (std::string(c.method) != "GET") {
            req.body = "payload";
            req.headers.push_back({"Content-Type", "text/plain"});
        }
        auto r = agent.send(req);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        auto to = server.wait_request("/to");
        ASSERT_TRUE(to);
        EXPECT_EQ(to->method, c.next_method);
        EXPECT_EQ(to->body, c.body_kept ? "payload" : "");
        EXPECT_EQ(to->header("Content-Type"), c.body_kept ? "text/plain" : "");
    }
}

TEST(Redirects, FiveRedirectsAreFollowedAndASixthFails) {
    for (int hops : {5, 6}) {
        SCOPED_TRACE(hops);
        DxTradeServer server;
        for (int i = 0; i < hops; ++i)
            server.on("GET", "/h" + std::to_string(i),
                      [i](const RecordedRequest&) { return redirect(302, "/h" + std::to_string(i + 1)); });
        server.on("GET", "/h" + std::to_string(hops), [](const RecordedRequest&) { return ok("landed"); });
        HttpAgent agent(agent_settings());
        auto r = agent.get(server.base_url() + "/h0", {});
        if (hops == 5) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->body, "landed");
        } else {
            ASSERT_FALSE(r);
            EXPECT_THAT(r.error().description, HasSubstr("too many redirects"));
            // After five redirects the agent stops, so the sixth target /h6 is never requested.
            EXPECT_TRUE(server.requests("/h6").empty());
        }
    }
}

TEST(Redirects, ARedirectToAnotherHostDropsTheSessionHeaders) {
    DxTradeServer a;
    DxTradeServer b(DxTradeServer::Options{false, "127.0.0.2"});
    a.on("GET", "/go", [&](const RecordedRequest&) { return redirect(302, b.base_url() + "/land"); });
    b.on("GET", "/land", [](const RecordedRequest&) { return ok(); });
    HttpAgent agent(agent_settings());
    auto r = agent.get(a.base_url() + "/go",
                       {{"X-CSRF-Token", "secret"}, {"Cookie", "sid=1"}, {"x-csrf-token", "again"}, {"X-Keep", "k"}});
    ASSERT_TRUE(r) << r.error().description;
    auto land = b.wait_request("/land");
    ASSERT_TRUE(land);
    EXPECT_EQ(land->header("Cookie"), "");
    EXPECT_EQ(land->header("X-CSRF-Token"), "");
    EXPECT_EQ(land->header("X-Keep"), "k");
}

TEST(Redirects, UnfollowedRedirectComesBackAsItIs) {
    DxTradeServer server;
    server.on("POST", "/order", [](const RecordedRequest&) { return redirect(303, "/login", {{"Set-Cookie", "x=1"}}); });
    HttpAgent agent(agent_settings());
    HttpRequest req{"POST", server.base_url() + "/order", {}, std::string("{}")};
    // With following turned off, the 303 comes back as the answer.
    req.follow_redirects = false;
    auto r = agent.send(req);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    ASSERT_TRUE(r->redirect);
    // The redirect target is already resolved to a full URL, yet /login is never requested.
    EXPECT_EQ(r->redirect->target, server.base_url() + "/login");
    EXPECT_TRUE(server.requests("/login").empty());
    // The Set-Cookie on the unfollowed answer is still stored.
    EXPECT_EQ(agent.stored_cookies_for(server.base_url() + "/"), "x=1");
}

}  // namespace
}  // namespace velquor::net
