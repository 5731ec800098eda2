// The Broker operation switch_account: the cell moves only when the server
// accepted the switch, and the orders after it carry the new account's route.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "broker_fixture.hpp"
#include "connect_site.hpp"

namespace velquor {
namespace {

using fake::RecordedRequest;
using fake::Reply;
using testing::BrokerFixture;

TEST(BrokerSwitchAccount, AcceptedSwitchMovesTheCellAndKeepsTheCookies) {
    BrokerFixture f;
    f.server.on("POST", "/api/accounts/switch",
                [](const RecordedRequest&) { return Reply{200, {{"Set-Cookie", "acct=ACC-2; Path=/"}}, ""}; });
    auto broker = f.broker();
    testing::StderrCapture err;
    ASSERT_TRUE(broker->switch_account("ACC-2"));
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(f.account->get(), "ACC-2");
    EXPECT_EQ(*f.jar.lock(), (CookieMap{{"JSESSIONID", "s1"}, {"acct", "ACC-2"}, {"lb", "a"}}));
    auto req = f.server.wait_request("/api/accounts/switch");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/api/accounts/switch?accountId=ACC-2");
    EXPECT_EQ(req->header("X-CSRF-Token"), "tok-1");
    EXPECT_EQ(req->header("X-Atmosphere-tracking-id"), "") << "not part of the switch set";
    EXPECT_EQ(req->header_values("X-Atmosphere-tracking-id").size(), 0u);
    EXPECT_EQ(req->header("Cookie"), "JSESSIONID=s1; lb=a");
}

TEST(BrokerSwitchAccount, RefusedSwitchIsAnErrorAndTheCellStays) {
    BrokerFixture f;
    f.server.on("POST", "/api/accounts/switch",
                [](const RecordedRequest&) { return Reply{403, {{"Set-Cookie", "seen=1"}}, "not yours"}; });
    auto broker = f.broker();
    testing::StderrCapture err;
    auto r = broker->switch_account("LIVE-1");
    EXPECT_EQ(err.finish(), "[auth] switch_account got 403 for account LIVE-1: not yours\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "HTTP error: HTTP 403: not yours");
    EXPECT_EQ(f.account->get(), "ACC-1");
    EXPECT_EQ(broker->trading_account(), "ACC-1");
    EXPECT_EQ(f.jar.lock()->count("seen"), 1u) << "the refusal's cookies are kept";
}

// A failed switch never moves the cell. Whether the server switched is open
// whenever the request reached it: an error status (a server may carry the
// switch out and still answer 500) or an answer that never came. The error
// carries the server's reason, or the client's when no answer came.
TEST(BrokerSwitchAccount, AFailedSwitchSaysWhetherTheServerMayHaveSwitched) {
    struct Case {
        const char* name;
        std::optional<Reply> answer;  // none: nothing listens
        bool unknown;
        std::string display;  // how the error's display begins
    };
    Reply late{200};
    late.delay = fake::kUntilStop;
    const Case cases[] = {
        {"refused with 403", Reply{403, {}, "not yours"}, true, "HTTP error: HTTP 403: not yours"},
        {"answered 500", Reply{500, {}, "oops"}, true, "HTTP error: HTTP 500: oops"},
        {"answered after the time-out", late, true, "HTTP error: Timeout was reached"},
        {"nothing listens", std::nullopt, false, "HTTP error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrokerFixture f;
        f.request_timeout = std::chrono::seconds(2);  // the request gets out in time on a loaded machine too
        if (c.answer) f.server.on("POST", "/api/accounts/switch", [&](const RecordedRequest&) { return *c.answer; });
        auto broker = c.answer ? f.broker() : f.broker("http://127.0.0.1:1");
        testing::StderrCapture err;
        auto r = broker->switch_account("ACC-2");
        (void)err.finish();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), BrokerError::Kind::Http);
        EXPECT_EQ(r.error().outcome_unknown(), c.unknown) << r.error().display();
        EXPECT_TRUE(r.error().display().starts_with(c.display)) << r.error().display();
        EXPECT_EQ(f.account->get(), "ACC-1");
        EXPECT_EQ(broker->trading_account(), "ACC-1");
    }
}

// The refusal's reason is the body as text, for the status line: no URL to
// push it out of sight, bytes that are not UTF-8 as U+FFFD, and the rest as
// every server text reaches the screen, whose cells mask control characters
// and whose status line joins line breaks.
TEST(BrokerSwitchAccount, ARefusalCarriesTheServersReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "HTTP error: HTTP 403"},
        {R"({"errorCode":"FORBIDDEN","description":"L1 is not yours"})",
         R"(HTTP error: HTTP 403: {"errorCode":"FORBIDDEN","description":"L1 is not yours"})"},
        {"nicht Ihr Konto \xff", "HTTP error: HTTP 403: nicht Ihr Konto \xEF\xBF\xBD"},
        {"denied\r\n\x1b[2Jforged", "HTTP error: HTTP 403: denied\r\n\x1b[2Jforged"},
    };
    for (const auto& [body, display] : cases) {
        SCOPED_TRACE(body);
        BrokerFixture f;
        f.server.on("POST", "/api/accounts/switch", [&](const RecordedRequest&) { return Reply{403, {}, body}; });
        auto broker = f.broker();
        testing::StderrCapture err;
        auto r = broker->switch_account("L1");
        (void)err.finish();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().outcome_unknown());
        EXPECT_EQ(r.error().display(), display);
    }
}

// The route after switches on a whole session: a connect to D1 on the
// stand-in site, its push reader running, then switches and one order after
// each. The routing push names D1 NSDQ and D2 ARCA unless a case says not.
struct RouteCase {
    const char* name;
    std::string routes_at_connect;  // body of the connect's routing push
    std::string routes_later;       // pushed once the reader runs; "" for none
    int switch_status;              // the server's answer to each switch
    struct Step {
        std::string to;       // the switch
        std::string account;  // then the order's account and route
        std::string route;
    };
    std::vector<Step> steps;
};

std::string routing_push(const std::string& body) {
    return fake::push_frame({fake::envelope("VEVE_DEFAULT_BROKERAGE_ROUTING", body)});
}

TEST(BrokerSwitchRoute, OrdersAfterASwitchCarryTheNewAccountsRoute) {
    const std::string both = R"({"defaultRoutes":{"D1":{"STOCK":"NSDQ"},"D2":{"STOCK":"ARCA"}}})";
    const std::string d1_only = R"({"defaultRoutes":{"D1":{"STOCK":"NSDQ"}}})";
    const RouteCase cases[] = {
        {"each account its own route, back and forth", both, "", 200,
         {{"D2", "D2", "ARCA"}, {"D1", "D1", "NSDQ"}}},
        {"a route pushed after the connect", d1_only, both, 200, {{"D2", "D2", "ARCA"}}},
        // L1 has none: the connect's route, not the one of the account just left.
        {"no route for the new account", both, "", 200, {{"D2", "D2", "ARCA"}, {"L1", "L1", "NSDQ"}}},
        {"only a STOCK route counts", R"({"defaultRoutes":{"D1":{"STOCK":"NSDQ"},"D2":{"OPTION":"CBOE"}}})", "", 200,
         {{"D2", "D2", "NSDQ"}}},
        // The server stays on D1: so do the orders, with D1's route.
        {"a refused switch", both, "", 403, {{"D2", "D1", "NSDQ"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ConnectSite site;
        site.scripts = {testing::PushScript{{fake::push_frame({fake::opening_message(testing::kTrackingA),
                                                               testing::accounts("D1")}),
                                             routing_push(c.routes_at_connect), fake::push_frame({fake::user_settings_message()})}}};
        site.server.on("POST", "/api/prospectiveMetrics/orders/single", [](const RecordedRequest&) { return Reply{200}; });
        site.server.on("POST", "/api/orders/single", [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
        testing::StderrCapture err;
        auto connected = site.connect(site.config("D1"));
        ASSERT_TRUE(connected) << connected.error().display();
        {
            std::lock_guard lock(site.mutex);
            site.switch_reply = Reply{c.switch_status};
        }
        StartedStream stream = connected->start_stream->run();
        if (!c.routes_later.empty()) {
            ASSERT_TRUE(site.push.wait_session(0)->send_text(routing_push(c.routes_later)));
            // Once the screen could show the table, a switch must find it.
            for (;;) {
                auto e = testing::next_event(stream.events);
                ASSERT_TRUE(e);
                if (std::holds_alternative<events::DefaultRoutes>(*e)) break;
            }
        }
        auto& broker = *connected->broker;
        std::size_t orders = 0;
        for (const auto& step : c.steps) {
            EXPECT_EQ(broker.switch_account(step.to).has_value(), c.switch_status == 200);
            ASSERT_TRUE(broker.place_order("AAPL", "BUY", "LIMIT", 1, 150.0, std::nullopt, "DAY", std::nullopt,
                                           std::nullopt));
            auto order = site.server.wait_request("/api/orders/single", ++orders);
            ASSERT_TRUE(order);
            const auto body = nlohmann::json::parse(order->body);
            EXPECT_EQ(body.value("accountId", ""), step.account);
            EXPECT_EQ(body["additionalParameters"]["DXBRO_ROUTING"], step.route) << "after the switch to " << step.to;
        }
        site.push.wait_session(0)->send_close();
        stream.thread.join();
        (void)err.finish();
    }
}

}  // namespace
}  // namespace velquor
