// The whole DXtrade connect against the stand-in site.
#include "velquor/dxtrade/dx_connect.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/child_process.hpp"
#include "connect_site.hpp"
#include "support/stderr_lines.hpp"
#include "velquor/dxtrade/dxtrade_broker.hpp"

namespace velquor {
namespace {

using fake::ClientMessage;
using testing::accounts;
using testing::ConnectSite;
using testing::kTrackingA;
using testing::kTrackingB;
using testing::PushScript;
using testing::StderrCapture;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Casts the connection's broker to DxTradeBroker and records a test failure when it is of another
// type.
std::shared_ptr<DxTradeBroker> dx_broker(const Connection& c) {
    auto b = std::dynamic_pointer_cast<DxTradeBroker>(c.broker);
    EXPECT_TRUE(b);
    return b;
}

// Ends the capture and splits what was written to standard error into lines.
std::vector<std::string> lines(StderrCapture& err) { return testing::stderr_lines(err.finish()); }

// Text messages the client sent on a push connection: the `expected` ones
// however long a loaded machine takes to hand them over, then any more that
// come within a short wait.
std::vector<std::string> client_texts(fake::WsSession& peer, std::size_t expected) {
    // The first loop uses wait_message's default wait. It returns early with what it has if that
    // wait yields nothing. Only Text messages count toward `expected`, and other kinds are
    // skipped.
    std::vector<std::string> out;
    while (out.size() < expected) {
        auto m = peer.wait_message();
        if (!m) return out;
        if (m->kind == ClientMessage::Kind::Text) out.push_back(m->payload);
    }
    // This second pass lets a test that expects one message also catch a stray second one, because
    // extras show up in the compared vector.
    while (auto m = peer.wait_message(300ms))
        if (m->kind == ClientMessage::Kind::Text) out.push_back(m->payload);
    return out;
}

TEST(DxConnect, SameAccountOnePushConnection) {
    ConnectSite site;
    // The first frame sets tracking id A and makes D1 current. The second gives D1 the ARCA stock
    // route plus a settings message. The switch answer then pushes two locate destinations on the
    // open connection.
    site.scripts = {PushScript{{fake::push_frame({fake::opening_message(kTrackingA), accounts("D1")}),
                                fake::push_frame({fake::routes_message("D1", "ARCA"), fake::user_settings_message()})}}};
    site.on_switch = PushScript{{fake::push_frame({fake::destinations_message({"LOC1", "LOC2"})})}};
    StderrCapture err;
    auto result = site.connect(site.config("D1"));
    auto out = lines(err);
    ASSERT_TRUE(result) << result.error().display();

    // The order is: the page (csrf token and JSESSIONID), the login, the push upgrade, then the
    // switch. There is no settings PUT, because the settings go over the push channel.
    EXPECT_THAT(site.paths(), ElementsAre("/", "/api/auth/login", "/client/connector", "/api/accounts/switch"));
    const auto upgrade = site.server.requests("/client/connector").at(0);
    // The handshake carries the cookies of both earlier answers, JSESSIONID from the page and auth
    // from the login.
    EXPECT_EQ(upgrade.header("Cookie"), "JSESSIONID=s1; auth=yes");
    EXPECT_EQ(upgrade.header("Origin"), site.server.base_url()) << "trailing '/' removed";
    const auto sw = site.server.requests("/api/accounts/switch").at(0);
    EXPECT_EQ(sw.target, "/api/accounts/switch?accountId=D1") << "sent although D1 is current";
    EXPECT_EQ(sw.header("X-CSRF-Token"), "tok-1");

    // The destinations count is 0 before the drain because the fake pushes them only when the
    // switch request arrives. The drain picks up both, and the final count keeps them.
    EXPECT_THAT(out, ElementsAre("[connect] Account switch: target=D1, current=Some(\"D1\"), needs_new_ws=false",
                                 "[connect] Pre-drain short locate: 0 destinations, 0 requests",
                                 "[connect] Post-drain short locate: 2 destinations, 0 requests",
                                 "[connect] Final short locate: 2 destinations, 0 requests",
                                 "[connect] Final cookie keys: [\"JSESSIONID\", \"acct\", \"auth\"]"));
    // Target and current are both D1, so needs_new_ws is false and the single push connection
    // stays in use.
    EXPECT_EQ(site.push.session_count(), 1u);

    // The route the server knows is the broker's; the server gets it stored as the default.
    auto peer = site.push.wait_session(0);
    // The broker's route ARCA is written back as D1's default stock route. Exactly one text is
    // expected.
    EXPECT_THAT(client_texts(*peer, 1),
                ElementsAre(R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_D1 STOCK":"ARCA"}},"type":"SAVE_USER_SETTINGS"})"));
    EXPECT_TRUE(site.server.requests("/api/users/settings").empty());

    const Connection& c = *result;
    EXPECT_EQ(current_account_id(c.state), "D1");
    EXPECT_EQ(c.state.short_locate_destinations, (std::vector<std::string>{"LOC1", "LOC2"}));
    auto broker = dx_broker(c);
    EXPECT_EQ(broker->broker_name(), "dxtrade");
    EXPECT_EQ(broker->base_url(), site.server.base_url());
    EXPECT_EQ(broker->csrf_token(), "tok-1");
    EXPECT_EQ(broker->tracking_id(), kTrackingA);
    EXPECT_EQ(broker->route(), "ARCA");
    EXPECT_EQ(broker->current_account()->get(), "D1");
    // The switch reply's Set-Cookie "acct=D1" has joined the jar beside the page and login
    // cookies.
    EXPECT_EQ(*broker->cookies().lock(), (CookieMap{{"JSESSIONID", "s1"}, {"acct", "D1"}, {"auth", "yes"}}));
    EXPECT_TRUE(c.start_stream);
}

TEST(DxConnect, OtherAccountMakesASecondPushConnection) {
    ConnectSite site;
    // Each script serves one push connection in order. The second connection is opened after the
    // switch to D2 and brings tracking id B with D2 current.
    site.scripts = {
        PushScript{{fake::push_frame({fake::opening_message(kTrackingA), accounts("D1"), fake::user_settings_message()})}},
        PushScript{{fake::push_frame({fake::opening_message(kTrackingB), accounts("D2"), fake::user_settings_message()})}},
    };
    site.on_switch = PushScript{{fake::push_frame({fake::destinations_message({"LOC1"})})}};
    StderrCapture err;
    auto result = site.connect(site.config("D2"));
    auto out = lines(err);
    ASSERT_TRUE(result) << result.error().display();

    EXPECT_THAT(site.paths(), ElementsAre("/", "/api/auth/login", "/client/connector", "/api/accounts/switch",
                                          "/client/connector"));
    // The second handshake is made after the switch, so its Cookie header now includes acct=D2
    // from the switch reply.
    EXPECT_EQ(site.server.requests("/client/connector").at(1).header("Cookie"), "JSESSIONID=s1; acct=D2; auth=yes")
        << "the second handshake carries the switch's cookie";
    // The LOC1 list drained on the first connection is saved before the new one opens. The new
    // sync brings no destinations, so the saved list stays the final one.
    EXPECT_THAT(out, ElementsAre("[connect] Account switch: target=D2, current=Some(\"D1\"), needs_new_ws=true",
                                 "[connect] Pre-drain short locate: 0 destinations, 0 requests",
                                 "[connect] Post-drain short locate: 1 destinations, 0 requests",
                                 "[connect] Saved 1 destinations and 0 locates before new WS",
                                 "[connect] New WS handshake: 0 destinations, 0 requests",
                                 "[connect] Final short locate: 1 destinations, 0 requests",
                                 "[connect] Final cookie keys: [\"JSESSIONID\", \"acct\", \"auth\"]"));

    // The first connection was closed; the settings message went out on the second.
    auto first = site.push.wait_session(0);
    // An expected count of 0 skips straight to the short wait, so this checks that nothing at all
    // was sent on the first connection.
    EXPECT_TRUE(client_texts(*first, 0).empty());
    EXPECT_TRUE(first->wait_disconnected());
    auto second = site.push.wait_session(1);
    // The scripts give no route for D2, so the fallback SMART is what gets stored.
    EXPECT_THAT(client_texts(*second, 1),
                ElementsAre(R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_D2 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})"));

    const Connection& c = *result;
    EXPECT_EQ(current_account_id(c.state), "D2");
    EXPECT_EQ(c.state.short_locate_destinations, std::vector<std::string>{"LOC1"}) << "kept from before";
    auto broker = dx_broker(c);
    EXPECT_EQ(broker->tracking_id(), kTrackingB);
    EXPECT_EQ(broker->route(), "SMART") << "no route known: the one stored";
    EXPECT_EQ(broker->current_account()->get(), "D2");
}

TEST(DxConnect, NewListsOfTheSecondConnectionWin) {
    ConnectSite site;
    // Here the second connection's sync brings its own destinations list, and that list replaces
    // the OLD one saved from the first connection.
    site.scripts = {
        PushScript{{fake::push_frame({accounts("D1"), fake::destinations_message({"OLD"})})}},
        PushScript{{fake::push_frame({accounts("D2"), fake::destinations_message({"NEW"})})}},
    };
    StderrCapture err;
    auto result = site.connect(site.config("D2"));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->state.short_locate_destinations, std::vector<std::string>{"NEW"});
}

TEST(DxConnect, DrainEndedByACloseMakesANewPushConnection) {
    ConnectSite site;
    site.scripts = {
        PushScript{{fake::push_frame({fake::opening_message(kTrackingA), accounts("D1"), fake::user_settings_message()})}},
        PushScript{{fake::push_frame({fake::opening_message(kTrackingB), accounts("D1"), fake::user_settings_message()})}},
    };
    // The switch answer pushes no frames and then closes the channel, so the drain ends on a dead
    // socket. The connect then opens a second connection although the account is unchanged.
    site.on_switch = PushScript{{}, true};
    StderrCapture err;
    auto result = site.connect(site.config("D1"));
    auto out = lines(err);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(site.push.session_count(), 2u) << "the reader gets a live socket";
    EXPECT_THAT(out, ::testing::Contains("[connect] Saved 0 destinations and 0 locates before new WS"));
    EXPECT_EQ(dx_broker(*result)->tracking_id(), kTrackingB);
    // The settings message goes out on the second connection, the one that is still alive.
    EXPECT_EQ(client_texts(*site.push.wait_session(1), 1).size(), 1u);
}

// An ORDERS message of `account` with orders of the given ids.
std::string orders_message(std::string_view account, std::initializer_list<int> ids) {
    std::string list;
    // Ids are joined with commas, and the doubled braces are fmt's literal braces. For example,
    // {1, 2} gives [{"orderId":1,"instrument":"AAPL"},{"orderId":2,"instrument":"AAPL"}].
    for (int id : ids) list += (list.empty() ? "" : ",") + fmt::format(R"({{"orderId":{},"instrument":"AAPL"}})", id);
    return fake::envelope("ORDERS", "[" + list + "]", account);
}

// (account, order ids) of each orders event handed over, in order.
std::vector<std::pair<std::string, std::vector<std::string>>> seen_orders(const Connection& c) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& e : c.orders_seen) {
        std::vector<std::string> ids;
        // An order without an id shows as "?", so a missing id still shows up as a mismatch.
        for (const Order& o : e.orders) ids.push_back(o.orderId.value_or("?"));
        out.emplace_back(e.account_id, std::move(ids));
    }
    return out;
}

// The snapshot keeps each account's last list only; every list the connect
// applied is handed over, in arrival order: sync, drain, second sync.
TEST(DxConnect, EveryOrdersEventOfTheConnectIsHandedOver) {
    using Seen = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // seen lists the expected orders events in arrival order. last is the order_list left in the
    // final state.
    const struct Case {
        const char* name;
        std::string target;
        std::vector<PushScript> scripts;
        Seen seen;
        std::vector<std::string> last;
    } cases[] = {
        {"same account",
         "D1",
         {PushScript{{fake::push_frame({accounts("D1"), orders_message("D1", {1, 2})}),
                      fake::push_frame({orders_message("D1", {3}), orders_message("L1", {9})})}}},
         {{"D1", {"1", "2"}}, {"D1", {"3"}}, {"L1", {"9"}}, {"D1", {"3", "4", "5"}}},
         {"3", "4", "5"}},
        {"another account, a second push connection",
         "D2",
         {PushScript{{fake::push_frame({accounts("D1"), orders_message("D1", {1})})}},
          PushScript{{fake::push_frame({accounts("D2"), orders_message("D2", {7})})}}},
         {{"D1", {"1"}}, {"D1", {"3", "4", "5"}}, {"D2", {"7"}}},
         {"7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectSite site;
        site.scripts = c.scripts;
        // The switch answer always pushes D1 orders, whatever the target. They go out on the
        // connection that is newest when the switch arrives, which is the first one.
        site.on_switch = PushScript{{fake::push_frame({orders_message("D1", {3, 4, 5})})}};
        StderrCapture err;
        auto result = site.connect(site.config(c.target));
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(seen_orders(*result), c.seen);
        std::vector<std::string> last;
        for (const Order& o : result->state.order_list) last.push_back(o.orderId.value_or("?"));
        EXPECT_EQ(last, c.last);
    }
}

TEST(DxConnect, SettingsMessageThatCannotBeSentGoesOverRest) {
    for (const int put_status : {200, 500}) {
        ConnectSite site;
        // The server closes the channel during each sync: the drain ends on the
        // dead socket, and so does the sync of the new connection.
        site.scripts = {PushScript{{fake::push_frame({accounts("D1"), fake::user_settings_message()})}, true}};
        site.server.on("PUT", "/api/users/settings",
                       [&](const fake::RecordedRequest&) { return fake::Reply{put_status, {}, "no"}; });
        StderrCapture err;
        auto result = site.connect(site.config("D1"));
        auto out = lines(err);
        ASSERT_TRUE(result) << result.error().display();
        auto put = site.server.wait_request("/api/users/settings");
        ASSERT_TRUE(put);
        EXPECT_EQ(put->method, "PUT");
        EXPECT_EQ(put->body, R"({"settings":{"DEFAULT_ORDER_ROUTE_D1 STOCK":"SMART"}})");
        EXPECT_EQ(put->header("X-CSRF-Token"), "tok-1");
        // The PUT's first Cookie header already carries acct=D1 from the switch.
        EXPECT_EQ(put->header_values("Cookie").at(0), "JSESSIONID=s1; acct=D1; auth=yes");
        const bool warned = std::any_of(out.begin(), out.end(), [](const std::string& l) {
            return l.starts_with("[connect] WARNING: Could not set default stock route via REST: ");
        });
        // A failed PUT only logs a warning and the connect still succeeds. A 200 logs nothing
        // about it.
        EXPECT_EQ(warned, put_status == 500);
        if (put_status == 500) {
            EXPECT_THAT(out, ::testing::Contains(::testing::MatchesRegex(
                                 R"(\[connect\] WARNING: Could not set default stock route via REST: .*500)")));
        }
        // The broker's route is SMART whether or not the PUT was accepted.
        EXPECT_EQ(dx_broker(*result)->route(), "SMART");
    }
}

TEST(DxConnect, StockRouteAlreadySetSendsNothing) {
    ConnectSite site;
    // The settings already hold a STOCK route for D1, so no settings message is sent.
    site.scripts = {PushScript{{fake::push_frame(
        {accounts("D1"), fake::user_settings_message("DEFAULT_ORDER_ROUTE_D1 STOCK", "X")})}}};
    auto result = site.connect(site.config("D1"));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_TRUE(client_texts(*site.push.wait_session(0), 0).empty());
    // The broker's route comes only from default_routes, which no routes message filled here, so
    // it stays empty despite the stored "X".
    EXPECT_EQ(dx_broker(*result)->route(), std::nullopt) << "only default_routes names the route";
}

TEST(DxConnect, NoTargetAtAll) {
    ConnectSite site;
    // The accounts message names no current account, and the config below names none either.
    site.scripts = {PushScript{{fake::push_frame({accounts(std::nullopt)})}}};
    {
        StderrCapture err;
        // The guard refuses before anything is logged. With no account to name it reports
        // "unknown", and it leaves the paper flag unset.
        auto refused = site.connect(site.config(std::nullopt));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), BrokerError::Kind::LiveAccountGuard);
        EXPECT_EQ(refused.error().account(), "unknown");
        EXPECT_EQ(refused.error().paper_money(), std::nullopt);
        auto out = lines(err);
        EXPECT_TRUE(out.empty()) << ::testing::PrintToString(out);
    }
    StderrCapture err;
    // With live accounts allowed the same setup connects, and with no target there is no switch.
    auto allowed = site.connect(site.config(std::nullopt, true));
    auto out = lines(err);
    ASSERT_TRUE(allowed) << allowed.error().display();
    EXPECT_THAT(out, ElementsAre("[connect] Final cookie keys: [\"JSESSIONID\", \"auth\"]"));
    EXPECT_TRUE(site.server.requests("/api/accounts/switch").empty());
    EXPECT_EQ(dx_broker(*allowed)->route(), std::nullopt);
    EXPECT_EQ(dx_broker(*allowed)->current_account()->get(), std::nullopt);
    // Both connects ran on one site, so session 0 belongs to the refused connect and session 1 to
    // this allowed one.
    EXPECT_TRUE(client_texts(*site.push.wait_session(1), 0).empty()) << "no settings message";
}

TEST(DxConnect, LiveAccountGuard) {
    struct Case {
        const char* name;
        std::optional<std::string> configured;
        std::string server_current;
        bool switch_refused;
        bool allow_live;
        // An empty refused_account means success is expected. paper is the expected paper_money
        // flag, which stays unset for an account missing from the list.
        std::optional<std::string> refused_account;  // none: the connect succeeds
        std::optional<bool> paper;
    } cases[] = {
        {"live current", "L1", "L1", false, false, "L1", false},
        {"live allowed", "L1", "L1", false, true, std::nullopt, std::nullopt},
        {"paper", "D1", "D1", false, false, std::nullopt, std::nullopt},
        // The switch was refused and the sync still shows D1: orders would name
        // L1. The guard keeps its own verdict on the accounts it checks.
        {"refused switch to a live account", "L1", "D1", true, false, "L1", false},
        {"refused switch to an unlisted account", "X9", "D1", true, false, "X9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectSite site;
        site.scripts = {PushScript{{fake::push_frame({accounts(c.server_current), fake::user_settings_message()})}}};
        // A 403 makes the switch fail, so the server's own current account stays in place.
        if (c.switch_refused) site.switch_reply = fake::Reply{403, {}, "not yours"};
        StderrCapture err;
        auto result = site.connect(site.config(c.configured, c.allow_live));
        auto out = lines(err);
        if (!c.refused_account) {
            EXPECT_TRUE(result) << result.error().display();
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), BrokerError::Kind::LiveAccountGuard);
        EXPECT_EQ(result.error().account(), *c.refused_account);
        EXPECT_EQ(result.error().paper_money(), c.paper);
        if (c.switch_refused) {
            EXPECT_THAT(out, ::testing::Contains("[auth] switch_account got 403 for account " + *c.configured +
                                                 ": not yours"));
        }
        // On refusal the connect closes its push socket before returning.
        EXPECT_TRUE(site.push.wait_session(0)->wait_disconnected()) << "the push socket is closed";
    }
}

// The header would show the server's account while every order named the
// configured one, with the other account's route.
TEST(DxConnect, ARefusedSwitchToTheConfiguredAccountFailsTheConnect) {
    // Each case configures an account and has the switch refused with 403. The connect fails with
    // an Http error naming the URL, even when the account is already current or live is allowed.
    struct Case {
        const char* name;
        std::string configured;
        std::string server_current;
        bool allow_live;
    } cases[] = {
        {"another paper account", "D2", "D1", false},
        {"a live account, live allowed", "L1", "D1", true},
        {"the account already current", "D1", "D1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectSite site;
        site.scripts = {PushScript{{fake::push_frame({accounts(c.server_current), fake::user_settings_message()})}}};
        site.switch_reply = fake::Reply{403, {}, "not yours"};
        StderrCapture err;
        auto result = site.connect(site.config(c.configured, c.allow_live));
        auto out = lines(err);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), BrokerError::Kind::Http);
        EXPECT_EQ(result.error().display(), "HTTP error: Could not switch to account " + c.configured +
                                                ": HTTP 403 from " + site.server.base_url() +
                                                "/api/accounts/switch?accountId=" + c.configured + ": not yours");
        EXPECT_THAT(out, ::testing::Contains("[auth] switch_account got 403 for account " + c.configured +
                                             ": not yours"));
        // The connect stops at the switch: no second push connection and no settings PUT follow.
        EXPECT_THAT(site.paths(), ElementsAre("/", "/api/auth/login", "/client/connector", "/api/accounts/switch"))
            << "no second push connection, no settings";
        EXPECT_TRUE(site.push.wait_session(0)->wait_disconnected()) << "the push socket is closed";
    }

    // Without a configured account the target is the server's own current
    // one: a refusal changes nothing there and the connect goes on.
    ConnectSite site;
    // No account is configured, so the target is D1, the server's current one. A refused switch
    // leaves D1 current, and the connect goes on.
    site.scripts = {PushScript{{fake::push_frame({accounts("D1"), fake::user_settings_message()})}}};
    site.switch_reply = fake::Reply{403, {}, "not yours"};
    StderrCapture err;
    auto result = site.connect(site.config(std::nullopt));
    err.finish();
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(current_account_id(result->state), "D1");
    EXPECT_EQ(dx_broker(*result)->current_account()->get(), "D1");
}

TEST(DxConnect, FailuresOfEachStep) {
    // A single capture spans every block below, keeping all their logging out of the test output.
    StderrCapture err;
    {
        ConnectSite site;
        // A 200 answer with successful:false is still a Login error, and no push connection is
        // opened.
        site.server.on("POST", "/api/auth/login", [](const fake::RecordedRequest&) {
            return fake::Reply{200, {}, R"({"loginInfoTO":{"successful":false}})"};
        });
        auto r = site.connect(site.config("D1"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), BrokerError::Kind::Login);
        EXPECT_EQ(site.push.session_count(), 0u);
    }
    {
        ConnectSite site;
        // The store reports that it has no password entry. The connect fails with a Config error
        // before sending any request.
        site.store.fail_entry("password", CredentialError::no_entry());
        auto r = site.connect(site.config("D1"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), BrokerError::Kind::Config);
        EXPECT_TRUE(site.server.requests().empty());
    }
    {
        ConnectSite site;
        // A refused push handshake is a WebSocket error.
        site.push.push_reply(fake::HandshakeReply::refuse(403));
        auto r = site.connect(site.config("D1"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), BrokerError::Kind::WebSocket);
        EXPECT_THAT(r.error().display(), ::testing::StartsWith("WebSocket error: "));
    }
    {
        ConnectSite site;
        site.scripts = {PushScript{{fake::push_frame({accounts("D1")})}}};
        fake::Reply nothing;
        // An empty raw reply has the server close without writing anything. The switch then fails
        // as Http, and the push socket is closed.
        nothing.raw = "";
        site.switch_reply = nothing;  // the connection closes without an answer
        auto r = site.connect(site.config("D1"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), BrokerError::Kind::Http);
        EXPECT_TRUE(site.push.wait_session(0)->wait_disconnected());
    }
    {
        ConnectSite site;
        site.scripts = {PushScript{{fake::push_frame({accounts("D1")})}}};
        // Handshake replies are queued in order. The first push connection is accepted with a
        // default reply, and the second is refused with 503.
        site.push.push_reply({});
        site.push.push_reply(fake::HandshakeReply::refuse(503));
        // Targeting D2 while D1 is current forces that second connection.
        auto r = site.connect(site.config("D2"));
        ASSERT_FALSE(r) << "the second push connection is refused";
        EXPECT_EQ(r.error().kind(), BrokerError::Kind::WebSocket);
    }
}

TEST(DxConnect, PasswordStaysOffStandardError) {
    ConnectSite site;
    site.scripts = {PushScript{{fake::push_frame({accounts("D1")})}}};
    StderrCapture err;
    auto r = site.connect(site.config("D1"));
    const std::string text = err.finish();
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(text.find(testing::kPassword), std::string::npos);
    // "s1" is the JSESSIONID value. Cookie names may be logged, but no value may be.
    EXPECT_EQ(text.find("s1"), std::string::npos) << "no cookie value";
    const auto login = site.server.requests("/api/auth/login").at(0);
    EXPECT_NE(login.body.find(testing::kPassword), std::string::npos) << "it went where it belongs";
}

TEST(DxConnect, RealDefaults) {
    // Every pause and deadline at its production value, once.
    const DxTimings t;
    // These are the production timings. The other tests use short_timings() through
    // ConnectSite::options.
    EXPECT_EQ(t.after_switch, 2s);
    EXPECT_EQ(t.drain, 2s);
    EXPECT_EQ(t.drain_read_timeout, 500ms);
    EXPECT_EQ(t.after_settings_message, 500ms);

    std::atomic<bool> stop{false};
    ConnectSite site;
    // The peer keeps sending a quote every 100 ms until stop is set or a send fails. The stream
    // never falls quiet, so every wait runs its full length.
    site.push.on_open([&](fake::WsSession& peer, std::size_t) {
        peer.send_text(fake::push_frame({fake::opening_message(kTrackingA), accounts("D1"), fake::user_settings_message()}));
        while (!stop && peer.send_text(fake::push_frame({fake::quote_message("AAPL", 1.0, 2.0)})))
            std::this_thread::sleep_for(100ms);
    });
    // Default options, so the real timings apply.
    DxConnectOptions options;
    StderrCapture err;
    const auto start = std::chrono::steady_clock::now();
    auto r = dx_connect(site.config("D1"), site.store, options);
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    ASSERT_TRUE(r) << r.error().display();
    // 3 s of sync after the accounts, 2 s pause, 2 s drain, 500 ms after the settings message.
    EXPECT_GE(took, 7500ms);
    EXPECT_LT(took, 40s);
}

}  // namespace
}  // namespace velquor
