// The Broker operation switch_account: the cell moves only when the server
// accepted the switch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "broker_fixture.hpp"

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
    EXPECT_EQ(r.error().display(),
              "HTTP error: HTTP 403 from " + f.url("/api/accounts/switch?accountId=LIVE-1") + ": not yours");
    EXPECT_EQ(f.account->get(), "ACC-1");
    EXPECT_EQ(f.jar.lock()->count("seen"), 1u) << "the refusal's cookies are kept";
}

TEST(BrokerSwitchAccount, NoAnswerLeavesTheCell) {
    BrokerFixture f;
    auto r = f.broker("http://127.0.0.1:1")->switch_account("ACC-2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), BrokerError::Kind::Http);
    EXPECT_EQ(f.account->get(), "ACC-1");
}

}  // namespace
}  // namespace velquor
