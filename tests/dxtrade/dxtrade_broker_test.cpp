/*
 * Checks that a DXtrade broker built by the fixture reports back the base URL, tokens, route,
 * shared cookie jar and account cell it was handed. It also checks that its API headers read the
 * jar afresh on each call, and that fetching positions and orders or disconnecting sends no
 * request at all.
 */
#include "velquor/dxtrade/dxtrade_broker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "broker_fixture.hpp"

namespace velquor {
namespace {

using testing::BrokerFixture;

TEST(DxTradeBroker, HoldsTheHandOverInOrder) {
    BrokerFixture f;
    auto broker = f.broker();
    EXPECT_EQ(broker->base_url(), f.server.base_url());
    EXPECT_EQ(broker->csrf_token(), "tok-1");
    EXPECT_EQ(broker->tracking_id(), "trk-9");
    EXPECT_EQ(broker->route(), "ROUTE1");
    // same_jar checks that the broker works on the fixture's own jar, which the header test below
    // relies on when it changes the jar.
    EXPECT_TRUE(broker->cookies().same_jar(f.jar));
    EXPECT_EQ(broker->current_account(), f.account);
    EXPECT_EQ(broker->broker_name(), "dxtrade");

    // Built with no account, the broker still hands out an account cell, and that cell holds
    // nothing.
    DxTradeBroker bare("u", "", "", std::nullopt, net::HttpAgent(net::AgentSettings{}), CookieJar(), nullptr);
    ASSERT_TRUE(bare.current_account());
    EXPECT_EQ(bare.current_account()->get(), std::nullopt);
}

TEST(DxTradeBroker, ApiHeadersFollowTheJar) {
    BrokerFixture f;
    auto broker = f.broker();
    auto headers = broker->api_headers();
    // The header list has a fixed length and fixed places: the Cookie header is last and the two
    // token headers sit at indexes 5 and 6.
    ASSERT_EQ(headers.size(), 16u);
    EXPECT_EQ(headers.back(), (net::HttpHeader{"Cookie", "JSESSIONID=s1; lb=a"}));
    EXPECT_EQ(headers[5], (net::HttpHeader{"X-CSRF-Token", "tok-1"}));
    EXPECT_EQ(headers[6], (net::HttpHeader{"X-Atmosphere-tracking-id", "trk-9"}));
    // A cookie added to the fixture's jar after the broker was built appears in the next header
    // list, so the Cookie value is built on each call.
    f.jar.lock()->insert_or_assign("new", "v");
    EXPECT_EQ(broker->api_headers().back().value, "JSESSIONID=s1; lb=a; new=v");
    // An emptied jar still yields a Cookie header, with an empty value, rather than dropping the
    // header.
    f.jar.lock()->clear();
    EXPECT_EQ(broker->api_headers().back(), (net::HttpHeader{"Cookie", ""}));
}

TEST(DxTradeBroker, OperationsWithoutRequests) {
    BrokerFixture f;
    auto broker = f.broker();
    auto positions = broker->fetch_positions();
    auto orders = broker->fetch_orders();
    ASSERT_TRUE(positions && orders);
    // Both fetches succeed with an empty optional, and the server log checked below stays empty.
    EXPECT_EQ(*positions, std::nullopt) << "nothing fetched: the pushes bring them";
    EXPECT_EQ(*orders, std::nullopt);
    broker->disconnect();
    EXPECT_EQ(broker->broker_name(), "dxtrade");
    EXPECT_TRUE(f.server.requests().empty());
}

}  // namespace
}  // namespace velquor
