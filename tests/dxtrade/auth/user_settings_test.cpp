/*
 * Checks the two user-settings helpers. user_settings_body wraps one key and its value as
 * {"settings":{key:value}}, and put_user_settings sends such a body as a PUT to
 * /api/users/settings through an HttpAgent. One test runs the same agent against the fake server
 * three times: first a success, then an error status, then an address where nothing listens.
 */
#include "velquor/dxtrade/auth/user_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/dxtrade_server.hpp"
#include "velquor/dxtrade/auth/session_settings.hpp"

namespace velquor {
namespace {

using fake::DxTradeServer;
using fake::RecordedRequest;
using fake::Reply;
using ::testing::ElementsAre;

TEST(UserSettings, PutsTheSettingsBodyWithItsThreeHeaders) {
    EXPECT_EQ(user_settings_body("DEFAULT_ORDER_ROUTE_A1 STOCK", "SMART"),
              R"({"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}})");
    DxTradeServer server;
    // Sequence replies are handed out in call order. The first put_user_settings below meets 200
    // and the second meets 500.
    server.on_sequence("PUT", "/api/users/settings",
                       {Reply{200, {{"Set-Cookie", "x=1"}}, "ok"}, Reply{500, {}, "broken"}});
    net::HttpAgent agent(dx_agent_settings());
    const auto body = user_settings_body("k", "v");
    EXPECT_TRUE(put_user_settings(agent, server.base_url(), "tok", "a=1; b=2", body));
    auto req = server.wait_request("/api/users/settings");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->body, body);
    // The order of the header names is checked as it reaches the server. The cookie string is
    // passed through unchanged, and the token travels as X-CSRF-Token.
    EXPECT_THAT(req->header_names(), ElementsAre("Host", "User-Agent", "Accept", "Content-Type", "X-CSRF-Token", "Cookie",
                                                 "Content-Length"));
    EXPECT_EQ(req->header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(req->header("Cookie"), "a=1; b=2");

    auto failed = put_user_settings(agent, server.base_url(), "tok", "", body);
    ASSERT_FALSE(failed);
    // A non-2xx status is a failure whose text is the full URL followed by the status code.
    EXPECT_EQ(failed.error(), server.base_url() + "/api/users/settings: status code 500");
    // Nothing listens on port 1 of the loopback address, so this failure comes from the connect
    // itself and not from a status.
    auto none = put_user_settings(agent, "http://127.0.0.1:1", "tok", "", body);
    ASSERT_FALSE(none);
    EXPECT_THAT(none.error(), ::testing::HasSubstr("connect"));
}

}  // namespace
}  // namespace velquor
